#pragma once

#include <string>

#include "core/debuggerlink.h"
#include "network/address.h"

namespace Orvane
{
    class Client;
    class Message;

    // The remote script debugger over a network client: the engine connects to
    // a debugger listening on a host and port and speaks the debugger's message
    // ids on channel 3. The scripting side (stack report, breakpoints, step
    // mode) stays in the interpreter; this class carries it.
    class NetworkDebuggerLink : public DebuggerLink
    {
    public:
        static constexpr int StackReport = -101;
        static constexpr int Resume = -104;
        static constexpr int Step = -105;
        static constexpr int StepInto = -106;
        static constexpr int StepOut = -107;
        static constexpr int ErrorText = -108;
        static constexpr int SetBreakpoints = -111;
        static constexpr int Request = -112;

        static constexpr int Channel = 3;
        // Sequenced and reliable: a lost step or resume would leave the game
        // stopped, a lost report the debugger waiting.
        static constexpr int Flags = 3;
        // A debugger that has not answered for this long while the game waits
        // for it is gone: the game goes on.
        static constexpr int LostAfter = 2000;

        NetworkDebuggerLink() = default;
        NetworkDebuggerLink(const NetworkDebuggerLink&) = delete;
        NetworkDebuggerLink& operator=(const NetworkDebuggerLink&) = delete;
        ~NetworkDebuggerLink() override;

        bool IsConnected() override { return connected; }
        void ReportError(const std::string& text) override;
        void Break() override;
        void Reset() override;
        bool Connect(const std::string& host, int port, int timeout) override;
        bool Disconnect(int timeout) override;
        void ProcessMessages(bool wait) override;

        // Called on the debugger's resume, before the scripts go on (the game
        // brings its window to the front there).
        typedef void (*ResumeHook)();
        void SetResumeHook(ResumeHook hook) { resumehook = hook; }

        const Address& GetAddress() const { return address; }

    private:
        Client* client = nullptr;
        Address address;
        bool connected = false;
        ResumeHook resumehook = nullptr;

        // What one message asks of the command loop.
        enum class Outcome
        {
            Stay,
            Leave,
            Request
        };

        // A connection the link can wait on: a disconnection that timed out
        // keeps the connected flag but drops the connection.
        bool HasConnection() const;
        // The text, cut to what one message carries (what names it in the
        // printed line when it is cut).
        std::string Fit(const std::string& text, const std::string& what) const;
        // False (with a printed line) when the message did not go out.
        bool Send(int id, const std::string& text, const std::string& what);
        bool SendStackReport();
        Outcome Handle(Message* message);
    };
}
