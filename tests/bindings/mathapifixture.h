#pragma once

#include <string>
#include <vector>

#include "bindings/valuebox.h"
#include "luafixture.h"

// Lua state with short text forms of the math values, so that a table of
// cases can compare whole results in one string.
class MathApiFixture : public LuaFixture
{
protected:
    struct Case
    {
        std::string code;
        std::string expected;
    };

    void SetUp() override
    {
        LuaFixture::SetUp();
        lua_register(L, "Owned", Owned);
        ASSERT_EQ(Run(prelude), "");
    }

    // Runs a chunk that returns values; gives them as F text, or the first
    // line of the error (without a chunk position) after "error: ".
    std::string Do(const std::string& code)
    {
        return Eval("Do(function() " + code + " end)");
    }

    // As Do, with the whole error text.
    std::string DoFull(const std::string& code)
    {
        return Eval("DoFull(function() " + code + " end)");
    }

    void RunCases(const std::vector<Case>& cases)
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.code);
            EXPECT_EQ(Do(c.code), c.expected);
        }
    }

private:
    // Owned(value): whether Lua's collector will delete the value's object.
    static int Owned(lua_State* L)
    {
        void* const* box = static_cast<void* const*>(lua_touserdata(L, 1));
        if (box == nullptr || *box == nullptr) return luaL_error(L, "Owned: not a live value");
        // A value in a box of its own is Lua's unless the script took it over.
        if (const Orvane::ValueBox::Header* header = Orvane::ValueBox::Of(L, 1))
        {
            lua_pushboolean(L, !header->disowned);
            return 1;
        }
        lua_pushstring(L, "tolua_gc");
        lua_rawget(L, LUA_REGISTRYINDEX);
        lua_pushlightuserdata(L, *box);
        lua_rawget(L, -2);
        lua_pushboolean(L, !lua_isnil(L, -1));
        return 1;
    }

    static constexpr const char* prelude = R"LUA(
function F(...)
    local t = {}
    for i = 1, select('#', ...) do
        local v = select(i, ...)
        if type(v) == 'number' then
            t[i] = string.format('%.7g', v)
        elseif type(v) == 'userdata' then
            t[i] = tolua.type(v) .. '(' .. T(v) .. ')'
        else
            t[i] = tostring(v)
        end
    end
    return table.concat(t, ' ')
end
-- Components rounded to five decimals, so float noise and -0 read plainly.
function N(...)
    local t = {}
    for i = 1, select('#', ...) do
        local v = math.floor((select(i, ...)) * 1e5 + 0.5) / 1e5
        if v == 0 then v = 0 end
        t[i] = string.format('%.7g', v)
    end
    return table.concat(t, ',')
end
function T(v)
    local kind = tolua.type(v)
    if kind == 'Vec3' or kind == 'dVec3' then return N(v.x, v.y, v.z) end
    if kind == 'Vec4' then return N(v.x, v.y, v.z, v.w) end
    if kind == 'Mat4' then return T(v.i) .. '|' .. T(v.j) .. '|' .. T(v.k) .. '|' .. T(v.t) end
    if kind == 'Mat3' then return T(v[0]) .. '|' .. T(v[1]) .. '|' .. T(v[2]) end
    if kind == 'Quat' then
        local x, y, z, w = v:ToString():match('([^,]+),([^,]+),([^,]+),([^,]+)')
        return N(tonumber(x), tonumber(y), tonumber(z), tonumber(w))
    end
    if kind == 'Plane' then
        local d = v:DistanceToPoint(0, 0, 0)
        return N(v:DistanceToPoint(1, 0, 0) - d, v:DistanceToPoint(0, 1, 0) - d, v:DistanceToPoint(0, 0, 1) - d, d)
    end
    if kind == 'AABB' then return T(v.min) .. '|' .. T(v.max) end
    return '?'
end
function Finish(full, ok, ...)
    if not ok then
        local message = tostring((...)):gsub('^[^\n]-:%d+: ', '')
        return 'error: ' .. (full and message or message:match('^[^\n]*'))
    end
    return F(...)
end
function Do(f) return Finish(false, pcall(f)) end
function DoFull(f) return Finish(true, pcall(f)) end
)LUA";
};
