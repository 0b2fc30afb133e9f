#pragma once

#include "graphics/vertexarray.h"

namespace Orvane
{
    // A vertex attribute array backed by a GL buffer, uploaded whole when the
    // array is enabled after a change.
    class OpenGLVertexArray : public VertexArray
    {
    public:
        // Type 0 is allowed for an array whose record is about to be read.
        OpenGLVertexArray(int attribute, int type, int components);
        ~OpenGLVertexArray() override;

        VertexArray* Copy() override;
        // A record with a type, attribute or component count the device cannot
        // draw is refused with an "Error: " line and leaves the array empty.
        void Read(Stream* stream) override;
        void Upload() override;
        void Invalidate() override;
        void Enable() override;
        void Disable() override;

        unsigned int buffer = 0;
        int uploadedsize = 0;

    private:
        bool Drawable();
    };
}
