/*
 * Keeps a mesh as parallel vertex arrays and an index array over byte banks, and edits, copies,
 * binds, stores and reloads them. The position bank's size is the vertex count. Other arrays
 * appear once a vertex needs a value other than the default, and getters return that default until
 * then. Position edits mark bounds and tangents stale, and Update rebuilds them. AddIndice needs
 * its vertex to exist already. Failed checks go to Debug::Error, and the lines after it rely on it
 * not returning; Deserialize instead prints, sets recordrefused and drops what it read.
 */
#include "graphics/surface.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "core/bank.h"
#include "core/debug.h"
#include "core/stream.h"
#include "core/system.h"
#include "graphics/graphicsdriver.h"
#include "graphics/indicearray.h"
#include "graphics/material.h"
#include "graphics/surfacearrays.h"
#include "graphics/texture.h"
#include "graphics/vertexarray.h"
#include "math/math.h"
#include "math/plane.h"

namespace Orvane
{
    namespace
    {
        using namespace SurfaceArrays;

        constexpr int MaxIndex16 = 0xFFFF;

        // The low eight bits of the integer part of a value, for any finite value
        // (SetVertexColor lets out-of-range colours wrap).
        unsigned char WrappedByte(double value)
        {
            // Infinity and NaN have no integer part to wrap, so they become 0.
            if (!std::isfinite(value)) return 0;
            // The fraction is cut off, and fmod keeps the sign, so a negative remainder is moved
            // up by 256. A red of 2.0 arrives as 255 - 510 = -255 and leaves as 1; a red of 0.5
            // arrives as 127.5 and leaves as 127.
            double whole = std::fmod(std::trunc(value), 256.0);
            if (whole < 0.0) whole += 256.0;
            return static_cast<unsigned char>(int(whole));
        }

        void FlagModified(VertexArray* array)
        {
            // Absent arrays are normal on a surface, so null is passed over.
            if (array != nullptr) array->Invalidate();
        }

        // Gate for the bone arrays: Invalidate, Upload, Enable and Disable touch them only when
        // this holds. A surface without a driver counts as not modern.
        bool ModernShaders(GraphicsDriver* driver) { return driver != nullptr && driver->shaderversion >= 400; }

        void CheckTexCoordSet(int set)
        {
            // Has to run before texcoords is indexed with the set.
            if (set < 0 || set >= Surface::TexCoordSets) Debug::Error("Texture coordinate set out of range.");
        }

        void CheckBoneSlot(int k)
        {
            // The slot selects one byte inside a vertex's record, so a slot out of range would
            // reach into another vertex or past the bank.
            if (k < 0 || k >= Surface::BoneSlots) Debug::Error("Bone slot out of range.");
        }

        // Compared exactly, because zero is what an absent array stands for; even a tiny value
        // counts as given. Negative zero compares equal to zero.
        bool IsZero3(float x, float y, float z) { return x == 0.0f && y == 0.0f && z == 0.0f; }

        // The bytes of a stream still to be read.
        int64_t Remaining(Stream* stream) { return int64_t(stream->GetSize()) - int64_t(stream->GetPos()); }

        // The field of an attribute location read from a stream (vertex arrays
        // a surface serializes); null for any other location.
        VertexArray** FieldOf(Surface& surface, int attribute)
        {
            switch (attribute)
            {
            case 0: return &surface.positions;
            case 1: return &surface.normals;
            case 2: return &surface.texcoords[0];
            case 3: return &surface.texcoords[1];
            case 4: return &surface.texcoords[2];
            case 5: return &surface.colors;
            case 6: return &surface.binormals;
            case 7: return &surface.tangents;
            default: return nullptr;
            }
        }

        // The entries follow the cases of FieldOf, attribute 0 to 7, so a location that has a
        // field also has a layout. ReadArrayRecord relies on that and does not test the result for
        // null.
        const Layout* LayoutOf(int attribute)
        {
            static const Layout* const layouts[] = {&Position, &Normal, &TexCoords0, &TexCoords1,
                                                    &TexCoords2, &Color, &Binormal, &Tangent};
            if (attribute < 0 || attribute > 7) return nullptr;
            return layouts[attribute];
        }

        // Index records: marker 0 none; 1 an index array without a record of its
        // own (older records); 2 bytes per index and the index bank follow.
        constexpr int NoIndices = 0;
        constexpr int EmptyIndices = 1;
        constexpr int IndexRecord = 2;
    }

    namespace SurfaceArrays
    {
        int RoundedByte(float c)
        {
            // The product is formed in double and then narrowed to float before rounding. 0.25
            // gives 63.75 and so 64; 2.0 gives 510 and is clamped to 255.
            const float scaled = float(double(c) * 255.0);
            if (!(scaled >= 0.0f)) return 0;   // negative or NaN
            const float rounded = Math::Clamp(Math::Round(scaled), 0.0f, 255.0f);
            return int(rounded);
        }

        unsigned char WeightByte(float weight)
        {
            // Negative and NaN weights become 0 and weights above 1 become 255. 0.75 gives 191.25,
            // is stored as 191 and reads back as about 0.749. Nothing here makes the weights of a
            // vertex add up to 1.
            const float scaled = weight * 255.0f;
            const float rounded = scaled >= 0.0f ? Math::Clamp(Math::Round(scaled), 0.0f, 255.0f) : 0.0f;
            return static_cast<unsigned char>(int(rounded));
        }

        const Layout& TexCoords(int set)
        {
            // Any set other than 1 or 2 gets the layout of set 0, so callers must pass a set that
            // has been checked.
            if (set == 1) return TexCoords1;
            if (set == 2) return TexCoords2;
            return TexCoords0;
        }

