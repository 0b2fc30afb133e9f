#include "drivers/bullet/bulletshape.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <LinearMath/btConvexHullComputer.h>
#include <algorithm>
#include <cmath>
#include <functional>

#include "core/debug.h"
#include "core/system.h"
#include "drivers/bullet/bulletcone.h"
#include "drivers/bullet/bulletmath.h"
#include "drivers/bullet/bulletphysicsdriver.h"
#include "drivers/bullet/bulletvolume.h"
#include "entities/model.h"
#include "graphics/material.h"
#include "math/triangle.h"
#include "graphics/surface.h"
#include "math/mat4.h"
#include "math/transform.h"
#include "scene/pickinfo.h"
#include "scene/shapegeometry.h"

namespace Orvane
{
    namespace
    {
        // The compound AddPlacedHull wraps a hull in, told from the others a
        // shape makes: a static body gives the library each of these as a
        // body of its own.
        class PlacedHullCompound : public btCompoundShape
        {
        public:
            PlacedHullCompound() : btCompoundShape(false, 1) {}
        };

        // A mesh and the arrays its collision reads, kept together.
        struct MeshData
        {
            std::vector<float> positions;
            std::vector<int> corners;
            btTriangleIndexVertexArray array;
            // The angle at each shared edge, for the contacts' internal-edge
            // fix (see BulletMeshContacts).
            btTriangleInfoMap edges;
        };

        btTransform Identity()
        {
            btTransform t;
            t.setIdentity();
            return t;
        }

        bool IsIdentity(const btTransform& t)
        {
            return t.getOrigin().isZero() && t.getBasis() == btMatrix3x3::getIdentity();
        }

        // A body's scale this near 1 takes its shape's sub-shapes as they are.
        bool UnitScale(const Vec3& s)
        {
            return std::fabs(s.x - 1.0f) < 0.01f && std::fabs(s.y - 1.0f) < 0.01f && std::fabs(s.z - 1.0f) < 0.01f;
        }

        // The nearest hit of a ray, with the triangle it met.
        struct RayHit : public btCollisionWorld::ClosestRayResultCallback
        {
            int triangle = -1;

            RayHit(const btVector3& from, const btVector3& to) : ClosestRayResultCallback(from, to) {}

            btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
            {
                triangle = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_triangleIndex : -1;
                return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
            }
        };

        // The nearest hit of a sweep, with the triangle it met.
        struct SweepHit : public btCollisionWorld::ClosestConvexResultCallback
        {
            int triangle = -1;

            SweepHit(const btVector3& from, const btVector3& to) : ClosestConvexResultCallback(from, to) {}

            btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
            {
                if (result.m_hitFraction <= m_closestHitFraction)
                    triangle = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_triangleIndex : -1;
                return ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
            }
        };

        // The triangles of a mesh met inside a box, by their index.
        struct TriangleCollector : public btTriangleCallback
        {
            std::vector<int> found;
            void processTriangle(btVector3*, int, int triangleIndex) override { found.push_back(triangleIndex); }
        };

        // The box of the sub-shape itself, placed. Bullet's own boxes hold its
        // collision margin; a hull keeps the margin outside its points, so its
        // box is taken from the points, and a cone's from the whole cone (the
        // primitives' boxes, spheres, cylinders and capsules carry their
        // margin inside, but a cone's rounded tip falls short of its point).
        void OwnBox(const btCollisionShape* collision, const btTransform& place, btVector3& lo, btVector3& hi)
        {
            const int type = collision->getShapeType();
            if (type != CONE_SHAPE_PROXYTYPE && type != CONVEX_HULL_SHAPE_PROXYTYPE)
            {
                collision->getAabb(place, lo, hi);
                return;
            }
            const btConvexShape* convex = static_cast<const btConvexShape*>(collision);
            const BulletCone* cone = dynamic_cast<const BulletCone*>(collision);
            const auto support = [convex, cone](const btVector3& local) {
                return cone != nullptr ? cone->WholeSupport(local) : convex->localGetSupportingVertexWithoutMargin(local);
            };
            for (int axis = 0; axis < 3; ++axis)
            {
                btVector3 direction(0, 0, 0);
                direction[axis] = 1;
                // The direction in the sub-shape's own space.
                const btVector3 local = direction * place.getBasis();
                hi[axis] = (place * support(local))[axis];
                lo[axis] = (place * support(-local))[axis];
            }
        }

        // A box or hull with its faces and edges known: Bullet then clips the
        // faces of two such shapes (or of one and a mesh's triangle) against
        // each other and finds every corner of a resting face in one step.
        // Without them a pair gets one contact point a step, and a box landing
        // flat on a hull rocks on the points gathered so far, turning and
        // sliding as it settles.
        BulletShape::Collision WithFaces(BulletShape::Collision collision)
        {
            if (collision != nullptr && collision->isPolyhedral())
                static_cast<btPolyhedralConvexShape*>(collision.get())->initializePolyhedralFeatures();
            return collision;
        }

