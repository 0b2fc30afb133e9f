/*
 * Exercises the vegetation layers of a terrain: their masks, the seeded table that places
 * instances, culling counts, collision and picking. The fixture builds a flat terrain and a box
 * tree, and a layer gets its masks first and its model second, because the model is what gives it
 * collision. Instance positions are random but repeatable, so the tests ask the layer where a
 * cell's instance stands and aim boxes, rays and falling balls at that spot. World, terrain and
 * physics response table are shared by the layers of one test, so a test that changes the current
 * world or a collision response puts it back.
 */
#include <gtest/gtest.h>

#include <BulletCollision/CollisionShapes/btConcaveShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>

#include <cmath>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "drivers/bullet/bulletshape.h"
#include "entities/camera.h"
#include "entities/model.h"
#include "graphics/batch.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "math/math.h"
#include "math/transform.h"
#include "physics/collision.h"
#include "physics/physicsdriver.h"
#include "physics/shape.h"
#include "scene/pickinfo.h"
#include "scene/pivot.h"
#include "terrain/terrainfixture.h"
#include "terrain/vegetationlayer.h"

using namespace Orvane;

namespace
{
    // The engine's generator turns one output into a float in 0 … 1.
    float Unit(std::mt19937& generator) { return float(double(generator()) * (1.0 / 4294967295.0)); }

    // Uses exactly one generator output a call, so the order of calls decides which value each
    // quantity gets. With a unit value of 0.75, the range -8 … 8 gives 16 × 0.75 - 8 = 4.
    float Draw(std::mt19937& generator, float min, float max) { return (max - min) * Unit(generator) + min; }

    // Takes the sine first and the cosine second, as atan2 does. atan2 answers in -180 … 180, and
    // negative angles are moved up a full turn to compare with draws from 0 … 360: -162.4271
    // becomes 197.5729.
    float Degrees(float s, float c)
    {
        float a = float(std::atan2(double(s), double(c)) * 57.29577951308232);
        return a < 0.0f ? a + 360.0f : a;
    }

    // Collects the triangles Bullet is handed for a box.
    struct Triangles : public btTriangleCallback
    {
        // Nine floats a triangle, in the order Bullet reports them, so two equal lists mean the
        // same triangles in the same order.
        std::vector<float> corners;
        void processTriangle(btVector3* triangle, int, int) override
        {
            for (int k = 0; k < 3; ++k)
            {
                corners.push_back(float(triangle[k].x()));
                corners.push_back(float(triangle[k].y()));
                corners.push_back(float(triangle[k].z()));
            }
        }
    };
}

// Starts each test with a terrain and a tree but no layer. Layers are not passed to Keep, since
// the terrain owns them; the tree is, and ends in TearDown.
class VegetationLayerTest : public TerrainTest
{
protected:
    // A 64-sample flat terrain and a 1 × 4 × 1 box "tree" standing on its
    // base, with a box collision shape of the same size.
    Terrain* terrain = nullptr;
    Model* tree = nullptr;

    void SetUp() override
    {
        TerrainTest::SetUp();
        // A skip or a fatal failure inside the base SetUp returns from that function alone, so it
        // has to be looked for here before a world is used.
        if (IsSkipped() || HasFatalFailure()) return;
        terrain = MakeTerrain(64);
        ASSERT_NE(terrain, nullptr);
        tree = Keep(Model::Box(1.0f, 4.0f, 1.0f));
        ASSERT_NE(tree, nullptr);
        // Lifts the box by half its height, from -2 … 2 to 0 … 4, so that an instance's origin
        // lies at the foot of the trunk.
        tree->TranslateSurfaces(0.0f, 2.0f, 0.0f);
        // The vertices have moved, so the bounds are worked out again before a layer measures the
        // model.
        tree->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB | Entity::RecursiveAABB);
        // The collision box is centred at y = 2 to cover the same 0 … 4 as the lifted surfaces.
        // The model holds its own reference, so the local one is released below.
        Shape* box = Shape::Box(0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 4.0f, 1.0f);
        tree->SetShape(box);
        box->Release();
    }

    // A layer growing everywhere on the terrain, with the tree as its model.
    VegetationLayer* TreeLayer()
    {
        VegetationLayer* layer = VegetationLayer::Create();
        // Not an ASSERT: that cannot return from a function with a result. Callers therefore check
        // the returned pointer themselves.
        EXPECT_NE(layer, nullptr);
        if (layer == nullptr) return nullptr;
        for (int x = 0; x < 64; ++x)
            for (int z = 0; z < 64; ++z) layer->SetVisibility(x, z, true);
        // Setting the model builds the collision shape and the variation table, so it comes after
        // the masks, and a layer that must start without a table cannot come from here.
        layer->SetModel(tree);
        return layer;
    }

    // The translation is in the fourth row of the matrix, floats 12 to 14 of a table entry.
    Vec3 Origin(const Mat4& m) { return Vec3(m[3].x, m[3].y, m[3].z); }
};

