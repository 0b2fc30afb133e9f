#include "drivers/bullet/contacts/bulletrolledpoints.h"

#include <cmath>

namespace Orvane
{
    namespace
    {
        // A capsule or cylinder lies on what it touches while its axis lies
        // within 6 degrees of the contact's plane (the sine).
        constexpr btScalar LyingSine = 0.1f;

        // How far (units) a point's place on the body may lie off the line
        // under its axis before it counts as rolled past: a float's rounding
        // of places some tens of units out. The weight on a point behind the
        // axis turns the body on about it, the further the more, as an
        // upturned pendulum of the body's radius: a lying capsule set down at
        // rest, and turned by the solver's leftovers of 1e-5 radians a second,
        // rolled off by itself after a second or two. Laid back only once it
        // turned at 0.5 radians a second, or once its points lay 0.002 behind
        // (a tenth of a unit a second of roll at our step), it rolled on at
        // that speed for good, at half the places it was set down at.
        constexpr btScalar RolledOff = 0.00001f;
    }

    bool BulletRolledPoints::Lying(const btCollisionObject* body)
    {
        if (body->isStaticOrKinematicObject()) return false;
        const int type = body->getCollisionShape()->getShapeType();
        return type == CAPSULE_SHAPE_PROXYTYPE || type == CYLINDER_SHAPE_PROXYTYPE;
    }

    bool BulletRolledPoints::RolledPast(const btCollisionObject* body, const btVector3& at, const btVector3& axis,
                                        const btVector3& normal)
    {
        const btVector3 arm = at - body->getWorldTransform().getOrigin();
        // The arm across the roll's axis points straight into the contact
        // (against the normal out of the other) where the body touches.
        const btVector3 across = arm - axis * arm.dot(axis);
        const btVector3 off = across - normal * across.dot(normal);
        return off.length2() > RolledOff * RolledOff;
    }

    bool BulletRolledPoints::RollAxis(const btCollisionObject* body, const btVector3& normal, btVector3& axis)
    {
        if (!Lying(body)) return false;
        // About its own axis: what the body turns besides (a lying capsule
        // rocking from end to end) moves no point of its line off it.
        axis = body->getWorldTransform().getBasis().getColumn(1);
        return std::fabs(axis.dot(normal)) < LyingSine;
    }

    bool BulletRolledPoints::Lay(btPersistentManifold* manifold, int p, const btCollisionObject* body, bool first,
                                 const btVector3& axis, int newest)
    {
        btManifoldPoint& point = manifold->getContactPoint(p);
        const btTransform& place = body->getWorldTransform();
        const btVector3 at = first ? point.getPositionWorldOnA() : point.getPositionWorldOnB();
        const btVector3 arm = at - place.getOrigin();
        const btScalar along = arm.dot(axis);
        const btScalar reach = (arm - axis * along).length();
        // The normal points toward the first body: the body touches against
        // it as the first, along it as the second.
        const btVector3& normal = point.m_normalWorldOnB;
        btVector3 down = first ? -normal : normal;
        down -= axis * down.dot(axis);
        if (!(down.length2() > SIMD_EPSILON)) return false;
        down.normalize();
        // Where the newest point already stands along the axis one point is
        // enough (the newest itself stays).
        if (p != newest)
        {
            const btManifoldPoint& fresh = manifold->getContactPoint(newest);
            const btVector3 freshat = first ? fresh.getPositionWorldOnA() : fresh.getPositionWorldOnB();
            if (std::fabs((freshat - place.getOrigin()).dot(axis) - along) < manifold->getContactBreakingThreshold())
                return false;
        }
        const btVector3 on = place.getOrigin() + axis * along + down * reach;
        // The other body's point stays on its surface, across the normal
        // from the body's.
        const btVector3 other = first ? point.getPositionWorldOnB() : point.getPositionWorldOnA();
        const btScalar distance = first ? (on - other).dot(normal) : (other - on).dot(normal);
        const btVector3 onother = first ? on - normal * distance : on + normal * distance;
        point.m_positionWorldOnA = first ? on : onother;
        point.m_positionWorldOnB = first ? onother : on;
        point.m_localPointA = manifold->getBody0()->getWorldTransform().invXform(point.m_positionWorldOnA);
        point.m_localPointB = manifold->getBody1()->getWorldTransform().invXform(point.m_positionWorldOnB);
        point.m_distance1 = distance;
        return true;
    }

    void BulletRolledPoints::Drop(btPersistentManifold* manifold)
    {
        if (manifold->getNumContacts() == 0) return;
        // On a static or kinematic body (a box, a hull, a mesh or the
        // terrain): among the bodies of a pile the points behind hold the
        // pile's rocking down (a pile of every shape on a mesh stayed
        // awake). On a mesh too: a lying capsule stays on one of a coarse
        // mesh's triangles for long, its points gathered behind it there as
        // on a box floor, and slid at 0.5 on cells of 7.3 units it sped up
        // by itself to 2.3.
        const btCollisionObject* ground =
            manifold->getBody0()->isStaticOrKinematicObject() ? manifold->getBody0() : manifold->getBody1();
        if (!ground->isStaticOrKinematicObject()) return;
        const btRigidBody* a = btRigidBody::upcast(manifold->getBody0());
        const btRigidBody* b = btRigidBody::upcast(manifold->getBody1());
        if (a == nullptr || b == nullptr) return;
        // The normal points toward the first body.
        const btVector3 normal = manifold->getContactPoint(0).m_normalWorldOnB;
        btVector3 firstaxis, secondaxis;
        const bool firstrolls = RollAxis(a, normal, firstaxis);
        const bool secondrolls = RollAxis(b, normal, secondaxis);
        if (!firstrolls && !secondrolls) return;
        const bool first = firstrolls;
        const btCollisionObject* body = first ? a : b;
        const btVector3& axis = first ? firstaxis : secondaxis;
        // The newest point stays whatever its place.
        int newest = 0;
        for (int p = 1; p < manifold->getNumContacts(); ++p)
            if (manifold->getContactPoint(p).getLifeTime() < manifold->getContactPoint(newest).getLifeTime()) newest = p;
        // The newest point is laid back too, wherever it stands along the
        // axis: where the pair finds no point it lacks (a capsule on a mesh's
        // triangle keeps its points for seconds) it is as old as the rest,
        // and kept where it was found it alone tipped a capsule at rest on a
        // mesh into a roll.
        const btManifoldPoint& last = manifold->getContactPoint(newest);
        if (last.getLifeTime() > 0 &&
            RolledPast(body, first ? last.getPositionWorldOnA() : last.getPositionWorldOnB(), axis,
                       last.m_normalWorldOnB))
            Lay(manifold, newest, body, first, axis, newest);
        for (int p = manifold->getNumContacts() - 1; p >= 0; --p)
        {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            // Points found in this step lie where the bodies touch now.
            if (p == newest || point.getLifeTime() == 0) continue;
            const btVector3 at = first ? point.getPositionWorldOnA() : point.getPositionWorldOnB();
            if (!RolledPast(body, at, axis, point.m_normalWorldOnB)) continue;
            if (Lay(manifold, p, body, first, axis, newest)) continue;
            manifold->removeContactPoint(p);
            // Removal moves the last point into the gap.
            if (newest == manifold->getNumContacts()) newest = p;
        }
    }
}
