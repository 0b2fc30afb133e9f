#pragma once

// A home folder of the program's own for one test or benchmark run: HOME and
// XDG_DATA_HOME point into a fresh temporary folder, so the log, the settings
// and the documents the engine writes never reach the user's own, and the
// folder is removed when the run ends. Free of GoogleTest so benchmarks and
// the fuzz corpus runner can use it.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace Orvane
{
    class TestHome
    {
    public:
        // A death-test child (re-run by the test framework) passes inherit and
        // keeps its parent's home, which the parent removes. The child dies
        // without cleaning up, so its temporary files go there too.
        explicit TestHome(bool inherit = false)
        {
            std::error_code error;
            const char* parent = std::getenv("ORVANE_TEST_HOME");
            if (inherit && parent != nullptr)
            {
                const std::string temporary = std::string(parent) + "/tmp";
                std::filesystem::create_directories(temporary, error);
                setenv("TEST_TMPDIR", temporary.c_str(), 1);
                setenv("TMPDIR", temporary.c_str(), 1);
                return;
            }
            std::string pattern = std::filesystem::temp_directory_path(error).string();
            if (error || pattern.empty()) pattern = "/tmp";
            pattern += "/orvane_home_XXXXXX";
            if (mkdtemp(&pattern[0]) == nullptr) return;
            folder = pattern;
            owner = getpid();
            const std::string data = folder + "/.local/share";
            std::filesystem::create_directories(data, error);
            setenv("HOME", folder.c_str(), 1);
            setenv("XDG_DATA_HOME", data.c_str(), 1);
            setenv("ORVANE_TEST_HOME", folder.c_str(), 1);
            // Documents follow HOME.
            unsetenv("XDG_DOCUMENTS_DIR");
        }

        TestHome(const TestHome&) = delete;
        TestHome& operator=(const TestHome&) = delete;

        // Only the process that made the folder removes it: a forked child
        // leaving through exit must not pull it away from its parent.
        ~TestHome()
        {
            if (folder.empty() || getpid() != owner) return;
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }

        const std::string& GetPath() const { return folder; }

    private:
        std::string folder;
        pid_t owner = 0;
    };
}
