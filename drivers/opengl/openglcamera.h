#pragma once

#include "entities/camera.h"

namespace Orvane
{
    // The OpenGL driver's camera. Its view is drawn by the frame renderer,
    // which plugs in through FrameRenderer; with none installed a rendered
    // camera keeps its motion-blur bookkeeping and draws nothing.
    class OpenGLCamera : public Camera
    {
    public:
        // What draws one view of a camera (geometry, lighting, post effects)
        // and the camera's debug drawing.
        class FrameRenderer
        {
        public:
            virtual ~FrameRenderer() = default;
            virtual void RenderView(OpenGLCamera* camera) = 0;
            virtual void DrawAABB(OpenGLCamera* camera, const AABB& box, bool wireframe) = 0;
            virtual void DrawDebugPrimitives(OpenGLCamera* camera) = 0;
            virtual void DrawEditorGrid(OpenGLCamera* camera) = 0;
        };

        // Not owned; null: no renderer.
        static void SetFrameRenderer(FrameRenderer* renderer);
        static FrameRenderer* GetFrameRenderer();

        OpenGLCamera();

        void SetGrid(float spacing, int lines) override;
        void DrawDebugPrimitives() override;
        void DrawEditorGrid() override;
        void DrawAABB(const AABB& box, bool wireframe) override;
        void Render() override;

        // Builds the projection for drawing into target and hands it, and the
        // projection-camera matrix, to the graphics driver; the viewport
        // starts at viewportx and spans widthfactor of the target's width.
        void SetupProjection(Buffer* target, float viewportx = 0.0f, float widthfactor = 1.0f);
    };
}