// A layer's index is its place in the terrain's list and also its default seed, so two fresh
// layers differ without any setup. Both ways of creating one, the static call and the terrain's,
// append to the same list.
TEST_F(VegetationLayerTest, LayersAreNumberedSeededAndListedInCreationOrder)
{
    EXPECT_EQ(terrain->CountVegetationLayers(), 0);
    VegetationLayer* a = VegetationLayer::Create();
    VegetationLayer* b = terrain->AddVegetationLayer();
    VegetationLayer* c = VegetationLayer::Create();
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
    EXPECT_EQ(terrain->CountVegetationLayers(), 3);
    EXPECT_EQ(terrain->GetVegetationLayer(1), b);
    // An index below zero or equal to the count gives null.
    EXPECT_EQ(terrain->GetVegetationLayer(-1), nullptr);
    EXPECT_EQ(terrain->GetVegetationLayer(3), nullptr);
    EXPECT_EQ(a->layerIndex, 0);
    EXPECT_EQ(c->layerIndex, 2);
    EXPECT_EQ(a->GetSeed(), 0);
    EXPECT_EQ(b->GetSeed(), 1);
    EXPECT_EQ(a->GetClassName(), "VegetationLayer");
    EXPECT_EQ(a->GetClass(), Object::VegetationLayerClass);
    EXPECT_EQ(a->GetCollisionType(), 0);
    EXPECT_EQ(a->Copy(), nullptr);
    EXPECT_EQ(a->Instance(), nullptr);
    EXPECT_EQ(a->GetDensity(), 8.0f);
    EXPECT_EQ(a->GetViewDistance(), 100.0f);
    EXPECT_EQ(a->GetBillboardDistance(), 30.0f);
    EXPECT_TRUE(a->GetBillboardMode());
    EXPECT_EQ(a->GetSlopeConstraints().y, 25.0f);
    EXPECT_EQ(a->GetHeightConstraints().y, 10000.0f);
    ASSERT_NE(terrain->GetVegetationMap(), nullptr);
    // One 32-bit mask a grid point, 64 × 64 = 4096 of them, with a bit for each layer.
    EXPECT_EQ(terrain->vegetationMapPixels.size(), size_t(64 * 64));
    EXPECT_TRUE(a->BuildShape(true, false));

    // A world without a terrain has no layer to give.
    World* other = World::Create();
    // The new world is now the current one. It has no terrain, so the creation fails although the
    // fixture's world still has one.
    EXPECT_EQ(VegetationLayer::Create(), nullptr);
    other->Release();
    World::SetCurrent(nullptr);
    EXPECT_EQ(VegetationLayer::Create(), nullptr);
    // The fixture's world becomes current again for the rest of the test's life and its teardown.
    World::SetCurrent(world);
}

// Rebuilds the table from a reference twister with the same seed. A change in the number, order or
// rounding of the draws would move the plants of existing maps, so most values are compared
// exactly.
TEST_F(VegetationLayerTest, TheVariationTableFollowsTheSharedTwisterFromTheSeed)
{
    VegetationLayer* layer = VegetationLayer::Create();
    ASSERT_NE(layer, nullptr);
    layer->BuildVariationMap();
    // Takes cosine, sine, x offset and z offset from the first entry, which is laid out as a 4 × 4
    // matrix.
    const Vec4 first(layer->variationTable[0], layer->variationTable[2], layer->variationTable[12],
                     layer->variationTable[14]);
    // The first output of the twister for seed 0 is about 0.548814 of its range, and 360 ×
    // 0.548814 = 197.573 degrees. The second, 0.592845, gives (16 × 0.592845 - 8) × 0.5 = 0.742757
    // for x.
    EXPECT_NEAR(Degrees(first.y, first.x), 197.5729f, 2e-3f);
    EXPECT_NEAR(first.z, 0.742757f, 1e-5f);
    EXPECT_NEAR(first.w, 1.721515f, 1e-5f);

    // Column by column, five draws an entry: θ, x offset, z offset, s, c.
    std::mt19937 reference(0);
    for (int i = 0; i < 16; ++i)
    {
        for (int j = 0; j < 16; ++j)
        {
            // The draws run along j while the storage runs along i: the second entry drawn is (0,
            // 1) and starts at float 256, not at 16.
            const float* e = &layer->variationTable[size_t(j * 16 + i) * 16];
            const float theta = Draw(reference, 0.0f, 360.0f);
            // Drawn over the full density of 8 and then halved, so an instance strays at most 4
            // from its cell's point. Drawing from -4 … 4 directly could round differently and fail
            // the exact comparison.
            const float x = Draw(reference, -8.0f, 8.0f) * 0.5f;
            const float z = Draw(reference, -8.0f, 8.0f) * 0.5f;
            const float s = Draw(reference, 0.0f, 1.0f);
            const float c = Draw(reference, 0.0f, 1.0f);
            ASSERT_NEAR(e[0], std::cos(theta * 0.017453292f), 1e-5f) << i << "," << j;
            ASSERT_EQ(e[12], x);
            ASSERT_EQ(e[14], z);
            // The fourth column is not needed for a rotation and an offset, so it carries the
            // variation: float 15 sets scale, floats 3 and 7 colour.
            ASSERT_EQ(e[15], s);
            ASSERT_EQ(e[3], c);
            ASSERT_EQ(e[7], c);
        }
    }
    // The shared generator goes on from there.
    EXPECT_EQ(Math::Random(0.0f, 1.0f), Unit(reference));

    // Cell (0, -8) uses entry (0, 0); cells 16 apart share their entry.
    const Mat4 m = layer->GetInstanceMatrix(0, -8);
    // Cell 0 adds nothing to the x offset, while cell -8 at 8 units a cell adds -64 to z.
    EXPECT_NEAR(m[3].x, 0.742757f, 1e-5f);
    EXPECT_NEAR(m[3].z, -64.0f + 1.721515f, 1e-4f);
    const Vec3 scale = layer->GetInstanceScale(0, -8);
    // With the default scale range, a table value of 0 … 1 becomes a factor of 0.75 … 1.25.
    EXPECT_NEAR(scale.x, 0.75f + 0.5f * layer->variationTable[15], 1e-6f);
    EXPECT_EQ(layer->GetInstanceColor(16, 8).x, layer->GetInstanceColor(0, -8).x);
    // The entry is found from x and z + 8, each wrapped into 0 … 15. Negative cells must wrap
    // upwards: -1 becomes 15, and -9 + 8 = -1 becomes 15 too.
    EXPECT_EQ(layer->GetInstanceColor(-1, -9).w, layer->variationTable[(15 * 16 + 15) * 16 + 15]);
    const Mat4 far = layer->GetInstanceMatrix(16, -8);
    // Cells 16 apart share rotation and offset but stand 16 × 8 = 128 units from each other.
    EXPECT_NEAR(far[3].x - m[3].x, 128.0f, 1e-4f);
    EXPECT_EQ(far[0].x, m[0].x);
}

