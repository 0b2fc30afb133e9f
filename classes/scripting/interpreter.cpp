#include "scripting/interpreter.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <map>
#include <set>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/debug.h"
#include "core/debuggerlink.h"
#include "core/numbertostring.h"
#include "core/object.h"
#include "core/stream.h"
#include "core/string.h"
#include "core/system.h"
#include "core/time.h"
#include "filesystem/filesystem.h"
#include "math/aabb.h"
#include "math/mat3.h"
#include "math/mat4.h"
#include "math/math.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "math/vec4.h"

namespace Orvane
{
    uint64_t Interpreter::CurrentWorkshopID = 0;

    namespace
    {
        lua_State* state = nullptr;
        Interpreter::ApiOpener apiopener = nullptr;
        // Globals that exist right after set-up; the debugger's globals report
        // leaves them out so it shows only what the game created.
        std::map<std::string, int> builtinglobals;
        // Lower-cased full paths of every file run, so import runs each once.
        std::set<std::string> importedfiles;

        // The debugger's state. The breakpoints outlive Reset.
        int stepmode = Interpreter::StepNone;
        int lastpoll = 0;
        std::map<int, std::set<std::string>> breakpoints;
        // The thread whose hook is running, so a stop reports that stack.
        lua_State* hookthread = nullptr;
        // The thread whose script made the stack call under way (CallingThread).
        lua_State* callingthread = nullptr;
        constexpr int PollInterval = 200;
        // The state whose lua_close is running: its finalizers may still call
        // back into the interpreter.
        lua_State* closing = nullptr;

        // Script code runs only inside the script-call scope, where the
        // sandbox's guards hold; finalizers (__gc) are script code too, and
        // the collector runs them wherever it steps. So it runs only while a
        // script call is under way and stays stopped in between, when the
        // engine's own pushes would otherwise drive it. Stopping and starting
        // it loses the collector's own pause between cycles; a sentinel that
        // dies once per cycle tells when a cycle ended, so the pause can be
        // kept by hand.
        struct CollectorPace
        {
            bool wanted = true;     // the script has not stopped its collector
            bool incycle = true;    // a cycle is under way (else in the pause)
            int estimate = 0;       // kilobytes live when the last cycle ended
        };
        CollectorPace pace;
        const char* const PaceKey = "orvane_collector_pace";

        const char* const BuiltinNames[] = {
            "componenttable", "scriptbasetable", "entityscripttable", "posteffectscripttable",
            "Vec2", "Vec3", "Vec4", "Mat3", "Mat4", "AABB", "Window", "Buffer", "Context",
            "World", "Entity", "Model", "Camera", "Pivot", "Material", "Shader"};

        const char* const ScriptTables[] = {
            "componenttable", "scriptbasetable", "entityscripttable", "posteffectscripttable"};

        lua_State* State()
        {
            if (state == nullptr) Interpreter::Reset();
            return state;
        }

        // A real stack slot: 1..top or -top..-1.
        bool IsSlot(lua_State* L, int index)
        {
            int top = lua_gettop(L);
            if (index > 0) return index <= top;
            if (index < 0 && index > LUA_REGISTRYINDEX) return -index <= top;
            return false;
        }

        // A slot or the globals table. The registry and upvalue pseudo-indexes
        // are not offered: scripts reach the engine's stack through these.
        bool IsReadable(lua_State* L, int index) { return index == LUA_GLOBALSINDEX || IsSlot(L, index); }

        // The thread a stack operation on L raises its errors on: the script's
        // calling thread while one is known, else L itself.
        lua_State* ErrorThread(lua_State* L) { return callingthread != nullptr ? callingthread : L; }

        // The calling thread when it is not L (a coroutine's call), else null:
        // script code a table access runs belongs on it.
        lua_State* OtherThread(lua_State* L) { return callingthread != nullptr && callingthread != L ? callingthread : nullptr; }

        // Copies the value at index of L onto the top of T (L keeps its top).
        void CopyAcross(lua_State* L, int index, lua_State* T)
        {
            lua_pushvalue(L, index);
            lua_xmove(L, T, 1);
        }

        // Raised inside a script call this is an ordinary Lua error; outside one
        // it reaches the panic handler, which is fatal.
        [[noreturn]] void RaiseIndexError(lua_State* L, int index)
        {
            luaL_error(ErrorThread(L), "Stack index %d is out of range.", index);
            std::abort(); // luaL_error does not return
        }

        void RequireReadable(lua_State* L, int index)
        {
            if (!IsReadable(L, index)) RaiseIndexError(L, index);
        }

        void RequireSlot(lua_State* L, int index)
        {
            if (!IsSlot(L, index)) RaiseIndexError(L, index);
        }

        void RequireValues(lua_State* L, int count)
        {
            if (lua_gettop(L) < count) luaL_error(ErrorThread(L), "The stack holds fewer than %d values.", count);
        }

        void RequireRoom(lua_State* L, int count)
        {
            if (!lua_checkstack(L, count)) luaL_error(ErrorThread(L), "stack overflow (too many values on the Lua stack)");
        }

        int Panic(lua_State* L)
        {
            Debug::Error("Lua panic triggered.");
        }

        // The key's text for the built-in globals list.
        std::string KeyText(lua_State* L, int index)
        {
            switch (lua_type(L, index))
            {
            case LUA_TSTRING:
            {
                size_t length = 0;
                const char* text = lua_tolstring(L, index, &length);
                return std::string(text, length);
            }
            case LUA_TNUMBER:
            {
                // Convert a copy: lua_tolstring on the key itself would break lua_next.
                lua_pushvalue(L, index);
                std::string text = lua_tostring(L, -1);
                lua_pop(L, 1);
                return text;
            }
            case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
            default: return lua_typename(L, lua_type(L, index));
            }
        }

        // Backs the script global "import" when the script API brings none.
        int ImportFunction(lua_State* L)
        {
            size_t length = 0;
            const char* path = luaL_checklstring(L, 1, &length);
            std::string text(path, length);
            bool result = Import(text);
            lua_pushboolean(L, result);
            lua_pushlstring(L, text.data(), text.size());
            return 2;
        }

