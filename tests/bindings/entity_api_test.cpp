/*
 * Runs short Lua snippets against entities and compares what they return, joined by commas, with
 * expected text; an uncaught script error is compared as text starting with "error: ". SetUp
 * builds a parent and child pivot in C++ and hands them to the script as globals, so a test can
 * change them from Lua and then read the same objects through its own pointers. Rows of a list run
 * in order in one Lua state and lean on each other: globals such as other, grand, flat, m and
 * info, and the positions or reference counts left by one row, are the input of later rows.
 * Reordering or removing a row can therefore change the results below it. The Workshop id test
 * needs none of this and calls the C++ conversion directly.
 */
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bindings/entitycalls.h"
#include "filesystem/filesystem.h"
#include "graphics/glfixture.h"
#include "graphics/graphicsdriver.h"
#include "scene/entity.h"
#include "scene/pickinfo.h"
#include "scene/pivot.h"
#include "scene/world.h"
#include "sceneapifixture.h"
#include "scripting/interpreter.h"

using namespace Orvane;

// Entity as scripts see it, in the interpreter's own state (entity scripts
// run there), from a scratch folder. Globals: parent at (10, 0, 0) and its
// child, both pivots of the current world.
class EntityApiTest : public SceneApiFixture
{
protected:
    EntityApiTest() : SceneApiFixture("orvane_entityapi") {}

    void SetUp() override
    {
        // A fatal assertion only returns from the function it is in. The macro makes this SetUp
        // return as well, so no pivot is created after the base setup has failed.
        ASSERT_NO_FATAL_FAILURE(SceneApiFixture::SetUp());
        parent = Pivot::Create();
        // The offset of 10 is what tells local from global results: with the parent unrotated and
        // unscaled, a child at local x = 1 has global x = 11.
        parent->SetPosition(10, 0, 0);
        child = Pivot::Create(parent);
        // Script and test share the same two objects from here on, so a release made by a snippet
        // also ends the object behind the C++ pointer.
        SetGlobal("parent", parent);
        SetGlobal("child", child);
    }

    // Plain pointers that hold no reference. A test whose script destroys one of these entities
    // must not read that pointer afterwards.
    Entity* parent = nullptr;
    Entity* child = nullptr;
};

// Global x is local x plus the parent's 10, so setting global 1 stores local 1 - 10 = -9, and
// local 4 reads back as global 14.
TEST_F(EntityApiTest, PositionFormsInLocalAndGlobalSpace)
{
    // In the last row the child sits at local (0, 3, 4), so its distance from the parent is sqrt(9
    // + 16) = 5; a nil target gives 0 instead of an error.
    Check({
        {"child:SetPosition(1, 2, 3) return xyz(child:GetPosition()), xyz(child:GetPosition(true))", "1 2 3,11 2 3"},
        {"child:SetPosition(1, 2, 3, true) return xyz(child:GetPosition())", "-9 2 3"},
        {"child:SetPosition(Vec3(4, 5, 6)) return xyz(child:GetPosition(true))", "14 5 6"},
        {"child:SetPosition(Vec3(4, 5, 6), true) return xyz(child:GetPosition())", "-6 5 6"},
        {"child:SetPosition(dVec3(1, 1, 1), true) return xyz(child:GetPosition())", "-9 1 1"},
        {"child:SetPosition(0, 0, 0) child:Translate(Vec3(1, 0, 0), false) child:Translate(0, 2, 0) "
         "return xyz(child:GetPosition())",
         "1 2 0"},
        {"child:SetPosition(0, 0, 0) child:Move(Vec3(0, 0, 3)) child:Move(1, 0, 0, true) return xyz(child:GetPosition())",
         "1 0 3"},
        // Each read is a new copy: changing it leaves the entity where it is.
        {"child:SetPosition(1, 1, 1) local v = child:GetPosition() v.x = 50 "
         "return xyz(child:GetPosition()), rawequal(v, child:GetPosition())",
         "1 1 1,false"},
        {"child:SetPosition(0, 3, 4) "
         "return parent:GetDistance(child), parent:GetDistanceToEntity(child), parent:GetDistance(nil)",
         "5,5,0"},
    });
}