        btTransform Translation(const Vec3& p)
        {
            btTransform t = Identity();
            t.setOrigin(ToBullet(p));
            return t;
        }

        // a + b as the rounded sum and what the rounding left out: the two
        // add up to a + b exactly.
        void TwoSum(double a, double b, double& sum, double& rest)
        {
            sum = a + b;
            const double fromb = sum - a;
            const double froma = sum - fromb;
            rest = (a - froma) + (b - fromb);
        }

        // a × b likewise.
        void TwoProduct(double a, double b, double& product, double& rest)
        {
            product = a * b;
            rest = std::fma(a, b, -product);
        }

        // A sum of a few doubles kept without rounding, as parts that do not
        // overlap, smallest first.
        class ExactSum
        {
        public:
            void Add(double value)
            {
                for (int i = 0; i < count; ++i)
                {
                    double sum, rest;
                    TwoSum(value, parts[size_t(i)], sum, rest);
                    parts[size_t(i)] = rest;
                    value = sum;
                }
                parts[size_t(count++)] = value;
            }

            // Rounded once more at the end only.
            double Value() const
            {
                double total = 0.0;
                for (int i = 0; i < count; ++i) total += parts[size_t(i)];
                return total;
            }

        private:
            std::array<double, 8> parts{};
            int count = 0;
        };

        typedef std::array<double, 3> Point;

        // The point of the line through a and b whose coordinate `axis` is
        // `value`. Each other coordinate is (a_j b_k − a_k b_j + value (b_j −
        // a_j)) / (b_k − a_k): products of floats are exact in doubles, so
        // the numerator is summed without loss and a line whose two ends lie
        // far off still passes where it truly does, not where the rounding of
        // a far end's coordinate would put it.
        Point PointWhere(const Vec3& a, const Vec3& b, int axis, double value)
        {
            Point p;
            const double across = double(b[axis]) - double(a[axis]);
            for (int j = 0; j < 3; ++j)
            {
                if (j == axis || a[j] == b[j])
                {
                    p[size_t(j)] = j == axis ? value : double(a[j]);
                    continue;
                }
                double gap, gaprest, product, rest;
                TwoSum(double(b[j]), -double(a[j]), gap, gaprest);
                ExactSum numerator;
                numerator.Add(double(a[j]) * double(b[axis]));
                numerator.Add(-(double(a[axis]) * double(b[j])));
                TwoProduct(value, gap, product, rest);
                numerator.Add(product);
                numerator.Add(rest);
                TwoProduct(value, gaprest, product, rest);
                numerator.Add(product);
                numerator.Add(rest);
                p[size_t(j)] = numerator.Value() / across;
            }
            return p;
        }

        // Cuts the segment a → b to its piece inside the box grown by one unit;
        // false when none is (or a point is not finite). Each cut end takes
        // the face that fixed it exactly and the line's other coordinates
        // there: a parameter along a segment whose ends are far off would lose
        // the piece to rounding. Ends are ordered by their coordinate on the
        // axis the segment runs furthest along, read at the cut points
        // themselves, so near the box the order is as exact as the points.
        bool ClipToBox(const AABB& box, Vec3& a, Vec3& b)
        {
            int main = 0;
            for (int axis = 0; axis < 3; ++axis)
            {
                if (!std::isfinite(a[axis]) || !std::isfinite(b[axis])) return false;
                if (std::fabs(double(b[axis]) - double(a[axis])) > std::fabs(double(b[main]) - double(a[main])))
                    main = axis;
            }
            const double sign = b[main] < a[main] ? -1.0 : 1.0;
            const auto along = [main, sign](const Point& p) { return p[size_t(main)] * sign; };
            Point first = {double(a.x), double(a.y), double(a.z)};
            Point last = {double(b.x), double(b.y), double(b.z)};
            for (int axis = 0; axis < 3; ++axis)
            {
                const double min = double(box.min[axis]) - 1.0, max = double(box.max[axis]) + 1.0;
                if (a[axis] == b[axis])
                {
                    if (a[axis] < min || a[axis] > max) return false;
                    continue;
                }
                const bool rising = b[axis] > a[axis];
                const Point enter = PointWhere(a, b, axis, rising ? min : max);
                const Point leave = PointWhere(a, b, axis, rising ? max : min);
                if (along(enter) > along(first)) first = enter;
                if (along(leave) < along(last)) last = leave;
            }
            if (along(first) > along(last)) return false;
            const Vec3 from(static_cast<float>(first[0]), static_cast<float>(first[1]), static_cast<float>(first[2]));
            const Vec3 to(static_cast<float>(last[0]), static_cast<float>(last[1]), static_cast<float>(last[2]));
            for (int axis = 0; axis < 3; ++axis)
                if (!std::isfinite(from[axis]) || !std::isfinite(to[axis])) return false;
            a = from;
            b = to;
            return true;
        }