        // load and loadstring of a sandboxed state: the original function with
        // the mode forced to text, so no byte code ever reaches the VM.
        int TextOnlyLoad(lua_State* L)
        {
            if (lua_gettop(L) < 4) lua_settop(L, 4);
            lua_pushliteral(L, "t");
            lua_replace(L, 3);
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_insert(L, 1);
            lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
            return lua_gettop(L);
        }

        // The C stack's position when the outermost engine call into a script
        // began; 0 outside any.
        uintptr_t scriptstackbase = 0;

        // The checked library calls under way (see CheckLibraryNesting), by
        // the C stack position of their check, outermost first. Those from
        // index `floor` on belong to the innermost engine call into a script.
        struct LibraryCalls
        {
            std::vector<uintptr_t> positions;
            size_t floor = 0;
        };
        LibraryCalls librarycalls;

        // Lua 5.1 refuses a C call nested 200 deep ("C stack overflow"), so
        // no script written for it nests library calls further. Within that
        // count an error comes back out at once: a coroutine.wrap level adds
        // its position to the message it passes on, and tens of thousands of
        // them (which the stack bound alone lets through) take minutes and
        // gigabytes to unwind.
        constexpr size_t MaxLibraryNesting = 200;

        uintptr_t StackPosition() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

        // How much C stack the script calls under the outermost one may take
        // through library functions: half the thread's stack, at most 4 MB.
        uintptr_t LibraryStackBudget()
        {
            constexpr uintptr_t Largest = 4u << 20;
            struct rlimit limit {};
            if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return Largest;
            return std::min<uintptr_t>(Largest, uintptr_t(limit.rlim_cur) / 2);
        }

        // The library functions that call back into Lua from C (gsub's
        // replacement, sort's comparator, format's and print's __tostring, a
        // resumed coroutine) each take C stack, and a script nesting them
        // without end would run it out and end the process. Each is called
        // through a check of the stack used so far and of the calls nested.
        // The check is all the engine sees of a call (the function is
        // tail-called after it), so nothing marks a call's end, by return or
        // by error: a call whose check ran at or below the current position
        // on the C stack cannot be one the current code runs inside, and it
        // is dropped. One ended further out stays counted only while the
        // script runs deeper through another way back into Lua (a loader's
        // reader, say), which is nesting too.
        int CheckLibraryNesting(lua_State* L)
        {
            static const uintptr_t budget = LibraryStackBudget();
            if (scriptstackbase == 0) return 0;
            const uintptr_t here = StackPosition();
            std::vector<uintptr_t>& calls = librarycalls.positions;
            while (calls.size() > librarycalls.floor && calls.back() <= here) calls.pop_back();
            const bool deepstack = here < scriptstackbase && scriptstackbase - here > budget;
            if (!deepstack && calls.size() - librarycalls.floor < MaxLibraryNesting)
            {
                calls.push_back(here);
                return 0;
            }
            luaL_where(L, 2);
            lua_pushliteral(L, "Library calls into scripts nest too deep.");
            lua_concat(L, 2);
            return lua_error(L);
        }

        // Makes the checked form of a library function. The function is
        // tail-called, so its argument errors still name it and point at the
        // script's line.
        const char* const CheckedCall = "local check, f = ... return function(...) check() return f(...) end";

        void PushChecked(lua_State* L, int maker, int function)
        {
            lua_pushvalue(L, maker);
            lua_pushcfunction(L, CheckLibraryNesting);
            lua_pushvalue(L, function);
            lua_call(L, 2, 1);
        }

        // coroutine.wrap: the function it makes resumes, so it is checked too.
        int CheckedWrap(lua_State* L)
        {
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_insert(L, 1);
            lua_call(L, lua_gettop(L) - 1, 1);
            if (lua_isfunction(L, -1)) PushChecked(L, lua_upvalueindex(2), lua_gettop(L));
            return 1;
        }

        // Replaces t[name] (t at index table) with its checked form.
        void Check(lua_State* L, int table, int maker, const char* name)
        {
            lua_getfield(L, table, name);
            if (lua_isfunction(L, -1))
            {
                PushChecked(L, maker, lua_gettop(L));
                lua_setfield(L, table, name);
            }
            lua_pop(L, 1);
        }

        void CheckCallbacks(lua_State* L)
        {
            const int top = lua_gettop(L);
            if (luaL_loadbuffer(L, CheckedCall, std::strlen(CheckedCall), "=library") != 0)
            {
                lua_settop(L, top);
                return;
            }
            const int maker = lua_gettop(L);
            const std::pair<const char*, std::vector<const char*>> libraries[] = {
                {LUA_STRLIBNAME, {"gsub", "format"}}, {LUA_TABLIBNAME, {"sort"}}, {LUA_COLIBNAME, {"resume"}}};
            for (const auto& library : libraries)
            {
                lua_getglobal(L, library.first);
                if (lua_istable(L, -1))
                    for (const char* name : library.second) Check(L, lua_gettop(L), maker, name);
                lua_pop(L, 1);
            }
            lua_getglobal(L, LUA_COLIBNAME);
            if (lua_istable(L, -1))
            {
                lua_getfield(L, -1, "wrap");
                lua_pushvalue(L, maker);
                lua_pushcclosure(L, CheckedWrap, 2);
                lua_setfield(L, -2, "wrap");
            }
            lua_pop(L, 1);
            Check(L, LUA_GLOBALSINDEX, maker, "print");
            lua_settop(L, top);
        }

        void ArmCycleSentinel(lua_State* L)
        {
            lua_newuserdata(L, 1);
            lua_getfield(L, LUA_REGISTRYINDEX, PaceKey);
            lua_setmetatable(L, -2);
            lua_pop(L, 1);
        }

        // The sentinel's finalizer: a collection cycle has ended.
        int CycleEnded(lua_State* L)
        {
            if (closing != nullptr || state == nullptr) return 0;
            pace.incycle = false;
            pace.estimate = lua_gc(L, LUA_GCCOUNT, 0);
            ArmCycleSentinel(L);
            return 0;
        }

        void SetUpCollector(lua_State* L)
        {
            lua_gc(L, LUA_GCSTOP, 0);
            pace = CollectorPace();
            lua_newtable(L);
            lua_pushcfunction(L, CycleEnded);
            lua_setfield(L, -2, "__gc");
            lua_setfield(L, LUA_REGISTRYINDEX, PaceKey);
            ArmCycleSentinel(L);
        }

