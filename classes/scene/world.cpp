#include "scene/world.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/asset.h"
#include "core/debug.h"
#include "core/gcsection.h"
#include "core/keepalive.h"
#include "core/system.h"
#include "core/time.h"
#include "filesystem/filesystem.h"
#include "graphics/texture.h"
#include "math/math.h"
#include "scene/actor.h"
#include "scene/emitterservice.h"
#include "scene/entity.h"
#include "scene/graphicsservice.h"
#include "scene/headsetservice.h"
#include "scene/navigationservice.h"
#include "scene/octree.h"
#include "scene/octreenode.h"
#include "scene/physicsnumbers.h"
#include "scene/physicsservice.h"
#include "scene/pickinfo.h"
#include "scene/shadowservice.h"
#include "scene/soundservice.h"
#include "scene/terrainservice.h"
#include "scripting/interpreter.h"

namespace Orvane
{
    namespace
    {
        constexpr int InitialOctreeDepth = 7;
        // Deeper trees only cost nodes: an entity never needs a box smaller
        // than a float can tell apart from its neighbour's.
        constexpr int MaxOctreeDepth = 24;

        World* current = nullptr;

        std::list<World*>& Worlds()
        {
            static std::list<World*> worlds;
            return worlds;
        }

        PhysicsService* Physics() { return PhysicsService::GetCurrent(); }
        NavigationService* Navigation() { return NavigationService::GetCurrent(); }
        GraphicsService* Graphics() { return GraphicsService::GetCurrent(); }
        HeadsetService* Headset() { return HeadsetService::GetCurrent(); }

        void ReleaseAsset(Asset*& asset)
        {
            if (asset == nullptr) return;
            asset->Release();
            asset = nullptr;
        }

        void ReleaseObject(Object*& object)
        {
            if (object == nullptr) return;
            object->Release();
            object = nullptr;
        }


        struct LightSearch
        {
            const AABB* box;
        };

        void InvalidateLightTree(Entity* entity, const AABB& box)
        {
            const int id = entity->GetClass();
            if ((id == Object::PointLightClass || id == Object::SpotLightClass) &&
                entity->IntersectsPoint(box.center, box.radius))
                ShadowService::GetCurrent()->InvalidateShadows(entity, Entity::DynamicShadow);
            for (Entity* kid : entity->kids)
                if (kid->lightcount > 0) InvalidateLightTree(kid, box);
        }

        void InvalidateLightFound(Entity* entity, void* extra)
        {
            InvalidateLightTree(entity, *static_cast<LightSearch*>(extra)->box);
        }

        // A global Lua function called by name for every entity a walk finds,
        // with the error handler pushed once before the walk.
        struct ScriptWalk
        {
            const std::string* name;
            Object* extra;
            int errorhandler;
        };

        void PushOrNil(Object* object)
        {
            if (object != nullptr)
                Interpreter::PushObject(object);
            else
                Interpreter::PushNull();
        }

        void CallScript(ScriptWalk* walk, Entity* camera, Entity* entity)
        {
            const int size = Interpreter::GetStackSize();
            Interpreter::GetGlobal(*walk->name);
            if (Interpreter::IsFunction(-1))
            {
                int count = 0;
                if (camera != nullptr)
                {
                    PushOrNil(camera);
                    ++count;
                }
                PushOrNil(entity);
                PushOrNil(walk->extra);
                // Counted from the top: a game without the handler still gets
                // its call, run without one.
                Interpreter::Invoke(count + 2, 0, walk->errorhandler - Interpreter::GetStackSize() - 1);
            }
            Interpreter::SetStackSize(size);
        }

        void CallVisibleScript(Entity* camera, Entity* entity, void* data)
        {
            CallScript(static_cast<ScriptWalk*>(data), camera, entity);
        }

        void CallBoxScript(Entity* entity, void* data)
        {
            CallScript(static_cast<ScriptWalk*>(data), nullptr, entity);
        }

        struct VisibleWalk
        {
            World::VisibleFunction function;
            Object* extra;
        };

        void CallVisible(Entity* camera, Entity* entity, void* data)
        {
            VisibleWalk* walk = static_cast<VisibleWalk*>(data);
            walk->function(camera, entity, walk->extra);
        }

        struct BoxWalk
        {
            World::EntityFunction function;
            Object* extra;
        };

