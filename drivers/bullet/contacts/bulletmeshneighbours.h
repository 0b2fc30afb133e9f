#pragma once

#include "drivers/bullet/contacts/bulletmeshpoint.h"
#include "drivers/bullet/contacts/bulletpointgrid.h"

#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>

#include <cstddef>
#include <vector>

namespace Orvane
{
    // The triangles a shape met, with their corners sorted into a grid once
    // there are many: the neighbour across an edge is sought for each point
    // cut there.
    class BulletMeshNeighbours
    {
    public:
        // Below this many, reading every one costs less than sorting them out.
        static constexpr size_t FewEnough = 32;

        explicit BulletMeshNeighbours(const std::vector<BulletMeshPoint>& met);

        // The first triangle met, other than the one given, with two of its
        // corners at the edge's ends (within 1e-4); null for none.
        const BulletMeshPoint* AcrossEdge(const BulletMeshPoint& triangle, const btVector3& a, const btVector3& b,
                                          int& rest) const;

        // The third corner of the ground's other triangle on the edge (a, b).
        struct Ground : public btTriangleCallback
        {
            btVector3 a, b, own;
            bool found = false;
            btVector3 corner;

            void processTriangle(btVector3* corners, int, int) override;
        };

        // The triangle of the ground across the edge from corner e of the
        // triangle v (its corners, in the ground's frame) when the point at
        // lies on that edge; false when it does not or nothing lies across.
        static bool Across(const btVector3* v, int e, const btVector3& at, btScalar reach,
                           const btCollisionShape* ground, Ground& across);

    private:
        // How near a corner lies to an edge's end to be its own.
        static constexpr btScalar Reach = btScalar(1e-4);

        static bool SharesEdge(const BulletMeshPoint& other, const BulletMeshPoint& triangle, const btVector3& a,
                               const btVector3& b, int& rest);

        const std::vector<BulletMeshPoint>& met;
        BulletPointGrid grid;
    };
}
