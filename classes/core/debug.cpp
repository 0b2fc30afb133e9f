/*
 * Ends the process on a fatal error and passes script breakpoints to the debugger, both steered by
 * the count of script calls under way. Error runs the error hooks first; then it aborts when no
 * script is running, or else prints, informs the debugger, calls the error callback and exits. The
 * depth, the reporting flag and the link are plain globals, changed without a lock.
 */
#include "core/debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/debuggerlink.h"
#include "core/system.h"

namespace Orvane
{
    namespace
    {
        int scriptcalldepth = 0;
        bool reportingerror = false;
        DebuggerLink* debuggerlink = nullptr;

        bool DebuggerConnected() { return debuggerlink != nullptr && debuggerlink->IsConnected(); }

        void CallErrorCallback(const std::string& text)
        {
            System::CallbackFunction callback = System::GetCallback(System::ErrorCallback);
            if (callback == nullptr) return;
            // The callback takes a writable char*, so it gets the buffer of a copy that lives
            // until the call returns.
            std::string copy = text;
            reinterpret_cast<void (*)(char*)>(callback)(&copy[0]);
        }

        [[noreturn]] void TerminateAbnormally(const std::string& message)
        {
            // Standard output may be a pipe nobody reads; the reason for an
            // abnormal end belongs on stderr as well.
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", message.c_str());
            std::fflush(stderr);
            std::abort();
        }
    }

    void Debug::Error(const std::string& text)
    {
        // A hook, the debugger or a print hook that fails again while the first
        // error is reported would otherwise recurse without end.
        if (reportingerror) TerminateAbnormally("Error: " + text);
        // Never cleared, since both paths below end the process.
        reportingerror = true;
        System::CallHooks(System::ErrorHook, text);
        if (!InScriptCall())
        {
            System::Print("Error: " + text);
            System::Print(text);
            TerminateAbnormally("Error: " + text);
        }
        // Text that already begins with these 10 characters is printed without a second prefix; a
        // shorter text simply compares unequal.
        if (text.compare(0, 10, "Lua Error:") == 0)
            System::Print(text);
        else
            System::Print("Error: " + text);
        if (DebuggerConnected()) debuggerlink->ReportError(text);
        CallErrorCallback(text);
        std::exit(1);
    }

    void Debug::Assert(bool condition, const std::string& text)
    {
        if (!condition) Error(text);
    }

    void Debug::Stop(const std::string&)
    {
        // Outside a script call a stop is ignored, even with a debugger connected.
        if (!InScriptCall()) return;
        if (!DebuggerConnected())
        {
            System::Print("Interpreter is not connected to debugger.");
            return;
        }
        debuggerlink->Break();
    }

    void Debug::EnterScriptCall() { ++scriptcalldepth; }

    void Debug::LeaveScriptCall()
    {
        // An unmatched leave stays at 0; a negative depth would make the next script call look
        // like none.
        if (scriptcalldepth > 0) --scriptcalldepth;
    }

    bool Debug::InScriptCall() { return scriptcalldepth > 0; }

    int Debug::GetScriptCallDepth() { return scriptcalldepth; }

    void Debug::SetDebuggerLink(DebuggerLink* link) { debuggerlink = link; }

    DebuggerLink* Debug::GetDebuggerLink() { return debuggerlink; }
}
