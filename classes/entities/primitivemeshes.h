#pragma once

#include <vector>

#include "math/vec2.h"
#include "math/vec3.h"

namespace Orvane
{
    class Surface;

    // The built-in meshes (the Model primitives and the light volumes) as
    // plain vertex and triangle lists. Kept apart from surfaces so that the
    // exact vertex order, texture coordinates and winding that scripts and
    // shaders rely on can be built and checked without a graphics device.
    //
    // Winding everywhere: for a triangle (i, j, k), (p_j - p_i) x (p_k - p_i)
    // points out of the solid.
    struct PrimitiveVertex
    {
        Vec3 position;
        Vec3 normal;
        Vec2 texcoords;
    };

    struct PrimitiveMesh
    {
        std::vector<PrimitiveVertex> vertices;
        std::vector<int> indices;   // three per triangle

        int AddVertex(const Vec3& position, const Vec3& normal, const Vec2& texcoords);
        void AddTriangle(int a, int b, int c);
        int CountVertices() const { return int(vertices.size()); }
        int CountTriangles() const { return int(indices.size() / 3); }

        // Appends every vertex (second texture coordinates (0, 0), colour
        // white) and triangle to the surface, in order.
        void FillSurface(Surface* surface) const;
    };

    namespace PrimitiveMeshes
    {
        // A box of the given extents centred on the origin: 24 vertices, one
        // normal per face.
        PrimitiveMesh Box(float width, float height, float depth);
        // Unit cone along Y, apex up; null-sized (empty) below 3 sides.
        PrimitiveMesh Cone(int sides);
        // Unit cylinder along Y; empty below 3 sides.
        PrimitiveMesh Cylinder(int sides);
        // Sphere of the radius with 2n longitude segments and n latitude bands,
        // every normal (0, 0, 0); empty below 2 sides. Vertices are not shared.
        PrimitiveMesh Sphere(int sides, float radius);
        // The spot light's volume: apex at the origin, a 16-sided base disc of
        // the radius at depth far, closed.
        PrimitiveMesh SpotCone(float radius, float far);
    }
}
