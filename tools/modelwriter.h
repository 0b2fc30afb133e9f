#pragma once

// Writes model files (chunk trees) for the tools, tests, benchmarks and fuzz
// seeds. A file is built as a tree of nodes in memory and written depth
// first; every field can be set by hand so that broken files are as easy to
// make as good ones.

#include <cstdint>
#include <cmath>
#include <cstring>
#include <fstream>
#include <list>
#include <string>
#include <vector>

namespace Orvane
{
    namespace ModelWriter
    {
        // Chunk ids of the format.
        constexpr int RootChunk = 1;
        constexpr int ModelChunk = 2;
        constexpr int BoneChunk = 4;
        constexpr int ArrayChunk = 5;
        constexpr int IndicesChunk = 6;
        constexpr int PropertiesChunk = 7;
        constexpr int AnimationChunk = 8;
        constexpr int SurfaceChunk = 10;

        // Vertex array kinds and element types.
        constexpr int PositionKind = 1;
        constexpr int NormalKind = 2;
        constexpr int TexCoordsKind = 3;
        constexpr int ColorKind = 4;
        constexpr int TangentKind = 5;
        constexpr int BinormalKind = 6;
        constexpr int BoneIndicesKind = 7;
        constexpr int BoneWeightsKind = 8;
        constexpr int ByteType = 2;
        constexpr int ShortType = 4;
        constexpr int IntType = 7;
        constexpr int FloatType = 8;

        struct Chunk
        {
            int id = 0;
            std::vector<unsigned char> data;
            // A list, so that references to added children stay valid.
            std::list<Chunk> children;
            // Written instead of the real values when set.
            static constexpr int Unset = INT32_MIN;
            int childcount = Unset;
            int datasize = Unset;

            void Int(int32_t v) { Raw(&v, 4); }
            void Float(float v) { Raw(&v, 4); }
            void Floats(const std::vector<float>& v) { Raw(v.data(), v.size() * 4u); }
            void Line(const std::string& text)
            {
                Raw(text.data(), text.size());
                data.push_back('\n');
            }
            void Text(const std::string& text)
            {
                Raw(text.data(), text.size());
                data.push_back(0);
            }
            void Raw(const void* bytes, size_t count)
            {
                const unsigned char* p = static_cast<const unsigned char*>(bytes);
                data.insert(data.end(), p, p + count);
            }
            Chunk& Add(int childid)
            {
                children.emplace_back();
                children.back().id = childid;
                return children.back();
            }
        };

        // Row-by-row 4x4; the last column carries the node colour (1 - r,
        // 1 - g, 1 - b, a), so a plain white opaque node has (0, 0, 0, 1).
        struct Matrix
        {
            float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            static Matrix Translation(float x, float y, float z)
            {
                Matrix r;
                r.m[12] = x;
                r.m[13] = y;
                r.m[14] = z;
                return r;
            }
        };

        inline Chunk Root(int version = 2)
        {
            Chunk root;
            root.id = RootChunk;
            root.Int(version);
            return root;
        }

        inline Chunk& AddModel(Chunk& parent, const Matrix& matrix = Matrix())
        {
            Chunk& node = parent.Add(ModelChunk);
            for (float f : matrix.m) node.Float(f);
            return node;
        }

        inline Chunk& AddBone(Chunk& parent, int boneid, const Matrix& matrix = Matrix())
        {
            Chunk& node = parent.Add(BoneChunk);
            for (float f : matrix.m) node.Float(f);
            node.Int(boneid);
            return node;
        }

        inline void AddProperties(Chunk& parent, const std::vector<std::pair<std::string, std::string>>& pairs)
        {
            Chunk& chunk = parent.Add(PropertiesChunk);
            chunk.Int(int(pairs.size()));
            for (const auto& pair : pairs)
            {
                chunk.Line(pair.first);
                chunk.Line(pair.second);
            }
        }

        inline void AddArray(Chunk& surface, int kind, int type, int components, int count, const void* bytes,
                             size_t size)
        {
            Chunk& chunk = surface.Add(ArrayChunk);
            chunk.Int(count);
            chunk.Int(kind);
            chunk.Int(type);
            chunk.Int(components);
            chunk.Raw(bytes, size);
        }

        inline void AddFloats(Chunk& surface, int kind, int components, const std::vector<float>& values)
        {
            AddArray(surface, kind, FloatType, components, int(values.size()) / components, values.data(),
                     values.size() * 4u);
        }

        inline void AddBytes(Chunk& surface, int kind, const std::vector<unsigned char>& values)
        {
            AddArray(surface, kind, ByteType, 4, int(values.size()) / 4, values.data(), values.size());
        }

        // 16-bit indices unless one needs more.
        inline void AddIndices(Chunk& surface, const std::vector<int>& indices)
        {
            Chunk& chunk = surface.Add(IndicesChunk);
            bool wide = false;
            for (int i : indices) wide = wide || i > 0xFFFF;
            chunk.Int(int(indices.size()));
            chunk.Int(0);
            chunk.Int(wide ? IntType : ShortType);
            for (int i : indices)
            {
                if (wide)
                    chunk.Int(i);
                else
                {
                    const uint16_t s = uint16_t(i);
                    chunk.Raw(&s, 2);
                }
            }
        }

