#pragma once

#include <BulletCollision/CollisionShapes/btConcaveShape.h>

#include "drivers/bullet/bulletshape.h"
#include "physics/usermesh.h"

class btCollisionObject;

namespace Orvane
{
    // A concave Bullet shape with no triangles of its own: each query box
    // goes to the source, and the faces it hands back go to Bullet's
    // callback. Each thread keeps its own face arrays, so concurrent queries
    // never share them. Rays pass through it (see IsUserMesh).
    class BulletUserMesh : public btConcaveShape
    {
    public:
        BulletUserMesh(const AABB& bounds, UserMeshSource::Handle source);

        void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                                 const btVector3& aabbMax) const override;
        void getAabb(const btTransform& place, btVector3& aabbMin, btVector3& aabbMax) const override;
        void calculateLocalInertia(btScalar mass, btVector3& inertia) const override;
        void setLocalScaling(const btVector3& scaling) override;
        const btVector3& getLocalScaling() const override;
        const char* getName() const override;

    private:
        btVector3 low, high;
        btVector3 scaling;
        UserMeshSource::Handle source;
    };

    // A shape of kind UserMeshKind over the source.
    BulletShape* MakeUserMeshShape(const AABB& bounds, UserMeshSource* source);

    // Whether the object collides through a user mesh: physics rays skip
    // those (the mesh's owner answers picks itself).
    bool IsUserMesh(const btCollisionObject* object);
    bool IsUserMesh(const btCollisionShape* shape);
}
