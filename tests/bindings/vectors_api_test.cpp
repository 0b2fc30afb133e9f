/*
 * Pins down how the vector and matrix classes behave in Lua: constructor overloads, operators,
 * indexing, field aliases, precision, error texts and ownership. Most tests feed tables of
 * snippets and expected strings to two fixture helpers, one comparing joined results and the other
 * failure messages. Lua helpers loaded before each test turn a whole value into one string, so a
 * row can check every component at once. The last test instead attaches delete hooks and counts
 * when objects really die.
 */
#include <string>
#include <vector>

#include "core/object.h"
#include "luafixture.h"
#include "math/ivec4.h"
#include "tolua++.h"

namespace
{
    // One table row. It holds bare pointers, so text built at run time must outlive the call that
    // reads the row.
    struct VectorCase
    {
        const char* code;
        const char* expected;
    };

    // S(v) writes a value as its class and components (-0 as 0), so that one
    // string compares a whole result; N(v, ...) does the same for a value made by
    // "new" and releases it, passing the other results through.
    const char* const prelude = R"(
        local fields = {Vec2 = {'x', 'y'}, Vec3 = {'x', 'y', 'z'}, Vec4 = {'x', 'y', 'z', 'w'},
                        dVec3 = {'x', 'y', 'z'}, dVec4 = {'x', 'y', 'z', 'w'}, iVec2 = {'x', 'y'},
                        iVec4 = {'x', 'y', 'z', 'w'}}
        function S(v)
            local t = tolua.type(v)
            local p = {}
            if t == 'dMat4' then
                for _, row in ipairs({'i', 'j', 'k', 't'}) do
                    for _, f in ipairs(fields.dVec4) do p[#p + 1] = tostring(v[row][f] + 0) end
                end
                return t .. '(' .. table.concat(p, ',') .. ')'
            end
            if fields[t] == nil then return tostring(v) end
            for i, f in ipairs(fields[t]) do p[i] = tostring(v[f] + 0) end
            return t .. '(' .. table.concat(p, ',') .. ')'
        end
        function F(v, ...) return S(v), ... end
        function N(v, ...)
            local s = S(v)
            v:Release()
            return s, ...
        end
    )";

    // At namespace scope because the hook is a plain function with nowhere to keep state. It is
    // never reset on its own, so a test must zero it before counting.
    int deleted = 0;
    void CountDelete(Orvane::Object*) { ++deleted; }
}

// Adds the Lua helpers and the two table runners to the base fixture. Rows of one table share a
// Lua state, so a global set by one row stays visible to the next.
class VectorsApiTest : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        // The helpers must exist before any row calls S, F or N. A fatal failure here makes the
        // test framework skip the test body, so a broken prelude shows up once and not as a
        // failure in every row.
        ASSERT_EQ(Run(prelude), "");
    }

    // Expressions whose results, joined, must read as expected.
    void EvalCases(const std::vector<VectorCase>& cases)
    {
        for (const VectorCase& c : cases)
        {
            // Adds the snippet to any failure message, since all rows share the same assertion
            // line.
            SCOPED_TRACE(c.code);
            EXPECT_EQ(Eval(c.code), c.expected);
        }
    }

    // Chunks that must fail with exactly this message.
    void ErrorCases(const std::vector<VectorCase>& cases)
    {
        for (const VectorCase& c : cases)
        {
            SCOPED_TRACE(c.code);
            EXPECT_EQ(Run(c.code), c.expected);
        }
    }

    // Gives the C++ object behind a Lua global, or null when the global is not a userdata. The
    // userdata holds a pointer to the object, hence the double dereference. Nothing checks the
    // class, so the name must refer to an Orvane object. No reference is taken: the caller must
    // make sure that the object outlives the pointer.
    Orvane::Object* Global(const char* name)
    {
        lua_getglobal(L, name);
        void* box = lua_touserdata(L, -1);
        // Popping keeps the stack balanced. The userdata stays reachable through the global
        // itself, so reading it afterwards is fine.
        lua_pop(L, 1);
        return box != nullptr ? static_cast<Orvane::Object*>(*static_cast<void**>(box)) : nullptr;
    }
};

