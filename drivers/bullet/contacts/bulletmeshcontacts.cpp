#include "drivers/bullet/contacts/bulletmeshcontacts.h"

#include "drivers/bullet/contacts/bulletflatend.h"
#include "drivers/bullet/contacts/bulletlanding.h"
#include "drivers/bullet/contacts/bullettuning.h"
#include "drivers/bullet/contacts/bulletcontactmath.h"
#include "drivers/bullet/contacts/bulletmeshneighbours.h"
#include "drivers/bullet/contacts/bulletpointgrid.h"
#include "drivers/bullet/contacts/bullettriangleset.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <LinearMath/btAabbUtil2.h>
#include <LinearMath/btTransformUtil.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/CollisionShapes/btConvexPolyhedron.h>
#include <BulletCollision/NarrowPhaseCollision/btPolyhedralContactClipping.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <new>
#include <vector>

namespace Orvane
{
    namespace
    {
        using Found = BulletMeshPoint;

        // A contact from an edge inside flat ground points along the ground
        // as often as up: a mesh's takes the normal its triangle facts allow
        // (Bullet's internal-edge fix). Bullet's fix reads the triangle's
        // place off its collision object, which is the mesh's own only when
        // the mesh is no part of a larger shape: a stand-in object placed as
        // the triangle gives it the frame it expects.
        void UnbendOnMesh(Found& found, const btCollisionObjectWrapper* triangle, const btCollisionShape* mesh,
                          const btCollisionObjectWrapper* other)
        {
            // Along the triangle's own face (from either side) there is
            // nothing to hold.
            const btVector3 face = (found.corners[1] - found.corners[0]).cross(found.corners[2] - found.corners[0]);
            if (face.length2() > SIMD_EPSILON && std::fabs(face.normalized().dot(found.normal)) >= btScalar(0.9999))
                return;
            const btTransform& place = triangle->getWorldTransform();
            btCollisionObject standin;
            standin.setCollisionShape(const_cast<btCollisionShape*>(mesh));
            standin.setWorldTransform(place);
            btCollisionObjectWrapper wrapper(nullptr, triangle->getCollisionShape(), &standin, place, found.part,
                                             found.index);
            const btVector3 onother = found.point + found.normal * found.depth;
            btManifoldPoint point(other->getWorldTransform().invXform(onother), place.invXform(found.point), found.normal,
                                  found.depth);
            point.m_positionWorldOnA = onother;
            point.m_positionWorldOnB = found.point;
            // Either face of a mesh's triangle may be met (a mesh wound the
            // other way faces down): the fix keeps the side the contact is on.
            btAdjustInternalEdgeContacts(point, &wrapper, other, found.part, found.index,
                                         BT_TRIANGLE_CONVEX_DOUBLE_SIDED);
            found.normal = point.m_normalWorldOnB;
            found.point = point.m_positionWorldOnB;
            found.depth = point.m_distance1;
        }

        btVector3 UpFace(const btVector3& a, const btVector3& b, const btVector3& c)
        {
            btVector3 normal = (b - a).cross(c - a);
            if (normal.length2() <= SIMD_EPSILON) return btVector3(0, 1, 0);
            normal.normalize();
            return normal.y() < 0 ? -normal : normal;
        }

        // The normal nearest n between two face normals (on the arc from one
        // to the other).
        btVector3 OnArc(const btVector3& n, const btVector3& from, const btVector3& to)
        {
            const btVector3 axis = from.cross(to);
            if (axis.length2() <= SIMD_EPSILON) return from;
            const btVector3 unit = axis.normalized();
            btVector3 flat = n - unit * n.dot(unit);
            if (flat.length2() <= SIMD_EPSILON) return from;
            flat.normalize();
            // Between the two when on the inner side of each.
            if (from.cross(flat).dot(unit) >= 0 && flat.cross(to).dot(unit) >= 0) return flat;
            return n.dot(from) >= n.dot(to) ? from : to;
        }

        // The same for a height field. Bullet's triangle facts for a field
        // hold every triangle of it and go stale when the terrain is edited;
        // a field's edges are all inside it, and the triangle across each is
        // found from the samples as they are. A contact keeps the normal
        // of its triangle, or one between it and the face across a ridge the
        // point lies on; any other is one of the grazing kind.
        void UnbendOnField(Found& found, const btCollisionObjectWrapper* triangle, const btCollisionShape* field)
        {
            const btTriangleShape* shape = static_cast<const btTriangleShape*>(triangle->getCollisionShape());
            const btTransform& place = triangle->getWorldTransform();
            const btVector3* v = shape->m_vertices1;
            const btVector3 face = UpFace(v[0], v[1], v[2]);
            const btVector3 normal = place.getBasis().transpose() * found.normal;
            if (normal.dot(face) >= btScalar(0.9999)) return;
            const btVector3 at = place.invXform(found.point);
            const btScalar reach = btScalar(1e-3) * std::max(btScalar(1), (v[1] - v[0]).length());
            btVector3 best = face;
            for (int e = 0; e < 3; ++e)
            {
                const btVector3& a = v[e];
                const btVector3& b = v[(e + 1) % 3];
                BulletMeshNeighbours::Ground across;
                // A ridge: the face across falls away below this one's plane.
                if (!BulletMeshNeighbours::Across(v, e, at, reach, field, across) ||
                    (across.corner - a).dot(face) >= -reach)
                    continue;
                const btVector3 arc = OnArc(normal, face, UpFace(a, b, across.corner));
                if (arc.dot(normal) > best.dot(normal)) best = arc;
            }
            found.normal = place.getBasis() * best;
            const btVector3 onother = found.point + place.getBasis() * normal * found.depth;
            found.point = onother - found.normal * found.depth;
        }

        // Bullet's fix now and then leaves a normal off the face at an edge
        // between two triangles of one plane (of a mesh wound facing down
        // above all): a box floor there is flat, and pushes along its face's
        // normal. A contact on such an edge takes the face's normal, on the
        // side it points to.
        void FlatAcrossAnEdge(Found& found, const btCollisionObjectWrapper* triangle, const btCollisionShape* mesh)
        {
            const btTriangleShape* shape = static_cast<const btTriangleShape*>(triangle->getCollisionShape());
            const btTransform& place = triangle->getWorldTransform();
            const btVector3* v = shape->m_vertices1;
            btVector3 face = (v[1] - v[0]).cross(v[2] - v[0]);
            if (face.length2() <= SIMD_EPSILON) return;
            face.normalize();
            const btVector3 normal = place.getBasis().transpose() * found.normal;
            if (std::fabs(normal.dot(face)) >= btScalar(0.9999)) return;
            const btVector3 at = place.invXform(found.point);
            const btScalar reach = btScalar(1e-3) * std::max(btScalar(1), (v[1] - v[0]).length());
            for (int e = 0; e < 3; ++e)
            {
                const btVector3& a = v[e];
                BulletMeshNeighbours::Ground across;
                if (!BulletMeshNeighbours::Across(v, e, at, reach, mesh, across) ||
                    std::fabs((across.corner - a).dot(face)) > reach)
                    continue;
                const btVector3 onother = found.point + found.normal * found.depth;
                found.normal = place.getBasis() * (normal.dot(face) < 0 ? -face : face);
                found.depth = (onother - found.point).dot(found.normal);
                found.point = onother - found.normal * found.depth;
                return;
            }
        }

        // The triangles of the ground about a point (in the ground's frame).
        struct About : public btTriangleCallback
        {
            std::vector<std::array<btVector3, 3>> triangles;

            void processTriangle(btVector3* corners, int, int) override
            {
                triangles.push_back({corners[0], corners[1], corners[2]});
            }
        };

        // A normal this near square to a plane lies along it.
        constexpr btScalar AlongAPlane = btScalar(1e-4);

        // Whether the ground about the point allows the normal there: no
        // corner of its triangles rises past the plane through the point
        // square to the normal, as at the ground's edge, ridge or corner met
        // there. Inside flat ground that is the face's normal alone; at a
        // ledge's ridge, every normal between its two faces; at the rim of
        // a mesh, every one that looks out over it.
        bool Allows(const About& about, const btVector3& at, const btVector3& normal)
        {
            for (const auto& triangle : about.triangles)
                for (const btVector3& corner : triangle)
                {
                    const btVector3 apart = corner - at;
                    if (normal.dot(apart) > SamePlace + AlongAPlane * apart.length()) return false;
                }
            return !about.triangles.empty();
        }

        // The triangles about the point do not all lie in one plane: the
        // ground folds there.
        bool Folds(const About& about)
        {
            const auto& first = about.triangles.front();
            const btVector3 face = (first[1] - first[0]).cross(first[2] - first[0]);
            if (face.length2() <= SIMD_EPSILON) return false;
            const btVector3 unit = face.normalized();
            for (const auto& triangle : about.triangles)
                for (const btVector3& corner : triangle)
                    if (std::fabs(unit.dot(corner - first[0])) > SamePlace) return true;
            return false;
        }

