#include "bindings/streamcalls.h"

#include <string>

extern "C"
{
#include <lua.h>
#include <lauxlib.h>
}
#include "tolua++.h"

#include "core/stream.h"
#include "core/system.h"

namespace Orvane
{
    namespace
    {
        // The address at stack index data, or null for nil; anything else is
        // refused with the argument error of the function named.
        void* Buffer(lua_State* L, int data, const char* function)
        {
            const int type = data > 0 ? lua_type(L, data) : LUA_TNONE;
            if (type == LUA_TNIL || type == LUA_TNONE) return nullptr;
            if (type == LUA_TLIGHTUSERDATA)
            {
                if (System::GetSandboxMode())
                    luaL_error(L, "%s cannot reach raw memory in sandbox mode.", function);
                return lua_touserdata(L, data);
            }
            tolua_Error error;
            error.index = data;
            error.array = 0;
            error.type = type == LUA_TUSERDATA ? "light userdata" : "userdata";
            std::string message = std::string("#ferror in function '") + function + "'.";
            tolua_error(L, message.c_str(), &error);
            return nullptr;
        }
    }

    namespace StreamCalls
    {
        int Read(Stream* stream, lua_State* L, int data, int size)
        {
            void* buffer = Buffer(L, data, "Read");
            // A negative size is the stream's own error to report, buffer or not.
            if (size < 0) return stream->Read(buffer, size);
            return buffer == nullptr || size == 0 ? 0 : stream->Read(buffer, size);
        }

        int Write(Stream* stream, lua_State* L, int data, int size)
        {
            void* buffer = Buffer(L, data, "Write");
            if (size < 0) return stream->Write(buffer, size);
            return buffer == nullptr || size == 0 ? 0 : stream->Write(buffer, size);
        }
    }
}
