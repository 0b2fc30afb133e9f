#include "entities/light.h"

#include "core/numbertostring.h"
#include "core/system.h"
#include "graphics/buffer.h"
#include "graphics/surface.h"
#include "scene/world.h"

namespace Orvane
{
    int Light::Static = 1;
    int Light::Dynamic = 2;
    int Light::Buffered = 4;
    bool Light::drawingthroughlight = false;

    namespace
    {
        void DrawCaster(Entity* camera, Entity* entity, Object*)
        {
            Light* light = static_cast<Light*>(camera);
            if ((entity->shadowmode & light->shadowpassmask) != 0) entity->Draw(camera, true, false);
        }

        bool ValidStage(int stage)
        {
            if (stage >= 0 && stage < Light::ShadowStages) return true;
            System::Print("Error: Invalid shadow stage " + NumberToString(stage) + ".");
            return false;
        }
    }

    Light::Light()
    {
        range = Vec2(0.1f, 5.0f);
        collisiontype = 0;
        // Culling, drawing and the world's render treat the light as a light
        // camera, never as a view.
        shadowcamera = true;
        if (world != nullptr)
        {
            world->lights.push_front(this);
            lightiterator = world->lights.begin();
            inlightlist = true;
        }
        SetShadowMode(Dynamic | Static, false);
        texturemode = 0;
        rendermode = 4;
    }

    Light::~Light()
    {
        LeaveKindList();
        ReleaseShadowMaps(dynamicshadowmaps);
        ReleaseShadowMaps(staticshadowmaps);
        if (inlightlist && world != nullptr) world->lights.erase(lightiterator);
        inlightlist = false;
        RemoveFromOctree();
        ReleaseMeshSurface();
    }

    void Light::JoinKindList(std::list<Entity*> World::*kind)
    {
        if (world == nullptr || kindlist != nullptr) return;
        kindlist = &(world->*kind);
        kindlist->push_front(this);
        kinditerator = kindlist->begin();
    }

    void Light::LeaveKindList()
    {
        if (kindlist == nullptr) return;
        kindlist->erase(kinditerator);
        kindlist = nullptr;
    }

    void Light::MakeVolumeLight()
    {
        occlusiongroup = LightQueries;
        renderable = true;
        AddRenderableCount(1);
        AddLightCount(1);
        shadowmode = Dynamic | Static;
        shadowmapsize = 512;
        occlusionculling = true;
    }

    std::string Light::GetClassName() { return "Light"; }

    void Light::ReleaseShadowMaps(Buffer* (&maps)[ShadowMapSlots])
    {
        for (Buffer*& map : maps)
        {
            if (map == nullptr) continue;
            map->Release();
            map = nullptr;
        }
    }

    void Light::ReleaseMeshSurface()
    {
        if (helpersurface == nullptr) return;
        helpersurface->Release();
        helpersurface = nullptr;
    }

    Surface* Light::NewMeshSurface()
    {
        ReleaseMeshSurface();
        helpersurface = Surface::Create();
        return helpersurface;
    }

    bool* Light::NeedsUpdateFlag(int mode)
    {
        if (mode < 0 || mode > 2) return nullptr;
        return &needsupdate[mode];
    }

    // ------------------------------------------------------------------
    // Settings

    void Light::SetVolumetricStrength(float strength) { volumetricstrength = strength; }

    float Light::GetVolumetricStrength() { return volumetricstrength; }

    void Light::SetRange(float farrange) { SetRange(range.x, farrange); }

    void Light::SetRange(float nearrange, float farrange)
    {
        if (nearrange == range.x && farrange == range.y) return;
        // The renderer rebuilds a light's frustum for each shadow pass.
        range = Vec2(nearrange, farrange);
        UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
        UpdateOctreeNode(false);
        InvalidateShadows(Dynamic | Static);
        UpdateMesh();
    }

    void Light::SetShadowMapSize(int size)
    {
        if (size == shadowmapsize) return;
        shadowmapsize = size;
        // The renderer makes them again at the new size.
        ReleaseShadowMaps(dynamicshadowmaps);
        ReleaseShadowMaps(staticshadowmaps);
    }

    int Light::GetShadowMapSize() { return shadowmapsize; }