        // A contact's normal as the ground about its point allows it.
        // Bullet's internal-edge fix judges a point by the one edge inside
        // the ground nearest it (within a tenth of a unit), takes no account
        // of an edge where the ground ends, and turns a normal it does not
        // allow to its own triangle's face: a ball resting on a mesh's rim
        // where a cell's edge runs in, or within a tenth of a diagonal, was
        // met along the face and hung in the air past the rim; a box resting
        // on a ledge, over the corner where a cell's edge meets the ridge,
        // was met there along the slope's face, three quarters of a unit
        // deep, and pushed off. A normal the ground allows there stays; where
        // the ground folds, one it does not allow becomes the face about the
        // point that it allows nearest that normal; elsewhere Bullet's fix
        // has it. False when Bullet's fix is still to judge it.
        bool AsTheGroundAllows(Found& found, const btTransform& place, const btCollisionShape* ground)
        {
            About about;
            const btVector3 at = place.invXform(found.point);
            const btVector3 pad(SamePlace, SamePlace, SamePlace);
            static_cast<const btConcaveShape*>(ground)->processAllTriangles(&about, at - pad, at + pad);
            if (about.triangles.empty()) return false;
            const btVector3 normal = place.getBasis().transpose() * found.normal;
            if (Allows(about, at, normal)) return true;
            if (!Folds(about)) return false;
            btVector3 best(0, 0, 0);
            btScalar nearest = -BT_LARGE_FLOAT;
            for (const auto& triangle : about.triangles)
            {
                btVector3 face = (triangle[1] - triangle[0]).cross(triangle[2] - triangle[0]);
                if (face.length2() <= SIMD_EPSILON) continue;
                face.normalize();
                if (face.dot(normal) < 0) face = -face;
                if (face.dot(normal) <= nearest || !Allows(about, at, face)) continue;
                nearest = face.dot(normal);
                best = face;
            }
            if (best.isZero()) return false;
            const btVector3 onother = found.point + found.normal * found.depth;
            found.normal = place.getBasis() * best;
            found.depth = (onother - found.point).dot(found.normal);
            found.point = onother - found.normal * found.depth;
            return true;
        }

        void Unbend(Found& found, const btCollisionObjectWrapper* triangle, const btCollisionObjectWrapper* other)
        {
            const btCollisionObjectWrapper* whole = triangle->m_parent;
            if (whole == nullptr) return;
            const btCollisionShape* shape = whole->getCollisionShape();
            found.allowed = AsTheGroundAllows(found, triangle->getWorldTransform(), shape);
            if (found.allowed) return;
            if (shape->getShapeType() == TERRAIN_SHAPE_PROXYTYPE)
                UnbendOnField(found, triangle, shape);
            else
            {
                UnbendOnMesh(found, triangle, shape, other);
                FlatAcrossAnEdge(found, triangle, shape);
            }
        }

        // The middle of a sphere, or the segment down the middle of a
        // capsule or of a cylinder met on its round side, in the world (a
        // sphere's is a point); false for any other shape or meeting.
        bool RoundCore(const btCollisionObjectWrapper* shape, const btVector3& normal, btVector3& a, btVector3& b, btScalar& radius)
        {
            const btTransform& place = shape->getWorldTransform();
            const btCollisionShape* round = shape->getCollisionShape();
            if (round->getShapeType() == SPHERE_SHAPE_PROXYTYPE)
            {
                a = b = place.getOrigin();
                radius = static_cast<const btSphereShape*>(round)->getRadius();
                return true;
            }
            if (round->getShapeType() == CYLINDER_SHAPE_PROXYTYPE)
            {
                const btCylinderShape* cylinder = static_cast<const btCylinderShape*>(round);
                btVector3 half(0, 0, 0);
                half[cylinder->getUpAxis()] = cylinder->getHalfExtentsWithMargin()[cylinder->getUpAxis()];
                a = place * half;
                b = place * -half;
                radius = cylinder->getRadius();
                // Its flat ends and rims are met as they are.
                return std::fabs((a - b).normalized().dot(normal)) < btScalar(0.01);
            }
            if (round->getShapeType() != CAPSULE_SHAPE_PROXYTYPE) return false;
            const btCapsuleShape* capsule = static_cast<const btCapsuleShape*>(round);
            btVector3 half(0, 0, 0);
            half[capsule->getUpAxis()] = capsule->getHalfHeight();
            a = place * half;
            b = place * -half;
            radius = capsule->getRadius();
            return true;
        }

        // A sphere (or a capsule's or a cylinder's round side) meets the
        // ground on the line from its middle along the normal. A normal turned to the face at
        // an edge keeps the round shape's point where the edge met it, off
        // to the side: pushed up there, a ball spins and rolls off the edge
        // on flat ground, and a rolling one is dragged and turned at every
        // edge it crosses. Its point goes under its middle, as far from the
        // ground's point as before.
        void OnARoundShape(Found& found, const btCollisionObjectWrapper* other)
        {
            btVector3 a, b;
            btScalar radius = 0;
            if (!RoundCore(other, found.normal, a, b, radius)) return;
            // A ball a hair past the edge of the triangle it stands on meets
            // the next one's edge at a normal all but the face's, left as it
            // is: tilted by the hair, it pushes the ball away from the edge,
            // harder the farther it goes, until the tilt is large enough to
            // be turned to the face.
            btVector3 face = (found.corners[1] - found.corners[0]).cross(found.corners[2] - found.corners[0]);
            if (face.length2() > SIMD_EPSILON)
            {
                face.normalize();
                const btScalar along = face.dot(found.normal);
                if (std::fabs(along) >= btScalar(0.9999)) found.normal = along < 0 ? -face : face;
            }
            const btVector3 core = b - a;
            const btScalar t = core.length2() > SIMD_EPSILON
                                   ? std::clamp((found.point - a).dot(core) / core.length2(), btScalar(0), btScalar(1))
                                   : btScalar(0);
            const btVector3 onshape = a + core * t - found.normal * radius;
            found.depth = (onshape - found.point).dot(found.normal);
            found.point = onshape - found.normal * found.depth;
        }

        // The triangle's unit normal, or zero for one without area.
        btVector3 FaceOf(const Found& found)
        {
            const btVector3 face = (found.corners[1] - found.corners[0]).cross(found.corners[2] - found.corners[0]);
            return face.length2() > SIMD_EPSILON ? face.normalized() : btVector3(0, 0, 0);
        }

        // Normals of two faces this near to square say nothing of each
        // other's side.
        constexpr btScalar Telling = btScalar(0.1);

        // A point this far inside a triangle's edges is met by its face.
        constexpr btScalar Edge = btScalar(0.005);

        // The side of the triangle (its face normal's +1, or −1) the body
        // was held on a step ago: that of the same triangle, or else that of
        // the one whose face lies nearest its own (a floor's neighbouring
        // triangles share its plane, a hill's lean apart; folded less than
        // square, the ground's one side is on the same side of both). 0 when
        // none tells.
        int HeldSide(const BulletMeshContacts::Held* held, int count, const Found& found, const btVector3& face)
        {
            btScalar best = Telling;
            int side = 0;
            for (int i = 0; i < count; ++i)
            {
                const btScalar along = held[i].facing.dot(face);
                if (held[i].part == found.part && held[i].index == found.index) return along > 0 ? 1 : -1;
                if (std::fabs(along) > best)
                {
                    best = std::fabs(along);
                    side = along > 0 ? 1 : -1;
                }
            }
            return side;
        }

        // The face normal, on the side of the met triangle nearest the point
        // given that that point lies on. Near a ridge a body's middle may
        // lie under the plane of the face across the ridge while above the
        // ground: the nearest triangle is the one it stands over.
        btVector3 StandsOver(const std::vector<Found>& found, const btVector3& middle)
        {
            btVoronoiSimplexSolver solver;
            btScalar nearest = BT_LARGE_FLOAT;
            btVector3 over(0, 0, 0);
            for (const Found& f : found)
            {
                const btVector3 face = FaceOf(f);
                if (face.isZero()) continue;
                btSubSimplexClosestResult closest;
                solver.closestPtPointTriangle(middle, f.corners[0], f.corners[1], f.corners[2], closest);
                const btScalar distance = closest.m_closestPointOnSimplex.distance2(middle);
                if (distance >= nearest) continue;
                nearest = distance;
                over = face.dot(middle - f.corners[0]) < 0 ? -face : face;
            }
            return over;
        }

        // Whether the point of the triangle's plane lies inside it, this far
        // from each of its edges.
        bool Inside(const Found& found, const btVector3& face, const btVector3& point, btScalar margin)
        {
            for (int e = 0; e < 3; ++e)
            {
                const btVector3& a = found.corners[e];
                const btVector3 along = found.corners[(e + 1) % 3] - a;
                if (face.dot(along.cross(point - a)) <= margin * along.length()) return false;
            }
            return true;
        }

