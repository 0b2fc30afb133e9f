#include "drivers/opengl/openglocclusionquery.h"

#include "core/debug.h"
#include "drivers/opengl/openglcontext.h"
#include "drivers/opengl/openglerror.h"
#include "drivers/opengl/openglgraphicsdriver.h"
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

    OpenGLOcclusionQuery::OpenGLOcclusionQuery(GraphicsDriver* driver)
        : driver(driver), opengl(dynamic_cast<OpenGLGraphicsDriver*>(driver))
    {
        context = driver != nullptr ? driver->currentcontext : nullptr;
        JoinContext();
        Debug::Assert(!queryactive);
        Generate(names[CurrentHome()]);
    }

    OpenGLOcclusionQuery::~OpenGLOcclusionQuery()
    {
        Debug::Assert(!queryactive);
        CheckOpenGLError();
        // Intel drivers are known to fault here; the objects are left to go
        // with their contexts.
        if (driver != nullptr && driver->DetectVendor() != 3)
        {
            DeleteName(WindowHome);
            DeleteName(OffscreenHome);
        }
        names[WindowHome] = Name();
        names[OffscreenHome] = Name();
        CheckOpenGLError();
    }

    OpenGLOcclusionQuery::Home OpenGLOcclusionQuery::CurrentHome() const
    {
        OpenGLContext* background = opengl != nullptr ? opengl->GetBackgroundContext() : nullptr;
        return background != nullptr && background->IsCurrent() ? OffscreenHome : WindowHome;
    }

    OpenGLContext* OpenGLOcclusionQuery::HomeContext(int home) const
    {
        if (home == OffscreenHome) return opengl != nullptr ? opengl->GetBackgroundContext() : nullptr;
        return dynamic_cast<OpenGLContext*>(context);
    }

    OpenGLContext* OpenGLOcclusionQuery::CurrentContext() const
    {
        for (OpenGLContext* candidate : {HomeContext(OffscreenHome), HomeContext(WindowHome)})
            if (candidate != nullptr && candidate->IsCurrent()) return candidate;
        auto* window = driver != nullptr ? dynamic_cast<OpenGLContext*>(driver->currentcontext) : nullptr;
        return window != nullptr && window->IsCurrent() ? window : nullptr;
    }

    GLuint OpenGLOcclusionQuery::GetName() const
    {
        return names[CurrentHome()].query;
    }

    void OpenGLOcclusionQuery::Generate(Name& name)
    {
        if (name.query != 0 || driver == nullptr || !driver->ready) return;
        CheckOpenGLError();
        glGenQueries(1, &name.query);
        CheckOpenGLError();
    }

    void OpenGLOcclusionQuery::ContextDestroyed()
    {
        // The window's name belonged to the dead context; deleting it later
        // would hit whatever query carries the same name in another context.
        // The off-screen one lives on in the background context until the
        // query goes.
        names[WindowHome] = Name();
        running = false;
        OcclusionQuery::ContextDestroyed();
    }

    void OpenGLOcclusionQuery::DeleteName(int home)
    {
        Name& name = names[home];
        if (name.query == 0) return;
        // A name goes in the context it was made in; the one current now
        // comes back afterwards, its own bindings untouched.
        OpenGLContext* target = HomeContext(home);
        OpenGLContext* previous = CurrentContext();
        bool switched = false;
        if (target != nullptr && !target->IsCurrent())
        {
            if (!target->MakeCurrent())
            {
                name = Name();
                return;
            }
            switched = true;
        }
        if (name.pending && glIsQuery(name.query))
        {
            GLuint ignored = 0;
            glGetQueryObjectuiv(name.query, GL_QUERY_RESULT, &ignored);
        }
        // A name never begun is no query object yet, but its name is still
        // held until deleted.
        glDeleteQueries(1, &name.query);
        name = Name();
        if (switched && previous != nullptr) previous->MakeCurrent();
    }

    void OpenGLOcclusionQuery::Reset()
    {
        for (Name& name : names) name.pending = false;
        running = false;
        result = 1000;
    }

    void OpenGLOcclusionQuery::Begin()
    {
        Debug::Assert(driver != nullptr && driver->currentcontext == context);
        Debug::Assert(!queryactive);
        Debug::Assert(GetState() != Pending);
        const Home home = CurrentHome();
        Name& name = names[home];
        // First issued in this context: its object is made here.
        Generate(name);
        Debug::Assert(name.query != 0);
        CheckOpenGLError();
        glBeginQuery(GL_ANY_SAMPLES_PASSED, name.query);
        CheckOpenGLError();
        running = true;
        runninghome = home;
        queryactive = true;
    }

    void OpenGLOcclusionQuery::End()
    {
        Name& name = names[runninghome];
        Debug::Assert(name.query != 0 && glIsQuery(name.query) == GL_TRUE);
        Debug::Assert(running && queryactive);
        CheckOpenGLError();
        glEndQuery(GL_ANY_SAMPLES_PASSED);
        CheckOpenGLError();
        running = false;
        name.pending = true;
        name.issued = true;
        queryactive = false;
    }

    int OpenGLOcclusionQuery::GetResult()
    {
        return int(result);
    }

    int OpenGLOcclusionQuery::GetState()
    {
        if (running) return Running;
        // The answer of the object in the context the camera draws in now.
        Name& name = names[CurrentHome()];
        if (!name.issued) return NeverRun;
        if (!name.pending) return Available;
        Debug::Assert(glIsQuery(name.query) == GL_TRUE);
        Debug::Assert(!queryactive);
        GLint available = 0;
        glGetQueryObjectiv(name.query, GL_QUERY_RESULT_AVAILABLE, &available);
        CheckOpenGLError();
        if (available == 0) return Pending;
        GLuint samples = 0;
        glGetQueryObjectuiv(name.query, GL_QUERY_RESULT, &samples);
        CheckOpenGLError();
        result = samples;
        name.pending = false;
        return Available;
    }
}