        typedef std::function<void(Surface*, const Mat4& from, const Mat4& to)> SurfaceVisit;

        // Every surface of every model in the hierarchy, with the model's
        // matrix and the root's.
        void ForEachModelSurface(Entity* model, Entity* root, const SurfaceVisit& visit)
        {
            if (model == nullptr) return;
            Model* surfaces = model->GetClassName() == "Model" ? dynamic_cast<Model*>(model) : nullptr;
            if (surfaces != nullptr)
            {
                const Mat4 from = model->GetMatrix(true);
                const Mat4 to = root->GetMatrix(true);
                for (int i = 0; i < surfaces->CountSurfaces(); ++i) visit(surfaces->GetSurface(i), from, to);
            }
            for (int i = 0; i < model->CountChildren(); ++i) ForEachModelSurface(model->GetChild(i), root, visit);
        }

        std::vector<float> SurfacePoints(Surface* surface, const Mat4& from, const Mat4& to)
        {
            std::vector<float> points;
            if (surface == nullptr) return points;
            const int count = surface->CountVertices();
            points.reserve(size_t(count) * 3);
            for (int i = 0; i < count; ++i)
            {
                const Vec3 p = Transform::Point(surface->GetVertexPosition(i), from, to);
                points.insert(points.end(), {p.x, p.y, p.z});
            }
            return points;
        }

        // The positions and corners a mesh collision was built from.
        void ReadMesh(const btCollisionShape* collision, std::vector<float>& positions, std::vector<int>& corners)
        {
            const btBvhTriangleMeshShape* mesh = dynamic_cast<const btBvhTriangleMeshShape*>(collision);
            if (mesh == nullptr) return;
            const btStridingMeshInterface* data = mesh->getMeshInterface();
            const unsigned char* vertexbase = nullptr;
            const unsigned char* indexbase = nullptr;
            int vertexcount = 0, vertexstride = 0, indexstride = 0, facecount = 0;
            PHY_ScalarType vertextype, indextype;
            data->getLockedReadOnlyVertexIndexBase(&vertexbase, vertexcount, vertextype, vertexstride, &indexbase,
                                                   indexstride, facecount, indextype, 0);
            for (int v = 0; v < vertexcount; ++v)
            {
                const float* p = reinterpret_cast<const float*>(vertexbase + size_t(v) * size_t(vertexstride));
                positions.insert(positions.end(), {p[0], p[1], p[2]});
            }
            for (int t = 0; t < facecount; ++t)
            {
                const int* c = reinterpret_cast<const int*>(indexbase + size_t(t) * size_t(indexstride));
                corners.insert(corners.end(), {c[0], c[1], c[2]});
            }
            data->unLockReadOnlyVertexBase(0);
        }
    }

    BulletShape::BulletShape() = default;

    BulletShape::~BulletShape() { BulletShape::Reset(); }

    Asset* BulletShape::Copy()
    {
        BulletShape* copy = new BulletShape();
        copy->kind = kind;
        return copy;
    }

    void BulletShape::Reset()
    {
        scaledcache.clear();
        collisions.clear();
        offsets.clear();
        heights.clear();
        heightfieldresolution = 0;
        Shape::Reset();
    }

    int BulletShape::CountSubShapes() { return int(collisions.size()); }

    btTransform BulletShape::OffsetOf(int index) const
    {
        const std::array<float, 7>& o = offsets[size_t(index)];
        return btTransform(btQuaternion(o[3], o[4], o[5], o[6]), btVector3(o[0], o[1], o[2]));
    }

    void BulletShape::Finalize()
    {
        ReleaseDebugSurfaces();
        bounds = AABB();
        for (size_t i = 0; i < collisions.size(); ++i)
        {
            btVector3 lo, hi;
            OwnBox(collisions[i].get(), OffsetOf(int(i)), lo, hi);
            AABB box(FromBullet(lo), FromBullet(hi));
            if (i == 0)
                bounds = box;
            else
                bounds.AddAABB(box);
        }
        bounds.Update();
    }

    void BulletShape::ClearSubShapes()
    {
        ReleaseDebugSurfaces();
        scaledcache.clear();
        collisions.clear();
        offsets.clear();
        hullpoints.clear();
        faces.clear();
    }

    void BulletShape::SetPrimitive(Collision collision)
    {
        ClearSubShapes();
        Mat4 offset;
        offset.SetRotation(rotation);
        offset[3][0] = position.x;
        offset[3][1] = position.y;
        offset[3][2] = position.z;
        AddSubShape(WithFaces(std::move(collision)), ToBullet(offset));
    }

    void BulletShape::AddSubShape(Collision collision, const btTransform& offset)
    {
        const btQuaternion q = offset.getRotation();
        const btVector3& p = offset.getOrigin();
        offsets.push_back({float(p.x()), float(p.y()), float(p.z()), float(q.x()), float(q.y()), float(q.z()),
                           float(q.w())});
        collisions.push_back(std::move(collision));
    }

