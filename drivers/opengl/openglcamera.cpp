#include "drivers/opengl/openglcamera.h"

#include <GL/glew.h>

#include "drivers/opengl/openglerror.h"
#include "graphics/buffer.h"
#include "graphics/graphicsdriver.h"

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

    void OpenGLCamera::SetupProjection(Buffer* target, float viewportx, float widthfactor)
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (target == nullptr || graphics == nullptr) return;
        const float n = range.x;
        const float f = range.y;
        const int w = target->GetWidth();
        const int h = target->GetHeight();
        const bool backbuffer = target->IsBackBuffer();
        // Without a headset an eye view is set up as a plain one.
        const bool mirrored = (scale.y < 0.0f) != backbuffer;
        if (projectionmode == Perspective)
        {
            const float s = perspectivescale;
            const float a = aspect;
            // Textures are drawn upside down so that they read back the right
            // way up.
            if (backbuffer) projectionmatrix.MakeFrustum(-n * s * a, n * s * a, -n * s, n * s, n, f);
            else projectionmatrix.MakeFrustum(-n * s * a, n * s * a, n * s, -n * s, n, f);
            glFrontFace(mirrored ? GL_CW : GL_CCW);
        }
        else if (projectionmode == Orthographic)
        {
            const double halfwidth = double(w) / 2.0 / double(zoom);
            const double halfheight = double(h) / 2.0 / double(zoom);
            projectionmatrix.MakeOrtho(float(-halfwidth), float(halfwidth), float(-halfheight), float(halfheight), -n, -f);
            if (backbuffer)
            {
                projectionmatrix[1] = projectionmatrix[1] * -1.0f;
                glFrontFace(GL_CW);
            }
            else
            {
                glFrontFace(GL_CCW);
            }
        }
        Mat4 flip;
        flip[2][2] = -1.0f;
        projectionmatrix *= flip;
        graphics->projectionmatrix = projectionmatrix;
        graphics->projectioncameramatrix = projectionmatrix * GetMatrix(true).Inverse();
        prevprojectioncameramatrix = projectioncameramatrix;
        projectioncameramatrix = graphics->projectioncameramatrix;
        glViewport(int(viewportx), 0, int(float(w) * widthfactor), h);
        CheckOpenGLError();
    }
}
