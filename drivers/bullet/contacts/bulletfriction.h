#pragma once

#include <btBulletDynamicsCommon.h>
#include <utility>
#include <vector>

#include "drivers/bullet/contacts/bulletmanifoldtable.h"

namespace Orvane
{
    // Chooses the friction of each contact point for the coming solve: the
    // static one where the contact holds, the kinetic one where it slides.
    // The library holds one friction per point and knows nothing of the two.
    //
    // A contact is judged by what its two sides need to stay together: the
    // pull between them over the step, from each body's own forces and from
    // its other contacts (as the last solve pushed it). A box on a box on a
    // slope is held by the lower box's grip on the slope, and a crate on a
    // pushed cart is carried by the floor's push under the cart: judged by
    // the bodies' own forces alone, the two sides of either fall alike and
    // nothing seems to press them together.
    //
    // A point holds while its sides pass each other slowly, or when static
    // friction stops their slip within the step. A contact whose points all
    // held stays held from step to step while the pull lies within the
    // static grip and its slip grows by no more than that pull gives: a body
    // that lands on a slope its static grip holds stops there, though the
    // landing lifts it for a step or two and the slope speeds it up
    // meanwhile. A held contact on a kinematic body keeps its points where
    // they held, and the library's friction anchor draws their sides back
    // together within the grip: a body carried round on a turntable stays
    // where it stands.
    class BulletFriction
    {
    public:
        // The contacts dispatched since the last call are the ones that held
        // in the step before; the world's contacts still carry the impulses
        // of that step's solve.
        void BeginStep(const btCollisionWorld* world);

        // The impulse the pair's contacts gave the object in the last solve;
        // taken before the pair's contacts are refreshed for the new step.
        static btVector3 Impulse(const btManifoldArray& manifolds, const btCollisionObject* object);

        // Sets the friction of every point of the pair's manifold; between is
        // the impulse the pair's contacts gave the first body in the last
        // solve (see Impulse).
        void Apply(btPersistentManifold* manifold, const btRigidBody* first, const btRigidBody* second,
                   const btVector3& between, btScalar stuck, btScalar sliding, btScalar seconds);

        // How fast the second body's side of the point moves past the first's.
        static btVector3 RelativeVelocity(const btRigidBody* first, const btRigidBody* second,
                                          const btManifoldPoint& point);

    private:
        struct Hold
        {
            // The pair's broadphase ids: a manifold and a body may be made
            // again at the address of ones gone, an id is never given twice.
            int first;
            int second;
            btScalar slip;
            // The other contacts' part of the pull, over the last steps.
            btVector3 contacts;
            // The part of it that bodies beside it shove along their own
            // normals, across this contact's.
            btVector3 sides;
            // Whether the contact let go in this step, or slides since it
            // did under a push that passes its grip (see BrokenAway).
            bool letgo;
            // The steps in a row in which its slip grew by more than
            // RideGrowth.
            int growing;
            // Where its points held (see Anchor): its place among the
            // step's anchors, -1 for none. Kept apart, the rare anchors do
            // not widen the record every contact of a pile reads and
            // writes each step.
            int anchored = -1;
            // Its static friction: a group's whole grip is reckoned from it
            // while the contact slides (see Overpowered). And its kinetic
            // one, which a body on two floors slides on by its footprint on
            // each (see Footprints).
            btScalar stuck = 0;
            btScalar kinetic = 0;
            // Whether its group was pushed past its grip (see Overpower).
            bool beaten = false;
        };

        // Where a held contact's points held, in each body's own frame.
        struct Anchors
        {
            int count = 0;
            btVector3 first[MANIFOLD_CACHE_SIZE];
            btVector3 second[MANIFOLD_CACHE_SIZE];
        };
        // Those of the last step's held contacts, and of this one's.
        std::vector<Anchors> anchored;
        std::vector<Anchors> anchoring;