// Overloaded names try their forms in the order that makes each call reach
// the right one, and every refusal names the script's function and the type
// its first form expects.
TEST_F(EntityApiTest, ArgumentsReachTheFormTheirTypesNameOrAreRefused)
{
    // The leading "false," is pcall's first result, joined to the message. The argument is #2
    // because self, passed by hand in these pcall rows, counts as #1.
    const std::string refused = "false,error in function '%s'.\n     argument #2 is '%s'; '%s' expected.\n";
    auto Refused = [&](const std::string& function, const std::string& given, const std::string& expected)
    {
        std::string text = refused;
        // Each pass fills the first "%s" still left, so the order function, given, expected must
        // match the template. An inserted text containing "%s" would be filled by the next pass,
        // and a fourth part would find no slot and make replace throw.
        for (const std::string& part : {function, given, expected}) text.replace(text.find("%s"), 2, part);
        return text;
    };
    Check({
        // A lone nil reaches the source form: a script error, and the game goes on.
        {"return pcall(child.EmitSound, child, nil)", Refused("EmitSound", "nil", "Source")},
        {"return pcall(child.EmitSound, child, 5)", Refused("EmitSound", "number", "Sound")},
        {"return pcall(child.GoToPoint, child, 'x')", Refused("GoToPoint", "string", "number")},
        {"return child:GoToPoint(Vec3(1, 0, 0)), child:GoToPoint(1, 0, 0)", "false,false"},
        {"return pcall(child.GetCulled, child, parent)", Refused("GetCulled", "Pivot", "Camera")},
        // Distances are doubles: the float square root of 2 would differ.
        {"child:SetPosition(1, 1, 0) return parent:GetDistance(child) == math.sqrt(2), "
         "parent:GetDistanceToEntity(child) == math.sqrt(2)",
         "true,true"},
        // A null self names the script's function, whatever the engine calls it.
        {"return pcall(Vehicle.AddAxle, nil, 0, 1)", "false,invalid 'self' in function 'AddAxle'"},
        {"return pcall(Vehicle.SetGear, nil, 1)", "false,invalid 'self' in function 'SetGear'"},
        {"return pcall(Vehicle.GetTireSlip, nil, 0)", "false,invalid 'self' in function 'GetTireSlip'"},
    });
}

