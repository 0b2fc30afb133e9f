/*
 * Decides from the solver's rows alone whether a contact point slides, keeping no state of its
 * own. Slides asks three questions in turn: whether the body as a whole travels over the ground,
 * whether a point of the pair was landing as the step began, and how fast the point's friction
 * rows move now. The first two can end it early with a no.
 */
#include "drivers/bullet/contacts/bulletpointslip.h"

#include "drivers/bullet/contacts/bulletfrictioncone.h"
#include "drivers/bullet/contacts/bullettuning.h"

namespace Orvane
{
    btScalar BulletPointSlip::Speed(const btSolverConstraint& row, const btAlignedObjectArray<btSolverBody>& bodies,
                                    bool solved)
    {
        const btSolverBody& a = bodies[row.m_solverBodyIdA];
        const btSolverBody& b = bodies[row.m_solverBodyIdB];
        // The velocity the step starts from, with the step's outside forces already counted in.
        btVector3 linearA = a.m_linearVelocity + a.m_externalForceImpulse;
        btVector3 angularA = a.m_angularVelocity + a.m_externalTorqueImpulse;
        btVector3 linearB = b.m_linearVelocity + b.m_externalForceImpulse;
        btVector3 angularB = b.m_angularVelocity + b.m_externalTorqueImpulse;
        // The delta velocities hold what the solver's impulses have changed so far; left out, they
        // give the speed before any pass.
        if (solved)
        {
            linearA += a.m_deltaLinearVelocity;
            angularA += a.m_deltaAngularVelocity;
            linearB += b.m_deltaLinearVelocity;
            angularB += b.m_deltaAngularVelocity;
        }
        // Each body's motion is projected on its own side of the row, and the sides' normals are
        // opposite, so the sum is a relative speed. A first body falling at 3 on a still second
        // one, with a normal of (0, 1, 0), reads -3.
        return row.m_contactNormal1.dot(linearA) + row.m_relpos1CrossNormal.dot(angularA) +
               row.m_contactNormal2.dot(linearB) + row.m_relpos2CrossNormal.dot(angularB);
    }

    bool BulletPointSlip::CarriedAlong(const btSolverConstraint& contact, const btAlignedObjectArray<btSolverBody>& bodies)
    {
        const btSolverBody& a = bodies[contact.m_solverBodyIdA];
        const btSolverBody& b = bodies[contact.m_solverBodyIdB];
        // A zero inverse mass marks a body the solver cannot push. Two such bodies, or two that
        // can both be pushed, are no body on ground.
        const bool groundA = a.internalGetInvMass().isZero(), groundB = b.internalGetInvMass().isZero();
        if (groundA == groundB) return false;
        const btSolverBody& body = groundA ? b : a;
        const btSolverBody& ground = groundA ? a : b;
        // Along the ground as it moves: a body carried on a moving platform
        // does not slide on it.
        const btVector3 velocity = body.m_linearVelocity + body.m_externalForceImpulse + body.m_deltaLinearVelocity -
                                   ground.m_linearVelocity;
        const btVector3& normal = contact.m_contactNormal1;
        const btVector3 across = velocity - normal * normal.dot(velocity);
        return across.length2() > BulletTuning::LandingSpeed * BulletTuning::LandingSpeed;
    }

    bool BulletPointSlip::Slides(const btConstraintArray& contacts, const btConstraintArray& friction,
                                 const btAlignedObjectArray<btSolverBody>& bodies, int point)
    {
        if (!CarriedAlong(contacts[point], bodies)) return false;
        // A contact row's normal points away from its second body: a pair
        // closing reads below zero along it.
        const auto lands = [&bodies](const btSolverConstraint& row) {
            // Read as the step began, because the passes so far may already have stopped a
            // landing, which would then go unnoticed.
            return Speed(row, bodies, false) < -BulletTuning::LandingSpeed;
        };
        if (BulletFrictionCone::AnyOfPair(contacts, point, lands)) return false;
        btScalar squared = 0;
        // A contact row holds the index of its first friction row, and each friction row the index
        // of its contact, so the walk ends at the first row of another point. Without friction
        // rows the sum stays zero and the answer is no.
        for (int f = contacts[point].m_frictionIndex; f >= 0 && f < friction.size(); ++f)
        {
            const btSolverConstraint& row = friction[f];
            if (row.m_frictionIndex != point) break;
            const btScalar along = Speed(row, bodies, true);
            // Speeds along the separate friction directions add as squares: 0.3 and 0.4 give 0.25,
            // a slide of 0.5. The limit is squared as well, which spares the root.
            squared += along * along;
        }
        return squared > BulletTuning::LandingSpeed * BulletTuning::LandingSpeed;
    }
}