TEST_F(VegetationLayerTest, SeedAndDensityChangesEmptyTheTableAndBadDensitiesAreRefused)
{
    VegetationLayer* layer = VegetationLayer::Create();
    ASSERT_NE(layer, nullptr);
    layer->BuildVariationMap();
    // The seed is 0 already, so the table stays. The density setter below differs: it empties the
    // table even when given the value it has.
    layer->SetSeed(0);
    EXPECT_FALSE(layer->variationTable.empty());
    layer->SetSeed(5);
    EXPECT_TRUE(layer->variationTable.empty());
    layer->BuildVariationMap();
    layer->SetDensity(8.0f);
    EXPECT_TRUE(layer->variationTable.empty());
    layer->BuildVariationMap();
    // Zero, negative, NaN and infinite densities would break the division into cells. A refused
    // value leaves the old density and the table in place.
    for (float bad : {0.0f, -2.0f, std::nanf(""), INFINITY})
    {
        layer->SetDensity(bad);
        EXPECT_EQ(layer->GetDensity(), 8.0f) << bad;
        EXPECT_FALSE(layer->variationTable.empty()) << bad;
    }

    // A layer with collision gets its new table at once, never from a query.
    VegetationLayer* trees = TreeLayer();
    ASSERT_NE(trees, nullptr);
    trees->SetSeed(9);
    EXPECT_FALSE(trees->variationTable.empty());
    trees->SetDensity(4.0f);
    EXPECT_FALSE(trees->variationTable.empty());
}

// Integer coordinates name a grid point and floating ones a world position, so the type of the
// arguments chooses the overload.
TEST_F(VegetationLayerTest, VisibilityActsOnOneBitOfOneGridPointInsideTheGrid)
{
    VegetationLayer* a = VegetationLayer::Create();
    VegetationLayer* b = VegetationLayer::Create();
    ASSERT_TRUE(a != nullptr && b != nullptr);
    b->SetVisibility(5, 6, true);
    a->SetVisibility(5, 6, true);
    a->SetVisibility(5, 6, false);
    EXPECT_FALSE(a->GetVisibility(5, 6));
    EXPECT_TRUE(b->GetVisibility(5, 6));
    // Layer b owns bit 1, so clearing bit 0 for layer a leaves the value 2 at row 6, column 5,
    // which is element 6 × 64 + 5 = 389.
    EXPECT_EQ(terrain->vegetationMapPixels[6 * 64 + 5], 2u);
    EXPECT_TRUE(terrain->vegetationVisibilityChanged);

    // World positions go to the nearest grid point (point c at c − 32).
    a->SetVisibility(-26.6f, -25.4f, true);
    // -26.6 + 32 = 5.4 goes to column 5 and -25.4 + 32 = 6.6 to row 7. The read below reaches the
    // same point from its other side: 4.6 and 7.4.
    EXPECT_TRUE(a->GetVisibility(5, 7));
    EXPECT_TRUE(a->GetVisibility(-27.4f, -24.6f));
    EXPECT_EQ(a->GetInstancePoint(0.0f, 0.0f).x, 32);

    // Points off the grid are refused, one coordinate at a time: column 64
    // of row 0 is not column 0 of row 1.
    terrain->vegetationVisibilityChanged = false;
    // The whole map is kept for comparison, so a write that landed on a wrong point would show as
    // well.
    const std::vector<uint32_t> before = terrain->vegetationMapPixels;
    const int outside[][2] = {{64, 0}, {-1, 1}, {0, 64}, {0, -1}, {70000, 0}};
    for (const auto& p : outside)
    {
        a->SetVisibility(p[0], p[1], true);
        EXPECT_FALSE(a->GetVisibility(p[0], p[1])) << p[0] << "," << p[1];
    }
    // The world position 100 would be column 132, so the floating overload has to refuse it too.
    a->SetVisibility(100.0f, 0.0f, true);
    EXPECT_EQ(terrain->vegetationMapPixels, before);
    EXPECT_FALSE(terrain->vegetationVisibilityChanged);
}

// A layer's bit follows its index. When a layer leaves, the bits above it shift down by one at
// every point, or the later layers would read their neighbours' masks.
TEST_F(VegetationLayerTest, DestroyingALayerMovesTheLaterBitsDownAndClearsTheVacatedOne)
{
    VegetationLayer* layers[3];
    for (VegetationLayer*& layer : layers) layer = VegetationLayer::Create();
    ASSERT_TRUE(layers[0] != nullptr && layers[1] != nullptr && layers[2] != nullptr);
    layers[0]->SetVisibility(1, 1, true);
    layers[1]->SetVisibility(2, 2, true);
    layers[2]->SetVisibility(3, 3, true);
    // Point (3, 3) held 4, the bit of layer 2. That layer is now number 1, so the point must hold
    // 2.
    layers[1]->Release();
    EXPECT_EQ(terrain->CountVegetationLayers(), 2);
    EXPECT_EQ(layers[2]->layerIndex, 1);
    EXPECT_TRUE(layers[2]->GetVisibility(3, 3));
    // Point (2, 2) belonged to the layer that ended; its bit must not pass to the one that takes
    // over its index.
    EXPECT_FALSE(layers[2]->GetVisibility(2, 2));
    EXPECT_TRUE(layers[0]->GetVisibility(1, 1));
    // Bit 2 is nobody's now: no later layer inherits its points.
    EXPECT_EQ(terrain->vegetationMapPixels[3 * 64 + 3], 2u);
    VegetationLayer* next = VegetationLayer::Create();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->layerIndex, 2);
    EXPECT_FALSE(next->GetVisibility(3, 3));
    // The texture copy follows the masks.
    std::vector<uint32_t> texels(64 * 64);
    terrain->GetVegetationMap()->GetPixels(texels.data());
    EXPECT_EQ(texels[3 * 64 + 3], 2u);
}

