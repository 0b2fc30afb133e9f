#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "scene/entity.h"
#include "scene/octree.h"
#include "scene/octreenode.h"
#include "scene/pickinfo.h"
#include "scene/pivot.h"
#include "scene/world.h"
#include "support/octreenodes.h"

using namespace Orvane;

namespace
{
    // The node holds the box and, unless it is a leaf, none of its children does.
    bool IsDeepest(OctreeNode* node, const AABB& box)
    {
        if (!node->bounds.ContainsAABB(box)) return false;
        if (node->depth <= 0) return true;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                for (int k = 0; k < 2; ++k)
                    if (node->GetChild(i, j, k)->bounds.ContainsAABB(box)) return false;
        return true;
    }

    int Depth(OctreeNode* node)
    {
        int d = 0;
        for (OctreeNode* up = node->parent; up != nullptr; up = up->parent) ++d;
        return d;
    }

    // A perspective (or orthographic) camera that sees everything inside its
    // frustum box and culls nothing; its position is the camera entity's.
    class TestCameras : public CameraAccess
    {
    public:
        int projection = Perspective;
        float farrange = 1000.0f;
        AABB frustum = AABB(-1e6f, -1e6f, -1e6f, 1e6f, 1e6f, 1e6f);
        int visited = 0;
        bool debugboxes = false;   // makes the walk meet every node itself

        int GetProjectionMode(Entity*) override { return projection; }
        bool GetDebugEntityBoxesMode(Entity*) override { return debugboxes; }
        float GetFarRange(Entity*) override { return farrange; }
        bool FrustumIntersects(Entity*, const AABB& box) override { return frustum.IntersectsAABB(box); }
        bool CullsEntity(Entity*, Entity*) override { return false; }
        void CountVisitedNode(Entity*) override { ++visited; }
    };

    class OctreeTest : public testing::Test
    {
    protected:
        World* world = nullptr;
        TestCameras cameras;

        void SetUp() override
        {
            world = World::Create();
            CameraAccess::Set(&cameras);
        }
        void TearDown() override
        {
            CameraAccess::Set(nullptr);
            world->Release();
        }

        // A drawable root with a pick box of the given half extent.
        Pivot* Place(const Vec3& position, float half = 0.5f, int viewrange = Entity::MaxViewRange)
        {
            Pivot* pivot = Pivot::Create();
            pivot->renderablecount = 1;
            pivot->SetPickBox(-half, -half, -half, half, half, half);
            pivot->SetPickMode(Entity::BoxPick);
            pivot->SetViewRange(viewrange);
            pivot->SetPosition(position, true);
            return pivot;
        }

        static void Collect(Entity*, Entity* entity, void* extra)
        {
            static_cast<std::vector<Entity*>*>(extra)->push_back(entity);
        }

        std::vector<Entity*> Visible(Entity* camera)
        {
            std::vector<Entity*> seen;
            world->UpdateOctree();
            world->octree->ForEachVisibleEntity(camera, Collect, &seen);
            return seen;
        }
    };
}

TEST(OctreeNodeTest, FindNodeCreatesOnlyTheProbedChildren)
{
    OctreeNode* leaf = OctreeNode::Create(AABB(-8, -8, -8, 8, 8, 8), 0);
    EXPECT_EQ(leaf->FindNode(AABB(1, 1, 1, 2, 2, 2)), leaf);
    EXPECT_EQ(CountNodes(leaf), 1);
    delete leaf;

    OctreeNode* root = OctreeNode::Create(AABB(-8, -8, -8, 8, 8, 8), 3);
    EXPECT_EQ(root->FindNode(AABB(-1, -1, -1, 1, 1, 1)), root);   // straddles the middle
    EXPECT_EQ(CountNodes(root), 9);
    delete root;

    root = OctreeNode::Create(AABB(-8, -8, -8, 8, 8, 8), 3);
    OctreeNode* node = root->FindNode(AABB(-7.5f, -7.5f, -7.5f, -7.4f, -7.4f, -7.4f));
    EXPECT_EQ(Depth(node), 3);
    EXPECT_EQ(CountNodes(root), 4);   // child (0,0,0) at each of three levels
    EXPECT_EQ(node->bounds.min, Vec3(-8.0f));
    EXPECT_EQ(node->bounds.max, Vec3(-6.0f));
    EXPECT_EQ(node->index.x + node->index.y + node->index.z, 0);

    // The upper octant is probed after the seven before it.
    OctreeNode* upper = root->FindNode(Vec3(7.0f, 7.0f, 7.0f));
    EXPECT_EQ(Depth(upper), 3);
    EXPECT_EQ(upper->bounds.max, Vec3(8.0f));
    delete root;
}

