/*
 * Gives a directional light its shadow defaults, makes one through the graphics driver and copies
 * its stage distances. The constructor enters the light in the world's directional list and the
 * destructor takes it out again; copies are made by the driver too, through CreateBlank.
 */
#include "entities/directionallight.h"

#include "graphics/graphicsdriver.h"
#include "scene/world.h"

namespace Orvane
{
    DirectionalLight::DirectionalLight()
    {
        const double offsets[ShadowStages] = {0.1, 0.2, 0.5, 0.75};
        // x comes out as 0.1, 0.2, 0.5 and 0.75 for stages 0 to 3, with y fixed at 1. The table
        // needs one entry per stage: a missing one would read as 0.
        for (int stage = 0; stage < ShadowStages; ++stage)
            shadowoffsets[stage] = Vec2(float(1.0 * offsets[stage]), 1.0f);
        shadowmapsize = 2048;
        // Near lies behind the light, giving a volume 300 units deep.
        range = Vec2(-150.0f, 150.0f);
        shadowmode = Dynamic | Static;
        classid = DirectionalLightClass;
        occlusionculling = false;
        JoinKindList(&World::directionallights);
        NotifyLifetime(true);
    }

    DirectionalLight::~DirectionalLight()
    {
        LeaveKindList();
        NotifyLifetime(false);
    }

    DirectionalLight* DirectionalLight::Create(Entity* parent)
    {
        // Without a driver there is nothing to make the light with.
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        DirectionalLight* light = graphics->CreateDirectionalLight();
        if (light == nullptr) return nullptr;
        if (parent != nullptr) light->SetParent(parent, false);
        light->UpdateOctreeNode(false);
        return light;
    }

    std::string DirectionalLight::GetClassName() { return "DirectionalLight"; }

    Camera* DirectionalLight::CreateBlank(GraphicsDriver* graphics) { return graphics->CreateDirectionalLight(); }

    // Only the entity's matrices: no moved flag, no frustum.
    void DirectionalLight::UpdateMatrix() { Entity::UpdateMatrix(); }

    void DirectionalLight::CopyTo(Camera* target, int mode)
    {
        // Null for another kind of camera, which then gets only what Light::CopyTo copies.
        DirectionalLight* sun = dynamic_cast<DirectionalLight*>(target);
        if (sun != nullptr && sun != this)
            for (int stage = 0; stage < ShadowStages; ++stage) sun->shadowstagerange[stage] = shadowstagerange[stage];
        Light::CopyTo(target, mode);
    }

    // Naming Camera bypasses any override in Light.
    void DirectionalLight::DrawVisibleEntities() { Camera::DrawVisibleEntities(); }
}
