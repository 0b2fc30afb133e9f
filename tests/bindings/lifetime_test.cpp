#include <string>

#include "bindingprobe.h"
#include "bindings/luascriptbridge.h"
#include "bindings/scriptlifetime.h"
#include "core/keepalive.h"
#include "luafixture.h"
#include "math/vec3.h"

using Orvane::BindingProbe;
using Orvane::Object;

namespace
{
    // An engine class the script API has never heard of.
    class Mystery : public Object
    {
    public:
        std::string GetClassName() override { return "Mystery"; }
    };

    template <class T>
    T* Global(lua_State* L, const char* name)
    {
        lua_getglobal(L, name);
        void* box = lua_touserdata(L, -1);
        lua_pop(L, 1);
        return box != nullptr ? static_cast<T*>(*static_cast<void**>(box)) : nullptr;
    }
}

using LifetimeTest = LuaFixture;

TEST_F(LifetimeTest, DeletedEngineObjectInvalidatesItsScriptValue)
{
    ASSERT_EQ(Run("p = BindingProbe:Create() q = p"), "");
    BindingProbe* probe = Global<BindingProbe>(L, "p");
    ASSERT_NE(probe, nullptr);
    probe->Release();
    EXPECT_EQ(Run("p:Optional()"), "t:1: invalid 'self' in function 'Optional'");
    EXPECT_EQ(Run("local x = q.number"), "invalid 'self' in accessing variable 'number'");
    // The collector leaves the dead value alone.
    EXPECT_EQ(Run("p = nil q = nil collectgarbage() collectgarbage()"), "");
}

TEST_F(LifetimeTest, ReleaseOfLuaOwnedValueIsNotDeletedAgain)
{
    // Made by a call of the class table: Lua owns it; the script ends it early.
    ASSERT_EQ(Run("v = BindingProbe() n = v:Release()"), "");
    EXPECT_EQ(Eval("n"), "0");
    EXPECT_EQ(Run("v:Optional()"), "t:1: invalid 'self' in function 'Optional'");
    // Under the address sanitizer a second delete here would fail the test.
    EXPECT_EQ(Run("v = nil collectgarbage() collectgarbage()"), "");
}

TEST_F(LifetimeTest, LuaOwnedValueIsDeletedByTheCollectorOnce)
{
    ASSERT_EQ(Run("for i = 1, 100 do local v = BindingProbe:new_local() v.number = i end"), "");
    EXPECT_EQ(Run("collectgarbage() collectgarbage()"), "");
    // Made by new: Lua never deletes it; the script releases it.
    ASSERT_EQ(Run("w = BindingProbe:new() collectgarbage()"), "");
    EXPECT_EQ(Eval("w:GetRefCount(), w:AddRef(), w:Release()"), "1,2,1");
    EXPECT_EQ(Run("w:Release()"), "");
}

TEST_F(LifetimeTest, MemberAliasDiesWithItsOwner)
{
    ASSERT_EQ(Run("p = BindingProbe:Create() pos = p.position"), "");
    Global<BindingProbe>(L, "p")->Release();
    // The alias's box is cut loose with the member, so nothing reads freed memory.
    lua_getglobal(L, "pos");
    EXPECT_EQ(*static_cast<void**>(lua_touserdata(L, -1)), nullptr);
    lua_pop(L, 1);
}

