#include "drivers/bullet/bulletdynamicsworld.h"

#include <LinearMath/btTransformUtil.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <vector>

#include "drivers/bullet/bulletislands.h"
#include "drivers/bullet/contacts/bulletmotion.h"
#include "drivers/bullet/contacts/bulletnearpart.h"
#include "drivers/bullet/contacts/bulletpaircontacts.h"
#include "drivers/bullet/contacts/bulletsolver.h"
#include "drivers/bullet/contacts/bullettuning.h"

namespace Orvane
{
    namespace
    {
        // Bullet's contact points grip along one direction by default, that
        // of the sides' slip at the start of the step. Between two bodies
        // that fall alike (a box on a box on a slope) the slip is the
        // solver's leftover jitter, its direction any: the points grip
        // across the slope while the slope pulls the box down it unheld.
        // A second direction across the first holds them every way.
        //
        // Bullet's friction anchors (a point kept where it first touched
        // while its friction stays inside the static cone) are left off: a
        // body that lands on a slope and slides a little before its static
        // grip stops it keeps its first points until they all lie past the
        // breaking distance and go in the same step; it then has no contact
        // for a step, takes a step of the slope's pull and slides on.
        //
        // The directions a point's contact sets for the solve are kept
        // (BulletSlideFriction); every other point's are the library's.
        void TwoFrictionDirections(btContactSolverInfo& info)
        {
            info.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS | SOLVER_ENABLE_FRICTION_DIRECTION_CACHING;
        }

        // A body that moves less than this share of its inner radius in a
        // step lands as the contacts find it; one that moves more is watched.
        constexpr btScalar WatchedMotion = 0.25f;

        // A triangle touched this close (units) to the plane of one the shape
        // touched where the step started, along a normal within 45° of that
        // plane's, is of the same ground. (Bullet's sweep of a triangle met
        // at an edge gives the normal from the edge, not the face's: a few
        // degrees off on flat ground.) A wall of the same mesh is met.
        constexpr btScalar SameGroundCosine = 0.7f;
        constexpr btScalar SameGroundReach = 0.02f;

        // Triangles whose planes pass this close (units) to a touch are the
        // ones it lies on; their normals this close to one another (cosine)
        // are of one plane.
        constexpr btScalar OnTriangle = 0.002f;
        constexpr btScalar OnePlaneCosine = 0.9995f;

        // The face normals of the triangles (of a mesh or height field) a
        // point lies on, in the shape's own space.
        struct TrianglesAt : public btTriangleCallback
        {
            explicit TrianglesAt(const btVector3& point) : point(point) {}

            void processTriangle(btVector3* corners, int, int) override
            {
                btVector3 normal = (corners[1] - corners[0]).cross(corners[2] - corners[0]);
                if (!(normal.length2() > SIMD_EPSILON)) return;
                normal.normalize();
                if (!(std::fabs(normal.dot(point - corners[0])) < OnTriangle)) return;
                normals.push_back(normal);
            }

            btVector3 point;
            std::vector<btVector3> normals;
        };

        // The normal of the flat ground a sweep touched at a point of a
        // shape of triangles, where every triangle the point lies on within
        // 45 degrees of the sweep's normal is of one plane: Bullet's sweep of
        // a shape met at the edge between two triangles of flat ground gives
        // a normal tilted toward the edge, and the closing speed along it
        // is not the body's. False where the point is on no such ground (a
        // ledge's edge, a corner), whose sweep normal is kept.
        bool FlatGroundNormal(const btCollisionShape* shape, const btTransform& place, const btVector3& point,
                              btVector3& normal)
        {
            if (shape->isCompound())
            {
                const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
                for (int i = 0; i < compound->getNumChildShapes(); ++i)
                    if (FlatGroundNormal(compound->getChildShape(i), place * compound->getChildTransform(i), point,
                                         normal))
                        return true;
                return false;
            }
            if (!shape->isConcave()) return false;
            const btVector3 local = place.invXform(point);
            const btVector3 towards = place.getBasis().transpose() * normal;
            TrianglesAt at(local);
            const btVector3 pad(OnTriangle, OnTriangle, OnTriangle);
            static_cast<const btConcaveShape*>(shape)->processAllTriangles(&at, local - pad, local + pad);
            btVector3 found(0, 0, 0);
            bool any = false;
            for (btVector3 face : at.normals)
            {
                if (face.dot(towards) < 0) face = -face;
                if (!(face.dot(towards) > SameGroundCosine)) continue;
                if (any && !(face.dot(found) > OnePlaneCosine)) return false;
                if (!any) found = face;
                any = true;
            }
            if (!any) return false;
            normal = place.getBasis() * found;
            return true;
        }

        // The face normal of the triangle of the ids given (Bullet's part and
        // index of it, as its sweep reports them), in the shape's own space.
        struct TriangleOf : public btTriangleCallback
        {
            TriangleOf(int part, int index) : part(part), index(index) {}

            void processTriangle(btVector3* corners, int triangle, int at) override
            {
                if (found || triangle != part || at != index) return;
                const btVector3 normal = (corners[1] - corners[0]).cross(corners[2] - corners[0]);
                if (!(normal.length2() > SIMD_EPSILON)) return;
                face = normal.normalized();
                found = true;
            }

            int part, index;
            bool found = false;
            btVector3 face{0, 0, 0};
        };

