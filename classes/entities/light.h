#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "entities/camera.h"
#include "math/mat4.h"
#include "math/vec2.h"

namespace Orvane
{
    class Buffer;
    class World;

    // The common base of the three light kinds. A light is a camera: it renders
    // its shadow maps through the camera machinery, and the lighting pass reads
    // its settings. The light owns its shadow-map buffers (the renderer makes
    // them) and keeps the bookkeeping of which maps need rendering again.
    class Light : public Camera
    {
    public:
        // Shadow-mode bits. Scripts may assign them; the light code reads the
        // current values and never indexes with one outside its tables.
        static int Static;
        static int Dynamic;
        static int Buffered;

        static constexpr int ShadowMapSlots = 6;   // cube faces or stages
        static constexpr int ShadowStages = 4;

        // Set by the renderer while it draws through a light camera: shadow
        // invalidations made by that drawing are its own and are ignored.
        static bool drawingthroughlight;

        Vec2 coneangles = Vec2(0.0f, 90.0f);   // outer, inner (spot lights)
        int shadowmapsize = 512;
        Buffer* staticshadowmaps[ShadowMapSlots] = {};
        Buffer* dynamicshadowmaps[ShadowMapSlots] = {};
        Vec2 shadowoffsets[ShadowStages];
        // By shadow-mode bit value: [Static] and [Dynamic] mark the static and
        // dynamic maps for rendering again; the renderer clears them.
        bool needsupdate[3] = {true, true, true};
        float shadowsoftness = 1.0f;
        float volumetricstrength = 0.0f;
        // Written by every point and spot shadow render: the game time it ran
        // at (the lighting pass refreshes the longest-waiting light first) and
        // the light's matrix then (a move since makes both maps stale).
        uint64_t lastshadowtime = 0;
        Mat4 lastshadowmatrix;
        bool moved = false;                // cleared by the lighting pass

        Light(const Light&) = delete;
        Light& operator=(const Light&) = delete;
        ~Light() override;

        virtual void SetVolumetricStrength(float strength);
        virtual float GetVolumetricStrength();
        // The far range, keeping the near one.
        virtual void SetRange(float farrange);
        void SetRange(float nearrange, float farrange) override;
        virtual void SetShadowMapSize(int size);
        virtual int GetShadowMapSize();
        // Stages 0 to 3; any other prints an error and changes nothing.
        virtual void SetShadowOffset(float x, float y, int stage);
        // (0, 0) with an error outside stages 0 to 3.
        virtual Vec2 GetShadowOffset(int stage);
        virtual void InvalidateShadows(int mask);
        virtual void SetShadowSoftness(float softness);
        virtual float GetShadowSoftness();

        // The flag of a shadow-mode bit value, or null for a value outside
        // the table (a script may have reassigned the bits).
        bool* NeedsUpdateFlag(int mode);

        // Releases every buffer of a map set (the renderer makes them again).
        static void ReleaseShadowMaps(Buffer* (&maps)[ShadowMapSlots]);

        // ---- Entity ----
        std::string GetClassName() override;
        void SetShadowMode(int mode, bool recursive = false) override;
        void SetMatrix(const Mat4& matrix, bool global = true) override;
        void UpdateMatrix() override;
        void Show() override;
        // A light casts no shadow itself.
        void QueueShadowCaster() override;
        // Enters the light into the drawing view's list of its kind when that
        // view lights per pixel.
        void Draw(Entity* camera, bool recursive, bool passflag) override;

        // ---- Camera ----
        using Camera::CopyTo;
        // Copies and instances carry the light's own settings (cone, shadow
        // map size, offsets, softness, volumetric strength) besides the
        // camera's, and bounds and volume made from them.
        void CopyTo(Camera* target, int mode) override;

        // ---- Camera: a light is drawn only by the renderer's shadow passes ----
        void SetGrid(float spacing, int lines) override;
        void DrawDebugPrimitives() override;
        void DrawEditorGrid() override;
        void DrawAABB(const AABB& box, bool wireframe) override;
        void Render() override;
        // A shadow pass draws only the casters of the map being rendered.
        void DrawVisibleEntities() override;

    protected:
        Light();

        // Enters the light in its world's list of its kind (point, spot or
        // directional lights); it leaves the list when it goes.
        void JoinKindList(std::list<Entity*> World::*kind);
        // Leaves it early, for a kind whose going must not be seen there.
        void LeaveKindList();
        // What point and spot lights share: a volume the lighting pass draws,
        // counted among the renderables and lights of the hierarchy and tested
        // for occlusion in the lights' query group.
        void MakeVolumeLight();

        // The view's list of visible lights of this kind; null for a kind the
        // lighting pass does not collect.
        virtual std::list<Entity*>* VisibleList(Camera* camera);
        // Replaces the entity's mesh surface with a new empty one (null without
        // a graphics driver).
        Surface* NewMeshSurface();

    private:
        std::list<Entity*>::iterator lightiterator;
        bool inlightlist = false;
        std::list<Entity*>* kindlist = nullptr;
        std::list<Entity*>::iterator kinditerator;

        void ReleaseMeshSurface();
    };
}
