#include "scene/soundservice.h"

namespace Orvane
{
    namespace
    {
        // Null until one is installed, so that installing from another
        // file's static initialisation never depends on the order.
        SoundService* current = nullptr;
    }

    void SoundService::SetCurrent(SoundService* service) { current = service; }

    SoundService* SoundService::GetCurrent()
    {
        // Never destroyed: worlds may still ask at exit.
        static SoundService* none = new SoundService();
        return current != nullptr ? current : none;
    }
}