        // The face normal in the world, either way up, of the triangle (of a
        // mesh or height field, alone or within a compound) a sweep met at
        // the point, by its ids. A sweep that meets a triangle at its edge
        // gives the normal of that edge, which may lie along the ground: the
        // face says what the triangle is. False when it is not found.
        bool FaceMet(const btCollisionShape* shape, const btTransform& place, const btVector3& point, int part,
                     int index, btVector3& face)
        {
            if (shape->isCompound())
            {
                const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
                for (int i = 0; i < compound->getNumChildShapes(); ++i)
                    if (FaceMet(compound->getChildShape(i), place * compound->getChildTransform(i), point, part, index,
                                face))
                        return true;
                return false;
            }
            if (!shape->isConcave()) return false;
            const btVector3 local = place.invXform(point);
            const btVector3 pad(SameGroundReach, SameGroundReach, SameGroundReach);
            TriangleOf met(part, index);
            static_cast<const btConcaveShape*>(shape)->processAllTriangles(&met, local - pad, local + pad);
            if (!met.found) return false;
            face = place.getBasis() * met.face;
            return true;
        }

        typedef std::pair<const btCollisionObject*, const btCollisionObject*> Pair;

        Pair Ordered(const btCollisionObject* a, const btCollisionObject* b)
        {
            return std::less<const btCollisionObject*>()(a, b) ? Pair(a, b) : Pair(b, a);
        }

        // What a moving body's shape meets first: bodies its pair collides
        // with in this step (not a trigger, not a pair the collision rules or
        // an "Overlap" function let pass), approached, not left or slid
        // along.
        struct FirstTouch : public btCollisionWorld::ClosestConvexResultCallback
        {
            // The planes of the triangles the shape touches where the step
            // starts, and the later touches on triangles.
            struct Ground
            {
                const btCollisionObject* object;
                btVector3 normal;
                btScalar offset;
            };
            struct Hit
            {
                const btCollisionObject* object;
                btScalar fraction;
                btVector3 normal;
                btVector3 point;
                btVector3 face;   // the face normal of the triangle met, on the normal's side; zero when unknown
            };

            FirstTouch(const std::vector<Pair>& meeting, const btCollisionObject* mover, const btVector3& motion)
                : ClosestConvexResultCallback(btVector3(0, 0, 0), motion), meeting(meeting), mover(mover),
                  motion(motion), from(0, 0, 0), to(0, 0, 0)
            {
            }

            bool needsCollision(btBroadphaseProxy* proxy) const override
            {
                const btCollisionObject* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
                if (other == mover || !other->hasContactResponse()) return false;
                if (movableonly && other->isStaticOrKinematicObject()) return false;
                if (!ClosestConvexResultCallback::needsCollision(proxy)) return false;
                if (!std::binary_search(meeting.begin(), meeting.end(), Ordered(mover, other))) return false;
                if (!BulletNearPart::Cuts(other->getCollisionShape()) && Displacement(other).isZero()) return true;
                solids.push_back(other);
                return false;
            }

            // How far a body the shape may meet moves in the step. The world
            // sweeps the shape against each body where the step leaves it: a
            // box thrown at 300 units/s struck a resting one and left at 126,
            // the struck one at 174, and the struck one, swept, met the
            // thrower where the step left it (ahead of where the struck one
            // started, though behind it all the step) and was stopped short.
            // A body that moves is met as it moves: the shape is swept from
            // where it started, carried on by the other's motion in the step,
            // to where it ends (the pair's motion against each other).
            btVector3 Displacement(const btCollisionObject* object) const
            {
                const btRigidBody* other = btRigidBody::upcast(object);
                if (other == nullptr || other->isStaticOrKinematicObject()) return btVector3(0, 0, 0);
                return other->getLinearVelocity() * seconds;
            }

            btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
            {
                btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                                      : result.m_hitCollisionObject->getWorldTransform().getBasis() *
                                                            result.m_hitNormalLocal;
                if (OfTriangles(result.m_hitCollisionObject->getCollisionShape()))
                {
                    FaceTheMover(result, normal);
                    // The sphere inside the shape is stopped by its closing
                    // speed along the normal (the shape's own touches on
                    // triangles are sorted by ground first).
                    if (!skipstarttouch)
                        FlatGroundNormal(result.m_hitCollisionObject->getCollisionShape(),
                                         result.m_hitCollisionObject->getWorldTransform(), result.m_hitPointLocal,
                                         normal);
                    result.m_hitNormalLocal = normal;
                    normalInWorldSpace = true;
                }
                if (!(normal.dot(motion) < 0)) return 1;
                // A shape touching something where the step starts is met at
                // once, and Bullet's sweep then gives no true normal (a box
                // sliding on a ramp is met from straight below): such a touch
                // is the contacts' to settle. The sphere inside the shape
                // touches only when the shape is well in, and is believed.
                if (skipstarttouch && result.m_hitFraction <= 0)
                {
                    if (OfTriangles(result.m_hitCollisionObject->getCollisionShape()))
                        grounds.push_back(Ground{result.m_hitCollisionObject, normal, normal.dot(result.m_hitPointLocal)});
                    return 1;
                }
                // A mesh is swept triangle by triangle, and a shape already
                // touching one triangle of flat ground is met again where another
                // of its corners reaches the next triangle of that ground in the
                // step. A flat box floor is swept whole, and the touch where the
                // step starts is all it reports. Such a touch is left to the
                // contacts on a mesh as well, or a box landing on a corner was
                // stopped short as it tipped onto the next one, kept from
                // meeting it with the rest of its edge, and met it alone a step
                // later with all its spin.
                if (skipstarttouch && OfTriangles(result.m_hitCollisionObject->getCollisionShape()))
                {
                    if (SlidesOn(result)) return 1;
                    later.push_back(Hit{result.m_hitCollisionObject, result.m_hitFraction, normal, result.m_hitPointLocal,
                                        FaceOfTheHit(result, normal)});
                    return 1;
                }
                // A touch the step would take no deeper than a stop leaves a
                // body is none to stop at, and must not hide a later one: the
                // sphere inside a box standing on a floor touches the floor
                // where the step starts, its motion down by a hair, and a box
                // thrown along the floor at 100 units/s passed 0.7 into the
                // resting box it met.
                if (!Stops(result.m_hitCollisionObject, normal, result.m_hitFraction)) return 1;
                return ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
            }

