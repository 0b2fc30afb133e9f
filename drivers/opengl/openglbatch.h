#pragma once

#include "graphics/batch.h"

namespace Orvane
{
    class Entity;
    class Mat4;
    class Shader;

    // Draws a batch with instanced rendering: the records go to the driver's
    // instance uniform buffer 256 at a time, one instanced draw each. Shaders
    // that cannot take instances (bone matrices on a skinned surface) draw one
    // instance at a time with its own matrix and bone palette.
    class OpenGLBatch : public Batch
    {
    public:
        static constexpr int InstancesPerDraw = 256;

        void Draw(Camera* camera, int first) override;

        // Draw calls issued by this batch since it was made; a batch draws
        // from one place only, so the count is what its draws cost.
        int drawcalls = 0;

    private:
        void DrawInstanced(int first, bool velocity);
        void DrawEach(Shader* shader, int first, const Mat4& firstmatrix);
        void CountStatistics(Camera* camera, bool shadow);
        // The first instance of a skinned surface: its skeleton's palette made
        // ready and its matrix carried into skinning space. The root whose
        // palette is to be uploaded, or null for the identity.
        Entity* SkinFirst(int first, Mat4& matrix);
    };
}
