#pragma once

#include "graphics/surface.h"

namespace Orvane
{
    // The surface the OpenGL driver makes: it owns the two instance batches
    // (0 for ordinary cameras, 1 for lights and probes) and draws the bound
    // surface with the primitive of its draw mode.
    class OpenGLSurface : public Surface
    {
    public:
        OpenGLSurface();
        ~OpenGLSurface() override;

        Surface* Copy() override;
        // Draws once for instances below 1, else that many instances. The
        // surface must be enabled and a shader program in use.
        void Draw(int instances) override;

    private:
        void DrawPrimitives(unsigned int primitive, int instances);
    };
}
