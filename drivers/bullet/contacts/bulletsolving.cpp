/*
 * Leaves both pointers null when default-made, or builds the solver and the pair contacts from one
 * set of calls.
 */
#include "drivers/bullet/contacts/bulletsolving.h"

#include "drivers/bullet/contacts/bulletpaircontacts.h"
#include "drivers/bullet/contacts/bulletsolver.h"

namespace Orvane
{
    BulletSolving::BulletSolving() = default;

    BulletSolving::BulletSolving(const BulletContactCalls& calls)
        : solver(new BulletSolver(calls.elasticity)), pairs(new BulletPairContacts(calls))
    {
    }

    // Defined here, where both types are complete, as unique_ptr needs to delete them.
    BulletSolving::~BulletSolving() = default;
}
