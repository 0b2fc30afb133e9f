/*
 * Stands between Lua and Entity's methods, handing a call on once its arguments suit the engine.
 * Slot and child numbers are checked first, and a bad one raises a script error through L before
 * the entity is touched. A missing other entity gives a zero distance or no action. Workshop ids
 * go through one conversion, which the analytics and camera calls share.
 */
#include "bindings/entitycalls.h"

#include "bindings/pickwatch.h"
#include "bindings/scriptindex.h"
#include "bindings/scriptnumber.h"

#include "tolua++.h"

#include "math/vec3.h"
#include "math/vec4.h"
#include "scene/entity.h"
#include "scene/pickinfo.h"

namespace Orvane
{
    namespace EntityCalls
    {
        namespace
        {
            // The entity's colour slots (0 the main colour, up to the
            // selection and editor colours) and its intensity slots.
            constexpr int ColorSlots = 4;
            constexpr int IntensitySlots = 3;
        }

        Entity* GetChild(Entity* entity, lua_State* L, int index)
        {
            ScriptIndex::Check(L, "Child index", index, entity->CountChildren());
            return entity->GetChild(index);
        }

        void RemoveAnimationSequence(Entity* entity, lua_State* L, int sequence)
        {
            // Only the lower bound is tested, since a number too high for this entity may still
            // fit a child.
            if (sequence < 0) ScriptIndex::Refuse(L, "Animation sequence", sequence);
            entity->RemoveAnimationSequence(sequence);
        }

        void SetColor(Entity* entity, lua_State* L, float r, float g, float b, float a, int index, bool recursive)
        {
            ScriptIndex::Check(L, "Color index", index, ColorSlots);
            entity->SetColor(r, g, b, a, index, recursive);
        }

        void SetColor(Entity* entity, lua_State* L, const Vec4& color, int index, bool recursive)
        {
            ScriptIndex::Check(L, "Color index", index, ColorSlots);
            entity->SetColor(color, index, recursive);
        }

        Vec4 GetColor(Entity* entity, lua_State* L, int index)
        {
            ScriptIndex::Check(L, "Color index", index, ColorSlots);
            return entity->GetColor(index);
        }

        void SetIntensity(Entity* entity, lua_State* L, float intensity, int index, bool recursive)
        {
            ScriptIndex::Check(L, "Intensity index", index, IntensitySlots);
            entity->SetIntensity(intensity, index, recursive);
        }

        float GetIntensity(Entity* entity, lua_State* L, int index)
        {
            ScriptIndex::Check(L, "Intensity index", index, IntensitySlots);
            return entity->GetIntensity(index);
        }

        bool Pick(Entity* entity, const Vec3& p0, const Vec3& p1, PickInfo& pickinfo, float radius, bool closest,
                  bool recursive, int collisiontype)
        {
            // The result is kept until the record is watched, so a miss is tracked just like a
            // hit.
            bool hit = entity->Pick(p0, p1, &pickinfo, radius, closest, recursive, collisiontype);
            // The record keeps a bare entity pointer: watch it so a script reading it
            // after the entity died gets nil, as with World:Pick.
            PickWatch::Track(&pickinfo);
            return hit;
        }

        double GetDistanceToEntity(Entity* entity, Entity* other)
        {
            // A script cannot tell this 0 from a real distance of 0, so it has to test for nil
            // itself if the difference matters.
            return other == nullptr ? 0.0 : entity->GetDistanceToEntity(other);
        }

        double GetDistance(Entity* entity, Entity* other) { return other == nullptr ? 0.0 : entity->GetDistance(other); }

        void Point(Entity* entity, Entity* target, int axis, float rate, float roll)
        {
            if (target != nullptr) entity->Point(target, axis, rate, roll);
        }

        void EmitSound(Entity* entity, lua_State* L, Source* source)
        {
            if (source == nullptr)
            {
                // The argument error the generated checks give, nil in place of a source.
                tolua_Error error;
                // The entity is argument 1 of the method call, so the source is argument 2; the
                // "#f" form of tolua_error builds its message from this index and type.
                error.index = 2;
                error.array = 0;
                error.type = "Source";
                tolua_error(L, "#ferror in function 'EmitSound'.", &error);
                // tolua_error raises a Lua error and does not come back; the return makes plain
                // that a null source goes no further.
                return;
            }
            entity->EmitSound(source);
        }

        void CopyTo(Entity* entity, Entity* target, int mode)
        {
            if (target != nullptr) entity->CopyTo(target, mode);
        }

        void SetCollisionType(Entity* entity, int type, bool recursive)
        {
            entity->SetCollisionType(type);
            if (!recursive) return;
            // Passing true again carries the type to the whole subtree, parents before children:
            // an entity with one child and one grandchild gets three calls of the engine's setter.
            for (Entity* child : entity->kids) SetCollisionType(child, type, true);
        }

        bool SetScript(Entity* entity, const std::string& path, bool start, double workshopid)
        {
            return entity->SetScript(path, start, WorkshopId(workshopid));
        }

        // The * is ScriptNumber's conversion operator applied to the double, not a scaling of the
        // id.
        uint64_t WorkshopId(double id) { return ScriptNumber<uint64_t>{} * id; }
    }
}
