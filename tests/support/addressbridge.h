#pragma once

// Stands in for the script API: an object's script value is a light userdata
// of its address, which is all a component table key needs and enough to
// compare what a callback received. Values handed over to Lua (pushed copies)
// are kept until the bridge goes, as the script API's garbage collection
// would free them. Free of GoogleTest so benchmarks can use it.

#include <vector>

#include <lua.hpp>

#include "core/object.h"
#include "scripting/interpreter.h"

namespace Orvane
{
    struct AddressBridge : Object::ScriptBridge
    {
        std::vector<Object*> owned;

        AddressBridge() = default;
        AddressBridge(const AddressBridge&) = delete;
        AddressBridge& operator=(const AddressBridge&) = delete;
        ~AddressBridge() override
        {
            for (Object* object : owned) delete object;
        }

        bool HasState() override { return Interpreter::GetState() != nullptr; }
        void Push(Object* object, bool own) override
        {
            if (own) owned.push_back(object);
            lua_pushlightuserdata(Interpreter::GetState(), object);
        }
        void SetReference(Object*, bool) override {}
        void Forget(Object*) override {}
    };
}
