/*
 * Sets up the engine, runs the game's script loop and takes everything down again. The name cut
 * from the executable path decides the settings file, and both settings and command line are read
 * before the first property is asked for. Packages, script API and the optional debugger
 * connection are in place before App::Start executes a script. Once a package may be mounted,
 * every way out of main releases the list.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analytics/analytics.h"
#include "core/object.h"
#include "core/shutdownservices.h"
#include "core/string.h"
#include "core/system.h"
#include "filesystem/directory.h"
#include "filesystem/filesystem.h"
#include "filesystem/package.h"
#include "filesystem/sandboxfolders.h"
#include "game/app.h"
#include "scripting/interpreter.h"

#if __has_include("bindings/opener.h")
#include "bindings/opener.h"
// Set only when the bindings header exists, so that the program also builds without a script API;
// main tests it before naming the opener.
#define ORVANE_HAS_SCRIPT_API 1
#endif

using namespace Orvane;

namespace
{
    // Registered under the error hook so that the hook list is never empty.
    void DebugErrorHook(void*) {}

    std::string ApplicationName(const std::string& executable)
    {
        std::string name = FileSystem::StripAll(executable);
        const std::string suffix = ".debug";
        // A stripped name of Game.debug becomes Game, so both share one settings folder. The
        // length is tested first because the subtraction would wrap for a name shorter than the
        // suffix.
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            name.erase(name.size() - suffix.size());
        return name;
    }

    // Mounts every zip and pak file of the working folder. The packages stay
    // mounted until the end of the run.
    void MountPackages(std::vector<Package*>& packages)
    {
        std::unique_ptr<Directory> listing(FileSystem::LoadDir("."));
        if (!listing) return;
        for (const std::string& name : listing->files)
        {
            // Lower-cased so that DATA.ZIP is mounted like data.zip.
            std::string extension = String::Lower(FileSystem::ExtractExt(name));
            if (extension != "zip" && extension != "pak") continue;
            Package* package = Package::Load(name, "", true);
            if (package != nullptr) packages.push_back(package);
        }
    }

    void ReleasePackages(std::vector<Package*>& packages)
    {
        for (Package* package : packages) package->Release();
        packages.clear();
    }

    void SaveSettings(const std::string& path)
    {
        if (!System::SaveSettings(path)) System::Print("Error: Failed to save settings file \"" + path + "\".");
    }

    void ShutdownSteam()
    {
        // The step may be null, and then there is nothing to shut down.
        ShutdownServices::StepFunction step = ShutdownServices::GetStep(ShutdownServices::ShutdownSteam);
        if (step != nullptr) step();
    }
}

int main(int argc, char* argv[])
{
    // Scripts print through the C library: a log read through a pipe or a
    // file (CI, `| tee`) must get each line as it is printed, not at exit.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string executable = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    System::AppName = ApplicationName(executable);

    std::string settingsfolder = FileSystem::GetAppDataPath() + "/" + System::AppName;
    if (FileSystem::GetFileType(settingsfolder) == 0) FileSystem::CreateDir(settingsfolder);
    std::string settingsfile = settingsfolder + "/" + System::AppName + ".cfg";
    System::LoadSettings(settingsfile);
    System::AppPath = FileSystem::ExtractDir(executable);
    System::ParseCommandLine(argc, argv);

    if (String::Int(System::GetProperty("sandbox")) != 0) System::SetSandboxMode(true);
    // Before any script can move the working folder or rename the application.
    SandboxFolders::Pin();
    // Any value other than 1 switches analytics off for the whole run.
    if (String::Int(System::GetProperty("stats", "1")) != 1) Analytics::SetSwitchedOff(true);

    std::vector<Package*> packages;
    std::string game = System::GetProperty("game");
    if (!game.empty())
    {
        // A game package named by property is loaded ahead of those in the working folder. If it
        // cannot be loaded the run ends here with code 1, before any script or debugger is
        // touched.
        Package* package = Package::Load(game, "", true);
        if (package == nullptr) return 1;
        packages.push_back(package);
    }

    System::AddHook(System::ErrorHook, DebugErrorHook);
    MountPackages(packages);

#ifdef ORVANE_HAS_SCRIPT_API
    Interpreter::SetApiOpener(tolua_Orvane_open);
#endif

    std::string debuggerhost = System::GetProperty("debuggerhostname");
    if (!debuggerhost.empty())
    {
        int port = String::Int(System::GetProperty("debuggerport"));
        // Asking for a debugger makes it a condition of the run: without a connection no script
        // starts. Breakpoints that fail to load are only reported.
        if (!Interpreter::Connect(debuggerhost, port, 5000))
        {
            System::Print("Error: Failed to connect to debugger with hostname \"" + debuggerhost + "\" and port " +
                          std::to_string(port) + ".");
            ReleasePackages(packages);
            return 0;
        }
        System::Print("Successfully connected to debugger.");
        std::string breakpoints = System::GetProperty("breakpointsfile");
        if (!breakpoints.empty() && !Interpreter::LoadBreakpoints(breakpoints))
            System::Print("Error: Failed to load breakpoints file \"" + breakpoints + "\".");
    }

    std::unique_ptr<App> app(new App());
    if (!app->Start())
    {
        // A failed start still saves the settings, and returns 1 to tell the caller.
        Interpreter::Disconnect(5000);
        SaveSettings(settingsfile);
        ShutdownSteam();
        Interpreter::Close();
        ReleasePackages(packages);
        return 1;
    }
    // The work happens in the condition: each pass is one App:Loop call, and the first answer
    // other than true, a script error included, ends the game.
    while (app->Loop())
    {
    }
    Interpreter::Disconnect(5000);
    app.reset();
    SaveSettings(settingsfile);
    Interpreter::Close();
    // Released after the interpreter has closed, so that the packages stay mounted for as long as
    // script code can run.
    ReleasePackages(packages);
    return 0;
}
