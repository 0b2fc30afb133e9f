/*
 * Creates joints between entities and keeps the links that tie them together. The typed factories
 * all go through Create, which checks the request, gets a joint from the driver, records it with
 * both entities and finally has the backend build the constraint. A joint sits in up to three
 * lists, the world's, the child's and the parent's, and stores its position in each so that it can
 * be removed without a search. Unlink drops one entity's side, while the destructor drops whatever
 * links remain.
 */
#include "physics/joint.h"

#include <iterator>

#include "core/system.h"
#include "math/quat.h"
#include "physics/body.h"
#include "physics/physicsdriver.h"
#include "physics/physicslink.h"
#include "scene/physicsnumbers.h"
#include "physics/shape.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        Vec3 Normalized(float x, float y, float z) { return Vec3(x, y, z).Normalize(); }

        // A place the library can hold a body to: a number, and within the
        // coordinates a shape may have.
        bool Place(const Vec3& place) { return PhysicsNumbers::Within(place, Shape::MaxCoordinate); }

        // The entity's body with a library body, or null.
        bool Jointable(Entity* entity)
        {
            Body* body = PhysicsLink::RequireBody(entity);
            return body != nullptr && body->RequireLibraryBody();
        }
    }

    // Without a world the joint is in no list and injointlist stays false, which keeps LeaveLists
    // from erasing through an iterator that was never set.
    Joint::Joint()
    {
        classid = 17;
        if (world != nullptr)
        {
            world->joints.push_back(this);
            jointlistposition = std::prev(world->joints.end());
            injointlist = true;
        }
    }

    Joint::~Joint() { LeaveLists(); }

    // The stored iterators stay valid while other joints come and go, because erasing from a
    // std::list affects only the erased element. Clearing the pointers and the flag afterwards
    // makes a second call harmless.
    void Joint::LeaveLists()
    {
        if (child != nullptr && child->extras != nullptr) child->extras->joints.erase(childlistposition);
        if (parent != nullptr && parent->extras != nullptr) parent->extras->joints.erase(parentlistposition);
        child = nullptr;
        parent = nullptr;
        if (injointlist && world != nullptr) world->joints.erase(jointlistposition);
        injointlist = false;
    }

    std::string Joint::GetClassName() { return "Joint"; }

    Entity* Joint::Copy(bool, bool) { return nullptr; }

    Entity* Joint::Instance(bool, bool) { return nullptr; }

    Vec2 Joint::GetLimits() { return limits; }

    // Moves the kinematic target part of the way from the current one, with blend as the weight of
    // the new target. For other joint types, or when the backend has no target to give, nothing
    // changes.
    void Joint::SetTargetMatrix(const Mat4& target, float blend)
    {
        Mat4 current;
        if (type != KinematicType || !GetTarget(current)) return;
        if (!PhysicsNumbers::Accept(PhysicsNumbers::Finite(target) && PhysicsNumbers::Finite(blend) &&
                                        Place(target.GetTranslation()),
                                    "Joint target"))
            return;
        Mat4 m = target;
        // Rotation is interpolated as a quaternion and position linearly: from x = 2 to x = 10
        // with blend 0.25, the result is 10 * 0.25 + 2 * 0.75 = 4. A blend of exactly 1 keeps the
        // target matrix as given.
        if (blend != 1.0f)
        {
            const Quat q = current.GetQuaternion().Slerp(target.GetQuaternion(), blend);
            const Vec3 p = target.GetTranslation() * blend + current.GetTranslation() * (1.0f - blend);
            m.SetRotation(q);
            m[3] = Vec4(p.x, p.y, p.z, 1.0f);
        }
        // Axes too long to measure come out of the normalising as no number.
        m = m.Normalize();
        if (!PhysicsNumbers::Accept(PhysicsNumbers::Finite(m) && Place(m.GetTranslation()), "Joint target")) return;
        SetTarget(m);
    }

    // Create refuses equal child and parent, so at most one branch runs. The joint stays in the
    // world's list, and the cleared pointer keeps LeaveLists from erasing the same entry again.
    void Joint::Unlink(Entity* entity)
    {
        if (entity == child)
        {
            if (child->extras != nullptr) child->extras->joints.erase(childlistposition);
            child = nullptr;
        }
        if (entity == parent)
        {
            if (parent->extras != nullptr) parent->extras->joints.erase(parentlistposition);
            parent = nullptr;
        }
    }

    void Joint::StepAll(World* world)
    {
        if (world == nullptr) return;
        // The loop holds an iterator to the current joint, so a Step must not remove its own joint
        // from the world's list.
        for (Object* object : world->joints) static_cast<Joint*>(object)->Step();
    }

    // Every check comes before the driver makes the joint, so a refused request leaves no
    // half-linked joint behind. A null parent is accepted except for a fixed joint.
    Joint* Joint::Create(int type, const Vec3& position, const Vec3& pin, Entity* child, Entity* parent)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        if (driver == nullptr) return nullptr;
        if (child == nullptr)
        {
            System::Print("Error: Joint child is null.");
            return nullptr;
        }
        if (type == FixedType && parent == nullptr)
        {
            System::Print("Error: Fixed joint parent is null.");
            return nullptr;
        }
        if (child == parent)
        {
            System::Print("Error: Joint child and parent are the same entity.");
            return nullptr;
        }
        if (!PhysicsNumbers::Accept(Place(position), "Joint position") ||
            !PhysicsNumbers::Accept(PhysicsNumbers::Finite(pin), "Joint pin"))
            return nullptr;
        if (!Jointable(child) || (parent != nullptr && !Jointable(parent)))
        {
            System::Print("Error: Joint entity has no physics body.");
            return nullptr;
        }
        Joint* joint = driver->CreateJoint();
        if (joint == nullptr) return nullptr;
        joint->position = position;
        joint->pin = pin;
        joint->child = child;
        joint->parent = parent;
        joint->type = type;
        std::list<Joint*>& childjoints = child->GetExtras().joints;
        childjoints.push_back(joint);
        joint->childlistposition = std::prev(childjoints.end());
        if (parent != nullptr)
        {
            std::list<Joint*>& parentjoints = parent->GetExtras().joints;
            parentjoints.push_back(joint);
            joint->parentlistposition = std::prev(parentjoints.end());
        }
        // Build runs last, when the type, position, pin and both entities are already in place for
        // the backend to read.
        joint->Build();
        return joint;
    }

    Joint* Joint::Ball(float x, float y, float z, Entity* child, Entity* parent)
    {
        return Create(BallType, Vec3(x, y, z), Vec3(0.0f, 0.0f, 1.0f), child, parent);
    }

    Joint* Joint::Fixed(float x, float y, float z, Entity* child, Entity* parent)
    {
        return Create(FixedType, Vec3(x, y, z), Vec3(0.0f, 0.0f, 1.0f), child, parent);
    }

    // The axis is normalised before Create tests it for finite numbers, so the test covers the
    // result of the division too.
    Joint* Joint::Hinge(float x, float y, float z, float px, float py, float pz, Entity* child, Entity* parent)
    {
        return Create(HingeType, Vec3(x, y, z), Normalized(px, py, pz), child, parent);
    }

    Joint* Joint::Kinematic(float x, float y, float z, Entity* child)
    {
        return Create(KinematicType, Vec3(x, y, z), Vec3(0.0f, 0.0f, 1.0f), child, nullptr);
    }

    Joint* Joint::Slider(float x, float y, float z, float px, float py, float pz, Entity* child, Entity* parent)
    {
        return Create(SliderType, Vec3(x, y, z), Normalized(px, py, pz), child, parent);
    }
}
