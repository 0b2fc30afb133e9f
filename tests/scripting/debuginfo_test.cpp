/*
 * Checks the debugging side of the Interpreter: how Lua values become text, what the stack report
 * shows from inside a running script, and how breakpoints are loaded, matched and removed. Each
 * test starts on a reset Lua state, with printed lines gathered through the print hook into a
 * shared string. The stack report comes back from the script itself: it calls a registered C
 * function, which stores the text for the test to read after the script has ended.
 */
#include <gtest/gtest.h>

#include <string>

#include <lua.hpp>

#include "core/system.h"
#include "scripting/interpreter.h"
#include "support/scriptfolder.h"

using namespace Orvane;

namespace
{
    std::string printed;
    void CapturePrint(void* text) { printed += static_cast<const char*>(text) + std::string("\n"); }

    std::string report;
    // Called by the scripts where they want the stack report taken.
    int TakeReport(lua_State*)
    {
        // The report has to be taken here, while the script's calls are still on the Lua stack;
        // once ExecuteFile returns there are no levels left to list.
        report = Interpreter::GetDebugInfo();
        return 0;
    }

    class DebugInfoTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(scripts.Enter(testing::TempDir(), "orvane_debuginfo"));
            System::SetSandboxMode(false);
            // Registration has to follow Reset, since a fresh state holds none of the functions
            // added to the old one.
            Interpreter::Reset();
            lua_register(Interpreter::GetState(), "TakeReport", TakeReport);
            printed.clear();
            System::AddHook(System::PrintHook, CapturePrint);
        }
        void TearDown() override
        {
            System::RemoveHook(System::PrintHook, CapturePrint);
            scripts.Leave();
        }

        // The value text of what the expression gives.
        std::string Value(const std::string& expression, int depth = 3, bool quote = true)
        {
            // The size is noted before the chunk leaves its result on top, so putting it back
            // drops the value and repeated calls don't grow the stack.
            int size = Interpreter::GetStackSize();
            lua_State* L = Interpreter::GetState();
            EXPECT_EQ(luaL_dostring(L, ("return " + expression).c_str()), 0);
            std::string text = Interpreter::GetValueString(-1, depth, quote);
            Interpreter::SetStackSize(size);
            return text;
        }

        ScriptFolder scripts;
    };
}

