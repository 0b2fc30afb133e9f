#include "bindings/fieldaccess.h"

extern "C"
{
#include <lua.h>
}
#include "tolua++.h"

namespace Orvane
{
    namespace FieldAccess
    {
        int Open(lua_State* L, const char* classname, std::initializer_list<Field> fields)
        {
            tolua_module(L, nullptr, 0);
            tolua_beginmodule(L, nullptr);
            tolua_beginmodule(L, classname);
            for (const Field& field : fields) tolua_variable(L, field.name, field.get, field.set);
            tolua_endmodule(L);
            tolua_endmodule(L);
            return 1;
        }

        void* Self(lua_State* L, const char* variable)
        {
            void* self = tolua_tousertype(L, 1, nullptr);
            if (self == nullptr)
            {
                lua_pushfstring(L, "invalid 'self' in accessing variable '%s'", variable);
                lua_error(L);
            }
            return self;
        }

        void* Value(lua_State* L, const char* type)
        {
            tolua_Error error;
            if (!tolua_isusertype(L, 2, type, 0, &error))
                tolua_error(L, "#vinvalid type in variable assignment.", &error);
            return tolua_tousertype(L, 2, nullptr);
        }
    }
}
