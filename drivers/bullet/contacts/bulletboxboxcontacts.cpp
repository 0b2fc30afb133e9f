#include "drivers/bullet/contacts/bulletboxboxcontacts.h"

#include <BulletCollision/CollisionDispatch/btBoxBoxCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>

#include <algorithm>

#include "drivers/bullet/contacts/bulletcontactmath.h"
#include "drivers/bullet/contacts/bulletlanding.h"
#include "drivers/bullet/contacts/bulletmotion.h"
#include "drivers/bullet/contacts/bulletstalepoints.h"
#include "drivers/bullet/contacts/bullettuning.h"

namespace Orvane
{
    namespace
    {
        // The detector's normal is one of the face's own axes when a face
        // lies on a face; anything further off is an edge on an edge.
        const btScalar OnAxis = btScalar(0.9999);
        // The face is clipped a hair wide: a box set square on another of
        // its size has its corners on the face's edges, and rounding would
        // cut each into two points a step, now in, now out.
        constexpr btScalar Wide = btScalar(1e-4);
        // Up to eight corners: a quad clipped by four lines.
        constexpr int MostCorners = 8;
        // A box sliding over a face faster than this (units a second) leaves
        // the manifold's reach (a hundredth or two of a unit for a body of
        // unit size) within a step or two. A slower one, landing on a slope
        // or settling, is the manifold's to keep: met with their gaps as it
        // came down, the corners of a box let go a few hundredths above a
        // ramp its static grip holds slid it off.
        constexpr btScalar SlideSpeed = 1;
        // Over a level face (within BulletTuning::LevelSine) a box slides
        // at more than this: nothing lands there along a slope, and a box
        // sliding at half a unit a second leaves the manifold's reach in two
        // steps. A stack of four pushed just past its floor's grip (static
        // 0.7, kinetic 0.5) broke away slowly, its lowest box rocked back by
        // a hair and its leading corners, lifted off the floor, were
        // dropped: it fell forward onto them a step later, caught on that
        // edge and threw the stack forward, and shot out alone from under
        // the three above at 60 units a second where the stack slides at 10.
        constexpr btScalar LevelSlideSpeed = btScalar(0.25);
        // A box slid over a mesh or the terrain turns about the vertical by
        // millionths to thousandths of a radian, and struck face on into
        // another, the detector met it on the corners of its leading edge
        // alone (those sunk in): the blow landed on that edge and the
        // striker left spinning (at 15 units a second, 1.27 / 13.73 and 11.7
        // radians a second where a box floor gives 0 / 15). Two free boxes
        // meeting face on face in a blow are met at every corner of the
        // shared face that lies within this (units) of the other face, and
        // the blow passes through the middle of the face.
        constexpr btScalar Level = btScalar(5e-3);

        struct Point
        {
            btVector3 point;   // on the second box
            btScalar depth;    // along the normal, under the face when below zero
        };

        // What the detector found: its normal (out of the second box) and
        // its points.
        class Found : public btDiscreteCollisionDetectorInterface::Result
        {
        public:
            btVector3 normal{0, 0, 0};
            Point points[MostCorners];
            int count = 0;

            void setShapeIdentifiersA(int, int) override {}
            void setShapeIdentifiersB(int, int) override {}

            void addContactPoint(const btVector3& normalOnB, const btVector3& point, btScalar depth) override
            {
                if (count == MostCorners) return;
                normal = normalOnB;
                points[count++] = Point{point, depth};
            }
        };

        // A box's face: its outward way, its middle and its two half sides
        // (way and length) in the world.
        struct Face
        {
            btVector3 out, middle, side[2];
            btScalar half[2];
        };

        // The box's face whose outward way lies nearest the way given.
        Face FaceToward(const btBoxShape& box, const btTransform& place, const btVector3& way)
        {
            const btVector3 halves = box.getHalfExtentsWithMargin();
            const btMatrix3x3& axes = place.getBasis();
            int best = 0;
            btScalar most = -1;
            for (int i = 0; i < 3; ++i)
            {
                const btScalar along = btFabs(axes.getColumn(i).dot(way));
                if (along <= most) continue;
                most = along;
                best = i;
            }
            const btVector3 axis = axes.getColumn(best);
            Face face;
            face.out = axis.dot(way) < 0 ? -axis : axis;
            face.middle = place.getOrigin() + face.out * halves[best];
            for (int k = 0; k < 2; ++k)
            {
                const int i = (best + 1 + k) % 3;
                face.side[k] = axes.getColumn(i);
                face.half[k] = halves[i];
            }
            return face;
        }

