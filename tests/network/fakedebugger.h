#pragma once

// Runs the fake remote debugger (tests/network/fakedebugger) as a child
// process with a plan of steps, and hands over its port, exit code and log.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace Orvane
{
    class FakeDebugger
    {
    public:
        FakeDebugger() = default;
        FakeDebugger(const FakeDebugger&) = delete;
        FakeDebugger& operator=(const FakeDebugger&) = delete;
        ~FakeDebugger()
        {
            if (pid <= 0) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }

        // Starts it with its files in folder; the port it listens on, or 0.
        int Start(const std::string& folder, const std::vector<std::string>& steps)
        {
            portfile = folder + "/debugger.port";
            logfile = folder + "/debugger.log";
            std::vector<std::string> arguments = {ORVANE_FAKE_DEBUGGER, portfile, logfile};
            arguments.insert(arguments.end(), steps.begin(), steps.end());
            std::vector<char*> argv;
            for (std::string& argument : arguments) argv.push_back(&argument[0]);
            argv.push_back(nullptr);
            if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid = 0;
            if (pid <= 0) return 0;
            for (int i = 0; i < 3000; ++i)
            {
                int port = 0;
                if (std::ifstream(portfile) >> port) return port;
                usleep(10000);
            }
            return 0;
        }

        // Its exit code once it has ended (-1 when it did not end normally).
        int Wait()
        {
            if (pid <= 0) return -1;
            int status = 0;
            waitpid(pid, &status, 0);
            pid = 0;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }

        std::string Log() const
        {
            std::stringstream text;
            text << std::ifstream(logfile).rdbuf();
            return text.str();
        }

        // The payloads of the messages it logged with that id, in order.
        std::vector<std::string> Received(int id) const
        {
            std::vector<std::string> result;
            std::string log = Log();
            std::string head = std::to_string(id) + " ";
            size_t at = 0;
            while ((at = log.find(head, at)) != std::string::npos)
            {
                if (at != 0 && log[at - 1] != '\n')
                {
                    at += head.size();
                    continue;
                }
                size_t start = log.find('\n', at) + 1;
                size_t end = log.find("\n----\n", start);
                result.push_back(log.substr(start, end - start));
                at = end;
            }
            return result;
        }

    private:
        pid_t pid = 0;
        std::string portfile;
        std::string logfile;
    };
}
