#pragma once

// Entities with scripts but without the script API: the address bridge in
// place, a fresh interpreter and a current world. Free of GoogleTest.

#include "scene/world.h"
#include "scripting/interpreter.h"
#include "support/addressbridge.h"

namespace Orvane
{
    class ScriptScene
    {
    public:
        ScriptScene() = default;
        ScriptScene(const ScriptScene&) = delete;
        ScriptScene& operator=(const ScriptScene&) = delete;
        ~ScriptScene() { Close(); }

        // Returns the new current world.
        World* Open()
        {
            Object::SetScriptBridge(&bridge);
            Interpreter::Reset();
            open = true;
            world = World::Create();
            return world;
        }

        // Releases the world and drops the interpreter's state before the
        // bridge goes, so no script value outlives it; safe to repeat.
        void Close()
        {
            if (!open) return;
            if (world != nullptr) world->Release();
            world = nullptr;
            Interpreter::Reset();
            Object::SetScriptBridge(nullptr);
            open = false;
        }

    private:
        AddressBridge bridge;
        World* world = nullptr;
        bool open = false;
    };
}
