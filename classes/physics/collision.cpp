/*
 * Forwards the response for a pair of collision types to the current physics driver; without a
 * driver the request is dropped.
 */
#include "physics/collision.h"

#include "physics/physicsdriver.h"

namespace Orvane
{
    std::string Collision::GetClassName() { return "Collision"; }

    void Collision::SetResponse(int type0, int type1, int response)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (driver != nullptr) driver->SetCollisionResponse(type0, type1, response);
    }
}