        // How nearly the way given lies along one of the box's axes.
        btScalar Alignment(const btTransform& place, const btVector3& way)
        {
            const btMatrix3x3& axes = place.getBasis();
            btScalar most = 0;
            for (int i = 0; i < 3; ++i) most = std::max(most, btFabs(axes.getColumn(i).dot(way)));
            return most;
        }

        // The manifold's point that came first along the fixed line.
        constexpr int CameFirst = 1 << 13;
        // How much farther along the line another corner must lie to come
        // first instead.
        constexpr btScalar Farther = btScalar(0.01);

        // The corner farthest along the line, or the one that came first in
        // the last step while none lies farther by a margin: where a box is
        // turned so that an edge of the other stands square to the line, two
        // corners lie almost as far along it, and a hair's rocking would
        // have them take turns.
        Point First(const btPersistentManifold& manifold, const Point* points, int count, const btVector3& along)
        {
            const auto farther = [&along](const Point& a, const Point& b) { return a.point.dot(along) < b.point.dot(along); };
            const Point farthest = *std::max_element(points, points + count, farther);
            const btScalar reach2 = manifold.getContactBreakingThreshold() * manifold.getContactBreakingThreshold();
            for (int i = 0; i < manifold.getNumContacts(); ++i)
            {
                const btManifoldPoint& old = manifold.getContactPoint(i);
                if (!(old.m_contactPointFlags & CameFirst)) continue;
                for (int p = 0; p < count; ++p)
                    if (old.m_positionWorldOnB.distance2(points[p].point) < reach2 &&
                        points[p].point.dot(along) + Farther > farthest.point.dot(along))
                        return points[p];
            }
            return farthest;
        }

        // The four of the points that lie first along a line fixed in the
        // box (tilted off its axes), farthest from that one, and farthest out
        // on either side of the line between them. Chosen so, not by depth,
        // they are the same four while the polygon keeps its corners,
        // however the depths under it change.
        int KeepFour(const btPersistentManifold& manifold, const btTransform& place, Point* points, int count,
                     const btVector3& normal)
        {
            if (count <= 4) return count;
            const btVector3 fixed = place.getBasis() * btVector3(btScalar(0.8), btScalar(0.5), btScalar(0.33));
            const btVector3 along = fixed - normal * normal.dot(fixed);
            FourRound(points, points + count, First(manifold, points, count, along), normal, points);
            return 4;
        }

        void MarkFirst(btPersistentManifold& manifold, const Point& first)
        {
            for (int i = 0; i < manifold.getNumContacts(); ++i)
            {
                btManifoldPoint& point = manifold.getContactPoint(i);
                point.m_contactPointFlags &= ~CameFirst;
                if (point.m_positionWorldOnB.distance2(first.point) < SIMD_EPSILON) point.m_contactPointFlags |= CameFirst;
            }
        }

        // Points the manifold kept from earlier steps that are not among
        // those found now go: left in, a corner the face no longer reaches
        // would be kept beside the new four, and the manifold, full, would
        // drop one of these by its own rule.
        void KeepOnly(btPersistentManifold& manifold, const btVector3& normal, const Point* points, int count)
        {
            const btScalar reach = manifold.getContactBreakingThreshold();
            for (int i = manifold.getNumContacts() - 1; i >= 0; --i)
            {
                const btManifoldPoint& old = manifold.getContactPoint(i);
                bool again = false;
                // A pair at rest finds its corners in the order the manifold
                // keeps them: the search starts at the point's own place.
                for (int n = 0; n < count && !again; ++n)
                {
                    const Point& point = points[(i + n) % count];
                    again = old.m_positionWorldOnB.distance2(point.point) < reach * reach &&
                            old.m_positionWorldOnA.distance2(point.point + normal * point.depth) < reach * reach;
                }
                if (!again) manifold.removeContactPoint(i);
            }
        }