        // A triangle has no inside: a body that has sunk past the middle of
        // its own thickness into one (a thin plate, a landing) is met on the
        // side it is nearer to, and pushed out through the far face. It is
        // met instead from the side it is held on; meeting the ground
        // afresh, from the side it stood on a step ago: that of the triangle
        // it stood over, or else the side of the triangle's plane that held
        // the more of it. Told by where it is now, a body pushed up out of
        // the ground with its middle still under (a deep landing, a plate)
        // would be met from below the next step and pushed on through. The
        // depth is then how far its lowest point toward the triangle lies
        // past the triangle's plane. A point inside the triangle, away from
        // its edges, has the face's normal: Bullet's nearest points give a
        // body lying flat on a triangle (a wedge on its slanted face) a
        // normal of any direction now and then.
        void FromTheSideItIsOn(std::vector<Found>& found, const btCollisionObjectWrapper* convex,
                               const btVector3& came, const BulletMeshContacts::Held* held, int heldcount)
        {
            if (found.empty() || !convex->getCollisionShape()->isConvex()) return;
            const btConvexShape* shape = static_cast<const btConvexShape*>(convex->getCollisionShape());
            const btTransform& place = convex->getWorldTransform();
            const auto support = [&](const btVector3& direction) {
                return place * shape->localGetSupportingVertex(place.getBasis().transpose() * direction);
            };
            btVector3 low, high;
            shape->getAabb(place, low, high);
            const btVector3 stood = came + (low + high) * btScalar(0.5) - place.getOrigin();
            const btVector3 over = StandsOver(found, stood);
            for (Found& f : found)
            {
                const btVector3 wound = FaceOf(f);
                if (wound.isZero()) continue;
                int side = HeldSide(held, heldcount, f, wound);
                if (side == 0 && std::fabs(over.dot(wound)) > Telling) side = over.dot(wound) > 0 ? 1 : -1;
                // A wall or a steep slope met at the edge of the ground the
                // body stands over, along a normal the ground allows there
                // (its ridge's), is met from the side that normal looks to:
                // a ball rolling up to the ridge of a 87-degree ledge had its
                // middle behind the plane of the slope, was met from behind
                // it, and was thrown back.
                if (side == 0 && f.allowed && std::fabs(f.normal.dot(wound)) > AlongAPlane)
                    side = f.normal.dot(wound) > 0 ? 1 : -1;
                // Its middle along the normal, where it stood.
                if (side == 0)
                {
                    const btScalar middle = (support(wound) + support(-wound)).dot(wound) * btScalar(0.5) -
                                            place.getOrigin().dot(wound) + (came - f.corners[0]).dot(wound);
                    side = middle < 0 ? -1 : 1;
                }
                const btVector3 face = wound * btScalar(side);
                f.facing = face;
                const btScalar along = f.normal.dot(face);
                if (along >= btScalar(0.9999)) continue;
                if (along >= 0)
                {
                    if (Inside(f, wound, f.point, Edge)) f.normal = face;
                    continue;
                }
                const btVector3 lowest = support(-face);
                f.depth = face.dot(lowest - f.corners[0]);
                f.point = lowest - face * f.depth;
                f.normal = face;
            }
        }

        // A round body met along a triangle's face that its middle does not
        // stand over meets the triangle at an edge, where the ground about
        // the point allowed the face's normal alone (Bullet's internal-edge
        // fix turned it there): the ground goes on flat across that edge,
        // and the triangle across it, under the middle, meets the body; or
        // the ground ends short of the middle, and the triangle's rim meets
        // it. Held up along the face, put under its middle, a ball set down
        // with its middle past the rim of a mesh stood on nothing as if the
        // top went on.
        bool BesideItsFace(const Found& found, const btVector3& given, const btCollisionObjectWrapper* other)
        {
            btVector3 a, b;
            btScalar radius = 0;
            if (!RoundCore(other, given, a, b, radius)) return false;
            const btVector3 face = FaceOf(found);
            if (face.isZero() || std::fabs(face.dot(found.normal)) < btScalar(0.9999) ||
                std::fabs(face.dot(given)) >= btScalar(0.9999))
                return false;
            const btVector3 core = b - a;
            const btScalar t = core.length2() > SIMD_EPSILON
                                   ? std::clamp((found.point - a).dot(core) / core.length2(), btScalar(0), btScalar(1))
                                   : btScalar(0);
            const btVector3 middle = a + core * t;
            const btVector3 under = middle - face * face.dot(middle - found.corners[0]);
            return !Inside(found, face, under, -SamePlace);
        }

        // Gathers what each triangle's contact would have put in the
        // manifold.
        class Gathering : public btManifoldResult
        {
        public:
            Gathering(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                      std::vector<Found>& found)
                : btManifoldResult(body0, body1), found(found)
            {
            }

            void addContactPoint(const btVector3& normal, const btVector3& point, btScalar depth) override
            {
                if (m_manifoldPtr == nullptr || depth > m_manifoldPtr->getContactBreakingThreshold()) return;
                const bool first = m_body0Wrap->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE;
                const btCollisionObjectWrapper* triangle = first ? m_body0Wrap : m_body1Wrap;
                const btCollisionObjectWrapper* other = first ? m_body1Wrap : m_body0Wrap;
                // Past the reach, a flat end's point that closes within the
                // step is met ahead at its gap (see BulletFlatEnd::Ahead).
                // The normal points from the triangle toward the body.
                const bool ahead = !(reach < 0) && depth > reach;
                if (ahead && (!BulletFlatEnd::EndFacing(other, triangle, normal) ||
                              !BulletFlatEnd::ClosesWithin(other->getCollisionObject(), triangle->getCollisionObject(),
                                                           normal, point, depth, seconds)))
                    return;
                Found contact{normal, point, depth, first ? m_partId0 : m_partId1, first ? m_index0 : m_index1, first,
                              {}, btVector3(0, 0, 0)};
                contact.ahead = ahead;
                const btVector3* corners = static_cast<const btTriangleShape*>(triangle->getCollisionShape())->m_vertices1;
                for (int k = 0; k < 3; ++k) contact.corners[k] = triangle->getWorldTransform() * corners[k];
                const btVector3 given = contact.normal;
                Unbend(contact, triangle, other);
                if (BesideItsFace(contact, given, other)) return;
                OnARoundShape(contact, other);
                found.push_back(contact);
            }

            // Past the reach given, a point is kept where it closes within
            // the step.
            void LookAhead(btScalar within, btScalar step)
            {
                reach = within;
                seconds = step;
            }

        private:
            std::vector<Found>& found;
            btScalar reach = -1;
            btScalar seconds = 0;
        };

        // The points a face clipped against a hull gives, for one triangle.
        class Clipped : public btDiscreteCollisionDetectorInterface::Result
        {
        public:
            Clipped(const Found& triangle, std::vector<Found>& out) : triangle(triangle), out(out) {}

            void setShapeIdentifiersA(int, int) override {}
            void setShapeIdentifiersB(int, int) override {}

            void addContactPoint(const btVector3& normal, const btVector3& point, btScalar depth) override
            {
                Found contact = triangle;
                contact.normal = normal;
                contact.point = point;
                contact.depth = depth;
                out.push_back(contact);
            }

        private:
            const Found& triangle;
            std::vector<Found>& out;
        };

        // Bullet's clip of a triangle that only meets a box's corner now and
        // then gives a corner of the triangle outside the box as a point of
        // it: held up there, the box stands on a point it does not have.
        void DropOutside(std::vector<Found>& found, const btConvexPolyhedron& hull, const btTransform& place,
                         btScalar margin)
        {
            const btScalar slack = margin + btScalar(0.005);
            found.erase(std::remove_if(found.begin(), found.end(),
                                       [&](const Found& f) {
                                           const btVector3 local = place.invXform(f.point + f.normal * f.depth);
                                           for (int i = 0; i < hull.m_faces.size(); ++i)
                                           {
                                               const btScalar* plane = hull.m_faces[i].m_plane;
                                               const btVector3 normal(plane[0], plane[1], plane[2]);
                                               if (normal.dot(local) + plane[3] > slack) return true;
                                           }
                                           return false;
                                       }),
                        found.end());
        }

        // Whether the contact's normal is the triangle's own face normal
        // (from either side).
        bool OnTheFace(const Found& contact)
        {
            const btVector3 face = FaceOf(contact);
            return !face.isZero() && std::fabs(face.dot(contact.normal)) >= btScalar(0.9999);
        }

        // The triangle's own face normal, on the contact's side, for a
        // contact met along it (see OnTheFace); any other contact's normal as
        // it is. Bullet's nearest points give a body lying flat on a triangle
        // a normal up to a ten-thousandth off the face, a new one each step
        // and each triangle: on frictionless ground nothing holds the push
        // along the tilt, and a box slid 40 units over a mesh or the terrain
        // turned about the vertical by up to 0.09 radians at 3 units a
        // second and 2.2 at 0.3 (none on a box floor).
        btVector3 AlongTheFace(const Found& contact)
        {
            if (!OnTheFace(contact)) return contact.normal;
            const btVector3 face = FaceOf(contact);
            return face.dot(contact.normal) < 0 ? -face : face;
        }