    BulletShape::Collision BulletShape::MakeMesh(std::vector<float> positions, std::vector<int> corners)
    {
        // The library's tree quantises the mesh's box: a corner past the
        // range (or no number) would leave it no box to divide.
        if (!InRange(positions))
        {
            System::Print("Error: Mesh shape point out of range.");
            return Collision(new btEmptyShape());
        }
        MeshData* data = new MeshData();
        data->positions = std::move(positions);
        data->corners = std::move(corners);
        btIndexedMesh part;
        part.m_numTriangles = int(data->corners.size() / 3);
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(data->corners.data());
        part.m_triangleIndexStride = 3 * sizeof(int);
        part.m_numVertices = int(data->positions.size() / 3);
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(data->positions.data());
        part.m_vertexStride = 3 * sizeof(float);
        part.m_indexType = PHY_INTEGER;
        part.m_vertexType = PHY_FLOAT;
        data->array.addIndexedMesh(part, PHY_INTEGER);
        btBvhTriangleMeshShape* shape = new btBvhTriangleMeshShape(&data->array, true, true);
        btGenerateInternalEdgeInfo(shape, &data->edges);
        return Collision(shape, [data](btCollisionShape* s) {
            delete s;
            delete data;
        });
    }

    BulletShape::Collision BulletShape::MakeHull(const std::vector<float>& points)
    {
        // Bullet's hull builder crashes or hangs on points that are no number
        // or lie far past the rest.
        if (!InRange(points))
        {
            System::Print("Error: Convex hull point out of range.");
            return nullptr;
        }
        // A hull needs some area to be one: points in a plane make a flat
        // hull of two faces, one each way, that collides as the flat piece it
        // is (a level's collision quad); points on a line make none.
        const int count = int(points.size() / 3);
        btConvexHullComputer computer;
        if (count >= 3) computer.compute(points.data(), 3 * sizeof(float), count, 0.0f, 0.0f);
        if (count < 3 || computer.vertices.size() < 3 || computer.faces.size() < 2) return nullptr;
        btConvexHullShape* hull = new btConvexHullShape();
        for (int i = 0; i < computer.vertices.size(); ++i) hull->addPoint(computer.vertices[i], false);
        // The cached box holds the margin in force when it is made.
        hull->setMargin(0.01f);
        hull->recalcLocalAabb();
        return WithFaces(Collision(hull));
    }

    void BulletShape::AddHullPoints(std::vector<float> points)
    {
        if (kind != ConvexHullKind) ClearSubShapes();
        kind = ConvexHullKind;
        Collision hull = MakeHull(points);
        if (hull == nullptr) hull.reset(new btEmptyShape());
        hullpoints.push_back(std::move(points));
        AddSubShape(std::move(hull), btTransform::getIdentity());
    }

    void BulletShape::AddPlacedHull(const std::vector<float>& points, const Mat4& placement)
    {
        const std::vector<float> placed = PhysicsDriver::PlacedPoints(points, placement);
        AddHullPoints(placed);
        if (!InRange(placed)) return;
        // As a body takes a hull: its points at the body's scale (when not
        // 1), the body at the matrix without scale.
        const Vec3 s = placement.GetScale();
        std::vector<float> own = points;
        if (!UnitScale(s))
            for (size_t i = 0; i + 2 < own.size(); i += 3)
            {
                own[i] *= s.x;
                own[i + 1] *= s.y;
                own[i + 2] *= s.z;
            }
        Collision hull = MakeHull(own);
        if (hull == nullptr) return;
        btCompoundShape* compound = new PlacedHullCompound();
        compound->addChildShape(ToBullet(Unscaled(placement)), hull.get());
        collisions.back() = Collision(compound, [hull](btCollisionShape* made) { delete made; });
    }

    bool BulletShape::PlacedHull(btCollisionShape* collision, btCollisionShape*& hull, btTransform& placement)
    {
        PlacedHullCompound* placed = dynamic_cast<PlacedHullCompound*>(collision);
        if (placed == nullptr || placed->getNumChildShapes() != 1) return false;
        hull = placed->getChildShape(0);
        placement = placed->getChildTransform(0);
        return true;
    }