        // The polygon's part on the inner side of the plane (where the
        // normal's dot plus the offset is below zero), edge by edge from the
        // last corner, as Bullet clips a face: corners inside kept, an edge
        // that crosses cut where it crosses. Met for every pair of boxes in a
        // stack each step, so on the stack's own arrays, never the heap's.
        int ClipBy(const btVector3* in, int count, btVector3* out, const btVector3& normal, btScalar offset)
        {
            if (count < 2) return 0;
            int kept = 0;
            btVector3 start = in[count - 1];
            btScalar before = normal.dot(start) + offset;
            for (int i = 0; i < count && kept < MostCorners; ++i)
            {
                const btVector3& end = in[i];
                const btScalar after = normal.dot(end) + offset;
                if (before < 0 || after < 0)
                {
                    if (!(before < 0 && after < 0)) out[kept++] = start.lerp(end, before / (before - after));
                    if (after < 0 && kept < MostCorners) out[kept++] = end;
                }
                start = end;
                before = after;
            }
            return kept;
        }

        // The corners of the other box's face clipped to the face the
        // detector met on (the second box's, out along the normal, or the
        // first's, against it) that lie in it or within reach above it, on
        // the second box; the normal, out of the second box, is set square
        // to that face.
        int Clip(const btBoxShape& box0, const btTransform& place0, const btBoxShape& box1, const btTransform& place1,
                 bool onFirst, btScalar reach, btVector3& normal, Point* points)
        {
            const Face face = onFirst ? FaceToward(box0, place0, -normal) : FaceToward(box1, place1, normal);
            const Face other = onFirst ? FaceToward(box1, place1, normal) : FaceToward(box0, place0, -normal);
            btVector3 room[2][MostCorners];
            btVector3* polygon = room[0];
            btVector3* scratch = room[1];
            int corners = 0;
            for (int k = 0; k < 4; ++k)
            {
                const btScalar u = (k == 1 || k == 2) ? 1 : -1, v = k < 2 ? -1 : 1;
                polygon[corners++] =
                    other.middle + other.side[0] * (u * other.half[0]) + other.side[1] * (v * other.half[1]);
            }
            for (int k = 0; k < 4; ++k)
            {
                const btVector3 out = face.side[k / 2] * ((k % 2) ? btScalar(-1) : btScalar(1));
                corners = ClipBy(polygon, corners, scratch, out, -(out.dot(face.middle) + face.half[k / 2] + Wide));
                std::swap(polygon, scratch);
            }
            normal = onFirst ? -face.out : face.out;
            int count = 0;
            for (int i = 0; i < corners; ++i)
            {
                const btScalar off = (polygon[i] - face.middle).dot(face.out);
                if (off > reach) continue;
                points[count++] = Point{onFirst ? polygon[i] : polygon[i] - face.out * off, off};
            }
            return count;
        }

        // Two faces turned against each other by less than this cosine (about
        // a degree) about the normal lie square: their nearly parallel edges
        // cross anywhere along them, by the hair each is off the other.
        const btScalar Squared = btScalar(0.9998);

        // Whether the two boxes' sides across the normal lie square to each
        // other (see Squared). Each box's sides across the normal are found
        // once, not again for every axis of the other: asked of every pair of
        // a pile each step.
        bool Square(const btTransform& place0, const btTransform& place1, const btVector3& normal)
        {
            btVector3 across0[3], across1[3];
            int count0 = 0, count1 = 0;
            for (int i = 0; i < 3; ++i)
            {
                const btVector3 a = place0.getBasis().getColumn(i), b = place1.getBasis().getColumn(i);
                if (!(btFabs(a.dot(normal)) > btScalar(0.5))) across0[count0++] = a;
                if (!(btFabs(b.dot(normal)) > btScalar(0.5))) across1[count1++] = b;
            }
            btScalar most = 0;
            for (int i = 0; i < count0; ++i)
                for (int k = 0; k < count1; ++k) most = std::max(most, btFabs(across0[i].dot(across1[k])));
            return most >= Squared;
        }

        // Whether the face, its outward way given, lies within
        // BulletTuning::LevelSine of the level under the body's weight.
        bool FacesUp(const btCollisionObject* body, const btVector3& out)
        {
            const btRigidBody* rigid = btRigidBody::upcast(body);
            if (rigid == nullptr) return false;
            const btVector3& gravity = rigid->getGravity();
            const btScalar level = btSqrt(1 - BulletTuning::LevelSine * BulletTuning::LevelSine);
            return -out.dot(gravity) > level * gravity.length();
        }

        // Whether one box stands on the other: the normal between them lies
        // within BulletTuning::SupportCosine of their weight.
        bool OnAnother(const btCollisionObject* body, const btVector3& normal)
        {
            const btRigidBody* rigid = btRigidBody::upcast(body);
            if (rigid == nullptr) return false;
            const btVector3& gravity = rigid->getGravity();
            return btFabs(normal.dot(gravity)) > BulletTuning::SupportCosine * gravity.length();
        }

