#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "core/object.h"
#include "graphics/renderworld.h"
#include "math/aabb.h"
#include "math/vec3.h"
#include "math/vec4.h"
#include "scene/shadowcaster.h"

namespace Orvane
{
    class Asset;
    class Context;
    class Entity;
    class NavMesh;
    class OctreeNode;
    class PickInfo;
    class Simulation;

    // The container of everything placed in a scene: the entity lists that
    // the per-frame walks visit (all joined at the front, newest first), the
    // octree over the world box, the settings the renderer reads and the
    // per-frame statistics. Entities own themselves; the lists hold no
    // references and every entity leaves them in its destructor. The
    // subsystems it drives it reaches through their services (PhysicsService,
    // NavigationService, TerrainService, EmitterService, SoundService,
    // HeadsetService, GraphicsService, ShadowService). The current world is
    // the source of the statistics a context prints.
    class World : public Object, public RenderWorld
    {
    public:
        typedef void (*EntityFunction)(Entity* entity, Object* extra);
        typedef void (*VisibleFunction)(Entity* camera, Entity* entity, Object* extra);

        // ---- lists (entities keep their positions in them) ----
        std::list<ShadowCaster> shadowcasters;
        std::list<Entity*> updatelist;
        std::list<Entity*> physicsupdatelist;
        std::list<Entity*> postrenderlist;
        std::list<Entity*> entities;
        std::list<Entity*> models;
        std::list<Entity*> cameras;
        std::list<Entity*> lights;
        std::list<Entity*> spotlights;
        std::list<Entity*> pointlights;
        std::list<Entity*> directionallights;
        std::list<Entity*> navupdatelist;
        std::list<Entity*> emitters;
        std::list<Entity*> brushes;
        std::list<Object*> charactercontrollers;
        std::list<Object*> joints;
        std::list<Object*> vehicles;
        std::list<Entity*> decals;
        std::list<Entity*> probes;
        std::list<Entity*> octreeupdatelist;

        // ---- state ----
        Vec4 ambientlight;
        int renderframe = 0;
        Simulation* simulation = nullptr;
        OctreeNode* octree = nullptr;
        AABB bounds;
        float viewrange[3] = {15.0f, 30.0f, 100.0f};   // near, medium, far
        NavMesh* navmesh = nullptr;
        Vec3 gravity;
        int rendertime = 0;
        int updatetime = 0;
        int polygons = 0;
        int batches = 0;
        int reflections = 0;
        int shadowpolygons = 0;
        int lightsdrawn = 0;
        int vegetationculled = 0;
        int shadowsrendered = 0;
        int modelsdrawn = 0;
        int brushesdrawn = 0;
        int vegetationdrawn = 0;
        Entity* terrain = nullptr;
        int lightquality = 1;
        float size = 1024.0f;
        float tessellationquality = 0.0f;
        std::vector<std::string> camerapostprocesspaths;
        std::vector<uint64_t> camerapostprocessids;
        std::string cameraskyboxpath;
        uint64_t cameraskyboxid = 0;
        bool watermode = false;
        float waterheight = 0.0f;
        Object* terraincache = nullptr;
        Asset* watermaterial = nullptr;
        Asset* underwatermaterial = nullptr;
        Vec4 watercolor;
        Asset* waternormaltextures[64] = {};
        int waterquality = 1;
        int terrainquality = 1;
        Asset* skybox = nullptr;

        static World* Create();
        static World* GetCurrent();
        static void SetCurrent(World* world);
        static bool SetSkybox(const std::string& path);
        static Asset* GetSkybox();

        World(const World&) = delete;
        World& operator=(const World&) = delete;
        ~World() override;

        std::string GetClassName() override;
        std::string Debug() override;

        // ---- RenderWorld ----
        Figures GetStatistics() override;

        // ---- settings ----
        virtual void SetWaterQuality(int quality);
        virtual int GetWaterQuality();
        virtual void AddScriptTable(const std::string& name);
        virtual void SetPhysicsDetail(int detail);
        virtual void SetGravity(float x, float y, float z);
        virtual Vec3 GetGravity();
        virtual void SetAmbientLight(float r, float g, float b, float a);
        virtual void SetAmbientLight(float r, float g, float b);
        virtual void SetAmbientLight(float v);
        virtual Vec4 GetAmbientLight();
        virtual void SetLightQuality(int quality);
        virtual int GetLightQuality();
        virtual void SetSize(float size);
        virtual float GetSize();
        virtual void SetTessellationQuality(float quality);
        virtual float GetTessellationQuality();
        virtual int GetMaxPhysicsThreads();
        virtual int GetPhysicsThreadCount();
        virtual void SetPhysicsThreadCount(int count);
        virtual void SetWaterMode(bool mode);
        virtual void SetWaterHeight(float height);
        virtual void SetWaterColor(float r, float g, float b, float a = 1.0f);
        virtual bool GetWaterMode();
        virtual float GetWaterHeight();
        virtual Vec4 GetWaterColor();
        virtual void SetTerrainQuality(int quality);
        virtual void SetSkybox(Asset* skybox);
        virtual void Clear(bool flag = false);

        // ---- per frame ----
        virtual void Update();
        // A render started from inside a render of the same world (a script's
        // "Draw" or "PostRender" drawing the world again) is allowed this
        // many renders deep in all, counting the outermost; one more is
        // refused with an error line, as each level draws its hooks again.
        static constexpr int MaxRenderDepth = 2;
        virtual void Render();
        virtual void UpdateOctree();
        virtual void UpdateShadowCasters();

        // ---- queries ----
        virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo* info, float radius = 0.0f, bool closest = false,
                          int collisiontype = 0);
        virtual bool Pick(float x0, float y0, float z0, float x1, float y1, float z1, PickInfo* info,
                          float radius = 0.0f, bool closest = false, int collisiontype = 0);
        virtual void ForEachVisibleEntityDo(Entity* camera, const std::string& function, Object* extra = nullptr);
        virtual void ForEachVisibleEntityDo(Entity* camera, VisibleFunction function, Object* extra = nullptr);
        virtual void ForEachEntityInAABBDo(const AABB& box, const std::string& function, Object* extra = nullptr);
        virtual void ForEachEntityInAABBDo(const AABB& box, EntityFunction function, Object* extra = nullptr);
        virtual Entity* FindEntity(const std::string& name);
        virtual int CountEntities(int type = 0);
        virtual Entity* GetEntity(int index, int type = 0);

        // ---- navigation ----
        virtual bool BuildNavMesh(float maxedgelength = 12.0f, float maxedgeerror = 1.3f);
        virtual void ClearNavMesh();
        virtual void InvalidateNavMesh(const AABB& box);
        virtual void UpdateNavMesh();
        virtual bool IsNavMeshReady();
        virtual bool SerializePhysics(const std::string& path);

    protected:
        World();

    private:
        std::list<World*>::iterator worldsiterator;
        int updatewalkdepth = 0;
        int postrenderwalkdepth = 0;
        int renderdepth = 0;

        void DiscardShadowCasters();
        void InvalidateLightShadows(OctreeNode* node, const AABB& box);
        void ResetFrameCounters();
        void RenderCamera(Entity* camera);
        std::list<Entity*>* ListOf(int type);
        template <typename Call> void Walk(std::list<Entity*>& list, bool Entity::*flag, Call call);
    };
}
