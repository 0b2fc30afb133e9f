#pragma once

#include "entities/pointlight.h"

namespace Orvane
{
    // The OpenGL driver's point light: renders its shadow map into the six
    // faces of a depth cube map.
    class OpenGLPointLight : public PointLight
    {
    public:
        // The light's rotation while it renders cube face i (0-5: +X, -X,
        // +Y, -Y, +Z, -Z): rows x axis, y axis and view direction, at the
        // given position.
        static Mat4 FaceMatrix(int face, const Vec3& position);

        OpenGLPointLight();

        // Renders the light's shadow maps now: the six faces in order, each
        // as a spot light of 90 degrees would.
        void Render() override;
    };
}
