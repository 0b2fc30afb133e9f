/*
 * Converts the Lua numbers of physics calls to integers with Math::SaturatedInt before they reach
 * Shape, Collision and Vehicle. The three tire getters share TireIndex, which also holds the
 * number against the vehicle's own tire count, so a bad index ends in a script error before
 * Vehicle is asked.
 */
#include "bindings/physicscalls.h"

#include "bindings/entitycalls.h"
#include "bindings/scriptindex.h"
#include "math/math.h"
#include "physics/collision.h"

namespace Orvane
{
    namespace PhysicsCalls
    {
        Shape* LoadShape(const std::string& path, double flags, double workshopid)
        {
            return Shape::Load(path, Math::SaturatedInt(flags), EntityCalls::WorkshopId(workshopid));
        }

        void SetCollisionResponse(double type0, double type1, double response)
        {
            Collision::SetResponse(Math::SaturatedInt(type0), Math::SaturatedInt(type1), Math::SaturatedInt(response));
        }

        void AddAxle(Vehicle* vehicle, double tire0, double tire1)
        {
            vehicle->AddAxle(Math::SaturatedInt(tire0), Math::SaturatedInt(tire1));
        }

        void SetGear(Vehicle* vehicle, double gear) { vehicle->SetGear(Math::SaturatedInt(gear)); }

        namespace
        {
            // The check runs on the converted integer, the same one the getter then uses. With
            // four tires 3 passes, while 4 and -1 raise the error; luaL_error does not return, so
            // the getter's call on the vehicle is never reached.
            int TireIndex(Vehicle* vehicle, lua_State* L, double index)
            {
                const int tire = Math::SaturatedInt(index);
                ScriptIndex::Check(L, "Tire index", tire, vehicle->CountTires());
                return tire;
            }
        }

        Mat4 GetTireMatrix(Vehicle* vehicle, lua_State* L, double index)
        {
            return vehicle->GetTireMatrix(TireIndex(vehicle, L, index));
        }

        float GetTireLateralForce(Vehicle* vehicle, lua_State* L, double index)
        {
            return vehicle->GetTireLateralForce(TireIndex(vehicle, L, index));
        }

        float GetTireSlip(Vehicle* vehicle, lua_State* L, double index)
        {
            return vehicle->GetTireSlip(TireIndex(vehicle, L, index));
        }
    }
}