        // The manifolds that held in the last step, and in this one.
        BulletManifoldTable<Hold> held;
        BulletManifoldTable<Hold> holding;
        // The manifolds that slid in the last step, and in this one, since
        // their grip was spent.
        BulletManifoldTable<Hold> slipped;
        BulletManifoldTable<Hold> slipping;
        // What all its contacts gave each object in the last solve, by its
        // place in the world's array.
        std::vector<btVector3> pushed;
        // The part of it the contacts gave along their normals alone.
        std::vector<btVector3> shoved;
        // The static grip each object's held contacts with static or
        // kinematic bodies had left over the pull across them, as the last
        // solve pushed; and the same summed over the other bodies of the
        // group it presses with (see Group).
        std::vector<btScalar> spare;
        std::vector<btScalar> backing;
        // Each object's held ground contacts' grip and the friction they
        // gave in the last solve, summed over its group (see Exhausted);
        // whether the group's grip is spent, and whether a force of its
        // own pushes a body of it.
        std::vector<btScalar> gripped;
        std::vector<btVector3> rubbed;
        std::vector<bool> exhausted;
        std::vector<bool> driven;
        // By group, the bodies' own forces across the ground, and the grip
        // those forces press it with (see Exhausted).
        std::vector<btVector3> needed;
        std::vector<btScalar> weight;
        // Overpower's tables: each object's ground contacts' static grip
        // times what the last solve pressed them with, held or sliding, and
        // their static friction by its footprint on each (see Footprints),
        // and whether one of them has no record yet;
        // the pairs of movable bodies that touch
        // without pressing; by group, the bodies' own forces across the
        // ground, the grip reckoned from the last solve and from those
        // forces, whether a force of its own pushes a body of it and whether
        // one stands on another; and by object, whether its group's forces
        // pass its grip.
        std::vector<btScalar> capacity;
        std::vector<btScalar> stuckon;
        std::vector<bool> unknown;
        std::vector<std::pair<int, int>> touching;
        std::vector<btVector3> drive;
        std::vector<btScalar> total;
        std::vector<btScalar> weighed;
        std::vector<btScalar> heft;
        // By object, the static friction its group's ground contacts share
        // while the group holds (see Shared); 0 where each keeps its own.
        std::vector<btScalar> shared;
        std::vector<bool> pushing;
        std::vector<bool> piled;
        std::vector<bool> overpowered;
        // Group's tables, kept from step to step: what each object pushes on
        // the ground, whether it slides there, its group, its group's spare.
        std::vector<btVector3> under;
        std::vector<bool> sliding;
        std::vector<bool> stacked;
        std::vector<int> root;
        std::vector<btScalar> sum;

        // Each ground contact of a movable body with a record of the last
        // step, its place under the body (see Footprints): its normal into
        // the body, the area its points mark out and their number, and its
        // frictions.
        struct Footing
        {
            int body;
            btVector3 normal;
            btScalar area;
            btScalar points;
            btScalar stuck;
            btScalar kinetic;
        };
        std::vector<Footing> footings;
        // By object, the kinetic friction of its flush ground by its
        // footprint on each piece (0 where one's is not known), and the
        // normal of the ground they lie flush with.
        std::vector<btScalar> kineticon;
        std::vector<btVector3> level;
        // By object, the kinetic friction its flush ground contacts slide on
        // together: its group's by weight while the group is pushed past its
        // grip (see Overpower), else its own footprint's on two floors; 0
        // where each keeps its own. And, by group, the kinetic friction
        // times what its bodies' own forces press them on the ground with,
        // and whether a body of it has none known.
        std::vector<btScalar> slidingon;
        std::vector<btScalar> rubs;
        std::vector<bool> blinded;
        // By object, whether a ground contact of it slid in the last step
        // as its group was pushed past its grip; by group, whether such a
        // body slides on still (see Overpower).
        std::vector<bool> broken;
        std::vector<bool> slides;
        // Whether the movable body (by its place in the world's array) moves
        // across its ground.
        bool Sliding(const btCollisionObject* object, size_t i) const;
        // Footprints' tally by object: how its floor lies along its push,
        // and the area, points and pieces of its flush ground, and whether
        // one of them has no kinetic friction known.
        struct Spread
        {
            btScalar along = 0;
            btScalar area = 0;
            btScalar points = 0;
            int pieces = 0;
            bool blind = false;
        };
        std::vector<Spread> spread;
        // Reckons stuckon, kineticon and level from footings.
        void Footprints();
        // The ground contacts of movable bodies new this step (no record),
        // by body, with their normals into it; and the part of Group that
        // tells from them which bodies' grip is unknown.
        std::vector<std::pair<int, btVector3>> fresh;
        void Unknown();
        // The area the manifold's points mark out across the normal.
        static btScalar FootArea(const btPersistentManifold* manifold, const btVector3& normal);
        // The kinetic friction the body of a pair on static or kinematic
        // ground slides on: its flush ground's, by its footprint on each
        // piece (see Footprints); the pair's own (sliding) otherwise.
        btScalar Slides(const btPersistentManifold* manifold, const btRigidBody* first, const btRigidBody* second,
                        btScalar sliding) const;

