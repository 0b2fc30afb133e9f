/*
 * Checks convex hulls made from the primitive factories: their counts, planes and bounds, then
 * intersection queries, picking, vertex edits, surfaces, copies, winding and texture mapping. Each
 * test keeps its hulls in holders that release them at the end of the body, while the fixture puts
 * a test surface driver in place before the body and takes it away afterwards. Tests that read
 * surface data hand that driver to the hull and call BuildSurfaces first, because the expected
 * values are read back from the surfaces.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics/graphicsdoubles.h"
#include "graphics/surface.h"
#include "graphics/testsurface.h"
#include "scene/convexhull.h"
#include "scene/edge.h"
#include "scene/face.h"
#include "scene/pickinfo.h"
#include "support/vec3expect.h"

using namespace Orvane;

namespace
{
    // Owns one reference and gives it up when the scope ends, even when a failed ASSERT returns
    // early. A copy would release the same hull twice, so every holder here is built in place from
    // a factory result.
    struct HullHolder
    {
        ConvexHull* hull;
        explicit HullHolder(ConvexHull* h) : hull(h) {}
        ~HullHolder()
        {
            // Null is allowed because the factories return it for too few sides.
            if (hull != nullptr) hull->Release();
        }
        ConvexHull* operator->() { return hull; }
    };

    // Locals of a test body are destroyed before TearDown runs, so the hulls are released while
    // the driver still exists.
    class ConvexHullTest : public testing::Test
    {
    protected:
        SurfaceTestDriver* driver = nullptr;
        void SetUp() override { driver = SurfaceTestDriver::Install(); }
        void TearDown() override
        {
            // Uninstalling comes first because the Release after it may drop the last reference.
            driver->Uninstall();
            driver->Release();
        }
    };
}

TEST_F(ConvexHullTest, BoxHasEightVerticesSixFacesTwelveEdgesAndOutwardFaces)
{
    HullHolder box(ConvexHull::Box(1, 1, 1));
    EXPECT_EQ(box->CountVertices(), 8);
    EXPECT_EQ(box->CountFaces(), 6);
    // Six faces with four sides make 24 sides, and two faces share each edge, so 24 / 2 = 12. A
    // null face on either side of an edge would mean a hole in the hull.
    ASSERT_EQ(box->edges.size(), 12u);
    for (Edge* edge : box->edges)
    {
        EXPECT_NE(edge->face0, nullptr);
        EXPECT_NE(edge->face1, nullptr);
    }
    ExpectVec3(box->bounds.min, -0.5f, -0.5f, -0.5f);
    ExpectVec3(box->bounds.max, 0.5f, 0.5f, 0.5f);
    for (Face* face : box->faces)
    {
        // Outward: the centre is behind every face, half a unit deep.
        EXPECT_NEAR(face->plane.DistanceToPoint(Vec3(0.0f, 0.0f, 0.0f)), -0.5f, 1e-6f);
        EXPECT_EQ(face->CountVertices(), 4);
    }
}

TEST_F(ConvexHullTest, PrimitiveCountsAndTooFewSides)
{
    struct Case
    {
        std::string name;
        std::function<ConvexHull*()> make;
        int vertices;
        int faces;
    };
    // A cone has its base ring plus the apex: 3 + 1 = 4 vertices, and 3 sides plus the base = 4
    // faces. A cylinder has two rings, 2 * 6 = 12, and 6 sides plus two caps = 8. A sphere has two
    // poles and three rings: 1 + 8 * 3 + 1 = 26 vertices, with 8 faces at each pole and 16 between
    // the rings, 32 in all.
    const std::vector<Case> cases = {
        {"wedge", [] { return ConvexHull::Wedge(1, 1, 1); }, 6, 5},
        {"cone 3", [] { return ConvexHull::Cone(1, 2, 1, 3); }, 4, 4},
        {"cylinder 6", [] { return ConvexHull::Cylinder(1, 2, 1, 6); }, 12, 8},
        {"sphere 8", [] { return ConvexHull::Sphere(2, 2, 2, 8); }, 26, 32},
        {"sphere 9 as 8", [] { return ConvexHull::Sphere(2, 2, 2, 9); }, 1 + 9 * 3 + 1, 9 + 9 + 18},
    };
    for (const Case& c : cases)
    {
        HullHolder hull(c.make());
        // Stops the test on null, because the lines below go through the pointer.
        ASSERT_NE(hull.hull, nullptr) << c.name;
        EXPECT_EQ(hull->CountVertices(), c.vertices) << c.name;
        EXPECT_EQ(hull->CountFaces(), c.faces) << c.name;
        // Every face faces out of the solid: the vertices' centroid is behind each.
        Vec3 centroid(0.0f, 0.0f, 0.0f);
        for (const Vec3& v : hull->vertices) centroid = centroid + v;
        centroid = centroid / float(hull->CountVertices());
        for (Face* face : hull->faces) EXPECT_LT(face->plane.DistanceToPoint(centroid), 0.0f) << c.name;
    }
    // A cone or cylinder needs at least three sides, and a sphere with 3 is refused too. The
    // result is null, so there is nothing to release.
    EXPECT_EQ(ConvexHull::Cone(1, 1, 1, 2), nullptr);
    EXPECT_EQ(ConvexHull::Cylinder(1, 1, 1, 2), nullptr);
    EXPECT_EQ(ConvexHull::Sphere(1, 1, 1, 3), nullptr);
}

TEST_F(ConvexHullTest, IntersectionTable)
{
    HullHolder box(ConvexHull::Box(2, 2, 2));
    HullHolder near(ConvexHull::Box(1, 1, 1));
    // The large box spans -1 to 1. This one now spans 0.9 to 1.9 along x and overlaps it by 0.1,
    // while the far one spans 2.5 to 3.5 and leaves a gap of 1.5.
    near->Translate(1.4f, 0, 0);
    HullHolder far(ConvexHull::Box(1, 1, 1));
    far->Translate(3, 0, 0);
    HullHolder inner(ConvexHull::Box(0.5f, 0.5f, 0.5f));
    struct Case
    {
        std::string name;
        std::function<bool()> test;
        bool expected;
    };
    // The lambdas refer to the holders and run only in the loop below, while the holders are still
    // alive. The diagonal segment lies on x + y = 2.5 and the box corner reaches only 1 + 1 = 2,
    // so it misses although its bounding box overlaps the hull. The touching plane lies in a face,
    // with no vertex beyond it, and so does not count as intersecting.
    const std::vector<Case> cases = {
        {"point inside", [&] { return box->IntersectsPoint(Vec3(0.5f, 0.5f, 0.5f)); }, true},
        {"point on a face", [&] { return box->IntersectsPoint(Vec3(1, 0, 0)); }, true},
        {"point outside", [&] { return box->IntersectsPoint(Vec3(1.1f, 0, 0)); }, false},
        {"point within radius", [&] { return box->IntersectsPoint(Vec3(1.1f, 0, 0), 0.2f); }, true},
        {"segment through", [&] { return box->IntersectsSegment(Vec3(-5, 0, 0), Vec3(5, 0, 0)); }, true},
        {"segment inside", [&] { return box->IntersectsSegment(Vec3(-0.5f, 0, 0), Vec3(0.5f, 0, 0)); }, true},
        {"segment past", [&] { return box->IntersectsSegment(Vec3(-5, 2, 0), Vec3(5, 2, 0)); }, false},
        {"segment diagonal miss", [&] { return box->IntersectsSegment(Vec3(2.5f, 0, 0), Vec3(0, 2.5f, 0)); }, false},
        {"box overlapping", [&] { return box->IntersectsAABB(AABB(0.5f, 0.5f, 0.5f, 3, 3, 3)); }, true},
        {"box enclosing", [&] { return box->IntersectsAABB(AABB(-9, -9, -9, 9, 9, 9)); }, true},
        {"box apart", [&] { return box->IntersectsAABB(AABB(2, 2, 2, 3, 3, 3)); }, false},
        {"box contained", [&] { return box->ContainsAABB(AABB(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f)); }, true},
        {"box not contained", [&] { return box->ContainsAABB(AABB(0.5f, 0.5f, 0.5f, 3, 3, 3)); }, false},
        {"plane through", [&] { return box->IntersectsPlane(Plane(0, 1, 0, 0), 0.001f); }, true},
        {"plane touching", [&] { return box->IntersectsPlane(Plane(0, 1, 0, -1), 0.001f); }, false},
        {"plane apart", [&] { return box->IntersectsPlane(Plane(0, 1, 0, -5), 0.001f); }, false},
        {"hull overlapping", [&] { return box->IntersectsHull(near.hull); }, true},
        {"hull apart", [&] { return box->IntersectsHull(far.hull); }, false},
        {"hull inside", [&] { return box->IntersectsConvexHull(inner.hull); }, true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.test(), c.expected) << c.name;
    // No faces: every point is inside.
    HullHolder empty(ConvexHull::Create());
    EXPECT_TRUE(empty->IntersectsPoint(Vec3(100, 100, 100)));
}

TEST_F(ConvexHullTest, PicksOnlyFromTheFront)
{
    HullHolder box(ConvexHull::Box(2, 2, 2));
    PickInfo pick;
    // The ray enters through the top at y = 1, which is face 1. The second ray starts at the
    // centre and meets the bottom face from behind, which is no hit.
    ASSERT_TRUE(box->Pick(Vec3(0, 5, 0), Vec3(0, -5, 0), pick));
    ExpectVec3(pick.position, 0, 1, 0);
    ExpectVec3(pick.normal, 0, 1, 0);
    EXPECT_EQ(pick.face, box->GetFace(1));
    PickInfo inside;
    EXPECT_FALSE(box->Pick(Vec3(0, 0, 0), Vec3(0, -5, 0), inside));
}

TEST_F(ConvexHullTest, ScaleAboutTheCentreAndVertexEdits)
{
    HullHolder box(ConvexHull::Box(1, 1, 1));
    box->Translate(0.5f, 0.5f, 0.5f);
    box->driver = driver;
    box->BuildSurfaces(Mat4());
    // The moved box spans 0 to 1 about the centre 0.5, so doubling gives 0.5 - 1 = -0.5 to 0.5 + 1
    // = 1.5. Scaling about the origin would give 0 to 2 instead.
    box->Scale(2, 2, 2);
    ExpectVec3(box->bounds.min, -0.5f, -0.5f, -0.5f);
    ExpectVec3(box->bounds.max, 1.5f, 1.5f, 1.5f);
    ExpectVec3(box->bounds.center, 0.5f, 0.5f, 0.5f);
    ExpectVec3(box->GetVertex(6), 1.5f, 1.5f, 1.5f);
    // Scale moves every surface copy of a vertex.
    Face* top = box->GetFace(1);
    // A face numbers its vertices by their place in its own index list, so GetIndex turns hull
    // vertex 6 into that place. Surface 0 uses the hull's numbers directly.
    ExpectVec3(top->surface->GetVertexPosition(top->GetIndex(6)), 1.5f, 1.5f, 1.5f);
    ExpectVec3(box->surfaces[0]->GetVertexPosition(6), 1.5f, 1.5f, 1.5f);

    // Without the surface update only the edge wire follows.
    box->SetVertex(6, 2.0f, 2.0f, 2.0f, false);
    ExpectVec3(box->surfaces[0]->GetVertexPosition(6), 2, 2, 2);
    ExpectVec3(top->surface->GetVertexPosition(top->GetIndex(6)), 1.5f, 1.5f, 1.5f);
    box->SetVertex(6, 2.0f, 2.0f, 2.0f, true);
    ExpectVec3(top->surface->GetVertexPosition(top->GetIndex(6)), 2, 2, 2);
    // Surface 1 holds the faces one after another, so a face's vertex sits at the face's start
    // plus its place in the face.
    ExpectVec3(box->surfaces[1]->GetVertexPosition(top->visiblestart + top->GetIndex(6)), 2, 2, 2);
}

TEST_F(ConvexHullTest, SurfacesCopiesAndBadFaceVertices)
{
    HullHolder box(ConvexHull::Box(1, 1, 1));
    box->driver = driver;
    box->BuildSurfaces(Mat4());
    // The wire surface shares the 8 hull vertices and has two indices per edge, 12 * 2 = 24. The
    // face surface gives every face its own four, 6 * 4 = 24, and two triangles each.
    EXPECT_EQ(box->surfaces[0]->CountVertices(), 8);
    EXPECT_EQ(box->surfaces[0]->CountIndices(), 24);
    EXPECT_EQ(box->surfaces[1]->CountVertices(), 24);
    EXPECT_EQ(box->surfaces[1]->CountTriangles(), 12);
    // A hidden face drops out at the next build: 24 - 4 = 20 vertices.
    box->GetFace(0)->Hide();
    box->BuildSurfaces(Mat4());
    EXPECT_EQ(box->surfaces[1]->CountVertices(), 20);
    box->BuildBatches();
    EXPECT_EQ(box->batches.size(), 1u);

    HullHolder copy(box->Copy());
    EXPECT_EQ(copy->CountFaces(), 6);
    EXPECT_EQ(copy->GetFace(2)->hull, copy.hull);
    // The copy's edges must point at the copy's own faces. The face index is the link between the
    // two hulls, since the pointers differ.
    EXPECT_EQ(copy->edges[0]->face0, copy->GetFace(box->edges[0]->face0->GetFaceIndex()));
    EXPECT_NE(copy->surfaces[0], box->surfaces[0]);

    PrintCapture capture;
    Face* face = box->AddFace();
    // AddVertex returns how many vertices it added. The box has vertices 0 to 7, so 8 and -1 are
    // refused, and the second 2 is refused as a duplicate.
    EXPECT_EQ(face->AddVertex(8), 0);
    EXPECT_EQ(face->AddVertex(-1), 0);
    EXPECT_EQ(face->AddVertex(2), 1);
    EXPECT_EQ(face->AddVertex(2), 0);
    EXPECT_EQ(face->CountVertices(), 1);
    EXPECT_FALSE(capture.Errors().empty());
}

TEST_F(ConvexHullTest, FlipReversesTheWinding)
{
    HullHolder box(ConvexHull::Box(1, 1, 1));
    Face* face = box->GetFace(1);   // the top: 4, 5, 6, 7 in one order or the other
    const Plane before = face->plane;
    const std::vector<int> winding = face->indices;
    face->Flip();
    EXPECT_EQ(face->indices, std::vector<int>(winding.rbegin(), winding.rend()));
    // Reversing four indices sends place 0 to place 3 and place 3 to place 0, so the lookup has to
    // follow the new order. The plane's normal turns over with it.
    EXPECT_EQ(face->GetIndex(winding[0]), 3);
    EXPECT_EQ(face->GetIndex(winding[3]), 0);
    EXPECT_FLOAT_EQ(face->plane.b, -before.b);
}

TEST_F(ConvexHullTest, PlanarTextureMapping)
{
    HullHolder box(ConvexHull::Box(1, 1, 1));
    box->driver = driver;
    box->BuildSurfaces(Mat4());
    Face* top = box->GetFace(1);
    // On the top face u runs along +x and v along -z, so vertex 5 maps to u = 0.5 and v = -(-0.5)
    // = 0.5.
    ExpectVec3(Vec3(top->basemappingplanes[0].a, top->basemappingplanes[0].b, top->basemappingplanes[0].c), 1, 0, 0);
    ExpectVec3(Vec3(top->basemappingplanes[1].a, top->basemappingplanes[1].b, top->basemappingplanes[1].c), 0, 0, -1);
    // Vertex 5 of the box is (0.5, 0.5, -0.5).
    const Vec2 uv = top->GetVertexTexCoords(top->GetIndex(5));
    EXPECT_NEAR(uv.x, 0.5f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.5f, 1e-6f);
    // Scale and offset: u = (x / 2) + 0.25.
    top->SetTextureScale(2, 1);
    top->SetTextureOffset(0.25f, 0);
    top->BuildSurface(Mat4());
    // With x = 0.5 this is 0.5 / 2 + 0.25 = 0.5.
    EXPECT_NEAR(top->GetVertexTexCoords(top->GetIndex(5)).x, 0.5f, 1e-6f);
    // Rotation by 90 degrees swaps the axes of the mapping.
    top->SetTextureScale(1, 1);
    top->SetTextureOffset(0, 0);
    top->SetTextureRotation(90);
    top->BuildSurface(Mat4());
    const Vec2 turned = top->GetVertexTexCoords(top->GetIndex(6));   // (0.5, 0.5, 0.5)
    EXPECT_NEAR(std::fabs(turned.x), 0.5f, 1e-5f);
    EXPECT_NEAR(std::fabs(turned.y), 0.5f, 1e-5f);
    // Ties between x and y go to y.
    Face* tilted = box->AddFace();
    // The x and y parts of this normal are equal and larger than z. Choosing y gives the same v
    // axis as the top face has.
    tilted->plane = Plane(0.6f, 0.6f, 0.52f, 0.0f);
    tilted->BuildSurface(Mat4());
    ExpectVec3(Vec3(tilted->basemappingplanes[1].a, tilted->basemappingplanes[1].b, tilted->basemappingplanes[1].c),
               0, 0, -1);
}
