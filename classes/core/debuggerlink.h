#pragma once

#include <string>

namespace Orvane
{
    // The remote script debugger as the core and the interpreter see it. The
    // network layer installs the real link (Debug::SetDebuggerLink); without
    // one no debugger is connected.
    class DebuggerLink
    {
    public:
        virtual ~DebuggerLink() = default;

        virtual bool IsConnected() = 0;
        // Sends the stack report and then the error text, and waits until the
        // debugger resumes, steps or disconnects.
        virtual void ReportError(const std::string& text) = 0;
        // Sends the stack report and waits likewise (a script breakpoint).
        virtual void Break() = 0;

        // A new Lua state was made: the link starts over, not connected.
        virtual void Reset() {}
        // Connects to a debugger listening at host and port; false when it does
        // not answer within timeout ms (0 or less waits without end).
        virtual bool Connect(const std::string& host, int port, int timeout) { return false; }
        // Closes the link; false when the debugger does not confirm in time.
        virtual bool Disconnect(int timeout) { return true; }
        // Handles what the debugger sent; waiting, until it resumes, steps or
        // leaves.
        virtual void ProcessMessages(bool wait) {}
    };
}
