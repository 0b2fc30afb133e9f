/*
 * Before a library body goes, this makes the entity's vehicle give up its chassis, then has
 * BulletJoint drop the constraints still on the body's list.
 */
#include "drivers/bullet/bulletlinks.h"

#include <btBulletDynamicsCommon.h>

#include "drivers/bullet/bulletbody.h"
#include "drivers/bullet/bulletjoint.h"
#include "drivers/bullet/bulletvehicle.h"
#include "scene/entity.h"

namespace Orvane
{
    void LibraryBodyGone(BulletBody* body, btRigidBody* rigidbody)
    {
        BulletVehicle* vehicle =
            body->entity != nullptr ? dynamic_cast<BulletVehicle*>(body->entity->vehicle) : nullptr;
        if (vehicle != nullptr) vehicle->ChassisGone();
        // Dropping a constraint takes it off the body's list.
        for (int i = rigidbody->getNumConstraintRefs() - 1; i >= 0; --i)
        {
            // One drop may shorten the list by more than one entry, so the index is checked again.
            if (i >= rigidbody->getNumConstraintRefs()) continue;
            BulletJoint::ConstraintGone(rigidbody->getConstraintRef(i));
        }
    }
}