    namespace
    {
        // A solid capsule: a cylinder and a ball split over its ends, each of
        // the mass its volume's share gives. The library's box about it (2/3
        // m r^2 about the axis where the solid of a length twice its width
        // has 0.46) rolled a lying capsule down a ramp at 0.600 g sin a, not
        // 0.685.
        btVector3 CapsuleInertia(const btCapsuleShape& capsule, btScalar mass)
        {
            const btScalar r = capsule.getRadius();
            const btScalar length = capsule.getHalfHeight() * 2;
            const btScalar cylinder = SIMD_PI * r * r * length;
            const btScalar ball = SIMD_PI * r * r * r * 4 / 3;
            if (!(cylinder + ball > 0)) return btVector3(0, 0, 0);
            const btScalar mc = mass * cylinder / (cylinder + ball);
            const btScalar mb = mass - mc;
            const btScalar axial = mc * r * r / 2 + mb * r * r * 2 / 5;
            // Each half ball's own, carried out to where its centre of mass
            // stands (3/8 r past its end of the cylinder).
            const btScalar across = mc * (r * r / 4 + length * length / 12) +
                                    mb * (r * r * 2 / 5 + length * length / 4 + length * r * 3 / 8);
            btVector3 inertia(across, across, across);
            inertia[capsule.getUpAxis()] = axial;
            return inertia;
        }

        const btCapsuleShape* AsCapsule(const btCollisionShape* collision)
        {
            if (collision->getShapeType() != CAPSULE_SHAPE_PROXYTYPE) return nullptr;
            return static_cast<const btCapsuleShape*>(collision);
        }

        // The solids whose own inertia is known (the library's, a capsule's
        // ours), unlike a hull's or a compound's, which the library takes
        // from their bounding boxes.
        bool Solid(const btCollisionShape* collision)
        {
            switch (collision->getShapeType())
            {
            case BOX_SHAPE_PROXYTYPE:
            case SPHERE_SHAPE_PROXYTYPE:
            case CYLINDER_SHAPE_PROXYTYPE:
            case CONE_SHAPE_PROXYTYPE:
            case CAPSULE_SHAPE_PROXYTYPE: return true;
            default: return false;
            }
        }

        btVector3 SolidInertia(const btCollisionShape& collision, btScalar mass)
        {
            if (const btCapsuleShape* capsule = AsCapsule(&collision)) return CapsuleInertia(*capsule, mass);
            btVector3 inertia(0, 0, 0);
            collision.calculateLocalInertia(mass, inertia);
            return inertia;
        }
    }

    void BulletShape::Inertia(const btCollisionShape& collision, float mass, btVector3& inertia)
    {
        if (Solid(&collision))
        {
            inertia = SolidInertia(collision, mass);
            return;
        }
        // A solid placed off the origin or turned comes in a compound of one,
        // to which the library gives the inertia of the box about the placed
        // solid: a lying cylinder or capsule rolled down a ramp at 0.600 g
        // sin a. The body's centre is the solid's, and the body holds no
        // products of inertia: on its axes, the turned tensor's diagonal
        // (whole for turns by right angles).
        if (collision.getShapeType() == COMPOUND_SHAPE_PROXYTYPE)
        {
            const btCompoundShape& placed = static_cast<const btCompoundShape&>(collision);
            if (placed.getNumChildShapes() == 1 && Solid(placed.getChildShape(0)))
            {
                const btMatrix3x3& turn = placed.getChildTransform(0).getBasis();
                const btMatrix3x3 tensor = turn.scaled(SolidInertia(*placed.getChildShape(0), mass)) * turn.transpose();
                inertia = btVector3(tensor[0][0], tensor[1][1], tensor[2][2]);
                return;
            }
        }
        collision.calculateLocalInertia(mass, inertia);
    }

    // ---- gathered from surfaces and models ------------------------------------

    void BulletShape::AddSurfaceHull(Surface* surface, const Mat4& from, const Mat4& to)
    {
        if (surface == nullptr) return;
        AddHullPoints(SurfacePoints(surface, from, to));
        Finalize();
    }

    void BulletShape::AddModelHull(Entity* model, Entity* root)
    {
        if (model == nullptr) return;
        ForEachModelSurface(model, root != nullptr ? root : model, [this](Surface* surface, const Mat4& from,
                                                                          const Mat4& to) {
            if (surface != nullptr) AddHullPoints(SurfacePoints(surface, from, to));
        });
        Finalize();
    }

    void BulletShape::AddSurfaceMesh(Surface* surface, const Mat4& from, const Mat4& to)
    {
        if (surface == nullptr || !AcceptsMeshFaces()) return;
        std::vector<float> added;
        GatherTriangles(surface, from, to, added);
        AppendMeshFaces(added);
    }

    void BulletShape::AddModelMesh(Entity* model, Entity* root)
    {
        if (model == nullptr || !AcceptsMeshFaces()) return;
        std::vector<float> added;
        ForEachModelSurface(model, root != nullptr ? root : model,
                            [&added](Surface* surface, const Mat4& from, const Mat4& to) {
                                GatherTriangles(surface, from, to, added);
                            });
        AppendMeshFaces(added);
    }

    bool BulletShape::AcceptsMeshFaces()
    {
        if (kind == PolyMeshKind || (kind == NoKind && collisions.empty())) return true;
        System::Print("Error: Only a polygon mesh shape can take mesh faces.");
        return false;
    }

