#pragma once

#include <initializer_list>

struct lua_State;

namespace Orvane
{
    // Class variables written by hand where the generated glue would store a
    // plain value: their accessors and how they join the class block.
    namespace FieldAccess
    {
        struct Field
        {
            const char* name;
            int (*get)(lua_State*);
            int (*set)(lua_State*);
        };

        // Adds the variables to the block of the class the package opened.
        int Open(lua_State* L, const char* classname, std::initializer_list<Field> fields);
        // The object accessed (argument 1); a script error "invalid 'self' in
        // accessing variable '<variable>'" when there is none.
        void* Self(lua_State* L, const char* variable);
        // The object assigned (argument 2), which must be of the usertype; a
        // script error otherwise. Null assigns nil.
        void* Value(lua_State* L, const char* type);
    }
}
