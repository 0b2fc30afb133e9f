#pragma once

#include <string>

#include <gtest/gtest.h>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "bindings/opener.h"
#include "bindings/scriptlifetime.h"

int tolua_bindingprobe_open(lua_State* L);

// A bare Lua state with the script API and the test-only BindingProbe class.
class LuaFixture : public ::testing::Test
{
protected:
    lua_State* L = nullptr;

    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        tolua_Orvane_open(L);
        tolua_bindingprobe_open(L);
        Orvane::ScriptLifetime::AddObjectType("BindingProbe");
    }

    void TearDown() override
    {
        if (L != nullptr) lua_close(L);
    }

    // Runs the chunk; returns "" on success, else the error text.
    std::string Run(const std::string& code)
    {
        if (luaL_loadbuffer(L, code.data(), code.size(), "=t") != 0 || lua_pcall(L, 0, 0, 0) != 0)
            return PopError("", "(no message)");
        return "";
    }

    // Evaluates one expression list and joins the results' tostring with ",".
    std::string Eval(const std::string& expression)
    {
        std::string code = "local r = {" + expression + "} local n = select('#', " + expression +
                           ") local s = {} for i = 1, n do s[i] = tostring(r[i]) end return table.concat(s, ',')";
        if (luaL_loadbuffer(L, code.data(), code.size(), "=t") != 0 || lua_pcall(L, 0, 1, 0) != 0)
            return PopError("error: ", "");
        std::string result = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return result;
    }

    // Runs the chunk (evaluated once) and joins the tostring of what it
    // returns with ",".
    std::string EvalChunk(const std::string& chunk)
    {
        const int top = lua_gettop(L);
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=t") != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
        {
            std::string message = PopError("error: ", "");
            lua_settop(L, top);
            return message;
        }
        std::string joined;
        for (int i = top + 1; i <= lua_gettop(L); ++i)
        {
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            joined += (i > top + 1 ? "," : "") + std::string(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_settop(L, top);
        return joined;
    }

    // Takes the error value off the stack as prefix + its text (or the stand-in).
    std::string PopError(const char* prefix, const char* missing)
    {
        const char* text = lua_tostring(L, -1);
        std::string message = std::string(prefix) + (text != nullptr ? text : missing);
        lua_pop(L, 1);
        return message;
    }
};
