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
        {
            std::string message = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "(no message)";
            lua_pop(L, 1);
            return message;
        }
        return "";
    }

    // Evaluates one expression list and joins the results' tostring with ",".
    std::string Eval(const std::string& expression)
    {
        std::string code = "local r = {" + expression + "} local n = select('#', " + expression +
                           ") local s = {} for i = 1, n do s[i] = tostring(r[i]) end return table.concat(s, ',')";
        if (luaL_loadbuffer(L, code.data(), code.size(), "=t") != 0 || lua_pcall(L, 0, 1, 0) != 0)
        {
            std::string message = std::string("error: ") + (lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "");
            lua_pop(L, 1);
            return message;
        }
        std::string result = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return result;
    }
};