        // Whether the body moves slower than BulletTuning::StillSpeed.
        bool StandsStill(const btCollisionObject* body)
        {
            const btRigidBody* rigid = btRigidBody::upcast(body);
            return rigid != nullptr && BulletMotion::Under(rigid->getLinearVelocity(), BulletTuning::StillSpeed);
        }

        // Whether every point of the two moves against the other slower than
        // BulletTuning::StillSpeed: the two rest on each other.
        bool Still(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1, const Point* points,
                   int count)
        {
            for (int p = 0; p < count; ++p)
            {
                const btVector3 moving = VelocityAt(body1->getCollisionObject(), points[p].point) -
                                         VelocityAt(body0->getCollisionObject(), points[p].point);
                if (!(moving.length2() < BulletTuning::StillSpeed * BulletTuning::StillSpeed)) return false;
            }
            return true;
        }

        // Whether the last solve's friction between the two took at least
        // BulletTuning::DragShare of their grip: one drags the other along.
        bool Dragged(const btPersistentManifold& manifold, const btVector3& normal)
        {
            btVector3 impulse(0, 0, 0);
            btScalar grip = 0;
            for (int i = 0; i < manifold.getNumContacts(); ++i)
            {
                const btManifoldPoint& point = manifold.getContactPoint(i);
                impulse += point.m_normalWorldOnB * point.m_appliedImpulse +
                           point.m_lateralFrictionDir1 * point.m_appliedImpulseLateral1 +
                           point.m_lateralFrictionDir2 * point.m_appliedImpulseLateral2;
                grip = std::max(grip, point.m_combinedFriction);
            }
            const btScalar pressing = btFabs(impulse.dot(normal));
            const btScalar drag = (impulse - normal * impulse.dot(normal)).length();
            return pressing > 0 && drag >= BulletTuning::DragShare * grip * pressing;
        }

        // Two boxes that can move, the one dragging the other along the face
        // between them as they travel together: a stack pushed along. Met as
        // the detector gives its points, the box above a stack pushed near
        // its grip (within a twentieth), rocking by a hair, had them on one
        // edge or half way along it, and the full manifold dropped a back
        // corner for them: the box stood on one back point, the solver,
        // without that corner's impulse of the step before, met the step's
        // load short, the sides slipped and the stack came apart (three
        // slabs pushed at 0.95 of their grip, and from rest at 1.5 times
        // their floor's). Met in a pile, boxes settling side by side stayed
        // awake: only a box dragged along is met so.
        bool Together(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                      const btPersistentManifold& manifold, const btVector3& normal)
        {
            const btCollisionObject* a = body0->getCollisionObject();
            const btCollisionObject* b = body1->getCollisionObject();
            if (a->isStaticOrKinematicObject() || b->isStaticOrKinematicObject()) return false;
            const btVector3 at = body1->getWorldTransform().getOrigin();
            if (!BulletMotion::MovingTogether(a, at, b, at, normal, BulletMotion::Dragged)) return false;
            return Dragged(manifold, normal);
        }

