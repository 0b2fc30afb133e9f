#pragma once

#include <string>

#include "math/mat4.h"
#include "physics/physicsdriver.h"
#include "physics/shape.h"
#include "physics/vehicle.h"

struct lua_State;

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
        Shape* LoadShape(const std::string& path, double flags, double workshopid);

        // Every whole number a physics call takes from a script is a Lua
        // number passed through Math::SaturatedInt.
        void SetCollisionResponse(double type0, double type1, double response);

        void AddAxle(Vehicle* vehicle, double tire0, double tire1);
        void SetGear(Vehicle* vehicle, double gear);
        // A tire index outside 0 ... CountTires - 1 is the script error
        // "Tire index <n> is out of range."
        Mat4 GetTireMatrix(Vehicle* vehicle, lua_State* L, double index);
        float GetTireLateralForce(Vehicle* vehicle, lua_State* L, double index);
        float GetTireSlip(Vehicle* vehicle, lua_State* L, double index);
    }
}
