/*
 * Runs short Lua chunks against the World, Pivot, Transform and PickInfo bindings, then checks the
 * text they give back and the C++ objects behind their globals. SetUp makes a world from script
 * and keeps its pointer, the tests build entities in it, and TearDown releases it. Run gives an
 * empty string when no error was raised, while Check pairs a chunk with its results joined by
 * commas. Globals last through a test, so rows often depend on the rows above them.
 */
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "bindings/pickwatch.h"
#include "bindings/scriptlifetime.h"
#include "entities/brush.h"
#include "filesystem/filesystem.h"
#include "graphics/testsurface.h"
#include "scene/entity.h"
#include "scene/pivot.h"
#include "scene/world.h"
#include "scriptapifixture.h"
#include "scripting/interpreter.h"
#include "tolua++.h"

using namespace Orvane;

// World and Pivot as scripts see them, in the interpreter's own state (the
// world walks call scripts through it), run from a scratch folder.
class WorldApiTest : public ScriptApiFixture
{
protected:
    WorldApiTest() : ScriptApiFixture("orvane_worldapi") {}

    void SetUp() override
    {
        // A fatal failure in the base SetUp only returns from that function; the macro ends this
        // one too, before any script runs.
        ASSERT_NO_FATAL_FAILURE(ScriptApiFixture::SetUp());
        ASSERT_EQ(Run("world = World:Create()"), "");
        world = World::GetCurrent();
        ASSERT_NE(world, nullptr);
    }

    void TearDown() override
    {
        // gtest calls TearDown even after SetUp stopped early, when world is still null.
        if (world != nullptr) world->Release();
        ScriptApiFixture::TearDown();
    }

    // Reads a script global as an Entity, or null if it is another kind of Object. The userdata
    // gives a void*, so it is taken as Object before the dynamic_cast. The pointer is borrowed: no
    // reference is added.
    Entity* Global(const std::string& name)
    {
        lua_getglobal(L, name.c_str());
        Object* object = static_cast<Object*>(tolua_tousertype(L, -1, nullptr));
        lua_pop(L, 1);
        return dynamic_cast<Entity*>(object);
    }

    static bool Listed(const std::list<Entity*>& list, Entity* entity)
    {
        return std::find(list.begin(), list.end(), entity) != list.end();
    }

    World* world = nullptr;
};

// A new pivot joins both lists before it is known whether a script handles its events. The lists
// are pruned separately, so the two walks are run and checked one at a time.
TEST_F(WorldApiTest, HandlerlessEntitiesLeaveTheWalksAfterTheirFirstFrame)
{
    ASSERT_EQ(Run("idle = Pivot:Create()"), "");
    Entity* idle = Global("idle");
    ASSERT_NE(idle, nullptr);
    EXPECT_TRUE(Listed(world->updatelist, idle));
    EXPECT_TRUE(Listed(world->postrenderlist, idle));

    ASSERT_EQ(Run("world:Update()"), "");
    EXPECT_FALSE(Listed(world->updatelist, idle));
    EXPECT_TRUE(Listed(world->postrenderlist, idle));   // only the render walk drops from it

    ASSERT_EQ(Run("world:Render()"), "");
    EXPECT_FALSE(Listed(world->postrenderlist, idle));
    EXPECT_FALSE(idle->inupdatelist);
    EXPECT_FALSE(idle->inpostrenderlist);
    EXPECT_EQ(Interpreter::GetStackSize(), 0);
}

TEST_F(WorldApiTest, PivotsAreMadeInTheCurrentWorldUnderTheirParent)
{
    ASSERT_EQ(Run("root = Pivot:Create() child = Pivot:Create(root)"), "");
    Entity* root = Global("root");
    Entity* child = Global("child");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetParent(), root);
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(child->world, world);
    // GetEntity counts from the newest: child was made second and sits at 0, root at 1, and 2 is
    // past the end and gives nil, not an error. In the last row Pivot itself is argument #1, which
    // makes the bad parent #2.
    Check({
        {"return child:GetClassName(), child:GetClass() == Object.PivotClass", "Pivot,true"},
        {"return world:CountEntities(), world:CountEntities(Object.ModelClass)", "2,0"},
        {"return world:GetEntity(0) == child, world:GetEntity(1) == root, world:GetEntity(2)", "true,true,nil"},
        {"return pcall(Pivot.Create, Pivot, 1)",
         "false,error in function 'Create'.\n     argument #2 is 'number'; 'Entity' expected.\n"},
    });
}