// With motion blur on, the outlines of a layer's instance shapes carry the
// layer's matrix of the previous frame, as every batched entity's do.
TEST_F(VegetationLayerTest, ShapeOutlinesRecordThePreviousMatrixForMotionBlur)
{
    VegetationLayer* layer = TreeLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->shape, nullptr);
    Camera* camera = Keep(Camera::Create());
    ASSERT_NE(camera, nullptr);
    camera->SetMotionBlurMode(true);
    // An identity matrix moved to (3, 4, 5) is easy to recognise among the floats the batch
    // collects.
    layer->prevmat = Mat4();
    layer->prevmat[3] = Vec4(3.0f, 4.0f, 5.0f, 1.0f);
    layer->DrawShape(camera);
    Batch* batch = layer->shape->GetDebugSurface(1)->batches[0];
    ASSERT_NE(batch, nullptr);
    // The outlines are drawn a whole tile at a time, tileSize cells on each side.
    ASSERT_EQ(batch->count, layer->tileSize * layer->tileSize);
    EXPECT_TRUE(batch->HasPreviousMatrices());
    ASSERT_GE(batch->previousmatrices.size(), size_t(batch->count) * 16u);
    // Looks at the last instance's matrix, so that a list filled for the first instance alone
    // would fail. Floats 12 to 15 of it are the translation row.
    const size_t last = size_t(batch->count - 1) * 16u;
    EXPECT_EQ(std::vector<float>(batch->previousmatrices.begin() + last + 12, batch->previousmatrices.begin() + last + 16),
              (std::vector<float>{3.0f, 4.0f, 5.0f, 1.0f}));
    // No render follows to use up the batch, so it is emptied here and dropped from the camera's
    // list.
    batch->Reset();
    camera->batches.clear();
}

// GetInstancesInAABB tests masks and limits for each instance, while HasInstanceInAABB goes by
// bounds and may say yes where the other finds none.
TEST_F(VegetationLayerTest, BoxQueriesFindTheExistingInstancesNearABox)
{
    VegetationLayer* layer = TreeLayer();
    ASSERT_NE(layer, nullptr);
    const Mat4 m = layer->GetInstanceMatrix(1, 1);
    const Vec3 at = Origin(m);
    const AABB box(at - Vec3(0.2f, 0.0f, 0.2f), at + Vec3(0.2f, 1.0f, 0.2f));
    std::vector<Mat4> found;
    EXPECT_TRUE(layer->HasInstanceInAABB(box, 0.1f));
    EXPECT_EQ(layer->GetInstancesInAABB(box, found, 0.1f), 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0][3].x, m[3].x);
    // The vector is not cleared first.
    EXPECT_EQ(layer->GetInstancesInAABB(box, found, 0.1f), 1);
    // The result counts the instances added by this call, 1, and not the 2 now in the vector.
    EXPECT_EQ(found.size(), 2u);

    // A hidden point, a height outside the limits: no instance, though the
    // bounds alone may still say yes.
    const iVec2 point = layer->GetInstancePoint(at.x, at.z);
    // The y of a grid point is its z row.
    layer->SetVisibility(point.x, point.y, false);
    found.clear();
    EXPECT_EQ(layer->GetInstancesInAABB(box, found, 0.1f), 0);
    EXPECT_TRUE(layer->HasInstanceInAABB(box, 0.1f));
    layer->SetVisibility(point.x, point.y, true);
    // The ground is at height 0. A lower limit of 0.02 refuses it and one of 0.01 does not, so the
    // check allows a small tolerance.
    layer->SetHeightConstraints(0.02f, 10.0f);
    EXPECT_EQ(layer->GetInstancesInAABB(box, found, 0.1f), 0);
    layer->SetHeightConstraints(0.01f, 10.0f);
    EXPECT_EQ(layer->GetInstancesInAABB(box, found, 0.1f), 1);

    // Instances past the terrain's edge have no mask of their own.
    const Vec3 edge = Origin(layer->GetInstanceMatrix(5, 0));
    // Cell 5 is centred at 40 and the terrain ends at 32. The offset of up to 4 depends on the
    // seed, so the test makes sure the instance really is outside.
    ASSERT_GT(edge.x, 33.0f);
    found.clear();
    EXPECT_EQ(layer->GetInstancesInAABB(AABB(edge - Vec3(0.1f, 0, 0.1f), edge + Vec3(0.1f, 1, 0.1f)), found, 0.1f),
              0);
}