        VertexArray* Make(Surface& surface, const Layout& layout)
        {
            if (surface.driver == nullptr) Debug::Error("Surface has no graphics driver.");
            // The new array gets one zeroed record per existing vertex, so the position bank must
            // already have its final size. While the position array itself is being made,
            // surface.positions is still null, the count is 0 and the bank starts empty. The
            // caller stores the returned array in its field and thereby owns it.
            VertexArray* array = surface.driver->CreateVertexArray(layout.attribute, layout.type, layout.components);
            if (array == nullptr) Debug::Error("Failed to create vertex array.");
            if (array->bank == nullptr) array->bank = Bank::Create(0);
            array->bank->Resize(surface.CountVertices() * layout.bytes);
            // Zero is the default for every attribute except colour, whose alpha the callers set
            // to 255 themselves.
            array->bank->Clear();
            array->Invalidate();
            return array;
        }

        void DeleteVertexArrays(Surface& surface)
        {
            // Covers the bone and skinned arrays as well as the serialized ones. An array field
            // added to the surface belongs in this list, or Clear, CopyTo and Deserialize would
            // leave the old array in place.
            VertexArray** fields[] = {&surface.positions, &surface.normals, &surface.texcoords[0],
                                      &surface.texcoords[1], &surface.texcoords[2], &surface.colors,
                                      &surface.binormals, &surface.tangents, &surface.boneindices,
                                      &surface.boneweights, &surface.skinnedpositions, &surface.skinnednormals};
            for (VertexArray** field : fields)
            {
                // Deleting null does nothing, and each field is nulled afterwards, so this may run
                // twice.
                delete *field;
                *field = nullptr;
            }
        }

        void GrowZero(VertexArray* array, int vertices, int bytes)
        {
            // The old size is taken before the resize, because it marks where the new bytes begin.
            // Clearing them here means a new vertex does not depend on what Resize leaves there.
            // When the bank does not grow, nothing is cleared.
            const int old = array->bank->GetSize();
            array->bank->Resize(vertices * bytes);
            if (vertices * bytes > old) std::memset(array->bank->GetBuffer() + old, 0, size_t(vertices * bytes - old));
        }
    }

    // ---- creation and lifetime ----

    Surface* Surface::Create()
    {
        GraphicsDriver* current = GraphicsDriver::GetCurrent();
        if (current == nullptr) return nullptr;
        Surface* surface = current->CreateSurface();
        // Replaces the driver the constructor took from Peek with the one that made the surface.
        if (surface != nullptr) surface->driver = current;
        return surface;
    }

    Surface::Surface() : driver(GraphicsDriver::Peek()) { classid = SurfaceClass; }

    Surface::~Surface()
    {
        // Clear empties the position array but keeps the object, so it is deleted separately
        // below. SetMaterial(nullptr) gives back the reference to the material.
        Clear();
        SetMaterial(nullptr);
        delete positions;
        positions = nullptr;
    }

    int Surface::GetClass() { return SurfaceClass; }

    std::string Surface::GetClassName() { return "Surface"; }

    void Surface::SetLightmap(Texture* texture, int index)
    {
        if (index < 0 || index > 1) Debug::Error("Lightmap index out of range.");
        // Besides saving work, this keeps a texture whose last reference is held here from being
        // released just before it is referenced again.
        if (lightmaps[index] == texture) return;
        if (lightmaps[index] != nullptr) lightmaps[index]->Release();
        lightmaps[index] = texture;
        if (texture != nullptr) texture->AddRef();
    }

    AABB Surface::GetAABB() { return aabb; }

    Material* Surface::GetMaterial() { return material; }

    void Surface::SetMaterial(Material* newmaterial)
    {
        // The same guard as in SetLightmap: releasing first is harmless only when the two
        // materials differ.
        if (newmaterial == material) return;
        if (material != nullptr) material->Release();
        material = newmaterial;
        if (material != nullptr) material->AddRef();
    }

    void Surface::Clear()
    {
        SetLightmap(nullptr, 0);
        SetLightmap(nullptr, 1);
        // The position array survives with an empty bank, so AddVertex can go on filling the same
        // object. Its size of 0 makes the vertex count 0.
        if (positions != nullptr)
        {
            positions->bank->Resize(0);
            positions->Invalidate();
        }
        // Parked outside the field while DeleteVertexArrays runs, since that would delete it with
        // the others.
        VertexArray* keep = positions;
        positions = nullptr;
        DeleteVertexArrays(*this);
        positions = keep;
        delete indices;
        indices = nullptr;
        if (shape != nullptr) shape->Release();
        shape = nullptr;
    }

    // Makes the target an independent copy of the arrays and indices, while the material is shared
    // by reference. Lightmaps and skinned arrays are not copied. A source without a material
    // leaves the target's material in place.
    void Surface::CopyTo(Surface* target)
    {
        if (target == nullptr || target == this) return;
        // The target is meant to be empty; whatever it holds is replaced, not leaked.
        DeleteVertexArrays(*target);
        delete target->indices;
        target->indices = nullptr;
        target->driver = driver;
        if (material != nullptr) target->SetMaterial(material);
        target->aabb = aabb;
        target->drawmode = drawmode;
        // The stale marks travel with the data, so a copy of an edited surface still gets its
        // bounds and tangents rebuilt by Update.
        target->boundsstale = boundsstale;
        target->tangentsstale = tangentsstale;
        // Must match the copied index bank, because the width decides how its bytes are read.
        target->bytesperindex = bytesperindex;
        auto copy = [](VertexArray* array) { return array != nullptr ? array->Copy() : nullptr; };
        target->positions = copy(positions);
        target->normals = copy(normals);
        for (int set = 0; set < TexCoordSets; ++set) target->texcoords[set] = copy(texcoords[set]);
        target->colors = copy(colors);
        target->tangents = copy(tangents);
        target->binormals = copy(binormals);
        target->boneweights = copy(boneweights);
        target->boneindices = copy(boneindices);
        target->indices = indices != nullptr ? indices->Copy() : nullptr;
    }

