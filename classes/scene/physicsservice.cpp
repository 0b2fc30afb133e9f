#include "scene/physicsservice.h"

namespace Orvane
{
    namespace
    {
        // Null until one is installed, so that installing from another
        // file's static initialisation never depends on the order.
        PhysicsService* current = nullptr;
    }

    void PhysicsService::SetCurrent(PhysicsService* service) { current = service; }

    PhysicsService* PhysicsService::GetCurrent()
    {
        // Never destroyed: worlds may still ask at exit.
        static PhysicsService* none = new PhysicsService();
        return current != nullptr ? current : none;
    }
}
