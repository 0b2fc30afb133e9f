/*
 * Feeds one vertex attribute from a bank of bytes held in memory. Enable does the work: it turns
 * away what cannot be drawn, uploads the bank if it changed, and points the attribute at the
 * buffer; Disable undoes only the enabling. The modified flag and uploadedsize decide whether the
 * buffer is current.
 */
#include "drivers/opengl/openglvertexarray.h"

#include "core/bank.h"
#include "core/debug.h"
#include "core/system.h"
#include "drivers/opengl/openglarraystorage.h"
#include "drivers/opengl/openglerror.h"
#include "drivers/opengl/openglgraphicsdriver.h"
#include "graphics/graphicsdriver.h"

namespace Orvane
{
    namespace
    {
        constexpr int MaxAttributes = 16;

        bool KnownType(int type) { return type == VertexArray::UnsignedByte || type == VertexArray::Float; }
    }

    OpenGLVertexArray::OpenGLVertexArray(int attribute, int type, int components)
    {
        if (type != 0 && !KnownType(type)) Debug::Error("");
        this->attribute = attribute;
        this->type = type;
        this->components = components;
    }

    OpenGLVertexArray::~OpenGLVertexArray() { OpenGLArrayStorage::Release(*this); }

    VertexArray* OpenGLVertexArray::Copy()
    {
        return OpenGLArrayStorage::FillCopy(new OpenGLVertexArray(attribute, type, components), *this);
    }

    void OpenGLVertexArray::Read(Stream* stream)
    {
        VertexArray::Read(stream);
        if (KnownType(type) && attribute >= 0 && attribute < MaxAttributes && components >= 1 && components <= 4) return;
        System::Print("Error: Unknown vertex array variable type.");
        // An empty bank makes Enable and Upload return before their type check, which would raise
        // an error for the refused record.
        if (bank != nullptr) bank->Resize(0);
    }

    // An unknown type is an error; an attribute or component count out of range only makes Enable
    // skip the array.
    bool OpenGLVertexArray::Drawable()
    {
        if (!KnownType(type)) Debug::Error("Unknown vertex array variable type.");
        // Values a script or file could set must not reach GL as an invalid call.
        return attribute >= 0 && attribute < MaxAttributes && components >= 1 && components <= 4;
    }

    void OpenGLVertexArray::Upload()
    {
        if (bank == nullptr || bank->GetSize() == 0) return;
        if (buffer == 0) glGenBuffers(1, &buffer);
        if (!KnownType(type)) Debug::Error("Unknown vertex array variable type.");
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        OpenGLArrayStorage::Recount(*this, bank->GetSize());
        glBufferData(GL_ARRAY_BUFFER, bank->GetSize(), bank->GetBuffer(), GL_STATIC_DRAW);
        uploadedsize = bank->GetSize();
        modified = false;
        CheckOpenGLError();
    }

    void OpenGLVertexArray::Invalidate() { modified = true; }

    void OpenGLVertexArray::Enable()
    {
        // Vertex attributes are set here: a 2D quad's must be down first.
        GraphicsDriver* graphics = driver != nullptr ? driver : GraphicsDriver::Peek();
        if (auto* opengl = dynamic_cast<OpenGLGraphicsDriver*>(graphics)) opengl->ReleaseHeldSurface();
        CheckOpenGLError();
        if (bank == nullptr || bank->GetSize() == 0) return;
        // Below shader version 400, attributes 8 and 9 are not enabled; with no driver set this
        // test is passed over.
        if (driver != nullptr && driver->shaderversion < 400 && (attribute == 8 || attribute == 9)) return;
        if (!Drawable()) return;
        GLenum gltype = type == UnsignedByte ? GL_UNSIGNED_BYTE : GL_FLOAT;
        // Bytes are scaled for the shader, 255 arriving as 1.0.
        GLboolean normalised = type == UnsignedByte ? GL_TRUE : GL_FALSE;
        // A resized bank is noticed here by itself, but an edit that keeps the size needs
        // Invalidate.
        if (bank->GetSize() != uploadedsize || buffer == 0) modified = true;
        if (modified) Upload();
        // The pointer calls below take whichever buffer is bound, and Upload may not have run.
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glEnableVertexAttribArray(GLuint(attribute));
        // Attribute 9 reaches the shader as integers: byte 3 stays 3 instead of becoming 3/255.
        if (attribute == 9)
            glVertexAttribIPointer(9, components, gltype, 0, nullptr);
        else
            glVertexAttribPointer(GLuint(attribute), components, gltype, normalised, 0, nullptr);
        CheckOpenGLError();
    }

    void OpenGLVertexArray::Disable()
    {
        // GL allows disabling an attribute that was not enabled, so arrays Enable skipped need no
        // further test.
        if (attribute < 0 || attribute >= MaxAttributes) return;
        glDisableVertexAttribArray(GLuint(attribute));
    }
}