// A view distance of 1e9 alone would mean 2.5e8 cells a side, whose square is far beyond 32 bits.
// Clipping the grid to the terrain keeps the count small at any distance.
TEST_F(VegetationLayerTest, CullGridAndCpuCountUseCappedSixtyFourBitCounts)
{
    VegetationLayer* layer = TreeLayer();
    ASSERT_NE(layer, nullptr);
    // Inside the terrain the grid is the view's: ⌈2 × 16 / 8⌉ cells a side,
    // centred on the camera's cell.
    layer->SetViewDistance(16.0f);
    VegetationLayer::CullGrid grid = layer->GetCullGrid(Vec3(0, 0, 0));
    EXPECT_EQ(grid.cellResolution, 4);
    EXPECT_EQ(grid.offset.x, -2);
    EXPECT_EQ(grid.offset.y, -2);
    EXPECT_EQ(grid.cells, 16);
    grid = layer->GetCullGrid(Vec3(8, 0, 8));
    // The camera at 8 is in cell 1, and half of the 4 cells lie before it: 1 - 2 = -1.
    EXPECT_EQ(grid.offset.x, -1);
    // Past the edge it keeps the cells over the terrain (cells −6 … 6 hold
    // its instances), whatever the view distance; far off, none.
    grid = layer->GetCullGrid(Vec3(48, 0, -16));
    // Cell 6 less half the grid is 4, and z gives -2 - 2 = -4.
    EXPECT_EQ(grid.offset.x, 4);
    EXPECT_EQ(grid.offset.y, -4);
    EXPECT_EQ(grid.cellResolution, 4);
    for (const float distance : {100.0f, 1e4f, 1e6f, 1e9f})
    {
        layer->SetViewDistance(distance);
        grid = layer->GetCullGrid(Vec3(8, 0, 8));
        EXPECT_EQ(grid.offset.x, -6) << distance;
        EXPECT_EQ(grid.offset.y, -6) << distance;
        // Cells -6 to 6 are 13 a side, 169 in all.
        EXPECT_EQ(grid.cellResolution, 13) << distance;
        EXPECT_EQ(grid.cells, 169) << distance;
    }
    layer->SetViewDistance(16.0f);
    // The view around cell 125 does not touch the terrain's cells.
    EXPECT_EQ(layer->GetCullGrid(Vec3(1000, 0, 0)).cells, 0);
    layer->SetViewDistance(100.0f);

    // The 64-wide terrain holds 8 × 8 cells whose instances stand on it; the
    // whole view sees them all.
    const int64_t all = layer->CountInstances(Vec3(0, 0, 0), Vec2(0.0f, 1000.0f), {}, 1 << 20);
    // Offsets reach 4 units, so cells -4 … 4 at most can have an instance on the ground, which
    // gives the upper bound 9 × 9 = 81. The lower bound leaves room for the edge cells that stray
    // off.
    EXPECT_GE(all, 36);
    EXPECT_LE(all, 81);
    // The last argument caps the result.
    EXPECT_EQ(layer->CountInstances(Vec3(0, 0, 0), Vec2(0.0f, 1000.0f), {}, 10), 10);
    // A plane whose front holds everything culls every instance.
    const std::vector<Plane> away = {Plane(0.0f, 1.0f, 0.0f, 100.0f)};
    EXPECT_EQ(layer->CountInstances(Vec3(0, 0, 0), Vec2(0.0f, 1000.0f), away, 1 << 20), 0);
}

TEST_F(VegetationLayerTest, CollectedFacesArePlacedTemplatesWithUnitNormals)
{
    VegetationLayer* layer = TreeLayer();
    ASSERT_NE(layer, nullptr);
    // Equal limits give all instances the same scale of 3, whatever the table holds.
    layer->SetScale(3.0f, 3.0f);
    const size_t nv = layer->templateVertices.size() / 3;
    const size_t nf = layer->templateNormals.size() / 3;
    ASSERT_GT(nf, 0u);
    // Two neighbouring cells in one box.
    const Vec3 a = Origin(layer->GetInstanceMatrix(0, 0));
    const Vec3 b = Origin(layer->GetInstanceMatrix(1, 0));
    AABB box(Vec3(std::min(a.x, b.x), 0.0f, std::min(a.z, b.z)), Vec3(std::max(a.x, b.x), 1.0f, std::max(a.z, b.z)));
    UserMeshFaces faces;
    const int count = layer->CollectFaces(box, nullptr, faces);
    ASSERT_GE(count, int(2 * nf));
    // Faces arrive as whole instances, so the count is a multiple of the template's, at least two
    // of them for the two cells in the box.
    ASSERT_EQ(count % int(nf), 0);
    const int* first = &faces.records[0];
    // A face record is nine ints, so the second instance starts after nf records.
    const int* second = &faces.records[nf * 9];
    // Each instance appends its nv vertices and then its nf normals to one shared array. The slots
    // that index this array therefore shift by nv + nf from one instance to the next, while slots
    // 3 and 8 do not point into it.
    for (int n : {0, 1, 2, 4, 5, 6, 7}) EXPECT_EQ(second[n], first[n] + int(nv + nf));
    EXPECT_EQ(second[3], 0);
    EXPECT_EQ(second[8], 1);
    // The first normal comes right after the first instance's vertices.
    const float* normal = &faces.vertices[nv * 3];
    EXPECT_NEAR(std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]), 1.0f, 1e-5f);

    // Between instances, nothing; a body whose type does not meet the
    // layer's, nothing.
    const AABB empty(Vec3(a.x + 3.0f, 0.0f, a.z + 3.5f), Vec3(a.x + 3.1f, 0.1f, a.z + 3.6f));
    std::vector<Mat4> near;
    // Whether this box is really empty depends on the random offsets, so the check runs when the
    // instance query agrees that it is.
    if (layer->GetInstancesInAABB(empty, near, 0.1f) == 0)
    {
        EXPECT_EQ(layer->CollectFaces(empty, nullptr, faces), 0);
    }
    Pivot* body = Keep(Pivot::Create());
    body->SetCollisionType(Collision::Prop);
    layer->SetCollisionType(Collision::Character + 20);
    // No response is set yet between the two types, so the same box yields nothing for this body.
    EXPECT_EQ(layer->CollectFaces(box, body, faces), 0);
    PhysicsDriver::GetCurrent()->SetCollisionResponse(Collision::Character + 20, Collision::Prop, Collision::Collide);
    EXPECT_EQ(layer->CollectFaces(box, body, faces), count);
    // The response table belongs to the physics driver and not to the layer, so the pair is set
    // back.
    PhysicsDriver::GetCurrent()->SetCollisionResponse(Collision::Character + 20, Collision::Prop, Collision::None);
}

