/*
 * Drives a chassis body on Bullet's raycast vehicle. Tires and axles are added first, then Build
 * puts the vehicle into the dynamics world; throttle, gears, transmission mode and the engine
 * switch do nothing before that. Step takes the engine speed from the tires' last spin, lets it
 * pick gear and torque, and shares the pull out among the axles' tires. ReadTires copies the wheel
 * poses out. The tire list and Bullet's wheels share one index, and the axle list holds tire
 * indices in pairs.
 */
#include "drivers/bullet/bulletvehicle.h"

#include <btBulletDynamicsCommon.h>
#include <algorithm>
#include <cmath>

#include "core/system.h"
#include "drivers/bullet/bulletbody.h"
#include "drivers/bullet/bulletbodyhost.h"
#include "drivers/bullet/bulletdynamicsworld.h"
#include "drivers/bullet/bulletmath.h"
#include "drivers/bullet/bulletusermesh.h"
#include "math/math.h"
#include "physics/collision.h"
#include "scene/physicsnumbers.h"
#include "physics/physicsdriver.h"
#include "physics/simulation.h"
#include "scene/entity.h"

namespace Orvane
{
    namespace
    {
        // Steering turns the tires at most 65 degrees.
        constexpr float MaxSteering = 1.1344638f;
        // The curve's torques are in pound-feet.
        constexpr float TwoPi = 6.2831853f;
        constexpr float MaxAcceleration = 8.0f;

        BulletBody* BodyOf(const btCollisionObject* object)
        {
            return object != nullptr ? static_cast<BulletBody*>(object->getUserPointer()) : nullptr;
        }

        // The tires' rays: they touch what the vehicle collides with, and pass
        // through characters, triggers, the chassis and bodies of no entity.
        class TireRays : public btVehicleRaycaster
        {
        public:
            TireRays(btDiscreteDynamicsWorld* world, BulletVehicle* vehicle) : world(world), vehicle(vehicle) {}

            // Bullet takes a non-null return for ground contact and works out the suspension from
            // the hit fraction. With a rest length of 0.3 and a radius of 0.4 the ray is 0.7 long;
            // a hit at fraction 0.8 lies 0.56 down and leaves a suspension length of 0.16.
            void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override
            {
                Filtered ray(from, to, vehicle);
                world->rayTest(from, to, ray);
                if (!ray.hasHit()) return nullptr;
                const btRigidBody* body = btRigidBody::upcast(ray.m_collisionObject);
                if (body == nullptr) return nullptr;
                result.m_hitPointInWorld = ray.m_hitPointWorld;
                result.m_hitNormalInWorld = ray.m_hitNormalWorld.normalized();
                result.m_distFraction = ray.m_closestHitFraction;
                return const_cast<btRigidBody*>(body);
            }

        private:
            struct Filtered : public btCollisionWorld::ClosestRayResultCallback
            {
                Filtered(const btVector3& from, const btVector3& to, BulletVehicle* vehicle)
                    : ClosestRayResultCallback(from, to), vehicle(vehicle)
                {
                }

                // Runs on each candidate before the exact ray test. The base class's check is not
                // called, so Bullet's filter groups and masks play no part here.
                bool needsCollision(btBroadphaseProxy* proxy) const override
                {
                    const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
                    // Vegetation answers collisions, not rays.
                    if (IsUserMesh(object)) return false;
                    BulletBody* body = BodyOf(object);
                    Entity* self = vehicle->entity;
                    if (body == nullptr || body->entity == nullptr || self == nullptr) return false;
                    Entity* other = body->entity;
                    if (other == self || other->physicsmode == Entity::CharacterPhysics || other->Hidden()) return false;
                    PhysicsDriver* driver = body->driver;
                    return driver != nullptr && driver->GetCollisionResponse(self->GetCollisionType(),
                                                                            other->GetCollisionType()) ==
                                                    Collision::Collide;
                }

                BulletVehicle* vehicle;
            };

            btDiscreteDynamicsWorld* world;
            BulletVehicle* vehicle;
        };
    }

