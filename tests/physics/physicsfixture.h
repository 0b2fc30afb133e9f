#pragma once

// A world with Bullet physics on a game clock the test drives by hand, and the
// lines the engine printed.

#include <gtest/gtest.h>

#include <string>

#include "core/system.h"
#include "core/time.h"
#include "drivers/bullet/bulletphysicsdriver.h"
#include "physics/collision.h"
#include "physics/physicsdriver.h"
#include "physics/shape.h"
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

        // A wide slab tilted about z by the angle in a fresh world, and the
        // directions out of its top face and down its slope.
        struct Ramp
        {
            Vec3 up;
            Vec3 down;
            Pivot* slab;
        };

        Ramp TiltedRamp(float angle)
        {
            world->Release();
            world = World::Create();
            Pivot* ramp = Pivot::Create();
            Shape* slab = Shape::Box(0, 0, 0, 0, 0, 0, 40, 1, 40);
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