            // How far the step closes the body on what it touched, along the
            // touch's normal, as they both move: a box riding on a box pushed
            // to 40 units a second met the one it rode on a step ahead of
            // where it started, and was stopped there.
            btScalar Closing(const btCollisionObject* object, const btVector3& normal) const
            {
                btVector3 along = motion;
                if (const btRigidBody* other = btRigidBody::upcast(object)) along -= other->getLinearVelocity() * seconds;
                return -normal.dot(along);
            }

            // Whether the rest of the step after the touch takes the body in
            // deeper than a stop leaves it.
            bool Stops(const btCollisionObject* object, const btVector3& normal, btScalar fraction) const
            {
                const btScalar closing = Closing(object, normal);
                return closing > 0 && closing * (1 - fraction) > sinking;
            }

            // The touches on triangles that are not of ground the shape
            // touched where the step started, once the shape has been swept.
            // Where the touch lies on flat ground the stop closes along that
            // ground's normal, as the sphere's does: a hull's corner coming
            // down on the diagonal of a terrain cell was swept against the
            // edge, its normal tilted a few degrees toward the corner's way,
            // and the stop's closing speed along it was a fifth more than the
            // body's: it was stopped at 0.55 of its step where a box floor
            // and a mesh stop it at 0.61, and it tumbled on a unit farther.
            void MeetTriangles()
            {
                const Hit* met = nullptr;
                for (const Hit& hit : later)
                {
                    if (!(hit.fraction < m_closestHitFraction) || OnGround(hit)) continue;
                    m_closestHitFraction = hit.fraction;
                    met = &hit;
                }
                if (met != nullptr)
                {
                    m_hitCollisionObject = met->object;
                    m_hitNormalWorld = met->normal;
                    m_hitPointWorld = met->point;
                    FlatGroundNormal(met->object->getCollisionShape(), met->object->getWorldTransform(), met->point,
                                     m_hitNormalWorld);
                }
                later.clear();
            }

            // Met at a corner of flat ground (where the cells of a height
            // field meet), Bullet's sweep gives a normal tilted half way to
            // the ground's: the triangle's own face says it is of that ground.
            bool OnGround(const Hit& hit) const
            {
                for (const Ground& ground : grounds)
                    if (ground.object == hit.object &&
                        (hit.normal.dot(ground.normal) > SameGroundCosine ||
                         hit.face.dot(ground.normal) > OnePlaneCosine) &&
                        std::fabs(ground.normal.dot(hit.point) - ground.offset) < SameGroundReach)
                        return true;
                return false;
            }

            btVector3 FaceOfTheHit(const btCollisionWorld::LocalConvexResult& result, const btVector3& normal) const
            {
                btVector3 face(0, 0, 0);
                if (result.m_localShapeInfo == nullptr ||
                    !FaceMet(result.m_hitCollisionObject->getCollisionShape(),
                             result.m_hitCollisionObject->getWorldTransform(), result.m_hitPointLocal,
                             result.m_localShapeInfo->m_shapePart, result.m_localShapeInfo->m_triangleIndex, face))
                    return btVector3(0, 0, 0);
                return face.dot(normal) < 0 ? -face : face;
            }

            // Whether the triangle met lies in a plane the part being swept
            // lay on (within reach) where the step started, and the step
            // takes it no deeper into that plane than a stop would leave it:
            // the ground it slides on. Sliding flat, it meets the edge of
            // each next triangle from the side, the sweep's normal along the
            // ground, and the triangle it stands on not at all (it does not
            // approach it): a box floor, swept whole, is met nowhere. A body
            // coming down onto the plane is met where it touches.
            bool SlidesOn(const btCollisionWorld::LocalConvexResult& result) const
            {
                if (shape == nullptr || result.m_localShapeInfo == nullptr) return false;
                const btCollisionObject* object = result.m_hitCollisionObject;
                const btVector3& point = result.m_hitPointLocal;
                btVector3 up;
                if (!FaceMet(object->getCollisionShape(), object->getWorldTransform(), point,
                             result.m_localShapeInfo->m_shapePart, result.m_localShapeInfo->m_triangleIndex, up))
                    return false;
                if (up.dot(start.getOrigin() - point) < 0) up = -up;
                const auto gap = [&](const btTransform& place) {
                    return up.dot(place * shape->localGetSupportingVertex(place.getBasis().transpose() * -up) - point);
                };
                return std::fabs(gap(start)) < SameGroundReach && gap(end) > -sinking;
            }

