#pragma once

#include "entities/directionallight.h"

namespace Orvane
{
    // The OpenGL driver's directional light: renders an atlas of cascaded
    // orthographic shadow stages that follow the viewing camera.
    class OpenGLDirectionalLight : public DirectionalLight
    {
    public:
        OpenGLDirectionalLight();

        // Renders the stage atlas for the given viewing camera: two, three or
        // four stages by the world's light quality, the farthest first, each
        // centred on its slice of the camera's view and snapped to whole
        // texels across the light so that shadow edges hold still while the
        // camera moves. Stops the program when the atlas cannot be attached.
        virtual void RenderShadows(Camera* camera);

        // The stage count at a world light quality: 2, 3, or 4 above 1.
        static int StageCount(int lightquality);

    private:
        // The atlas buffer at the given size, made when missing.
        void PrepareAtlas(int width, int height);
        // Places the light on stage s and sets its projection; false when
        // the stage covers nothing.
        bool PlaceStage(Camera* camera, int stage, int atlasheight);
    };
}