        void CallBox(Entity* entity, void* data)
        {
            BoxWalk* walk = static_cast<BoxWalk*>(data);
            walk->function(entity, walk->extra);
        }

        Entity* EntityAt(std::list<Entity*>& list, int index)
        {
            if (index < 0 || size_t(index) >= list.size()) return nullptr;
            auto it = list.begin();
            std::advance(it, index);
            return *it;
        }

        AABB WorldBox(float size)
        {
            AABB box;
            box.min = Vec3(-size / 2.0f, -size / 2.0f, -size / 2.0f);
            box.max = Vec3(size / 2.0f, size / 2.0f, size / 2.0f);
            box.min.y -= 10.0f;
            box.Update();
            return box;
        }
    }

    // ---- statics ----------------------------------------------------------

    World* World::Create()
    {
        return new World();
    }

    World* World::GetCurrent()
    {
        return current;
    }

    void World::SetCurrent(World* world)
    {
        current = world;
        RenderWorld::SetCurrent(world);
    }

    Asset* World::GetSkybox()
    {
        return current != nullptr ? current->skybox : nullptr;
    }

    bool World::SetSkybox(const std::string& path)
    {
        // Matched as written: "SKY.TEX" is no texture path.
        const std::string ext = FileSystem::ExtractExt(path);
        Asset* asset = nullptr;
        if (ext == "mat")
            asset = Graphics()->LoadMaterial(path);
        else if (ext == "tex")
            asset = Graphics()->LoadTexture(path);
        if (asset == nullptr) return false;
        if (current == nullptr)
        {
            asset->Release();
            return false;
        }
        current->SetSkybox(asset);
        asset->Release();
        return true;
    }

    // ---- lifecycle ----------------------------------------------------------

    World::World()
    {
        ambientlight = Vec4(0.25f, 0.25f, 0.25f, 1.0f);
        gravity = Vec3(0.0f, -25.0f, 0.0f);
        watercolor = Vec4(0.0f, 0.25f, 0.25f, 1.0f);
        std::list<World*>& worlds = Worlds();
        worldsiterator = worlds.insert(worlds.end(), this);
        size = 1024.0f;
        bounds = WorldBox(size);
        octree = OctreeNode::Create(bounds, InitialOctreeDepth);
        navmesh = Navigation()->CreateNavMesh(this, 1024.0f, 1024.0f, 1024.0f, 0.4f, 1.8f, 0.501f);
        if (Graphics()->GetVendor() == 3)
        {
            terrainquality = 0;
            SetLightQuality(0);
        }
        simulation = Physics()->CreateSimulation(this);
        SetCurrent(this);
    }

    World::~World()
    {
        ReleaseAsset(skybox);
        ReleaseAsset(watermaterial);
        ReleaseAsset(underwatermaterial);
        for (Asset*& texture : waternormaltextures) ReleaseAsset(texture);
        ReleaseObject(terraincache);
        Worlds().erase(worldsiterator);
        Clear(true);

        // Inside an outer deferred-deletion section the entities released by
        // Clear outlive the world; they must not reach back into it.
        for (Entity* entity : entities)
        {
            entity->world = nullptr;
            entity->octreenode = nullptr;
            entity->inoctreelightlist = false;
            entity->inupdatelist = false;
            entity->inphysicsupdatelist = false;
            entity->inpostrenderlist = false;
            entity->inoctreeupdatelist = false;
            entity->inshadowcasterlist = false;
        }
        entities.clear();

        Physics()->DestroySimulation(simulation);
        simulation = nullptr;
        Navigation()->DestroyNavMesh(navmesh);
        navmesh = nullptr;
        delete octree;
        octree = nullptr;
        // Entities made after the current world died belong to no world.
        if (current == this) SetCurrent(nullptr);
    }

    std::string World::GetClassName()
    {
        return "World";
    }

    std::string World::Debug()
    {
        return "{ambientlight=" + ambientlight.Debug() + "}";
    }

    RenderWorld::Figures World::GetStatistics()
    {
        Figures figures;
        figures.polygons = polygons;
        figures.shadowpolygons = shadowpolygons;
        figures.lightsdrawn = lightsdrawn;
        figures.shadowsrendered = shadowsrendered;
        figures.activebodies = simulation != nullptr ? Physics()->CountActiveBodies(simulation) : 0;
        figures.batches = batches;
        figures.rendertime = rendertime;
        figures.updatetime = updatetime;
        return figures;
    }

