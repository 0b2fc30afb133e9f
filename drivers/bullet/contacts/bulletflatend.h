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

            // Past the reach given, a point is kept where it closes within
            // the step, met ahead at its gap (see Ahead).
            void LookAhead(btScalar within, btScalar step)
            {
                reach = within;
                seconds = step;
            }

        private:
            std::vector<Point>& found;
            btScalar reach = -1;
            btScalar seconds = 0;
        };

        // Whether a point a gap apart (the normal from the second object
        // toward the first, the point on the second) closes that gap within
        // the step.
        static bool ClosesWithin(const btCollisionObject* first, const btCollisionObject* second,
                                 const btVector3& normal, const btVector3& point, btScalar gap, btScalar seconds);

        // Whether a corner of the outline (a rim, a side's line) closes on
        // the face (into it, through the point on it, its skin outside)
        // within the step.
        static bool ReachesWithin(const btVertexArray& outline, const btVector3& into, const btVector3& on,
                                  btScalar skin, const btCollisionObject* flat, const btCollisionObject* other,
                                  btScalar seconds);

        // Whether the flat end of the one of the two wrapped bodies that has
        // one lies face to face with a contact's normal (from the second
        // toward the first).
        static bool EndFacing(const btCollisionObjectWrapper* first, const btCollisionObjectWrapper* second,
                              const btVector3& normal);

        // How far two bodies may close on each other within the step at
        // most: their relative speed, and each one's turn times its reach
        // from its centre.
        static btScalar MostClosing(const btCollisionObject* a, const btCollisionObject* b, btScalar seconds);

        // A base just past the reach as a step begins, closing on the face
        // within the step, was met only a step later and sunk in, or met in
        // time only where Bullet's nearest points happened to land inside
        // the reach: a cone that struck the floor with its rim and swung its
        // base down at 20 units a second, 0.022347 over a box floor or a
        // mesh where the reach was 0.022342, was met 0.053 deep and left
        // with energy 73, while from a hundred-thousandth lower it was met
        // at once and left with 39. Nothing met within the reach, while one
        // of these stands the pair's breaking distance takes in what the
        // pair closes within the step (one more reach at most): Bullet's
        // nearest points are sought that far, and a point past the reach
        // where a flat end faces the other (within 15 degrees) and closes
        // on it within the step, as a landing does, goes to the manifold at
        // its gap for its step alone (marked ahead). Its rim is then met as
        // within the reach: clipped, its corners that touch within the step
        // met ahead (see TouchWithinTheStep).
        class Ahead
        {
        public:
            Ahead(btPersistentManifold* manifold, btScalar farther);
            ~Ahead();
            Ahead(const Ahead&) = delete;
            Ahead& operator=(const Ahead&) = delete;

        private:
            btPersistentManifold* manifold;
            btScalar reach;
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