TEST_F(DebugInfoTest, ValueTexts)
{
    struct Case
    {
        const char* expression;
        int depth;
        bool quote;
        const char* text;
    };
    // With quoting on, '12' still stays bare because it reads as a number, and a line break
    // becomes a space. Depth counts the table levels whose contents are written, so at depth 2 the
    // third table prints as {} whether or not it holds anything.
    const Case cases[] = {
        {"3", 3, true, "3"},
        {"2.5", 3, true, "2.5"},
        {"'12'", 3, true, "12"},
        {"'two\\nlines'", 3, true, "\"two lines\""},
        {"'two\\nlines'", 3, false, "two\nlines"},
        {"nil", 3, true, "nil"},
        {"true", 3, true, "true"},
        {"print", 3, true, "[Function]"},
        {"coroutine.create(print)", 3, true, "[Thread]"},
        {"{1}", 0, true, "{}"},
        {"{ {x='y'} }", 3, true, "{1={x=\"y\"}}"},
        {"{ { {} } }", 2, true, "{1={1={}}}"},
        {"{ { { {} } } }", 2, true, "{1={1={}}}"},
        {"io.stdout", 3, true, "0x00000000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Value(c.expression, c.depth, c.quote), c.text);
    }
    // An index above the stack top gives a placeholder instead of an error.
    EXPECT_EQ(Interpreter::GetValueString(40, 3, true), "(?)");
}

TEST_F(DebugInfoTest, StackReportNestsLevelsAndListsTheGamesGlobals)
{
    scripts.Write("Scripts/report.lua",
                  "score = 10\n"
                  "local function inner(a)\n"
                  "  local _hidden = 1\n"
                  "  TakeReport()\n"
                  "end\n"
                  "inner('x')\n");
    ASSERT_TRUE(Interpreter::ExecuteFile("Scripts/report.lua"));
    // Outermost first, one tab deeper per level; the C function is level 0.
    EXPECT_EQ(report.find("Level3 {\n"), std::string::npos);
    size_t chunk = report.find("Level2 {\n\tsource: ");
    size_t inner = report.find("\tLevel1 {\n");
    size_t c = report.find("\t\tLevel0 {\n");
    ASSERT_NE(chunk, std::string::npos) << report;
    ASSERT_NE(inner, std::string::npos) << report;
    ASSERT_NE(c, std::string::npos) << report;
    EXPECT_LT(chunk, inner);
    EXPECT_LT(inner, c);
    EXPECT_NE(report.find("\t\tname: inner\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\t\t\ta=\"x\"\n\t\t}\n"), std::string::npos) << "locals after _ are left out:\n" << report;
    EXPECT_NE(report.find("\t\t\twhat: C\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\t\t}\n\t}\n\n\tGlobals {\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\n\tscore=10\n"), std::string::npos) << report;
    // The Globals block sits inside the outermost level, so the report ends with its brace and
    // then the level's own.
    EXPECT_EQ(report.substr(report.size() - 4), "\t}\n}");
    EXPECT_EQ(report.find("\tprint="), std::string::npos) << "functions and built-in names stay out";
}

TEST_F(DebugInfoTest, BreakpointsFromAFileAndTheirNames)
{
    // File names and line lists alternate. Names are stored in lower case with forward slashes, x
    // and the empty entry both become 0, and trailing.lua has no list after it and sets nothing,
    // which makes 3 + 2 + 3 = 8 breakpoints.
    scripts.Write("points.txt", "C:/g/a.lua\n3,7,12\nC:\\G\\B.LUA\r\n 4 , x\r\nc.lua\n3,,7\ntrailing.lua\n");
    ASSERT_TRUE(Interpreter::LoadBreakpoints("points.txt"));
    EXPECT_EQ(printed,
              "Setting breakpoint c:/g/a.lua (3)\n"
              "Setting breakpoint c:/g/a.lua (7)\n"
              "Setting breakpoint c:/g/a.lua (12)\n"
              "Setting breakpoint c:/g/b.lua (4)\n"
              "Setting breakpoint c:/g/b.lua (0)\n"
              "Setting breakpoint c.lua (3)\n"
              "Setting breakpoint c.lua (0)\n"
              "Setting breakpoint c.lua (7)\n");
    // Zero-based lines against Lua's one-based ones, in any letter case.
    EXPECT_TRUE(Interpreter::HasBreakpoint("C:/G/A.lua", 8));
    EXPECT_FALSE(Interpreter::HasBreakpoint("C:/G/A.lua", 7));
    EXPECT_TRUE(Interpreter::HasBreakpoint("c:\\g\\b.lua", 5));
    EXPECT_FALSE(Interpreter::HasBreakpoint("trailing.lua", 1));
    EXPECT_FALSE(Interpreter::LoadBreakpoints("missing.txt"));

    printed.clear();
    // Removing an unknown breakpoint still prints its line but leaves the 8 in place.
    Interpreter::RemoveBreakpoint("c:/nothing.lua", 3);
    EXPECT_EQ(printed, "Removing breakpoint c:/nothing.lua (3)\n");
    EXPECT_EQ(Interpreter::CountBreakpoints(), 8);
    for (int line : {3, 7, 12}) Interpreter::RemoveBreakpoint("c:/g/a.lua", line);
    for (int line : {4, 0}) Interpreter::RemoveBreakpoint("c:/g/b.lua", line);
    for (int line : {3, 0, 7}) Interpreter::RemoveBreakpoint("c.lua", line);
    EXPECT_EQ(Interpreter::CountBreakpoints(), 0);
    Interpreter::Reset();
}
