#pragma once

namespace Orvane
{
    // Names a stretch of a frame's GL work (a light, the water, the sorted
    // objects) as a GL debug group, so that a GL debugger, a call trace or a
    // benchmark watching the driver's calls can tell the passes apart. Off
    // unless switched on, and then two calls per pass: frames cost the same.
    class OpenGLPassMarker
    {
    public:
        static bool enabled;

        explicit OpenGLPassMarker(const char* name);
        ~OpenGLPassMarker();
        OpenGLPassMarker(const OpenGLPassMarker&) = delete;
        OpenGLPassMarker& operator=(const OpenGLPassMarker&) = delete;

    private:
        bool open = false;
    };
}
