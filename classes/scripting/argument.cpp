/*
 * Looks up a function in the source component's script table and calls it on the shared
 * interpreter stack, with every path netting one extra value there.
 */
#include "scripting/argument.h"

#include "core/system.h"
#include "scripting/component.h"
#include "scripting/interpreter.h"

namespace Orvane
{
    Argument::Argument(Component* source, const std::string& function) : source(source), function(function) {}

    bool Argument::Push()
    {
        if (source == nullptr)
        {
            Interpreter::PushNull();
            return false;
        }
        int size = Interpreter::GetStackSize();
        Interpreter::GetGlobal("LuaErrorHandler");
        int handler = Interpreter::GetStackSize();
        bool found = source->PushTable();
        if (found)
        {
            Interpreter::GetField(function, -1);
            found = Interpreter::IsFunction(-1);
        }
        if (!found)
        {
            System::Print("Warning: Componentis missing function \"" + function + "\".");
            // Drops the handler and whatever the lookup left, so the nil lands at size + 1, just
            // where a result would.
            Interpreter::SetStackSize(size);
            Interpreter::PushNull();
            return false;
        }
        // The table is the call's single argument, so the script function receives its own
        // instance as self.
        Interpreter::PushValue(-2);
        // The handler index is relative to the top: from size 5, handler is 6 and the top 9,
        // giving -4, which is slot 6.
        Interpreter::Invoke(1, 1, handler - Interpreter::GetStackSize() - 1);
        // Only the result stays: the handler and the table below it go.
        while (Interpreter::GetStackSize() > size + 1) Interpreter::Remove(size + 1);
        return true;
    }
}