    // Leaves the pointers null when the owner has no Bullet body, simulation, rigid body or
    // positive mass; HasChassis then answers false, and AddTire and Build refuse. The owner itself
    // must not be null.
    BulletVehicle::BulletVehicle(Entity* owner)
    {
        entity = owner;
        BulletBody* body = dynamic_cast<BulletBody*>(owner->body);
        BulletBodyHost* simulation = body != nullptr ? body->GetSimulation() : nullptr;
        if (body == nullptr || simulation == nullptr || body->GetRigidBody() == nullptr || !(body->mass > 0.0f))
            return;
        chassis = body->GetRigidBody();
        dynamics = simulation->GetDynamicsWorld();
        // Bullet's vehicle keeps a plain pointer to the ray caster, so the caster is made first
        // and freed last.
        raycaster.reset(new TireRays(dynamics, this));
        btRaycastVehicle::btVehicleTuning tuning;
        raycast.reset(new btRaycastVehicle(tuning, chassis, raycaster.get()));
        // Forward along +z, up along +y, right along x.
        raycast->setCoordinateSystem(0, 1, 2);
    }

    BulletVehicle::~BulletVehicle() { ChassisGone(); }

    bool BulletVehicle::HasChassis() const { return raycast != nullptr; }

    // Can run twice, as Detach and then the destructor do. The tire list stays, so a valid tire
    // index does not prove there is still a wheel behind it.
    void BulletVehicle::ChassisGone()
    {

        // The world was handed a bare pointer, so the vehicle must leave it before being freed.
        // Only a built vehicle was added.
        if (raycast != nullptr && built && dynamics != nullptr) dynamics->RemoveVehicle(raycast.get());
        raycast.reset();
        raycaster.reset();
        chassis = nullptr;
        built = false;
    }

    void BulletVehicle::Detach()
    {
        ChassisGone();
        Vehicle::Detach();
    }

    bool BulletVehicle::ValidTire(int index) const { return index >= 0 && index < int(tires.size()); }

    int BulletVehicle::CountTires() { return int(tires.size()); }

    // Returns the new tire's index, or -1 when refused. Bullet's wheel and the Tire record are
    // appended together, which keeps one index good for both.
    int BulletVehicle::AddTire(float x, float y, float z, float mass, float radius, float width, bool steers,
                               float damping, float spring, float suspensionlength, float lateralstiffness,
                               float longitudinalstiffness, float trail, float friction)
    {
        const int n = CountTires();
        ResizeTires(size_t(n) + 1);
        const float numbers[] = {x, y, z, mass, radius, width, damping, spring, suspensionlength, lateralstiffness,
                                 longitudinalstiffness, trail, friction};
        for (float number : numbers)
            if (!PhysicsNumbers::Accept(PhysicsNumbers::Finite(number), "Vehicle tire")) return -1;
        // Tires come before the build, and need a size and a chassis.
        if (raycast == nullptr || built || !(radius > 0.0f) || !(width > 0.0f) || !(suspensionlength >= 0.0f))
            return -1;
        btRaycastVehicle::btVehicleTuning tuning;
        // Bullet multiplies stiffness and damping by the chassis mass, so these are values per
        // unit of mass: a spring of 3500 becomes 35.
        tuning.m_suspensionStiffness = std::max(0.0f, spring) / 100.0f;
        tuning.m_suspensionDamping = std::max(0.0f, damping) / 100.0f;
        tuning.m_suspensionCompression = tuning.m_suspensionDamping * 0.8f;
        // Bullet wants centimetres and allows the travel to either side of the rest length: 0.3
        // gives 30, a suspension between 0 and 0.6 long.
        tuning.m_maxSuspensionTravelCm = suspensionlength * 100.0f;
        tuning.m_frictionSlip = 10.0f * std::max(0.0f, friction);
        tuning.m_maxSuspensionForce = 1.0e6f;
        // The reference points into Bullet's wheel array, which the next addWheel may move, so it
        // must not be kept.
        btWheelInfo& wheel = raycast->addWheel(btVector3(x, y, z), btVector3(0, -1, 0), btVector3(-1, 0, 0),
                                               suspensionlength, radius, tuning, steers);
        RestTire(wheel);
        tires.push_back(Tire{mass, radius, width, steers, lateralstiffness, friction});
        (void)longitudinalstiffness;
        (void)trail;
        return CountTires() - 1;
    }

