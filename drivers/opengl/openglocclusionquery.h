#pragma once

#include <GL/glew.h>

#include "graphics/occlusionquery.h"

namespace Orvane
{
    class GraphicsDriver;

    // An occlusion query over one GL query object of the context it was made
    // in. Results are polled, never waited for, during a frame; only
    // destruction waits for a pending one. One query runs at a time in the
    // process, as GL allows one active query per target.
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

        GLuint GetName() const { return query; }

    private:
        GraphicsDriver* driver = nullptr;
        GLuint query = 0;
        // Samples passed by the last answer (0 or 1); reads as visible
        // before the first one.
        unsigned int result = 100;
        bool running = false;
        bool issued = false;
        bool pending = false;

        void DeleteQuery();
    };
}
