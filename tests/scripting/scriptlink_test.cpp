/*
 * Checks ScriptLink, through which the engine calls functions in a component's script and ties the
 * component to an owning object. Each test starts with the probe script loaded as a component; its
 * note helper appends to a global log, and comparing that text shows which functions ran. The
 * fixture holds one reference to the component, which Detach drops while setting the test's
 * pointer to null.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <lua.hpp>

#include "core/object.h"
#include "core/system.h"
#include "scripting/component.h"
#include "scripting/interpreter.h"
#include "scripting/scriptlink.h"
#include "support/scriptfixture.h"

using namespace Orvane;

namespace
{
    // Inside death tests: the child's printed lines are matched on stderr.
    void EchoToStderr(void* text) { std::fprintf(stderr, "%s\n", static_cast<const char*>(text)); }

    const char* const Probe =
        "local function note(text) log = (log or '') .. text .. ';' end\n"
        "function Script:Note(value) note('Note' .. tostring(value)) end\n"
        "function Script:Fail() error('broken') end\n"
        "function Script:Release() note('Release') end\n";

    class ScriptLinkTest : public ScriptFixture
    {
    protected:
        ScriptLinkTest() : ScriptFixture("orvane_scriptlink", {{"Scripts/Probe.lua", Probe}}) {}

        void SetUp() override
        {
            ScriptFixture::SetUp();
            // A failed assertion in the base only returns from the base, so the rest has to be
            // skipped by hand.
            if (HasFatalFailure()) return;
            component = Component::Load("Scripts/Probe.lua");
            ASSERT_NE(component, nullptr);
        }

        void TearDown() override
        {
            // Detach leaves component null, so a detached one is not released a second time.
            if (component != nullptr) component->Release();
            ScriptFixture::TearDown();
        }

        // An argument callback pushes its values and returns how many it pushed.
        static int PushSeven()
        {
            Interpreter::PushInt(7);
            return 1;
        }

        Component* component = nullptr;
    };
}

TEST_F(ScriptLinkTest, AGameWithoutAnErrorHandlerStillGetsItsCalls)
{
    ASSERT_TRUE(Interpreter::ExecuteString("LuaErrorHandler = nil"));
    const int size = Interpreter::GetStackSize();
    EXPECT_TRUE(ScriptLink::Call(component, "Note", PushSeven));
    EXPECT_EQ(Log(), "Note7;");
    // A missing function gives a plain false, and the stack must be back at its old size after
    // both calls.
    EXPECT_FALSE(ScriptLink::Call(component, "Missing"));
    EXPECT_EQ(Interpreter::GetStackSize(), size);
}

TEST_F(ScriptLinkTest, ClosedStateAnswersNothingThereAndStaysClosed)
{
    Interpreter::Close();
    EXPECT_FALSE(ScriptLink::Call(component, "Note", PushSeven));
    EXPECT_FALSE(ScriptLink::HasFunction(component, "Note"));
    Object* owner = new Object();
    ScriptLink::Detach(component, owner);   // the farewell finds nothing; the reference still goes
    EXPECT_EQ(component, nullptr);
    EXPECT_EQ(Interpreter::GetState(), nullptr) << "a call must not make a fresh state";
    owner->Release();
}

TEST_F(ScriptLinkTest, AttachAndDetachLinkBothSides)
{
    Object* owner = new Object();
    ScriptLink::Attach(component, owner, "owner");
    const int size = Interpreter::GetStackSize();
    ASSERT_TRUE(component->PushTable());
    Interpreter::GetField("owner");
    EXPECT_EQ(lua_touserdata(Interpreter::GetState(), -1), static_cast<void*>(owner));
    Interpreter::SetStackSize(size);

    Component* held = component;
    // The extra reference keeps the component alive for the count check: 2 before Detach, 1 after.
    held->AddRef();
    ScriptLink::Detach(component, owner);
    EXPECT_EQ(component, nullptr);
    EXPECT_EQ(Log(), "Release;");
    EXPECT_EQ(held->GetRefCount(), 1) << "the owner's reference is dropped";
    EXPECT_EQ(Interpreter::GetStackSize(), size);
    held->Release();
    owner->Release();
}

using ScriptLinkDeathTest = ScriptLinkTest;

// The handler must be the one pushed before the call, wherever the arguments
// leave the stack top.
TEST_F(ScriptLinkDeathTest, AScriptErrorGoesThroughTheGamesHandler)
{
    ASSERT_TRUE(Interpreter::ExecuteString("function LuaErrorHandler(message) return 'handled: ' .. message end"));
    // Lua's error puts the script position before its text, hence the open middle of the pattern.
    // The 7 pushed as an argument moves the stack top, and the handler below it must still be
    // found.
    EXPECT_EXIT(
        {
            System::AddHook(System::PrintHook, EchoToStderr);
            ScriptLink::Call(component, "Fail", PushSeven);
        },
        testing::ExitedWithCode(1), "Lua Error: handled: .*broken");
}
