/*
 * Checks what happens when scripts assign to members of math objects that C++ created and gave to
 * Lua. The fixture publishes each object as a global, table rows run in order against those same
 * globals, and C++ then reads the box through its own pointer to confirm that the writes reached
 * the real object. Refused assignments are compared by their full message.
 */
#include <string>

#include "luafixture.h"
#include "math/aabb.h"
#include "math/dvec4.h"
#include "math/ivec2.h"
#include "math/mat4.h"
#include "math/vec4.h"

namespace
{
    struct Case
    {
        const char* code;
        const char* expected;
    };
}

// Value objects that C++ hands to Lua with ownership, then scripts assign.
class VariablesTest : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        Give(new Orvane::iVec2(), "i");
        Give(new Orvane::Vec4(), "v");
        Give(new Orvane::dVec4(), "d");
        box = new Orvane::AABB();
        Give(box, "box");
        Give(new Orvane::Mat4(), "m");
    }

    // The push leaves the object on top of the Lua stack, and lua_setglobal pops it again, so the
    // stack stays balanced.
    void Give(Orvane::Object* object, const char* name)
    {
        object->PushToLua(true);
        lua_setglobal(L, name);
    }

    // Borrowed: Lua owns the object, so this pointer is good only while the global "box" keeps it
    // alive.
    Orvane::AABB* box = nullptr;
};

TEST_F(VariablesTest, SettersConvertAndAliasesShareStorage)
{
    // Order matters, since later rows read what earlier ones wrote: box.max copies the 5 put into
    // box.min.x, and m.i.z is 3 because v.width set v.z. Integer fields pass through float, so
    // 2.9999999 becomes 3 and 16777217 becomes 16777216.
    const Case cases[] = {
        {"i.x = 2.9999999 return i.x", "3"},
        {"i.x = -2.5 return i.r", "-2"},
        {"i.y = 16777217 return i.height", "16777216"},
        {"i.width = 4 return i.x", "4"},
        {"v.width = 3 v.height = 4 return v.z, v.w", "3,4"},
        {"v.r = 0.5 return v.x", "0.5"},
        {"d.a = 0.1 return d.w == 0.1", "true"},
        {"box.min.x = 5 return box.min.x", "5"},
        {"box.radius = '2' return box.radius", "2"},
        {"box.max = box.min return rawequal(box.max, box.min), box.max.x", "false,5"},
        {"return tolua.type(i), tolua.type(box.min), i.PivotClass", "iVec2,Vec3,1"},
        {"m.t.x = 7 return m.t.x, m.i.x, tolua.type(m.j), rawequal(m.k, m.k)", "7,1,Vec4,true"},
        {"m.i = v return m.i.z, rawequal(m.i, v)", "3,false"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        // Counting with select('#') keeps nil and false results in place, which table.concat could
        // not join without tostring.
        ASSERT_EQ(Run("result = table.concat((function(...) local t = {} for n = 1, select('#', ...) do t[n] = tostring((select(n, ...))) end return t end)((function() " +
                      std::string(c.code) + " end)()), ',')"),
                  "");
        EXPECT_EQ(Eval("result"), c.expected);
    }
    EXPECT_EQ(box->min.x, 5.0f);
    EXPECT_EQ(box->max.x, 5.0f);
    EXPECT_EQ(Run("m.j = nil"), "invalid type in variable assignment.\n     value is 'nil'; 'value' expected.\n");
    EXPECT_EQ(Run("rawget(Mat4, '.get').t(nil)"), "t:1: invalid 'self' in accessing variable 't'");
    EXPECT_EQ(Run("i.x = 'a'"), "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n");
    EXPECT_EQ(Run("box.min = nil"), "invalid type in variable assignment.\n     value is 'nil'; 'value' expected.\n");
    EXPECT_EQ(Run("box.min = i"), "invalid type in variable assignment.\n     value is 'iVec2'; 'Vec3' expected.\n");
}

TEST_F(VariablesTest, AssetConstantsAndObjectConstantsAreNotInherited)
{
    EXPECT_EQ(Eval("Asset.Unmanaged, Asset.CreateNew, Asset.LoadQuiet, Asset.SkipTextures"), "1,2,4,4096");
    EXPECT_EQ(Eval("Asset.PivotClass, Vec3.PivotClass, Object.PivotClass"), "nil,nil,1");
}
