// The transform-feedback side of the OpenGL driver: the buffers and queries
// with which a pass picks instances on the device and later draws read them.
#include <GL/glew.h>
#include <GL/glx.h>

#include "drivers/opengl/openglgraphicsdriver.h"

namespace Orvane
{
    namespace
    {
        // Attribute 3 is where the renderer binds "vertex_texcoords1".
        constexpr GLuint InstanceAttribute = 3;
    }

    unsigned int OpenGLGraphicsDriver::CreateFeedbackBuffer(int bytes)
    {
        // The 0 returned for an empty size or a failed creation stands for "no buffer", which
        // DeleteFeedbackBuffer and SetInstanceAttribute accept.
        if (bytes <= 0) return 0;
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        if (buffer == 0) return 0;
        glBindBuffer(GL_TEXTURE_BUFFER, buffer);
        glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(bytes), nullptr, GL_DYNAMIC_COPY);
        glBindBuffer(GL_TEXTURE_BUFFER, 0);
        AddGraphicsMemory(bytes);
        return buffer;
    }

    void OpenGLGraphicsDriver::DeleteFeedbackBuffer(unsigned int buffer)
    {
        if (buffer == 0) return;
        // The caller passes just a name, so the size is read back from the GL; the memory count
        // then drops by what CreateFeedbackBuffer added.
        GLint bytes = 0;
        glBindBuffer(GL_TEXTURE_BUFFER, buffer);
        glGetBufferParameteriv(GL_TEXTURE_BUFFER, GL_BUFFER_SIZE, &bytes);
        glBindBuffer(GL_TEXTURE_BUFFER, 0);
        glDeleteBuffers(1, &buffer);
        AddGraphicsMemory(-int64_t(bytes));
    }

    const void* OpenGLGraphicsDriver::GetFeedbackContext()
    {
        // Render buffers draw in the background context and windows in their
        // own, whatever graphics Context is current.
        return glXGetCurrentContext();
    }

    unsigned int OpenGLGraphicsDriver::CreateFeedbackQuery()
    {
        GLuint query = 0;
        glGenQueries(1, &query);
        return query;
    }

    void OpenGLGraphicsDriver::DeleteFeedbackQuery(unsigned int query)
    {
        if (query != 0) glDeleteQueries(1, &query);
    }

    void OpenGLGraphicsDriver::SetRasterizerDiscard(bool discard)
    {
        if (discard)
            glEnable(GL_RASTERIZER_DISCARD);
        else
            glDisable(GL_RASTERIZER_DISCARD);
    }

    void OpenGLGraphicsDriver::BeginFeedback(unsigned int buffer, unsigned int query)
    {
        // The buffer has to be bound before the capture starts, because the GL refuses to change
        // this binding while one is active. Captured as points, each written vertex counts as one
        // primitive in the query.
        glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer);
        glBeginTransformFeedback(GL_POINTS);
        glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, query);
    }

    void OpenGLGraphicsDriver::EndFeedback()
    {
        // Undoes BeginFeedback in reverse; the buffer can be unbound once the capture has ended.
        glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
        glEndTransformFeedback();
        glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    }

    unsigned int OpenGLGraphicsDriver::GetFeedbackCount(unsigned int query)
    {
        if (query == 0) return 0;
        GLuint count = 0;
        // Asking for the result waits until the device has finished the capture, so an early call
        // stalls the program.
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &count);
        return count;
    }

    void OpenGLGraphicsDriver::SetInstanceAttribute(unsigned int buffer)
    {
        // FillRect may have left attribute 0 and its corner buffer set up for the next quad; they
        // must not leak into an instanced draw.
        ReleaseHeldSurface();
        if (buffer == 0)
        {
            // The divisor stays with the attribute when its array is disabled, so it is reset for
            // the next user of that slot.
            glVertexAttribDivisor(InstanceAttribute, 0);
            glDisableVertexAttribArray(InstanceAttribute);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            return;
        }
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glEnableVertexAttribArray(InstanceAttribute);
        // The integer form hands the shader unconverted unsigned values, read tightly packed from
        // the buffer bound just above.
        glVertexAttribIPointer(InstanceAttribute, 1, GL_UNSIGNED_INT, 0, nullptr);
        glVertexAttribDivisor(InstanceAttribute, 1);
    }
}
