#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/keepalive.h"
#include "math/mat4.h"

namespace Orvane
{
    class Brush;
    class Entity;
    class Model;
    class Object;
    class OctreeNode;
    class Stream;
    class Terrain;
    class Texture;
    class Vec3;
    class Vec4;

    // Reads one scene file into the current world. A Map lives for one load:
    // it owns the file's string table and the bookkeeping that lets the
    // later passes (scripts, connections, post-load) find each entity's data
    // again, never the stream or the entities it makes (those belong to the
    // world and to their parents).
    //
    // The reader trusts nothing in the file: every count, size and offset is
    // checked against what is left of the stream and against sane limits.
    // The first fault prints one "Error: " line and stops the read; the
    // entities made so far stay where they are, except in a prefab read,
    // whose world-less entities the reader releases again. Prefab references
    // may make at most ReferenceBudget::MaxEntities entities in one load, and
    // records may nest at most MaxDepth deep across the files of one load;
    // past either the load fails and releases everything it made.
    class Map
    {
    public:
        // Scene hook: each entity that stays after loading, with the caller's data.
        typedef void (*LoadHook)(Entity* entity, Object* hookdata);

        static constexpr int LoadScripts = 16;
        static constexpr int FirstVersion = 3;
        static constexpr int LastVersion = 42;
        // Entity records nested in one load, the records of the prefab files
        // its references read included: each level costs the reader stack,
        // and no scene comes near it. Past it the load stops and frees what
        // it made.
        static constexpr int MaxDepth = 256;

        // An empty hook name is the same as none; otherwise the global script
        // function of that name is called for every entity that stays.
        static bool Load(const std::string& path, const std::string& hookname, Object* extra = nullptr,
                         int flags = LoadScripts, uint64_t workshopid = 0);
        static bool Load(const std::string& path, int flags = LoadScripts, uint64_t workshopid = 0);
        static bool Load(const std::string& path, LoadHook hook, Object* hookdata, int flags, uint64_t workshopid);
        // The hook that a load by hook name installs; container is its
        // LuaHookContainer.
        static void CallLoadHook(Entity* entity, Object* container);
        // A brush without script, with no mass, neither trigger nor fluid.
        static bool IsStaticBrush(Entity* entity);
        // Releases an entity the read made only to drop it, out of its
        // parent at once, whether or not its deletion must wait.
        static void Discard(Entity* entity);
        // The whole file as a stream over memory; null when it cannot be read.
        static Stream* ReadWhole(const std::string& path, uint64_t workshopid);

        Map() = default;
        Map(const Map&) = delete;
        Map& operator=(const Map&) = delete;
        virtual ~Map();

        // The reader: true when the whole file was accepted.
        virtual bool Reload(int flags);
        virtual Entity* ReadEntityReference();
        virtual std::string ReadTableString();
        virtual Entity* ReadEntity(Entity* parent, int childindex, int limbcount);
        virtual Entity* ReadBrush();
        virtual Entity* ReadJoint();
        virtual Entity* ReadCamera();
        virtual Entity* ReadEmitter();
        virtual Entity* ReadAttractor();
        virtual Model* GetCollapsedModel(Brush* brush);
        virtual Entity* FindEntity(const std::string& name);

        // After the read: collision children removed, static brushes
        // collapsed into shared models, the hook called for each entity that
        // stays, the shared models finished.
        void PostLoad(LoadHook hook, Object* hookdata);

        // The last entity read with no parent (a prefab's root).
        Entity* entity = nullptr;
        int version = 0;
        Stream* stream = nullptr;   // not owned
        std::map<int, std::string> strings;
        std::map<int, Entity*> ids;
        std::map<Entity*, int> scriptpositions;
        std::map<Entity*, int> connectionpositions;
        // Every entity an entity record made or found, parents first.
        std::vector<Entity*> entities;
        std::vector<Texture*> lightmaps[2];
        bool prefab = false;
        // The merged models of brushes outside a world, and of each node of
        // the world's tree (to find a brush's model); every one in the order
        // made.
        std::vector<Model*> collapsedmodels;
        std::map<OctreeNode*, std::vector<Model*>> collapsedmodelsbynode;
        std::vector<Model*> collapsedmade;
        std::string path;
        uint64_t workshopid = 0;
        // Set by the first fault; every later read answers 0 and the passes stop.
        bool failed = false;
        // The entities the passes after the read walk, held from the first
        // "Start" until the passes end: a script may clear or release the
        // world and collect the pending deletions at once.
        std::list<KeepAlive> held;

