#include "bindings/materialcalls.h"

#include "bindings/entitycalls.h"
#include "graphics/material.h"

namespace Orvane
{
    namespace MaterialCalls
    {
        Material* LoadMaterial(const std::string& path, int flags, double workshopid)
        {
            return Material::Load(path, flags, EntityCalls::WorkshopId(workshopid));
        }
    }
}