    void World::DiscardShadowCasters()
    {
        for (ShadowCaster& record : shadowcasters)
            if (record.entity != nullptr) record.entity->inshadowcasterlist = false;
        shadowcasters.clear();
    }

    void World::Clear(bool flag)
    {
        // A Delete the clearing runs may release this world.
        KeepAlive hold(this);
        DiscardShadowCasters();
        ClearNavMesh();
        // The slot only points at the terrain: the world took no reference to
        // it, and the terrain's references are given back below with every
        // other entity's.
        terrain = nullptr;
        {
            GCSection section;
            for (auto it = entities.begin(); it != entities.end();)
            {
                Entity* entity = *it;
                ++it;
                entity->SetScript("", true, 0);
            }
        }
        {
            GCSection section;
            for (Entity* entity : entities)
            {
                // References held across a running call (a script's Start
                // clearing the world) are given back by their holders.
                int n = entity->GetRefCount() - entity->GetPinCount();
                while (n-- > 0) entity->Release();
            }
        }
        Graphics()->Finish();
    }

    // ---- settings -------------------------------------------------------------

    void World::SetAmbientLight(float r, float g, float b, float a)
    {
        ambientlight = Vec4(r, g, b, a);
    }

    void World::SetAmbientLight(float r, float g, float b)
    {
        ambientlight.r = r;
        ambientlight.g = g;
        ambientlight.b = b;
    }

    void World::SetAmbientLight(float v)
    {
        SetAmbientLight(v, v, v);
    }

    Vec4 World::GetAmbientLight() { return ambientlight; }

    void World::SetGravity(float x, float y, float z)
    {
        // Every body with gravity takes it in at the next step. The length
        // of a vector with a part that is no number, or too large to square,
        // is no number or infinite, and fails the bound.
        if (!PhysicsNumbers::Accept(Vec3(x, y, z).Length() <= PhysicsNumbers::MaxGravity, "World gravity")) return;
        gravity = Vec3(x, y, z);
    }

    Vec3 World::GetGravity() { return gravity; }

    void World::SetPhysicsDetail(int detail)
    {
        if (simulation != nullptr) Physics()->SetPhysicsDetail(simulation, detail);
    }

    int World::GetMaxPhysicsThreads()
    {
        return simulation != nullptr ? Physics()->GetMaxPhysicsThreads(simulation) : 0;
    }

    int World::GetPhysicsThreadCount()
    {
        return simulation != nullptr ? Physics()->GetPhysicsThreadCount(simulation) : 0;
    }

    void World::SetPhysicsThreadCount(int count)
    {
        if (simulation != nullptr) Physics()->SetPhysicsThreadCount(simulation, count);
    }

    void World::SetLightQuality(int quality)
    {
        if (quality < 0 || quality > 2 || quality == lightquality) return;
        lightquality = quality;
        for (Entity* light : lights)
            if (light->shadowmode != 0)
                ShadowService::GetCurrent()->InvalidateShadows(light, Entity::DynamicShadow | Entity::StaticShadow);
    }

    int World::GetLightQuality() { return lightquality; }

    void World::SetTessellationQuality(float quality) { tessellationquality = quality; }

    float World::GetTessellationQuality() { return tessellationquality; }

    void World::SetTerrainQuality(int quality)
    {
        // An unchanged value keeps every cache, the shared level 0 among them.
        if (quality == terrainquality) return;
        terrainquality = quality;
        for (Entity* camera : cameras) CameraAccess::Get()->DestroyTerrainCache(camera);
        ReleaseObject(terraincache);
    }

    void World::SetWaterQuality(int quality)
    {
        quality = std::clamp(quality, 0, 2);
        if (quality == waterquality) return;
        waterquality = quality;
        ReleaseAsset(watermaterial);
        ReleaseAsset(underwatermaterial);
        if (!watermode) return;
        SetWaterMode(false);
        SetWaterMode(true);
    }

    int World::GetWaterQuality() { return waterquality; }

