#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count (its header does not ship with every
// compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "scene/entity.h"
#include "scene/octree.h"
#include "scene/octreenode.h"
#include "scene/pivot.h"
#include "scene/world.h"

using namespace Orvane;

namespace
{
    // Bytes handed out by the allocator now. The sanitizer's allocator
    // replaces malloc's arenas, so it is asked instead when present.
    long long HeapInUse()
    {
#if defined(__SANITIZE_ADDRESS__)
        return (long long)__sanitizer_get_current_allocated_bytes();
#else
        return (long long)mallinfo2().uordblks;
#endif
    }

    int hookcalls = 0;
    void CountHook(Object*) { ++hookcalls; }

    class SceneMemoryTest : public testing::Test
    {
    protected:
        World* world = nullptr;

        void SetUp() override { world = World::Create(); }
        void TearDown() override
        {
            world->Release();
            World::SetCurrent(nullptr);
        }

        // Pivots of every kind the clear must take back: roots and children,
        // key values, pick boxes (the rarely used block), hooks and scattered
        // positions (octree nodes).
        void Populate(int count)
        {
            Pivot* parent = nullptr;
            for (int i = 0; i < count; ++i)
            {
                Pivot* pivot = Pivot::Create(i % 4 == 0 ? nullptr : parent);
                if (i % 4 == 0) parent = pivot;
                pivot->SetPosition(float(i % 37) * 9.0f - 160.0f, float(i % 11), float(i % 23) * 7.0f - 80.0f, true);
                if (i % 5 == 0) pivot->SetKeyValue("name", "pivot");
                if (i % 7 == 0) pivot->SetPickBox(-1, -1, -1, 1, 1, 1);
                if (i % 9 == 0) pivot->AddHook(Object::DeleteHook, CountHook);
            }
            world->Update();
            world->UpdateOctree();
        }
    };
}

TEST_F(SceneMemoryTest, ClearReturnsTheHeapToWhereItWas)
{
    // The first round grows what a world keeps for reuse (octree nodes for
    // the places used); the second must give back everything it took.
    Populate(3000);
    world->Clear();
    const long long before = HeapInUse();
    hookcalls = 0;
    Populate(3000);
    EXPECT_GT(HeapInUse() - before, 3000LL * 500);
    world->Clear();
    EXPECT_EQ(world->entities.size(), 0u);
    EXPECT_EQ(hookcalls, 3000 / 9 + 1);
    EXPECT_LE(HeapInUse() - before, 64LL * 1024);
}

TEST_F(SceneMemoryTest, APivotCostsAtMostTwoKibibytes)
{
    const int count = 10000;
    const long long before = HeapInUse();
    for (int i = 0; i < count; ++i) Pivot::Create();
    const long long perpivot = (HeapInUse() - before) / count;
    EXPECT_LE(perpivot, 2048);
    world->Clear();
}

TEST_F(SceneMemoryTest, RarelyUsedStateReadsAsDefaultsUntilWritten)
{
    Pivot* plain = Pivot::Create();
    Pivot* boxed = Pivot::Create();
    boxed->SetPickBox(-1, -2, -3, 1, 2, 3);
    EXPECT_EQ(plain->extras, nullptr);
    EXPECT_EQ(plain->GetPickBox(), AABB());
    EXPECT_EQ(boxed->GetPickBox().max, Vec3(1, 2, 3));

    // A copy takes the source's pick box, the default one included.
    plain->CopyTo(boxed);
    EXPECT_EQ(boxed->GetPickBox(), AABB());
    boxed->SetPickBox(-1, -2, -3, 1, 2, 3);
    boxed->CopyTo(plain);
    EXPECT_EQ(plain->GetPickBox().min, Vec3(-1, -2, -3));
    world->Clear();
}

TEST_F(SceneMemoryTest, EntityHooksLiveInTheObjectsTable)
{
    Pivot* pivot = Pivot::Create();
    hookcalls = 0;
    pivot->AddHook(Entity::UpdateMatrixHook, CountHook);
    pivot->AddHook(Entity::UpdateMatrixHook, CountHook);
    pivot->AddHook(Object::DeleteHook, CountHook);
    EXPECT_EQ(pivot->GetHooks(Entity::UpdateMatrixHook).size(), 2u);
    pivot->SetPosition(1, 2, 3);
    EXPECT_EQ(hookcalls, 2);
    pivot->RemoveHook(Entity::UpdateMatrixHook, CountHook);
    EXPECT_EQ(pivot->CallHooks(Entity::UpdateMatrixHook), 1);
    pivot->SetUserData(&hookcalls);
    pivot->RemoveHook(Entity::UpdateMatrixHook, CountHook);
    EXPECT_TRUE(pivot->GetHooks(Entity::UpdateMatrixHook).empty());
    EXPECT_EQ(pivot->GetUserData(), &hookcalls);
    hookcalls = 0;
    pivot->Release();
    EXPECT_EQ(hookcalls, 1);   // the delete hook still ran
}

namespace
{
    class SeeAll : public CameraAccess
    {
    public:
        int visited = 0;
        bool FrustumIntersects(Entity*, const AABB&) override { return true; }
        bool CullsEntity(Entity*, Entity*) override { return false; }
        void CountVisitedNode(Entity*) override { ++visited; }
    };

    void Collect(Entity*, Entity* entity, void* extra) { static_cast<std::vector<Entity*>*>(extra)->push_back(entity); }
}

TEST_F(SceneMemoryTest, VisibleWalkPassesOverChildrenThatHoldNothing)
{
    SeeAll cameras;
    CameraAccess::Set(&cameras);
    Entity* camera = Pivot::Create();
    camera->Hide();
    Pivot* far = Pivot::Create();
    far->renderablecount = 1;
    far->SetPickMode(Entity::SpherePick);
    far->SetPosition(300.0f, 300.0f, 300.0f, true);
    world->UpdateOctree();

    OctreeNode* leaf = far->octreenode;
    ASSERT_NE(leaf, nullptr);
    ASSERT_NE(leaf->parent, nullptr);
    ASSERT_EQ(leaf->depth, 0);
    const int bit = leaf->index.x * 4 + leaf->index.y * 2 + leaf->index.z;
    EXPECT_TRUE((leaf->parent->occupied >> bit) & 1);

    std::vector<Entity*> seen;
    world->octree->ForEachVisibleEntity(camera, Collect, &seen);
    EXPECT_EQ(seen, std::vector<Entity*>{far});
    // Only the chain from the root down to the leaf: the siblings probed on
    // the way hold nothing.
    EXPECT_EQ(cameras.visited, 8);

    // Moving away empties the chain: the mark goes with the last entity.
    far->SetPosition(-300.0f, -300.0f, -300.0f, true);
    world->UpdateOctree();
    EXPECT_FALSE((leaf->parent->occupied >> bit) & 1);
    EXPECT_TRUE(leaf->Empty());
    seen.clear();
    cameras.visited = 0;
    world->octree->ForEachVisibleEntity(camera, Collect, &seen);
    EXPECT_EQ(seen, std::vector<Entity*>{far});
    EXPECT_EQ(cameras.visited, 8);
    CameraAccess::Set(nullptr);
}