// Rows that turn or scale the parent save the result in a local, put the parent back and only then
// return it, because later rows count on a global offset of exactly 10 in x.
TEST_F(EntityApiTest, RotationScaleAndMatrixForms)
{
    // GetMatrix and SetMatrix are global unless given false: local x = 1 reads as 11, and writing
    // global 20 leaves local 10. In the lock rows the matrix stays at 10 until UnlockMatrix brings
    // it to 10 + 5 = 15. UnlockMatrix(0) leaves it at 10 although the position is already 7, and
    // the later lock and UnlockMatrix(2) bring it to 17.
    Check({
        {"child:SetRotation(0, 90, 0) return xyz(child:GetRotation())", "0 90 0"},
        {"child:SetRotation(Vec3(0, 0, 45)) return xyz(child:GetRotation())", "0 0 45"},
        {"child:SetRotation(Quat(Vec3(0, 30, 0))) return xyz(child:GetRotation())", "0 30 0"},
        {"child:SetQuaternion(Quat(Vec3(0, 60, 0))) return xyz(Vec3(child:GetQuaternion()))", "0 60 0"},
        {"child:SetRotation(0, 0, 0) child:Turn(0, 10, 0) child:Turn(Vec3(0, 5, 0)) return xyz(child:GetRotation())",
         "0 15 0"},
        {"parent:SetRotation(0, 90, 0) child:SetRotation(0, 0, 0) local r = xyz(child:GetRotation(true)) "
         "parent:SetRotation(0, 0, 0) return r",
         "0 90 0"},
        {"child:SetScale(2, 3, 4) return xyz(child:GetScale())", "2 3 4"},
        {"child:SetScale(Vec3(5, 6, 7)) return xyz(child:GetScale())", "5 6 7"},
        {"child:SetScale(2) return xyz(child:GetScale())", "2 2 2"},
        {"parent:SetScale(2) child:SetScale(3) local s = xyz(child:GetScale(true)) parent:SetScale(1) child:SetScale(1) "
         "return s",
         "6 6 6"},
        {"child:SetPosition(1, 0, 0) return child:GetMatrix().t.x, child:GetMatrix(false).t.x", "11,1"},
        {"local m = child:GetMatrix() m.t.x = 20 child:SetMatrix(m) return xyz(child:GetPosition())", "10 0 0"},
        {"local m = child:GetMatrix(false) m.t.x = 3 child:SetMatrix(m, false) return xyz(child:GetPosition(true))",
         "13 0 0"},
        // While locked the setters store values and leave the matrix alone.
        {"child:SetPosition(0, 0, 0) child:LockMatrix() child:SetPosition(5, 0, 0) local before = child.mat.t.x "
         "child:UnlockMatrix() return before, child.mat.t.x",
         "10,15"},
        {"child:SetPosition(0, 0, 0) child:LockMatrix() child:SetPosition(7, 0, 0) child:UnlockMatrix(0) "
         "local kept = child.mat.t.x child:LockMatrix() child:UnlockMatrix(2) return kept, child.mat.t.x",
         "10,17"},
        {"local v, t = Entity:CalcAverageOmega(Quat(), Quat(), 1) return xyz(v), t", "0 0 0,1"},
    });
}

TEST_F(EntityApiTest, PointingAndAlignment)
{
    // The first row moves the parent to the origin, so local and global directions agree for the
    // rest of the list. The number after the target picks the axis to turn: 2 is checked through
    // mat.k and 0 through mat.i. Pointing at nil leaves the rotation as it was.
    Check({
        // The z axis turns toward the target: straight up is pitch -90.
        {"parent:SetPosition(0, 0, 0) child:SetPosition(0, 0, 0) child:SetRotation(0, 0, 0) "
         "child:Point(10, 0, 0, 2, 1, 0) return xyz(child:GetRotation())",
         "0 90 0"},
        {"child:SetRotation(0, 0, 0) child:Point(Vec3(0, 0, -5), 2, 1, 0) return xyz(child.mat.k)",
         "0 0 -1"},
        {"other = Pivot:Create() other:SetPosition(0, 7, 0) child:SetRotation(0, 0, 0) child:Point(other) "
         "return xyz(child.mat.k)",
         "0 1 0"},
        {"child:SetRotation(0, 0, 0) child:Point(nil) return xyz(child:GetRotation())", "0 0 0"},
        {"child:AlignToVector(0, 0, 1) child:AlignToVector(Vec3(-1, 0, 0)) return xyz(child.mat.k)",
         "-1 0 0"},
        {"child:AlignToVector(0, 1, 0, 0) return xyz(child.mat.i)", "0 1 0"},
    });
}