        // Entering the outermost script call: the collector goes on where it
        // would have stood, stepping at once when a cycle is under way or due,
        // else with the pause still ahead.
        void ResumeCollector(lua_State* L)
        {
            if (!pace.wanted) return;
            const int pause = lua_gc(L, LUA_GCSETPAUSE, 0);
            lua_gc(L, LUA_GCSETPAUSE, pause);
            const bool due = pace.incycle || long(lua_gc(L, LUA_GCCOUNT, 0)) * 100 >= long(pace.estimate) * pause;
            if (due) pace.incycle = true;
            lua_gc(L, LUA_GCRESTART, due ? 0 : -1);
        }

        void SuspendCollector(lua_State* L)
        {
            pace.wanted = lua_gc(L, LUA_GCISRUNNING, 0) != 0;
            lua_gc(L, LUA_GCSTOP, 0);
        }

        int FullCollection(lua_State* L)
        {
            lua_gc(L, LUA_GCCOLLECT, 0);
            return 0;
        }

        void OpenLibrary(lua_State* L, lua_CFunction opener, const char* name)
        {
            lua_pushcfunction(L, opener);
            lua_pushstring(L, name);
            lua_call(L, 1, 0);
        }

        void WrapLoader(lua_State* L, const char* name)
        {
            lua_getglobal(L, name);
            if (!lua_isfunction(L, -1))
            {
                lua_pop(L, 1);
                return;
            }
            lua_pushcclosure(L, TextOnlyLoad, 1);
            lua_setglobal(L, name);
        }

        // The compiler's own hooks run a script's handler in the middle of a
        // compile or a trace, where nothing expects script code (a collection
        // there ends the process), and its tuning numbers reach the machine
        // code allocator unchecked (a size that hangs it): both stay out of
        // the sandbox, with the switches and the facts about the compiler.
        void TrimJitLibrary(lua_State* L)
        {
            lua_getglobal(L, LUA_JITLIBNAME);
            if (lua_istable(L, -1))
            {
                for (const char* name : {"attach", "opt"})
                {
                    lua_pushnil(L);
                    lua_setfield(L, -2, name);
                }
            }
            lua_pop(L, 1);
        }

        void OpenSandboxedLibraries(lua_State* L)
        {
            OpenLibrary(L, luaopen_base, "");
            OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
            OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
            OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
            OpenLibrary(L, luaopen_debug, LUA_DBLIBNAME);
            OpenLibrary(L, luaopen_jit, LUA_JITLIBNAME);

            // Files are read through the engine's file system only, and never
            // as byte code, which the VM does not verify.
            lua_pushnil(L);
            lua_setglobal(L, "dofile");
            lua_pushnil(L);
            lua_setglobal(L, "loadfile");
            // A finalizer raising while the collector steps inside compiled
            // code ends the process; sandboxed scripts make no userdata of
            // their own to give one.
            lua_pushnil(L);
            lua_setglobal(L, "newproxy");
            WrapLoader(L, "load");
            WrapLoader(L, "loadstring");
            CheckCallbacks(L);
            TrimJitLibrary(L);

            // The rest of the debug library reaches locals, upvalues, metatables
            // and the registry of any function.
            lua_getglobal(L, LUA_DBLIBNAME);
            lua_getfield(L, -1, "traceback");
            lua_newtable(L);
            lua_insert(L, -2);
            lua_setfield(L, -2, "traceback");
            lua_setglobal(L, LUA_DBLIBNAME);
            lua_pop(L, 1);
        }

        // Sandboxed states compile text only.
        const char* LoadMode() { return System::GetSandboxMode() ? "t" : nullptr; }

        int Compile(lua_State* L, const std::string& source, const std::string& chunkname)
        {
            return luaL_loadbufferx(L, source.data(), source.size(), chunkname.c_str(), LoadMode());
        }

        std::string ReadAll(Stream* stream)
        {
            std::string bytes;
            std::vector<char> buffer(65536);
            for (;;)
            {
                int count = stream->Read(buffer.data(), int(buffer.size()));
                if (count <= 0) break;
                bytes.append(buffer.data(), size_t(count));
            }
            return bytes;
        }

        bool IsObjectType(lua_State* L, int index)
        {
            if (!lua_getmetatable(L, index)) return false;
            lua_pushvalue(L, -1);
            lua_rawget(L, LUA_REGISTRYINDEX);
            if (!lua_isstring(L, -1))
            {
                lua_pop(L, 2);
                return false;
            }
            std::string name = lua_tostring(L, -1);
            lua_pop(L, 1);
            if (name == "Object" || name == "const Object")
            {
                lua_pop(L, 1);
                return true;
            }
            // The binding runtime lists every base of a type in its super table.
            lua_pushliteral(L, "tolua_super");
            lua_rawget(L, LUA_REGISTRYINDEX);
            bool found = false;
            if (lua_istable(L, -1))
            {
                lua_pushvalue(L, -2);
                lua_rawget(L, -2);
                if (lua_istable(L, -1))
                {
                    lua_getfield(L, -1, "Object");
                    lua_getfield(L, -2, "const Object");
                    found = lua_toboolean(L, -1) || lua_toboolean(L, -2);
                    lua_pop(L, 2);
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 2);
            return found;
        }

        template <typename T>
        void PushCopy(const T& value)
        {
            lua_State* L = State();
            T* copy = new T(value);
            int top = lua_gettop(L);
            Interpreter::PushObject(copy, true);
            if (lua_isnil(L, -1) && lua_gettop(L) == top + 1) delete copy;
        }
    }

    lua_State* Interpreter::GetState() { return state; }

    void Interpreter::SetApiOpener(ApiOpener opener) { apiopener = opener; }

    // ---- State and scripts ---------------------------------------------------

    void Interpreter::Close()
    {
        if (state == nullptr || Debug::InScriptCall()) return;
        // Objects dying in the close must find no state to reach.
        lua_State* old = state;
        state = nullptr;
        closing = old;
        {
            // The close runs every pending finalizer.
            Debug::ScriptCallScope scope;
            lua_close(old);
        }
        closing = nullptr;
        builtinglobals.clear();
        importedfiles.clear();
    }

