/*
 * Ties a driver-made vehicle to one entity and to the vehicle list of that entity's world, through
 * which the simulation reaches it. In each fixed step StepAll runs before the library step and
 * ReadTiresAll after it; once per update InterpolateTires blends the last two tire states into the
 * matrices GetTireMatrix returns. Detach undoes both ties, and the destructor calls it.
 */
#include "physics/vehicle.h"

#include <iterator>

#include "physics/physicsdriver.h"
#include "scene/entity.h"
#include "scene/world.h"

namespace Orvane
{
    Vehicle* Vehicle::Create(Entity* entity)
    {
        // An entity that already has a vehicle keeps it; the second request gets null.
        if (entity == nullptr || entity->vehicle != nullptr) return nullptr;
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (driver == nullptr) return nullptr;
        Vehicle* vehicle = driver->CreateVehicle(entity);
        if (vehicle == nullptr) return nullptr;
        vehicle->Join(entity);
        entity->vehicle = vehicle;
        return vehicle;
    }

    void Vehicle::Join(Entity* owner)
    {
        entity = owner;
        // Without a world the vehicle keeps its entity but stays unlisted, so StepAll passes it
        // by.
        if (owner->world == nullptr || inlist) return;
        owner->world->vehicles.push_back(this);
        listposition = std::prev(owner->world->vehicles.end());
        inlist = true;
    }

    Vehicle::~Vehicle() { Vehicle::Detach(); }

    void Vehicle::Detach()
    {
        // A repeated call, such as the destructor's after an explicit one, ends here.
        if (entity == nullptr) return;
        if (entity->vehicle == this) entity->vehicle = nullptr;
        if (inlist && entity->world != nullptr) entity->world->vehicles.erase(listposition);
        inlist = false;
        entity = nullptr;
    }

    std::string Vehicle::GetClassName() { return "Vehicle"; }

    Mat4 Vehicle::GetTireMatrix(int index)
    {
        if (index < 0 || index >= CountTires() || size_t(index) >= tirematrices.size()) return Mat4();
        return tirematrices[size_t(index)];
    }

    // The five arrays must stay equally long: InterpolateTires checks its index against
    // tirematrices alone.
    void Vehicle::ResizeTires(size_t count)
    {
        previouspositions.resize(count);
        positions.resize(count);
        previousrotations.resize(count);
        rotations.resize(count);
        tirematrices.resize(count);
    }

    void Vehicle::InterpolateTires(double t)
    {
        const int count = CountTires();
        for (int i = 0; i < count && size_t(i) < tirematrices.size(); ++i)
        {
            const size_t k = size_t(i);
            Vec3 position = positions[k];
            Quat rotation = rotations[k];
            // With 5 ms left of a 16.67 ms step, t is 0.3: 0.7 of the previous position plus 0.3
            // of the latest.
            if (t != 1.0)
            {
                const float f = float(t);
                rotation = previousrotations[k].Slerp(rotations[k], f);
                position = previouspositions[k] * (1.0f - f) + positions[k] * f;
            }
            tirematrices[k].SetTransform(position, rotation, Vec3(1.0f, 1.0f, 1.0f));
        }
    }

    void Vehicle::StepAll(World* world)
    {
        if (world == nullptr) return;
        for (Object* object : world->vehicles) static_cast<Vehicle*>(object)->Step();
    }

    void Vehicle::ReadTiresAll(World* world)
    {
        if (world == nullptr) return;
        for (Object* object : world->vehicles) static_cast<Vehicle*>(object)->ReadTires();
    }
}
