/*
 * Exercises scene entities through pivots: world lists, parenting, copies, streams, transforms,
 * boxes, octree, picking, drawing, hooks and actors. Most tests run inside a world that the
 * fixture creates and releases, and a new entity joins the current world by itself. Setters store
 * local values, the matrix update carries them to the global matrices and boxes of the subtree,
 * and UpdateOctree later files the waiting roots under nodes. Releasing a parent also drops its
 * hold on its children, so the tests mostly release roots. Tests that install camera or physics
 * access objects replace them before those local objects go out of scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "core/system.h"
#include "math/memorystream.h"
#include "math/transform.h"
#include "scene/actor.h"
#include "scene/entity.h"
#include "scene/octree.h"
#include "scene/octreenode.h"
#include "scene/physicsaccess.h"
#include "scene/pickinfo.h"
#include "scene/pivot.h"
#include "scene/world.h"
#include "support/vec3expect.h"

using namespace Orvane;

namespace
{
    // Compares addresses only and does not read the entity, so it also works for a pointer whose
    // entity has already been deleted.
    bool InList(const std::list<Entity*>& list, Entity* e)
    {
        return std::find(list.begin(), list.end(), e) != list.end();
    }

    // A world current for the test; destroyed (releasing its entities) after.
    class SceneTest : public ::testing::Test
    {
    protected:
        World* world = nullptr;

        // Creating a world also makes it current, which is how the pivots made in a test body find
        // it.
        void SetUp() override { world = World::Create(); }
        void TearDown() override
        {
            // The release must also clear the current world. Otherwise the tests that run without
            // a world would find a stale one.
            world->Release();
            EXPECT_EQ(World::GetCurrent(), nullptr);
        }
    };

    using EntityTest = SceneTest;
}

// ---- construction and destruction ----

TEST_F(EntityTest, NewEntityJoinsEveryWorldListNewestFirstWithItsDefaults)
{
    Pivot* a = Pivot::Create();
    Pivot* b = Pivot::Create();
    for (auto* list : {&world->entities, &world->updatelist, &world->physicsupdatelist, &world->postrenderlist})
    {
        // The second element is read below, so a shorter list has to stop the test here.
        ASSERT_GE(list->size(), 2u);
        EXPECT_EQ(list->front(), b);
        EXPECT_EQ(*std::next(list->begin()), a);
    }
    EXPECT_EQ(a->world, world);
    EXPECT_EQ(a->GetViewRange(), Entity::MaxViewRange);
    EXPECT_FLOAT_EQ(a->GetPickRadius(), 0.5f);
    EXPECT_EQ(a->GetPickMode(), 0);
    EXPECT_EQ(a->GetShadowMode(), 0);
    ExpectVec3(a->GetScale(), 1, 1, 1);
    EXPECT_TRUE(a->mat == Mat4());
    // Colour slots 0 to 2 start white, while slot 3 starts at zero.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(a->GetColor(i) == Vec4(1, 1, 1, 1));
    EXPECT_TRUE(a->GetColor(3) == Vec4(0, 0, 0, 0));
    EXPECT_EQ(a->GetClass(), Object::PivotClass);
    EXPECT_EQ(a->GetCollisionType(), 0);
    EXPECT_EQ(a->GetClassName(), "Pivot");
    a->Release();
    EXPECT_FALSE(InList(world->entities, a));
    EXPECT_FALSE(InList(world->updatelist, a));
    b->Release();
    EXPECT_TRUE(world->entities.empty());
    // The octree queue must let go of released entities too, or the next UpdateOctree would follow
    // dead pointers.
    EXPECT_TRUE(world->octreeupdatelist.empty());
}

TEST(EntityWithoutWorld, BelongsToNoWorldAndDiesCleanly)
{
    ASSERT_EQ(World::GetCurrent(), nullptr);
    Pivot* p = Pivot::Create();
    EXPECT_EQ(p->world, nullptr);
    // The membership flags are set even though there is no world whose lists could hold the
    // entity, so here a flag does not prove membership. The octree flag is the exception and stays
    // false.
    EXPECT_TRUE(p->inupdatelist && p->inphysicsupdatelist && p->inpostrenderlist);
    EXPECT_FALSE(p->inoctreeupdatelist);
    p->SetPosition(1, 2, 3);
    p->Draw(nullptr, true, true);   // reads no world
    EXPECT_EQ(p->lastdrawframe, -1);
    p->Release();
}

TEST(EntityWithoutWorld, DestroyingTheCurrentWorldLeavesLaterEntitiesWorldless)
{
    World* w = World::Create();
    EXPECT_EQ(World::GetCurrent(), w);
    // The current world is gone before the pivot is made, so the new pivot must not pick up the
    // old pointer.
    w->Release();
    Pivot* p = Pivot::Create();
    EXPECT_EQ(p->world, nullptr);
    p->Release();
}

TEST_F(EntityTest, DestroyingAParentMakesItsChildrenRootsWhereTheyStand)
{
    Pivot* parent = Pivot::Create();
    parent->SetPosition(10, 0, 0);
    parent->SetRotation(0, 90, 0);
    Pivot* a = Pivot::Create(parent);
    Pivot* b = Pivot::Create(parent);
    a->SetPosition(1, 0, 0);
    // The extra references raise each child's count to 2, so both survive when the parent gives up
    // its own reference and the count falls to 1.
    a->AddRef();
    b->AddRef();
    // Taken while the parent still turns and moves the child. The comparison after the release is
    // exact, so becoming a root must not shift the child at all.
    const Mat4 before = a->GetMatrix(true);
    parent->Release();
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_TRUE(a->GetMatrix(true) == before);
    // A child has no octree node of its own. Once it is a root it has to wait in the queue, and
    // the next UpdateOctree gives it a node.
    EXPECT_TRUE(a->inoctreeupdatelist);
    world->UpdateOctree();
    EXPECT_NE(a->octreenode, nullptr);
    a->Release();
    b->Release();
}

TEST_F(EntityTest, ReleaseInsideAGCSectionDefersTheDeletion)
{
    Pivot* p = Pivot::Create();
    // While collection is suspended, a count of zero does not delete the entity, so its count may
    // still be read. The deletion happens at the resume, after which only the address is used.
    System::GCSuspend();
    p->Release();
    EXPECT_EQ(p->GetRefCount(), 0);
    EXPECT_TRUE(InList(world->entities, p));   // still listed: the walks pass over it
    System::GCResume();
    EXPECT_FALSE(InList(world->entities, p));
}

// ---- hierarchy ----

TEST_F(EntityTest, ChildrenComeBackNewestFirstAndDetachingKeepsTheOrder)
{
    Pivot* parent = Pivot::Create();
    Pivot* a = Pivot::Create(parent);
    Pivot* b = Pivot::Create(parent);
    Pivot* c = Pivot::Create(parent);
    ASSERT_EQ(parent->CountChildren(), 3);
    EXPECT_EQ(parent->GetChild(0), c);
    EXPECT_EQ(parent->GetChild(2), a);
    // Taking out the middle child leaves c and a in their order. From here on b is a root and
    // needs its own release.
    b->SetParent(nullptr);
    EXPECT_EQ(parent->GetChild(0), c);
    EXPECT_EQ(parent->GetChild(1), a);
    EXPECT_EQ(parent->CountChildren(), 2);
    b->Release();
    parent->Release();
}

TEST_F(EntityTest, ParentingKeepsOrMovesTheGlobalPlacement)
{
    Pivot* a = Pivot::Create();
    Pivot* b = Pivot::Create();
    a->SetPosition(5, 0, 0);
    b->SetPosition(2, 0, 0);
    // True keeps the world position: the child stays at 5, the parent stands at 2, so the local
    // value becomes 5 - 2 = 3.
    a->SetParent(b, true);
    ExpectVec3(a->GetPosition(true), 5, 0, 0);
    ExpectVec3(a->GetPosition(), 3, 0, 0);
    a->SetParent(nullptr, true);
    a->SetPosition(5, 0, 0);
    // False keeps the local position instead: 5 under a parent at 2 puts the child at 7 in the
    // world.
    a->SetParent(b, false);
    ExpectVec3(a->GetPosition(), 5, 0, 0);
    ExpectVec3(a->GetPosition(true), 7, 0, 0);
    // Only the root of a hierarchy sits in the octree, so becoming a child removes the entity's
    // node.
    EXPECT_EQ(a->octreenode, nullptr);
    b->Release();
}

// Every way an entity moves with kept local values: its global box goes
// with it, and so does its parent's recursive box.
TEST_F(EntityTest, BoxesFollowEveryMoveOfTheMatrix)
{
    // Expects a cube with half size r around (x, 0, 0). An r of 0 stands for an entity without a
    // pick shape, whose box is a single point.
    auto expectboxat = [](Entity* e, float x, float r) {
        ExpectVec3(e->GetPosition(true), x, 0, 0);
        ExpectVec3(e->GetAABB().min, x - r, -r, -r);
        ExpectVec3(e->GetAABB().max, x + r, r, r);
    };
    Pivot* parent = Pivot::Create();
    parent->SetPosition(300, 0, 0);
    Pivot* e = Pivot::Create();
    e->SetPickMode(Entity::SpherePick);
    e->SetPosition(5, 0, 0);
    // The local 5 is kept, so the entity jumps to 300 + 5 = 305. Its pick radius of 0.5 takes the
    // parent's recursive box to 305.5.
    e->SetParent(parent, false);
    expectboxat(e, 305, 0.5f);
    ExpectVec3(parent->GetAABB(Entity::RecursiveAABB).max, 305.5f, 0.5f, 0.5f);

    // No setter runs on this one. Creation under a parent must by itself put the matrix and the
    // box at the parent's place.
    Pivot* made = Pivot::Create(parent);
    expectboxat(made, 300, 0);

    // Rebuilding the matrices only, on the last unlock: the whole subtree's
    // boxes follow.
    parent->LockMatrix();
    parent->SetPosition(-50, 0, 0);
    parent->UnlockMatrix(2);
    expectboxat(parent, -50, 0);
    // The local 5 now counts from -50, which gives -45, and the sphere ends at -44.5.
    expectboxat(e, -45, 0.5f);
    expectboxat(made, -50, 0);
    ExpectVec3(parent->GetAABB(Entity::RecursiveAABB).max, -44.5f, 0.5f, 0.5f);
    parent->Release();
}

// A copy has no parent: it stays where its source is, in world values.
TEST_F(EntityTest, CopiesOfAChildStayWhereTheyWereMade)
{
    Pivot* parent = Pivot::Create();
    parent->SetPosition(100, 0, 0);
    parent->SetScale(2);
    Pivot* child = Pivot::Create(parent);
    child->SetPosition(1, 0, 0);
    for (bool copying : {true, false})
    {
        SCOPED_TRACE(copying ? "copy" : "instance");
        Entity* copy = copying ? child->Copy(false, false) : child->Instance(false, false);
        ASSERT_EQ(copy->GetParent(), nullptr);
        // The parent's scale doubles the child's offset: 100 + 2 * 1 = 102. The copy takes this
        // world place and the scale of 2 as its own local values.
        ExpectVec3(copy->GetPosition(), 102, 0, 0);
        ExpectVec3(copy->GetScale(), 2, 2, 2);
        // Turning rebuilds the matrix from the local values. If the copy had kept the child's
        // local position of 1, it would jump from 102 to 1 here.
        copy->Turn(0, 90, 0);
        ExpectVec3(copy->GetPosition(true), 102, 0, 0);
        ExpectVec3(copy->GetScale(true), 2, 2, 2);
        copy->SetRotation(0, 0, 0);
        ExpectVec3(copy->GetPosition(true), 102, 0, 0);
        copy->Release();
    }
    // Copies of the parent's children keep their places under the copy.
    Entity* tree = parent->Copy(true, false);
    ASSERT_EQ(tree->CountChildren(), 1);
    // Below the copied root the local values stay as they were, 1 under a parent at 100 with scale
    // 2, so the world position is again 102.
    ExpectVec3(tree->GetChild(0)->GetPosition(), 1, 0, 0);
    ExpectVec3(tree->GetChild(0)->GetPosition(true), 102, 0, 0);
    tree->Release();
    parent->Release();
}

TEST_F(EntityTest, BadParentingAndChildIndexesAreFatal)
{
    Pivot* a = Pivot::Create();
    Pivot* b = Pivot::Create(a);
    Pivot* c = Pivot::Create(b);
    // A death test runs its statement in a separate process, so the hierarchy in this one stays
    // whole and can be released at the end. Parenting a to its grandchild c would close a loop
    // that walks up or down would not leave.
    EXPECT_DEATH(a->SetParent(a), "Cannot parent an entity to itself\\.");
    EXPECT_DEATH(a->SetParent(c), "Cannot parent an entity to its own subhierarchy\\.");
    // There is one child, so index 1 is the first one past the end.
    EXPECT_DEATH(a->GetChild(1), "Child index out of range\\.");
    EXPECT_DEATH(a->GetChild(-1), "Child index out of range\\.");
    a->Release();
}

TEST_F(EntityTest, RenderableAndLightCountsFollowTheHierarchy)
{
    Pivot* root = Pivot::Create();
    Pivot* mid = Pivot::Create(root);
    Pivot* leaf = Pivot::Create();
    leaf->AddLightCount(1);
    leaf->AddRenderableCount(2);
    // The leaf already carries its counts when it is attached, so SetParent has to add them to
    // every ancestor. Detaching takes the same amounts off again.
    leaf->SetParent(mid);
    EXPECT_EQ(root->lightcount, 1);
    EXPECT_EQ(mid->renderablecount, 2);
    EXPECT_EQ(root->renderablecount, 2);
    leaf->SetParent(nullptr);
    EXPECT_EQ(root->lightcount, 0);
    EXPECT_EQ(root->renderablecount, 0);
    // The count is back at 0, so taking one more would make it negative.
    EXPECT_DEATH(root->AddRenderableCount(-1), "Renderable entity count error\\.");
    leaf->Release();
    root->Release();
}

TEST_F(EntityTest, KeyValuesAndFindChild)
{
    Pivot* root = Pivot::Create();
    Pivot* a = Pivot::Create(root);
    Pivot* deep = Pivot::Create(a);
    Pivot* b = Pivot::Create(root);   // searched first: newest
    deep->SetKeyValue("name", "target");
    EXPECT_EQ(root->FindChild("target"), deep);
    Pivot* deeper = Pivot::Create(b);
    deeper->SetKeyValue("name", "target");
    // Children are searched newest first and each subtree is finished before the next one starts,
    // so the match under b now hides the older one under a.
    EXPECT_EQ(root->FindChild("target"), deeper);   // depth first, b's subtree first
    EXPECT_EQ(root->FindChild("none"), nullptr);

    root->SetKeyValue("b", "2");
    root->SetKeyValue("a", "1");
    root->SetKeyValue("", "ignored");
    EXPECT_EQ(root->CountKeys(), 2);
    // Key names come back in sorted order: "a" is first although "b" was set before it.
    EXPECT_EQ(root->GetKeyName(0), "a");
    EXPECT_EQ(root->GetKeyName(5), "");
    root->SetKeyValue("a", "");
    EXPECT_EQ(root->CountKeys(), 1);
    EXPECT_EQ(root->GetKeyValue("a", "default"), "default");
    root->Release();
}

TEST_F(EntityTest, RecursiveCopyListsTheCopiesInReverseAndCopiesState)
{
    Pivot* root = Pivot::Create();
    Pivot* a = Pivot::Create(root);
    Pivot* b = Pivot::Create(root);
    a->SetKeyValue("name", "a");
    b->SetKeyValue("name", "b");
    root->SetPosition(1, 2, 3);
    root->SetColor(0.5f, 0.5f, 0.5f, 1.0f, 3);
    root->Hide();
    // The source lists its children as b, a. The copies are made in that order and each is put at
    // the front, so the copy lists a, b.
    Entity* copy = root->Copy(true, false);
    ASSERT_EQ(copy->CountChildren(), 2);
    EXPECT_EQ(copy->GetChild(0)->GetKeyValue("name"), "a");
    EXPECT_EQ(copy->GetChild(1)->GetKeyValue("name"), "b");
    ExpectVec3(copy->GetPosition(true), 1, 2, 3);
    EXPECT_TRUE(copy->hidden);
    EXPECT_TRUE(copy->GetColor(3) == Vec4(0, 0, 0, 0));   // colour 3 is not copied
    // With the first argument false the children are left out.
    Entity* instance = root->Instance(false, false);
    EXPECT_EQ(instance->CountChildren(), 0);
    instance->Release();
    copy->Release();
    root->Release();
}

TEST_F(EntityTest, DebugTextListsTheChildrenByIndex)
{
    Pivot* root = Pivot::Create();
    const std::string alone = root->Debug();
    // Searching backwards from position 0 can only match at the very start, so this checks a
    // prefix.
    EXPECT_EQ(alone.rfind("{0xhexaddress=" + Object::GetAddress(root) + ",position=", 0), 0u);
    const std::string tail = "},parent=0x00000000,kids={}}";
    EXPECT_EQ(alone.substr(alone.size() - tail.size()), tail);
    Pivot* a = Pivot::Create(root);
    Pivot* b = Pivot::Create(root);
    const std::string text = root->Debug();
    // The indexes follow the child list, so the newest child b is number 0.
    EXPECT_NE(text.find("kids={[0]=" + Object::GetAddress(b) + ",[1]=" + Object::GetAddress(a) + "}}"),
              std::string::npos);
    root->Release();
}

// ---- serialization ----

using VectorStream = OrvaneTest::MemoryStream;

TEST_F(EntityTest, PivotAndItsChildrenRoundTripThroughAStream)
{
    Pivot* root = Pivot::Create();
    Pivot* a = Pivot::Create(root);
    Pivot* b = Pivot::Create(root);
    a->SetPosition(1, 2, 3);
    a->SetRotation(0, 45, 0);
    b->SetScale(2, 3, 4);
    b->SetPickMode(Entity::SpherePick);
    VectorStream stream;
    // Writes the children without the root itself, so they can be read back under any other
    // entity.
    root->SerializeKids(&stream);

    Pivot* target = Pivot::Create();
    // The stream stands at its end after the writing and has to go back before it is read.
    stream.Seek(0);
    EXPECT_EQ(target->DeserializeKids(&stream), 2);
    ASSERT_EQ(target->CountChildren(), 2);
    // Read in stream order, attached at the front: reversed.
    Entity* ra = target->GetChild(0);
    Entity* rb = target->GetChild(1);
    EXPECT_EQ(ra->GetClassName(), "Pivot");
    ExpectVec3(ra->GetPosition(), 1, 2, 3);
    ExpectVec3(ra->GetRotation(), 0, 45, 0);
    ExpectVec3(rb->GetScale(), 2, 3, 4);
    // The pick mode travels with the entity, and its box has to be rebuilt after loading: a radius
    // of 0.5 gives this corner.
    ExpectVec3(rb->GetAABB(Entity::LocalAABB).max, 0.5f, 0.5f, 0.5f);
    target->Release();
    root->Release();
}

TEST_F(EntityTest, CorruptChildStreamsReportInsteadOfCrashing)
{
    Pivot* target = Pivot::Create();
    VectorStream huge;
    // Claims about a billion children with no data behind the number. The count has to be refused
    // before anything is created for it.
    huge.WriteInt(1 << 30);
    huge.Seek(0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(target->DeserializeKids(&huge), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: Invalid child count"), std::string::npos);

    VectorStream negative;
    negative.WriteInt(-3);
    // A negative count gives 0 as well and must not be taken for a large unsigned one.
    negative.Seek(0);
    EXPECT_EQ(target->DeserializeKids(&negative), 0);
    EXPECT_EQ(target->CountChildren(), 0);

    VectorStream model;
    // One child of the model class, followed by 40 zero floats so that data is there behind the
    // class id. The expected message names the class, so it is the class that is refused and not a
    // short stream.
    model.WriteInt(1);
    model.WriteInt(Object::ModelClass);
    for (int i = 0; i < 40; ++i) model.WriteFloat(0.0f);
    model.Seek(0);
    // Without the model class in the build the record is refused, not fatal.
    testing::internal::CaptureStdout();
    EXPECT_EQ(target->DeserializeKids(&model), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Failed to create an object of class id 2.\n");
    // The stream is marked as well, so a caller can tell a refused record from an empty child
    // list.
    EXPECT_TRUE(model.recordrefused);
    EXPECT_EQ(target->CountChildren(), 0);
    target->Release();
}

// ---- transforms ----

TEST_F(EntityTest, GlobalAndLocalFormsUnderARotatedParent)
{
    Pivot* parent = Pivot::Create();
    parent->SetPosition(10, 0, 0);
    parent->SetRotation(0, 90, 0);
    Pivot* child = Pivot::Create(parent);
    // The last argument selects world space: the child ends up at (0, 0, 1) whatever its parent
    // does. Without it the same numbers are measured along the parent's turned axes.
    child->SetPosition(0, 0, 1, true);
    ExpectVec3(child->GetPosition(true), 0, 0, 1);
    child->SetPosition(0, 0, 1);
    ExpectVec3(child->GetPosition(), 0, 0, 1);
    // The local +Z under a 90 degree yaw is one unit along world X away from the parent.
    const Vec3 global = child->GetPosition(true);
    EXPECT_NEAR((global - Vec3(10, 0, 0)).Length(), 1.0f, 1e-4f);
    // The absolute value leaves open which way along x a positive yaw turns.
    EXPECT_NEAR(std::fabs(global.x - 10.0f), 1.0f, 1e-4f);

    Pivot* root = Pivot::Create();
    root->SetPosition(1, 2, 3);
    ExpectVec3(root->GetPosition(true), 1, 2, 3);
    // A root has no parent matrix to apply, so its local and global matrices are the same.
    EXPECT_TRUE(root->GetMatrix(false) == root->GetMatrix(true));
    parent->Release();
    root->Release();
}

TEST_F(EntityTest, OnlyTheQuaternionFeedsTheMatrix)
{
    Pivot* p = Pivot::Create();
    // The Euler angles are kept as given: 370 is not folded back to 10.
    p->SetRotation(370, 0, 0);
    ExpectVec3(p->GetRotation(), 370, 0, 0);
    const Quat q(Vec3(10, 20, 30));
    p->SetRotation(q);
    const Quat back = p->GetQuaternion();
    EXPECT_FLOAT_EQ(back.x, q.x);
    EXPECT_FLOAT_EQ(back.w, q.w);
    // After a quaternion is set, the Euler angles are the ones worked out from it.
    ExpectVec3(p->GetRotation(), Vec3(q).x, Vec3(q).y, Vec3(q).z);
    Mat4 expected;
    expected.SetTransform(Vec3(0, 0, 0), q, Vec3(1, 1, 1));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p->mat.m[r][c], expected.m[r][c], 1e-5f);
    // Writing the Euler member alone changes nothing until a setter runs.
    p->rotation = Vec3(0, 0, 0);
    p->UpdateMatrix();
    EXPECT_NEAR(p->mat.m[0][0], expected.m[0][0], 1e-5f);
    // The global form goes through the quaternion, so 370 comes back as 10 or the same angle a
    // full turn away. Adding 360 before fmod makes -350 count as 10 too: -350 + 360 = 10.
    p->SetRotation(370, 0, 0, true);
    EXPECT_NEAR(std::fmod(p->GetRotation().x + 360.0f, 360.0f), 10.0f, 1e-3f);
    p->Release();
}

TEST_F(EntityTest, ScaleIsCarriedByTheGlobalMatrixAndBakedByScaleHierarchy)
{
    Pivot* parent = Pivot::Create();
    Pivot* child = Pivot::Create(parent);
    parent->SetScale(2);
    child->SetPosition(1, 0, 0);
    // The parent's scale applies to the child's position as well as its size: 2 * 1 = 2.
    ExpectVec3(child->GetPosition(true), 2, 0, 0);
    ExpectVec3(child->GetScale(true), 2, 2, 2);
    // Moves the scale of 2 into the child's local position, 1 * 2 = 2, and resets the parent to 1.
    // The world position has to stay at 2 throughout.
    parent->ScaleHierarchy();
    ExpectVec3(parent->GetScale(), 1, 1, 1);
    ExpectVec3(child->GetPosition(), 2, 0, 0);
    ExpectVec3(child->GetPosition(true), 2, 0, 0);
    parent->Release();
}

TEST_F(EntityTest, LockingBatchesTheMatrixUpdate)
{
    Pivot* p = Pivot::Create();
    p->LockMatrix();
    // While locked, a setter stores the local value and leaves the matrix alone, so the global
    // position still reads 0. Unlocking with 1 brings the matrix up to the last stored value, 2.
    p->SetPosition(1, 0, 0);
    p->SetPosition(2, 0, 0);
    ExpectVec3(p->GetPosition(true), 0, 0, 0);
    p->UnlockMatrix(1);
    ExpectVec3(p->GetPosition(true), 2, 0, 0);
    p->LockMatrix();
    p->SetPosition(3, 0, 0);
    // Unlocking with 0 releases the lock without an update: the local position is 3 while the
    // matrix still says 2.
    p->UnlockMatrix(0);
    ExpectVec3(p->GetPosition(true), 2, 0, 0);
    p->UnlockMatrix(1);   // count -1: setters stop updating
    p->SetPosition(4, 0, 0);
    ExpectVec3(p->GetPosition(true), 2, 0, 0);
    // Starts from the stored local position of 4, which no matrix has shown yet, and adds 1 along
    // z.
    p->Move(0, 0, 1);   // Move always updates
    ExpectVec3(p->GetPosition(true), 4, 0, 1);
    p->Release();
}

TEST_F(EntityTest, MoveFollowsOwnAxesTranslateTheParents)
{
    Pivot* p = Pivot::Create();
    p->SetRotation(0, 90, 0);
    // The third row of the matrix is the entity's own z axis. After a 90 degree yaw it lies along
    // world x, and Move must follow it while Translate keeps to the z axis of the parent space.
    const Vec3 forward(p->mat.m[2].x, p->mat.m[2].y, p->mat.m[2].z);
    p->Move(0, 0, 1);
    ExpectVec3(p->GetPosition(true), forward.x, forward.y, forward.z);
    EXPECT_NEAR(std::fabs(forward.x), 1.0f, 1e-5f);
    p->SetPosition(0, 0, 0);
    p->Translate(0, 0, 1);
    ExpectVec3(p->GetPosition(true), 0, 0, 1);
    p->SetPosition(0, 0, 0);
    // The entity is a root, so the global form gives the same direction as the local one.
    p->Move(0, 0, 2, true);
    ExpectVec3(p->GetPosition(true), 2 * forward.x, 2 * forward.y, 2 * forward.z);
    p->Release();
}

TEST_F(EntityTest, TurnTwiceIsAHalfTurnAndAlignPointsTheAxis)
{
    Pivot* p = Pivot::Create();
    p->Turn(0, 90, 0);
    p->Turn(0, 90, 0);
    Pivot* q = Pivot::Create();
    q->SetRotation(0, 180, 0);
    // Compares matrices and not angles, since one and the same half turn can be written as several
    // sets of Euler angles.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p->mat.m[r][c], q->mat.m[r][c], 1e-4f);

    // Without an axis argument the z axis, row 2, is pointed along the vector. Axis 0 below points
    // the x axis, row 0, instead.
    p->AlignToVector(1, 0, 0);
    ExpectVec3(Vec3(p->mat.m[2].x, p->mat.m[2].y, p->mat.m[2].z), 1, 0, 0);
    p->AlignToVector(0, 1, 0, 0);
    // Straight up is the Euler pole: a little precision goes there.
    ExpectVec3(Vec3(p->mat.m[0].x, p->mat.m[0].y, p->mat.m[0].z), 0, 1, 0, 1e-3f);

    q->SetRotation(0, 0, 0);
    // The last argument limits how much of the way each call turns, so the axis approaches the
    // target over the 40 calls and must have settled on it by the end.
    for (int i = 0; i < 40; ++i) q->AlignToVector(1, 0, 0, 2, 0.5f);
    ExpectVec3(Vec3(q->mat.m[2].x, q->mat.m[2].y, q->mat.m[2].z), 1, 0, 0, 1e-3f);

    Pivot* target = Pivot::Create();
    target->SetPosition(0, 0, -5);
    // The target lies 5 units along -z from the origin, so the z axis has to turn right round.
    q->Point(target);
    ExpectVec3(Vec3(q->mat.m[2].x, q->mat.m[2].y, q->mat.m[2].z), 0, 0, -1);
    EXPECT_NEAR(q->GetDistance(target), 5.0f, 1e-5f);
    p->Release();
    q->Release();
    target->Release();
}

TEST_F(EntityTest, MassiveChildrenStayWhileMasslessOnesFollow)
{
    Pivot* parent = Pivot::Create();
    Pivot* heavy = Pivot::Create(parent);
    Pivot* underheavy = Pivot::Create(heavy);
    Pivot* light = Pivot::Create(parent);
    Pivot* underlight = Pivot::Create(light);
    // An entity with mass keeps its world place when its parent moves, and its own children stay
    // with it. Entities without mass go along by 3, at both levels.
    heavy->mass = 1.0f;
    parent->SetPosition(3, 0, 0);
    ExpectVec3(heavy->GetPosition(true), 0, 0, 0);
    ExpectVec3(underheavy->GetPosition(true), 0, 0, 0);
    ExpectVec3(light->GetPosition(true), 3, 0, 0);
    ExpectVec3(underlight->GetPosition(true), 3, 0, 0);
    parent->Release();
}

TEST(EntityStatic, CalcAverageOmega)
{
    ExpectVec3(Entity::CalcAverageOmega(Quat(), Quat(), 1.0f), 0, 0, 0);
    // A quarter turn with a third argument of 1.0 gives 90, so the result is in degrees and not
    // radians. The sign is left open.
    const Vec3 omega = Entity::CalcAverageOmega(Quat(), Quat(Vec3(0, 90, 0)), 1.0f);
    EXPECT_NEAR(omega.Length(), 90.0f, 1e-2f);
    EXPECT_NEAR(std::fabs(omega.y), 90.0f, 1e-2f);
}

TEST_F(EntityTest, EntityFormsOfTransformUseTheGlobalMatrix)
{
    Pivot* e = Pivot::Create();
    e->SetPosition(5, 0, 0);
    e->SetScale(2);
    // A typed null selects the entity overloads of Transform and stands for world space on its
    // side of the conversion.
    Entity* none = nullptr;
    // Out of the entity's space a point is scaled and then moved: 2 * 1 + 5 = 7. The next line
    // goes the other way, (7 - 5) / 2 = 1. A vector is only scaled, and a normal comes back with
    // unit length.
    ExpectVec3(Transform::Point(Vec3(1, 0, 0), e, none), 7, 0, 0);
    ExpectVec3(Transform::Point(Vec3(7, 0, 0), none, e), 1, 0, 0);
    ExpectVec3(Transform::Vector(Vec3(1, 0, 0), e, none), 2, 0, 0);
    ExpectVec3(Transform::Normal(Vec3(1, 0, 0), e, none), 1, 0, 0);
    const AABB box(-1, -1, -1, 1, 1, 1);
    const AABB unchanged = Transform::AABB(box, none, none, false);
    EXPECT_TRUE(unchanged == box);
    const AABB exact = Transform::AABB(box, e, none);
    ExpectVec3(exact.min, 3, -2, -2);
    ExpectVec3(exact.max, 7, 2, 2);
    // The inexact form may give a larger box. All that is relied on is that it contains the exact
    // one.
    const AABB fast = Transform::AABB(box, e, none, false);
    EXPECT_TRUE(fast.ContainsAABB(exact));
    const Quat q = Transform::Rotation(Quat(), e, none);
    EXPECT_NEAR(std::fabs(q.w), 1.0f, 1e-5f);
    e->Release();
}

// ---- bounds ----

TEST_F(EntityTest, PickShapesGiveTheBoxes)
{
    Pivot* p = Pivot::Create();
    p->SetPosition(1, 2, 3);
    ExpectVec3(p->GetAABB().min, 1, 2, 3);
    // With no pick shape the box is just the entity's position and its radius is 0.
    EXPECT_FLOAT_EQ(p->GetAABB().radius, 0.0f);
    p->SetPickMode(Entity::SpherePick);
    const AABB local = p->GetAABB(Entity::LocalAABB);
    ExpectVec3(local.min, -0.5f, -0.5f, -0.5f);
    EXPECT_FLOAT_EQ(local.radius, 0.5f);
    ExpectVec3(p->GetAABB().min, 0.5f, 1.5f, 2.5f);
    ExpectVec3(p->GetAABB(3).max, 1.5f, 2.5f, 3.5f);   // any other kind: global
    p->SetPickMode(Entity::BoxPick);
    p->SetPickBox(0, 0, 0, 2, 1, 1);
    p->SetRotation(0, 0, 0);
    // The pick box runs from the origin to (2, 1, 1), so at position (1, 2, 3) its far corner is
    // (3, 3, 4).
    ExpectVec3(p->GetAABB().max, 3, 3, 4);
    p->Release();
}

TEST_F(EntityTest, RecursiveBoxesCoverTheSubtreeAndMovesFlagTheChainOnce)
{
    Pivot* root = Pivot::Create();
    Pivot* mid = Pivot::Create(root);
    Pivot* leaf = Pivot::Create(mid);
    leaf->SetPickMode(Entity::SpherePick);
    leaf->SetPosition(10, 0, 0);
    const AABB all = root->GetAABB(Entity::RecursiveAABB);
    ExpectVec3(all.max, 10.5f, 0.5f, 0.5f);
    // The root and the middle pivot have no shape but still count as points at the origin, so the
    // box starts at x = 0 and not at 9.5.
    ExpectVec3(all.min, 0, -0.5f, -0.5f);
    // Clears the queue and the dirty flag, so whatever shows up below comes from the next move
    // alone.
    world->UpdateOctree();
    EXPECT_FALSE(root->recursiveaabbdirty);
    EXPECT_TRUE(world->octreeupdatelist.empty());

    leaf->SetPosition(20, 0, 0);
    // A move marks every entity up to the root as stale but queues only the root, since the root
    // alone has an octree node. A second move finds it already waiting and must not queue it
    // again.
    EXPECT_TRUE(leaf->recursiveaabbdirty && mid->recursiveaabbdirty && root->recursiveaabbdirty);
    ASSERT_EQ(world->octreeupdatelist.size(), 1u);
    EXPECT_EQ(world->octreeupdatelist.front(), root);
    leaf->SetPosition(30, 0, 0);
    EXPECT_EQ(world->octreeupdatelist.size(), 1u);
    ExpectVec3(root->GetAABB(Entity::RecursiveAABB).max, 30.5f, 0.5f, 0.5f);
    EXPECT_TRUE(root->IntersectsPoint(Vec3(30, 0, 0), 0));
    root->Release();
}

namespace
{
    // Sees everything inside its box and culls nothing.
    struct BoxCamera : CameraAccess
    {
        // Set by the test to choose which region the camera sees.
        AABB frustum;
        int GetProjectionMode(Entity*) override { return Perspective; }
        float GetFarRange(Entity*) override { return 1000.0f; }
        bool FrustumIntersects(Entity*, const AABB& box) override { return frustum.IntersectsAABB(box); }
        bool CullsEntity(Entity*, Entity*) override { return false; }
    };

    // Lives outside the test because the hook lambdas capture nothing and so cannot reach a local
    // list.
    std::vector<Entity*> matrixhooks;

    // Lists children before their parent, in child list order. This is the order in which the
    // matrix hooks are expected to run.
    void Descendants(Entity* entity, std::vector<Entity*>& postorder)
    {
        for (Entity* child : entity->kids) Descendants(child, postorder);
        postorder.push_back(entity);
    }

    // The local transform carried through the parent's matrix the long way,
    // compared to the bit with what the move left.
    void ExpectComposedMatrices(Entity* entity, const Mat4* parent)
    {
        Mat4 expected;
        expected.SetTransform(entity->position, entity->quaternion, entity->scale);
        // Multiplies by the expected parent matrix and not by the stored one, so an error in a
        // parent cannot hide an equal error in its children.
        if (parent != nullptr) Mat4::MultiplyAffine(*parent, expected, expected);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
            {
                const float a = entity->mat.m[r][c], e = expected.m[r][c];
                // Compares the bytes because == treats 0.0 and -0.0 as equal, and the sign of a
                // zero has to match too.
                EXPECT_EQ(std::memcmp(&a, &e, sizeof(float)), 0) << r << "," << c << ": " << a << " vs " << e;
            }
        // The box left by the move is the box made afresh at the new matrix.
        const AABB moved = entity->aabb;
        // Overwrites the entity's box, so the one left by the move was copied first.
        entity->UpdateAABB(Entity::GlobalAABB);
        EXPECT_TRUE(moved.min == entity->aabb.min && moved.max == entity->aabb.max);
        EXPECT_TRUE(moved.center == entity->aabb.center && moved.size == entity->aabb.size);
        EXPECT_EQ(moved.radius, entity->aabb.radius);
        for (Entity* child : entity->kids) ExpectComposedMatrices(child, &expected);
    }
}

// Three levels under a turned, scaled root, moved and turned again: every
// matrix is its local transform composed with its parent's, every box follows,
// each entity's matrix hook runs once per change (children before their
// parent, in list order), and the root alone carries the hierarchy through the
// octree, its visible walk and its picks.
TEST_F(EntityTest, MovedHierarchyMatchesTheComposedMatricesBoxesAndOctree)
{
    BoxCamera cameras;
    CameraAccess::Set(&cameras);
    Pivot* root = Pivot::Create();
    root->SetRotation(10, 20, 30);
    root->SetScale(1.5f, 0.5f, 2.0f);
    Pivot* picked = nullptr;
    for (int i = 0; i < 3; ++i)
    {
        Pivot* mid = Pivot::Create(root);
        // Puts the three middle pivots at x = -2, 0 and 2, each with a turn and scale of its own,
        // so that a mix-up between siblings would show in the matrices.
        mid->SetPosition(i * 2.0f - 2.0f, 1.0f, 0.5f);
        mid->SetRotation(i * 15.0f, i * 40.0f, i * -7.0f);
        mid->SetScale(1.0f + i * 0.25f, 1.0f, 0.75f);
        for (int j = 0; j < 4; ++j)
        {
            Pivot* leaf = Pivot::Create(mid);
            leaf->SetPosition(j * 0.3f, -1.0f * j, 2.0f);
            leaf->SetRotation(j * 33.0f, j * -12.0f, j * 5.0f);
            leaf->SetScale(0.5f + j, 2.0f, 1.0f);
            // One leaf in each group has a sphere and one a box. The others have point boxes, so
            // every kind of box takes part in the checks.
            if (j == 1) leaf->SetPickMode(Entity::SpherePick);
            if (j == 2)
            {
                leaf->SetPickBox(-0.5f, -0.25f, -1.0f, 0.5f, 0.25f, 1.0f);
                leaf->SetPickMode(Entity::BoxPick);
            }
            if (i == 1 && j == 1) picked = leaf;
        }
    }
    picked->AddRenderableCount(1);   // what the visible walk offers
    std::vector<Entity*> postorder;
    Descendants(root, postorder);
    // One root, three middle pivots and 3 * 4 leaves: 1 + 3 + 12 = 16.
    ASSERT_EQ(postorder.size(), 16u);
    // Added after the tree is built, so the setters used to build it leave nothing in the list.
    for (Entity* entity : postorder)
        entity->AddHook(Entity::UpdateMatrixHook, [](Object* o) { matrixhooks.push_back(static_cast<Entity*>(o)); });
    world->UpdateOctree();
    cameras.frustum = AABB(-10, -10, -10, 10, 10, 10);
    std::vector<Entity*> seen;
    const auto collect = [](Entity*, Entity* e, void* extra) { static_cast<std::vector<Entity*>*>(extra)->push_back(e); };
    world->octree->ForEachVisibleEntity(root, collect, &seen);
    // The walk offers the root on behalf of its whole tree, although the renderable count was
    // given to a leaf.
    EXPECT_EQ(seen, std::vector<Entity*>{root});

    matrixhooks.clear();
    root->SetPosition(40.0f, -3.0f, 25.0f, true);
    EXPECT_EQ(matrixhooks, postorder);
    root->SetRotation(-5.0f, 70.0f, 12.0f, true);
    // The second change adds another 16 calls to the first 16, so the list from place 16 on must
    // repeat the same order.
    ASSERT_EQ(matrixhooks.size(), 32u);
    EXPECT_TRUE(std::equal(postorder.begin(), postorder.end(), matrixhooks.begin() + 16));
    ExpectComposedMatrices(root, nullptr);

    // Only the root waits for the octree; it carries the whole hierarchy's box.
    ASSERT_EQ(world->octreeupdatelist.size(), 1u);
    EXPECT_EQ(world->octreeupdatelist.front(), root);
    world->UpdateOctree();
    const AABB all = root->GetAABB(Entity::RecursiveAABB);
    for (Entity* entity : postorder)
    {
        EXPECT_TRUE(all.ContainsAABB(entity->aabb));
        // Only the root may hold a node. Its bounds have to enclose the whole tree, because the
        // visible walk and the picks reach the children through it.
        EXPECT_TRUE(entity == root || entity->octreenode == nullptr);
    }
    ASSERT_NE(root->octreenode, nullptr);
    EXPECT_TRUE(root->octreenode->bounds.ContainsAABB(all));
    seen.clear();
    world->octree->ForEachVisibleEntity(root, collect, &seen);
    // The camera still looks at -10 to 10 while the tree has moved to x = 40, so nothing is
    // offered.
    EXPECT_TRUE(seen.empty());
    // A cube reaching 10 units each way around the root's new position (40, -3, 25).
    cameras.frustum = AABB(30, -13, 15, 50, 7, 35);
    world->octree->ForEachVisibleEntity(root, collect, &seen);
    EXPECT_EQ(seen, std::vector<Entity*>{root});

    // A ray down onto the picked leaf's new place finds it through the root.
    const Vec3 at = picked->GetPosition(true);
    PickInfo* info = new PickInfo();
    EXPECT_TRUE(world->Pick(at + Vec3(0, 50, 0), at - Vec3(0, 50, 0), info, 0.0f, true));
    EXPECT_EQ(info->entity, picked);
    // The ray comes straight down, so it meets the sphere at its top. The pick radius is added
    // unscaled: the scales of the leaf and its parents do not stretch the sphere.
    ExpectVec3(info->position, at.x, at.y + picked->pickradius, at.z, 1e-3f);
    info->Release();
    root->Release();
    // The access object is a local of this test, so the global pointer must not outlive it.
    CameraAccess::Set(nullptr);
}

// A parent's move reuses what its children's own rotation and scale make of
// their matrices; a rotation or scale written between moves, even one that
// differs only in a zero's sign, is what the next move composes.
TEST_F(EntityTest, ChildrenComposeTheRotationAndScaleTheyHaveAtEachMove)
{
    // Unturned, so that a zero's sign in the child's axes reaches its matrix.
    Pivot* root = Pivot::Create();
    root->SetScale(2.0f, 1.0f, 0.5f);
    Pivot* child = Pivot::Create(root);
    // The negative zero in y lets the byte comparison notice a step that loses the sign.
    child->SetPosition(1.0f, -0.0f, 3.0f);
    // The first entry changes nothing, so the root's move can reuse earlier work. Several others
    // write scale or quaternion directly, without a setter that could announce the change. Going
    // from 0.0 to -0.0 is the hardest case, as the two compare equal with ==.
    const std::vector<std::function<void()>> changes = {
        [] {},
        [&] { child->scale = Vec3(1.0f, 0.0f, 1.0f); },
        [&] { child->scale = Vec3(1.0f, -0.0f, 1.0f); },
        [&] { child->scale = Vec3(1.0f, 1.0f, 1.0f); },
        [&] { child->quaternion = Quat(0.1f, 0.7f, -0.2f, 0.6f); },
        [&] { child->SetRotation(30.0f, -60.0f, 5.0f); },
        [&] { child->SetScale(3.0f, 0.25f, -2.0f); },
        [&] { root->SetRotation(-90.0f, 45.0f, 180.0f); },
        [&] { child->quaternion = Quat(0.0f, 0.0f, 0.0f, 1.0f); },
    };
    for (size_t i = 0; i < changes.size(); ++i)
    {
        SCOPED_TRACE(i);
        changes[i]();
        // This move makes the child compose its matrix again. The values written directly above
        // have not reached it before.
        root->SetPosition(float(i), -0.0f, 2.0f * float(i));
        ExpectComposedMatrices(root, nullptr);
    }
    root->Release();
}

TEST_F(EntityTest, HiddenRootsLeaveTheOctreeAndViewRangeMovesLists)
{
    Pivot* root = Pivot::Create();
    Pivot* child = Pivot::Create(root);
    world->UpdateOctree();
    ASSERT_NE(root->octreenode, nullptr);
    OctreeNode* node = root->octreenode;
    // The entity stays in the same node and only moves from the list of its old range to that of
    // the new one.
    root->SetViewRange(Entity::NearViewRange);
    EXPECT_EQ(root->octreenode, node);
    EXPECT_TRUE(InList(node->entities[Entity::NearViewRange], root));
    EXPECT_FALSE(InList(node->entities[Entity::MaxViewRange], root));
    root->Hide();
    EXPECT_EQ(root->octreenode, nullptr);
    // Hidden() also looks at the ancestors, while the member holds only the child's own flag,
    // which hiding the root leaves alone.
    EXPECT_TRUE(child->Hidden());
    EXPECT_FALSE(child->hidden);
    root->Show();
    // Showing the root only queues it. It has no node again until the next UpdateOctree.
    EXPECT_TRUE(root->inoctreeupdatelist);
    world->UpdateOctree();
    EXPECT_NE(root->octreenode, nullptr);
    root->Release();
}

TEST_F(EntityTest, AppearanceSetters)
{
    Pivot* root = Pivot::Create();
    Pivot* child = Pivot::Create(root);
    root->SetColor(0, 0, 1, 0.5f);
    // Three components leave the alpha as it was, so the 0.5 from the line before remains.
    root->SetColor(1, 0, 0);
    EXPECT_TRUE(root->GetColor() == Vec4(1, 0, 0, 0.5f));
    // The arguments after the colour are the slot and whether the children get it too.
    root->SetColor(Vec4(0.25f), 1, true);
    EXPECT_TRUE(child->GetColor(1) == Vec4(0.25f));
    root->SetIntensity(3.0f, 2, true);
    EXPECT_FLOAT_EQ(child->GetIntensity(2), 3.0f);
    root->SetShadowMode(3);
    EXPECT_EQ(root->GetShadowMode(), 3);
    // An entity with this flag cannot keep mode 3: the setter stores StaticShadow in its place.
    child->shadowcamera = true;
    child->SetShadowMode(3);
    EXPECT_EQ(child->GetShadowMode(), Entity::StaticShadow);
    root->Release();
}

TEST_F(EntityTest, MovedDynamicShadowCastersQueueOnceAndDieSafely)
{
    Pivot* root = Pivot::Create();
    Pivot* child = Pivot::Create(root);
    // Gives the hierarchy something to draw, so that its moves matter for shadows.
    child->AddRenderableCount(1);
    root->SetShadowMode(Entity::DynamicShadow, true);
    // Empties the queue by hand. The flag has to be cleared with it, since an entity still marked
    // as listed would not be queued again.
    world->shadowcasters.clear();
    root->inshadowcasterlist = false;
    child->SetPosition(1, 0, 0);   // the root decides for its hierarchy
    child->SetPosition(2, 0, 0);
    // Two moves of the child leave one record, and it names the root. The flag is set on the root
    // and not on the child that moved.
    ASSERT_EQ(world->shadowcasters.size(), 1u);
    EXPECT_EQ(world->shadowcasters.front().entity, root);
    EXPECT_TRUE(root->inshadowcasterlist);
    EXPECT_FALSE(child->inshadowcasterlist);
    // The queued records outlive the entity, so its release has to null the pointers they hold.
    root->Release();
    // Still redrawn where they were, without reaching the dead entities.
    ASSERT_FALSE(world->shadowcasters.empty());
    for (const ShadowCaster& record : world->shadowcasters) EXPECT_EQ(record.entity, nullptr);
}

// ---- picking ----

TEST_F(EntityTest, SpherePickHitsInWorldSpaceAndTheClosestWins)
{
    Pivot* near = Pivot::Create();
    Pivot* far = Pivot::Create();
    near->SetPickMode(Entity::SpherePick);
    far->SetPickMode(Entity::SpherePick);
    near->SetPosition(0, 0, 5);
    far->SetPosition(0, 0, 10);
    PickInfo* info = new PickInfo();
    EXPECT_TRUE(near->Pick(Vec3(0, 0, 0), Vec3(0, 0, 20), info));
    EXPECT_EQ(info->entity, near);
    // The front of the sphere is at 5 - 0.5 = 4.5, and the normal points back towards the start of
    // the ray.
    ExpectVec3(info->position, 0, 0, 4.5f);
    ExpectVec3(info->normal, 0, 0, -1);
    // Swept sphere: a ray passing 0.9 beside it misses, with radius 0.5 it hits.
    EXPECT_FALSE(near->Pick(Vec3(0.9f, 0, 0), Vec3(0.9f, 0, 20), info));
    // The sweep radius adds to the sphere's own: 0.5 + 0.5 = 1.0 is more than the distance of 0.9.
    EXPECT_TRUE(near->Pick(Vec3(0.9f, 0, 0), Vec3(0.9f, 0, 20), info, 0.5f, true));

    // Coming from z = 20 the ray meets both spheres, first the far one at 10 + 0.5 = 10.5, and the
    // closest hit has to win whatever order the entities are tried in.
    EXPECT_TRUE(world->Pick(Vec3(0, 0, 20), Vec3(0, 0, 0), info, 0.0f, true));
    EXPECT_EQ(info->entity, far);
    ExpectVec3(info->position, 0, 0, 10.5f);
    EXPECT_FALSE(world->Pick(Vec3(5, 0, 0), Vec3(5, 0, 20), info));
    info->Release();
    near->Release();
    far->Release();
}

TEST_F(EntityTest, BoxPickAndRecursivePicks)
{
    Pivot* root = Pivot::Create();
    Pivot* box = Pivot::Create(root);
    box->SetPickMode(Entity::BoxPick);
    box->SetPickBox(-1, -1, -1, 1, 1, 1);
    box->SetPosition(0, 0, 10);
    box->SetScale(2);
    PickInfo* info = new PickInfo();
    // The root has no pick shape of its own, so without the recursive argument there is nothing to
    // hit.
    EXPECT_FALSE(root->Pick(Vec3(0, 0, 0), Vec3(0, 0, 20), info));   // not recursive
    EXPECT_TRUE(root->Pick(Vec3(0, 0, 0), Vec3(0, 0, 20), info, 0, false, true));
    EXPECT_EQ(info->entity, box);
    EXPECT_TRUE(root->Pick(Vec3(0, 0, 0), Vec3(0, 0, 20), info, 0, true, true));
    // The scale doubles the box's half size to 2, so its front is at 10 - 2 = 8. Unlike the pick
    // radius, a pick box does grow with the entity.
    ExpectVec3(info->position, 0, 0, 8);
    ExpectVec3(info->normal, 0, 0, -1);
    // At x = 3 the ray passes outside the scaled half width of 2.
    EXPECT_FALSE(root->Pick(Vec3(3, 0, 0), Vec3(3, 0, 20), info, 0, true, true));
    // A recursive pick passes over hidden entities.
    box->Hide();
    EXPECT_FALSE(root->Pick(Vec3(0, 0, 0), Vec3(0, 0, 20), info, 0, false, true));
    info->Release();
    root->Release();
}

TEST(PickInfoTest, FreshRecordDebugText)
{
    PickInfo* info = new PickInfo();
    EXPECT_EQ(info->GetClassName(), "PickInfo");
    const std::string text = info->Debug();
    EXPECT_EQ(text.rfind("{position=", 0), 0u);
    // A record that has seen no hit shows null pointers and the triangle number -1.
    EXPECT_NE(text.find(",entity=0x00000000,surface=0x00000000,triangle=-1}"), std::string::npos);
    info->Release();
}

// ---- drawing ----

TEST_F(EntityTest, DrawRunsOncePerFrameHooksAndCullsPerCamera)
{
    // A camera whose frame number the test turns.
    struct FrameCameras : CameraAccess
    {
        int frame = 0;
        int GetFrameNumber(Entity*) override { return frame; }
    } cameras;
    CameraAccess* previous = CameraAccess::Get();
    CameraAccess::Set(&cameras);
    // Static so that lambdas without captures can count, and reset in the body because statics
    // keep their values if the test runs again in the same process.
    static int draws = 0, eaches = 0;
    draws = eaches = 0;
    Pivot* p = Pivot::Create();
    Pivot* camera = Pivot::Create();
    p->AddHook(Entity::DrawHook, [](Object*) { ++draws; });
    p->AddHook(Entity::DrawEachHook, [](Object*) { ++eaches; });
    // An entity this camera has not drawn yet counts as culled.
    EXPECT_TRUE(p->GetCulled(camera));
    world->renderframe = 1;
    cameras.frame = 1;
    // Two draws in the same frame run the draw hook once, but the draw-each hook runs on both
    // calls.
    p->Draw(camera, false, true);
    p->Draw(camera, false, true);
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(eaches, 2);
    EXPECT_FALSE(p->GetCulled(camera));
    // Without a camera the question is whether the entity was drawn in the world's current frame,
    // so raising renderframe changes this answer and leaves the camera's own answer alone.
    EXPECT_FALSE(p->GetCulled(nullptr));
    // A world frame the camera sat out leaves what it drew in its own last
    // frame standing; the camera's next frame without the entity culls it.
    world->renderframe = 2;
    EXPECT_FALSE(p->GetCulled(camera));
    EXPECT_TRUE(p->GetCulled(nullptr));
    cameras.frame = 2;
    EXPECT_TRUE(p->GetCulled(camera));
    p->Release();
    camera->Release();
    // Put back while the local camera object still exists, so the global pointer does not dangle.
    CameraAccess::Set(previous);
}

// ---- hooks and actors ----

namespace
{
    // Counts its calls, and its own UpdateWorld gives the entity that carries it a reason to stay
    // in the update list.
    struct CountingActor : Actor
    {
        int attached = 0, detached = 0, updates = 0;
        void Attach() override { ++attached; }
        void Detach() override { ++detached; }
        void UpdateWorld() override { ++updates; }
    };
}

TEST_F(EntityTest, HandlerlessEntitiesDropOutAndHooksBringThemBack)
{
    Pivot* idle = Pivot::Create();
    Pivot* acting = Pivot::Create();
    CountingActor* actor = new CountingActor();
    acting->SetActor(actor);
    world->Update();
    // The first update finds nothing for this entity to do and takes it off the list. Its flag has
    // to change with the list, or a later hook could not tell that it must be added again.
    EXPECT_FALSE(idle->inupdatelist);
    EXPECT_FALSE(InList(world->updatelist, idle));
    EXPECT_TRUE(InList(world->updatelist, acting));
    EXPECT_EQ(actor->updates, 1);
    world->Render();
    EXPECT_FALSE(InList(world->postrenderlist, idle));
    // The base PostRender counts once, then opts out.
    EXPECT_TRUE(InList(world->postrenderlist, acting));
    world->Render();
    EXPECT_FALSE(InList(world->postrenderlist, acting));

    static int hooked = 0;
    hooked = 0;
    idle->AddHook(Entity::UpdateWorldHook, [](Object*) { ++hooked; });
    idle->AddHook(Entity::UpdateWorldHook, [](Object*) { ++hooked; });
    // The first hook puts the entity back at the front of the list. The second finds it there and
    // must not add it twice, or each update would run both hooks twice.
    EXPECT_EQ(std::count(world->updatelist.begin(), world->updatelist.end(), idle), 1);
    EXPECT_EQ(world->updatelist.front(), idle);
    world->Update();
    EXPECT_EQ(hooked, 2);
    idle->AddHook(Entity::PostRenderHook, [](Object*) {});
    // The post-render list works differently here: adding the hook does not put the entity back on
    // it.
    EXPECT_FALSE(InList(world->postrenderlist, idle));
    idle->Release();
    acting->Release();
}

TEST_F(EntityTest, ActorsMoveBetweenEntitiesAndDieWithThem)
{
    Pivot* a = Pivot::Create();
    Pivot* b = Pivot::Create();
    CountingActor* actor = new CountingActor();
    b->SetActor(actor);
    // Taking the actor over first detaches it from b, so the counts are attach on b, detach from
    // b, attach on a: 2 and 1.
    a->SetActor(actor);
    EXPECT_EQ(b->GetActor(), nullptr);
    EXPECT_EQ(a->GetActor(), actor);
    EXPECT_EQ(actor->entity, a);
    EXPECT_EQ(actor->attached, 2);
    EXPECT_EQ(actor->detached, 1);
    a->SetActor(actor);   // same: nothing
    EXPECT_EQ(actor->attached, 2);
    a->Release();   // releases the actor too
    CountingActor* other = new CountingActor();
    b->SetActor(other);
    // Keeps the actor alive when the entity gives it up, so its fields can still be read below.
    // The matching release follows the checks.
    other->AddRef();
    b->SetActor(nullptr);
    EXPECT_EQ(other->entity, nullptr);
    EXPECT_EQ(other->detached, 1);
    other->Release();
    b->Release();
}

TEST_F(EntityTest, MatrixHooksRunOnEveryChange)
{
    static int changes = 0;
    changes = 0;
    Pivot* p = Pivot::Create();
    p->AddHook(Entity::UpdateMatrixHook, [](Object*) { ++changes; });
    p->SetPosition(1, 0, 0);
    p->SetMatrix(Mat4());
    // SetPosition and SetMatrix each run the hook once, even though the matrix written here is the
    // identity.
    EXPECT_EQ(changes, 2);
    // The handle comes from the hook list itself. With the hook gone, the next move must leave the
    // count at 2.
    p->RemoveHook(Entity::UpdateMatrixHook, p->GetHooks(Entity::UpdateMatrixHook).front());
    p->SetPosition(2, 0, 0);
    EXPECT_EQ(changes, 2);
    p->Release();
}

namespace
{
    // Keeps the shape each entity is given, never reading it.
    class ShapeKeeper : public PhysicsAccess
    {
    public:
        // Stores the pointer and ignores the matrix, so no real shape is needed.
        void SetShape(Entity* entity, Shape* shape, const Mat4&) override { entity->shape = shape; }
        void DestroyBody(Entity* entity) override { entity->shape = nullptr; }
    };
}

TEST_F(EntityTest, AShapeByTypeLeavesAnEntityWithoutShape)
{
    ShapeKeeper keeper;
    PhysicsAccess* installed = PhysicsAccess::Get();
    PhysicsAccess::Set(&keeper);
    int marker = 0;
    // The address of a local int serves as a shape that can only be compared. Reading through it
    // as a Shape would be undefined behaviour.
    Shape* shape = reinterpret_cast<Shape*>(&marker);
    Pivot* p = Pivot::Create();
    for (int type : {0, 1, 2, 5})
    {
        // The shape is set afresh for each type, so the null found below comes from this
        // SetShapeType call and not from an earlier one.
        p->SetShape(shape);
        ASSERT_EQ(p->GetShape(), shape);
        p->SetShapeType(type);
        EXPECT_EQ(p->GetShape(), nullptr) << "type " << type;
    }
    // Released while the keeper is still installed, so physics calls made during the entity's
    // destruction reach the keeper and not an object that would read the marker.
    p->Release();
    PhysicsAccess::Set(installed);
}