// Bullet may ask one shape for triangles from several threads. Each query must collect into
// storage of its own, or the faces of one box would turn up in the answer for the other.
TEST_F(VegetationLayerTest, TwoQueriesAtOnceGetIndependentFaces)
{
    VegetationLayer* layer = TreeLayer();
    ASSERT_NE(layer, nullptr);
    BulletShape* collision = dynamic_cast<BulletShape*>(layer->Entity::shape);
    ASSERT_NE(collision, nullptr);
    EXPECT_EQ(collision->kind, Shape::UserMeshKind);
    BulletShape::Collision mesh = collision->GetCollision(Vec3(1, 1, 1), 0);
    ASSERT_NE(mesh, nullptr);
    // The raw pointer is valid as long as mesh holds the collision object, which is until the end
    // of the test.
    btConcaveShape* concave = static_cast<btConcaveShape*>(mesh.get());
    const Vec3 a = Origin(layer->GetInstanceMatrix(-1, -1));
    const Vec3 b = Origin(layer->GetInstanceMatrix(2, 1));
    const btVector3 lo0(a.x - 0.3f, 0.0f, a.z - 0.3f), hi0(a.x + 0.3f, 1.0f, a.z + 0.3f);
    const btVector3 lo1(b.x - 0.3f, 0.0f, b.z - 0.3f), hi1(b.x + 0.3f, 1.0f, b.z + 0.3f);
    // The answers of undisturbed queries are the reference for the threaded ones.
    Triangles alone0, alone1;
    concave->processAllTriangles(&alone0, lo0, hi0);
    concave->processAllTriangles(&alone1, lo1, hi1);
    ASSERT_FALSE(alone0.corners.empty());
    ASSERT_FALSE(alone1.corners.empty());
    // Were both answers equal, a mix-up between the threads could not be seen.
    ASSERT_NE(alone0.corners, alone1.corners);
    for (int round = 0; round < 20; ++round)
    {
        Triangles together0, together1;
        std::thread first([&] {
            // Each round compares the last of 20 queries a thread; the earlier ones keep both
            // threads busy so that they overlap.
            for (int i = 0; i < 20; ++i)
            {
                together0.corners.clear();
                concave->processAllTriangles(&together0, lo0, hi0);
            }
        });
        std::thread second([&] {
            for (int i = 0; i < 20; ++i)
            {
                together1.corners.clear();
                concave->processAllTriangles(&together1, lo1, hi1);
            }
        });
        first.join();
        second.join();
        // Compared after both joins, since the threads write to these lists until then.
        ASSERT_EQ(together0.corners, alone0.corners);
        ASSERT_EQ(together1.corners, alone1.corners);
    }
}

// The same drop is made with the pair colliding, not colliding, and colliding with larger trees.
TEST_F(VegetationLayerTest, ASphereStopsOnATreeAndPassesWhenTheResponseTableSaysNo)
{
    VegetationLayer* layer = TreeLayer();
    ASSERT_NE(layer, nullptr);
    const int treetype = 40;
    layer->SetCollisionType(treetype);
    const Mat4 m = layer->GetInstanceMatrix(1, 1);
    const float top = 4.0f * layer->GetInstanceScale(1, 1).y;
    // Releases a ball 4 units above the given height. The sphere's radius is 0.5, so a ball at
    // rest has its centre half a unit above what carries it.
    auto drop = [&](float x, float z, float height) {
        Pivot* ball = Keep(Pivot::Create());
        Shape* shape = Shape::Sphere();
        ball->SetShape(shape);
        shape->Release();
        ball->SetCollisionType(Collision::Prop);
        ball->SetPosition(x, height + 4.0f, z);
        ball->SetMass(1);
        return ball;
    };
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    ASSERT_NE(driver, nullptr);
    driver->SetCollisionResponse(treetype, Collision::Prop, Collision::Collide);
    Pivot* stopped = drop(m[3].x, m[3].z, top);
    // 120 steps of 1/60 s are two seconds; the ball that falls to the ground gets three.
    Steps(120);
    EXPECT_NEAR(stopped->GetPosition(true).y, top + 0.5f, 0.1f);
    driver->SetCollisionResponse(treetype, Collision::Prop, Collision::None);
    Pivot* through = drop(m[3].x, m[3].z, top);
    // The first ball loses its support as well and is on the same line, so it is hidden to keep
    // out of the second one's way.
    stopped->Hide();
    Steps(180);
    // Through the tree onto the terrain (scene) under it.
    EXPECT_NEAR(through->GetPosition(true).y, 0.5f, 0.1f);

    // Trees three times the model's size: the collision reaches their tops.
    through->Hide();
    driver->SetCollisionResponse(treetype, Collision::Prop, Collision::Collide);
    layer->SetScale(3.0f, 3.0f);
    // The scale of 3 puts the top of the 4-unit tree at 12.
    Pivot* tall = drop(m[3].x, m[3].z, 12.0f);
    Steps(120);
    EXPECT_NEAR(tall->GetPosition(true).y, 12.5f, 0.1f);
    driver->SetCollisionResponse(treetype, Collision::Prop, Collision::None);
}

