#include "drivers/bullet/contacts/bulletflushedges.h"

#include "drivers/bullet/contacts/bullettuning.h"

#include <BulletCollision/CollisionShapes/btConvexPolyhedron.h>

#include <algorithm>
#include <cmath>

namespace Orvane
{
    namespace
    {
        // Cosine: a point whose normal lies this near its face's is on the
        // face already.
        constexpr btScalar OnFaceCosine = btScalar(0.99999);
        // Cosine: a normal leaning further than 45° off the face is the
        // side's, met on the edge between them.
        constexpr btScalar EdgeCosine = btScalar(0.7071);
        // Units: two faces so near one plane lie flush; a brush's top laid
        // at a whole coordinate lies there to the float.
        constexpr btScalar FlushSlack = btScalar(0.002);
        // Units: how far past the edge, and under the face, the neighbour is
        // looked for: past the rounded edge of either brush.
        constexpr btScalar Probe = btScalar(0.01);

        // The part's outward faces in the world, each as its normal and its
        // offset along it (the outer surface, margin included).
        void Planes(const BulletFlushEdges::Solid& solid, std::vector<btVector4>& out)
        {
            out.clear();
            const btMatrix3x3& turn = solid.place.getBasis();
            const btVector3& origin = solid.place.getOrigin();
            auto add = [&](const btVector3& local, btScalar offset) {
                const btVector3 normal = turn * local;
                out.emplace_back(normal.x(), normal.y(), normal.z(), offset + normal.dot(origin));
            };
            if (solid.shape->getShapeType() == BOX_SHAPE_PROXYTYPE)
            {
                const btVector3 half = static_cast<const btBoxShape*>(solid.shape)->getHalfExtentsWithMargin();
                for (int k = 0; k < 3; ++k)
                    for (const btScalar side : {btScalar(1), btScalar(-1)})
                    {
                        btVector3 axis(0, 0, 0);
                        axis[k] = side;
                        add(axis, half[k]);
                    }
                return;
            }
            const btConvexPolyhedron* polyhedron =
                static_cast<const btPolyhedralConvexShape*>(solid.shape)->getConvexPolyhedron();
            const btScalar margin = solid.shape->getMargin();
            for (int f = 0; f < polyhedron->m_faces.size(); ++f)
            {
                const btScalar* plane = polyhedron->m_faces[f].m_plane;
                add(btVector3(plane[0], plane[1], plane[2]), margin - plane[3]);
            }
        }

        bool Faced(const btCollisionShape* shape)
        {
            if (shape->getShapeType() == BOX_SHAPE_PROXYTYPE) return true;
            return shape->getShapeType() == CONVEX_HULL_SHAPE_PROXYTYPE &&
                   static_cast<const btPolyhedralConvexShape*>(shape)->getConvexPolyhedron() != nullptr;
        }

        // The object's box or hull, or its compound's part of that index.
        bool SolidOf(const btCollisionObject* object, int part, BulletFlushEdges::Solid& out)
        {
            const btCollisionShape* shape = object->getCollisionShape();
            out.place = object->getWorldTransform();
            if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE)
            {
                const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
                if (part < 0 || part >= compound->getNumChildShapes()) return false;
                out.place = out.place * compound->getChildTransform(part);
                shape = compound->getChildShape(part);
            }
            if (!Faced(shape)) return false;
            out.shape = static_cast<const btConvexShape*>(shape);
            return true;
        }

        // Whether the normal lies square on one of the part's faces: most
        // points do, known without the faces' planes in the world.
        bool Square(const BulletFlushEdges::Solid& solid, const btVector3& normal)
        {
            const btVector3 local = solid.place.getBasis().transpose() * normal;
            if (solid.shape->getShapeType() == BOX_SHAPE_PROXYTYPE)
            {
                const btVector3 size = local.absolute();
                return size[size.maxAxis()] > OnFaceCosine;
            }
            const btConvexPolyhedron* polyhedron =
                static_cast<const btPolyhedralConvexShape*>(solid.shape)->getConvexPolyhedron();
            for (int f = 0; f < polyhedron->m_faces.size(); ++f)
            {
                const btScalar* plane = polyhedron->m_faces[f].m_plane;
                if (btVector3(plane[0], plane[1], plane[2]).dot(local) > OnFaceCosine) return true;
            }
            return false;
        }