    // ---- counting ----

    int Surface::CountVertices()
    {
        // No separate count is stored: resizing the position bank is what changes the number of
        // vertices. A surface without positions has none.
        if (positions == nullptr || positions->bank == nullptr) return 0;
        return positions->bank->GetSize() / Position.bytes;
    }

    int Surface::CountIndices()
    {
        if (indices == nullptr || indices->bank == nullptr) return 0;
        // Guards the division below; any other width means the bank cannot be interpreted.
        if (bytesperindex != 2 && bytesperindex != 4) return 0;
        return indices->bank->GetSize() / bytesperindex;
    }

    // Other draw modes answer 0, even when their index count would divide by three.
    int Surface::CountTriangles() { return drawmode == Triangles ? CountIndices() / 3 : 0; }

    int Surface::CountIndicesPerPrimitive()
    {
        switch (drawmode)
        {
        case Triangles: return 3;
        case Lines: return 2;
        case Points: return 1;
        case Quads: return 4;
        default: return 0;
        }
    }

    int Surface::CountPrimitives()
    {
        const int per = CountIndicesPerPrimitive();
        // Leftover indices that do not fill a primitive are not counted: 10 indices drawn as quads
        // give 2. An unknown draw mode gives 0.
        return per == 0 ? 0 : CountIndices() / per;
    }

    // ---- building ----

    int Surface::AddVertex(const Vec3& position, const Vec3& normal, const Vec2& texcoords0, const Vec2& texcoords1,
                           const Vec4& color)
    {
        return AddVertex(position.x, position.y, position.z, normal.x, normal.y, normal.z, texcoords0.x, texcoords0.y,
                         texcoords1.x, texcoords1.y, color.x, color.y, color.z, color.w);
    }

    int Surface::AddVertex(float x, float y, float z, float nx, float ny, float nz, float u0, float v0, float u1,
                           float v1, float r, float g, float b, float a)
    {
        const int n = CountVertices();
        // Keeps (n + 1) * Position.bytes, computed in int below, from overflowing.
        if (n >= INT_MAX / Position.bytes - 1) Debug::Error("Too many vertices.");
        // Flags the arrays that exist already; arrays created further down are flagged by Make.
        Invalidate();
        ownerboundsflag = true;

        if (positions == nullptr) positions = Make(*this, Position);
        // Positions grow first. From here on CountVertices is n + 1, so every array Make creates
        // below already has room for the new vertex.
        positions->bank->Resize((n + 1) * Position.bytes);
        const float p[3] = {x, y, z};
        WriteFloats(positions, n, 3, p);

        // A vertex inside the current box cannot change it, so the bounds go stale only when the
        // box is still unset or is exceeded.
        if (n == 0 || x < aabb.min.x || y < aabb.min.y || z < aabb.min.z || x > aabb.max.x || y > aabb.max.y ||
            z > aabb.max.z)
            boundsstale = true;
        tangentsstale = true;

        // Arrays AddVertex has no value for grow with their default.
        if (binormals != nullptr) GrowZero(binormals, n + 1, Binormal.bytes);
        if (tangents != nullptr) GrowZero(tangents, n + 1, Tangent.bytes);
        if (boneindices != nullptr) GrowZero(boneindices, n + 1, BoneIndices.bytes);
        if (boneweights != nullptr) GrowZero(boneweights, n + 1, BoneWeights.bytes);
        if (texcoords[2] != nullptr) GrowZero(texcoords[2], n + 1, TexCoords2.bytes);

        // Surfaces without normals stay without the array. Once a non-zero normal arrives, earlier
        // vertices keep the zeros from Make, and from then on even zero normals must be written so
        // the lengths stay equal.
        if (!IsZero3(nx, ny, nz) || normals != nullptr)
        {
            if (normals == nullptr) normals = Make(*this, Normal);
            normals->bank->Resize((n + 1) * Normal.bytes);
            const float values[3] = {nx, ny, nz};
            WriteFloats(normals, n, 3, values);
        }

        const float uv[2][2] = {{u0, v0}, {u1, v1}};
        // The sets are independent, so one may exist without the other. Both are sized with
        // TexCoords0.bytes, which requires their layouts to be equally large.
        for (int set = 0; set < 2; ++set)
        {
            if (uv[set][0] == 0.0f && uv[set][1] == 0.0f && texcoords[set] == nullptr) continue;
            if (texcoords[set] == nullptr) texcoords[set] = Make(*this, TexCoords(set));
            texcoords[set]->bank->Resize((n + 1) * TexCoords0.bytes);
            WriteFloats(texcoords[set], n, 2, uv[set]);
        }

        // Opaque white is the default that GetVertexColor reports without an array, so it alone
        // does not create one.
        if (!(r == 1.0f && g == 1.0f && b == 1.0f && a == 1.0f) || colors != nullptr)
        {
            if (colors == nullptr)
            {
                colors = Make(*this, Color);
                // Vertices added before the first colour are opaque white.
                for (int i = 0; i < n; ++i) Bytes(colors, i)[3] = 255;
            }
            colors->bank->Resize((n + 1) * Color.bytes);
            // Red, green and blue are stored inverted, alpha is not: opaque white is 0, 0, 0, 255.
            // Out-of-range values are clamped here, while SetVertexColor wraps them.
            unsigned char* bytes = Bytes(colors, n);
            bytes[0] = static_cast<unsigned char>(255 - RoundedByte(r));
            bytes[1] = static_cast<unsigned char>(255 - RoundedByte(g));
            bytes[2] = static_cast<unsigned char>(255 - RoundedByte(b));
            bytes[3] = static_cast<unsigned char>(RoundedByte(a));
        }

        // The shape was built from the old vertices. It is dropped here, and Update creates a new
        // one.
        if (shape != nullptr) shape->Release();
        shape = nullptr;
        return n;
    }

