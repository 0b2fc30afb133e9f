#pragma once

#include <map>
#include <string>

#include "entities/sprite.h"
#include "math/vec2.h"

namespace Orvane
{
    // A sprite that shows while its place is seen from the camera, fading in
    // and out over a few frames, growing with distance, dimming towards the
    // end of its range and rolling with distance. Each camera keeps its own
    // visibility and fade. With occlusion culling the camera's queries draw
    // one point at the flare's place instead of its box.
    class LensFlare : public Sprite
    {
    public:
        Vec2 radius = Vec2(0.1f, 10.0f);   // near the camera, at the end of the range
        float range = 100.0f;
        float rotationspeed = 1.0f;        // degrees of roll per unit of distance
        float fadestart = 0.5f;            // last fraction of the range that fades out
        float baseangle;
        std::map<Entity*, bool> visible;   // by camera
        std::map<Entity*, float> fade;     // by camera, 0–1

        // Uses "Materials/Effects/lensflare.mat" when it loads.
        static LensFlare* Create(Entity* parent = nullptr);

        ~LensFlare() override;

        virtual void SetRange(float range);
        virtual float GetRange();
        virtual void SetRadius(float nearradius, float farradius);
        virtual Vec2 GetRadius();
        virtual void SetRotationSpeed(float speed);
        virtual float GetRotationSpeed();

        // The camera's occlusion step for the flare: records whether the
        // queries saw it. The flare is never dropped from drawing by
        // occlusion, so that it can fade out.
        bool OcclusionTest(Camera* camera);

        // ---- Entity ----
        int GetClass() override;
        std::string GetClassName() override;
        void UpdateAABB(int flags) override;
        void CopyTo(Entity* target, int mode = 0) override;
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;
        void Draw(Entity* camera, bool recursive, bool sorted) override;
        // One point, the surface the occlusion queries draw.
        Surface* GetHelperSurface() override;

    protected:
        LensFlare();

    private:
        Entity* Duplicate(int mode, bool recursive, bool callstart);
        // Whether nothing stands between the camera and the flare.
        bool SeenFrom(Camera* camera);
    };
}
