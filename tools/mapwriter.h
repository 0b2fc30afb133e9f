#pragma once

// Writes scene (.map) and prefab files for the tools, tests, benchmarks and
// fuzz seeds. A scene is described in memory (world settings, terrain,
// navigation tiles, a tree of entity records with their scripts and
// connections) and written for any file version from 3 to 43: each field is
// written only by the versions that hold it, so one description gives the
// fixture of every version. Versions outside the accepted range are written
// with the layout of the nearest accepted one, so that the reader's refusal
// can be tested. Counts and sizes can be overridden so that broken files are
// as easy to make as good ones.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace Orvane
{
    namespace MapWriter
    {
        // The starter's terrain: 64 samples, 4 units apart, flat just below a
        // floor whose top stands at ground, hills around it and a lake in front
        // of the camera. The height of sample (x, z) as a share of the
        // terrain's height scale of 24.
        inline double StarterHeight(int x, int z, double ground)
        {
            const double plateau = (ground - 0.05) / 24.0;
            const double wx = (x - 32) * 4.0, wz = (z - 32) * 4.0;
            const double d = std::max(std::fabs(wx), std::fabs(wz - 2));
            double h = plateau;
            if (d > 14)
            {
                const double hills = 0.25 + 0.2 * std::sin(wx * 0.09) * std::cos(wz * 0.07);
                const double t = std::min(1.0, (d - 14) / 30);
                h = plateau + (hills - plateau) * t;
            }
            const double lake = std::sqrt(wx * wx + (wz - 40) * (wz - 40));
            if (lake < 26) h = h * std::max(0.0, (lake - 10) / 16);
            return h;
        }

        // Class ids a record names.
        constexpr int PivotClass = 1;
        constexpr int ModelClass = 2;
        constexpr int CameraClass = 3;
        constexpr int DirectionalLightClass = 4;
        constexpr int SpotLightClass = 5;
        constexpr int PointLightClass = 6;
        constexpr int ListenerClass = 7;
        constexpr int TerrainClass = 9;
        constexpr int BrushClass = 13;
        constexpr int EmitterClass = 14;
        constexpr int AttractorClass = 15;
        constexpr int JointClass = 17;
        constexpr int LensFlareClass = 18;
        constexpr int BoneClass = 19;
        constexpr int SpriteClass = 28;
        constexpr int DecalClass = 29;
        constexpr int ProbeClass = 31;

        // Shape types of a record.
        constexpr int NoShape = 0;
        constexpr int BoxShape = 1;
        constexpr int CylinderShape = 2;
        constexpr int ConeShape = 3;
        constexpr int SphereShape = 4;
        constexpr int PolyMeshShape = 5;
        constexpr int ConvexHullShape = 6;

        // Written instead of the real value when a field is left at this.
        constexpr int Unset = INT32_MIN;

        constexpr int OldestVersion = 3;
        constexpr int NewestVersion = 42;

        // Little-endian byte buffer.
        struct Bytes
        {
            std::vector<unsigned char> data;

            size_t Size() const { return data.size(); }
            void Raw(const void* bytes, size_t count)
            {
                const unsigned char* p = static_cast<const unsigned char*>(bytes);
                data.insert(data.end(), p, p + count);
            }
            void Raw(const std::vector<unsigned char>& bytes) { data.insert(data.end(), bytes.begin(), bytes.end()); }
            void Int(int32_t v) { Raw(&v, 4); }
            void Long(int64_t v) { Raw(&v, 8); }
            void Float(float v) { Raw(&v, 4); }
            void Floats(std::initializer_list<float> values)
            {
                for (float f : values) Float(f);
            }
            void Floats(const float* values, int count)
            {
                for (int i = 0; i < count; ++i) Float(values[i]);
            }
            void Text(const std::string& text)
            {
                Raw(text.data(), text.size());
                data.push_back(0);
            }
            void Line(const std::string& text)
            {
                Raw(text.data(), text.size());
                data.push_back('\n');
            }
            // Overwrites the int32 at a position written before.
            void PatchInt(size_t at, int32_t v) { std::memcpy(data.data() + at, &v, 4); }
        };

        struct Vec3
        {
            float x = 0.0f, y = 0.0f, z = 0.0f;
        };

        struct Quat
        {
            float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
        };

        // The engine's rotation of Euler angles (pitch, yaw, roll in degrees).
        inline Quat EulerQuat(const Vec3& euler)
        {
            auto wrap = [](float a) {
                double m = std::fmod(double(a), 360.0);
                if (m < 0.0) m += 360.0;
                return float(m);
            };
            const double rad = 3.14159265358979323846 / 180.0;
            const float p = wrap(euler.x), yw = wrap(euler.y), r = wrap(euler.z);
            const float sp = float(std::sin(-p / 2.0 * rad)), cp = float(std::cos(-p / 2.0 * rad));
            const float sy = float(std::sin(-yw / 2.0 * rad)), cy = float(std::cos(-yw / 2.0 * rad));
            const float sr = float(std::sin(-r / 2.0 * rad)), cr = float(std::cos(-r / 2.0 * rad));
            Quat q;
            q.x = cr * sp * cy - sr * cp * sy;
            q.y = cr * cp * sy + sr * sp * cy;
            q.z = sr * cp * cy + cr * sp * sy;
            q.w = cr * cp * cy - sr * sp * sy;
            return q;
        }

        // Rows of the local matrix (three scaled axes, then the translation).
        inline void TransformMatrix(const Vec3& position, const Quat& q, const Vec3& scale, float out[16])
        {
            const float x = q.x, y = q.y, z = q.z, w = q.w;
            const float rows[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                                      {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                                      {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
            const float factors[3] = {scale.x, scale.y, scale.z};
            for (int r = 0; r < 3; ++r)
            {
                for (int c = 0; c < 3; ++c) out[r * 4 + c] = rows[r][c] * factors[r];
                out[r * 4 + 3] = 0.0f;
            }
            out[12] = position.x;
            out[13] = position.y;
            out[14] = position.z;
            out[15] = 1.0f;
        }

        // ---- scripts and flowgraph ----

        struct Property
        {
            std::string name;
            // 0: the value is text; otherwise the number is written (an
            // entity id for entity properties).
            int kind = 0;
            std::string text;
            int number = 0;
        };

        inline Property TextProperty(const std::string& name, const std::string& text) { return {name, 0, text, 0}; }
        inline Property NumberProperty(const std::string& name, int number) { return {name, 1, "", number}; }

        struct Script
        {
            std::string path;
            std::vector<Property> properties;
        };

        struct Argument
        {
            int source = 0;   // entity id
            std::string function;
        };

        struct Connection
        {
            std::string output;
            int target = 0;   // entity id
            std::string input;
            std::vector<Argument> arguments;
        };

        // ---- class payloads ----

        struct FaceIndex
        {
            int vertex = 0;
            float u = 0.0f, v = 0.0f;
        };

        struct BrushFace
        {
            std::vector<FaceIndex> indices;
            int lockedmapping = 0;
            float mappingoffset[2] = {0, 0};
            float mappingrotation[2] = {0, 0};
            float mappingscale[2] = {1, 1};
            int value = 0;
            float mappingplanes[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
            int lightmap = -1;
            std::string material;
        };

        struct Brush
        {
            std::vector<Vec3> vertices;
            std::vector<BrushFace> faces;
        };

        // An axis-aligned box brush centred on the origin, every face with
        // the material; faces wind clockwise seen from outside, as brushes
        // expect.
        inline Brush BoxBrush(float sx, float sy, float sz, const std::string& material = "")
        {
            Brush b;
            const float x = sx / 2, y = sy / 2, z = sz / 2;
            b.vertices = {{-x, -y, -z}, {x, -y, -z}, {x, -y, z}, {-x, -y, z},
                          {-x, y, -z},  {x, y, -z},  {x, y, z},  {-x, y, z}};
            const int quads[6][4] = {{3, 2, 1, 0}, {4, 5, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}, {0, 1, 5, 4}, {6, 7, 3, 2}};
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (const auto& quad : quads)
            {
                BrushFace face;
                for (int i = 0; i < 4; ++i) face.indices.push_back({quad[i], uv[i][0], uv[i][1]});
                face.material = material;
                b.faces.push_back(face);
            }
            return b;
        }

        // The defaults are those of a new emitter, so that a record written
        // with them loads like Emitter::Create's.
        struct Emitter
        {
            int particles = 10;
            int paused = 0;
            int loop = 1;
            int duration = 3000;
            float rotationspeed = 0.0f;
            Vec3 velocity[2] = {{0, 0.3f, 0}, {0, 0, 0}};
            Vec3 acceleration;
            int emissionshape = 0;
            Vec3 emissionvolume = {1, 1, 1};
            int rotationbyvelocity = 0;
            int viewmode = 0;
            float particlecolor[2][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}};   // r, g, b, a
            std::vector<std::pair<float, float>> alphapoints = {
                {0.0f, 0.0f}, {1.0f / 6.0f, 1.0f}, {2.0f / 3.0f, 1.0f}, {1.0f, 0.0f}};   // (time, value)
            float maxscale[2] = {1, 1};
            std::vector<std::pair<float, float>> scalepoints;   // (time, value)
            int releasequantity = 1;
            float animationcolumns = 1.0f;
            float animationrows = 1.0f;
            int animationcycles = 1;
        };

        struct Entity
        {
            int classid = PivotClass;
            int id = 0;
            // A reference record: an instance of prefabpath, or a limb of
            // the enclosing instance when the path is empty.
            bool reference = false;
            std::string prefabpath;

            int shadowmode = 0;
            Vec3 position;
            Vec3 rotation;   // Euler degrees
            Vec3 scale = {1, 1, 1};
            // Left unset, the quaternion follows the Euler rotation and the
            // matrix follows position, quaternion and scale.
            bool hasquaternion = false;
            Quat quaternion;
            bool hasmatrix = false;
            float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

            std::string name;
            float color[3][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
            float intensity[2] = {1, 1};
            std::string material;
            int hidden = 0;
            int navigation = 0;
            int physicsmode = 1;
            float mass = 0.0f;
            int shapetype = NoShape;
            float shape[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};   // position, rotation, size
            std::string shapepath;
            int swept = 0;
            int collisiontype = 0;
            float charactercontrollerangle = 45.0f;
            int viewrange = 3;
            int occlusion = 0;
            int collisionchild = 0;

            std::vector<Script> scripts;
            std::vector<Connection> connections;

            // Class payloads; only the class's own fields are written.
            std::string modelpath;
            int limb = 0;   // model and bone
            float range = 10.0f;
            float coneangles[2] = {45.0f, 35.0f};
            float volumetricstrength = 0.0f;
            float fov = 90.0f;
            int posteffects = 1;
            std::string rendertarget;
            Brush brush;
            Emitter emitter;
            int jointfields[4] = {0, 0, 0, 0};
            float jointfloats[2] = {0, 0};
            float flareradius[2] = {0.1f, 1.0f};
            float flarerotationspeed = 0.0f;
            int spriteviewmode = 0;
            float spritesize[2] = {1, 1};
            int decalmodes[3] = {1, 1, 1};
            int probesize = 0;
            std::vector<unsigned char> probepixels;   // 6 faces; left empty, grey

            // Fields of the record tail that the engine skips.
            std::string tailstring;
            int tailnumber = 0;

            std::list<Entity> children;

            // Overrides for broken files.
            int recordsize = Unset;
            int scriptblocksize = Unset;
            int childcount = Unset;

            Entity& Add(int classid, int id)
            {
                children.emplace_back();
                children.back().classid = classid;
                children.back().id = id;
                return children.back();
            }
        };

        struct Layer
        {
            float scale = 1.0f;
            float slope[3] = {0, 90, 0};
            float height[3] = {-1000, 1000, 0};
            float displacement = 0.0f;
            int mappingmode = 0;
            int lookupmode = 0;
            std::string textures[3];
        };

        struct VegetationLayer
        {
            std::string model;
            float slope[2] = {0, 90};
            float height[2] = {-1000, 1000};
            float density = 4.0f;
            int billboards = 0;
            float billboarddistance = 50.0f;
            float viewdistance = 100.0f;
            int seed = 0;
            int collision = 0;
            int shadows = 0;
        };

        struct Terrain
        {
            int resolution = 0;   // 0: no terrain
            Vec3 scale = {1, 300, 1};
            std::vector<uint16_t> heights;   // resolution²; left empty, flat
            Layer layers[16];
            std::vector<VegetationLayer> vegetation;
            std::vector<unsigned char> vegetationmap;   // resolution² × 4; left empty, zeros
            // Present alpha maps, resolution² × 4 bytes each; empty ones are absent.
            std::vector<unsigned char> alphamaps[4];
        };

        struct Lightmap
        {
            // Every mipmap level, level 0 first; left empty, grey pixels.
            std::vector<unsigned char> pixels[2];
        };

        // The defaults are those of a new world.
        struct World
        {
            float ambient[4] = {0.25f, 0.25f, 0.25f, 1.0f};
            float size = 1024.0f;
            float gravity = -25.0f;
            std::vector<std::string> posteffects;
            std::string skybox;
            int watermode = 0;
            float waterheight = 0.0f;
            float watercolor[4] = {0.0f, 0.25f, 0.25f, 1.0f};
        };

        struct Map
        {
            std::string magic = "SCEN";
            int version = NewestVersion;
            int lightmapsize = 8;
            std::vector<Lightmap> lightmaps;
            World world;
            Terrain terrain;
            // Navigation: the tiles per side, then each tile's bytes in the
            // order x outer, z inner (an empty tile is written with length 0).
            int navigationtiles = 0;
            std::vector<std::vector<unsigned char>> navigation;
            std::list<Entity> entities;
            // Strings placed at the start of the table before those the
            // records use, so that tests know their indices.
            std::vector<std::string> strings;

            // Overrides for broken files.
            int stringcount = Unset;
            int entitycount = Unset;

            Entity& Add(int classid, int id)
            {
                entities.emplace_back();
                entities.back().classid = classid;
                entities.back().id = id;
                return entities.back();
            }
        };

        // Where the sections of a written file start, for tests that cut a
        // file short or damage one section.
        struct Layout
        {
            size_t header = 0, strings = 0, lightmaps = 0, entities = 0, terrain = 0, navigation = 0, end = 0;
        };

        class Writer
        {
        public:
            explicit Writer(const Map& map) : map(map), v(Clamp(map.version)) {}

            std::vector<unsigned char> Write(Layout* layout = nullptr)
            {
                for (const std::string& s : map.strings) Index(s);
                Bytes entities;
                entities.Int(map.entitycount != Unset ? map.entitycount : int(map.entities.size()));
                for (const Entity& e : map.entities) WriteRecord(entities, e);
                Bytes lightmaps;
                WriteLightmaps(lightmaps);
                Bytes terrain;
                WriteTerrain(terrain);
                Bytes navigation;
                WriteNavigation(navigation);

                Bytes out;
                out.Raw(map.magic.data(), map.magic.size());
                out.Int(map.version);
                const size_t offsets = out.Size();
                const int count = v > 27 ? 6 : (v > 16 ? 5 : 3);
                for (int i = 0; i < count; ++i) out.Int(0);
                Layout l;
                l.header = 0;
                l.strings = out.Size();
                out.Int(map.stringcount != Unset ? map.stringcount : int(table.size()));
                for (const std::string& s : table) out.Text(s);
                l.lightmaps = out.Size();
                out.Raw(lightmaps.data);
                l.entities = out.Size();
                out.Raw(entities.data);
                l.terrain = out.Size();
                if (v > 16) out.Raw(terrain.data);
                l.navigation = out.Size();
                if (v > 16) out.Raw(navigation.data);
                l.end = out.Size();
                out.PatchInt(offsets, int32_t(l.strings));
                out.PatchInt(offsets + 4, int32_t(l.entities));
                out.PatchInt(offsets + 8, int32_t(l.lightmaps));
                if (v > 16)
                {
                    out.PatchInt(offsets + 12, int32_t(l.terrain));
                    out.PatchInt(offsets + 16, int32_t(l.navigation));
                }
                if (layout) *layout = l;
                return out.data;
            }

            // The index a string has in the table (made on first use); the
            // empty string is -1.
            int Index(const std::string& s)
            {
                if (s.empty()) return -1;
                auto found = indices.find(s);
                if (found != indices.end()) return found->second;
                const int index = int(table.size());
                table.push_back(s);
                indices[s] = index;
                return index;
            }

        private:
            const Map& map;
            const int v;
            std::vector<std::string> table;
            std::map<std::string, int> indices;

            static int Clamp(int version)
            {
                return version < OldestVersion ? OldestVersion : (version > NewestVersion ? NewestVersion : version);
            }

            void Str(Bytes& out, const std::string& s) { out.Int(Index(s)); }

            // ---- lightmaps and world settings ----

            static std::vector<unsigned char> Grey(size_t count) { return std::vector<unsigned char>(count, 128); }

            size_t ChainSize() const
            {
                size_t total = 0;
                for (int size = map.lightmapsize; size >= 1; size /= 2)
                {
                    total += size_t(size) * size_t(size) * 4u;
                    if (size == 1) break;
                }
                return total;
            }

            void WriteLightmaps(Bytes& out)
            {
                out.Int(map.lightmapsize);
                out.Int(int(map.lightmaps.size()));
                const int sets = v > 12 ? 2 : 1;
                for (const Lightmap& lightmap : map.lightmaps)
                    for (int k = 0; k < sets; ++k)
                        out.Raw(lightmap.pixels[k].empty() ? Grey(ChainSize()) : lightmap.pixels[k]);
                if (v > 15) WriteWorld(out);
            }

            void WriteWorld(Bytes& out)
            {
                const World& w = map.world;
                out.Floats(w.ambient, 4);
                out.Float(w.size);
                out.Float(w.gravity);
                out.Int(0);
                out.Int(0);
                for (int i = 0; i < 4; ++i)
                {
                    out.Int(0);
                    out.Int(0);
                    for (int k = 0; k < 7; ++k) out.Float(0.0f);
                }
                if (v > 21) out.Line("");
                if (v == 23 || v == 24)
                {
                    std::string joined;
                    for (const std::string& p : w.posteffects) joined += (joined.empty() ? "" : ";") + p;
                    out.Line(joined);
                }
                if (v > 24)
                {
                    out.Int(int(w.posteffects.size()));
                    for (const std::string& p : w.posteffects)
                    {
                        out.Line(p);
                        out.Long(0);
                    }
                }
                if (v > 26)
                {
                    out.Line(w.skybox);
                    out.Long(0);
                }
                if (v > 31)
                {
                    out.Int(w.watermode);
                    out.Float(w.waterheight);
                    out.Floats(w.watercolor, 4);
                }
            }

            // ---- terrain and navigation ----

            void WriteTerrain(Bytes& out)
            {
                const Terrain& t = map.terrain;
                out.Int(t.resolution);
                if (t.resolution <= 0) return;
                const size_t samples = size_t(t.resolution) * size_t(t.resolution);
                if (v > 17) out.Floats({t.scale.x, t.scale.y, t.scale.z});
                if (t.heights.size() == samples)
                    out.Raw(t.heights.data(), samples * 2u);
                else
                    out.Raw(std::vector<unsigned char>(samples * 2u, 0));
                for (const Layer& layer : t.layers)
                {
                    out.Float(layer.scale);
                    out.Floats(layer.slope, 3);
                    out.Floats(layer.height, 3);
                    if (v > 35) out.Float(layer.displacement);
                    if (v > 36)
                    {
                        out.Int(layer.mappingmode);
                        out.Int(layer.lookupmode);
                    }
                    for (const std::string& texture : layer.textures)
                    {
                        out.Line(texture);
                        if (v > 23) out.Long(0);
                    }
                }
                if (v > 39)
                {
                    out.Int(int(t.vegetation.size()));
                    for (const VegetationLayer& layer : t.vegetation)
                    {
                        out.Line(layer.model);
                        out.Floats(layer.slope, 2);
                        out.Floats(layer.height, 2);
                        out.Float(layer.density);
                        out.Int(layer.billboards);
                        out.Float(layer.billboarddistance);
                        out.Float(layer.viewdistance);
                        out.Int(layer.seed);
                        out.Int(layer.collision);
                        out.Int(layer.shadows);
                    }
                    if (!t.vegetation.empty())
                        out.Raw(t.vegetationmap.size() == samples * 4u ? t.vegetationmap
                                                                       : std::vector<unsigned char>(samples * 4u, 0));
                }
                for (const auto& alpha : t.alphamaps)
                {
                    out.Int(alpha.empty() ? 0 : 1);
                    if (!alpha.empty())
                        out.Raw(alpha.size() == samples * 4u ? alpha : std::vector<unsigned char>(samples * 4u, 0));
                }
            }

            void WriteNavigation(Bytes& out)
            {
                out.Int(map.navigationtiles);
                for (const auto& tile : map.navigation)
                {
                    out.Int(int(tile.size()));
                    out.Raw(tile);
                }
            }

            // ---- entity records ----

            void WriteScriptBlock(Bytes& out, const Entity& e)
            {
                out.Int(int(e.scripts.size()));
                for (const Script& script : e.scripts)
                {
                    if (v > 23) out.Long(0);
                    Str(out, script.path);
                    out.Int(int(script.properties.size()));
                    for (const Property& p : script.properties)
                    {
                        Str(out, p.name);
                        out.Int(p.kind);
                        if (p.kind == 0)
                            Str(out, p.text);
                        else
                            out.Int(p.number);
                    }
                }
                if (v <= 3) return;
                out.Int(0);
                out.Int(0);
                out.Int(0);
                out.Int(int(e.connections.size()));
                for (const Connection& c : e.connections)
                {
                    Str(out, "");
                    Str(out, c.output);
                    out.Int(c.target);
                    Str(out, "");
                    Str(out, c.input);
                    out.Int(int(c.arguments.size()));
                    for (const Argument& a : c.arguments)
                    {
                        out.Int(a.source);
                        Str(out, "");
                        Str(out, a.function);
                    }
                }
            }

            void WriteTransform(Bytes& out, const Entity& e)
            {
                const Quat q = e.hasquaternion ? e.quaternion : EulerQuat(e.rotation);
                if (v < 21)
                {
                    out.Floats({e.position.x, e.position.y, e.position.z});
                    out.Floats({e.rotation.x, e.rotation.y, e.rotation.z});
                    out.Floats({e.scale.x, e.scale.y, e.scale.z});
                }
                if (v > 41) out.Floats({e.position.x, e.position.y, e.position.z});
                if (v > 34)
                {
                    out.Floats({e.rotation.x, e.rotation.y, e.rotation.z});
                    out.Floats({q.x, q.y, q.z, q.w});
                }
                if (v > 41) out.Floats({e.scale.x, e.scale.y, e.scale.z});
                if (v >= 21)
                {
                    float m[16];
                    if (e.hasmatrix)
                        std::memcpy(m, e.matrix, sizeof m);
                    else
                        TransformMatrix(e.position, q, e.scale, m);
                    out.Floats(m, 16);
                }
            }

            void WriteRecord(Bytes& out, const Entity& e)
            {
                size_t sizeat = 0;
                if (v > 9)
                {
                    sizeat = out.Size();
                    out.Int(0);
                }
                const size_t start = out.Size();
                out.Int(e.classid);
                out.Int(e.id);
                out.Int(0);
                if (v > 8) out.Int(e.shadowmode);
                WriteTransform(out, e);
                out.Int(e.reference ? 1 : 0);
                if (e.reference)
                    WriteReference(out, e);
                else
                    WriteEntityFields(out, e);
                if (v > 32)
                {
                    Str(out, e.tailstring);
                    out.Int(e.tailnumber);
                }
                out.Int(e.childcount != Unset ? e.childcount : int(e.children.size()));
                for (const Entity& child : e.children) WriteRecord(out, child);
                if (v > 9) out.PatchInt(sizeat, e.recordsize != Unset ? e.recordsize : int32_t(out.Size() - start));
            }

            void WriteReference(Bytes& out, const Entity& e)
            {
                if (v > 33) Str(out, e.name);
                if (v > 23) out.Long(0);
                Str(out, e.prefabpath);
                if (v > 30) WriteSizedScriptBlock(out, e);
            }

            void WriteSizedScriptBlock(Bytes& out, const Entity& e)
            {
                Bytes block;
                WriteScriptBlock(block, e);
                out.Int(e.scriptblocksize != Unset ? e.scriptblocksize : int(block.Size()));
                out.Raw(block.data);
            }

            void WriteEntityFields(Bytes& out, const Entity& e)
            {
                Str(out, e.name);
                out.Floats(e.color[0], 4);
                if (v > 11) out.Float(e.intensity[0]);
                out.Floats(e.color[1], 4);
                if (v > 11) out.Float(e.intensity[1]);
                out.Floats(e.color[2], 4);
                if (v > 23) out.Long(0);
                Str(out, e.material);
                out.Int(e.hidden);
                out.Int(e.navigation);
                if (v > 4) out.Int(e.physicsmode);
                out.Float(e.mass);
                out.Int(e.shapetype);
                out.Floats(e.shape, 9);
                if (v > 23) out.Long(0);
                Str(out, e.shapepath);
                out.Int(e.swept);
                out.Int(e.collisiontype);
                if (v > 7) out.Float(e.charactercontrollerangle);
                if (v > 14) out.Int(e.viewrange);
                if (v > 18) out.Int(e.occlusion);
                if (v > 28) out.Int(e.collisionchild);
                if (v > 9)
                    WriteSizedScriptBlock(out, e);
                else
                    WriteScriptBlock(out, e);
                WritePayload(out, e);
            }

            void WritePayload(Bytes& out, const Entity& e)
            {
                switch (e.classid)
                {
                case ModelClass:
                    if (v > 23) out.Long(0);
                    Str(out, e.modelpath);
                    out.Int(e.limb);
                    break;
                case CameraClass:
                    out.Float(e.fov);
                    out.Floats({0.1f, 1000.0f});
                    if (v > 22)
                    {
                        out.Int(e.posteffects);
                        Str(out, "");
                    }
                    if (v > 37) Str(out, e.rendertarget);
                    break;
                case DirectionalLightClass:
                case PointLightClass:
                    if (v > 10) out.Float(e.range);
                    if (v > 40) out.Float(e.volumetricstrength);
                    break;
                case SpotLightClass:
                    if (v > 10) out.Floats({e.range, e.coneangles[0], e.coneangles[1]});
                    if (v > 40) out.Float(e.volumetricstrength);
                    break;
                case BrushClass:
                    WriteBrush(out, e.brush);
                    break;
                case EmitterClass:
                    WriteEmitter(out, e.emitter);
                    break;
                case JointClass:
                    for (int i : e.jointfields) out.Int(i);
                    out.Floats(e.jointfloats, 2);
                    break;
                case LensFlareClass:
                    out.Floats({e.flareradius[0], e.flareradius[1], e.range, e.flarerotationspeed});
                    break;
                case BoneClass:
                    out.Int(e.limb);
                    break;
                case SpriteClass:
                    out.Int(e.spriteviewmode);
                    out.Floats(e.spritesize, 2);
                    break;
                case DecalClass:
                    if (v > 38)
                        for (int m : e.decalmodes) out.Int(m);
                    break;
                case ProbeClass:
                    out.Float(0.0f);
                    out.Int(e.probesize);
                    if (e.probesize > 0)
                    {
                        const size_t bytes = size_t(6) * size_t(e.probesize) * size_t(e.probesize) * 4u;
                        out.Raw(e.probepixels.size() == bytes ? e.probepixels : Grey(bytes));
                    }
                    break;
                default:
                    break;
                }
            }

            void WriteBrush(Bytes& out, const Brush& b)
            {
                out.Int(int(b.vertices.size()));
                for (const Vec3& p : b.vertices) out.Floats({p.x, p.y, p.z});
                out.Int(int(b.faces.size()));
                for (const BrushFace& f : b.faces)
                {
                    out.Int(int(f.indices.size()));
                    for (const FaceIndex& i : f.indices)
                    {
                        out.Int(i.vertex);
                        out.Floats({i.u, i.v});
                    }
                    out.Int(f.lockedmapping);
                    out.Floats(f.mappingoffset, 2);
                    out.Floats(f.mappingrotation, 2);
                    out.Floats(f.mappingscale, 2);
                    out.Int(f.value);
                    if (v > 25)
                    {
                        out.Floats(f.mappingplanes[0], 4);
                        out.Floats(f.mappingplanes[1], 4);
                    }
                    out.Int(f.lightmap);
                    if (v > 23) out.Long(0);
                    Str(out, f.material);
                }
            }

            // Vectors and colours go in reverse order (z first, alpha first).
            static void Reversed(Bytes& out, const Vec3& p) { out.Floats({p.z, p.y, p.x}); }

            void WriteEmitter(Bytes& out, const Emitter& m)
            {
                out.Int(m.particles);
                out.Int(m.paused);
                out.Int(m.loop);
                out.Int(m.duration);
                out.Float(m.rotationspeed);
                Reversed(out, m.velocity[0]);
                Reversed(out, m.velocity[1]);
                Reversed(out, m.acceleration);
                out.Int(m.emissionshape);
                Reversed(out, m.emissionvolume);
                out.Int(m.rotationbyvelocity);
                out.Int(m.viewmode);
                for (const auto& c : m.particlecolor) out.Floats({c[3], c[2], c[1], c[0]});
                out.Int(int(m.alphapoints.size()));
                for (const auto& p : m.alphapoints) out.Floats({p.second, p.first});
                out.Float(m.maxscale[0]);
                if (v > 29) out.Float(m.maxscale[1]);
                out.Int(int(m.scalepoints.size()));
                for (const auto& p : m.scalepoints) out.Floats({p.second, p.first});
                out.Int(m.releasequantity);
                out.Float(m.animationcolumns);
                out.Float(m.animationrows);
                out.Int(m.animationcycles);
            }
        };

        // ---- ready-made fixtures ----

        // Entities that a sample scene of any version leaves in the world
        // after loading: the pivot with its three children, the camera, the
        // three lights, the listener, the emitter, the lens flare, the
        // sprite, the decal, the probe, the bone and the two models the two
        // identical static brushes collapse into (they lie on both sides of
        // the octree's middle, so each node gets its own). The joint and the
        // attractor (written from version 10 on, when records carry their
        // size and can be skipped) make nothing.
        constexpr int SampleEntities = 17;

        // A scene of every class a record can make, written for the given
        // version. The pivot "root" (id 1) holds "A", "B" and "C" (ids 2, 3,
        // 4) in that file order. With a script path every pivot carries it,
        // with the properties "speed" (float 2.5), "label" (string "hello"),
        // "tint" (color 255,128,0) and "target" (entity id 5, the camera);
        // "A" connects its output "Fire" to the input "Receive" of "B", with
        // "C" as the source of argument 0 ("GetName").
        inline Map Sample(int version, const std::string& script = "")
        {
            Map map;
            map.version = version;
            map.lightmaps.resize(1);
            map.world.ambient[0] = 0.3f;
            map.world.skybox = "";
            auto scripted = [&](Entity& e) {
                if (script.empty()) return;
                Script s;
                s.path = script;
                s.properties = {TextProperty("speed", "2.5"), TextProperty("label", "hello"),
                                TextProperty("tint", "255,128,0"), NumberProperty("target", 5)};
                e.scripts.push_back(s);
            };
            Entity& root = map.Add(PivotClass, 1);
            root.name = "root";
            root.position = {1, 2, 3};
            scripted(root);
            const char* names[3] = {"A", "B", "C"};
            for (int i = 0; i < 3; ++i)
            {
                Entity& child = root.Add(PivotClass, 2 + i);
                child.name = names[i];
                child.position = {float(i), 0, 0};
                scripted(child);
            }
            if (!script.empty())
            {
                Connection c;
                c.output = "Fire";
                c.target = 3;
                c.input = "Receive";
                c.arguments.push_back({4, "GetName"});
                root.children.front().connections.push_back(c);
            }
            Entity& camera = map.Add(CameraClass, 5);
            camera.name = "camera";
            camera.position = {0, 5, -10};
            camera.rotation = {20, 0, 0};
            Entity& sun = map.Add(DirectionalLightClass, 6);
            sun.name = "sun";
            sun.rotation = {45, 30, 0};
            map.Add(SpotLightClass, 7).name = "spot";
            map.Add(PointLightClass, 8).name = "point";
            map.Add(ListenerClass, 9).name = "listener";
            for (int i = 0; i < 2; ++i)
            {
                Entity& brush = map.Add(BrushClass, 10 + i);
                brush.brush = BoxBrush(1, 1, 1);
                brush.position = {float(i) * 2, 0, 0};
            }
            Entity& fire = map.Add(EmitterClass, 12);
            fire.name = "fire";
            fire.emitter.velocity[0] = {1, 2, 3};
            fire.emitter.scalepoints = {{0, 1}, {1, 0.5f}};
            map.Add(LensFlareClass, 13).name = "flare";
            map.Add(SpriteClass, 14).name = "sprite";
            map.Add(DecalClass, 15).name = "decal";
            Entity& probe = map.Add(ProbeClass, 16);
            probe.name = "probe";
            probe.probesize = 2;
            map.Add(BoneClass, 17).name = "bone";
            if (version > 9)
            {
                Entity& joint = map.Add(JointClass, 18);
                joint.Add(PivotClass, 19).name = "lost";
                map.Add(AttractorClass, 20);
            }
            return map;
        }

        // A prefab: the pivot "crate" (id 1) holding the pivot "lid" (id 2)
        // and a static box brush flagged as a collision child (id 3), which
        // no instance keeps. With a script path both pivots carry it.
        inline Map PrefabSample(const std::string& script = "")
        {
            Map map;
            Entity& crate = map.Add(PivotClass, 1);
            crate.name = "crate";
            Entity& lid = crate.Add(PivotClass, 2);
            lid.name = "lid";
            lid.position = {0, 1, 0};
            Entity& hull = crate.Add(BrushClass, 3);
            hull.brush = BoxBrush(1, 1, 1);
            hull.collisionchild = 1;
            if (!script.empty())
            {
                crate.scripts.push_back({script, {}});
                lid.scripts.push_back({script, {}});
            }
            return map;
        }

        // The pivot "holder" (id 1) with one reference record, "instance"
        // (id 2), to the prefab at path; a prefab file that names itself or
        // another that names it back makes a loop of references.
        inline Map ReferenceSample(const std::string& path)
        {
            Map map;
            Entity& holder = map.Add(PivotClass, 1);
            holder.name = "holder";
            Entity& instance = holder.Add(PivotClass, 2);
            instance.reference = true;
            instance.prefabpath = path;
            instance.name = "instance";
            instance.position = {2, 0, 0};
            return map;
        }

        // Two unit box brushes with one more face of only two corners each,
        // as editors leave them: "loose" (id 1, mass 1, at x = -2) stays a
        // brush, "fixed" (id 2, at x = 2) is static and merged into a model.
        inline Map SliverSample()
        {
            Map map;
            const char* names[2] = {"loose", "fixed"};
            for (int i = 0; i < 2; ++i)
            {
                Entity& brush = map.Add(BrushClass, 1 + i);
                brush.name = names[i];
                brush.brush = BoxBrush(1, 1, 1);
                BrushFace sliver;
                sliver.indices = {{0, 0, 0}, {1, 1, 0}};
                brush.brush.faces.push_back(sliver);
                brush.position = {i == 0 ? -2.0f : 2.0f, 0, 0};
                if (i == 0) brush.mass = 1.0f;
            }
            return map;
        }

        // A level a server loads: the static box brush "floor" (id 1), 20 by
        // 1 by 20 with its top at y = 0, and the box brush "crate" (id 2, mass
        // 1, a unit box) let go 3 units above it; both collide as scene and
        // prop. As a prefab its last record, the crate, is the template.
        inline Map LevelSample()
        {
            Map map;
            Entity& floor = map.Add(BrushClass, 1);
            floor.name = "floor";
            floor.brush = BoxBrush(20, 1, 20);
            floor.position = {0, -0.5f, 0};
            floor.collisiontype = 2;
            Entity& crate = map.Add(BrushClass, 2);
            crate.name = "crate";
            crate.brush = BoxBrush(1, 1, 1);
            crate.position = {0, 3.5f, 0};
            crate.mass = 1.0f;
            crate.collisiontype = 1;
            return map;
        }

        // A server's level with things only a graphics driver makes: the
        // floor of the level (id 1); the point light "bulb" (id 2), the decal
        // "mark" (id 4) and the spot light "spot" (id 6), each holding a pivot
        // ("bulb child", "mark child", "spot child": ids 3, 5, 7); and last
        // the pivot "lamp" (id 8), a prefab's root, holding a point light
        // (id 9) with the pivot "lamp bulb child" (id 10), a decal (id 11)
        // and the pivot "stand" (id 12).
        inline Map LampSample()
        {
            Map map;
            map.entities.push_back(LevelSample().entities.front());
            const int kinds[3] = {PointLightClass, DecalClass, SpotLightClass};
            const char* names[3] = {"bulb", "mark", "spot"};
            for (int i = 0; i < 3; ++i)
            {
                Entity& e = map.Add(kinds[i], 2 + 2 * i);
                e.name = names[i];
                e.position = {float(i), 2, 0};
                e.Add(PivotClass, 3 + 2 * i).name = std::string(names[i]) + " child";
            }
            Entity& lamp = map.Add(PivotClass, 8);
            lamp.name = "lamp";
            Entity& bulb = lamp.Add(PointLightClass, 9);
            bulb.name = "lamp bulb";
            bulb.Add(PivotClass, 10).name = "lamp bulb child";
            lamp.Add(DecalClass, 11).name = "lamp mark";
            lamp.Add(PivotClass, 12).name = "stand";
            return map;
        }

        // A level as a game maker lays it out over the starter's terrain (64
        // samples, 4 units apart, the lake in front) and water: a floor of 16
        // static box brushes "tile" (ids 1-16, 5 by 0.5 by 5, their tops at
        // y = 1, the terrain 0.05 below that inside them), the static brush
        // "wall" (id 17) along the floor's back edge, a pile of 6 unit crate
        // brushes "crate" (ids 18-23, mass 1) on the terrain beside the floor,
        // the sun (id 24), a point light (id 25) and an emitter (id 26).
        inline Map YardSample()
        {
            constexpr float ground = 1.0f;
            Map map;
            map.world.watermode = 1;
            map.world.waterheight = ground - 0.4f;
            Terrain& terrain = map.terrain;
            terrain.resolution = 64;
            terrain.scale = {4, 24, 4};
            terrain.heights.resize(64 * 64);
            for (int x = 0; x < 64; ++x)
                for (int z = 0; z < 64; ++z)
                {
                    const double h = std::min(1.0, std::max(0.0, StarterHeight(x, z, ground)));
                    terrain.heights[size_t(z) * 64 + size_t(x)] = uint16_t(std::lround(h * 65535.0));
                }
            for (int i = 0; i < 16; ++i)
            {
                Entity& tile = map.Add(BrushClass, 1 + i);
                tile.name = "tile";
                tile.brush = BoxBrush(5, 0.5f, 5);
                tile.position = {-7.5f + 5.0f * float(i % 4), ground - 0.25f, -7.5f + 5.0f * float(i / 4)};
                tile.collisiontype = 2;
            }
            Entity& wall = map.Add(BrushClass, 17);
            wall.name = "wall";
            wall.brush = BoxBrush(20, 3, 0.5f);
            wall.position = {0, ground + 1.5f, 10.25f};
            wall.collisiontype = 2;
            const float pile[6][2] = {{-1.05f, 0.5f}, {0, 0.5f}, {1.05f, 0.5f}, {-0.5f, 1.5f}, {0.55f, 1.5f}, {0, 2.5f}};
            for (int i = 0; i < 6; ++i)
            {
                Entity& crate = map.Add(BrushClass, 18 + i);
                crate.name = "crate";
                crate.brush = BoxBrush(1, 1, 1);
                crate.position = {12 + pile[i][0], ground + pile[i][1], 2};
                crate.mass = 1.0f;
                crate.collisiontype = 1;
            }
            Entity& sun = map.Add(DirectionalLightClass, 24);
            sun.name = "sun";
            sun.rotation = {42, 35, 0};
            Entity& bulb = map.Add(PointLightClass, 25);
            bulb.name = "bulb";
            bulb.position = {-4, ground + 3, 4};
            Entity& fire = map.Add(EmitterClass, 26);
            fire.name = "fire";
            fire.position = {0.6f, ground + 0.05f, 0.2f};
            return map;
        }

        // A floor of six static 8 by 1 by 8 box brushes "floor" (ids 1-6,
        // three along x and two along z, their tops at y = 0; or, not tiled,
        // one 24 by 1 by 16 brush, id 1, in their place) and the static box
        // brush "block" (id 7), 1 by the height by 1, standing on the floor at
        // (0, 0, 2); all collide as scene and are in navigation mode.
        inline Map BlockFloorSample(float height = 0.5f, bool tiled = true)
        {
            Map map;
            for (int i = 0; i < (tiled ? 6 : 1); ++i)
            {
                Entity& tile = map.Add(BrushClass, 1 + i);
                tile.name = "floor";
                tile.brush = tiled ? BoxBrush(8, 1, 8) : BoxBrush(24, 1, 16);
                tile.position = tiled ? Vec3{-8.0f + 8.0f * float(i % 3), -0.5f, -4.0f + 8.0f * float(i / 3)}
                                      : Vec3{0, -0.5f, 0};
                tile.collisiontype = 2;
                tile.navigation = 1;
            }
            Entity& block = map.Add(BrushClass, 7);
            block.name = "block";
            block.brush = BoxBrush(1, height, 1);
            block.position = {0, height / 2, 2};
            block.collisiontype = 2;
            block.navigation = 1;
            return map;
        }

        // The level's floor alone (id 1), in navigation mode: a walkway.
        inline Map WalkwaySample()
        {
            Map map;
            map.entities.push_back(LevelSample().entities.front());
            map.entities.front().navigation = 1;
            return map;
        }

        // The level with one coordinate of the floor's first corner (axis 0,
        // 1 or 2) set to the value: a hostile file's brush.
        inline Map HostileBrushSample(int axis, float value)
        {
            Map map = LevelSample();
            Vec3& corner = map.entities.front().brush.vertices.front();
            (axis == 0 ? corner.x : axis == 1 ? corner.y : corner.z) = value;
            return map;
        }

        // A prefab whose script drives its own parts: the pivot "door" (id 1)
        // holding "hinge" (id 2), which holds "knob" (id 3). The door's
        // script names the hinge as "target" and carries "tint" (color
        // 255,128,0) and "offset" (vec3 1,2,3); the knob's names the door.
        inline Map DoorSample(const std::string& script)
        {
            Map map;
            Entity& door = map.Add(PivotClass, 1);
            door.name = "door";
            Entity& hinge = door.Add(PivotClass, 2);
            hinge.name = "hinge";
            Entity& knob = hinge.Add(PivotClass, 3);
            knob.name = "knob";
            door.scripts.push_back({script, {NumberProperty("target", 2), TextProperty("tint", "255,128,0"),
                                             TextProperty("offset", "1,2,3")}});
            knob.scripts.push_back({script, {NumberProperty("target", 1)}});
            return map;
        }

        inline std::vector<unsigned char> Write(const Map& map, Layout* layout = nullptr)
        {
            return Writer(map).Write(layout);
        }

        inline bool Save(const Map& map, const std::string& path)
        {
            const std::vector<unsigned char> bytes = Write(map);
            std::ofstream file(path, std::ios::binary);
            file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            return bool(file);
        }
    }
}
