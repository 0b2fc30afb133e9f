/*
 * Builds each primitive shape and checks it as plain data, looking at vertex and triangle counts,
 * bounds, face direction, normals and texture coordinates. A table of cases drives the main test,
 * which confirms a mesh's size and index range before the helpers read its vertices unchecked. The
 * later tests pin what the table leaves open: the smallest side counts, the number of triangles
 * without area, and attributes at fixed vertex numbers. Those last checks depend on the order in
 * which the builders emit vertices, so reordering them breaks the tests even if the shape stays
 * the same.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "entities/primitivemeshes.h"
#include "math/math.h"

using namespace Orvane;

namespace
{
    // Rows are filled by position, so the order of these fields must match the table below.
    struct MeshCase
    {
        std::string name;
        // A std::function, not a plain function pointer, because the spot light row captures its
        // radius.
        std::function<PrimitiveMesh()> build;
        int vertices;
        int triangles;
        Vec3 min;
        Vec3 max;
        // A point inside the solid: every face must turn away from it.
        Vec3 inside;
    };

    // Starts from the first vertex, so the mesh must not be empty.
    Vec3 Min(const PrimitiveMesh& mesh)
    {
        Vec3 m = mesh.vertices[0].position;
        for (const PrimitiveVertex& v : mesh.vertices) m = Math::Min(m, v.position);
        return m;
    }

    Vec3 Max(const PrimitiveMesh& mesh)
    {
        Vec3 m = mesh.vertices[0].position;
        for (const PrimitiveVertex& v : mesh.vertices) m = Math::Max(m, v.position);
        return m;
    }

    void ExpectNear(const Vec3& actual, const Vec3& expected)
    {
        EXPECT_NEAR(actual.x, expected.x, 1e-4f);
        EXPECT_NEAR(actual.y, expected.y, 1e-4f);
        EXPECT_NEAR(actual.z, expected.z, 1e-4f);
    }

    // Triangles with area face outward; the count of those with none.
    int CheckOutward(const PrimitiveMesh& mesh, const Vec3& inside)
    {
        int flat = 0;
        for (int t = 0; t < mesh.CountTriangles(); ++t)
        {
            const Vec3 a = mesh.vertices[mesh.indices[3 * t]].position;
            const Vec3 b = mesh.vertices[mesh.indices[3 * t + 1]].position;
            const Vec3 c = mesh.vertices[mesh.indices[3 * t + 2]].position;
            // The cross product is twice the triangle's area long, and its direction follows the
            // winding, so swapping two indices flips the sign tested below.
            const Vec3 n = (b - a).Cross(c - a);
            if (n.Length() < 1e-6f)
            {
                ++flat;
                continue;
            }
            // Comparing against one inner point is enough because these solids are convex: such a
            // point lies behind every face.
            const Vec3 centre = (a + b + c) / 3.0f;
            EXPECT_GT(n.Dot(centre - inside), 0.0f) << "triangle " << t;
        }
        return flat;
    }
}

TEST(PrimitiveMeshes, CountsBoundsAndOutwardWinding)
{
    const Vec3 half(0.5f, 0.5f, 0.5f);
    const Vec3 origin(0.0f, 0.0f, 0.0f);
    // The angle is in degrees, which makes r about 5.77.
    const float r = Math::Tan(30.0f) * 10.0f;
    // With n the argument, a cone has 2n triangles, a cylinder 4n - 2 and a sphere 4n(n - 1), so
    // Sphere(3) gives 24. Three-sided shapes are not symmetric in x: corners at 0, 120 and 240
    // degrees on a radius of 0.5 reach x = 0.5 but only -0.25 the other way, and z = 0.433.
    const std::vector<MeshCase> cases = {
        {"Box()", [] { return PrimitiveMeshes::Box(1, 1, 1); }, 24, 12, -half, half, origin},
        {"Box(2)", [] { return PrimitiveMeshes::Box(2, 2, 2); }, 24, 12, Vec3(-1, -1, -1), Vec3(1, 1, 1), origin},
        {"Box(1,2,3)", [] { return PrimitiveMeshes::Box(1, 2, 3); }, 24, 12, Vec3(-0.5f, -1, -1.5f),
         Vec3(0.5f, 1, 1.5f), origin},
        {"Cone(3)", [] { return PrimitiveMeshes::Cone(3); }, 12, 6, Vec3(-0.25f, -0.5f, -0.4330127f),
         Vec3(0.5f, 0.5f, 0.4330127f), Vec3(0, -0.25f, 0)},
        {"Cone(16)", [] { return PrimitiveMeshes::Cone(16); }, 51, 32, -half, half, Vec3(0, -0.25f, 0)},
        {"Cylinder(3)", [] { return PrimitiveMeshes::Cylinder(3); }, 12, 10, Vec3(-0.25f, -0.5f, -0.4330127f),
         Vec3(0.5f, 0.5f, 0.4330127f), origin},
        {"Cylinder(16)", [] { return PrimitiveMeshes::Cylinder(16); }, 64, 62, -half, half, origin},
        {"Sphere(2)", [] { return PrimitiveMeshes::Sphere(2, 0.5f); }, 16, 8, -half, half, origin},
        {"Sphere(3)", [] { return PrimitiveMeshes::Sphere(3, 0.5f); }, 60, 24, Vec3(-0.375f, -0.5f, -0.4330127f),
         Vec3(0.375f, 0.5f, 0.4330127f), origin},
        {"Sphere(16)", [] { return PrimitiveMeshes::Sphere(16, 0.5f); }, 1984, 960, -half, half, origin},
        {"point light volume", [] { return PrimitiveMeshes::Sphere(16, 5.0f); }, 1984, 960, Vec3(-5, -5, -5),
         Vec3(5, 5, 5), origin},
        {"spot light volume", [r] { return PrimitiveMeshes::SpotCone(r, 10.0f); }, 17, 30, Vec3(-r, -r, 0),
         Vec3(r, r, 10), Vec3(0, 0, 7.5f)},
    };
    for (const MeshCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const PrimitiveMesh mesh = c.build();
        // An assertion, since Min and Max read vertex 0; a wrong count ends the whole test, later
        // cases included.
        ASSERT_EQ(mesh.CountVertices(), c.vertices);
        EXPECT_EQ(mesh.CountTriangles(), c.triangles);
        ExpectNear(Min(mesh), c.min);
        ExpectNear(Max(mesh), c.max);
        // Must come before CheckOutward, which uses the indices without a range check.
        for (int index : mesh.indices) ASSERT_TRUE(index >= 0 && index < c.vertices);
        CheckOutward(mesh, c.inside);
    }
}

TEST(PrimitiveMeshes, TooFewSidesBuildNothing)
{
    // One below the smallest arguments in the table above: 3 for cones and cylinders, 2 for
    // spheres.
    EXPECT_EQ(PrimitiveMeshes::Cone(2).CountVertices(), 0);
    EXPECT_EQ(PrimitiveMeshes::Cylinder(2).CountVertices(), 0);
    EXPECT_EQ(PrimitiveMeshes::Sphere(1, 0.5f).CountVertices(), 0);
}

// Only the fan triangles that start or close a cap have no area.
TEST(PrimitiveMeshes, DegenerateFanTriangles)
{
    // An octagon needs 6 triangles, so of the cone's 16, 8 are sides, 6 fill the base and 2 are
    // flat.
    EXPECT_EQ(CheckOutward(PrimitiveMeshes::Cone(8), Vec3(0, -0.25f, 0)), 2);
    EXPECT_EQ(CheckOutward(PrimitiveMeshes::Cylinder(8), Vec3(0, 0, 0)), 2);
    EXPECT_EQ(CheckOutward(PrimitiveMeshes::Box(1, 1, 1), Vec3(0, 0, 0)), 0);
}

TEST(PrimitiveMeshes, NormalsAndTextureCoordinates)
{
    const PrimitiveMesh box = PrimitiveMeshes::Box(1, 1, 1);
    // Each face's own normal, the corners (0,1), (0,0), (1,0), (1,1).
    ExpectNear(box.vertices[4].normal, Vec3(0, 0, 1));
    // Four vertices a face: 16 opens the fifth face, and 21 and 23 are the second and fourth
    // corners of the sixth.
    ExpectNear(box.vertices[16].normal, Vec3(0, -1, 0));
    EXPECT_EQ(box.vertices[21].texcoords.x, 0.0f);
    EXPECT_EQ(box.vertices[21].texcoords.y, 0.0f);
    EXPECT_EQ(box.vertices[23].texcoords.x, 1.0f);
    EXPECT_EQ(box.vertices[23].texcoords.y, 1.0f);

    // Cylinder sides: horizontal normals of length 0.5, u wrapping twice.
    const PrimitiveMesh cylinder = PrimitiveMeshes::Cylinder(4);
    // The two caps take the first 2 * 4 vertices, then the sides follow in pairs. Offset 2 is the
    // second of four steps, so u is 2 * 1/4 = 0.5.
    ExpectNear(cylinder.vertices[8 + 2].normal, Vec3(0.0f, 0.0f, 0.5f));
    EXPECT_NEAR(cylinder.vertices[8 + 2].texcoords.x, 0.5f, 1e-6f);
    EXPECT_NEAR(cylinder.vertices[8 + 3].texcoords.y, 1.0f, 1e-6f);

    // Cone sides: unit normals tilted 45 degrees whatever the slope.
    const PrimitiveMesh cone = PrimitiveMeshes::Cone(4);
    EXPECT_NEAR(cone.vertices[1].normal.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(cone.vertices[1].normal.y, std::sqrt(0.5f), 1e-5f);
    // Vertices come in threes per step, and the fifth group closes the ring with u = 2 * 4/4.
    EXPECT_NEAR(cone.vertices[3 * 4].texcoords.x, 2.0f, 1e-6f);
    ExpectNear(cone.vertices[2].normal, Vec3(0, -1, 0));

    // Sphere poles sit half a segment in from the segment's u.
    const PrimitiveMesh sphere = PrimitiveMeshes::Sphere(4, 0.5f);
    // Sphere(4) has 8 segments around, each 1/8 of u wide, so half a segment is 1/16.
    EXPECT_NEAR(sphere.vertices[0].texcoords.x, 1.0f - 1.0f / 16.0f, 1e-6f);
    EXPECT_NEAR(sphere.vertices[2].texcoords.y, 0.25f, 1e-6f);
    EXPECT_NEAR(sphere.vertices[3].texcoords.y, 0.75f, 1e-6f);
}