TEST_F(VectorsApiTest, Vec2ConstructorsMethodsAndVariables)
{
    // Components are floats, so 3/5 prints as 0.60000002384186 once Lua widens it to a double.
    // Normalising a zero vector gives zeros here, and the result is a new object: writing n.x
    // leaves v at (3,4).
    EvalCases({
        {"S(Vec2()), S(Vec2(3, 4)), S(Vec2:new_local(3, '4'))", "Vec2(0,0),Vec2(3,4),Vec2(3,4)"},
        {"N(Vec2:new(1.5, 2))", "Vec2(1.5,2)"},
        // One text argument takes the text overload, a number included; the
        // text comes back except through a call of the class.
        {"F(Vec2:new_local(5))", "Vec2(5,5),5"},
        {"select('#', Vec2(5)), S(Vec2(5))", "1,Vec2(5,5)"},
        {"N(Vec2:new('1,2'))", "Vec2(1,2),1,2"},
        {"S(Vec2('1, 2, 3')), S(Vec2('a,b'))", "Vec2(1,2),Vec2(0,0)"},
        {"select(2, Vec2:new_local(nil)) == '', S(Vec2(nil))", "true,Vec2(0,0)"},
        {"Vec2(3, 4):Length(), Vec2(1, 1):DistanceToPoint(Vec2(4, 5))", "5,5"},
        {"S(Vec2(3, 4):Normalize()), S(Vec2(0, 0):Normalize())", "Vec2(0.60000002384186,0.80000001192093),Vec2(0,0)"},
        {"(function() local v = Vec2(3, 4) local n = v:Normalize() n.x = 9 return S(v) end)()", "Vec2(3,4)"},
        {"Vec2(1.5, 2):ToString(), tolua.type(Vec2(1):Normalize())", "1.500000, 2.000000,Vec2"},
        {"(function() local v = Vec2(1, 2) v.r = 7 v.g = '8' return v.x, v.y, v.r end)()", "7,8,7"},
        // No ".eq" and no index events: distinct values differ, a number key reads nothing.
        {"Vec2(1, 2) == Vec2(1, 2), (function() local v = Vec2(1) return v == v end)(), Vec2(1, 2)[0]",
         "false,true,nil"},
    });
    // Self counts as argument #1, so the first value a script passes is #2. When no constructor
    // fits, the message is that of the form without arguments, hence '[no object]' even for three
    // numbers. Vec2(...) reports without the "t:1:" position, while Vec2:new(...) includes it.
    ErrorCases({
        {"Vec2(1, 2, 3)", "error in function 'new'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"Vec2:new(Vec2(1))", "t:1: error in function 'new'.\n     argument #2 is 'Vec2'; '[no object]' expected.\n"},
        {"Vec2(1):DistanceToPoint(nil)",
         "t:1: error in function 'DistanceToPoint'.\n     argument #2 is 'nil'; 'value' expected.\n"},
        {"Vec2(1):Length(2)", "t:1: error in function 'Length'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"Vec2.ToString(Vec3(1))", "t:1: error in function 'ToString'.\n     argument #1 is 'Vec3'; 'const Vec2' expected.\n"},
        {"Vec2.Normalize(nil)", "t:1: invalid 'self' in function 'Normalize'"},
        {"local v = Vec2(1) + Vec2(2)", "t:1: Attempt to perform operation on an invalid operand"},
        {"local v = Vec2(1) v.y = {}", "invalid type in variable assignment.\n     value is 'table'; 'number' expected.\n"},
    });
}

TEST_F(VectorsApiTest, Vec4ConstructorsOperatorsAndMethods)
{
    // Missing components repeat the last one given, so Vec4(1, 2) is (1,2,2,2). Unlike Vec2,
    // normalising a zero Vec4 gives NaN, which the rows detect by n.x ~= n.x and by two such
    // results comparing unequal. For the index 4294967297, which is 2^32 + 1, the low 32 bits are
    // 1, so it reads y. The fields width and height are z and w, not x and y.
    EvalCases({
        {"S(Vec4()), S(Vec4(1, 2)), S(Vec4(1, 2, 3)), S(Vec4(1, 2, 3, 4))",
         "Vec4(0,0,0,0),Vec4(1,2,2,2),Vec4(1,2,3,3),Vec4(1,2,3,4)"},
        {"F(Vec4:new_local(5))", "Vec4(5,5,5,5),5"},
        {"select('#', Vec4(5)), N(Vec4:new('1,2'))", "1,Vec4(1,2,2,2),1,2"},
        {"F(Vec4:new_local('1,2,3,4,5'))", "Vec4(1,2,3,4),1,2,3,4,5"},
        {"F(Vec4:new_local(nil))", "Vec4(0,0,0,0),"},
        {"S(Vec4(Vec3(1, 2, 3), 4)), S(Vec4(dVec4(1.5, 2, 3, 4)))", "Vec4(1,2,3,4),Vec4(1.5,2,3,4)"},
        {"Vec4(dVec4(0.1)).x == 0.1, math.abs(Vec4(dVec4(0.1)).x - 0.1) < 1e-8", "false,true"},
        {"Vec4(1, 2, 3, 4):ToString()", "1.000000, 2.000000, 3.000000, 4.000000"},
        {"S(Vec4(1, 2, 3, 4):xy()), S(Vec4(1, 2, 3, 4):xyz())", "Vec2(1,2),Vec3(1,2,3)"},
        {"S(Vec4(2, 0, 0, 0):Normalize()), (function() local v = Vec4(0) local n = v:Normalize() return n.x ~= n.x, S(v) end)()",
         "Vec4(1,0,0,0),true,Vec4(0,0,0,0)"},
        {"S(Vec4(1, 2, 3, 4) + Vec4(1)), S(Vec4(1, 2, 3, 4) * 2), S(Vec4(1, 2, 3, 4) * '0.5')",
         "Vec4(2,3,4,5),Vec4(2,4,6,8),Vec4(0.5,1,1.5,2)"},
        {"Vec4(1, 2, 3, 4) == Vec4(1, 2, 3, 4), Vec4(1, 2, 3, 4) == Vec4(1, 2, 3, 5), Vec4(0):Normalize() == Vec4(0):Normalize()",
         "true,false,false"},
        // 0, 1, 2 are x, y, z; every other index is w. Indices truncate toward
        // zero and keep their low 32 bits.
        {"(function() local v = Vec4(1, 2, 3, 4) return v[0], v[2], v[3], v[4], v[100], v[-1], v[1.9], v[-0.5], v[4294967297] end)()",
         "1,3,4,4,4,4,2,1,2"},
        {"(function() local v = Vec4(1, 2, 3, 4) v[7] = 9 v[0] = 0.1 return S(v), v.x == 0.1 end)()",
         "Vec4(0.10000000149012,2,3,9),false"},
        {"(function() local v = Vec4(1, 2, 3, 4) v.width = 7 v.a = 8 v.r = 5 return v.z, v.height, v.x, v.b end)()",
         "7,8,5,7"},
    });
    // Only +, * by a number and == are bound, with the vector on the left, so 2 * Vec4(1) fails
    // although Vec4(1) * 2 works. The rawget rows call the stored operator functions directly with
    // a nil self. That check names the C++ operator, such as 'operator+', whereas a bad argument
    // names the Lua key, such as '.add'.
    ErrorCases({
        {"Vec4(Vec3(1, 2, 3))", "error in function 'new'.\n     argument #2 is 'Vec3'; '[no object]' expected.\n"},
        {"Vec4:new(Vec4(1))", "t:1: error in function 'new'.\n     argument #2 is 'Vec4'; '[no object]' expected.\n"},
        {"local v = Vec4(1) * Vec4(1)", "error in function '.mul'.\n     argument #2 is 'Vec4'; 'number' expected.\n"},
        {"local v = Vec4(1) + 1", "error in function '.add'.\n     argument #2 is 'number'; 'const Vec4' expected.\n"},
        {"local v = Vec4(1) + nil", "error in function '.add'.\n     argument #2 is 'nil'; 'value' expected.\n"},
        {"local v = Vec4(1) v[0] = 'a'", "error in function '.seti'.\n     argument #3 is 'string'; 'number' expected.\n"},
        {"local v = Vec4(1) - Vec4(1)", "t:1: Attempt to perform operation on an invalid operand"},
        {"local v = Vec4(1) / 2", "t:1: Attempt to perform operation on an invalid operand"},
        {"local v = 2 * Vec4(1)", "t:1: Attempt to perform operation on an invalid operand"},
        {"local b = Vec4(1) < Vec4(2)", "t:1: Attempt to perform operation on an invalid operand"},
        {"Vec4.ToString(Vec2(1))", "t:1: error in function 'ToString'.\n     argument #1 is 'Vec2'; 'const Vec4' expected.\n"},
        {"Vec4(1):xyz(1)", "t:1: error in function 'xyz'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"Vec4.xy(nil)", "t:1: invalid 'self' in function 'xy'"},
        {"rawget(Vec4, '.add')(nil, Vec4(1))", "t:1: invalid 'self' in function 'operator+'"},
        {"rawget(Vec4, '.eq')(nil, Vec4(1))", "t:1: invalid 'self' in function 'operator=='"},
        {"rawget(Vec4, '.mul')(nil, 2)", "t:1: invalid 'self' in function 'operator*'"},
        {"rawget(Vec4, '.geti')(nil, 2)", "t:1: invalid 'self' in function 'operator[]'"},
        {"rawget(Vec4, '.seti')(nil, 2, 1)", "t:1: invalid 'self' in function 'operator&[]'"},
    });
}

TEST_F(VectorsApiTest, dVec3ConstructorsGiveBackTheirArguments)
{
    // Here new and new_local return their arguments after the value, which is why the expected
    // strings have extra items. A single argument comes back as text even if it was a number,
    // while two arguments come back as numbers even if they were text. Calling the class drops
    // these extras, so select('#', ...) is 1.
    EvalCases({
        {"N(dVec3:new())", "dVec3(0,0,0)"},
        {"N(dVec3:new(2))", "dVec3(2,2,2),2"},
        {"type(select(2, dVec3:new_local(2))), type(select(2, dVec3:new_local('1', '2')))", "string,number"},
        {"F(dVec3:new_local(1, 2))", "dVec3(1,2,2),1,2"},
        {"N(dVec3:new(1, 2, 3))", "dVec3(1,2,3),1,2,3"},
        {"select('#', dVec3(1, 2, 3)), S(dVec3(1, 2, 3))", "1,dVec3(1,2,3)"},
        {"F(dVec3:new_local('1.5, -2'))", "dVec3(1.5,-2,-2),1.5, -2"},
        {"S(dVec3('1,2,3,4')), S(dVec3(nil)), select(2, dVec3:new_local(nil)) == ''", "dVec3(1,2,3),dVec3(0,0,0),true"},
        // The float components of a Vec3 are widened, not rounded to decimals.
        {"S(dVec3(Vec3(0.1, 0, 0))), dVec3(Vec3(0.5, 1, 2)) == dVec3(0.5, 1, 2)", "dVec3(0.10000000149012,0,0),true"},
    });
    // There is no copy constructor for scripts: dVec3(dVec3()) is refused, although a Vec3 is
    // accepted. Four separate numbers are refused too, while a text of four numbers just loses the
    // last.
    ErrorCases({
        {"dVec3:new(1, 2, 3, 4)", "t:1: error in function 'new'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"dVec3(dVec3())", "error in function 'new'.\n     argument #2 is 'dVec3'; '[no object]' expected.\n"},
        {"dVec3({})", "error in function 'new'.\n     argument #2 is 'table'; '[no object]' expected.\n"},
    });
}

TEST_F(VectorsApiTest, dVec3OperatorsMethodsAndPrecision)
{
    // Dot and Length return floats, so Dot gives 0.10000000149012 for 0.1 and Length gives inf for
    // 1e300, but DistanceToPoint keeps the double. Dividing 1 by the float nearest 0.1 gives about
    // 9.99999985, hence not 10. Squaring 1e300 overflows even a double, so Normalize cannot rely
    // on a plain sum of squares in double precision. An out-of-range index means x here, so v[5] =
    // 7 changes x, where Vec4 would change w.
    EvalCases({
        {"S(dVec3(1, 2, 3) + dVec3(1, 1, 1)), S(dVec3(1, 2, 3) + Vec3(0.5)), S(dVec3(1, 2, 3) - dVec3(1)), S(dVec3(1, 2, 3) - Vec3(1))",
         "dVec3(2,3,4),dVec3(1.5,2.5,3.5),dVec3(0,1,2),dVec3(0,1,2)"},
        {"S(dVec3(1, 2, 3) * dVec3(2, 3, 4)), S(dVec3(1, 2, 3) * 2), S(dVec3(2, 4, 6) / dVec3(2)), S(dVec3(2, 4, 6) / '2')",
         "dVec3(2,6,12),dVec3(2,4,6),dVec3(1,2,3),dVec3(1,2,3)"},
        {"S(dVec3(1, 2, 3) / 0), S(Vec3(1, 2, 3) + dVec3(0.5))", "dVec3(inf,inf,inf),dVec3(1.5,2.5,3.5)"},
        // A number factor or divisor has float precision; a dVec3 one keeps double.
        {"(dVec3(1, 1, 1) * 0.1).x == 0.1, (dVec3(1, 1, 1) * dVec3(0.1)).x == 0.1, (dVec3(1) / 0.1).x == 10",
         "false,true,false"},
        {"dVec3(1, 2, 3) == dVec3(1, 2, 3), dVec3(1, 2, 3) == dVec3(1, 2, 4)", "true,false"},
        // 0, 1, 2 are x, y, z; every other index is x.
        {"(function() local v = dVec3(1, 2, 3) return v[0], v[1], v[2], v[3], v[-1], v[1.9] end)()", "1,2,3,1,1,2"},
        {"(function() local v = dVec3(1, 2, 3) v[5] = 7 v[2] = 0.1 return S(v), v.b == 0.1 end)()", "dVec3(7,2,0.1),true"},
        {"(function() local v = dVec3(1) v.r = 4 v.g = 5 v.b = '6' return S(v) end)()", "dVec3(4,5,6)"},
        {"dVec3(3, 4, 0):Length(), dVec3(1e300, 0, 0):Length(), dVec3(1, 2, 3):Dot(dVec3(4, 5, 6))", "5,inf,32"},
        {"dVec3(0.1, 0, 0):Dot(dVec3(1, 0, 0)) == 0.1, dVec3(0.1, 0, 0):DistanceToPoint(dVec3(0, 0, 0)) == 0.1", "false,true"},
        // Lengths no float holds still normalise to unit length.
        {"S(dVec3(3, 4, 0):Normalize()), S(dVec3(0):Normalize()), S(dVec3(1e-50, 0, 0):Normalize()), S(dVec3(1e300, 0, 0):Normalize())",
         "dVec3(0.6,0.8,0),dVec3(0,0,0),dVec3(1,0,0),dVec3(1,0,0)"},
        {"S(dVec3(1, 2, 3):Inverse()), S(dVec3(1, 0, 0):Cross(dVec3(0, 1, 0)))", "dVec3(-1,-2,-3),dVec3(0,0,1)"},
        {"dVec3(1, 2, 3):DistanceToPoint(dVec3(4, 6, 3)), dVec3(1, 2, 3):DistanceToPoint(Vec3(4, 6, 3))", "5,5"},
        {"(function() local v = dVec3(1, 2, 3) local w = v:Normalize() w.x = 9 return S(v) end)()", "dVec3(1,2,3)"},
    });
    // A Vec3 is accepted on the right of + and - and by DistanceToPoint, but not by *. Text works
    // as a divisor only if it reads as a number: '2' passes in the test above, 'a' does not.
    ErrorCases({
        // A failed chain reports its first overload.
        {"local v = dVec3(1) + 1", "error in function '.add'.\n     argument #2 is 'number'; 'const dVec3' expected.\n"},
        {"local v = dVec3(1) - nil", "error in function '.sub'.\n     argument #2 is 'nil'; 'value' expected.\n"},
        {"local v = dVec3(1) * Vec3(1)", "error in function '.mul'.\n     argument #2 is 'Vec3'; 'const dVec3' expected.\n"},
        {"local v = dVec3(1) / 'a'", "error in function '.div'.\n     argument #2 is 'string'; 'const dVec3' expected.\n"},
        {"dVec3(1):DistanceToPoint(Vec2(1))",
         "t:1: error in function 'DistanceToPoint'.\n     argument #2 is 'Vec2'; 'const dVec3' expected.\n"},
        {"dVec3(1):Cross(nil)", "t:1: error in function 'Cross'.\n     argument #2 is 'nil'; 'value' expected.\n"},
        {"local v = 2 * dVec3(1)", "t:1: Attempt to perform operation on an invalid operand"},
        {"dVec3.Dot(nil, dVec3(1))", "t:1: invalid 'self' in function 'Dot'"},
        {"rawget(dVec3, '.sub')(nil, dVec3(1))", "t:1: invalid 'self' in function 'operator-'"},
        {"rawget(dVec3, '.div')(nil, 2)", "t:1: invalid 'self' in function 'operator/'"},
        {"rawget(dVec3, '.seti')(nil, 0, 1)", "t:1: invalid 'self' in function 'operator&[]'"},
    });
}

TEST_F(VectorsApiTest, dVec4ConstructorsOperatorsAndSwizzles)
{
    // Unlike dVec3, the constructors with two to four numbers return only the value, and a number
    // factor keeps double precision, so 1 * 0.1 equals 0.1 exactly. The swizzles xy and xyz return
    // the float classes Vec2 and Vec3, which is why 0.1 comes out as 0.10000000149012.
    EvalCases({
        {"N(dVec4:new()), N(dVec4:new(1, 2)), N(dVec4:new(1, 2, 3)), N(dVec4:new(1, 2, 3, 4))",
         "dVec4(0,0,0,0),dVec4(1,2,2,2),dVec4(1,2,3,3),dVec4(1,2,3,4)"},
        {"F(dVec4:new_local(5))", "dVec4(5,5,5,5),5"},
        {"select('#', dVec4(5)), F(dVec4:new_local('1, 2, 3, 4, 5'))", "1,dVec4(1,2,3,4),1, 2, 3, 4, 5"},
        {"S(dVec4('1,2')), S(dVec4(nil)), select(2, dVec4:new_local(nil)) == ''", "dVec4(1,2,2,2),dVec4(0,0,0,0),true"},
        {"S(dVec4(Vec3(1, 2, 3), 4)), dVec4(Vec3(0.1, 0, 0), 0.1).w == 0.1", "dVec4(1,2,3,4),true"},
        {"S(dVec4(1, 2, 3, 4) + dVec4(1)), (dVec4(1, 2, 3, 4) * 0.1).x == 0.1", "dVec4(2,3,4,5),true"},
        {"dVec4(1, 2, 3, 4) == dVec4(1, 2, 3, 4), dVec4(1, 2, 3, 4) == dVec4(1, 2, 3, 5)", "true,false"},
        {"S(dVec4(0.1, 0.2, 0.3, 0.4):xyz()), S(dVec4(1.5, 2, 3, 4):xy())", "Vec3(0.10000000149012,0.20000000298023,0.30000001192093),Vec2(1.5,2)"},
        // 0, 1, 2 are x, y, z; every other index is w.
        {"(function() local v = dVec4(1, 2, 3, 4) return v[0], v[2], v[3], v[-1], v[9], v[2.7] end)()", "1,3,4,4,4,3"},
        {"(function() local v = dVec4(1, 2, 3, 4) v[7] = 0 v[1] = 0.1 return S(v), v.g == 0.1 end)()", "dVec4(1,0.1,3,0),true"},
        {"(function() local v = dVec4(1) v.r = 5 v.a = 6 return v.x, v.w end)()", "5,6"},
    });
    // Five separate numbers match no constructor, although a text of five numbers is accepted and
    // cut to four. A Vec3 needs its fourth component beside it.
    ErrorCases({
        {"dVec4:new(Vec3(1, 2, 3))", "t:1: error in function 'new'.\n     argument #2 is 'Vec3'; '[no object]' expected.\n"},
        {"dVec4(1, 2, 3, 4, 5)", "error in function 'new'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"local v = dVec4(1) + 1", "error in function '.add'.\n     argument #2 is 'number'; 'const dVec4' expected.\n"},
        {"local v = dVec4(1) * dVec4(1)", "error in function '.mul'.\n     argument #2 is 'dVec4'; 'number' expected.\n"},
        {"local v = dVec4(1) - dVec4(1)", "t:1: Attempt to perform operation on an invalid operand"},
        {"dVec4(1):xy(2)", "t:1: error in function 'xy'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"dVec4.xyz(nil)", "t:1: invalid 'self' in function 'xyz'"},
        {"rawget(dVec4, '.geti')(nil, 0)", "t:1: invalid 'self' in function 'operator[]'"},
    });
}

TEST_F(VectorsApiTest, iVec2ConstructorsEqualityAndConversions)
{
    // Above 2^24 floats are 2 apart, so 16777217 survives the constructor but becomes 16777216
    // when assigned to a field. Likewise 2.9999999 truncates to 2 in the constructor, but the
    // nearest float is already 3. Both paths then cut toward zero, so -2.5 gives -2.
    EvalCases({
        {"N(iVec2:new()), S(iVec2(3.9, -3.9)), S(iVec2:new_local('2', '3'))", "iVec2(0,0),iVec2(3,-3),iVec2(2,3)"},
        {"select('#', iVec2:new_local(1, 2))", "1"},
        // The constructor truncates the number itself; a field assignment goes
        // through the nearest float first.
        {"iVec2(16777217, 2.9999999).x, iVec2(1, 2.9999999).y", "16777217,2"},
        {"(function() local v = iVec2() v.x = 2.9999999 v.height = 16777217 return v.x, v.g end)()", "3,16777216"},
        {"(function() local v = iVec2(1, 2) v.r = -2.5 return v.x, v.width, v.height end)()", "-2,-2,2"},
        {"iVec2(2, 3) == iVec2(2, 3), iVec2(2, 3) == iVec2(3, 2)", "true,false"},
    });
    // Unlike the other vectors, this class takes neither a single number nor text. Lua does not
    // run an equality metamethod for operands of different types, so a plain comparison with nil
    // would just be false; calling '.eq' through rawget is what reaches the argument check.
    ErrorCases({
        {"iVec2(3)", "error in function 'new'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"iVec2:new('a', 1)", "t:1: error in function 'new'.\n     argument #2 is 'string'; '[no object]' expected.\n"},
        {"local v = iVec2(1, 2) + iVec2(1, 2)", "t:1: Attempt to perform operation on an invalid operand"},
        {"rawget(iVec2, '.eq')(iVec2(1, 2), nil)",
         "t:1: error in function '.eq'.\n     argument #2 is 'nil'; 'value' expected.\n"},
        {"rawget(iVec2, '.eq')(nil, iVec2())", "t:1: invalid 'self' in function 'operator=='"},
    });
}

TEST_F(VectorsApiTest, iVec4HasVariablesOnly)
{
    // Scripts have no constructor for this class, so the test builds the value in C++ and pushes
    // it under its Lua class name.
    Orvane::ScriptLifetime::PushUserType(L, new Orvane::iVec4(1, 2, 3, 4), "iVec4");
    // Hands the value to Lua's collector. This has to come before lua_setglobal, which pops the
    // value and with it the stack index used here.
    tolua_register_gc(L, lua_gettop(L));
    lua_setglobal(L, "v");
    EvalCases({
        {"tolua.type(v), v.x, v.y, v.z, v.w", "iVec4,1,2,3,4"},
        {"v.r, v.g, v.b, v.a, v.width, v.height", "1,2,3,4,3,4"},
        {"(function() v.width = 2.9999999 v.a = -2.5 v.g = 16777217 return v.z, v.w, v.y end)()", "3,-2,16777216"},
        {"iVec4.new, iVec4.new_local, rawget(iVec4, '.call')", "nil,nil,nil"},
    });
    ErrorCases({
        {"v.x = 'a'", "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n"},
        {"local w = iVec4(1, 2, 3, 4)", "t:1: Attempt to call a non-callable object."},
    });
    // Drops the global and collects while the test is still running, so the C++ object's release
    // through Lua is exercised here and must finish without an error.
    EXPECT_EQ(Run("v = nil collectgarbage() collectgarbage()"), "");
}

TEST_F(VectorsApiTest, dMat4ConstructorsTakeRowsNumbersOrText)
{
    // Rows keep only the c_str() pointer. The joined temporary in the first row lives until the
    // whole EvalCases statement ends, so moving that table into a named variable would leave the
    // pointer dangling.
    const std::string identity = "dMat4(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1)";
    // Numbers and text fill the gaps differently: dMat4(2, 0, 0) keeps the identity's remaining
    // entries, while '1,2,3' leaves zeros. The text '5' takes the number form, which also explains
    // why new_local('5') returns one result and no text. Four dVec3 rows get 0, 0, 0 and 1 as
    // their last components.
    EvalCases({
        {"N(dMat4:new()), S(dMat4())", (identity + "," + identity).c_str()},
        // The sixteen-number form fills from the identity; a text of one number
        // reads as that number.
        {"S(dMat4(2, 0, 0)), S(dMat4('5')), select('#', dMat4:new_local('5'))",
         "dMat4(2,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1),dMat4(5,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1),1"},
        {"N(dMat4:new(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16))",
         "dMat4(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)"},
        {"F(dMat4:new_local('1,2,3'))", "dMat4(1,2,3,0,0,0,0,0,0,0,0,0,0,0,0,0),1,2,3"},
        {"F(dMat4:new_local(nil))", "dMat4(0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0),"},
        {"S(dMat4('1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17'))", "dMat4(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)"},
        {"S(dMat4(dVec3(1, 2, 3), dVec3(4, 5, 6), dVec3(7, 8, 9), dVec3(10, 11, 12)))",
         "dMat4(1,2,3,0,4,5,6,0,7,8,9,0,10,11,12,1)"},
        {"N(dMat4:new(dVec4(1, 2, 3, 4), dVec4(5), dVec4(6), dVec4(7, 8, 9, 0.1)))",
         "dMat4(1,2,3,4,5,5,5,5,6,6,6,6,7,8,9,0.1)"},
        {"dMat4(0.1).i.x == 0.1", "true"},
    });
    // The row forms need four rows of one class: three dVec3 or a mix of dVec4 and dVec3 match
    // nothing.
    ErrorCases({
        {"dMat4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17)",
         "error in function 'new'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"dMat4:new(dVec3(1), dVec3(1), dVec3(1))",
         "t:1: error in function 'new'.\n     argument #2 is 'dVec3'; '[no object]' expected.\n"},
        {"dMat4(dVec4(1), dVec4(1), dVec3(1), dVec4(1))",
         "error in function 'new'.\n     argument #2 is 'dVec4'; '[no object]' expected.\n"},
    });
}

TEST_F(VectorsApiTest, dMat4OperatorsAndDecomposition)
{
    // D:Normalize() should return the identity and leave D's scale of 2, 3, 4 alone. The string is
    // a named local so that its pointer stays valid through the table.
    const std::string normalized = "dMat4(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1),dMat4(2,0,0,0,0,3,0,0,0,0,4,0,0,0,0,1)";
    // T moves by (10,20,30) and D scales by (2,3,4). Both stay global for the two tables below, so
    // a row that changed either would affect the later ones.
    ASSERT_EQ(Run("T = dMat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1) "
                  "D = dMat4(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1)"),
              "");
    // For the point (1,1,1), T * D scales to (2,3,4) and then moves to (12,23,34), while D * T
    // moves to (11,21,31) and then scales to (22,63,124). A matrix of NaN is unequal to another,
    // so equality follows number comparison and not raw bytes. Reading m[1] gives a copy, but
    // assigning to m[1] writes the row.
    EvalCases({
        {"S(T * dVec3(1, 2, 3)), tolua.type(T * D)", "dVec3(11,22,33),dMat4"},
        // The right operand acts first: scale, then move.
        {"S((T * D) * dVec3(1, 1, 1)), S((D * T) * dVec3(1, 1, 1))", "dVec3(12,23,34),dVec3(22,63,124)"},
        {"dMat4() == dMat4(), T == D, dMat4(0 / 0) == dMat4(0 / 0), dMat4():Inverse() == dMat4()", "true,false,false,true"},
        // Rows by index: 0-3 are i, j, k, t, anything else is i; reads are copies.
        {"S(T[3]), S(T[1]), tolua.type(T[0]), T[4].x, T[-1].x, T[0.5].x, T[2.7].z", "dVec4(10,20,30,1),dVec4(0,1,0,0),dVec4,1,1,1,1"},
        {"(function() local m = dMat4() local r = m[1] r.x = 9 return m[1].x, m.j.x end)()", "0,0"},
        {"(function() local m = dMat4() m[1] = dVec4(1, 2, 3, 4) m[9] = dVec4(5) return S(m) end)()",
         "dMat4(5,5,5,5,1,2,3,4,0,0,1,0,0,0,0,1)"},
        {"S(dMat4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16):Transpose())",
         "dMat4(1,5,9,13,2,6,10,14,3,7,11,15,4,8,12,16)"},
        {"S(T:Inverse() * dVec3(11, 22, 33)), S((T * D):Inverse() * dVec3(12, 23, 34))", "dVec3(1,2,3),dVec3(1,1,1)"},
        {"S(T:GetTranslation()), S(D:GetScale()), S(dMat4():GetScale()), S(dMat4():GetRotation())",
         "dVec3(10,20,30),dVec3(2,3,4),dVec3(1,1,1),dVec3(0,0,0)"},
        {"tolua.type(dMat4():GetQuaternion()), S(Vec3(dMat4():GetQuaternion()))", "Quat,Vec3(0,0,0)"},
        {"S(D:Normalize()), S(D)", normalized.c_str()},
    });
    // A matrix can't be multiplied by a number on either side. T * 2 reaches the bound operator
    // and reports its first overload, the one for dVec3, while 2 * T fails in the generic operand
    // check. Assigning a row takes a dVec4 only; a dVec3 is not extended.
    ErrorCases({
        {"local m = T * 2", "error in function '.mul'.\n     argument #2 is 'number'; 'const dVec3' expected.\n"},
        {"local m = T * nil", "error in function '.mul'.\n     argument #2 is 'nil'; 'value' expected.\n"},
        {"local m = 2 * T", "t:1: Attempt to perform operation on an invalid operand"},
        {"T[1] = dVec3(1)", "error in function '.seti'.\n     argument #3 is 'dVec3'; 'dVec4' expected.\n"},
        {"T:Transpose(1)", "t:1: error in function 'Transpose'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"dMat4.GetScale(nil)", "t:1: invalid 'self' in function 'GetScale'"},
        {"rawget(dMat4, '.mul')(nil, T)", "t:1: invalid 'self' in function 'operator*'"},
        {"rawget(dMat4, '.geti')(nil, 0)", "t:1: invalid 'self' in function 'operator[]'"},
        {"rawget(dMat4, '.seti')(nil, 0, dVec4())", "t:1: invalid 'self' in function 'operator&[]'"},
    });
}

// "new" leaves the value to the script; a call of the class and "new_local"
// hand it to Lua's collector; a script's Release of a collected value ends
// it once.
TEST_F(VectorsApiTest, OwnershipFollowsTheConstructorForm)
{
    // The row type is reused with another meaning: the first string is the class name and the
    // second its constructor arguments.
    const std::vector<VectorCase> classes = {
        {"Vec2", "1, 2"}, {"Vec4", "1, 2, 3, 4"}, {"dVec3", "1, 2, 3"},
        {"dVec4", "1, 2, 3, 4"}, {"iVec2", "1, 2"}, {"dMat4", "1"},
    };
    for (const VectorCase& c : classes)
    {
        SCOPED_TRACE(c.code);
        const std::string name = c.code;
        const std::string args = c.expected;
        // One object for each fate: a stays with the script, b and c go to the collector by a
        // class call and by new_local, and d is collected too but is released by hand first.
        ASSERT_EQ(Run("a = " + name + ":new(" + args + ") b = " + name + "(" + args + ") c = " + name + ":new_local(" +
                      args + ") d = " + name + "(" + args + ")"),
                  "");
        // Taken while the global still exists. Once a is set to nil, this pointer is the only way
        // left to reach and free the object.
        Orvane::Object* kept = Global("a");
        // Hooks go on all four objects before anything is released, so that each deletion is
        // counted.
        for (const char* global : {"a", "b", "c", "d"}) Global(global)->AddHook(Orvane::Object::DeleteHook, CountDelete);
        // The previous class leaves the counter at 4.
        deleted = 0;
        // Release returns the count that remains. Zero means the object died at once and did not
        // wait for the collector.
        ASSERT_EQ(Run("n = d:Release()"), "");
        EXPECT_EQ(Eval("n"), "0");
        EXPECT_EQ(deleted, 1);
        // The Lua value outlives its object, so a later call has to be refused as an invalid self
        // and must not touch freed memory.
        EXPECT_EQ(Run("d:GetClassName()"), "t:1: invalid 'self' in function 'GetClassName'");
        ASSERT_EQ(Run("a = nil b = nil c = nil d = nil collectgarbage() collectgarbage()"), "");
        // One from d's Release plus b and c from the collector. A 4 would mean that d was deleted
        // twice or that a was collected.
        EXPECT_EQ(deleted, 3);
        // Fatal on purpose: the Release below is valid only if exactly one reference is left.
        ASSERT_EQ(kept->GetRefCount(), 1);
        // Gives up the reference that new left with the script, so nothing leaks and the count
        // reaches 4.
        kept->Release();
        EXPECT_EQ(deleted, 4);
    }
}
