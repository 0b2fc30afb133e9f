#pragma once

// The starter project holds the drawing shaders the OpenGL driver loads by
// relative path; tests and benchmarks change into it before drawing.

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace Orvane
{
    // ORVANE_SOURCE_DIR when ctest sets it, else the nearest folder above the
    // running program that holds the starter's shaders.
    inline std::string StarterDir()
    {
        if (const char* source = std::getenv("ORVANE_SOURCE_DIR")) return std::string(source) + "/starter";
        char exe[PATH_MAX] = {};
        const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        std::string dir = length > 0 ? std::string(exe, size_t(length)) : std::string();
        while (!dir.empty())
        {
            dir = dir.substr(0, dir.find_last_of('/'));
            if (access((dir + "/starter/Shaders/Drawing/drawprimitive.shader").c_str(), R_OK) == 0) return dir + "/starter";
        }
        return "starter";
    }
}