// When no form accepts the arguments, the error comes from the first form, even if another was
// nearer: Translate with a Vec3 alone lacks the flag of the vector form, yet the message asks for
// a number. The "t:1:" is the calling chunk and line, which Lua adds because the chunk makes the
// call itself; a method handed straight to pcall has no Lua caller and gets no such prefix.
TEST_F(EntityApiTest, FailedOverloadChainsReportTheFirstForm)
{
    // The last row's message contains the class name the binding gives the child, so it is asked
    // for here and not written out. That row calls a class function with a colon, which puts the
    // object at #1 where the class table Entity belongs.
    std::string type = Eval("return tolua.type(child)");
    Check({
        {"child:SetPosition('x')",
         "error: t:1: error in function 'SetPosition'.\n     argument #2 is 'string'; 'const dVec3' expected.\n"},
        {"child:Translate(Vec3(1, 0, 0))",
         "error: t:1: error in function 'Translate'.\n     argument #2 is 'Vec3'; 'number' expected.\n"},
        {"child:Point(Vec3(1, 2, 3))",
         "error: t:1: error in function 'Point'.\n     argument #2 is 'Vec3'; 'Entity' expected.\n"},
        {"child:SetColor('red')",
         "error: t:1: error in function 'SetColor'.\n     argument #2 is 'string'; 'number' expected.\n"},
        {"child:GetKeyValue()",
         "error: t:1: error in function 'GetKeyValue'.\n     argument #2 is '[no object]'; 'string' expected.\n"},
        {"child:Hide(1)", "error: t:1: error in function 'Hide'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"child:Pick(Vec3(), Vec3(), nil)",
         "error: t:1: error in function 'Pick'.\n     argument #4 is 'nil'; 'value' expected.\n"},
        {"child:SetParent(Vec3())",
         "error: t:1: error in function 'SetParent'.\n     argument #2 is 'Vec3'; 'Entity' expected.\n"},
        {"Entity.Hide(nil)", "error: t:1: invalid 'self' in function 'Hide'"},
        {"Entity.Pick(nil, Vec3(), Vec3(), PickInfo())", "error: t:1: invalid 'self' in function 'Pick'"},
        {"child:CalcAverageOmega(Quat(), Quat(), 1)",
         "error: t:1: error in function 'CalcAverageOmega'.\n     argument #1 is '" + type + "'; 'Entity' expected.\n"},
    });
}

// The script variable outlives the entity: Release takes the count from 1 to 0, and the value
// still held in gone must then raise an error for methods and fields alike, not reach freed
// memory.
TEST_F(EntityApiTest, ReleasedEntityLeavesAnInvalidSelf)
{
    Check({
        {"gone = Pivot:Create() return gone:GetRefCount()", "1"},
        {"gone:Release() return pcall(gone.GetPosition, gone)",
         "false,invalid 'self' in function 'GetPosition'"},
        {"return pcall(function() return gone.position end)",
         "false,invalid 'self' in accessing variable 'position'"},
    });
}

TEST_F(EntityApiTest, HierarchyAndCopies)
{
    // The child's x through the reparenting rows: local 1 is global 11, so detaching gives 11;
    // attaching with false keeps 11 as the local value, giving global 21; detaching with false
    // leaves 11, and attaching with the default keeps that global 11 as local 1. The grandchild
    // added next is the one child that Copy brings along, that Instance(false) leaves out and that
    // CopyKids later adds to flat. The script owns copy and flat, so the last row releases them.
    Check({
        {"return parent:CountChildren(), rawequal(parent:GetChild(0), child), rawequal(child:GetParent(), parent)",
         "1,true,true"},
        {"return parent:GetParent()", "nil"},
        // With the global flag the entity stays put in the world; without it, it
        // keeps its local values and moves with the new parent.
        {"child:SetPosition(1, 0, 0) child:SetParent(nil) return xyz(child:GetPosition()), parent:CountChildren()",
         "11 0 0,0"},
        {"child:SetParent(parent, false) return xyz(child:GetPosition(true))", "21 0 0"},
        {"child:SetParent(nil, false) child:SetParent(parent) return xyz(child:GetPosition()), xyz(child:GetPosition(true))",
         "1 0 0,11 0 0"},
        // Found depth first by the "name" key; the name comes back after it.
        {"grand = Pivot:Create(child) grand:SetKeyValue('name', 'leaf') local found, name = parent:FindChild('leaf') "
         "return rawequal(found, grand), name",
         "true,leaf"},
        {"return parent:FindChild('none')", "nil,none"},
        {"copy = child:Copy() return tolua.type(copy), copy:CountChildren(), rawequal(copy:GetParent(), nil), "
         "copy:GetRefCount()",
         "Entity,1,true,1"},
        // A copy has no parent: it stays where the child is, in world values.
        {"flat = child:Instance(false) return flat:CountChildren(), xyz(flat:GetPosition())", "0,11 0 0"},
        {"copy:SetPosition(9, 9, 9) copy:CopyTo(flat, 1) copy:CopyTo(nil, 1) return xyz(flat:GetPosition())", "9 9 9"},
        {"child:CopyKids(flat, 1, false) return flat:CountChildren(), flat:GetChild(0):GetKeyValue('name')", "1,leaf,name"},
        {"copy:Release() flat:Release()", ""},
    });
}

