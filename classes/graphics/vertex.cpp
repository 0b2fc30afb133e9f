/*
 * Gives vertices one fixed order, so that a weld can sort them or look up duplicates. A single
 * three-way comparison stands behind both the less-than operator and SameKey, so the two agree:
 * SameKey is true exactly when neither vertex orders before the other.
 */
#include "graphics/vertex.h"

namespace Orvane
{
    namespace
    {
        // -1 when a orders first, 1 when b does, 0 when neither.
        template <typename T> int Compare(const T& a, const T& b)
        {
            if (a < b) return -1;
            if (a > b) return 1;
            return 0;
        }

        int CompareColor(const Vec4& a, const Vec4& b)
        {
            // Arrays let the loop take the components in the order r, g, b, a. (1, 0, 0, 1) orders
            // before (1, 0, 0.5, 1), decided at i = 2.
            const float left[4] = {a.x, a.y, a.z, a.w};
            const float right[4] = {b.x, b.y, b.z, b.w};
            for (int i = 0; i < 4; ++i)
            {
                if (left[i] < right[i]) return -1;
                if (left[i] > right[i]) return 1;
            }
            return 0;
        }

        // The bone pairs: the greater value orders first.
        int CompareBones(const Vertex& a, const Vertex& b)
        {
            const float wa[4] = {a.boneweights.x, a.boneweights.y, a.boneweights.z, a.boneweights.w};
            const float wb[4] = {b.boneweights.x, b.boneweights.y, b.boneweights.z, b.boneweights.w};
            for (int k = 0; k < 4; ++k)
            {
                // The signs are the reverse of Compare's. Bone 3 orders before bone 1 whatever
                // their weights; with equal bones, weight 0.7 orders before 0.3.
                if (a.boneindices[k] > b.boneindices[k]) return -1;
                if (a.boneindices[k] < b.boneindices[k]) return 1;
                if (wa[k] > wb[k]) return -1;
                if (wa[k] < wb[k]) return 1;
            }
            return 0;
        }

        int CompareVertices(const Vertex& a, const Vertex& b)
        {
            int result = Compare(a.position, b.position);
            // A later key is compared only while the earlier ones tie, so the first difference
            // decides.
            if (result == 0) result = Compare(a.normal, b.normal);
            if (result == 0) result = Compare(a.texcoords[0], b.texcoords[0]);
            if (result == 0) result = Compare(a.texcoords[1], b.texcoords[1]);
            if (result == 0) result = CompareColor(a.color, b.color);
            if (result == 0) result = CompareBones(a, b);
            return result;
        }
    }

    Vertex::Vertex() {}

    Vertex::Vertex(const Vec3& position, const Vec3& normal, const Vec2& texcoords0, const Vec2& texcoords1,
                   const Vec4& color)
        : position(position), normal(normal), texcoords{texcoords0, texcoords1}, color(color)
    {
    }

    bool Vertex::SameKey(const Vertex& a, const Vertex& b) { return CompareVertices(a, b) == 0; }

    bool operator<(const Vertex& a, const Vertex& b) { return CompareVertices(a, b) < 0; }
}
