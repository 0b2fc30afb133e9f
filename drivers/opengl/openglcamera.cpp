#include "drivers/opengl/openglcamera.h"

namespace Orvane
{
    namespace
    {
        OpenGLCamera::FrameRenderer* framerenderer = nullptr;
    }

    void OpenGLCamera::SetFrameRenderer(FrameRenderer* renderer) { framerenderer = renderer; }

    OpenGLCamera::FrameRenderer* OpenGLCamera::GetFrameRenderer() { return framerenderer; }

    OpenGLCamera::OpenGLCamera() { clearmode = ClearColorBit | ClearDepthBit; }

    void OpenGLCamera::SetGrid(float spacing, int lines)
    {
        gridspacing = spacing;
        gridlines = lines;
    }

    void OpenGLCamera::DrawDebugPrimitives()
    {
        if (framerenderer != nullptr) framerenderer->DrawDebugPrimitives(this);
    }

    void OpenGLCamera::DrawEditorGrid()
    {
        if (framerenderer != nullptr) framerenderer->DrawEditorGrid(this);
    }

    void OpenGLCamera::DrawAABB(const AABB& box, bool wireframe)
    {
        if (framerenderer != nullptr) framerenderer->DrawAABB(this, box, wireframe);
    }

    void OpenGLCamera::Render()
    {
        Camera::Render();
        if (framerenderer != nullptr) framerenderer->RenderView(this);
    }
}
