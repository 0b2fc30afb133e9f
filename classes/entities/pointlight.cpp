/*
 * Gives a point light its spherical volume, its bounds and its creation path. Create asks the
 * graphics driver for the light, refreshes its bounds and octree node, and only then attaches the
 * parent. The mesh, both boxes and the point test all read range.y, so a change of range must be
 * followed by UpdateMesh and UpdateAABB to keep them in agreement.
 */
#include "entities/pointlight.h"

#include "entities/primitivemeshes.h"
#include "graphics/graphicsdriver.h"
#include "graphics/surface.h"
#include "scene/world.h"

namespace Orvane
{
    PointLight::PointLight()
    {
        MakeVolumeLight();
        shadowoffsets[0] = Vec2(0.0f, 0.98f);
        // Must be set before UpdateMesh and UpdateAABB below, which both size the volume from
        // range.y.
        range = Vec2(0.02f, 5.0f);
        classid = PointLightClass;
        JoinKindList(&World::pointlights);
        UpdateMesh();
        // Bounds of the volume from the first moment, not only once placed.
        UpdateAABB(LocalAABB);
    }

    PointLight* PointLight::Create(Entity* parent)
    {
        // A server has no driver and no light to make: the caller (a game's
        // own script among them) gets none, as from a spot light's creator.
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        PointLight* light = graphics->CreatePointLight();
        if (light == nullptr) return nullptr;
        light->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
        light->UpdateOctreeNode(false);
        if (parent != nullptr) light->SetParent(parent, true);
        return light;
    }

    int PointLight::GetClass() { return PointLightClass; }

    std::string PointLight::GetClassName() { return "PointLight"; }

    Camera* PointLight::CreateBlank(GraphicsDriver* graphics) { return graphics->CreatePointLight(); }

    std::list<Entity*>* PointLight::VisibleList(Camera* camera) { return &camera->visiblepointlights; }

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
            // Only the position counts, as turning a sphere leaves its box unchanged: at x = 10
            // with range.y = 5 the box spans 5 to 15.
            const Vec3 p = mat.GetTranslation();
            aabb.min = p - Vec3(r, r, r);
            aabb.max = p + Vec3(r, r, r);
            aabb.Update();
            flags &= ~GlobalAABB;
            InvalidateAABB();
        }
        // Flags handled above are cleared, so the base class sees only what is left, such as
        // RecursiveAABB.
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
        // The comparison is strict: with range.y = 5 and margin 1, a point exactly 6 away is
        // outside.
        return mat.GetTranslation().DistanceToPoint(point) < range.y + margin;
    }
}
