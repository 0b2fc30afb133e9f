/*
 * Turns a script file into a Lua class table and makes instances of it. Reload runs the file
 * against an empty global "Script" and keeps the result under classname; CreateComponent and
 * AttachToEntity then copy its fields into new tables keyed by an object's script value, and Reset
 * removes the class again. A load must come first, as copying needs the class global to be a
 * table. The methods share the interpreter's one stack and leave its size as they found it.
 */
#include "scripting/componentbase.h"

#include "core/debug.h"
#include "core/stream.h"
#include "core/string.h"
#include "core/system.h"
#include "filesystem/filesystem.h"
#include "scripting/component.h"
#include "scripting/interpreter.h"

#include <lua.hpp>

namespace Orvane
{
    ComponentBase::ComponentBase() = default;

    ComponentBase::~ComponentBase()
    {
        if (!path.empty()) System::Print("Deleting script \"" + path + "\"");
        Reset();
    }

    std::string ComponentBase::GetClassName() { return "ComponentBase"; }

    Asset* ComponentBase::Copy() { return nullptr; }

    std::map<std::string, std::string> ComponentBase::ReadProperties(Stream* stream)
    {
        std::map<std::string, std::string> found;
        while (!stream->IsEOF())
        {
            std::string line = stream->ReadLine();
            if (line.empty()) continue;
            std::vector<std::string> pieces = String::Split(line, "--");
            if (pieces.size() < 2) continue;
            std::string comment = String::Trim(pieces[1]);
            if (comment.empty()) continue;
            std::string code = String::Trim(pieces[0]);
            // Text shorter than the prefix fails here too, so substr(7) cannot start past the end.
            if (code.compare(0, 7, "Script.") != 0) continue;
            std::vector<std::string> sides = String::Split(code.substr(7), "=");
            if (sides.size() != 2) continue;
            std::vector<std::string> words = String::Split(comment, "");
            std::string word = words.empty() ? std::string() : words[0];
            Debug::Assert(!word.empty());
            // A name declared twice keeps the type word of its last line.
            found[String::Trim(sides[0])] = String::Lower(word);
        }
        return found;
    }

    bool ComponentBase::Reload(int flags)
    {
        // The type words stand in Lua comments, which running the file cannot show, so the source
        // is read separately first. When this fails, the earlier properties, classname and globals
        // are untouched.
        Stream* stream = FileSystem::ReadFileEx(path, workshopid);
        if (stream == nullptr) return false;
        properties = ReadProperties(stream);
        stream->Release();
        classname = FileSystem::StripAll(path);

        int size = Interpreter::GetStackSize();
        Interpreter::NewTable();
        Interpreter::SetGlobal("Script");
        Interpreter::SetStackSize(size);
        // False means the file was unreadable or refused, or calls nest too deep; an error raised
        // by the script ends the process instead.
        if (!Interpreter::ExecuteFile(path, workshopid)) return false;

        Interpreter::GetGlobal("Script");
        Interpreter::SetGlobal(classname);
        Interpreter::PushNull();
        Interpreter::SetGlobal("Script");
        Interpreter::SetStackSize(size);
        return true;
    }

    void ComponentBase::Reset()
    {
        // The stack calls below create a state when there is none, so without this test a class
        // destroyed after Interpreter::Close would start Lua again.
        if (classname.empty() || !(Interpreter::GetState() != nullptr)) return;
        int size = Interpreter::GetStackSize();
        Interpreter::GetGlobal("LuaErrorHandler");
        int handler = Interpreter::GetStackSize();
        Interpreter::GetGlobal(classname);
        if (Interpreter::IsTable(-1))
        {
            Interpreter::PushValue(-1);
            Interpreter::SetGlobal("Script");
            Interpreter::GetField("Cleanup", -1);
            if (Interpreter::IsFunction(-1))
            {
                Interpreter::PushValue(-2);
                // The handler's slot becomes a negative index, for which Invoke accepts a missing
                // handler. From an empty stack: handler 1, class table 2, function 3, argument 4,
                // giving 1 - 4 - 1 = -4, which is slot 1.
                Interpreter::Invoke(1, 0, handler - Interpreter::GetStackSize() - 1);
            }
        }
        Interpreter::SetStackSize(size);
        Interpreter::PushNull();
        Interpreter::SetGlobal(classname);
        Interpreter::SetStackSize(size);
    }

    // The index must be absolute because the pushes here shift relative ones. Nested tables are
    // not duplicated: the instances share them.
    void ComponentBase::CopyClassTable(int tableindex)
    {
        Interpreter::GetGlobal(classname);
        if (!Interpreter::IsTable(-1)) Debug::Error("Script classname " + classname + " not found.");
        int classtable = Interpreter::GetStackSize();
        Interpreter::PushNull();
        while (lua_next(Interpreter::GetState(), classtable) != 0)
        {
            // key at -2, value at -1: store a copy, keep the key for the next step.
            Interpreter::PushValue(-2);
            // The key's copy moved the value down to -2, so the same index now picks the value.
            Interpreter::PushValue(-2);
            Interpreter::SetTable(tableindex);
            Interpreter::Pop(1);
        }
        Interpreter::Pop(1);
    }

    Component* ComponentBase::CreateComponent()
    {
        int size = Interpreter::GetStackSize();
        Component* component = new Component(this);
        Interpreter::GetGlobal("componenttable");
        if (Interpreter::IsTable(-1) && Component::PushKey(component))
        {
            Interpreter::NewTable();
            int table = Interpreter::GetStackSize();
            Interpreter::PushValue(-2);
            Interpreter::SetField("component", -2);
            CopyClassTable(table);
            Interpreter::SetTable(-3);
        }
        Interpreter::SetStackSize(size);
        // Taken for each component made, even if no instance table could be stored.
        AddRef();
        return component;
    }

    void ComponentBase::AttachToEntity(Object* entity)
    {
        int size = Interpreter::GetStackSize();
        Interpreter::GetGlobal("entityscripttable");
        if (Interpreter::IsTable(-1) && Component::PushKey(entity))
        {
            Interpreter::NewTable();
            CopyClassTable(Interpreter::GetStackSize());
            Interpreter::SetTable(-3);
        }
        Interpreter::SetStackSize(size);
    }
}
