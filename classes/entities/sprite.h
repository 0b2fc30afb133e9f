#pragma once

#include <string>

#include "entities/model.h"
#include "math/vec2.h"

namespace Orvane
{
    // A flat textured quad that turns at each draw by its view mode: towards
    // the camera, about one of its own axes, fixed along one of them, or
    // aligned with the screen. It owns one unit quad surface and rewrites its
    // global matrix for the one draw only, so picking, bounds and children
    // never see the turned matrix.
    class Sprite : public Model
    {
    public:
        // View modes.
        static constexpr int Billboard = 0;
        static constexpr int ScreenAligned = 7;

        Vec2 size = Vec2(1.0f, 1.0f);
        float angle = 0.0f;   // roll about the facing axis (view modes 0 and 7)
        int viewmode = Billboard;

        static Sprite* Create(Entity* parent = nullptr);

        virtual void SetSize(float x, float y);
        virtual Vec2 GetSize();
        virtual float GetAngle();
        virtual void SetAngle(float degrees);
        virtual void SetViewMode(int mode);
        virtual int GetViewMode();

        // The global matrix the quad is drawn with for the camera.
        Mat4 ViewMatrix(Camera* camera);

        // ---- Entity ----
        int GetClass() override;
        std::string GetClassName() override;
        void UpdateAABB(int flags) override;
        // Mode 1 gives the target's quad this sprite's material; mode 0 makes
        // the target share this sprite's quad. The copy keeps a single quad.
        void CopyTo(Entity* target, int mode = 0) override;
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;
        void Draw(Entity* camera, bool recursive, bool sorted) override;

    protected:
        Sprite();

        // The bounds of a cube of half-size m around the position.
        void UpdateCubeAABB(int flags, float m);
        // Draws the quad turned for the camera, then the children as a model.
        void DrawSprite(Entity* camera, bool recursive, bool sorted);

    private:
        Entity* Duplicate(int mode, bool recursive, bool callstart);
    };
}