        // Two free boxes whose faces lie square on each other apart by no
        // more than the reach given: the corners of the face within it, on
        // the second box, and the normal out of it; none for any other two.
        // Bullet's detector of two boxes meets only boxes that overlap,
        // where that of any other two convex shapes meets their nearest
        // points out to the manifold's reach. A unit box pushing one of 1000
        // on ice (10 units/s²), pressed level with its face to the float,
        // was met at its sunk corners alone or at none: the manifold kept
        // the others where they were first met and dropped them once the
        // box, sliding aside along the face, had moved its reach from there.
        // Stood on its lower edge, the push of 10 010 tipped it into the
        // floor and threw it up at 62 units a second, turning at 125 radians
        // a second; met at no point, the push went on it alone and it passed
        // through the other box at 170 units a second (plain Bullet's box
        // was thrown so too).
        int NearFace(const btBoxShape& box0, const btTransform& place0, const btBoxShape& box1,
                     const btTransform& place1, btScalar reach, btVector3& normal, Point* points)
        {
            const btVector3 apart = place0.getOrigin() - place1.getOrigin();
            const btVector3 halves0 = box0.getHalfExtentsWithMargin(), halves1 = box1.getHalfExtentsWithMargin();
            btScalar widest = -BT_LARGE_FLOAT;
            btVector3 way(0, 0, 0);
            for (int b = 0; b < 2; ++b)
                for (int i = 0; i < 3; ++i)
                {
                    const btVector3 axis = (b == 0 ? place0 : place1).getBasis().getColumn(i);
                    btScalar gap = btFabs(apart.dot(axis));
                    for (int k = 0; k < 3; ++k)
                        gap -= halves0[k] * btFabs(place0.getBasis().getColumn(k).dot(axis)) +
                               halves1[k] * btFabs(place1.getBasis().getColumn(k).dot(axis));
                    if (gap <= widest) continue;
                    widest = gap;
                    way = apart.dot(axis) < 0 ? -axis : axis;
                }
            // Written to fail on a place that is not a number.
            if (!(widest >= 0 && widest <= reach)) return 0;
            const btScalar on0 = Alignment(place0, way), on1 = Alignment(place1, way);
            if (!(std::min(on0, on1) >= OnAxis)) return 0;
            normal = way;
            return Clip(box0, place0, box1, place1, on0 > on1, reach, normal, points);
        }

        // The speed the body's own forces (its weight among them) give it
        // over the step; none for a body that does not move.
        btVector3 OwnPull(const btCollisionObject* object, btScalar seconds)
        {
            const btRigidBody* body = btRigidBody::upcast(object);
            if (body == nullptr || body->getInvMass() == 0 || !(seconds > 0)) return btVector3(0, 0, 0);
            return body->getTotalForce() * body->getInvMass() * seconds * body->getLinearFactor();
        }

        // Whether the body's own forces are its weight and no more than as
        // much again besides (a push, a script's force).
        bool WeighsAlone(const btCollisionObject* object)
        {
            const btRigidBody* body = btRigidBody::upcast(object);
            if (body == nullptr || body->getInvMass() == 0) return false;
            const btVector3 gravity = body->getGravity();
            return (body->getTotalForce() * body->getInvMass() - gravity).length2() <= gravity.length2();
        }

