#include "drivers/opengl/openglocclusionquery.h"

#include "core/debug.h"
#include "drivers/opengl/openglerror.h"
#include "graphics/context.h"
#include "graphics/graphicsdriver.h"

namespace Orvane
{
    namespace
    {
        bool queryactive = false;
    }

    bool OpenGLOcclusionQuery::IsQueryActive()
    {
        return queryactive;
    }

    OpenGLOcclusionQuery::OpenGLOcclusionQuery(GraphicsDriver* driver) : driver(driver)
    {
        context = driver != nullptr ? driver->currentcontext : nullptr;
        JoinContext();
        Debug::Assert(!queryactive);
        if (driver == nullptr || !driver->ready) return;
        CheckOpenGLError();
        glGenQueries(1, &query);
        CheckOpenGLError();
    }

    OpenGLOcclusionQuery::~OpenGLOcclusionQuery()
    {
        Debug::Assert(!queryactive);
        CheckOpenGLError();
        // Intel drivers are known to fault here; the object is left to go
        // with its context.
        if (driver != nullptr && driver->DetectVendor() != 3) DeleteQuery();
        query = 0;
        CheckOpenGLError();
    }

    void OpenGLOcclusionQuery::ContextDestroyed()
    {
        // The name belonged to the dead context; deleting it later would hit
        // whatever query carries the same name in another context.
        query = 0;
        pending = false;
        running = false;
        OcclusionQuery::ContextDestroyed();
    }

    void OpenGLOcclusionQuery::DeleteQuery()
    {
        if (query == 0) return;
        // Query objects are not shared between contexts: the query goes in
        // the one it was made in.
        Context* previous = driver->currentcontext;
        const bool switched = context != nullptr && previous != context;
        if (switched) context->Enable();
        if (pending && glIsQuery(query))
        {
            GLuint ignored = 0;
            glGetQueryObjectuiv(query, GL_QUERY_RESULT, &ignored);
        }
        // A name never begun is no query object yet, but its name is still
        // held until deleted.
        glDeleteQueries(1, &query);
        if (switched && previous != nullptr) previous->Enable();
    }

    void OpenGLOcclusionQuery::Reset()
    {
        pending = false;
        running = false;
        result = 1000;
    }

    void OpenGLOcclusionQuery::Begin()
    {
        Debug::Assert(driver != nullptr && driver->currentcontext == context);
        Debug::Assert(!queryactive);
        Debug::Assert(GetState() != Pending);
        Debug::Assert(query != 0);
        CheckOpenGLError();
        glBeginQuery(GL_ANY_SAMPLES_PASSED, query);
        CheckOpenGLError();
        running = true;
        queryactive = true;
    }

    void OpenGLOcclusionQuery::End()
    {
        Debug::Assert(query != 0 && glIsQuery(query) == GL_TRUE);
        Debug::Assert(running && queryactive);
        CheckOpenGLError();
        glEndQuery(GL_ANY_SAMPLES_PASSED);
        CheckOpenGLError();
        running = false;
        pending = true;
        issued = true;
        queryactive = false;
    }

    int OpenGLOcclusionQuery::GetResult()
    {
        return int(result);
    }

    int OpenGLOcclusionQuery::GetState()
    {
        if (running) return Running;
        if (!issued) return NeverRun;
        if (!pending) return Available;
        Debug::Assert(glIsQuery(query) == GL_TRUE);
        Debug::Assert(!queryactive);
        GLint available = 0;
        glGetQueryObjectiv(query, GL_QUERY_RESULT_AVAILABLE, &available);
        CheckOpenGLError();
        if (available == 0) return Pending;
        GLuint samples = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
        CheckOpenGLError();
        result = samples;
        pending = false;
        return Available;
    }
}
