#include "drivers/bullet/contacts/bulletflatend.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>

#include "drivers/bullet/contacts/bulletcontactmath.h"
#include "drivers/bullet/contacts/bullettuning.h"

namespace Orvane
{
    bool BulletFlatEnd::Has(const btCollisionShape* shape)
    {
        return shape->getShapeType() == CYLINDER_SHAPE_PROXYTYPE || shape->getShapeType() == CONE_SHAPE_PROXYTYPE;
    }

    bool BulletFlatEnd::FaceToFace(const btVector3& end, const btVector3& into)
    {
        static const btScalar within = btCos(btRadians(15));
        return into.dot(end) >= within;
    }

    namespace
    {
        // The shape's axis, in its own space: toward a cone's tip.
        btVector3 Axis(const btCollisionShape* shape)
        {
            btVector3 axis(0, 0, 0);
            if (shape->getShapeType() == CONE_SHAPE_PROXYTYPE)
                axis[static_cast<const btConeShape*>(shape)->getConeUpIndex()] = 1;
            else
                axis[static_cast<const btCylinderShape*>(shape)->getUpAxis()] = 1;
            return axis;
        }

        // Orders points by how far along a line they lie.
        struct Along
        {
            const btVector3& line;
            bool operator()(const BulletFlatEnd::Point& a, const BulletFlatEnd::Point& b) const
            {
                return a.point.dot(line) < b.point.dot(line);
            }
        };
    }

    btVector3 BulletFlatEnd::EndToward(const btCollisionShape* shape, const btVector3& way)
    {
        const btVector3 axis = Axis(shape);
        // A cone's only flat end is its base, away from its tip.
        if (shape->getShapeType() == CONE_SHAPE_PROXYTYPE) return -axis;
        return axis.dot(way) > 0 ? axis : -axis;
    }

    // Met at Bullet's nearest points, turned a little each way about them, a
    // lying side touched on one side of its line or the other, never both,
    // and each step's push off centre set it rolling (a cone round its tip).
    bool BulletFlatEnd::SideLine(const btConvexShape* shape, const btTransform& place, const btVector3& into,
                                 btVertexArray& line)
    {
        static const btScalar lying = btSin(btRadians(15));
        const btVector3 axis = Axis(shape);
        const btVector3 local = place.getBasis().transpose() * into;
        // A flat cone's side and base can both lie within the angle of the
        // face: it stands on its base, as on a mesh's triangles (taken for
        // lying, it sank through a box).
        if (FaceToFace(EndToward(shape, local), local)) return false;
        btVector3 out = local - axis * axis.dot(local);
        if (out.fuzzyZero()) return false;
        out.normalize();
        // A cone's tip is where its support along the axis is.
        const btVector3 from = shape->getShapeType() == CONE_SHAPE_PROXYTYPE
                                   ? shape->localGetSupportingVertexWithoutMargin(axis)
                                   : shape->localGetSupportingVertexWithoutMargin(out + axis);
        const btVector3 to = shape->localGetSupportingVertexWithoutMargin(out - axis);
        const btVector3 along = (to - from).normalized();
        if (std::fabs(along.dot(local)) > lying) return false;
        // The skin stands off the side square to the line.
        const btVector3 skin = (out - along * along.dot(out)).normalized() * shape->getMargin();
        line.push_back(place * (from + skin));
        line.push_back(place * (to + skin));
        return true;
    }

    // Standing tilted on its rim (tipping over, or leaning), the body touches
    // at one point: Bullet's, turned a little each way, fall along the rim to
    // either side of it, unevenly, and their push sets the body rolling
    // about its axis as it tips (a cone knocked over then rolled on round
    // its tip).
    void BulletFlatEnd::NearestPoint(const btConvexShape* shape, const btTransform& place, const btVector3& into,
                                     btVertexArray& line)
    {
        const btVector3 local = place.getBasis().transpose() * into;
        const btVector3 nearest = place * (shape->localGetSupportingVertexWithoutMargin(local) + local * shape->getMargin());
        line.push_back(nearest);
        line.push_back(nearest);
    }

    void BulletFlatEnd::EndsOfLine(std::vector<Point>& found, const btVector3& along)
    {
        if (found.size() <= 1) return;
        const Point first = *std::min_element(found.begin(), found.end(), Along{along});
        const Point last = *std::max_element(found.begin(), found.end(), Along{along});
        if (first.point.distance2(last.point) >= SIMD_EPSILON)
        {
            found = {first, last};
            return;
        }
        // A point met on each of the triangles it stands over is one, the
        // deepest.
        const Point deepest = *std::min_element(found.begin(), found.end(),
                                                [](const Point& a, const Point& b) { return a.depth < b.depth; });
        found = {deepest};
    }

