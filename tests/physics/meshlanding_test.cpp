// Bodies let go over the triangle grounds a level is made of: meshes of fine
// and coarse cells wound either way, the ridge of a hill and the terrain.
// Every ground of a table lies in one world, side by side, and every body
// is let go at once over its own ground, far enough from the others to meet
// nothing but it. None may end under its ground: a body lost through a
// triangle falls on for ever.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "math/math.h"
#include "physics/collision.h"
#include "physics/physicsdriver.h"
#include "physics/shape.h"
#include "physicsfixture.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    // A square of ground ±Half about its centre: a mesh of square cells
    // (each split along a diagonal) or the terrain (cell 0, its samples a
    // unit apart), flat or rising to a ridge along z through its centre,
    // its top there at y = 0. Wound the other way a mesh's triangles face
    // down.
    struct Ground
    {
        const char* name;
        float cell;
        bool downward;
        float slope;   // of the ridge's sides
    };

    constexpr float Half = 20.0f;

    float HeightAt(const Ground& ground, float x) { return -ground.slope * std::fabs(x); }

    // A ridge's sides as a mesh of the ground's cells; a flat ground is the
    // fixture's flat mesh.
    Shape* MeshGround(const Ground& ground)
    {
        if (ground.slope == 0) return FlatMesh(Half, ground.cell, ground.downward);
        std::vector<float> positions;
        std::vector<int> corners;
        const int cells = int(std::lround(2.0f * Half / ground.cell));
        const int row = cells + 1;
        for (int j = 0; j <= cells; ++j)
            for (int i = 0; i <= cells; ++i)
            {
                const float x = -Half + ground.cell * float(i), z = -Half + ground.cell * float(j);
                positions.insert(positions.end(), {x, HeightAt(ground, x), z});
            }
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i)
            {
                const int a = j * row + i, b = a + row, c = a + row + 1, d = a + 1;
                if (ground.downward)
                    corners.insert(corners.end(), {a, c, b, a, d, c});
                else
                    corners.insert(corners.end(), {a, b, c, a, c, d});
            }
        return PhysicsDriver::GetCurrent()->PolyMesh(positions, corners, nullptr);
    }

    // The terrain's heights lie 0 to 100 above its body: the ground's top
    // stands Lift above its lowest.
    constexpr float Lift = 50.0f;

    Shape* TerrainGround(const Ground& ground)
    {
        const int resolution = int(2.0f * Half);
        std::vector<uint16_t> samples(size_t(resolution) * size_t(resolution));
        for (int z = 0; z < resolution; ++z)
            for (int x = 0; x < resolution; ++x)
            {
                const float height = Lift + HeightAt(ground, float(x) - Half);
                samples[size_t(z) * size_t(resolution) + size_t(x)] = uint16_t(std::lround(height / 100.0f * 65535.0f));
            }
        return PhysicsDriver::GetCurrent()->HeightfieldShape(resolution, samples.data(), 1.0f, 100.0f, 1.0f, 0);
    }

    // What is let go: its shape, how it is turned, where over the ground
    // (from the ground's centre) and how low its centre may come to rest
    // above the ground under it.
    struct Dropped
    {
        std::string name;
        std::function<Shape*()> make;
        Vec3 rotation;
        Vec3 at;
        float lowest;
    };

    // The wedge's origin lies on its slanted face.
    Shape* Wedge(float size)
    {
        const float h = size / 2.0f;
        return Shape::ConvexHull({-h, -h, -h, h, -h, -h, -h, h, -h, -h, -h, h, h, -h, h, -h, h, h});
    }

    class MeshLandingTest : public PhysicsTest
    {
    protected:
        struct Drop
        {
            const Ground* ground;
            Vec3 centre;   // the ground's
            std::string name;
            Vec3 from;
            float lowest;
            Pivot* pivot;
        };

        std::vector<Drop> drops;

        // Each ground of the table beside the last, and over each the bodies
        // given for it; then the steps, and every body is looked at.
        void LetGoOver(const std::vector<Ground>& grounds, const std::function<std::vector<Dropped>(const Ground&)>& over,
                       int steps)
        {
            std::vector<Shape*> shapes;
            for (size_t g = 0; g < grounds.size(); ++g)
            {
                const Ground& ground = grounds[g];
                const std::vector<Dropped> bodies = over(ground);
                const Vec3 centre(float(g) * (2.0f * Half + 10.0f), 0.0f, 0.0f);
                Pivot* floor = Pivot::Create();
                Shape* shape = ground.cell > 0 ? MeshGround(ground) : TerrainGround(ground);
                floor->SetShape(shape);
                shape->Release();
                floor->SetPosition(centre.x, ground.cell > 0 ? 0.0f : -Lift, centre.z);
                floor->SetCollisionType(Collision::Scene);
                for (const Dropped& body : bodies)
                {
                    shapes.push_back(body.make());
                    Pivot* pivot = Pivot::Create();
                    pivot->SetShape(shapes.back());
                    const Vec3 from = centre + body.at;
                    pivot->SetPosition(from.x, from.y, from.z);
                    pivot->SetRotation(body.rotation.x, body.rotation.y, body.rotation.z);
                    pivot->SetMass(1);
                    pivot->SetCollisionType(Collision::Prop);
                    drops.push_back(Drop{&ground, centre, body.name, body.at, body.lowest, pivot});
                }
            }
            for (Shape* shape : shapes) shape->Release();
            Steps(steps);
            for (const Drop& drop : drops)
            {
                std::ostringstream text;
                text << drop.name << " let go at (" << drop.from.x << ", " << drop.from.y << ", " << drop.from.z
                     << ") over " << drop.ground->name << (drop.ground->downward ? " wound downward" : "");
                SCOPED_TRACE(text.str());
                const Vec3 p = drop.pivot->GetPosition(true) - drop.centre;
                // One that tumbled over the ground's edge fell past it.
                if (std::fabs(p.x) > Half || std::fabs(p.z) > Half) continue;
                EXPECT_GE(p.y, HeightAt(*drop.ground, p.x) + drop.lowest - 0.1f);
            }
        }
    };
}

