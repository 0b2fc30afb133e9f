#include "math/math.h"
#include "scene/entity.h"
#include "scene/navigationservice.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        NavigationService* Navigation() { return NavigationService::GetCurrent(); }
    }

    void Entity::UpdateNavigation()
    {
        if (world == nullptr || navigationdirty) return;
        navigationdirty = true;
        // The world's walk clears the flag and the list together.
        world->navupdatelist.push_back(this);
        navupdateiterator = std::prev(world->navupdatelist.end());
    }

    void Entity::LeaveNavigation()
    {
        if (world == nullptr) return;
        if (navigationdirty) world->navupdatelist.erase(navupdateiterator);
        navigationdirty = false;
        if (world->navmesh != nullptr) Navigation()->ForgetEntity(this);
    }

    void Entity::SetNavigationMode(bool mode, bool recursive)
    {
        if (mode != navigationmode)
        {
            // Turning it off must still rebuild the tiles it was part of.
            navigationmode = mode;
            if (world != nullptr && navigationdirty == false) UpdateNavigation();
        }
        if (!recursive) return;
        for (Entity* child : kids) child->SetNavigationMode(mode, true);
    }

    bool Entity::GetNavigationMode() { return navigationmode; }

    bool Entity::GoToPoint(float x, float y, float z, float speed, float maxacceleration)
    {
        return GoToPoint(Vec3(x, y, z), speed, maxacceleration);
    }

    bool Entity::GoToPoint(const Vec3& point, float speed, float maxacceleration)
    {
        if (physicsmode != CharacterPhysics || world == nullptr) return false;
        return Navigation()->GoToPoint(this, point, speed, maxacceleration);
    }

    bool Entity::Follow(Entity* target, float speed, float maxacceleration)
    {
        if (physicsmode != CharacterPhysics || world == nullptr) return false;
        return Navigation()->Follow(this, target, speed, maxacceleration);
    }

    void Entity::Stop()
    {
        if (physicsmode != CharacterPhysics || world == nullptr) return;
        Navigation()->Stop(this);
    }
}