TEST_F(EntityApiTest, HierarchyMisuseEndsTheProgram)
{
    // A child number is the script's to get wrong: its error, not the game's end.
    EXPECT_EQ(Eval("return pcall(parent.GetChild, parent, 1)"), "false,Child index 1 is out of range.");
    // A death test runs its statement in a separate process, so the hierarchy here is untouched
    // and the next line starts from the same parent and child. The expected text is a regular
    // expression, hence the escaped dot.
    EXPECT_DEATH(Eval("child:SetParent(child)"), "Cannot parent an entity to itself\\.");
    EXPECT_DEATH(Eval("parent:SetParent(child)"), "Cannot parent an entity to its own subhierarchy\\.");
}

TEST_F(EntityApiTest, VariablesReachTheEntityItself)
{
    // Reading child.position gives the entity's own vector, the same Lua value each time, whereas
    // GetPosition gives a copy. Writing its x goes round the setter, so the position reads 5 while
    // the matrix still says 10. Assigning a whole vector copies it: changing v afterwards has no
    // effect. The constants are found through Entity and through an instance, but not through the
    // derived class table Pivot.
    Check({
        {"child:SetPosition(0, 0, 0) child.position.x = 5 return xyz(child:GetPosition()), child.mat.t.x", "5 0 0,10"},
        {"return rawequal(child.position, child.position)", "true"},
        {"local v = Vec3(1, 2, 3) child.position = v v.x = 100 return xyz(child.position)", "1 2 3"},
        {"child.rotation = Vec3(0, 1, 0) child.scale = Vec3(2, 2, 2) return xyz(child.rotation), xyz(child:GetScale())",
         "0 1 0,2 2 2"},
        {"local m = Mat4() child.mat = m return child.mat.t.x", "0"},
        {"return rawequal(child.parent, parent), rawequal(child.world, parent.world)", "true,true"},
        {"return (select(2, pcall(function() child.position = nil end)))",
         "invalid type in variable assignment.\n     value is 'nil'; 'value' expected.\n"},
        {"return Entity.NearViewRange, Entity.InfiniteViewRange, Entity.RecursiveAABB, Entity.KinematicPhysics, "
         "Entity.CapsulePick, child.BoxPick, Pivot.SpherePick",
         "0,4,4,3,4,3,nil"},
    });
}

// Assigning parent reparents through the engine, so the child lists stay
// right and destroying either entity later is safe; world cannot be
// reassigned.
TEST_F(EntityApiTest, ParentAndWorldAssignmentsKeepTheSceneConsistent)
{
    // Assigning parent keeps the local position, as SetParent does with false: local x = 1 is
    // global 1 under other, which sits at the origin, and global 11 under parent. The pcall rows
    // use select(2, ...) to drop the leading false and keep the message. The setter is fetched
    // from the '.set' table because indexing nil in plain Lua would fail before reaching it.
    Check({
        {"other = Pivot:Create() child.position = Vec3(1, 0, 0) child.parent = other "
         "return parent:CountChildren(), other:CountChildren(), xyz(child.position), xyz(child:GetPosition(true))",
         "0,1,1 0 0,1 0 0"},
        {"child.parent = parent return rawequal(child:GetParent(), parent), other:CountChildren(), "
         "xyz(child:GetPosition(true))",
         "true,0,11 0 0"},
        {"child.parent = nil return rawequal(child:GetParent(), nil), parent:CountChildren()", "true,0"},
        {"child.world = child.world return rawequal(child.world, parent.world)", "true"},
        {"return (select(2, pcall(function() child.world = nil end)))",
         "invalid assignment to variable 'world': an entity stays in the world it was created in"},
        {"return (select(2, pcall(function() child.parent = 5 end)))",
         "invalid type in variable assignment.\n     value is 'number'; 'Entity' expected.\n"},
        {"return (select(2, pcall(function() Entity['.set'].parent(nil, parent) end)))",
         "invalid 'self' in accessing variable 'parent'"},
    });
    // Read from C++ to show that the refused assignments of nil to world and 5 to parent changed
    // nothing. Both checks must come before the next list, which destroys the child along with
    // other.
    EXPECT_EQ(child->world, world);
    EXPECT_EQ(child->parent, nullptr);
    // A child dies with its parent; the parent it left keeps no trace of it.
    Check({
        {"child.parent = other other:Release() return parent:CountChildren(), pcall(child.GetPosition, child)",
         "0,false,invalid 'self' in function 'GetPosition'"},
    });
    // The child is gone by now and its pointer dangles, so only the parent may be read. An entry
    // left in its list would point at a destroyed entity.
    EXPECT_TRUE(parent->kids.empty());
}