// Plates a unit wide and 0.005–0.04 thick, and hull tetrahedra as flat,
// set down on, or let go 1 to 9 units above (up to 21 units/s, many times
// their thickness a step), a mesh of two triangles and one of 2-unit cells,
// wound either way, and the terrain; some lie across an edge between two
// triangles. Past the middle of a plate a triangle's nearer side is the one
// underneath; once met from above, a plate is met from above while it lies
// there, and one that bounced and falls back is stopped where it touches.
TEST_F(MeshLandingTest, ThinPlatesStayOnMeshesOfEitherWindingAndOnTheTerrain)
{
    const std::vector<Ground> grounds = {{"a mesh of two triangles", 40, false, 0},
                                         {"a mesh of two triangles", 40, true, 0},
                                         {"a mesh of 2-unit cells", 2, false, 0},
                                         {"a mesh of 2-unit cells", 2, true, 0},
                                         {"the terrain", 0, false, 0}};
    std::vector<Dropped> bodies;
    int column = 0;
    for (const float h : {0.005f, 0.01f, 0.02f, 0.04f})
        for (const float above : {0.05f, 1.0f, 3.0f, 9.0f})
        {
            const float x = -15.0f + 4.0f * float(column % 8) + 0.37f, z = -16.0f + 8.0f * float(column / 8) + 0.61f;
            bodies.push_back({"plate " + std::to_string(h), [h] { return Shape::Box(0, 0, 0, 0, 0, 0, 1, h, 1); },
                              Vec3(0, 0, 0), Vec3(x, above + h / 2.0f, z), h / 2.0f});
            bodies.push_back({"flat tetrahedron " + std::to_string(h),
                              [h] { return Shape::ConvexHull({0, 0, 0, 1, 0, 0, 0, 0, 1, 0.3f, h, 0.3f}); },
                              Vec3(0, 0, 0), Vec3(x, above, z + 4.0f), 0.0f});
            ++column;
        }
    LetGoOver(grounds, [&bodies](const Ground&) { return bodies; }, 120);
}

// Slabs and wedges let go just above the ridge of a hill, lying along its
// near side with an edge over the ridge, on meshes of either winding and
// the terrain. Under the far side's plane stands their middle, above the
// ground: met from where it stood they were pushed down through the hill.
TEST_F(MeshLandingTest, SlabsAndWedgesLetGoAcrossARidgeStayOnIt)
{
    std::vector<Ground> grounds;
    for (const float slope : {0.2f, 0.4f})
    {
        for (const float cell : {1.0f, 4.0f})
            for (const bool downward : {false, true}) grounds.push_back({"a mesh ridge", cell, downward, slope});
        grounds.push_back({"a terrain ridge", 0, false, slope});
    }
    const auto across = [](const Ground& ground) {
        std::vector<Dropped> bodies;
        int i = 0;
        for (const float size : {1.0f, 2.0f})
            for (const float off : {0.1f, 0.3f})
                for (const bool slab : {true, false})
                {
                    // Along the near side: a slab turned to its slope, a
                    // wedge on its flat side.
                    const float z = -16.0f + 4.0f * float(i++);
                    const float x = off * size;
                    const float y = HeightAt(ground, x) + size / 2.0f + 0.2f;
                    const float lean = std::atan(ground.slope) * 180.0f / float(M_PI);
                    if (slab)
                        bodies.push_back({"slab " + std::to_string(size),
                                          [size] { return Shape::Box(0, 0, 0, 0, 0, 0, size, size / 4.0f, size); },
                                          Vec3(0, 0, lean), Vec3(x, y, z), 0.0f});
                    else
                        bodies.push_back({"wedge " + std::to_string(size), [size] { return Wedge(size); },
                                          Vec3(0, 0, 0), Vec3(x, y, z), 0.0f});
                }
        return bodies;
    };
    LetGoOver(grounds, across, 240);
}
