#pragma once

#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletCollision/NarrowPhaseCollision/btPolyhedralContactClipping.h>
#include <btBulletCollisionCommon.h>

#include <vector>

namespace Orvane
{
    // The flat end of a cylinder or a cone lying against a face: a box's or
    // a hull's, or a mesh's triangle. Bullet's nearest points fall anywhere
    // on such an end, at times all on one side of the body's middle, and
    // landing on them the body is pushed up off centre, spins and tips over.
    // The end's rim is clipped against the face instead, and stands on its
    // corners all round.
    class BulletFlatEnd
    {
    public:
        // A contact: the normal from the face toward the flat body, the
        // point on the face, how far apart (below 0: how deep), and whether
        // it is met ahead (see TouchWithinTheStep). What it came from is the
        // caller's.
        struct Point
        {
            btVector3 normal;
            btVector3 point;
            btScalar depth;
            bool ahead = false;
            int from = 0;
        };

        // The rim as a polygon of this many corners: its edges pass within
        // two hundredths of the radius inside the round rim.
        static constexpr int RimCorners = 16;

        // A manifold point met ahead, for its step alone: its ends are put
        // together where the corner stood, and kept they would hold the end
        // up there as if it were the face.
        static constexpr int MetAhead = 1 << 12;

        static bool Has(const btCollisionShape* shape);

        // Whether an end lies this near face to face (within 15 degrees):
        // tilted further it stands on its rim alone, and Bullet's nearest
        // points find that.
        static bool FaceToFace(const btVector3& end, const btVector3& into);

        // The flat end of the shape (its outward direction in the shape's
        // own space) on the side the way given points to.
        static btVector3 EndToward(const btCollisionShape* shape, const btVector3& way);

        // The line of a cylinder's or a cone's side nearest a face it lies
        // along (within 15 degrees), where the shape's outer skin has it,
        // end to end: a cylinder's along its length, a cone's from its tip
        // to its base's rim. True, and the line given, when the side lies so.
        static bool SideLine(const btConvexShape* shape, const btTransform& place, const btVector3& into,
                             btVertexArray& line);

        // The one point of a cylinder's or a cone's skin nearest a face it
        // neither lies along nor stands flat on (its rim's lowest point, or a
        // cone's tip), given as a line of no length so that it clips as a
        // line does.
        static void NearestPoint(const btConvexShape* shape, const btTransform& place, const btVector3& into,
                                 btVertexArray& line);

        // The two ends of a line clipped as a polygon of two corners (it
        // comes back with corners repeated where the edges it met cut it):
        // what touches (one, of a line of no length).
        static void EndsOfLine(std::vector<Point>& found, const btVector3& along);

        // How far a point lies beside a line, across it along a face.
        static btVector3 OffLine(const btVector3& point, const btVector3& from, const btVector3& along,
                                 const btVector3& into);

        // The end's rim in the world, where the shape's outer skin (its
        // margin) has it.
        static void Rim(const btConvexShape* shape, const btTransform& place, const btVector3& end, btVertexArray& rim);

        // The corners that touch in this step: those within the reach, and
        // those farther off that close on the face within the step, met
        // ahead at no depth. None deeper than the pair's deepest point by
        // more than the reach. The normals point from the one object toward
        // the other.
        static void TouchWithinTheStep(std::vector<Point>& found, const btCollisionObject* from,
                                       const btCollisionObject* toward, btScalar deepest, btScalar reach,
                                       btScalar seconds);

        // Four corners in order round the rim, the same ones step after
        // step; the line given is fixed in the body, and the way round is
        // taken about the direction from the body into the face, whichever
        // of the pair's bodies is the first.
        static void KeepFour(std::vector<Point>& found, const btVector3& along, const btVector3& into);

        // Points the manifold kept from earlier steps that the points given
        // do not give again, both ends where they were, go.
        static void KeepOnly(btPersistentManifold& manifold, const std::vector<Point>& found);

        // A base or a side landing flat is met at one point, the given one
        // on the face, for the landing step alone (see BulletLanding).
        static void LandAsOne(std::vector<Point>& found, const btVector3& at);

        // What Bullet's own search would have put in a pair's manifold (the
        // points within its breaking distance), gathered for the caller to
        // choose from.
        class Gathering : public btManifoldResult
        {
        public:
            Gathering(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                      std::vector<Point>& found);

            void addContactPoint(const btVector3& normal, const btVector3& point, btScalar depth) override;

        private:
            std::vector<Point>& found;
        };

        // A shape's faces, when it has them (a box's or a hull's).
        static const btConvexPolyhedron* Faces(const btCollisionShape* shape);

        // The points given go to the pair's manifold, those met ahead marked
        // so, to go after their step.
        static void Add(const std::vector<Point>& found, btPersistentManifold& manifold, btManifoldResult& result);

        static void DropAhead(btPersistentManifold& manifold);
        static void MarkAhead(btPersistentManifold& manifold, const btVector3& at);
    };
}
