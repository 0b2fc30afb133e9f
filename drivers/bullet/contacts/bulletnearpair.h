#pragma once

#include <btBulletCollisionCommon.h>

#include "drivers/bullet/contacts/bulletnearpart.h"

namespace Orvane
{
    // A pair as Bullet's nearest points should meet it: its box or hull as
    // the part within the other shape's reach where it stands
    // (BulletNearPart), the other as it is, in the pair's own order.
    class BulletNearPair
    {
    public:
        // The solid (a box or a hull, else met whole) is the first body or
        // the second.
        BulletNearPair(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1, bool solidFirst);
        BulletNearPair(const BulletNearPair&) = delete;
        BulletNearPair& operator=(const BulletNearPair&) = delete;

        const btCollisionObjectWrapper* First() const { return first; }
        const btCollisionObjectWrapper* Second() const { return second; }

    private:
        const btCollisionObjectWrapper* solid;
        const btCollisionObjectWrapper* other;
        const BulletNearPart near;
        const btCollisionObjectWrapper part;
        const btCollisionObjectWrapper* first;
        const btCollisionObjectWrapper* second;
    };
}