    void World::SetWaterMode(bool mode)
    {
        if (mode == watermode) return;
        watermode = mode;
        if (mode)
        {
            for (int i = 0; i < 64; ++i)
            {
                if (waternormaltextures[i] != nullptr) continue;
                waternormaltextures[i] =
                    Graphics()->LoadTexture("Materials/Effects/Water/water1_" + std::to_string(i) + ".tex");
                // The ripples only nudge where the reflection and the scene
                // are read; over a plane that reaches the horizon a software
                // rasteriser's anisotropic filter on them cost most of a frame.
                if (auto* ripples = dynamic_cast<Texture*>(waternormaltextures[i])) ripples->anisotropic = false;
            }
            const bool high = waterquality > 0;
            const int blend = high ? 0 : 1;
            if (watermaterial == nullptr)
                watermaterial = Graphics()->CreateWaterMaterial(
                    high ? "Shaders/Water/water.shader" : "Shaders/Water/water_low.shader", blend);
            if (underwatermaterial == nullptr)
                underwatermaterial = Graphics()->CreateWaterMaterial(
                    high ? "Shaders/Water/underwater.shader" : "Shaders/Water/underwater_low.shader", blend);
            return;
        }
        ReleaseAsset(watermaterial);
        ReleaseAsset(underwatermaterial);
        for (Asset*& texture : waternormaltextures) ReleaseAsset(texture);
        GCSection section;
        for (Entity* camera : cameras) CameraAccess::Get()->ReleaseWaterReflection(camera);
    }

    bool World::GetWaterMode() { return watermode; }

    void World::SetWaterHeight(float height) { waterheight = height; }

    float World::GetWaterHeight() { return waterheight; }

    void World::SetWaterColor(float r, float g, float b, float a) { watercolor = Vec4(r, g, b, a); }

    Vec4 World::GetWaterColor() { return watercolor; }

    void World::SetSkybox(Asset* asset)
    {
        if (asset != nullptr && asset->GetClass() != TextureClass && asset->GetClass() != MaterialClass) return;
        if (asset == skybox) return;
        if (asset != nullptr) asset->AddRef();
        ReleaseAsset(skybox);
        skybox = asset;
    }

    void World::AddScriptTable(const std::string& name)
    {
        const int size = Interpreter::GetStackSize();
        Interpreter::PushObject(this);
        Interpreter::PushString(name);
        Interpreter::NewTable();
        Interpreter::SetTable(-3);
        Interpreter::SetStackSize(size);
    }

    float World::GetSize() { return size; }

    void World::SetSize(float newsize)
    {
        if (newsize == size) return;
        // A box of no size (or of no number) has no octree depth.
        if (!(newsize > 0.0f) || !std::isfinite(newsize))
        {
            System::Print("Error: Invalid world size " + std::to_string(newsize) + ".");
            return;
        }
        // The old mesh goes first, while the octree still lists every entity:
        // the characters it puts to sleep run their scripts, which may release
        // entities or this world, or resize it to yet another size (then that
        // size stands; a resize to the size it still has changes nothing).
        KeepAlive hold(this);
        NavMesh* old = navmesh;
        navmesh = nullptr;
        Navigation()->DestroyNavMesh(old);
        if (navmesh != nullptr) return;
        DiscardShadowCasters();
        size = newsize;
        bounds = WorldBox(size);
        // The tree is rebuilt whole: its entities are unlinked, not removed
        // one at a time.
        for (Entity* entity : entities) entity->octreenode = nullptr;
        delete octree;
        const int depth = int(Math::Log2(Math::Round(size)));
        octree = OctreeNode::Create(bounds, std::clamp(depth, 0, MaxOctreeDepth));
        navmesh = Navigation()->CreateNavMesh(this, size, size, size, 0.4f, 1.8f, 0.501f);
        for (Entity* entity : entities)
            if (entity->parent == nullptr) entity->UpdateOctreeNode(false);
        UpdateOctree();
    }

    // ---- per frame -----------------------------------------------------------

    // The drop-out walk shared by the update and the post-render walks: an
    // entity that nothing handled leaves the list. A walk started from inside
    // another walk of the same list only calls: dropping there could take out
    // the entry the outer walk is about to visit.
    template <typename Call> void World::Walk(std::list<Entity*>& list, bool Entity::*flag, Call call)
    {
        int& depth = (&list == &updatelist) ? updatewalkdepth : postrenderwalkdepth;
        ++depth;
        for (auto it = list.begin(); it != list.end();)
        {
            Entity* entity = *it;
            auto next = std::next(it);
            if (entity->GetRefCount() == 0)
            {
                it = next;
                continue;
            }
            const bool handled = call(entity);
            if (!handled && depth == 1)
            {
                entity->*flag = false;
                list.erase(it);
            }
            it = next;
        }
        --depth;
    }

