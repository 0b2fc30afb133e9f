/*
 * Turns pending GL errors into a program stop or a printed line, and wraps two reads from the GL:
 * single integers and version strings. CheckOpenGLError gets its text from GetOpenGLErrorName;
 * ParseOpenGLVersion works on plain text and needs no context.
 */
#include "drivers/opengl/openglerror.h"

#include "core/debug.h"
#include "core/string.h"
#include "core/system.h"

namespace Orvane
{
    void CheckOpenGLError()
    {
        // The GL hands out one error flag per call and clears it, so further flags stay pending
        // for the next check.
        const GLenum code = glGetError();
        if (code == GL_NO_ERROR) return;
        const std::string name = GetOpenGLErrorName(code);
        if (System::IgnoreOpenGLErrors)
        {
            System::Print("Error: OpenGL error " + name);
            return;
        }
        Debug::Error("OpenGL error " + name);
    }

    std::string GetOpenGLErrorName(GLenum code)
    {
        switch (code)
        {
            case 0: return "";
            case 0x500: return "GL_INVALID_ENUM";
            case 0x501: return "GL_INVALID_VALUE";
            case 0x502: return "GL_INVALID_OPERATION";
            case 0x503: return "GL_STACK_OVERFLOW";
            case 0x504: return "GL_STACK_UNDERFLOW";
            case 0x505: return "GL_OUT_OF_MEMORY";
            case 0x506: return "GL_INVALID_FRAMEBUFFER_OPERATION_EXT";
            default: return "Unknown OpenGL Error: " + std::to_string(code);
        }
    }

    int GetOpenGLInteger(GLenum name)
    {
        // A failed query leaves the variable untouched, so the caller then gets 0.
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }

    int ParseOpenGLVersion(const std::string& text)
    {
        std::string trimmed = text;
        const size_t first = trimmed.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) return 0;
        trimmed = trimmed.substr(first);
        const std::string word = trimmed.substr(0, trimmed.find(' '));
        std::string digits;
        for (char c : word)
        {
            if (c != '.') digits += c;
        }
        while (digits.size() <= 2) digits += "0";
        // Longer versions are cut: "4.60.1" becomes "4601" and then "460".
        digits = digits.substr(0, 3);
        int value = 0;
        for (char c : digits)
        {
            // A non-digit ends the number early: "4.x" is padded to "4x0" and gives 4.
            if (c < '0' || c > '9') return value;
            value = value * 10 + (c - '0');
        }
        return value;
    }
}