// The closest flag changes more than the choice of hit: a nearest hit is given in world space, and
// any hit stays in the space of the instance whose matrix comes with it.
TEST_F(VegetationLayerTest, TheNearestHitComesInWorldSpaceAndAnyHitInTheInstancesSpace)
{
    VegetationLayer* layer = TreeLayer();
    ASSERT_NE(layer, nullptr);
    const Mat4 m = layer->GetInstanceMatrix(1, 1);
    const float top = 4.0f * layer->GetInstanceScale(1, 1).y;
    const Vec3 p0(m[3].x + 0.05f, 50.0f, m[3].z - 0.05f), p1(m[3].x + 0.05f, -50.0f, m[3].z - 0.05f);
    PickInfo nearest;
    ASSERT_TRUE(layer->Pick(p0, p1, &nearest, 0.0f, true));
    EXPECT_EQ(nearest.entity, layer);
    EXPECT_NEAR(nearest.position.x, p0.x, 1e-3f);
    EXPECT_NEAR(nearest.position.y, top, 1e-3f);
    EXPECT_NEAR(nearest.position.z, p0.z, 1e-3f);
    EXPECT_NEAR(nearest.normal.y, 1.0f, 1e-3f);
    // The matrix tells which instance was hit, since the entity is the whole layer.
    EXPECT_EQ(nearest.mat[3].x, m[3].x);

    // Any hit: the top or the bottom face of the box, as the instance's
    // matrix sees it; that matrix takes it back to the segment.
    PickInfo any;
    ASSERT_TRUE(layer->Pick(p0, p1, &any, 0.0f, false));
    EXPECT_EQ(any.entity, layer);
    EXPECT_EQ(any.mat[3].x, m[3].x);
    // Takes the world point from the identity space into that of the instance, where the hit is
    // reported.
    const Vec3 topface = Transform::Point(Vec3(p0.x, top, p0.z), Mat4(), m);
    const Vec3 bottomface = Transform::Point(Vec3(p0.x, 0.0f, p0.z), Mat4(), m);
    // The search may end at the first face it meets, so both faces crossed by the segment are
    // right answers. For the same reason the normal is compared without its sign.
    const bool onface = any.position.DistanceToPoint(topface) < 1e-3f || any.position.DistanceToPoint(bottomface) < 1e-3f;
    EXPECT_TRUE(onface) << any.position.x << " " << any.position.y << " " << any.position.z;
    EXPECT_NEAR(std::fabs(any.normal.y), 1.0f, 1e-3f);

    // The layer's physics body answers no ray of the physics library.
    PickInfo ray;
    // Rays reach the instances through the layer's own Pick, so the tree is not reported twice.
    EXPECT_FALSE(layer->Entity::shape->Pick(p0, p1, ray, Vec3(0, 0, 0), true));
    // A segment across half the world visits only the cells over the terrain.
    EXPECT_TRUE(layer->Pick(Vec3(-1e7f, 0.5f, m[3].z), Vec3(1e7f, 0.5f, m[3].z), &ray, 0.0f, true));
    EXPECT_EQ(ray.entity, layer);
    // The world's pick finds the tree above the terrain.
    PickInfo pick;
    ASSERT_TRUE(world->Pick(p0, p1, &pick, 0.0f, true));
    EXPECT_EQ(pick.entity, layer);
    EXPECT_NEAR(pick.position.y, top, 1e-3f);
    // A filter that does not meet the layer's type, or a layer with no
    // model, finds nothing.
    EXPECT_FALSE(layer->Pick(p0, p1, &pick, 0.0f, true, false, Collision::Prop));
    VegetationLayer* bare = VegetationLayer::Create();
    ASSERT_NE(bare, nullptr);
    // The cast selects the overload taking a model, beside the one that takes a path.
    bare->SetModel(static_cast<Model*>(nullptr));
    EXPECT_TRUE(bare->surfaces.empty());
    EXPECT_FALSE(bare->Pick(p0, p1, &pick, 0.0f, true));
}

// The layer works on its own copy of the model, and setting a model again must replace all that
// was built from the first.
TEST_F(VegetationLayerTest, ASecondModelReplacesTheCopyAndTheTerrainTakesItsLayersAlong)
{
    VegetationLayer* layer = TreeLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_FALSE(layer->surfaces.empty());
    Model* copy = layer->model;
    ASSERT_NE(copy, nullptr);
    // Hidden and in a world of its own, the copy does not show up in the scene as an extra tree.
    EXPECT_TRUE(copy->Hidden());
    EXPECT_EQ(copy->world, VegetationLayer::billboardWorld);
    EXPECT_NEAR(layer->modelBounds.size.y, 4.0f, 1e-4f);
    EXPECT_NEAR(layer->localModelBounds.center.x, 0.0f, 1e-5f);
    const std::vector<int> faces = layer->templateFaces;
    layer->SetModel(tree);
    EXPECT_NE(layer->model, nullptr);
    // The same model gives the same list. Faces appended to the old ones would make it longer.
    EXPECT_EQ(layer->templateFaces, faces);
    // A path that does not load returns false and leaves the current model's surfaces in use.
    EXPECT_FALSE(layer->SetModel(std::string("Models/missing.mdl")));
    EXPECT_FALSE(layer->surfaces.empty());
    // The world's end takes the terrain, which takes its layers.
}