    int Surface::AddTriangle(int a, int b, int c)
    {
        AddIndice(a);
        AddIndice(b);
        AddIndice(c);
        // Index of the new triangle: with 9 indices after the call, 9 / 3 - 1 = 2. In a draw mode
        // other than Triangles the count is 0 and the result is -1.
        return CountTriangles() - 1;
    }

    // Rewrites every 16-bit index of the array as a 32-bit one, in place.
    static void WidenIndices(Surface& surface)
    {
        // Taken before the bank grows and before bytesperindex changes, because CountIndices
        // divides one by the other.
        const int count = surface.CountIndices();
        Bank* bank = surface.indices->bank;
        bank->Resize(count * 4);
        unsigned char* data = bank->GetBuffer();
        // Runs from last to first because wide index m covers the bytes of narrow indices 2m and
        // 2m + 1, which must have been read by then. With three indices, index 2 moves from byte 4
        // to byte 8, then index 1 from byte 2 to byte 4, and index 0 stays at byte 0.
        for (int m = count - 1; m >= 0; --m)
        {
            uint16_t narrow;
            std::memcpy(&narrow, data + size_t(m) * 2u, 2);
            const uint32_t wide = narrow;
            std::memcpy(data + size_t(m) * 4u, &wide, 4);
        }
        // Set only after all values are converted; from here on CountIndices gives the same count
        // with the new width.
        surface.bytesperindex = 4;
        surface.indices->Invalidate();
    }

    int Surface::AddIndice(int v)
    {
        // The vertex must already exist. On a surface without vertices every index is refused.
        if (v < 0 || v > CountVertices() - 1) Debug::Error("Invalid vertex indice.");
        const int m = CountIndices();
        if (indices == nullptr)
        {
            if (driver == nullptr) Debug::Error("Surface has no graphics driver.");
            indices = driver->CreateIndiceArray(1, 4);
            if (indices == nullptr) Debug::Error("Failed to create indice array.");
            if (indices->bank == nullptr) indices->bank = Bank::Create(0);
        }
        if (bytesperindex != 2 && bytesperindex != 4) Debug::Error("Invalid bytes per indice value.");
        indices->Invalidate();
        // Widening keeps the number of indices, so m still names the next position. It comes
        // before the size check and the resize because both use the width. Vertex 65535 still fits
        // in two bytes; 65536 triggers the change.
        if (v > MaxIndex16 && bytesperindex == 2) WidenIndices(*this);
        // Computed in 64 bits, because the byte count can pass the int range before the index
        // count does.
        if (int64_t(m + 1) * bytesperindex > INT_MAX) Debug::Error("Too many indices.");
        indices->bank->Resize((m + 1) * bytesperindex);
        unsigned char* at = indices->bank->GetBuffer() + size_t(m) * size_t(bytesperindex);
        if (bytesperindex == 2)
        {
            const uint16_t value = uint16_t(v);
            std::memcpy(at, &value, 2);
        }
        else
        {
            const uint32_t value = uint32_t(v);
            std::memcpy(at, &value, 4);
        }
        if (shape != nullptr) shape->Release();
        shape = nullptr;
        return m;
    }

    int Surface::GetIndiceVertex(int n)
    {
        // Without an index array the answer is 0 rather than an error.
        if (indices == nullptr) return 0;
        if (bytesperindex != 2 && bytesperindex != 4)
        {
            Debug::Error("Invalid bytes per indice value.");
        }
        // The whole index must lie inside the bank: with 2 bytes each and a bank of 12 bytes, n
        // may run from 0 to 5.
        if (n < 0 || int64_t(n + 1) * bytesperindex > int64_t(indices->bank->GetSize()))
            Debug::Error("Illegal bank offset.");
        const unsigned char* at = indices->bank->GetBuffer() + size_t(n) * size_t(bytesperindex);
        if (bytesperindex == 2)
        {
            uint16_t value;
            // The bank is plain bytes, so values go through memcpy rather than through a cast
            // pointer.
            std::memcpy(&value, at, 2);
            return int(value);
        }
        uint32_t value;
        std::memcpy(&value, at, 4);
        return int(value);
    }

    void Surface::SetIndiceVertex(int n, int v)
    {
        if (indices == nullptr) Debug::Error("Indice array does not exist.");
        if (bytesperindex != 2 && bytesperindex != 4) Debug::Error("Invalid bytes per indice value.");
        if (v < 0) Debug::Error("Invalid vertex indice.");
        indices->Invalidate();
        // A 16-bit surface grows instead of storing a truncated index.
        if (v > MaxIndex16 && bytesperindex == 2) WidenIndices(*this);
        // Checked after the possible widening, so that the width and the bank size belong
        // together.
        if (n < 0 || int64_t(n + 1) * bytesperindex > int64_t(indices->bank->GetSize()))
            Debug::Error("Illegal bank offset.");
        unsigned char* at = indices->bank->GetBuffer() + size_t(n) * size_t(bytesperindex);
        if (bytesperindex == 2)
        {
            const uint16_t value = uint16_t(v);
            std::memcpy(at, &value, 2);
            return;
        }
        const uint32_t value = uint32_t(v);
        std::memcpy(at, &value, 4);
    }