    // The library fills a tire's ray-cast record only when it casts the ray,
    // in the first step: until then the tire hangs at its rest length,
    // touching nothing, and slips nowhere.
    void BulletVehicle::RestTire(btWheelInfo& wheel)
    {
        raycast->updateWheelTransformsWS(wheel, false);
        btWheelInfo::RaycastInfo& ray = wheel.m_raycastInfo;
        ray.m_suspensionLength = wheel.getSuspensionRestLength();
        ray.m_contactPointWS = ray.m_hardPointWS + ray.m_wheelDirectionWS * (ray.m_suspensionLength + wheel.m_wheelsRadius);
        ray.m_contactNormalWS = -ray.m_wheelDirectionWS;
        ray.m_isInContact = false;
        ray.m_groundObject = nullptr;
        wheel.m_clippedInvContactDotSuspension = 1.0f;
        wheel.m_suspensionRelativeVelocity = 0.0f;
        wheel.m_wheelsSuspensionForce = 0.0f;
        // Full grip, so that GetTireSlip reads no lengthwise slip before the first step.
        wheel.m_skidInfo = 1.0f;
    }

    void BulletVehicle::AddAxle(int tire0, int tire1)
    {
        if (!ValidTire(tire0) || !ValidTire(tire1) || tire0 == tire1)
        {
            System::Print("Error: Axle tire index out of range.");
            return;
        }
        // Step reads two entries per axle, so they must go in as a pair. A tire named by two axles
        // gets a share of the pull from each.
        axles.push_back(tire0);
        axles.push_back(tire1);
    }

    // Each number is checked before anything is stored, so a refused set leaves the old gears
    // whole. The list is never empty, which GearRatio, FinalDrive and Step rely on.
    void BulletVehicle::SetGearRatio(std::vector<float> ratios, float reverseratio)
    {
        // A gear box needs a forward gear.
        if (ratios.empty()) return;
        for (float ratio : ratios)
            if (!PhysicsNumbers::Accept(PhysicsNumbers::Finite(ratio), "Vehicle gear ratio")) return;
        if (!PhysicsNumbers::Accept(PhysicsNumbers::Finite(reverseratio), "Vehicle gear ratio")) return;
        gearratios = std::move(ratios);
        reversegearratio = reverseratio;
    }

    // Stored in parameter order, which the other methods index directly: 0 is the top speed in
    // km/h, 1 and 2 are torque and speed at idle, 3 and 4 at peak torque, 5 and 6 horsepower and
    // its speed, 7 and 8 torque and speed at the red line.
    void BulletVehicle::SetTorqueCurve(float a, float b, float c, float d, float e, float f, float g, float h, float i)
    {
        const float values[9] = {a, b, c, d, e, f, g, h, i};
        for (float value : values)
            if (!PhysicsNumbers::Accept(PhysicsNumbers::Finite(value), "Vehicle torque curve")) return;
        std::copy(values, values + 9, torquecurve);
    }

    bool BulletVehicle::Build()
    {
        if (CountTires() < 2 || axles.empty() || built || raycast == nullptr) return false;
        // Set before the calls below, because SetEngineRunning does nothing on an unbuilt vehicle.
        built = true;
        // Bullet puts a resting body to sleep, and a sleeping chassis would not answer the engine.
        chassis->setActivationState(DISABLE_DEACTIVATION);
        dynamics->AddVehicle(raycast.get());
        // The tires show the steering set before the build from the start.
        Steer();
        for (int i = 0; i < CountTires(); ++i) ReadTire(i, true);
        SetEngineRunning(false);
        return true;
    }

    void BulletVehicle::ReadTire(int i, bool previous)
    {
        const size_t k = size_t(i);
        raycast->updateWheelTransform(i, false);
        const Mat4 m = Unscaled(FromBullet(raycast->getWheelTransformWS(i)));
        if (!previous)
        {
            previouspositions[k] = positions[k];
            previousrotations[k] = rotations[k];
        }
        positions[k] = m.GetTranslation();
        rotations[k] = m.GetQuaternion();
        if (previous)
        {
            previouspositions[k] = positions[k];
            previousrotations[k] = rotations[k];
            tirematrices[k].SetTransform(positions[k], rotations[k], Vec3(1.0f, 1.0f, 1.0f));
        }
    }

