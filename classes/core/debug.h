#pragma once

#include <string>

namespace Orvane
{
    class DebuggerLink;

    // Fatal error reporting and script breakpoints.
    class Debug
    {
    public:
        // Never returns. Inside a script call the process exits with code 1
        // after a connected debugger has seen the error; outside one it
        // terminates abnormally.
        [[noreturn]] static void Error(const std::string& text);
        static void Assert(bool condition, const std::string& text = "Assert failed.");
        static void Stop(const std::string& text = "");

        // The interpreter raises the depth around every protected call, so a
        // fatal error knows whether a script was running.
        static void EnterScriptCall();
        static void LeaveScriptCall();
        static bool InScriptCall();
        // How many script calls are under way, one inside another.
        static int GetScriptCallDepth();

        // Holds one script-call level for its lifetime, also when the call
        // unwinds by an exception.
        class ScriptCallScope
        {
        public:
            ScriptCallScope() { EnterScriptCall(); }
            ~ScriptCallScope() { LeaveScriptCall(); }
            ScriptCallScope(const ScriptCallScope&) = delete;
            ScriptCallScope& operator=(const ScriptCallScope&) = delete;
        };

        // Not owned; null means no debugger.
        static void SetDebuggerLink(DebuggerLink* link);
        static DebuggerLink* GetDebuggerLink();
    };
}
