/*
 * Holds the one physics layer all callers share; the pointer is never null, since Set(nullptr)
 * restores the default.
 */
#include "scene/physicsaccess.h"

namespace Orvane
{
    namespace
    {
        PhysicsAccess defaultaccess;
        PhysicsAccess* access = &defaultaccess;
    }

    void PhysicsAccess::Set(PhysicsAccess* replacement)
    {
        access = replacement != nullptr ? replacement : &defaultaccess;
    }

    PhysicsAccess* PhysicsAccess::Get() { return access; }
}
