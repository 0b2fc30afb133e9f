#include "window/doublebuffermode.h"

#include <map>

#include "core/object.h"
#include "window/window.h"

namespace Orvane
{
    namespace
    {
        // Only windows whose mode was switched are listed; an entry goes with
        // its window, so a later window at the same address starts afresh.
        std::map<Object*, bool>& Modes()
        {
            static std::map<Object*, bool> modes;
            return modes;
        }

        void WindowDeleted(Object* object) { Modes().erase(object); }

        bool StyleMode(Window* window) { return (window->GetStyle() & Window::DoubleBuffered) != 0; }
    }

    void SetDoubleBufferMode(Window* window, bool mode)
    {
        if (window == nullptr) return;
        Object* key = static_cast<Object*>(window);
        auto it = Modes().find(key);
        if (it != Modes().end())
        {
            it->second = mode;
            return;
        }
        if (mode == StyleMode(window)) return;
        Modes()[key] = mode;
        key->AddHook(Object::DeleteHook, WindowDeleted);
    }

    bool GetDoubleBufferMode(Window* window)
    {
        if (window == nullptr) return false;
        auto it = Modes().find(static_cast<Object*>(window));
        return it != Modes().end() ? it->second : StyleMode(window);
    }
}
