#pragma once

#include "math/ivec4.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "math/vec4.h"

namespace Orvane
{
    // One whole vertex of a surface, carried through the operations that
    // rebuild a surface's arrays (weld, facet, unweld). Plain copyable record.
    class Vertex
    {
    public:
        Vec3 position;
        Vec3 normal;
        Vec2 texcoords[2];
        // Straight (not inverted) r, g, b, a.
        Vec4 color = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
        Vec3 binormal;
        Vec3 tangent;
        // Four weights 0-1 and the four bones they belong to.
        Vec4 boneweights = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        iVec4 boneindices = iVec4(0, 0, 0, 0);
        // Scratch: the vertex's index in a rebuilt surface.
        int index = 0;

        Vertex();
        Vertex(const Vec3& position, const Vec3& normal, const Vec2& texcoords0, const Vec2& texcoords1,
               const Vec4& color);
        Vertex(const Vertex& other) = default;
        Vertex& operator=(const Vertex& other) = default;

        // Equal in every key the order looks at.
        static bool SameKey(const Vertex& a, const Vertex& b);
    };

    // Lexicographic over position, normal, texcoords 0 and 1, colour, then
    // the bone pairs (index 0, weight 0, index 1 ...) where the greater value
    // orders first. Binormal, tangent and index take no part.
    bool operator<(const Vertex& a, const Vertex& b);
}
