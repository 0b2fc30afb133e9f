#include "physics/physicslink.h"

#include "physics/body.h"
#include "physics/charactercontroller.h"
#include "physics/physicsdriver.h"
#include "physics/driverphysicsservice.h"
#include "physics/joint.h"
#include "scene/physicsnumbers.h"
#include "physics/shape.h"
#include "physics/simulation.h"
#include "physics/vehicle.h"
#include "scene/entity.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        bool BodyMode(Entity* entity)
        {
            return entity->physicsmode == Entity::RigidBodyPhysics || entity->physicsmode == Entity::KinematicPhysics;
        }

        // A character's controller carries the entity: its body stays
        // massless, or it would fall from under the controller. Every other
        // mode, 0 included, leaves the body the entity's mass.
        bool Massless(Entity* entity) { return entity->physicsmode == Entity::CharacterPhysics; }

        // What a body takes in must be a number: one NaN reaches every body
        // it touches through the library's contacts. A value that is not is
        // refused with its line, and the body keeps what it had.
        bool Finite(const Vec3& v, const char* what)
        {
            return PhysicsNumbers::Accept(PhysicsNumbers::Finite(v), what);
        }

        // A velocity or a spin past the fastest a body moves is refused as
        // one that is no number: the step would take the body out of reach
        // of its neighbours' numbers, or fling them with it.
        bool Speed(const Vec3& v, const char* what)
        {
            return PhysicsNumbers::Accept(PhysicsNumbers::Within(v, PhysicsNumbers::MaxSpeed), what);
        }

        // Whether the entity stands somewhere a body can be put; said if not.
        bool Placeable(Entity* entity)
        {
            return PhysicsNumbers::Accept(PhysicsNumbers::Finite(entity->mat), "Body matrix");
        }

        // A walk's speed and acceleration: numbers above 0, or the walker
        // would never leave (or walk backwards).
        bool WalkPace(float speed, float acceleration)
        {
            const bool good =
                PhysicsNumbers::Finite(Vec3(speed, acceleration, 0.0f)) && speed > 0.0f && acceleration > 0.0f;
            return PhysicsNumbers::Accept(good, "Character speed");
        }

        // A character's input moves its controller's body, which its
        // neighbours meet. A move, a strafe and a jump are speeds: past the
        // fastest a body moves they are refused as such a velocity is. The
        // acceleration and deceleration limit each step's change, and below
        // 0 mean nothing; a turn speed of 0 or less turns at once.
        bool CharacterInput(float angle, float move, float strafe, float jump, float maxacceleration,
                            float maxdeceleration, float maxrotationspeed)
        {
            const bool good = PhysicsNumbers::Finite(angle) &&
                              PhysicsNumbers::Within(Vec3(move, strafe, jump), PhysicsNumbers::MaxSpeed) &&
                              PhysicsNumbers::Limit(maxacceleration) && PhysicsNumbers::Limit(maxdeceleration) &&
                              PhysicsNumbers::Finite(maxrotationspeed);
            return PhysicsNumbers::Accept(good, "Character input");
        }

        // The entity's matrix with the turn of each axis its scale takes
        // below 0 undone: the body's shape is built to the axes' lengths,
        // and it turns as its entity does. Two axes below 0 make a half
        // turn of the matrix: a cone scaled so stood on its tip.
        Mat4 Turned(const Entity* entity)
        {
            Mat4 m = entity->mat;
            const float signs[3] = {entity->scale.x, entity->scale.y, entity->scale.z};
            for (int r = 0; r < 3; ++r)
                if (signs[r] < 0.0f)
                    for (int c = 0; c < 3; ++c) m[r][c] = -m[r][c];
            return m;
        }

        void Place(Body* body, Entity* entity)
        {
            const Mat4 turned = Turned(entity);
            body->SetMatrix(turned, turned.GetQuaternion());
            body->SetScale(entity->mat.GetScale());
        }

        // The mass the entity's mode gives its body.
        void ApplyMass(Entity* entity, Body* body)
        {
            const float mass = Massless(entity) ? 0.0f : entity->mass;
            if (entity->masscenterset && entity->extras != nullptr && !Massless(entity))
            {
                const float* c = entity->extras->masscenter;
                const float* i = entity->extras->inertia;
                body->SetMass(mass, c[0], c[1], c[2], i[0], i[1], i[2]);
            }
            else
                body->SetMass(mass);
        }

        // The shape changed: the entity's bounds and its place in the octree follow.
        void RefreshBounds(Entity* entity)
        {
            entity->UpdateAABB(Entity::GlobalAABB);
            if (entity->parent == nullptr) entity->UpdateOctreeNode(false);
        }

        CharacterController* Controller(Entity* entity)
        {
            return entity->physicsmode == Entity::CharacterPhysics ? entity->charactercontroller : nullptr;
        }

        void ReleaseController(Entity* entity)
        {
            CharacterController* controller = entity->charactercontroller;
            if (controller == nullptr) return;
            entity->charactercontroller = nullptr;
            controller->Leave();
            controller->Release();
        }

        // The entity enters character mode: a controller turned to the
        // entity's yaw, standing where the entity stands.
        void MakeController(Entity* entity)
        {
            Shape* former = entity->shape;
            if (former != nullptr) former->AddRef();
            CharacterController* controller = CharacterController::Create(entity, 0.4f, 1.8f, 0.51f, 45.0f, 1.2f);
            entity->charactercontroller = controller;
            if (controller == nullptr)
            {
                if (former != nullptr) former->Release();
                return;
            }
            controller->formershape = former;
            controller->angle = entity->rotation.y - entity->charactercontrollerangle;
            controller->rotation = controller->previousrotation = Quat(Vec3(0.0f, controller->angle, 0.0f));
            controller->matrix.SetTransform(entity->position, controller->rotation, Vec3(1.0f, 1.0f, 1.0f));
            controller->previousmatrix = controller->matrix;
        }
    }

    void PhysicsLink::Install()
    {
        // Never destroyed: entities may still ask at exit.
        static PhysicsLink* link = new PhysicsLink();
        PhysicsAccess::Set(link);
        DriverPhysicsService::Install();
    }

    Body* PhysicsLink::RequireBody(Entity* entity)
    {
        if (entity->body != nullptr) return entity->body;
        World* world = entity->world;
        if (world == nullptr || world->simulation == nullptr || world->simulation->driver == nullptr) return nullptr;
        Body* body = world->simulation->driver->CreateBody();
        if (body == nullptr) return nullptr;
        body->Attach(entity);
        entity->body = body;
        if (Placeable(entity)) Place(body, entity);
        if (entity->mass != 0.0f) ApplyMass(entity, body);
        if (entity->shape != nullptr && BodyMode(entity)) body->SetShape(entity->shape, Mat4());
        return body;
    }

    void PhysicsLink::DestroyBody(Entity* entity)
    {
        Body* body = entity->body;
        entity->body = nullptr;
        delete body;
        Shape* shape = entity->shape;
        entity->shape = nullptr;
        if (shape != nullptr) shape->Release();
    }

    void PhysicsLink::ReleaseLinks(Entity* entity)
    {
        if (entity->extras != nullptr)
        {
            // Each unlink takes the joint off the entity's list.
            std::list<Joint*>& joints = entity->extras->joints;
            while (!joints.empty()) joints.front()->Unlink(entity);
            // Followers stop, which takes each off the list; the walk ends
            // even if one were listed without following this entity.
            std::list<CharacterController*>& followers = entity->extras->followers;
            while (!followers.empty())
            {
                CharacterController* follower = followers.front();
                followers.pop_front();
                follower->Stop();
            }
        }
        CharacterController* controller = entity->charactercontroller;
        if (controller != nullptr)
        {
            // A step in progress may still hold the controller: it must find
            // no entity then.
            controller->Leave();
            controller->entity = nullptr;
            ReleaseController(entity);
        }
        Vehicle* vehicle = entity->vehicle;
        if (vehicle != nullptr)
        {
            vehicle->Detach();
            vehicle->Release();
        }
    }

    void PhysicsLink::MatrixChanged(Entity* entity)
    {
        if (entity->body != nullptr && entity->body->placing) return;
        if (entity->body == nullptr && entity->charactercontroller == nullptr) return;
        if (!Placeable(entity)) return;
        if (entity->charactercontroller != nullptr) entity->charactercontroller->FollowEntity();
        Body* body = entity->body;
        if (body == nullptr) return;
        Place(body, entity);
    }

    void PhysicsLink::VisibilityChanged(Entity* entity)
    {
        // A hidden body collides with nothing: what slept on it falls, and
        // what slept beside it meets it again once it is shown.
        if (entity->body != nullptr) entity->body->WakeTouching();
        for (Entity* kid : entity->kids) VisibilityChanged(kid);
    }

    void PhysicsLink::SetShape(Entity* entity, Shape* shape, const Mat4& matrix)
    {
        Shape* old = entity->shape;
        if (shape != nullptr) shape->AddRef();
        entity->shape = shape;
        if (BodyMode(entity))
        {
            const bool had = entity->body != nullptr;
            Body* body = shape != nullptr ? RequireBody(entity) : entity->body;
            if (body != nullptr && had) body->SetShape(shape, matrix);
        }
        if (old != nullptr) old->Release();
        RefreshBounds(entity);
    }

    bool PhysicsLink::GetShapeBox(Entity* entity, AABB& box)
    {
        Body* body = entity->body;
        if (body == nullptr || body->shape == nullptr) return false;
        box = body->shape->bounds;
        return true;
    }

    void PhysicsLink::SetMass(Entity* entity, float mass)
    {
        Body* body = mass != 0.0f ? RequireBody(entity) : entity->body;
        if (body != nullptr && !Massless(entity)) body->SetMass(mass);
    }

    void PhysicsLink::SetMass(Entity* entity, float mass, const Vec3& c, const Vec3& i)
    {
        Body* body = RequireBody(entity);
        if (body != nullptr && !Massless(entity)) body->SetMass(mass, c.x, c.y, c.z, i.x, i.y, i.z);
    }

    void PhysicsLink::LeaveCharacterMode(Entity* entity)
    {
        CharacterController* controller = entity->charactercontroller;
        if (controller == nullptr) return;
        // The controller gave the entity its cylinder; the entity gets back
        // the shape it had, unless a script gave it another meanwhile.
        Shape* former = controller->formershape;
        controller->formershape = nullptr;
        const bool restore = entity->shape == controller->shapes[CharacterController::WholeShape];
        ReleaseController(entity);
        if (restore) SetShape(entity, former, Mat4());
        if (former != nullptr) former->Release();
    }

    void PhysicsLink::SetPhysicsMode(Entity* entity, int mode)
    {
        if (mode != Entity::CharacterPhysics) LeaveCharacterMode(entity);
        Body* body = entity->mass != 0.0f || entity->shape != nullptr ? RequireBody(entity) : entity->body;
        if (body != nullptr) ApplyMass(entity, body);
        if (mode == Entity::CharacterPhysics && entity->charactercontroller == nullptr) MakeController(entity);
        if (body == nullptr) return;
        // A shape kept while in character mode reaches the body again.
        if (BodyMode(entity) && body->shape != entity->shape) body->SetShape(entity->shape, Mat4());
    }

    void PhysicsLink::SetInput(Entity* entity, float angle, float move, float strafe, float jump, bool crouch,
                               float maxacceleration, float maxdeceleration, bool detailed, float maxrotationspeed)
    {
        CharacterController* controller = Controller(entity);
        if (controller == nullptr) return;
        if (!CharacterInput(angle, move, strafe, jump, maxacceleration, maxdeceleration, maxrotationspeed)) return;
        controller->SetInput(angle, move, strafe, jump, crouch, maxacceleration, maxdeceleration, detailed,
                             maxrotationspeed);
    }

    bool PhysicsLink::GoToPoint(Entity* entity, const Vec3& point, float speed, float acceleration)
    {
        CharacterController* controller = Controller(entity);
        if (controller == nullptr) return false;
        if (!PhysicsNumbers::Accept(PhysicsNumbers::Within(point, Shape::MaxCoordinate), "Character target") ||
            !WalkPace(speed, acceleration))
            return false;
        if (controller->navigating && (controller->target - point).Length() <= 0.1f) return true;
        return controller->GoToPoint(point.x, point.y, point.z, speed, acceleration);
    }

    bool PhysicsLink::Follow(Entity* entity, Entity* target, float speed, float acceleration)
    {
        CharacterController* controller = Controller(entity);
        if (controller == nullptr) return false;
        if (!WalkPace(speed, acceleration)) return false;
        if (target != nullptr && controller->followtarget == target) return true;
        return controller->Follow(target, speed, acceleration);
    }

    void PhysicsLink::Stop(Entity* entity)
    {
        CharacterController* controller = Controller(entity);
        if (controller != nullptr) controller->Stop();
    }

    bool PhysicsLink::GetAirborne(Entity* entity)
    {
        CharacterController* controller = Controller(entity);
        return controller != nullptr && controller->GetAirborne();
    }

    bool PhysicsLink::GetCrouched(Entity* entity)
    {
        CharacterController* controller = Controller(entity);
        return controller != nullptr && controller->GetCrouched();
    }

    void PhysicsLink::AddForce(Entity* entity, const Vec3& force)
    {
        if (!Finite(force, "Body force")) return;
        if (entity->physicsmode == Entity::CharacterPhysics)
        {
            if (entity->charactercontroller != nullptr) entity->charactercontroller->AddForce(force);
            return;
        }
        Body* body = RequireBody(entity);
        if (body != nullptr) body->AddForce(force);
    }

    void PhysicsLink::AddTorque(Entity* entity, const Vec3& torque)
    {
        if (!Finite(torque, "Body torque")) return;
        Body* body = RequireBody(entity);
        if (body != nullptr) body->AddTorque(torque);
    }

    void PhysicsLink::AddBuoyancyForce(Entity* entity, float nx, float ny, float nz, float d, float density,
                                       float viscosity)
    {
        if (!Finite(Vec3(nx, ny, nz), "Body force") || !Finite(Vec3(d, density, viscosity), "Body force")) return;
        if (entity->body != nullptr) entity->body->AddBuoyancyForce(nx, ny, nz, d, density, viscosity);
    }

    void PhysicsLink::SetVelocity(Entity* entity, const Vec3& velocity)
    {
        if (!Speed(velocity, "Body velocity")) return;
        if (entity->physicsmode == Entity::CharacterPhysics)
        {
            if (entity->charactercontroller != nullptr)
                entity->charactercontroller->SetVelocity(velocity.x, velocity.y, velocity.z);
            return;
        }
        Body* body = RequireBody(entity);
        if (body != nullptr) body->SetVelocity(velocity);
    }

    Vec3 PhysicsLink::GetVelocity(Entity* entity)
    {
        if (entity->physicsmode == Entity::CharacterPhysics)
            return entity->charactercontroller != nullptr ? entity->charactercontroller->GetVelocity()
                                                          : Vec3(0.0f, 0.0f, 0.0f);
        return entity->body != nullptr ? entity->body->GetVelocity() : Vec3(0.0f, 0.0f, 0.0f);
    }

    void PhysicsLink::SetOmega(Entity* entity, const Vec3& omega)
    {
        if (!Speed(omega, "Body omega")) return;
        Body* body = RequireBody(entity);
        if (body != nullptr) body->SetOmega(omega);
    }

    Vec3 PhysicsLink::GetOmega(Entity* entity)
    {
        return entity->body != nullptr ? entity->body->GetOmega() : Vec3(0.0f, 0.0f, 0.0f);
    }

    Vec3 PhysicsLink::GetPointVelocity(Entity* entity, const Vec3& point)
    {
        return entity->body != nullptr ? entity->body->GetPointVelocity(point) : Vec3(0.0f, 0.0f, 0.0f);
    }

    bool PhysicsLink::GetCenterOfMass(Entity* entity, Vec3& center)
    {
        Body* body = entity->body;
        if (body == nullptr) return false;
        center = body->matrix * body->GetCenterOfMass();
        return true;
    }

    bool PhysicsLink::GetPhysicsMatrix(Entity* entity, Mat4& matrix, Quat& rotation)
    {
        Body* body = entity->body;
        if (body == nullptr) return false;
        matrix = body->matrix;
        rotation = body->rotation;
        return true;
    }

    void PhysicsLink::SetFriction(Entity* entity, float staticfriction, float kineticfriction)
    {
        Body* body = RequireBody(entity);
        if (body != nullptr) body->SetFriction(staticfriction, kineticfriction);
    }

    void PhysicsLink::SetElasticity(Entity* entity, float elasticity)
    {
        // A pair bounces by the product of its two: two below 0 would bounce
        // as two above. Past the bound a bounce is a flight.
        if (!PhysicsNumbers::Accept(elasticity >= 0.0f && elasticity <= PhysicsNumbers::MaxElasticity,
                                    "Body elasticity"))
            return;
        Body* body = RequireBody(entity);
        if (body != nullptr) body->elasticity = elasticity;
    }

    float PhysicsLink::GetElasticity(Entity* entity)
    {
        return entity->body != nullptr ? entity->body->elasticity : PhysicsAccess::GetElasticity(entity);
    }

    void PhysicsLink::SetGravityMode(Entity* entity, bool mode)
    {
        Body* body = RequireBody(entity);
        if (body != nullptr) body->SetGravityMode(mode);
    }

    bool PhysicsLink::GetGravityMode(Entity* entity)
    {
        return entity->body != nullptr ? entity->body->GetGravityMode() : PhysicsAccess::GetGravityMode(entity);
    }

    void PhysicsLink::SetSweptCollisionMode(Entity* entity, bool mode)
    {
        Body* body = RequireBody(entity);
        if (body != nullptr) body->SetSweptCollisionMode(mode);
    }

    bool PhysicsLink::GetSweptCollisionMode(Entity* entity)
    {
        return entity->body != nullptr && entity->body->GetSweptCollisionMode();
    }

    void PhysicsLink::SetCollisionType(Entity* entity, int type)
    {
        if (entity->body != nullptr) entity->body->SetCollisionType(type);
    }

    bool PhysicsLink::Active(Entity* entity) { return entity->body != nullptr && entity->body->Active(); }

    int PhysicsLink::GetCollisionResponse(int type0, int type1)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        return driver != nullptr ? driver->GetCollisionResponse(type0, type1) : 0;
    }

    void PhysicsLink::Interpolate(Entity* entity, double t)
    {
        if (entity->vehicle != nullptr) entity->vehicle->InterpolateTires(t);
        if (entity->physicsmode == Entity::CharacterPhysics && entity->charactercontroller != nullptr)
            entity->charactercontroller->PlaceEntity(t);
        if (entity->body != nullptr && BodyMode(entity)) entity->body->PlaceEntity(t);
    }
}