            // A triangle has no inside, and Bullet's sweep gives the normal
            // of a shape that comes within a hair of one from either of its
            // faces: a thin plate falling on a mesh was taken for one leaving
            // it, and passed through in a step (the contacts look only at the
            // triangles its box overlaps). At the time of impact the swept
            // shape, and its centre with it, lies on its own side of the plane
            // it touches: the normal is turned toward the centre.
            void FaceTheMover(btCollisionWorld::LocalConvexResult& result, btVector3& normal) const
            {
                const btVector3 centre = from.lerp(to, result.m_hitFraction);
                if (!(normal.dot(centre - result.m_hitPointLocal) < 0)) return;
                normal = -normal;
                result.m_hitNormalLocal = -result.m_hitNormalLocal;
            }

            // A triangle mesh or a height field, alone or within a compound.
            static bool OfTriangles(const btCollisionShape* shape)
            {
                if (shape->isConcave()) return true;
                if (!shape->isCompound()) return false;
                const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
                for (int i = 0; i < compound->getNumChildShapes(); ++i)
                    if (OfTriangles(compound->getChildShape(i))) return true;
                return false;
            }

            const std::vector<Pair>& meeting;
            const btCollisionObject* mover;
            btVector3 motion;
            // The step's length, for the motion of what the body meets.
            btScalar seconds = 0;
            // Only bodies that move are met (see MeetsMovableOnly).
            bool movableonly = false;
            // Where the swept shape's centre stands at the start and the end
            // of the step.
            btVector3 from, to;
            // The part of the body's own shape being swept, where it stood.
            const btConvexShape* shape = nullptr;
            btTransform start, end;
            // How deep a stop leaves a body.
            btScalar sinking = 0;
            bool skipstarttouch = false;
            // The boxes and hulls the shape may meet, and the bodies that
            // move, swept apart (SweepNearPart).
            mutable std::vector<const btCollisionObject*> solids;
            std::vector<Ground> grounds;
            std::vector<Hit> later;
        };

        // How far the shape, placed, reaches from the body's origin in each
        // of 26 directions (the axes and the diagonals between them); the
        // least of them bounds a sphere about the origin inside the shape.
        btScalar Reach(const btCollisionShape* shape, const btTransform& place)
        {
            if (shape->isCompound())
            {
                // A sphere inside any one part is inside the whole.
                const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
                btScalar best = 0;
                for (int i = 0; i < compound->getNumChildShapes(); ++i)
                    best = std::max(best, Reach(compound->getChildShape(i), place * compound->getChildTransform(i)));
                return best;
            }
            if (!shape->isConvex()) return 0;
            const btConvexShape* convex = static_cast<const btConvexShape*>(shape);
            btScalar least = BT_LARGE_FLOAT;
            for (int x = -1; x <= 1; ++x)
                for (int y = -1; y <= 1; ++y)
                    for (int z = -1; z <= 1; ++z)
                    {
                        if (x == 0 && y == 0 && z == 0) continue;
                        const btVector3 direction = btVector3(btScalar(x), btScalar(y), btScalar(z)).normalized();
                        const btVector3 local = direction * place.getBasis();
                        least = std::min(least, (place * convex->localGetSupportingVertex(local)).dot(direction));
                    }
            return least;
        }

        // The radius of a sphere about the body's origin inside its shape
        // when the body moves enough in the step to be watched (0 when not):
        // more than a share of that radius. The box is asked first: the
        // shape's reach is never more than the box's.
        btScalar WatchedRadius(const btCollisionShape* shape, btScalar motion)
        {
            btVector3 lo, hi;
            shape->getAabb(btTransform::getIdentity(), lo, hi);
            btScalar box = BT_LARGE_FLOAT;
            for (int k = 0; k < 3; ++k) box = std::min(box, std::min(-lo[k], hi[k]));
            if (!(motion > box * WatchedMotion)) return 0;
            const btScalar inner = Reach(shape, btTransform::getIdentity());
            return inner > 0 && motion > inner * WatchedMotion ? inner : 0;
        }

        // A body that is not swept and moves further in a step than its own
        // size (the length of its box's diagonal) passes through static and
        // kinematic bodies, as a shot without swept collision does, and is
        // stopped only by the bodies that move: through one of those it
        // would carry on with all its momentum and leave the other none (a
        // unit box pushed at 10,010 into a resting box of mass 1000 from
        // 0.005 away reached 166 units/s in its first step and came out on
        // the far side).
        bool MeetsMovableOnly(const btCollisionShape* shape, btScalar motion, bool swept)
        {
            if (swept) return false;
            btVector3 lo, hi;
            shape->getAabb(btTransform::getIdentity(), lo, hi);
            return motion > (hi - lo).length();
        }

        // The shape swept between the two places, each box or hull as the
        // part of it the shape can reach (BulletNearPart): measured as
        // closely as a mesh's triangles are. A body that moves is met as it
        // moves (FirstTouch::Displacement).
        void SweepNearPart(btCollisionWorld& world, FirstTouch& touch, const btConvexShape* shape,
                           const btTransform& from, const btTransform& to)
        {
            touch.solids.clear();
            world.convexSweepTest(shape, from, to, touch, 0);
            for (const btCollisionObject* object : touch.solids)
            {
                btTransform carried = from;
                carried.getOrigin() += touch.Displacement(object);
                const BulletNearPart near(object->getCollisionShape(), object->getWorldTransform(), shape, carried, to);
                btCollisionWorld::objectQuerySingle(shape, carried, to, const_cast<btCollisionObject*>(object),
                                                    near.Shape(), near.Place(), touch, 0);
            }
            touch.solids.clear();
        }
    }