TEST_F(OctreeTest, RootsSitInTheDeepestContainingNodeByViewRange)
{
    Pivot* small = Place(Vec3(100.0f, 100.0f, 100.0f), 0.5f, Entity::NearViewRange);
    Pivot* big = Place(Vec3(0.0f), 0.5f);   // straddles the world's middle
    Pivot* child = Pivot::Create(big);
    world->UpdateOctree();

    ASSERT_NE(small->octreenode, nullptr);
    EXPECT_TRUE(IsDeepest(small->octreenode, small->recursiveaabb));
    EXPECT_GE(Depth(small->octreenode), 5);
    EXPECT_EQ(small->octreenode->entities[Entity::NearViewRange].front(), small);
    EXPECT_EQ(big->octreenode, world->octree);
    EXPECT_EQ(world->octree->entities[Entity::MaxViewRange].front(), big);
    EXPECT_EQ(child->octreenode, nullptr);
    EXPECT_EQ(world->octree->count[Entity::NearViewRange], 1);
    EXPECT_EQ(world->octree->count[Entity::MaxViewRange], 1);

    // A move queues the root; the next octree update carries it over.
    small->SetPosition(-100.0f, -100.0f, -100.0f, true);
    EXPECT_TRUE(small->inoctreeupdatelist);
    world->UpdateOctree();
    EXPECT_FALSE(small->inoctreeupdatelist);
    EXPECT_LT(small->octreenode->bounds.max.x, 0.0f);
    EXPECT_EQ(world->octree->CountEntities(), 2);

    // Hidden roots leave the octree, shown ones come back.
    small->Hide();
    EXPECT_EQ(small->octreenode, nullptr);
    EXPECT_EQ(world->octree->count[Entity::NearViewRange], 0);
    small->Show();
    world->UpdateOctree();
    EXPECT_NE(small->octreenode, nullptr);
}

TEST_F(OctreeTest, LightHoldersCountOnceAlongTheChain)
{
    Pivot* holder = Place(Vec3(50.0f, 50.0f, 50.0f), 0.5f, Entity::FarViewRange);
    world->UpdateOctree();
    OctreeNode* node = holder->octreenode;
    node->RemoveEntity(holder);
    holder->lightcount = 1;
    node->AddEntity(holder);
    for (OctreeNode* up = node; up != nullptr; up = up->parent)
    {
        EXPECT_EQ(up->count[2], 1);
        EXPECT_EQ(up->count[4], 1);
    }
    EXPECT_TRUE(holder->inoctreelightlist);
    EXPECT_EQ(node->lights.front(), holder);
    node->RemoveEntity(holder);
    for (OctreeNode* up = node; up != nullptr; up = up->parent)
    {
        EXPECT_EQ(up->count[2], 0);
        EXPECT_EQ(up->count[4], 0);
    }
    EXPECT_FALSE(holder->inoctreelightlist);
    EXPECT_TRUE(node->lights.empty());
    holder->lightcount = 0;
}

