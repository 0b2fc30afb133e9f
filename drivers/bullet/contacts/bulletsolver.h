#pragma once

#include <btBulletDynamicsCommon.h>
#include <BulletDynamics/ConstraintSolver/btNNCGConstraintSolver.h>
#include <utility>
#include <vector>

#include "drivers/bullet/contacts/bulletfrictioncone.h"
#include "drivers/bullet/contacts/bulletimpactchain.h"
#include "drivers/bullet/contacts/bulletpointslip.h"
#include "drivers/bullet/contacts/bulletstoppush.h"
#include "drivers/bullet/contacts/bullettwisthold.h"

#include <algorithm>

namespace Orvane
{
    // Bullet's solver, which meets the contacts of a pile in a new order at
    // each pass once the pile has failed to come to rest. Met in the same
    // order pass after pass, as Bullet does by default, the error the passes
    // leave falls the same way every step: a tower of boxes leans on it,
    // rocks back and sways for good, and a pile never falls asleep. Met in a
    // shuffled order the error falls every way and dies out. The shuffle
    // costs a third of a pile's step, and most piles come to rest without
    // it: a pile is shuffled only while one of its bodies has not come to
    // rest within RestlessAfter seconds of waking (it is swaying; a pile
    // that lands comes to rest within a second or so), until it sleeps.
    // A pile of mixed masses (see MixedPilePasses), but for two bodies side
    // by side (see SideBySide), is shuffled from the start: piles of boxes and hulls of masses 0.1 … 100 stayed awake at
    // fifteen seconds in 16 drops of 48 never shuffled, in 7 shuffled once
    // restless, and in 4 shuffled from the start.
    //
    // Only a pile is shuffled: bodies that touch each other (two or more
    // that can move, their points within a hundredth of a unit: Bullet joins
    // in one island bodies whose boxes merely overlap), none of them moving
    // at 2 units a second or more, with no point closing or sliding fast. A
    // single body (landing flat, sliding down a slope) is solved in Bullet's
    // order, which leaves a flat landing flat and a slide at its textbook
    // pace; shuffled, the first passes of a landing meet one corner before
    // the others, and the body turns and drifts. Round bodies rolling
    // together, a ball rolling past others and a stack pushed along are not
    // piles: their points do not slip, but they move.
    //
    // A pile's contacts push out what they sink by at half Bullet's rate
    // (PileErp), shuffled or not. At Bullet's rate the push out of each
    // step's sinking rings through a column: its top circles by hundredths of
    // a unit a second, which keeps a tower near the rest bound for seconds
    // and, shuffled, above it.
    //
    // In a pile a round body (a sphere, a capsule, a cylinder or a cone)
    // resists rolling and spinning a little (PileRollingFriction): touching
    // its neighbours at points, it rolled on in the pile at tenths of a unit
    // a second for good, and kept the whole island awake. One that only
    // stands on a surface and leans on its neighbours (balls side by side)
    // resists less, and only on a slope that little holds it on: touching
    // balls let go on a ramp roll down it as a lone ball does, and where
    // its neighbours all lie beside it across the slope, not at all; on
    // level ground, while it rolls on (its place faster than a fifth of a
    // unit a second), it and all it leans on roll on together, or it is met
    // in a blow, not at all: balls rolling on touching (a striker that
    // caught up with the ball it struck) and cylinders rolling one behind
    // another are not at rest. Alone it rolls freely.
    //
    // A body under one far heavier (a contact whose normal points up to the
    // heavier) and resting on something besides is weighed, for the solve
    // only, at a share of it (see BulletTuning::MassRatio), while the two move together
    // (or slide past each other without friction) and nothing but its weight
    // pushes the heavier: at a thousand to one the passes met the heavy
    // body's weight a sliver at a time and pressed the light one into the
    // floor or out through a mesh, and a light cart pushed under a heavy
    // load sank and slid out from under it. Its weight is scaled with it, so
    // it falls as before; any other force on it (a script's push) is scaled
    // as the pair's mass is where friction holds the two together, so that
    // the push speeds the two up as it would at their own masses, and as its
    // own where they slide freely. A body met in a blow is not weighed: the
    // blow is shared at the bodies' own masses. In a pile the lighter of two
    // touching bodies is weighed so beside or on top as well, but only while
    // both are at rest (slower than half a unit a second, pushed by nothing
    // but their weight and touching nothing that moves), still against each
    // other (see StillApart) and the light one held where it stands by
    // friction (on ice only the heavy one holds it, and weighed it turned
    // the push out of their overlap into momentum), and a pile of mixed
    // masses gets twice Bullet's passes (see MixedPilePasses): solved at their own
    // masses with Bullet's passes, boxes and hulls of masses 0.1 … 100 went
    // on creeping by hundredths a second and most often never slept. Weighed
    // beside a body it was knocked or pushed by, a light body took a blow
    // as a heavy one: a box of mass 1 knocked one of 100 away at 25 times
    // its textbook speed, and a heavy body could not push light ones.
    //
    // A body of a pile of mixed masses at rest keeps the weight it was given
    // for as long as its island goes on being solved as such a pile (see
    // HoldWeights): weighed only while a heavier neighbour touched it, a light
    // box under a heavy cylinder, the two rocking as one on the box's edge,
    // was weighed at each touch of a heavy body beside it and at its own
    // weight between: the pair's centre of weight moved from one side of
    // the edge to the other with each touch, and the rocking was driven on
    // for good.
    class BulletSolver : public btSequentialImpulseConstraintSolver
    {
    public:
        // elasticity: where a blow passed along touching bodies (the impact
        // chain) reads each body's elasticity; none passes no blow along.
        explicit BulletSolver(BulletImpactChain::ElasticityOf elasticity = nullptr) : elasticity(elasticity)
        {
            jointed.m_onlyForNoneContact = true;
        }

