#include "drivers/bullet/bulletflatbasecontacts.h"

#include <BulletCollision/CollisionShapes/btConvexPolyhedron.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <BulletCollision/NarrowPhaseCollision/btPolyhedralContactClipping.h>

#include <algorithm>
#include <vector>

#include "drivers/bullet/bulletlanding.h"
#include "drivers/bullet/bulletmath.h"

namespace Orvane
{
    namespace
    {
        // The rim of a flat end as a polygon of this many corners: its edges
        // pass within two hundredths of the radius inside the round rim.
        constexpr int RimCorners = 16;
        // An end tilted further than this from the face it meets stands on
        // its rim alone, and Bullet's nearest points find that.
        const btScalar FaceToFace = btCos(btRadians(15));
        // A cylinder whose axis lies within this of a face it meets lies on
        // its side, along a line.
        const btScalar Lying = btSin(btRadians(15));

        struct Point
        {
            btVector3 normal;
            btVector3 point;
            btScalar depth;
            // Met where it will touch within the step (see TouchWithinTheStep).
            bool ahead = false;
        };

        // A manifold point met ahead, for this step alone: its ends are put
        // together where the corner stood, and kept they would hold the end
        // up there as if it were the face.
        constexpr int MetAhead = 1 << 12;

        // What Bullet's own search would have put in the manifold.
        class Gathering : public btManifoldResult
        {
        public:
            Gathering(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                      std::vector<Point>& found)
                : btManifoldResult(body0, body1), found(found)
            {
            }

            void addContactPoint(const btVector3& normal, const btVector3& point, btScalar depth) override
            {
                if (m_manifoldPtr == nullptr || depth > m_manifoldPtr->getContactBreakingThreshold()) return;
                found.push_back(Point{normal, point, depth, false});
            }

        private:
            std::vector<Point>& found;
        };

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
                    out.push_back(Point{normal, point, depth, false});
                else
                    out.push_back(Point{-normal, point + normal * depth, depth, false});
            }

