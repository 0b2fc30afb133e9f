#include "bindings/physicscalls.h"

#include <climits>
#include <cmath>

#include "bindings/entitycalls.h"
#include "physics/collision.h"

namespace Orvane
{
    namespace PhysicsCalls
    {
        int ScriptInt(double n)
        {
            if (std::isnan(n)) return 0;
            if (n >= double(INT_MAX)) return INT_MAX;
            if (n <= double(INT_MIN)) return INT_MIN;
            return int(n);
        }

        Shape* LoadShape(const std::string& path, double flags, double workshopid)
        {
            return Shape::Load(path, ScriptInt(flags), EntityCalls::WorkshopId(workshopid));
        }

        void SetCollisionResponse(double type0, double type1, double response)
        {
            Collision::SetResponse(ScriptInt(type0), ScriptInt(type1), ScriptInt(response));
        }

        void AddVehicleAxle(Vehicle* vehicle, double tire0, double tire1)
        {
            vehicle->AddAxle(ScriptInt(tire0), ScriptInt(tire1));
        }

        void SetVehicleGear(Vehicle* vehicle, double gear) { vehicle->SetGear(ScriptInt(gear)); }

        Mat4 GetVehicleTireMatrix(Vehicle* vehicle, double index) { return vehicle->GetTireMatrix(ScriptInt(index)); }

        float GetVehicleTireLateralForce(Vehicle* vehicle, double index)
        {
            return vehicle->GetTireLateralForce(ScriptInt(index));
        }

        float GetVehicleTireSlip(Vehicle* vehicle, double index) { return vehicle->GetTireSlip(ScriptInt(index)); }
    }
}
