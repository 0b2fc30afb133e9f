/*
 * Builds a caster record by copying its arguments, taking no reference on entity or node.
 */
#include "scene/shadowcaster.h"

namespace Orvane
{
    ShadowCaster::ShadowCaster(const AABB& aabb, OctreeNode* node, Entity* entity, int shadowmode)
        : prevaabb(aabb), prevnode(node), entity(entity), prevshadowmode(shadowmode)
    {
    }
}