        // The polygon's part within the prism over the triangle (the planes
        // through its edges along the direction given), clipped back and
        // forth between the polygon and the scratch: answers the one it
        // ended in.
        const btVertexArray* ClipToPrism(const btVector3 (&corners)[3], const btVector3& along,
                                         btVertexArray& polygon, btVertexArray& scratch)
        {
            btVertexArray* in = &polygon;
            btVertexArray* out = &scratch;
            for (int e = 0; e < 3; ++e)
            {
                const btVector3& a = corners[e];
                btVector3 outward = (corners[(e + 1) % 3] - a).cross(along);
                if (outward.dot(corners[(e + 2) % 3] - a) > 0) outward = -outward;
                out->resize(0);
                btPolyhedralContactClipping::clipFace(*in, *out, outward, -outward.dot(a));
                std::swap(in, out);
            }
            return in;
        }

        // The hull's face turned most toward ground of the normal given: its
        // index (−1 for none), and in along how far its own normal points
        // along the ground's (−1: face to face).
        int FaceMostToward(const btConvexPolyhedron& hull, const btTransform& place, const btVector3& up,
                           btScalar& along)
        {
            int incident = -1;
            along = BT_LARGE_FLOAT;
            for (int i = 0; i < hull.m_faces.size(); ++i)
            {
                const btScalar* plane = hull.m_faces[i].m_plane;
                const btScalar turned = (place.getBasis() * btVector3(plane[0], plane[1], plane[2])).dot(up);
                if (turned >= along) continue;
                along = turned;
                incident = i;
            }
            return incident;
        }

        // Whether a face whose normal points that far along the ground's
        // (see FaceMostToward) lies within 15 degrees of face to face.
        bool FaceToFace(btScalar along)
        {
            static const btScalar within = btCos(btRadians(15));
            return -along >= within;
        }

        // A hull meeting a triangle along the triangle's own normal meets it
        // as a box meets a box floor: the triangle's face is the one met, and
        // the hull's face turned most toward it is clipped to the triangle's
        // edges, each of its corners within reach of the face's plane a point,
        // its depth along the normal. The triangle clipped to the hull's face
        // instead gives a tilted body, landing on a corner, points where the
        // sides of that face cross the ground, off the corner and deeper by
        // the tilt: the body was turned by a point it does not have.
        bool ClipOntoTheTriangle(const Found& contact, const btConvexPolyhedron& hull, const btTransform& place,
                                 btScalar reach, bool landing, std::vector<Found>& out)
        {
            // The face's own normal: the one met is within a hair of it, and
            // a hair off it tilts the plane the corners are measured from.
            const btVector3 face = FaceOf(contact);
            const btVector3 up = face.dot(contact.normal) < 0 ? -face : face;
            btScalar most = 0;
            const int incident = FaceMostToward(hull, place, up, most);
            // Within 15 degrees of face to face the two clippings give the
            // same points but for the depths' tilt, and the triangle's is kept:
            // a resting pile stands on it, and sleeps as it did. A landing
            // body's is not: a corner 0.018 over the ground, closing at ten
            // units a second, lay past the reach along the face's tilted
            // normal and was met a step late, deep and alone, where a box
            // floor meets it in the step (its gap along the floor's normal),
            // and the body left the landing spinning 10 % otherwise.
            if (incident < 0 || (FaceToFace(most) && !landing)) return false;
            btVertexArray corners, polygon, scratch;
            const btFace& met = hull.m_faces[incident];
            for (int k = 0; k < met.m_indices.size(); ++k) corners.push_back(place * hull.m_vertices[met.m_indices[k]]);
            polygon = corners;
            const btVertexArray* in = ClipToPrism(contact.corners, up, polygon, scratch);
            for (int k = 0; k < in->size(); ++k)
            {
                const btVector3& corner = (*in)[k];
                const btScalar depth = up.dot(corner - contact.corners[0]);
                if (depth > reach) continue;
                Found point = contact;
                point.normal = up;
                point.point = corner - up * depth;
                point.depth = depth;
                point.cut = true;
                for (int i = 0; i < corners.size() && point.cut; ++i)
                    point.cut = corners[i].distance2(corner) > SIMD_EPSILON;
                out.push_back(point);
            }
            return true;
        }

        // Of the points a triangle clipped to a hull's face nearly parallel
        // to it gave (from the one given on), those that are no corner of the
        // face lie where the triangle's edges cut it, or are its own corners:
        // a box floor has none of them inside flat ground (see
        // DropCutsInsideFlatGround). A landing spun off them. Lying on the
        // ground they stand level with the face's corners, deeper or not by
        // a rounding, and the four points kept (KeepFour, from the deepest)
        // now and then took two of them for a corner: a unit box set sliding
        // at 0.1 down a 30-degree mesh ramp lost the corner a cell's edge
        // ran past, tipped onto it, met it again as a landing on the static
        // friction, and went at 0.63 half a second later where the textbook
        // (and a box ramp) has 0.94.
        void MarkCuts(std::vector<Found>& points, size_t first, const btConvexPolyhedron& hull, const btTransform& place)
        {
            if (first >= points.size()) return;
            const btVector3 up = points[first].normal;
            btVector3 room[16];
            btVertexArray corners;
            corners.initializeFromBuffer(room, 0, 16);
            BulletLanding::FaceToward(hull, place, -up, corners);
            if (corners.size() < 3) return;
            // The clipping cuts along the face's sides, square to the face.
            const btVector3 square = (corners[1] - corners[0]).cross(corners[2] - corners[0]).normalized();
            for (size_t i = first; i < points.size(); ++i)
            {
                Found& p = points[i];
                p.cut = true;
                for (int k = 0; k < corners.size() && p.cut; ++k)
                {
                    const btVector3 apart = corners[k] - p.point;
                    p.cut = (apart - square * apart.dot(square)).length2() > SamePlace * SamePlace;
                }
            }
        }

        // Whether the ground goes on flat across the triangle's edge (a, b):
        // the triangle across it (one of those met, else the ground's own
        // from the edge's box) lies in the triangle's plane.
        bool FlatAcross(const Found& triangle, const btVector3& a, const btVector3& b, const BulletMeshNeighbours& met,
                        const btCollisionObjectWrapper* ground)
        {
            const btVector3 face = FaceOf(triangle);
            const btScalar reach = btScalar(1e-3) * std::max(btScalar(1), a.distance(b));
            constexpr btScalar same = btScalar(1e-8);
            int rest = 0;
            if (const Found* other = met.AcrossEdge(triangle, a, b, rest))
                return std::fabs((other->corners[rest] - a).dot(face)) <= reach;
            const btTransform& place = ground->getWorldTransform();
            BulletMeshNeighbours::Ground across;
            across.a = place.invXform(a);
            across.b = place.invXform(b);
            int own = 0;
            while (own < 2 && (triangle.corners[own].distance2(a) < same || triangle.corners[own].distance2(b) < same))
                ++own;
            across.own = place.invXform(triangle.corners[own]);
            btVector3 lo = across.a, hi = across.a;
            lo.setMin(across.b);
            hi.setMax(across.b);
            const btVector3 pad(reach, reach, reach);
            const btConcaveShape* shape = static_cast<const btConcaveShape*>(ground->getCollisionShape());
            shape->processAllTriangles(&across, lo - pad, hi + pad);
            return across.found && std::fabs((place * across.corner - a).dot(face)) <= reach;
        }

        // Whether the point lies on an edge of the triangle across which the
        // ground goes on flat.
        bool OnAnEdgeInsideFlatGround(const Found& triangle, const btVector3& point, const BulletMeshNeighbours& met,
                                      const btCollisionObjectWrapper* ground)
        {
            constexpr btScalar onEdge = btScalar(1e-4);
            for (int e = 0; e < 3; ++e)
            {
                const btVector3& a = triangle.corners[e];
                const btVector3& b = triangle.corners[(e + 1) % 3];
                const btVector3 along = b - a;
                if (along.length2() <= SIMD_EPSILON) continue;
                const btScalar t = std::clamp((point - a).dot(along) / along.length2(), btScalar(0), btScalar(1));
                if ((a + along * t).distance2(point) > onEdge * onEdge) continue;
                if (FlatAcross(triangle, a, b, met, ground)) return true;
            }
            return false;
        }