        // One key per frame: position and rotation quaternion (x, y, z, w).
        struct Key
        {
            float position[3] = {0, 0, 0};
            float rotation[4] = {0, 0, 0, 1};
        };

        inline Matrix KeyMatrix(const Key& key)
        {
            const float x = key.rotation[0], y = key.rotation[1], z = key.rotation[2], w = key.rotation[3];
            Matrix r;
            // The rotation rows of a unit quaternion (row-vector convention).
            r.m[0] = 1 - 2 * (y * y + z * z);
            r.m[1] = 2 * (x * y + z * w);
            r.m[2] = 2 * (x * z - y * w);
            r.m[4] = 2 * (x * y - z * w);
            r.m[5] = 1 - 2 * (x * x + z * z);
            r.m[6] = 2 * (y * z + x * w);
            r.m[8] = 2 * (x * z + y * w);
            r.m[9] = 2 * (y * z - x * w);
            r.m[10] = 1 - 2 * (x * x + y * y);
            r.m[12] = key.position[0];
            r.m[13] = key.position[1];
            r.m[14] = key.position[2];
            return r;
        }

        // Version 2 files carry the name; pass version 1 to leave it out.
        inline void AddAnimation(Chunk& node, const std::vector<Key>& keys, const std::string& name, int version = 2)
        {
            Chunk& chunk = node.Add(AnimationChunk);
            chunk.Int(int(keys.size()));
            for (const Key& key : keys)
            {
                const Matrix m = KeyMatrix(key);
                for (float f : m.m) chunk.Float(f);
            }
            if (version >= 2) chunk.Text(name);
        }

        inline void Write(const Chunk& chunk, std::vector<unsigned char>& out)
        {
            auto put = [&out](int32_t v) {
                unsigned char b[4];
                std::memcpy(b, &v, 4);
                out.insert(out.end(), b, b + 4);
            };
            put(chunk.id);
            put(chunk.childcount != Chunk::Unset ? chunk.childcount : int(chunk.children.size()));
            put(chunk.datasize != Chunk::Unset ? chunk.datasize : int(chunk.data.size()));
            out.insert(out.end(), chunk.data.begin(), chunk.data.end());
            for (const Chunk& child : chunk.children) Write(child, out);
        }

        inline std::vector<unsigned char> Bytes(const Chunk& root)
        {
            std::vector<unsigned char> out;
            Write(root, out);
            return out;
        }

        inline bool Save(const Chunk& root, const std::string& path)
        {
            const std::vector<unsigned char> bytes = Bytes(root);
            std::ofstream file(path, std::ios::binary);
            file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            return bool(file);
        }

        // ---- ready-made fixtures ----