        // Bullet's reset for repeatable runs, of both solvers.
        void reset() override;

        // The body left the world: a body made later in its place is new.
        void Forget(const btCollisionObject* body);

        // Counts the steps; after one, forgets the bodies it did not meet.
        void prepareSolve(int bodies, int manifolds) override;
        void allSolved(const btContactSolverInfo& info, btIDebugDraw* draw) override;

        btScalar solveGroup(btCollisionObject** bodies, int count, btPersistentManifold** manifolds,
                            int manifoldcount, btTypedConstraint** constraints, int constraintcount,
                            const btContactSolverInfo& info, btIDebugDraw* draw, btDispatcher* dispatcher) override;

        // Each island goes to the solver alone (Bullet gathers small ones):
        // a landing body must not stop a pile elsewhere from being shuffled.
        static void SolveIslandsApart(btContactSolverInfo& info) { info.m_minimumSolverBatchSize = 1; }

        // The pairs whose overlap a stop at first touch left, for the
        // dynamics world to tell of its stops, of the bodies that leave and
        // of the step's end.
        BulletStopPush& Stops() { return stops; }

        // Seconds since the body last woke (or came into the world), counted
        // by the dynamics world's sleep pass in whole milliseconds in its
        // third user index.
        static btScalar AwakeFor(const btCollisionObject* body)
        {
            return btScalar(std::max(0, body->getUserIndex3())) / 1000;
        }

    protected:
        btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int count, btPersistentManifold** manifolds,
                                              int manifoldcount, btTypedConstraint** constraints, int constraintcount,
                                              const btContactSolverInfo& info, btIDebugDraw* draw) override;

        // A pass of Bullet's, and then the friction of points that push
        // nothing taken back (see LetGoUnpressed).
        btScalar solveSingleIteration(int iteration, btCollisionObject** bodies, int count,
                                      btPersistentManifold** manifolds, int manifoldcount,
                                      btTypedConstraint** constraints, int constraintcount,
                                      const btContactSolverInfo& info, btIDebugDraw* draw) override;

    private:
        // Bullet's conjugate-gradient solver, its contacts readied as ours
        // are (see PushOutStruck).
        class Conjugate : public btNNCGConstraintSolver
        {
        public:
            explicit Conjugate(const BulletSolver& owner) : owner(owner) {}