    // A script called from the world's own update, render or walks may
    // release the world: it is held until that call is over, and dies then.
    void World::Update()
    {
        KeepAlive hold(this);
        const int t0 = Time::Millisecs();
        {
            GCSection section;
            for (auto it = emitters.begin(); it != emitters.end();)
            {
                Entity* emitter = *it++;
                EmitterService::GetCurrent()->UpdateEmitter(emitter);
            }
        }
        {
            GCSection section;
            if (simulation != nullptr) Physics()->UpdateSimulation(simulation, 1.0f);
        }
        // Tiles that moved navigation geometry touched are rebuilt a step at
        // a time, after the physics has placed the entities.
        UpdateNavMesh();
        updatetime = Time::Millisecs() - t0;
        {
            GCSection section;
            Walk(updatelist, &Entity::inupdatelist, [](Entity* entity) {
                bool handled = entity->CallFunction("UpdateWorld", static_cast<Object*>(nullptr));
                Actor* actor = entity->actor;
                if (actor != nullptr && actor->updateworldenabled)
                {
                    actor->UpdateWorld();
                    handled = true;
                }
                if (entity->CallHooks(Entity::UpdateWorldHook) > 0) handled = true;
                return handled;
            });
        }
        SoundService::GetCurrent()->UpdateSound();
    }

    void World::ResetFrameCounters()
    {
        polygons = 0;
        lightsdrawn = 0;
        batches = 0;
        reflections = 0;
        shadowpolygons = 0;
        shadowsrendered = 0;
        modelsdrawn = 0;
        brushesdrawn = 0;
        vegetationdrawn = 0;
        vegetationculled = 0;
    }

    void World::RenderCamera(Entity* camera)
    {
        CameraAccess* access = CameraAccess::Get();
        Debug::Assert(!camera->IsDeleted());
        if (access->IsShadowCamera(camera) || access->GetProjectionMode(camera) == 0 || camera->Hidden()) return;
        if (!access->HasRenderTarget(camera) && Headset()->GetVREnabled())
        {
            Headset()->BeginVREyes();
            access->SetStereo(camera, 0, 1);
            access->Render(camera);
            access->SetStereo(camera, 1, 2);
            access->Render(camera);
            access->SetStereo(camera, 1, 0);
            Headset()->SubmitVR();
            return;
        }
        access->Render(camera);
    }

    void World::Render()
    {
        if (renderdepth >= MaxRenderDepth)
        {
            System::Print("Error: A world cannot be rendered more than " + std::to_string(MaxRenderDepth) +
                          " deep from inside its own render.");
            return;
        }
        KeepAlive hold(this);
        struct Depth
        {
            int& depth;
            explicit Depth(int& counter) : depth(++counter) {}
            ~Depth() { --depth; }
        } nesting(renderdepth);
        const int t0 = Time::Millisecs();
        Graphics()->BeginFrame();
        {
            GCSection section;
            ++renderframe;
            ResetFrameCounters();
            UpdateOctree();
            UpdateShadowCasters();
            Object* context = Graphics()->GetCurrentContext();
            Headset()->UpdateVR();
            CameraAccess* access = CameraAccess::Get();
            for (int pass = 0; pass < 2; ++pass)
            {
                for (auto it = cameras.begin(); it != cameras.end();)
                {
                    Entity* camera = *it++;
                    if (access->HasRenderTarget(camera) != (pass == 1)) continue;
                    RenderCamera(camera);
                }
            }
            Graphics()->EndCameras();
            rendertime = Time::Millisecs() - t0;
            Walk(postrenderlist, &Entity::inpostrenderlist, [context](Entity* entity) {
                bool handled = entity->CallFunction("PostRender", context);
                Actor* actor = entity->actor;
                if (actor != nullptr && actor->postrenderenabled)
                {
                    actor->PostRender(context);
                    handled = true;
                }
                if (entity->CallHooks(Entity::PostRenderHook) > 0) handled = true;
                return handled;
            });
        }
        Graphics()->EndFrame();
    }

