#pragma once

#include <GL/glew.h>

#include "graphics/occlusionquery.h"

namespace Orvane
{
    class GraphicsDriver;
    class OpenGLContext;
    class OpenGLGraphicsDriver;

    // An occlusion query over GL query objects. Results are polled, never
    // waited for, during a frame; only destruction waits for a pending one.
    // One query runs at a time in the process, as GL allows one active query
    // per target.
    //
    // Query objects are not shared between GL contexts, and a camera draws in
    // two: straight into a window's frame in the window's own context, and
    // into its off-screen buffers (lit frames) in the driver's background
    // context. The query keeps one object in each it is issued in, each with
    // its own answer, so a camera that changes how it draws goes on with
    // valid queries.
    class OpenGLOcclusionQuery : public OcclusionQuery
    {
    public:
        explicit OpenGLOcclusionQuery(GraphicsDriver* driver);
        ~OpenGLOcclusionQuery() override;

        void Reset() override;
        void Begin() override;
        void End() override;
        int GetResult() override;
        int GetState() override;
        void ContextDestroyed() override;

        // True between any query's Begin and End.
        static bool IsQueryActive();

        // The GL name in the context current now; 0 when it has none there.
        GLuint GetName() const;

    private:
        // Where the GL objects live: the query's window context, or the
        // background context of off-screen drawing.
        enum Home
        {
            WindowHome = 0,
            OffscreenHome = 1,
            Homes = 2
        };

        struct Name
        {
            GLuint query = 0;
            bool issued = false;
            bool pending = false;
        };

        GraphicsDriver* driver = nullptr;
        OpenGLGraphicsDriver* opengl = nullptr;
        Name names[Homes];
        // Samples passed by the last answer (0 or 1); reads as visible
        // before the first one.
        unsigned int result = 100;
        bool running = false;
        int runninghome = WindowHome;

        Home CurrentHome() const;
        OpenGLContext* HomeContext(int home) const;
        OpenGLContext* CurrentContext() const;
        void Generate(Name& name);
        void DeleteName(int home);
    };
}