    namespace
    {
        // A script error ends the process from inside the failed call, as
        // far down as it ran. What the state owns goes back first, as at a
        // normal end: the engine values handed to earlier calls (a hook's
        // vectors) live on the heap, known only to their boxes in the state,
        // which no exit frees. Lua closes a state under a running call (its
        // os.exit does); nothing returns into that call afterwards.
        void CloseForExit()
        {
            if (state == nullptr || closing != nullptr) return;
            lua_State* old = state;
            state = nullptr;
            closing = old;
            Debug::ScriptCallScope scope;
            lua_close(old);
        }
    }

    void Interpreter::Reset()
    {
        // Closing the state would free the running caller's frames under it;
        // a finalizer of a state being closed must not start another.
        if (closing != nullptr) luaL_error(closing, "Interpreter:Reset cannot run while a script is running.");
        if (state != nullptr && Debug::InScriptCall())
            luaL_error(ErrorThread(state), "Interpreter:Reset cannot run while a script is running.");

        Close();
        // The old state's connection goes with it; the link starts over.
        if (DebuggerLink* link = Debug::GetDebuggerLink()) link->Reset();

        System::Print("Initializing Lua...");
        if (System::GetSandboxMode())
            System::Print("Lua sandboxing enabled.");
        else
            System::Print("Warning: Lua sandboxing disabled.");

        for (const char* name : BuiltinNames) builtinglobals[name] = 1;

        lua_State* L = luaL_newstate();
        if (L == nullptr) Debug::Error("Failed to create the Lua state.");
        lua_atpanic(L, Panic);
        state = L;
        SetUpCollector(L);

        if (System::GetSandboxMode())
            OpenSandboxedLibraries(L);
        else
            luaL_openlibs(L);

        if (apiopener != nullptr) apiopener(L);
        lua_getglobal(L, "import");
        bool hasimport = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!hasimport)
        {
            lua_pushcfunction(L, ImportFunction);
            lua_setglobal(L, "import");
        }

        int size = lua_gettop(L);
        lua_getglobal(L, "_G");
        if (lua_istable(L, -1))
        {
            lua_pushnil(L);
            while (lua_next(L, -2) != 0)
            {
                builtinglobals[KeyText(L, -2)] = 1;
                lua_pop(L, 1);
            }
        }
        lua_settop(L, size);

        for (const char* name : ScriptTables)
        {
            lua_newtable(L);
            lua_setglobal(L, name);
        }
        lua_settop(L, size);
        Debug::Assert(size == 0);

        ExecuteFile("Scripts/Error.lua");
        ExecuteString("DEBUG=true\n");
    }

    bool Interpreter::ExecuteFile(const std::string& path, uint64_t workshopid)
    {
        int size = GetStackSize();
        lua_State* L = state;
        std::string real = FileSystem::RealPath(path);
        bool sandbox = System::GetSandboxMode();
        if (String::Lower(FileSystem::ExtractExt(path)) == "lua" && !sandbox)
        {
            std::string compiled = FileSystem::StripExt(path) + ".luo";
            if (FileSystem::GetFileType(compiled) == 1 && FileSystem::GetFileType(real) != 1)
                real = FileSystem::RealPath(compiled);
        }
        if (sandbox && String::Lower(FileSystem::ExtractExt(real)) == "luo")
        {
            System::Print("Error: Compiled script \"" + real + "\" cannot run in sandbox mode.");
            return false;
        }

        System::Print("Executing file \"" + real + "\"");
        Stream* stream = real.empty() ? nullptr : FileSystem::ReadFileEx(real, workshopid);
        if (stream == nullptr)
        {
            System::Print("Error: Failed to read file \"" + (real.empty() ? path : real) + "\".");
            return false;
        }
        std::string source = ReadAll(stream);
        stream->Release();
        // Only a file that was read counts as imported: a later import of one
        // that was missing or refused must try again, not answer that it ran.
        // It enters before it runs, so that files importing each other stop.
        importedfiles.insert(String::Lower(FileSystem::RealPath(path)));

        if (Compile(L, source, real) != 0) HandleError();
        CurrentWorkshopID = workshopid;
        bool result = Invoke(0, 0, 0);
        CurrentWorkshopID = 0;
        SetStackSize(size);
        return result;
    }

    bool Interpreter::ExecuteString(const std::string& source)
    {
        int size = GetStackSize();
        if (Compile(state, source, "") != 0) HandleError();
        bool result = Invoke(0, 0, 0);
        SetStackSize(size);
        return result;
    }

    bool Interpreter::EvaluateString(const std::string& source)
    {
        int size = GetStackSize();
        bool compiled = Compile(state, source, "") == 0;
        if (!compiled)
        {
            const char* message = lua_tostring(state, -1);
            System::Print(std::string("Lua:") + (message != nullptr ? message : ""));
        }
        SetStackSize(size);
        return compiled;
    }

    bool Interpreter::EvaluateFile(const std::string& path)
    {
        State();
        std::string real = FileSystem::RealPath(path);
        Stream* stream = real.empty() ? nullptr : FileSystem::ReadFile(real);
        if (stream == nullptr) return false;
        std::string source = ReadAll(stream);
        stream->Release();
        return EvaluateString(source);
    }

    void Interpreter::CollectGarbage()
    {
        if (state == nullptr) return;
        if (Debug::InScriptCall())
        {
            lua_gc(state, LUA_GCCOLLECT, 0);
            return;
        }
        // The finalizers run as script code, protected; a full collection
        // also starts the collector again, which stays stopped out here.
        Debug::ScriptCallScope scope;
        if (lua_cpcall(state, FullCollection, nullptr) != 0) HandleError();
        lua_gc(state, LUA_GCSTOP, 0);
    }

    long Interpreter::GetMemoryUsage()
    {
        if (state == nullptr) return 0;
        return long(lua_gc(state, LUA_GCCOUNT, 0)) * 1024 + long(lua_gc(state, LUA_GCCOUNTB, 0));
    }