    // Corner k of triangle t is index 3t + k, whatever the draw mode; the
    // index bank refuses a position outside it, and one past int as well.
    static int CornerIndex(int t, int k)
    {
        // Formed in 64 bits so that a large t is caught rather than wrapped: triangle 800000000
        // would start at index 2400000000, which is past INT_MAX.
        const int64_t n = int64_t(t) * 3 + int64_t(k);
        if (n < 0 || n > INT_MAX) Debug::Error("Illegal bank offset.");
        return int(n);
    }

    int Surface::GetTriangleVertex(int t, int k)
    {
        return GetIndiceVertex(CornerIndex(t, k));
    }

    void Surface::SetTriangleVertex(int t, int k, int v) { SetIndiceVertex(CornerIndex(t, k), v); }

    Vec3 Surface::GetTriangleNormal(int t)
    {
        // Uses the stored positions, not the skinned ones, and works the normal out anew on each
        // call.
        const Vec3 p0 = GetVertexPosition(GetTriangleVertex(t, 0));
        const Vec3 p1 = GetVertexPosition(GetTriangleVertex(t, 1));
        const Vec3 p2 = GetVertexPosition(GetTriangleVertex(t, 2));
        return Orvane::Plane(p0, p1, p2).GetNormal();
    }

    // ---- one vertex ----

    // A vertex past the arrays is an offset outside their banks.
    static void CheckVertex(Surface& surface, int i)
    {
        // The count is 0 when there is no position array, so this check also keeps callers from
        // reading through a null one.
        if (i < 0 || i >= surface.CountVertices()) Debug::Error("Illegal bank offset.");
    }

    void Surface::SetVertexPosition(int i, const Vec3& position)
    {
        SetVertexPosition(i, position.x, position.y, position.z);
    }

    void Surface::SetVertexPosition(int i, float x, float y, float z)
    {
        CheckVertex(*this, i);
        // A moved vertex may have been the one that set the box, so the bounds go stale without
        // any comparison. AddVertex can compare first because it only ever extends the box.
        ownerboundsflag = true;
        boundsstale = true;
        tangentsstale = true;
        const float p[3] = {x, y, z};
        WriteFloats(positions, i, 3, p);
        positions->Invalidate();
        if (shape != nullptr) shape->Release();
        shape = nullptr;
    }

    void Surface::SetVertexNormal(int i, const Vec3& normal) { SetVertexNormal(i, normal.x, normal.y, normal.z); }

    void Surface::SetVertexNormal(int i, float x, float y, float z)
    {
        // Zero is what GetVertexNormal returns without an array, so there is nothing to store.
        // Tangents and binormals follow the same rule.
        if (normals == nullptr && IsZero3(x, y, z)) return;
        CheckVertex(*this, i);
        // Make gives the other vertices zero normals, so the array is complete from the start.
        if (normals == nullptr) normals = Make(*this, Normal);
        const float values[3] = {x, y, z};
        WriteFloats(normals, i, 3, values);
        normals->Invalidate();
    }

    void Surface::SetVertexTexCoords(int i, const Vec2& coords, int set)
    {
        SetVertexTexCoords(i, coords.x, coords.y, set);
    }

    void Surface::SetVertexTexCoords(int i, float u, float v, int set)
    {
        CheckTexCoordSet(set);
        // Marked even when a zero pair is then dropped below, and whichever set is given.
        tangentsstale = true;
        // A reference to the field, so that an array made below is stored on the surface.
        VertexArray*& array = texcoords[set];
        if (array == nullptr && u == 0.0f && v == 0.0f) return;
        CheckVertex(*this, i);
        if (array == nullptr) array = Make(*this, TexCoords(set));
        const float values[2] = {u, v};
        WriteFloats(array, i, 2, values);
        array->Invalidate();
    }

    void Surface::SetVertexTangent(int i, float x, float y, float z)
    {
        if (tangents == nullptr && IsZero3(x, y, z)) return;
        CheckVertex(*this, i);
        if (tangents == nullptr) tangents = Make(*this, Tangent);
        const float values[3] = {x, y, z};
        WriteFloats(tangents, i, 3, values);
        tangents->Invalidate();
    }

    void Surface::SetVertexBinormal(int i, float x, float y, float z)
    {
        if (binormals == nullptr && IsZero3(x, y, z)) return;
        CheckVertex(*this, i);
        if (binormals == nullptr) binormals = Make(*this, Binormal);
        const float values[3] = {x, y, z};
        WriteFloats(binormals, i, 3, values);
        binormals->Invalidate();
    }

    void Surface::SetVertexColor(int i, const Vec4& color) { SetVertexColor(i, color.x, color.y, color.z, color.w); }

    void Surface::SetVertexColor(int i, float r, float g, float b, float a)
    {
        // Opaque white is already the answer without an array.
        if (colors == nullptr && r == 1.0f && g == 1.0f && b == 1.0f && a == 1.0f) return;
        CheckVertex(*this, i);
        if (colors == nullptr)
        {
            colors = Make(*this, Color);
            const int count = CountVertices();
            // Make leaves zeros, which mean white with alpha 0 because only red, green and blue
            // are inverted. Setting alpha to 255 keeps the other vertices opaque.
            for (int v = 0; v < count; ++v) Bytes(colors, v)[3] = 255;
        }
        unsigned char* bytes = Bytes(colors, i);
        // Wraps instead of clamping: a red of 1.5 gives -127.5, which is stored as 129 and reads
        // back as about 0.49. Within 0 to 1 nothing wraps, but the fraction is cut off rather than
        // rounded.
        bytes[0] = WrappedByte(255.0 - 255.0 * double(r));
        bytes[1] = WrappedByte(255.0 - 255.0 * double(g));
        bytes[2] = WrappedByte(255.0 - 255.0 * double(b));
        bytes[3] = WrappedByte(255.0 * double(a));
        colors->Invalidate();
    }