    void Light::SetShadowOffset(float x, float y, int stage)
    {
        if (!ValidStage(stage)) return;
        shadowoffsets[stage] = Vec2(x, y);
        InvalidateShadows(Dynamic | Static);
    }

    Vec2 Light::GetShadowOffset(int stage)
    {
        if (!ValidStage(stage)) return Vec2(0.0f, 0.0f);
        return shadowoffsets[stage];
    }

    void Light::InvalidateShadows(int mask)
    {
        if (drawingthroughlight || (mask & Dynamic) == 0) return;
        // The static maps are marked only by a change of shadow mode.
        bool* flag = NeedsUpdateFlag(Dynamic);
        if (flag != nullptr) *flag = true;
    }

    void Light::SetShadowSoftness(float softness)
    {
        shadowsoftness = softness;
        InvalidateShadows(Dynamic | Static);
    }

    float Light::GetShadowSoftness() { return shadowsoftness; }

    void Light::SetShadowMode(int mode, bool recursive)
    {
        if (mode != shadowmode)
        {
            for (int bit : {Dynamic, Static})
            {
                bool* flag = NeedsUpdateFlag(bit);
                if (flag != nullptr) *flag = true;
            }
            shadowmode = mode;
            // The driver keeps separate dynamic maps; a driver that did not
            // would drop them here too.
            if ((mode & Dynamic) == 0) ReleaseShadowMaps(dynamicshadowmaps);
            if ((mode & Static) == 0) ReleaseShadowMaps(staticshadowmaps);
        }
        if (!recursive) return;
        for (Entity* child : kids) child->SetShadowMode(shadowmode, true);
    }

    // ------------------------------------------------------------------
    // Transforms and visibility

    void Light::SetMatrix(const Mat4& matrix, bool global)
    {
        Entity::SetMatrix(matrix, global);
        moved = true;
    }

    void Light::UpdateMatrix()
    {
        // A directional light's shadows follow the view, not the light; a
        // probe's capture is explicit.
        if (classid != DirectionalLightClass && classid != ProbeClass) moved = true;
        Entity::UpdateMatrix();
    }

    void Light::Show()
    {
        if (hidden) Entity::Show();
    }

    void Light::QueueShadowCaster() {}

    std::list<Entity*>* Light::VisibleList(Camera*) { return nullptr; }

    void Light::Draw(Entity* cameraentity, bool recursive, bool passflag)
    {
        Camera* camera = dynamic_cast<Camera*>(cameraentity);
        if (camera != nullptr && !camera->shadowcamera && camera->lightingmode == 1)
        {
            std::list<Entity*>* visible = VisibleList(camera);
            // The view's culling leaves the occlusion step of a light with
            // children to its drawing: the children may still be seen.
            if (visible != nullptr && !camera->TestOcclusion(this, true)) visible->push_back(this);
        }
        Entity::Draw(cameraentity, recursive, passflag);
    }

    void Light::CopyTo(Camera* target, int mode)
    {
        Light* light = dynamic_cast<Light*>(target);
        if (light == nullptr || light == this)
        {
            Camera::CopyTo(target, mode);
            return;
        }
        // Set before the camera part, whose range goes through the target's
        // own SetRange and sizes the volume by the cone already there.
        light->coneangles = coneangles;
        light->SetShadowMapSize(shadowmapsize);
        for (int stage = 0; stage < ShadowStages; ++stage) light->shadowoffsets[stage] = shadowoffsets[stage];
        light->shadowsoftness = shadowsoftness;
        light->volumetricstrength = volumetricstrength;
        light->InvalidateShadows(Dynamic | Static);
        Camera::CopyTo(target, mode);
        // The entity part carries this light's boxes over; they are made
        // again from the copy's own settings, as is its volume (SetRange
        // rebuilds neither when the range is the new light's default). The
        // global box flags the recursive ones itself.
        light->UpdateMesh();
        light->UpdateAABB(LocalAABB | GlobalAABB);
        light->UpdateOctreeNode(false);
    }

    void Light::SetGrid(float, int) {}

    void Light::DrawDebugPrimitives() {}

    void Light::DrawEditorGrid() {}

    void Light::DrawAABB(const AABB&, bool) {}

    void Light::Render() {}

    void Light::DrawVisibleEntities()
    {
        if (world == nullptr) return;
        world->ForEachVisibleEntityDo(this, DrawCaster, nullptr);
    }
}