        // Where a triangle's edge inside flat ground cuts a hull's face, the
        // ground goes on: a flat box floor has no point there, only the
        // face's corners. Such points go; those where the ground ends or
        // folds stay.
        void DropCutsInsideFlatGround(std::vector<Found>& points, const std::vector<Found>& found,
                                      const btCollisionObjectWrapper* ground)
        {
            if (std::none_of(points.begin(), points.end(), [](const Found& p) { return p.cut; })) return;
            const BulletMeshNeighbours met(found);
            const auto inside = [&](const Found& p) {
                return p.cut && OnAnEdgeInsideFlatGround(p, p.point, met, ground);
            };
            points.erase(std::remove_if(points.begin(), points.end(), inside), points.end());
        }

        // Whether the body comes down on the triangle faster than a landing
        // does (BulletTuning::LandingSpeed) at the contact's point.
        bool Landing(const Found& contact, const btCollisionObject* body, const btCollisionObjectWrapper* ground)
        {
            const btVector3 face = FaceOf(contact);
            const btVector3 up = face.dot(contact.normal) < 0 ? -face : face;
            const btVector3 closing =
                VelocityAt(body, contact.point) - VelocityAt(ground->getCollisionObject(), contact.point);
            return closing.dot(-up) > BulletTuning::LandingSpeed;
        }

        // A box or a hull meets each triangle as Bullet's face clipping
        // meets it: the triangle clipped by the hull along the normal the
        // ground allows. The one point each triangle gave is where they are
        // nearest; a grazing one's lies where the triangle crossed the
        // hull's side, not under it. Met along the triangle's own normal by
        // a face tilted further than 15 degrees from it, the face is clipped
        // to the triangle instead (ClipOntoTheTriangle), as a box floor meets
        // it. Where the pair has no friction, a contact met along the
        // triangle's face pushes along that face's normal (see AlongTheFace);
        // where friction grips, the grip takes the hair of tilt, and a
        // resting pile stands on the points it found and sleeps as it did.
        void Reclip(std::vector<Found>& found, const btCollisionShape* convex, const btTransform& place,
                    const btCollisionObject* body, const btCollisionObjectWrapper* ground, btScalar reach)
        {
            if (!convex->isPolyhedral()) return;
            const btConvexPolyhedron* hull = static_cast<const btPolyhedralConvexShape*>(convex)->getConvexPolyhedron();
            if (hull == nullptr) return;
            DropOutside(found, *hull, place, convex->getMargin());
            const bool frictionless = btManifoldResult::calculateCombinedFriction(body, ground->getCollisionObject()) == 0;
            std::vector<Found> redone;
            BulletTriangleSet done;
            const auto reclipped = [&done](const Found& f) { return done.Has(f.part, f.index); };
            for (const Found& contact : found)
            {
                if (!done.Insert(contact.part, contact.index)) continue;
                if (OnTheFace(contact) &&
                    ClipOntoTheTriangle(contact, *hull, place, reach, Landing(contact, body, ground), redone))
                    continue;
                btVertexArray face, scratch;
                for (const btVector3& corner : contact.corners) face.push_back(corner);
                const size_t first = redone.size();
                Clipped clipped(contact, redone);
                const btVector3 normal = frictionless ? AlongTheFace(contact) : contact.normal;
                btPolyhedralContactClipping::clipFaceAgainstHull(normal, *hull, place, face, scratch, -BT_LARGE_FLOAT,
                                                                 reach, clipped);
                if (OnTheFace(contact)) MarkCuts(redone, first, *hull, place);
            }
            if (done.Empty()) return;
            DropCutsInsideFlatGround(redone, found, ground);
            found.erase(std::remove_if(found.begin(), found.end(), reclipped), found.end());
            found.insert(found.end(), redone.begin(), redone.end());
        }

        // Bullet's face clipping meets a hull on a box floor only once the
        // two overlap, and a corner still over it only when it lands (see
        // BulletFaceLandings' LoneCorner; a box's own pair meets corners a
        // little over the floor). Each triangle is found through the hull's
        // skin, and its clipping kept corners still over the ground: a hull
        // tumbling at 14 radians a second whose lowest corner swung down to
        // 0.005 over the terrain, closing at 1.5 units a second and turning
        // up again within the step, was stopped there as though coming
        // straight on, and went 37.5 on where a box floor, meeting it a step
        // later 0.003 in, let it go 39.8. None in, the lowest not landing
        // and rising again by the step's end, none is met yet; one that
        // keeps coming down (a thin plate settling) is met as it was.
        void NoneOverTheGroundYet(std::vector<Found>& found, const btCollisionShape* convex,
                                  const btCollisionObject* body, const btCollisionObjectWrapper* ground,
                                  btScalar seconds)
        {
            const btRigidBody* rigid = btRigidBody::upcast(body);
            if (found.empty() || rigid == nullptr || convex->getShapeType() != CONVEX_HULL_SHAPE_PROXYTYPE) return;
            const auto lowest = std::min_element(found.begin(), found.end(),
                                                 [](const Found& a, const Found& b) { return a.depth < b.depth; });
            if (!(lowest->depth > 0)) return;
            if (std::any_of(found.begin(), found.end(), [](const Found& f) { return f.ahead; })) return;
            if (Landing(*lowest, body, ground)) return;
            const btVector3 face = FaceOf(*lowest);
            const btVector3 up = face.dot(lowest->normal) < 0 ? -face : face;
            const btTransform& start = rigid->getWorldTransform();
            btTransform end;
            btTransformUtil::integrateTransform(start, rigid->getLinearVelocity(), rigid->getAngularVelocity(), seconds,
                                                end);
            const btVector3 corner = end * start.invXform(lowest->point + up * lowest->depth);
            const btVector3 swing =
                rigid->getAngularVelocity().cross(corner - end.getOrigin()) + rigid->getLinearVelocity();
            if (!((swing - VelocityAt(ground->getCollisionObject(), corner)).dot(up) > 0)) return;
            found.clear();
        }

        // The triangles of the ground within the box given (in the ground's
        // own space), in the world.
        struct Under : public btTriangleCallback
        {
            const btTransform& place;
            std::vector<Found>& list;

            Under(const btTransform& place, std::vector<Found>& list) : place(place), list(list) {}

            void processTriangle(btVector3* corners, int part, int index) override
            {
                Found triangle{btVector3(0, 0, 0), btVector3(0, 0, 0), 0, part, index, false, {}, btVector3(0, 0, 0)};
                for (int k = 0; k < 3; ++k) triangle.corners[k] = place * corners[k];
                list.push_back(triangle);
            }
        };

        // The rim's corners within the prism over the triangle (its edges'
        // planes turned out of it), each with its depth under the face.
        void ClipToTriangle(const Found& triangle, const btVector3& face, btVertexArray& rim, btVertexArray& scratch,
                            btScalar skin, std::vector<BulletFlatEnd::Point>& points)
        {
            const btVertexArray* in = ClipToPrism(triangle.corners, face, rim, scratch);
            for (int k = 0; k < in->size(); ++k)
            {
                const btVector3& corner = (*in)[k];
                const btScalar depth = face.dot(corner - triangle.corners[0]) - skin;
                points.push_back(BulletFlatEnd::Point{face, corner - face * depth, depth});
            }
        }

        // Of the points an outline (its corners given) clipped to the
        // triangle gave (from the one given on), those out of reach where an
        // edge inside flat ground cut it go: the ground goes on there, a box
        // floor meets the outline whole, and only its own corners may touch
        // within the step. Met there ahead, a tumbling cylinder's side coming
        // down across a cell's edge touched at the edge as well as at its low
        // end, and its end's rim where a cell's diagonal cut it: each left its
        // landing apart from the box floor's (6 % in a few steps; a tenth
        // farther on). Within reach such points stay: a resting body stands
        // on them.
        void DropCutsOutOfReach(std::vector<BulletFlatEnd::Point>& points, size_t first, const Found& triangle,
                                const btVector3& face, const btVector3* outline, int count, btScalar reach,
                                const BulletMeshNeighbours& under, const btCollisionObjectWrapper* ground)
        {
            const auto cut = [&](const BulletFlatEnd::Point& p) {
                if (!(p.depth > reach)) return false;
                const btVector3 corner = p.point + face * p.depth;
                for (int k = 0; k < count; ++k)
                    if (outline[k].distance2(corner) < SamePlace * SamePlace) return false;
                const btVector3 onPlane = corner - face * face.dot(corner - triangle.corners[0]);
                return OnAnEdgeInsideFlatGround(triangle, onPlane, under, ground);
            };
            points.erase(std::remove_if(points.begin() + std::ptrdiff_t(first), points.end(), cut), points.end());
        }