    void Surface::SetVertexBoneWeight(int v, int k, float weight)
    {
        Debug::Assert(v >= 0 && v < CountVertices());
        CheckBoneSlot(k);
        // A zero weight needs no array. The first other weight creates one in which every
        // remaining slot is 0. Enable also takes the presence of this array as the sign of a
        // skinned surface.
        if (boneweights == nullptr && weight == 0.0f) return;
        if (boneweights == nullptr) boneweights = Make(*this, BoneWeights);
        Bytes(boneweights, v)[k] = WeightByte(weight);
        boneweights->Invalidate();
    }

    void Surface::SetVertexBoneIndice(int v, int k, int bone)
    {
        Debug::Assert(v >= 0 && v < CountVertices());
        CheckBoneSlot(k);
        if (boneindices == nullptr && bone == 0) return;
        if (boneindices == nullptr) boneindices = Make(*this, BoneIndices);
        // One byte per slot, so bone numbers are clamped to 0 to 255; bone 300 would be stored as
        // 255.
        Bytes(boneindices, v)[k] = static_cast<unsigned char>(bone < 0 ? 0 : (bone > 255 ? 255 : bone));
        boneindices->Invalidate();
    }

    Vec3 Surface::GetVertexPosition(int i)
    {
        CheckVertex(*this, i);
        float p[3];
        ReadFloats(positions, i, 3, p);
        return Vec3(p[0], p[1], p[2]);
    }

    Vec3 Surface::GetVertexTransformedPosition(int i)
    {
        CheckVertex(*this, i);
        // The skinned array may be missing, or shorter than the surface, since AddVertex does not
        // grow it. In both cases the stored position is returned.
        if (skinnedpositions == nullptr || skinnedpositions->bank->GetSize() < (i + 1) * Position.bytes)
            return GetVertexPosition(i);
        float p[3];
        ReadFloats(skinnedpositions, i, 3, p);
        return Vec3(p[0], p[1], p[2]);
    }

    static Vec3 ReadVec3(Surface& surface, VertexArray* array, int i)
    {
        // An absent array reads as zero for any index; the index is checked only when there is
        // something to read.
        if (array == nullptr) return Vec3(0.0f, 0.0f, 0.0f);
        CheckVertex(surface, i);
        float p[3];
        ReadFloats(array, i, 3, p);
        return Vec3(p[0], p[1], p[2]);
    }

    Vec3 Surface::GetVertexNormal(int i) { return ReadVec3(*this, normals, i); }

    Vec3 Surface::GetVertexBinormal(int i) { return ReadVec3(*this, binormals, i); }

    Vec3 Surface::GetVertexTangent(int i) { return ReadVec3(*this, tangents, i); }

    Vec2 Surface::GetVertexTexCoords(int i, int set)
    {
        CheckTexCoordSet(set);
        if (texcoords[set] == nullptr) return Vec2(0.0f, 0.0f);
        CheckVertex(*this, i);
        float uv[2];
        ReadFloats(texcoords[set], i, 2, uv);
        return Vec2(uv[0], uv[1]);
    }

    Vec4 Surface::GetVertexColor(int i)
    {
        // Has to agree with the value the setters treat as not worth an array.
        if (colors == nullptr) return Vec4(1.0f, 1.0f, 1.0f, 1.0f);
        CheckVertex(*this, i);
        const unsigned char* bytes = Bytes(colors, i);
        // Undoes the inversion of red, green and blue: a stored 191 reads as 1 - 191 / 255, about
        // 0.25. Alpha is read directly.
        return Vec4(1.0f - float(bytes[0]) / 255.0f, 1.0f - float(bytes[1]) / 255.0f, 1.0f - float(bytes[2]) / 255.0f,
                    float(bytes[3]) / 255.0f);
    }

    int Surface::GetVertexBoneIndice(int v, int k)
    {
        CheckBoneSlot(k);
        if (boneindices == nullptr) return 0;
        CheckVertex(*this, v);
        return Bytes(boneindices, v)[k];
    }

    float Surface::GetVertexBoneWeight(int v, int k)
    {
        CheckBoneSlot(k);
        if (boneweights == nullptr) return 0.0f;
        CheckVertex(*this, v);
        // Inverse of WeightByte, exact to one step of 1/255.
        return float(Bytes(boneweights, v)[k]) / 255.0f;
    }

    // ---- bounds and derived data ----

    void Surface::UpdateAABB()
    {
        const int count = CountVertices();
        for (int i = 0; i < count; ++i)
        {
            float p[3];
            ReadFloats(positions, i, 3, p);
            // The first vertex starts the box, so the previous bounds have no influence. Without
            // vertices the old corners stay, yet the marks below are still cleared.
            if (i == 0)
            {
                aabb.min = Vec3(p[0], p[1], p[2]);
                aabb.max = aabb.min;
                continue;
            }
            aabb.min.x = std::min(aabb.min.x, p[0]);
            aabb.min.y = std::min(aabb.min.y, p[1]);
            aabb.min.z = std::min(aabb.min.z, p[2]);
            aabb.max.x = std::max(aabb.max.x, p[0]);
            aabb.max.y = std::max(aabb.max.y, p[1]);
            aabb.max.z = std::max(aabb.max.z, p[2]);
        }
        // Called once both corners are final, since they were written directly into the box.
        aabb.Update();
        ownerboundsflag = false;
        boundsstale = false;
    }

