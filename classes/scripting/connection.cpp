#include "scripting/connection.h"

#include "scripting/component.h"
#include "scripting/interpreter.h"

namespace Orvane
{
    namespace
    {
        Connection::SignalHook signalhook = nullptr;
    }

    Connection::Connection(Component* source, const std::string& output, Component* target, const std::string& function)
        : target(target), source(source), output(output), function(function)
    {
    }

    Connection::~Connection()
    {
        if (source != nullptr) source->outgoing.erase(outgoingposition);
        if (target != nullptr) target->incoming.erase(incomingposition);
    }

    void Connection::SetSignalHook(SignalHook hook) { signalhook = hook; }

    void Connection::SetArgument(Component* argumentsource, const std::string& argumentfunction, int index)
    {
        if (index < 0) return;
        if (arguments.size() < size_t(index) + 1) arguments.resize(size_t(index) + 1);
        arguments[size_t(index)] = Argument(argumentsource, argumentfunction);
    }

    bool Connection::Fire()
    {
        if (target == nullptr) return false;
        int size = Interpreter::GetStackSize();
        if (signalhook != nullptr) signalhook(target, function, source);
        Interpreter::GetGlobal("LuaErrorHandler");
        int handler = Interpreter::GetStackSize();
        bool called = false;
        if (target->PushTable())
        {
            Interpreter::GetField(function, -1);
            if (Interpreter::IsFunction(-1))
            {
                Interpreter::PushValue(-2);
                // Copied: an argument's script may add arguments to this connection.
                std::vector<Argument> values = arguments;
                for (Argument& argument : values) argument.Push();
                int count = 1 + int(values.size());
                called = Interpreter::Invoke(count, 0, handler - Interpreter::GetStackSize() - 1);
            }
        }
        Interpreter::SetStackSize(size);
        return called;
    }
}