        // The detector meets the corners of a box that lie in the other box
        // and no more: a box landing tilted on a box floor, one corner in,
        // had the next corner within a hundredth of the floor and closing at
        // fourteen units a second left out of the step, where a mesh's
        // triangle meets it, and met it a step later, deep and alone, with
        // the spin the first corner gave it: it left the landing with twice
        // the energy it left the mesh with. Onto a box that does not move
        // (met along the normal of one of its faces, else along that of the
        // face the lander lies farthest out of), the lander's corners that
        // lie over that face within reach of it and close on it faster than
        // a landing does are met too, their gap their depth.
        //
        // So are those of a box that slides over it (see SlideSpeed and
        // LevelSlideSpeed): the manifold drops a point once the two sides
        // have slid apart by its reach, and of a sliding box the detector
        // finds again only the corners sunk in at that moment. A box sliding
        // on a box floor stood on the two or three corners its rocking had
        // pressed in, and the solver, short of the others, tipped it onto
        // them: a stack of three slabs pushed along the floor at 0.9 of its
        // grip jolted at every tip until the bottom slab shot out from under
        // the other two, and at half its grip the two above slid back by
        // tenths (a mesh's triangle meets every corner within reach).
        //
        // And so are those of a lander resting on the face, neither closing
        // on it nor leaving it, that its own forces (its weight) bring onto
        // the face within the step: the detector meets no corner of a
        // box set down exactly on a face or pushed back out onto it, and one
        // set touching a 10 degree ramp fell free through its first step (as
        // in plain Bullet), sank 0.0068 and slid 0.0012 down it, and a box
        // sliding down a 20 degree ramp at 1 unit a second, once the manifold
        // had dropped its points, fell in and stopped on the landing after
        // 0.067 of the 0.148 it slides (plain Bullet: 0.146).
        int CornersWithinReach(const btCollisionObjectWrapper* resting, const btCollisionObjectWrapper* landing,
                               bool floorSecond, btScalar reach, btScalar seconds, btVector3& normal, Point* points,
                               int count)
        {
            const btBoxShape& floor = *static_cast<const btBoxShape*>(resting->getCollisionShape());
            const btBoxShape& lander = *static_cast<const btBoxShape*>(landing->getCollisionShape());
            const btTransform& floorPlace = resting->getWorldTransform();
            const btTransform& landerPlace = landing->getWorldTransform();
            const btVector3 halves = floor.getHalfExtentsWithMargin();
            const btMatrix3x3& axes = floorPlace.getBasis();
            int axis = -1;
            btScalar sign = 1;
            if (count > 0)
            {
                if (Alignment(floorPlace, normal) < OnAxis) return count;
                const Face face = FaceToward(floor, floorPlace, floorSecond ? normal : -normal);
                for (int i = 0; i < 3; ++i)
                    if (btFabs(axes.getColumn(i).dot(face.out)) >= OnAxis)
                    {
                        axis = i;
                        sign = axes.getColumn(i).dot(face.out) < 0 ? -1 : 1;
                    }
            }
            else
            {
                const btVector3 centre = floorPlace.invXform(landerPlace.getOrigin());
                btScalar most = -BT_LARGE_FLOAT;
                for (int i = 0; i < 3; ++i)
                    if (btFabs(centre[i]) - halves[i] > most)
                    {
                        most = btFabs(centre[i]) - halves[i];
                        axis = i;
                        sign = centre[i] < 0 ? -1 : 1;
                    }
            }
            if (axis < 0) return count;
            const btVector3 out = axes.getColumn(axis) * sign;
            const btVector3 sides = lander.getHalfExtentsWithMargin();
            const btVector3 centre = landerPlace.getOrigin();
            const btVector3 sliding =
                VelocityAt(landing->getCollisionObject(), centre) - VelocityAt(resting->getCollisionObject(), centre);
            const btScalar slide = FacesUp(landing->getCollisionObject(), out) ? LevelSlideSpeed : SlideSpeed;
            const bool slides = (sliding - out * sliding.dot(out)).length2() > slide * slide;
            // Met at rest on the face only under its weight: a unit box
            // pressing with 10 010 on one of 1000 on the default floor, its
            // corners on the floor met so, was thrown back at 130 units a
            // second after two seconds held still.
            const btScalar pulled = OwnPull(landing->getCollisionObject(), seconds).dot(-out);
            const bool weighs = WeighsAlone(landing->getCollisionObject());
            const int found = count;
            for (int k = 0; k < 8 && count < MostCorners; ++k)
            {
                const btVector3 corner = landerPlace * btVector3((k & 1) ? sides.x() : -sides.x(),
                                                                 (k & 2) ? sides.y() : -sides.y(),
                                                                 (k & 4) ? sides.z() : -sides.z());
                const btVector3 local = floorPlace.invXform(corner);
                const btScalar gap = local[axis] * sign - halves[axis];
                // A corner level with the face to the float (a box tilted
                // by a ten-millionth) is not sunk in, and the detector left
                // it out: a box pushed over ice by a heavier one stood on its
                // leading edge alone and was tipped back off the pusher.
                if (!(gap > 0 || (gap == 0 && found > 0)) || gap > reach) continue;
                bool over = true;
                for (int i = 0; i < 3 && over; ++i) over = i == axis || btFabs(local[i]) <= halves[i];
                const btVector3 closing =
                    VelocityAt(landing->getCollisionObject(), corner) - VelocityAt(resting->getCollisionObject(), corner);
                const btScalar approach = closing.dot(-out);
                const bool rests = weighs && std::fabs(approach) <= BulletTuning::SlideSpeed &&
                                   (approach + pulled) * seconds >= gap;
                if (!over || !(approach > BulletTuning::LandingSpeed || slides || rests)) continue;
                // The points lie on the second box.
                const btVector3 at = floorSecond ? corner - out * gap : corner;
                bool seen = false;
                for (int p = 0; p < count && !seen; ++p) seen = points[p].point.distance2(at) < SamePlace * SamePlace;
                if (!seen) points[count++] = Point{at, gap};
            }
            // Out of the second box.
            if (found == 0 && count > 0) normal = floorSecond ? out : -out;
            return count;
        }

        // Two free boxes meet face on face in a blow (see Level): a corner
        // of the shared face lies off the other face, within Level, or on it
        // (within Wide), and every corner closes on it as fast as a landing
        // does. Stopped at its first touch, a striker slid square over a
        // mesh lies on the other face to the float, and the detector's clip
        // of two faces edge on edge gave a corner 0.09 short of its place:
        // the striker left at 0.46 for 0 and spun at 7.3 radians a second.
        bool Blow(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1, const btVector3& normal,
                  const Point* points, int count)
        {
            bool off = false;
            for (int p = 0; p < count; ++p)
            {
                const btVector3 closing = VelocityAt(body1->getCollisionObject(), points[p].point) -
                                          VelocityAt(body0->getCollisionObject(), points[p].point);
                if (!(closing.dot(normal) > BulletTuning::LandingSpeed)) return false;
                off = off || points[p].depth > -Wide;
            }
            return off;
        }
    }

