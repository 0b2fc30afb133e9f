#pragma once

#include <cstdint>

#include "core/bank.h"
#include "drivers/opengl/openglerror.h"
#include "graphics/graphicsdriver.h"

namespace Orvane
{
    // What the indice and vertex arrays of the OpenGL driver hold alike: a bank
    // of bytes, the GL buffer it is uploaded to and the bytes counted against
    // the driver's graphics memory.
    namespace OpenGLArrayStorage
    {
        // The driver's count follows the array's new size.
        template <class T> void Recount(T& array, int size)
        {
            if (array.driver != nullptr) array.driver->AddGraphicsMemory(-int64_t(array.countedbytes));
            array.countedbytes = size;
            if (array.driver != nullptr) array.driver->AddGraphicsMemory(array.countedbytes);
        }

        template <class T> void Release(T& array)
        {
            Recount(array, 0);
            if (array.bank != nullptr) array.bank->Release();
            array.bank = nullptr;
            if (array.buffer != 0) glDeleteBuffers(1, &array.buffer);
            array.buffer = 0;
            CheckOpenGLError();
        }

        // copy takes its own bank of the source's bytes; it uploads on first use.
        template <class T> T* FillCopy(T* copy, const T& source)
        {
            if (copy->bank != nullptr) copy->bank->Release();
            copy->bank = source.bank != nullptr ? source.bank->Copy() : Bank::Create(0);
            copy->driver = source.driver;
            copy->modified = true;
            return copy;
        }
    }
}
