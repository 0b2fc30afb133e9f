/*
 * Exercises a surface held in memory: its vertex and index arrays, bounds, bone data, copying and
 * clearing, then its serialized form and the ordering of Vertex. The surface tests share a fixture
 * that supplies a new surface per test, and build their geometry mostly through AddPoint. Several
 * checks read the surface's arrays and banks directly, so they pin the storage layout as well as
 * the getters. The storage tests write a surface to bytes, damage or shorten those bytes, and read
 * them back. Surfaces made inside a test, unlike the fixture's own, have to be released there.
 */
#include <gtest/gtest.h>

#include <climits>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/bank.h"
#include "core/bankstream.h"
#include "graphics/graphicsdoubles.h"
#include "graphics/material.h"
#include "graphics/surface.h"
#include "graphics/surfacefixture.h"
#include "graphics/vertex.h"
#include "support/vec3expect.h"

using namespace Orvane;

namespace
{
    using SurfaceModel = SurfaceFixture;

    // The tolerance is one byte step, because colours are stored as bytes: 0.2 * 255 is exactly
    // 51, but 0.5 * 255 is 127.5 and cannot come back unchanged.
    void ExpectColor(const Vec4& c, float r, float g, float b, float a)
    {
        EXPECT_NEAR(c.x, r, 1.0f / 255.0f);
        EXPECT_NEAR(c.y, g, 1.0f / 255.0f);
        EXPECT_NEAR(c.z, b, 1.0f / 255.0f);
        EXPECT_NEAR(c.w, a, 1.0f / 255.0f);
    }

    // A material with nothing behind it: only its reference count matters here.
    class BareMaterial : public Material
    {
    public:
        // The copy test expects a surface and its copy to point at the same material, so nothing
        // here relies on this result.
        Asset* Copy() override { return nullptr; }
    };

