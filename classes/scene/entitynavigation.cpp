#include <iterator>

#include "scene/entity.h"
#include "scene/world.h"

namespace Orvane
{
    void Entity::UpdateNavigation()
    {
        // A dying entity leaves the list in its destructor and must not come
        // back to it: the world's walk would reach freed memory.
        if (world == nullptr || navigationdirty || dying) return;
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
}