TEST_F(OctreeTest, VisibleWalkOffersEntitiesByViewRangeAndDistance)
{
    Pivot* camera = Pivot::Create();
    camera->SetPosition(0.0f, 0.0f, 0.0f, true);
    // In a leaf about 67 units away: level 2 (beyond 30, within 100).
    Pivot* near50 = Place(Vec3(44.0f, 40.0f, 44.0f), 0.5f, Entity::NearViewRange);
    Pivot* medium50 = Place(Vec3(45.0f, 40.0f, 44.0f), 0.5f, Entity::MediumViewRange);
    Pivot* far50 = Place(Vec3(46.0f, 40.0f, 44.0f), 0.5f, Entity::FarViewRange);
    Pivot* infinite = Place(Vec3(400.0f, 400.0f, 400.0f), 0.5f, Entity::InfiniteViewRange);
    Pivot* max400 = Place(Vec3(-400.0f, -400.0f, -400.0f), 0.5f, Entity::MaxViewRange);
    Pivot* near5 = Place(Vec3(3.0f, 3.0f, 3.0f), 0.5f, Entity::NearViewRange);

    struct Case
    {
        const char* name;
        int projection;
        float farrange;
        std::vector<Entity*> seen;
        std::vector<Entity*> unseen;
    };
    const std::vector<Case> cases = {
        {"perspective, far range 1000", CameraAccess::Perspective, 1000.0f, {far50, infinite, max400, near5},
         {near50, medium50}},
        {"perspective, far range 200", CameraAccess::Perspective, 200.0f, {far50, infinite, near5},
         {near50, medium50, max400}},
        {"orthographic", 2, 200.0f, {near50, medium50, far50, infinite, max400, near5}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        cameras.projection = c.projection;
        cameras.farrange = c.farrange;
        std::vector<Entity*> seen = Visible(camera);
        for (Entity* e : c.seen) EXPECT_EQ(std::count(seen.begin(), seen.end(), e), 1);
        for (Entity* e : c.unseen) EXPECT_EQ(std::count(seen.begin(), seen.end(), e), 0);
    }

    // Outside the frustum nothing below the root is visited; not drawable,
    // not offered.
    cameras.projection = CameraAccess::Perspective;
    cameras.farrange = 1000.0f;
    near5->renderablecount = 0;
    cameras.frustum = AABB(-1000, -1000, -1000, -999, -999, -999);
    std::vector<Entity*> seen = Visible(camera);
    EXPECT_EQ(near50->octreenode->depth, 0);
    for (Entity* e : seen) EXPECT_EQ(e->octreenode, world->octree);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), near5), 0);
    near5->renderablecount = 1;
}

TEST_F(OctreeTest, VisibleWalkSkipsSubtreesWithNothingInRange)
{
    Pivot* camera = Pivot::Create();
    camera->SetPosition(-500.0f, 0.0f, -500.0f, true);
    camera->Hide();   // out of the octree, so only the far entity's branch exists
    Place(Vec3(400.0f, 400.0f, 400.0f), 0.5f, Entity::NearViewRange);
    cameras.visited = 0;
    EXPECT_TRUE(Visible(camera).empty());
    // The root's own count says a near entity exists, but the octant holding
    // it is too far for near entities and is dropped without descending.
    EXPECT_LE(cameras.visited, 9);
}

TEST_F(OctreeTest, InBoxWalkReportsMeetingEntitiesButNotInfiniteOnes)
{
    Pivot* a = Place(Vec3(10.0f, 0.0f, 0.0f));
    Pivot* b = Place(Vec3(-200.0f, 0.0f, 0.0f));
    Pivot* inf = Place(Vec3(10.0f, 1.0f, 0.0f), 0.5f, Entity::InfiniteViewRange);
    Pivot* child = Pivot::Create(a);
    (void)child;

    std::vector<Entity*> found;
    auto collect = [](Entity* entity, Object* extra) {
        reinterpret_cast<std::vector<Entity*>*>(extra)->push_back(entity);
    };
    world->ForEachEntityInAABBDo(AABB(5, -5, -5, 15, 5, 5), +collect, reinterpret_cast<Object*>(&found));
    EXPECT_EQ(found, std::vector<Entity*>{a});
    found.clear();
    world->ForEachEntityInAABBDo(world->bounds, +collect, reinterpret_cast<Object*>(&found));
    EXPECT_EQ(found.size(), 2u);
    EXPECT_EQ(std::count(found.begin(), found.end(), b), 1);
    EXPECT_EQ(std::count(found.begin(), found.end(), inf), 0);
}

