#include "scene/emitterservice.h"

namespace Orvane
{
    namespace
    {
        // Null until one is installed, so that installing from another
        // file's static initialisation never depends on the order.
        EmitterService* current = nullptr;
    }

    void EmitterService::SetCurrent(EmitterService* service) { current = service; }

    EmitterService* EmitterService::GetCurrent()
    {
        // Never destroyed: worlds may still ask at exit.
        static EmitterService* none = new EmitterService();
        return current != nullptr ? current : none;
    }
}
