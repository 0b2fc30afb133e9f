#include "scene/navigationservice.h"

namespace Orvane
{
    namespace
    {
        // Null until one is installed, so that installing from another
        // file's static initialisation never depends on the order.
        NavigationService* current = nullptr;
    }

    void NavigationService::SetCurrent(NavigationService* service) { current = service; }

    NavigationService* NavigationService::GetCurrent()
    {
        // Never destroyed: worlds may still ask at exit.
        static NavigationService* none = new NavigationService();
        return current != nullptr ? current : none;
    }
}