TEST_F(OctreeTest, InBoxWalkSurvivesCallbacksThatHideAndRelease)
{
    std::vector<Pivot*> pivots;
    for (int i = 0; i < 6; ++i) pivots.push_back(Place(Vec3(float(i), 0.5f, 0.5f), 0.2f));
    struct Data
    {
        std::vector<Pivot*>* pivots;
        int calls;
    } data{&pivots, 0};
    auto hideothers = [](Entity* entity, Object* extra) {
        Data* d = reinterpret_cast<Data*>(extra);
        ++d->calls;
        for (Pivot* p : *d->pivots)
            if (p != entity) p->Hide();
    };
    const AABB box(-1, -1, -1, 7, 2, 2);
    world->ForEachEntityInAABBDo(box, +hideothers, reinterpret_cast<Object*>(&data));
    EXPECT_EQ(data.calls, 1);
    EXPECT_EQ(world->octree->CountEntities(), 1);

    for (Pivot* p : pivots) p->Show();
    data.calls = 0;
    auto release = [](Entity* entity, Object* extra) {
        ++reinterpret_cast<Data*>(extra)->calls;
        entity->Release();   // the last reference: dies once the walk is over
        EXPECT_FALSE(entity->IsDeleted());
    };
    world->ForEachEntityInAABBDo(box, +release, reinterpret_cast<Object*>(&data));
    EXPECT_EQ(data.calls, 6);
    EXPECT_TRUE(world->entities.empty());
    EXPECT_EQ(world->octree->CountEntities(), 0);
}

TEST_F(OctreeTest, PickFindsTheNearestOrAnyHit)
{
    Pivot* a = Place(Vec3(0.0f, 0.0f, 10.0f), 1.0f);
    Pivot* b = Place(Vec3(0.0f, 0.0f, 20.0f), 1.0f);
    Place(Vec3(50.0f, 0.0f, 20.0f), 1.0f);
    PickInfo info;
    EXPECT_TRUE(world->Pick(Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 30.0f), &info, 0.0f, true));
    EXPECT_EQ(info.entity, a);
    EXPECT_NEAR(info.position.z, 9.0f, 1e-3f);

    PickInfo any;
    EXPECT_TRUE(world->Pick(0.0f, 0.0f, 30.0f, 0.0f, 0.0f, 15.0f, &any));
    EXPECT_EQ(any.entity, b);
    PickInfo none;
    EXPECT_FALSE(world->Pick(Vec3(10.0f, 10.0f, 0.0f), Vec3(10.0f, 10.0f, 30.0f), &none, 0.0f, true));
    EXPECT_EQ(none.entity, nullptr);
}