TEST_F(WorldApiTest, SettingsAndTheirOverloads)
{
    // Two or five numbers fit no form of SetAmbientLight, and the error is worded for the
    // one-number form: self is #1, the number #2, and nothing may follow at #3. GetGravity hands
    // out a copy, so setting g.y to 3 leaves the world's -5 in place. A quality of 1.9 is cut to
    // 1. SetSkybox and SerializePhysics also return their path argument, hence the text after the
    // comma.
    Check({
        {"world:SetAmbientLight(1, 0.5, 0.25, 0.75)", ""},
        {"return pcall(world.SetAmbientLight, world, 1, 0)",
         "false,error in function 'SetAmbientLight'.\n     argument #3 is 'number'; '[no object]' expected.\n"},
        {"return pcall(world.SetAmbientLight, world, 1, 2, 3, 4, 5)",
         "false,error in function 'SetAmbientLight'.\n     argument #3 is 'number'; '[no object]' expected.\n"},
        {"world:SetWaterColor(0.1, 0.2, 0.3) local c = world:GetWaterColor() return c.w", "1"},
        {"return rawequal(world:GetGravity(), world:GetGravity())", "false"},
        {"world:SetGravity(0, -5, 0) local g = world:GetGravity() g.y = 3 return world:GetGravity().y", "-5"},
        {"world:SetLightQuality(1.9) return world:GetLightQuality()", "1"},
        {"world:SetWaterMode(true) world:SetWaterMode(nil) return world:GetWaterMode()", "false"},
        {"world:SetWaterHeight(2.5) return world:GetWaterHeight()", "2.5"},
        {"world:SetTessellationQuality(0.5) return world:GetTessellationQuality()", "0.5"},
        {"return world:SetSkybox(nil)", "false,"},
        {"return world:GetSkybox()", "nil"},
        {"return world:BuildNavMesh()", "false"},
        {"return world:SerializePhysics('x.bin')", "false,x.bin"},
        {"return pcall(world.Update, nil)", "false,invalid 'self' in function 'Update'"},
    });
    // Only the single-number form leaves alpha alone.
    ASSERT_EQ(Run("world:SetAmbientLight(1, 0.5, 0.25, 0.75) world:SetAmbientLight(0.5)"), "");
    EXPECT_EQ(world->ambientlight, Vec4(0.5f, 0.5f, 0.5f, 0.75f));
    ASSERT_EQ(Run("world:SetAmbientLight(0.1, 0.2, 0.3)"), "");
    // Three numbers replace the colour, and alpha still holds the 0.75 from the earlier
    // four-number call.
    EXPECT_EQ(world->ambientlight, Vec4(0.1f, 0.2f, 0.3f, 0.75f));
}

TEST_F(WorldApiTest, CurrentWorld)
{
    // The second row leaves no current world; the third puts it back through the script's global,
    // which still holds it.
    Check({
        {"return World:GetCurrent() == world", "true"},
        {"World:SetCurrent(nil) return World:GetCurrent()", "nil"},
        {"World:SetCurrent(world) return World:GetCurrent() == world", "true"},
        {"return pcall(World.SetCurrent, World, 3)",
         "false,error in function 'SetCurrent'.\n     argument #2 is 'number'; 'World' expected.\n"},
    });
}

TEST_F(WorldApiTest, FindAndWalkEntitiesByName)
{
    ASSERT_EQ(Run("near = Pivot:Create() far = Pivot:Create()"), "");
    Global("near")->SetKeyValue("name", "Crate");
    Global("far")->SetPosition(500.0f, 0.0f, 0.0f, true);
    // Found appends to one global, so a second visit, or a call for far at x = 500, would lengthen
    // the text.
    ASSERT_EQ(Run("function Found(entity, extra) found = (found or '') .. tostring(entity == near) .. "
                  "tostring(extra) .. ';' end"),
              "");
    // A nil name matches far, the entity left unnamed. The name passed in comes back as an extra
    // result, found or not. Naming a missing function raises no error, and the visible-entity walk
    // given nil calls nothing, as the unchanged found shows.
    Check({
        {"return world:FindEntity('Crate') == near, select(2, world:FindEntity('Crate'))", "true,Crate"},
        {"return world:FindEntity('None')", "nil,None"},
        {"return world:FindEntity(nil) == far, select(2, world:FindEntity(nil))", "true,"},
        {"return world:ForEachEntityInAABBDo(AABB(-1, -1, -1, 1, 1, 1), 'Found')", "Found"},
        {"return found", "truenil;"},
        {"return world:ForEachEntityInAABBDo(AABB(-1, -1, -1, 1, 1, 1), 'NotThere')", "NotThere"},
        {"return world:ForEachVisibleEntityDo(nil, 'Found')", "Found"},
        {"return found", "truenil;"},
    });
    EXPECT_EQ(Interpreter::GetStackSize(), 0);
}

