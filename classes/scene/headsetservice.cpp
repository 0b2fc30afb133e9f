#include "scene/headsetservice.h"

namespace Orvane
{
    namespace
    {
        // Null until one is installed, so that installing from another
        // file's static initialisation never depends on the order.
        HeadsetService* current = nullptr;
    }

    void HeadsetService::SetCurrent(HeadsetService* service) { current = service; }

    HeadsetService* HeadsetService::GetCurrent()
    {
        // Never destroyed: worlds may still ask at exit.
        static HeadsetService* none = new HeadsetService();
        return current != nullptr ? current : none;
    }
}