    void Surface::Update(bool force)
    {
        // Bounds and tangents are rebuilt only when stale or forced, but the shape is replaced on
        // every call, so calling this without need still costs a new shape.
        if (force || boundsstale) UpdateAABB();
        if (force || tangentsstale) UpdateTangentsAndBinormals();
        if (shape != nullptr) shape->Release();
        // Cleared before CreateShape runs, so the released shape cannot be reached through the
        // field meanwhile.
        shape = nullptr;
        shape = CreateShape(false);
    }

    void Surface::Refresh() {}

    // ---- GPU side ----

    void Surface::Invalidate()
    {
        // Marks the arrays as modified without uploading anything. The skinned arrays are not
        // included here or in Upload.
        VertexArray* arrays[] = {positions, normals, texcoords[0], texcoords[1], texcoords[2],
                                 colors, binormals, tangents};
        for (VertexArray* array : arrays) FlagModified(array);
        if (indices != nullptr) indices->Invalidate();
        if (!ModernShaders(driver)) return;
        FlagModified(boneweights);
        FlagModified(boneindices);
    }

    void Surface::Upload()
    {
        VertexArray* arrays[] = {positions, normals, texcoords[0], texcoords[1], texcoords[2],
                                 colors, binormals, tangents};
        for (VertexArray* array : arrays)
            if (array != nullptr) array->Upload();
        if (indices != nullptr) indices->Upload();
        // The same gate as in Invalidate, so bone arrays are uploaded exactly where they are
        // flagged.
        if (!ModernShaders(driver)) return;
        if (boneweights != nullptr) boneweights->Upload();
        if (boneindices != nullptr) boneindices->Upload();
    }

    void Surface::Enable(int flags, int shaderindex)
    {
        // Variants are 0 for plain, 1 for shadow, 2 for skinned and 3 for a skinned shadow. Having
        // bone weights is what makes a surface skinned here, even if the driver then does not bind
        // them.
        int variant = boneweights != nullptr ? 2 : 0;
        if ((flags & ShadowFlag) != 0) variant += 1;
        if (material != nullptr) material->Enable(variant, shaderindex);
        if (lightmaps[0] != nullptr) lightmaps[0]->Bind(Texture::Lightmap);
        if (lightmaps[1] != nullptr) lightmaps[1]->Bind(Texture::Lightmap + 1);
        VertexArray* arrays[] = {positions, normals, texcoords[0], texcoords[1], texcoords[2],
                                 colors, tangents, binormals};
        for (VertexArray* array : arrays)
            if (array != nullptr) array->Enable();
        if (indices != nullptr) indices->Enable();
        // Index and vertex arrays are bound by now, so returning here skips just the bone arrays.
        if (!ModernShaders(driver)) return;
        if (boneindices != nullptr) boneindices->Enable();
        if (boneweights != nullptr) boneweights->Enable();
    }

    void Surface::Disable()
    {
        if (material != nullptr) material->Disable();
        VertexArray* arrays[] = {positions, normals, texcoords[0], texcoords[1], texcoords[2],
                                 colors, tangents, binormals};
        for (VertexArray* array : arrays)
            if (array != nullptr) array->Disable();
        // Wrapped in a condition instead of returning early, because the index array still has to
        // be disabled afterwards.
        if (ModernShaders(driver))
        {
            if (boneindices != nullptr) boneindices->Disable();
            if (boneweights != nullptr) boneweights->Disable();
        }
        if (indices != nullptr) indices->Disable();
    }

    // ---- storage ----

    void Surface::Serialize(Stream* stream)
    {
        if (stream == nullptr) return;
        // Bone and skinned arrays are not stored. The order is free for the reader, which places
        // each array by its attribute.
        VertexArray* arrays[] = {positions, normals, colors, binormals, tangents,
                                 texcoords[0], texcoords[1], texcoords[2]};
        int count = 0;
        for (VertexArray* array : arrays)
            if (array != nullptr) ++count;
        // The count comes first because absent arrays leave no trace in the record. At most eight
        // can be written, the limit Deserialize accepts.
        stream->WriteInt(count);
        for (VertexArray* array : arrays)
            if (array != nullptr) array->Write(stream);
        if (indices == nullptr)
        {
            // The marker is written even without indices, as the reader always expects one after
            // the arrays.
            stream->WriteInt(NoIndices);
            return;
        }
        // The index array keeps no record of its own; without this the
        // triangles would be lost on the way.
        stream->WriteInt(IndexRecord);
        stream->WriteInt(bytesperindex);
        // ReadIndexRecord expects the size in bytes here, followed by the bytes themselves.
        indices->bank->Serialize(stream);
    }

    // Reads one vertex-array record into the surface. False (after an
    // "Error: " line) when the record is unusable.
    static bool ReadArrayRecord(Surface& surface, Stream* stream)
    {
        // An array record starts with 16 bytes, the last four of them the size of its data.
        if (Remaining(stream) < 16)
        {
            System::Print("Error: Surface record is truncated.");
            return false;
        }
        const int start = stream->GetPos();
        // Looks ahead at the size at offset 12 and then returns to the start, since array->Read
        // reads the whole record. A size of 36 needs 52 bytes left in the stream.
        stream->Seek(start + 12);
        const int size = stream->ReadInt();
        stream->Seek(start);
        if (size < 0 || int64_t(size) > Remaining(stream) - 16)
        {
            System::Print("Error: Surface record is truncated.");
            return false;
        }
        // The zeros are placeholders; attribute, type and components are looked at only after
        // Read.
        VertexArray* array = surface.driver->CreateVertexArray(0, 0, 0);
        if (array == nullptr)
        {
            System::Print("Error: Failed to create vertex array.");
            return false;
        }
        array->Read(stream);
        VertexArray** field = FieldOf(surface, array->attribute);
        if (field == nullptr)
        {
            // Arrays a surface does not keep are passed over.
            delete array;
            // Counts as success: the stream already stands behind the record, so the next one can
            // be read.
            return true;
        }
        const Layout* layout = LayoutOf(array->attribute);
        // A missing bank becomes -1 and is refused by the same test as a size that is no whole
        // number of vertices.
        const int bytes = array->bank != nullptr ? array->bank->GetSize() : -1;
        // A field that is already filled means the attribute occurs twice in the record. Type and
        // components must match the layout, because the rest of the class reads the bytes by that
        // layout.
        if (*field != nullptr || array->type != layout->type || array->components != layout->components ||
            bytes < 0 || bytes % layout->bytes != 0)
        {
            System::Print("Error: Invalid vertex array in surface record.");
            delete array;
            return false;
        }
        *field = array;
        return true;
    }

