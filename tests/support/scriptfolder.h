#pragma once

// A scratch folder made the current directory for as long as a test (or a
// benchmark) needs it, holding Scripts/Error.lua so that script errors come
// back as their plain message. Free of GoogleTest so benchmarks can use it.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "filesystem/filesystem.h"

namespace Orvane
{
    class ScriptFolder
    {
    public:
        static constexpr const char* PlainHandler = "function LuaErrorHandler(message) return message end\n";

        ScriptFolder() = default;
        ScriptFolder(const ScriptFolder&) = delete;
        ScriptFolder& operator=(const ScriptFolder&) = delete;
        ~ScriptFolder() { Leave(); }

        // Makes <parent>/<prefix>XXXXXX with Scripts/Error.lua holding the
        // handler (none when it is empty) and enters it; false when either fails.
        bool Enter(const std::string& parent, const std::string& prefix, const std::string& handler = PlainHandler)
        {
            std::string pattern = parent + prefix + "XXXXXX";
            if (mkdtemp(&pattern[0]) == nullptr) return false;
            folder = pattern;
            std::filesystem::create_directories(folder + "/Scripts");
            if (!handler.empty()) Write("Scripts/Error.lua", handler);
            previous = FileSystem::GetDir();
            entered = FileSystem::SetDir(folder);
            return entered;
        }

        // Goes back to the former directory and removes the folder; safe to repeat.
        void Leave()
        {
            if (folder.empty()) return;
            if (entered) FileSystem::SetDir(previous);
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
            folder.clear();
            entered = false;
        }

        void Write(const std::string& name, const std::string& text) const
        {
            std::ofstream(folder + "/" + name, std::ios::binary) << text;
        }

        const std::string& Path() const { return folder; }

    private:
        std::string folder;
        std::string previous;
        bool entered = false;
    };
}
