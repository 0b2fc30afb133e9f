#include "drivers/bullet/bulletphysicsdriver.h"

namespace
{
    // The program's physics backend: the first entity or world that needs
    // physics starts the Bullet driver.
    struct PhysicsBackend
    {
        PhysicsBackend() { Orvane::BulletPhysicsDriver::Register(); }
    } physicsbackend;
}
