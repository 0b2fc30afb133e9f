/*
 * Prepares the depth maps that lights cast shadows with and draws casters into them.
 * PrepareLightMaps settles the size from the light and its world's quality and makes or reuses the
 * buffers; DrawLightMaps then fills one pair of static and dynamic buffers, setting the GL state
 * and drawing the light's entities through the same helpers for both. ShadowPassScope surrounds
 * the drawing: it keeps the current buffer, camera and driver projection, and puts them back
 * afterwards. The light's update flags link the two, as DrawLightMaps reads the static one and End
 * clears both, so End must come after the last map is drawn.
 */
#include "drivers/opengl/openglshadowpass.h"

#include <algorithm>
#include <cstdint>

#include "core/time.h"
#include "drivers/opengl/openglerror.h"
#include "graphics/buffer.h"
#include "graphics/graphicsdriver.h"
#include "graphics/rendercamera.h"
#include "graphics/texture.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        constexpr int DirectionalSizeCap = 2048;

        // NeedsUpdateFlag may give null for a mode, in which case there is nothing to clear.
        void ClearFlag(Light* light, int mode)
        {
            bool* flag = light->NeedsUpdateFlag(mode);
            if (flag != nullptr) *flag = false;
        }

        // A shadow buffer whose depth attachment is `texture` (a face of a
        // cube map); the buffer keeps its own reference. Null when the buffer
        // cannot be made or the texture not attached.
        Buffer* CreateShadowBuffer(Texture* texture, int face)
        {
            Buffer* buffer = Buffer::Create(64, 64, 0, 1, 0);
            if (buffer == nullptr) return nullptr;
            if (buffer->SetDepthTexture(texture, face)) return buffer;
            buffer->Release();
            return nullptr;
        }

        // Releases maps of another size and makes missing ones: one buffer
        // around a depth texture, or with `cube` one buffer per face of one
        // cube texture. False when they cannot be had (none are kept then).
        bool PrepareShadowMaps(Buffer* (&maps)[Light::ShadowMapSlots], int size, bool cube, int filter)
        {
            // Slot 0 speaks for the whole set, because the loop below leaves either every face
            // made or none.
            if (maps[0] != nullptr && maps[0]->GetWidth() != size) Light::ReleaseShadowMaps(maps);
            if (maps[0] != nullptr) return true;
            Texture* texture = CreateShadowTexture(size, cube, filter);
            if (texture == nullptr) return false;
            const int faces = cube ? Light::ShadowMapSlots : 1;
            for (int face = 0; face < faces; ++face)
            {
                maps[face] = CreateShadowBuffer(texture, face);
                if (maps[face] != nullptr) continue;
                Light::ReleaseShadowMaps(maps);
                break;
            }
            // Each buffer holds its own reference.
            texture->Release();
            // A failure at any face has released the whole set, so a filled slot 0 means that all
            // faces succeeded.
            return maps[0] != nullptr;
        }
    }

    // Quality 0 halves the light's own size, 2 doubles it and other values leave it alone. The cap
    // comes last: a directional light of 2048 at quality 2 goes to 4096 and back to 2048. Size 1
    // at quality 0 gives 0, which PrepareLightMaps treats as no map.
    int ShadowMapSize(int lightsize, int lightquality, bool directional)
    {
        int size = lightsize;
        if (lightquality == 0) size /= 2;
        if (lightquality == 2) size *= 2;
        if (directional) size = std::min(size, DirectionalSizeCap);
        return size;
    }

    // A light outside a world gets 1, the quality that leaves its size unchanged.
    int ShadowLightQuality(Light* light)
    {
        if (light == nullptr || light->world == nullptr) return 1;
        return light->world->GetLightQuality();
    }

    // Splits one map into tiles, one per stage: the whole map for a single stage, left and right
    // halves for two, and quarters for three or more. In a 2048 by 2048 map with four stages,
    // stage 1 starts at (1024, 0) and stage 3 at (1024, 1024), each 1024 wide and high.
    ShadowViewport ShadowStageViewport(int stage, int stages, int width, int height)
    {
        ShadowViewport v;
        if (stages <= 1)
        {
            v.width = width;
            v.height = height;
            return v;
        }
        v.width = width / 2;
        if (stages == 2)
        {
            v.x = stage * width / 2;
            v.height = height;
            return v;
        }
        v.height = height / 2;
        v.x = (stage % 2) * width / 2;
        v.y = stage >= 2 ? height / 2 : 0;
        return v;
    }

    void SetShadowPassState(const ShadowViewport& viewport)
    {
        glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
        glFrontFace(GL_CCW);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glEnable(GL_DEPTH_TEST);
        // glClear obeys the depth mask, so this must be on before the map is cleared as well as
        // before casters are drawn.
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glDepthFunc(GL_LEQUAL);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        // A whole-map clear must reach every tile.
        glDisable(GL_SCISSOR_TEST);
        CheckOpenGLError();
    }

    Mat4 ShadowFlip()
    {
        Mat4 flip;
        flip[2][2] = -1.0f;
        return flip;
    }

    Texture* CreateShadowTexture(int size, bool cubemap, int filter)
    {
        Texture* texture = cubemap ? Texture::CubeMap(size, size, Texture::DepthCompare, 0, 1, 0)
                                   : Texture::Create(size, size, Texture::DepthCompare, 0, 1, 0);
        if (texture == nullptr) return nullptr;
        texture->SetClampMode(true, true, true);
        texture->SetFilter(filter);
        return texture;
    }

    // Returns the side length of the maps, or 0 when the size is below 1 or a needed map cannot be
    // made. The matrix and time are recorded first, so they change even when the call then fails.
    int PrepareLightMaps(Light* light, bool cube)
    {
        light->lastshadowmatrix = light->mat;
        light->lastshadowtime = uint64_t(int64_t(Time::GetCurrent()));
        const int size = ShadowMapSize(light->shadowmapsize, ShadowLightQuality(light), false);
        if (size < 1) return 0;
        if (!PrepareShadowMaps(light->dynamicshadowmaps, size, cube, Texture::Smooth)) return 0;
        Buffer*(&statics)[Light::ShadowMapSlots] = light->staticshadowmaps;
        if (IsBufferedShadowMode(light->shadowmode))
            return PrepareShadowMaps(statics, size, cube, Texture::Pixel) ? size : 0;
        // A static map left by a buffered mode is of no use at another size.
        if (statics[0] != nullptr && statics[0]->GetWidth() != size) Light::ReleaseShadowMaps(statics);
        return size;
    }

    void DrawShadowCasters(Light* light, int mask)
    {
        // Set before the draw calls so that they run with this pass's mask.
        light->shadowpassmask = mask;
        // Casters drawn for the light may move (animation, scripts' Draw):
        // that must not make the map being drawn stale again.
        const bool wasdrawing = Light::drawingthroughlight;
        Light::drawingthroughlight = true;
        light->DrawVisibleEntities();
        light->DrawBatches();
        Light::drawingthroughlight = wasdrawing;
        // Whatever a pass collected but did not draw belongs to no later pass.
        light->batches.clear();
        light->sortedobjects.clear();
        CheckOpenGLError();
    }

    bool IsBufferedShadowMode(int mode)
    {
        return (mode & Light::Dynamic) != 0 && (mode & Light::Static) != 0 && (mode & Light::Buffered) != 0;
    }

    // In a buffered mode the static casters are redrawn only when their flag is set; their depth
    // is then copied into the dynamic map and the dynamic casters are drawn over it. In other
    // modes the dynamic map is cleared and takes whichever kinds the mode names in one pass.
    void DrawLightMaps(Light* light, Buffer* staticmap, Buffer* dynamicmap, int size)
    {
        const ShadowViewport whole{0, 0, size, size};
        const int mode = light->shadowmode;
        const bool buffered = IsBufferedShadowMode(mode);
        // Only read here; the flag stays set until ShadowPassScope::End, so several maps drawn in
        // one scope, such as cube faces, all see the same answer.
        const bool* staticstale = light->NeedsUpdateFlag(Light::Static);
        if (buffered && staticmap != nullptr)
        {
            if (staticstale != nullptr && *staticstale)
            {
                staticmap->Enable();
                SetShadowPassState(whole);
                staticmap->Clear(Buffer::Depth);
                DrawShadowCasters(light, Light::Static);
            }
            if (dynamicmap != nullptr) staticmap->Blit(dynamicmap, Buffer::Depth);
        }
        light->shadowpassmask = 0;
        const bool hasdynamic = (mode & Light::Dynamic) != 0;
        const bool hasstatic = (mode & Light::Static) != 0;
        if (dynamicmap == nullptr || !(hasdynamic || (hasstatic && !buffered))) return;
        dynamicmap->Enable();
        SetShadowPassState(whole);
        int mask = hasdynamic ? Light::Dynamic : 0;
        // A buffered map is not cleared at this point, since that would wipe the static depth just
        // copied into it.
        if (!buffered)
        {
            dynamicmap->Clear(Buffer::Depth);
            if (hasstatic) mask |= Light::Static;
        }
        DrawShadowCasters(light, mask);
    }

    ShadowPassScope::ShadowPassScope(Light* light) : light(light)
    {
        previousbuffer = Buffer::GetCurrent();
        previouscamera = RenderCamera::GetCurrent();
        GraphicsDriver* graphics = GraphicsDriver::Peek();
        if (graphics == nullptr) return;
        driverprojection = graphics->projectionmatrix;
        driverprojectioncamera = graphics->projectioncameramatrix;
    }

    // Leaving the scope without End still restores the state but keeps the update flags set, so
    // the light goes on counting as stale.
    ShadowPassScope::~ShadowPassScope()
    {
        if (!ended) Restore();
    }

    // Makes the light the current camera and gives the driver its matrices. Call it again after
    // changing the light's projection, because the driver's members are assigned here and do not
    // follow the light.
    void ShadowPassScope::UseLight()
    {
        RenderCamera::SetCurrent(light);
        GraphicsDriver* graphics = GraphicsDriver::Peek();
        if (graphics == nullptr) return;
        graphics->projectionmatrix = light->projectionmatrix;
        graphics->projectioncameramatrix = light->projectioncameramatrix;
    }

    void ShadowPassScope::End()
    {
        Restore();
        ClearFlag(light, Light::Static);
        ClearFlag(light, Light::Dynamic);
    }

    // The GL switches go to fixed values, not to ones read at construction, while the camera,
    // buffer and projection return to what the constructor kept. Setting ended first keeps the
    // destructor from restoring a second time after End.
    void ShadowPassScope::Restore()
    {
        ended = true;
        RenderCamera::SetCurrent(previouscamera);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glFrontFace(GL_CW);
        GraphicsDriver* graphics = GraphicsDriver::Peek();
        if (graphics != nullptr) graphics->SetShader(nullptr);
        Buffer::SetCurrent(previousbuffer);
        if (graphics != nullptr)
        {
            graphics->projectionmatrix = driverprojection;
            graphics->projectioncameramatrix = driverprojectioncamera;
        }
        CheckOpenGLError();
    }
}
