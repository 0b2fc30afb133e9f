/*
 * Keeps a mesh's indices from the inherited bank in a GL element buffer. Enable is what draws rely
 * on: it uploads when the data is marked changed or its size differs, then leaves the buffer bound
 * until Disable.
 */
#include "drivers/opengl/openglindicearray.h"

#include "core/bank.h"
#include "core/debug.h"
#include "drivers/opengl/openglarraystorage.h"
#include "drivers/opengl/openglerror.h"
#include "graphics/graphicsdriver.h"

namespace Orvane
{
    OpenGLIndiceArray::OpenGLIndiceArray() = default;

    OpenGLIndiceArray::OpenGLIndiceArray(int, int) {}

    OpenGLIndiceArray::~OpenGLIndiceArray() { OpenGLArrayStorage::Release(*this); }

    IndiceArray* OpenGLIndiceArray::Copy() { return OpenGLArrayStorage::FillCopy(new OpenGLIndiceArray(), *this); }

    void OpenGLIndiceArray::Upload()
    {
        int size = bank != nullptr ? bank->GetSize() : 0;
        OpenGLArrayStorage::Recount(*this, size);
        // With no bytes to send, no GL buffer is made, and Enable also returns before binding in
        // that case.
        if (size == 0) return;
        if (buffer == 0) glGenBuffers(1, &buffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, size, bank->GetBuffer(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        uploadedsize = size;
        modified = false;
    }

    void OpenGLIndiceArray::Invalidate() { modified = true; }

    void OpenGLIndiceArray::Enable()
    {
        CheckOpenGLError();
        if (bank == nullptr || bank->GetSize() == 0) return;
        // A size change is noticed here, but an edit that keeps the size is sent only after
        // Invalidate has been called.
        if (buffer == 0 || bank->GetSize() != uploadedsize) modified = true;
        if (modified) Upload();
        CheckOpenGLError();
        Debug::Assert(buffer != 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
        CheckOpenGLError();
    }

    void OpenGLIndiceArray::Disable()
    {
        if (buffer != 0) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
}
