#pragma once

#include <vector>

#include "math/mat4.h"
#include "math/vec3.h"

namespace Orvane
{
    // Geometry an entity gives a collision shape built from it: positions (x,
    // y, z each) in the space of the entity the shape is for, and triangle
    // corners (three indices each, possibly none: a point set for a hull).
    struct ShapeGeometry
    {
        std::vector<float> positions;
        std::vector<int> corners;

        int CountVertices() const { return int(positions.size() / 3); }
        int CountTriangles() const { return int(corners.size() / 3); }

        // The point as it is; its index.
        int AddVertex(float x, float y, float z)
        {
            positions.push_back(x);
            positions.push_back(y);
            positions.push_back(z);
            return CountVertices() - 1;
        }

        // The point, carried by the matrix; its index.
        int AddVertex(const Mat4& placement, const Vec3& point)
        {
            const Vec3 p = placement * point;
            return AddVertex(p.x, p.y, p.z);
        }

        void AddTriangle(int a, int b, int c)
        {
            corners.push_back(a);
            corners.push_back(b);
            corners.push_back(c);
        }
    };
}