    static bool ReadIndexRecord(Surface& surface, Stream* stream)
    {
        if (Remaining(stream) < 8)
        {
            System::Print("Error: Surface record is truncated.");
            return false;
        }
        // The counterpart of what Serialize writes after IndexRecord: the width, the size in
        // bytes, then the data.
        const int width = stream->ReadInt();
        const int size = stream->ReadInt();
        if (width != 2 && width != 4)
        {
            System::Print("Error: Invalid bytes per indice value in surface record.");
            return false;
        }
        // The size is checked against the stream before the bank is resized, so a damaged value
        // cannot cause a huge allocation.
        if (size < 0 || int64_t(size) > Remaining(stream) || size % width != 0)
        {
            System::Print("Error: Surface record is truncated.");
            return false;
        }
        // Set before the indices are checked, because CountIndices and GetIndiceVertex both depend
        // on the width.
        surface.bytesperindex = width;
        surface.indices->bank->Resize(size);
        if (size > 0 && stream->Read(surface.indices->bank->GetBuffer(), size) != size)
        {
            System::Print("Error: Surface record is truncated.");
            return false;
        }
        const int count = surface.CountIndices();
        // Usable because the vertex arrays come before the indices in the record and are already
        // in place.
        const int vertices = surface.CountVertices();
        for (int m = 0; m < count; ++m)
        {
            if (surface.GetIndiceVertex(m) < vertices) continue;
            System::Print("Error: Surface record has an index beyond its vertices.");
            return false;
        }
        surface.indices->Invalidate();
        return true;
    }

    void Surface::Deserialize(Stream* stream)
    {
        if (stream == nullptr) return;
        if (driver == nullptr)
        {
            System::Print("Error: Surface has no graphics driver.");
            // Nothing has been read at this point, so the stream is still at the start of the
            // record.
            stream->recordrefused = true;
            return;
        }
        // Reading replaces whatever the surface held.
        DeleteVertexArrays(*this);
        delete indices;
        indices = nullptr;
        // The starting width, which stays in force when the record gives none of its own.
        bytesperindex = 2;
        // From here on each step runs only while good holds, so the first failure skips the rest
        // and ends in the clean-up at the bottom.
        bool good = Remaining(stream) >= 4;
        if (!good) System::Print("Error: Surface record is truncated.");
        const int count = good ? stream->ReadInt() : 0;
        // One array for each of the eight attributes a surface stores.
        if (good && (count < 0 || count > 8))
        {
            System::Print("Error: Invalid vertex array count in surface record.");
            good = false;
        }
        for (int n = 0; good && n < count; ++n) good = ReadArrayRecord(*this, stream);
        if (good)
        {
            // Every attribute must describe the same vertices as the positions.
            const int vertices = CountVertices();
            // Same order as the layouts below. Without positions the count is 0, so any other
            // array that holds data is refused.
            VertexArray* arrays[] = {normals, colors, binormals, tangents, texcoords[0], texcoords[1], texcoords[2]};
            const Layout* layouts[] = {&Normal, &Color, &Binormal, &Tangent, &TexCoords0, &TexCoords1, &TexCoords2};
            for (int a = 0; good && a < 7; ++a)
            {
                if (arrays[a] == nullptr || arrays[a]->bank->GetSize() == vertices * layouts[a]->bytes) continue;
                System::Print("Error: Vertex arrays of surface record differ in length.");
                good = false;
            }
        }
        int marker = NoIndices;
        if (good && Remaining(stream) < 4)
        {
            System::Print("Error: Surface record is truncated.");
            good = false;
        }
        // Read only after the arrays have been accepted; until then the marker stands for no
        // indices.
        if (good) marker = stream->ReadInt();
        if (good && marker != NoIndices)
        {
            // Created empty and with a bank, because ReadIndexRecord resizes that bank without
            // testing it.
            if (indices == nullptr) indices = driver->CreateIndiceArray(0, 0);
            if (indices != nullptr && indices->bank == nullptr) indices->bank = Bank::Create(0);
            if (indices == nullptr) good = false;
            // Only IndexRecord carries a width and a bank. Every other non-zero marker is left to
            // the index array's own Read.
            if (good && marker == IndexRecord) good = ReadIndexRecord(*this, stream);
            else if (good) indices->Read(stream);
        }
        if (good)
        {
            // Flags what was just read as modified, so that it counts as new data for the upload.
            Invalidate();
            return;
        }
        // Nothing half-read stays behind, and the records after this one
        // cannot be found.
        stream->recordrefused = true;
        // Frees the arrays accepted before the failure too, and the index state returns to what it
        // was before reading began.
        DeleteVertexArrays(*this);
        delete indices;
        indices = nullptr;
        bytesperindex = 2;
    }
}
