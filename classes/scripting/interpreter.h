#pragma once

#include <cstdint>
#include <string>

struct lua_State;
struct lua_Debug;

namespace Orvane
{
    class Object;
    class Vec2;
    class Vec3;
    class Vec4;
    class Mat3;
    class Mat4;
    class AABB;

    // The one Lua state of the process and the helpers every engine class uses
    // to talk to it. The state is made on first use and lives until the process
    // ends or a Reset replaces it. Main thread only.
    //
    // Stack indexes may come from scripts. A read (Is*, To*) of an index that
    // names no value reads "nothing there"; an operation that needs a value at
    // the index raises a Lua error instead of touching memory outside the stack.
    class Interpreter
    {
    public:
        typedef int (*ApiOpener)(lua_State*);

        // The state, or null before the first use. Never creates it.
        static lua_State* GetState();
        // The script API's module opener, run by every Reset once the standard
        // libraries are open. Null registers nothing.
        static void SetApiOpener(ApiOpener opener);

        // State, scripts and errors
        static void Reset();
        // Closes the state at shut-down so that every value scripts own is collected.
        static void Close();
        static bool ExecuteFile(const std::string& path, uint64_t workshopid = 0);
        static bool ExecuteString(const std::string& source);
        static bool EvaluateString(const std::string& source);
        static bool EvaluateFile(const std::string& path);
        static void CollectGarbage();
        // Bytes the Lua state holds; 0 without a state.
        static long GetMemoryUsage();
        // Reports the message on the stack top and ends the process with code 1.
        [[noreturn]] static void HandleError();
        // Runs a script file once per state; a file that cannot be run is fatal.
        static bool Import(const std::string& path);

        // The Workshop item whose script's main chunk is running, else 0.
        static uint64_t CurrentWorkshopID;

        // Remote debugger link. The transport is the link installed with
        // Debug::SetDebuggerLink (the network layer's); without one Connect
        // creates the state and reports failure. Scripts of a sandboxed game
        // may not connect.
        static bool Connect(const std::string& host = "localhost", int port = 7777, int timeout = 5000);
        static bool Disconnect(int timeout = 5000);
        static bool IsConnected();
        // Pairs of lines: a script file name, then its comma-separated
        // zero-based line numbers. False when the file cannot be read.
        static bool LoadBreakpoints(const std::string& path);
        // The stack report the debugger shows when the scripts stop.
        static std::string GetDebugInfo();
        // The debugger's text of the value at a stack index.
        static std::string GetValueString(int index, int depth, bool quote);
        // Runs the link's command loop; see DebuggerLink::ProcessMessages.
        static void ProcessDebuggerMessages(bool wait);
        // File names are kept lower-cased with "/" separators; lines are
        // zero-based, as the debugger sends them.
        static void SetBreakpoint(const std::string& file, int line);
        static void RemoveBreakpoint(const std::string& file, int line);
        // Whether a breakpoint stops a chunk at a one-based Lua line.
        static bool HasBreakpoint(const std::string& source, int line);
        static int CountBreakpoints();

        // Where the debug hook stops next.
        static constexpr int StepNone = 0;
        static constexpr int StepLine = 1;
        static constexpr int StepOutReturn = 2;
        static constexpr int StepIntoCall = 3;
        static void SetStepMode(int mode);
        static int GetStepMode();
        // The Lua hook (call, return and line events) that stops the scripts
        // for the debugger and polls it; installed while a debugger is connected.
        static void DebugHook(lua_State* L, lua_Debug* ar);

        // A script's stack call (Interpreter:Pop, GetField and the like) may
        // come from a coroutine, while the state's main thread waits in the
        // resume: a Lua error may be raised only on the running thread. While
        // one of these is open, the stack operations raise their errors on
        // the thread given, and the table reads and writes, which may run a
        // script's metamethods, run there on copies of the values; the values
        // themselves stay on the state's stack. The script API opens one
        // around each of its Interpreter calls. Main thread only.
        class CallingThread
        {
        public:
            explicit CallingThread(lua_State* thread);
            ~CallingThread();
            CallingThread(const CallingThread&) = delete;
            CallingThread& operator=(const CallingThread&) = delete;

        private:
            lua_State* previous;
        };

        // Stack
        static int GetStackSize();
        static void SetStackSize(int size);
        static void Pop(int count = 1);
        static void Remove(int index);
        static void PushValue(int index);
        static void NewTable();
        static void GetGlobal(const std::string& name);
        static void SetGlobal(const std::string& name);
        static void GetField(const std::string& name, int index = -1);
        static void SetField(const std::string& name, int index = -2);
        static void GetTable(int index);
        static void SetTable(int index);

        // Type tests and conversions
        static bool IsBool(int index = -1);
        static bool IsFunction(int index = -1);
        static bool IsTable(int index = -1);
        static bool IsNumber(int index);
        static bool IsString(int index);
        static bool IsObject(int index);
        static bool ToBool(int index = -1);
        static float ToNumber(int index = -1);
        static std::string ToString(int index = -1);
        // Null unless the value is a script value of an engine object.
        static Object* ToObject(int index = -1);

        // Pushes
        static void PushNull();
        static void PushBool(bool value);
        static void PushFloat(float value);
        static void PushInt(int value);
        static void PushString(const std::string& text);
        static void PushCObject(void* pointer);
        static void PushObject(Object* object, bool own = false);
        static void PushVec2(const Vec2& value);
        static void PushVec3(const Vec3& value);
        static void PushVec4(const Vec4& value);
        static void PushMat3(const Mat3& value);
        static void PushMat4(const Mat4& value);
        static void PushAABB(const AABB& value);

        // How deep the engine's calls into scripts may nest (a script that
        // calls the engine, which calls a script, and so on). A chain of
        // prefab loads ran a sanitizer build's stack out after some 4,900
        // levels; a game's own nesting stays within a handful.
        static constexpr int MaxCallDepth = 100;

        // Protected call; a failure ends the process through HandleError. A
        // call deeper than MaxCallDepth is refused with one error line: the
        // function and its arguments are popped, nresults nils pushed in
        // their place, and the result is false.
        static bool Invoke(int nargs, int nresults, int errorfunc);
        static int CheckError();
    };

    // Backs the script global "import".
    bool Import(const std::string& path);
}
