#pragma once

#include "math/aabb.h"

namespace Orvane
{
    class Entity;
    class OctreeNode;

    // A moved dynamic shadow caster waiting for the next render: the space it
    // occupied must be redrawn in the shadow maps of the lights it touched.
    class ShadowCaster
    {
    public:
        AABB prevaabb;                       // the root's recursive bounds when queued
        OctreeNode* prevnode = nullptr;      // the node it sat in then
        Entity* entity = nullptr;            // null once the entity died
        int prevshadowmode = 0;

        ShadowCaster() = default;
        ShadowCaster(const AABB& aabb, OctreeNode* node, Entity* entity, int shadowmode);
    };
}
