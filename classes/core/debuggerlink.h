#pragma once

#include <string>

namespace Orvane
{
    // The remote script debugger as the core sees it. The scripting layer
    // installs the real link; without one no debugger is connected.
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
    };
}
