#include "drivers/bullet/contacts/bulletflatbasecontacts.h"

#include <BulletCollision/CollisionShapes/btConvexPolyhedron.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <BulletCollision/NarrowPhaseCollision/btPolyhedralContactClipping.h>

#include <algorithm>
#include <vector>

#include "drivers/bullet/contacts/bulletflatend.h"
#include "drivers/bullet/contacts/bulletlanding.h"
#include "drivers/bullet/contacts/bulletnearpair.h"
#include "drivers/bullet/contacts/bullettuning.h"

namespace Orvane
{
    namespace
    {
        typedef BulletFlatEnd::Point Point;

        // The clipped rim's corners, the face's shape first (as Bullet's
        // clipping gives them), turned to the pair's order. The depth is
        // taken to the face's skin: a hull's margin lies outside its faces
        // (a box's inside), and the nearest-point search meets the rest of
        // the pair, tilted or past the face's edge, at that skin.
        class Clipped : public btDiscreteCollisionDetectorInterface::Result
        {
        public:
            Clipped(bool flatFirst, btScalar skin, std::vector<Point>& out) : flatFirst(flatFirst), skin(skin), out(out)
            {
            }

            void setShapeIdentifiersA(int, int) override {}
            void setShapeIdentifiersB(int, int) override {}

            void addContactPoint(const btVector3& normal, const btVector3& point, btScalar depth) override
            {
                depth -= skin;
                if (!flatFirst)
                    out.push_back(Point{normal, point, depth});
                else
                    out.push_back(Point{-normal, point + normal * depth, depth});
            }

        private:
            bool flatFirst;
            btScalar skin;
            std::vector<Point>& out;
        };

        // The face of a shape whose inward way meets the way given most head
        // on: that way and a point of the face, in the world.
        void FaceAgainst(const btConvexPolyhedron& faces, const btTransform& place, const btVector3& way,
                         btVector3& into, btVector3& on)
        {
            const btVector3 local = place.getBasis().transpose() * way;
            btScalar most = -BT_LARGE_FLOAT;
            int best = 0;
            for (int i = 0; i < faces.m_faces.size(); ++i)
            {
                const btScalar* plane = faces.m_faces[i].m_plane;
                const btScalar along = -(plane[0] * local.x() + plane[1] * local.y() + plane[2] * local.z());
                if (along <= most) continue;
                most = along;
                best = i;
            }
            if (faces.m_faces.size() == 0) return;
            const btScalar* plane = faces.m_faces[best].m_plane;
            const btVector3 out(plane[0], plane[1], plane[2]);
            into = place.getBasis() * -out;
            on = place * (out * -plane[3]);
        }

        // The face of a shape the body reaches least far past (the face it
        // lies on, as the separating axes have it): its inward way and a
        // point of it, in the world.
        void FaceLeastPast(const btConvexPolyhedron& faces, const btTransform& place, const btConvexShape* body,
                           const btTransform& at, btVector3& into, btVector3& on)
        {
            btScalar least = -BT_LARGE_FLOAT;
            for (int i = 0; i < faces.m_faces.size(); ++i)
            {
                const btScalar* plane = faces.m_faces[i].m_plane;
                const btVector3 local(plane[0], plane[1], plane[2]);
                const btVector3 out = place.getBasis() * local;
                const btVector3 point = place * (local * -plane[3]);
                const btVector3 inmost = at * body->localGetSupportingVertex(at.getBasis().transpose() * -out);
                const btScalar past = out.dot(inmost - point);
                if (past <= least) continue;
                least = past;
                into = -out;
                on = point;
            }
        }
    }

    BulletFlatBaseContacts::BulletFlatBaseContacts(const btCollisionAlgorithmConstructionInfo& info,
                                                   const btCollisionObjectWrapper* body0,
                                                   const btCollisionObjectWrapper* body1,
                                                   btConvexPenetrationDepthSolver* solver, int perturbations,
                                                   int fewestPoints)
        : btConvexConvexAlgorithm(info.m_manifold, info, body0, body1, solver, perturbations, fewestPoints)
    {
    }

