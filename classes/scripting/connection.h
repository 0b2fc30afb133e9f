#pragma once

#include <list>
#include <string>
#include <vector>

#include "scripting/argument.h"

namespace Orvane
{
    class Component;

    // A flowgraph edge: when the source calls its outputs under this output name,
    // the target's script function of this connection's name is called with the
    // connection's arguments. Owned by its two components; destroying either end
    // deletes it.
    class Connection
    {
    public:
        Connection(Component* source, const std::string& output, Component* target, const std::string& function);
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;
        virtual ~Connection();

        // Grows the argument list as needed; the gaps push nil.
        void SetArgument(Component* source, const std::string& function, int index);
        // True only when the target's function was called and succeeded.
        virtual bool Fire();

        // Called before the target's script function when a connection fires,
        // so that an entity's actor can hear the signal. The scene layer installs
        // it when it attaches a script to an entity; without it nothing else
        // happens.
        typedef void (*SignalHook)(Component* target, const std::string& function, Component* source);
        static void SetSignalHook(SignalHook hook);

        Component* target = nullptr;
        Component* source = nullptr;
        std::string output;
        std::string function;
        std::vector<Argument> arguments;

    private:
        friend class Component;
        // Where this connection sits in its ends' lists, so it leaves them in
        // constant time.
        std::list<Connection*>::iterator incomingposition;
        std::list<Connection*>::iterator outgoingposition;
    };
}
