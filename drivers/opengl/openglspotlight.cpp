#include "drivers/opengl/openglspotlight.h"

#include "drivers/opengl/openglshadowpass.h"
#include "math/math.h"

namespace Orvane
{
    OpenGLSpotLight::OpenGLSpotLight() {}

    void OpenGLSpotLight::Render()
    {
        // A light that casts no shadows has no map to keep.
        if (shadowmode == 0) return;
        ShadowPassScope scope(this);
        // Without its maps (no device, or a size the device refuses) the
        // light stays stale and is tried again next time.
        const int size = PrepareLightMaps(this, false);
        if (size < 1) return;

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