    // Meant for one call per simulation step: a second call with no step between would make the
    // previous poses equal the current ones.
    void BulletVehicle::ReadTires()
    {
        if (!built || raycast == nullptr) return;
        for (int i = 0; i < CountTires(); ++i) ReadTire(i, false);
    }

    // ---- driving ---------------------------------------------------------------------

    void BulletVehicle::SetAcceleration(float value)
    {
        if (!built) return;
        if (!PhysicsNumbers::Accept(PhysicsNumbers::Finite(value), "Vehicle acceleration")) return;
        // In automatic mode the sign picks the direction: -0.5 asks for reverse at half throttle,
        // 0 and above for forward. A manual box goes by its gear.
        if (automatictransmission)
        {
            SetGear(value < 0.0f ? -1 : 1);
            throttle = std::fabs(value);
            return;
        }
        throttle = Math::Abs(value);
    }

    // The steering and the brakes exist before the build: what a script sets
    // then is what the built vehicle starts with.
    // A number the chassis is pushed or turned by must be one: the tires'
    // pushes spread it to all the chassis touches.
    void BulletVehicle::SetSteering(float angle)
    {
        // Kept in radians and without the limit: 90 degrees is stored as about 1.57, and Steer
        // cuts it to 1.134 on its way to the tires.
        if (PhysicsNumbers::Accept(PhysicsNumbers::Finite(angle), "Vehicle steering")) steering = Math::Radians(angle);
    }

    void BulletVehicle::SetBrakes(float amount)
    {
        if (PhysicsNumbers::Accept(PhysicsNumbers::Finite(amount), "Vehicle brakes")) brakes = amount;
    }

    void BulletVehicle::SetHandBrakes(float amount)
    {
        if (PhysicsNumbers::Accept(PhysicsNumbers::Finite(amount), "Vehicle brakes")) handbrakes = amount;
    }

    void BulletVehicle::Steer()
    {
        const float steer = Math::Clamp(steering, -MaxSteering, MaxSteering);
        for (int i = 0; i < CountTires(); ++i) raycast->setSteeringValue(tires[size_t(i)].steering ? steer : 0.0f, i);
    }

    // Callers count -1, 0 and 1 for reverse, neutral and first, where enginegear counts 0, 1 and
    // 2. An automatic box takes a forward number only as leave to go forward: reverse drops to
    // neutral, a forward gear stays, and Step engages first once there is throttle.
    void BulletVehicle::SetGear(int gear)
    {
        if (!built) return;
        // The highest enginegear value: six ratios give 7. A manual request for gear 9 then lands
        // on 7, and gear 3 on 4.
        const int top = int(gearratios.size()) + 1;
        if (gear == -1)
            enginegear = ReverseGear;
        else if (gear == 0)
            enginegear = NeutralGear;
        else if (gear >= 1 && automatictransmission)
        {
            if (enginegear == ReverseGear) enginegear = NeutralGear;
        }
        else if (gear >= 1)
            enginegear = gear >= top - 1 ? top : gear + 1;   // past the top gear is the top gear
        // Below reverse names no gear.
    }

    int BulletVehicle::GetGear()
    {
        if (!built) return 0;
        if (enginegear == ReverseGear) return -1;
        if (enginegear == NeutralGear) return 0;
        return enginegear - 1;
    }

    void BulletVehicle::SetTransmissionMode(bool automatic)
    {
        if (automatic == automatictransmission || !built) return;
        automatictransmission = automatic;
    }

    void BulletVehicle::SetEngineRunning(bool on)
    {
        if (!built) return;
        running = on;
        // Switching on does not release the hand brake: until SetHandBrakes lowers it, Step gives
        // the tires no engine force.
        if (!on) SetHandBrakes(100000.0f);
    }

    bool BulletVehicle::GetEngineRunning() { return built && running; }

    float BulletVehicle::GetRPM() { return built ? rpm : 0.0f; }

    float BulletVehicle::GetSpeed() { return built && raycast != nullptr ? raycast->getCurrentSpeedKmHour() : 0.0f; }