// Boxes on a grid straddle the splits of many nodes and stay in upper ones; a
// pick passes over runs of them by bounds it keeps per node. Every pick must
// find the nearest of what testing each entity on its own finds, also after
// moves that change bounds without changing nodes, and along rays that run in
// the faces of boxes.
TEST_F(OctreeTest, PickThroughStraddlersFindsWhatTestingEveryEntityFinds)
{
    std::mt19937 random(7u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Pivot*> scene;
    for (int i = -10; i <= 10; ++i)
        for (int k = -10; k <= 10; ++k) scene.push_back(Place(Vec3(float(i) * 2.0f, 0.0f, float(k) * 2.0f)));
    auto grid = [&]() { return float(int(unit(random) * 21.0f) - 10) * 2.0f; };
    for (int round = 0; round < 3; ++round)
    {
        world->UpdateOctree();
        for (int ray = 0; ray < 120; ++ray)
        {
            SCOPED_TRACE("round " + std::to_string(round) + ", ray " + std::to_string(ray));
            Vec3 p0, p1;
            switch (ray % 4)
            {
            case 0:   // straight down over a box
                p0 = Vec3(grid(), 5.0f, grid());
                p1 = Vec3(p0.x, -5.0f, p0.z);
                break;
            case 1:   // along a row, in the plane of faces
                p0 = Vec3(-30.0f, unit(random) < 0.5f ? 0.5f : 0.0f, grid() + (unit(random) < 0.5f ? 0.5f : 0.0f));
                p1 = Vec3(30.0f, p0.y, p0.z);
                break;
            default:   // slanted
                p0 = Vec3((unit(random) - 0.5f) * 50.0f, 6.0f, (unit(random) - 0.5f) * 50.0f);
                p1 = Vec3((unit(random) - 0.5f) * 50.0f, -6.0f, (unit(random) - 0.5f) * 50.0f);
                break;
            }
            float nearest = 1e30f;
            Entity* expected = nullptr;
            int ties = 0;
            for (Pivot* pivot : scene)
            {
                PickInfo alone;
                if (!pivot->recursiveaabb.IntersectsLine(p0, p1, 0.0f)) continue;
                if (!pivot->Pick(p0, p1, &alone, 0.0f, true, true, 0)) continue;
                const float distance = (alone.position - p0).Length();
                if (std::fabs(distance - nearest) < 1e-4f) ++ties;
                if (distance >= nearest - 1e-4f) continue;
                nearest = distance;
                expected = pivot;
                ties = 0;
            }
            PickInfo info;
            const bool hit = world->Pick(p0, p1, &info, 0.0f, true);
            EXPECT_EQ(hit, expected != nullptr);
            if (!hit || expected == nullptr) continue;
            EXPECT_NEAR((info.position - p0).Length(), nearest, 1e-3f);
            if (ties == 0) { EXPECT_EQ(info.entity, expected); }
            PickInfo any;
            EXPECT_TRUE(world->Pick(p0, p1, &any, 0.0f, false));
        }
        // Some boxes move by less than a node (the same node, other bounds),
        // some grow, some go far.
        for (Pivot* pivot : scene)
        {
            const float roll = unit(random);
            if (roll < 0.1f)
                pivot->Move(Vec3(unit(random) - 0.5f, 0.0f, unit(random) - 0.5f), true);
            else if (roll < 0.15f)
                pivot->SetPickBox(-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f);
            else if (roll < 0.2f)
                pivot->SetPosition(Vec3(grid(), 0.0f, grid()), true);
        }
    }
}

namespace
{
    // A scene of drawable roots in clusters (so that nodes of every depth
    // below the cells hold some), of every view range, with light holders,
    // hidden and undrawable ones among them; the same for the same seed.
    std::vector<Pivot*> RandomScene(unsigned seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<Pivot*> made;
        for (int cluster = 0; cluster < 12; ++cluster)
        {
            const Vec3 centre((unit(random) - 0.5f) * 900.0f, (unit(random) - 0.5f) * 900.0f, (unit(random) - 0.5f) * 900.0f);
            const float spread = cluster % 3 == 0 ? 4.0f : 60.0f;
            for (int i = 0; i < 60; ++i)
            {
                Pivot* pivot = Pivot::Create();
                pivot->renderablecount = unit(random) < 0.9f ? 1 : 0;
                const float half = unit(random) < 0.8f ? 0.1f + unit(random) : 3.0f + 20.0f * unit(random);
                pivot->SetPickBox(-half, -half, -half, half, half, half);
                pivot->SetPickMode(Entity::BoxPick);
                pivot->SetViewRange(int(unit(random) * 5.0f) % 5);
                if (unit(random) < 0.1f) pivot->lightcount = 1;
                pivot->SetPosition(centre + Vec3(unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f) * spread,
                                   true);
                if (unit(random) < 0.05f) pivot->Hide();
                made.push_back(pivot);
            }
        }
        return made;
    }

    struct Walk
    {
        std::vector<int> offered;   // indexes into the scene
        int visited = 0;
    };
}

// The walk reads the blocks of cells below which it would otherwise meet node
// after node; what it offers, in which order, and the nodes it counts must be
// what the node-by-node walk gives.
TEST_F(OctreeTest, VisibleWalkThroughCellsMatchesTheWalkOfEveryNode)
{
    struct View
    {
        Vec3 position;
        int projection;
        float farrange;
        AABB frustum;
    };
    const std::vector<View> views = {
        {Vec3(0.0f), CameraAccess::Perspective, 1000.0f, AABB(-1e6f, -1e6f, -1e6f, 1e6f, 1e6f, 1e6f)},
        {Vec3(100.0f, -50.0f, 200.0f), CameraAccess::Perspective, 300.0f, AABB(-200, -300, -100, 350, 200, 420)},
        {Vec3(-300.0f, 250.0f, 0.0f), CameraAccess::Perspective, 120.0f, AABB(-450, 100, -300, -150, 400, 300)},
        {Vec3(0.0f), 2, 100.0f, AABB(-100, -450, -450, 450, 10, 20)},
    };
    for (unsigned seed : {1u, 2u, 3u})
    {
        world->Clear();
        std::vector<Pivot*> scene = RandomScene(seed);
        Pivot* camera = Pivot::Create();
        camera->Hide();
        world->UpdateOctree();
        auto walk = [&](bool everynode) {
            cameras.debugboxes = everynode;
            cameras.visited = 0;
            Walk result;
            for (Entity* e : Visible(camera))
                result.offered.push_back(int(std::find(scene.begin(), scene.end(), e) - scene.begin()));
            result.visited = cameras.visited;
            return result;
        };
        for (size_t v = 0; v < views.size(); ++v)
        {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", view " + std::to_string(v));
            camera->SetPosition(views[v].position, true);
            cameras.projection = views[v].projection;
            cameras.farrange = views[v].farrange;
            cameras.frustum = views[v].frustum;
            const Walk reference = walk(true);
            const Walk cells = walk(false);
            EXPECT_FALSE(reference.offered.empty());
            EXPECT_EQ(cells.offered, reference.offered);
            EXPECT_EQ(cells.visited, reference.visited);
        }
        for (Pivot* pivot : scene) pivot->lightcount = 0;
    }
    cameras.debugboxes = false;
}