    void BulletShape::GatherTriangles(Surface* surface, const Mat4& from, const Mat4& to, std::vector<float>& faces)
    {
        if (surface == nullptr || surface->drawmode != Surface::Triangles) return;
        const int vertices = surface->CountVertices();
        for (int t = 0; t < surface->CountTriangles(); ++t)
        {
            int corner[3];
            for (int k = 0; k < 3; ++k) corner[k] = surface->GetTriangleVertex(t, k);
            // A triangle naming a vertex the surface lacks is left out.
            if (std::any_of(corner, corner + 3, [vertices](int c) { return c < 0 || c >= vertices; })) continue;
            for (int k = 0; k < 3; ++k)
            {
                const Vec3 p = Transform::Point(surface->GetVertexPosition(corner[k]), from, to);
                faces.insert(faces.end(), {p.x, p.y, p.z});
            }
        }
    }

    void BulletShape::AppendMeshFaces(const std::vector<float>& added)
    {
        if (added.empty()) return;
        // Bullet's mesh is built once from its arrays: the first sub-shape is
        // made again with its own triangles and the new ones.
        std::vector<float> positions;
        std::vector<int> corners;
        if (!collisions.empty()) ReadMesh(collisions[0].get(), positions, corners);
        const int first = int(positions.size() / 3);
        positions.insert(positions.end(), added.begin(), added.end());
        for (int v = first; v < int(positions.size() / 3); ++v) corners.push_back(v);
        Collision mesh = MakeMesh(std::move(positions), std::move(corners));
        kind = PolyMeshKind;
        if (collisions.empty())
            AddSubShape(std::move(mesh), btTransform::getIdentity());
        else
            collisions[0] = std::move(mesh);
        // The faces written to files and rebuilt at other scales hold them too.
        faces.insert(faces.end(), added.begin(), added.end());
        scaledcache.clear();
        Finalize();
    }

    BulletShape::Collision BulletShape::Placed(const Collision& collision, const btTransform& offset)
    {
        if (IsIdentity(offset)) return collision;
        btCompoundShape* compound = new btCompoundShape(false, 1);
        compound->addChildShape(offset, collision.get());
        // The child lives as long as the compound that places it.
        Collision child = collision;
        return Collision(compound, [child](btCollisionShape* s) { delete s; });
    }

    BulletShape::Collision BulletShape::GetCollision(const Vec3& s, int index)
    {
        if (index < 0 || index >= int(collisions.size())) return nullptr;
        const bool unit = UnitScale(s);
        btTransform offset = OffsetOf(index);
        if (unit) return Placed(collisions[size_t(index)], offset);
        if (!ScaleAccepted(s)) return Collision(new btEmptyShape());
        offset.setOrigin(offset.getOrigin() * ToBullet(s));
        Collision made;
        switch (kind)
        {
        case ConvexHullKind:
        case PolyMeshKind:
        {
            const std::array<float, 3> key = {s.x, s.y, s.z};
            Collision& cached = scaledcache[key][index];
            if (cached == nullptr)
            {
                if (kind == ConvexHullKind)
                {
                    std::vector<float> points = hullpoints[size_t(index)];
                    for (size_t i = 0; i + 2 < points.size(); i += 3)
                    {
                        points[i] *= s.x;
                        points[i + 1] *= s.y;
                        points[i + 2] *= s.z;
                    }
                    cached = MakeHull(points);
                    if (cached == nullptr) cached = Collision(new btEmptyShape());
                }
                else
                {
                    Collision mesh = collisions[size_t(index)];
                    btBvhTriangleMeshShape* bvh = dynamic_cast<btBvhTriangleMeshShape*>(mesh.get());
                    if (bvh == nullptr)
                        cached = Collision(new btEmptyShape());
                    else
                        cached = Collision(new btScaledBvhTriangleMeshShape(bvh, ToBullet(s)),
                                           [mesh](btCollisionShape* shape) { delete shape; });
                }
            }
            return cached;
        }
        // A size is a length whichever way a scale turns it.
        case SphereKind: made = Collision(new btSphereShape(std::fabs(size.x / 2.0f * s.x))); break;
        case ConeKind: made = Collision(new BulletCone(std::fabs(size.x / 2.0f * s.x), std::fabs(size.y * s.y))); break;
        case CylinderKind:
        {
            const float radius = std::fabs(size.x / 2.0f * s.x);
            made = Collision(new btCylinderShape(btVector3(radius, std::fabs(size.y / 2.0f * s.y), radius)));
            break;
        }
        case BoxKind:
            made = WithFaces(Collision(new btBoxShape(
                btVector3(std::fabs(size.x * s.x / 2.0f), std::fabs(size.y * s.y / 2.0f), std::fabs(size.z * s.z / 2.0f)))));
            break;
        default: return Placed(collisions[size_t(index)], OffsetOf(index));
        }
        return Placed(made, offset);
    }

    // ---- queries ----------------------------------------------------------------

