/*
 * Finds the triangle on the far side of an edge, in two separate ways. AcrossEdge searches the
 * triangles already met, by a plain scan or through the corner grid, and SharesEdge decides in
 * both. Across asks the ground shape itself, which hands triangles near the edge to a Ground that
 * keeps a match's third corner.
 */
#include "drivers/bullet/contacts/bulletmeshneighbours.h"

#include <BulletCollision/CollisionShapes/btConcaveShape.h>

#include <algorithm>

namespace Orvane
{
    BulletMeshNeighbours::BulletMeshNeighbours(const std::vector<BulletMeshPoint>& met) : met(met), grid(Reach)
    {
        // AcrossEdge tests this same bound, as the grid stays empty up to it. Ids are places in
        // met, held by reference: the list must outlive this object unchanged.
        if (met.size() <= FewEnough) return;
        for (size_t i = 0; i < met.size(); ++i)
            for (const btVector3& corner : met[i].corners) grid.Add(corner, int(i));
    }

    const BulletMeshPoint* BulletMeshNeighbours::AcrossEdge(const BulletMeshPoint& triangle, const btVector3& a,
                                                            const btVector3& b, int& rest) const
    {
        if (met.size() <= FewEnough)
        {
            for (const BulletMeshPoint& other : met)
                if (SharesEdge(other, triangle, a, b, rest)) return &other;
            return nullptr;
        }
        std::vector<int> ids;
        grid.Near(a, Reach, ids);
        grid.Near(b, Reach, ids);
        // Ascending order makes the lowest place in met win, as in the plain scan.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (const int id : ids)
            if (SharesEdge(met[size_t(id)], triangle, a, b, rest)) return &met[size_t(id)];
        return nullptr;
    }

    // A miss may write rest too, so it names the third corner only after true.
    bool BulletMeshNeighbours::SharesEdge(const BulletMeshPoint& other, const BulletMeshPoint& triangle,
                                          const btVector3& a, const btVector3& b, int& rest)
    {
        constexpr btScalar same = btScalar(1e-8);
        if (other.part == triangle.part && other.index == triangle.index) return false;
        int shared = 0;
        for (int k = 0; k < 3; ++k)
            if (other.corners[k].distance2(a) < same || other.corners[k].distance2(b) < same)
                ++shared;
            else
                rest = k;
        return shared == 2;
    }

    void BulletMeshNeighbours::Ground::processTriangle(btVector3* corners, int, int)
    {
        constexpr btScalar near = btScalar(1e-8);
        int shared = 0, rest = -1;
        for (int k = 0; k < 3; ++k)
            if (corners[k].distance2(a) < near || corners[k].distance2(b) < near)
                ++shared;
            else
                rest = k;
        // The edge's own triangle comes through here too and is told by its third corner.
        if (shared != 2 || rest < 0 || corners[rest].distance2(own) < near) return;
        corner = corners[rest];
        found = true;
    }

    // Pass a fresh Ground: found is not cleared here.
    bool BulletMeshNeighbours::Across(const btVector3* v, int e, const btVector3& at, btScalar reach,
                                      const btCollisionShape* ground, Ground& across)
    {
        const btVector3& a = v[e];
        const btVector3& b = v[(e + 1) % 3];
        const btVector3 along = b - a;
        if (along.length2() <= SIMD_EPSILON) return false;
        // Clamped to the edge's ends: along one line with a = 0, b = 2, at = 3, 6 / 4 becomes 1,
        // so the distance is 1.
        const btScalar t = std::clamp((at - a).dot(along) / along.length2(), btScalar(0), btScalar(1));
        if ((a + along * t).distance(at) > reach) return false;
        across.a = a;
        across.b = b;
        across.own = v[(e + 2) % 3];
        btVector3 lo = a, hi = a;
        lo.setMin(b);
        hi.setMax(b);
        const btVector3 pad(reach, reach, reach);
        static_cast<const btConcaveShape*>(ground)->processAllTriangles(&across, lo - pad, hi + pad);
        return across.found;
    }
}
