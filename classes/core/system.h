#pragma once

#include <map>
#include <string>
#include <vector>

namespace Orvane
{
    class Object;
    class iVec2;

    // Static system services: properties and settings, printing and the log,
    // system hooks, deferred-deletion sections, display modes, memory and the
    // exit handler of the optional services.
    class System
    {
    public:
        // Every system hook is stored as this type; the hook id fixes the real
        // signature, and the code that fires an id casts back to it:
        //   1 print, 100 error: void(*)(char* text)
        //   5 navigation tile update: void(*)()
        //   102 event emission: void(*)(int, Object*, int, int, int, int, int, int)
        typedef void (*HookFunction)(void*);
        // Callback slots, likewise untyped: type 2 void(*)(char* text),
        // type 4 char*(*)(char* path) (the material for a texture).
        typedef void (*CallbackFunction)();

        static constexpr int PrintHook = 1;
        static constexpr int NavTileHook = 5;
        static constexpr int ErrorHook = 100;
        static constexpr int EventHook = 102;

        static constexpr int ErrorCallback = 2;
        static constexpr int MaterialForTextureCallback = 4;

        // Application name and folder; scripts read and write both.
        static std::string AppName;
        static std::string AppPath;
        // When true, graphics errors are printed instead of being fatal.
        static bool IgnoreOpenGLErrors;

        // Properties: the command line wins over the settings file, which wins
        // over the caller's default.
        static void ParseCommandLine(int argc, const char* const* argv);
        static std::string GetProperty(const std::string& key, const std::string& defaultvalue = "");
        // Inside a sandboxed script call the start-up keys are refused.
        static void SetProperty(const std::string& key, const std::string& value);
        // The keys read at start-up ("game", "sandbox", "stats", the debugger's)
        // and the analytics service's address: where the program connects.
        static bool IsStartupProperty(const std::string& key);
        static bool LoadSettings(const std::string& path);
        // Refuses a file that was there but could not be loaded (too large,
        // not a plain file, unreadable): the user's settings are kept.
        static bool SaveSettings(const std::string& path);
        // The properties that settings-file text holds, as LoadSettings reads
        // them (a later line with the same key wins).
        static std::map<std::string, std::string> ParseSettings(const std::string& text);
        static int GetVersion();

        // While sandboxed, the file system refuses writes and the interpreter
        // opens fewer libraries. The settings and the log are written anyway.
        static void SetSandboxMode(bool mode);
        static bool GetSandboxMode();

        static void Print(const std::string& text);
        static void Print(const char* text);
        static void Print(Object* object);
        static void Print(Object& object);
        static void Print(int value);
        static void Print(long value);
        static void Print(float value);
        static void Print(double value);
        static void Print(bool value);
        static void SetPrintEnabled(bool enabled);
        static bool GetPrintEnabled();

        static void AddHook(int id, HookFunction function);
        static void RemoveHook(int id, HookFunction function);
        // The functions under one id, in the order they were added.
        static std::vector<HookFunction> GetHooks(int id);
        // Calls every hook of the id with the one argument.
        static void CallHooks(int id, void* argument);
        // Calls every hook of the id with a zero-terminated copy of the text,
        // freed after the last hook returned.
        static void CallHooks(int id, const std::string& text);
        static void SetCallback(int type, CallbackFunction function);
        static CallbackFunction GetCallback(int type);

        // Deferred deletion: objects released to zero while a level is held
        // die when the last level is let go. Two kinds of level count: the
        // engine's sections (GCSection), which protect a walk or a call whose
        // objects a script may release, and GCSuspend's, which scripts open
        // and close as they please. A collection asked for while a section is
        // open deletes nothing (the section's close does it), and GCResume
        // only leaves GCSuspend's levels, never a section.
        static void GCSuspend();
        static void GCResume();
        static void CollectGarbage();
        static bool GCSuspended();
        static void QueueDelete(Object* object);
        // The engine's sections; GCSection pairs them.
        static void OpenGCSection();
        static void CloseGCSection();
        static bool InGCSection();

        static int CountGraphicsModes();
        static iVec2 GetGraphicsMode(int index);
        static long GetMemoryUsage();
        static std::string GetPlatformName();
        static bool SetClipboardText(const std::string& text);
        static void MessageBox(const std::string& text);
        static bool PeekEvent();

        // Registers Shutdown to run at process exit, once per process.
        static void Initialize();
        static void Shutdown();
    };
}