    bool BulletShape::Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, const Vec3& radius, bool closest)
    {
        // A user mesh's owner answers its picks itself.
        if (collisions.empty() || kind == UserMeshKind) return false;
        const bool ray = radius.x == 0.0f && radius.y == 0.0f && radius.z == 0.0f;
        btCollisionObject object;
        if (ray)
        {
            // Bullet walks a height field's ray cell by cell: a ray reaching
            // far beyond the field would take as many steps as it has cells
            // to cross, so only the piece over the field is cast.
            Vec3 a = p0, b = p1;
            if (kind == HeightfieldKind && !ClipToBox(bounds, a, b)) return false;
            float best = 1.0f;
            bool hit = false;
            for (size_t i = 0; i < collisions.size(); ++i)
            {
                const btVector3 from = ToBullet(a), to = ToBullet(b);
                RayHit result(from, to);
                const btTransform place = OffsetOf(int(i));
                object.setCollisionShape(collisions[i].get());
                object.setWorldTransform(place);
                btCollisionWorld::rayTestSingle(Translation(a), Translation(b), &object, collisions[i].get(), place,
                                                result);
                if (!result.hasHit() || !(result.m_closestHitFraction < best)) continue;
                best = float(result.m_closestHitFraction);
                hit = true;
                pick.position = a * (1.0f - best) + b * best;
                pick.normal = FromBullet(result.m_hitNormalWorld.normalized());
                pick.triangle = result.triangle;
            }
            return hit;
        }
        // An ellipsoid: a unit sphere stretched by the radii.
        const btVector3 center(0, 0, 0);
        const btScalar one = 1;
        btMultiSphereShape ellipsoid(&center, &one, 1);
        ellipsoid.setLocalScaling(ToBullet(radius));
        float best = 2.0f;
        bool hit = false;
        for (size_t i = 0; i < collisions.size(); ++i)
        {
            SweepHit result(ToBullet(p0), ToBullet(p1));
            const btTransform place = OffsetOf(int(i));
            object.setCollisionShape(collisions[i].get());
            object.setWorldTransform(place);
            btCollisionWorld::objectQuerySingle(&ellipsoid, Translation(p0), Translation(p1), &object,
                                                collisions[i].get(), place, result, 0.0f);
            if (!result.hasHit() || !(result.m_closestHitFraction < best)) continue;
            hit = true;
            best = float(result.m_closestHitFraction);
            // Where the ellipsoid's centre is when it meets the shape: a caller
            // that cuts its segment at the pick keeps a segment the ellipsoid
            // can still sweep.
            pick.position = p0 * (1.0f - best) + p1 * best;
            pick.normal = FromBullet(result.m_hitNormalWorld.normalized());
            pick.triangle = result.triangle;
            // Any hit will do: the first sub-shape met is the one reported.
            if (!closest) return true;
        }
        return hit;
    }

    bool BulletShape::ShapeCast(Shape* other, const Vec3& p0, const Vec3& p1, PickInfo& pick, bool closest)
    {
        BulletShape* moving = dynamic_cast<BulletShape*>(other);
        if (kind == NoKind || kind == UserMeshKind || moving == nullptr || moving->kind == NoKind ||
            moving->kind == PolyMeshKind)
            return false;
        if (collisions.empty() || moving->collisions.empty()) return false;
        const btConvexShape* cast = dynamic_cast<const btConvexShape*>(moving->collisions[0].get());
        if (cast == nullptr) return false;
        const btTransform offset = moving->OffsetOf(0);
        SweepHit result(ToBullet(p0), ToBullet(p1));
        btCollisionObject object;
        const btTransform place = OffsetOf(0);
        object.setCollisionShape(collisions[0].get());
        object.setWorldTransform(place);
        btCollisionWorld::objectQuerySingle(cast, Translation(p0) * offset, Translation(p1) * offset, &object,
                                            collisions[0].get(), place, result, 0.0f);
        if (!result.hasHit()) return false;
        if (!closest) return true;
        // Where the moving shape is when it meets this one, as for a swept pick.
        const float t = float(result.m_closestHitFraction);
        pick.position = p0 * (1.0f - t) + p1 * t;
        pick.normal = FromBullet(result.m_hitNormalWorld.normalized());
        return true;
    }

    Surface* BulletShape::ExtractTriangles(const AABB& box)
    {
        if (kind != PolyMeshKind || collisions.empty()) return nullptr;
        btBvhTriangleMeshShape* mesh = dynamic_cast<btBvhTriangleMeshShape*>(collisions[0].get());
        if (mesh == nullptr) return nullptr;
        TriangleCollector collector;
        mesh->processAllTriangles(&collector, ToBullet(box.min), ToBullet(box.max));
        if (collector.found.empty()) return nullptr;
        Surface* surface = Surface::Create();
        if (surface == nullptr) return nullptr;
        std::sort(collector.found.begin(), collector.found.end());
        collector.found.erase(std::unique(collector.found.begin(), collector.found.end()), collector.found.end());
        // Each corner of the mesh once, in the order met.
        std::map<int, int> placed;
        const btStridingMeshInterface* data = mesh->getMeshInterface();
        const unsigned char* vertexbase = nullptr;
        int vertexcount = 0, vertexstride = 0, indexstride = 0, facecount = 0;
        PHY_ScalarType vertextype, indextype;
        const unsigned char* indexbase = nullptr;
        data->getLockedReadOnlyVertexIndexBase(&vertexbase, vertexcount, vertextype, vertexstride, &indexbase,
                                               indexstride, facecount, indextype, 0);
        for (int t : collector.found)
        {
            if (t < 0 || t >= facecount) continue;
            const int* corners = reinterpret_cast<const int*>(indexbase + size_t(t) * size_t(indexstride));
            int made[3];
            for (int k = 0; k < 3; ++k)
            {
                auto it = placed.find(corners[k]);
                if (it == placed.end())
                {
                    const float* p = reinterpret_cast<const float*>(vertexbase + size_t(corners[k]) * size_t(vertexstride));
                    const int v = surface->AddVertex(p[0], p[1], p[2], 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
                    it = placed.emplace(corners[k], v).first;
                }
                made[k] = it->second;
            }
            surface->AddTriangle(made[0], made[1], made[2]);
        }
        data->unLockReadOnlyVertexBase(0);
        return surface;
    }

    uint16_t* BulletShape::GetHeightfieldData(int index)
    {
        if (index == 1 || kind != HeightfieldKind || heights.empty()) return nullptr;
        return heights.data();
    }

    Surface* BulletShape::GetDebugSurface(int index)
    {
        if (kind == HeightfieldKind) Debug::Error("NO!");
        // Its faces exist only per query box.
        if (kind == UserMeshKind) return nullptr;
        if (index != 0 && index != 1) return nullptr;
        if (debugsurfaces[index] != nullptr) return debugsurfaces[index];
        Surface* surface = Surface::Create();
        if (surface == nullptr) return nullptr;
        BulletPhysicsDriver* owner = dynamic_cast<BulletPhysicsDriver*>(driver);
        Material* material = owner != nullptr ? owner->GetDebugMaterial() : nullptr;
        if (material != nullptr) surface->SetMaterial(material);
        if (index == 1) surface->drawmode = Surface::Lines;
        debugsurfaces[index] = surface;
        // Each face as it is: a fan of triangles, or its closed outline.
        const bool lines = index == 1;
        for (size_t i = 0; i < collisions.size(); ++i)
            BulletVolume::ForEachPolygon(collisions[i].get(), OffsetOf(int(i)), true,
                                         [surface, lines](const btVector3* corners, int count) {
                                             const int first = surface->CountVertices();
                                             Vec3 normal(0.0f, 0.0f, 0.0f);
                                             if (count > 2)
                                                 normal = Triangle(FromBullet(corners[0]), FromBullet(corners[1]),
                                                                   FromBullet(corners[2]))
                                                              .GetNormal();
                                             for (int k = 0; k < count; ++k)
                                             {
                                                 const Vec3 p = FromBullet(corners[k]);
                                                 const int v = surface->AddVertex(p.x, p.y, p.z, normal.x, normal.y,
                                                                                  normal.z, 0, 0, 0, 0, 1, 1, 1, 1);
                                                 if (!lines && k >= 2) surface->AddTriangle(first, v - 1, v);
                                                 if (!lines || k == 0) continue;
                                                 surface->AddIndice(v);
                                                 surface->AddIndice(v - 1);
                                                 if (k != count - 1) continue;
                                                 surface->AddIndice(v);
                                                 surface->AddIndice(first);
                                             }
                                         });
        return surface;
    }

    bool BulletShape::ScaleAccepted(const Vec3& s) const
    {
        // Heightfields, capsules and the rest are not scaled; a hull's scaled
        // points meet the hull builder's own check.
        if (kind < BoxKind || kind > PolyMeshKind || kind == ConvexHullKind || ScaleInRange(s)) return true;
        System::Print("Error: Shape scale out of range.");
        return false;
    }

    void BulletShape::BuildTriangles(ShapeGeometry& geometry)
    {
        if (kind == HeightfieldKind || kind == UserMeshKind) return;
        // The same fans as debug surface 0, each face as it is.
        for (size_t i = 0; i < collisions.size(); ++i)
            BulletVolume::ForEachPolygon(collisions[i].get(), OffsetOf(int(i)), true,
                                         [&geometry](const btVector3* corners, int count) {
                                             const int first = geometry.CountVertices();
                                             for (int k = 0; k < count; ++k)
                                             {
                                                 geometry.AddVertex(float(corners[k].x()), float(corners[k].y()),
                                                                    float(corners[k].z()));
                                                 if (k >= 2) geometry.AddTriangle(first, first + k - 1, first + k);
                                             }
                                         });
    }
}
