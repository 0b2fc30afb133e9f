#pragma once

#include <memory>

#include "drivers/bullet/contacts/bulletfriction.h"
#include "drivers/bullet/contacts/bulletimpactchain.h"
#include "drivers/bullet/contacts/bulletsolver.h"

namespace Orvane
{
    // The pile solver and the friction records a dynamics world solves its
    // contacts with. Made before the world (its base), which is handed the
    // solver as it is made; a world without them solves with Bullet's own.
    class BulletSolving
    {
    protected:
        BulletSolving() = default;
        // elasticity: where the solver's impact chain reads each body's
        // elasticity.
        explicit BulletSolving(BulletImpactChain::ElasticityOf elasticity)
            : solver(new BulletSolver(elasticity)), friction(new BulletFriction())
        {
        }

        std::unique_ptr<BulletSolver> solver;
        std::unique_ptr<BulletFriction> friction;
    };
}
