/*
 * Checks the generated Lua wrappers through BindingProbe and the vector classes: how arguments
 * convert, which overload is taken, who owns a result and the exact error texts. Most tests are
 * tables of Lua snippets handed to RunTable, which evaluates them for their values or runs them
 * for their error. The rows of a test share one Lua state and the global p, so earlier assignments
 * are still in force for later rows and for the C++ checks that follow.
 */
#include <string>
#include <vector>

#include "bindingprobe.h"
#include "luafixture.h"

using Orvane::BindingProbe;

namespace
{
    struct WrapperCase
    {
        const char* code;
        // The results joined by commas when the table is evaluated, otherwise the error text,
        // where an empty string means the code ran through.
        const char* expected;
    };

    void RunTable(LuaFixture* fixture, const std::vector<WrapperCase>& cases, bool eval);
}

class WrapperTest : public LuaFixture
{
public:
    // These public forwards let RunTable, a free function, reach the fixture's Run and Eval.
    std::string RunFor(const std::string& code) { return Run(code); }
    std::string EvalFor(const std::string& code) { return Eval(code); }

protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        ASSERT_EQ(Run("p = BindingProbe:new()"), "");
    }
    void TearDown() override
    {
        // An object made with new is not owned by Lua, so it is released by hand while the state
        // is still open.
        Run("p:Release() p = nil");
        LuaFixture::TearDown();
    }
};

namespace
{
    // The cast is unchecked: the fixture passed in must be a WrapperTest. It also needs the
    // complete class, so the body comes after it.
    void RunTable(LuaFixture* fixture, const std::vector<WrapperCase>& cases, bool eval)
    {
        auto* test = static_cast<WrapperTest*>(fixture);
        for (const WrapperCase& c : cases)
        {
            // Names the failing row, since EXPECT lets the loop go on to the rest.
            SCOPED_TRACE(c.code);
            EXPECT_EQ(eval ? test->EvalFor(c.code) : test->RunFor(c.code), c.expected);
        }
    }
}

TEST_F(WrapperTest, ArgumentConversionsAndDefaults)
{
    // Leaving an argument out is not the same as passing nil: OptionalFlag gives true without one
    // and false for nil, and OptionalText gives its default or an empty string. Truncate cuts
    // toward zero, so -2.7 becomes -2, not -3. Unsigned wraps -1 to 2^32 - 1. Twice returns its
    // own result and then both arguments doubled.
    RunTable(this,
             {
                 {"p:Optional()", "7"},
                 {"p:Optional('2.5')", "2.5"},
                 {"p:OptionalFlag()", "true"},
                 {"p:OptionalFlag(nil)", "false"},
                 {"p:OptionalText()", "default"},
                 {"p:OptionalText(nil) == ''", "true"},
                 {"p:OptionalText(5)", "5"},
                 {"p:IsNull()", "true"},
                 {"p:IsNull(nil)", "true"},
                 {"p:IsNull(p)", "false"},
                 {"p:Truncate(-2.7)", "-2"},
                 {"p:Truncate(2.7)", "2"},
                 {"p:Unsigned(-1)", "4294967295"},
                 {"p:Twice(2, 'ab')", "true,4,abab"},
                 {"BindingProbe:Add(2, 3)", "5"},
             },
             true);
}