    BulletDynamicsWorld::BulletDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                                             btConstraintSolver* solver, btCollisionConfiguration* configuration)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration)
    {
        getSolverInfo().m_numIterations = BulletTuning::SolverPasses;
        TwoFrictionDirections(getSolverInfo());
        UseFaces();
        SleepByIslandsThatMeet();
    }

    BulletDynamicsWorld::BulletDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                                             btCollisionConfiguration* configuration,
                                             const BulletContactCalls& calls)
        : BulletSolving(calls), btDiscreteDynamicsWorld(dispatcher, broadphase, solver.get(), configuration)
    {
        getSolverInfo().m_numIterations = BulletTuning::SolverPasses;
        TwoFrictionDirections(getSolverInfo());
        UseFaces();
        BulletSolver::SolveIslandsApart(getSolverInfo());
        SleepByIslandsThatMeet();
    }

    void BulletDynamicsWorld::SleepByIslandsThatMeet()
    {
        // Bullet's world made its own manager, and frees whichever it holds
        // as it made it.
        m_islandManager->~btSimulationIslandManager();
        btAlignedFree(m_islandManager);
        m_islandManager = new (btAlignedAlloc(sizeof(BulletIslands), 16)) BulletIslands();
    }

    void BulletDynamicsWorld::UseFaces()
    {
        // Pairs of boxes and hulls (see BulletShape), and such a shape and a
        // mesh's triangle, are clipped face against face, the axis between
        // them found by separating axes.
        getDispatchInfo().m_enableSatConvex = true;
    }

    void BulletDynamicsWorld::removeRigidBody(btRigidBody* body)
    {
        motions.erase(body);
        runaways.Forget(body);
        freespin.Forget(body);
        if (solver != nullptr)
        {
            solver->Forget(body);
            solver->Stops().Forget(body);
        }
        btDiscreteDynamicsWorld::removeRigidBody(body);
        if (getNumCollisionObjects() == 0) StartAfresh();
    }

    void BulletDynamicsWorld::StartAfresh()
    {
        // Bullet's own reset for repeatable runs: the broadphase tree's
        // bookkeeping and ids, and the seed the solver shuffles piles with.
        getBroadphase()->resetPool(getDispatcher());
        getConstraintSolver()->reset();
        if (pairs != nullptr) pairs->Forget();
    }

    void BulletDynamicsWorld::AddVehicle(btActionInterface* vehicle)
    {
        if (std::find(vehicles.begin(), vehicles.end(), vehicle) == vehicles.end()) vehicles.push_back(vehicle);
    }

    void BulletDynamicsWorld::RemoveVehicle(btActionInterface* vehicle)
    {
        vehicles.erase(std::remove(vehicles.begin(), vehicles.end(), vehicle), vehicles.end());
    }

    void BulletDynamicsWorld::Meets(const btCollisionObject* a, const btCollisionObject* b)
    {
        meeting.push_back(Ordered(a, b));
    }

    void BulletDynamicsWorld::Collide(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                      const btDispatcherInfo& info, bool report)
    {
        Meets(static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject),
              static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject));
        if (pairs != nullptr)
            pairs->Collide(pair, dispatcher, info, getSolverInfo().m_restitutionVelocityThreshold, report);
        else
            dispatcher.defaultNearCallback(pair, dispatcher, info);
    }

    void BulletDynamicsWorld::Overlap(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                      const btDispatcherInfo& info)
    {
        if (pairs != nullptr)
            pairs->Find(pair, dispatcher, info);
        else
            dispatcher.defaultNearCallback(pair, dispatcher, info);
    }

    // One physics step of the game's 1/60 s, phase by phase. Bullet's own
    // step runs these same phases in this order; it is written out here so
    // that each of ours stands where it acts. A contact goes: found in
    // detection (the near callback's Collide readies each colliding pair's
    // points and their friction for this step), solved with every other
    // constraint of its island, bounced, and left behind in integration. A
    // script's AddForce goes: gathered on the body until the step, into its
    // velocity with gravity in the forces phase, through the solve, and into
    // its place in integration.
    void BulletDynamicsWorld::internalSingleStepSimulation(btScalar seconds)
    {
        if (m_internalPreTickCallback != nullptr) (*m_internalPreTickCallback)(this, seconds);
        Prepare(seconds);
        // Forces: each body's velocity stepped by its forces (gravity, what
        // scripts added and the vehicles' pushes), and where that velocity
        // would take it.
        predictUnconstraintMotion(seconds);
        Detect(seconds);
        // Islands: bodies joined by contacts or joints, solved and put to
        // sleep together.
        calculateSimulationIslands();
        // Solve: each island's contacts, friction and joints at once
        // (BulletSolver, the pile solver, or the solver the world was given).
        getSolverInfo().m_timeStep = seconds;
        solveConstraints(getSolverInfo());
        VehiclesSolved();
        Bounce();
        // Integration: bodies moved by their solved velocities, free bodies
        // turned by their momentum, and a body that would end too deep in
        // what it meets stopped where it first touches.
        integrateTransforms(seconds);
        updateActions(seconds);
        // Sleep: bodies at rest through the sleep interval, island by island.
        updateActivationState(seconds);
        runaways.End();
        if (m_internalTickCallback != nullptr) (*m_internalTickCallback)(this, seconds);
    }

    void BulletDynamicsWorld::Prepare(btScalar seconds)
    {
        meeting.clear();
        // The friction records learn which contacts held in the last step
        // before any pair of this one is met.
        if (pairs != nullptr) pairs->BeginStep(this);
        RunVehicles(seconds);
        runaways.Begin(m_nonStaticRigidBodies, seconds);
    }

    // The library's vehicle pushes its chassis (and a movable body under a
    // tire) with impulses straight into their velocities. Met so by the
    // contacts, the springs' push that holds the chassis up read as the bed
    // closing on what it carries at a landing's speed, and a crate on the
    // bed bounced every step and slid off a car going round a bend at a
    // third of its grip. What the vehicles gave a body is handed to the
    // solve as a force of the step instead, as gravity is: the body leaves
    // the step with the same velocity.
    void BulletDynamicsWorld::RunVehicles(btScalar seconds)
    {
        acted.clear();
        if (vehicles.empty()) return;
        if (!(seconds > 0))
        {
            for (btActionInterface* vehicle : vehicles) vehicle->updateAction(this, seconds);
            return;
        }
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
        {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            if (body == nullptr || body->isStaticOrKinematicObject()) continue;
            acted.push_back(Acted{body, body->getLinearVelocity(), body->getAngularVelocity(), btVector3(0, 0, 0),
                                  btVector3(0, 0, 0)});
        }
        for (btActionInterface* vehicle : vehicles) vehicle->updateAction(this, seconds);
        size_t kept = 0;
        for (Acted& before : acted)
        {
            btRigidBody* body = before.body;
            const btVector3 linear = body->getLinearVelocity() - before.linear;
            const btVector3 angular = body->getAngularVelocity() - before.angular;
            if (linear.isZero() && angular.isZero()) continue;
            btMatrix3x3 inertia = body->getInvInertiaTensorWorld();
            if (!angular.isZero() && !(std::fabs(inertia.determinant()) > 0)) continue;
            const btVector3 force = linear / (body->getInvMass() * seconds);
            const btVector3 torque = angular.isZero() ? btVector3(0, 0, 0) : inertia.inverse() * angular / seconds;
            body->setLinearVelocity(before.linear);
            body->setAngularVelocity(before.angular);
            acted[kept++] = Acted{body, before.linear, before.angular, body->getTotalForce(), body->getTotalTorque()};
            body->applyCentralForce(force);
            body->applyTorque(torque);
        }
        acted.resize(kept);
    }

    // The bodies' own forces again, as the game and gravity gave them.
    void BulletDynamicsWorld::VehiclesSolved()
    {
        for (const Acted& body : acted)
        {
            body.body->clearForces();
            body.body->applyCentralForce(body.force);
            body.body->applyTorque(body.torque);
        }
        acted.clear();
    }

    void BulletDynamicsWorld::Detect(btScalar seconds)
    {
        btDispatcherInfo& info = getDispatchInfo();
        info.m_timeStep = seconds;
        info.m_stepCount = 0;
        info.m_debugDraw = getDebugDrawer();
        // Bullet's own predictive contacts (only for bodies given its motion
        // threshold, which the world keeps off: see MarkSwept).
        createPredictiveContacts(seconds);
        performDiscreteCollisionDetection();
    }

    void BulletDynamicsWorld::Bounce()
    {
        // What the solve leaves to be mended before anything moves: bounces
        // that let a body's other contacts act, the solve's turn of free
        // bodies undone, runaways caught, and the stops whose overlap is
        // out let go.
        if (pairs != nullptr) pairs->Solved(getDispatcher());
        freespin.Solved();
        runaways.Solved();
        if (solver != nullptr) solver->Stops().Solved();
    }

    void BulletDynamicsWorld::predictUnconstraintMotion(btScalar seconds)
    {
        btDiscreteDynamicsWorld::predictUnconstraintMotion(seconds);
        PredictForcedMotion(seconds);
        freespin.Begin(m_nonStaticRigidBodies, *this);
    }

    // Bullet predicts where a body goes in the step (and spans its
    // broadphase box from there to where it stands) by the velocity it
    // starts the step with; the step's forces reach the velocity only in the
    // solve. A body pushed from rest hard enough to cross another in its
    // first step was thus never paired with it, and its stop at first touch
    // never met it (a unit box pushed at 10,010 from 0.5 before a resting box
    // of mass 1000 came out on the far side). The prediction takes the
    // forces' share of the step's velocity as well, as the solve will. A
    // share that moves the body less than the contact breaking distance in
    // the step (gravity's, 0.007 units at 1/60 s) is left out: the
    // broadphase box already reaches that far around the body.
    void BulletDynamicsWorld::PredictForcedMotion(btScalar seconds)
    {
        const btScalar reach = gContactBreakingThreshold / seconds;
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
        {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            if (body == nullptr || body->isStaticOrKinematicObject()) continue;
            const btVector3 pushed = body->getTotalForce() * (body->getInvMass() * seconds);
            if (!(pushed.length2() >= reach * reach)) continue;
            btTransformUtil::integrateTransform(body->getWorldTransform(), body->getLinearVelocity() + pushed,
                                                body->getAngularVelocity(), seconds,
                                                body->getInterpolationWorldTransform());
        }
    }

    void BulletDynamicsWorld::performDiscreteCollisionDetection()
    {
        btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
        freespin.Touched(*getDispatcher());
    }

    void BulletDynamicsWorld::integrateTransforms(btScalar seconds)
    {
        starts.clear();
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
        {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            if (body == nullptr || !body->isActive() || body->isStaticOrKinematicObject() ||
                !body->hasContactResponse())
                continue;
            const btScalar motion = body->getLinearVelocity().length() * seconds;
            const btScalar inner = WatchedRadius(body->getCollisionShape(), motion);
            if (inner > 0)
                starts.push_back(Start{body, body->getWorldTransform(), inner,
                                       MeetsMovableOnly(body->getCollisionShape(), motion, Swept(body))});
        }
        btDiscreteDynamicsWorld::integrateTransforms(seconds);
        freespin.Turn(seconds);
        if (starts.empty()) return;
        std::sort(meeting.begin(), meeting.end());
        for (const Start& start : starts) StopAtFirstTouch(start, seconds);
    }

    bool BulletDynamicsWorld::Swept(const btRigidBody* body) { return body->getCcdSweptSphereRadius() > 0; }

    void BulletDynamicsWorld::StopAtFirstTouch(const Start& start, btScalar seconds)
    {
        btRigidBody* body = start.body;
        const btTransform& end = body->getWorldTransform();
        const btVector3 motion = end.getOrigin() - start.place.getOrigin();
        // A thin body (a plate) sunk as deep as a swept body may is past its
        // own middle, and the contacts push it out through the far side: it
        // may sink half its inner radius at most.
        const btScalar allowed = std::min(getDispatchInfo().m_allowedCcdPenetration, start.radius / 2);
        FirstTouch touch(meeting, body, motion);
        touch.sinking = allowed;
        touch.seconds = seconds;
        touch.movableonly = start.movableonly;
        const btBroadphaseProxy* proxy = body->getBroadphaseHandle();
        if (proxy != nullptr)
        {
            touch.m_collisionFilterGroup = proxy->m_collisionFilterGroup;
            touch.m_collisionFilterMask = proxy->m_collisionFilterMask;
        }
        parts.clear();
        ConvexParts(body->getCollisionShape(), start.place, end, parts);
        touch.skipstarttouch = true;
        for (const Part& part : parts)
        {
            touch.from = part.from.getOrigin();
            touch.to = part.to.getOrigin();
            touch.shape = part.shape;
            touch.start = part.from;
            touch.end = part.to;
            SweepNearPart(*this, touch, part.shape, part.from, part.to);
        }
        touch.MeetTriangles();
        touch.skipstarttouch = false;
        touch.shape = nullptr;
        // The sphere inside the shape as well: Bullet's sweep of one hull
        // against another (a wide one most of all) now and then misses a
        // touch the sphere's sweep finds, later but still well short of the
        // far side.
        btSphereShape sphere(start.radius);
        touch.from = start.place.getOrigin();
        touch.to = end.getOrigin();
        SweepNearPart(*this, touch, &sphere, btTransform(btMatrix3x3::getIdentity(), start.place.getOrigin()),
                      btTransform(btMatrix3x3::getIdentity(), end.getOrigin()));
        if (!touch.hasHit()) return;
        const btScalar share = touch.m_closestHitFraction;
        if (!touch.Stops(touch.m_hitCollisionObject, touch.m_hitNormalWorld, share)) return;
        const btRigidBody* other = btRigidBody::upcast(touch.m_hitCollisionObject);
        const btVector3& normal = touch.m_hitNormalWorld;
        // The same motion, cut short where the shape has just sunk in (by
        // half what a swept body may): the next step's contact surely finds
        // the body from the side it came from. What sinks in is the body's
        // point foremost into what it met, carried by its turn as well as by
        // its centre: cut short by the centre's speed, a box or a slab
        // spinning at 10 to 30 radians a second as it fell had its end come
        // down two to four times as fast as its middle, and sank it 0.04 to
        // 0.1 into the floor.
        const btScalar away =
            other == nullptr
                ? 0
                : other->getVelocityInLocalPoint(touch.m_hitPointWorld - other->getCenterOfMassPosition()).dot(normal);
        const auto into = [&](btScalar at) {
            btTransform place;
            btTransformUtil::integrateTransform(start.place, body->getLinearVelocity(), body->getAngularVelocity(),
                                                seconds * at, place);
            return -Foremost(parts, start.place, place, -normal).dot(normal) + away * seconds * at;
        };
        const btScalar met = into(share);
        const btScalar sunk = into(1) - met;
        // Turned away, the foremost point sinks no deeper than a stop
        // would leave it.
        if (!(sunk > allowed / 2)) return;
        const btScalar reached = ShareSunk([&](btScalar at) { return into(at) - met; }, share, sunk, allowed / 2);
        body->setWorldTransform(start.place);
        btTransform stop;
        body->predictIntegratedTransform(seconds * reached, stop);
        body->proceedToTransform(stop);
        // Left sunk in, by a stop of ours: Bullet would push that out as
        // velocity (see BulletStopPush).
        if (solver != nullptr) solver->Stops().Stopped(body, touch.m_hitCollisionObject);
        // The speed it has where it stops, not the one it would have had at
        // the end of the step: the forces (gravity) have had only that share
        // of the step to speed it up. Kept whole, the speed outruns the
        // height lost, and each bounce would carry it higher than it fell;
        // taken where it first touched, short of where it stops, the speed
        // lags the height, and each bounce falls short.
        body->setLinearVelocity(body->getLinearVelocity() -
                                body->getTotalForce() * (body->getInvMass() * seconds * (1 - reached)));
    }

    template <typename Sinking>
    btScalar BulletDynamicsWorld::ShareSunk(const Sinking& sinking, btScalar from, btScalar sunk, btScalar depth)
    {
        // Along a straight path the chord is the answer; a turning body's
        // foremost point speeds up or slows down as it turns, and the chord
        // is narrowed from both sides until it sinks within a
        // ten-thousandth of the depth.
        constexpr btScalar Within = btScalar(1e-4);
        btScalar low = from, high = 1, lowsunk = 0, highsunk = sunk;
        btScalar at = from + (high - from) * depth / sunk;
        for (int pass = 0; pass < 40; ++pass)
        {
            const btScalar now = sinking(at);
            if (std::fabs(now - depth) < Within) return at;
            if (now < depth)
            {
                low = at;
                lowsunk = now;
            }
            else
            {
                high = at;
                highsunk = now;
            }
            // Halved every other pass: the chord alone may creep.
            at = pass % 2 == 0 && highsunk > lowsunk ? low + (high - low) * (depth - lowsunk) / (highsunk - lowsunk)
                                                     : (low + high) / 2;
        }
        return low;
    }

    btVector3 BulletDynamicsWorld::Foremost(const std::vector<Part>& parts, const btTransform& start,
                                            const btTransform& place, const btVector3& way)
    {
        const btTransform moved = place * start.inverse();
        btVector3 foremost = place.getOrigin();
        btScalar most = -BT_LARGE_FLOAT;
        for (const Part& part : parts)
        {
            const btTransform at = moved * part.from;
            const btVector3 point = at * part.shape->localGetSupportingVertex(at.getBasis().transpose() * way);
            if (!(point.dot(way) > most)) continue;
            most = point.dot(way);
            foremost = point;
        }
        return foremost;
    }

    // Each convex part of the shape with where it stands at both ends of
    // the step, into the list: the shape itself, or the parts of a
    // compound (and of compounds within it).
    void BulletDynamicsWorld::ConvexParts(const btCollisionShape* shape, const btTransform& from,
                                          const btTransform& to, std::vector<Part>& parts)
    {
        if (shape->isCompound())
        {
            const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
            for (int i = 0; i < compound->getNumChildShapes(); ++i)
            {
                const btTransform& offset = compound->getChildTransform(i);
                ConvexParts(compound->getChildShape(i), from * offset, to * offset, parts);
            }
            return;
        }
        if (!shape->isConvex()) return;
        parts.push_back(Part{static_cast<const btConvexShape*>(shape), from, to});
    }

    bool BulletDynamicsWorld::AtRest(const btRigidBody* body, btScalar seconds)
    {
        const btTransform& place = body->getWorldTransform();
        auto found = motions.find(body);
        if (found == motions.end())
        {
            motions.emplace(body, Motion{place, body->getLinearVelocity(), body->getAngularVelocity()});
            return false;
        }
        Motion& motion = found->second;
        if (seconds > 0)
        {
            btVector3 linear, angular;
            btTransformUtil::calculateVelocity(motion.place, place, seconds, linear, angular);
            BulletMotion::Average(motion.linear, linear, seconds, BulletTuning::SleepWindow);
            BulletMotion::Average(motion.angular, angular, seconds, BulletTuning::SleepWindow);
        }
        motion.place = place;
        return BulletMotion::AtRest(motion.linear, motion.angular, BulletMotion::Asleep);
    }

    void BulletDynamicsWorld::StillKinematic(btRigidBody* body)
    {
        // The game moves a kinematic body (and wakes it to move it): it
        // sleeps through every step that left it where it stood. Awake, it
        // wakes all it touches, every step.
        const btTransform& place = body->getWorldTransform();
        auto found = motions.find(body);
        const bool still = found != motions.end() && found->second.place == place;
        if (found == motions.end())
            motions.emplace(body, Motion{place, btVector3(0, 0, 0), btVector3(0, 0, 0)});
        else
            found->second.place = place;
        body->setActivationState(still ? ISLAND_SLEEPING : ACTIVE_TAG);
    }

    void BulletDynamicsWorld::CountAwake(btRigidBody* body, btScalar seconds)
    {
        if (body->getActivationState() == ISLAND_SLEEPING)
        {
            body->setUserIndex3(0);
            return;
        }
        // Held at a day: a body that never sleeps must not wrap round.
        constexpr int Day = 24 * 3600 * 1000;
        const int step = int(seconds * 1000 + 0.5f);
        body->setUserIndex3(std::min(Day, std::max(0, body->getUserIndex3()) + step));
    }

    // Bullet's own pass with the rest test in place of its speed test: a body
    // at rest for the sleep interval wants to sleep, and the bodies at rest
    // that meet one another go to sleep together (BulletIslands).
    void BulletDynamicsWorld::updateActivationState(btScalar seconds)
    {
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
        {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            if (body == nullptr || body->getActivationState() == DISABLE_DEACTIVATION) continue;
            CountAwake(body, seconds);
            if (body->isKinematicObject())
            {
                StillKinematic(body);
                continue;
            }
            if (body->getActivationState() != ISLAND_SLEEPING)
            {
                if (AtRest(body, seconds))
                    body->setDeactivationTime(body->getDeactivationTime() + seconds);
                else
                {
                    body->setDeactivationTime(0);
                    body->setActivationState(ACTIVE_TAG);
                }
            }
            if (!body->wantsSleeping())
            {
                body->setActivationState(ACTIVE_TAG);
                continue;
            }
            if (body->isStaticOrKinematicObject())
            {
                body->setActivationState(ISLAND_SLEEPING);
                continue;
            }
            if (body->getActivationState() == ACTIVE_TAG) body->setActivationState(WANTS_DEACTIVATION);
            if (body->getActivationState() == ISLAND_SLEEPING)
            {
                body->setAngularVelocity(btVector3(0, 0, 0));
                body->setLinearVelocity(btVector3(0, 0, 0));
            }
        }
        static_cast<BulletIslands*>(m_islandManager)->SleepTogether(*this);
    }
}
