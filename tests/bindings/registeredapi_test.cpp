/*
 * Opens the script API in a bare Lua state, lets a Lua chunk flatten the class tables into text
 * lines, and compares those lines in both directions with a list on disk. The lines go into a set,
 * so registration order and overload counts do not show in this comparison. A second test needs no
 * Lua state: it reads the class array from GetApiClasses and checks its size, a few fixed
 * positions and that bases come before the classes built on them.
 */
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "bindings/opener.h"

namespace
{
    // One line per registered member: "Class function Name", "Class get Name"
    // (variables and constants), "Class set Name" (writable variables).
    std::set<std::string> RegisteredApi()
    {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        tolua_Orvane_open(L);
        // The chunk receives the class names as its one argument. It reads with rawget so that a
        // metatable cannot slip in members the class table does not hold itself. A writable
        // variable x of class C gives two lines, "C get x" and "C set x"; a constant gives only
        // the first.
        const char* dump = R"(
            local names = ...
            local out = {}
            for _, class in ipairs(names) do
                local t = rawget(_G, class)
                if type(t) == "table" then
                    out[#out + 1] = class .. " class"
                    for k, v in pairs(t) do
                        if type(v) == "function" and type(k) == "string" and k:sub(1, 2) ~= "__" and k ~= ".collector" then
                            out[#out + 1] = class .. " function " .. k
                        end
                    end
                    for _, kind in ipairs({"get", "set"}) do
                        local accessors = rawget(t, "." .. kind)
                        if type(accessors) == "table" then
                            for k in pairs(accessors) do out[#out + 1] = class .. " " .. kind .. " " .. k end
                        end
                    end
                end
            end
            if type(rawget(_G, "import")) == "function" then out[#out + 1] = "import" end
            return table.concat(out, "\n")
        )";
        std::set<std::string> lines;
        if (luaL_loadstring(L, dump) != 0)
        {
            ADD_FAILURE() << lua_tostring(L, -1);
            lua_close(L);
            return lines;
        }
        int count = 0;
        const Orvane::ApiClass* classes = Orvane::GetApiClasses(&count);
        lua_newtable(L);
        // Lua arrays start at 1, so classes[0] goes to slot 1. The slots must have no gap, because
        // ipairs in the chunk stops at the first nil.
        for (int i = 0; i < count; ++i)
        {
            lua_pushstring(L, classes[i].name);
            lua_rawseti(L, -2, i + 1);
        }
        if (lua_pcall(L, 1, 1, 0) != 0)
        {
            ADD_FAILURE() << lua_tostring(L, -1);
            lua_close(L);
            return lines;
        }
        // The stream copies the text, which belongs to the Lua state and is gone after lua_close.
        std::istringstream text(lua_tostring(L, -1));
        for (std::string line; std::getline(text, line);)
            if (!line.empty()) lines.insert(line);
        lua_close(L);
        return lines;
    }
}

// Nothing registered may go missing. A new registration is added to the list
// with it: run with ORVANE_UPDATE_API_LIST=1 to rewrite the list.
TEST(RegisteredApi, MatchesTheKeptList)
{
    std::set<std::string> present = RegisteredApi();
    ASSERT_FALSE(present.empty());
    if (std::getenv("ORVANE_UPDATE_API_LIST") != nullptr)
    {
        // The stream has to be closed by the end of this block, so that the list is fully written
        // before it is opened for reading below.
        std::ofstream out(ORVANE_API_LIST);
        for (const std::string& line : present) out << line << "\n";
    }
    std::ifstream in(ORVANE_API_LIST);
    ASSERT_TRUE(in.good()) << "missing list " << ORVANE_API_LIST;
    std::set<std::string> kept;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) kept.insert(line);
    for (const std::string& line : kept)
        EXPECT_TRUE(present.count(line) > 0) << "no longer registered: " << line;
    for (const std::string& line : present)
        EXPECT_TRUE(kept.count(line) > 0) << "registered but not in the list (add it): " << line;
}

TEST(RegisteredApi, ClassesComeInRegistrationOrderWithTheirBases)
{
    int count = 0;
    const Orvane::ApiClass* classes = Orvane::GetApiClasses(&count);
    // An assertion that stops the test, since index 85 is read right after it.
    ASSERT_EQ(count, 86);
    EXPECT_STREQ(classes[0].name, "Analytics");
    EXPECT_STREQ(classes[1].name, "Object");
    EXPECT_STREQ(classes[85].name, "Time");
    // Every base is registered before the class that names it.
    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE(classes[i].name);
        // An empty base string marks a class without a base.
        if (classes[i].base[0] == 0) continue;
        bool found = false;
        for (int j = 0; j < i && !found; ++j) found = std::string(classes[j].name) == classes[i].base;
        EXPECT_TRUE(found);
    }
}
