#include "core/system.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "core/debug.h"
#include "core/desktopservices.h"
#include "core/numbertostring.h"
#include "core/object.h"
#include "core/shutdownservices.h"
#include "core/string.h"
#include "filesystem/filesystem.h"
#include "math/ivec2.h"

// Present only when a sanitizer's allocator replaces the C library's heap.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace Orvane
{
    std::string System::AppName = "Orvane";
    std::string System::AppPath;
    bool System::IgnoreOpenGLErrors = false;

    namespace
    {
        constexpr int EngineVersion = 440;
        // A settings file is a few lines; anything this large is not one.
        constexpr long MaxSettingsFileSize = 16L * 1024 * 1024;

        struct FileCloser
        {
            void operator()(FILE* file) const { std::fclose(file); }
        };
        typedef std::unique_ptr<FILE, FileCloser> FileHandle;

        struct SystemState
        {
            std::map<std::string, std::string> commandline;
            std::map<std::string, std::string> settings;
            // Settings files that are there but were not loaded: saving over
            // one would leave the user with nothing but the session count.
            std::set<std::string> unloadedsettings;
            // Guards the scripts' file access only: the settings and the log are
            // written with the C library directly, so a sandboxed run keeps both.
            bool sandbox = false;

            std::recursive_mutex printlock;
            bool printenabled = true;
            FileHandle log;
            std::multimap<int, System::HookFunction> hooks;
            System::CallbackFunction callbacks[5] = {};

            // Levels of GCSuspend and of the engine's sections, kept apart so
            // that a script's stray GCResume cannot end a section.
            int gcdepth = 0;
            int sectiondepth = 0;
            std::vector<Object*> pendingdelete;

            std::vector<iVec2> graphicsmodes;
            bool shutdownregistered = false;
            bool shutdowndone = false;
        };

        // Never destroyed: objects and exit handlers may still print or release
        // while the other statics are being torn down.
        SystemState& State()
        {
            static SystemState* state = new SystemState();
            return *state;
        }

        bool Exists(const std::string& path)
        {
            struct stat info;
            return ::stat(path.c_str(), &info) == 0;
        }

        FileHandle OpenLog()
        {
            std::string name = FileSystem::StripAll(System::AppName);
            const std::string suffix = ".debug";
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                name.erase(name.size() - suffix.size());
            System::AppName = name;

            std::string appdata = FileSystem::GetAppDataPath();
            if (appdata.empty()) return nullptr;
            std::string folder = appdata + "/" + name;
            if (!Exists(folder)) ::mkdir(folder.c_str(), 0755);
            std::string path = folder + "/" + name + ".log";
            return FileHandle(std::fopen(path.c_str(), "wb"));
        }

        // What the settings file can hold: a key or value with "=", a line
        // break or a zero byte would come back as other lines.
        bool IsSettingsText(const std::string& text)
        {
            return text.find_first_of(std::string("=\r\n\0", 4)) == std::string::npos;
        }

        std::string Escaped(const std::string& text)
        {
            std::string result;
            for (char c : text)
            {
                if (c == '\r')
                    result += "\\r";
                else if (c == '\n')
                    result += "\\n";
                else if (c == '\0')
                    result += "\\0";
                else
                    result += c;
            }
            return result;
        }

        enum class SettingsRead
        {
            Loaded,
            Missing,
            Refused
        };

        SettingsRead ReadSettingsFile(const std::string& path, std::string& text)
        {
            // Opened without blocking: a named pipe in the file's place must not
            // hold up the start.
            int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (descriptor < 0) return errno == ENOENT || errno == ENOTDIR ? SettingsRead::Missing : SettingsRead::Refused;
            FileHandle file(::fdopen(descriptor, "rb"));
            if (!file)
            {
                ::close(descriptor);
                return SettingsRead::Refused;
            }
            // A folder opens for reading too; only a plain file is a settings file.
            struct stat info;
            if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return SettingsRead::Refused;
            long length = long(std::min<off_t>(info.st_size, off_t(LONG_MAX)));
            if (length > MaxSettingsFileSize)
            {
                System::Print("Error: Settings file \"" + path + "\" is too large.");
                return SettingsRead::Refused;
            }
            text.resize(size_t(length));
            if (length > 0 && std::fread(&text[0], 1, text.size(), file.get()) != text.size()) return SettingsRead::Refused;
            return SettingsRead::Loaded;
        }
    }

    // ---- Properties and settings -------------------------------------------------

    void System::ParseCommandLine(int argc, const char* const* argv)
    {
        if (argv == nullptr) return;
        std::map<std::string, std::string>& commandline = State().commandline;
        std::string pendingkey;
        bool pending = false;
        for (int i = 1; i < argc; ++i)
        {
            if (argv[i] == nullptr) continue;
            std::string argument = argv[i];
            if (pending)
            {
                commandline[pendingkey] = argument;
                pending = false;
                continue;
            }
            if (argument.size() < 2) continue;
            if (argument[0] == '+')
            {
                pendingkey = argument.substr(1);
                pending = true;
            }
            else if (argument[0] == '-')
                commandline[argument.substr(1)] = "1";
        }
    }

    std::string System::GetProperty(const std::string& key, const std::string& defaultvalue)
    {
        const SystemState& state = State();
        auto found = state.commandline.find(key);
        if (found != state.commandline.end()) return found->second;
        found = state.settings.find(key);
        if (found != state.settings.end()) return found->second;
        return defaultvalue;
    }

    void System::SetProperty(const std::string& key, const std::string& value)
    {
        if (!IsSettingsText(key) || !IsSettingsText(value))
        {
            Print("Error: Property \"" + Escaped(key) +
                  "\" was not set: keys and values cannot hold \"=\", line breaks or zero bytes.");
            return;
        }
        // A sandboxed script must not choose what the next start loads or where
        // it connects: those keys persist in the settings file.
        if (GetSandboxMode() && Debug::InScriptCall() && IsStartupProperty(key))
        {
            Print("Error: Property \"" + key + "\" cannot be set in sandbox mode.");
            return;
        }
        SystemState& state = State();
        state.commandline.erase(key);
        if (value.empty())
            state.settings.erase(key);
        else
            state.settings[key] = value;
    }

    bool System::IsStartupProperty(const std::string& key)
    {
        // Compared as the settings reader will see the key again: trimmed, and
        // in any letter case.
        static const char* const keys[] = {"game",         "sandbox",         "stats",        "debuggerhostname",
                                           "debuggerport", "breakpointsfile", "analyticshost"};
        std::string name = String::Lower(String::Trim(key));
        for (const char* startupkey : keys)
            if (name == startupkey) return true;
        return false;
    }

    std::map<std::string, std::string> System::ParseSettings(const std::string& text)
    {
        std::map<std::string, std::string> settings;
        size_t start = 0;
        while (start < text.size())
        {
            size_t end = text.find_first_of(std::string("\r\n\0", 3), start);
            if (end == std::string::npos) end = text.size();
            std::vector<std::string> pieces = String::Split(text.substr(start, end - start), "=");
            if (pieces.size() == 2) settings[String::Trim(pieces[0])] = String::Trim(pieces[1]);
            start = end + 1;
            // A carriage return and a line feed end one line together.
            if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
        }
        return settings;
    }

    bool System::LoadSettings(const std::string& path)
    {
        std::string text;
        SettingsRead read = ReadSettingsFile(path, text);
        if (read == SettingsRead::Refused) State().unloadedsettings.insert(path);
        if (read != SettingsRead::Loaded) return false;
        State().unloadedsettings.erase(path);
        for (auto& entry : ParseSettings(text)) State().settings[entry.first] = std::move(entry.second);
        return true;
    }

    bool System::SaveSettings(const std::string& path)
    {
        long long session = (long long)String::Int(GetProperty("session_number", "0")) + 1;
        SetProperty("session_number", std::to_string(session));

        if (State().unloadedsettings.count(path) != 0)
        {
            Print("Error: Settings file \"" + path + "\" was not loaded, so it is not overwritten.");
            return false;
        }
        FileHandle file(std::fopen(path.c_str(), "wb"));
        if (!file) return false;
        bool written = true;
        for (const auto& entry : State().settings)
        {
            if (entry.second.empty()) continue;
            if (!IsSettingsText(entry.first) || !IsSettingsText(entry.second))
            {
                Print("Error: Property \"" + Escaped(entry.first) + "\" cannot be saved.");
                continue;
            }
            std::string line = entry.first + "=" + entry.second + "\r\n";
            if (std::fwrite(line.data(), 1, line.size(), file.get()) != line.size()) written = false;
        }
        // A full disk shows up at the flush; the file is then not what was asked.
        if (std::fclose(file.release()) != 0) written = false;
        return written;
    }

    int System::GetVersion() { return EngineVersion; }

    void System::SetSandboxMode(bool mode) { State().sandbox = mode; }

    bool System::GetSandboxMode() { return State().sandbox; }

    // ---- Printing and hooks ------------------------------------------------------

    void System::Print(const std::string& text)
    {
        SystemState& state = State();
        std::lock_guard<std::recursive_mutex> lock(state.printlock);
        if (!state.printenabled) return;
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        if (!state.log) state.log = OpenLog();
        if (state.log)
        {
            std::fwrite(text.data(), 1, text.size(), state.log.get());
            std::fwrite("\r\n", 1, 2, state.log.get());
            // Flushed per line so that a fatal error's last lines reach the file.
            std::fflush(state.log.get());
        }
        CallHooks(PrintHook, text);
    }

    void System::Print(const char* text) { Print(std::string(text == nullptr ? "0x00000000" : text)); }

    void System::Print(Object* object)
    {
        if (object == nullptr)
        {
            Print(std::string("0x00000000"));
            return;
        }
        Print(object->ToString());
    }

    void System::Print(Object& object) { Print(object.ToString()); }

    void System::Print(int value) { Print(NumberToString(value)); }

    void System::Print(long value) { Print(NumberToString(value)); }

    void System::Print(float value) { Print(NumberToString(double(value))); }

    void System::Print(double value) { Print(NumberToString(value)); }

    void System::Print(bool value)
    {
        std::fputs(value ? "true\n" : "false\n", stdout);
        std::fflush(stdout);
    }

    void System::SetPrintEnabled(bool enabled) { State().printenabled = enabled; }

    bool System::GetPrintEnabled() { return State().printenabled; }

    void System::AddHook(int id, HookFunction function)
    {
        // A null hook would only crash whoever fires the id.
        if (function == nullptr) return;
        State().hooks.insert(std::make_pair(id, function));
    }

    void System::RemoveHook(int id, HookFunction function)
    {
        auto& hooks = State().hooks;
        auto range = hooks.equal_range(id);
        for (auto it = range.first; it != range.second; ++it)
        {
            if (it->second != function) continue;
            hooks.erase(it);
            return;
        }
    }

    std::vector<System::HookFunction> System::GetHooks(int id)
    {
        std::vector<HookFunction> functions;
        auto range = State().hooks.equal_range(id);
        for (auto it = range.first; it != range.second; ++it) functions.push_back(it->second);
        return functions;
    }

    // Hooks may reach scripts (events do): the rules for every engine call
    // into a script, written at Interpreter::Invoke, hold for what a hook
    // gets and for what its caller reads afterwards.
    void System::CallHooks(int id, void* argument)
    {
        // A copy: a hook may add or remove hooks while they run.
        for (HookFunction function : GetHooks(id)) function(argument);
    }

    void System::CallHooks(int id, const std::string& text)
    {
        std::vector<HookFunction> functions = GetHooks(id);
        if (functions.empty()) return;
        std::vector<char> copy(text.begin(), text.end());
        copy.push_back('\0');
        for (HookFunction function : functions) function(copy.data());
    }

    void System::SetCallback(int type, CallbackFunction function)
    {
        if (type < 1 || type > 4) return;
        State().callbacks[type] = function;
    }

    System::CallbackFunction System::GetCallback(int type)
    {
        if (type < 1 || type > 4) return nullptr;
        return State().callbacks[type];
    }

    // ---- Deferred deletion -------------------------------------------------------

    void System::GCSuspend() { ++State().gcdepth; }

    void System::GCResume()
    {
        SystemState& state = State();
        if (state.gcdepth == 0) Debug::Error("System garbage collection depth error.");
        --state.gcdepth;
        if (!GCSuspended()) CollectGarbage();
    }

    void System::OpenGCSection() { ++State().sectiondepth; }

    void System::CloseGCSection()
    {
        SystemState& state = State();
        if (state.sectiondepth == 0) Debug::Error("System garbage collection depth error.");
        --state.sectiondepth;
        if (!GCSuspended()) CollectGarbage();
    }

    bool System::InGCSection() { return State().sectiondepth > 0; }

    void System::CollectGarbage()
    {
        // A section protects what was released during its walk or call until
        // it closes, whoever asks for a collection meanwhile (a script's
        // System:CollectGarbage from a hook): its close collects instead.
        if (InGCSection()) return;
        std::vector<Object*>& pending = State().pendingdelete;
        // Destructors may queue more objects (or close a nested section that
        // collects too), so the length is read afresh and each entry is taken
        // out before its object dies.
        for (size_t i = 0; i < pending.size(); ++i)
        {
            Object* object = pending[i];
            if (object == nullptr) continue;
            pending[i] = nullptr;
            delete object;
        }
        pending.clear();
    }

    bool System::GCSuspended()
    {
        const SystemState& state = State();
        return state.gcdepth > 0 || state.sectiondepth > 0;
    }

    void System::QueueDelete(Object* object) { State().pendingdelete.push_back(object); }

    // ---- Desktop, memory and shut-down -------------------------------------------

    int System::CountGraphicsModes()
    {
        std::set<std::pair<int, int>> sizes;
        DesktopServices* desktop = DesktopServices::GetCurrent();
        if (desktop != nullptr)
        {
            for (const DesktopServices::DisplayMode& mode : desktop->GetDisplayModes())
            {
                if (mode.bitsperpixel != 32 || mode.height >= mode.width) continue;
                sizes.insert(std::make_pair(mode.width, mode.height));
            }
        }
        std::vector<iVec2>& modes = State().graphicsmodes;
        modes.clear();
        for (const auto& size : sizes) modes.push_back(iVec2(size.first, size.second));
        return int(modes.size());
    }

    iVec2 System::GetGraphicsMode(int index)
    {
        const std::vector<iVec2>& modes = State().graphicsmodes;
        if (index < 0 || size_t(index) >= modes.size()) return iVec2(0, 0);
        return modes[size_t(index)];
    }

    long System::GetMemoryUsage()
    {
        if (__sanitizer_get_current_allocated_bytes != nullptr)
            return long(std::min<size_t>(__sanitizer_get_current_allocated_bytes(), size_t(LONG_MAX)));
        struct mallinfo2 info = mallinfo2();
        return long(std::min<size_t>(info.uordblks + info.hblkhd, size_t(LONG_MAX)));
    }

    std::string System::GetPlatformName() { return "Linux"; }

    bool System::SetClipboardText(const std::string& text)
    {
        DesktopServices* desktop = DesktopServices::GetCurrent();
        return desktop != nullptr && desktop->SetClipboardText(text);
    }

    void System::MessageBox(const std::string& text)
    {
        DesktopServices* desktop = DesktopServices::GetCurrent();
        if (desktop != nullptr && desktop->ShowMessageBox(text)) return;
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }

    bool System::PeekEvent()
    {
        DesktopServices* desktop = DesktopServices::GetCurrent();
        return desktop != nullptr && desktop->PeekEvent();
    }

    void System::Initialize()
    {
        SystemState& state = State();
        if (state.shutdownregistered) return;
        state.shutdownregistered = true;
        std::atexit([] { System::Shutdown(); });
    }

    void System::Shutdown()
    {
        SystemState& state = State();
        if (state.shutdowndone) return;
        state.shutdowndone = true;
        ShutdownServices::Run();
    }
}