        // Every triangle of the ground under the body and its step, in the
        // world: the ones under the far side of a flat end or a lying side
        // are as far off as it, beyond the reach of Bullet's search.
        void TrianglesUnder(const btCollisionObjectWrapper* convex, const btCollisionObjectWrapper* ground,
                            btScalar reach, btScalar seconds, std::vector<Found>& under)
        {
            const btCollisionShape* shape = convex->getCollisionShape();
            const btTransform& place = convex->getWorldTransform();
            btVector3 low, high;
            shape->getAabb(place, low, high);
            const btScalar sweep = VelocityAt(convex->getCollisionObject(), place.getOrigin()).length() * seconds +
                                   btScalar(2) * shape->getMargin() + reach;
            const btVector3 pad(sweep, sweep, sweep);
            const btTransform& groundplace = ground->getWorldTransform();
            btVector3 locallow, localhigh;
            btTransformAabb(low - pad, high + pad, 0, groundplace.inverse(), locallow, localhigh);
            Under gather(groundplace, under);
            static_cast<const btConcaveShape*>(ground->getCollisionShape())->processAllTriangles(&gather, locallow, localhigh);
        }

        // Bullet's nearest points (GJK) now and then end on a degenerate
        // simplex when a box's or hull's corner comes within a few
        // hundredths of a triangle's face, and answer a distance past the
        // reach and a normal off to the side: a tumbling box's corner 0.004
        // over a flat mesh, closing at 4 units a second, was met a step late
        // and 0.05 deep, where a box floor meets it in the step, and the box
        // left the landing a third slower. They miss a triangle that reaches
        // under the corner of a box lying on its face by a sliver, too: a box
        // sliding down a mesh ramp across a cell's diagonal stood on its
        // other three corners until the fourth had sunk 0.003 into the
        // triangle, and was met there as a landing. Each triangle under a box
        // or hull that gave no point, with a corner of the body within reach,
        // over the triangle, is met at its lowest such corner, and the face
        // clipping (Reclip) then meets it as a box floor would.
        void MetWhereTheNearestPointsMissed(std::vector<Found>& found, const btCollisionObjectWrapper* convex,
                                            const btCollisionObjectWrapper* ground, bool triangleFirst, btScalar reach)
        {
            const btCollisionShape* shape = convex->getCollisionShape();
            if (!shape->isPolyhedral()) return;
            const btConvexPolyhedron* hull = static_cast<const btPolyhedralConvexShape*>(shape)->getConvexPolyhedron();
            if (hull == nullptr) return;
            std::vector<Found> under;
            TrianglesUnder(convex, ground, reach, 0, under);
            const btTransform& place = convex->getWorldTransform();
            BulletTriangleSet given;
            for (const Found& f : found) given.Insert(f.part, f.index);
            for (Found& triangle : under)
            {
                if (given.Has(triangle.part, triangle.index)) continue;
                const btVector3 wound = FaceOf(triangle);
                if (wound.isZero()) continue;
                const btVector3 up = wound.dot(place.getOrigin() - triangle.corners[0]) < 0 ? -wound : wound;
                btScalar most = 0;
                if (FaceMostToward(*hull, place, up, most) < 0) continue;
                btScalar gap = reach;
                for (int k = 0; k < hull->m_vertices.size(); ++k)
                {
                    const btVector3 corner = place * hull->m_vertices[k];
                    const btScalar apart = up.dot(corner - triangle.corners[0]);
                    if (apart >= gap || apart < -reach) continue;
                    const btVector3 below = corner - up * apart;
                    if (!Inside(triangle, wound, below, 0)) continue;
                    gap = apart;
                    triangle.point = below;
                }
                if (gap >= reach) continue;
                triangle.normal = up;
                triangle.facing = up;
                triangle.depth = gap;
                triangle.triangleFirst = triangleFirst;
                found.push_back(triangle);
            }
        }

        // The points met on the triangles clipped take the place of what
        // Bullet found on them; what else the body meets (a cone's side
        // against a wall) stays. True when nothing else was met.
        bool Replace(std::vector<Found>& found, const std::vector<BulletFlatEnd::Point>& points,
                     const std::vector<Found>& under, const std::vector<std::pair<int, int>>& clipped,
                     bool triangleFirst)
        {
            std::vector<Found> met;
            bool all = true;
            BulletTriangleSet gone;
            for (const std::pair<int, int>& c : clipped) gone.Insert(c.first, c.second);
            for (const Found& f : found)
                if (!gone.Has(f.part, f.index))
                {
                    met.push_back(f);
                    all = false;
                }
            for (const BulletFlatEnd::Point& p : points)
            {
                Found corner = under[size_t(p.from)];
                corner.triangleFirst = triangleFirst;
                corner.facing = p.normal;
                corner.normal = p.normal;
                corner.point = p.point;
                corner.depth = p.depth;
                corner.ahead = p.ahead;
                met.push_back(corner);
            }
            found.swap(met);
            return all;
        }

        // An outline of the body (a flat end's rim, a side's line) clipped to
        // every triangle under the body and its step that lies along the
        // ground met (folded square to it, a triangle is a wall), met from
        // the ground's side; the outline is made against each triangle's
        // face, and a triangle it is not made against is left out. The
        // corners that touch within the step are given.
        template <typename Outline>
        void ClipUnder(const btCollisionObjectWrapper* convex, const btCollisionObjectWrapper* ground,
                       const btVector3& up, btScalar deepest, btScalar reach, btScalar seconds, const Outline& outline,
                       std::vector<Found>& under, std::vector<BulletFlatEnd::Point>& points,
                       std::vector<std::pair<int, int>>& clipped)
        {
            TrianglesUnder(convex, ground, reach, seconds, under);
            const BulletMeshNeighbours neighbours(under);
            const btScalar skin = ground->getCollisionShape()->getMargin();
            btVector3 room[BulletFlatEnd::RimCorners * 2], scratchroom[BulletFlatEnd::RimCorners * 2];
            btVector3 whole[BulletFlatEnd::RimCorners * 2];
            btVertexArray corners, scratch;
            for (const Found& triangle : under)
            {
                btVector3 face = FaceOf(triangle);
                if (std::fabs(face.dot(up)) <= Telling) continue;
                if (face.dot(up) < 0) face = -face;
                corners.initializeFromBuffer(room, 0, BulletFlatEnd::RimCorners * 2);
                scratch.initializeFromBuffer(scratchroom, 0, BulletFlatEnd::RimCorners * 2);
                if (!outline(face, corners)) continue;
                const int count = std::min(corners.size(), BulletFlatEnd::RimCorners * 2);
                for (int k = 0; k < count; ++k) whole[k] = corners[k];
                const size_t before = points.size();
                ClipToTriangle(triangle, face, corners, scratch, skin, points);
                for (size_t k = before; k < points.size(); ++k) points[k].from = int(&triangle - under.data());
                clipped.emplace_back(triangle.part, triangle.index);
                DropCutsOutOfReach(points, before, triangle, face, whole, count, reach, neighbours, ground);
            }
            BulletFlatEnd::TouchWithinTheStep(points, ground->getCollisionObject(), convex->getCollisionObject(), deepest,
                                              reach, seconds);
        }

        // A cylinder's or a cone's flat end lying against the ground (within
        // 15 degrees of face to face) meets it as it meets a box's face: its
        // rim clipped to each triangle under it, standing on its corners all
        // round, and those that close on the ground within the step touch in
        // it (see BulletFlatEnd). Met at Bullet's nearest points, a landing
        // end touched down on points all to one side of its middle, and the
        // body was kicked up spinning and tipped over. The triangles under
        // the end's high side are as far off as it, beyond the reach of
        // Bullet's search: every triangle under the body and its step is
        // met, from the side the ground was met on. True when the rim met
        // the ground and nothing else was met; the line fixed in the body
        // that picks its corners is then given.
        bool ByTheRim(std::vector<Found>& found, const btCollisionObjectWrapper* convex,
                      const btCollisionObjectWrapper* ground, btScalar reach, btScalar seconds, btVector3& along)
        {
            const btCollisionShape* shape = convex->getCollisionShape();
            if (found.empty() || !BulletFlatEnd::Has(shape)) return false;
            const btTransform& place = convex->getWorldTransform();
            // The side the ground is met from, that of a triangle the end lies
            // against.
            const Found* against = nullptr;
            btVector3 end(0, 0, 0);
            for (const Found& f : found)
            {
                if (f.facing.isZero()) continue;
                end = BulletFlatEnd::EndToward(shape, place.getBasis().transpose() * -f.facing);
                if (!BulletFlatEnd::FaceToFace(place.getBasis() * end, -f.facing)) continue;
                against = &f;
                break;
            }
            if (against == nullptr) return false;
            const btVector3 up = against->facing;
            btScalar deepest = BT_LARGE_FLOAT;
            for (const Found& f : found) deepest = std::min(deepest, f.depth);

            const btConvexShape* body = static_cast<const btConvexShape*>(shape);
            std::vector<Found> under;
            std::vector<BulletFlatEnd::Point> points;
            std::vector<std::pair<int, int>> clipped;
            const auto rimAgainst = [&](const btVector3& face, btVertexArray& rim) {
                if (!BulletFlatEnd::FaceToFace(place.getBasis() * end, -face)) return false;
                BulletFlatEnd::Rim(body, place, end, rim);
                return true;
            };
            ClipUnder(convex, ground, up, deepest, reach, seconds, rimAgainst, under, points, clipped);
            if (points.empty()) return false;
            // Landing flat, the end is met at one point under its middle.
            btVector3 rimroom[BulletFlatEnd::RimCorners * 2];
            btVertexArray rim;
            rim.initializeFromBuffer(rimroom, 0, BulletFlatEnd::RimCorners * 2);
            BulletFlatEnd::Rim(body, place, end, rim);
            if (BulletLanding::Flat(rim, convex->getCollisionObject(), ground->getCollisionObject(), -up,
                                    against->corners[0], reach))
            {
                const btVector3& centre = convex->getCollisionObject()->getWorldTransform().getOrigin();
                BulletFlatEnd::LandAsOne(points, BulletLanding::Point(rim, -up, centre));
            }

            btVector3 across;
            btPlaneSpace1(end, along, across);
            along = place.getBasis() * along;
            return Replace(found, points, under, clipped, against->triangleFirst);
        }