        // What each contact of a movable body with static ground gave it in
        // the last solve, and the ground's mean normal toward it, chained by
        // body (see Flush): the brushes of a level's floor are as much one
        // floor as a single box is.
        struct GroundPush
        {
            const btCollisionObject* ground;
            btVector3 normal;
            btVector3 impulse;
            int next;
        };
        std::vector<GroundPush> grounds;
        // The first of each object's ground pushes, by its place in the
        // world's array; -1 for none.
        std::vector<int> groundsOf;

        // What the body's contacts with other static ground lying flush with
        // this one (see BulletTuning::FlushCosine) gave it in the last solve:
        // a contact judged alone across the join of two brushes holds only
        // the part of the pull the other brush leaves it.
        btVector3 Flush(const btRigidBody* body, const btCollisionObject* ground, const btVector3& normal) const;
        // Records the manifold's push (impulse, on its first body) in grounds
        // when it lies between a movable body and static ground.
        void NoteGround(const btPersistentManifold* manifold, const btVector3& impulse);

        // A kinematic body's velocity in this step and in the last, by its
        // place in the world's array (id: its broadphase id, -1 for none).
        struct Moving
        {
            int id;
            btVector3 linear;
            btVector3 angular;
        };
        std::vector<Moving> moving;
        std::vector<Moving> moved;
        // By place in the world's array, the broadphase id of each movable
        // body asleep as this step's pairs are met, and as the last step's
        // were (-1 for any other): a pair of two bodies asleep is passed
        // over, its friction chosen for it when it was last met.
        std::vector<int> dozing;
        std::vector<int> dozed;
        // Whether the object was asleep as the last step's pairs were met.
        bool Dozed(const btCollisionObject* object) const;

        // How much faster a kinematic body's side of the point goes in this
        // step than in the last: its pull on what it carries, which the step
        // has put in its velocity already. Zero for any other body.
        btVector3 Carried(const btRigidBody* body, const btVector3& at) const;

        static int Id(const btCollisionObject* object);

        // The manifold's record in the map; null when it has none or the
        // library gave the manifold to another pair.
        static const Hold* Find(BulletManifoldTable<Hold>& table, const btPersistentManifold* manifold);

        // The speed the step gives the body: its forces, and its contacts
        // but the pair's (whose impulse on it is given).
        btVector3 Pull(const btRigidBody* body, const btVector3& between, btScalar seconds) const;

        // The part the other contacts' pushes along their normals give it.
        btVector3 ShovePull(const btRigidBody* body) const;

        // The part the body's own forces give it.
        static btVector3 ForcePull(const btRigidBody* body, btScalar seconds);

        // Reckons what each body, and each group of movable bodies that press
        // on one another, has to spare of its grip on the ground (see spare
        // and backing).
        void Group(const btCollisionWorld* world);
        // The part of Group that sums each group's held ground contacts and
        // tells whether their grip is spent.
        void Exhausted(const btCollisionObjectArray& bodies, btScalar seconds);
        // The part of Group that tells whether each group of touching bodies
        // is pushed past the grip of all its ground contacts.
        void Overpower(const btCollisionObjectArray& bodies, btScalar seconds);
        // A movable body's own forces in the step (gravity among them): whether
        // any but its weight act on it, their impulse across its ground and
        // the impulse pressing it on its ground (both zero off the ground).
        struct OwnForces
        {
            bool driven = false;
            btVector3 across{0, 0, 0};
            btScalar load = 0;
        };
        // False for a body that is not movable (static, kinematic or no rigid
        // body), whose forces no group counts.
        bool Own(const btCollisionObject* object, size_t i, btScalar seconds, OwnForces& own) const;
        // The group the object (by its place in the world's array) is of.
        int Root(int i);
        static bool StandsOn(const btCollisionObject* body, const btVector3& push);

