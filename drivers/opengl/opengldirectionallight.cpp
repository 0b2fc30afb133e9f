#include "drivers/opengl/opengldirectionallight.h"

#include <cmath>

#include "core/debug.h"
#include "drivers/opengl/openglerror.h"
#include "drivers/opengl/openglshadowpass.h"
#include "graphics/buffer.h"
#include "graphics/texture.h"
#include "math/math.h"
#include "math/transform.h"
#include "scene/terrainservice.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        Entity* const WorldSpace = nullptr;

        // Half the stage ortho box's depth on each side of its centre.
        constexpr float StageDepth = 150.0f;
    }

    OpenGLDirectionalLight::OpenGLDirectionalLight() {}

    int OpenGLDirectionalLight::StageCount(int lightquality)
    {
        if (lightquality == 0) return 2;
        if (lightquality == 1) return 3;
        return 4;
    }

    void OpenGLDirectionalLight::PrepareAtlas(int width, int height)
    {
        Buffer*& atlas = dynamicshadowmaps[0];
        if (atlas != nullptr && (atlas->GetWidth() != width || atlas->GetHeight() != height))
        {
            atlas->Release();
            atlas = nullptr;
        }
        if (atlas != nullptr) return;
        atlas = Buffer::Create(64, 64, 0, 1, 0);
        if (atlas == nullptr) return;
        Texture* texture = Texture::Create(width, height, Texture::DepthCompare, 0, 1, 0);
        if (texture != nullptr) texture->SetFilter(Texture::Smooth);
        const bool attached = texture != nullptr && atlas->SetDepthTexture(texture, 0);
        if (texture != nullptr) texture->Release();
        if (!attached) Debug::Error("Failed to set shadowmap texture.");
    }

    bool OpenGLDirectionalLight::PlaceStage(Camera* camera, int s, int H)
    {
        const float* d = shadowstagerange;
        const float z = s == 0 ? d[0] / 2.0f : d[s - 1] + (d[s] - d[s - 1]) / 2.0f;
        Vec3 c = Transform::Point(Vec3(0.0f, 0.0f, z), camera, WorldSpace);
        const float t = 1.0f / camera->zoom;
        const float a = camera->aspect;
        const Vec3 k = Transform::Point(Vec3(d[s] * t * a, d[s] * t, d[s]), camera, WorldSpace);
        const float stagesize = 2.0f * k.DistanceToPoint(c);
        // Script-set ranges (or a camera without zoom) can leave a stage no
        // extent to cover.
        if (!std::isfinite(stagesize) || stagesize <= 0.0f) return false;

        SetZoom(float(H) / stagesize);
        aspect = 1.0f;
        const float texel = 2.0f * stagesize / float(H);

        // Whole texels across the light's view: the light's rotation alone,
        // at the origin, decides what "across" is.
        Mat4 rotation = mat;
        rotation[3] = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
        Vec3 local = Transform::Point(c, Mat4(), rotation);
        local.x = Math::Round(local.x / texel) * texel;
        local.y = Math::Round(local.y / texel) * texel;
        c = Transform::Point(local, rotation, Mat4());
        mat[3] = Vec4(c.x, c.y, c.z, 1.0f);
        stagepositions[s] = c;
        stagesizes[s] = stagesize;

        range = Vec2(-StageDepth, StageDepth);
        BuildFrustum();
        const float half = float(H) / (2.0f * zoom);
        Mat4 projection;
        projection.MakeOrtho(-half, half, -half, half, StageDepth, -StageDepth);
        projectionmatrix = projection * ShadowFlip();
        stagematrices[s] = mat;
        projectioncameramatrix = projectionmatrix * mat.Inverse();
        stageprojections[s] = projectioncameramatrix;
        return true;
    }

    void OpenGLDirectionalLight::RenderShadows(Camera* camera)
    {
        if (camera == nullptr) return;
        stagecamera = camera;
        ShadowPassScope scope(this);
        const int stages = StageCount(ShadowLightQuality(this));
        const int size = ShadowMapSize(shadowmapsize, ShadowLightQuality(this), true);
        if (size < 1) return;
        const int W = 2 * size;
        const int H = stages == 2 ? size : 2 * size;
        PrepareAtlas(W, H);
        Buffer* atlas = dynamicshadowmaps[0];
        if (atlas == nullptr) return;
        stagestate = stages;

        const bool vegetation = world != nullptr && world->terrain != nullptr && ShadowLightQuality(this) > 0;
        SetProjectionMode(Orthographic);
        // Only the light's own matrix follows the stages: its children, the
        // octree and scripts never see them.
        const Mat4 saved = mat;
        atlas->Enable();
        for (int s = stages - 1; s >= 0; --s)
        {
            const bool placed = PlaceStage(camera, s, H);
            scope.UseLight();
            SetShadowPassState(ShadowStageViewport(s, stages, W, H));
            // One clear for the whole atlas (a clear ignores the viewport).
            if (s == stages - 1) atlas->Clear(Buffer::Depth);
            if (placed) DrawShadowCasters(this, shadowmode);
            // Each stage picks its trees in its own view: one stage's choice
            // misses the trees that only a farther stage covers.
            if (vegetation && placed)
            {
                TerrainService::GetCurrent()->CullVegetationShadows(this, shadowmode);
                TerrainService::GetCurrent()->RenderVegetationShadows(this, shadowmode);
            }
        }
        glDisable(GL_SCISSOR_TEST);
        mat = saved;
        scope.End();
    }
}
