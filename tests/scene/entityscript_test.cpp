/*
 * Checks how a Lua script attached to an entity behaves over its life: attaching, updating, calls
 * with arguments, copying, connections between entities, and clean-up when the script or its
 * entity goes. The scripts append the names of their callbacks to a global log, and most tests
 * compare that text, which proves the order of calls as well as the calls themselves. Log() hands
 * back what was gathered since its previous call, so an expected string covers just the steps in
 * between. With false as its second argument, SetScript attaches a script without running Start.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "core/gcsection.h"
#include "scene/actor.h"
#include "scene/entity.h"
#include "scene/pivot.h"
#include "scene/world.h"
#include "scripting/component.h"
#include "scripting/interpreter.h"
#include "support/scriptfixture.h"

using namespace Orvane;

namespace
{
    const char* const Logger =
        "Script.speed = 1 --float Speed\n"
        "Script.label = 'a' --string\n"
        "local function note(text) log = (log or '') .. text .. ';' end\n"
        "function Script:Start() note('Start') end\n"
        "function Script:UpdateWorld() note('UpdateWorld') end\n"
        "function Script:Delete() note('Delete') end\n"
        "function Script:Release() note('Release') end\n"
        "function Script:Detach() note('Detach') end\n"
        "function Script:Ratio() return 2.5 end\n"
        "function Script:Word() return 'x' end\n"
        "function Script:Hit(other, position, normal, speed) note('Hit' .. speed) end\n"
        "function Script:Ping() note('Ping') end\n";

    // Calls a global that must be registered before the entity is released, because Lua looks the
    // name up when Delete runs.
    const char* const Whole = "function Script:Delete() probe() end\n";

    // Has no UpdateWorld, so an update finds nothing to call. Draw is empty because its presence
    // alone is what hasdrawfunction reports.
    const char* const Painter =
        "function Script:PostRender(context) log = (log or '') .. 'PostRender;' end\n"
        "function Script:Draw() end\n";

    // Compares pointers without following them.
    bool Listed(const std::list<Entity*>& list, Entity* e) { return std::find(list.begin(), list.end(), e) != list.end(); }

    class EntityScriptTest : public ScriptFixture
    {
    protected:
        EntityScriptTest()
            : ScriptFixture("orvane_entityscript", {{"Scripts/Logger.lua", Logger}, {"Scripts/Painter.lua", Painter}, {"Scripts/Whole.lua", Whole}})
        {
        }
    };
}

TEST_F(EntityScriptTest, StartUpdateAndCleanUpRunInOrder)
{
    Pivot* p = Pivot::Create();
    ASSERT_TRUE(p->SetScript("Scripts/Logger.lua"));
    EXPECT_EQ(p->GetScript(), scripts.Path() + "/Scripts/Logger.lua");   // the resolved path
    EXPECT_EQ(p->GetComponent("anything"), p->component);
    EXPECT_EQ(Log(), "Start;");
    world->Update();
    world->Update();
    EXPECT_EQ(Log(), "UpdateWorld;UpdateWorld;");
    EXPECT_TRUE(p->inupdatelist);
    // Only the first clean-up function that exists runs.
    EXPECT_TRUE(p->SetScript(""));
    // Logger also defines Release and Detach, so their absence from the log shows that the search
    // stopped at Delete.
    EXPECT_EQ(Log(), "Delete;");
    EXPECT_EQ(p->component, nullptr);
    EXPECT_EQ(p->GetScript(), "");
    EXPECT_TRUE(p->SetScript(""));   // nothing attached: nothing happens
    p->Release();
}

TEST_F(EntityScriptTest, CallFormsPassArgumentsAndResults)
{
    Pivot* p = Pivot::Create();
    ASSERT_TRUE(p->SetScript("Scripts/Logger.lua", false));
    // Starts at a value neither call should give, so an untouched result would show.
    int out = -1;
    EXPECT_TRUE(p->CallFunction("Ratio", nullptr, out));
    // Ratio returns 2.5, which is rounded to 3 rather than cut to 2.
    EXPECT_EQ(out, 3);
    EXPECT_TRUE(p->CallFunction("Word", nullptr, out));
    // A result that is not a number becomes 0, yet the call still counts as made, so the return
    // value tells whether the function exists and not whether its result was usable.
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(p->CallFunction("Hit", p, Vec3(1, 2, 3), Vec3(0, 1, 0), 4.0f));
    EXPECT_EQ(Log(), "Hit4;");
    EXPECT_FALSE(p->CallFunction("Missing"));
    EXPECT_TRUE(p->ContainsFunction("Ping"));
    EXPECT_FALSE(p->ContainsFunction("Missing"));

    // The recursive form reaches scripted descendants, not through an unscripted parent.
    Pivot* child = Pivot::Create(p);
    ASSERT_TRUE(child->SetScript("Scripts/Logger.lua", false));
    EXPECT_TRUE(p->CallFunction("Ping", true));
    EXPECT_EQ(Log(), "Ping;Ping;");
    Pivot* bare = Pivot::Create();
    child->SetParent(bare);
    // The child still has Ping, but the walk ends at the unscripted root: the call reports false
    // and nothing is logged.
    EXPECT_FALSE(bare->CallFunction("Ping", true));
    EXPECT_EQ(Log(), "");

    p->SetFloat("speed", 2.5f);
    EXPECT_FLOAT_EQ(p->GetFloat("speed"), 2.5f);
    p->SetString("label", "door");
    EXPECT_EQ(p->GetString("label"), "door");
    EXPECT_EQ(p->GetString("speed"), "2.5");   // Lua turns numbers into strings
    // Lua itself would treat the string "door" as true; GetBool does not convert it.
    EXPECT_FALSE(p->GetBool("label"));
    EXPECT_FLOAT_EQ(bare->GetFloat("speed"), 0.0f);   // no script: the default
    bare->SetFloat("speed", 1.0f);
    bare->Release();
    p->Release();
}

TEST_F(EntityScriptTest, ScriptsDecideListMembershipAndDrawing)
{
    Pivot* p = Pivot::Create();
    // With no script there is nothing to call, so this update drops the pivot from the list.
    world->Update();
    EXPECT_FALSE(Listed(world->updatelist, p));
    ASSERT_TRUE(p->SetScript("Scripts/Painter.lua"));
    EXPECT_TRUE(Listed(world->updatelist, p));   // a new script brings it back
    EXPECT_TRUE(p->renderable);
    EXPECT_EQ(p->renderablecount, 1);
    EXPECT_TRUE(p->hasdrawfunction);
    EXPECT_FALSE(p->hasdraweachfunction);
    world->Update();   // no UpdateWorld: out again
    EXPECT_FALSE(Listed(world->updatelist, p));
    world->Render();
    EXPECT_EQ(Log(), "PostRender;");
    EXPECT_TRUE(Listed(world->postrenderlist, p));
    p->SetScript("Scripts/Logger.lua", false);
    world->Render();   // no PostRender now: out, and no script brings it back
    EXPECT_FALSE(Listed(world->postrenderlist, p));
    p->SetScript("Scripts/Painter.lua", false);
    EXPECT_FALSE(Listed(world->postrenderlist, p));
    p->Release();
}

TEST_F(EntityScriptTest, MissingScriptsFailAfterDetachingTheOldOne)
{
    Pivot* p = Pivot::Create();
    ASSERT_TRUE(p->SetScript("Scripts/Logger.lua", false));
    // Keeps output from the expected failure out of the test's own. The capture has to be ended by
    // GetCapturedStdout, whose text is dropped here.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(p->SetScript("Scripts/Nothing.lua"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Log(), "Delete;");
    EXPECT_EQ(p->component, nullptr);
    p->Release();
}

TEST_F(EntityScriptTest, DestroyingAScriptedEntityRunsItsCleanUp)
{
    Pivot* p = Pivot::Create();
    ASSERT_TRUE(p->SetScript("Scripts/Logger.lua", false));
    p->SetFloat("speed", 7.0f);
    p->SetString("label", "b");
    Pivot* copy = static_cast<Pivot*>(p->Copy(false, true));
    EXPECT_EQ(copy->GetScript(), p->GetScript());
    EXPECT_FLOAT_EQ(copy->GetFloat("speed"), 7.0f);   // declared properties carry their values
    EXPECT_EQ(copy->GetString("label"), "b");
    // The original was attached without Start, so the single entry comes from the copy.
    EXPECT_EQ(Log(), "Start;");
    copy->Release();
    p->Release();
    EXPECT_EQ(Log(), "Delete;Delete;");
}

namespace
{
    // What the farewell of the watched entity found of it.
    Entity* watched = nullptr;
    std::string seen;

    // Appends instead of assigning, so a farewell that ran twice would show up as a second entry.
    // Returning 0 tells Lua that there are no results.
    int Probe(lua_State*)
    {
        const World* world = World::GetCurrent();
        seen += watched->GetClassName() + (Listed(world->updatelist, watched) ? " listed;" : " unlisted;");
        return 0;
    }
}

TEST_F(EntityScriptTest, TheLastReleaseSaysFarewellWhileTheEntityIsWhole)
{
    lua_register(Interpreter::GetState(), "probe", Probe);
    seen.clear();
    Pivot* p = Pivot::Create();
    watched = p;
    ASSERT_TRUE(p->SetScript("Scripts/Whole.lua", false));
    p->Release();
    EXPECT_EQ(seen, "Pivot listed;");

    // Inside a deferred-deletion section the farewell comes at the release,
    // and the entity waiting for its end is not brought back.
    Pivot* q = Pivot::Create();
    Pivot* kid = Pivot::Create();
    watched = q;
    ASSERT_TRUE(q->SetScript("Scripts/Whole.lua", false));
    {
        // Holds back the deletion of q until the end of this block, so q may still be read after
        // its release, but not beyond the closing brace.
        GCSection section;
        q->Release();
        // The first entry was left by p, the second is from q.
        EXPECT_EQ(seen, "Pivot listed;Pivot listed;");
        EXPECT_TRUE(q->dying);
        EXPECT_FALSE(q->SetScript("Scripts/Whole.lua"));
        EXPECT_EQ(q->component, nullptr);
        EXPECT_EQ(q->Copy(), nullptr);
        EXPECT_EQ(q->Instance(), nullptr);
        kid->SetParent(q);
        // A dying entity takes no children. The kid stays without a parent and is released by the
        // test at the end.
        EXPECT_EQ(kid->GetParent(), nullptr);
        // As if the update walk had found nothing to call.
        world->updatelist.erase(q->updateiterator);
        q->inupdatelist = false;
        q->AddHook(Entity::UpdateWorldHook, [](Object*) {});
        EXPECT_FALSE(Listed(world->updatelist, q));
    }
    // Both p and q are gone once the section has closed, which leaves the kid.
    EXPECT_EQ(world->entities.size(), 1u);
    kid->Release();
}

TEST_F(EntityScriptTest, AComponentStillHeldElsewhereForgetsItsDestroyedEntity)
{
    Pivot* p = Pivot::Create();
    ASSERT_TRUE(p->SetScript("Scripts/Logger.lua", false));
    Component* held = p->component;
    // Keeps the component alive past its entity, so that its entity pointer can still be read
    // after the release.
    held->AddRef();
    EXPECT_EQ(held->entity, p);
    p->Release();
    EXPECT_EQ(Log(), "Delete;");
    EXPECT_EQ(held->entity, nullptr);
    held->Release();
}

namespace
{
    // What an actor heard, with what the scripts had logged by then.
    struct Signal
    {
        std::string function;
        Entity* source;
        std::string logged;
    };

    // Reads the log without emptying it, so a later Log() still sees everything. The text is
    // copied before the stack is put back to its old size, and a log that is not yet set reads as
    // empty.
    std::string LogSoFar()
    {
        const int size = Interpreter::GetStackSize();
        Interpreter::GetGlobal("log");
        std::string text = Interpreter::IsString(-1) ? Interpreter::ToString(-1) : "";
        Interpreter::SetStackSize(size);
        return text;
    }

    // Keeps a reference to the caller's vector, which must therefore outlive the actor. An empty
    // callback means that the signal is just recorded.
    class SignalRecorder : public Actor
    {
    public:
        SignalRecorder(std::vector<Signal>& heard, std::function<void(Entity*)> then) : heard(heard), then(then) {}

        void ReceiveSignal(const std::string& function, Entity* source) override
        {
            // Recorded before the callback, which may detach this actor or release its entity.
            heard.push_back({function, source, LogSoFar()});
            if (then) then(entity);
        }

    private:
        std::vector<Signal>& heard;
        std::function<void(Entity*)> then;
    };
}

TEST_F(EntityScriptTest, AConnectionTellsTheTargetsActorBeforeItsScript)
{
    Pivot* sender = Pivot::Create();
    Pivot* receiver = Pivot::Create();
    Pivot* plain = Pivot::Create();
    for (Pivot* p : {sender, receiver, plain}) ASSERT_TRUE(p->SetScript("Scripts/Logger.lua", false));
    std::vector<Signal> heard;
    receiver->SetActor(new SignalRecorder(heard, nullptr));
    // Connections fire in the order they were made: plain's Ping logs first, then the receiver's
    // actor records "Ping;", then the receiver's script adds the second "Ping;". The Close
    // connection stays silent, so one signal is heard.
    ASSERT_TRUE(sender->Connect(plain, "Open", "Ping"));
    ASSERT_TRUE(sender->Connect(receiver, "Open", "Ping"));
    ASSERT_TRUE(sender->Connect(receiver, "Close", "Ping"));

    sender->component->CallOutputs("Open");
    EXPECT_EQ(Log(), "Ping;Ping;");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].function, "Ping");
    EXPECT_EQ(heard[0].source, sender);
    EXPECT_EQ(heard[0].logged, "Ping;");   // only the plain entity's script had run
    for (Pivot* p : {sender, receiver, plain}) p->Release();
}

// The actor may release either end or itself while it hears the signal.
TEST_F(EntityScriptTest, AnActorMayDestroyEitherEndOfTheSignal)
{
    struct Case
    {
        const char* label;
        bool releasessender;
        bool releasesreceiver;
        bool detaches;
    };
    for (const Case& c : {Case{"receiver", false, true, false}, Case{"sender", true, false, false},
                          Case{"itself", false, false, true}, Case{"everything", true, true, true}})
    {
        SCOPED_TRACE(c.label);
        Pivot* sender = Pivot::Create();
        Pivot* receiver = Pivot::Create();
        ASSERT_TRUE(sender->SetScript("Scripts/Logger.lua", false));
        ASSERT_TRUE(receiver->SetScript("Scripts/Logger.lua", false));
        // A connection back makes each entity both a source and a target, so releasing either one
        // has links to undo in both directions.
        ASSERT_TRUE(receiver->Connect(sender, "Back", "Ping"));
        std::vector<Signal> heard;
        receiver->SetActor(new SignalRecorder(heard, [&](Entity* self) {
            // Detaching comes first because self is the receiver, which the last step may release.
            if (c.detaches) self->SetActor(nullptr);
            if (c.releasessender) sender->Release();
            if (c.releasesreceiver) receiver->Release();
        }));
        Component* source = sender->component;
        // The sender may be destroyed in the middle of CallOutputs; this reference keeps its
        // component valid during the call and for the checks after it.
        source->AddRef();
        ASSERT_TRUE(sender->Connect(receiver, "Open", "Ping"));
        source->CallOutputs("Open");
        ASSERT_EQ(heard.size(), 1u);
        // Empties the log for the next case; its text is not compared.
        Log();
        if (c.releasesreceiver)
        {
            // The destroyed receiver was the sender's one target, so no connection to it may
            // remain. This branch is tested first because the receiver can no longer be touched,
            // even in the case that also detaches.
            EXPECT_TRUE(source->GetOutgoing().empty());
        }
        else if (c.detaches)
        {
            EXPECT_EQ(receiver->actor, nullptr);
        }
        source->Release();
        // Releases just the ends that the actor left alive, so neither is released twice.
        if (!c.releasessender) sender->Release();
        if (!c.releasesreceiver) receiver->Release();
    }
}
