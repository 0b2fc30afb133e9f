#pragma once

#include <btBulletDynamicsCommon.h>
#include <vector>

namespace Orvane
{
    // How the points of one pair bounce in the coming solve.
    //
    // A pair that bounces (a point closes faster than the solver's least
    // bouncing speed, with some elasticity e) leaves at e times the speed it
    // met with, as high as e² of the height it came from. A point sunk in
    // leaves at e times its speed, and no faster: the push out of what it
    // sank into is left to the steps after, when it rests. Folded into the
    // bounce, the push would outlive the overlap and carry a ball higher each
    // time it landed.
    //
    // A point still a gap apart that closes it within the step bounces now,
    // from there. Bullet leaves it e times its speed less gap ÷ step, and a
    // ball of elasticity 1 that its contacts find a little early dies down
    // bounce by bounce. It leaves instead with the speed a bounce at the
    // meeting would leave it where it is: a body under a steady pull a along
    // the normal (gravity) moves, step by step, so as to keep
    // ½w² + ah − ½a·t·w (w its speed along the normal, h its height over the
    // meeting, t the step), its apex that over a, and it keeps e² of that.
    // Every such point of the pair leaves with the same share of its own
    // speed, that of the pair's deepest point: points of one ball that left
    // at speeds of their own would spin it.
    //
    // Each point of the pair is readied first (Ready), then the bouncing ones
    // are given their share (Finish).
    class BulletBounce
    {
    public:
        // seconds: the step; bouncespeed: the solver's least bouncing speed.
        BulletBounce(btScalar seconds, btScalar bouncespeed) : seconds(seconds), bouncespeed(bouncespeed) {}

        // Gives the point the pair's elasticity and Bullet's push out of what
        // it sank into, and notes it when it bounces. Answers how fast the
        // point closes along its normal (toward the first body).
        btScalar Ready(btManifoldPoint& point, const btRigidBody* first, const btRigidBody* second,
                       btScalar restitution);

        // Every bouncing point of the pair's manifolds (all of them readied,
        // between the same two bodies) leaves with the deepest one's share.
        // Bodies at rest bounce nowhere: their points are left as they are.
        void Finish(const btManifoldArray& manifolds, btScalar restitution) const;

        // Whether a point of the pair bounces in the coming solve.
        bool Met() const { return met; }

        // After the solve, for the step's manifolds whose points bounced a
        // body off a static or kinematic one: a bounce is over at once, and
        // the body's other contacts act on it as it leaves. Solved with
        // them, the bounce's point holds the body to its leaving speed and
        // takes up what those contacts push it back with: a ball rolled
        // into a frictionless wall left at its full speed while the floor's
        // friction of that step stayed in its spin, and rolled back at
        // -1.17 for 2 units a second where the textbook has -3/7 of it
        // (-0.86). The part of the bounce's push that met the others' push
        // toward it is taken back, as long as the body still leaves. A body
        // that touches another movable body is left as solved: what pushes
        // it there may be a blow of its own, not a steady push (a pile, or
        // crates pushed by a car, came out otherwise).
        static void LetOthersAct(const std::vector<btPersistentManifold*>& bounced, btDispatcher* dispatcher);

    private:
        btScalar seconds;
        btScalar bouncespeed;
        bool met = false;
        btScalar height = 0;
        btScalar speed = 0;
        btScalar pull = 0;

        // How fast the bodies' forces (gravity) close a point along its
        // normal, toward the first body.
        static btScalar Pull(const btRigidBody* first, const btRigidBody* second, const btVector3& normal);
        bool Bounces(btScalar restitution, btScalar closing) const;
        // The pair's deepest bouncing point so far.
        void Meet(const btManifoldPoint& point, btScalar closing, btScalar pull);
        // The share of each point's closing speed the pair leaves with.
        btScalar Share(btScalar restitution) const;
        void Apply(btManifoldPoint& point, btScalar closing, btScalar share) const;

        // What a bounced body's other contacts gave it in the solve, and
        // whether one of them is with a movable body.
        struct Others
        {
            const btCollisionObject* body;
            btVector3 impulse;
            bool movable;
        };
        static void Gather(const std::vector<btPersistentManifold*>& bounced, btDispatcher* dispatcher,
                           std::vector<Others>& others);
        // Takes back from the manifold's body the part of its bounce that
        // met the others' push toward it.
        static void Leave(btPersistentManifold* manifold, const btVector3& others);
    };
}
