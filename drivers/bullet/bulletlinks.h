#pragma once

class btRigidBody;

namespace Orvane
{
    class BulletBody;

    // A body's library body is about to go: the constraints and the vehicle
    // that hold it let go first.
    void LibraryBodyGone(BulletBody* body, btRigidBody* rigidbody);
}
