#include <gtest/gtest.h>

#include "entities/drivergraphicsservice.h"
#include "graphics/graphicsdriver.h"
#include "graphics/testsurface.h"
#include "scene/graphicsservice.h"
#include "scene/pivot.h"
#include "scene/world.h"

using namespace Orvane;

namespace
{
    // A driver on the vendor whose parts a world spares: it lowers its terrain
    // and light quality for it.
    class VendorThreeDriver : public SurfaceTestDriver
    {
    public:
        int DetectVendor() override { return 3; }
    };

    GraphicsDriver* MakeVendorThree() { return new VendorThreeDriver(); }

    // No driver is current yet, as before a program's first graphics call;
    // the registered backend makes one when it is first asked.
    class FirstGraphicsUse : public testing::Test
    {
    protected:
        GraphicsDriver* before = nullptr;
        GraphicsDriver::Factory factory = nullptr;

        void SetUp() override
        {
            before = GraphicsDriver::Peek();
            factory = GraphicsDriver::GetFactory();
            GraphicsDriver::SetCurrent(nullptr);
            GraphicsDriver::SetFactory(&MakeVendorThree);
            DriverGraphicsService::Install();
        }

        void TearDown() override
        {
            GraphicsDriver* started = GraphicsDriver::Peek();
            GraphicsService::SetCurrent(nullptr);
            GraphicsDriver::SetFactory(factory);
            GraphicsDriver::SetCurrent(before);
            delete started;
        }
    };
}

TEST_F(FirstGraphicsUse, AWorldMadeFirstStartsTheDriverAndTakesItsVendorsQuality)
{
    World* world = World::Create();
    ASSERT_NE(world, nullptr);
    EXPECT_NE(dynamic_cast<VendorThreeDriver*>(GraphicsDriver::Peek()), nullptr);
    EXPECT_EQ(world->terrainquality, 0);
    EXPECT_EQ(world->GetLightQuality(), 0);
    world->Release();
}

TEST_F(FirstGraphicsUse, TheFirstEntityStartsTheDriverItKeeps)
{
    Pivot* pivot = Pivot::Create();
    ASSERT_NE(pivot, nullptr);
    GraphicsDriver* started = GraphicsDriver::Peek();
    EXPECT_NE(dynamic_cast<VendorThreeDriver*>(started), nullptr);
    EXPECT_EQ(pivot->driver, started);
    EXPECT_EQ(pivot->graphicsdriver, started);
    pivot->Release();
}
