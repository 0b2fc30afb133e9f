/*
 * Holds the part of a physics body that needs no library: its link to an entity and a simulation,
 * its surface and mode settings, and the placing of the entity from physics. Attach joins the
 * simulation of the entity's world, and Detach or the destructor leaves it. PlaceEntity reads the
 * last two states and blends between them.
 */
#include "physics/body.h"

#include "physics/shape.h"
#include "physics/simulation.h"
#include "scene/entity.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        // A negative coefficient would push the sides of a contact along
        // their slip, faster every step, and NaN would spread through every
        // contact the body makes: both hold at 0, no friction.
        float Coefficient(float value) { return value > 0.0f ? value : 0.0f; }
    }

    Body::Body() = default;

    Body::~Body()
    {
        // Detach clears insimulation but keeps the simulation pointer, so the flag is what
        // prevents a second removal here.
        if (insimulation && simulation != nullptr) simulation->RemoveBody(this);
        insimulation = false;
        if (shape != nullptr) shape->Release();
        shape = nullptr;
    }

    void Body::Attach(Entity* owner)
    {
        entity = owner;
        world = owner != nullptr ? owner->world : nullptr;
        simulation = world != nullptr ? world->simulation : nullptr;
        if (simulation != nullptr) simulation->AddBody(this);
        collisiontype = owner != nullptr ? owner->collisiontype : 0;
    }

    void Body::Detach()
    {
        if (insimulation && simulation != nullptr) simulation->RemoveBody(this);
        insimulation = false;
        entity = nullptr;
        world = nullptr;
    }

    void Body::SetFriction(float s, float k)
    {
        staticfriction = Coefficient(s);
        kineticfriction = Coefficient(k);
    }

    Vec2 Body::GetFriction() { return Vec2(staticfriction, kineticfriction); }

    void Body::SetGravityMode(bool mode) { gravitymode = mode; }

    bool Body::GetGravityMode() { return gravitymode; }

    void Body::SetSweptCollisionMode(bool mode) { sweptcollisionmode = mode; }

    bool Body::GetSweptCollisionMode() { return sweptcollisionmode; }

    void Body::SetCollisionType(int type) { collisiontype = type; }

    void Body::PlaceEntity(double t)
    {
        if (entity == nullptr) return;
        Vec3 place;
        Quat turn;
        // At exactly 1 or 0 the stored state is used as it is, with no blending or rounding.
        if (t == 1.0)
        {
            place = matrix.GetTranslation();
            turn = rotation;
        }
        else if (t == 0.0)
        {
            place = previousmatrix.GetTranslation();
            turn = previousrotation;
        }
        else
        {
            const float f = float(t);
            // With t = 0.25, a previous x of 2 and a current x of 6 give 6 * 0.25 + 2 * 0.75 = 3.
            place = matrix.GetTranslation() * f + previousmatrix.GetTranslation() * (1.0f - f);
            turn = previousrotation.Slerp(rotation, f);
        }
        // Detach sets entity to null, so the local pointer is used from here on.
        Entity* owner = entity;
        // The move is not sent back to the body, but the body stays linked:
        // the entity's box still takes in the shape's.
        const bool wasplacing = placing;
        // The former value is put back on both ways out, so a nested call does not end the outer
        // one's placing.
        placing = true;
        if (owner->body == this && owner->PlaceRoot(place, turn))
        {
            placing = wasplacing;
            return;
        }
        // The scale goes into the matrix and is written back after SetMatrix, so the entity ends
        // with exactly the value it had.
        const Vec3 scale = owner->scale;
        owner->quaternion = turn;
        Mat4 placed;
        placed.SetTransform(place, turn, scale);
        owner->SetMatrix(placed, true);
        placing = wasplacing;
        owner->scale = scale;
    }
}
