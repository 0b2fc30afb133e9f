#pragma once

#include <string>
#include <vector>

#include "luafixture.h"
#include "scripting/interpreter.h"
#include "support/scriptfolder.h"

// The script API in the interpreter's own state (entity scripts and world
// walks call scripts through it), run from a scratch folder that holds the
// error handler script.
class ScriptApiFixture : public LuaFixture
{
protected:
    struct Case
    {
        std::string code;
        std::string expected;
    };

    explicit ScriptApiFixture(const char* prefix) : prefix(prefix) {}

    void SetUp() override
    {
        ASSERT_TRUE(scripts.Enter(testing::TempDir(), prefix));
        folder = scripts.Path();
        Orvane::Interpreter::SetApiOpener(tolua_Orvane_open);
        Orvane::Interpreter::Reset();
        L = Orvane::Interpreter::GetState();
        ASSERT_NE(L, nullptr);
    }

    void TearDown() override
    {
        // The interpreter keeps a state; a fresh one without the script API
        // drops what the test made and leaves no state behind for the bridge.
        L = nullptr;
        Orvane::Interpreter::SetApiOpener(nullptr);
        Orvane::Interpreter::Reset();
        scripts.Leave();
    }

    void Write(const std::string& name, const std::string& text) { scripts.Write(name, text); }

    // Runs the chunk and joins the tostring of what it returns with ",".
    virtual std::string Eval(const std::string& chunk) { return EvalChunk(chunk); }

    void Check(const std::vector<Case>& cases)
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.code);
            EXPECT_EQ(Eval(c.code), c.expected);
        }
    }

    Orvane::ScriptFolder scripts;
    std::string folder;

private:
    const char* prefix;
};