TEST_F(EntityApiTest, KeyValuesComeBackWithTheirArguments)
{
    // Both calls hand their arguments back after any result of their own, so a lookup with a
    // default returns three values: fallback, missing, fallback. Key numbers follow the sorted
    // names, not the order of setting: colour is 0 although name was set first.
    Check({
        {"return child:SetKeyValue('name', 'box')", "name,box"},
        {"return child:GetKeyValue('name')", "box,name"},
        {"return child:GetKeyValue('missing')", ",missing"},
        {"return child:GetKeyValue('missing', 'fallback')", "fallback,missing,fallback"},
        {"child:SetKeyValue('colour', 'red') return child:CountKeys(), child:GetKeyName(0), child:GetKeyName(1), "
         "child:GetKeyName(2) == ''",
         "2,colour,name,true"},
        {"local k, v = child:SetKeyValue('colour', '') return k, v, child:CountKeys()", "colour,,1"},
        {"child:SetKeyValue('', 'x') return child:CountKeys()", "1"},
        {"child:ClearKeys() return child:CountKeys(), child:GetKeyValue('name')", "0,,name"},
    });
}

TEST_F(EntityApiTest, ColoursIntensitiesAndVisibility)
{
    // The three-number colour form leaves alpha at the 0.5 set by the row before. Colours and
    // intensities are kept per slot, with 0 as the default: setting slot 1 to 2 leaves the
    // parent's slot 0 at 1. Hiding the parent makes the child report hidden too.
    Check({
        {"child:SetColor(Vec4(0.5, 0.25, 1, 0.5)) local c = child:GetColor() return c.r, c.g, c.b, c.a",
         "0.5,0.25,1,0.5"},
        {"child:SetColor(1, 0, 0) local c = child:GetColor(0) return c.r, c.a", "1,0.5"},
        {"parent:SetColor(0, 1, 0, 1, 1, true) return child:GetColor(1).g, parent:GetColor(1).g, parent:GetColor(0).g",
         "1,1,1"},
        {"parent:SetIntensity(2, 1) child:SetIntensity(3, 2, false) return parent:GetIntensity(1), parent:GetIntensity(), "
         "child:GetIntensity(2)",
         "2,1,3"},
        {"parent:SetIntensity(4, 0, true) return child:GetIntensity()", "4"},
        {"parent:Hide() return parent:Hidden(), child:Hidden()", "true,true"},
        {"parent:Show() return parent:Hidden(), child:Hidden()", "false,false"},
        {"return child:GetMaterial()", "nil"},
    });
}