// Callbacks that re-range, hide and move entities in the middle of the walk:
// the walk goes on in the changed tree as the node-by-node walk does.
TEST_F(OctreeTest, VisibleWalkThroughCellsFollowsChangesMadeByCallbacks)
{
    struct Changes
    {
        std::vector<Pivot*>* scene;
        std::vector<int> offered;
        std::mt19937 random{7};
    };
    auto change = [](Entity*, Entity* entity, void* extra) {
        Changes& c = *static_cast<Changes*>(extra);
        std::vector<Pivot*>& scene = *c.scene;
        c.offered.push_back(int(std::find(scene.begin(), scene.end(), entity) - scene.begin()));
        if (c.offered.size() % 5 != 0) return;
        Pivot* other = scene[c.random() % scene.size()];
        switch (c.random() % 3)
        {
        case 0: other->SetViewRange(int(c.random() % 5)); break;
        case 1: other->Hide(); break;
        default:
            // Moved near the entity just offered: into the same cell, before
            // or after the walk's place in it.
            other->SetPosition(entity->GetPosition(true) + Vec3(float(c.random() % 9) - 4.0f), true);
            other->UpdateOctreeNode(true);
            break;
        }
    };
    auto walk = [&](bool everynode) {
        world->Clear();
        std::vector<Pivot*> scene = RandomScene(11);
        Pivot* camera = Pivot::Create();
        camera->Hide();
        world->UpdateOctree();
        cameras.debugboxes = everynode;
        Changes changes{&scene, {}};
        world->octree->ForEachVisibleEntity(camera, change, &changes);
        for (Pivot* pivot : scene) pivot->lightcount = 0;
        return changes.offered;
    };
    const std::vector<int> reference = walk(true);
    const std::vector<int> cells = walk(false);
    EXPECT_GT(reference.size(), 100u);
    EXPECT_EQ(cells, reference);
    cameras.debugboxes = false;
}

