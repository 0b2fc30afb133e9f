#pragma once

#include <string>

#include <GL/glew.h>

namespace Orvane
{
    // Reads one pending GL error. A GL error is a fault of ours, so it ends the
    // program ("OpenGL error <name>") unless System::IgnoreOpenGLErrors is set,
    // when it is printed as "Error: OpenGL error <name>" and work goes on.
    void CheckOpenGLError();
    std::string GetOpenGLErrorName(GLenum code);
    // glGetIntegerv of one value.
    int GetOpenGLInteger(GLenum name);
    // A GL version string as a three-digit number ("4.5.0 Mesa" gives 450,
    // "4.6" gives 460, "1.20" gives 120); 0 for text without a number.
    int ParseOpenGLVersion(const std::string& text);
}