// An entity holds one reference on its material, a recursive set gives the
// children theirs, copies take their own, and the entity's end gives it back.
TEST_F(EntityApiTest, MaterialsAreHeldByReference)
{
    // Materials come from the graphics driver.
    if (TestGLDriver() == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
    // The current driver is global to the process, so it is remembered here and put back at the
    // end for the tests that follow.
    GraphicsDriver* previous = GraphicsDriver::GetCurrent();
    GraphicsDriver::SetCurrent(TestGLDriver());
    // The count on m: one for the script, one each for parent and child, makes 3. A copy raises it
    // to 4 until released. Clearing the parent without the recursive flag gives 2, and setting the
    // same material on the child again keeps 2. The parent takes it once more, 3, and loses it to
    // the failed load, 2. After the script's own release the child's reference alone keeps the
    // material alive.
    Check({
        {"m = Material:Create() parent:SetMaterial(m, true) "
         "return m:GetRefCount(), rawequal(child:GetMaterial(), parent:GetMaterial())",
         "3,true"},
        {"local copy = parent:Copy(false) local held = m:GetRefCount() copy:Release() return held, m:GetRefCount()",
         "4,3"},
        {"parent:SetMaterial(nil) return m:GetRefCount(), parent:GetMaterial(), child:GetMaterial() ~= nil", "2,nil,true"},
        {"child:SetMaterial(m) return m:GetRefCount()", "2"},
        {"local p = Pivot:Create() p:SetMaterial(m) local held = m:GetRefCount() p:Release() return held, m:GetRefCount()",
         "3,2"},
        // The path form sets what it loaded even when nothing loaded.
        {"parent:SetMaterial(m) return parent:SetMaterial('Materials/missing.mat')", "false,Materials/missing.mat"},
        {"return parent:GetMaterial(), m:GetRefCount()", "nil,2"},
        {"m:Release() m = nil return child:GetMaterial() ~= nil", "true"},
    });
    GraphicsDriver::SetCurrent(previous);
}

TEST_F(EntityApiTest, ModesBoundsAndPicks)
{
    // The pick radius of 2 gives a local box from -2 to 2, which is 8 to 12 in global x. The
    // picking segment runs down at x = 10 and meets the sphere around (10, 0, 0) at y = 2; the one
    // at x = 50 passes it by. A recursive set overwrites what the child had: its collision type
    // goes from 5 to 1.
    Check({
        {"child:SetViewRange(Entity.FarViewRange) return child:GetViewRange()", "2"},
        {"parent:SetViewRange(Entity.NearViewRange, true) return child:GetViewRange()", "0"},
        {"parent:SetOcclusionCullingMode(true, true) return parent:GetOcclusionCullingMode(), child:GetOcclusionCullingMode()",
         "true,true"},
        {"parent:SetShadowMode(1, true) return child:GetShadowMode()", "1"},
        {"parent:SetCollisionType(3) child:SetCollisionType(5) local before = child:GetCollisionType() parent:SetCollisionType(1, true) "
         "return before, parent:GetCollisionType(), child:GetCollisionType()",
         "5,1,1"},
        {"return child:GetMass(), child:Active()", "0,false"},
        {"child:SetPickMode(Entity.SpherePick) child:SetPickRadius(2) return child:GetPickMode(), child:GetPickRadius()",
         "1,2"},
        {"child:SetPosition(0, 0, 0) local box = child:GetAABB(Entity.LocalAABB) return xyz(box.min), xyz(box.max)",
         "-2 -2 -2,2 2 2"},
        {"local a, b = child:GetAABB(3), child:GetAABB() return xyz(a.min), xyz(b.min)", "8 -2 -2,8 -2 -2"},
        {"child:UpdateAABB(Entity.LocalAABB + Entity.GlobalAABB) return xyz(child:GetAABB(Entity.RecursiveAABB).max)",
         "12 2 2"},
        {"child:SetPickBox(-1, -1, -1, 1, 2, 3) local b = child:GetPickBox() return xyz(b.min), xyz(b.max)",
         "-1 -1 -1,1 2 3"},
        // The script's record is filled in place.
        {"info = PickInfo() return child:Pick(Vec3(10, 10, 0), Vec3(10, -10, 0), info), xyz(info.position)",
         "true,10 2 0"},
        {"return child:Pick(Vec3(50, 10, 0), Vec3(50, -10, 0), info, 0, true, false, 0)", "false"},
        {"return type(child:GetCulled())", "boolean"},
        {"return type(child:Debug()), #child:Debug() > 0", "string,true"},
    });
}

TEST_F(EntityApiTest, ScriptsAttachStartAndExposeTheirFields)
{
    // The callbacks write to globals, and "or 0" lets the first call count up from nil, so started
    // tells how many times Start has run.
    Write("Scripts/Mover.lua",
          "Script.speed = 4 --float\n"
          "function Script:Start() started = (started or 0) + 1 end\n"
          "function Script:Delete() deleted = true end\n"
          "function Script:Ping() pinged = (pinged or 0) + 1 end\n");
    // The Start count: attaching to the child makes 1, attaching to the parent with the start flag
    // false leaves 1, Copy(false) makes 2, and Instance with a second false leaves 2. Ping is only
    // connected in these rows, not fired.
    Check({
        {"return child:SetScript('Scripts/Mover.lua')", "true,Scripts/Mover.lua"},
        {"return started, child.script.speed, rawequal(child.script.entity, child)", "1,4,true"},
        {"return child:GetScript() == '" + folder + "/Scripts/Mover.lua'", "true"},
        {"local c, name = child:GetComponent('whatever') return tolua.type(c), name", "Component,whatever"},
        {"return parent:GetComponent('x')", "nil,x"},
        {"return parent:SetScript('Scripts/Mover.lua', false, 0), started", "true,1"},
        {"return parent:Connect(child, 'Fire', 'Ping')", "true,Fire,Ping"},
        {"return parent:Connect(nil, 'Fire', 'Ping')", "false,Fire,Ping"},
        // Copies carry the script; the start flag decides whether Start runs.
        {"local a, b = child:Copy(false), child:Instance(false, false) local n, t = started, tolua.type(a) "
         "a:Release() b:Release() return n, t",
         "2,Pivot"},
        {"return child:SetScript('Scripts/Missing.lua')", "false,Scripts/Missing.lua"},
        {"return child:SetScript(''), deleted, child:GetScript()", "true,true,"},
    });
}

// Workshop ids come in as Lua numbers; no value may reach an undefined
// conversion.
TEST(EntityCalls, WorkshopIdsTruncateAndKeepTheTopBit)
{
    struct IdCase
    {
        double number;
        uint64_t id;
    };
    // From 2^63 on a value no longer fits a signed 64-bit integer, though it fits the unsigned id.
    // 18446744073709549568 is 2^64 - 2048, the largest double below 2^64; the next one, 2^64
    // itself, does not fit and gives 0. -1 wraps to all bits set, while -1e30 and NaN give 0.
    const std::vector<IdCase> cases = {
        {0.0, 0},
        {12.9, 12},
        {9007199254740992.0, 9007199254740992ull},
        {9223372036854775808.0, uint64_t(1) << 63},
        {18446744073709549568.0, 18446744073709549568ull},
        {18446744073709551616.0, 0},
        {-1.0, ~uint64_t(0)},
        {-1e30, 0},
        {std::nan(""), 0},
    };
    for (const IdCase& c : cases)
    {
        // Adds the input number to a failure message, which would otherwise show only the two ids.
        SCOPED_TRACE(c.number);
        EXPECT_EQ(Orvane::EntityCalls::WorkshopId(c.number), c.id);
    }
}

// Whole-number arguments past the int range or not numbers at all reach the
// engine held to the range (a plain conversion would be undefined).
TEST_F(EntityApiTest, WholeNumberArgumentsAreHeldToTheirRange)
{
    // The collision type serves as a probe because its getter returns the integer that was stored.
    // Too large or too small stops at the ends of the 32-bit range, 0/0 is NaN and becomes 0, and
    // 7.9 loses its fraction.
    Check({
        {"child:SetCollisionType(1e300) return child:GetCollisionType()", "2147483647"},
        {"child:SetCollisionType(-1e300) return child:GetCollisionType()", "-2147483648"},
        {"child:SetCollisionType(0/0) return child:GetCollisionType()", "0"},
        {"child:SetCollisionType(7.9) return child:GetCollisionType()", "7"},
    });
}