    void World::UpdateOctree()
    {
        // Taken from the front one at a time: placing an entity may queue
        // others, and every queued entity must leave with its flag cleared.
        while (!octreeupdatelist.empty())
        {
            Entity* entity = octreeupdatelist.front();
            octreeupdatelist.pop_front();
            entity->inoctreeupdatelist = false;
            entity->UpdateOctreeNode(true);
        }
    }

    void World::InvalidateLightShadows(OctreeNode* node, const AABB& box)
    {
        LightSearch search{&box};
        node->ForEachLightInAABB(box, InvalidateLightFound, &search, true);
        for (OctreeNode* above = node->parent; above != nullptr; above = above->parent)
            above->ForEachLightInAABB(box, InvalidateLightFound, &search, false);
    }

    void World::UpdateShadowCasters()
    {
        while (!shadowcasters.empty())
        {
            ShadowCaster record = shadowcasters.front();
            OctreeNode* nodea = nullptr;
            OctreeNode* nodeb = nullptr;
            AABB boxa;
            AABB boxb;
            if (record.prevshadowmode == Entity::DynamicShadow && record.prevnode != nullptr)
            {
                nodea = record.prevnode;
                boxa = record.prevaabb;
            }
            Entity* entity = record.entity;
            if (entity != nullptr && !entity->Hidden())
            {
                Debug::Assert(entity->inshadowcasterlist);
                if (entity->shadowmode == Entity::DynamicShadow && entity->octreenode != nullptr)
                {
                    nodeb = entity->octreenode;
                    if (entity->recursiveaabbdirty) entity->UpdateAABB(Entity::RecursiveAABB);
                    boxb = entity->recursiveaabb;
                }
            }
            if (nodea != nullptr && nodea == nodeb && boxa.center.DistanceToPoint(boxb.center) < 8.0f)
            {
                boxa.AddAABB(boxb);
                InvalidateLightShadows(nodea, boxa);
            }
            else
            {
                if (nodea != nullptr) InvalidateLightShadows(nodea, boxa);
                if (nodeb != nullptr) InvalidateLightShadows(nodeb, boxb);
            }
            if (entity != nullptr) entity->inshadowcasterlist = false;
            shadowcasters.pop_front();
        }
    }

    // ---- queries ---------------------------------------------------------------

    bool World::Pick(const Vec3& p0, const Vec3& p1, PickInfo* info, float radius, bool closest, int collisiontype)
    {
        UpdateOctree();
        bool hit = octree->Pick(p0, p1, info, radius, closest, collisiontype);
        if ((!hit || closest) && terrain != nullptr)
        {
            const Vec3 end = hit ? info->position : p1;
            bool moved = false;
            if (TerrainService::GetCurrent()->PickTerrain(terrain, p0, end, info, radius, closest, collisiontype, moved)) hit = true;
        }
        return hit;
    }

    bool World::Pick(float x0, float y0, float z0, float x1, float y1, float z1, PickInfo* info, float radius,
                     bool closest, int collisiontype)
    {
        return Pick(Vec3(x0, y0, z0), Vec3(x1, y1, z1), info, radius, closest, collisiontype);
    }

    void World::ForEachVisibleEntityDo(Entity* camera, const std::string& function, Object* extra)
    {
        if (camera == nullptr) return;
        KeepAlive hold(this);
        // The section first: what a call releases (an entity whose field is
        // the extra, say) dies once the hold below has let go.
        GCSection section;
        // Handed to every call: a call that releases it (or what it is a part
        // of) leaves it to the rest.
        KeepAlive holdextra(extra);
        UpdateOctree();
        const int size = Interpreter::GetStackSize();
        Interpreter::GetGlobal("LuaErrorHandler");
        ScriptWalk walk{&function, extra, Interpreter::GetStackSize()};
        const bool culling = camera->occlusionculling;
        camera->occlusionculling = false;
        octree->ForEachVisibleEntity(camera, CallVisibleScript, &walk);
        camera->occlusionculling = culling;
        Interpreter::SetStackSize(size);
    }

    void World::ForEachVisibleEntityDo(Entity* camera, VisibleFunction function, Object* extra)
    {
        if (camera == nullptr || function == nullptr) return;
        KeepAlive hold(this);
        UpdateOctree();
        GCSection section;
        VisibleWalk walk{function, extra};
        octree->ForEachVisibleEntity(camera, CallVisible, &walk);
    }

