#include "drivers/opengl/openglcamera.h"

namespace Orvane
{
    void OpenGLCamera::SetGrid(float spacing, int lines)
    {
        gridspacing = spacing;
        gridlines = lines;
    }

    void OpenGLCamera::DrawDebugPrimitives() {}

    void OpenGLCamera::DrawEditorGrid() {}

    void OpenGLCamera::DrawOcclusionQueries() { Camera::DrawOcclusionQueries(); }

    void OpenGLCamera::DrawAABB(const AABB& box, bool wireframe) {}

    bool OpenGLCamera::DrawSecondPass() { return false; }

    void OpenGLCamera::DrawSkybox() {}

    void OpenGLCamera::SetBackgroundUniforms(Buffer* scene) {}
}
