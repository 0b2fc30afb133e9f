/*
 * Keeps the state every physics backend shares: the current driver and its factory, the table of
 * collision responses, and one contact bucket per thread index. GetCurrent makes the driver
 * through the registered factory when there is none. During a step AddContact fills the buckets,
 * which are read back through CountContacts and GetContact until ClearContacts resets the counts.
 * The compound helpers pass their work on to the shape methods a backend implements.
 */
#include "physics/physicsdriver.h"

#include <algorithm>

#include "core/system.h"
#include "physics/body.h"
#include "physics/shape.h"

namespace Orvane
{
    namespace
    {
        // Set by GetCurrent and SetCurrent, and cleared when the driver it points at is destroyed.
        // Replacing it deletes nothing.
        PhysicsDriver* current = nullptr;
        PhysicsDriver::Factory factory = nullptr;

        bool ValidType(int type) { return type >= 0 && type < Collision::MaxType; }
    }

    PhysicsDriver::PhysicsDriver()
    {
        // Inside a constructor these virtual calls run this class's versions, even where a backend
        // overrides them. Pairs not set below stay 0, such as Projectile with Character.
        ClearCollisionResponses();
        SetCollisionResponse(Collision::Scene, Collision::Character, Collision::Collide);
        SetCollisionResponse(Collision::Character, Collision::Character, Collision::Collide);
        SetCollisionResponse(Collision::Prop, Collision::Character, Collision::Collide);
        SetCollisionResponse(Collision::Debris, Collision::Scene, Collision::Collide);
        SetCollisionResponse(Collision::Debris, Collision::Prop, Collision::Collide);
        SetCollisionResponse(Collision::Scene, Collision::Prop, Collision::Collide);
        SetCollisionResponse(Collision::Prop, Collision::Prop, Collision::Collide);
        SetCollisionResponse(Collision::Character, Collision::Trigger, Collision::Trigger);
        SetCollisionResponse(Collision::Character, Collision::Fluid, Collision::Trigger);
        SetCollisionResponse(Collision::Projectile, Collision::Prop, Collision::Collide);
        SetCollisionResponse(Collision::Projectile, Collision::Scene, Collision::Collide);
        SetCollisionResponse(Collision::LineOfSight, Collision::Scene, Collision::Collide);
    }

    PhysicsDriver::~PhysicsDriver()
    {
        // The driver owns it outright: nobody else ever held a reference.
        delete ownedshape;
        ownedshape = nullptr;
        // A driver from Create may die while another is current, so only its own pointer is
        // cleared. GetCurrent can then make a new one.
        if (current == this) current = nullptr;
    }

    PhysicsDriver* PhysicsDriver::GetCurrent()
    {
        // If the factory returns null, nothing is stored and the next call tries again.
        if (current == nullptr && factory != nullptr) current = factory();
        return current;
    }

    PhysicsDriver* PhysicsDriver::Peek() { return current; }

    void PhysicsDriver::SetCurrent(PhysicsDriver* driver) { current = driver; }

    void PhysicsDriver::SetFactory(Factory function) { factory = function; }

    PhysicsDriver::Factory PhysicsDriver::GetFactory() { return factory; }

    PhysicsDriver* PhysicsDriver::Create() { return factory != nullptr ? factory() : nullptr; }

    std::string PhysicsDriver::GetClassName() { return "PhysicsDriver"; }

    void PhysicsDriver::AddContact(Body* body0, Body* body1, const Vec3& position, const Vec3& normal, float speed,
                                   int thread)
    {
        // Tested before the count goes up, so a refused contact takes no slot.
        if (body0 == nullptr || body1 == nullptr || body0->entity == nullptr || body1->entity == nullptr) return;
        if (thread < 0 || thread >= MaxThreads) return;
        const int n = ++contactcounts[thread];
        std::vector<Collision>& list = contactlists[thread];
        // With a count of 2 and two records, n becomes 3, the list grows to 3 and index 2 is
        // written. Growing may move the records, so a reference from GetContact must not be held
        // across an AddContact to the same bucket.
        if (int(list.size()) < n) list.resize(size_t(n));
        // Written in place: the records are reused from step to step.
        Collision& record = list[size_t(n - 1)];
        record.body0 = body0;
        record.body1 = body1;
        record.position.x = position.x;
        record.position.y = position.y;
        record.position.z = position.z;
        record.normal.x = normal.x;
        record.normal.y = normal.y;
        record.normal.z = normal.z;
        record.speed = speed;
    }

    void PhysicsDriver::ClearCollisionResponses()
    {
        for (auto& row : responses) std::fill(std::begin(row), std::end(row), 0);
    }

    void PhysicsDriver::SetCollisionResponse(int type0, int type1, int response)
    {
        if (!ValidType(type0) || !ValidType(type1))
        {
            System::Print("Error: Collision type out of range (0 to 99): " + std::to_string(type0) + ", " +
                          std::to_string(type1) + ".");
            return;
        }
        // The smaller type picks the row, so (7, 3) and (3, 7) share responses[3][7] and the
        // argument order never matters. GetCollisionResponse must index the same way.
        responses[std::min(type0, type1)][std::max(type0, type1)] = response;
    }

    int PhysicsDriver::GetCollisionResponse(int type0, int type1)
    {
        if (!ValidType(type0) || !ValidType(type1)) return 0;
        return responses[std::min(type0, type1)][std::max(type0, type1)];
    }

    // Only the counts drop; the lists keep their size, so later contacts overwrite old records
    // without allocating.
    void PhysicsDriver::ClearContacts() { std::fill(std::begin(contactcounts), std::end(contactcounts), 0); }

    int PhysicsDriver::CountContacts(int thread) const
    {
        return thread >= 0 && thread < MaxThreads ? contactcounts[thread] : 0;
    }

    const Collision& PhysicsDriver::GetContact(int thread, int index) const
    {
        // Nothing is checked here: thread must be below MaxThreads and index below
        // CountContacts(thread), or the record is stale or out of bounds.
        return contactlists[thread][size_t(index)];
    }

    Shape* PhysicsDriver::CreateCompound() { return CreateShape(); }

    void PhysicsDriver::AddCompoundHull(Shape* compound, const std::vector<float>& points)
    {
        if (compound != nullptr) AddHull(compound, points);
    }

    void PhysicsDriver::AddCompoundHull(Shape* compound, const std::vector<float>& points, const Mat4& placement)
    {
        // Goes through the virtual overload without a placement, which also ignores a null
        // compound.
        AddCompoundHull(compound, PlacedPoints(points, placement));
    }

    std::vector<float> PhysicsDriver::PlacedPoints(const std::vector<float>& points, const Mat4& placement)
    {
        std::vector<float> placed;
        placed.reserve(points.size());
        // An incomplete last point is dropped: 7 floats give two points. Adding 2 to i, not
        // subtracting it from the unsigned size, keeps an empty list from wrapping round.
        for (size_t i = 0; i + 2 < points.size(); i += 3)
        {
            const Vec3 p = placement * Vec3(points[i], points[i + 1], points[i + 2]);
            placed.insert(placed.end(), {p.x, p.y, p.z});
        }
        return placed;
    }

    bool PhysicsDriver::AddCompoundMesh(Shape* compound, const std::vector<float>& positions,
                                        const std::vector<int>& corners)
    {
        // The null test comes first, so PolyMesh is never called without a target.
        return compound != nullptr && PolyMesh(positions, corners, compound) != nullptr;
    }

    void PhysicsDriver::FinishCompound(Shape* compound)
    {
        if (compound != nullptr) compound->Finalize();
    }
}
