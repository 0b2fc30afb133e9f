#pragma once

#include "scene/world.h"
#include "scriptapifixture.h"
#include "scripting/interpreter.h"

// The script API with a world of the test's own, made current. Scripts get
// r(n), a number rounded to thousandths as text, and xyz(v), a vector's
// components rounded alike: float noise does not show.
class SceneApiFixture : public ScriptApiFixture
{
protected:
    using ScriptApiFixture::ScriptApiFixture;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ScriptApiFixture::SetUp());
        world = Orvane::World::Create();
        ASSERT_EQ(Run("function r(n) n = math.floor(n * 1000 + 0.5) / 1000 if n == 0 then n = 0 end "
                      "return string.format('%g', n) end "
                      "function xyz(v) return r(v.x) .. ' ' .. r(v.y) .. ' ' .. r(v.z) end"),
                  "");
    }

    void TearDown() override
    {
        if (Orvane::World::GetCurrent() == world) world->Release();
        ScriptApiFixture::TearDown();
    }

    void SetGlobal(const char* name, Orvane::Object* object)
    {
        Orvane::Interpreter::PushObject(object);
        lua_setglobal(L, name);
    }

    Orvane::World* world = nullptr;
};
