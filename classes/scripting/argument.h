#pragma once

#include <string>

namespace Orvane
{
    class Component;

    // One value handed to a connection's target function: the result of a
    // script function of another component, fetched when the connection fires.
    class Argument
    {
    public:
        Argument() = default;
        Argument(Component* source, const std::string& function);
        virtual ~Argument() = default;

        // Leaves exactly one value on the stack: the source function's result,
        // or nil when there is no source or it lacks the function (false then).
        virtual bool Push();

        Component* source = nullptr;
        std::string function;
    };
}
