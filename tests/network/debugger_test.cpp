/*
 * Runs Lua scripts inside the test process while a child process plays the remote debugger over a
 * loopback connection. A typical test writes a script, starts the child with a plan of steps,
 * connects, executes the script and then reaps the child. The child's exit code shows whether the
 * plan was followed, and its log supplies the stack reports it received. What the game side did is
 * read from captured print output and from the Lua global "finished", which scripts set on their
 * last line. Message ids are negative numbers: -101 is a report, -104 resumes, -112 asks for a
 * report and -111 carries breakpoint edits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lua.hpp>

#include "core/debug.h"
#include "core/string.h"
#include "core/system.h"
#include "core/time.h"
#include "drivers/enet/enetnetworkdriver.h"
#include "filesystem/filesystem.h"
#include "network/networkdebuggerlink.h"
#include "scripting/interpreter.h"
#include "support/scriptfolder.h"
#include "fakedebugger.h"

using namespace Orvane;

namespace
{
    // Lives outside the fixture because the print hook is a plain function with no object to write
    // to. It outlasts a test, so SetUp clears it.
    std::string debugPrinted;
    void CaptureDebugPrint(void* text) { debugPrinted += static_cast<const char*>(text) + std::string("\n"); }

    // The script's way to stop for the debugger, as Debug:Stop is.
    int StopHere(lua_State*)
    {
        Debug::Stop();
        return 0;
    }

    // True once the debugger has set a breakpoint (it prints a line).
    int BreakpointSet(lua_State* L)
    {
        // Reads the printed text, not the breakpoint table, so a script can poll for a debugger
        // message that arrives while it runs.
        lua_pushboolean(L, debugPrinted.find("Setting breakpoint") != std::string::npos);
        return 1;
    }

    // Gives each test a new script folder, a reset interpreter and its own link. Debug holds the
    // address of a fixture member, so TearDown has to take it back before the fixture is
    // destroyed.
    class DebuggerTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(scripts.Enter(testing::TempDir(), "orvane_debugger"));
            ENetNetworkDriver::Register();
            Debug::SetDebuggerLink(&link);
            System::SetSandboxMode(false);
            Interpreter::Reset();
            // Registered after the reset, so that both functions land in the state the test's
            // scripts will use.
            lua_register(Interpreter::GetState(), "StopHere", StopHere);
            lua_register(Interpreter::GetState(), "BreakpointSet", BreakpointSet);
            debugPrinted.clear();
            System::AddHook(System::PrintHook, CaptureDebugPrint);
        }

        void TearDown() override
        {
            System::RemoveHook(System::PrintHook, CaptureDebugPrint);
            // A test that ended early on a failed ASSERT may still be connected, so the link is
            // ended here before the interpreter closes.
            Interpreter::Disconnect(1000);
            Interpreter::Close();
            link.Reset();
            Debug::SetDebuggerLink(nullptr);
            scripts.Leave();
        }

        std::string Path(const std::string& name) { return FileSystem::RealPath(name); }

        NetworkDebuggerLink link;
        ScriptFolder scripts;
        // Declared last and so destroyed first: its destructor kills a child that a failed test
        // never waited for.
        FakeDebugger debugger;
    };

    bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}

TEST_F(DebuggerTest, StopsAtTheFileBreakpointStepsAndResumes)
{
    // With count = 3, helper returns 6, which ends up in "finished". Line numbers in the checks
    // below count from the first line of this script.
    scripts.Write("Scripts/game.lua",
                  "local function helper(n)\n"
                  "  local doubled = n * 2\n"
                  "  return doubled\n"
                  "end\n"
                  "local count = 3\n"
                  "local result = helper(count)\n"
                  "finished = result\n");
    // The debugger names files by full path, in any case and with either slash.
    std::string named = String::Replace(String::Upper(Path("Scripts/game.lua")), "/", "\\");
    scripts.Write("breakpoints.txt", named + "\n4\n");

    // Four reports are expected: one for the breakpoint and one after each of -105, -106 and -107.
    // The final -104 lets the script run to its end.
    int port = debugger.Start(scripts.Path(),
                              {"connect", "expect:-101", "send:-105", "expect:-101", "send:-106", "expect:-101", "send:-107",
                               "expect:-101", "send:-104", "disconnect"});
    ASSERT_NE(port, 0);
    ASSERT_TRUE(Interpreter::Connect("127.0.0.1", port, 20000));
    EXPECT_TRUE(Interpreter::IsConnected());
    ASSERT_TRUE(Interpreter::LoadBreakpoints("breakpoints.txt"));
    EXPECT_TRUE(Contains(debugPrinted, "Setting breakpoint " + String::Lower(Path("Scripts/game.lua")) + " (4)\n"));

    ASSERT_TRUE(Interpreter::ExecuteFile("Scripts/game.lua"));
    // Must come before Wait: the child's last step returns only when the game has left, so waiting
    // first would hold until the child times out.
    EXPECT_TRUE(Interpreter::Disconnect(5000));
    EXPECT_FALSE(Interpreter::IsConnected());
    ASSERT_EQ(debugger.Wait(), 0) << debugger.Log();

    std::vector<std::string> reports = debugger.Received(-101);
    ASSERT_EQ(reports.size(), 4u) << debugger.Log();
    // The breakpoint: line 5 of the file, before "count" exists.
    EXPECT_TRUE(Contains(reports[0], "Level0 {\n\tsource: " + Path("Scripts/game.lua") + "\n")) << reports[0];
    EXPECT_TRUE(Contains(reports[0], "\tcurrentline: 5\n")) << reports[0];
    EXPECT_TRUE(Contains(reports[0], "\tlocals {\n\t\thelper=[Function]\n\t}\n")) << reports[0];
    EXPECT_TRUE(Contains(reports[0], "\n\n\tGlobals {\n")) << reports[0];
    // A complete report closes both the globals block and the level. One that was cut short ends
    // differently.
    EXPECT_EQ(reports[0].substr(reports[0].size() - 4), "\t}\n}") << reports[0];
    // One line on, into the call, out of it.
    EXPECT_TRUE(Contains(reports[1], "\tcurrentline: 6\n\tnamewhat: \n\tnups: 0\n\tlocals {\n\t\thelper=[Function]\n\t\tcount=3\n")) << reports[1];
    EXPECT_TRUE(Contains(reports[2], "\tname: helper\n")) << reports[2];
    EXPECT_TRUE(Contains(reports[2], "Level1 {")) << reports[2];
    EXPECT_TRUE(Contains(reports[3], "\tcurrentline: 3\n")) << reports[3];
    EXPECT_TRUE(Contains(reports[3], "\t\tdoubled=6\n")) << reports[3];
    EXPECT_TRUE(Contains(debugger.Log(), "-101 reliable channel 0\n"));

    Interpreter::GetGlobal("finished");
    EXPECT_EQ(Interpreter::ToString(-1), "6");
    Interpreter::Pop();
    EXPECT_FALSE(Time::IsPaused()) << "game time runs again after the resume";
    // Takes the zero-based line, as the file did, and accepts the upper-case backslash spelling.
    Interpreter::RemoveBreakpoint(named, 4);
    EXPECT_EQ(Interpreter::CountBreakpoints(), 0);
}

TEST_F(DebuggerTest, RequestsEditBreakpointsAndALostDebuggerLetsTheGameGoOn)
{
    // The breakpoint is sent only after the first report arrives, so the loop holds the script
    // back until the request has been answered. Its upper bound ends the run even if no breakpoint
    // comes.
    scripts.Write("Scripts/game.lua",
                  "for i = 1, 100000000 do\n"
                  "  if BreakpointSet() then break end\n"
                  "end\n"
                  "StopHere()\n"
                  "StopHere()\n"
                  "finished = true\n");
    int port = debugger.Start(scripts.Path(), {"connect", "send:-112", "expect:-101", "bp:1:0:C:\\Other\\A.lua",
                                               "bp:0:7:/never/set.lua", "send:-104", "expect:-101", "close"});
    ASSERT_NE(port, 0);
    ASSERT_TRUE(Interpreter::Connect("127.0.0.1", port, 20000));
    ASSERT_TRUE(Interpreter::ExecuteFile("Scripts/game.lua"));
    ASSERT_EQ(debugger.Wait(), 0) << debugger.Log();

    // The name sent was C:\Other\A.lua; case and slashes are normalised before it is stored and
    // printed.
    EXPECT_TRUE(Contains(debugPrinted, "Setting breakpoint c:/other/a.lua (0)\n")) << debugPrinted;
    EXPECT_TRUE(Contains(debugPrinted, "Removing breakpoint /never/set.lua (7)\n")) << debugPrinted;
    // HasBreakpoint counts lines from one, so the 0 in the message is found as 1. RemoveBreakpoint
    // below takes 0 again.
    EXPECT_TRUE(Interpreter::HasBreakpoint("C:/OTHER/a.lua", 1));
    EXPECT_FALSE(Interpreter::IsConnected()) << "the debugger closed the link while the game was stopped";
    EXPECT_TRUE(Contains(debugPrinted, "Interpreter is not connected to debugger.\n")) << "the second stop did not wait";
    Interpreter::GetGlobal("finished");
    EXPECT_TRUE(Interpreter::ToBool(-1));
    Interpreter::Pop();
    Interpreter::RemoveBreakpoint("c:/other/a.lua", 0);
}

TEST_F(DebuggerTest, ARequestWhileStoppedIsAnsweredAtOnceAndWaitsItsOwnWait)
{
    // Waits nest here: the stop opens one, the first request a second, and a resume closes one.
    // The next request makes it two again, hence the two final resumes.
    scripts.Write("Scripts/game.lua", "StopHere()\nfinished = true\n");
    // The first resume ends only the request's wait: the game is still
    // stopped and answers the next request; two resumes then let it go on.
    int port = debugger.Start(scripts.Path(), {"connect", "expect:-101", "send:-112", "expect:-101", "send:-104", "send:-112",
                                               "expect:-101", "send:-104", "send:-104", "disconnect"});
    ASSERT_NE(port, 0);
    ASSERT_TRUE(Interpreter::Connect("127.0.0.1", port, 20000));
    ASSERT_TRUE(Interpreter::ExecuteFile("Scripts/game.lua"));
    EXPECT_TRUE(Interpreter::Disconnect(5000));
    ASSERT_EQ(debugger.Wait(), 0) << debugger.Log();

    std::vector<std::string> reports = debugger.Received(-101);
    ASSERT_EQ(reports.size(), 3u);
    for (const std::string& report : reports) EXPECT_TRUE(Contains(report, "\tcurrentline: 1\n")) << report;
    Interpreter::GetGlobal("finished");
    EXPECT_TRUE(Interpreter::ToBool(-1));
    Interpreter::Pop();
}

TEST_F(DebuggerTest, AFloodOfRequestsWhileStoppedIsAnsweredAndEndsWithTheLink)
{
    scripts.Write("Scripts/game.lua", "StopHere()\nfinished = true\n");
    // Every request opens a wait; the debugger leaving ends them all.
    int port = debugger.Start(scripts.Path(), {"connect", "expect:-101", "flood:30000:-112", "leave"});
    ASSERT_NE(port, 0);
    ASSERT_TRUE(Interpreter::Connect("127.0.0.1", port, 20000));
    // The plan holds no resume, so this call returns only because the link ends.
    ASSERT_TRUE(Interpreter::ExecuteFile("Scripts/game.lua"));
    ASSERT_EQ(debugger.Wait(), 0) << debugger.Log();

    // Only a lower bound: the stop's own report plus at least one answer to the flood.
    EXPECT_GT(debugger.Received(-101).size(), 1u);
    EXPECT_FALSE(Interpreter::IsConnected());
    EXPECT_FALSE(Time::IsPaused());
    Interpreter::GetGlobal("finished");
    EXPECT_TRUE(Interpreter::ToBool(-1));
    Interpreter::Pop();
}

TEST_F(DebuggerTest, NoDebuggerListeningMeansNoConnection)
{
    // A port nobody answers on: the fake debugger is made to leave at once.
    int port = debugger.Start(scripts.Path(), {});
    ASSERT_NE(port, 0);
    // Reaping the child first guarantees its port is closed before the connection attempt.
    ASSERT_EQ(debugger.Wait(), 0);
    EXPECT_FALSE(Interpreter::Connect("127.0.0.1", port, 300));
    EXPECT_FALSE(Interpreter::IsConnected());
    // Disconnecting without a connection counts as success.
    EXPECT_TRUE(Interpreter::Disconnect(100));
}

TEST_F(DebuggerTest, AReportLargerThanOneMessageIsCutToWholeLinesAndStillStopsTheGame)
{
    // The global holds 5,242,880 characters, and reports list globals, so this one value exceeds
    // the packet limit.
    scripts.Write("Scripts/game.lua", "big = string.rep('x', 5 * 1024 * 1024)\nStopHere()\nfinished = true\n");
    int port = debugger.Start(scripts.Path(), {"connect", "expect:-101", "send:-104", "disconnect"});
    ASSERT_NE(port, 0);
    ASSERT_TRUE(Interpreter::Connect("127.0.0.1", port, 20000));
    ASSERT_TRUE(Interpreter::ExecuteFile("Scripts/game.lua"));
    EXPECT_TRUE(Interpreter::Disconnect(5000));
    ASSERT_EQ(debugger.Wait(), 0) << debugPrinted;

    std::vector<std::string> reports = debugger.Received(-101);
    ASSERT_EQ(reports.size(), 1u);
    // The id and the terminating zero travel with it.
    EXPECT_LE(reports[0].size() + 5, ENetNetworkDriver::ClientPacketLimit);
    EXPECT_TRUE(Contains(reports[0], "Level0 {\n")) << reports[0].substr(0, 200);
    EXPECT_TRUE(Contains(reports[0], "\tcurrentline: 2\n")) << reports[0].substr(0, 200);
    // A whole report ends in "}", so a final newline shows the cut fell between lines. The child's
    // log adds its own newline after the payload, which Received leaves out.
    EXPECT_EQ(reports[0].back(), '\n');
    EXPECT_TRUE(Contains(debugPrinted, "Warning: The stack report for the debugger (")) << debugPrinted;
    Interpreter::GetGlobal("finished");
    EXPECT_TRUE(Interpreter::ToBool(-1));
    Interpreter::Pop();
}

TEST_F(DebuggerTest, AMessageLargerThanTheGameTakesDropsTheDebuggerAndTheGameGoesOn)
{
    scripts.Write("Scripts/game.lua", "StopHere()\nfinished = true\n");
    // The resume after the oversized list could never be delivered behind it:
    // the game drops the debugger instead of waiting for it.
    int port = debugger.Start(scripts.Path(), {"connect", "expect:-101", "big:5000000", "send:-104", "disconnect"});
    ASSERT_NE(port, 0);
    ASSERT_TRUE(Interpreter::Connect("127.0.0.1", port, 20000));
    ASSERT_TRUE(Interpreter::ExecuteFile("Scripts/game.lua"));
    // No Disconnect call comes first: exit code 0 already proves that the child saw the game drop
    // it.
    ASSERT_EQ(debugger.Wait(), 0) << debugger.Log();

    // The size is three 4-byte integers, the 5000000-byte name, its terminating zero and a 4-byte
    // line: 12 + 5000000 + 1 + 4 = 5000017.
    EXPECT_TRUE(Contains(debugPrinted, "Error: Disconnected 127.0.0.1:" + std::to_string(port) + ": it sent a packet of 5000017 bytes, over the limit of " +
                                      std::to_string(ENetNetworkDriver::ClientPacketLimit) + ".\n"))
        << debugPrinted;
    // The list held one entry that sets a breakpoint, so this line would have been printed had the
    // packet been processed.
    EXPECT_FALSE(Contains(debugPrinted, "Setting breakpoint"));
    EXPECT_FALSE(Interpreter::IsConnected());
    EXPECT_FALSE(Time::IsPaused());
    Interpreter::GetGlobal("finished");
    EXPECT_TRUE(Interpreter::ToBool(-1));
    Interpreter::Pop();
}
