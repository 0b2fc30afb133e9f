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

        // tolua_variable and tolua_array for the glue. The runtime's accessors
        // take whatever userdata they are handed as their object, and they
        // stand in the class table's ".get" and ".set", where a script can
        // reach and call them with any value. Each is registered as a closure
        // that first checks its object: a box of the class (or nil, or the
        // class table for a variable of the class itself), else the script
        // error "invalid 'self' in accessing variable '<name>'".
        void Register(lua_State* L, const char* name, int (*get)(lua_State*), int (*set)(lua_State*));
        // An array's elements are reached through a table that holds the
        // object's box (never its bare address, which would outlive the
        // object), made on the first read and kept in the object's peer
        // table, and checked the same way.
        void RegisterArray(lua_State* L, const char* name, int (*get)(lua_State*), int (*set)(lua_State*));
        // The object accessed (argument 1); a script error "invalid 'self' in
        // accessing variable '<variable>'" when there is none.
        void* Self(lua_State* L, const char* variable);
        // The object assigned (argument 2), which must be of the usertype; a
        // script error otherwise. Null assigns nil.
        void* Value(lua_State* L, const char* type);
    }
}