// The walk offers exactly what testing every entity of the world finds, in a
// scene spread through the whole volume and in one on a ground layer, while
// entities move between walks (some across cells, some within their node).
TEST_F(OctreeTest, VisibleWalkFindsWhatTestingEveryEntityFinds)
{
    // Culls what its frustum box does not meet; orthographic, so no view
    // range drops anything.
    class BoxCulling : public TestCameras
    {
    public:
        bool CullsEntity(Entity*, Entity* entity) override { return !frustum.IntersectsAABB(entity->recursiveaabb); }
    };
    BoxCulling culling;
    culling.projection = 2;
    CameraAccess::Set(&culling);

    const std::vector<AABB> frustums = {
        AABB(-232, -232, -232, 232, 232, 232),
        AABB(-158, -50, -158, 158, 50, 158),
        AABB(-500, -3, -40, 500, 3, 40),
        AABB(100, -500, 300, 130, 500, 330),
    };
    for (bool ground : {false, true})
    {
        SCOPED_TRACE(ground ? "ground layer" : "whole volume");
        world->Clear();
        std::mt19937 random(ground ? 21u : 20u);
        std::uniform_real_distribution<float> spread(-500.0f, 500.0f);
        std::uniform_real_distribution<float> layer(0.5f, 7.5f);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        auto somewhere = [&]() { return Vec3(spread(random), ground ? layer(random) : spread(random), spread(random)); };
        std::vector<Pivot*> scene;
        for (int i = 0; i < 4000; ++i)
        {
            // Mostly small, some large enough to sit in nodes above the leaves.
            const float half = unit(random) < 0.9f ? 0.5f : 2.0f + 30.0f * unit(random);
            Pivot* pivot = Place(somewhere(), half, int(unit(random) * 5.0f) % 5);
            if (unit(random) < 0.05f) pivot->renderablecount = 0;
            if (unit(random) < 0.03f) pivot->Hide();
            scene.push_back(pivot);
        }
        Pivot* camera = Pivot::Create();
        camera->Hide();
        for (int round = 0; round < 3; ++round)
            for (size_t f = 0; f < frustums.size(); ++f)
            {
                SCOPED_TRACE("round " + std::to_string(round) + ", frustum " + std::to_string(f));
                culling.frustum = frustums[f];
                for (bool everynode : {false, true})
                {
                    culling.debugboxes = everynode;
                    std::vector<Entity*> seen = Visible(camera);
                    std::vector<Entity*> every;
                    for (Entity* entity : world->entities)
                        if (entity->renderablecount > 0 && !entity->Hidden() && !culling.CullsEntity(camera, entity))
                            every.push_back(entity);
                    std::sort(seen.begin(), seen.end());
                    std::sort(every.begin(), every.end());
                    EXPECT_FALSE(every.empty());
                    EXPECT_EQ(seen, every);
                }
                // A tenth moves: half far away, half by a step.
                for (Pivot* pivot : scene)
                {
                    const float roll = unit(random);
                    if (roll < 0.05f)
                        pivot->SetPosition(somewhere(), true);
                    else if (roll < 0.1f)
                        pivot->Move(Vec3(unit(random) - 0.5f, 0.0f, unit(random) - 0.5f) * 4.0f, true);
                }
            }
    }
    culling.debugboxes = false;
    CameraAccess::Set(&cameras);
}