        // A cylinder's or a cone's side lying along the ground (within 15
        // degrees) meets it as it meets a box's face: the line of its side
        // clipped to each triangle under it, and its two ends over them all
        // touch, one each side of its middle. Met at Bullet's nearest points,
        // turned a little each way, it touched beside that line, and each
        // step's push off centre rolled it away (a cone round its tip). True
        // when the side met the ground and nothing else was met.
        bool ByTheSide(std::vector<Found>& found, const btCollisionObjectWrapper* convex,
                       const btCollisionObjectWrapper* ground, btScalar reach, btScalar seconds)
        {
            const btCollisionShape* shape = convex->getCollisionShape();
            if (found.empty() || !BulletFlatEnd::Has(shape)) return false;
            const btConvexShape* body = static_cast<const btConvexShape*>(shape);
            const btTransform& place = convex->getWorldTransform();
            btVector3 lineroom[2];
            btVertexArray line;
            line.initializeFromBuffer(lineroom, 0, 2);
            // Its end standing flat on a triangle, it is met by the rim.
            for (const Found& f : found)
            {
                if (f.facing.isZero()) continue;
                const btVector3 end = BulletFlatEnd::EndToward(shape, place.getBasis().transpose() * -f.facing);
                if (BulletFlatEnd::FaceToFace(place.getBasis() * end, -f.facing)) return false;
            }
            // Its side's line lying along the ground, else the one point it
            // stands on tilted (see BulletFlatEnd::NearestPoint).
            const auto touching = [&](const btVector3& face, btVertexArray& out) {
                if (!BulletFlatEnd::SideLine(body, place, -face, out)) BulletFlatEnd::NearestPoint(body, place, -face, out);
                return true;
            };
            const Found* against = nullptr;
            for (const Found& f : found)
                if (!f.facing.isZero())
                {
                    against = &f;
                    break;
                }
            if (against == nullptr) return false;
            const btVector3 up = against->facing;
            touching(up, line);
            const bool lying = line[0].distance2(line[1]) >= SIMD_EPSILON;
            btVector3 along = line[1] - line[0], across;
            if (lying)
                along.normalize();
            else
                btPlaneSpace1(up, along, across);
            // Landing flat, the side is met at one point under its middle.
            const bool landing = lying && BulletLanding::Flat(line, convex->getCollisionObject(),
                                                              ground->getCollisionObject(), -up, against->corners[0], reach);
            const btVector3& centre = convex->getCollisionObject()->getWorldTransform().getOrigin();
            const btVector3 landAt = landing ? BulletLanding::Point(line, -up, centre) : centre;
            btScalar deepest = BT_LARGE_FLOAT;
            for (const Found& f : found) deepest = std::min(deepest, f.depth);

            std::vector<Found> under;
            std::vector<BulletFlatEnd::Point> points;
            std::vector<std::pair<int, int>> clipped;
            ClipUnder(convex, ground, up, deepest, reach, seconds, touching, under, points, clipped);
            if (points.empty()) return false;
            BulletFlatEnd::EndsOfLine(points, along);
            if (landing) BulletFlatEnd::LandAsOne(points, landAt);
            return Replace(found, points, under, clipped, against->triangleFirst);
        }

        // The rim's four corners, as a box's face gives them.
        void KeepFourOfTheRim(std::vector<Found>& found, const btVector3& along)
        {
            std::vector<BulletFlatEnd::Point> points;
            for (size_t i = 0; i < found.size(); ++i)
                points.push_back(BulletFlatEnd::Point{found[i].normal, found[i].point, found[i].depth, found[i].ahead,
                                                      int(i)});
            BulletFlatEnd::KeepFour(points, along, found.empty() ? btVector3(0, 0, 0) : -found.front().normal);
            std::vector<Found> kept;
            for (const BulletFlatEnd::Point& p : points) kept.push_back(found[size_t(p.from)]);
            found.swap(kept);
        }

