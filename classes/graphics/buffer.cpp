/*
 * Holds the part of a render target that is independent of the graphics API: the choice of the
 * current buffer, the attachment slots and the forwarding of drawing colours. Create leaves the
 * work to the driver, which returns a concrete buffer. The current buffer is a field of the
 * driver, so SetCurrent, Enable, Disable and the destructor all work on that one pointer.
 * Attachments are reference counted: the Store methods take a reference and the destructor gives
 * it back.
 */
#include "graphics/buffer.h"

#include "core/system.h"
#include "graphics/context.h"
#include "graphics/graphicsdriver.h"
#include "graphics/texture.h"

namespace Orvane
{
    Buffer* Buffer::Create(int width, int height, int colortextures, int depth, int samples)
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr)
        {
            System::Print("No graphics driver!!!");
            return nullptr;
        }
        return graphics->CreateBuffer(width, height, colortextures, depth, samples);
    }

    Buffer* Buffer::GetCurrent()
    {
        GraphicsDriver* graphics = GraphicsDriver::Peek();
        return graphics != nullptr ? graphics->currentbuffer : nullptr;
    }

    // The field is written before Enable runs, so an override of Enable already sees the new
    // buffer. Null falls back to the current context; with no context either, the current buffer
    // stays null.
    void Buffer::SetCurrent(Buffer* buffer)
    {
        GraphicsDriver* graphics = GraphicsDriver::Peek();
        if (graphics == nullptr) return;
        graphics->currentbuffer = buffer;
        if (buffer != nullptr)
        {
            buffer->Enable();
            return;
        }
        if (graphics->currentcontext != nullptr) graphics->currentcontext->Enable();
    }

    Buffer::Buffer()
    {
        classid = BufferClass;
        // The colour calls, Enable and Disable go through this pointer and do nothing when it is
        // null.
        driver = GraphicsDriver::Peek();
    }

    Buffer::~Buffer()
    {
        // A freed buffer must not stay the one drawing goes to.
        GraphicsDriver* graphics = GraphicsDriver::Peek();
        if (graphics != nullptr && graphics->currentbuffer == this) graphics->currentbuffer = nullptr;
        for (auto& texture : colortextures)
        {
            if (texture == nullptr) continue;
            texture->Release();
            texture = nullptr;
        }
        if (depthtexture != nullptr)
        {
            depthtexture->Release();
            depthtexture = nullptr;
        }
    }

    std::string Buffer::GetClassName()
    {
        return "Buffer";
    }

    void Buffer::SetGradientMode(bool mode)
    {
        gradientmode = mode;
    }

    void Buffer::SetColor(double r, double g, double b, double a, int index)
    {
        if (driver != nullptr) driver->SetColor(float(r), float(g), float(b), float(a), index);
    }

    void Buffer::SetColor(double r, double g, double b, int index)
    {
        if (driver != nullptr) driver->SetColor(float(r), float(g), float(b), index);
    }

    void Buffer::SetColor(float r, float g, float b, float a, int index)
    {
        if (driver != nullptr) driver->SetColor(r, g, b, a, index);
    }

    void Buffer::SetColor(int r, int g, int b, int a, int index)
    {
        // No division by 255: 1 is full intensity, as for the other forms.
        if (driver != nullptr) driver->SetColor(float(r), float(g), float(b), float(a), index);
    }

    void Buffer::SetColor(float r, float g, float b, int index)
    {
        if (driver != nullptr) driver->SetColor(r, g, b, index);
    }

    void Buffer::SetColor(const Vec4& color, int index)
    {
        if (driver != nullptr) driver->SetColor(color.x, color.y, color.z, color.w, index);
    }

    // Stops at the first empty slot, so textures behind a gap are not counted: slots 0 and 2
    // filled give 1.
    int Buffer::CountColorTextures()
    {
        int count = 0;
        while (count < MaxColorTextures && colortextures[count] != nullptr) ++count;
        return count;
    }

    void Buffer::Enable()
    {
        if (driver != nullptr) driver->currentbuffer = this;
    }

    void Buffer::Disable()
    {
        // A context is a Buffer too, so drawing falls back to the window. Without a current
        // context the field becomes null.
        if (driver != nullptr) driver->currentbuffer = driver->currentcontext;
    }

    Texture* Buffer::GetColorTexture(int index)
    {
        if (index < 0 || index >= MaxColorTextures) return nullptr;
        return colortextures[index];
    }

    Texture* Buffer::GetDepthTexture()
    {
        return depthtexture;
    }

    // Null empties the slot, and an index outside 0-7 is ignored without taking a reference.
    // Storing the texture that is already there returns early, so its count does not grow.
    void Buffer::StoreColorTexture(int index, Texture* texture)
    {
        if (index < 0 || index >= MaxColorTextures) return;
        if (colortextures[index] == texture) return;
        if (texture != nullptr) texture->AddRef();
        if (colortextures[index] != nullptr) colortextures[index]->Release();
        colortextures[index] = texture;
    }

    void Buffer::StoreDepthTexture(Texture* texture)
    {
        if (depthtexture == texture) return;
        if (texture != nullptr) texture->AddRef();
        if (depthtexture != nullptr) depthtexture->Release();
        depthtexture = texture;
    }
}
