#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "graphics/surface.h"
#include "graphics/surfacefixture.h"
#include "math/aabb.h"
#include "math/mat4.h"
#include "scene/entity.h"
#include "scene/pickinfo.h"
#include "scene/pivot.h"
#include "support/vec3expect.h"

using namespace Orvane;

namespace
{
    using SurfaceGeometry = SurfaceFixture;

    int AddVertex(Surface* s, float x, float y = 0.0f, float z = 0.0f)
    {
        return s->AddVertex(x, y, z, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    }

    Vec3 Unit(float x, float y, float z)
    {
        const float length = std::sqrt(x * x + y * y + z * z);
        return Vec3(x / length, y / length, z / length);
    }
}

TEST_F(SurfaceGeometry, CubeNormalsSumTheTrianglesAtEachCorner)
{
    BuildCube(surface);
    surface->UpdateNormals();
    // Independent of the engine: the axis normal of each face, counted once
    // per triangle of that face using the corner.
    std::vector<Vec3> expected(8, Vec3(0, 0, 0));
    for (int face = 0; face < 6; ++face)
    {
        const int* f = CubeFaces()[face];
        const int uses[4] = {2, 1, 2, 1};   // (a, b, c), (a, c, d)
        for (int k = 0; k < 4; ++k) expected[size_t(f[k])] += CubeFaceNormal(face) * float(uses[k]);
    }
    for (int v = 0; v < 8; ++v)
    {
        SCOPED_TRACE("corner " + std::to_string(v));
        const Vec3 e = Unit(expected[size_t(v)].x, expected[size_t(v)].y, expected[size_t(v)].z);
        ExpectVec3(surface->GetVertexNormal(v), e.x, e.y, e.z);
    }
    // Corner 7 (+x, +y, +z) is a and c of the +x and +y faces and c of +z.
    const Vec3 seven = Unit(2, 2, 2);
    ExpectVec3(surface->GetVertexNormal(7), seven.x, seven.y, seven.z);
}

TEST_F(SurfaceGeometry, CubeFlatAndCreasedNormals)
{
    BuildCube(surface);
    surface->UpdateNormals(true, 0.01f, 0.0f);
    ASSERT_EQ(surface->CountVertices(), 36);
    for (int t = 0; t < 12; ++t)
    {
        const Vec3 n = CubeFaceNormal(t / 2);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(surface->GetTriangleVertex(t, k), t * 3 + k);
            ExpectVec3(surface->GetVertexNormal(t * 3 + k), n.x, n.y, n.z);
        }
    }

    Surface* creased = Surface::Create();
    BuildCube(creased);
    creased->UpdateNormals(true, 0.01f, 45.0f);
    // Every corner keeps its face's normal; the weld leaves four per face.
    EXPECT_EQ(creased->CountVertices(), 24);
    EXPECT_EQ(creased->CountTriangles(), 12);
    for (int t = 0; t < 12; ++t)
    {
        const Vec3 n = CubeFaceNormal(t / 2);
        for (int k = 0; k < 3; ++k)
            ExpectVec3(creased->GetVertexNormal(creased->GetTriangleVertex(t, k)), n.x, n.y, n.z);
    }
    creased->Release();
}

TEST_F(SurfaceGeometry, SmoothingByPositionJoinsSplitCorners)
{
    BuildCube(surface);
    surface->UpdateNormals();
    Surface* split = Surface::Create();
    BuildCube(split);
    split->Unweld();
    ASSERT_EQ(split->CountVertices(), 36);
    // Nudge copies apart by less than the tolerance (the triangle normals move
    // by about as much).
    for (int v = 0; v < 36; v += 2)
    {
        const Vec3 p = split->GetVertexPosition(v);
        split->SetVertexPosition(v, p.x + 0.001f, p.y, p.z);
    }
    split->UpdateNormals(true, 0.01f, 180.0f);
    EXPECT_EQ(split->CountVertices(), 36);
    for (int m = 0; m < 36; ++m)
    {
        SCOPED_TRACE("indice " + std::to_string(m));
        const Vec3 want = surface->GetVertexNormal(surface->GetIndiceVertex(m));
        ExpectVec3(split->GetVertexNormal(m), want.x, want.y, want.z, 5e-3f);
    }
    split->Release();
}