        // Whether the place lies within every face of the part, to the slack.
        bool Within(const std::vector<btVector4>& planes, const btVector3& place, btScalar slack)
        {
            for (const btVector4& plane : planes)
                if (btVector3(plane.x(), plane.y(), plane.z()).dot(place) - plane.w() > slack) return false;
            return true;
        }

        // The static objects whose boxes hold the place.
        struct Gather : public btBroadphaseAabbCallback
        {
            std::vector<const btCollisionObject*>& found;
            explicit Gather(std::vector<const btCollisionObject*>& found) : found(found) {}
            bool process(const btBroadphaseProxy* proxy) override
            {
                const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
                if (object != nullptr && object->isStaticObject() && !object->isKinematicObject())
                    found.push_back(object);
                return true;
            }
        };
    }

    void BulletFlushEdges::Level(btPersistentManifold* manifold)
    {
        if (world == nullptr) return;
        const btCollisionObject* first = manifold->getBody0();
        const btCollisionObject* second = manifold->getBody1();
        const bool firstStatic = first->isStaticObject() && !first->isKinematicObject();
        const bool secondStatic = second->isStaticObject() && !second->isKinematicObject();
        // A movable body on a static brush.
        if (firstStatic == secondStatic) return;
        const btCollisionObject* body = firstStatic ? second : first;
        if (body->isStaticOrKinematicObject()) return;
        for (int p = manifold->getNumContacts() - 1; p >= 0; --p)
            if (Buried(manifold, manifold->getContactPoint(p), firstStatic)) manifold->removeContactPoint(p);
        for (int p = 0; p < manifold->getNumContacts(); ++p)
            if (LevelPoint(manifold, manifold->getContactPoint(p), firstStatic)) Replace(manifold, p, firstStatic);
    }

    // A box brush's side laid against another brush is buried in the floor,
    // yet Bullet meets a body coming over the join with it: the body's lower
    // edge, a hair into the brush behind it, lies a hair before the buried
    // side, and is met square on it, across the floor. The solver stopped
    // the body there as on a wall: the rear box of a row pushed across the
    // join of two floors lost two fifths of its speed in one step and fell
    // behind the row. Only a point near the edge of its box's face is looked
    // at; the brushes' broadphase is asked only for those.
    bool BulletFlushEdges::Buried(const btPersistentManifold* manifold, const btManifoldPoint& point,
                                  bool brushFirst)
    {
        const btCollisionObject* brush = brushFirst ? manifold->getBody0() : manifold->getBody1();
        const int part = brushFirst ? point.m_index0 : point.m_index1;
        Solid solid;
        if (!SolidOf(brush, part, solid) || solid.shape->getShapeType() != BOX_SHAPE_PROXYTYPE) return false;
        const btVector3 normal = brushFirst ? -point.m_normalWorldOnB : point.m_normalWorldOnB;
        const btVector3& onBrush = brushFirst ? point.m_positionWorldOnA : point.m_positionWorldOnB;
        const btVector3 local = solid.place.invXform(onBrush);
        const btVector3 facing = solid.place.getBasis().transpose() * normal;
        const int axis = facing.absolute().maxAxis();
        if (std::fabs(facing[axis]) < OnFaceCosine) return false;
        const btVector3 half = static_cast<const btBoxShape*>(solid.shape)->getHalfExtentsWithMargin();
        bool edge = false;
        for (int k = 0; k < 3; ++k)
            edge = edge || (k != axis && std::fabs(local[k]) > half[k] - Probe);
        if (!edge) return false;
        return Against(brush, part, onBrush, normal);
    }

    bool BulletFlushEdges::Against(const btCollisionObject* brush, int part, const btVector3& at,
                                   const btVector3& normal)
    {
        return AnyOther(brush, part, at + normal * Probe, [&](const std::vector<btVector4>& planes) {
            // A side of its own laid on the face, turned against it.
            const bool laid = std::any_of(planes.begin(), planes.end(), [&](const btVector4& plane) {
                const btVector3 facing(plane.x(), plane.y(), plane.z());
                return facing.dot(normal) < -BulletTuning::FlushCosine &&
                       std::fabs(facing.dot(at) - plane.w()) < FlushSlack;
            });
            return laid && Within(planes, at + normal * Probe, FlushSlack);
        });
    }

    bool BulletFlushEdges::AnyOther(const btCollisionObject* brush, int part, const btVector3& place,
                                    const std::function<bool(const std::vector<btVector4>&)>& meets)
    {
        near.clear();
        Gather gather(near);
        const btVector3 pad(Probe, Probe, Probe);
        world->getBroadphase()->aabbTest(place - pad, place + pad, gather);
        for (const btCollisionObject* object : near)
        {
            const btCollisionShape* shape = object->getCollisionShape();
            const bool compound = shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE;
            if (object == brush && !compound) continue;
            const int parts = compound ? static_cast<const btCompoundShape*>(shape)->getNumChildShapes() : 1;
            for (int k = 0; k < parts; ++k)
            {
                if (object == brush && k == part) continue;
                Solid other;
                if (!SolidOf(object, compound ? k : -1, other)) continue;
                Planes(other, others);
                if (meets(others)) return true;
            }
        }
        return false;
    }

    // Bullet replaces a pair's point by the one found next where they lie
    // within its breaking distance on the first body, keeping its pushes for
    // the solver's warm start and its age, and keeps the rest until the
    // bodies part there. A levelled point is found on the edge, away from
    // where it was levelled to, so the last step's levelled point stayed
    // beside it: it turned with a rolling ball, away from under its middle,
    // and its push up spun the ball on (a ball at rest on a corner of four
    // brushes rolled off it after three seconds). It is replaced as Bullet
    // would have, had the point been found where it is levelled to.
    void BulletFlushEdges::Replace(btPersistentManifold* manifold, int levelled, bool brushFirst)
    {
        const btScalar reach = manifold->getContactBreakingThreshold();
        for (int p = manifold->getNumContacts() - 1; p >= 0; --p)
        {
            if (p == levelled) continue;
            btManifoldPoint& newest = manifold->getContactPoint(levelled);
            const btManifoldPoint& old = manifold->getContactPoint(p);
            if (old.m_normalWorldOnB.dot(newest.m_normalWorldOnB) < OnFaceCosine) continue;
            const btVector3& at = brushFirst ? newest.m_positionWorldOnB : newest.m_positionWorldOnA;
            const btVector3& was = brushFirst ? old.m_positionWorldOnB : old.m_positionWorldOnA;
            if (!((at - was).length2() < reach * reach)) continue;
            newest.m_appliedImpulse = old.m_appliedImpulse;
            newest.m_appliedImpulseLateral1 = old.m_appliedImpulseLateral1;
            newest.m_appliedImpulseLateral2 = old.m_appliedImpulseLateral2;
            newest.m_prevRHS = old.m_prevRHS;
            newest.m_lifeTime = std::max(newest.m_lifeTime, old.m_lifeTime);
            // The last point takes the place of the one removed.
            if (levelled == manifold->getNumContacts() - 1) levelled = p;
            manifold->removeContactPoint(p);
        }
    }

    bool BulletFlushEdges::LevelPoint(btPersistentManifold* manifold, btManifoldPoint& point, bool brushFirst)
    {
        const btCollisionObject* brush = brushFirst ? manifold->getBody0() : manifold->getBody1();
        const btCollisionObject* body = brushFirst ? manifold->getBody1() : manifold->getBody0();
        const int part = brushFirst ? point.m_index0 : point.m_index1;
        Solid solid;
        if (!SolidOf(brush, part, solid)) return false;
        // Out of the brush toward the body; Bullet's normal points at the
        // first body.
        const btVector3 normal = brushFirst ? -point.m_normalWorldOnB : point.m_normalWorldOnB;
        const btVector3& onBrush = brushFirst ? point.m_positionWorldOnA : point.m_positionWorldOnB;
        const btVector3& onBody = brushFirst ? point.m_positionWorldOnB : point.m_positionWorldOnA;
        if (Square(solid, normal)) return false;
        Planes(solid, planes);
        int face = -1;
        btScalar nearest = EdgeCosine;
        for (int f = 0; f < int(planes.size()); ++f)
        {
            const btScalar along = btVector3(planes[f].x(), planes[f].y(), planes[f].z()).dot(normal);
            if (along > nearest) nearest = along, face = f;
        }
        if (face < 0 || nearest > OnFaceCosine) return false;
        const btVector3 up(planes[face].x(), planes[face].y(), planes[face].z());
        const btScalar top = planes[face].w();
        // The point brought onto the face's plane: on the rounded edge it
        // lies within the margin of a side face, or past it.
        const btVector3 onPlane = onBrush - up * (up.dot(onBrush) - top);
        const btScalar reach = solid.shape->getMargin() + Probe;
        btVector3 across(0, 0, 0);
        int sides = 0;
        for (int f = 0; f < int(planes.size()); ++f)
        {
            const btVector3 side(planes[f].x(), planes[f].y(), planes[f].z());
            if (f == face || std::fabs(side.dot(up)) > 1 - BulletTuning::FlushCosine) continue;
            if (side.dot(onPlane) - planes[f].w() < -reach) continue;
            if (!Covered(brush, part, up, onPlane + side * reach - up * Probe)) return false;
            across += side * reach;
            ++sides;
        }
        if (sides == 0) return false;
        // At a corner, the brush diagonally across it as well.
        if (sides > 1 && !Covered(brush, part, up, onPlane + across - up * Probe)) return false;
        // The body's rounded part (its margin about its inner shape) turned
        // to meet the face square: a ball's point comes under its middle.
        const btConvexShape* shape =
            body->getCollisionShape()->isConvex() ? static_cast<const btConvexShape*>(body->getCollisionShape()) : nullptr;
        const btScalar round = shape != nullptr ? shape->getMargin() : 0;
        const btVector3 met = onBody + normal * round - up * round;
        const btScalar distance = up.dot(met) - top;
        const btVector3 under = met - up * distance;
        point.m_distance1 = distance;
        if (brushFirst)
        {
            point.m_normalWorldOnB = -up;
            point.m_positionWorldOnA = under;
            point.m_positionWorldOnB = met;
        }
        else
        {
            point.m_normalWorldOnB = up;
            point.m_positionWorldOnA = met;
            point.m_positionWorldOnB = under;
        }
        point.m_localPointA = manifold->getBody0()->getWorldTransform().invXform(point.m_positionWorldOnA);
        point.m_localPointB = manifold->getBody1()->getWorldTransform().invXform(point.m_positionWorldOnB);
        return true;
    }

    bool BulletFlushEdges::Covered(const btCollisionObject* brush, int part, const btVector3& normal,
                                   const btVector3& place)
    {
        return AnyOther(brush, part, place, [&](const std::vector<btVector4>& planes) {
            // Its face through the place's point of the face, facing the
            // same way.
            const btVector3 surface = place + normal * Probe;
            const bool flush = std::any_of(planes.begin(), planes.end(), [&](const btVector4& plane) {
                const btVector3 facing(plane.x(), plane.y(), plane.z());
                return facing.dot(normal) > BulletTuning::FlushCosine &&
                       std::fabs(facing.dot(surface) - plane.w()) < FlushSlack;
            });
            return flush && Within(planes, place, 0);
        });
    }
}