        // A unit quad in XY facing +Z as one surface of two triangles.
        inline Chunk& AddQuadSurface(Chunk& model, float size = 1.0f)
        {
            Chunk& surface = model.Add(SurfaceChunk);
            const float h = size / 2;
            AddFloats(surface, PositionKind, 3, {-h, -h, 0, h, -h, 0, h, h, 0, -h, h, 0});
            AddFloats(surface, NormalKind, 3, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
            AddFloats(surface, TexCoordsKind, 2, {0, 1, 1, 1, 1, 0, 0, 0});
            AddIndices(surface, {0, 1, 2, 0, 2, 3});
            return surface;
        }

        // A solid of revolution with flat-shaded sides: rings of (height,
        // radius) pairs joined by `sides` quads each (a zero radius closes it
        // to a point), appended to one surface's arrays.
        inline void AddLathe(std::vector<float>& positions, std::vector<float>& normals, std::vector<int>& indices,
                             const std::vector<std::pair<float, float>>& rings, int sides)
        {
            const double pi = 3.14159265358979323846;
            for (size_t r = 0; r + 1 < rings.size(); ++r)
                for (int k = 0; k < sides; ++k)
                {
                    const double a0 = 2.0 * pi * k / sides, a1 = 2.0 * pi * (k + 1) / sides, am = (a0 + a1) / 2.0;
                    const float y0 = rings[r].first, r0 = rings[r].second;
                    const float y1 = rings[r + 1].first, r1 = rings[r + 1].second;
                    // The side's outward normal leans up as the radius shrinks.
                    const float dy = y1 - y0, dr = r0 - r1;
                    const float len = std::sqrt(dy * dy + dr * dr);
                    const float ny = len > 0 ? dr / len : 0, nh = len > 0 ? dy / len : 1;
                    const float nx = float(std::cos(am)) * nh, nz = float(std::sin(am)) * nh;
                    const int base = int(positions.size() / 3);
                    const float corners[4][3] = {
                        {float(std::cos(a0)) * r0, y0, float(std::sin(a0)) * r0},
                        {float(std::cos(a1)) * r0, y0, float(std::sin(a1)) * r0},
                        {float(std::cos(a1)) * r1, y1, float(std::sin(a1)) * r1},
                        {float(std::cos(a0)) * r1, y1, float(std::sin(a0)) * r1}};
                    for (const auto& c : corners)
                    {
                        positions.insert(positions.end(), {c[0], c[1], c[2]});
                        normals.insert(normals.end(), {nx, ny, nz});
                    }
                    indices.insert(indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
                }
        }

        // A fir of about 6 units: a brown trunk and two stacked green cones,
        // one surface each, with the materials given.
        inline Chunk Pine(const std::string& trunkmaterial, const std::string& leavesmaterial)
        {
            Chunk root = Root(2);
            Chunk& model = AddModel(root);
            AddProperties(model, {{"name", "pine"}});
            std::vector<float> positions, normals;
            std::vector<int> indices;
            AddLathe(positions, normals, indices, {{0.0f, 0.22f}, {2.0f, 0.16f}, {2.0f, 0.0f}}, 6);
            Chunk& trunk = model.Add(SurfaceChunk);
            AddFloats(trunk, PositionKind, 3, positions);
            AddFloats(trunk, NormalKind, 3, normals);
            AddIndices(trunk, indices);
            AddProperties(trunk, {{"material", trunkmaterial}});
            positions.clear();
            normals.clear();
            indices.clear();
            AddLathe(positions, normals, indices, {{1.4f, 0.0f}, {1.4f, 1.7f}, {4.2f, 0.0f}}, 10);
            AddLathe(positions, normals, indices, {{3.2f, 0.0f}, {3.2f, 1.2f}, {6.0f, 0.0f}}, 10);
            Chunk& leaves = model.Add(SurfaceChunk);
            AddFloats(leaves, PositionKind, 3, positions);
            AddFloats(leaves, NormalKind, 3, normals);
            AddIndices(leaves, indices);
            AddProperties(leaves, {{"material", leavesmaterial}});
            return root;
        }

        // A skinned arm along +Y: a root model with two bones (the upper arm
        // at the origin, the forearm one unit up) and a box-shaped mesh of
        // `rings` rings; vertices below y = 1 follow bone 0, the rest bone 1.
        // Sequence "wave" bends the elbow by 0..90 degrees about Z over
        // `frames` frames; "rest" holds the arm straight for 2 frames.
        inline Chunk Arm(int frames = 5, int rings = 5, float width = 0.2f)
        {
            Chunk root = Root(2);
            Chunk& model = AddModel(root);
            AddProperties(model, {{"name", "arm"}});
            Chunk& surface = model.Add(SurfaceChunk);
            std::vector<float> positions, normals;
            std::vector<unsigned char> boneids, weights;
            std::vector<int> indices;
            const float h = width / 2;
            const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
            for (int r = 0; r < rings; ++r)
            {
                const float y = 2.0f * float(r) / float(rings - 1);
                for (const auto& c : corners)
                {
                    positions.insert(positions.end(), {c[0], y, c[1]});
                    normals.insert(normals.end(), {c[0] / h, 0, c[1] / h});
                    const unsigned char bone = y < 1.0f ? 0 : 1;
                    boneids.insert(boneids.end(), {bone, 0, 0, 0});
                    weights.insert(weights.end(), {255, 0, 0, 0});
                }
            }
            for (int r = 0; r + 1 < rings; ++r)
                for (int k = 0; k < 4; ++k)
                {
                    const int a = r * 4 + k, b = r * 4 + (k + 1) % 4, c = a + 4, d = b + 4;
                    indices.insert(indices.end(), {a, c, b, b, c, d});
                }
            AddFloats(surface, PositionKind, 3, positions);
            AddFloats(surface, NormalKind, 3, normals);
            AddBytes(surface, BoneIndicesKind, boneids);
            AddBytes(surface, BoneWeightsKind, weights);
            AddIndices(surface, indices);
            // A node's own sequences come before its child nodes: the reader
            // numbers a node's sequences by the tracks it already has.
            const size_t n = static_cast<size_t>(frames);
            std::vector<Key> wave(n), rest(2);
            for (Key& k : rest) k.position[1] = 1;
            for (size_t f = 0; f < n; ++f)
            {
                const double angle = frames > 1 ? 90.0 * double(f) / double(frames - 1) : 0.0;
                const double half = angle * 3.14159265358979323846 / 360.0;
                wave[f].position[1] = 1;
                wave[f].rotation[2] = float(std::sin(half));
                wave[f].rotation[3] = float(std::cos(half));
            }
            Chunk& upper = AddBone(model, 0);
            AddProperties(upper, {{"name", "upperarm"}});
            AddAnimation(upper, std::vector<Key>(n), "wave");
            AddAnimation(upper, std::vector<Key>(2), "rest");
            Chunk& fore = AddBone(upper, 1, Matrix::Translation(0, 1, 0));
            AddProperties(fore, {{"name", "forearm"}});
            AddAnimation(fore, wave, "wave");
            AddAnimation(fore, rest, "rest");
            return root;
        }
    }
}
