/*
 * Carries a signal from one component to a script function of another. Fire copies what it needs,
 * tells the signal hook, then calls the function found in the target's instance table with that
 * table and the arguments. The hook is shared by all connections.
 */
#include "scripting/connection.h"

#include <deque>

#include "core/keepalive.h"
#include "scripting/component.h"
#include "scripting/interpreter.h"

namespace Orvane
{
    namespace
    {
        Connection::SignalHook signalhook = nullptr;
    }

    // Does not enter the components' lists: both positions must be set before destruction, since
    // the destructor erases through them for each end that is not null.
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

    // A negative index is ignored. Index 2 on an empty list makes three entries, with 0 and 1 left
    // default.
    void Connection::SetArgument(Component* argumentsource, const std::string& argumentfunction, int index)
    {
        if (index < 0) return;
        if (arguments.size() < size_t(index) + 1) arguments.resize(size_t(index) + 1);
        arguments[size_t(index)] = Argument(argumentsource, argumentfunction);
    }

    bool Connection::Fire()
    {
        if (target == nullptr) return false;
        // A door into scripts: the rules written at Interpreter::Invoke hold.
        // The signal hook and the scripts may destroy either end, and with it
        // this connection: the call works on copies, with the components it
        // reaches held until it is over.
        Component* receiver = target;
        const std::string name = function;
        std::vector<Argument> values = arguments;
        KeepAlive holdreceiver(receiver);
        std::deque<KeepAlive> holdsources;
        for (const Argument& argument : values) holdsources.emplace_back(argument.source);

        int size = Interpreter::GetStackSize();
        // The last use of this connection's own members. The hook hears the signal even if the
        // target has no such function.
        if (signalhook != nullptr) signalhook(receiver, name, source);
        Interpreter::GetGlobal("LuaErrorHandler");
        int handler = Interpreter::GetStackSize();
        bool called = false;
        if (receiver->PushTable())
        {
            Interpreter::GetField(name, -1);
            if (Interpreter::IsFunction(-1))
            {
                Interpreter::PushValue(-2);
                for (Argument& argument : values) argument.Push();
                // One more for the target's table, passed first; each Push must therefore leave
                // exactly one value.
                int count = 1 + int(values.size());
                called = Interpreter::Invoke(count, 0, handler - Interpreter::GetStackSize() - 1);
            }
        }
        Interpreter::SetStackSize(size);
        return called;
    }
}
