#pragma once

struct lua_State;
typedef int (*lua_CFunction)(lua_State*);
struct tolua_Error;

namespace Orvane
{
    // The runtime's usertype check finds the value's class by name on every
    // call: a registry read, then for a "const" type or a base class the
    // interning of two strings and a walk through its base-class table. That
    // answer depends only on the asked name and the value's metatable, so
    // each state keeps the pairs that passed in a block of its own, and hands
    // the block to every glue function as its upvalues: a check seen before
    // is one comparison, and so is finding the metatable of a pushed result.
    // The block lives and dies with its state and holds the metatables it
    // names, so an address it keeps can never come to stand for another
    // table. Anything else goes to the runtime's check.
    class UserTypeCache
    {
    public:
        // tolua_function for the glue: registers as the runtime does, then
        // gives the function the state's block.
        static void Register(lua_State* L, const char* name, lua_CFunction function);
        // Pushes the function with the state's block as its upvalues.
        static void PushFunction(lua_State* L, lua_CFunction function);
        // The same with the extra values on the stack top as its further
        // upvalues (from lua_upvalueindex(3) on); they are popped.
        static void PushClosure(lua_State* L, lua_CFunction function, int extra);
        // luaL_getmetatable, from the running glue function's block once the
        // name has been asked there.
        static void PushMetatable(lua_State* L, const char* type);
        // tolua_isusertype for the glue: same answers, same error record.
        // A value box that passes as a plain "Object" is listed under its
        // value's address (ScriptLifetime::ListValueBox).
        static int IsUserType(lua_State* L, int index, const char* type, int def, tolua_Error* error);

    private:
        static int Checked(lua_State* L, int index, const char* type, int def, tolua_Error* error);
    };
}