    btVector3 BulletFlatEnd::OffLine(const btVector3& point, const btVector3& from, const btVector3& along,
                                     const btVector3& into)
    {
        const btVector3 off = point - from;
        return off - along * off.dot(along) - into * off.dot(into);
    }

    void BulletFlatEnd::Rim(const btConvexShape* shape, const btTransform& place, const btVector3& end, btVertexArray& rim)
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

    // A base landing a few degrees tilted brought only the corners near its
    // lowest one, all to one side of its middle, and the solver could stop
    // it on them only by spinning it up (five turns a second for a unit cone
    // landing at 22 units a second): it bounced off its high side and went
    // over. Left apart by their gap, the farther corners would be let come
    // on by it while the first corner stops, and spin it up the same way. An
    // end beside a box, its rim a hair into the box's side, is not under the
    // box's top.
    void BulletFlatEnd::TouchWithinTheStep(std::vector<Point>& found, const btCollisionObject* from,
                                           const btCollisionObject* toward, btScalar deepest, btScalar reach,
                                           btScalar seconds)
    {
        std::vector<Point> touching;
        for (Point contact : found)
        {
            if (contact.depth < deepest - reach) continue;
            if (contact.depth > reach)
            {
                const btScalar closing =
                    (VelocityAt(from, contact.point) - VelocityAt(toward, contact.point)).dot(contact.normal);
                if (closing * seconds < contact.depth) continue;
                contact.depth = 0;
                contact.ahead = true;
            }
            touching.push_back(contact);
        }
        found.swap(touching);
    }

    // Fed a rim corner by corner the manifold keeps four neighbours on one
    // side. The corner farthest along a line fixed in the body, the one
    // farthest from it and the one farthest out on either side of the line
    // between them go: the same corners step after step, so the manifold
    // knows them again and keeps their impulses (picked by depth, they went
    // round the rim of a cylinder resting on a ramp, and each step's new
    // points let it creep down). They go round the rim the same way on a
    // box floor and a mesh, whichever body the pair has first: the solver
    // meets them in that order, and a landing end met the other way round
    // left with another spin.
    void BulletFlatEnd::KeepFour(std::vector<Point>& found, const btVector3& along, const btVector3& into)
    {
        if (found.size() <= 4) return;
        const Point first = *std::max_element(found.begin(), found.end(), Along{along});
        Point four[4];
        FourRound(found.begin(), found.end(), first, into, four);
        found.assign(four, four + 4);
    }

    // Found by the nearest-point search anywhere on the end, old points hold
    // it up from inside its rim (a body standing over the seam between two
    // floors tipped onto them), and a corner that touched within a landing
    // step, left where it touched, would hold the base up there for good.
    // Those given again stay, with the impulses they carry.
    void BulletFlatEnd::KeepOnly(btPersistentManifold& manifold, const std::vector<Point>& found)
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

    BulletFlatEnd::Gathering::Gathering(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                                        std::vector<Point>& found)
        : btManifoldResult(body0, body1), found(found)
    {
    }

    void BulletFlatEnd::Gathering::addContactPoint(const btVector3& normal, const btVector3& point, btScalar depth)
    {
        if (m_manifoldPtr == nullptr || depth > m_manifoldPtr->getContactBreakingThreshold()) return;
        if (!(reach < 0) && depth > reach)
        {
            if (!EndFacing(m_body0Wrap, m_body1Wrap, normal) ||
                !ClosesWithin(m_body0Wrap->getCollisionObject(), m_body1Wrap->getCollisionObject(), normal, point,
                              depth, seconds))
                return;
            Point ahead{normal, point, depth};
            ahead.ahead = true;
            found.push_back(ahead);
            return;
        }
        found.push_back(Point{normal, point, depth});
    }

    bool BulletFlatEnd::ClosesWithin(const btCollisionObject* first, const btCollisionObject* second,
                                     const btVector3& normal, const btVector3& point, btScalar gap, btScalar seconds)
    {
        const btScalar closing = (VelocityAt(second, point) - VelocityAt(first, point)).dot(normal);
        return closing > BulletTuning::LandingSpeed && closing * seconds >= gap;
    }

