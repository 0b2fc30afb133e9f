// The whole-mesh operations of Surface: normals, tangent frames, flipping,
// welding and splitting vertices, moving the mesh, generating texture
// coordinates and the skinning palette. They read and write the array banks
// directly (one pass each) but keep the accessors' rules: arrays appear only
// for non-default values, edits flag the arrays and drop the collision shape.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/debug.h"
#include "graphics/graphicsdriver.h"
#include "graphics/indicearray.h"
#include "graphics/surface.h"
#include "graphics/surfacearrays.h"
#include "graphics/vertexarray.h"
#include "math/math.h"
#include "math/transform.h"

namespace Orvane
{
    namespace
    {
        using namespace SurfaceArrays;

        struct F3
        {
            float x = 0.0f, y = 0.0f, z = 0.0f;
        };
        // Arrays of F3 are handed to the banks as plain floats.
        static_assert(sizeof(F3) == 12, "F3 must be three packed floats");

        F3 Sub(const F3& a, const F3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

        F3 Cross(const F3& a, const F3& b)
        {
            return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        }

        float Dot(const F3& a, const F3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

        // As Vec3::Normalize: a zero vector stays as it is.
        F3 Normalize(const F3& v)
        {
            const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            if (length == 0.0f) return v;
            return {v.x / length, v.y / length, v.z / length};
        }

        float Distance(const F3& a, const F3& b)
        {
            const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
            return std::sqrt(dx * dx + dy * dy + dz * dz);
        }

        // The unit normal of the plane through three points, as Plane builds it.
        F3 TriangleNormal(const F3& p0, const F3& p1, const F3& p2)
        {
            return Normalize(Cross(Sub(p2, p1), Sub(p0, p1)));
        }

        F3 ReadF3(VertexArray* array, int i)
        {
            F3 v;
            if (array != nullptr) ReadFloats(array, i, 3, &v.x);
            return v;
        }

        // One whole vertex, as the rebuilding operations carry it.
        struct Record
        {
            F3 position, normal, binormal, tangent;
            float uv[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
            float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            int bones[4] = {0, 0, 0, 0};
            int index = 0;
        };

        Record ReadRecord(Surface& s, int v, bool bones)
        {
            Record r;
            ReadFloats(s.positions, v, 3, &r.position.x);
            if (s.normals != nullptr) ReadFloats(s.normals, v, 3, &r.normal.x);
            for (int set = 0; set < 2; ++set)
                if (s.texcoords[set] != nullptr) ReadFloats(s.texcoords[set], v, 2, r.uv[set]);
            if (s.colors != nullptr)
            {
                const unsigned char* c = Bytes(s.colors, v);
                for (int k = 0; k < 3; ++k) r.color[k] = 1.0f - float(c[k]) / 255.0f;
                r.color[3] = float(c[3]) / 255.0f;
            }
            if (!bones) return r;
            for (int k = 0; k < 4; ++k)
            {
                if (s.boneweights != nullptr) r.weights[k] = float(Bytes(s.boneweights, v)[k]) / 255.0f;
                if (s.boneindices != nullptr) r.bones[k] = Bytes(s.boneindices, v)[k];
            }
            return r;
        }

        // Replaces every vertex array with the given vertices (the index array
        // is left alone).
        void Rebuild(Surface& s, const std::vector<Record>& records, bool frames)
        {
            DeleteVertexArrays(s);
            for (const Record& r : records)
            {
                const int v = s.AddVertex(r.position.x, r.position.y, r.position.z, r.normal.x, r.normal.y, r.normal.z,
                                          r.uv[0][0], r.uv[0][1], r.uv[1][0], r.uv[1][1], r.color[0], r.color[1],
                                          r.color[2], r.color[3]);
                if (frames)
                {
                    s.SetVertexTangent(v, r.tangent.x, r.tangent.y, r.tangent.z);
                    s.SetVertexBinormal(v, r.binormal.x, r.binormal.y, r.binormal.z);
                }
                for (int k = 0; k < 4; ++k)
                {
                    if (!(r.weights[k] > 0.0f)) continue;
                    s.SetVertexBoneWeight(v, k, r.weights[k]);
                    s.SetVertexBoneIndice(v, k, r.bones[k]);
                }
            }
        }

        // Writes one float attribute of every vertex (values holds CountVertices
        // elements), creating the array only when some value differs from zero
        // (as the setters would).
        void WriteAll(Surface& s, VertexArray*& array, const Layout& layout, const float* values)
        {
            const size_t floats = size_t(s.CountVertices()) * size_t(layout.components);
            if (array == nullptr)
            {
                bool any = false;
                for (size_t k = 0; k < floats && !any; ++k) any = values[k] != 0.0f;
                if (!any) return;
                array = Make(s, layout);
            }
            if (floats > 0) std::memcpy(array->bank->GetBuffer(), values, floats * 4u);
            array->Invalidate();
        }

        // The floats of an array's bank, or null without the array.
        const float* FloatData(VertexArray* array)
        {
            if (array == nullptr || array->bank->GetSize() == 0) return nullptr;
            return reinterpret_cast<const float*>(array->bank->GetBuffer());
        }

        F3 At(const float* values, int i)
        {
            const float* v = values + size_t(i) * 3u;
            return {v[0], v[1], v[2]};
        }

        // Every index of the surface at once (the count is CountIndices). An
        // owner that filled the arrays itself may have broken the rule that
        // indices name existing vertices; nothing reads past the arrays then.
        std::vector<int> ReadIndices(Surface& s)
        {
            const int count = s.CountIndices();
            const int vertices = s.CountVertices();
            std::vector<int> values(size_t(count), 0);
            if (count == 0) return values;
            const unsigned char* data = s.indices->bank->GetBuffer();
            for (int m = 0; m < count; ++m)
            {
                if (s.bytesperindex == 2)
                {
                    uint16_t v;
                    std::memcpy(&v, data + size_t(m) * 2u, 2);
                    values[size_t(m)] = int(v);
                    continue;
                }
                uint32_t v;
                std::memcpy(&v, data + size_t(m) * 4u, 4);
                values[size_t(m)] = int(v);
            }
            // A vertex past the arrays is an offset outside their banks.
            for (int v : values)
                if (v < 0 || v >= vertices) Debug::Error("Illegal bank offset.");
            return values;
        }

        // Every index of the surface as stored (the count is CountIndices),
        // each checked once to name an existing vertex, as ReadIndices does.
        class IndexView
        {
        public:
            explicit IndexView(Surface& s)
                : data(s.CountIndices() > 0 ? s.indices->bank->GetBuffer() : nullptr), wide(s.bytesperindex != 2)
            {
                const size_t count = size_t(s.CountIndices());
                const unsigned vertices = unsigned(s.CountVertices());
                for (size_t m = 0; m < count; ++m)
                    if (unsigned((*this)[m]) >= vertices) Debug::Error("Illegal bank offset.");
            }

            int operator[](size_t m) const
            {
                if (!wide)
                {
                    uint16_t v;
                    std::memcpy(&v, data + m * 2u, 2);
                    return int(v);
                }
                uint32_t v;
                std::memcpy(&v, data + m * 4u, 4);
                return int(v);
            }

        private:
            const unsigned char* data;
            bool wide;
        };

        // Index m as stored (the count and width already checked).
        int IndexAt(Surface& s, int m)
        {
            const unsigned char* at = s.indices->bank->GetBuffer() + size_t(m) * size_t(s.bytesperindex);
            if (s.bytesperindex == 2)
            {
                uint16_t v;
                std::memcpy(&v, at, 2);
                return int(v);
            }
            uint32_t v;
            std::memcpy(&v, at, 4);
            return int(v);
        }

        // Writes index m in place; a value too wide for 16-bit indices goes
        // through SetIndiceVertex, which widens the whole array first.
        void StoreIndex(Surface& s, int m, int v)
        {
            if (s.bytesperindex == 2 && v > 0xFFFF)
            {
                s.SetIndiceVertex(m, v);
                return;
            }
            unsigned char* at = s.indices->bank->GetBuffer() + size_t(m) * size_t(s.bytesperindex);
            if (s.bytesperindex == 2)
            {
                const uint16_t value = uint16_t(v);
                std::memcpy(at, &value, 2);
                return;
            }
            const uint32_t value = uint32_t(v);
            std::memcpy(at, &value, 4);
        }

        void DropShape(Surface& s)
        {
            if (s.shape != nullptr) s.shape->Release();
            s.shape = nullptr;
        }

        // One welded vertex as the rebuild writes it: position, normal,
        // texture coordinates 0 and 1 and colour, then the bone data.
        struct WeldedVertex
        {
            float values[14];
            float weights[4];
            int bones[4];
        };

        // A new array for `count` vertices through the surface's driver, its
        // first `filled` vertices holding the attribute's default.
        VertexArray* MakeFor(Surface& s, const Layout& layout, int count, int filled)
        {
            if (s.driver == nullptr) Debug::Error("Surface has no graphics driver.");
            VertexArray* array = s.driver->CreateVertexArray(layout.attribute, layout.type, layout.components);
            if (array == nullptr) Debug::Error("Failed to create vertex array.");
            if (array->bank == nullptr) array->bank = Bank::Create(0);
            array->bank->Resize(count * layout.bytes);
            unsigned char* data = array->bank->GetBuffer();
            if (filled > 0) std::memset(data, 0, size_t(filled) * size_t(layout.bytes));
            if (layout.attribute == Color.attribute)
                for (int v = 0; v < filled; ++v) data[size_t(v) * 4u + 3u] = 255;   // opaque white
            array->Invalidate();
            return array;
        }

        // An array of the surface that a rebuild of `count` vertices may write
        // again in place: taken out of its field (so that deleting the others
        // leaves it) when it has the layout's shape and room for them.
        VertexArray* TakeReusable(VertexArray*& field, const Layout& layout, int count)
        {
            VertexArray* array = field;
            if (array == nullptr || array->bank == nullptr || array->attribute != layout.attribute ||
                array->type != layout.type || array->components != layout.components ||
                array->bank->GetSize() / layout.bytes < count)
                return nullptr;
            field = nullptr;
            return array;
        }

        // Arrays of the old vertices kept for the tangent frames that follow a
        // rebuild: their memory is already the process's, where a new array of
        // that size would be fresh pages, each costing a fault when first touched.
        struct SpareFrames
        {
            VertexArray* tangents = nullptr;
            VertexArray* binormals = nullptr;

            // The array for a frame attribute, as Make gives it: sized to the
            // vertices and zero-filled.
            VertexArray* Take(Surface& s, VertexArray*& spare, const Layout& layout)
            {
                VertexArray* array = spare;
                spare = nullptr;
                if (array == nullptr) return Make(s, layout);
                array->bank->Resize(s.CountVertices() * layout.bytes);
                array->bank->Clear();
                array->Invalidate();
                return array;
            }

            ~SpareFrames()
            {
                delete tangents;
                delete binormals;
            }
        };

        // One attribute array as a rebuild writes it: absent until the first
        // vertex that needs it, then holding defaults before that vertex. An
        // array reused in place is written at every vertex (defaults until it
        // is needed) and dropped at the end if no vertex needed it.
        struct Output
        {
            VertexArray* array = nullptr;
            bool needed = false;

            // Whether vertex v gets the values: true once needed; an array
            // not yet needed is made here, or gets the default at v when reused.
            template <typename Default>
            bool Write(Surface& s, const Layout& layout, int count, int v, bool needs, Default fill)
            {
                if (!needed && needs)
                {
                    needed = true;
                    if (array == nullptr) array = MakeFor(s, layout, count, v);
                }
                if (needed) return true;
                if (array != nullptr) fill(Bytes(array, v, layout));
                return false;
            }

            VertexArray* Finish(int count, const Layout& layout)
            {
                if (!needed)
                {
                    delete array;
                    return nullptr;
                }
                if (array->bank->GetSize() != count * layout.bytes)
                {
                    array->bank->Resize(count * layout.bytes);
                    array->Invalidate();
                }
                return array;
            }

            static unsigned char* Bytes(VertexArray* array, int v, const Layout& layout)
            {
                return array->bank->GetBuffer() + size_t(v) * size_t(layout.bytes);
            }
        };

        // Puts `count` vertices from `make`(index, vertex) in place of every
        // vertex array (the indices stay), with what a rebuild through
        // AddVertex and the bone setters leaves: an optional array appears
        // with the first vertex that needs it and holds defaults before it.
        // The new arrays are written whole, once, where the setters would
        // grow every array a vertex at a time. With `inplace` the surface's
        // own arrays are written again where they fit: `make`(v) must then
        // read no vertex below v, which holds vertex v of the result once
        // written.
        template <typename Make> void RebuildWith(Surface& s, int count, Make make, bool inplace)
        {
            if (count == 0)
            {
                DeleteVertexArrays(s);
                return;
            }
            if (count - 1 >= INT_MAX / Position.bytes - 1) Debug::Error("Too many vertices.");
            Output positions, normals, uv[2], colors, weights, bones;
            if (inplace)
            {
                positions.array = TakeReusable(s.positions, Position, count);
                normals.array = TakeReusable(s.normals, Normal, count);
                for (int set = 0; set < 2; ++set) uv[set].array = TakeReusable(s.texcoords[set], TexCoords(set), count);
                colors.array = TakeReusable(s.colors, Color, count);
                weights.array = TakeReusable(s.boneweights, BoneWeights, count);
                bones.array = TakeReusable(s.boneindices, BoneIndices, count);
            }
            auto zero = [](size_t bytes) { return [bytes](unsigned char* at) { std::memset(at, 0, bytes); }; };
            auto white = [](unsigned char* at) {
                const unsigned char opaque[4] = {0, 0, 0, 255};
                std::memcpy(at, opaque, 4);
            };
            WeldedVertex w;
            for (int v = 0; v < count; ++v)
            {
                make(v, w);
                const float* x = w.values;
                positions.Write(s, Position, count, v, true, zero(12));
                WriteFloats(positions.array, v, 3, x);
                if (normals.Write(s, Normal, count, v, !(x[3] == 0.0f && x[4] == 0.0f && x[5] == 0.0f), zero(12)))
                    WriteFloats(normals.array, v, 3, x + 3);
                for (int set = 0; set < 2; ++set)
                {
                    const float* t = x + 6 + set * 2;
                    if (uv[set].Write(s, TexCoords(set), count, v, !(t[0] == 0.0f && t[1] == 0.0f), zero(8)))
                        WriteFloats(uv[set].array, v, 2, t);
                }
                const float* c = x + 10;
                if (colors.Write(s, Color, count, v, !(c[0] == 1.0f && c[1] == 1.0f && c[2] == 1.0f && c[3] == 1.0f),
                                 white))
                {
                    unsigned char* bytes = Bytes(colors.array, v);
                    for (int k = 0; k < 3; ++k) bytes[k] = static_cast<unsigned char>(255 - RoundedByte(c[k]));
                    bytes[3] = static_cast<unsigned char>(RoundedByte(c[3]));
                }
                // A slot carries its weight and bone only with a weight above 0.
                unsigned char weightbytes[4] = {0, 0, 0, 0}, bonebytes[4] = {0, 0, 0, 0};
                bool weighted = false, boned = false;
                for (int k = 0; k < 4; ++k)
                {
                    if (!(w.weights[k] > 0.0f)) continue;
                    weighted = true;
                    boned = boned || w.bones[k] != 0;
                    weightbytes[k] = WeightByte(w.weights[k]);
                    bonebytes[k] = static_cast<unsigned char>(std::min(std::max(w.bones[k], 0), 255));
                }
                if (weights.Write(s, BoneWeights, count, v, weighted, zero(4)))
                    std::memcpy(Bytes(weights.array, v), weightbytes, 4);
                if (bones.Write(s, BoneIndices, count, v, boned, zero(4)))
                    std::memcpy(Bytes(bones.array, v), bonebytes, 4);
            }
            // The old arrays go once read (those taken out above are the outputs).
            DeleteVertexArrays(s);
            s.positions = positions.Finish(count, Position);
            s.normals = normals.Finish(count, Normal);
            s.texcoords[0] = uv[0].Finish(count, TexCoords(0));
            s.texcoords[1] = uv[1].Finish(count, TexCoords(1));
            s.colors = colors.Finish(count, Color);
            s.boneweights = weights.Finish(count, BoneWeights);
            s.boneindices = bones.Finish(count, BoneIndices);
            for (VertexArray* array : {s.positions, s.normals, s.texcoords[0], s.texcoords[1], s.colors, s.boneweights,
                                       s.boneindices})
                if (array != nullptr) array->Invalidate();
            s.ownerboundsflag = true;
            s.boundsstale = true;
            s.tangentsstale = true;
            s.Invalidate();
            DropShape(s);
        }

        // ---- grouping of near-equal points without a pairwise search ----

        uint32_t Bits(float value)
        {
            if (value == 0.0f) value = 0.0f;   // -0 and 0 are one key
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            return bits;
        }

        struct CellKey
        {
            int64_t x, y, z;
            bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
        };

        struct CellHash
        {
            size_t operator()(const CellKey& k) const
            {
                uint64_t h = uint64_t(k.x) * 0x9E3779B97F4A7C15ull;
                h ^= uint64_t(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
                h ^= uint64_t(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
                return size_t(h ^ (h >> 29));
            }
        };

        // Cells of twice the reach (`size`) holding the keys (ids) made so far. A
        // query visits the eight cells that can hold a point within reach and
        // offers their keys in the order they were made, so a point joins the
        // oldest key within reach: with keys about a reach apart a cell holds
        // only a few, which keeps the whole grouping linear. A reach of zero or
        // less groups exact equals only.
        class PointGrid
        {
        public:
            explicit PointGrid(float size) : size(size), cellsize(size * 2.0f) {}

            template <typename Accept> int Find(const F3& p, Accept accept) const
            {
                if (!(size > 0.0f))
                {
                    auto it = exact.find(ExactKey(p));
                    if (it == exact.end()) return -1;
                    for (int id : it->second)
                        if (accept(id)) return id;
                    return -1;
                }
                // Cells are twice the reach, so on each axis only the nearer
                // neighbour can hold a point within reach.
                int64_t from[3], to[3];
                const float v[3] = {p.x, p.y, p.z};
                for (int a = 0; a < 3; ++a)
                {
                    const double scaled = double(v[a]) / double(cellsize);
                    from[a] = to[a] = Axis(v[a]);
                    if (!(scaled == scaled)) continue;
                    if (scaled - std::floor(scaled) < 0.5)
                        from[a] -= 1;
                    else
                        to[a] += 1;
                }
                int best = -1;
                for (int64_t x = from[0]; x <= to[0]; ++x)
                    for (int64_t y = from[1]; y <= to[1]; ++y)
                        for (int64_t z = from[2]; z <= to[2]; ++z)
                        {
                            auto it = cells.find(CellKey{x, y, z});
                            if (it == cells.end()) continue;
                            for (int id : it->second)
                            {
                                if (best >= 0 && id >= best) break;   // ids rise within a cell
                                if (accept(id)) best = id;
                            }
                        }
                return best;
            }

            void Insert(const F3& p, int id)
            {
                if (!(size > 0.0f))
                    exact[ExactKey(p)].push_back(id);
                else
                    cells[Cell(p)].push_back(id);
            }

        private:
            float size;
            float cellsize;
            std::unordered_map<CellKey, std::vector<int>, CellHash> cells;
            std::unordered_map<CellKey, std::vector<int>, CellHash> exact;

            static CellKey ExactKey(const F3& p) { return {Bits(p.x), Bits(p.y), Bits(p.z)}; }

            int64_t Axis(float v) const
            {
                const double cell = std::floor(double(v) / double(cellsize));
                if (!(cell == cell)) return INT64_MIN;   // NaN: a cell of its own
                const double limit = 4.0e18;
                if (cell > limit) return int64_t(limit);
                if (cell < -limit) return -int64_t(limit);
                return int64_t(cell);
            }

            CellKey Cell(const F3& p) const { return {Axis(p.x), Axis(p.y), Axis(p.z)}; }
        };

        // Groups positions: two are one when closer than the tolerance (the
        // earliest group in reach wins); with no tolerance only equal ones are.
        class PositionGroups
        {
        public:
            explicit PositionGroups(float tolerance) : tolerance(tolerance), grid(tolerance) {}

            int Group(const F3& p)
            {
                const int found = grid.Find(p, [&](int id) {
                    if (!(tolerance > 0.0f)) return true;
                    return Distance(keys[size_t(id)], p) < tolerance;
                });
                if (found >= 0) return found;
                const int id = int(keys.size());
                keys.push_back(p);
                grid.Insert(p, id);
                return id;
            }

            int Count() const { return int(keys.size()); }

        private:
            float tolerance;
            PointGrid grid;
            std::vector<F3> keys;
        };

        float Distance3(const float* a, const float* b)
        {
            const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
            return std::sqrt(dx * dx + dy * dy + dz * dz);
        }

        float Distance2(const float* a, const float* b)
        {
            const float du = b[0] - a[0], dv = b[1] - a[1];
            return std::sqrt(du * du + dv * dv);
        }

        float Distance4(const float* a, const float* b)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += (b[k] - a[k]) * (b[k] - a[k]);
            return std::sqrt(sum);
        }

        // ---- welding ----

        // What the weld compares of a vertex: position, normal and texture
        // coordinates 0 and 1 as floats; colour and bone data as the bytes the
        // arrays hold, since equal bytes are the only way to equal values.
        struct WeldKey
        {
            float values[10];
            unsigned char bytes[12];   // colour, bone weights, bone indices

            const unsigned char* Color() const { return bytes; }
            const unsigned char* Weights() const { return bytes + 4; }
            const unsigned char* Bones() const { return bytes + 8; }
        };

        // The values of colour and weight bytes as the accessors give them.
        struct ByteValues
        {
            float inverse[256];   // colour red, green and blue: 1 - byte / 255
            float direct[256];    // colour alpha and bone weights: byte / 255

            ByteValues()
            {
                for (int b = 0; b < 256; ++b)
                {
                    inverse[b] = 1.0f - float(b) / 255.0f;
                    direct[b] = float(b) / 255.0f;
                }
            }

            void Color(const unsigned char* bytes, float* out) const
            {
                for (int k = 0; k < 3; ++k) out[k] = inverse[bytes[k]];
                out[3] = direct[bytes[3]];
            }
        };

        // Reads weld keys straight from a surface's arrays; absent arrays give
        // the attribute's default.
        class WeldReader
        {
        public:
            explicit WeldReader(Surface& s)
                : positions(Data(s.positions)), normals(Data(s.normals)),
                  uv{Data(s.texcoords[0]), Data(s.texcoords[1])}, colors(Data(s.colors)),
                  weights(Data(s.boneweights)), bones(Data(s.boneindices))
            {
            }

            WeldKey Read(int v) const
            {
                WeldKey key;
                const size_t i = size_t(v);
                std::memcpy(key.values, positions + i * 12u, 12);
                Copy(key.values + 3, normals, i, 12);
                Copy(key.values + 6, uv[0], i, 8);
                Copy(key.values + 8, uv[1], i, 8);
                static const unsigned char white[4] = {0, 0, 0, 255};
                std::memcpy(key.bytes, colors != nullptr ? colors + i * 4u : white, 4);
                Copy(key.bytes + 4, weights, i, 4);
                Copy(key.bytes + 8, bones, i, 4);
                return key;
            }

        private:
            const unsigned char* positions;
            const unsigned char* normals;
            const unsigned char* uv[2];
            const unsigned char* colors;
            const unsigned char* weights;
            const unsigned char* bones;

            static const unsigned char* Data(VertexArray* array)
            {
                return array != nullptr ? array->bank->GetBuffer() : nullptr;
            }

            static void Copy(void* to, const unsigned char* array, size_t i, size_t bytes)
            {
                if (array != nullptr)
                    std::memcpy(to, array + i * bytes, bytes);
                else
                    std::memset(to, 0, bytes);
            }
        };

        // A vertex with a NaN matches no vertex, not even itself.
        bool Unmatchable(const WeldKey& key)
        {
            for (float value : key.values)
                if (value != value) return true;
            return false;
        }

        // The weld test without a tolerance: equal in everything (0 and -0 are
        // equal). It is an equivalence, so a vertex has at most one key to join.
        bool SameKey(const WeldKey& a, const WeldKey& b)
        {
            for (int k = 0; k < 10; ++k)
                if (!(a.values[k] == b.values[k])) return false;
            return std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)) == 0;
        }

        // The weld test with a tolerance: equal bones and every attribute within
        // the tolerance of the key's.
        bool NearKey(const WeldKey& key, const WeldKey& b, float tolerance, const ByteValues& bytes)
        {
            if (std::memcmp(key.Bones(), b.Bones(), 4) != 0) return false;
            for (int k = 0; k < 4; ++k)
            {
                const float difference = bytes.direct[key.Weights()[k]] - bytes.direct[b.Weights()[k]];
                if (!(std::fabs(difference) <= tolerance)) return false;
            }
            float colora[4], colorb[4];
            bytes.Color(key.Color(), colora);
            bytes.Color(b.Color(), colorb);
            const float* x = key.values;
            const float* y = b.values;
            return Distance3(x, y) <= tolerance && Distance3(x + 3, y + 3) <= tolerance &&
                   Distance2(x + 6, y + 6) <= tolerance && Distance2(x + 8, y + 8) <= tolerance &&
                   Distance4(colora, colorb) <= tolerance;
        }

        // The ids of distinct keys by hash (linear probing, at most half
        // full); `same`(id) tells whether an id's key equals the one sought. A
        // slot holds the id plus one (0 when empty) and the hash, whose low
        // bits also place it. Memory lent to the table (whose contents it may
        // overwrite) holds it while it fits, the table's own otherwise.
        class KeyTable
        {
        public:
            void Lend(unsigned char* data, size_t bytes)
            {
                for (Block& block : lent)
                    if (block.data == nullptr)
                    {
                        block = {data, bytes};
                        return;
                    }
            }

            // The id of the key equal to `key`, or `fresh` once recorded for it.
            template <typename Same> int FindOrAdd(const WeldKey& key, Same same, int fresh)
            {
                if ((count + 1) * 2 > size) Grow();
                const uint32_t hash = Hash(key);
                size_t at = hash & mask;
                for (;; at = (at + 1) & mask)
                {
                    const uint64_t slot = slots[at];
                    if (slot == 0) break;
                    const uint32_t id = uint32_t(slot) - 1u;
                    if (uint32_t(slot >> 32) == hash && same(int(id))) return int(id);
                }
                slots[at] = uint64_t(hash) << 32 | uint64_t(uint32_t(fresh) + 1u);
                ++count;
                return fresh;
            }

        private:
            struct Block
            {
                unsigned char* data = nullptr;
                size_t bytes = 0;
            };

            std::vector<uint64_t> owned;
            Block lent[2];
            int holder = -1;   // the lent block holding the table, or -1
            uint64_t* slots = nullptr;
            size_t size = 0;
            size_t mask = 0;
            size_t count = 0;

            static uint32_t Hash(const WeldKey& key)
            {
                uint32_t words[13];
                for (int k = 0; k < 10; ++k) words[k] = Bits(key.values[k]);
                std::memcpy(words + 10, key.bytes, sizeof(key.bytes));
                uint64_t h = 0x243F6A8885A308D3ull;
                for (uint32_t word : words) h = (h ^ word) * 0x9E3779B97F4A7C15ull;
                h ^= h >> 33;
                h *= 0xFF51AFD7ED558CCDull;
                h ^= h >> 33;
                return uint32_t(h);
            }

            // Twice the slots, in the lent block not holding the table when it
            // fits there, else in the table's own memory.
            void Grow()
            {
                const size_t grown = std::max<size_t>(size * 2u, 1024u);
                std::vector<uint64_t> own;
                uint64_t* next = nullptr;
                int nextholder = -1;
                for (int k = 0; k < 2 && next == nullptr; ++k)
                {
                    if (k == holder || lent[k].bytes / sizeof(uint64_t) < grown) continue;
                    next = reinterpret_cast<uint64_t*>(lent[k].data);
                    nextholder = k;
                    std::memset(next, 0, grown * sizeof(uint64_t));
                }
                if (next == nullptr)
                {
                    own.assign(grown, 0);
                    next = own.data();
                }
                const size_t nextmask = grown - 1u;
                for (size_t k = 0; k < size; ++k)
                {
                    const uint64_t slot = slots[k];
                    if (slot == 0) continue;
                    size_t at = size_t(slot >> 32) & nextmask;
                    while (next[at] != 0) at = (at + 1) & nextmask;
                    next[at] = slot;
                }
                if (nextholder < 0) owned.swap(own);
                slots = next;
                size = grown;
                mask = nextmask;
                holder = nextholder;
            }
        };
    }

    // ---- normals ----

    void Surface::UpdateNormals(bool byposition, float distancetolerance, float angle)
    {
        Invalidate();
        const float cosine = Math::Cos(Math::Clamp(angle, 0.0f, 180.0f));
        if (byposition && angle <= 0.0f)
        {
            Facet();
            UpdateTangentsAndBinormals();
            return;
        }
        if (byposition && angle < 180.0f)
        {
            Facet();
            const int count = CountVertices();
            PositionGroups groups(distancetolerance);
            std::vector<int> group(size_t(count), 0);
            std::vector<std::vector<int>> members;
            for (int i = 0; i < count; ++i)
            {
                group[size_t(i)] = groups.Group(ReadF3(positions, i));
                if (group[size_t(i)] >= int(members.size())) members.resize(size_t(group[size_t(i)]) + 1);
                members[size_t(group[size_t(i)])].push_back(i);
            }
            std::vector<F3> facets(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) facets[size_t(i)] = ReadF3(normals, i);
            std::vector<float> smoothed(size_t(count) * 3u, 0.0f);
            for (int i = 0; i < count; ++i)
            {
                const F3& n = facets[size_t(i)];
                F3 acc;
                for (int w : members[size_t(group[size_t(i)])])
                {
                    const F3& other = facets[size_t(w)];
                    if (!(Dot(n, other) > cosine)) continue;
                    acc.x += other.x;
                    acc.y += other.y;
                    acc.z += other.z;
                }
                const F3 unit = Normalize(acc);
                std::memcpy(&smoothed[size_t(i) * 3u], &unit.x, 12);
            }
            WriteAll(*this, normals, Normal, smoothed.data());
            Optimize(0.0f);
            UpdateTangentsAndBinormals();
            return;
        }

        const int count = CountVertices();
        const int triangles = CountTriangles();
        const std::vector<int> all = ReadIndices(*this);
        const float* p = FloatData(positions);
        // Sums per vertex, or per position group with `key` mapping vertices.
        std::vector<int> key;
        std::vector<F3> sums;
        if (byposition)
        {
            PositionGroups groups(distancetolerance);
            key.resize(size_t(count));
            for (int i = 0; i < count; ++i) key[size_t(i)] = groups.Group(At(p, i));
            sums.resize(size_t(groups.Count()));
        }
        else
        {
            sums.resize(size_t(count));
        }
        for (int t = 0; t < triangles; ++t)
        {
            const int* corner = &all[size_t(t) * 3u];
            const F3 n = TriangleNormal(At(p, corner[0]), At(p, corner[1]), At(p, corner[2]));
            for (int c = 0; c < 3; ++c)
            {
                F3& sum = sums[size_t(byposition ? key[size_t(corner[c])] : corner[c])];
                sum.x += n.x;
                sum.y += n.y;
                sum.z += n.z;
            }
        }
        for (F3& sum : sums) sum = Normalize(sum);
        if (byposition)
        {
            std::vector<F3> values(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) values[size_t(i)] = sums[size_t(key[size_t(i)])];
            sums.swap(values);
        }
        WriteAll(*this, normals, Normal, &sums.data()->x);
        UpdateTangentsAndBinormals();
    }

    namespace
    {
        // Each vertex gets the tangent frame of the first usable triangle that
        // uses it; frame arrays are made (from `spares` first) when one is written.
        void UpdateFrames(Surface& s, SpareFrames& spares)
        {
            s.tangentsstale = false;
            const int triangles = s.CountTriangles();
            const int count = s.CountVertices();
            // The indices are read where they are: a copy of them would be
            // fresh memory, which costs more than reading them twice.
            const IndexView all(s);
            std::vector<unsigned char> done(size_t(count), 0);
            bool wrote = false;
            const float* p = FloatData(s.positions);
            const float* st = FloatData(s.texcoords[0]);
            for (int t = 0; t < triangles; ++t)
            {
                const int i[3] = {all[size_t(t) * 3u], all[size_t(t) * 3u + 1u], all[size_t(t) * 3u + 2u]};
                if (i[0] == i[1] || i[1] == i[2] || i[0] == i[2]) continue;
                if (done[size_t(i[0])] && done[size_t(i[1])] && done[size_t(i[2])]) continue;
                const F3 p0 = At(p, i[0]), p1 = At(p, i[1]), p2 = At(p, i[2]);
                float uv[3][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
                if (st != nullptr)
                    for (int k = 0; k < 3; ++k)
                    {
                        uv[k][0] = st[size_t(i[k]) * 2u];
                        uv[k][1] = st[size_t(i[k]) * 2u + 1u];
                    }
                const F3 e1 = Sub(p1, p0), e2 = Sub(p2, p0);
                const float s1 = uv[1][0] - uv[0][0], s2 = uv[2][0] - uv[0][0];
                const float t1 = uv[1][1] - uv[0][1], t2 = uv[2][1] - uv[0][1];
                const float denominator = s1 * t2 - s2 * t1;
                // 1 / 0 is infinite with the zero's sign; only its sign is used.
                const float r =
                    denominator == 0.0f ? std::copysign(INFINITY, denominator) : float(1.0 / double(denominator));
                if (r == 0.0f) continue;
                const float sigma = r < 0.0f ? -1.0f : 1.0f;
                F3 tangent{(t2 * e1.x - t1 * e2.x) * sigma, (t2 * e1.y - t1 * e2.y) * sigma,
                           (t2 * e1.z - t1 * e2.z) * sigma};
                F3 binormal{(s1 * e2.x - s2 * e1.x) * sigma, (s1 * e2.y - s2 * e1.y) * sigma,
                            (s1 * e2.z - s2 * e1.z) * sigma};
                const bool zerotangent = tangent.x == 0.0f && tangent.y == 0.0f && tangent.z == 0.0f;
                const bool zerobinormal = binormal.x == 0.0f && binormal.y == 0.0f && binormal.z == 0.0f;
                if (zerotangent || zerobinormal) continue;
                tangent = Normalize(tangent);
                binormal = Normalize(binormal);
                for (int v : i)
                {
                    if (done[size_t(v)]) continue;
                    done[size_t(v)] = 1;
                    if (s.tangents == nullptr) s.tangents = spares.Take(s, spares.tangents, Tangent);
                    if (s.binormals == nullptr) s.binormals = spares.Take(s, spares.binormals, Binormal);
                    std::memcpy(s.tangents->bank->GetBuffer() + size_t(v) * 12u, &tangent.x, 12);
                    std::memcpy(s.binormals->bank->GetBuffer() + size_t(v) * 12u, &binormal.x, 12);
                    wrote = true;
                }
            }
            if (wrote)
            {
                s.tangents->Invalidate();
                s.binormals->Invalidate();
            }
        }
    }

    bool Surface::UpdateTangentsAndBinormals()
    {
        SpareFrames none;
        UpdateFrames(*this, none);
        return true;
    }

    void Surface::FlipNormals()
    {
        const int triangles = CountTriangles();
        for (int t = 0; t < triangles; ++t)
        {
            const int a = GetIndiceVertex(t * 3), c = GetIndiceVertex(t * 3 + 2);
            SetIndiceVertex(t * 3, c);
            SetIndiceVertex(t * 3 + 2, a);
        }
        if (normals != nullptr)
        {
            float* data = reinterpret_cast<float*>(normals->bank->GetBuffer());
            const int values = CountVertices() * 3;
            for (int k = 0; k < values; ++k) data[k] = -data[k];
            normals->Invalidate();
        }
        Upload();
    }

    // ---- splitting and welding ----

    void Surface::Facet()
    {
        Invalidate();
        const int triangles = CountTriangles();
        std::vector<Record> records;
        records.reserve(size_t(triangles) * 3u);
        for (int t = 0; t < triangles; ++t)
        {
            const int corner[3] = {GetIndiceVertex(t * 3), GetIndiceVertex(t * 3 + 1), GetIndiceVertex(t * 3 + 2)};
            const F3 n = TriangleNormal(ReadF3(positions, corner[0]), ReadF3(positions, corner[1]),
                                        ReadF3(positions, corner[2]));
            for (int k = 0; k < 3; ++k)
            {
                Record r = ReadRecord(*this, corner[k], true);
                r.normal = n;
                records.push_back(r);
                SetIndiceVertex(t * 3 + k, int(records.size()) - 1);
            }
        }
        Rebuild(*this, records, false);
    }

    void Surface::Unweld()
    {
        const int count = CountIndices();
        std::vector<Record> records;
        records.reserve(size_t(count));
        for (int m = 0; m < count; ++m)
        {
            const int v = GetIndiceVertex(m);
            // Bone data comes along too: a skinned mesh must stay skinned.
            Record r = ReadRecord(*this, v, true);
            r.tangent = ReadF3(tangents, v);
            r.binormal = ReadF3(binormals, v);
            records.push_back(r);
            SetIndiceVertex(m, m);
        }
        Rebuild(*this, records, true);
    }

    void Surface::Optimize(float tolerance)
    {
        const int count = CountIndices();
        const int vertices = CountVertices();
        // Every index is checked before anything changes.
        for (int m = 0; m < count; ++m)
        {
            const int v = IndexAt(*this, m);
            if (v < 0 || v >= vertices) Debug::Error("Illegal bank offset.");
        }
        const bool exact = !(tolerance > 0.0f);
        // The tangent frames are made again after the weld: their arrays are
        // kept for that, and until then their memory holds the key table.
        SpareFrames spares;
        spares.tangents = TakeReusable(tangents, Tangent, 0);
        spares.binormals = TakeReusable(binormals, Binormal, 0);
        const WeldReader reader(*this);
        const ByteValues bytes;
        // Per key: the vertex that made it (read again when compared: the
        // arrays are at hand, while a copy of every key is fresh memory, which
        // costs more) and how many joined it; with a tolerance also the
        // running sums of its members (position, normal, texture coordinates 0
        // and 1, colour) and the bone weights of its latest. Without one every
        // member equals the key, so its sums are the key's values added up as
        // often.
        std::vector<int> firsts;
        std::vector<int> lengths;
        std::vector<float> sums;
        std::vector<unsigned char> latest;
        KeyTable table;
        for (VertexArray* spare : {spares.tangents, spares.binormals})
            if (spare != nullptr) table.Lend(spare->bank->GetBuffer(), size_t(spare->bank->GetSize()));
        PointGrid grid(tolerance);
        for (int m = 0; m < count; ++m)
        {
            const int source = IndexAt(*this, m);
            const WeldKey key = reader.Read(source);
            const int fresh = int(firsts.size());
            // A vertex with a NaN is never looked up nor kept for lookups.
            const bool loner = Unmatchable(key);
            int id = fresh;
            if (!loner && exact)
            {
                auto same = [&](int k) { return SameKey(reader.Read(firsts[size_t(k)]), key); };
                id = table.FindOrAdd(key, same, fresh);
            }
            else if (!loner)
            {
                const F3 p{key.values[0], key.values[1], key.values[2]};
                auto near = [&](int k) { return NearKey(reader.Read(firsts[size_t(k)]), key, tolerance, bytes); };
                id = grid.Find(p, near);
                if (id < 0)
                {
                    id = fresh;
                    grid.Insert(p, id);
                }
            }
            if (id == fresh)
            {
                firsts.push_back(source);
                lengths.push_back(0);
                if (!exact)
                {
                    sums.resize(sums.size() + 14u, 0.0f);
                    latest.resize(latest.size() + 4u);
                }
            }
            ++lengths[size_t(id)];
            if (!exact)
            {
                float* sum = &sums[size_t(id) * 14u];
                float color[4];
                bytes.Color(key.Color(), color);
                for (int k = 0; k < 10; ++k) sum[k] += key.values[k];
                for (int k = 0; k < 4; ++k) sum[10 + k] += color[k];
                std::memcpy(&latest[size_t(id) * 4u], key.Weights(), 4);
            }
            StoreIndex(*this, m, id);
        }
        if (count > 0) indices->Invalidate();

        // Welded vertex id is made from vertex firsts[id] alone; when that is
        // never below id, the arrays can take the result in place.
        bool inplace = true;
        for (size_t id = 0; id < firsts.size() && inplace; ++id) inplace = size_t(firsts[id]) >= id;
        RebuildWith(*this, int(firsts.size()), [&](int id, WeldedVertex& w) {
            const WeldKey key = reader.Read(firsts[size_t(id)]);
            const int length = lengths[size_t(id)];
            float sum[14] = {};
            if (exact)
            {
                float member[14];
                std::memcpy(member, key.values, sizeof(key.values));
                bytes.Color(key.Color(), member + 10);
                for (int n = 0; n < length; ++n)
                    for (int k = 0; k < 14; ++k) sum[k] += member[k];
            }
            else
            {
                std::memcpy(sum, &sums[size_t(id) * 14u], sizeof(sum));
            }
            for (int k = 0; k < 14; ++k) w.values[k] = sum[k] / float(length);
            const unsigned char* weights = exact ? key.Weights() : &latest[size_t(id) * 4u];
            for (int k = 0; k < 4; ++k)
            {
                w.weights[k] = bytes.direct[weights[k]];
                w.bones[k] = key.Bones()[k];
            }
        }, inplace);
        UpdateFrames(*this, spares);
    }

    // ---- moving the mesh ----

    void Surface::Transform(const Mat4& matrix)
    {
        const int count = CountVertices();
        const Vec4* m = matrix.m;
        auto turn = [m](F3 v) {
            return F3{v.x * m[0].x + v.y * m[1].x + v.z * m[2].x, v.x * m[0].y + v.y * m[1].y + v.z * m[2].y,
                      v.x * m[0].z + v.y * m[1].z + v.z * m[2].z};
        };
        for (int i = 0; i < count; ++i)
        {
            F3 p = turn(ReadF3(positions, i));
            p.x += m[3].x;
            p.y += m[3].y;
            p.z += m[3].z;
            WriteFloats(positions, i, 3, &p.x);
            VertexArray* directions[] = {normals, binormals, tangents};
            for (VertexArray* array : directions)
            {
                if (array == nullptr) continue;
                const F3 d = turn(ReadF3(array, i));
                WriteFloats(array, i, 3, &d.x);
            }
            if (i == 0)
            {
                aabb.min = Vec3(p.x, p.y, p.z);
                aabb.max = aabb.min;
                continue;
            }
            aabb.min = Math::Min(aabb.min, Vec3(p.x, p.y, p.z));
            aabb.max = Math::Max(aabb.max, Vec3(p.x, p.y, p.z));
        }
        if (count > 0)
        {
            ownerboundsflag = true;
            boundsstale = true;
            tangentsstale = true;
            VertexArray* arrays[] = {positions, normals, binormals, tangents};
            for (VertexArray* array : arrays)
                if (array != nullptr) array->Invalidate();
            DropShape(*this);
        }
        aabb.Update();
    }

    void Surface::Translate(float x, float y, float z)
    {
        Mat4 matrix;
        matrix[3] = Vec4(x, y, z, 1.0f);
        Transform(matrix);
    }

    void Surface::Rotate(float pitch, float yaw, float roll)
    {
        Mat4 matrix;
        matrix.SetRotation(pitch, yaw, roll);
        Transform(matrix);
    }

    void Surface::Scale(float x, float y, float z)
    {
        Mat4 matrix;
        matrix[0].x = x;
        matrix[1].y = y;
        matrix[2].z = z;
        Transform(matrix);
    }

    // ---- texture coordinates ----

    void Surface::UpdateTexCoords(int mode, const Mat4& matrix, float scaleu, float scalev, int set)
    {
        if (set < 0 || set >= TexCoordSets) Debug::Error("Texture coordinate set out of range.");
        const Mat4 identity;
        const Mat4 inverse = matrix.Inverse();
        if (mode == 2)
        {
            Unweld();
            const int triangles = CountTriangles();
            for (int t = 0; t < triangles; ++t)
            {
                const Vec3 n = Orvane::Transform::Normal(GetTriangleNormal(t), identity, matrix);
                const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
                int axis;   // 0 x, 1 y, 2 z
                if (ax > ay && ax > az)
                    axis = 0;
                else if (ax > ay)
                    axis = 2;
                else
                    axis = az > ay ? 2 : 1;
                for (int k = 0; k < 3; ++k)
                {
                    const int v = GetTriangleVertex(t, k);
                    const Vec3 p = inverse * GetVertexPosition(v);
                    float u = p.x, w = p.y;
                    if (axis == 0)
                    {
                        u = p.z;
                        w = p.y;
                    }
                    else if (axis == 1)
                    {
                        u = p.x;
                        w = p.z;
                    }
                    SetVertexTexCoords(v, u * scaleu, w * scalev, set);
                }
            }
            Optimize(0.0f);
            UpdateTangentsAndBinormals();
            return;
        }
        const int count = CountVertices();
        for (int i = 0; i < count; ++i)
        {
            const Vec3 p = inverse * GetVertexPosition(i);
            const Vec2 current = GetVertexTexCoords(i, set);
            float u = current.x, v = current.y;
            switch (mode)
            {
            case 0:
            {
                const Vec3 moved = inverse * Vec3(u, v, 0.0f);
                u = moved.x;
                v = moved.y;
                break;
            }
            case 1:
                u = p.x;
                v = p.z;
                break;
            case 3:
            {
                const Vec3 q = p.Normalize();
                u = float(double(q.x) / 2.0 + 0.5);
                v = float(1.0 - double(q.y) / 2.0 + 0.5);
                break;
            }
            case 4:
            {
                v = p.y;
                const Vec3 q = p.Normalize();
                u = float(double(q.x) / 2.0 + 0.5);
                break;
            }
            default: break;
            }
            SetVertexTexCoords(i, u * scaleu, v * scalev, set);
        }
        UpdateTangentsAndBinormals();
    }

    // ---- skinning ----

    namespace
    {
        Surface::BoneMatrices bonematrices = nullptr;
        Surface::ModelSkeleton modelskeleton = nullptr;
    }

    void Surface::SetBoneMatrices(BoneMatrices function) { bonematrices = function; }

    void Surface::SetModelSkeleton(ModelSkeleton function) { modelskeleton = function; }

    void Surface::UpdateSkinning(Entity* model, bool, bool)
    {
        if (boneindices == nullptr || model == nullptr || modelskeleton == nullptr) return;
        Skeleton skeleton;
        if (!modelskeleton(model, skeleton) || skeleton.palette == nullptr) return;
        // Bone ids are bytes: at most 256 bones.
        const int n = skeleton.bones != nullptr ? int(std::min<size_t>(skeleton.bones->size(), 256u)) : 0;
        const Mat4 inverse = skeleton.matrix.Inverse();
        std::vector<float>& palette = *skeleton.palette;
        palette.resize(size_t(n) * 16u, 0.0f);
        if (bonematrices == nullptr || n == 0) return;
        const std::vector<Bone*>& bones = *skeleton.bones;
        float* out = palette.data();
        for (int b = 0; b < n; ++b, out += 16)
        {
            Bone* bone = bones[size_t(b)];
            const Mat4* global = nullptr;
            const Mat4* bindinverse = nullptr;
            if (bone == nullptr || !bonematrices(bone, global, bindinverse)) continue;
            // The bone relative to the model, after the bind pose's inverse;
            // the shader multiplies whole positions (w = 1) by the entry.
            Mat4::MultiplyAffineRows(inverse, *global, *bindinverse, out);
        }
    }
}
