/*
 * Declares an index array whose GL buffer is made on the first upload that has data.
 */
#pragma once

#include "graphics/indicearray.h"

namespace Orvane
{
    // Mesh indices backed by a GL element buffer.
    class OpenGLIndiceArray : public IndiceArray
    {
    public:
        OpenGLIndiceArray();
        OpenGLIndiceArray(int, int);
        ~OpenGLIndiceArray() override;

        IndiceArray* Copy() override;
        void Upload() override;
        void Invalidate() override;
        void Enable() override;
        void Disable() override;

        unsigned int buffer = 0;
        // Bytes sent by the last upload, compared with the bank's size in Enable.
        int uploadedsize = 0;
    };
}
