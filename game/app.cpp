/*
 * Runs the game's main script and then drives it frame by frame through the script table App.
 * Start pushes the global LuaErrorHandler, makes an empty App table and executes the script; Start
 * and Loop both reach their script functions through CallScript. Each restores the stack size it
 * found, because CallScript leaves its values behind.
 */
#include "game/app.h"

#include <string>

#include "core/system.h"
#include "filesystem/filesystem.h"
#include "scripting/interpreter.h"

using Orvane::FileSystem;
using Orvane::Interpreter;
using Orvane::System;

App::App() = default;

App::~App() = default;

bool App::CallScript(const char* name, bool missing, int handler)
{
    bool result = missing;
    Interpreter::GetGlobal("App");
    if (!Interpreter::IsTable()) return result;
    Interpreter::PushString(name);
    Interpreter::GetTable(-2);
    if (!Interpreter::IsFunction()) return result;
    Interpreter::PushValue(-2);
    // Turns the absolute handler position into one relative to the top: with the handler at 1 and
    // App, the function and its argument above it, the size is 4 and 1 - 4 - 1 gives -4.
    if (!Interpreter::Invoke(1, 1, handler - Interpreter::GetStackSize() - 1)) return false;
    return Interpreter::IsBool() && Interpreter::ToBool();
}

bool App::Start()
{
    int size = Interpreter::GetStackSize();
    // The handler is taken before the main script runs: the one Error.lua made.
    Interpreter::GetGlobal("LuaErrorHandler");
    int handler = Interpreter::GetStackSize();
    Interpreter::NewTable();
    Interpreter::SetGlobal("App");

    std::string path = "Scripts/Main.lua";
    if (FileSystem::GetFileType("Scripts/App.Lua") == 1) path = "Scripts/App.Lua";
    if (!Interpreter::ExecuteFile(path))
    {
        System::Print("Error: Failed to execute script \"" + path + "\".");
        Interpreter::SetStackSize(size);
        return false;
    }
    bool result = CallScript("Start", true, handler);
    Interpreter::SetStackSize(size);
    return result;
}

bool App::Loop()
{
    int size = Interpreter::GetStackSize();
    Interpreter::GetGlobal("LuaErrorHandler");
    int handler = Interpreter::GetStackSize();
    bool result = CallScript("Loop", false, handler);
    Interpreter::SetStackSize(size);
    return result;
}
