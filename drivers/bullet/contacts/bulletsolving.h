#pragma once

#include <memory>

#include "drivers/bullet/contacts/bulletcontactcalls.h"

namespace Orvane
{
    class BulletPairContacts;
    class BulletSolver;

    // The pile solver and the readying of each pair's points (with the
    // friction records) a dynamics world solves its contacts with. Made
    // before the world (its base), which is handed the solver as it is
    // made; a world without them solves with Bullet's own.
    class BulletSolving
    {
    protected:
        BulletSolving();
        // calls: what the contacts ask of the bodies' owner (the solver's
        // impact chain reads the elasticity there too).
        explicit BulletSolving(const BulletContactCalls& calls);
        ~BulletSolving();

        std::unique_ptr<BulletSolver> solver;
        std::unique_ptr<BulletPairContacts> pairs;
    };
}