    void World::ForEachEntityInAABBDo(const AABB& box, const std::string& function, Object* extra)
    {
        KeepAlive hold(this);
        // The walk reads the box between calls, and a script's box may end in one.
        const AABB area = box;
        // The section first: what a call releases (an entity whose field is
        // the extra, say) dies once the hold below has let go.
        GCSection section;
        // Handed to every call: a call that releases it (or what it is a part
        // of) leaves it to the rest.
        KeepAlive holdextra(extra);
        UpdateOctree();
        const int size = Interpreter::GetStackSize();
        Interpreter::GetGlobal("LuaErrorHandler");
        ScriptWalk walk{&function, extra, Interpreter::GetStackSize()};
        octree->ForEachEntityInAABB(area, CallBoxScript, &walk);
        Interpreter::SetStackSize(size);
    }

    void World::ForEachEntityInAABBDo(const AABB& box, EntityFunction function, Object* extra)
    {
        if (function == nullptr) return;
        KeepAlive hold(this);
        UpdateOctree();
        GCSection section;
        BoxWalk walk{function, extra};
        octree->ForEachEntityInAABB(box, CallBox, &walk);
    }

    Entity* World::FindEntity(const std::string& name)
    {
        for (Entity* entity : entities)
            if (entity->GetKeyValue("name", "") == name) return entity;
        return nullptr;
    }

    std::list<Entity*>* World::ListOf(int type)
    {
        switch (type)
        {
        case 0: return &entities;
        case DirectionalLightClass: return &directionallights;
        case SpotLightClass: return &spotlights;
        case PointLightClass: return &pointlights;
        case ModelClass: return &models;
        case CameraClass: return &cameras;
        case BrushClass: return &brushes;
        case EmitterClass: return &emitters;
        default: return nullptr;
        }
    }

    int World::CountEntities(int type)
    {
        if (type == TerrainClass) return terrain != nullptr ? 1 : 0;
        std::list<Entity*>* list = ListOf(type);
        return list != nullptr ? int(list->size()) : 0;
    }

    Entity* World::GetEntity(int index, int type)
    {
        if (index < 0) return nullptr;
        if (type == TerrainClass) return index == 0 ? terrain : nullptr;
        std::list<Entity*>* list = ListOf(type);
        return list != nullptr ? EntityAt(*list, index) : nullptr;
    }

    // ---- navigation --------------------------------------------------------------

    bool World::BuildNavMesh(float maxedgelength, float maxedgeerror)
    {
        ClearNavMesh();
        if (navmesh == nullptr) return false;
        const int tiles = Navigation()->CountNavTiles(navmesh);
        // A script's number: NaN or one past int must not reach a plain cast.
        const int edgelength = Math::SaturatedInt(maxedgelength);
        for (int i = 0; i < tiles; ++i)
            for (int j = 0; j < tiles; ++j)
                if (!Navigation()->BuildNavTile(navmesh, i, j, edgelength, maxedgeerror))
                {
                    ClearNavMesh();
                    return false;
                }
        // The build read every entity as it stands (placing those the octree
        // had not placed yet flags them again): the changes waiting for the
        // upkeep are in it, and would only rebuild its tiles once more.
        for (Entity* entity : navupdatelist) entity->navigationdirty = false;
        navupdatelist.clear();
        return true;
    }

    void World::ClearNavMesh()
    {
        if (navmesh != nullptr) Navigation()->ClearNavMesh(navmesh);
    }

    void World::InvalidateNavMesh(const AABB& box)
    {
        if (navmesh != nullptr) Navigation()->InvalidateNavMesh(navmesh, box);
    }

    void World::UpdateNavMesh()
    {
        while (!navupdatelist.empty())
        {
            Entity* entity = navupdatelist.front();
            navupdatelist.pop_front();
            entity->navigationdirty = false;
            Navigation()->InvalidateNavTiles(entity);
            entity->navtiles.clear();
            if (entity->navigationmode) InvalidateNavMesh(entity->aabb);
        }
        if (navmesh != nullptr) Navigation()->RebuildNavMesh(navmesh);
    }

    bool World::IsNavMeshReady()
    {
        return navmesh == nullptr || Navigation()->IsNavMeshReady(navmesh);
    }

    bool World::SerializePhysics(const std::string& path)
    {
        if (System::GetSandboxMode() && Debug::InScriptCall()) return false;
        if (simulation == nullptr) return false;
        Physics()->SerializePhysics(simulation, path);
        return true;
    }
}