    void Interpreter::HandleError()
    {
        std::string message;
        if (state != nullptr && lua_gettop(state) > 0 && lua_isstring(state, -1))
        {
            size_t length = 0;
            const char* text = lua_tolstring(state, -1, &length);
            message.assign(text, length);
        }
        else if (state != nullptr && lua_gettop(state) > 0)
        {
            // error() accepts any value; its report must not depend on it being text.
            message = std::string("(error object is a ") + luaL_typename(state, -1) + " value)";
        }
        std::string joined;
        std::vector<std::string> lines = String::Split(message, "\n");
        for (size_t i = 0; i < lines.size(); ++i)
        {
            if (i > 0) joined += "|";
            joined += String::Trim(lines[i]);
        }
        System::Print("Lua Error: " + joined);
        CloseForExit();
        std::exit(1);
    }

    bool Interpreter::Import(const std::string& path) { return Orvane::Import(path); }

    bool Import(const std::string& path)
    {
        std::string real = FileSystem::RealPath(path);
        if (importedfiles.count(String::Lower(real)) != 0) return true;
        if (Interpreter::ExecuteFile(real, 0)) return true;
        Debug::Error("Failed to import file \"" + real + "\".");
    }

    // ---- Debugger link -------------------------------------------------------

    namespace
    {
        std::string NormalizeScriptPath(const std::string& path)
        {
            std::string result = String::Lower(path);
            for (char& c : result)
                if (c == '\\') c = '/';
            return result;
        }

        void InstallDebugHook(bool on)
        {
            if (state == nullptr) return;
            if (on)
                lua_sethook(state, Interpreter::DebugHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE, 0);
            else
                lua_sethook(state, nullptr, 0, 0);
        }

        lua_State* DebugThread() { return hookthread != nullptr ? hookthread : state; }

        void Stop()
        {
            stepmode = Interpreter::StepNone;
            if (DebuggerLink* link = Debug::GetDebuggerLink()) link->Break();
        }

        // The engine object a full user data holds, or null.
        Object* ObjectAt(lua_State* L, int index)
        {
            if (!IsObjectType(L, index)) return nullptr;
            void* block = lua_touserdata(L, index);
            return block == nullptr ? nullptr : *static_cast<Object**>(block);
        }

        int Absolute(lua_State* L, int index) { return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index; }

        std::string ValueString(lua_State* L, int index, int depth, bool quote);

        std::string TableString(lua_State* L, int index, int depth)
        {
            if (depth <= 0) return "{}";
            if (!lua_checkstack(L, 4)) return "{}";
            std::string text = "{";
            bool first = true;
            lua_pushnil(L);
            while (lua_next(L, index) != 0)
            {
                if (!first) text += ",";
                first = false;
                text += ValueString(L, lua_gettop(L) - 1, 0, false) + "=" + ValueString(L, lua_gettop(L), depth - 1, true);
                lua_pop(L, 1);
            }
            return text + "}";
        }

        std::string ValueString(lua_State* L, int index, int depth, bool quote)
        {
            index = Absolute(L, index);
            if (!IsReadable(L, index)) return "(?)";
            switch (lua_type(L, index))
            {
            case LUA_TNUMBER: return NumberToString(double(lua_tonumber(L, index)));
            case LUA_TSTRING:
            {
                if (lua_isnumber(L, index)) return NumberToString(double(lua_tonumber(L, index)));
                size_t length = 0;
                const char* chars = lua_tolstring(L, index, &length);
                std::string text(chars, length);
                if (!quote) return text;
                for (char& c : text)
                    if (c == '\n') c = ' ';
                return "\"" + text + "\"";
            }
            case LUA_TTABLE: return TableString(L, index, depth);
            case LUA_TNIL: return "nil";
            case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
            case LUA_TFUNCTION: return "[Function]";
            case LUA_TTHREAD: return "[Thread]";
            case LUA_TLIGHTUSERDATA: return "[LightUserData]";
            case LUA_TUSERDATA:
            {
                if (!lua_checkstack(L, 4)) return Object::GetAddress(nullptr);
                Object* object = ObjectAt(L, index);
                if (depth > 0 && object != nullptr) return object->Debug();
                return Object::GetAddress(object);
            }
            default: return "(?)";
            }
        }

        bool IsHiddenLocal(const char* name) { return name[0] == '_' || (name[0] == '(' && name[1] == '*'); }
    }

    bool Interpreter::Connect(const std::string& host, int port, int timeout)
    {
        lastpoll = Time::Millisecs();
        // A sandboxed game's scripts must not open connections to any host
        // they like; the command line's debugger is the player's own choice.
        if (System::GetSandboxMode() && Debug::InScriptCall())
        {
            System::Print("Error: Interpreter:Connect is not available in sandbox mode.");
            return false;
        }
        State();
        DebuggerLink* link = Debug::GetDebuggerLink();
        if (link == nullptr || !link->Connect(host, port, timeout)) return false;
        InstallDebugHook(true);
        return true;
    }

    bool Interpreter::Disconnect(int timeout)
    {
        DebuggerLink* link = Debug::GetDebuggerLink();
        if (link == nullptr) return true;
        bool result = link->Disconnect(timeout);
        if (!link->IsConnected()) InstallDebugHook(false);
        return result;
    }

    bool Interpreter::IsConnected()
    {
        DebuggerLink* link = Debug::GetDebuggerLink();
        return link != nullptr && link->IsConnected();
    }

    bool Interpreter::LoadBreakpoints(const std::string& path)
    {
        Stream* stream = FileSystem::ReadFile(path);
        if (stream == nullptr) return false;
        while (!stream->IsEOF())
        {
            std::string file = stream->ReadLine();
            if (stream->IsEOF()) break;
            // Every piece sets a line: one without a number (empty ones
            // included) sets line 0.
            for (const std::string& piece : String::Split(stream->ReadLine(), ",")) SetBreakpoint(file, String::Int(piece));
        }
        stream->Release();
        return true;
    }