TEST_F(WorldApiTest, PickWritesIntoTheRecordTheScriptHolds)
{
    ASSERT_EQ(Run("target = Pivot:Create() target:SetPickMode(Entity.SpherePick) info = PickInfo()"), "");
    // The ray runs from y = 5 down to -5 and meets the sphere round the target at its top, y =
    // 0.5; at x = 3 it misses. The fourth row fills the record again before the position is read.
    // A missing record and a nil one, both argument #4, fail with different messages.
    Check({
        {"return world:Pick(0, 5, 0, 0, -5, 0, info)", "true"},
        {"return info.entity == target", "true"},
        {"return world:Pick(Vec3(3, 5, 0), Vec3(3, -5, 0), info)", "false"},
        {"return world:Pick(Vec3(0, 5, 0), Vec3(0, -5, 0), info, 0, true)", "true"},
        {"return math.abs(info.position.y - 0.5) < 0.001", "true"},
        {"return pcall(world.Pick, world, Vec3(0, 5, 0), Vec3(0, -5, 0))",
         "false,error in function 'Pick'.\n     argument #4 is '[no object]'; 'PickInfo' expected.\n"},
        {"return pcall(world.Pick, world, Vec3(0, 5, 0), Vec3(0, -5, 0), nil)",
         "false,error in function 'Pick'.\n     argument #4 is 'nil'; 'value' expected.\n"},
    });
}

TEST_F(WorldApiTest, ClearCutsScriptsLooseFromTheEntitiesTheyHeld)
{
    // The extra AddRef gives kept a reference that kid lacks. Both handles must be cut all the
    // same, so that a later call reports an invalid self instead of reaching an entity the world
    // dropped.
    ASSERT_EQ(Run("kept = Pivot:Create() kid = Pivot:Create(kept) kept:AddRef()"), "");
    ASSERT_EQ(Run("world:Clear(true)"), "");
    EXPECT_TRUE(world->entities.empty());
    Check({
        {"return world:CountEntities()", "0"},
        {"return pcall(kept.GetClassName, kept)", "false,invalid 'self' in function 'GetClassName'"},
        {"return pcall(kid.GetClassName, kid)", "false,invalid 'self' in function 'GetClassName'"},
    });
    lua_gc(L, LUA_GCCOLLECT, 0);
}

TEST_F(WorldApiTest, TransformBetweenEntitySpaces)
{
    // xyz rounds to thousandths, so 5.9999998 becomes floor(6000.4998) / 1000 = 6 and float error
    // from the turn stays out of the expected text. fails keeps the first line of a message.
    ASSERT_EQ(Run("mover = Pivot:Create() mover:SetPosition(5, 0, 0) mover:Turn(0, 90, 0)\n"
                  "function xyz(v) return string.format('%g %g %g', math.floor(v.x * 1000 + 0.5) / 1000 + 0, "
                  "math.floor(v.y * 1000 + 0.5) / 1000 + 0, math.floor(v.z * 1000 + 0.5) / 1000 + 0) end\n"
                  "function fails(...) local ok, message = pcall(...) "
                  "return ok, (string.match(tostring(message), '^[^\\n]*')) end"),
              "");
    // mover sits at x = 5, turned 90 degrees about y, which carries its z axis onto the world's x.
    // The local point (0, 0, 1) becomes (1, 0, 0) + (5, 0, 0) = (6, 0, 0), while a vector or
    // normal skips the offset. The other way round, the world origin lies at (0, 0, -5) for mover.
    // Both spaces must be passed, even as nil, and an entity cannot be paired with a Mat4.
    Check({
        {"local v = Vec3(1, 2, 3) local w = Transform:Point(v, nil, nil) w.x = 9 return xyz(v), xyz(w)",
         "1 2 3,9 2 3"},
        {"return xyz(Transform:Vector(1, 2, 3, nil, nil))", "1 2 3"},
        {"return xyz(Transform:Point(0, 0, 1, mover, nil))", "6 0 0"},
        {"return xyz(Transform:Point(Vec3(6, 0, 0), nil, mover))", "0 0 1"},
        {"return xyz(Transform:Vector(0, 0, 1, mover, nil))", "1 0 0"},
        {"return xyz(Transform:Normal(Vec3(0, 0, 1), mover, nil))", "1 0 0"},
        {"return Transform:Point(dVec3(1, 2, 3), mover, mover):GetClassName()", "dVec3"},
        {"return Transform:Rotation(Quat(), mover, nil):GetClassName()", "Quat"},
        {"return xyz(Transform:Rotation(0, 0, 0, mover, nil))", "0 90 0"},
        {"return Transform:Plane(0, 1, 0, 0, mover, nil):GetClassName()", "Plane"},
        {"local box = AABB(-1, -1, -1, 1, 1, 1) local moved = Transform:AABB(box, nil, mover, true) "
         "return xyz(moved.center), xyz(box.center)",
         "0 0 -5,0 0 0"},
        {"return fails(Transform.Point, Transform, 1, 2, 3)", "false,error in function 'Point'."},
        {"return fails(Transform.Point, Transform, Vec3(), mover, Mat4())", "false,error in function 'Point'."},
        {"return fails(Transform.Point, Transform, Vec3(), nil, nil, 4)", "false,error in function 'Point'."},
        // Without the flag the fast form, which leaves a box between null spaces as it was.
        {"local box = AABB(-1, -2, -3, 1, 2, 3) local same = Transform:AABB(box, nil, nil) "
         "return xyz(same.min), xyz(same.max)",
         "-1 -2 -3,1 2 3"},
        {"return fails(Transform.AABB, Transform, AABB(), nil)", "false,error in function 'AABB'."},
    });
}

