/*
 * Attaches Lua scripts to a material and follows which script functions run when it is enabled,
 * disabled, reloaded or destroyed. The scripts write to a global Lua variable named log, and the
 * tests compare its text through Log(), which also empties it, so each check covers only what ran
 * since the last one. The fixture writes the scripts to files and owns one material per test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <lua.hpp>

#include "graphics/material.h"
#include "scripting/component.h"
#include "scripting/interpreter.h"
#include "support/scriptfixture.h"

using namespace Orvane;

namespace
{
    // Scripts need no device.
    class ScriptMaterial : public Material
    {
    public:
        Asset* Copy() override { return nullptr; }
    };

    // Each function adds its name and a semicolon to log, which may still be nil at the first
    // call. There is no Delete here, which decides what detaching calls.
    const char* const Recorder =
        "local function note(text) log = (log or '') .. text .. ';' end\n"
        "function Script:Start() note('Start') end\n"
        "function Script:Enable() note('Enable') end\n"
        "function Script:Disable() note('Disable') end\n"
        "function Script:Release() note('Release') end\n"
        "function Script:Detach() note('Detach') end\n";

    class MaterialScript : public ScriptFixture
    {
    protected:
        MaterialScript() : ScriptFixture("orvane_matscript", {{"Scripts/Recorder.lua", Recorder}}) {}

        void SetUp() override
        {
            ScriptFixture::SetUp();
            // A failed assertion in the base setup only returns from that function, so it must be
            // asked for here. The material then stays null.
            if (HasFatalFailure()) return;
            material = new ScriptMaterial();
        }

        void TearDown() override
        {
            // Destroying the material can still run script functions, so it goes before the base
            // teardown.
            if (material != nullptr) material->Release();
            ScriptFixture::TearDown();
        }

        ScriptMaterial* material = nullptr;
    };
}

TEST_F(MaterialScript, StartEnableAndDisableRunThroughTheScript)
{
    ASSERT_TRUE(material->SetScript("Scripts/Recorder.lua"));
    ASSERT_NE(material->component, nullptr);
    EXPECT_EQ(material->component->material, material);
    EXPECT_EQ(Log(), "Start;");
    EXPECT_TRUE(material->ScriptFunctionExists("Enable"));
    EXPECT_FALSE(material->ScriptFunctionExists("Delete"));
    material->Enable(0, 0);
    material->Disable();
    material->Enable(2, 1);
    EXPECT_EQ(Log(), "Enable;Disable;Enable;");

    // The instance table knows the material.
    const int size = Interpreter::GetStackSize();
    ASSERT_TRUE(material->component->PushTable());
    Interpreter::GetField("material");
    EXPECT_EQ(lua_touserdata(Interpreter::GetState(), -1), static_cast<void*>(material));
    Interpreter::SetStackSize(size);

    // Without "Delete", detaching calls "Release" and not "Detach".
    EXPECT_TRUE(material->SetScript(""));
    EXPECT_EQ(material->component, nullptr);
    EXPECT_EQ(Log(), "Release;");
    // With the script gone, Enable does nothing and does not fail.
    material->Enable(0, 0);
    EXPECT_EQ(Log(), "");
}

TEST_F(MaterialScript, DetachingPicksTheFirstFunctionTheScriptHas)
{
    struct Case
    {
        const char* script;
        const char* logged;
    };
    // The order is Delete, then Release, then Detach, and only the first one found runs. An empty
    // script is valid and logs nothing.
    const std::vector<Case> cases = {
        {"function Script:Delete() log = 'Delete' end\nfunction Script:Release() log = 'Release' end", "Delete"},
        {"function Script:Release() log = 'Release' end\nfunction Script:Detach() log = 'Detach' end", "Release"},
        {"function Script:Detach() log = 'Detach' end", "Detach"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        // A script class is read once per path: each case gets its own file.
        const std::string path = "Scripts/Case" + std::to_string(&c - &cases[0]) + ".lua";
        scripts.Write(path, c.script);
        ASSERT_TRUE(material->SetScript(path, false));
        EXPECT_FALSE(material->ScriptFunctionExists("Enable"));
        material->Release();   // destruction detaches the script
        // The next round and the teardown both need a live material.
        material = new ScriptMaterial();
        EXPECT_EQ(Log(), c.logged);
    }
}

TEST_F(MaterialScript, AMissingScriptLeavesNone)
{
    // The false leaves out the call to Start, so the log is still empty.
    ASSERT_TRUE(material->SetScript("Scripts/Recorder.lua", false));
    EXPECT_EQ(Log(), "");
    EXPECT_FALSE(material->SetScript("Scripts/Absent.lua"));
    EXPECT_EQ(material->component, nullptr);
    EXPECT_EQ(Log(), "Release;");   // the old one was detached first
    // Without a component the call reports false.
    EXPECT_FALSE(material->CallScriptFunction("Start"));
}

TEST_F(MaterialScript, TheFileStartsItsScriptAfterEveryLine)
{
    std::filesystem::create_directories(scripts.Path() + "/Materials/Sub");
    scripts.Write("Materials/Sub/Local.lua",
                  "function Script:Start() log = (log or '') .. 'Start;' end\n");
    // The script line comes before the user value, yet the script is attached and the value is set
    // in the same reload.
    scripts.Write("Materials/scripted.mat",
                  "script=./Sub/Local.lua\n"
                  "user:x=1\n");
    // The path is set by hand because Reload reads the file that the material names.
    material->path = scripts.Path() + "/Materials/scripted.mat";
    ASSERT_TRUE(material->Reload(0));
    ASSERT_NE(material->component, nullptr);
    EXPECT_EQ(Log(), "Start;");
    EXPECT_TRUE(material->HasValue("x"));
    // A reload resets the settings but keeps one script: the old is
    // detached before the file's is attached.
    ASSERT_TRUE(material->Reload(0));
    // Local.lua has no function for detaching, so the old script leaves no trace. A single
    // "Start;" shows that one script was started.
    EXPECT_EQ(Log(), "Start;");
    material->path.clear();
}