    void BulletFlatBaseContacts::processCollision(const btCollisionObjectWrapper* body0,
                                                  const btCollisionObjectWrapper* body1,
                                                  const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut)
    {
        const bool flatFirst = BulletFlatEnd::Has(body0->getCollisionShape());
        const btCollisionObjectWrapper* flat = flatFirst ? body0 : body1;
        const btCollisionObjectWrapper* other = flatFirst ? body1 : body0;
        // Bullet's nearest points are found on the part of a large box
        // within the body's reach: on the whole they are known only to
        // hundredths.
        const BulletNearPair near(body0, body1, !flatFirst);
        const btConvexPolyhedron* faces = BulletFlatEnd::Faces(other->getCollisionShape());
        if (faces == nullptr)
        {
            btConvexConvexAlgorithm::processCollision(near.First(), near.Second(), dispatchInfo, resultOut);
            return;
        }
        std::vector<Point> found;
        BulletFlatEnd::Gathering gathering(body0, body1, found);
        gathering.m_closestPointDistanceThreshold = resultOut->m_closestPointDistanceThreshold;
        btConvexConvexAlgorithm::processCollision(near.First(), near.Second(), dispatchInfo, &gathering);
        const btScalar seconds = dispatchInfo.m_timeStep;
        const btScalar farther =
            BulletFlatEnd::MostClosing(body0->getCollisionObject(), body1->getCollisionObject(), seconds);
        if (found.empty() && farther > BulletTuning::LandingSpeed * seconds)
        {
            // Nothing within the reach: sought again as far as the end
            // closes within the step (see BulletFlatEnd::Ahead). The
            // manifold is made by the first search.
            btPersistentManifold* room[1] = {nullptr};
            btManifoldArray manifolds;
            manifolds.initializeFromBuffer(room, 0, 1);
            getAllContactManifolds(manifolds);
            if (manifolds.size() == 1)
            {
                gathering.LookAhead(manifolds[0]->getContactBreakingThreshold(), seconds);
                const BulletFlatEnd::Ahead ahead(manifolds[0], farther);
                btConvexConvexAlgorithm::processCollision(near.First(), near.Second(), dispatchInfo, &gathering);
            }
        }
        btPersistentManifold* manifold = gathering.getPersistentManifold();
        if (manifold == nullptr) return;
        resultOut->setPersistentManifold(manifold);
        BulletFlatEnd::DropAhead(*manifold);
        if (found.empty()) return;

        const Point& deepest = *std::min_element(found.begin(), found.end(),
                                                 [](const Point& a, const Point& b) { return a.depth < b.depth; });
        const btTransform& place = flat->getWorldTransform();
        const btVector3 toward = flatFirst ? -deepest.normal : deepest.normal;
        const btVector3 end = BulletFlatEnd::EndToward(flat->getCollisionShape(), place.getBasis().transpose() * toward);
        const btCollisionShape* face = other->getCollisionShape();
        const btScalar skin = face->getShapeType() == BOX_SHAPE_PROXYTYPE ? 0 : face->getMargin();
        const btScalar reach = manifold->getContactBreakingThreshold();
        // Room for the rim and its clipped corners without the heap.
        btVector3 rimroom[BulletFlatEnd::RimCorners * 2], scratchroom[BulletFlatEnd::RimCorners * 2];
        btVertexArray rim, scratch;
        rim.initializeFromBuffer(rimroom, 0, BulletFlatEnd::RimCorners * 2);
        scratch.initializeFromBuffer(scratchroom, 0, BulletFlatEnd::RimCorners * 2);
        // Into the face the end (or a lying side) lies against.
        // Bullet's nearest points do not tell it near the face's edge: there
        // they lie on the rounded skin round it, their normal turned off the
        // face, and (turned a little each way) above it.
        btVector3 into(0, 0, 0), on(0, 0, 0);
        const btVector3 axis = place.getBasis() * end;
        const btConvexShape* shape = static_cast<const btConvexShape*>(flat->getCollisionShape());
        const bool lying = BulletFlatEnd::SideLine(shape, place, toward, rim);
        if (lying)
        {
            rim.resize(0);
            FaceAgainst(*faces, other->getWorldTransform(), toward, into, on);
            // Bullet's normal for a side lying flat on a face (a line of
            // contact) at times leans far off it, and the face it meets most
            // head on is one the side does not lie along: its points were
            // kept as Bullet gave them, and the push along the leaning
            // normal moved a cylinder landing on a hull floor 0.007 aside
            // and turned it 0.2°. The side lies on the face it reaches least
            // far past.
            if (!BulletFlatEnd::SideLine(shape, place, into, rim))
            {
                FaceLeastPast(*faces, other->getWorldTransform(), shape, place, into, on);
                BulletFlatEnd::SideLine(shape, place, into, rim);
            }
        }
        else
        {
            FaceAgainst(*faces, other->getWorldTransform(), axis, into, on);
            if (BulletFlatEnd::FaceToFace(axis, into))
                BulletFlatEnd::Rim(shape, place, end, rim);
        }
        // The end lies against the face when its lowest corner is at the
        // face or past it (a lying cylinder's end faces a floor's side from
        // afar).
        const auto lowestOf = [&]() {
            btScalar lowest = BT_LARGE_FLOAT;
            for (int k = 0; k < rim.size(); ++k) lowest = std::min(lowest, (on - rim[k]).dot(into) - skin);
            return lowest;
        };
        btScalar lowest = lowestOf();
        // Neither its side nor its end against the face met (its end faces
        // another face, far off or deep past its plane: a floor's side), it
        // stands tilted on its rim (or a cone on its tip), at one point.
        btVector3 met(0, 0, 0), onMet(0, 0, 0);
        if (!lying) FaceAgainst(*faces, other->getWorldTransform(), toward, met, onMet);
        const bool onPoint = !lying && (lowest > reach || lowest < deepest.depth - reach) &&
                             !BulletFlatEnd::FaceToFace(axis, met);
        if (onPoint)
        {
            rim.resize(0);
            into = met;
            on = onMet;
            BulletFlatEnd::NearestPoint(shape, place, into, rim);
            lowest = lowestOf();
        }
        // The clipping takes the rim's room for its own.
        const btVector3 lineFrom = rim.size() >= 1 ? rim[0] : btVector3(0, 0, 0);
        const btVector3 lineAlong = lying && rim.size() == 2 ? (rim[1] - rim[0]).normalized() : axis;
        // An end that reaches the face within the step is met now, as one
        // within the reach is (see BulletFlatEnd::Ahead).
        const bool meets = lowest <= reach ||
                           (!lying && !onPoint &&
                            BulletFlatEnd::ReachesWithin(rim, into, on, skin, flat->getCollisionObject(),
                                                         other->getCollisionObject(), seconds));
        const bool landing = meets && !onPoint && BulletLanding::Flat(rim, flat->getCollisionObject(),
                                                                      other->getCollisionObject(), into, on, reach);
        const btVector3 landAt =
            landing ? BulletLanding::Point(rim, into, flat->getCollisionObject()->getWorldTransform().getOrigin()) : on;
        if (meets)
        {
            std::vector<Point> clipped;
            Clipped clipping(flatFirst, skin, clipped);
            btPolyhedralContactClipping::clipFaceAgainstHull(into, *faces, other->getWorldTransform(), rim, scratch,
                                                             -BT_LARGE_FLOAT, BT_LARGE_FLOAT, clipping);
            BulletFlatEnd::TouchWithinTheStep(clipped, body1->getCollisionObject(), body0->getCollisionObject(),
                                              deepest.depth, reach, seconds);
            if (lying || onPoint)
                BulletFlatEnd::EndsOfLine(clipped, lineAlong);
            else
            {
                btVector3 along, across;
                btPlaneSpace1(end, along, across);
                BulletFlatEnd::KeepFour(clipped, place.getBasis() * along, into);
            }
            if (landing) BulletFlatEnd::LandAsOne(clipped, landAt);
            if (!clipped.empty())
            {
                BulletFlatEnd::KeepOnly(*manifold, clipped);
                found.swap(clipped);
            }
            else
            {
                // Only the rounded skin round the rim reaches over the face
                // (a base over the corner where brushes meet): met at its
                // nearest points it would be pushed aside along the skin.
                // Points off the face's plane are the end's side meeting
                // another face (a cylinder beside a crate, its top end past
                // the plane of the crate's bottom).
                // Landing, that skin is in the face only as far as the step
                // took the body past the face's plane beside it, and its
                // push, off to the side, would spin it up: it lands on the
                // face beside (another brush) under its middle.
                bool onPlane = true;
                for (Point& contact : found)
                {
                    // Where the other shape has it: a landing takes the
                    // flat side of the point past the face by its step.
                    const btVector3 onface = flatFirst ? contact.point : contact.point + contact.normal * contact.depth;
                    if (std::fabs((on - onface).dot(into) - skin) > reach)
                    {
                        onPlane = false;
                        continue;
                    }
                    contact.normal = flatFirst ? -into : into;
                    // A lying side's line touches the face's corner (where
                    // four brushes meet) on that line, and a rim standing
                    // tilted at its one point: turned a little each way
                    // Bullet's points fall beside them, and their push rolls
                    // the body.
                    if (lying || onPoint)
                        contact.point -= BulletFlatEnd::OffLine(contact.point, lineFrom,
                                                                lying ? lineAlong : btVector3(0, 0, 0), into);
                }
                if (onPlane && landing) BulletFlatEnd::LandAsOne(found, landAt);
            }
        }
        BulletFlatEnd::Add(found, *manifold, *resultOut);
    }
}
