/*
 * Tests script components: how instances share one script class per file, keep their own values in
 * Lua tables, and call each other through connections. The Door script appends every call it
 * receives to a Lua global, so the tests can read back who was called, in which order and with
 * which arguments. The fixture supplies a driver that caches script classes, and one test takes it
 * away to check that sharing works without it. Each test starts with a new Lua state and releases
 * the components it loads.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <lua.hpp>

#include "core/driver.h"
#include "core/object.h"
#include "filesystem/filesystem.h"
#include "scripting/component.h"
#include "scripting/componentbase.h"
#include "scripting/connection.h"
#include "scripting/interpreter.h"
#include "support/addressbridge.h"
#include "support/scriptfolder.h"

using namespace Orvane;

namespace
{
    // File-level because the driver source is a plain function and can carry no state. SetUp
    // points it at the fixture's driver and TearDown clears it before that driver is destroyed.
    Driver* cachedriver = nullptr;
    Driver* CacheDriver() { return cachedriver; }

    // The trailing comments declare property types. The type word is matched whatever its case, so
    // "String B" gives string; a is declared twice and ends as choice with value 2; c, which has
    // no comment, and d are not expected among the properties. Receive uses select('#', ...)
    // because it also counts nil arguments, which the length of a table would not do reliably.
    const char* const DoorScript =
        "Script.a = 1 --int\n"
        "Script.b = 7 -- String B\n"
        "Script.c = 1\n"
        "Script.d = a == b --bool\n"
        "Script.speed = 2.5 --Float Speed\n"
        "Script.a = 2 --choice later wins\n"
        "function Script:Receive(...)\n"
        "  local parts = {}\n"
        "  for i = 1, select('#', ...) do parts[i] = tostring((select(i, ...))) end\n"
        "  log = (log or '') .. tostring(self.name) .. '(' .. table.concat(parts, ',') .. ');'\n"
        "end\n"
        "function Script:GetValue() return self.value end\n"
        "function Script:Cleanup() cleaned = (cleaned or 0) + 1 end\n";

    class ComponentTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(scripts.Enter(testing::TempDir(), "orvane_component"));
            folder = scripts.Path();
            Write("Scripts/Door.lua", DoorScript);
            Object::SetScriptBridge(&bridge);
            cachedriver = &driver;
            Component::SetDriverSource(CacheDriver);
            // Starts a new Lua state, so log, cleaned and loads are nil at the beginning of each
            // test.
            Interpreter::Reset();
        }

        void TearDown() override
        {
            Component::SetDriverSource(nullptr);
            cachedriver = nullptr;
            Interpreter::Reset();
            Object::SetScriptBridge(nullptr);
            scripts.Leave();
        }

        void Write(const std::string& name, const std::string& text) { scripts.Write(name, text); }

        // Lua treats numbers as strings here, so a counter reads as "1". Other values, tables
        // included, come back as "nil", which is why tests for a class table ask IsTable instead.
        static std::string Global(const std::string& name)
        {
            int size = Interpreter::GetStackSize();
            Interpreter::GetGlobal(name);
            std::string text = Interpreter::IsString(-1) ? Interpreter::ToString(-1) : "nil";
            Interpreter::SetStackSize(size);
            return text;
        }

        // The instance table's field as text.
        static std::string Field(Component* component, const std::string& name)
        {
            int size = Interpreter::GetStackSize();
            std::string text = "no table";
            if (component->PushTable())
            {
                Interpreter::GetField(name, -1);
                text = Interpreter::IsString(-1) ? Interpreter::ToString(-1) : "nil";
            }
            Interpreter::SetStackSize(size);
            return text;
        }

        // Receive writes the name in front of its brackets, which is how the log shows which
        // instance was called.
        static Component* Named(const std::string& name)
        {
            Component* component = Component::Load("Scripts/Door.lua");
            if (component != nullptr) component->SetString("name", name);
            return component;
        }

        ScriptFolder scripts;
        std::string folder;
        AddressBridge bridge;
        // googletest builds a new fixture object for each test, so the cache starts empty.
        Driver driver;
    };
}

TEST_F(ComponentTest, LoadSharesTheScriptClassAndReadsItsDeclarations)
{
    testing::internal::CaptureStdout();
    Component* first = Component::Load("Scripts/Door.lua");
    // The same file spelled in another case must find the class already loaded: a new instance,
    // but the same base and no second loading message.
    Component* second = Component::Load("scripts/DOOR.lua");
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->GetClass(), Object::ComponentClass);
    EXPECT_EQ(first->GetClassName(), "Component");

    ComponentBase* base = first->GetScriptClass();
    EXPECT_EQ(second->GetScriptClass(), base);
    // One reference per instance; the cache adds none that would keep the class alive after its
    // last instance.
    EXPECT_EQ(base->GetRefCount(), 2);
    EXPECT_EQ(base->classname, "Door");
    std::map<std::string, std::string> expected = {{"a", "choice"}, {"b", "string"}, {"speed", "float"}};
    EXPECT_EQ(base->properties, expected);

    size_t loading = printed.find("Loading component \"" + FileSystem::RealPath("Scripts/Door.lua") + "...\"");
    EXPECT_NE(loading, std::string::npos) << printed;
    // Searching on from just past the first hit shows that the message was printed once only.
    EXPECT_EQ(printed.find("Loading component", loading + 1), std::string::npos) << printed;

    // The class table is the global named after the file; instances copy its fields.
    EXPECT_EQ(Global("Script"), "nil");
    EXPECT_EQ(Field(first, "speed"), "2.5");
    EXPECT_EQ(Field(first, "a"), "2");

    first->Release();
    EXPECT_EQ(base->GetRefCount(), 1);
    testing::internal::CaptureStdout();
    // Releasing the last instance takes the class down: Cleanup runs once, the global named Door
    // goes and the driver holds no asset.
    second->Release();
    printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Deleting script \""), std::string::npos) << printed;
    EXPECT_EQ(Global("cleaned"), "1");
    int size = Interpreter::GetStackSize();
    Interpreter::GetGlobal("Door");
    EXPECT_FALSE(Interpreter::IsTable(-1));
    Interpreter::SetStackSize(size);
    EXPECT_EQ(driver.CountAssets(), 0);
}

TEST_F(ComponentTest, AMissingFileGivesNullAndCachesNothing)
{
    testing::internal::CaptureStdout();
    Component* component = Component::Load("Scripts/Missing.lua");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(component, nullptr);
    EXPECT_NE(printed.find("Failed to load component \"" + FileSystem::RealPath("Scripts/Missing.lua") + "\""),
              std::string::npos)
        << printed;
    // A load that failed must not look like the end of a script class, so no deletion is announced
    // and no empty class stays in the cache.
    EXPECT_EQ(printed.find("Deleting script"), std::string::npos) << printed;
    EXPECT_EQ(driver.CountAssets(), 0);
}

TEST_F(ComponentTest, WithoutAGraphicsDriverTheClassIsStillOne)
{
    // No cache handed in (no graphics driver running): the script still runs
    // once, and the first instance to go leaves the class to the others.
    Component::SetDriverSource(nullptr);
    Write("Scripts/Counted.lua",
          "loads = (loads or 0) + 1\n"
          "function Script:Cleanup() cleaned = (cleaned or 0) + 1 end\n");
    testing::internal::CaptureStdout();
    Component* first = Component::Load("Scripts/Counted.lua");
    Component* second = Component::Load("Scripts/Counted.lua");
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetScriptClass(), second->GetScriptClass());
    EXPECT_EQ(Global("loads"), "1");
    size_t loading = printed.find("Loading component");
    EXPECT_EQ(printed.find("Loading component", loading + 1), std::string::npos) << printed;

    first->Release();
    // Cleanup belongs to the class and not to the instance, so it must not run while second still
    // uses the class.
    EXPECT_EQ(Global("cleaned"), "nil");
    int size = Interpreter::GetStackSize();
    Interpreter::GetGlobal("Counted");
    EXPECT_TRUE(Interpreter::IsTable(-1));
    Interpreter::SetStackSize(size);
    second->Release();
    EXPECT_EQ(Global("cleaned"), "1");

    // Gone with its last instance: the next load reads the file again.
    Component* again = Component::Load("Scripts/Counted.lua");
    ASSERT_NE(again, nullptr);
    // The Lua state was not reset in between, so the counter goes on from 1 and shows that the
    // file ran again.
    EXPECT_EQ(Global("loads"), "2");
    again->Release();
}

TEST_F(ComponentTest, InstancesShareFunctionsButNotValues)
{
    Component* first = Named("first");
    Component* second = Named("second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold. It reads back as 16777216,
    // so integers reach Lua through a float and large ones lose precision.
    first->SetInt("count", 16777217);
    first->SetFloat("ratio", 0.5f);
    first->SetBool("open", true);
    EXPECT_EQ(Field(first, "count"), "16777216");
    EXPECT_EQ(Field(first, "ratio"), "0.5");
    EXPECT_EQ(Field(second, "count"), "nil");
    EXPECT_EQ(Field(first, "name"), "first");
    EXPECT_EQ(Field(second, "name"), "second");

    int size = Interpreter::GetStackSize();
    ASSERT_TRUE(first->PushTable());
    Interpreter::GetField("Receive", -1);
    ASSERT_TRUE(second->PushTable());
    Interpreter::GetField("Receive", -1);
    // The stack now holds first's table, its Receive, second's table and its Receive, so -1 and -3
    // are the two functions. They must be the same object, not merely alike.
    EXPECT_TRUE(lua_rawequal(Interpreter::GetState(), -1, -3));
    // second's table is at -2, just below its function. The field links the table back to its C++
    // component.
    Interpreter::GetField("component", -2);
    EXPECT_EQ(lua_touserdata(Interpreter::GetState(), -1), second);
    Interpreter::SetStackSize(size);

    first->Release();
    second->Release();
}

// Connections with the same output fire in the order they were added; b listens to another output
// and stays out of the log.
TEST_F(ComponentTest, CallOutputsFiresMatchingConnectionsInOrder)
{
    Component* source = Named("source");
    Component* a = Named("a");
    Component* b = Named("b");
    Component* c = Named("c");
    source->AddConnection("Open", a, "Receive");
    source->AddConnection("Close", b, "Receive");
    source->AddConnection("Open", c, "Receive");

    // Output names are matched with their case, so "open" fires nothing and the log is not even
    // created.
    source->CallOutputs("open");
    EXPECT_EQ(Global("log"), "nil");
    source->CallOutputs("Open");
    EXPECT_EQ(Global("log"), "a();c();");
    EXPECT_EQ(source->GetOutgoing().size(), 3u);
    EXPECT_EQ(a->GetIncoming().size(), 1u);

    for (Component* component : {source, a, b, c}) component->Release();
}

TEST_F(ComponentTest, ArgumentsComeFromOtherComponentsFunctions)
{
    Component* target = Named("target");
    Component* provider = Named("provider");
    Component* sourceless = Component::Load("Scripts/Door.lua");
    provider->SetString("value", "42");
    sourceless->SetString("name", "s");

    Connection* connection = provider->AddConnection("Go", target, "Receive");
    // Index 2 on an empty list makes room for three arguments. The first two have no source and
    // are passed as nil, and GetValue supplies the 42, giving target(nil,nil,42).
    connection->SetArgument(provider, "GetValue", 2);
    ASSERT_EQ(connection->arguments.size(), 3u);
    EXPECT_EQ(connection->arguments[0].source, nullptr);
    EXPECT_TRUE(connection->Fire());
    EXPECT_EQ(Global("log"), "target(nil,nil,42);");

    // A source that lacks the function costs a warning and a nil argument, but the call still goes
    // ahead, so the same text is logged a second time.
    connection->SetArgument(sourceless, "NoSuchFunction", 0);
    int size = Interpreter::GetStackSize();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(connection->Fire());
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Interpreter::GetStackSize(), size);
    EXPECT_NE(printed.find("Warning: Componentis missing function \"NoSuchFunction\"."), std::string::npos) << printed;
    EXPECT_EQ(Global("log"), "target(nil,nil,42);target(nil,nil,42);");

    Connection* nowhere = provider->AddConnection("Go", target, "NoSuchFunction");
    // With no such function on the target there is nothing to call, so Fire returns false and must
    // leave the stack as it found it.
    EXPECT_FALSE(nowhere->Fire());
    EXPECT_EQ(Interpreter::GetStackSize(), size);

    for (Component* component : {target, provider, sourceless}) component->Release();
}

// Four of the five connections touch a, as source or target, and must vanish with it from the
// lists of the components at the other end. Only the one from c to b remains.
TEST_F(ComponentTest, DestroyingAnEndDeletesEveryConnectionOfIt)
{
    Component* a = Named("a");
    Component* b = Named("b");
    Component* c = Named("c");
    a->AddConnection("x", b, "Receive");
    b->AddConnection("y", a, "Receive");
    c->AddConnection("z", a, "Receive");
    c->AddConnection("w", b, "Receive");
    // This one is both outgoing and incoming for a, so the cleanup meets it in two lists but may
    // delete it only once.
    a->AddConnection("self", a, "Receive");

    a->Release();
    EXPECT_TRUE(b->GetOutgoing().empty());
    ASSERT_EQ(b->GetIncoming().size(), 1u);
    EXPECT_EQ(b->GetIncoming().front()->source, c);
    ASSERT_EQ(c->GetOutgoing().size(), 1u);
    EXPECT_EQ(c->GetOutgoing().front()->output, "w");

    c->CallOutputs("w");
    EXPECT_EQ(Global("log"), "b();");
    b->Release();
    // It also works from the target's side: with b gone, c must not keep a connection leading to
    // it.
    EXPECT_TRUE(c->GetOutgoing().empty());
    c->Release();
}

// Resetting the interpreter destroys the Lua state but not the C++ components, which must notice
// that their tables are gone. The connection stays valid as well, because both its ends are alive.
TEST_F(ComponentTest, ComponentsOutliveAnInterpreterReset)
{
    Component* a = Named("a");
    Component* b = Named("b");
    Connection* connection = a->AddConnection("Go", b, "Receive");
    Interpreter::Reset();
    // The instance tables went with the old state; nothing may reach for them.
    a->SetString("name", "again");
    EXPECT_EQ(Field(a, "name"), "no table");
    // The target has no table to call into any more, so firing reports failure, and CallOutputs
    // has to get through the same situation.
    EXPECT_FALSE(connection->Fire());
    a->CallOutputs("Go");
    a->Release();
    b->Release();
}
