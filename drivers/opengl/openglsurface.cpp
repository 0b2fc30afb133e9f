/*
 * Turns a surface's draw mode into a GL primitive and issues the draw call that fits its vertex
 * and index data. Draw first looks for a current shader, vertex positions and a GL program in use,
 * then passes the primitive to DrawPrimitives, which chooses between array, indexed and instanced
 * calls. Patch size and point size are GL context state, set while the primitive is chosen and so
 * before the draw. The surface creates its batches itself and deletes them with itself.
 */
#include "drivers/opengl/openglsurface.h"

#include "core/bank.h"
#include "core/debug.h"
#include "core/system.h"
#include "drivers/opengl/openglbatch.h"
#include "drivers/opengl/openglerror.h"
#include "drivers/opengl/openglshader.h"
#include "graphics/shader.h"
#include "graphics/vertexarray.h"

namespace Orvane
{
    namespace
    {
        // An OpenGLShader answers by its GL stage object; another kind of shader answers by
        // whether it has control source text. The shader must not be null, which Draw checks
        // first.
        bool HasControlStage(Shader* shader)
        {
            if (OpenGLShader* gl = dynamic_cast<OpenGLShader*>(shader)) return gl->stages[Shader::Control] != 0;
            return !shader->sources[Shader::Control].empty();
        }

        // The primitive of a draw mode, with the state it needs; a mode
        // outside 1-6 is a fault of the surface's owner.
        GLenum Primitive(int drawmode, Shader* shader, int pointsize)
        {
            switch (drawmode)
            {
            case Surface::Triangles:
                // With a tessellation control stage GL accepts only patches, so each triangle is
                // sent as a patch of three vertices.
                if (!HasControlStage(shader)) return GL_TRIANGLES;
                glPatchParameteri(GL_PATCH_VERTICES, 3);
                return GL_PATCHES;
            case Surface::Lines: return GL_LINES;
            case Surface::Points: glPointSize(float(pointsize)); return GL_POINTS;
            // Quads are patches with or without a control stage: 8 indices make two patches of
            // four.
            case Surface::Quads: glPatchParameteri(GL_PATCH_VERTICES, 4); return GL_PATCHES;
            case Surface::TriangleFan: return GL_TRIANGLE_FAN;
            case Surface::LineLoop: return GL_LINE_LOOP;
            default: Debug::Error("Invalid draw mode."); return GL_TRIANGLES;
            }
        }
    }

    void OpenGLSurface::DrawPrimitives(unsigned int primitive, int instances)
    {
        if (indices == nullptr)
        {
            if (instances < 1)
                glDrawArrays(primitive, 0, CountVertices());
            else
                glDrawArraysInstanced(primitive, 0, CountVertices(), instances);
            return;
        }
        // An index array that holds nothing yet has no element buffer.
        const int indexcount = CountIndices();
        if (indexcount == 0) return;
        Debug::Assert(GetOpenGLInteger(GL_ELEMENT_ARRAY_BUFFER_BINDING) != 0);
        // Indices are 4 or 2 bytes wide; the null pointer in the calls below is offset 0 in the
        // bound element buffer.
        const GLenum indextype = bytesperindex == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        if (instances < 1)
            glDrawElements(primitive, indexcount, indextype, nullptr);
        else
            glDrawElementsInstanced(primitive, indexcount, indextype, nullptr, instances);
    }

    OpenGLSurface::OpenGLSurface()
    {
        for (Batch*& batch : batches)
        {
            batch = new OpenGLBatch();
            batch->surface = this;
        }
    }

    OpenGLSurface::~OpenGLSurface()
    {
        for (Batch*& batch : batches)
        {
            delete batch;
            batch = nullptr;
        }
    }

    Surface* OpenGLSurface::Copy()
    {
        OpenGLSurface* copy = new OpenGLSurface();
        copy->driver = driver;
        CopyTo(copy);
        return copy;
    }

    void OpenGLSurface::Draw(int instances)
    {
        Shader* shader = Shader::GetCurrent();
        if (shader == nullptr || positions == nullptr) return;
        if (positions->bank != nullptr && positions->bank->GetSize() > 0)
        {
            const GLenum primitive = Primitive(drawmode, shader, pointsize);
            if (GetOpenGLInteger(GL_CURRENT_PROGRAM) == 0)
            {
                System::Print("Error: Surface drawn with no active shader.");
                return;
            }
            DrawPrimitives(primitive, instances);
        }
        // Point size outlives the draw in the GL context, so it goes back to 1 for whatever draws
        // points next.
        if (drawmode == Points) glPointSize(1.0f);
    }
}
