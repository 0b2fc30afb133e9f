#pragma once

// Script-side forms of World calls whose engine signatures scripts cannot
// reach directly. Included only by the World glue.
#include <string>

#include "bindings/pickwatch.h"
#include "core/object.h"
#include "math/vec3.h"
#include "scene/entity.h"
#include "scene/pickinfo.h"
#include "scene/world.h"

namespace Orvane
{
    class Camera;

    // The names are the script's, so that argument errors name the function
    // the script called.
    namespace WorldCalls
    {
        // The engine takes the pick record by pointer; scripts must hand one
        // over, so the record is a reference here and nil never reaches the
        // engine.
        inline bool Pick(World* world, const Vec3& p0, const Vec3& p1, PickInfo& info, float radius,
                         bool closest, int collisiontype)
        {
            const bool hit = world->Pick(p0, p1, &info, radius, closest, collisiontype);
            PickWatch::Track(&info);
            return hit;
        }

        inline bool Pick(World* world, float x0, float y0, float z0, float x1, float y1, float z1,
                         PickInfo& info, float radius, bool closest, int collisiontype)
        {
            const bool hit = world->Pick(x0, y0, z0, x1, y1, z1, &info, radius, closest, collisiontype);
            PickWatch::Track(&info);
            return hit;
        }

        // Scripts see cameras as their own class; the walk wants the entity they
        // are. Every bound object keeps its Object part first, so the box's
        // address is the object's. A nil camera walks nothing.
        inline void ForEachVisibleEntityDo(World* world, Camera* camera, std::string& function, Object* extra)
        {
            Entity* entity = dynamic_cast<Entity*>(reinterpret_cast<Object*>(camera));
            if (entity == nullptr) return;
            world->ForEachVisibleEntityDo(entity, function, extra);
        }
    }
}
