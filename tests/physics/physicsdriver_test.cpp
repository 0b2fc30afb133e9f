/*
 * Checks the driver's table of collision responses, its contact lists by thread, the choice of the
 * current driver and when a body is backed by one of the library's. The table tests make a driver
 * of their own; the PhysicsTest ones use the current driver with the fixture's world, whose SetUp
 * has registered the Bullet driver and hooked the printed lines.
 */
#include <gtest/gtest.h>

#include "physics/body.h"
#include "physics/collision.h"
#include "physics/physicsdriver.h"
#include "physics/shape.h"
#include "physicsfixture.h"
#include "scene/entity.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    struct Pair
    {
        int a, b, response;
    };

    std::unique_ptr<PhysicsDriver> NewDriver()
    {
        BulletPhysicsDriver::Register();
        return std::unique_ptr<PhysicsDriver>(PhysicsDriver::Create());
    }
}

TEST(PhysicsDriver, DefaultResponseTable)
{
    std::unique_ptr<PhysicsDriver> driver = NewDriver();
    const Pair table[] = {
        {Collision::Scene, Collision::Character, 1},  {Collision::Character, Collision::Character, 1},
        {Collision::Prop, Collision::Character, 1},   {Collision::Debris, Collision::Scene, 1},
        {Collision::Debris, Collision::Prop, 1},      {Collision::Scene, Collision::Prop, 1},
        {Collision::Prop, Collision::Prop, 1},        {Collision::Character, Collision::Trigger, 4},
        {Collision::Character, Collision::Fluid, 4},  {Collision::Projectile, Collision::Prop, 1},
        {Collision::Projectile, Collision::Scene, 1}, {Collision::LineOfSight, Collision::Scene, 1},
        {Collision::Scene, Collision::Scene, 0},      {Collision::Character, Collision::Projectile, 0},
        {Collision::Debris, Collision::Debris, 0},    {Collision::Debris, Collision::Character, 0},
        {Collision::Trigger, Collision::Prop, 0},     {Collision::None, Collision::Prop, 0},
    };
    int set = 0;
    // Goes over the full square of types, so a response for a pair the table does not list is
    // noticed too: the count comes to more than 22.
    for (int a = 0; a < Collision::MaxType; ++a)
        for (int b = 0; b < Collision::MaxType; ++b)
            if (driver->GetCollisionResponse(a, b) != 0) ++set;
    EXPECT_EQ(set, 12 * 2 - 2);   // both ways; Prop–Prop and Character–Character are one entry each
    for (const Pair& p : table)
    {
        EXPECT_EQ(driver->GetCollisionResponse(p.a, p.b), p.response) << p.a << "," << p.b;
        EXPECT_EQ(driver->GetCollisionResponse(p.b, p.a), p.response) << p.b << "," << p.a;
    }
}

TEST(PhysicsDriver, ResponsesAreKeyedByTheUnorderedPairAndRefuseTypesOutOfRange)
{
    std::unique_ptr<PhysicsDriver> driver = NewDriver();
    // Written as (6, 3) and read as (3, 6), then cleared the other way round: a table storing one
    // order only would fail one of the two.
    driver->SetCollisionResponse(6, 3, 1);
    EXPECT_EQ(driver->GetCollisionResponse(3, 6), 1);
    driver->SetCollisionResponse(3, 6, 0);
    EXPECT_EQ(driver->GetCollisionResponse(6, 3), 0);

    PrintedLines().clear();
    // A plain TEST has no fixture to hook the printing, so the hook is added here and removed
    // again before it can collect from later tests.
    System::AddHook(System::PrintHook, CapturePrint);
    const int bad[][2] = {{100, 1}, {1, 100}, {-1, 2}, {5000, -7}};
    for (const auto& pair : bad)
    {
        driver->SetCollisionResponse(pair[0], pair[1], Collision::Collide);
        EXPECT_EQ(driver->GetCollisionResponse(pair[0], pair[1]), 0);
    }
    System::RemoveHook(System::PrintHook, CapturePrint);
    EXPECT_NE(PrintedLines().find("Error: Collision type out of range (0 to 99): 100, 1."), std::string::npos);
    EXPECT_EQ(driver->GetCollisionResponse(99, 99), 0);

    driver->ClearCollisionResponses();
    EXPECT_EQ(driver->GetCollisionResponse(Collision::Prop, Collision::Prop), 0);
}