    BulletBoxBoxContacts::BulletBoxBoxContacts(const btCollisionAlgorithmConstructionInfo& info,
                                               const btCollisionObjectWrapper* body0,
                                               const btCollisionObjectWrapper* body1)
        : btActivatingCollisionAlgorithm(info, body0, body1)
    {
        if (m_dispatcher->needsCollision(body0->getCollisionObject(), body1->getCollisionObject()))
            manifold = m_dispatcher->getNewManifold(body0->getCollisionObject(), body1->getCollisionObject());
    }

    BulletBoxBoxContacts::~BulletBoxBoxContacts()
    {
        if (manifold != nullptr) m_dispatcher->releaseManifold(manifold);
    }

    void BulletBoxBoxContacts::processCollision(const btCollisionObjectWrapper* body0,
                                                const btCollisionObjectWrapper* body1,
                                                const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut)
    {
        if (manifold == nullptr) return;
        resultOut->setPersistentManifold(manifold);
        const btBoxShape& box0 = *static_cast<const btBoxShape*>(body0->getCollisionShape());
        const btBoxShape& box1 = *static_cast<const btBoxShape*>(body1->getCollisionShape());
        const btTransform& place0 = body0->getWorldTransform();
        const btTransform& place1 = body1->getWorldTransform();

        btDiscreteCollisionDetectorInterface::ClosestPointInput input;
        input.m_maximumDistanceSquared = BT_LARGE_FLOAT;
        input.m_transformA = place0;
        input.m_transformB = place1;
        Found found;
        btBoxBoxDetector(&box0, &box1).getClosestPoints(input, found, dispatchInfo.m_debugDraw);

        // Two boxes travelling together face flat on face are met at the
        // corners of the clipped polygon, sunk in or within reach.
        bool together = found.count > 0 && Together(body0, body1, *manifold, found.normal);
        const bool rests0 = body0->getCollisionObject()->isStaticOrKinematicObject();
        const bool rests1 = body1->getCollisionObject()->isStaticOrKinematicObject();
        // Two free boxes meeting face on face in a blow, a corner of the
        // shared face a hair off the other face, are met at every corner
        // (see Level).
        const bool free = !rests0 && !rests1;
        const bool faces = found.count == 4 || together || (free && found.count > 0);
        const btScalar on0 = faces ? Alignment(place0, found.normal) : 0;
        const btScalar on1 = faces ? Alignment(place1, found.normal) : 0;
        together = together && std::min(on0, on1) >= OnAxis;
        Point points[MostCorners];
        int count = 0;
        btVector3 normal = found.normal;
        const bool flat = free && !together && std::min(on0, on1) >= OnAxis;
        const btScalar reach = together ? manifold->getContactBreakingThreshold() : flat ? Level : 0;
        // The clipped polygon serves only two boxes travelling together, a
        // blow face on face, or a face the detector met at four points where
        // more corners may lie; any other pair (an edge or a corner on a
        // face, a box on a turned one) keeps the detector's points unclipped.
        const bool clips = together || flat || found.count == 4;
        // A face on a face out of a blow may be met out to the manifold's
        // reach (held, below), which takes in every corner within Level: the
        // faces are clipped once, out to the farther reach, and the corners
        // within the nearer one read from it.
        const btScalar breaking = manifold->getContactBreakingThreshold();
        const btScalar farther = flat && breaking > reach ? breaking : reach;
        Point wide[MostCorners];
        int wideCount = 0;
        if (clips && std::max(on0, on1) >= OnAxis)
        {
            wideCount = Clip(box0, place0, box1, place1, on0 > on1, farther, normal, wide);
            for (int p = 0; p < wideCount; ++p)
                if (!(wide[p].depth > reach)) points[count++] = wide[p];
        }
        const bool level = flat && Blow(body0, body1, normal, points, count);
        // Two faces lying square on each other out of a blow (a stack held in
        // place) are met at every corner of the clipped polygon sunk in or
        // within the manifold's reach, the same four kept step after step,
        // as a stack pushed along is. Met at the corners sunk in alone, a
        // stack pushed at 84 of its floor's grip of 90, its faces turned a
        // tenth of a degree and rocked forward by a hair, stood on three
        // corners and on points where the faces' nearly parallel edges
        // cross, anywhere along them, another each step: the four kept took
        // one corner twice, the manifold dropped the corner held a hair above
        // the face, and the stack twisted out about the vertical. So are two
        // boxes standing still side by side, one pressed onto the other's
        // face: met at the corners sunk in alone, a unit box pushed at 10,010
        // against one of 1000 held by the default floor's grip, tilted by a
        // thousandth after it struck it, kept points on one half of the face
        // (a corner came out, and a point where the edges cross took its
        // place) and was turned about the vertical at 10 and then 61 radians
        // a second and thrown back at 138 units a second.
        const bool held = flat && !level && Square(place0, place1, normal) &&
                          (OnAnother(body0->getCollisionObject(), normal) ||
                           (StandsStill(body0->getCollisionObject()) && StandsStill(body1->getCollisionObject()))) &&
                          Still(body0, body1, points, count);
        if (held && farther == breaking)
            count = int(std::copy(wide, wide + wideCount, points) - points);
        else if (held)
            count = Clip(box0, place0, box1, place1, on0 > on1, breaking, normal, points);
        // Else, out of a blow, only the corners sunk in: met at every corner
        // within Level, a stack pushed past its tipping point turned its
        // bottom box 11 degrees about the vertical, and crates pushed along
        // in a row ran apart.
        else if (flat && !level)
            count = int(std::remove_if(points, points + count, [](const Point& point) { return point.depth > 0; }) -
                        points);
        // Two free boxes face on face apart by a hair are met within the
        // manifold's reach (see NearFace) while they touched in the last
        // step: met so as they closed in, boxes of a tower let fall onto
        // one another met a step early, and it settled 0.04 off its place.
        const bool near = free && found.count == 0 && met &&
                          (count = NearFace(box0, place0, box1, place1, breaking, normal, points)) > 0;
        if (count == 0 || !(together || level || held || near || (found.count == 4 && count > 4)))
        {
            // On a floor that does not move, in the order a mesh gives its
            // points, seen from the floor (the normal points out of the
            // second box): met in the detector's order, a landing edge's
            // far corner first, the solver left the box another spin.
            if (rests0 != rests1)
            {
                found.count = CornersWithinReach(rests0 ? body0 : body1, rests0 ? body1 : body0, rests1,
                                                 manifold->getContactBreakingThreshold(), dispatchInfo.m_timeStep,
                                                 found.normal, found.points, found.count);
                found.count = RoundFromTheDeepest(found.points, found.count, rests0 ? -found.normal : found.normal);
            }
            for (int p = 0; p < found.count; ++p)
                resultOut->addContactPoint(found.normal, found.points[p].point, found.points[p].depth);
            Refresh(body0, body1);
            met = manifold->getNumContacts() > 0;
            return;
        }
        count = KeepFour(*manifold, place0, points, count, normal);
        KeepOnly(*manifold, normal, points, count);
        for (int p = 0; p < count; ++p) resultOut->addContactPoint(normal, points[p].point, points[p].depth);
        MarkFirst(*manifold, points[0]);
        Refresh(body0, body1);
        met = manifold->getNumContacts() > 0;
    }

    void BulletBoxBoxContacts::Refresh(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1)
    {
        // The manifold's first body may be the pair's second.
        const bool swapped = manifold->getBody0() != body0->getCollisionObject();
        BulletStalePoints::Refresh(manifold, (swapped ? body1 : body0)->getCollisionObject()->getWorldTransform(),
                                   (swapped ? body0 : body1)->getCollisionObject()->getWorldTransform());
    }

    // The dispatcher's pool holds algorithms of Bullet's own sizes.
    static_assert(sizeof(BulletBoxBoxContacts) <= sizeof(btBoxBoxCollisionAlgorithm),
                  "two boxes' contact must fit where Bullet's would");

    btCollisionAlgorithm* BulletBoxBoxContacts::CreateFunc::CreateCollisionAlgorithm(
        btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
        const btCollisionObjectWrapper* body1)
    {
        void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(BulletBoxBoxContacts));
        return new (memory) BulletBoxBoxContacts(info, body0, body1);
    }
}
