#include "drivers/opengl/openglspotlight.h"

#include "core/time.h"
#include "drivers/opengl/openglshadowpass.h"
#include "graphics/buffer.h"
#include "graphics/texture.h"
#include "math/math.h"

namespace Orvane
{
    OpenGLSpotLight::OpenGLSpotLight() {}

    bool OpenGLSpotLight::PrepareMap(Buffer*& map, int size, int filter)
    {
        if (map != nullptr && map->GetWidth() != size)
        {
            map->Release();
            map = nullptr;
        }
        if (map != nullptr) return true;
        bool attached = false;
        map = CreateShadowBuffer(CreateShadowTexture(size, false, filter), 0, attached);
        return map != nullptr;
    }

    void OpenGLSpotLight::Render()
    {
        // A light that casts no shadows has no map to keep.
        if (shadowmode == 0) return;
        lastshadowmatrix = mat;
        lastshadowtime = uint64_t(int64_t(Time::GetCurrent()));
        ShadowPassScope scope(this);
        const bool buffered = IsBufferedShadowMode(shadowmode);

        // Without its maps (no device, or a size the device refuses) the
        // light stays stale and is tried again next time.
        const int size = ShadowMapSize(shadowmapsize, ShadowLightQuality(this), false);
        if (size < 1) return;
        if (!PrepareMap(dynamicshadowmaps[0], size, Texture::Smooth)) return;
        if (staticshadowmaps[0] != nullptr && staticshadowmaps[0]->GetWidth() != size) ReleaseShadowMaps(staticshadowmaps);
        if (buffered && !PrepareMap(staticshadowmaps[0], size, Texture::Pixel)) return;

        SetFOV(2.0f * coneangles.x);
        BuildFrustum();
        const float n = range.x;
        const float f = range.y;
        const float t = Math::Tan(coneangles.x);
        // The y axis is mirrored: maps are read back as textures.
        Mat4 projection;
        projection.MakeFrustum(-n * t, n * t, n * t, -n * t, n, f);
        projectionmatrix = projection * ShadowFlip();
        projectioncameramatrix = projectionmatrix * mat.Inverse();
        scope.UseLight();

        DrawLightMaps(this, staticshadowmaps[0], dynamicshadowmaps[0], size);
        scope.End();
    }
}