TEST_F(SurfaceGeometry, UnusedVerticesGetNoNormal)
{
    AddVertex(surface, 0);
    AddVertex(surface, 1);
    AddVertex(surface, 0, 1);
    AddVertex(surface, 5, 5, 5);
    surface->AddTriangle(0, 1, 2);
    surface->UpdateNormals();
    ExpectVec3(surface->GetVertexNormal(0), 0, 0, 1);
    ExpectVec3(surface->GetVertexNormal(3), 0, 0, 0);
}

TEST_F(SurfaceGeometry, OptimizeWeldsInFirstUseOrder)
{
    // Distinct vertices: only renumbered, the unused one dropped.
    for (int i = 0; i < 4; ++i) AddVertex(surface, float(i));
    surface->AddTriangle(2, 0, 3);
    surface->Optimize(0.0f);
    ASSERT_EQ(surface->CountVertices(), 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(surface->GetTriangleVertex(0, k), k);
    ExpectVec3(surface->GetVertexPosition(0), 2, 0, 0);
    ExpectVec3(surface->GetVertexPosition(2), 3, 0, 0);

    // Within tolerance: one vertex at the mean. A third point is within
    // tolerance of the second but not of the first key, so it stays apart.
    Surface* near = Surface::Create();
    AddVertex(near, 0);
    AddVertex(near, 0.0005f);
    AddVertex(near, 0.0014f);
    near->AddTriangle(0, 1, 2);
    near->Optimize(0.001f);
    ASSERT_EQ(near->CountVertices(), 2);
    EXPECT_NEAR(near->GetVertexPosition(0).x, 0.00025f, 1e-7f);
    EXPECT_EQ(near->GetTriangleVertex(0, 1), 0);
    EXPECT_EQ(near->GetTriangleVertex(0, 2), 1);
    near->Release();

    // Different attributes keep vertices apart; equal ones merge.
    Surface* cube = Surface::Create();
    BuildCube(cube);
    cube->Unweld();
    cube->Optimize(0.0f);
    EXPECT_EQ(cube->CountVertices(), 8);
    cube->UpdateNormals(true, 0.01f, 0.0f);
    cube->Optimize(0.0f);
    EXPECT_EQ(cube->CountVertices(), 24);
    cube->Release();
}

TEST_F(SurfaceGeometry, OptimizeKeepsBonesApartAndCarriesThem)
{
    AddVertex(surface, 0);
    AddVertex(surface, 0);
    AddVertex(surface, 1);
    surface->SetVertexBoneIndice(1, 0, 3);
    surface->SetVertexBoneWeight(1, 0, 1.0f);
    surface->AddTriangle(0, 1, 2);
    surface->Optimize(0.5f);
    ASSERT_EQ(surface->CountVertices(), 3);
    EXPECT_EQ(surface->GetVertexBoneIndice(1, 0), 3);
    EXPECT_FLOAT_EQ(surface->GetVertexBoneWeight(1, 0), 1.0f);
    EXPECT_EQ(surface->GetVertexBoneIndice(0, 0), 0);
}

namespace
{
    // One vertex as the weld compares it, read through the accessors:
    // position, normal, texture coordinates 0 and 1 and colour, then the
    // bone data.
    struct WeldVertex
    {
        float values[14];
        float weights[4];
        int bones[4];
    };

    WeldVertex ReadWeldVertex(Surface* s, int v)
    {
        WeldVertex w{};
        const Vec3 p = s->GetVertexPosition(v), n = s->GetVertexNormal(v);
        const Vec2 uv0 = s->GetVertexTexCoords(v, 0), uv1 = s->GetVertexTexCoords(v, 1);
        const Vec4 c = s->GetVertexColor(v);
        const float values[14] = {p.x, p.y, p.z, n.x, n.y, n.z, uv0.x, uv0.y, uv1.x, uv1.y, c.x, c.y, c.z, c.w};
        std::copy(values, values + 14, w.values);
        for (int k = 0; k < 4; ++k)
        {
            w.weights[k] = s->GetVertexBoneWeight(v, k);
            w.bones[k] = s->GetVertexBoneIndice(v, k);
        }
        return w;
    }

    float Spread(const float* a, const float* b, int count)
    {
        float sum = 0.0f;
        for (int k = 0; k < count; ++k) sum += (b[k] - a[k]) * (b[k] - a[k]);
        return std::sqrt(sum);
    }

    bool ReferenceWeldable(const WeldVertex& a, const WeldVertex& b, float tolerance)
    {
        for (int k = 0; k < 4; ++k)
            if (a.bones[k] != b.bones[k]) return false;
        if (!(tolerance > 0.0f))
        {
            for (int k = 0; k < 14; ++k)
                if (!(a.values[k] == b.values[k])) return false;
            for (int k = 0; k < 4; ++k)
                if (!(a.weights[k] == b.weights[k])) return false;
            return true;
        }
        for (int k = 0; k < 4; ++k)
            if (!(std::fabs(a.weights[k] - b.weights[k]) <= tolerance)) return false;
        const int parts[5][2] = {{0, 3}, {3, 3}, {6, 2}, {8, 2}, {10, 4}};
        for (const auto& part : parts)
            if (!(Spread(a.values + part[0], b.values + part[0], part[1]) <= tolerance)) return false;
        return true;
    }

    // The weld done the plain way: along the indices, each vertex joins the
    // oldest key it may weld with, or starts a key; every key becomes the
    // average of its members (bone data of the last), built through AddVertex
    // in key order.
    Surface* ReferenceWeld(Surface* source, float tolerance)
    {
        std::vector<WeldVertex> keys;
        std::vector<std::vector<WeldVertex>> members;
        std::vector<int> indices;
        for (int m = 0; m < source->CountIndices(); ++m)
        {
            const WeldVertex r = ReadWeldVertex(source, source->GetIndiceVertex(m));
            size_t key = 0;
            while (key < keys.size() && !ReferenceWeldable(keys[key], r, tolerance)) ++key;
            if (key == keys.size())
            {
                keys.push_back(r);
                members.emplace_back();
            }
            members[key].push_back(r);
            indices.push_back(int(key));
        }
        Surface* welded = Surface::Create();
        for (const std::vector<WeldVertex>& list : members)
        {
            float a[14] = {};
            for (const WeldVertex& w : list)
                for (int k = 0; k < 14; ++k) a[k] += w.values[k];
            for (float& value : a) value /= float(list.size());
            const int v = welded->AddVertex(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11],
                                            a[12], a[13]);
            for (int k = 0; k < 4; ++k)
            {
                if (!(list.back().weights[k] > 0.0f)) continue;
                welded->SetVertexBoneWeight(v, k, list.back().weights[k]);
                welded->SetVertexBoneIndice(v, k, list.back().bones[k]);
            }
        }
        for (int v : indices) welded->AddIndice(v);
        welded->UpdateTangentsAndBinormals();
        return welded;
    }

    // Both arrays absent, or present with the same bytes.
    void ExpectSameArray(VertexArray* actual, VertexArray* expected, const char* name)
    {
        SCOPED_TRACE(name);
        ASSERT_EQ(actual == nullptr, expected == nullptr);
        if (actual == nullptr) return;
        ASSERT_EQ(actual->bank->GetSize(), expected->bank->GetSize());
        EXPECT_EQ(std::memcmp(actual->bank->GetBuffer(), expected->bank->GetBuffer(), size_t(actual->bank->GetSize())),
                  0);
    }

    // The welded surface equals the plain weld's in indices, arrays and flags.
    void ExpectSameWeld(Surface* source, Surface* expected)
    {
        ASSERT_EQ(source->CountVertices(), expected->CountVertices());
        ASSERT_EQ(source->CountIndices(), expected->CountIndices());
        EXPECT_EQ(source->bytesperindex, expected->bytesperindex);
        for (int m = 0; m < source->CountIndices(); ++m)
            ASSERT_EQ(source->GetIndiceVertex(m), expected->GetIndiceVertex(m)) << "index " << m;
        ExpectSameArray(source->positions, expected->positions, "positions");
        ExpectSameArray(source->normals, expected->normals, "normals");
        for (int set = 0; set < Surface::TexCoordSets; ++set)
            ExpectSameArray(source->texcoords[set], expected->texcoords[set], "texcoords");
        ExpectSameArray(source->colors, expected->colors, "colors");
        ExpectSameArray(source->tangents, expected->tangents, "tangents");
        ExpectSameArray(source->binormals, expected->binormals, "binormals");
        ExpectSameArray(source->boneweights, expected->boneweights, "bone weights");
        ExpectSameArray(source->boneindices, expected->boneindices, "bone indices");
        EXPECT_EQ(source->boundsstale, expected->boundsstale);
        EXPECT_EQ(source->tangentsstale, expected->tangentsstale);
        EXPECT_EQ(source->ownerboundsflag, expected->ownerboundsflag);
    }

    // A surface whose vertices are drawn from small pools of values, half of
    // them copies of earlier ones with one attribute changed or none, and
    // with copied positions moved by up to `jitter`; the triangles pick
    // vertices at random (some stay unused). Values such as 0.1 make averages
    // round differently from their members.
    Surface* RandomWeldSurface(unsigned seed, int vertices, int triangles, float jitter)
    {
        std::mt19937 random(seed);
        auto pick = [&](size_t count) { return size_t(random() % unsigned(count)); };
        const float coords[] = {0.0f, -0.0f, 0.1f, 1.0f / 3.0f, -2.5f};
        const float normals[][3] = {{0, 0, 0}, {0, 1, 0}, {0.6f, 0.8f, 0}, {-0.0f, 0, 1}};
        const float uvs[][2] = {{0, 0}, {0.1f, 0.7f}, {1, 1}};
        const float colors[][4] = {{1, 1, 1, 1}, {0.2f, 0.4f, 0.6f, 0.8f}, {1, 0, 0, 1}};
        struct Made
        {
            float v[14];
            int slot, bone;
            float weight;
        };
        auto set = [](float* to, const float* from, int count) { std::copy(from, from + count, to); };
        std::vector<Made> made;
        for (int i = 0; i < vertices; ++i)
        {
            Made m{};
            const size_t change = pick(8);
            if (made.empty() || pick(2) == 0)
            {
                for (int a = 0; a < 3; ++a) m.v[a] = coords[pick(5)];
                set(m.v + 3, normals[pick(4)], 3);
                set(m.v + 6, uvs[pick(3)], 2);
                set(m.v + 8, uvs[pick(2) * 2], 2);
                set(m.v + 10, colors[pick(3)], 4);
                m.slot = -1;
            }
            else
            {
                m = made[pick(made.size())];
                for (int a = 0; a < 3; ++a) m.v[a] += jitter * (float(pick(2001)) / 1000.0f - 1.0f);
                if (change == 0) set(m.v + 3, normals[pick(4)], 3);
                if (change == 1) set(m.v + 6, uvs[pick(3)], 2);
                if (change == 2) set(m.v + 8, uvs[pick(3)], 2);
                if (change == 3) set(m.v + 10, colors[pick(3)], 4);
            }
            if (change == 4)
            {
                m.slot = int(pick(4));
                m.bone = 1 + int(pick(2));
                m.weight = pick(2) == 0 ? 0.5f : 1.0f;
            }
            made.push_back(m);
        }
        Surface* s = Surface::Create();
        for (const Made& m : made)
        {
            const float* v = m.v;
            const int i = s->AddVertex(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12],
                                       v[13]);
            if (m.slot >= 0)
            {
                s->SetVertexBoneIndice(i, m.slot, m.bone);
                s->SetVertexBoneWeight(i, m.slot, m.weight);
            }
            if (i % 8 == 3)   // ignored by the weld
            {
                s->SetVertexTangent(i, 1, 0, 0);
                s->SetVertexBinormal(i, 0, 1, 0);
            }
        }
        // A vertex equal to nothing, not even itself.
        const int lonely = s->AddVertex(std::nanf(""), 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1);
        for (int t = 0; t < triangles; ++t)
            s->AddTriangle(int(pick(size_t(vertices))), t % 7 == 0 ? lonely : int(pick(size_t(vertices))),
                           int(pick(size_t(vertices))));
        return s;
    }
}

