/*
 * Supplies the default hooks of an entity's actor, nearly all empty, and unlinks the actor from
 * its entity on destruction.
 */
#include "scene/actor.h"

#include "scene/entity.h"

namespace Orvane
{
    Actor::~Actor()
    {
        // The derived part is gone already: only the base Detach can run.
        if (entity != nullptr && entity->actor == this)
        {
            Actor::Detach();
            // Reached only while the entity still points here, so another actor's link stays.
            entity->actor = nullptr;
        }
        entity = nullptr;
    }

    std::string Actor::GetClassName() { return "Actor"; }

    void Actor::EndAnimation(int) {}
    void Actor::Sleep() {}
    void Actor::Wake() {}
    void Actor::Attach() {}
    void Actor::Detach() {}
    void Actor::Collision(Entity*, const Vec3&, const Vec3&, float) {}
    // An override should not call this base version, which would switch its own walk off.
    void Actor::UpdateWorld() { updateworldenabled = false; }
    void Actor::UpdatePhysics() { updatephysicsenabled = false; }
    void Actor::UpdateMatrix() {}
    void Actor::PostRender(Object*) { postrenderenabled = false; }
    void Actor::Draw() {}
    void Actor::DrawEach(Entity*) {}
    void Actor::ReceiveSignal(const std::string&, Entity*) {}
}
