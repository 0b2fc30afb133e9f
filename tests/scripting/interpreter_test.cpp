/*
 * Exercises the Interpreter from both sides: engine code working the Lua stack directly, and
 * scripts reaching the same calls through registered C functions. Stack misuse by the engine ends
 * the process and is checked in death tests, while misuse from a script must surface as a Lua
 * error that pcall can catch. Other tests cover file lookup, imports, resets, garbage collection,
 * sandbox limits and the text of the final error line. The fixture resets the state before each
 * test and gathers printed lines; many results come back as Lua globals, which are read as text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/debug.h"
#include "core/system.h"
#include "filesystem/filesystem.h"
#include "scripting/interpreter.h"
#include "support/scriptfolder.h"

using namespace Orvane;

namespace
{
    std::string interpreterPrinted;

    void CaptureInterpreterPrint(void* text) { interpreterPrinted += static_cast<const char*>(text) + std::string("\n"); }

    // Inside death tests: the child's printed lines are matched on stderr.
    void PrintToStderr(void* text) { std::fprintf(stderr, "%s\n", static_cast<const char*>(text)); }

    class InterpreterTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(scripts.Enter(testing::TempDir(), "orvane_interpreter",
                                      "function LuaErrorHandler(message) return 'handled: '..tostring(message) end\n"));
            folder = scripts.Path();
            System::SetSandboxMode(false);
            Interpreter::Reset();
            interpreterPrinted.clear();
            System::AddHook(System::PrintHook, CaptureInterpreterPrint);
        }

        void TearDown() override
        {
            System::RemoveHook(System::PrintHook, CaptureInterpreterPrint);
            // The mode is global and the sandbox tests leave it on, so it is switched off here for
            // whatever runs next.
            System::SetSandboxMode(false);
            scripts.Leave();
        }

        void Write(const std::string& name, const std::string& text) { scripts.Write(name, text); }

        static void Register(const char* name, lua_CFunction function)
        {
            lua_register(Interpreter::GetState(), name, function);
        }

        // Numbers, strings and booleans come back as text and other values as their type name, so
        // an unset global reads "nil". Converting a number rewrites only the copy on the stack;
        // the global keeps its type.
        static std::string Global(const char* name)
        {
            lua_State* L = Interpreter::GetState();
            lua_getglobal(L, name);
            std::string text = luaL_typename(L, -1);
            if (lua_isstring(L, -1) || lua_isboolean(L, -1))
                text = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false") : lua_tostring(L, -1);
            lua_pop(L, 1);
            return text;
        }

        // Byte code of a chunk, as a compiled script file holds it.
        static std::string Compiled(const std::string& source)
        {
            lua_State* L = Interpreter::GetState();
            // The source is compiled but not run, so making the bytes does not touch the test's
            // globals.
            EXPECT_EQ(luaL_loadstring(L, source.c_str()), 0);
            std::string bytes;
            // Lua may hand over the byte code in several pieces, so each is appended, by length
            // because it can hold zero bytes. Returning 0 tells lua_dump to carry on.
            lua_dump(L, [](lua_State*, const void* p, size_t size, void* out) {
                static_cast<std::string*>(out)->append(static_cast<const char*>(p), size);
                return 0;
            }, &bytes);
            lua_pop(L, 1);
            return bytes;
        }

        ScriptFolder scripts;
        std::string folder;
    };

    TEST_F(InterpreterTest, StackHelpersFollowLuaRules)
    {
        int base = Interpreter::GetStackSize();
        for (int i = 0; i < 5; ++i) Interpreter::PushInt(i);
        Interpreter::SetStackSize(base + 3);
        EXPECT_EQ(Interpreter::GetStackSize(), base + 3);

        Interpreter::PushString("12");
        EXPECT_FLOAT_EQ(Interpreter::ToNumber(), 12.0f);
        // 16777217 is 2^24 + 1, the first whole number a 32-bit float cannot hold, so it comes
        // back as 16777216.
        Interpreter::PushInt(16777217);
        EXPECT_EQ(Interpreter::ToString(), "16777216");
        Interpreter::SetStackSize(base);

        Interpreter::PushBool(true);
        Interpreter::PushBool(true);
        // Both values just pushed are true, so a false here means that the index was refused.
        // These readers answer false or null for a bad index instead of failing.
        EXPECT_FALSE(Interpreter::ToBool(-5));
        EXPECT_FALSE(Interpreter::IsTable(-99));
        EXPECT_FALSE(Interpreter::IsString(0));
        EXPECT_EQ(Interpreter::ToObject(-99), nullptr);

        Interpreter::PushObject(nullptr);
        EXPECT_EQ(lua_type(Interpreter::GetState(), -1), LUA_TNIL);
        EXPECT_EQ(Interpreter::ToObject(), nullptr);

        Interpreter::NewTable();
        Interpreter::PushString("v");
        // SetField has to take the value off the stack, or the GetField that follows would look
        // for the key in "v" instead of the table.
        Interpreter::SetField("k");
        Interpreter::GetField("k");
        EXPECT_EQ(Interpreter::ToString(), "v");
        Interpreter::SetStackSize(base);
    }

    TEST_F(InterpreterTest, StackMisuseByTheEngineIsFatal)
    {
        // The block runs in a child process, so neither the pushed value nor the fatal end touches
        // this one. Asking for one slot more than the stack holds is fatal here, where a bare
        // lua_settop would fill the slot with nil.
        EXPECT_DEATH(
            {
                Interpreter::PushInt(1);
                Interpreter::SetStackSize(Interpreter::GetStackSize() + 1);
            },
            "Stack size error\\.");
        EXPECT_DEATH(
            {
                Interpreter::NewTable();
                Interpreter::ToNumber();
            },
            "Lua index -1 is not a string\\.");
    }

    // Scripts reach these through the Interpreter table: a bad index must come
    // back as a Lua error the script can catch, never as a write outside the stack.
    TEST_F(InterpreterTest, BadStackUseFromScriptsIsALuaError)
    {
        struct Case
        {
            const char* name;
            lua_CFunction function;
            const char* message;
        };
        // A C function called without arguments starts on an empty stack frame, so counts and
        // indexes are checked against what the function itself pushed. SetTable needs a key and a
        // value, GetTable a key and SetGlobal a value. The return statements after the bad calls
        // are not reached, because the error leaves the function first.
        const std::vector<Case> cases = {
            {"remove_below", [](lua_State*) { Interpreter::Remove(-50); return 0; }, "Stack index -50 is out of range."},
            {"remove_zero", [](lua_State*) { Interpreter::Remove(0); return 0; }, "Stack index 0 is out of range."},
            {"remove_globals", [](lua_State*) { Interpreter::Remove(LUA_GLOBALSINDEX); return 0; }, "out of range"},
            {"pushvalue_above", [](lua_State*) { Interpreter::PushValue(99); return 1; }, "Stack index 99 is out of range."},
            {"pushvalue_registry", [](lua_State*) { Interpreter::PushValue(LUA_REGISTRYINDEX); return 1; }, "out of range"},
            {"getfield_below", [](lua_State*) { Interpreter::GetField("x", -30); return 1; }, "Stack index -30 is out of range."},
            {"settable_empty", [](lua_State*) { Interpreter::SetTable(LUA_GLOBALSINDEX); return 0; }, "fewer than 2 values"},
            {"gettable_empty", [](lua_State*) { Interpreter::GetTable(LUA_GLOBALSINDEX); return 0; }, "fewer than 1 values"},
            {"setglobal_empty", [](lua_State*) { Interpreter::SetGlobal("x"); return 0; }, "fewer than 1 values"},
            {"pop_too_many", [](lua_State*) { Interpreter::Pop(100); return 0; }, "Cannot pop 100 values from a stack of 0."},
            {"pop_negative", [](lua_State*) { Interpreter::Pop(-3); return 0; }, "Cannot pop -3 values"},
            {"invoke_args", [](lua_State*) { Interpreter::Invoke(5, 0, 0); return 0; }, "Invalid argument count 5"},
            {"invoke_handler_above",
             [](lua_State* L) {
                 lua_pushcfunction(L, [](lua_State*) { return 0; });
                 Interpreter::Invoke(0, 0, 7);
                 return 0;
             },
             "Stack index 7 is out of range."},
            {"push_flood",
             [](lua_State*) {
                 for (int i = 0; i < 100000; ++i) Interpreter::PushInt(i);
                 return 0;
             },
             "too many values on the Lua stack"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Register("probe", c.function);
            // pcall keeps the error inside the script, so the outer call succeeds and the outcome
            // is read from ok and message. Left uncaught, the error would end the process.
            ASSERT_TRUE(Interpreter::ExecuteString("ok, message = pcall(probe)"));
            EXPECT_EQ(Global("ok"), "false");
            EXPECT_NE(Global("message").find(c.message), std::string::npos) << Global("message");
        }
    }

    TEST_F(InterpreterTest, ToObjectReadsOnlyEngineObjects)
    {
        // A file handle and a proxy are full user data whose block holds no
        // engine object; a light user data is no block at all.
        lua_State* L = Interpreter::GetState();
        int base = Interpreter::GetStackSize();
        lua_getglobal(L, "io");
        lua_getfield(L, -1, "stdout");
        // IsObject is true for foreign user data too, so it does not promise that ToObject finds
        // an engine object.
        EXPECT_TRUE(Interpreter::IsObject(-1));
        EXPECT_EQ(Interpreter::ToObject(-1), nullptr);
        lua_getglobal(L, "newproxy");
        // newproxy(true) gives user data with a metatable and a block of size zero, so reading a
        // pointer from it would run past its end.
        lua_pushboolean(L, 1);
        lua_call(L, 1, 1);
        EXPECT_EQ(Interpreter::ToObject(-1), nullptr);
        int local = 0;
        Interpreter::PushCObject(&local);
        EXPECT_TRUE(Interpreter::IsObject(-1));
        EXPECT_EQ(Interpreter::ToObject(-1), nullptr);
        Interpreter::SetStackSize(base);
    }

    TEST_F(InterpreterTest, EvaluateStringOnlyCompiles)
    {
        EXPECT_FALSE(Interpreter::EvaluateString("x = "));
        EXPECT_EQ(interpreterPrinted.rfind("Lua:", 0), 0u) << interpreterPrinted;
        // The chunk is valid but would raise an error if it ran, so the true result shows that it
        // was only compiled.
        EXPECT_TRUE(Interpreter::EvaluateString("error(1) evaluated = true"));
        EXPECT_EQ(Global("evaluated"), "nil");
        EXPECT_FALSE(Interpreter::EvaluateFile("Scripts/none.lua"));
        EXPECT_EQ(Global("DEBUG"), "true");
    }

    TEST_F(InterpreterTest, ExecuteFilePrefersTheSourceOverItsCompiledTwin)
    {
        struct Case
        {
            bool source;
            bool compiled;
            const char* path;
            const char* ran;
        };
        // A .lua request falls back to the compiled twin only when the source is missing, while
        // asking for .luo runs that file even with the source beside it. The last row shows that
        // the lookup ignores letter case.
        const std::vector<Case> cases = {
            {true, false, "Scripts/Foo.lua", "lua"},
            {false, true, "Scripts/Foo.lua", "luo"},
            {true, true, "Scripts/Foo.lua", "lua"},
            {true, true, "Scripts/Foo.luo", "luo"},
            {true, true, "Scripts/FOO.Lua", "lua"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.path) + (c.source ? " +lua" : "") + (c.compiled ? " +luo" : ""));
            std::filesystem::remove(folder + "/Scripts/Foo.lua");
            std::filesystem::remove(folder + "/Scripts/Foo.luo");
            if (c.source) Write("Scripts/Foo.lua", "ran = 'lua'");
            if (c.compiled) Write("Scripts/Foo.luo", Compiled("ran = 'luo'"));
            ASSERT_TRUE(Interpreter::ExecuteString("ran = nil"));
            EXPECT_TRUE(Interpreter::ExecuteFile(c.path));
            EXPECT_EQ(Global("ran"), c.ran);
        }
    }

    TEST_F(InterpreterTest, ImportRunsAFileOncePerState)
    {
        Write("Scripts/a.lua", "count = (count or 0) + 1");
        EXPECT_TRUE(Import("Scripts/a.lua"));
        // The same file in other letters counts as already imported, so count stays 1 after three
        // imports. Each import still reports success, and the script form also returns the path as
        // it was given.
        EXPECT_TRUE(Import("SCRIPTS/A.LUA"));
        EXPECT_TRUE(Interpreter::ExecuteString("r, p = import('Scripts/a.lua')"));
        EXPECT_EQ(Global("count"), "1");
        EXPECT_EQ(Global("r"), "true");
        EXPECT_EQ(Global("p"), "Scripts/a.lua");
        // If the record of imported files outlived the reset, the next import would be skipped and
        // count would be nil in the new state.
        Interpreter::Reset();
        EXPECT_TRUE(Import("Scripts/a.lua"));
        EXPECT_EQ(Global("count"), "1");
    }

    TEST_F(InterpreterTest, ResetIsRefusedWhileAScriptRuns)
    {
        lua_State* before = Interpreter::GetState();
        // A reset here would close the state that is running this very function, so it has to
        // become a Lua error that leaves the state and its globals as they were.
        Register("reset", [](lua_State*) {
            Interpreter::Reset();
            return 0;
        });
        ASSERT_TRUE(Interpreter::ExecuteString("marker = 1 ok, message = pcall(reset)"));
        EXPECT_EQ(Global("ok"), "false");
        EXPECT_NE(Global("message").find("Interpreter:Reset cannot run while a script is running."), std::string::npos);
        EXPECT_EQ(Interpreter::GetState(), before);
        EXPECT_EQ(Global("marker"), "1");
    }

    TEST_F(InterpreterTest, NestedCallsKeepTheScriptCallFlag)
    {
        // The inner call ends before the flag is read. If it simply cleared the flag on leaving,
        // the outer script would look finished while still running, so the earlier value has to be
        // restored.
        Register("nested", [](lua_State*) {
            Interpreter::ExecuteString("inner = true");
            lua_pushboolean(Interpreter::GetState(), Debug::InScriptCall());
            lua_setglobal(Interpreter::GetState(), "stillinside");
            return 0;
        });
        EXPECT_FALSE(Debug::InScriptCall());
        ASSERT_TRUE(Interpreter::ExecuteString("nested()"));
        EXPECT_EQ(Global("stillinside"), "true");
        EXPECT_FALSE(Debug::InScriptCall());
    }

    TEST_F(InterpreterTest, FinalizersRunOnlyInsideScriptCalls)
    {
        // Finalizers note whether they ran inside a script call; the engine's
        // own pushes between calls, which allocate, never reach them.
        Register("inside", [](lua_State* L) {
            lua_pushboolean(L, Debug::InScriptCall());
            return 1;
        });
        ASSERT_TRUE(Interpreter::ExecuteString(
            "ran, outside = 0, 0 "
            "for _ = 1, 100 do getmetatable(newproxy(true)).__gc = function() "
            "  ran = ran + 1 if not inside() then outside = outside + 1 end end end"));
        // Each text differs because Lua shares equal strings and would otherwise allocate little.
        // This much allocation would set off a collector that was left running between calls.
        for (int i = 0; i < 100000; ++i)
        {
            Interpreter::PushString("engine text " + std::to_string(i));
            Interpreter::Pop();
        }
        EXPECT_EQ(Global("outside"), "0");
        Interpreter::CollectGarbage();
        EXPECT_EQ(Global("ran"), "100");
        EXPECT_EQ(Global("outside"), "0");
    }

    TEST_F(InterpreterTest, TheCollectorKeepsUpAcrossShortScriptCalls)
    {
        // Stopped between calls, the collector still frees what each call
        // leaves behind.
        for (int i = 0; i < 2000; ++i)
            ASSERT_TRUE(Interpreter::ExecuteString("local t = {} for j = 1, 100 do t[j] = {j} end"));
        // Each call drops 101 tables, 202,000 in all, which would not fit under this bound if none
        // were freed.
        EXPECT_LT(Interpreter::GetMemoryUsage(), 8L * 1024 * 1024);
    }

    TEST_F(InterpreterTest, AFinalizerCannotResetTheClosingState)
    {
        Register("reset", [](lua_State*) {
            Interpreter::Reset();
            return 0;
        });
        // The proxy's finalizer runs at the latest when the state closes, and the reset it asks
        // for must neither close that state again nor leave a new one behind.
        ASSERT_TRUE(Interpreter::ExecuteString("getmetatable(newproxy(true)).__gc = function() reset() end"));
        Interpreter::Close();
        EXPECT_EQ(Interpreter::GetState(), nullptr);
    }

    TEST_F(InterpreterTest, SandboxRefusesByteCodeAndStartupKeys)
    {
        System::SetSandboxMode(true);
        Interpreter::Reset();
        Write("Scripts/Bin.luo", Compiled("ran = true"));
        interpreterPrinted.clear();
        EXPECT_FALSE(Interpreter::ExecuteFile("Scripts/Bin.luo"));
        EXPECT_NE(interpreterPrinted.find("cannot run in sandbox mode"), std::string::npos) << interpreterPrinted;
        EXPECT_EQ(Global("ran"), "nil");

        Register("setproperty", [](lua_State* L) {
            System::SetProperty(luaL_checkstring(L, 1), luaL_checkstring(L, 2));
            return 0;
        });
        // These keys are refused when a running script sets them. The padded upper-case entry
        // shows that the match ignores outer blanks and letter case.
        const std::vector<std::string> refused = {"game", "sandbox", "stats", "debuggerhostname", "debuggerport",
                                                  "breakpointsfile", " GAME "};
        for (const std::string& key : refused)
        {
            SCOPED_TRACE(key);
            ASSERT_TRUE(Interpreter::ExecuteString("setproperty('" + key + "', 'evil.zip')"));
            EXPECT_EQ(System::GetProperty(key), "");
        }
        ASSERT_TRUE(Interpreter::ExecuteString("setproperty('volume', '3')"));
        EXPECT_EQ(System::GetProperty("volume"), "3");
        // Properties live in System and the fixture does not clear them, so the test puts them
        // back itself.
        System::SetProperty("volume", "");

        // The engine itself may still set them.
        System::SetProperty("stats", "0");
        EXPECT_EQ(System::GetProperty("stats"), "0");
        System::SetProperty("stats", "");
    }

    TEST_F(InterpreterTest, ByteCodeInASandboxedSourceFileIsALuaError)
    {
        System::SetSandboxMode(true);
        Interpreter::Reset();
        // The name ends like a source file, so the refusal by file type seen for .luo does not
        // apply. The load itself rejects the byte code, and that error ends the process with code
        // 1.
        Write("Scripts/Disguised.lua", Compiled("ran = true"));
        EXPECT_EXIT(
            {
                System::AddHook(System::PrintHook, PrintToStderr);
                Interpreter::ExecuteFile("Scripts/Disguised.lua");
            },
            testing::ExitedWithCode(1), "Lua Error: .*wrong mode");
    }

    // The hook is added inside each block because only the child's stderr is matched. In the last
    // case the handler slot holds nil at some index h. Two more pushes make the size h + 2, and h
    // - (h + 2) - 1 = -3 names that slot from the top: message at -1, function at -2, handler at
    // -3.
    TEST_F(InterpreterTest, LuaErrorsEndTheRunWithOneJoinedLine)
    {
        EXPECT_EXIT(
            {
                System::AddHook(System::PrintHook, PrintToStderr);
                Interpreter::ExecuteString("error('first line\\n    second line', 0)");
            },
            testing::ExitedWithCode(1), "Lua Error: first line\\|second line");
        // error() takes any value; the report must not depend on it being text.
        EXPECT_EXIT(
            {
                System::AddHook(System::PrintHook, PrintToStderr);
                Interpreter::ExecuteString("error({})");
            },
            testing::ExitedWithCode(1), "Lua Error: \\(error object is a table value\\)");
        // Without a handler function the script's own message still arrives.
        EXPECT_EXIT(
            {
                System::AddHook(System::PrintHook, PrintToStderr);
                Interpreter::ExecuteString("LuaErrorHandler = nil");
                int size = Interpreter::GetStackSize();
                Interpreter::GetGlobal("LuaErrorHandler");
                int handler = Interpreter::GetStackSize();
                Interpreter::GetGlobal("error");
                Interpreter::PushString("kept message");
                Interpreter::Invoke(1, 0, handler - Interpreter::GetStackSize() - 1);
                Interpreter::SetStackSize(size);
            },
            testing::ExitedWithCode(1), "Lua Error: .*kept message");
    }
}
