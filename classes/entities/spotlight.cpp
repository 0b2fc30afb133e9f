#include "entities/spotlight.h"

#include <cmath>

#include "entities/primitivemeshes.h"
#include "graphics/graphicsdriver.h"
#include "graphics/surface.h"
#include "math/math.h"
#include "math/transform.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        Entity* const WorldSpace = nullptr;

        void DrawCaster(Entity* camera, Entity* entity, Object*)
        {
            Light* light = static_cast<Light*>(camera);
            if ((entity->shadowmode & light->shadowpassmask) != 0) entity->Draw(camera, true, false);
        }
    }

    SpotLight::SpotLight()
    {
        planesdirty = true;
        occlusiongroup = LightQueries;
        renderable = true;
        AddRenderableCount(1);
        AddLightCount(1);
        shadowmode = Dynamic | Static;
        shadowoffsets[0] = Vec2(0.01f, 0.98f);
        classid = SpotLightClass;
        coneangles = Vec2(45.0f, 35.0f);
        range = Vec2(0.02f, 10.0f);
        occlusionculling = true;
        shadowmapsize = 512;
        if (world != nullptr)
        {
            world->spotlights.push_front(this);
            spotiterator = world->spotlights.begin();
            inspotlist = true;
        }
        UpdateMesh();
        // Bounds of the volume from the first moment, not only once placed.
        UpdateAABB(LocalAABB);
    }

    SpotLight::~SpotLight()
    {
        if (inspotlist && world != nullptr) world->spotlights.erase(spotiterator);
        inspotlist = false;
    }

    SpotLight* SpotLight::Create(Entity* parent)
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        SpotLight* light = graphics->CreateSpotLight();
        if (light == nullptr) return nullptr;
        if (parent != nullptr) light->SetParent(parent, false);
        light->UpdateAABB(LocalAABB | GlobalAABB);
        light->UpdateOctreeNode(false);
        return light;
    }

    int SpotLight::GetClass() { return SpotLightClass; }

    std::string SpotLight::GetClassName() { return "SpotLight"; }

    Entity* SpotLight::Duplicate(int mode, bool recursive, bool callstart)
    {
        GraphicsDriver* graphics = graphicsdriver != nullptr ? graphicsdriver : GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        SpotLight* copy = graphics->CreateSpotLight();
        if (copy == nullptr) return nullptr;
        CopyTo(copy, mode);
        if (recursive) CopyKids(copy, mode, callstart);
        if (callstart) copy->CallFunction("Start", static_cast<Object*>(nullptr));
        return copy;
    }

    Entity* SpotLight::Copy(bool recursive, bool callstart) { return Duplicate(1, recursive, callstart); }

    Entity* SpotLight::Instance(bool recursive, bool callstart) { return Duplicate(0, recursive, callstart); }

    void SpotLight::SetConeAngles(float outer, float inner)
    {
        if (outer == coneangles.x && inner == coneangles.y) return;
        coneangles = Vec2(outer, inner);
        UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
        InvalidateShadows(Dynamic | Static);
        UpdateOctreeNode(false);
        UpdateMesh();
        planesdirty = true;
    }

    Vec2 SpotLight::GetConeAngles() { return coneangles; }

    void SpotLight::SetMatrix(const Mat4& matrix, bool global)
    {
        planesdirty = true;
        Light::SetMatrix(matrix, global);
    }

    void SpotLight::UpdateMatrix()
    {
        planesdirty = true;
        Light::UpdateMatrix();
    }

    float SpotLight::FarHalfWidth() { return Math::Tan(coneangles.x) * range.y; }

    void SpotLight::UpdateAABB(int flags)
    {
        const float far = range.y;
        const float s = FarHalfWidth();
        if ((flags & LocalAABB) != 0)
        {
            localaabb.min = Vec3(-s, -s, 0.0f);
            localaabb.max = Vec3(s, s, far);
            localaabb.Update();
            flags &= ~LocalAABB;
        }
        if ((flags & GlobalAABB) != 0)
        {
            const Vec3 p = mat.GetTranslation();
            aabb.min = p;
            aabb.max = p;
            const Vec3 farcorners[4] = {Vec3(s, s, far), Vec3(-s, s, far), Vec3(-s, -s, far), Vec3(s, -s, far)};
            for (const Vec3& corner : farcorners)
            {
                const Vec3 q = Transform::Point(corner, this, WorldSpace);
                aabb.min = Math::Min(aabb.min, q);
                aabb.max = Math::Max(aabb.max, q);
            }
            aabb.Update();
            flags &= ~GlobalAABB;
            InvalidateAABB();
        }
        if (flags != 0) Entity::UpdateAABB(flags);
    }

    void SpotLight::UpdateMesh()
    {
        const float far = range.y;
        const float s = FarHalfWidth();
        corners[0] = Vec3(0.0f, 0.0f, 0.0f);
        corners[1] = Vec3(s, s, far);
        corners[2] = Vec3(-s, s, far);
        corners[3] = Vec3(-s, -s, far);
        corners[4] = Vec3(s, -s, far);
        Surface* surface = NewMeshSurface();
        if (surface == nullptr) return;
        PrimitiveMeshes::SpotCone(s, far).FillSurface(surface);
    }

    void SpotLight::BuildPlanes()
    {
        const float far = range.y;
        const Plane local[6] = {
            Plane(0.0f, 0.0f, 1.0f, 0.0f),        Plane(0.0f, 0.0f, -1.0f, far),
            Plane(corners[0], corners[1], corners[2]), Plane(corners[0], corners[2], corners[3]),
            Plane(corners[0], corners[3], corners[4]), Plane(corners[0], corners[4], corners[1]),
        };
        for (int i = 0; i < 6; ++i) planes[i] = Transform::Plane(local[i], this, WorldSpace);
        planesdirty = false;
    }

    bool SpotLight::IntersectsPoint(const Vec3& point, float margin)
    {
        if (margin != 0.0f)
        {
            if (planesdirty) BuildPlanes();
            for (const Plane& plane : planes)
                if (plane.DistanceToPoint(point) < -margin) return false;
            return true;
        }
        const Vec3 p = Transform::Point(point, WorldSpace, this);
        if (p.z > range.y || p.z < range.x) return false;
        return std::sqrt(p.x * p.x + p.y * p.y) <= Math::Tan(coneangles.x) * p.z;
    }

    void SpotLight::Draw(Entity* cameraentity, bool recursive, bool passflag)
    {
        Camera* camera = dynamic_cast<Camera*>(cameraentity);
        if (camera != nullptr && !camera->shadowcamera && camera->lightingmode == 1)
            camera->visiblespotlights.push_back(this);
        Entity::Draw(cameraentity, recursive, passflag);
    }

    void SpotLight::DrawVisibleEntities()
    {
        if (world == nullptr) return;
        world->ForEachVisibleEntityDo(this, DrawCaster, nullptr);
    }
}
