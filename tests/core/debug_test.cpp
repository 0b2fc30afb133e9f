/*
 * Pins down how Debug ends the process on an error and when it talks to a debugger. Each error
 * runs in a gtest child process, of which the parent sees the exit status and stderr, so the echo
 * functions copy every step there. Hooks installed in the child vanish with it. The scope and Stop
 * tests run in the parent instead and must leave the debugger link and call depth as they found
 * them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/debug.h"
#include "core/debuggerlink.h"
#include "core/system.h"

using namespace Orvane;

namespace
{
    // Death tests match the dying process's stderr; these copy what the
    // engine prints and hands to its hooks there, so the order shows.
    void EchoPrint(void* text) { std::fprintf(stderr, "printed: %s\n", static_cast<char*>(text)); }
    void EchoErrorHook(void* text) { std::fprintf(stderr, "hook100: %s\n", static_cast<char*>(text)); }
    void EchoErrorCallback(char* text) { std::fprintf(stderr, "callback2: %s\n", text); }

    void EchoEverything()
    {
        System::AddHook(System::PrintHook, EchoPrint);
        System::AddHook(System::ErrorHook, EchoErrorHook);
        System::SetCallback(System::ErrorCallback, reinterpret_cast<System::CallbackFunction>(EchoErrorCallback));
    }

    class FakeDebugger : public DebuggerLink
    {
    public:
        bool connected = true;
        std::string log;

        bool IsConnected() override { return connected; }
        void ReportError(const std::string& text) override
        {
            log += "report " + text + ";";
            // A log filled in a child process is lost with it, so the exit test can see this call
            // only through stderr.
            std::fprintf(stderr, "debugger: %s\n", text.c_str());
        }
        void Break() override { log += "break;"; }
    };
}

TEST(Debug, ErrorOutsideAScriptCallAbortsAfterTwoLines)
{
    // Hook 100 first, then "Error: X" and "X" printed; the callback is for
    // script calls only.
    EXPECT_DEATH(
        {
            EchoEverything();
            Debug::Error("X");
        },
        "hook100: X\nprinted: Error: X\nprinted: X\nError: X");
    EXPECT_DEATH(Debug::Assert(false), "Assert failed\\.");
    EXPECT_DEATH(Debug::Assert(false, "Stack size error."), "Error: Stack size error\\.");
}

TEST(Debug, ErrorInsideAScriptCallExitsWithCodeOne)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // Text that already starts with "Lua Error:" is printed as it is; the small "e" of the second
    // row is enough to get "Error: " put in front. The callback receives the bare text in every
    // row.
    const Case cases[] = {
        {"Lua Error: bad", "hook100: Lua Error: bad\nprinted: Lua Error: bad\ncallback2: Lua Error: bad\n"},
        {"Lua error: bad", "printed: Error: Lua error: bad\ncallback2: Lua error: bad\n"},
        {"Index out of range.", "printed: Error: Index out of range\\.\ncallback2: Index out of range\\.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EXIT(
            {
                EchoEverything();
                Debug::ScriptCallScope scope;
                Debug::Error(c.text);
            },
            testing::ExitedWithCode(1), c.expected);
    }
}

TEST(Debug, ConnectedDebuggerSeesTheErrorBeforeTheExit)
{
    // One pattern fixes the order: print, debugger, callback. EnterScriptCall needs no matching
    // leave, as Error never returns here.
    EXPECT_EXIT(
        {
            static FakeDebugger debugger;
            Debug::SetDebuggerLink(&debugger);
            EchoEverything();
            Debug::EnterScriptCall();
            Debug::Error("boom");
        },
        testing::ExitedWithCode(1), "printed: Error: boom\ndebugger: boom\ncallback2: boom");
}

TEST(Debug, AssertPassesAndScriptCallDepthNests)
{
    Debug::Assert(true);
    EXPECT_FALSE(Debug::InScriptCall());
    {
        Debug::ScriptCallScope outer;
        {
            Debug::ScriptCallScope inner;
            EXPECT_TRUE(Debug::InScriptCall());
        }
        // Depth is counted, 2 down to 1 here; a scope that merely cleared a flag would fail.
        EXPECT_TRUE(Debug::InScriptCall());
    }
    EXPECT_FALSE(Debug::InScriptCall());
}

TEST(Debug, StopBreaksOnlyInsideAScriptCall)
{
    FakeDebugger debugger;
    testing::internal::CaptureStdout();
    Debug::Stop();
    {
        Debug::ScriptCallScope scope;
        Debug::Stop();
        Debug::SetDebuggerLink(&debugger);
        Debug::Stop();
        debugger.connected = false;
        Debug::Stop();
        // The link keeps a pointer to a local object, so it is cleared before that object dies.
        Debug::SetDebuggerLink(nullptr);
    }
    std::string out = testing::internal::GetCapturedStdout();
    // Four stops: silent outside the call, a line without a link, a break when connected, a line
    // once disconnected.
    EXPECT_EQ(out, "Interpreter is not connected to debugger.\nInterpreter is not connected to debugger.\n");
    EXPECT_EQ(debugger.log, "break;");
}
