#include "drivers/bullet/bulletflatbasecontacts.h"

#include <BulletCollision/CollisionShapes/btConvexPolyhedron.h>
#include <BulletCollision/NarrowPhaseCollision/btPolyhedralContactClipping.h>

#include <algorithm>
#include <vector>

namespace Orvane
{
    namespace
    {
        // The rim of a flat end as a polygon of this many corners: the
        // corners stand within a hundredth of the radius of the round rim.
        constexpr int RimCorners = 16;
        // An end tilted further than this from the face it meets stands on
        // its rim alone, and Bullet's nearest points find that.
        const btScalar FaceToFace = btCos(btRadians(15));

        struct Point
        {
            btVector3 normal;
            btVector3 point;
            btScalar depth;
        };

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
                found.push_back(Point{normal, point, depth});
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
                    out.push_back(Point{normal, point, depth});
                else
                    out.push_back(Point{-normal, point + normal * depth, depth});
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

        // The end of the shape (in its own space) that faces the way given,
        // false when neither faces it closely enough.
        bool EndFacing(const btCollisionShape* shape, const btVector3& way, btVector3& end)
        {
            btVector3 axis(0, 0, 0);
            if (shape->getShapeType() == CYLINDER_SHAPE_PROXYTYPE)
            {
                axis[static_cast<const btCylinderShape*>(shape)->getUpAxis()] = 1;
                end = axis.dot(way) > 0 ? axis : -axis;
            }
            else
            {
                // A cone's only flat end is its base, away from its tip.
                axis[static_cast<const btConeShape*>(shape)->getConeUpIndex()] = 1;
                end = -axis;
            }
            return end.dot(way) >= FaceToFace;
        }

        // The way into the face of the shape that meets the way given most
        // head on, in the world.
        btVector3 IntoFace(const btConvexPolyhedron& faces, const btTransform& place, const btVector3& way)
        {
            btVector3 best = way;
            btScalar most = -BT_LARGE_FLOAT;
            for (int i = 0; i < faces.m_faces.size(); ++i)
            {
                const btScalar* plane = faces.m_faces[i].m_plane;
                const btVector3 into = place.getBasis() * -btVector3(plane[0], plane[1], plane[2]);
                if (into.dot(way) > most)
                {
                    most = into.dot(way);
                    best = into;
                }
            }
            return best;
        }

        // The flat end's rim in the world, where the shape's outer skin (its
        // margin) has it.
        void Rim(const btConvexShape* shape, const btTransform& place, const btVector3& end, btVertexArray& rim)
        {
            btVector3 u, v;
            btPlaneSpace1(end, u, v);
            const btVector3 skin = end * shape->getMargin();
            for (int k = 0; k < RimCorners; ++k)
            {
                const btScalar angle = SIMD_2_PI * btScalar(k) / btScalar(RimCorners);
                const btVector3 out = u * btCos(angle) + v * btSin(angle);
                rim.push_back(place * (shape->localGetSupportingVertexWithoutMargin(end + out) + skin));
            }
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

        // Points the manifold kept from earlier steps that the clipped rim
        // does not give again go: found by the nearest-point search
        // anywhere on the end, they hold it up from inside its rim, and a
        // body standing over the seam between two floors tipped onto them.
        // Those it gives again stay, with the impulses they carry.
        void KeepOnly(btPersistentManifold& manifold, const std::vector<Point>& found)
        {
            const btScalar near = manifold.getContactBreakingThreshold();
            for (int i = manifold.getNumContacts() - 1; i >= 0; --i)
            {
                const btManifoldPoint& old = manifold.getContactPoint(i);
                const btVector3 middle = (old.m_positionWorldOnA + old.m_positionWorldOnB) * btScalar(0.5);
                const bool again = std::any_of(found.begin(), found.end(), [&](const Point& p) {
                    return (p.point + p.normal * (p.depth * btScalar(0.5))).distance2(middle) < near * near;
                });
                if (!again) manifold.removeContactPoint(i);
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
        if (found.empty()) return;

        const Point& deepest = *std::min_element(found.begin(), found.end(),
                                                 [](const Point& a, const Point& b) { return a.depth < b.depth; });
        // From the flat shape into the other, in the world: into the face
        // Bullet's nearest points lie on. Near the face's edge they may lie on
        // the rounded skin round it, their normal turned off the face, and
        // the end is held on the face alone.
        const btVector3 into =
            IntoFace(*faces, other->getWorldTransform(), flatFirst ? -deepest.normal : deepest.normal);
        const btTransform& place = flat->getWorldTransform();
        btVector3 end;
        if (EndFacing(flat->getCollisionShape(), place.getBasis().transpose() * into, end))
        {
            btVertexArray rim, scratch;
            Rim(static_cast<const btConvexShape*>(flat->getCollisionShape()), place, end, rim);
            std::vector<Point> clipped;
            const btCollisionShape* face = other->getCollisionShape();
            const btScalar skin = face->getShapeType() == BOX_SHAPE_PROXYTYPE ? 0 : face->getMargin();
            Clipped clipping(flatFirst, skin, clipped);
            btPolyhedralContactClipping::clipFaceAgainstHull(into, *faces, other->getWorldTransform(), rim, scratch,
                                                             -BT_LARGE_FLOAT,
                                                             manifold->getContactBreakingThreshold() + skin,
                                                             clipping);
            btVector3 along, across;
            btPlaneSpace1(end, along, across);
            KeepFour(clipped, place.getBasis() * along);
            if (!clipped.empty())
            {
                KeepOnly(*manifold, clipped);
                found.swap(clipped);
            }
        }
        for (const Point& contact : found) resultOut->addContactPoint(contact.normal, contact.point, contact.depth);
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
