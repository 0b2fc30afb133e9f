#pragma once

#include <cstdint>
#include <string>

struct lua_State;

namespace Orvane
{
    class Entity;
    class PickInfo;
    class Source;
    class Vec3;
    class Vec4;

    // Script calls of Entity that do a little more than pass their arguments
    // on. Each takes the entity first and carries the method's own name, so
    // the glue reports a missing entity in that name.
    namespace EntityCalls
    {
        // The engine takes the pick record by address; scripts hand over their
        // own record, which the pick fills in place.
        bool Pick(Entity* entity, const Vec3& p0, const Vec3& p1, PickInfo& pickinfo, float radius, bool closest,
                  bool recursive, int collisiontype);

        // Object arguments let nil through, which the engine's distance,
        // pointing and copying operations would follow. Without the other
        // entity there is no distance (0) and nothing to do.
        double GetDistanceToEntity(Entity* entity, Entity* other);
        double GetDistance(Entity* entity, Entity* other);
        void Point(Entity* entity, Entity* target, int axis, float rate, float roll);

        // The source form is the one a lone nil reaches; with nothing to play
        // the script gets an error of its own, and the game goes on.
        void EmitSound(Entity* entity, lua_State* L, Source* source);
        void CopyTo(Entity* entity, Entity* target, int mode);

        // The engine keeps one entity's collision type; the script call also
        // sets it down the hierarchy when asked.
        void SetCollisionType(Entity* entity, int type, bool recursive);

        bool SetScript(Entity* entity, const std::string& path, bool start, double workshopid);

        // Index and slot numbers a script passes: one outside what the entity
        // holds is a script error naming it (ScriptIndex), where the engine
        // would end the game (children, a negative animation sequence) or
        // ignore the call (colour and intensity slots). A sequence past this
        // entity's own is still passed on: its children may hold it.
        Entity* GetChild(Entity* entity, lua_State* L, int index);
        void RemoveAnimationSequence(Entity* entity, lua_State* L, int sequence);
        void SetColor(Entity* entity, lua_State* L, float r, float g, float b, float a, int index, bool recursive);
        void SetColor(Entity* entity, lua_State* L, const Vec4& color, int index, bool recursive);
        Vec4 GetColor(Entity* entity, lua_State* L, int index);
        void SetIntensity(Entity* entity, lua_State* L, float intensity, int index, bool recursive);
        float GetIntensity(Entity* entity, lua_State* L, int index);

        // A Workshop id from a Lua number, for the hand-written calls: the
        // glue's unsigned 64-bit conversion (ScriptNumber).
        uint64_t WorkshopId(double id);
    }
}