        // Two triangles meeting under a corner both give it, the one that
        // only grazes it less deep: the deepest of each place stays; of those,
        // four round what they span (see RoundFromTheDeepest).
        void KeepFour(std::vector<Found>& found)
        {
            if (found.empty()) return;
            std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.depth < b.depth; });
            size_t distinct = 0;
            if (found.size() <= BulletMeshNeighbours::FewEnough)
                for (size_t i = 0; i < found.size(); ++i)
                {
                    bool seen = false;
                    for (size_t k = 0; k < distinct && !seen; ++k)
                        seen = found[k].point.distance2(found[i].point) < SamePlace * SamePlace;
                    if (!seen) found[distinct++] = found[i];
                }
            else
            {
                BulletPointGrid kept(SamePlace);
                for (size_t i = 0; i < found.size(); ++i)
                {
                    if (kept.AnyWithin(found[i].point, SamePlace)) continue;
                    kept.Add(found[i].point, int(distinct));
                    found[distinct++] = found[i];
                }
            }
            found.resize(size_t(RoundFromTheDeepest(found.data(), int(distinct), found[0].normal)));
        }

        // A round body (no face, no flat end) landing on flat ground meets it
        // as on a box floor: at its lowest point, as deep as that lies. Each
        // triangle gives its own nearest point, and one whose edge the body
        // sank across gave a point off the lowest, deeper than the body lies,
        // where the triangle beside gave the true one: a capsule coming down
        // across a mesh's cells left the landing spinning 7 % faster than on
        // a box floor. While the deepest closes faster than a landing does,
        // the points met on the deepest one's plane give way to the lowest
        // point (a capsule's side landing level: the point of it under its
        // centre, see BulletLanding::Lowest), where it lies over one of their
        // triangles; a body at rest keeps them.
        void OnePointOfARoundLanding(std::vector<Found>& found, const btCollisionObjectWrapper* convex,
                                     const btCollisionObjectWrapper* ground, btScalar reach)
        {
            const btCollisionShape* shape = convex->getCollisionShape();
            if (found.empty() || !shape->isConvex() || shape->isPolyhedral() || BulletFlatEnd::Has(shape)) return;
            const Found deepest = *std::min_element(
                found.begin(), found.end(), [](const Found& a, const Found& b) { return a.depth < b.depth; });
            const btVector3 face = FaceOf(deepest);
            if (face.isZero() || std::fabs(face.dot(deepest.normal)) < btScalar(0.9999)) return;
            if (!Landing(deepest, convex->getCollisionObject(), ground)) return;
            const btVector3 up = face.dot(deepest.normal) < 0 ? -face : face;
            const btVector3 lowest =
                BulletLanding::Lowest(static_cast<const btConvexShape*>(shape), convex->getWorldTransform(),
                                      convex->getCollisionObject(), ground->getCollisionObject(), -up,
                                      deepest.corners[0], reach);
            const auto level = [&](const Found& f) {
                if (std::fabs(FaceOf(f).dot(face)) < btScalar(0.9999)) return false;
                for (const btVector3& corner : f.corners)
                    if (std::fabs((corner - deepest.corners[0]).dot(face)) > SamePlace) return false;
                return true;
            };
            const Found* under = nullptr;
            for (const Found& f : found)
                if (level(f) && Inside(f, FaceOf(f), lowest, -SamePlace)) under = &f;
            if (under == nullptr) return;
            Found one = *under;
            one.normal = up;
            one.depth = up.dot(lowest - deepest.corners[0]);
            one.point = lowest - up * one.depth;
            found.erase(std::remove_if(found.begin(), found.end(), level), found.end());
            found.insert(found.begin(), one);
        }

        // A hull's face landing flat on flat ground (every point met on one
        // plane) is met at one point for its landing step, as on a brush
        // (see BulletLanding); a box, met at its corners on a box floor,
        // keeps them here too.
        void LandHullAsOne(std::vector<Found>& found, const btCollisionObjectWrapper* convex,
                           const btCollisionObjectWrapper* ground, btScalar reach)
        {
            const btCollisionShape* shape = convex->getCollisionShape();
            if (found.size() < 3 || shape->getShapeType() != CONVEX_HULL_SHAPE_PROXYTYPE) return;
            const btConvexPolyhedron* faces = BulletFlatEnd::Faces(shape);
            if (faces == nullptr || faces->m_faces.size() == 0) return;
            const btVector3 up = found.front().normal;
            for (const Found& f : found)
                if (f.normal.dot(up) < btScalar(0.9999) || std::fabs((f.point - found.front().point).dot(up)) > SamePlace)
                    return;
            btVector3 room[16];
            btVertexArray corners;
            corners.initializeFromBuffer(room, 0, 16);
            BulletLanding::FaceToward(*faces, convex->getWorldTransform(), -up, corners);
            if (corners.size() < 3 || !BulletLanding::Flat(corners, convex->getCollisionObject(),
                                                           ground->getCollisionObject(), -up, found.front().point, reach))
                return;
            std::vector<BulletFlatEnd::Point> points;
            for (size_t i = 0; i < found.size(); ++i)
                points.push_back(BulletFlatEnd::Point{found[i].normal, found[i].point, found[i].depth, false, int(i)});
            const btVector3& centre = convex->getCollisionObject()->getWorldTransform().getOrigin();
            BulletFlatEnd::LandAsOne(points, BulletLanding::Point(corners, -up, centre));
            Found one = found[size_t(points.front().from)];
            one.point = points.front().point;
            one.depth = points.front().depth;
            one.ahead = true;
            found.assign(1, one);
        }
    }

    namespace
    {
        // Nothing met within the reach, a flat end's nearest points to each
        // triangle under it and its step are sought as far as it closes on
        // the ground within the step (see BulletFlatEnd::Ahead). Bullet's
        // own search takes only the triangles within the reach of the
        // body's box.
        void SearchAhead(const btCollisionObjectWrapper* flat, const btCollisionObjectWrapper* ground,
                         btPersistentManifold* manifold, btScalar seconds, Gathering& gathering)
        {
            const btScalar reach = manifold->getContactBreakingThreshold();
            const btScalar farther =
                BulletFlatEnd::MostClosing(flat->getCollisionObject(), ground->getCollisionObject(), seconds);
            if (!(farther > BulletTuning::LandingSpeed * seconds)) return;
            std::vector<Found> under;
            TrianglesUnder(flat, ground, reach, seconds, under);
            if (under.empty()) return;
            gathering.LookAhead(reach, seconds);
            const BulletFlatEnd::Ahead ahead(manifold, farther);
            const btConvexShape* shape = static_cast<const btConvexShape*>(flat->getCollisionShape());
            const btTransform& place = ground->getWorldTransform();
            const btTransform back = place.inverse();
            const btScalar margin = ground->getCollisionShape()->getMargin();
            const bool groundFirst = gathering.getBody0Internal() == ground->getCollisionObject();
            const btCollisionObjectWrapper* kept = groundFirst ? gathering.getBody0Wrap() : gathering.getBody1Wrap();
            for (const Found& met : under)
            {
                btTriangleShape triangle(back * met.corners[0], back * met.corners[1], back * met.corners[2]);
                triangle.setMargin(margin);
                const btCollisionObjectWrapper wrap(ground, &triangle, ground->getCollisionObject(), place, met.part,
                                                    met.index);
                if (groundFirst)
                {
                    gathering.setBody0Wrap(&wrap);
                    gathering.setShapeIdentifiersA(met.part, met.index);
                }
                else
                {
                    gathering.setBody1Wrap(&wrap);
                    gathering.setShapeIdentifiersB(met.part, met.index);
                }
                btVoronoiSimplexSolver simplex;
                btGjkPairDetector gjk(shape, &triangle, &simplex, nullptr);
                btGjkPairDetector::ClosestPointInput input;
                input.m_transformA = flat->getWorldTransform();
                input.m_transformB = place;
                const btScalar most = shape->getMargin() + margin + reach + farther;
                input.m_maximumDistanceSquared = most * most;
                gjk.getClosestPoints(input, gathering, nullptr);
            }
            if (groundFirst)
                gathering.setBody0Wrap(kept);
            else
                gathering.setBody1Wrap(kept);
        }
    }

    BulletMeshContacts::BulletMeshContacts(const btCollisionAlgorithmConstructionInfo& info,
                                           const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                                           bool swapped)
        : btConvexConcaveCollisionAlgorithm(info, body0, body1, swapped)
    {
    }

    void BulletMeshContacts::processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                                              const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut)
    {
        std::vector<Found> found;
        Gathering gathering(body0, body1, found);
        gathering.m_closestPointDistanceThreshold = resultOut->m_closestPointDistanceThreshold;
        // Bullet finds each triangle's nearest points (GJK), and a box or
        // hull then meets the triangle clipped along that normal (Reclip),
        // as its face clipping would: its own separating-axis search builds
        // each triangle's faces and edges anew at every meeting, and cost
        // twice what the rest of a pile's step does.
        btDispatcherInfo info = dispatchInfo;
        info.m_enableSatConvex = false;
        btConvexConcaveCollisionAlgorithm::processCollision(body0, body1, info, &gathering);
        {
            const btCollisionObjectWrapper* flat = body0->getCollisionShape()->isConvex() ? body0 : body1;
            const btCollisionObjectWrapper* under = flat == body0 ? body1 : body0;
            btPersistentManifold* searched = gathering.getPersistentManifold();
            if (found.empty() && searched != nullptr && BulletFlatEnd::Has(flat->getCollisionShape()))
                SearchAhead(flat, under, searched, dispatchInfo.m_timeStep, gathering);
        }

        btPersistentManifold* manifold = gathering.getPersistentManifold();
        if (manifold == nullptr)
        {
            heldcount = 0;
            return;
        }
        resultOut->setPersistentManifold(manifold);
        const btCollisionObjectWrapper* convex = body0->getCollisionShape()->isConvex() ? body0 : body1;
        const btCollisionObjectWrapper* ground = convex == body0 ? body1 : body0;
        MetWhereTheNearestPointsMissed(found, convex, ground, ground == body0, manifold->getContactBreakingThreshold());
        // Where the body's centre stood a step ago.
        btVector3 came = convex->getWorldTransform().getOrigin();
        const btRigidBody* body = btRigidBody::upcast(convex->getCollisionObject());
        if (body != nullptr) came -= body->getLinearVelocity() * dispatchInfo.m_timeStep;
        FromTheSideItIsOn(found, convex, came, held, heldcount);
        heldcount = 0;
        BulletFlatEnd::DropAhead(*manifold);
        const btScalar reach = manifold->getContactBreakingThreshold();
        btVector3 along(0, 0, 0);
        const bool side = ByTheSide(found, convex, ground, reach, dispatchInfo.m_timeStep);
        if (side || ByTheRim(found, convex, ground, reach, dispatchInfo.m_timeStep, along))
        {
            if (!side) KeepFourOfTheRim(found, along);
            std::vector<BulletFlatEnd::Point> kept;
            for (const Found& f : found) kept.push_back(BulletFlatEnd::Point{f.normal, f.point, f.depth});
            BulletFlatEnd::KeepOnly(*manifold, kept);
        }
        else
        {
            Reclip(found, convex->getCollisionShape(), convex->getWorldTransform(), convex->getCollisionObject(), ground,
                   reach);
            NoneOverTheGroundYet(found, convex->getCollisionShape(), convex->getCollisionObject(), ground,
                                 dispatchInfo.m_timeStep);
            OnePointOfARoundLanding(found, convex, ground, reach);
            KeepFour(found);
            LandHullAsOne(found, convex, ground, reach);
        }
        btScalar farthest = 0;
        for (const Found& contact : found) farthest = std::max(farthest, contact.depth);
        const BulletFlatEnd::Ahead ahead(manifold, farthest - reach);
        for (const Found& contact : found)
        {
            if (heldcount < MostHeld) held[heldcount++] = Held{contact.facing, contact.part, contact.index};
            if (contact.triangleFirst)
                resultOut->setShapeIdentifiersA(contact.part, contact.index);
            else
                resultOut->setShapeIdentifiersB(contact.part, contact.index);
            resultOut->addContactPoint(contact.normal, contact.point, contact.depth);
            if (contact.ahead) BulletFlatEnd::MarkAhead(*manifold, contact.point);
        }
        if (manifold->getNumContacts() > 0) resultOut->refreshContactPoints();
    }

    btCollisionAlgorithm* BulletMeshContacts::CreateFunc::CreateCollisionAlgorithm(
        btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
        const btCollisionObjectWrapper* body1)
    {
        void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(BulletMeshContacts));
        return new (memory) BulletMeshContacts(info, body0, body1, false);
    }

    btCollisionAlgorithm* BulletMeshContacts::SwappedCreateFunc::CreateCollisionAlgorithm(
        btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
        const btCollisionObjectWrapper* body1)
    {
        void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(BulletMeshContacts));
        return new (memory) BulletMeshContacts(info, body0, body1, true);
    }
}
