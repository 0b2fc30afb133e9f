#pragma once

#include "core/object.h"

struct lua_State;

namespace Orvane
{
    // How the core reaches Lua without knowing it: pushes engine objects under
    // their own (or nearest registered) class, keeps "objecttable" entries and
    // cuts dead objects loose. Installed by the API opener; knows every state
    // the opener ran in until that state closes. Main thread only.
    class LuaScriptBridge : public Object::ScriptBridge
    {
    public:
        static LuaScriptBridge* GetInstance();

        // Called by the opener for each state it fills; the state leaves the
        // list by itself when it closes.
        void AddState(lua_State* L);
        // The state pushes go to: the most recent live one, or null.
        lua_State* GetState();

        bool HasState() override;
        void Push(Object* object, bool own) override;
        void SetReference(Object* object, bool flag) override;
        void Forget(Object* object) override;

        // The usertype name an object is pushed under: its own class when that
        // is registered, else the nearest registered base, else "Object".
        const char* ResolveTypeName(Object* object);

    private:
        static int CloseEvent(lua_State* L);
        void RemoveState(lua_State* L);
    };
}