TEST_F(PhysicsTest, ContactListsGrowOnceAndDropBodiesWithoutEntities)
{
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    Pivot* a = Pivot::Create();
    Pivot* b = Pivot::Create();
    a->SetMass(1);
    b->SetMass(1);
    ASSERT_NE(a->body, nullptr);
    ASSERT_NE(b->body, nullptr);
    driver->ClearContacts();
    // The same pair fifty times, with no merging; after the clear the second round has to count
    // from nothing, 3 and not 53.
    for (int i = 0; i < 50; ++i) driver->AddContact(a->body, b->body, Vec3(float(i)), Vec3(0, 1, 0), 1.0f, 3);
    EXPECT_EQ(driver->CountContacts(3), 50);
    driver->ClearContacts();
    for (int i = 0; i < 3; ++i) driver->AddContact(a->body, b->body, Vec3(float(i)), Vec3(0, 1, 0), 1.0f, 3);
    EXPECT_EQ(driver->CountContacts(3), 3);
    EXPECT_EQ(driver->GetContact(3, 2).position.x, 2.0f);

    // A body straight from the driver belongs to no entity, so its contact is dropped; the test
    // owns it and deletes it below.
    Body* loose = driver->CreateBody();
    driver->AddContact(a->body, loose, Vec3(), Vec3(), 0.0f, 0);
    // MaxThreads is one past the last list and -1 lies before the first; list 0 staying empty
    // shows neither was turned into it.
    driver->AddContact(a->body, b->body, Vec3(), Vec3(), 0.0f, PhysicsDriver::MaxThreads);
    driver->AddContact(a->body, b->body, Vec3(), Vec3(), 0.0f, -1);
    EXPECT_EQ(driver->CountContacts(0), 0);
    delete loose;
}

TEST(PhysicsDriver, CurrentIsMadeOnceAndSetCurrentIsAPlainStore)
{
    BulletPhysicsDriver::Register();
    PhysicsDriver* first = PhysicsDriver::GetCurrent();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(PhysicsDriver::GetCurrent(), first);
    EXPECT_EQ(first->GetClassName(), "NewtonDynamicsPhysicsDriver");
    // Storing null leaves the first driver alive, so the next GetCurrent makes a second.
    PhysicsDriver::SetCurrent(nullptr);
    PhysicsDriver* second = PhysicsDriver::GetCurrent();
    EXPECT_NE(second, first);
    // Put back before the second is released, so that the current pointer does not name a driver
    // that may be gone.
    PhysicsDriver::SetCurrent(first);
    second->Release();
    EXPECT_EQ(PhysicsDriver::GetCurrent(), first);
}

TEST_F(PhysicsTest, EntitiesWithoutABodyAnswerTheNoBodyValues)
{
    Pivot* pivot = Pivot::Create();
    EXPECT_EQ(pivot->body, nullptr);
    EXPECT_FLOAT_EQ(pivot->GetElasticity(), 0.4f);
    EXPECT_EQ(pivot->GetVelocity(), Vec3(0, 0, 0));
    EXPECT_EQ(pivot->GetOmega(), Vec3(0, 0, 0));
    EXPECT_FALSE(pivot->Active());
    EXPECT_TRUE(pivot->GetGravityMode());
    EXPECT_EQ(pivot->body, nullptr);   // queries make no body

    // Outside a world no body can be made: the setters do nothing.
    World::SetCurrent(nullptr);
    Pivot* loose = Pivot::Create();
    loose->SetFriction(0, 0);
    loose->SetGravityMode(false);
    loose->SetElasticity(1);
    loose->SetMass(3);
    loose->AddForce(1, 2, 3);
    EXPECT_EQ(loose->body, nullptr);
    EXPECT_TRUE(loose->GetGravityMode());
    EXPECT_FLOAT_EQ(loose->GetElasticity(), 0.4f);
    // The mass is kept by the entity itself, unlike the gravity mode and elasticity above, so 3
    // comes back without a body.
    EXPECT_FLOAT_EQ(loose->GetMass(), 3.0f);
    loose->Release();
    World::SetCurrent(world);
}

TEST_F(PhysicsTest, ABodyHasALibraryBodyOnlyWhileItNeedsOne)
{
    Pivot* pivot = Pivot::Create();
    pivot->SetMass(1);
    ASSERT_NE(pivot->body, nullptr);
    EXPECT_TRUE(pivot->body->HasLibraryBody());
    // With neither mass nor shape the library body goes while pivot->body stays; a shape alone, at
    // mass 0, brings it back below.
    pivot->SetMass(0);
    EXPECT_FALSE(pivot->body->HasLibraryBody());
    Shape* box = Shape::Box();
    pivot->SetShape(box);
    EXPECT_EQ(box->GetRefCount(), 3);   // ours, the entity's, the body's
    EXPECT_TRUE(pivot->body->HasLibraryBody());
    pivot->SetShape(nullptr);
    EXPECT_FALSE(pivot->body->HasLibraryBody());
    EXPECT_EQ(box->GetRefCount(), 1);
    pivot->SetShape(box);
    // Releasing the entity has to drop both references, its own and its body's, leaving ours.
    pivot->Release();
    EXPECT_EQ(box->GetRefCount(), 1);
    box->Release();
}