    private:
        // Bytes of the smallest entity record; limits no editor scene comes near.
        static constexpr int64_t MinRecordBytes = 16;
        static constexpr int MaxEntities = 1 << 22;

        // Brushes a script property names: they stay entities.
        std::set<Entity*> keptbrushes;
        int streamsize = 0;

        // ---- checked reads: past the end they fail the read and give 0 ----
        void Fail(const std::string& text);
        bool Need(int64_t bytes);
        int64_t Remaining();
        bool SeekTo(int64_t position);
        int ReadInt();
        int64_t ReadLong();
        float ReadFloat();
        std::string ReadLine();
        std::string ReadCString();
        // A count from the file that must be at least 0, at most limit, and
        // whose items of at least itembytes each fit in what is left.
        bool ReadCount(int& count, int64_t itembytes, int64_t limit);
        bool ReadPixels(std::vector<unsigned char>& pixels, int64_t bytes);

        // ---- sections ----
        bool ReadHeader(int offsets[6]);
        void ReadStrings();
        void ReadLightmaps();
        void ReadWorldSettings();
        void ReadEntities();
        void ReadScripts(int flags);
        void ReadScriptBlock(Entity* entity);
        void ReadConnections();
        void ReadConnectionBlock(Entity* entity);
        void SkipScriptBlock();
        void ReadTerrain();
        void ReadTerrainLayers(Terrain* terrain);
        void ReadVegetation(Terrain* terrain, int resolution);
        void ReadNavigation();
        void CallStart();
        void ReleaseLightmaps();
        void ReleaseTopLevel();

        // ---- records ----
        struct Placement;
        Vec3 ReadVec3();
        Vec4 ReadVec4();
        static int TruncatedInt(float value);
        Entity* ReadEntityRecord(Entity* parent, int childindex, int id, int shadowmode, const Placement& place,
                                 int64_t recordend, int classid);
        Entity* ReadReference(Entity* parent, int limbcount, const Placement& place, bool& found);
        void SkipRecord(int64_t recordend, int classid);
        void ReadTail(Entity* entity, int childindex);
        void ApplyPlacement(Entity* entity, const Placement& place);
        void ApplyShape(Entity* entity, int shapetype, const float shapefloats[9], std::string shapepath,
                        const Placement& place);
        Entity* ReadPayload(int classid, Entity* parent, int childindex, bool& limb);
        Entity* ReadModel(Entity* parent, int childindex, bool& limb);
        Entity* ReadBone(Entity* parent, int childindex, bool& limb);
        Entity* ReadLight(int classid);
        Entity* ReadProbe();
        void ReadFace(Brush* brush);
        void SetProperty(Object* component, const std::string& name, int kind, const std::string& text, int number);
        void CollapseBrush(Brush* brush);
        // A server's static brushes in the order a client's merged models
        // hold them.
        static void OrderAsMerged(std::vector<Entity*>& brushes);
        void FinishCollapsedModel(Model* model);
        // Each brush that blends its faces' normals does so again with every
        // brush of the file in place.
        void SmoothBrushes();
        // The collapsed model's shape: one hull per brush merged into it.
        void BuildCollapsedShape(Model* model);

        // A brush's solid merged into a collapsed model: its corners in its
        // own space (x, y, z each) and where it stood.
        struct CollapsedHull
        {
            std::vector<float> corners;
            Mat4 placement;
        };
        // The solids of the brushes merged into each collapsed model.
        std::map<Model*, std::vector<CollapsedHull>> collapsedhulls;
    };
}
