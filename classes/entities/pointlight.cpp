#include "entities/pointlight.h"

#include "core/debug.h"
#include "entities/primitivemeshes.h"
#include "graphics/graphicsdriver.h"
#include "graphics/surface.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        // The shadow pass draws only the casters of the map being rendered.
        void DrawCaster(Entity* camera, Entity* entity, Object*)
        {
            Light* light = static_cast<Light*>(camera);
            if ((entity->shadowmode & light->shadowpassmask) != 0) entity->Draw(camera, true, false);
        }
    }

    PointLight::PointLight()
    {
        occlusiongroup = LightQueries;
        renderable = true;
        AddRenderableCount(1);
        AddLightCount(1);
        shadowmode = Dynamic | Static;
        shadowmapsize = 512;
        shadowoffsets[0] = Vec2(0.0f, 0.98f);
        range = Vec2(0.02f, 5.0f);
        occlusionculling = true;
        classid = PointLightClass;
        if (world != nullptr)
        {
            world->pointlights.push_front(this);
            pointiterator = world->pointlights.begin();
            inpointlist = true;
        }
        UpdateMesh();
        // Bounds of the volume from the first moment, not only once placed.
        UpdateAABB(LocalAABB);
    }

    PointLight::~PointLight()
    {
        if (inpointlist && world != nullptr) world->pointlights.erase(pointiterator);
        inpointlist = false;
    }

    PointLight* PointLight::Create(Entity* parent)
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        Debug::Assert(graphics != nullptr);
        PointLight* light = graphics->CreatePointLight();
        if (light == nullptr) return nullptr;
        light->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
        light->UpdateOctreeNode(false);
        if (parent != nullptr) light->SetParent(parent, true);
        return light;
    }

    int PointLight::GetClass() { return PointLightClass; }

    std::string PointLight::GetClassName() { return "PointLight"; }

    Entity* PointLight::Duplicate(int mode, bool recursive, bool callstart)
    {
        GraphicsDriver* graphics = graphicsdriver != nullptr ? graphicsdriver : GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        PointLight* copy = graphics->CreatePointLight();
        if (copy == nullptr) return nullptr;
        CopyTo(copy, mode);
        if (recursive) CopyKids(copy, mode, callstart);
        if (callstart) copy->CallFunction("Start", static_cast<Object*>(nullptr));
        return copy;
    }

    Entity* PointLight::Copy(bool recursive, bool callstart) { return Duplicate(1, recursive, callstart); }

    Entity* PointLight::Instance(bool recursive, bool callstart) { return Duplicate(0, recursive, callstart); }

    void PointLight::UpdateAABB(int flags)
    {
        const float r = range.y;
        if ((flags & LocalAABB) != 0)
        {
            localaabb.min = Vec3(-r, -r, -r);
            localaabb.max = Vec3(r, r, r);
            localaabb.Update();
            flags &= ~LocalAABB;
        }
        if ((flags & GlobalAABB) != 0)
        {
            const Vec3 p = mat.GetTranslation();
            aabb.min = p - Vec3(r, r, r);
            aabb.max = p + Vec3(r, r, r);
            aabb.Update();
            flags &= ~GlobalAABB;
            InvalidateAABB();
        }
        if (flags != 0) Entity::UpdateAABB(flags);
    }

    void PointLight::UpdateMesh()
    {
        Surface* surface = NewMeshSurface();
        if (surface == nullptr) return;
        PrimitiveMeshes::Sphere(16, range.y).FillSurface(surface);
    }

    bool PointLight::IntersectsPoint(const Vec3& point, float margin)
    {
        return mat.GetTranslation().DistanceToPoint(point) < range.y + margin;
    }

    void PointLight::Draw(Entity* cameraentity, bool recursive, bool passflag)
    {
        Camera* camera = dynamic_cast<Camera*>(cameraentity);
        if (camera != nullptr && !camera->shadowcamera && camera->lightingmode == 1)
            camera->visiblepointlights.push_back(this);
        Entity::Draw(cameraentity, recursive, passflag);
    }

    void PointLight::DrawVisibleEntities()
    {
        if (world == nullptr) return;
        world->ForEachVisibleEntityDo(this, DrawCaster, nullptr);
    }
}
