#pragma once

#include <string>

#include "physics/physicsdriver.h"
#include "physics/shape.h"

namespace Orvane
{
    // Scripts know the physics library's driver class by the name of the
    // library the game was first written for; it is the registered backend's
    // driver, whatever that is.
    typedef PhysicsDriver NewtonDynamicsPhysicsDriver;

    // Script calls of the physics classes that do a little more than pass
    // their arguments on.
    namespace PhysicsCalls
    {
        // Shape:Load(path, flags, id): the id is a Lua number (see
        // EntityCalls::WorkshopId).
        Shape* LoadShape(const std::string& path, int flags, double workshopid);
    }
}
