/*
 * Draws a sprite for each camera whose brightness follows whether the flare's position is in
 * sight. For a camera with occlusion culling, OcclusionTest stores the query result in visible;
 * for other cameras Draw asks SeenFrom, which casts a ray. Draw then steps that camera's fade,
 * derives size, tint and roll from the distance and hands over to DrawSprite. Copies and instances
 * both go through Duplicate, which fills a new flare by CopyTo.
 */
#include "entities/lensflare.h"

#include <algorithm>

#include "core/keepalive.h"
#include "core/time.h"
#include "entities/camera.h"
#include "graphics/material.h"
#include "graphics/rendercamera.h"
#include "graphics/surface.h"
#include "math/math.h"
#include "scene/pickinfo.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        // At a Time::GetSpeed of 1 a full fade takes 15 frames; at 2 it takes 8.
        constexpr float FadeStep = 1.0f / 15.0f;
        constexpr int LineOfSight = 7;
    }

    LensFlare::LensFlare() : baseangle(Math::Random(0.0f, 360.0f))
    {
        classid = LensFlareClass;
        collisiontype = 0;
        occlusionculling = true;
        occlusiongroup = RenderCamera::LightQueries;
    }

    LensFlare::~LensFlare()
    {
        if (helpersurface != nullptr) helpersurface->Release();
        // Cleared so that no later step of destruction can release it a second time.
        helpersurface = nullptr;
    }

    LensFlare* LensFlare::Create(Entity* parent)
    {
        LensFlare* flare = new LensFlare();
        if (parent != nullptr) flare->SetParent(parent, true);
        flare->UpdateAABB(LocalAABB | GlobalAABB);
        flare->UpdateOctreeNode(false);
        Material* material = Material::Load("Materials/Effects/lensflare.mat");
        if (material != nullptr)
        {
            flare->SetMaterial(material, false);
            material->Release();
        }
        return flare;
    }

    int LensFlare::GetClass() { return LensFlareClass; }

    std::string LensFlare::GetClassName() { return "LensFlare"; }

    // Needs no new bounds, because UpdateAABB works from the radii alone.
    void LensFlare::SetRange(float value) { range = value; }

    float LensFlare::GetRange() { return range; }

    void LensFlare::SetRadius(float nearradius, float farradius)
    {
        radius = Vec2(nearradius, farradius);
        // The box is made from the radius, so the new value must be stored first, and the octree
        // node is updated after the box.
        UpdateAABB(LocalAABB | GlobalAABB);
        InvalidateAABB();
        UpdateOctreeNode(false);
    }

    Vec2 LensFlare::GetRadius() { return radius; }

    void LensFlare::SetRotationSpeed(float speed) { rotationspeed = speed; }

    float LensFlare::GetRotationSpeed() { return rotationspeed; }

    // Draw blends from one radius to the other with distance, so the larger of the two covers the
    // sprite at either end, even when the near radius is the greater.
    void LensFlare::UpdateAABB(int flags) { UpdateCubeAABB(flags, std::max(radius.x, radius.y)); }

    Surface* LensFlare::GetHelperSurface()
    {
        // Made on first use and kept. If creation fails nothing is stored, so the next call tries
        // again.
        if (helpersurface != nullptr) return helpersurface;
        helpersurface = Surface::Create();
        if (helpersurface == nullptr) return nullptr;
        helpersurface->drawmode = Surface::Points;
        helpersurface->AddVertex(Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f), Vec2(0.0f, 0.0f), Vec2(0.0f, 0.0f),
                                 Vec4(1.0f, 1.0f, 1.0f, 1.0f));
        helpersurface->pointsize = 16;
        return helpersurface;
    }

    bool LensFlare::OcclusionTest(Camera* camera)
    {
        // The camera is never taken as inside the flare: only the queries
        // decide.
        visible[camera] = !camera->TestOcclusion(this, false);
        // Returned whatever the queries said; the result takes effect in Draw, through visible.
        return false;
    }

    bool LensFlare::SeenFrom(Camera* camera)
    {
        const Vec3 here = GetPosition(true);
        if (!camera->frustum->IntersectsPoint(here, 0.0f)) return false;
        if (world == nullptr) return true;
        const int savedpick = pickmode;
        // The ray ends at the flare's own position, so the flare is made unpickable for the cast
        // and its pick mode is put back afterwards.
        SetPickMode(0);
        PickInfo info;
        const bool hit = world->Pick(camera->GetPosition(true), here, &info, 0.0f, false, LineOfSight);
        SetPickMode(savedpick);
        return !hit;
    }

    void LensFlare::Draw(Entity* cameraentity, bool recursive, bool sorted)
    {
        Camera* camera = dynamic_cast<Camera*>(cameraentity);
        if (camera != nullptr && !camera->shadowcamera && !camera->staticonly)
        {
            const float d = camera->GetPosition(true).DistanceToPoint(GetPosition(true));
            const bool perspective = camera->GetProjectionMode() == Camera::Perspective;
            if (d < range || camera->GetProjectionMode() == Camera::Orthographic)
            {
                // The fade steps once a frame, in the camera's walk; the
                // sorted pass draws the flare again with the fade it has.
                float& f = fade.emplace(camera, visible[camera] ? 1.0f : 0.0f).first->second;
                if (!sorted)
                {
                    // Without queries the ray decides, and the fade jumps straight to 1 or 0
                    // instead of stepping.
                    if (!camera->occlusionculling)
                    {
                        visible[camera] = SeenFrom(camera);
                        f = visible[camera] ? 1.0f : 0.0f;
                    }
                    if (camera->GetDrawMode() == 2)
                    {
                        visible[camera] = true;
                        f = 1.0f;
                    }
                    else
                        f += (visible[camera] ? 1.0f : -1.0f) * Time::GetSpeed() * FadeStep;
                }
                // A step can overshoot: 0.97 plus 1/15 is about 1.04 and becomes 1.
                f = Math::Clamp(f, 0.0f, 1.0f);
                const float scaled = d / range;
                Vec2 extent = perspective ? Vec2(scaled, scaled) : Vec2(radius.x, radius.x);
                if (f > 0.0f && extent.x < 1.0f)
                {
                    // The dimmed colour is needed for this one draw only. Without putting the old
                    // one back, the dimming would pile up from draw to draw.
                    const Vec4 savedcolour = color[0];
                    Vec4 tint = color[0];
                    float dim = f;
                    // With fadestart 0.5 the light is full up to half the range; at 0.75 of it the
                    // factor is 0.25 / 0.5 = 0.5. A fadestart of 0 never divides, since scaled is
                    // below 1 here.
                    if (perspective && scaled > 1.0f - fadestart) dim *= (1.0f - scaled) / fadestart;
                    tint.x *= dim;
                    tint.y *= dim;
                    tint.z *= dim;
                    color[0] = tint;
                    // Full width, twice the blended radius. With radii 0.1 and 10 in a perspective
                    // view at half the range, it is 0.5 * 2 * 9.9 + 0.2 = 10.1.
                    size = Vec2(extent.x * 2.0f * (radius.y - radius.x) + 2.0f * radius.x,
                                extent.y * 2.0f * (radius.y - radius.x) + 2.0f * radius.x);
                    // With speed 1, a base angle of 90 and a distance of 20 the roll is 110. A
                    // speed of 0 drops the base angle too, so the sprite stands upright.
                    angle = rotationspeed == 0.0f ? 0.0f : d * rotationspeed + baseangle;
                    DrawSprite(cameraentity, recursive, sorted);
                    color[0] = savedcolour;
                    // DrawSprite was already given the recursive flag, so the DrawChildren call
                    // below is left to flares that are not drawn.
                    return;
                }
            }
        }
        if (recursive) DrawChildren(cameraentity, sorted);
    }

    void LensFlare::CopyTo(Entity* target, int mode)
    {
        // The base angle is not carried over, so a copy keeps the random one from its own
        // construction.
        if (LensFlare* flare = dynamic_cast<LensFlare*>(target))
        {
            flare->range = range;
            flare->radius = radius;
            flare->rotationspeed = rotationspeed;
        }
        Sprite::CopyTo(target, mode);
    }

    Entity* LensFlare::Duplicate(int mode, bool recursive, bool callstart)
    {
        if (dying) return nullptr;
        KeepAlive keep(this);
        LensFlare* copy = LensFlare::Create(nullptr);
        // A Start (or a script class's first load) may clear the world and
        // with it the copy's own reference.
        KeepAlive hold(copy);
        CopyTo(copy, mode);
        // The children are in place before Start runs, so a script can find them there.
        if (recursive) CopyKids(copy, mode, callstart);
        if (callstart) copy->CallFunction("Start", static_cast<Object*>(nullptr));
        return Handed(copy);
    }

    Entity* LensFlare::Copy(bool recursive, bool callstart) { return Duplicate(1, recursive, callstart); }

    Entity* LensFlare::Instance(bool recursive, bool callstart) { return Duplicate(0, recursive, callstart); }
}