TEST_F(LifetimeTest, PushUsesOwnClassOrNearestRegisteredBase)
{
    auto* bridge = Orvane::LuaScriptBridge::GetInstance();
    Mystery* mystery = new Mystery();
    mystery->PushToLua(false);
    lua_setglobal(L, "m");
    EXPECT_EQ(Eval("tolua.type(m), m:GetClassName(), m:GetClass()"), "Object,Mystery,0");
    EXPECT_STREQ(bridge->ResolveTypeName(mystery), "Object");
    mystery->Release();
    EXPECT_EQ(Run("m:GetClassName()"), "t:1: invalid 'self' in function 'GetClassName'");

    // A name with no usertype at all pushes nil instead of leaving the stack short.
    int top = lua_gettop(L);
    Orvane::ScriptLifetime::PushUserType(L, mystery, "NoSuchType");
    EXPECT_EQ(lua_gettop(L), top + 1);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

TEST_F(LifetimeTest, SameObjectGivesSameValue)
{
    BindingProbe* probe = new BindingProbe();
    probe->PushToLua(false);
    lua_setglobal(L, "a");
    probe->PushToLua(false);
    lua_setglobal(L, "b");
    EXPECT_EQ(Eval("rawequal(a, b)"), "true");
    probe->Release();
}

TEST_F(LifetimeTest, ScriptReferenceKeepsAnEntryInObjectTable)
{
    ASSERT_EQ(Run("objecttable = {}"), "");
    BindingProbe* probe = new BindingProbe();
    probe->SetScriptReference(true);
    EXPECT_EQ(Eval("(function() local n = 0 for k, v in pairs(objecttable) do n = n + 1 end return n end)()"), "1");
    probe->Release();
    EXPECT_EQ(Eval("next(objecttable)"), "nil");
}

TEST_F(LifetimeTest, ScriptReferenceWithoutObjectTableIsFatal)
{
    EXPECT_DEATH(
        {
            BindingProbe probe;
            probe.SetScriptReference(true);
        },
        "Object table not found\\.");
}

TEST(LifetimeClosedState, ObjectOutlivingItsStateDiesQuietly)
{
    lua_State* L = luaL_newstate();
    tolua_Orvane_open(L);
    BindingProbe* probe = new BindingProbe();
    Orvane::ScriptLifetime::AddObjectType("BindingProbe");
    Orvane::ScriptLifetime::PushUserType(L, probe, "Object");
    lua_close(L);
    EXPECT_FALSE(Orvane::LuaScriptBridge::GetInstance()->HasState());
    probe->Release();
}

TEST_F(LifetimeTest, StaleBoxOfAReusedAddressIsNotCollected)
{
    // The runtime forgets a box when Lua drops it, but collects it later; if the
    // address meanwhile belongs to a newer box, the old one must not delete it.
    ASSERT_EQ(Run("a = BindingProbe()"), "");
    BindingProbe* probe = Global<BindingProbe>(L, "a");
    Orvane::ScriptLifetime::PushBoxTable(L);
    lua_pushlightuserdata(L, probe);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    Orvane::ScriptLifetime::PushUserType(L, probe, "BindingProbe");
    lua_setglobal(L, "b");
    ASSERT_EQ(Run("assert(not rawequal(a, b)) a = nil collectgarbage() collectgarbage()"), "");
    // Still alive: the newer box reaches it, and its collection deletes it once.
    EXPECT_EQ(Eval("b:Optional(3)"), "3");
    EXPECT_EQ(Run("b = nil collectgarbage() collectgarbage()"), "");
}

TEST_F(LifetimeTest, ValueInItsOwnBoxEndsOnceWhicheverWayItGoes)
{
    struct Case
    {
        const char* code;
        const char* expected;
    };
    // Released by the script, after taking Lua's ownership over, or
    // collected with a reference the script took: each ends the value once
    // and empties its box.
    const Case cases[] = {
        {"v = Vec3(1, 2, 3) return v:Release()", "0"},
        {"v = Vec3(1, 2, 3) return tolua.releaseownership(v), v:GetRefCount(), v:Release()", "true,1,0"},
        {"v = Vec3(1, 2, 3) return v:AddRef(), tolua.takeownership(v), v:Release(), v:Release()", "2,false,1,0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(EvalChunk(c.code), c.expected);
        EXPECT_EQ(Run("v:Length()"), "t:1: invalid 'self' in function 'Length'");
        // Taken by reference, the ended value is refused, never read.
        EXPECT_EQ(Run("local w = Vec3(1, 1, 1) + v"), "error in function '.add'.\n     argument #2 is 'Vec3'; 'value' expected.\n");
        EXPECT_EQ(Run("local d = Vec3(1, 1, 1):Dot(v)"), "t:1: error in function 'Dot'.\n     argument #2 is 'Vec3'; 'value' expected.\n");
        EXPECT_EQ(Run("v = nil collectgarbage() collectgarbage()"), "");
    }
    EXPECT_EQ(Run("v = Vec3(1, 2, 3) v:AddRef() v = nil collectgarbage() collectgarbage()"), "");
}

TEST_F(LifetimeTest, ValueInItsOwnBoxKeepsItsBoxThroughCasts)
{
    EXPECT_EQ(EvalChunk("v = Vec3(1, 2, 3) local o = tolua.cast(v, 'Object') "
                        "return rawequal(o, v), tolua.type(o), rawequal(tolua.cast(v, 'const Vec3'), v), "
                        "tolua.type(v), tolua.cast(v, 'Window')"),
              "true,Vec3,true,Vec3,nil");
}

TEST_F(LifetimeTest, AliasesOfAValueInItsOwnBoxDieWithIt)
{
    // A member of a value.
    ASSERT_EQ(Run("pick = PickInfo() position = pick.position position.x = 4"), "");
    EXPECT_EQ(Eval("pick.position.x"), "4");
    ASSERT_EQ(Run("pick = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(Run("local x = position.x"), "invalid 'self' in accessing variable 'x'");
}

TEST_F(LifetimeTest, ValueInItsOwnBoxIsItsOnlyScriptValue)
{
    // The engine pushes the value's address: where no box of it is known it
    // is never a second box (which would keep neither the value's memory nor
    // word of its end); from a call that has the value on its stack it is
    // that same box, found from anywhere afterwards.
    ASSERT_EQ(Run("v = Vec3(1, 2, 3)"), "");
    Orvane::Vec3* value = Global<Orvane::Vec3>(L, "v");
    Orvane::ScriptLifetime::PushUserType(L, value, "Vec3");
    lua_setglobal(L, "unknown");
    lua_getglobal(L, "v");
    Orvane::ScriptLifetime::PushUserType(L, value, "Object");
    lua_setglobal(L, "own");
    lua_pop(L, 1);
    Orvane::ScriptLifetime::PushUserType(L, value, "Vec3");
    lua_setglobal(L, "again");
    EXPECT_EQ(Eval("unknown == nil or rawequal(unknown, v), rawequal(own, v), tolua.type(own), rawequal(again, v)"),
              "true,true,Vec3,true");
    EXPECT_EQ(Run("v, own, again, unknown = nil, nil, nil, nil collectgarbage() collectgarbage()"), "");
}

TEST_F(LifetimeTest, ValueHeldByTheEngineOutlivesItsCollectedBox)
{
    // Engine code holds a value while Lua collects its box, whose memory
    // the value is: the box stays until the holder lets go, and is the
    // value's script value meanwhile. Boxes of its size made meanwhile must
    // not take its memory.
    ASSERT_EQ(Run("v = Vec3(1, 2, 3)"), "");
    Orvane::Vec3* value = Global<Orvane::Vec3>(L, "v");
    {
        Orvane::KeepAlive hold(value);
        ASSERT_EQ(Run("v = nil collectgarbage() collectgarbage() "
                      "made = {} for i = 1, 256 do made[i] = Vec3(9, 9, 9) end collectgarbage()"),
                  "");
        EXPECT_EQ(value->x, 1.0f);
        EXPECT_EQ(value->z, 3.0f);
        Orvane::ScriptLifetime::PushUserType(L, value, "Vec3");
        lua_setglobal(L, "again");
        EXPECT_EQ(Eval("again.y"), "2");
    }
    // The holder let go: the value ended, its box is empty and may go.
    EXPECT_EQ(Run("again:Length()"), "t:1: invalid 'self' in function 'Length'");
    EXPECT_EQ(Run("again, made = nil, nil collectgarbage() collectgarbage()"), "");
}

TEST_F(LifetimeTest, APartHeldByTheEngineHoldsWhatItIsPartOf)
{
    // A matrix's row and a box's corner live in their owner's memory: engine
    // code holding the part holds the owner, whose box may be collected
    // meanwhile; both end once the holder lets go.
    ASSERT_EQ(Run("row = Mat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1).t corner = AABB(7, 8, 9, 10, 11, 12).min"),
              "");
    Orvane::Object* row = Global<Orvane::Object>(L, "row");
    Orvane::Vec3* corner = Global<Orvane::Vec3>(L, "corner");
    ASSERT_NE(row->GetOwner(), nullptr);
    ASSERT_NE(corner->GetOwner(), nullptr);
    {
        Orvane::KeepAlive holdrow(row);
        Orvane::KeepAlive holdcorner(corner);
        ASSERT_EQ(Run("row, corner = nil, nil collectgarbage() collectgarbage() "
                      "made = {} for i = 1, 256 do made[i] = Mat4(i) made[i + 256] = AABB(i, i, i, i, i, i) end "
                      "collectgarbage()"),
                  "");
        EXPECT_EQ(corner->x, 7.0f);
        Orvane::ScriptLifetime::PushUserType(L, row, "Vec4");
        lua_setglobal(L, "again");
        EXPECT_EQ(Eval("again.x, again.w"), "7,1");
    }
    EXPECT_EQ(Run("local x = again.x"), "invalid 'self' in accessing variable 'x'");
    EXPECT_EQ(Run("again, made = nil, nil collectgarbage() collectgarbage()"), "");
}
