#pragma once

#include <btBulletDynamicsCommon.h>
#include <vector>

namespace Orvane
{
    // Holds the friction of a body sliding straight on the ground (its
    // points held back along its slide, see BulletSlideFriction) that also
    // slides along a rough wall within the grip of each contact as a whole.
    // The library bounds each point's two rows alone, along the slide and
    // across it, each by the point's full grip, so a floor contact already
    // sliding on its whole grip could push across it as well, up to 1.41
    // times its grip. A box sliding along a rough wall it only touched,
    // nothing pressing it there, was slowed 4 to 10 % (the textbook and an
    // icy wall: not at all): the floor's rows across the slide pushed it into
    // the wall, the wall pushed back and rubbed along it on the kinetic
    // friction, and the twist that rub gave the box kept the rows across
    // busy. What a contact's rows across give the body as a whole is cut to
    // what its grip leaves over the part along the slide, the same from each
    // point, so the twist they hold the body against (pushes one each way)
    // stays theirs: Coulomb's friction of a sliding contact lies along its
    // slip. Not each point's two rows cut to its own grip: the passes meet a
    // body's points one after another, the first twisting it a hair, and the
    // rows across that held each twist took grip from those along (a lone
    // box slid 3.7 % fast and turned). Nor where no rough wall is touched: a
    // pushed row of boxes is held in line by its floor's rows across, and
    // against an icy wall that push takes nothing.
    class BulletFrictionCone
    {
    public:
        // After a pass of the solver (a pair's points lie together in the
        // pool, a point's two friction rows after one another): the friction
        // of each ground pair whose points all hold back along the slide of
        // a body that slides along a rough wall as well brought within its
        // grip, and the bodies' velocities with it.
        // A ground pair of a body held back along its slide: the body (its
        // place in the solver's pool), the pair's normal and its first point.
        struct Side
        {
            int body;
            btVector3 normal;
            int start;
            // Whether it has friction at all.
            bool rough;
        };
        // Whether an island's manifolds hold a point held back along its
        // slide, without which Bound has nothing to do: asked once a solve,
        // not each pass over a pile's thousands of rows.
        static bool Applies(btPersistentManifold** manifolds, int count);
        // sides: reused from pass to pass.
        static void Bound(const btConstraintArray& contacts, btConstraintArray& friction,
                          btAlignedObjectArray<btSolverBody>& bodies, std::vector<Side>& sides);

        // Whether the two contact rows are of one pair of bodies, touching
        // along one face.
        static bool SamePair(const btSolverConstraint& a, const btSolverConstraint& b);
        // Whether any contact row of the pair of the row at point pushes.
        static bool PairPushes(const btConstraintArray& contacts, int point);
        // Whether any contact row of the pair of the row at point (itself
        // included) is as asked: a pair's rows lie together in Bullet's pool.
        template <typename Asked> static bool AnyOfPair(const btConstraintArray& contacts, int point, Asked asked)
        {
            const auto same = [&contacts, point](int other) { return SamePair(contacts[other], contacts[point]); };
            for (int p = point; p >= 0 && same(p); --p)
                if (asked(contacts[p])) return true;
            for (int p = point + 1; p < contacts.size() && same(p); ++p)
                if (asked(contacts[p])) return true;
            return false;
        }

    private:
        // The normal of the contact's row, toward its first body.
        static btVector3 Normal(const btSolverConstraint& contact);
        // The end of the pair whose first point is start.
        static int PairEnd(const btConstraintArray& contacts, int start);
        // The movable body of a pair on static or kinematic ground.
        static int Moving(const btSolverConstraint& contact, const btAlignedObjectArray<btSolverBody>& bodies);
        // The same for the pair whose points are [start, end) in the pool.
        static void BoundPair(const btConstraintArray& contacts, btConstraintArray& friction,
                              btAlignedObjectArray<btSolverBody>& bodies, int start, int end);
    };
}
