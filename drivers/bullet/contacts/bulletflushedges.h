#pragma once

#include <btBulletDynamicsCommon.h>

#include <functional>
#include <vector>

namespace Orvane
{
    // A level's floor is laid of brushes side by side, each a box or a hull
    // of its own (or a part of one compound), and Bullet rounds every edge
    // of each by its margin: a box's margin lies inside it, so two boxes
    // lying flush leave a groove a margin deep along their join. A body over
    // the join meets the rounded edge, and its point's normal leans across
    // the join by up to a few degrees: a ball let go on the join rolled away
    // for good (0.2 to 0.7 units a second), and a ball rolled across joins
    // was slowed by each (2.2 for 2.86). Bullet's own mend for a triangle
    // mesh's inner edges (btAdjustInternalEdgeContacts) takes such a point
    // onto the face's normal where a neighbour lies flush across the edge;
    // this is its form for brushes: a point met on the rounded edge of a
    // static brush's face, where other static brushes lie flush with that
    // face across it, is met as on the face, the body's own rounded part
    // turned to meet the face square.
    class BulletFlushEdges
    {
    public:
        // The world whose static brushes are the neighbours, for the step.
        void BeginStep(btCollisionWorld* stepping) { world = stepping; }

        // Called once the pair's points are found for the step: levels the
        // points of a movable body on a static brush's rounded edge that
        // has flush neighbours.
        void Level(btPersistentManifold* manifold);

        // A static brush's part: its shape (a box or a hull) and where it
        // stands.
        struct Solid
        {
            const btConvexShape* shape = nullptr;
            btTransform place;
        };

    private:
        btCollisionWorld* world = nullptr;
        // Scratch, reused from point to point.
        std::vector<btVector4> planes, others;
        std::vector<const btCollisionObject*> near;

        // Whether the point lies on a side of a box brush that another
        // static brush covers (see Buried in the source).
        bool Buried(const btPersistentManifold* manifold, const btManifoldPoint& point, bool brushFirst);
        // Whether a static brush other than the one given (its part) lies
        // with a side of its own against the brush's face of the normal at
        // the point, there.
        bool Against(const btCollisionObject* brush, int part, const btVector3& at, const btVector3& normal);
        // Whether the point was levelled.
        bool LevelPoint(btPersistentManifold* manifold, btManifoldPoint& point, bool brushFirst);
        void Replace(btPersistentManifold* manifold, int levelled, bool brushFirst);
        // Whether a static brush other than the one given (its part) has a
        // face of the normal lying flush with the brush's face, and holds the
        // place, just under that face.
        bool Covered(const btCollisionObject* brush, int part, const btVector3& normal, const btVector3& place);
        // Whether a static solid near the place, other than the brush given
        // (its part), meets the test on its planes.
        bool AnyOther(const btCollisionObject* brush, int part, const btVector3& place,
                      const std::function<bool(const std::vector<btVector4>&)>& meets);
    };
}
