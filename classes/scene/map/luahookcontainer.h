#pragma once

#include <string>

#include "core/object.h"

namespace Orvane
{
    // Carries the name of a global script function through a scene load; its
    // user data holds the caller's extra object (not counted).
    class LuaHookContainer : public Object
    {
    public:
        std::string name;

        LuaHookContainer() = default;
        LuaHookContainer(const LuaHookContainer&) = delete;
        LuaHookContainer& operator=(const LuaHookContainer&) = delete;

        std::string GetClassName() override { return "LuaHookContainer"; }
    };
}
