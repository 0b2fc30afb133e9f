#include "bindings/physicscalls.h"

#include "bindings/entitycalls.h"

namespace Orvane
{
    namespace PhysicsCalls
    {
        Shape* LoadShape(const std::string& path, int flags, double workshopid)
        {
            return Shape::Load(path, flags, EntityCalls::WorkshopId(workshopid));
        }
    }
}
