// A stand-in analytics service for the script-level cases: listens on a free
// port of 127.0.0.1, writes the port to <folder>/port, answers like the
// service, and when it is told to end (SIGTERM or SIGINT, or after a minute)
// writes every request it got into <folder>, numbered in arrival order:
// N.route, N.body, N.signature (the Authorization header), N.type (the
// Content-Type header) and N.json ("valid" or "invalid" as a JSON parser sees
// the body).
// Usage: collector <folder>

#include <signal.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/loopbackcollector.h"

namespace
{
    void WriteText(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
}

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];

    // The server's threads inherit the blocked set; only sigtimedwait takes them.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    Orvane::LoopbackCollector collector;
    if (!collector.Start())
    {
        std::fprintf(stderr, "collector: no port on 127.0.0.1\n");
        return 1;
    }
    // Written whole under another name first, so a reader never sees half.
    WriteText(folder + "/port.tmp", std::to_string(collector.Port()));
    std::rename((folder + "/port.tmp").c_str(), (folder + "/port").c_str());

    timespec limit {60, 0};
    sigtimedwait(&ending, nullptr, &limit);
    collector.Stop();

    int number = 0;
    for (const Orvane::LoopbackCollector::Request& request : collector.Requests())
    {
        std::string base = folder + "/" + std::to_string(++number);
        WriteText(base + ".route", request.Route());
        WriteText(base + ".body", request.body);
        WriteText(base + ".signature", request.Header("authorization"));
        WriteText(base + ".type", request.Header("content-type"));
        bool valid = !nlohmann::json::parse(request.body, nullptr, false).is_discarded();
        WriteText(base + ".json", valid ? "valid" : "invalid");
    }
    return 0;
}
