/*
 * Swaps one body of a pair for its near part while keeping the pair's order.
 */
#include "drivers/bullet/contacts/bulletnearpair.h"

namespace Orvane
{
    // The other shape must be convex, as the cast is unchecked. near is declared before part
    // because part is built from its shape and place.
    BulletNearPair::BulletNearPair(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                                   bool solidFirst)
        : solid(solidFirst ? body0 : body1),
          other(solidFirst ? body1 : body0),
          near(solid->getCollisionShape(), solid->getWorldTransform(),
               static_cast<const btConvexShape*>(other->getCollisionShape()), other->getWorldTransform(),
               other->getWorldTransform()),
          part(solid->m_parent, near.Shape(), solid->getCollisionObject(), near.Place(), solid->m_partId,
               solid->m_index),
          first(solidFirst ? &part : body0),
          second(solidFirst ? body1 : &part)
    {
    }
}
