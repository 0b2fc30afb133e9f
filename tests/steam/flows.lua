-- The Steam flows a game script drives. The host may lend it the cloud and
-- Workshop operations that the script API leaves to the engine's own callers
-- (the global Host); without Steam every answer is the not-running one.
local function say(...)
    local words = {}
    for i = 1, select("#", ...) do words[#words + 1] = tostring((select(i, ...))) end
    print("steam: " .. table.concat(words, " "))
end

-- Numbers no int holds (the bindings' number sweep leaves these objects to
-- this flow, which has them): script errors or answers, never a crash. Says
-- how many calls were made.
local function sweep(name, object, calls)
    local count = 0
    for _, bad in ipairs({0 / 0, 1e300, -1e300, -1}) do
        for _, call in ipairs(calls) do
            pcall(call, object, bad)
            count = count + 1
        end
    end
    say(name .. " numbers", count)
end

say("initialize", Steamworks:Initialize())
say("initialized", Steamworks:GetInitialized())
say("user", Steamworks:GetUserID())
say("name", Steamworks:GetUserName(Steamworks:GetUserID()))
say("stat", Steamworks:SetStat("wins", 3))
say("achievement", Steamworks:SetAchievement("FIRST_WIN"))
say("progress", Steamworks:IncrementAchievementProgress("wins"))
say("controllers", Steamworks:GetMaxSteamControllers(), Steamworks:ButtonDown(1, 1), Steamworks:IsControllerEnabled(1))
local pad = Steamworks:GetPadPosition(1, 0)
say("pad", pad.x, pad.y)
say("avatar", Steamworks:GetUserAvatar("0") ~= nil)

local board = Steamworks:GetLeaderboard("Hiscore", Leaderboard.Numeric, Leaderboard.Descending, 5)
if board then
    say("board", board:CountEntries(), board:GetEntryScore(0), board:GetEntryUserID(0), board:GetEntryScore(-1), board:GetEntryUserID(99))
    say("upload", board:SetScore(1234, true))
    sweep("board", board, {board.GetEntryScore, board.GetEntryUserID, board.SetScore})
    board:Release()
else
    say("board", "nil")
end

local html = HTMLRenderer:Create("http://example.test/", 64, 32)
if html then
    say("html", html:GetURL(), html:GetTexture() == nil)
    sweep("html", html, {function(h, bad) h:SetSize(bad, 1) end, function(h, bad) h:SetSize(1, bad) end,
        function(h, bad) h:SetMousePosition(bad, bad, bad) end, function(h, bad) h:SetMouseButton(true, bad) end})
    html:Release()
else
    say("html", "nil")
end

if Host then
    say("cloud write", Host.WriteCloudFile("save.txt", "progress=7"))
    say("cloud read", Host.ReadCloudFile("save.txt"))
    say("workshop", Host.SubscribeWorkshopItem(300000001), Host.DownloadSubscribedItem(300000001), Host.InstallWorkshopPackage(300000001))
    local stream = FileSystem:ReadFile("crate.txt")
    if stream then
        say("installed", stream:ReadLine())
        stream:Release()
    else
        say("installed", "nil")
    end
end

Steamworks:Shutdown()
say("after shutdown", Steamworks:GetInitialized(), Steamworks:GetUserID())
