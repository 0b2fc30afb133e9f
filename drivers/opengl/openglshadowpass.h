#pragma once

// What the three OpenGL lights' shadow passes share: the map size rule, the GL
// state of a depth-only pass and the state it leaves behind, the shadow
// buffers around depth textures, and the drawing of one class of casters.

#include "entities/light.h"
#include "math/mat4.h"

namespace Orvane
{
    class Buffer;
    class RenderCamera;
    class Texture;

    // Edge length of a light's shadow map at a world light quality: quality 0
    // halves it, quality 2 doubles it; a directional light's never exceeds
    // 2048 (its atlas holds up to four of them).
    int ShadowMapSize(int lightsize, int lightquality, bool directional);

    // The light quality of the light's world; 1 (the default) without one.
    int ShadowLightQuality(Light* light);

    // A pixel rectangle of a shadow map or atlas.
    struct ShadowViewport
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    // The tile of directional stage `stage` of `stages` in an atlas of
    // width x height pixels: side by side for two stages, a 2 x 2 grid (the
    // nearest stage bottom left) for three or four.
    ShadowViewport ShadowStageViewport(int stage, int stages, int width, int height);

    // Depth only, into the given rectangle of the enabled shadow buffer.
    void SetShadowPassState(const ShadowViewport& viewport);

    // The z-axis mirror between the engine's left-handed view space and GL's
    // clip space.
    Mat4 ShadowFlip();

    // A size x size depth-compare texture clamped on all axes (a cube map when
    // asked), with the given filter; null without a driver.
    Texture* CreateShadowTexture(int size, bool cubemap, int filter);

    // What a point or spot light's shadow render starts with: notes when and
    // where it ran (the lighting pass refreshes the longest-waiting light
    // first, and a move since makes the maps stale), then brings its maps to
    // the size of the world's light quality, the static ones only when
    // buffered. The size, or 0 when the maps cannot be had (the light then
    // stays stale and is tried again).
    int PrepareLightMaps(Light* light, bool cube);

    // Collects the light's casters of the shadow classes in `mask` and draws
    // them, then empties the light's draw lists. Drawing done here does not
    // mark the light's own maps stale.
    void DrawShadowCasters(Light* light, int mask);

    // Whether a light of this shadow mode keeps its static casters in a map of
    // their own: all three bits set.
    bool IsBufferedShadowMode(int mode);

    // One map (or one cube face) of a point or spot light, with the light's
    // projection already in place: for a buffered light the static map when
    // stale and its depth copied into the dynamic map, then the dynamic map's
    // casters (with the static ones too when not buffered). The static map
    // is used only when buffered.
    void DrawLightMaps(Light* light, Buffer* staticmap, Buffer* dynamicmap, int size);

    // What a shadow render changes and puts back: the current buffer, the
    // render camera and the driver's projection matrices (the viewing
    // camera's frame goes on after the shadows).
    class ShadowPassScope
    {
    public:
        explicit ShadowPassScope(Light* light);
        ShadowPassScope(const ShadowPassScope&) = delete;
        ShadowPassScope& operator=(const ShadowPassScope&) = delete;
        // Puts back what was saved when End was not called (a render that
        // gave up), leaving the stale flags as they were.
        ~ShadowPassScope();

        // Names the light the render camera and hands its projection to the
        // driver for the shader built-ins.
        void UseLight();
        // Restores what the scope saved and leaves the GL state every shadow
        // render ends in; clears both stale flags of the light.
        void End();

    private:
        Light* light;
        void Restore();

        Buffer* previousbuffer;
        RenderCamera* previouscamera;
        Mat4 driverprojection;
        Mat4 driverprojectioncamera;
        bool ended = false;
    };
}