    float BulletVehicle::GearRatio() const
    {
        if (enginegear == ReverseGear) return -reversegearratio;
        if (enginegear == NeutralGear) return 0.0f;
        // The bound matters when a shorter gear set arrives while a high gear is in use:
        // enginegear 7 with three ratios reads the third.
        return gearratios[size_t(std::min(enginegear - 2, int(gearratios.size()) - 1))];
    }

    float BulletVehicle::TorqueAt(float speed) const
    {
        // Horsepower becomes torque as power times 5252 over engine speed: 1200 at 4000 gives
        // 1575.6.
        const float* c = torquecurve;
        // Engine speed against torque: idle, peak torque, peak power, red line.
        const float peakpowertorque = c[6] > 0.0f ? c[5] * 5252.0f / c[6] : 0.0f;
        // The speeds must rise from point to point. On the default curve 1250 lies 0.3 of the way
        // from 500 to 3000, so the torque is 1300 + 700 * 0.3 = 1510.
        const float points[4][2] = {{c[2], c[1]}, {c[4], c[3]}, {c[6], peakpowertorque}, {c[8], c[7]}};
        if (speed <= points[0][0]) return points[0][1];
        for (int i = 1; i < 4; ++i)
        {
            if (speed > points[i][0]) continue;
            const float span = points[i][0] - points[i - 1][0];
            const float t = span > 0.0f ? (speed - points[i - 1][0]) / span : 1.0f;
            return points[i - 1][1] + (points[i][1] - points[i - 1][1]) * t;
        }
        return 0.0f;
    }

    // The axle ratio that puts the red line of the top gear at the top speed.
    float BulletVehicle::FinalDrive() const
    {
        float radius = 0.0f;
        for (int tire : axles) radius += tires[size_t(tire)].radius;
        radius = axles.empty() ? 0.5f : radius / float(axles.size());
        // From km/h to wheel turns a minute: 100 km/h on a radius of 0.5 is 55.6 radians a second,
        // about 530 turns a minute. With a red line of 4500 and a top ratio of 0.5 the method
        // returns about 17.
        const float wheelrpm = torquecurve[0] / 3.6f / radius / TwoPi * 60.0f;
        const float top = gearratios.back();
        if (!(wheelrpm > 0.0f) || !(top > 0.0f)) return 1.0f;
        return torquecurve[8] / (wheelrpm * top);
    }

    // The automatic box shifts up past peak power and down below the middle
    // of the idle and peak-torque speeds.
    void BulletVehicle::Shift()
    {
        if (!automatictransmission || enginegear < 2) return;
        const int top = int(gearratios.size()) + 1;
        // Moves one gear a step at most. By default it shifts up above 4000 and down below 1750;
        // going from 2.66 to 1.78 at 4000 drops the engine to about 2677, so it does not shift
        // straight back. The gap between the marks must stay wider than such a drop.
        if (rpm > torquecurve[6] && enginegear < top)
            ++enginegear;
        else if (rpm < (torquecurve[2] + torquecurve[4]) * 0.5f && enginegear > 2)
            --enginegear;
    }

