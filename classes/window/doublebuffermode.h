#pragma once

namespace Orvane
{
    class Window;

    // Whether a window draws its own content through a back buffer. It starts
    // as the window's DoubleBuffered style says; scripts may switch it. The
    // window draws nothing of its own on X11 yet, so the mode is only recorded.
    void SetDoubleBufferMode(Window* window, bool mode);
    bool GetDoubleBufferMode(Window* window);
}
