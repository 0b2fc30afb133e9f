#include "scene/shadowservice.h"

namespace Orvane
{
    namespace
    {
        // Null until one is installed, so that installing from another
        // file's static initialisation never depends on the order.
        ShadowService* current = nullptr;
    }

    void ShadowService::SetCurrent(ShadowService* service) { current = service; }

    ShadowService* ShadowService::GetCurrent()
    {
        // Never destroyed: worlds may still ask at exit.
        static ShadowService* none = new ShadowService();
        return current != nullptr ? current : none;
    }
}
