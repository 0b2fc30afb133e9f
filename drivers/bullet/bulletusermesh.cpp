/*
 * Lets Bullet collide with a mesh whose triangles are fetched from a UserMeshSource at query time
 * instead of being stored in the shape. The factory wraps such a shape in a BulletShape, handing
 * it the bounds and the source's handle. Bullet then asks it for a world box and for the triangles
 * inside a query box, and each triangle query goes back to the source through the handle.
 * IsUserMesh recognises these shapes afterwards, also when nested in compounds.
 */
#include "drivers/bullet/bulletusermesh.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>

#include "drivers/bullet/bulletmath.h"

namespace Orvane
{
    BulletUserMesh::BulletUserMesh(const AABB& bounds, UserMeshSource::Handle source)
        : low(ToBullet(bounds.min)), high(ToBullet(bounds.max)), scaling(1, 1, 1), source(std::move(source))
    {
        // Bullet's own "custom concave" number is its signed-distance shape,
        // which the convex-concave pair reads as one; this kind is generic
        // everywhere Bullet looks.
        m_shapeType = FAST_CONCAVE_MESH_PROXYTYPE;
    }

    void BulletUserMesh::processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                                             const btVector3& aabbMax) const
    {
        // Read through the handle at each query, as the shape keeps no direct pointer: while the
        // handle holds null, the mesh has no triangles.
        UserMeshSource* owner = source != nullptr ? *source : nullptr;
        if (owner == nullptr || callback == nullptr) return;
        // One set of arrays per thread, kept between queries.
        thread_local UserMeshFaces faces;
        const int count = owner->CollectFaces(AABB(FromBullet(aabbMin), FromBullet(aabbMax)), nullptr, faces);
        const size_t vertexcount = faces.vertices.size() / 3;
        for (int f = 0; f < count; ++f)
        {
            // A face takes nine ints, the first three being its corner indices: face 2 starts at
            // records[18]. A vertex takes three floats, so vertex 4 starts at vertices[12].
            const int* record = &faces.records[size_t(f) * 9];
            btVector3 corners[3];
            bool valid = true;
            for (int k = 0; k < 3; ++k)
            {
                const int v = record[k];
                // An index outside the vertices drops this face alone; the loop goes on with the
                // next.
                if (v < 0 || size_t(v) >= vertexcount)
                {
                    valid = false;
                    break;
                }
                const float* p = &faces.vertices[size_t(v) * 3];
                corners[k] = btVector3(p[0], p[1], p[2]);
            }
            // The face's own number goes out as the triangle index, so a dropped face leaves a gap
            // and the others keep their numbers.
            if (valid) callback->processTriangle(corners, 0, f);
        }
    }

    void BulletUserMesh::getAabb(const btTransform& place, btVector3& aabbMin, btVector3& aabbMax) const
    {
        // The corners carried by the placement.
        const btVector3 centre = (low + high) * btScalar(0.5);
        const btVector3 extent = (high - low) * btScalar(0.5);
        // With the basis made absolute, each row's dot product is the rotated box's furthest reach
        // along that world axis: half extents (2, 1, 1) turned 90 degrees about z reach (1, 2, 1).
        const btMatrix3x3 basis = place.getBasis().absolute();
        const btVector3 middle = place(centre);
        const btVector3 reach(basis[0].dot(extent), basis[1].dot(extent), basis[2].dot(extent));
        aabbMin = middle - reach;
        aabbMax = middle + reach;
    }

    // Bullet takes zero inertia as infinite: a body given this result is not spun by contacts.
    void BulletUserMesh::calculateLocalInertia(btScalar, btVector3& inertia) const { inertia.setValue(0, 0, 0); }

    void BulletUserMesh::setLocalScaling(const btVector3& value) { scaling = value; }

    const btVector3& BulletUserMesh::getLocalScaling() const { return scaling; }

    const char* BulletUserMesh::getName() const { return "UserMesh"; }

    // A null source gives a null shape; otherwise the caller receives a newly allocated one.
    BulletShape* MakeUserMeshShape(const AABB& bounds, UserMeshSource* source)
    {
        if (source == nullptr) return nullptr;
        BulletShape* shape = new BulletShape();
        shape->kind = Shape::UserMeshKind;
        shape->position = Vec3(0.0f, 0.0f, 0.0f);
        shape->rotation = Vec3(0.0f, 0.0f, 0.0f);
        shape->size = Vec3(1.0f, 1.0f, 1.0f);
        shape->AddSubShape(BulletShape::Collision(new BulletUserMesh(bounds, source->GetHandle())),
                           btTransform::getIdentity());
        return shape;
    }

    bool IsUserMesh(const btCollisionShape* shape)
    {
        if (shape == nullptr) return false;
        // The type number alone does not prove the class, so the cast settles it.
        if (shape->getShapeType() == FAST_CONCAVE_MESH_PROXYTYPE)
            return dynamic_cast<const BulletUserMesh*>(shape) != nullptr;
        // Asked for every body a tire's ray passes near, on every step: the
        // shape's own type answers before any cast is tried.
        if (shape->getShapeType() != COMPOUND_SHAPE_PROXYTYPE) return false;
        // One user mesh at any depth is enough; an empty compound gives false.
        const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
        for (int i = 0; i < compound->getNumChildShapes(); ++i)
            if (IsUserMesh(compound->getChildShape(i))) return true;
        return false;
    }

    bool IsUserMesh(const btCollisionObject* object)
    {
        return object != nullptr && IsUserMesh(object->getCollisionShape());
    }
}
