#pragma once

// A world with Bullet physics on a game clock the test drives by hand, and the
// lines the engine printed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/system.h"
#include "core/time.h"
#include "drivers/bullet/bulletphysicsdriver.h"
#include "physics/collision.h"
#include "physics/physicsdriver.h"
#include "physics/shape.h"
#include "physics/vehicle.h"
#include "scene/pivot.h"
#include "scene/world.h"

namespace Orvane
{
    class HandClock : public Time::Clock
    {
    public:
        int now = 1000;
        int Millisecs() override { return now; }
        void Delay(int milliseconds) override { now += milliseconds > 0 ? milliseconds : 0; }
    };

    inline std::string& PrintedLines()
    {
        static std::string lines;
        return lines;
    }

    inline void CapturePrint(void* text) { PrintedLines() += static_cast<const char*>(text) + std::string("\n"); }

    // A slab one unit thick, 2 × half wide, its top at the height given, as a
    // triangle mesh: the top a grid of cells two units wide (each split along
    // a diagonal), so that bodies stand on faces, on the edges inside the
    // flat top and on the corners where cells meet; the bottom and the four
    // sides a quad each.
    inline Shape* GridSlab(float half, float top)
    {
        std::vector<float> positions;
        std::vector<int> corners;
        const int cells = int(half);   // two units each
        const auto vertex = [&positions](float x, float y, float z) {
            positions.insert(positions.end(), {x, y, z});
            return int(positions.size() / 3) - 1;
        };
        const auto quad = [&corners](int a, int b, int c, int d) { corners.insert(corners.end(), {a, b, c, a, c, d}); };
        const int row = cells + 1;
        for (int j = 0; j <= cells; ++j)
            for (int i = 0; i <= cells; ++i) vertex(-half + 2.0f * float(i), top, -half + 2.0f * float(j));
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i)
            {
                const int a = j * row + i;
                quad(a, a + row, a + row + 1, a + 1);
            }
        int c[8];
        for (int k = 0; k < 8; ++k)
            c[k] = vertex((k & 1) ? half : -half, (k & 2) ? top : top - 1.0f, (k & 4) ? half : -half);
        quad(c[0], c[1], c[5], c[4]);
        quad(c[0], c[2], c[3], c[1]);
        quad(c[4], c[5], c[7], c[6]);
        quad(c[0], c[4], c[6], c[2]);
        quad(c[1], c[3], c[7], c[5]);
        return PhysicsDriver::GetCurrent()->PolyMesh(positions, corners, nullptr);
    }

    // The vehicle of a 2 × 1 × 4 chassis: four tires of radius 0.5 hung 0.3
    // below its middle at x ±1, z ±1.5, steering in front (+z), on two axles;
    // null when the chassis cannot carry one.
    inline Vehicle* FourTireCar(Entity* chassis)
    {
        Vehicle* car = Vehicle::Create(chassis);
        if (car == nullptr) return nullptr;
        car->AddTire(1, -0.3f, 1.5f, 10, 0.5f, 0.3f, true, 200, 2000, 0.5f);
        car->AddTire(-1, -0.3f, 1.5f, 10, 0.5f, 0.3f, true, 200, 2000, 0.5f);
        car->AddTire(1, -0.3f, -1.5f, 10, 0.5f, 0.3f, false, 200, 2000, 0.5f);
        car->AddTire(-1, -0.3f, -1.5f, 10, 0.5f, 0.3f, false, 200, 2000, 0.5f);
        car->AddAxle(0, 1);
        car->AddAxle(2, 3);
        return car;
    }

    // The kinds of static floor a level is made of.
    enum class Floor
    {
        Box,
        Hull,
        Mesh,
        Field
    };

    inline const char* FloorName(Floor floor)
    {
        switch (floor)
        {
        case Floor::Box: return "box";
        case Floor::Hull: return "hull";
        case Floor::Mesh: return "mesh";
        default: return "height field";
        }
    }

    // A flat triangle mesh over ±half, its top at y = 0, of square cells
    // (each split along a diagonal); wound the other way its triangles face
    // down.
    inline Shape* FlatMesh(float half, float cell, bool downward = false)
    {
        std::vector<float> positions;
        std::vector<int> corners;
        const int cells = std::max(1, int(std::lround(2.0f * half / cell)));
        const int row = cells + 1;
        for (int j = 0; j <= cells; ++j)
            for (int i = 0; i <= cells; ++i)
                positions.insert(positions.end(), {-half + cell * float(i), 0.0f, -half + cell * float(j)});
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i)
            {
                const int a = j * row + i, b = a + row, c = a + row + 1, d = a + 1;
                if (downward)
                    corners.insert(corners.end(), {a, c, b, a, d, c});
                else
                    corners.insert(corners.end(), {a, b, c, a, c, d});
            }
        return PhysicsDriver::GetCurrent()->PolyMesh(positions, corners, nullptr);
    }

    // A floor of the kind spanning ±half, its top at y = 0: a box or a hull
    // one unit thick, the grid slab (or, given a cell size, a flat mesh of
    // such cells), a height field whose samples stand at whole coordinates.
    inline Pivot* MakeFloor(Floor kind, float half, float cell = 0.0f)
    {
        Shape* shape = nullptr;
        float y = 0.0f;
        switch (kind)
        {
        case Floor::Box:
            shape = Shape::Box(0, 0, 0, 0, 0, 0, 2 * half, 1, 2 * half);
            y = -0.5f;
            break;
        case Floor::Hull:
        {
            std::vector<float> corners;
            for (float x : {-half, half})
                for (float top : {-1.0f, 0.0f})
                    for (float z : {-half, half}) corners.insert(corners.end(), {x, top, z});
            shape = Shape::ConvexHull(corners);
            break;
        }
        case Floor::Mesh: shape = cell > 0 ? FlatMesh(half, cell) : GridSlab(half, 0.0f); break;
        case Floor::Field:
        {
            const int resolution = 2 * int(half);
            const std::vector<uint16_t> samples(size_t(resolution) * size_t(resolution), 0);
            shape = PhysicsDriver::GetCurrent()->HeightfieldShape(resolution, samples.data(), 1.0f, 100.0f, 1.0f, 0);
            break;
        }
        }
        EXPECT_NE(shape, nullptr);
        Pivot* floor = Pivot::Create();
        floor->SetShape(shape);
        shape->Release();
        floor->SetPosition(0, y, 0);
        floor->SetCollisionType(Collision::Scene);
        return floor;
    }

    // A unit box of the mass, a prop, centred at the place.
    inline Pivot* MakeUnitBox(float x, float y, float z, float mass = 1.0f)
    {
        Pivot* box = Pivot::Create();
        Shape* shape = Shape::Box();
        box->SetShape(shape);
        shape->Release();
        box->SetPosition(x, y, z);
        box->SetMass(mass);
        box->SetCollisionType(Collision::Prop);
        return box;
    }

    // A static box (a wall, a slab) of the size given, centred at the place.
    inline Pivot* MakeStaticBox(float width, float height, float depth, float x, float y, float z)
    {
        Pivot* slab = Pivot::Create();
        Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, width, height, depth);
        slab->SetShape(shape);
        shape->Release();
        slab->SetPosition(x, y, z);
        slab->SetCollisionType(Collision::Scene);
        return slab;
    }

    // Flat ground of triangles: a mesh of the cells given (wound downward:
    // its triangles face down), or the terrain (cell 0).
    struct TriangleGround
    {
        const char* name;
        float cell;
        bool downward;
    };

    // The ground spanning ±half, its top at y = 0.
    inline Pivot* MakeTriangleGround(const TriangleGround& ground, float half)
    {
        if (ground.cell <= 0) return MakeFloor(Floor::Field, half);
        Pivot* floor = Pivot::Create();
        Shape* mesh = FlatMesh(half, ground.cell, ground.downward);
        floor->SetShape(mesh);
        mesh->Release();
        floor->SetCollisionType(Collision::Scene);
        return floor;
    }

    class PhysicsTest : public testing::Test
    {
    protected:
        HandClock clock;
        World* world = nullptr;

        void SetUp() override
        {
            BulletPhysicsDriver::Register();
            Time::SetClock(&clock);
            Time::Resume();
            Time::Reset();
            PrintedLines().clear();
            System::AddHook(System::PrintHook, CapturePrint);
            Time::Update();   // the clock runs from here
            world = World::Create();
        }

        void TearDown() override
        {
            if (world != nullptr) world->Release();
            World::SetCurrent(nullptr);
            System::RemoveHook(System::PrintHook, CapturePrint);
            Time::Reset();
            Time::SetClock(nullptr);
        }

        // Advances the game clock by the milliseconds and updates the world.
        void Frame(int milliseconds)
        {
            clock.now += milliseconds;
            Time::Update();
            world->Update();
        }

        // Whole physics steps, one per frame of 1/60 s on a clock that
        // counts whole milliseconds (17, 17, 16 …).
        void Steps(int count)
        {
            for (int i = 0; i < count; ++i) Frame(i % 3 == 2 ? 16 : 17);
        }

        const std::string& Printed() { return PrintedLines(); }

        // A wide slab (a box, or a mesh of grid cells) tilted about z by the
        // angle in a fresh world, and the directions out of its top face and
        // down its slope.
        struct Ramp
        {
            Vec3 up;
            Vec3 down;
            Pivot* slab;
        };

        Ramp TiltedRamp(float angle, bool mesh = false)
        {
            world->Release();
            world = World::Create();
            Pivot* ramp = Pivot::Create();
            Shape* slab = mesh ? GridSlab(20, 0.5f) : Shape::Box(0, 0, 0, 0, 0, 0, 40, 1, 40);
            ramp->SetShape(slab);
            slab->Release();
            ramp->SetRotation(0, 0, angle);
            ramp->SetCollisionType(Collision::Scene);
            const Mat4 placed = ramp->GetMatrix(true);
            const Vec3 up = Vec3(placed[1].x, placed[1].y, placed[1].z).Normalize();
            return Ramp{up, (Vec3(0, -1, 0) - up * -up.y).Normalize(), ramp};
        }
    };
}