        protected:
            btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int count,
                                                  btPersistentManifold** manifolds, int manifoldcount,
                                                  btTypedConstraint** constraints, int constraintcount,
                                                  const btContactSolverInfo& info, btIDebugDraw* draw) override;

        private:
            const BulletSolver& owner;
        };

        BulletImpactChain::ElasticityOf elasticity;
        // Reused from pass to pass (see BulletFrictionCone), and whether the
        // island being solved has a body it bounds.
        std::vector<BulletFrictionCone::Side> sides;
        bool bounding = false;
        // Bullet's conjugate-gradient solver, for islands whose joints hold
        // bodies of different masses (see JointPasses), whose contacts are
        // met by its sequential passes as elsewhere, and for stacks of
        // different masses (see StackPasses), contacts and all.
        Conjugate jointed{*this};

        // Bullet passes over a friction row while its point pushes nothing,
        // and what the row holds (the last step's friction, warm started,
        // or what an earlier pass gave it) stays applied: two bodies that
        // part hold on by friction alone. Where no point of a pair pushes,
        // its friction lets go, as friction bounded by the push does. A box
        // bouncing off the floor kept the twist its landing's friction had
        // taken up between its corners and left spinning (it lay up to 0.99
        // degrees turned and 0.06 aside); a light box under a heavy one that
        // bounced off it was knocked aside at 0.53 units a second. A pair
        // still pressed at some point keeps Bullet's: a row pushed at 0.99
        // of its grip held on the friction of corners rocking off the floor.
        // A point that pushes nothing while its body slides along the ground
        // lets go of its friction though the pair is pressed elsewhere (see
        // BulletPointSlip): the front corners of a pushed row's boxes, rocking
        // off the floor as it slid, kept the rub warm started from the step
        // before: a row of three along a rough wall slid 1.76 % slow (0.77 %
        // let go, the rest the wall's rub as it broke away), clear of walls
        // a row of four 0.10 % slow (0.01 %).
        void LetGoUnpressed();
        // The contacts LetGoUnpressed asks at one test.
        static constexpr int UnpressedRun = 8;
        // Lets go of the friction of the solve's contact, which pushes
        // nothing, unless another point of its pair pushes.
        void LetGo(int contact);

        // Two bodies that met in a blow (their points closing faster than
        // a tenth of a unit a second) and the step that last met them so.
        // Bullet pushes what two bodies overlap by out of them as velocity
        // while it is shallower than its split-impulse threshold (0.04, a
        // fifth of it a step), and that velocity stays: two bodies that met
        // with elasticity 0, which the textbook leaves moving on together,
        // parted at 0.42 to 0.48 units a second once the blow's overlap had
        // been pushed out below the threshold (at 0.08 after a knock at 1).
        // A bounce is no different where the two are pressed together again
        // at once: a ball rolling into a resting one with elasticity under
        // 2/5 catches it up (the floor's friction met them both in the step
        // of the blow, the overlap still there) and rolls on with it, but
        // the push out of that overlap rolled the two apart at up to a
        // tenth of the striker's speed, for good. A struck pair's overlap is
        // pushed out as Bullet pushes out a deep one (its split impulse:
        // moved, not sped up) until it is under BlowSettled or the two part.
        struct Blow
        {
            const btCollisionObject* first;
            const btCollisionObject* second;
            unsigned seen;
            // Freed by the impact chain (see FreedByChain).
            bool chained = false;
        };
        std::vector<Blow> blows;
        // Only a pair that nothing else backs along its line is so pushed
        // out: the split push of a pair is not met by the body's other
        // contacts, which push out as velocity. Pushed so, a light body under
        // a heavy one that landed on it was pushed through the floor, and
        // piles of mixed masses landing on the terrain and in a bowl stayed
        // awake (66 and 99 of 100 at fifteen seconds).
        void Strike(btPersistentManifold** manifolds, int manifoldcount);
        bool Struck(const btCollisionObject* a, const btCollisionObject* b) const;
        // One of a struck pair.
        bool InBlow(const btCollisionObject* body) const;
        // Something but the body struck touches the body from the side the
        // push out would move it to.
        // Leaving: not by a body that moves away from it along the normal,
        // nor by a movable body not so backed in turn (depth: how far along).
        bool Backed(const btCollisionObject* body, const btCollisionObject* struck, const btVector3& away,
                    bool leaving = false, size_t depth = 0) const;
        // Pairs met in a blow but backed, found before the blow was passed
        // along, and their normals. Once the impact chain has passed it on,
        // a pair whose backing bodies now leave it (the far end of a
        // touching row) is a struck pair too: pushed out as speed, the
        // overlap of the blow on a cradle's touching row of three left the
        // striker at -0.12 and the first sphere at 0.12.
        std::vector<Blow> backedblows;
        std::vector<btVector3> backednormals;
        void FreedByChain();
        // The touching rows behind a pair the chain freed hold in the split
        // push as in the solve: Bullet's split push passes over a row with
        // no overlap of its own, so the push out of the blow's overlap drove
        // the first sphere of a cradle's touching row of five into the
        // second, and that fresh overlap, pushed out as speed, left the four
        // that stay at -0.23 … 0.11. Found with the pair, each step.
        std::vector<std::pair<const btCollisionObject*, const btCollisionObject*>> holds;
        void HoldBehind(const btCollisionObject* a, const btCollisionObject* b, const btVector3& normal);
        void HoldRow(const btCollisionObject* body, const btCollisionObject* struck, const btVector3& away,
                     size_t depth);
        bool Held(const btCollisionObject* a, const btCollisionObject* b) const;
        // What touches each body of the island, and the normal toward it
        // (sorted by body), found in a step with a blow.
        struct Touch
        {
            const btCollisionObject* body;
            const btCollisionObject* by;
            btVector3 normal;
        };
        std::vector<Touch> touches;
        // The overlap of each struck pair's contact rows, into the split push.
        void PushOutStruck(btAlignedObjectArray<btSolverConstraint>& contacts,
                           const btAlignedObjectArray<btSolverBody>& solved, const btContactSolverInfo& info) const;

        // Where each awake body stood at its last solve, the speed of its
        // place averaged over a few steps, and the step that last met it.
        struct Track
        {
            btVector3 place;
            btVector3 speed;
            unsigned seen;
        };
        // By body, open addressing probed in turn, at most half full: each
        // awake body of a pile is looked up every step, and a node map's
        // scattered nodes cost more than the rest of the step's own rules.
        struct Tracked
        {
            const btCollisionObject* body;
            Track track;
        };
        std::vector<Tracked> tracks;
        size_t trackcount = 0;
        size_t TrackHome(const btCollisionObject* body) const;
        // The body's track, or null.
        const Track* FindTrack(const btCollisionObject* body) const;
        // The body's track, made with the one given if it had none (fresh).
        Track& PutTrack(const btCollisionObject* body, const Track& made, bool& fresh);
        void EraseTrack(const btCollisionObject* body);
        // Keeps the tracks the test given keeps, in a table sized for them.
        template <typename Keep> void KeepTracks(Keep keep);
        unsigned step = 0;
        void Follow(btCollisionObject** bodies, int count, btScalar seconds);
        // Its place moves: it is not at rest (see BulletTuning::TravelSpeed).
        bool Travels(const btCollisionObject* body) const;
        // Its place moves faster than the speed given (units a second).
        bool Travels(const btCollisionObject* body, btScalar speed) const;
        // The two roll on together: both travel, or one travels and the
        // other moves with it now (struck by it, and not yet seen to travel).
        bool RollTogether(const btCollisionObject* body, const btCollisionObject* other) const;

        // A body of a pile weighed more for its solve, and what it was.
        struct Weighed
        {
            btRigidBody* body;
            btScalar mass;
            btVector3 inertia;
            btVector3 force;
            btVector3 torque;
            btScalar least;   // the mass it is weighed at
            btScalar with;    // the mass of the body it is weighed against
        };

        // How a round body of a pile lies: the surfaces it stands on, the
        // bodies it bears, the neighbours it leans on that travel with it and
        // those that do not, those beside it across the slope it stands on
        // (they hold nothing back), and the steepest lift a roll off what it
        // stands on takes (the slope's tangent times the body's radius
        // there). The normal toward it: of its support where it has one.
        struct Lie
        {
            const btCollisionObject* body;
            int supports;
            int bears;
            int together;
            int apart;
            int across;
            btScalar tilt;
            btVector3 normal;
        };
        std::vector<Lie> leaning;

        // Reused from island to island.
        std::vector<Weighed> weighed;
        // Which body rests on which, for the weighing.
        std::vector<std::pair<const btRigidBody*, const btRigidBody*>> supports;
        // Bodies standing on static ground alone, held by no joint.
        std::vector<const btRigidBody*> grounded;
        // The island's bodies at rest, those of them that bear or rest on
        // another at rest, and those touching one that moves (sorted).
        std::vector<const btCollisionObject*> calm;
        std::vector<const btCollisionObject*> unsettled;
        // Those touching one far heavier (sorted), for the warm start.
        std::vector<const btCollisionObject*> loaded;

        // What each movable body of the island rests on (a touching point
        // whose normal points up to it within 60°), and whether friction
        // holds it there; sorted by body, found when an island first asks.
        struct Rest
        {
            const btCollisionObject* body;
            const btCollisionObject* on;
            bool grips;
        };
        std::vector<Rest> resting;
        void Rests(btPersistentManifold** manifolds, int manifoldcount);
        // The body rests on something besides the body given (on anything
        // for none), held there by friction if asked.
        bool RestsBesides(const btCollisionObject* body, const btCollisionObject* besides, bool gripped) const;

        // Finds the island's bodies at rest: still, pushed by nothing but
        // their weight, and touching no body that moves.
        void Settle(btCollisionObject** bodies, int count, btPersistentManifold** manifolds, int manifoldcount);
        bool Calm(const btCollisionObject* body) const;
        // How each round body of a pile lies, and the rolling resistance its
        // contacts get from it.
        void Lean(btPersistentManifold** manifolds, int manifoldcount);
        btScalar RollingReach(const btCollisionObject* body) const;

        // A body under one far heavier (in a pile, touching one far heavier
        // at all) is weighed as a share of it for the solve (see
        // BulletTuning::MassRatio), and given back its own weight after.
        // A body weighed already counts at that weight toward those under
        // it, so that a column of light under heavy is weighed down from
        // the top as far as its contacts come in order. Whether two touching
        // bodies differ in weight by more than the ratio.
        bool Weigh(btCollisionObject** bodies, int count, btPersistentManifold** manifolds, int manifoldcount,
                   bool pile, btScalar seconds);
        // Each body of the island keeps at least the weight it was given in
        // the island's last solve, when that solve was one of a pile of
        // mixed masses too; the weights given now are kept for the next.
        void HoldWeights(btCollisionObject** bodies, int count);
        // A weighed body that rests on a movable body not weighed itself is
        // given back its own weight, unless (in an island of few bodies)
        // that body stands on static ground alone, or on such bodies alone,
        // and no joint holds it.
        void KeepWeightOffMovingSupports(btPersistentManifold** manifolds, int manifoldcount, bool few);
        // A point's last impulse starts the next solve (Bullet's warm
        // start). Taken while a body was weighed, it is the weighed body's:
        // handed whole to the body at its own weight in a solve that does
        // not weigh it (the heavier one has lifted off or slid aside), it
        // threw a unit box off the floor at tens of units a second. Each
        // point notes the weight of the lighter body it was solved with (in
        // its m_prevRHS, which Bullet keeps with the impulse and the
        // sequential solver never reads), and a solve that weighs it less
        // starts from the impulse scaled down alike, but for the points of
        // a body that still touches one far heavier: the heavy one still
        // presses on it, and what it stands on still bears that load. A
        // pile's light body is weighed only while it and its neighbours are
        // at rest, and so is let go at each tremor of a neighbour: with its
        // loaded points' impulses cut to its own weight there, the pile sagged
        // and jolted, and piles of every shape and of masses 0.1 … 100 stayed
        // awake at fifteen seconds twice as often (31 of 144 drops against 16).
        void NoteWeights(btPersistentManifold** manifolds, int manifoldcount);
        void ScaleToWeights(btPersistentManifold** manifolds, int manifoldcount);
        // The weight of the lighter movable body of the pair in this solve.
        btScalar LightestOf(const btPersistentManifold* manifold);
        Weighed* Find(const btRigidBody* body);
        // Its own mass, weighed or not.
        btScalar OwnMass(btRigidBody* body);
        btScalar WeighedAt(btRigidBody* body);
        void Unweigh();
        bool Pile(btPersistentManifold** manifolds, int manifoldcount) const;
        // What the island's rules ask of each of its manifolds (by its
        // index), found once before them: two bodies that can move touch
        // there; one of its touching points closes along its normal as two
        // bodies meeting in a blow do (see Strike); the sides pass each
        // other at one of its points faster than a landing
        // (BulletTuning::LandingSpeed). Each of a pile's points is asked by
        // several rules, and its sides' speeds cost the most.
        enum : unsigned char
        {
            PairTouches = 1,
            PointCloses = 2,
            PointFast = 4,
        };
        std::vector<unsigned char> survey;
        void Survey(btPersistentManifold** manifolds, int manifoldcount);
        bool Touches(int manifold) const { return (survey[size_t(manifold)] & PairTouches) != 0; }
        // The passes an island's joint rows take: none of ours (Bullet's
        // own solver and passes) unless a joint holds two movable bodies
        // more than BulletTuning::MassRatio apart in mass; then Bullet's
        // conjugate-gradient solver, with the passes times the root of the
        // greatest such ratio. Bullet's passes carry a heavy body's weight
        // through a light one a sliver at a time: a box of 1000 hung by a
        // ball joint from one of mass 1 sagged 1.30 in two seconds, one of
        // 1e4 fell away; the conjugate-gradient passes, a few hundred of
        // them, hold it to a hundredth (at 1e4 to 0.06).
        static int JointPasses(btTypedConstraint** constraints, int constraintcount, int passes);
        // The passes a stack takes: an island of few bodies and no joints
        // in which a body lies under one more than BulletTuning::MassRatio heavier
        // (as weighed) is solved, contacts and all, by Bullet's
        // conjugate-gradient solver with the passes times the greatest such
        // ratio to the power two-thirds, at most 3,000; none of
        // ours (0) otherwise. At Bullet's
        // sequential passes an alternating tower of eight boxes of 1 and 100
        // fell, and a box of 1 between two of 1000 was squeezed out.
        int StackPasses(int count, btPersistentManifold** manifolds, int manifoldcount, btScalar seconds,
                        int passes) const;
        // Whether the island, of few bodies, holds a movable body standing on
        // another while the ground under the island was held near its grip in
        // the last solve (see StackedPasses).
        bool Stands(int count, btPersistentManifold** manifolds, int manifoldcount, btScalar seconds) const;
        // A pushed stack's ground held against a twist for its solve.
        BulletTwistHold twist;
        // Marked as each island is set up, by the conjugate passes too.
        mutable BulletStopPush stops;
        // Whether the island, of few bodies, holds a body weighed under a
        // heavier one that meets it in this step (see LandingPasses).
        bool Lands(int count, btPersistentManifold** manifolds, int manifoldcount, btScalar seconds) const;
        // The passes an island whose bodies are up to ratio apart in mass is
        // solved with: the passes times growth, the ratio's power the island
        // needs (none under the mass ratio the weighing starts at).
        static int PassesFor(btScalar ratio, btScalar growth, int passes);
        static bool Restless(btCollisionObject** bodies, int count);
        // Two bodies side by side, neither on the other (their contacts more
        // than 60° off the upright): a pair, not a pile, and not shuffled
        // for its mixed masses. Met in a new order each pass, the points of
        // the face a box knocked into a heavier one on ice took the knock
        // unevenly, the light box turned, met the heavy one again at a
        // corner, and the two parted at 0.001 to 0.004 units a second where
        // elasticity 0 leaves them together. A light body under a heavy one
        // is still shuffled: in Bullet's order a ball of 3e4 landing on a box
        // threw it up faster than it came.
        bool SideBySide(btCollisionObject** bodies, int count, btPersistentManifold** manifolds,
                        int manifoldcount) const;
    };
}