    void BulletVehicle::Step()
    {
        if (!built || raycast == nullptr) return;
        const int count = CountTires();
        // The engine turns with the driven tires.
        float spin = 0.0f;
        int driven = 0;
        for (size_t k = 0; k < axles.size(); ++k)
        {
            // The rotation is that of one step; the factor 60 makes it radians a second for a step
            // of 1/60 second.
            spin += std::fabs(raycast->getWheelInfo(axles[k]).m_deltaRotation) * 60.0f;
            ++driven;
        }
        spin = driven > 0 ? spin / float(driven) : 0.0f;
        const float ratio = GearRatio();
        const float idle = torquecurve[2];
        rpm = running ? std::max(idle, spin / TwoPi * 60.0f * std::fabs(ratio) * FinalDrive()) : 0.0f;
        if (running && throttle > 0.0f && enginegear == NeutralGear && automatictransmission) enginegear = 2;
        Shift();

        // At peak torque in first gear the engine pulls the chassis at
        // MaxAcceleration; the curve and the gear shape the rest.
        const float speed = std::fabs(raycast->getCurrentSpeedKmHour());
        const float geared = GearRatio();
        float pull = 0.0f;
        // Peak torque must be positive, as the pull is divided by it. For a mass of 1000 at
        // throttle 1 and peak torque, first gear gives 8000, second 8000 * 1.78 / 2.66, about
        // 5353, and reverse about -8722.
        if (running && geared != 0.0f && speed < torquecurve[0] && rpm <= torquecurve[8] && torquecurve[3] > 0.0f)
            pull = TorqueAt(rpm) / torquecurve[3] * throttle * geared / gearratios.front() * chassis->getMass() *
                   MaxAcceleration;
        // The differentials share the pull evenly: between the axles, then
        // between an axle's two tires.
        std::vector<float> forces(size_t(count), 0.0f);
        // At least 1, as Build refuses a vehicle without axles. With two axles a pull of 8000
        // becomes 2000 per tire.
        const size_t axlecount = axles.size() / 2;
        for (size_t a = 0; a < axlecount; ++a)
            for (int side = 0; side < 2; ++side)
                forces[size_t(axles[a * 2 + size_t(side)])] += pull / float(axlecount) / 2.0f;
        for (int i = 0; i < count; ++i)
        {
            const float brake = brakes + handbrakes;
            // Bullet ignores a wheel's brake while its engine force is not 0, so braking has to
            // cut the force. Both brakes act on every tire.
            raycast->applyEngineForce(brake > 0.0f ? 0.0f : forces[size_t(i)], i);
            raycast->setBrake(brake, i);
        }
        Steer();
    }

    // ---- tires ------------------------------------------------------------------------

    float BulletVehicle::GetTireLateralForce(int index)
    {
        if (!built || raycast == nullptr || !ValidTire(index)) return 0.0f;
        const btWheelInfo& wheel = raycast->getWheelInfo(index);
        if (!wheel.m_raycastInfo.m_isInContact) return 0.0f;
        // The side force the tire's grip gives against its sliding.
        const btVector3 arm = wheel.m_raycastInfo.m_contactPointWS - chassis->getCenterOfMassPosition();
        const btVector3 velocity = chassis->getVelocityInLocalPoint(arm);
        const float side = float(velocity.dot(wheel.m_raycastInfo.m_wheelAxleWS));
        const float grip = float(wheel.m_wheelsSuspensionForce) * tires[size_t(index)].friction;
        // A strength without direction. With mass 1000, stiffness 20 and a grip of 3000, sliding
        // at 0.1 gives 2000, while 0.5 would give 10000 and is cut to 3000.
        return std::min(grip, std::fabs(side) * tires[size_t(index)].lateralstiffness * chassis->getMass());
    }

    float BulletVehicle::GetTireSlip(int index)
    {
        if (!built || raycast == nullptr || !ValidTire(index)) return 0.0f;
        const btWheelInfo& wheel = raycast->getWheelInfo(index);
        const btVector3 arm = wheel.m_raycastInfo.m_contactPointWS - chassis->getCenterOfMassPosition();
        const btVector3 velocity = chassis->getVelocityInLocalPoint(arm);
        // The side-slip angle is measured in the ground's plane between the
        // tire's heading and its motion, whichever side it slides to and
        // whether it rolls ahead or back: 0 rolling true, 1 sliding square across.
        const btVector3& axle = wheel.m_raycastInfo.m_wheelAxleWS;
        const btVector3 heading = wheel.m_raycastInfo.m_contactNormalWS.cross(axle);
        const float side = std::fabs(float(velocity.dot(axle)));
        const float ahead = std::fabs(float(velocity.dot(heading)));
        // Below a speed of 0.01 the angle would be noise, so a standing tire reads 0. Moving 1
        // sideways and 1 ahead is 45 degrees, hence 0.5.
        const float lateral = side * side + ahead * ahead > 1.0e-4f ? std::atan2(side, ahead) / float(M_PI_2) : 0.0f;
        // Bullet's skid value is 1 at full grip and falls as the tire's push exceeds what the
        // ground can hold.
        const float longitudinal = 1.0f - float(wheel.m_skidInfo);
        return lateral >= longitudinal ? lateral : longitudinal;
    }
}