    std::string Interpreter::GetDebugInfo()
    {
        lua_State* L = DebugThread();
        if (L == nullptr) return "";
        lua_Debug ar;
        int levels = 0;
        while (lua_getstack(L, levels, &ar)) ++levels;

        std::string text;
        std::string indent;
        for (int level = levels - 1; level >= 0; --level)
        {
            if (!lua_getstack(L, level, &ar) || !lua_getinfo(L, "nSlu", &ar)) continue;
            text += indent + "Level" + NumberToString(level) + " {\n";
            text += indent + "\tsource: " + (ar.source != nullptr ? ar.source : "") + "\n";
            text += indent + "\tshort_src: " + ar.short_src + "\n";
            text += indent + "\tlinedefined: " + NumberToString(ar.linedefined) + "\n";
            text += indent + "\tlastlinedefined: " + NumberToString(ar.lastlinedefined) + "\n";
            text += indent + "\twhat: " + (ar.what != nullptr ? ar.what : "") + "\n";
            text += indent + "\tcurrentline: " + NumberToString(ar.currentline) + "\n";
            if (ar.name != nullptr) text += indent + "\tname: " + ar.name + "\n";
            if (ar.namewhat != nullptr) text += indent + "\tnamewhat: " + ar.namewhat + "\n";
            text += indent + "\tnups: " + NumberToString(ar.nups) + "\n";
            text += indent + "\tlocals {\n";
            if (lua_checkstack(L, 8))
            {
                for (int i = 1;; ++i)
                {
                    const char* name = lua_getlocal(L, &ar, i);
                    if (name == nullptr) break;
                    if (!IsHiddenLocal(name)) text += indent + "\t\t" + name + "=" + ValueString(L, -1, 3, true) + "\n";
                    lua_pop(L, 1);
                }
            }
            text += indent + "\t}\n";
            indent += "\t";
        }
        for (int k = levels - 1; k >= 1; --k) text += std::string(size_t(k), '\t') + "}\n";

        text += "\n\tGlobals {\n";
        if (lua_checkstack(L, 8))
        {
            lua_pushvalue(L, LUA_GLOBALSINDEX);
            int globals = lua_gettop(L);
            lua_pushnil(L);
            while (lua_next(L, globals) != 0)
            {
                if (lua_type(L, -1) != LUA_TFUNCTION && builtinglobals.count(KeyText(L, -2)) == 0)
                    text += "\t" + ValueString(L, -2, 0, false) + "=" + ValueString(L, -1, 3, true) + "\n";
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        text += "\t}\n}";
        return text;
    }

    std::string Interpreter::GetValueString(int index, int depth, bool quote)
    {
        lua_State* L = DebugThread();
        if (L == nullptr) return "(?)";
        return ValueString(L, index, depth, quote);
    }

    void Interpreter::ProcessDebuggerMessages(bool wait)
    {
        if (DebuggerLink* link = Debug::GetDebuggerLink()) link->ProcessMessages(wait);
    }

    void Interpreter::SetBreakpoint(const std::string& file, int line)
    {
        std::string name = NormalizeScriptPath(file);
        System::Print("Setting breakpoint " + name + " (" + NumberToString(line) + ")");
        breakpoints[line].insert(name);
    }

    void Interpreter::RemoveBreakpoint(const std::string& file, int line)
    {
        std::string name = NormalizeScriptPath(file);
        System::Print("Removing breakpoint " + name + " (" + NumberToString(line) + ")");
        auto found = breakpoints.find(line);
        if (found == breakpoints.end()) return;
        found->second.erase(name);
        if (found->second.empty()) breakpoints.erase(found);
    }

    bool Interpreter::HasBreakpoint(const std::string& source, int line)
    {
        auto found = breakpoints.find(line - 1);
        return found != breakpoints.end() && found->second.count(NormalizeScriptPath(source)) != 0;
    }

    int Interpreter::CountBreakpoints()
    {
        int count = 0;
        for (const auto& line : breakpoints) count += int(line.second.size());
        return count;
    }

    void Interpreter::SetStepMode(int mode) { stepmode = mode; }

    int Interpreter::GetStepMode() { return stepmode; }

    void Interpreter::DebugHook(lua_State* L, lua_Debug* ar)
    {
        lua_State* previous = hookthread;
        hookthread = L;
        int event = ar->event;
        bool stop = (stepmode == StepIntoCall && event == LUA_HOOKCALL) || (stepmode == StepLine && event == LUA_HOOKLINE) ||
                    (stepmode == StepOutReturn && (event == LUA_HOOKRET || event == LUA_HOOKTAILRET));
        if (!stop && event == LUA_HOOKLINE && breakpoints.count(ar->currentline - 1) != 0 && lua_getinfo(L, "S", ar))
            stop = ar->source != nullptr && HasBreakpoint(ar->source, ar->currentline);
        if (stop)
        {
            Stop();
        }
        else
        {
            int now = Time::Millisecs();
            if (now - lastpoll >= PollInterval)
            {
                lastpoll = now;
                ProcessDebuggerMessages(false);
            }
        }
        hookthread = previous;
    }

    Interpreter::CallingThread::CallingThread(lua_State* thread) : previous(callingthread) { callingthread = thread; }

    Interpreter::CallingThread::~CallingThread() { callingthread = previous; }

    // ---- Stack ---------------------------------------------------------------

    int Interpreter::GetStackSize() { return lua_gettop(State()); }

    void Interpreter::SetStackSize(int size)
    {
        lua_State* L = State();
        if (size < 0 || size > lua_gettop(L)) Debug::Error("Stack size error.");
        lua_settop(L, size);
        if (lua_gettop(L) != size) Debug::Error("Stack size error.");
    }

    void Interpreter::Pop(int count)
    {
        lua_State* L = State();
        if (count < 0 || count > lua_gettop(L))
            luaL_error(ErrorThread(L), "Cannot pop %d values from a stack of %d.", count, lua_gettop(L));
        lua_settop(L, -count - 1);
    }

    void Interpreter::Remove(int index)
    {
        lua_State* L = State();
        RequireSlot(L, index);
        lua_remove(L, index);
    }

    void Interpreter::PushValue(int index)
    {
        lua_State* L = State();
        RequireReadable(L, index);
        RequireRoom(L, 1);
        lua_pushvalue(L, index);
    }

    void Interpreter::NewTable()
    {
        lua_State* L = State();
        RequireRoom(L, 1);
        lua_newtable(L);
    }

    // Reads and writes of tables may run a script's metamethods; like any
    // script code they run inside the script-call scope.

    // A coroutine's call does its lookup on the calling thread (OtherThread)
    // over copies of the table, key and value, and hands the result back.
    // The values it was given come off the state's stack before the lookup:
    // a metamethod on that thread works on the same stack, and may have
    // taken them or pushed others by the time it returns.

    namespace
    {
        // Copies the table at index and then the top count values of L to
        // T, and takes those values off L.
        void TakeAcross(lua_State* L, int index, int count, lua_State* T)
        {
            RequireRoom(L, 1);
            RequireRoom(T, std::max(count + 1, 2));
            CopyAcross(L, index, T);
            for (int k = count; k > 0; --k) CopyAcross(L, -k, T);
            lua_pop(L, count);
        }

        // A read's result on T, over the table it was read from, goes to L.
        void HandBack(lua_State* T, lua_State* L)
        {
            lua_remove(T, -2);
            lua_xmove(T, L, 1);
        }
    }

    void Interpreter::GetGlobal(const std::string& name)
    {
        lua_State* L = State();
        RequireRoom(L, 1);
        Debug::ScriptCallScope scope;
        lua_State* T = OtherThread(L);
        if (T == nullptr)
        {
            lua_getglobal(L, name.c_str());
            return;
        }
        TakeAcross(L, LUA_GLOBALSINDEX, 0, T);
        lua_getfield(T, -1, name.c_str());
        HandBack(T, L);
    }

    void Interpreter::SetGlobal(const std::string& name)
    {
        lua_State* L = State();
        RequireValues(L, 1);
        Debug::ScriptCallScope scope;
        lua_State* T = OtherThread(L);
        if (T == nullptr)
        {
            lua_setglobal(L, name.c_str());
            return;
        }
        TakeAcross(L, LUA_GLOBALSINDEX, 1, T);
        lua_setfield(T, -2, name.c_str());
        lua_pop(T, 1);
    }

    void Interpreter::GetField(const std::string& name, int index)
    {
        lua_State* L = State();
        RequireReadable(L, index);
        RequireRoom(L, 1);
        Debug::ScriptCallScope scope;
        lua_State* T = OtherThread(L);
        if (T == nullptr)
        {
            lua_getfield(L, index, name.c_str());
            return;
        }
        TakeAcross(L, index, 0, T);
        lua_getfield(T, -1, name.c_str());
        HandBack(T, L);
    }

    void Interpreter::SetField(const std::string& name, int index)
    {
        lua_State* L = State();
        RequireReadable(L, index);
        RequireValues(L, 1);
        Debug::ScriptCallScope scope;
        lua_State* T = OtherThread(L);
        if (T == nullptr)
        {
            lua_setfield(L, index, name.c_str());
            return;
        }
        TakeAcross(L, index, 1, T);
        lua_setfield(T, -2, name.c_str());
        lua_pop(T, 1);
    }

    void Interpreter::GetTable(int index)
    {
        lua_State* L = State();
        RequireReadable(L, index);
        RequireValues(L, 1);
        Debug::ScriptCallScope scope;
        lua_State* T = OtherThread(L);
        if (T == nullptr)
        {
            lua_gettable(L, index);
            return;
        }
        TakeAcross(L, index, 1, T);
        lua_gettable(T, -2);
        HandBack(T, L);
    }

    void Interpreter::SetTable(int index)
    {
        lua_State* L = State();
        RequireReadable(L, index);
        RequireValues(L, 2);
        Debug::ScriptCallScope scope;
        lua_State* T = OtherThread(L);
        if (T == nullptr)
        {
            lua_settable(L, index);
            return;
        }
        TakeAcross(L, index, 2, T);
        lua_settable(T, -3);
        lua_pop(T, 1);
    }

    // ---- Type tests and conversions -------------------------------------------

    namespace
    {
        int TypeAt(int index)
        {
            lua_State* L = State();
            return IsReadable(L, index) ? lua_type(L, index) : LUA_TNONE;
        }
    }

    bool Interpreter::IsBool(int index) { return TypeAt(index) == LUA_TBOOLEAN; }

    bool Interpreter::IsFunction(int index) { return TypeAt(index) == LUA_TFUNCTION; }

    bool Interpreter::IsTable(int index) { return TypeAt(index) == LUA_TTABLE; }

    bool Interpreter::IsNumber(int index)
    {
        lua_State* L = State();
        return IsReadable(L, index) && lua_isnumber(L, index);
    }

    bool Interpreter::IsString(int index)
    {
        lua_State* L = State();
        return IsReadable(L, index) && lua_isstring(L, index);
    }

    bool Interpreter::IsObject(int index)
    {
        lua_State* L = State();
        return IsReadable(L, index) && lua_isuserdata(L, index);
    }

    bool Interpreter::ToBool(int index)
    {
        lua_State* L = State();
        return IsReadable(L, index) && lua_toboolean(L, index);
    }

    float Interpreter::ToNumber(int index)
    {
        if (!IsString(index)) Debug::Error("Lua index " + std::to_string(index) + " is not a string.");
        return float(lua_tonumber(state, index));
    }

    std::string Interpreter::ToString(int index)
    {
        if (!IsString(index)) Debug::Error("Lua index " + std::to_string(index) + " is not a string.");
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        return std::string(text, length);
    }

    Object* Interpreter::ToObject(int index)
    {
        lua_State* L = State();
        if (!IsReadable(L, index) || lua_type(L, index) != LUA_TUSERDATA) return nullptr;
        // Only the binding runtime's blocks hold an object pointer; any other
        // user data (a file handle, a proxy) read as one would be a wild pointer.
        RequireRoom(L, 4);
        if (!IsObjectType(L, index)) return nullptr;
        void* block = lua_touserdata(L, index);
        return block == nullptr ? nullptr : *static_cast<Object**>(block);
    }

    // ---- Pushes ----------------------------------------------------------------

    void Interpreter::PushNull()
    {
        lua_State* L = State();
        RequireRoom(L, 1);
        lua_pushnil(L);
    }

    void Interpreter::PushBool(bool value)
    {
        lua_State* L = State();
        RequireRoom(L, 1);
        lua_pushboolean(L, value);
    }

    void Interpreter::PushFloat(float value)
    {
        lua_State* L = State();
        RequireRoom(L, 1);
        lua_pushnumber(L, value);
    }

    void Interpreter::PushInt(int value)
    {
        lua_State* L = State();
        RequireRoom(L, 1);
        lua_pushnumber(L, Math::Round(float(value)));
    }

    void Interpreter::PushString(const std::string& text)
    {
        lua_State* L = State();
        RequireRoom(L, 1);
        lua_pushstring(L, text.c_str());
    }

    void Interpreter::PushCObject(void* pointer)
    {
        lua_State* L = State();
        RequireRoom(L, 1);
        lua_pushlightuserdata(L, pointer);
    }

    void Interpreter::PushObject(Object* object, bool own)
    {
        lua_State* L = State();
        RequireRoom(L, 2);
        int top = lua_gettop(L);
        if (object != nullptr) object->PushToLua(own);
        // Without the script API nothing is pushed; the caller still gets its value.
        if (lua_gettop(L) != top + 1)
        {
            lua_settop(L, top);
            lua_pushnil(L);
        }
    }

    void Interpreter::PushVec2(const Vec2& value) { PushCopy(value); }
    void Interpreter::PushVec3(const Vec3& value) { PushCopy(value); }
    void Interpreter::PushVec4(const Vec4& value) { PushCopy(value); }
    void Interpreter::PushMat3(const Mat3& value) { PushCopy(value); }
    void Interpreter::PushMat4(const Mat4& value) { PushCopy(value); }
    void Interpreter::PushAABB(const AABB& value) { PushCopy(value); }

    // ---- Protected calls --------------------------------------------------------

    namespace
    {
        // The call is not made: the caller finds the results it asked for,
        // all nil, where the function and its arguments were.
        void RefuseCall(lua_State* L, int nargs, int nresults)
        {
            lua_pop(L, nargs + 1);
            for (int i = 0; i < nresults; ++i) lua_pushnil(L);
            System::Print("Error: Engine calls into scripts cannot nest more than " +
                          NumberToString(Interpreter::MaxCallDepth) + " deep.");
        }
    }

    // Every engine call into a script passes this door, whatever hook or
    // walk dispatched it, and a script may release, re-enter or collect
    // anything. So every caller, and the next hook added, keeps three rules:
    // - it holds, until the call returns, the object whose script runs, that
    //   object's world or GUI, and whatever it reads after the call
    //   (KeepAlive; a script may release any of them);
    // - nothing is deleted while a deferred-deletion section is open: a walk
    //   whose objects scripts may release runs inside a GCSection, and a
    //   script's System:CollectGarbage or stray System:GCResume inside it
    //   cannot free what it protects (System keeps sections apart from
    //   GCSuspend's levels);
    // - a dying object's Delete hook runs before the object starts to come
    //   apart, and nothing the hook does brings it back.
    // Script code also runs where no call is made through here, and the same
    // holds there: between the check of what the engine uses and its use no
    // script code may run, or what is used is held across it.
    // - Finalizers: the collector runs a script's __gc at any allocation while
    //   a script call is open, a binding's push included (its strings and its
    //   box). A push holds the object it pushes until its box knows of it; a
    //   field's getter holds the field's owner; a value living in its own box
    //   is held by keeping that box on the stack, and a box the collector
    //   reaches while engine code holds its value is kept until the value
    //   ends. Sandboxed scripts set no finalizers (no newproxy, sealed class
    //   metatables) and no compiler hooks (no jit.attach).
    // - Table lookups: reading a table's ".c_instance" (or any field) with a
    //   lookup that may run its __index runs script code. The bindings' checks
    //   and field setters read ".c_instance" raw, so a table stands for an
    //   engine object only through the field it holds itself; other engine
    //   code that reads a script's table through lua_getfield checks what it
    //   uses after its last lookup.
    // - A script's object the engine keeps for a later call (a walk's or a
    //   load hook's extra) is held for the walk or the load; a queued event
    //   holds none, and is cleared when its object dies.
    bool Interpreter::Invoke(int nargs, int nresults, int errorfunc)
    {
        lua_State* L = State();
        int top = lua_gettop(L);
        if (nargs < 0 || nargs >= top) luaL_error(ErrorThread(L), "Invalid argument count %d for a call.", nargs);
        if (nresults < LUA_MULTRET) luaL_error(ErrorThread(L), "Invalid result count %d for a call.", nresults);
        int function = top - nargs;
        if (errorfunc != 0)
        {
            // The handler must sit below the called function, or the call would
            // consume it.
            int absolute = errorfunc > 0 ? errorfunc : top + errorfunc + 1;
            if (!IsSlot(L, errorfunc) || absolute >= function) RaiseIndexError(L, errorfunc);
        }
        if (nresults > 0) RequireRoom(L, nresults);
        // Every engine call into a script raises the script-call depth, so
        // this one bound holds for every chain of scripts and engine code
        // that call each other, whichever hooks and loads it runs through.
        if (Debug::GetScriptCallDepth() >= MaxCallDepth)
        {
            RefuseCall(L, nargs, nresults);
            return false;
        }

        const bool outermost = !Debug::InScriptCall();
        Debug::ScriptCallScope scope;
        const uintptr_t stackbase = scriptstackbase;
        if (outermost) scriptstackbase = StackPosition();
        // The library calls this script makes are counted apart from those
        // it runs inside; none of its own outlives it.
        const size_t outerfloor = librarycalls.floor;
        const size_t outercalls = librarycalls.positions.size();
        librarycalls.floor = outercalls;
        if (errorfunc > 0) Debug::Assert(IsFunction(errorfunc), "Error in error function index.");
        // A game without "LuaErrorHandler" pushes nil there; Lua would report
        // its own "error in error handling" and lose the script's message.
        if (errorfunc < 0 && !IsFunction(errorfunc)) errorfunc = 0;
        // The script runs on the state's main thread, whichever thread asked
        // for it: the stack calls of engine code it reaches raise there.
        CallingThread mainthread(nullptr);
        if (outermost) ResumeCollector(L);
        if (lua_pcall(L, nargs, nresults, errorfunc) != 0) HandleError();
        librarycalls.positions.resize(outercalls);
        librarycalls.floor = outerfloor;
        scriptstackbase = stackbase;
        if (outermost) SuspendCollector(L);
        return true;
    }

    int Interpreter::CheckError()
    {
        Debug::Assert(IsFunction(1));
        return -GetStackSize();
    }
}