        private:
            bool flatFirst;
            btScalar skin;
            std::vector<Point>& out;
        };

        bool HasFlatEnd(const btCollisionShape* shape)
        {
            return shape->getShapeType() == CYLINDER_SHAPE_PROXYTYPE || shape->getShapeType() == CONE_SHAPE_PROXYTYPE;
        }

        const btConvexPolyhedron* Faces(const btCollisionShape* shape)
        {
            if (!shape->isPolyhedral()) return nullptr;
            return static_cast<const btPolyhedralConvexShape*>(shape)->getConvexPolyhedron();
        }

        // The flat end of the shape (its outward direction in the shape's
        // own space) on the side the way given points to.
        btVector3 EndToward(const btCollisionShape* shape, const btVector3& way)
        {
            btVector3 axis(0, 0, 0);
            if (shape->getShapeType() == CONE_SHAPE_PROXYTYPE)
            {
                // A cone's only flat end is its base, away from its tip.
                axis[static_cast<const btConeShape*>(shape)->getConeUpIndex()] = 1;
                return -axis;
            }
            axis[static_cast<const btCylinderShape*>(shape)->getUpAxis()] = 1;
            return axis.dot(way) > 0 ? axis : -axis;
        }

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

        // The flat end's rim in the world, where the shape's outer skin (its
        // margin) has it.
        void Rim(const btConvexShape* shape, const btTransform& place, const btVector3& end, btVertexArray& rim)
        {
            btVector3 u, v;
            btPlaneSpace1(end, u, v);
            // The end is round about the shape's axis, through its origin.
            const btVector3 edge = shape->localGetSupportingVertexWithoutMargin(end + u);
            const btVector3 middle = end * end.dot(edge) + end * shape->getMargin();
            const btScalar radius = (edge - end * end.dot(edge)).length();
            const btScalar step = SIMD_2_PI / btScalar(RimCorners);
            const btScalar c = btCos(step), s = btSin(step);
            btScalar x = radius, y = 0;
            for (int k = 0; k < RimCorners; ++k)
            {
                rim.push_back(place * (middle + u * x + v * y));
                const btScalar turned = x * c - y * s;
                y = x * s + y * c;
                x = turned;
            }
        }

        // A lying cylinder's side against a face: the line of its side
        // nearest the face (where its outer skin has it), end to end. Met at
        // Bullet's nearest points, turned a little each way about them, it
        // touched on one side of that line or the other, never both, and
        // each step's push off centre set it rolling.
        void SideLine(const btCylinderShape* shape, const btTransform& place, const btVector3& into, btVertexArray& line)
        {
            btVector3 axis(0, 0, 0);
            axis[shape->getUpAxis()] = 1;
            const btVector3 local = place.getBasis().transpose() * into;
            btVector3 out = local - axis * axis.dot(local);
            if (out.fuzzyZero()) return;
            out.normalize();
            const btVector3 skin = out * shape->getMargin();
            line.push_back(place * (shape->localGetSupportingVertexWithoutMargin(out + axis) + skin));
            line.push_back(place * (shape->localGetSupportingVertexWithoutMargin(out - axis) + skin));
        }

        // A line clipped as a polygon of two corners comes back with corners
        // repeated where the face's edges cut it: its two ends are what
        // touches.
        void EndsOfLine(std::vector<Point>& found, const btVector3& along)
        {
            if (found.size() <= 2) return;
            const auto before = [&along](const Point& a, const Point& b) { return a.point.dot(along) < b.point.dot(along); };
            const Point first = *std::min_element(found.begin(), found.end(), before);
            const Point last = *std::max_element(found.begin(), found.end(), before);
            found = {first, last};
        }

        // How far a point lies beside a line, across it along a face.
        btVector3 OffLine(const btVector3& point, const btVector3& from, const btVector3& along, const btVector3& into)
        {
            const btVector3 off = point - from;
            return off - along * off.dot(along) - into * off.dot(into);
        }

        // The manifold keeps four points, and fed a rim corner by corner it
        // keeps four neighbours on one side. The corner farthest along a
        // line fixed in the body, the one farthest from it and the one
        // farthest out on either side of the line between them go, in order
        // round the rim: the same corners step after step, so the manifold
        // knows them again and keeps their impulses (picked by depth, they
        // went round the rim of a cylinder resting on a ramp, and each step's
        // new points let it creep down).
        void KeepFour(std::vector<Point>& found, const btVector3& along)
        {
            if (found.size() <= 4) return;
            const auto farther = [&along](const Point& a, const Point& b) { return a.point.dot(along) < b.point.dot(along); };
            const Point first = *std::max_element(found.begin(), found.end(), farther);
            const auto fromFirst = [&first](const Point& a, const Point& b) {
                return first.point.distance2(a.point) < first.point.distance2(b.point);
            };
            const Point second = *std::max_element(found.begin(), found.end(), fromFirst);
            const btVector3 line = second.point - first.point;
            const auto side = [&](const Point& p) { return line.cross(p.point - first.point).dot(first.normal); };
            const auto leftward = [&side](const Point& a, const Point& b) { return side(a) < side(b); };
            const Point left = *std::max_element(found.begin(), found.end(), leftward);
            const Point right = *std::min_element(found.begin(), found.end(), leftward);
            found = {first, left, second, right};
        }

        // A base or a side landing flat is met at one point (see
        // BulletLanding), for the landing step alone.
        void LandAsOne(std::vector<Point>& found, const btVector3& at)
        {
            if (found.empty()) return;
            Point one = found.front();
            for (const Point& contact : found) one.depth = std::min(one.depth, contact.depth);
            one.point = at + one.normal * (one.point - at).dot(one.normal);
            one.ahead = true;
            found.assign(1, one);
        }

        // Points the manifold kept from earlier steps that the clipped rim
        // does not give again, both ends where they were, go: found by the
        // nearest-point search anywhere on the end, they hold it up from
        // inside its rim (a body standing over the seam between two floors
        // tipped onto them), and a corner that touched within a landing
        // step, left where it touched, would hold the base up there for
        // good. Those it gives again stay, with the impulses they carry.
        void KeepOnly(btPersistentManifold& manifold, const std::vector<Point>& found)
        {
            const btScalar near2 = manifold.getContactBreakingThreshold() * manifold.getContactBreakingThreshold();
            const auto same = [near2](const btVector3& a0, const btVector3& b0, const btVector3& a1, const btVector3& b1) {
                return a0.distance2(a1) < near2 && b0.distance2(b1) < near2;
            };
            for (int i = manifold.getNumContacts() - 1; i >= 0; --i)
            {
                const btManifoldPoint& old = manifold.getContactPoint(i);
                const bool again = std::any_of(found.begin(), found.end(), [&](const Point& p) {
                    const btVector3 other = p.point + p.normal * p.depth;
                    return same(old.m_positionWorldOnA, old.m_positionWorldOnB, other, p.point) ||
                           same(old.m_positionWorldOnA, old.m_positionWorldOnB, p.point, other);
                });
                if (!again) manifold.removeContactPoint(i);
            }
        }

        void MarkAhead(btPersistentManifold& manifold, const btVector3& at)
        {
            for (int i = 0; i < manifold.getNumContacts(); ++i)
            {
                btManifoldPoint& point = manifold.getContactPoint(i);
                if (point.m_positionWorldOnB.distance2(at) < SIMD_EPSILON) point.m_contactPointFlags |= MetAhead;
            }
        }

        // The rim corners that touch in this step: those within the
        // manifold's reach, and those farther off that close on the face
        // within the step, which touch in it. A base landing a few degrees
        // tilted brought only the corners near its lowest one, all to one
        // side of its middle, and the solver could stop it on them only by
        // spinning it up (five turns a second for a unit cone landing at 22
        // units a second): it bounced off its high side and went over. Left
        // apart by their gap, the farther corners would be let come on by
        // it while the first corner stops, and spin it up the same way.
        // None goes deeper than the pair's deepest point by more than the
        // reach: an end beside a box, its rim a hair into the box's side, is
        // not under the box's top.
        void TouchWithinTheStep(std::vector<Point>& found, const btCollisionObject* body0,
                                const btCollisionObject* body1, btScalar deepest, btScalar reach, btScalar seconds)
        {
            std::vector<Point> touching;
            for (Point contact : found)
            {
                if (contact.depth < deepest - reach) continue;
                if (contact.depth > reach)
                {
                    const btScalar closing =
                        (VelocityAt(body1, contact.point) - VelocityAt(body0, contact.point)).dot(contact.normal);
                    if (closing * seconds < contact.depth) continue;
                    contact.depth = 0;
                    contact.ahead = true;
                }
                touching.push_back(contact);
            }
            found.swap(touching);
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
        const bool flatFirst = HasFlatEnd(body0->getCollisionShape());
        const btCollisionObjectWrapper* flat = flatFirst ? body0 : body1;
        const btCollisionObjectWrapper* other = flatFirst ? body1 : body0;
        const btConvexPolyhedron* faces = Faces(other->getCollisionShape());
        if (faces == nullptr)
        {
            btConvexConvexAlgorithm::processCollision(body0, body1, dispatchInfo, resultOut);
            return;
        }
        std::vector<Point> found;
        Gathering gathering(body0, body1, found);
        gathering.m_closestPointDistanceThreshold = resultOut->m_closestPointDistanceThreshold;
        btConvexConvexAlgorithm::processCollision(body0, body1, dispatchInfo, &gathering);
        btPersistentManifold* manifold = gathering.getPersistentManifold();
        if (manifold == nullptr) return;
        resultOut->setPersistentManifold(manifold);
        for (int i = manifold->getNumContacts() - 1; i >= 0; --i)
            if (manifold->getContactPoint(i).m_contactPointFlags & MetAhead) manifold->removeContactPoint(i);
        if (found.empty()) return;

        const Point& deepest = *std::min_element(found.begin(), found.end(),
                                                 [](const Point& a, const Point& b) { return a.depth < b.depth; });
        const btTransform& place = flat->getWorldTransform();
        const btVector3 toward = flatFirst ? -deepest.normal : deepest.normal;
        const btVector3 end = EndToward(flat->getCollisionShape(), place.getBasis().transpose() * toward);
        const btCollisionShape* face = other->getCollisionShape();
        const btScalar skin = face->getShapeType() == BOX_SHAPE_PROXYTYPE ? 0 : face->getMargin();
        const btScalar reach = manifold->getContactBreakingThreshold();
        // Room for the rim and its clipped corners without the heap.
        btVector3 rimroom[RimCorners * 2], scratchroom[RimCorners * 2];
        btVertexArray rim, scratch;
        rim.initializeFromBuffer(rimroom, 0, RimCorners * 2);
        scratch.initializeFromBuffer(scratchroom, 0, RimCorners * 2);
        // Into the face the end (or a lying cylinder's side) lies against.
        // Bullet's nearest points do not tell it near the face's edge: there
        // they lie on the rounded skin round it, their normal turned off the
        // face, and (turned a little each way) above it.
        btVector3 into(0, 0, 0), on(0, 0, 0);
        const btVector3 axis = place.getBasis() * end;
        const bool lying = flat->getCollisionShape()->getShapeType() == CYLINDER_SHAPE_PROXYTYPE &&
                           std::fabs(axis.dot(toward)) <= Lying;
        if (lying)
        {
            FaceAgainst(*faces, other->getWorldTransform(), toward, into, on);
            if (std::fabs(into.dot(axis)) <= Lying)
                SideLine(static_cast<const btCylinderShape*>(flat->getCollisionShape()), place, into, rim);
        }
        else
        {
            FaceAgainst(*faces, other->getWorldTransform(), axis, into, on);
            if (into.dot(axis) >= FaceToFace)
                Rim(static_cast<const btConvexShape*>(flat->getCollisionShape()), place, end, rim);
        }
        // The end lies against the face when its lowest corner is at the
        // face or past it (a lying cylinder's end faces a floor's side from
        // afar).
        btScalar lowest = BT_LARGE_FLOAT;
        for (int k = 0; k < rim.size(); ++k) lowest = std::min(lowest, (on - rim[k]).dot(into) - skin);
        // The clipping takes the rim's room for its own.
        const btVector3 lineFrom = rim.size() == 2 ? rim[0] : btVector3(0, 0, 0);
        const bool landing = lowest <= reach && BulletLanding::Flat(rim, flat->getCollisionObject(),
                                                                   other->getCollisionObject(), into, on, reach);
        const btVector3 landAt =
            landing ? BulletLanding::Point(rim, into, flat->getCollisionObject()->getWorldTransform().getOrigin()) : on;
        if (lowest <= reach)
        {
            std::vector<Point> clipped;
            Clipped clipping(flatFirst, skin, clipped);
            btPolyhedralContactClipping::clipFaceAgainstHull(into, *faces, other->getWorldTransform(), rim, scratch,
                                                             -BT_LARGE_FLOAT, BT_LARGE_FLOAT, clipping);
            TouchWithinTheStep(clipped, body0->getCollisionObject(), body1->getCollisionObject(), deepest.depth, reach,
                               dispatchInfo.m_timeStep);
            if (lying)
                EndsOfLine(clipped, axis);
            else
            {
                btVector3 along, across;
                btPlaneSpace1(end, along, across);
                KeepFour(clipped, place.getBasis() * along);
            }
            if (landing) LandAsOne(clipped, landAt);
            if (!clipped.empty())
            {
                KeepOnly(*manifold, clipped);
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
                    // four brushes meet) on that line: turned a little each
                    // way Bullet's points fall beside it, and their push
                    // rolls the cylinder.
                    if (lying) contact.point -= OffLine(contact.point, lineFrom, axis, into);
                }
                if (onPlane && landing) LandAsOne(found, landAt);
            }
        }
        for (const Point& contact : found)
        {
            resultOut->addContactPoint(contact.normal, contact.point, contact.depth);
            if (contact.ahead) MarkAhead(*manifold, contact.point);
        }
        if (manifold->getNumContacts() > 0) resultOut->refreshContactPoints();
    }

    // The dispatcher's pool holds algorithms of Bullet's own sizes.
    static_assert(sizeof(BulletFlatBaseContacts) == sizeof(btConvexConvexAlgorithm),
                  "a flat base's contact must fit where Bullet's would");

    btCollisionAlgorithm* BulletFlatBaseContacts::CreateFunc::CreateCollisionAlgorithm(
        btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
        const btCollisionObjectWrapper* body1)
    {
        void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(BulletFlatBaseContacts));
        return new (memory) BulletFlatBaseContacts(info, body0, body1, m_pdSolver, m_numPerturbationIterations,
                                                   m_minimumPointsPerturbationThreshold);
    }
}