    bool BulletFlatEnd::ReachesWithin(const btVertexArray& outline, const btVector3& into, const btVector3& on,
                                      btScalar skin, const btCollisionObject* flat, const btCollisionObject* other,
                                      btScalar seconds)
    {
        for (int k = 0; k < outline.size(); ++k)
        {
            const btScalar gap = (on - outline[k]).dot(into) - skin;
            const btScalar closing = (VelocityAt(flat, outline[k]) - VelocityAt(other, outline[k])).dot(into);
            if (closing > BulletTuning::LandingSpeed && closing * seconds >= gap) return true;
        }
        return false;
    }

    bool BulletFlatEnd::EndFacing(const btCollisionObjectWrapper* first, const btCollisionObjectWrapper* second,
                                  const btVector3& normal)
    {
        const bool flatFirst = Has(first->getCollisionShape());
        const btCollisionObjectWrapper* flat = flatFirst ? first : second;
        if (!Has(flat->getCollisionShape())) return false;
        // Out of the flat body toward the other.
        const btVector3 toward = flatFirst ? -normal : normal;
        const btMatrix3x3& basis = flat->getWorldTransform().getBasis();
        const btVector3 end = EndToward(flat->getCollisionShape(), basis.transpose() * toward);
        return FaceToFace(basis * end, toward);
    }

    btScalar BulletFlatEnd::MostClosing(const btCollisionObject* a, const btCollisionObject* b, btScalar seconds)
    {
        const auto linear = [](const btCollisionObject* object) {
            const btRigidBody* body = btRigidBody::upcast(object);
            return body != nullptr ? body->getLinearVelocity() : btVector3(0, 0, 0);
        };
        const auto turning = [](const btCollisionObject* object) {
            const btRigidBody* body = btRigidBody::upcast(object);
            if (body == nullptr) return btScalar(0);
            return body->getAngularVelocity().length() * object->getCollisionShape()->getAngularMotionDisc();
        };
        return ((linear(a) - linear(b)).length() + turning(a) + turning(b)) * seconds;
    }

    BulletFlatEnd::Ahead::Ahead(btPersistentManifold* manifold, btScalar farther)
        : manifold(manifold), reach(manifold != nullptr ? manifold->getContactBreakingThreshold() : 0)
    {
        // No farther than one more reach: the corners of a rim met ahead
        // are held where they stand, at no depth, and met from farther off
        // a landing base was held that far over the floor.
        if (manifold != nullptr && farther > 0) manifold->setContactBreakingThreshold(reach + std::min(farther, reach));
    }

    BulletFlatEnd::Ahead::~Ahead()
    {
        if (manifold != nullptr) manifold->setContactBreakingThreshold(reach);
    }

    const btConvexPolyhedron* BulletFlatEnd::Faces(const btCollisionShape* shape)
    {
        if (!shape->isPolyhedral()) return nullptr;
        return static_cast<const btPolyhedralConvexShape*>(shape)->getConvexPolyhedron();
    }

    void BulletFlatEnd::Add(const std::vector<Point>& found, btPersistentManifold& manifold, btManifoldResult& result)
    {
        btScalar farthest = 0;
        for (const Point& contact : found) farthest = std::max(farthest, contact.depth);
        const Ahead ahead(&manifold, farthest - manifold.getContactBreakingThreshold());
        for (const Point& contact : found)
        {
            result.addContactPoint(contact.normal, contact.point, contact.depth);
            if (contact.ahead) MarkAhead(manifold, contact.point);
        }
        if (manifold.getNumContacts() > 0) result.refreshContactPoints();
    }

    void BulletFlatEnd::DropAhead(btPersistentManifold& manifold)
    {
        for (int i = manifold.getNumContacts() - 1; i >= 0; --i)
            if (manifold.getContactPoint(i).m_contactPointFlags & MetAhead) manifold.removeContactPoint(i);
    }

    void BulletFlatEnd::MarkAhead(btPersistentManifold& manifold, const btVector3& at)
    {
        for (int i = 0; i < manifold.getNumContacts(); ++i)
        {
            btManifoldPoint& point = manifold.getContactPoint(i);
            if (point.m_positionWorldOnB.distance2(at) < SIMD_EPSILON) point.m_contactPointFlags |= MetAhead;
        }
    }

    void BulletFlatEnd::LandAsOne(std::vector<Point>& found, const btVector3& at)
    {
        if (found.empty()) return;
        // The point nearest keeps what it came from (the triangle under it).
        Point one = *std::min_element(found.begin(), found.end(), [&at](const Point& a, const Point& b) {
            return a.point.distance2(at) < b.point.distance2(at);
        });
        for (const Point& contact : found) one.depth = std::min(one.depth, contact.depth);
        one.point = at + one.normal * (one.point - at).dot(one.normal);
        one.ahead = true;
        found.assign(1, one);
    }
}