TEST_F(VegetationLayerTest, StoredMapsBillboardTexturesAndTheCollisionBoxFollowTheirSetters)
{
    VegetationLayer* layer = VegetationLayer::Create();
    ASSERT_NE(layer, nullptr);
    // The scene loader writes a stored map into the texture, then reads it.
    std::vector<uint32_t> stored(64 * 64, 0u);
    // Row 10, column 9, with bit 0 for the first layer. The swapped point is read as well, to
    // catch a transposed map.
    stored[10 * 64 + 9] = 1u;
    terrain->GetVegetationMap()->SetPixels(stored.data());
    // The four zeros do not limit the read to the origin: point (9, 10) is taken over too.
    terrain->UpdateVegetationMap(0, 0, 0, 0);
    EXPECT_TRUE(layer->GetVisibility(9, 10));
    EXPECT_FALSE(layer->GetVisibility(10, 9));

    // The layer takes over the caller's reference; out-of-range slots are
    // refused.
    Texture* texture = Texture::Create(4, 4);
    ASSERT_NE(texture, nullptr);
    layer->SetBillboardTexture(texture, 4);
    EXPECT_EQ(layer->GetBillboardTexture(4), texture);
    EXPECT_EQ(layer->GetBillboardTexture(0), nullptr);
    layer->SetBillboardTexture(texture, 4);
    // Creation gives one reference and the layer now owns it, so the test neither keeps nor
    // releases the texture. Setting the same texture again must not change the count.
    EXPECT_EQ(texture->GetRefCount(), 1);
    layer->SetBillboardTexture(texture, 6);
    layer->SetBillboardTexture(texture, -1);
    EXPECT_EQ(layer->GetBillboardTexture(6), nullptr);

    // Without a model a scale range builds no collision; with one, the box
    // grows with the largest scale.
    layer->SetScale(1.0f, 2.0f);
    EXPECT_EQ(layer->Entity::shape, nullptr);
    layer->SetModel(tree);
    ASSERT_NE(layer->Entity::shape, nullptr);
    const float before = layer->Entity::shape->bounds.max.x;
    layer->SetScale(1.0f, 4.0f);
    ASSERT_NE(layer->Entity::shape, nullptr);
    // The margin at the edge is the largest scale times the model's radius, so going from 2 to 4
    // adds two radii.
    EXPECT_NEAR(layer->Entity::shape->bounds.max.x - before, 2.0f * layer->modelBounds.radius, 1e-3f);
    // The tallest instance is the model four times over on the highest ground.
    EXPECT_GE(layer->Entity::shape->bounds.max.y, 1.0f + 4.0f * 4.0f - 1e-3f);

    // The terrain's scale moves its edges and its highest ground: the box
    // follows.
    const float reach = 4.0f * layer->modelBounds.radius;
    terrain->SetScale(2.0f, 10.0f, 3.0f);
    ASSERT_NE(layer->Entity::shape, nullptr);
    // 64 samples at 2 units are 128 wide, 64 on each side of the centre; in z, 64 × 3 / 2 = 96.
    // The tree's reach comes on top.
    EXPECT_NEAR(layer->Entity::shape->bounds.max.x, 64.0f + reach, 1e-3f);
    EXPECT_NEAR(layer->Entity::shape->bounds.min.z, -96.0f - reach, 1e-3f);
    // The highest ground is now 10 and the tallest tree 16, so the box must reach 26.
    EXPECT_GE(layer->Entity::shape->bounds.max.y, 10.0f + 4.0f * 4.0f - 1e-3f);
}

TEST_F(VegetationLayerTest, EveryQueryOfALayerWithoutItsTableBuildsItFirst)
{
    // Cell (0, 0) uses entry (0, 8): its floats start at (8 × 16 + 0) × 16.
    const size_t e = (8 * 16 + 0) * 16;
    const AABB box(Vec3(-6, -1, -6), Vec3(6, 10, 6));
    struct Query
    {
        const char* name;
        std::function<void(VegetationLayer*)> ask;
    };
    // The first three check the answer against the table built during the call; the others matter
    // for building it at all.
    const std::vector<Query> queries = {
        {"matrix",
         [&](VegetationLayer* l) {
             const Mat4 m = l->GetInstanceMatrix(0, 0);
             // Cell 0 lies at x = 0, so the translation is the table's offset alone.
             EXPECT_EQ(m[3].x, l->variationTable[e + 12]);
         }},
        {"scale",
         [&](VegetationLayer* l) {
             const Vec3 s = l->GetInstanceScale(0, 0);
             EXPECT_FLOAT_EQ(s.x, 0.75f + 0.5f * l->variationTable[e + 15]);
         }},
        {"colour",
         [&](VegetationLayer* l) {
             const Vec4 c = l->GetInstanceColor(0, 0);
             EXPECT_EQ(c.x, l->variationTable[e + 3]);
             EXPECT_EQ(c.w, l->variationTable[e + 15]);
         }},
        {"box", [&](VegetationLayer* l) { l->HasInstanceInAABB(box, 0.1f); }},
        {"instances",
         [&](VegetationLayer* l) {
             std::vector<Mat4> found;
             l->GetInstancesInAABB(box, found, 0.1f);
         }},
        {"pick",
         [&](VegetationLayer* l) {
             PickInfo info;
             l->Pick(Vec3(0, 50, 0), Vec3(0, -50, 0), &info, 0.0f, true);
         }},
    };
    for (const Query& q : queries)
    {
        SCOPED_TRACE(q.name);
        // A new layer for each query, because a table built by one would serve the next.
        VegetationLayer* layer = VegetationLayer::Create();
        ASSERT_NE(layer, nullptr);
        // The layer gets masks but no model, so nothing has built its table before the query.
        for (int x = 0; x < 64; ++x)
            for (int z = 0; z < 64; ++z) layer->SetVisibility(x, z, true);
        ASSERT_TRUE(layer->variationTable.empty());
        q.ask(layer);
        // 16 × 16 entries of 16 floats, 4096 in all.
        EXPECT_EQ(layer->variationTable.size(), size_t(16 * 16 * 16));
    }
}
