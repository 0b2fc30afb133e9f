/*
 * Runs a Lua script, flows.lua, through the engine's interpreter over the scripted Steam client
 * and checks the lines it prints. Small C functions wrap cloud and Workshop calls, and LendHost
 * registers them as the global table Host. A test prepares the client, then Run executes a copy of
 * the script and hands back its output, in which Expect looks for one line at a time. The first
 * test also reads the client's own records afterwards; the second takes the client away.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <filesystem>
#include <string>

#include "bindings/opener.h"
#include "core/bankstream.h"
#include "scripting/interpreter.h"
#include "steamfixture.h"
#include "support/zipwriter.h"

using namespace Orvane;

namespace
{
    // The cloud and Workshop operations, lent to the script as Host.
    int WriteCloud(lua_State* L)
    {
        size_t size = 0;
        const char* text = luaL_checklstring(L, 2, &size);
        lua_pushboolean(L, Steamworks::WriteCloudFile(luaL_checkstring(L, 1), text, int(size)));
        return 1;
    }

    int ReadCloud(lua_State* L)
    {
        BankStream* stream = Steamworks::ReadCloudFile(luaL_checkstring(L, 1));
        // A null stream becomes nil in the script; otherwise the stream is ours to release once
        // its bytes are copied.
        if (stream == nullptr) return lua_pushnil(L), 1;
        std::string text(size_t(stream->GetSize()), '\0');
        stream->Read(&text[0], int(text.size()));
        stream->Release();
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    }

    // Lua's default number is a double, exact for whole numbers up to 2^53: 300000001 passes
    // unchanged, but a user id like 76561197960287930 would be rounded.
    uint64_t ItemID(lua_State* L) { return uint64_t(luaL_checknumber(L, 1)); }

    int Subscribe(lua_State* L)
    {
        lua_pushboolean(L, Steamworks::SubscribeWorkshopItem(ItemID(L)));
        return 1;
    }

    int Download(lua_State* L)
    {
        lua_pushboolean(L, Steamworks::DownloadSubscribedItem(ItemID(L), nullptr));
        return 1;
    }

    int Install(lua_State* L)
    {
        lua_pushboolean(L, Steamworks::InstallWorkshopPackage(ItemID(L), nullptr));
        return 1;
    }

    class ScriptTest : public SteamFixture
    {
    protected:
        void SetUp() override
        {
            SteamFixture::SetUp();
            // The opener is set before the reset, so that the state the test works in is opened
            // with the engine's functions.
            Interpreter::SetApiOpener(tolua_Orvane_open);
            Interpreter::Reset();
        }

        void TearDown() override
        {
            Interpreter::SetApiOpener(nullptr);
            Interpreter::Reset();
            SteamFixture::TearDown();
        }

        // Must follow SetUp's reset, since the functions go into the current state. luaL_register
        // leaves the table on the stack, hence the pop.
        void LendHost()
        {
            lua_State* L = Interpreter::GetState();
            const luaL_Reg functions[] = {{"WriteCloudFile", WriteCloud}, {"ReadCloudFile", ReadCloud},
                                          {"SubscribeWorkshopItem", Subscribe}, {"DownloadSubscribedItem", Download},
                                          {"InstallWorkshopPackage", Install}, {nullptr, nullptr}};
            luaL_register(L, "Host", functions);
            lua_pop(L, 1);
        }

        // The script lies in the source tree, which ORVANE_SOURCE_DIR must name; the copy lets it
        // run by a path relative to the scratch folder.
        std::string Run()
        {
            const std::string source = std::string(std::getenv("ORVANE_SOURCE_DIR")) + "/tests/steam/flows.lua";
            WriteFile(Path("Scripts/Flows.lua"), ReadBytes(source));
            testing::internal::CaptureStdout();
            const bool ran = Interpreter::ExecuteFile("Scripts/Flows.lua");
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_TRUE(ran) << out;
            return out;
        }

        // The prefix and the line end are part of the search, so "user 0" is not found in "steam:
        // user 01".
        static void Expect(const std::string& out, const std::string& line)
        {
            EXPECT_NE(out.find("steam: " + line + "\n"), std::string::npos) << "no line \"" << line << "\" in\n" << out;
        }
    };
}

TEST_F(ScriptTest, CloudLeaderboardAndWorkshopFlowsRunEndToEnd)
{
    client.names[client.steamid] = "Player";
    client.stats["wins"] = 1;
    FakeSteamClient::Board& board = client.boards["Hiscore"];
    board.handle = 3000;
    board.entries = {{111, 1, 900, 0}, {222, 2, 800, 0}};
    SteamUGCDetails_t& item = client.items[300000001];
    item.publishedfile = 300000001;
    item.owner = 9;
    item.title = "Crate";
    item.tags = "Asset";
    client.installfolders[300000001] = Path("steamapps/300000001");
    std::filesystem::create_directories(Path("steamapps/300000001"));
    // The text of crate.txt comes back in "installed a wooden crate", so that line needs the
    // download, the extraction and the read to work.
    ASSERT_TRUE(WriteZip(Path("steamapps/300000001/Crate.zip"), {{"crate.txt", "a wooden crate\n"}}));
    LendHost();

    const std::string out = Run();
    Expect(out, "initialize true");
    Expect(out, "user 76561197960287930");
    Expect(out, "name Player 76561197960287930");
    Expect(out, "stat wins");
    Expect(out, "achievement FIRST_WIN");
    Expect(out, "controllers 16 false false");
    Expect(out, "pad 0 0");
    Expect(out, "board 2 900 111 0 0");
    Expect(out, "upload true");
    Expect(out, "board numbers 12");
    Expect(out, "html http://example.test/ true");
    Expect(out, "html numbers 16");
    Expect(out, "cloud write true");
    Expect(out, "cloud read progress=7");
    Expect(out, "workshop true true true");
    Expect(out, "installed a wooden crate");
    Expect(out, "after shutdown false 0");
    EXPECT_EQ(client.stats["wins"], 4);
    EXPECT_TRUE(client.achievements["FIRST_WIN"]);
    EXPECT_EQ(client.lastrangeend, 5);
    EXPECT_EQ(client.files["save.txt"], "progress=7");
}

TEST_F(ScriptTest, WithoutSteamEveryAnswerIsNotRunning)
{
    // Host is not lent here, and Run still expects the script to succeed, so the script has to get
    // by without that table.
    SteamClient::SetCurrent(nullptr);
    const std::string out = Run();
    Expect(out, "initialize false");
    Expect(out, "initialized false");
    Expect(out, "user 0");
    // Two spaces: the name between them is empty.
    Expect(out, "name  0");
    Expect(out, "stat wins");
    Expect(out, "controllers 16 false false");
    Expect(out, "pad 0 0");
    Expect(out, "avatar false");
    Expect(out, "board nil");
    Expect(out, "html nil");
    Expect(out, "after shutdown false 0");
}
