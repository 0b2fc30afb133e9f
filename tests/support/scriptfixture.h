#pragma once

// A test whose scripts run in a scratch folder (entered, with the plain error
// handler) over a fresh interpreter and a current world. The scripts note
// what the engine calls in the global "log", which Log hands over.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "scene/world.h"
#include "scripting/interpreter.h"
#include "support/scriptfolder.h"
#include "support/scriptscene.h"

namespace Orvane
{
    class ScriptFixture : public testing::Test
    {
    protected:
        // A script file the folder holds from the start: its path in the
        // folder and its text.
        using File = std::pair<std::string, std::string>;

        // prefix names the scratch folder, so a leftover shows which test made it.
        explicit ScriptFixture(const std::string& prefix, std::vector<File> files = {})
            : prefix(prefix), files(std::move(files))
        {
        }

        void SetUp() override
        {
            ASSERT_TRUE(scripts.Enter(testing::TempDir(), prefix));
            for (const File& file : files)
            {
                std::filesystem::create_directories(std::filesystem::path(scripts.Path() + "/" + file.first).parent_path());
                scripts.Write(file.first, file.second);
            }
            world = scene.Open();
        }

        void TearDown() override
        {
            scene.Close();
            scripts.Leave();
        }

        // The log since the last look; it starts again empty.
        static std::string Log()
        {
            const int size = Interpreter::GetStackSize();
            Interpreter::GetGlobal("log");
            std::string text = Interpreter::IsString(-1) ? Interpreter::ToString(-1) : "";
            Interpreter::SetStackSize(size);
            Interpreter::PushNull();
            Interpreter::SetGlobal("log");
            return text;
        }

        ScriptFolder scripts;
        ScriptScene scene;
        World* world = nullptr;

    private:
        std::string prefix;
        std::vector<File> files;
    };
}
