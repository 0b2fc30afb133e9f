#include "drivers/opengl/openglindicearray.h"

#include "core/bank.h"
#include "core/debug.h"
#include "drivers/opengl/openglerror.h"
#include "graphics/graphicsdriver.h"

namespace Orvane
{
    OpenGLIndiceArray::OpenGLIndiceArray() = default;

    OpenGLIndiceArray::OpenGLIndiceArray(int, int) {}

    OpenGLIndiceArray::~OpenGLIndiceArray()
    {
        if (driver != nullptr) driver->AddGraphicsMemory(-int64_t(countedbytes));
        countedbytes = 0;
        if (bank != nullptr) bank->Release();
        bank = nullptr;
        if (buffer != 0) glDeleteBuffers(1, &buffer);
        buffer = 0;
        CheckOpenGLError();
    }

    IndiceArray* OpenGLIndiceArray::Copy()
    {
        OpenGLIndiceArray* copy = new OpenGLIndiceArray();
        if (copy->bank != nullptr) copy->bank->Release();
        copy->bank = bank != nullptr ? bank->Copy() : Bank::Create(0);
        copy->driver = driver;
        copy->modified = true;
        return copy;
    }

    void OpenGLIndiceArray::Upload()
    {
        int size = bank != nullptr ? bank->GetSize() : 0;
        if (driver != nullptr) driver->AddGraphicsMemory(-int64_t(countedbytes));
        countedbytes = size;
        if (driver != nullptr) driver->AddGraphicsMemory(countedbytes);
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