    // Passes a zero normal, zero texture coordinates and opaque white, which are the defaults, so
    // a point added to a new surface creates no optional array. Returns the index of the new
    // vertex, starting at 0.
    int AddPoint(Surface* s, float x, float y = 0.0f, float z = 0.0f)
    {
        return s->AddVertex(x, y, z, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    }
}

// Without an index array GetIndiceVertex returns 0 instead of ending the program. With no vertices
// UpdateAABB has nothing to measure and must leave the box as it was, which is why a recognisable
// minimum is put there first.
TEST_F(SurfaceModel, EmptySurfaceCountsNothingAndReadsDefaults)
{
    EXPECT_EQ(surface->GetClass(), Object::SurfaceClass);
    EXPECT_EQ(surface->GetClassName(), "Surface");
    EXPECT_EQ(surface->CountVertices(), 0);
    EXPECT_EQ(surface->CountIndices(), 0);
    EXPECT_EQ(surface->CountTriangles(), 0);
    EXPECT_EQ(surface->CountPrimitives(), 0);
    EXPECT_EQ(surface->GetIndiceVertex(0), 0);
    surface->aabb.min = Vec3(1, 2, 3);
    surface->UpdateAABB();
    ExpectVec3(surface->GetAABB().min, 1, 2, 3);
}

TEST_F(SurfaceModel, PrimitiveCountsFollowTheDrawMode)
{
    for (int i = 0; i < 4; ++i) AddPoint(surface, float(i));
    for (int i = 0; i < 12; ++i) surface->AddIndice(i % 4);
    struct Case
    {
        int mode, perprimitive, primitives, triangles;
    };
    // The twelve indices divide evenly by 3, 2, 1 and 4, giving 4, 6, 12 and 3 primitives. Modes
    // 5, 6 and 9 have no indices per primitive, so CountPrimitives must give 0 there rather than
    // divide by zero. Triangles are counted in mode 1 alone, even though twelve indices would make
    // four in the other modes too.
    const std::vector<Case> cases = {{1, 3, 4, 4}, {2, 2, 6, 0}, {3, 1, 12, 0}, {4, 4, 3, 0},
                                     {5, 0, 0, 0}, {6, 0, 0, 0}, {9, 0, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("draw mode " + std::to_string(c.mode));
        surface->drawmode = c.mode;
        EXPECT_EQ(surface->CountIndicesPerPrimitive(), c.perprimitive);
        EXPECT_EQ(surface->CountPrimitives(), c.primitives);
        EXPECT_EQ(surface->CountTriangles(), c.triangles);
    }
}

TEST_F(SurfaceModel, OptionalArraysAppearWithTheFirstNonDefaultValue)
{
    AddPoint(surface, 1, 2, 3);
    EXPECT_NE(surface->positions, nullptr);
    EXPECT_EQ(surface->normals, nullptr);
    EXPECT_EQ(surface->texcoords[0], nullptr);
    EXPECT_EQ(surface->colors, nullptr);
    // Writing a default value to an array that does not exist must not create it; otherwise plain
    // surfaces would carry arrays full of zeros.
    surface->SetVertexNormal(0, 0, 0, 0);
    surface->SetVertexTangent(0, 0, 0, 0);
    surface->SetVertexTexCoords(0, 0, 0, 2);
    EXPECT_EQ(surface->normals, nullptr);
    EXPECT_EQ(surface->tangents, nullptr);
    EXPECT_EQ(surface->texcoords[2], nullptr);

    // The normal and the first texture coordinates are not defaults, so both arrays appear now,
    // one vertex late. Vertex 0 has to be filled in with zeros, or the new data would land in its
    // place. The second coordinate pair is zero, so set 1 stays absent.
    surface->AddVertex(4, 5, 6, 0, 1, 0, 0.5f, 0.25f, 0, 0, 1, 1, 1, 1);
    ASSERT_NE(surface->normals, nullptr);
    ASSERT_NE(surface->texcoords[0], nullptr);
    EXPECT_EQ(surface->texcoords[1], nullptr);
    ExpectVec3(surface->GetVertexNormal(0), 0, 0, 0);
    ExpectVec3(surface->GetVertexNormal(1), 0, 1, 0);
    EXPECT_FLOAT_EQ(surface->GetVertexTexCoords(1).y, 0.25f);
    ExpectVec3(surface->GetVertexPosition(1), 4, 5, 6);

    // Set 2 only through the setter; a vertex added afterwards still has one.
    surface->SetVertexTexCoords(1, 7, 8, 2);
    // AddVertex has no parameter for set 2, yet the append must still extend that array. Three
    // vertices with two floats apiece give the 24 bytes checked below.
    AddPoint(surface, 9);
    EXPECT_FLOAT_EQ(surface->GetVertexTexCoords(1, 2).x, 7.0f);
    EXPECT_FLOAT_EQ(surface->GetVertexTexCoords(2, 2).x, 0.0f);
    EXPECT_EQ(surface->texcoords[2]->bank->GetSize(), 3 * 8);
}

TEST_F(SurfaceModel, UncolouredVerticesReadBackOpaqueWhite)
{
    AddPoint(surface, 0);
    AddPoint(surface, 1);
    // The first coloured vertex creates the array, and the two earlier ones must then read as
    // white, the same as before it existed. Vertex 3 is added once the array is there and must
    // store white explicitly.
    surface->AddVertex(2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.2f, 0.4f, 0.6f, 0.8f);
    ExpectColor(surface->GetVertexColor(0), 1, 1, 1, 1);
    ExpectColor(surface->GetVertexColor(2), 0.2f, 0.4f, 0.6f, 0.8f);
    AddPoint(surface, 3);
    ExpectColor(surface->GetVertexColor(3), 1, 1, 1, 1);

    // The setter creates the array the same way.
    Surface* other = Surface::Create();
    AddPoint(other, 0);
    AddPoint(other, 1);
    other->SetVertexColor(1, 1, 0, 0, 0.5f);
    ExpectColor(other->GetVertexColor(0), 1, 1, 1, 1);
    // Alpha 0.5 becomes 127.5 and the setter drops the fraction, so it reads back as 127/255. This
    // is compared more tightly than ExpectColor would, since that would accept 128 as well.
    Vec4 red = other->GetVertexColor(1);
    EXPECT_FLOAT_EQ(red.x, 1.0f);
    EXPECT_FLOAT_EQ(red.y, 0.0f);
    EXPECT_FLOAT_EQ(red.w, 127.0f / 255.0f);
    other->Release();
}

TEST_F(SurfaceModel, ColourBytesClampWhenAddedAndWrapWhenSet)
{
    surface->AddVertex(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.5f, -1.0f, 0.5f, 2.0f);
    // Red, green and blue are stored inverted, as 255 minus the value, while alpha is stored
    // directly. The pointer is used again after SetVertexColor, which relies on the setter writing
    // into the existing buffer.
    const unsigned char* bytes = surface->colors->bank->GetBuffer();
    EXPECT_EQ(bytes[0], 0);     // 255 - clamp(382.5) = 0
    EXPECT_EQ(bytes[1], 255);   // 255 - clamp(-255) = 255
    EXPECT_EQ(bytes[2], 127);   // 255 - round(127.5) = 127
    EXPECT_EQ(bytes[3], 255);
    surface->SetVertexColor(0, 1.5f, 0, 1, 1);
    EXPECT_EQ(bytes[0], 129);   // 255 - 382.5 = -127.5 -> -127 -> low bits 129
    EXPECT_EQ(bytes[3], 255);
}

// AddTriangle returns a triangle number but AddIndice returns a position in the index list, so
// after two triangles the next result is 6. Corner 2 of triangle 1 is position 1 * 3 + 2 = 5, so
// the change made through SetTriangleVertex shows up in GetIndiceVertex(5).
TEST_F(SurfaceModel, TrianglesAndIndicesCountUp)
{
    for (int i = 0; i < 3; ++i) AddPoint(surface, float(i));
    EXPECT_EQ(surface->AddTriangle(0, 1, 2), 0);
    EXPECT_EQ(surface->AddTriangle(2, 0, 1), 1);
    EXPECT_EQ(surface->AddIndice(1), 6);
    EXPECT_EQ(surface->CountIndices(), 7);
    EXPECT_EQ(surface->GetTriangleVertex(1, 2), 1);
    surface->SetTriangleVertex(1, 2, 2);
    EXPECT_EQ(surface->GetIndiceVertex(5), 2);
}

TEST_F(SurfaceModel, IndicesGrowTo32BitsInsteadOfTruncating)
{
    // AddIndice refuses an index without a vertex, so 65537 vertices are needed to make 65536
    // valid. It is the first value that does not fit in 16 bits; 65535 still does, and the width
    // stays at 2 until then.
    for (int i = 0; i < 65537; ++i) AddPoint(surface, float(i));
    surface->AddTriangle(0, 1, 65535);
    EXPECT_EQ(surface->bytesperindex, 2);
    EXPECT_EQ(surface->indices->bank->GetSize(), 6);
    surface->AddIndice(65536);
    EXPECT_EQ(surface->bytesperindex, 4);
    EXPECT_EQ(surface->CountIndices(), 4);
    // Widening rewrites the three stored indices too: 3 * 2 = 6 bytes become 4 * 4 = 16, and the
    // old values must survive.
    EXPECT_EQ(surface->indices->bank->GetSize(), 16);
    const std::vector<int> expected = {0, 1, 65535, 65536};
    for (int m = 0; m < 4; ++m) EXPECT_EQ(surface->GetIndiceVertex(m), expected[size_t(m)]);

    // Writing in place grows a 16-bit surface too.
    Surface* other = Surface::Create();
    AddPoint(other, 0);
    other->AddTriangle(0, 0, 0);
    // Unlike AddIndice, this setter does not compare the value with the vertex count: the surface
    // has one vertex and 70000 is accepted. The neighbouring index must keep its value through the
    // widening.
    other->SetIndiceVertex(1, 70000);
    EXPECT_EQ(other->bytesperindex, 4);
    EXPECT_EQ(other->GetIndiceVertex(1), 70000);
    EXPECT_EQ(other->GetIndiceVertex(2), 0);
    other->Release();
}

TEST_F(SurfaceModel, BadIndexesEndTheProgramWithAMessage)
{
    AddPoint(surface, 0);
    AddPoint(surface, 1);
    AddPoint(surface, 2);
    surface->AddTriangle(0, 1, 2);
    struct Case
    {
        std::string name;
        std::function<void()> call;
        std::string message;
    };
    Surface* s = surface;
    // The surface has three vertices and three indices, so 3 is the first invalid position for
    // both. INT_MAX * 3 does not fit in an int, and that case must still end with the bank message
    // instead of wrapping to a valid offset. For the stored indice 9 the setter succeeds and it is
    // Optimize that stops.
    const std::vector<Case> cases = {
        {"indice = count", [s] { s->AddIndice(3); }, "Invalid vertex indice\\."},
        {"negative indice", [s] { s->AddIndice(-1); }, "Invalid vertex indice\\."},
        {"position past end", [s] { s->GetVertexPosition(3); }, "Illegal bank offset\\."},
        {"negative position", [s] { s->SetVertexPosition(-1, 0, 0, 0); }, "Illegal bank offset\\."},
        {"normal past end", [s] { s->SetVertexNormal(3, 0, 1, 0); }, "Illegal bank offset\\."},
        {"colour past end", [s] { s->SetVertexColor(7, 0.5f, 0.5f, 0.5f, 1.0f); }, "Illegal bank offset\\."},
        {"texcoord set 3", [s] { s->GetVertexTexCoords(0, 3); }, "Texture coordinate set out of range\\."},
        {"texcoord set -1", [s] { s->SetVertexTexCoords(0, 1, 1, -1); }, "Texture coordinate set out of range\\."},
        {"triangle past end", [s] { s->GetTriangleNormal(1); }, "Illegal bank offset\\."},
        {"corner past end", [s] { s->GetTriangleVertex(0, 3); }, "Illegal bank offset\\."},
        {"corner past int", [s] { s->SetTriangleVertex(INT_MAX, 0, 0); }, "Illegal bank offset\\."},
        {"stored indice past the vertices", [s] { s->SetIndiceVertex(0, 9); s->Optimize(0.0f); }, "Illegal bank offset\\."},
        {"bone slot 4", [s] { s->SetVertexBoneWeight(0, 4, 1.0f); }, "Bone slot out of range\\."},
        {"bone vertex past end", [s] { s->SetVertexBoneIndice(3, 0, 1); }, "Assert failed\\."},
        {"indice past end", [s] { s->GetIndiceVertex(3); }, "Illegal bank offset\\."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A death test runs the call in a child process, so changes made by a case, such as
        // storing indice 9, do not reach the surface used by the next one.
        EXPECT_DEATH(c.call(), c.message);
    }
    // Arrays a surface does not have read their defaults: no bank is read.
    ExpectVec3(surface->GetVertexNormal(3), 0, 0, 0);
    EXPECT_EQ(surface->GetVertexColor(7).w, 1.0f);
    // A zero normal for a missing array is dropped before the index matters, so vertex 5 is
    // accepted here. The non-zero normal in the table above needs the array and therefore fails on
    // its index.
    surface->SetVertexNormal(5, 0, 0, 0);
    EXPECT_EQ(surface->normals, nullptr);
    Surface* bare = Surface::Create();
    AddPoint(bare, 0);
    // Reading an index from a surface without indices gives 0, but writing one has nowhere to go
    // and ends the program.
    EXPECT_DEATH(bare->SetIndiceVertex(0, 0), "Indice array does not exist\\.");
    bare->Release();
}

TEST_F(SurfaceModel, BoundsFollowTheVertices)
{
    AddPoint(surface, 1, 2, 3);
    // Adding a vertex only marks the bounds as stale; the box is recomputed by UpdateAABB or,
    // further down, by Update.
    EXPECT_TRUE(surface->boundsstale);
    surface->UpdateAABB();
    EXPECT_FALSE(surface->boundsstale);
    EXPECT_FALSE(surface->ownerboundsflag);
    AddPoint(surface, 0.5f, 2.5f, 3);   // inside on no axis below, above on y
    EXPECT_TRUE(surface->boundsstale);
    surface->Update(false);
    // From (1, 2, 3) and (0.5, 2.5, 3), the second point lowers the minimum on x and raises the
    // maximum on y, so both ends must be updated. The centre is halfway: (0.5 + 1) / 2 = 0.75 and
    // (2 + 2.5) / 2 = 2.25.
    ExpectVec3(surface->GetAABB().min, 0.5f, 2, 3);
    ExpectVec3(surface->GetAABB().max, 1, 2.5f, 3);
    ExpectVec3(surface->GetAABB().center, 0.75f, 2.25f, 3);
    surface->SetVertexPosition(0, -1, -1, -1);
    // Moving an existing vertex must also mark the tangents as stale and set ownerboundsflag,
    // which was still false after the first append and UpdateAABB.
    EXPECT_TRUE(surface->boundsstale && surface->tangentsstale && surface->ownerboundsflag);
}

TEST_F(SurfaceModel, BoneDataIsStoredAsBytes)
{
    AddPoint(surface, 0);
    surface->SetVertexBoneWeight(0, 0, 0.0f);
    surface->SetVertexBoneIndice(0, 0, 0);
    EXPECT_EQ(surface->boneweights, nullptr);
    EXPECT_EQ(surface->boneindices, nullptr);
    surface->SetVertexBoneWeight(0, 1, 0.5f);
    surface->SetVertexBoneIndice(0, 1, 300);
    // Weights are rounded, so 127.5 is stored as 128, whereas the colour setter cuts the same
    // value to 127. Bone index 300 is clamped to 255 rather than wrapped to 44.
    EXPECT_FLOAT_EQ(surface->GetVertexBoneWeight(0, 1), 128.0f / 255.0f);
    EXPECT_EQ(surface->GetVertexBoneIndice(0, 1), 255);
    EXPECT_EQ(surface->GetVertexBoneIndice(0, 0), 0);
    AddPoint(surface, 1);
    EXPECT_EQ(surface->GetVertexBoneIndice(1, 1), 0);
}

TEST_F(SurfaceModel, CopyIsDeepAndSharesTheMaterial)
{
    Material* material = new BareMaterial();
    surface->SetMaterial(material);
    // One reference belongs to this test and one to the surface. The copy adds a third, releasing
    // the copy and clearing the surface's material each take one away, and the last is dropped at
    // the end.
    EXPECT_EQ(material->GetRefCount(), 2);
    surface->AddVertex(1, 2, 3, 0, 0, 1, 0.5f, 0.5f, 0.25f, 0.75f, 1, 0, 0, 1);
    AddPoint(surface, 4);
    AddPoint(surface, 5);
    surface->AddTriangle(0, 1, 2);
    surface->drawmode = Surface::Lines;
    surface->pointsize = 5;
    Surface* copy = surface->Copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetMaterial(), material);
    EXPECT_EQ(material->GetRefCount(), 3);
    EXPECT_EQ(copy->CountVertices(), 3);
    EXPECT_EQ(copy->CountIndices(), 3);
    EXPECT_EQ(copy->drawmode, Surface::Lines);
    // The point size is not carried over: the source has 5 and the copy has 1, although the draw
    // mode is copied.
    EXPECT_EQ(copy->pointsize, 1);
    ExpectVec3(copy->GetVertexNormal(0), 0, 0, 1);
    ExpectColor(copy->GetVertexColor(0), 1, 0, 0, 1);
    EXPECT_FLOAT_EQ(copy->GetVertexTexCoords(0, 1).y, 0.75f);
    copy->SetVertexPosition(0, 9, 9, 9);
    ExpectVec3(surface->GetVertexPosition(0), 1, 2, 3);
    copy->Release();
    EXPECT_EQ(material->GetRefCount(), 2);
    surface->SetMaterial(nullptr);
    EXPECT_EQ(material->GetRefCount(), 1);
    material->Release();
}

TEST_F(SurfaceModel, ClearEmptiesGeometryAndKeepsTheRest)
{
    surface->AddVertex(1, 2, 3, 0, 0, 1, 0.5f, 0.5f, 0, 0, 1, 0, 0, 1);
    surface->AddTriangle(0, 0, 0);
    surface->drawmode = Surface::Points;
    surface->Clear();
    EXPECT_EQ(surface->CountVertices(), 0);
    EXPECT_EQ(surface->CountIndices(), 0);
    // The position array object outlives Clear with no vertices in it, while the optional arrays
    // and the indices are gone. Code that tests positions for null therefore cannot tell whether a
    // surface is empty.
    EXPECT_NE(surface->positions, nullptr);
    EXPECT_EQ(surface->normals, nullptr);
    EXPECT_EQ(surface->colors, nullptr);
    EXPECT_EQ(surface->indices, nullptr);
    EXPECT_EQ(surface->drawmode, Surface::Points);
    EXPECT_EQ(AddPoint(surface, 7), 0);
}

// ---- storage ----

namespace
{
    // The serialized bytes of a surface.
    std::vector<unsigned char> SerializeSurface(Surface* s)
    {
        BankStream* stream = BankStream::Create(nullptr, true);
        s->Serialize(stream);
        Bank* bank = stream->GetBank();
        // The bytes are copied while the stream is still held, because the bank is reached through
        // it and no separate reference is taken here.
        std::vector<unsigned char> bytes(bank->GetBuffer(), bank->GetBuffer() + bank->GetSize());
        stream->Release();
        return bytes;
    }

    // A surface (new unless given) read from bytes.
    Surface* DeserializeSurface(const std::vector<unsigned char>& bytes, Surface* s = nullptr)
    {
        Bank* bank = Bank::Create(int(bytes.size()));
        // An empty vector may return a null data pointer, so the copy is skipped. The truncation
        // test reaches this with its cut at 0.
        if (!bytes.empty()) bank->PokeMem(0, bytes.data(), int(bytes.size()));
        BankStream* stream = BankStream::Create(bank, true);
        // The caller releases a surface created here. When one is passed in, the same pointer
        // comes back without an added reference.
        if (s == nullptr) s = Surface::Create();
        s->Deserialize(stream);
        stream->Release();
        return s;
    }
}

TEST_F(SurfaceModel, SerializationKeepsArraysAndTrianglesButNotBones)
{
    surface->AddVertex(1, 2, 3, 0, 1, 0, 0.5f, 0.25f, 0, 0, 0.2f, 0.4f, 0.6f, 1);
    AddPoint(surface, 4);
    AddPoint(surface, 5);
    surface->SetVertexTexCoords(2, 3, 4, 2);
    surface->SetVertexTangent(1, 1, 0, 0);
    surface->SetVertexBoneWeight(0, 0, 1.0f);
    surface->AddTriangle(0, 1, 2);
    surface->AddTriangle(2, 1, 0);

    Surface* back = DeserializeSurface(SerializeSurface(surface));
    EXPECT_EQ(back->CountVertices(), 3);
    ASSERT_EQ(back->CountIndices(), 6);
    for (int m = 0; m < 6; ++m) EXPECT_EQ(back->GetIndiceVertex(m), surface->GetIndiceVertex(m));
    ExpectVec3(back->GetVertexPosition(0), 1, 2, 3);
    ExpectVec3(back->GetVertexNormal(0), 0, 1, 0);
    ExpectVec3(back->GetVertexTangent(1), 1, 0, 0);
    ExpectColor(back->GetVertexColor(0), 0.2f, 0.4f, 0.6f, 1);
    EXPECT_FLOAT_EQ(back->GetVertexTexCoords(2, 2).y, 4.0f);
    EXPECT_EQ(back->boneweights, nullptr);

    // Reading into a surface that holds geometry replaces it.
    Surface* plain = Surface::Create();
    AddPoint(plain, 1);
    const std::vector<unsigned char> plainbytes = SerializeSurface(plain);
    // The stream holds positions only, so the normals that back still has from the first read must
    // disappear, not linger with a length for three vertices.
    DeserializeSurface(plainbytes, back);
    EXPECT_EQ(back->CountVertices(), 1);
    EXPECT_EQ(back->normals, nullptr);
    back->Release();

    // A surface without indices writes the marker 0 and reads back without any.
    Surface* plainback = DeserializeSurface(plainbytes);
    EXPECT_EQ(plainback->CountVertices(), 1);
    EXPECT_EQ(plainback->indices, nullptr);
    plain->Release();
    plainback->Release();
}

TEST_F(SurfaceModel, DamagedRecordsAreRefusedWithAnError)
{
    surface->AddVertex(1, 2, 3, 0, 1, 0, 0.5f, 0.25f, 0, 0, 0.2f, 0.4f, 0.6f, 1);
    AddPoint(surface, 4);
    AddPoint(surface, 5);
    surface->AddTriangle(0, 1, 2);
    const std::vector<unsigned char> good = SerializeSurface(surface);

    // Every truncation.
    for (size_t cut = 0; cut < good.size(); ++cut)
    {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        PrintCapture capture;
        Surface* back = DeserializeSurface(std::vector<unsigned char>(good.begin(), good.begin() + long(cut)));
        EXPECT_NE(capture.Errors(), "");
        EXPECT_EQ(back->CountVertices(), 0);
        EXPECT_EQ(back->CountIndices(), 0);
        back->Release();
    }

    // Field edits: offsets into the record written above (array count, then the
    // position record: attribute, components, type, size, 36 bytes, ...).
    auto poke = [&](size_t offset, int value) {
        // Starts from a fresh copy of the intact record, so a case has just one wrong field. The
        // position record begins at offset 4, which puts components at 8, type at 12 and size at
        // 16.
        std::vector<unsigned char> bytes = good;
        std::memcpy(&bytes[offset], &value, 4);
        return bytes;
    };
    // Counted back from the end, since the index record is written last: 18 bytes, with the width
    // at + 4 and the bank size at + 8. Another field written after the indices would shift these
    // offsets.
    const size_t indexrecord = good.size() - 4 - 4 - 4 - 6;   // marker, width, size, three 16-bit values
    struct Case
    {
        std::string name;
        std::vector<unsigned char> bytes;
    };
    // A position takes 12 bytes, so a size of 35 leaves a partial vertex. The sizes of 1 << 30
    // must be checked against what remains in the stream before anything is read.
    const std::vector<Case> cases = {
        {"array count -1", poke(0, -1)},
        {"array count 1000", poke(0, 1000)},
        {"position of 2 components", poke(8, 2)},
        {"position as bytes", poke(12, 2)},
        {"position size not whole vertices", poke(16, 35)},
        {"position size beyond the stream", poke(16, 1 << 30)},
        {"index width 3", poke(indexrecord + 4, 3)},
        {"index bank size beyond the stream", poke(indexrecord + 8, 1 << 30)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PrintCapture capture;
        Surface* back = DeserializeSurface(c.bytes);
        EXPECT_NE(capture.Errors(), "");
        // This also holds for the two index cases, where the vertex arrays come earlier in the
        // record and are intact: a bad index header discards them too.
        EXPECT_EQ(back->CountVertices(), 0);
        back->Release();
    }

    // Random damage: whatever is read back keeps the surface's invariants.
    std::mt19937 random(12345);
    // The generator has a fixed seed, so a failing round can be repeated. No error is demanded
    // here, because damage may hit only vertex values, or write back the byte that was already
    // there, and leave a readable record.
    for (int round = 0; round < 300; ++round)
    {
        std::vector<unsigned char> bytes = good;
        for (int flips = 1 + int(random() % 4); flips > 0; --flips)
            bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
        PrintCapture capture;
        Surface* back = DeserializeSurface(bytes);
        const int vertices = back->CountVertices();
        VertexArray* arrays[] = {back->normals, back->colors, back->binormals, back->tangents,
                                 back->texcoords[0], back->texcoords[1], back->texcoords[2]};
        // Bytes per vertex in the order of the arrays above: three floats are 12, a colour is 4
        // and two floats are 8. An array that was not read is null and is skipped.
        const int sizes[] = {12, 4, 12, 12, 8, 8, 8};
        for (int a = 0; a < 7; ++a)
        {
            if (arrays[a] == nullptr) continue;
            EXPECT_EQ(arrays[a]->bank->GetSize(), vertices * sizes[a]) << "round " << round;
        }
        // Drawing and Optimize use the indices to reach vertices, so an index at or past the count
        // must not survive reading. A refused record with no indices passes trivially.
        for (int m = 0; m < back->CountIndices(); ++m) EXPECT_LT(back->GetIndiceVertex(m), vertices);
        back->Release();
    }

    // An index beyond the vertices.
    std::vector<unsigned char> bytes = good;
    // The record ends with the 16-bit index 2, whose low byte comes first and so is second from
    // the end. Changing it to 9 points past the three vertices while the sizes stay correct, so
    // only a check of the values can catch it.
    bytes[bytes.size() - 2] = 9;
    PrintCapture capture;
    Surface* back = DeserializeSurface(bytes);
    EXPECT_NE(capture.Errors(), "");
    EXPECT_EQ(back->CountIndices(), 0);
    back->Release();
}

TEST(Vertex, OrderLooksAtEveryKeyButTheFrame)
{
    Vertex a(Vec3(0, 0, 0), Vec3(0, 1, 0), Vec2(0, 0), Vec2(0, 0), Vec4(1, 1, 1, 1));
    Vertex b = a;
    b.tangent = Vec3(1, 0, 0);
    b.index = 7;
    // Neither vertex orders before the other, which makes them equivalent to sorting or an ordered
    // container even though tangent and index differ. The second texture coordinate set does
    // count, as the next change shows.
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    b.texcoords[1] = Vec2(0, 0.5f);
    EXPECT_TRUE(a < b);
    // The greater bone index orders first.
    Vertex c = a;
    c.boneindices = iVec4(2, 0, 0, 0);
    EXPECT_TRUE(c < a);
    EXPECT_FALSE(a < c);
    // A default vertex is opaque with a zero normal, in line with the defaults a surface reports
    // for arrays it does not have.
    const Vertex plain;
    EXPECT_FLOAT_EQ(plain.color.w, 1.0f);
    EXPECT_FLOAT_EQ(plain.normal.y, 0.0f);
}
