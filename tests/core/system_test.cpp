/*
 * Checks the process-wide side of System: properties and settings files, the log, hooks and
 * callbacks, desktop access and the steps run at exit. A test that needs this state untouched runs
 * its body through RunFresh in a child process, which reports by exit code and stderr. The others
 * share one process and take back what they set, so that tests after them find no leftover
 * property, hook or desktop. Files go into temporary folders made for the test at hand.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/desktopservices.h"
#include "core/object.h"
#include "core/shutdownservices.h"
#include "core/system.h"
#include "math/ivec2.h"
#include "support/filebytes.h"

using namespace Orvane;

namespace
{
    // Removed at the normal end of the process that made them (test children
    // included: they leave through exit).
    struct TempDirs
    {
        std::vector<std::string> paths;
        ~TempDirs()
        {
            // With an error code, remove_all reports a file system error instead of throwing. An
            // exception that left this destructor would end the process through terminate.
            std::error_code ignored;
            for (const std::string& path : paths) std::filesystem::remove_all(path, ignored);
        }
    };

    std::string MakeTempDir()
    {
        // Built on the first call and destroyed when the process leaves through exit or the end of
        // main; an abort skips it.
        static TempDirs made;
        std::string pattern = testing::TempDir() + "orvane_system_XXXXXX";
        // mkdtemp writes the chosen name over the six X's, so it needs a writable buffer that ends
        // in a zero byte. On failure the caller gets an empty string and has to check for it.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) return "";
        made.paths.push_back(buffer.data());
        return buffer.data();
    }

    // Properties, the log and the exit handler are process-wide; tests that
    // need them fresh run in a child process of their own. The body returns
    // what went wrong, or nothing.
    template <typename Body>
    void RunFresh(Body body)
    {
        // A gtest expectation that fails inside the child does not count in the parent, which is
        // why a body returns its failure as text. An empty text becomes exit code 0, any other
        // becomes 1 after it is written to stderr, and gtest shows that output when the code is
        // not the expected one.
        EXPECT_EXIT(
            {
                std::string failure = body();
                if (!failure.empty()) std::fprintf(stderr, "FAILED: %s\n", failure.c_str());
                std::fflush(stderr);
                std::exit(failure.empty() ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }

    // Turns a check into the form RunFresh wants, where empty means success. The text is built by
    // the caller even when the condition holds.
    std::string Expect(bool condition, const std::string& what) { return condition ? "" : what; }

    // Parses a command line given as its arguments after the program name.
    void ParseArguments(std::vector<const char*> arguments)
    {
        arguments.insert(arguments.begin(), "orvane");
        System::ParseCommandLine(int(arguments.size()), arguments.data());
    }

    void ForgetProperties(const std::vector<std::string>& keys)
    {
        // An empty value removes the property, so a later lookup falls back to its default.
        for (const std::string& key : keys) System::SetProperty(key, "");
    }
}

TEST(System, CommandLineForms)
{
    // "+" takes the next word as its value, even one that starts with a dash: "key" becomes "-x"
    // and no flag "x" is set. "-" sets "1" and takes no value, which leaves the word after
    // "-sandbox" without effect. A bare "-" or "+" sets nothing under an empty name, and a "+name"
    // with no word after it stays unset. Of two values for "twice" the later wins, and names are
    // compared with their case.
    ParseArguments({"+game", "a.zip", "-sandbox", "x", "+key", "-x", "-", "+", "+twice", "1", "+twice", "2",
                    "+debuggerport"});
    EXPECT_EQ(System::GetProperty("game"), "a.zip");
    EXPECT_EQ(System::GetProperty("sandbox"), "1");
    EXPECT_EQ(System::GetProperty("key"), "-x");
    EXPECT_EQ(System::GetProperty("twice"), "2");
    EXPECT_EQ(System::GetProperty("x", "absent"), "absent");
    EXPECT_EQ(System::GetProperty("", "absent"), "absent");
    EXPECT_EQ(System::GetProperty("debuggerport", "absent"), "absent");
    EXPECT_EQ(System::GetProperty("Sandbox", "absent"), "absent");
    ForgetProperties({"game", "sandbox", "key", "twice"});
}

TEST(System, CommandLineOverSettingsOverDefault)
{
    std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    WriteBytes(dir + "/app.cfg", "layered=file\r\nuserid=fromfile\r\n");
    ASSERT_TRUE(System::LoadSettings(dir + "/app.cfg"));
    EXPECT_EQ(System::GetProperty("layered", "default"), "file");
    ParseArguments({"+layered", "command", "+userid", ""});
    EXPECT_EQ(System::GetProperty("layered", "default"), "command");
    // An empty command-line value still hides the file's value...
    EXPECT_EQ(System::GetProperty("userid", "default"), "");
    // ...until SetProperty drops the command-line entry.
    System::SetProperty("userid", "set");
    EXPECT_EQ(System::GetProperty("userid"), "set");
    // Clears both layers: neither "command" nor the "file" beneath it comes back.
    System::SetProperty("layered", "");
    EXPECT_EQ(System::GetProperty("layered", "default"), "default");
    ForgetProperties({"userid"});
}

TEST(System, LoadRefusesWhatIsNoSettingsFile)
{
    std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    std::string huge = dir + "/huge.cfg";
    WriteBytes(huge, "");
    // Gives the file a size of 64 MiB without writing that much data.
    ASSERT_EQ(truncate(huge.c_str(), 64L << 20), 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(System::LoadSettings(dir));
    EXPECT_FALSE(System::LoadSettings(dir + "/absent.cfg"));
    EXPECT_FALSE(System::LoadSettings(huge));
    std::string out = testing::internal::GetCapturedStdout();
    // The folder and the absent file are refused without a line; only the size limit is reported.
    EXPECT_EQ(out, "Error: Settings file \"" + huge + "\" is too large.\n");
}

TEST(System, SettingsLinesAsTheyAreRead)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::map<std::string, std::string> expected;
    };
    // Whether a value is missing is judged before the blanks are trimmed: "flag=" is skipped,
    // while "k= \t" is kept with an empty value. A second "=" makes a line malformed, so "a=b=c"
    // is dropped. LF CR gives an empty line in between, which is skipped as well. The text with
    // the zero byte is given its length, 5 + 1 + 5 = 11, because a plain literal would end at that
    // byte.
    std::vector<Case> cases = {
        {"blanks trimmed, malformed skipped", " volume = 0.5 \na=b=c\nflag=\nnothing\n", {{"volume", "0.5"}}},
        {"every line ending", "k1=v1\r\nk2=v2\rk3=v3\nk4=v4",
         {{"k1", "v1"}, {"k2", "v2"}, {"k3", "v3"}, {"k4", "v4"}}},
        {"LF CR is two line ends", "k1=v1\n\rk2=v2\n", {{"k1", "v1"}, {"k2", "v2"}}},
        {"a zero byte ends a line", std::string("k1=v1\0k2=v2", 11), {{"k1", "v1"}, {"k2", "v2"}}},
        {"empty key", "=value\n", {{"", "value"}}},
        {"later line wins", "k=1\nk=2\n", {{"k", "2"}}},
        {"blank value kept as empty", "k= \t\n", {{"k", ""}}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(System::ParseSettings(c.text), c.expected);
    }
}

TEST(System, SaveWritesSortedCrlfLinesAndCountsSessions)
{
    RunFresh([] {
        std::string dir = MakeTempDir();
        std::string path = dir + "/Game.cfg";
        WriteBytes(path, "session_number=41\r\nc=gone\r\n");
        // The literal is wrapped because a lambda without a declared return type must return one
        // type throughout; a bare literal would be a const char* next to the std::string returns
        // below.
        if (!System::LoadSettings(path)) return std::string("load failed");
        System::SetProperty("b", "2");
        System::SetProperty("a", "1");
        // Takes back a property that came from the file, so the save must leave its line out.
        System::SetProperty("c", "");
        // Command-line properties belong to one run: this flag must not show up in the saved text.
        ParseArguments({"-fromcommandline"});
        if (!System::SaveSettings(path)) return std::string("save failed");
        std::string saved = ReadBytes(path);
        // Keys come out sorted, whatever order they were set in, and the counter has gone from the
        // loaded 41 to 42.
        std::string failure = Expect(saved == "a=1\r\nb=2\r\nsession_number=42\r\n", "saved: " + saved);
        if (!failure.empty()) return failure;

        // Round trip: what was saved reads back, and the next save counts on.
        if (!System::LoadSettings(path)) return std::string("reload failed");
        if (!System::SaveSettings(path)) return std::string("second save failed");
        saved = ReadBytes(path);
        failure = Expect(saved == "a=1\r\nb=2\r\nsession_number=43\r\n", "resaved: " + saved);
        if (!failure.empty()) return failure;

        // A save that cannot create its file still counts the session.
        if (System::SaveSettings(dir + "/missing/Game.cfg")) return std::string("save into a missing folder");
        // The two saves above made it 42 and 43; the failed one makes it 44.
        failure = Expect(System::GetProperty("session_number") == "44", "counter " + System::GetProperty("session_number"));
        if (!failure.empty()) return failure;
        return Expect(!System::LoadSettings(dir + "/absent.cfg"), "absent file loaded");
    });
}

TEST(System, SettingsCannotCarryLineBreaksOrSeparators)
{
    RunFresh([] {
        std::string dir = MakeTempDir();
        std::string path = dir + "/Game.cfg";
        struct Case
        {
            std::string key;
            std::string value;
        };
        // Each row would come back from a file as something else. A line break or zero byte ends a
        // line when settings are parsed, so "v\r\ninjected=1" would return as two properties, and
        // a second "=" makes the parser drop the line. Keys are held to the same rule as values.
        const std::vector<Case> cases = {
            {"k", "v\r\ninjected=1"}, {"k", "v\ninjected=1"}, {"k", "v\rinjected=1"}, {"k", std::string("v\0x", 3)},
            {"k", "a=b"}, {"injected=1\r\nk", "v"}, {"k=x", "v"}, {std::string("k\0", 2), "v"},
        };
        for (const Case& c : cases)
        {
            testing::internal::CaptureStdout();
            System::SetProperty(c.key, c.value);
            std::string out = testing::internal::GetCapturedStdout();
            if (out.rfind("Error: ", 0) != 0) return "no error line for a bad property: " + out;
            // The error line itself must not carry the line break along.
            if (out.find('\n') != out.size() - 1) return "error line split: " + out;
        }
        // A refused value leaves the earlier one in place.
        System::SetProperty("k", "good");
        System::SetProperty("k", "bad\nvalue");
        if (!System::SaveSettings(path)) return std::string("save failed");
        std::string saved = ReadBytes(path);
        // With no counter loaded, the first save writes 1.
        return Expect(saved == "k=good\r\nsession_number=1\r\n", "saved: " + saved);
    });
}

TEST(System, SettingsThatFailedToLoadAreNeverOverwritten)
{
    RunFresh([] {
        std::string dir = MakeTempDir();
        std::string huge = dir + "/Huge.cfg";
        WriteBytes(huge, "volume=3\r\n");
        // Grows the file far past the size limit while its first line stays real settings, so that
        // an overwrite can be noticed afterwards.
        if (truncate(huge.c_str(), 64L << 20) != 0) return std::string("no large file");
        testing::internal::CaptureStdout();
        bool loaded = System::LoadSettings(huge);
        // The failed load is what must block this save: the file itself could be written without
        // trouble.
        bool saved = System::SaveSettings(huge);
        std::string out = testing::internal::GetCapturedStdout();
        if (loaded || saved) return std::string("a settings file too large to load was saved over");
        // Both checks are needed: the size shows a file that was replaced, the first 10 bytes show
        // one that was written into.
        if (std::filesystem::file_size(huge) != std::uintmax_t(64L << 20) || ReadBytes(huge).compare(0, 10, "volume=3\r\n") != 0)
            return std::string("the large settings file changed");
        if (out.find("Error: Settings file \"" + huge + "\" was not loaded") == std::string::npos) return "no error line: " + out;

        // A file nobody may read (root reads everything, so only others see it).
        std::string locked = dir + "/Locked.cfg";
        WriteBytes(locked, "volume=3\r\n");
        // Write permission without read permission: loading fails, yet a save could open the file,
        // so only the rule under test keeps the contents.
        chmod(locked.c_str(), 0200);
        if (geteuid() != 0 && (System::LoadSettings(locked) || System::SaveSettings(locked)))
            return std::string("an unreadable settings file was saved over");
        // Readable again, so that the check below can look inside.
        chmod(locked.c_str(), 0600);
        if (ReadBytes(locked) != "volume=3\r\n") return "locked settings now " + ReadBytes(locked);

        // A missing file is a first run: it is written.
        std::string fresh = dir + "/Fresh.cfg";
        // The order matters: the load has to fail on this path first, to show that a missing file
        // does not block the save as an unreadable one does.
        if (System::LoadSettings(fresh) || !System::SaveSettings(fresh)) return std::string("a first run saved nothing");
        // Only the key is checked, since the counter is shared with the saves tried above.
        return Expect(ReadBytes(fresh).find("session_number=") == 0, "fresh " + ReadBytes(fresh));
    });
}

TEST(System, SandboxStillReadsAndWritesSettings)
{
    RunFresh([] {
        std::string path = MakeTempDir() + "/Game.cfg";
        System::SetSandboxMode(true);
        System::SetProperty("volume", "3");
        bool saved = System::SaveSettings(path);
        bool loaded = System::LoadSettings(path);
        // Sandbox mode must neither block the two calls above nor be switched off by them.
        if (!System::GetSandboxMode()) return std::string("sandbox flag not restored");
        return Expect(saved && loaded && ReadBytes(path) == "session_number=1\r\nvolume=3\r\n", "sandboxed settings");
    });
}

TEST(System, LogFileUnderTheDataFolderStartsAfreshEachRun)
{
    RunFresh([] {
        std::string dir = MakeTempDir();
        // Points the data folder at the temporary one before the first Print, so the log of this
        // run lands there.
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        // Made by hand just to hold the old log; the next test leaves the folder to System.
        mkdir((dir + "/Game").c_str(), 0755);
        WriteBytes(dir + "/Game/Game.log", "earlier run\r\n");
        // By the time it is checked, the name has lost its folders and everything from the first
        // dot on. The "Game" that remains names both the log's folder and the log.
        System::AppName = "/opt/games/Game.debug.bin";
        testing::internal::CaptureStdout();
        System::Print("first");
        System::Print(std::string("second"));
        std::string out = testing::internal::GetCapturedStdout();
        if (System::AppName != "Game") return "name " + System::AppName;
        if (out != "first\nsecond\n") return "stdout " + out;
        std::string log = ReadBytes(dir + "/Game/Game.log");
        // The earlier text is gone, so the log is started over and not appended to. Its lines end
        // in CR LF, while stdout gets a plain LF.
        return Expect(log == "first\r\nsecond\r\n", "log " + log);
    });
}

TEST(System, LogThatCannotBeCreatedIsRetriedAtTheNextPrint)
{
    RunFresh([] {
        std::string dir = MakeTempDir();
        WriteBytes(dir + "/file", "");
        // A data folder below a plain file can never be created.
        std::string blocked = dir + "/file/data";
        // A path that runs through a plain file fails for root as well, which a permission bit
        // would not ensure.
        setenv("XDG_DATA_HOME", blocked.c_str(), 1);
        System::AppName = "Game";
        testing::internal::CaptureStdout();
        System::Print("lost from the log");
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        // The folder "Game" does not exist under this path yet, so this call has to create it as
        // well as the log.
        System::Print("kept");
        std::string out = testing::internal::GetCapturedStdout();
        if (out != "lost from the log\nkept\n") return "stdout " + out;
        std::string log = ReadBytes(dir + "/Game/Game.log");
        // The line printed while there was no log is not made up for later.
        return Expect(log == "kept\r\n", "log " + log);
    });
}

namespace
{
    std::vector<std::string> printlog;

    void HookA(void* text) { printlog.push_back(std::string("A:") + static_cast<char*>(text)); }
    void HookB(void* text) { printlog.push_back(std::string("B:") + static_cast<char*>(text)); }
}

TEST(System, PrintHooksAndOverloads)
{
    printlog.clear();
    System::AddHook(System::PrintHook, HookA);
    System::AddHook(System::PrintHook, HookB);
    // The same hook twice is two entries, so "x" is logged as A, B, A.
    System::AddHook(System::PrintHook, HookA);
    Object object;
    testing::internal::CaptureStdout();
    System::Print("x");
    // Drops the first of the two A entries and leaves B, A, the order in which the later lines are
    // logged.
    System::RemoveHook(System::PrintHook, HookA);
    // A null text and a null object both print as the null address instead of being followed.
    System::Print(static_cast<const char*>(nullptr));
    System::Print(static_cast<Object*>(nullptr));
    System::Print(object);
    System::Print(7);
    System::Print(0.5f);
    System::RemoveHook(System::PrintHook, HookA);
    System::RemoveHook(System::PrintHook, HookB);
    // The switch holds back "hidden", but the expected output still ends in "true": the bool
    // overload writes regardless of it.
    System::SetPrintEnabled(false);
    System::Print("hidden");
    System::Print(true);
    System::SetPrintEnabled(true);
    std::string out = testing::internal::GetCapturedStdout();

    std::string address = Object::GetAddress(&object);
    EXPECT_EQ(out, "x\n0x00000000\n0x00000000\n" + address + "\n7\n0.5\ntrue\n");
    EXPECT_EQ(printlog, std::vector<std::string>({"A:x", "B:x", "A:x", "B:0x00000000", "A:0x00000000",
                                                  "B:0x00000000", "A:0x00000000", "B:" + address, "A:" + address,
                                                  "B:7", "A:7", "B:0.5", "A:0.5"}));
}

namespace
{
    int noargumentcalls = 0;
    void NavTileHook() { ++noargumentcalls; }
    void UnusedCallback() {}
}

TEST(System, HooksAndCallbacksByIdAndType)
{
    System::AddHook(System::NavTileHook, reinterpret_cast<System::HookFunction>(NavTileHook));
    System::AddHook(System::NavTileHook, nullptr);
    ASSERT_EQ(System::GetHooks(System::NavTileHook).size(), 1u);
    // The hook takes no argument and is stored under the common hook type. It has to be cast back
    // to its real type before the call, as calling a function through another type is undefined.
    for (System::HookFunction hook : System::GetHooks(System::NavTileHook)) reinterpret_cast<void (*)()>(hook)();
    EXPECT_EQ(noargumentcalls, 1);
    System::RemoveHook(System::NavTileHook, reinterpret_cast<System::HookFunction>(NavTileHook));
    EXPECT_TRUE(System::GetHooks(System::NavTileHook).empty());

    // These ids name no callback: setting one does nothing, and asking for it gives null, not an
    // access outside the table.
    for (int type : {0, 5, -1}) System::SetCallback(type, UnusedCallback);
    for (int type : {0, 5, -1}) EXPECT_EQ(System::GetCallback(type), nullptr);
    System::SetCallback(System::MaterialForTextureCallback, UnusedCallback);
    EXPECT_EQ(System::GetCallback(System::MaterialForTextureCallback), UnusedCallback);
    // Puts the slot back to empty for the tests that follow in this process.
    System::SetCallback(System::MaterialForTextureCallback, nullptr);
}

TEST(System, ResumeWithoutSuspendIsFatal)
{
    EXPECT_DEATH(System::GCResume(), "System garbage collection depth error\\.");
}

namespace
{
    class FakeDesktop : public DesktopServices
    {
    public:
        std::vector<DisplayMode> modes;
        std::string clipboard;

        std::vector<DisplayMode> GetDisplayModes() override { return modes; }
        bool SetClipboardText(const std::string& text) override
        {
            clipboard = text;
            return true;
        }
        bool ShowMessageBox(const std::string&) override { return false; }
        bool PeekEvent() override { return true; }
    };
}

TEST(System, GraphicsModesAreLandscape32BitSizesInOrder)
{
    // With no desktop installed there are no modes, and the call still has to work.
    EXPECT_EQ(System::CountGraphicsModes(), 0);
    FakeDesktop desktop;
    // The repeated 1920 x 1080 counts once. 1080 x 1920 is upright, 1024 x 1024 is square and 800
    // x 600 has 16 bits, so those three are dropped. The remaining three come out by width, then
    // by height: 1280 x 720, 1280 x 1024, 1920 x 1080.
    desktop.modes = {{1920, 1080, 32}, {1920, 1080, 32}, {1080, 1920, 32}, {800, 600, 16},
                     {1024, 1024, 32}, {1280, 720, 32}, {1280, 1024, 32}};
    DesktopServices::SetCurrent(&desktop);
    int count = System::CountGraphicsModes();
    EXPECT_TRUE(System::SetClipboardText("copied"));
    EXPECT_TRUE(System::PeekEvent());
    // Detached before the ASSERT, which may leave the test early while the desktop is a local
    // object.
    DesktopServices::SetCurrent(nullptr);

    ASSERT_EQ(count, 3);
    // The desktop is already detached, so these sizes come from what CountGraphicsModes stored;
    // the count has to come first. An index outside the list gives a zero size.
    EXPECT_EQ(System::GetGraphicsMode(0), iVec2(1280, 720));
    EXPECT_EQ(System::GetGraphicsMode(1), iVec2(1280, 1024));
    EXPECT_EQ(System::GetGraphicsMode(2), iVec2(1920, 1080));
    EXPECT_EQ(System::GetGraphicsMode(-1), iVec2(0, 0));
    EXPECT_EQ(System::GetGraphicsMode(count), iVec2(0, 0));
    EXPECT_EQ(desktop.clipboard, "copied");
}

TEST(System, WithoutADesktopNothingIsThere)
{
    EXPECT_FALSE(System::SetClipboardText("text"));
    EXPECT_FALSE(System::PeekEvent());
    testing::internal::CaptureStderr();
    System::MessageBox("Something happened.");
    // Without a desktop the message goes to stderr, so it is not lost.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Something happened.\n");
    EXPECT_EQ(System::GetPlatformName(), "Linux");
    EXPECT_EQ(System::GetVersion(), 440);
}

TEST(System, MemoryUsageFollowsAllocations)
{
    long before = System::GetMemoryUsage();
    // Filling the 8 MiB touches its pages; memory that is merely reserved need not show up as
    // used.
    std::vector<char>* block = new std::vector<char>(8 << 20, 1);
    long during = System::GetMemoryUsage();
    delete block;
    EXPECT_GE(during - before, long(8 << 20));
}

namespace
{
    void StepVR() { std::fputs("vr\n", stderr); }
    void StepGraphics() { std::fputs("graphics\n", stderr); }
    void StepSound() { std::fputs("sound\n", stderr); }
    void StepAnalytics() { std::fputs("analytics\n", stderr); }
    void StepSteam() { std::fputs("steam\n", stderr); }
}

TEST(System, ShutdownRunsEachServiceOnceAtExitInOrder)
{
    // The steps are installed in exactly the reverse of the expected order, so the order seen
    // comes from the shutdown itself. Initialize is called twice but must arrange for one run
    // only: the pattern is anchored at both ends, so a second round of lines would not match.
    EXPECT_EXIT(
        {
            ShutdownServices::SetStep(ShutdownServices::ShutdownSteam, StepSteam);
            ShutdownServices::SetStep(ShutdownServices::DisableAnalytics, StepAnalytics);
            ShutdownServices::SetStep(ShutdownServices::ReleaseSound, StepSound);
            ShutdownServices::SetStep(ShutdownServices::ReleaseGraphics, StepGraphics);
            ShutdownServices::SetStep(ShutdownServices::DisableVR, StepVR);
            System::Initialize();
            System::Initialize();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^vr\ngraphics\nsound\nanalytics\nsteam\n$");
}