TEST_F(WrapperTest, ArgumentErrorsDescribeTheFirstOverload)
{
    // When no overload fits, the message is that of the first one, so Pick(1, 2, 3) asks for a
    // Vec3 at #2 although number forms exist. Self is #1, which is why p.Optional(5) complains
    // about #1. Add wants the class table there and refuses an instance, yet both print as
    // BindingProbe. The t:1: prefix appears when the chunk calls the wrapper directly;
    // BindingProbe(1) passes through the class's call metamethod first and has none.
    RunTable(this,
             {
                 {"p:Pick('x')", "t:1: error in function 'Pick'.\n     argument #2 is 'string'; 'const Vec3' expected.\n"},
                 {"p:Pick(1, 2, 3)", "t:1: error in function 'Pick'.\n     argument #2 is 'number'; 'const Vec3' expected.\n"},
                 {"p:Pick(nil)", "t:1: error in function 'Pick'.\n     argument #2 is 'nil'; 'value' expected.\n"},
                 {"p:Pick()", "t:1: error in function 'Pick'.\n     argument #2 is '[no object]'; 'const Vec3' expected.\n"},
                 {"p:Optional(nil)", "t:1: error in function 'Optional'.\n     argument #2 is 'nil'; 'number' expected.\n"},
                 {"p:Optional(1, nil)", "t:1: error in function 'Optional'.\n     argument #3 is 'nil'; '[no object]' expected.\n"},
                 {"p:OptionalFlag(1)", "t:1: error in function 'OptionalFlag'.\n     argument #2 is 'number'; 'boolean' expected.\n"},
                 {"p.Optional(5)", "t:1: error in function 'Optional'.\n     argument #1 is 'number'; 'BindingProbe' expected.\n"},
                 {"BindingProbe.Add(1, 2)", "t:1: error in function 'Add'.\n     argument #1 is 'number'; 'BindingProbe' expected.\n"},
                 {"p:Add(1, 2)", "t:1: error in function 'Add'.\n     argument #1 is 'BindingProbe'; 'BindingProbe' expected.\n"},
                 {"BindingProbe.Optional(nil)", "t:1: invalid 'self' in function 'Optional'"},
                 {"BindingProbe:new(1)", "t:1: error in function 'new'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
                 {"BindingProbe(1)", "error in function 'new'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
                 {"Object()", "t:1: Attempt to call a non-callable object."},
                 {"import()", "t:1: error in function 'import'.\n     argument #1 is '[no object]'; 'string' expected.\n"},
                 {"import('a', 'b')", "t:1: error in function 'import'.\n     argument #2 is 'string'; '[no object]' expected.\n"},
             },
             false);
    // The number overloads that the errors above do not mention can still be reached.
    EXPECT_EQ(Eval("p:Pick(1)"), "number");
    EXPECT_EQ(Eval("p:Pick(1, 2)"), "two numbers");
}

TEST_F(WrapperTest, VariablesAndSetters)
{
    // A refused assignment leaves the old value, so number is still 7 (7.9 cut) after the attempt
    // with 'a'. An array index is cut too, 2.9 to 2, and must lie in 0 to 3. Elements are not
    // type-checked as variables are: 'a' is accepted and stored as 0. The last row has no instance
    // to write to, hence the invalid self.
    RunTable(this,
             {
                 {"p.number = 7.9", ""},
                 {"p.number = 'a'", "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n"},
                 {"p.flag = true", ""},
                 {"p.flag = 1", "invalid type in variable assignment.\n     value is 'number'; 'boolean' expected.\n"},
                 {"p.text = 5", ""},
                 {"p.position = nil", "invalid type in variable assignment.\n     value is 'nil'; 'value' expected.\n"},
                 {"p.other = p", ""},
                 {"BindingProbe.Counter = 3.5", ""},
                 {"p.stages[3] = 100", ""},
                 {"p.stages[2.9] = 'a'", ""},
                 {"p.stages[4] = 1", "t:1: array indexing out of range."},
                 {"local x = p.stages[-1]", "t:1: array indexing out of range."},
                 {"local x = p.stages['a']", "t:1: invalid type in array indexing.\n     value is 'string'; 'number' expected.\n"},
                 {"BindingProbe.number = 1", "invalid 'self' in accessing variable 'number'"},
             },
             false);
    auto* probe = static_cast<BindingProbe*>(nullptr);
    lua_getglobal(L, "p");
    // The userdata block holds a pointer to the object, not the object, hence the second
    // dereference. The pointer stays valid after the pop because p lives until TearDown.
    probe = static_cast<BindingProbe*>(*static_cast<void**>(lua_touserdata(L, -1)));
    lua_pop(L, 1);
    EXPECT_EQ(probe->number, 7);
    EXPECT_TRUE(probe->flag);
    EXPECT_EQ(probe->text, "5");
    EXPECT_EQ(probe->other, probe);
    EXPECT_EQ(BindingProbe::Counter, 3);
    EXPECT_EQ(probe->stages[3], 100.0f);
    EXPECT_EQ(probe->stages[2], 0.0f);
    EXPECT_EQ(Eval("p.stages[3], p.other == p, p.flag"), "100,true,true");
    // For these three, nil is a value: false, empty text and a null pointer. number and position
    // refuse it.
    EXPECT_EQ(Run("p.flag = nil p.text = nil p.other = nil"), "");
    EXPECT_FALSE(probe->flag);
    EXPECT_EQ(probe->text, "");
    EXPECT_EQ(probe->other, nullptr);
    // A variable read or written on a nil self names the variable.
    EXPECT_EQ(Run("rawget(BindingProbe, '.get').number(nil)"), "t:1: invalid 'self' in accessing variable 'number'");
    // rawget fetches the accessor itself so that it can be called with nil; indexing a nil value
    // in Lua would fail before any wrapper ran.
    EXPECT_EQ(Run("rawget(BindingProbe, '.set').number(nil, 1)"), "t:1: invalid 'self' in accessing variable 'number'");
}

TEST_F(WrapperTest, ConstantsBelongToTheDeclaringClass)
{
    EXPECT_EQ(Eval("Object.PivotClass, Object.WindowClass, Object.JointClass"), "1,32,17");
    // Object's constants are not found through the derived class table but are found through an
    // instance. An unknown name gives nil, not an error.
    EXPECT_EQ(Eval("BindingProbe.PivotClass, p.PivotClass, Object.NoSuchClass"), "nil,1,nil");
}

// rawequal bypasses the equality operator and compares the userdata, so false shows two boxes even
// though their values match.
TEST_F(WrapperTest, ValueResultsAreCopiesOwnedByLua)
{
    // A by-value result is a fresh box each call; a member read is the member.
    EXPECT_EQ(Eval("tolua.type(p:GetPosition()), rawequal(p:GetPosition(), p:GetPosition())"), "Vec3,false");
    EXPECT_EQ(Eval("rawequal(p.position, p.position), tolua.type(p.position)"), "true,Vec3");
    // Engine objects are pushed under the declared class and not owned.
    ASSERT_EQ(Run("c = BindingProbe:Create() t = tolua.type(c) c:Release()"), "");
    EXPECT_EQ(Eval("t"), "BindingProbe");
}

TEST_F(WrapperTest, ValueClassConstructorsOperatorsAndVariables)
{
    // Missing components repeat the last one given, so (1, 2) becomes 1, 2, 2. Indexing starts at
    // 0, and reading past the end, as with [7], gives the first component. r and b are other names
    // for x and z. The string form also returns its string as a second result.
    RunTable(this,
             {
                 {"Vec3(1, 2, 3):ToString()", "1.000000, 2.000000, 3.000000"},
                 {"Vec3:new_local(1, 2):ToString()", "1.000000, 2.000000, 2.000000"},
                 {"Vec3(5).y", "5"},
                 {"Vec3:new_local('1,2,3').z", "3"},
                 {"select(2, Vec3:new_local('1,2,3'))", "1,2,3"},
                 {"(Vec3(1, 2, 3) + 1).x, (Vec3(1, 2, 3) * Vec3(2)).z", "2,6"},
                 {"Vec3(1, 2, 3) == Vec3(1, 2, 3)", "true"},
                 {"Vec3(1, 2, 3)[1], Vec3(1, 2, 3)[7]", "2,1"},
                 {"(function() local v = Vec3(1) v.r = 0.5 v[2] = 9 return v.x, v.b end)()", "0.5,9"},
                 {"(function() local v = Vec3(1) v.x = '3' return v.x end)()", "3"},
             },
             true);
    // new with four numbers is reported against the form without arguments, which expects nothing
    // at #2. A number may stand to the right of an operator but not to the left.
    RunTable(this,
             {
                 {"Vec3:new(1, 2, 3, 4)", "t:1: error in function 'new'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
                 {"local v = Vec3(1) + 'a'", "error in function '.add'.\n     argument #2 is 'string'; 'const Vec3' expected.\n"},
                 {"local v = 1 + Vec3(1)", "t:1: Attempt to perform operation on an invalid operand"},
                 {"Vec3(1):Reflect(nil)", "t:1: error in function 'Reflect'.\n     argument #2 is 'nil'; 'value' expected.\n"},
                 {"Vec3.Length(nil)", "t:1: invalid 'self' in function 'Length'"},
                 {"local v = Vec3(1) v.x = true", "invalid type in variable assignment.\n     value is 'boolean'; 'number' expected.\n"},
             },
             false);
}

TEST_F(WrapperTest, MemberAliasWritesThroughAndAssignmentCopies)
{
    ASSERT_EQ(Run("p.position.x = 5 v = Vec3(1, 2, 3) p.position = v v.x = 100"), "");
    lua_getglobal(L, "p");
    auto* probe = static_cast<BindingProbe*>(*static_cast<void**>(lua_touserdata(L, -1)));
    lua_pop(L, 1);
    // An x of 1 rules out the 5 written through the alias earlier, which the assignment replaced,
    // and the 100 written to v later, which the copy does not see.
    EXPECT_EQ(probe->position.x, 1.0f);
    EXPECT_EQ(probe->position.z, 3.0f);
    EXPECT_EQ(Eval("rawequal(p.position, p.position), p.position.y"), "true,2");
}

TEST_F(WrapperTest, ObjectFunctionsReachTheMostDerivedClass)
{
    // Address length depends on the platform, so only the 0x and a minimum of ten characters are
    // checked. The user data row compares the address in the returned value's text with that of p,
    // and then clears it again.
    RunTable(this,
             {
                 {"p:GetClassName(), Vec3(1):GetClassName()", "BindingProbe,Vec3"},
                 {"Object:GetAddress(nil)", "0x00000000"},
                 {"Object:GetAddress(p):sub(1, 2), #Object:GetAddress(p) >= 10", "0x,true"},
                 {"p:GetUserData()", "nil"},
                 {"(function() p:SetUserData(p) local u = p:GetUserData() p:SetUserData(nil) return type(u), "
                  "tostring(u):match('0x%x+') == Object:GetAddress(p), p:GetUserData() end)()",
                  "userdata,true,nil"},
                 {"p:Debug()", "{}"},
             },
             true);
    RunTable(this,
             {
                 {"p:SetUserData({})", "t:1: error in function 'SetUserData'.\n     argument #2 is 'table'; 'userdata' expected.\n"},
                 {"p:GetAddress(p)", "t:1: error in function 'GetAddress'.\n     argument #1 is 'BindingProbe'; 'Object' expected.\n"},
                 {"Object.GetClass(nil)", "t:1: invalid 'self' in function 'GetClass'"},
             },
             false);
}

// Row order matters: the first row supplies the passing additions for the .add rows after it. A
// plain table that carries Vec3's metatable is still refused, because it is not a userdata. A
// released Vec3 keeps its type name but no longer counts as a value.
TEST_F(WrapperTest, ArgumentsOfAnotherTypeAreRefusedAfterTheirOwnPassed)
{
    // Each check passes first with a value of the asked type (or one derived
    // from it), then must still refuse every other kind of value in the same
    // place, with the message it always gave.
    RunTable(this,
             {
                 {"local v = Vec3(1) + Vec3(2) v = Vec3(1) + Vec3(2)", ""},
                 {"local v = Vec3(1) + Vec4(1)", "error in function '.add'.\n     argument #2 is 'Vec4'; 'const Vec3' expected.\n"},
                 {"local v = Vec3(1) + dVec4(1)", "error in function '.add'.\n     argument #2 is 'dVec4'; 'const Vec3' expected.\n"},
                 {"local v = Vec3(1) + {}", "error in function '.add'.\n     argument #2 is 'table'; 'const Vec3' expected.\n"},
                 {"local v = Vec3(1) + setmetatable({}, getmetatable(Vec3(1)))", "error in function '.add'.\n     argument #2 is 'table'; 'const Vec3' expected.\n"},
                 {"local v = Vec3(1) + p", "error in function '.add'.\n     argument #2 is 'BindingProbe'; 'const Vec3' expected.\n"},
                 {"local v = Vec4(1) + Vec4(1) v = Vec4(1) + Vec3(1)", "error in function '.add'.\n     argument #2 is 'Vec3'; 'const Vec4' expected.\n"},
                 {"local v = Vec3(1):Dot(Vec3(1)) v = Vec3(1):Dot(Vec4(1))", "t:1: error in function 'Dot'.\n     argument #2 is 'Vec4'; 'const Vec3' expected.\n"},
                 {"local v = Vec3(1):Length() v = Vec3.Length(Vec4(1))", "t:1: error in function 'Length'.\n     argument #1 is 'Vec4'; 'Vec3' expected.\n"},
                 {"local v = Vec3.Length(setmetatable({}, getmetatable(Vec3(1))))", "t:1: error in function 'Length'.\n     argument #1 is 'table'; 'Vec3' expected.\n"},
                 {"local v = Vec3(1) v:Release() v = Vec3(1):Dot(v)", "t:1: error in function 'Dot'.\n     argument #2 is 'Vec3'; 'value' expected.\n"},
                 {"p:Pick(Vec3(1)) p:Pick(dVec3(1))", "t:1: error in function 'Pick'.\n     argument #2 is 'dVec3'; 'const Vec3' expected.\n"},
                 {"local q = BindingProbe:Create() p:IsNull(p) p:IsNull(q) q:Release()", ""},
                 {"p:IsNull(Vec3(1))", "t:1: error in function 'IsNull'.\n     argument #2 is 'Vec3'; 'BindingProbe' expected.\n"},
             },
             false);
}

TEST_F(WrapperTest, OperatorsOnTwoValuesOfTheClassTakeItsOwnOverload)
{
    // The shortcut picks what the overload chain picks, for each operator it
    // covers; a script's own operator in the class table still wins.
    const char* check = R"(
        local out = {}
        for _, C in ipairs({Vec3, dVec3}) do
            local a, b = C(1, 2, 3), C(4, 5, 8)
            for _, op in ipairs({{".add", a + b}, {".sub", a - b}, {".mul", a * b}, {".div", a / b}}) do
                local chain = C[op[1]](a, b)
                out[#out + 1] = tolua.type(op[2]) .. "=" .. tostring(op[2].x == chain.x and op[2].z == chain.z)
            end
        end
        return table.concat(out, " ")
    )";
    // Four operators for two classes give eight entries. With x values 1 and 4 the results are 5,
    // -3, 4 and 0.25, so one operator cannot pass for another.
    EXPECT_EQ(EvalChunk(check), "Vec3=true Vec3=true Vec3=true Vec3=true dVec3=true dVec3=true dVec3=true dVec3=true");
    EXPECT_EQ(Eval("(Vec3(1, 2, 3) + dVec3(1, 1, 1)).z, tolua.type(Vec3(1) + dVec3(1)), (Vec3(1) + 2).y"), "4,dVec3,3");
    EXPECT_EQ(Run("local v = Vec3(1) + Vec3(1, 2)"), "");
    EXPECT_EQ(Run("local v = Vec3(1) + Vec3.new_local"),
              "error in function '.add'.\n     argument #2 is 'function'; 'const Vec3' expected.\n");
    EXPECT_EQ(Run("local v = Vec3(1) v:Release() local w = v + Vec3(1)"), "invalid 'self' in function 'operator+'");
    // This comes last because it replaces .add for the rest of the state's life.
    EXPECT_EQ(EvalChunk("Vec3['.add'] = function(a, b) return 'own' end return Vec3(1) + Vec3(2)"), "own");
}