TEST_F(SurfaceGeometry, OptimizeMatchesThePlainWeld)
{
    struct Case
    {
        unsigned seed;
        float tolerance;
        float jitter;
        // Every use its own vertex first, so that vertices are first used in
        // order; more of them, so that the tangent arrays are large.
        bool unwelded;
    };
    const Case cases[] = {{1, 0.0f, 0.0f, false},    {2, -1.0f, 0.0f, false},  {3, 0.05f, 0.0f, false},
                          {4, 0.05f, 0.02f, false},  {5, 0.3f, 0.05f, false},  {6, 0.001f, 0.0004f, false},
                          {7, 0.0f, 0.0f, true},     {8, 0.05f, 0.02f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        Surface* source = c.unwelded ? RandomWeldSurface(c.seed, 1500, 1500, c.jitter)
                                     : RandomWeldSurface(c.seed, 300, 400, c.jitter);
        if (c.unwelded) source->Unweld();
        // Without any weld: a vertex per used vertex, and per use of the lonely one.
        const int lonely = source->CountVertices() - 1;
        std::set<int> used;
        int unwelded = 0;
        for (int m = 0; m < source->CountIndices(); ++m)
        {
            const int v = source->GetIndiceVertex(m);
            if (v == lonely || used.insert(v).second) ++unwelded;
        }
        Surface* expected = ReferenceWeld(source, c.tolerance);
        source->Optimize(c.tolerance);
        EXPECT_LT(source->CountVertices(), unwelded - 20);   // a fair part welded
        ExpectSameWeld(source, expected);
        expected->Release();
        source->Release();
    }
}

TEST_F(SurfaceGeometry, OptimizeKeepsArraysOnlyForUsedVertices)
{
    // The used vertices hold defaults but for their positions (one a -0 that
    // welds with 0), and in the second case the last one holds every
    // attribute: its arrays then hold defaults before it. The unused vertex
    // has every attribute and a tangent frame, so its arrays exist before the
    // weld; first, it sits where the welded vertices go.
    for (bool carried : {false, true})
    {
        SCOPED_TRACE(carried ? "carried by the last used vertex" : "needed by no used vertex");
        Surface* s = Surface::Create();
        auto full = [s](float x) {
            const int v = s->AddVertex(x, 5, 5, 0, 1, 0, 0.5f, 0.5f, 0.25f, 0.25f, 0.2f, 0.4f, 0.6f, 0.8f);
            s->SetVertexBoneIndice(v, 1, 3);
            s->SetVertexBoneWeight(v, 1, 0.5f);
            s->SetVertexTangent(v, 1, 0, 0);
            s->SetVertexBinormal(v, 0, 1, 0);
        };
        if (carried) full(5);
        for (int i = 0; i < 3; ++i) AddVertex(s, i == 2 ? -0.0f : float(i), float(i % 2));
        if (carried)
            full(6);
        else
            full(5);
        const int first = carried ? 1 : 0;
        for (int v : {0, 1, 2, 0, 2, 1}) s->AddIndice(first + v);
        if (carried)
            for (int v : {1, 2, 4}) s->AddIndice(v);
        Surface* expected = ReferenceWeld(s, 0.0f);
        s->Optimize(0.0f);
        EXPECT_EQ(s->CountVertices(), carried ? 3 : 2);
        EXPECT_EQ(s->normals == nullptr, !carried);
        EXPECT_EQ(s->colors == nullptr, !carried);
        ExpectSameWeld(s, expected);
        expected->Release();
        s->Release();
    }
}

TEST_F(SurfaceGeometry, OptimizeGivesEachUseOfANaNVertexItsOwnVertex)
{
    // NaN equals nothing, so every use stays apart; past 65536 vertices the
    // 16-bit indices widen.
    const int uses = 70002;
    for (float tolerance : {0.0f, 0.01f})
    {
        Surface* s = Surface::Create();
        s->AddVertex(std::nanf(""), 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
        for (int m = 0; m < uses; ++m) s->AddIndice(0);
        ASSERT_EQ(s->bytesperindex, 2);
        s->Optimize(tolerance);
        ASSERT_EQ(s->CountVertices(), uses);
        EXPECT_EQ(s->bytesperindex, 4);
        for (int m = 0; m < uses; ++m) ASSERT_EQ(s->GetIndiceVertex(m), m);
        EXPECT_TRUE(std::isnan(s->GetVertexPosition(uses - 1).x));
        s->Release();
    }
}

TEST_F(SurfaceGeometry, FlipTwiceRestores)
{
    BuildCube(surface);
    surface->UpdateNormals();
    std::vector<int> indices;
    for (int m = 0; m < 36; ++m) indices.push_back(surface->GetIndiceVertex(m));
    const Vec3 before = surface->GetVertexNormal(5);
    surface->FlipNormals();
    EXPECT_EQ(surface->GetTriangleVertex(0, 0), indices[2]);
    EXPECT_EQ(surface->GetTriangleVertex(0, 2), indices[0]);
    ExpectVec3(surface->GetVertexNormal(5), -before.x, -before.y, -before.z);
    surface->FlipNormals();
    for (int m = 0; m < 36; ++m) EXPECT_EQ(surface->GetIndiceVertex(m), indices[size_t(m)]);
    ExpectVec3(surface->GetVertexNormal(5), before.x, before.y, before.z);
}

TEST_F(SurfaceGeometry, TangentFramesComeFromTheFirstUsableTriangle)
{
    // A triangle whose texture coordinates are all equal has no frame.
    surface->AddVertex(0, 0, 0, 0, 0, 1, 0.5f, 0.5f, 0, 0, 1, 1, 1, 1);
    surface->AddVertex(1, 0, 0, 0, 0, 1, 0.5f, 0.5f, 0, 0, 1, 1, 1, 1);
    surface->AddVertex(0, 1, 0, 0, 0, 1, 0.5f, 0.5f, 0, 0, 1, 1, 1, 1);
    surface->AddTriangle(0, 1, 2);
    EXPECT_TRUE(surface->UpdateTangentsAndBinormals());
    EXPECT_EQ(surface->tangents, nullptr);
    EXPECT_EQ(surface->binormals, nullptr);
    EXPECT_FALSE(surface->tangentsstale);

    // u along +x, v along +y; a mirrored mapping flips through sigma.
    surface->SetVertexTexCoords(1, 1.5f, 0.5f);
    surface->SetVertexTexCoords(2, 0.5f, 2.5f);
    surface->UpdateTangentsAndBinormals();
    ExpectVec3(surface->GetVertexTangent(0), 1, 0, 0);
    ExpectVec3(surface->GetVertexBinormal(2), 0, 1, 0);
    surface->SetVertexTexCoords(1, -0.5f, 0.5f);
    surface->UpdateTangentsAndBinormals();
    ExpectVec3(surface->GetVertexTangent(0), -1, 0, 0);
    ExpectVec3(surface->GetVertexBinormal(0), 0, 1, 0);
}

TEST_F(SurfaceGeometry, PlaneHasTheGivenLayout)
{
    Surface* plane = Surface::Plane(1, 1);
    ASSERT_NE(plane, nullptr);
    ASSERT_EQ(plane->CountVertices(), 4);
    ASSERT_EQ(plane->CountTriangles(), 2);
    const int expected[6] = {3, 2, 1, 2, 0, 1};
    for (int m = 0; m < 6; ++m) EXPECT_EQ(plane->GetIndiceVertex(m), expected[m]);
    ExpectVec3(plane->GetVertexPosition(0), -0.5f, 0, -0.5f);
    ExpectVec3(plane->GetVertexPosition(3), 0.5f, 0, 0.5f);
    for (int v = 0; v < 4; ++v)
    {
        ExpectVec3(plane->GetVertexNormal(v), 0, 1, 0);
        ExpectVec3(plane->GetVertexTangent(v), 1, 0, 0);
        ExpectVec3(plane->GetVertexBinormal(v), 0, 0, -1);
    }
    EXPECT_FLOAT_EQ(plane->GetVertexTexCoords(0).y, 1.0f);

    // Planar mapping with the identity gives (x, z).
    plane->UpdateTexCoords(1, Mat4(), 1, 1, 0);
    for (int v = 0; v < 4; ++v)
    {
        const Vec3 p = plane->GetVertexPosition(v);
        EXPECT_FLOAT_EQ(plane->GetVertexTexCoords(v).x, p.x);
        EXPECT_FLOAT_EQ(plane->GetVertexTexCoords(v).y, p.z);
    }
    plane->Release();

    Surface* bigger = Surface::Plane(2, 3);
    EXPECT_EQ(bigger->CountVertices(), 12);
    EXPECT_EQ(bigger->CountTriangles(), 12);
    bigger->Release();
    Surface* none = Surface::Plane(0, -3);   // counts as one segment each way
    EXPECT_EQ(none->CountTriangles(), 2);
    none->Release();
}

TEST_F(SurfaceGeometry, BoxMappingProjectsEachFaceOnItsAxes)
{
    BuildCube(surface);
    surface->UpdateNormals(true, 0.01f, 0.0f);   // face normals keep faces apart in the weld
    surface->UpdateTexCoords(2, Mat4(), 2, 2, 0);
    // Corners split by face; corners of a face share their projection.
    EXPECT_EQ(surface->CountVertices(), 24);
    for (int t = 0; t < 12; ++t)
    {
        const Vec3 n = CubeFaceNormal(t / 2);
        for (int k = 0; k < 3; ++k)
        {
            const int v = surface->GetTriangleVertex(t, k);
            const Vec3 p = surface->GetVertexPosition(v);
            const Vec2 uv = surface->GetVertexTexCoords(v);
            const float u = n.x != 0 ? p.z : p.x;
            const float w = n.y != 0 ? p.z : p.y;
            EXPECT_FLOAT_EQ(uv.x, u * 2);
            EXPECT_FLOAT_EQ(uv.y, w * 2);
        }
    }
}

TEST_F(SurfaceGeometry, TransformsMovePointsDirectionsAndBounds)
{
    surface->AddVertex(1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    surface->AddVertex(0, 2, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    surface->SetVertexTangent(0, 0, 0, 1);
    surface->Translate(1, 2, 3);
    ExpectVec3(surface->GetVertexPosition(0), 2, 2, 3);
    ExpectVec3(surface->GetVertexNormal(0), 1, 0, 0);
    ExpectVec3(surface->GetAABB().min, 1, 2, 3);
    ExpectVec3(surface->GetAABB().max, 2, 4, 3);
    surface->Scale(2, 1, 1);
    ExpectVec3(surface->GetVertexPosition(1), 2, 4, 3);
    ExpectVec3(surface->GetVertexNormal(0), 2, 0, 0);   // not renormalised
    Surface* turned = Surface::Create();
    turned->AddVertex(1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    Mat4 rotation;
    rotation.SetRotation(0, 90, 0);
    const Vec3 want = rotation * Vec3(1, 0, 0);
    turned->Rotate(0, 90, 0);
    ExpectVec3(turned->GetVertexPosition(0), want.x, want.y, want.z);
    ExpectVec3(turned->GetVertexNormal(0), want.x, want.y, want.z);
    ExpectVec3(turned->GetAABB().center, want.x, want.y, want.z);
    turned->Release();
}

TEST_F(SurfaceGeometry, FacetAndUnweldSplitEveryCorner)
{
    BuildCube(surface);
    surface->SetVertexBoneIndice(7, 2, 4);
    surface->SetVertexBoneWeight(7, 2, 0.5f);
    surface->SetVertexTangent(7, 0, 0, 1);
    Surface* unwelded = surface->Copy();
    surface->Facet();
    ASSERT_EQ(surface->CountVertices(), 36);
    unwelded->Unweld();
    ASSERT_EQ(unwelded->CountVertices(), 36);
    for (int m = 0; m < 36; ++m)
    {
        EXPECT_EQ(surface->GetIndiceVertex(m), m);
        EXPECT_EQ(unwelded->GetIndiceVertex(m), m);
    }
    // Corner 7 is the third corner of the first +x triangle (4, 6, 7).
    ExpectVec3(surface->GetVertexNormal(2), 1, 0, 0);
    EXPECT_EQ(surface->GetVertexBoneIndice(2, 2), 4);
    EXPECT_EQ(unwelded->GetVertexBoneIndice(2, 2), 4);
    ExpectVec3(unwelded->GetVertexTangent(2), 0, 0, 1);
    ExpectVec3(unwelded->GetVertexNormal(2), 0, 0, 0);
    unwelded->Release();
}

TEST_F(SurfaceGeometry, AddAppendsMovedGeometry)
{
    surface->AddVertex(1, 0, 0, 0, 1, 0, 0.5f, 0.25f, 0, 0, 1, 0, 0, 1);
    surface->AddVertex(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    surface->AddVertex(0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    surface->SetVertexTangent(0, 1, 0, 0);
    surface->AddTriangle(0, 1, 2);

    Surface* target = Surface::Create();
    AddVertex(target, 9);
    Mat4 moved;
    moved[3] = Vec4(0, 0, 5, 1);
    surface->Add(target, moved);
    ASSERT_EQ(target->CountVertices(), 4);
    ExpectVec3(target->GetVertexPosition(1), 1, 0, 5);
    ExpectVec3(target->GetVertexNormal(1), 0, 1, 0);
    ExpectVec3(target->GetVertexTangent(1), 1, 0, 0);
    ExpectVec3(target->GetVertexTangent(2), 0, 0, 0);   // none stays none
    EXPECT_FLOAT_EQ(target->GetVertexTexCoords(1).x, 0.5f);
    EXPECT_NEAR(target->GetVertexColor(1).y, 0.0f, 1e-6f);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(target->GetTriangleVertex(0, k), k + 1);

    Surface* bare = Surface::Create();
    surface->Add(bare, Mat4(), Mat4(), true);
    EXPECT_EQ(bare->CountVertices(), 3);
    EXPECT_EQ(bare->normals, nullptr);
    EXPECT_EQ(bare->texcoords[0], nullptr);
    EXPECT_EQ(bare->colors, nullptr);
    EXPECT_EQ(bare->CountIndices(), 3);
    bare->Release();
    target->Release();
}

TEST_F(SurfaceGeometry, WithoutPhysicsPicksMissAndExtractFindsNothing)
{
    // The hooks belong to the process: a test run before this one in the same
    // process (a whole run of this program) may have registered the physics
    // layer's. They are taken away for the test and given back after it.
    struct NoPhysics
    {
        const Surface::ShapeHooks registered = Surface::GetShapeHooks();
        NoPhysics() { Surface::SetShapeHooks(Surface::ShapeHooks()); }
        ~NoPhysics() { Surface::SetShapeHooks(registered); }
    } nophysics;
    BuildCube(surface);
    PickInfo pick;
    EXPECT_FALSE(surface->Pick(Vec3(0, 0, -5), Vec3(0, 0, 5), pick, Vec3(0, 0, 0), false));
    EXPECT_EQ(surface->Extract(AABB(-1, -1, -1, 1, 1, 1)), nullptr);
    EXPECT_EQ(surface->shape, nullptr);
}

TEST_F(SurfaceGeometry, TexCoordModesPerVertex)
{
    struct Case
    {
        std::string name;
        int mode;
        Mat4 matrix;
        float scaleu, scalev, u, v;
    };
    Mat4 shifted;
    shifted[3] = Vec4(1, 2, 0, 1);
    const std::vector<Case> cases = {
        {"transform existing", 0, shifted, 1, 1, -0.75f, -1.5f},
        {"planar", 1, Mat4(), 1, 1, 0.6f, 0.0f},
        {"sphere", 3, Mat4(), 1, 1, 0.8f, 1.1f},
        {"cylinder", 4, Mat4(), 1, 1, 0.8f, 0.8f},
        {"unknown mode only scales", 7, Mat4(), 2, 3, 0.5f, 1.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Surface* s = Surface::Create();
        s->AddVertex(0.6f, 0.8f, 0, 0, 0, 0, 0.25f, 0.5f, 0, 0, 1, 1, 1, 1);
        s->UpdateTexCoords(c.mode, c.matrix, c.scaleu, c.scalev, 0);
        EXPECT_NEAR(s->GetVertexTexCoords(0).x, c.u, 1e-6f);
        EXPECT_NEAR(s->GetVertexTexCoords(0).y, c.v, 1e-6f);
        s->Release();
    }
    EXPECT_DEATH(surface->UpdateTexCoords(1, Mat4(), 1, 1, 3), "Texture coordinate set out of range\\.");
}

namespace
{
    // Test bones are entities passed through the bone list as opaque pointers.
    bool EntityBone(Bone* bone, const Mat4*& global, const Mat4*& bindinverse)
    {
        Entity* entity = reinterpret_cast<Entity*>(bone);
        global = &entity->mat;
        bindinverse = &entity->GetExtras().bindmatrix;
        return true;
    }
}

TEST_F(SurfaceGeometry, SkinPaletteHoldsEachBoneRelativeToItsBindPose)
{
    Pivot* model = Pivot::Create();
    Pivot* bone = Pivot::Create();
    model->SetPosition(0, 0, 5, true);
    bone->SetPosition(1, 2, 5, true);
    bone->GetExtras().bindmatrix[3] = Vec4(-1, 0, 0, 1);   // bound at (1, 0, 0) in the model
    model->GetExtras().bones = {reinterpret_cast<Bone*>(bone), nullptr};
    model->GetExtras().bonematrices = {42.0f};

    AddVertex(surface, 0);
    surface->UpdateSkinning(model, false, false);   // no bone indices: untouched
    EXPECT_EQ(model->extras->bonematrices.size(), 1u);

    surface->SetVertexBoneIndice(0, 0, 1);
    // The bone class installs its own way in whenever it is linked.
    Surface::SetBoneMatrices(nullptr);
    surface->UpdateSkinning(model, false, false);   // no way to reach bones: left zero
    ASSERT_EQ(model->extras->bonematrices.size(), 32u);
    EXPECT_FLOAT_EQ(model->extras->bonematrices[0], 42.0f);

    Surface::SetBoneMatrices(&EntityBone);
    surface->UpdateSkinning(model, false, false);
    Surface::SetBoneMatrices(nullptr);
    const std::vector<float>& palette = model->extras->bonematrices;
    const std::vector<float> want = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0};
    for (size_t k = 0; k < want.size(); ++k)
    {
        if (k % 4 == 3) continue;   // the fourth column is not written
        EXPECT_NEAR(palette[k], want[k], 1e-5f) << "element " << k;
    }
    for (size_t k = 16; k < 32; ++k) EXPECT_FLOAT_EQ(palette[k], 0.0f);   // the missing bone
    bone->Release();
    model->Release();
}
