#include "drivers/opengl/openglcamera.h"

#include <GL/glew.h>

#include "drivers/opengl/openglerror.h"
#include "graphics/buffer.h"
#include "graphics/graphicsdriver.h"
#include "graphics/shader.h"

namespace Orvane
{
    OpenGLCamera::OpenGLCamera() { clearmode = ClearColorBit | ClearDepthBit; }

    OpenGLCamera::~OpenGLCamera() { ReleaseLightShaders(); }

    void OpenGLCamera::ReleaseLightShaders()
    {
        auto release = [](Shader** shaders, size_t count) {
            for (size_t i = 0; i < count; ++i)
            {
                if (shaders[i] != nullptr) shaders[i]->Release();
                shaders[i] = nullptr;
            }
        };
        release(ambientshaders, sizeof(ambientshaders) / sizeof(Shader*));
        release(&directionalshaders[0][0][0][0], sizeof(directionalshaders) / sizeof(Shader*));
        release(&pointshaders[0][0][0][0], sizeof(pointshaders) / sizeof(Shader*));
        release(&spotshaders[0][0][0][0][0], sizeof(spotshaders) / sizeof(Shader*));
        release(&probeshaders[0][0][0][0], sizeof(probeshaders) / sizeof(Shader*));
        release(&pointvolumeshaders[0][0][0][0], sizeof(pointvolumeshaders) / sizeof(Shader*));
        release(&spotvolumeshaders[0][0][0][0], sizeof(spotvolumeshaders) / sizeof(Shader*));
    }

    void OpenGLCamera::UpdateBuffers(int width, int height) { Camera::UpdateBuffers(width, height); }

    void OpenGLCamera::SetMotionBlurMode(bool mode) { Camera::SetMotionBlurMode(mode); }

    void OpenGLCamera::Render() { Camera::Render(); }

    void OpenGLCamera::RenderWaterReflection() {}

    void OpenGLCamera::UpdateTerrainCache() {}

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