TEST_F(WorldApiTest, PickRecordsOutliveTheEntitiesTheyNamed)
{
    // Two records name two entities ten units apart, so releasing gone must empty info and leave
    // kept alone until Clear.
    ASSERT_EQ(Run("info = PickInfo() kept = PickInfo() gone = Pivot:Create() gone:SetPickMode(Entity.SpherePick)\n"
                  "stays = Pivot:Create() stays:SetPosition(0, 0, 10) stays:SetPickMode(Entity.SpherePick)"),
              "");
    Check({
        {"return world:Pick(0, 5, 0, 0, -5, 0, info), info.entity == gone", "true,true"},
        {"return world:Pick(0, 5, 10, 0, -5, 10, kept), kept.entity == stays", "true,true"},
        {"gone:Release() return info.entity, kept.entity == stays", "nil,true"},
        {"world:Clear() return info.entity, kept.entity", "nil,nil"},
    });
    EXPECT_EQ(PickWatch::Count(), 0);

    // A record that dies first leaves no watch behind on its entity.
    ASSERT_EQ(Run("target = Pivot:Create() target:SetPickMode(Entity.SpherePick)\n"
                  "local record = PickInfo() world:Pick(0, 5, 0, 0, -5, 0, record)"),
              "");
    // The record was local to its chunk and is out of reach, but not yet collected, so its watch
    // still counts.
    EXPECT_EQ(PickWatch::Count(), 1);
    // This destroys the record while target is alive, so the Release below must find no watch that
    // points to it.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(PickWatch::Count(), 0);
    ASSERT_EQ(Run("target:Release()"), "");

    // A script's own assignment is watched as well.
    Check({
        {"local other = Pivot:Create() info.entity = other return info.entity == other", "true"},
        {"info.entity:Release() return info.entity", "nil"},
        {"info.entity = nil return info.entity", "nil"},
        {"return pcall(function() info.entity = Vec3() end)",
         "false,invalid type in variable assignment.\n     value is 'Vec3'; 'Entity' expected.\n"},
    });
    EXPECT_EQ(PickWatch::Count(), 0);
}

// A record's surface and face end with what owns them, as its entity does:
// after a script's assignment (watched as a pick's record is), the model's or
// the brush's end leaves nil there, never a freed address.
TEST_F(WorldApiTest, PickRecordsOutliveTheSurfacesAndFacesTheyNamed)
{
    // The driver is in place before Model:Box makes a surface and comes out only after the box and
    // the brush are released. The delete is separate from Uninstall.
    SurfaceTestDriver* graphics = SurfaceTestDriver::Install();
    ASSERT_EQ(Run("info = PickInfo() kept = PickInfo() box = Model:Box() box:SetPickMode(Entity.PolygonPick)"), "");
    // Both records name one surface and info also names the model, so a single Release has to
    // clear three fields.
    Check({
        {"info.entity = box info.surface = box:GetSurface(0) return info.surface == box:GetSurface(0)", "true"},
        {"kept.surface = box:GetSurface(0) return kept.surface == info.surface", "true"},
        {"box:Release() box = nil return info.surface, kept.surface, info.entity", "nil,nil,nil"},
        {"return pcall(function() info.surface = Vec3() end)",
         "false,invalid type in variable assignment.\n     value is 'Vec3'; 'Surface' expected.\n"},
    });
    EXPECT_EQ(PickWatch::Count(), 0);

    Brush* brush = Brush::Box(2, 2, 2);
    ScriptLifetime::PushUserType(L, brush, "Brush");
    lua_setglobal(L, "brush");
    Check({{"info.face = brush:GetFace(0) return info.face == brush:GetFace(0)", "true"}});
    EXPECT_EQ(PickWatch::Count(), 1);
    // The release comes from C++ here, so clearing the face cannot depend on a script call.
    brush->Release();
    Check({{"return info.face", "nil"}});
    EXPECT_EQ(PickWatch::Count(), 0);
    graphics->Uninstall();
    delete graphics;
}