        // Whether the last solve spent the grip of the group the movable
        // body of a pair on static or kinematic ground presses with; true
        // for any other pair.
        bool GroupSpent(const btRigidBody* first, const btRigidBody* second) const;
        // Whether the body of a pair on static or kinematic ground is of a
        // group pushed past its grip (see Overpower); false for any other.
        bool Overpowered(const btRigidBody* first, const btRigidBody* second) const;
        // The static friction the ground contacts of the body of a pair on
        // static or kinematic ground share, when its group is pushed by a
        // force of its own within its grip: the grip its weight gives (each
        // body's own floor friction, by its footprint) over that weight.
        // The pair's own (stuck) otherwise.
        btScalar Shared(const btRigidBody* first, const btRigidBody* second, btScalar stuck) const;
        // The flag (by place in the world's array) of the movable body of a
        // pair on static or kinematic ground; otherwise for any other pair.
        static bool OfGroundedBody(const btRigidBody* first, const btRigidBody* second, const std::vector<bool>& flags,
                                   bool otherwise);

        // The part of the pull across a contact of a body on static or
        // kinematic ground that the bodies pressing with it may take onto
        // their own ground: along the shove of the bodies beside it (sides),
        // easing it to nothing, or, where it holds the body back, making it
        // harder.
        btVector3 Backing(const btRigidBody* first, const btRigidBody* second, const btVector3& sides,
                          const btVector3& pull) const;

        // Whether a held contact whose sides start the step slipping faster
        // than they did in the last (before: its record then) after a solve
        // that pressed them is stopped within the step by the kinetic
        // friction they slide on; true for any other. gain: a kinematic
        // support's gain of speed across it (see Carried); pull: the step's
        // pull it is judged by (see StillHolds).
        bool SlowsToHold(const Hold* before, const btPersistentManifold* manifold, const btRigidBody* first,
                         const btRigidBody* second, const btVector3& between, const btVector3& gain,
                         const btVector3& pull, btScalar stuck, btScalar kinetic, btScalar seconds) const;
        // Whether the pair is a movable body on static or kinematic ground
        // that no other movable body pressed in the last solve.
        bool Alone(const btRigidBody* first, const btRigidBody* second) const;

        // The pull across a contact that slides since it let go, by which
        // static friction may catch it again (slid: its record); broke
        // tells that a push still pulls it past its grip.
        // sides: the part of the pull that bodies beside it shove across
        // the normal, taken as it is now.
        static btVector3 BrokenAway(const Hold* slid, const btVector3& pull, const btVector3& forces,
                                    const btVector3& sides, const btVector3& normal, btScalar stuck,
                                    btScalar seconds, bool& broke);

        // Whether a contact that held in the last step, between two bodies
        // that travel together along it, holds on through a slip of a few
        // hundredths (see RideSlip): the pull of a stack pushed near its
        // grip (within a twentieth) is judged from what the other contacts
        // gave in the last solve, and the contacts under and over a box of
        // a stack that rocks by a hair press by fits and starts. The pull
        // seemed past the grip, the solver, a few hundredths short in one
        // step, spent it, and the contact let go on the kinetic friction,
        // which holds the stack less than it needs: it came apart for good.
        // Held, its slip is caught up over the next steps; one pulled past
        // its grip slips faster by the excess each step, and lets go once
        // its slip has grown so for RideSteps steps in a row, or passes
        // RideSlip.
        // (before: its record of the last step, if it held.)
        static bool Rides(const Hold* before, const btPersistentManifold* manifold, const btRigidBody* first,
                          const btRigidBody* second, const btVector3& slip, const btVector3& normal);
        // The steps in a row the contact's slip has grown by more than
        // RideGrowth, this one counted (before: its record of the last
        // step, if it held).
        static int Grows(const Hold* before, const btVector3& slip);

        // Whether the held contact's points stay where they are on both
        // bodies (see Anchor).
        static bool Fixed(const btPersistentManifold* manifold, const btRigidBody* first, const btRigidBody* second);

        // Ties the held contact's points to where they held in the last step
        // (before: its anchors then, if it held so) and keeps them in kept.
        static void Anchor(btPersistentManifold* manifold, const Anchors* before, Anchors& kept, btScalar seconds);
        // Where the body stood when the step began.
        static btTransform StepStart(const btCollisionObject* object, btScalar seconds);

        // Whether a contact that held in the last step holds on; the pull
        // it is judged by (left in pull) takes the other contacts' part over
        // the last steps. exceeded: the pull left the static grip. before:
        // its record of the last step, if it held.
        // backed: the part of the pull across that the bodies beside it may
        // take back (see Backing).
        static bool StillHolds(const Hold* before, const btVector3& slip, btVector3& pull, const btVector3& forces,
                               const btVector3& backed, const btVector3& normal, btScalar stuck, btScalar seconds,
                               bool& exceeded);
    };
}
