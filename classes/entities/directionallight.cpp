#include "entities/directionallight.h"

#include "graphics/graphicsdriver.h"
#include "scene/world.h"

namespace Orvane
{
    DirectionalLight::DirectionalLight()
    {
        const double offsets[ShadowStages] = {0.1, 0.2, 0.5, 0.75};
        for (int stage = 0; stage < ShadowStages; ++stage)
            shadowoffsets[stage] = Vec2(float(1.0 * offsets[stage]), 1.0f);
        shadowmapsize = 2048;
        range = Vec2(-150.0f, 150.0f);
        shadowmode = Dynamic | Static;
        classid = DirectionalLightClass;
        occlusionculling = false;
        if (world != nullptr)
        {
            world->directionallights.push_front(this);
            directionaliterator = world->directionallights.begin();
            indirectionallist = true;
        }
        NotifyLifetime(true);
    }

    DirectionalLight::~DirectionalLight()
    {
        if (indirectionallist && world != nullptr) world->directionallights.erase(directionaliterator);
        indirectionallist = false;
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

    Entity* DirectionalLight::Duplicate(int mode, bool recursive, bool callstart)
    {
        GraphicsDriver* graphics = graphicsdriver != nullptr ? graphicsdriver : GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        DirectionalLight* copy = graphics->CreateDirectionalLight();
        if (copy == nullptr) return nullptr;
        CopyTo(copy, mode);
        if (recursive) CopyKids(copy, mode, callstart);
        if (callstart) copy->CallFunction("Start", static_cast<Object*>(nullptr));
        return copy;
    }

    Entity* DirectionalLight::Copy(bool recursive, bool callstart) { return Duplicate(1, recursive, callstart); }

    Entity* DirectionalLight::Instance(bool recursive, bool callstart) { return Duplicate(0, recursive, callstart); }

    // Only the entity's matrices: no moved flag, no frustum.
    void DirectionalLight::UpdateMatrix() { Entity::UpdateMatrix(); }
}
