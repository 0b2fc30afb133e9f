#pragma once

struct lua_State;
typedef int (*lua_CFunction)(lua_State*);

namespace Orvane
{
    // The generated overloads of one operator are tried last-registered first,
    // each falling back to the one before; `a + b` on two Vec3 tried the number
    // and the dVec3 forms before its own. For the operators below, a call whose
    // two operands are both of the class itself goes straight to the overload
    // that takes the class; any other call takes the usual way, so results and
    // error texts stay what the overload chain gives. Main thread only.
    class OperatorShortcuts
    {
    public:
        // tolua_function for the glue (gluehooks.h): registers as
        // UserTypeCache does and notes the operator overloads of the class being filled.
        static void Register(lua_State* L, const char* name, lua_CFunction function);
        // Once every class is filled: puts the shortcuts in place of the
        // runtime's events of those classes, and forgets the notes.
        static void Install(lua_State* L);
    };
}
