// Surface operations that append one surface to another, build the plane
// primitive, and look at a surface as collision geometry.

#include <cstdint>

#include "core/system.h"
#include "graphics/surface.h"
#include "math/mat4.h"
#include "math/transform.h"

namespace Orvane
{
    namespace
    {
        // A direction carried into another space at unit length; a surface
        // without that attribute (zero) stays without it rather than turning
        // into NaN.
        Vec3 CarryDirection(const Vec3& direction, const Mat4& source, const Mat4& destination)
        {
            // Tested with exact zero, so only a truly absent direction skips the transform;
            // normalising a zero-length vector would divide by zero.
            if (direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f) return direction;
            return Orvane::Transform::Normal(direction, source, destination);
        }

        // Upper bound on the vertex count of one plane, 16777216, inclusive: 4095 by 4095 segments
        // just fits.
        constexpr int64_t MaxPlaneVertices = 1 << 24;
    }

    void Surface::Add(Surface* target, const Mat4& matrix)
    {
        const Mat4 identity;
        Add(target, matrix, identity, false);
    }

    // Appends this surface's vertices, moved from source to destination space, and then its
    // indices to target. This surface is only read, unless it is also the target.
    void Surface::Add(Surface* target, const Mat4& source, const Mat4& destination, bool positionsonly)
    {
        if (target == nullptr) return;
        // All counts are taken before anything is appended. The old vertex count becomes the index
        // offset, and the loops stay finite even when target is this surface.
        const int first = target->CountVertices();
        const int count = CountVertices();
        const int indexcount = CountIndices();
        const Vec3 zero3(0.0f, 0.0f, 0.0f);
        const Vec2 zero2(0.0f, 0.0f);
        const Vec4 white(1.0f, 1.0f, 1.0f, 1.0f);
        for (int i = 0; i < count; ++i)
        {
            const Vec3 position = Orvane::Transform::Point(GetVertexPosition(i), source, destination);
            if (positionsonly)
            {
                // Normals and texture coordinates become zero and the colour white; binormal and
                // tangent are not set. Indices are still copied below.
                target->AddVertex(position, zero3, zero2, zero2, white);
                continue;
            }
            const Vec3 normal = CarryDirection(GetVertexNormal(i), source, destination);
            const Vec3 binormal = CarryDirection(GetVertexBinormal(i), source, destination);
            const Vec3 tangent = CarryDirection(GetVertexTangent(i), source, destination);
            const int v = target->AddVertex(position, normal, GetVertexTexCoords(i, 0), GetVertexTexCoords(i, 1),
                                            GetVertexColor(i));
            target->SetVertexBinormal(v, binormal.x, binormal.y, binormal.z);
            target->SetVertexTangent(v, tangent.x, tangent.y, tangent.z);
        }
        // Indices are relative to their own surface, so they shift past the vertices target
        // already had: with 4 there before, index 2 becomes 6.
        for (int m = 0; m < indexcount; ++m) target->AddIndice(GetIndiceVertex(m) + first);
    }

    Surface* Surface::Plane(int xsegments, int zsegments)
    {
        if (xsegments < 1) xsegments = 1;
        if (zsegments < 1) zsegments = 1;
        // Widened to 64 bits before adding and multiplying, so huge segment counts cannot overflow
        // and slip under the limit.
        if ((int64_t(xsegments) + 1) * (int64_t(zsegments) + 1) > MaxPlaneVertices)
        {
            System::Print("Error: Plane has too many segments.");
            return nullptr;
        }
        Surface* surface = Create();
        if (surface == nullptr) return nullptr;
        for (int i = 0; i <= zsegments; ++i)
        {
            for (int j = 0; j <= xsegments; ++j)
            {
                const float fx = float(j) / float(xsegments);
                const float fz = float(i) / float(zsegments);
                // The plane is 1 by 1, centred on the origin and facing up; v runs against z, so
                // the z = -0.5 edge has v = 1.
                const int a = surface->AddVertex(fx - 0.5f, 0.0f, fz - 0.5f, 0.0f, 1.0f, 0.0f, fx, 1.0f - fz, 0.0f,
                                                 0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
                // The first row and column have no earlier neighbours to close a cell with.
                if (i == 0 || j == 0) continue;
                // A row holds xsegments + 1 vertices. With 2 segments, a = 4 gives triangles 4, 3,
                // 1 and 3, 0, 1, both wound the same way.
                surface->AddTriangle(a, a - 1, a - xsegments - 1);
                surface->AddTriangle(a - 1, a - xsegments - 2, a - xsegments - 1);
            }
        }
        surface->UpdateTangentsAndBinormals();
        return surface;
    }

    namespace
    {
        // One set shared by all surfaces; collision work is delegated through it.
        Surface::ShapeHooks shapehooks;
    }

    void Surface::SetShapeHooks(const ShapeHooks& hooks) { shapehooks = hooks; }

    Surface::ShapeHooks Surface::GetShapeHooks() { return shapehooks; }

    Object* Surface::CreateShape(bool)
    {
        if (shapehooks.create == nullptr || drawmode != Triangles || CountTriangles() == 0) return nullptr;
        return shapehooks.create(this);
    }

    bool Surface::Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, const Vec3& radius, bool closest)
    {
        // Built on first use and then kept for later Pick and Extract calls. A null result is not
        // remembered, so the next call tries again.
        if (shape == nullptr) shape = CreateShape(false);
        if (shape == nullptr || shapehooks.pick == nullptr) return false;
        return shapehooks.pick(shape, p0, p1, pick, radius, closest);
    }

    Surface* Surface::Extract(const AABB& box)
    {
        if (shape == nullptr) shape = CreateShape(false);
        if (shape == nullptr || shapehooks.extract == nullptr) return nullptr;
        return shapehooks.extract(shape, box);
    }
}
