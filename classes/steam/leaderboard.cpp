/*
 * Opens Steam leaderboards and serves them from two sources: scores and user ids are copied into
 * arrays while the board is opened, whereas the entry count and score uploads go to the current
 * client at the time of the call. Opening takes two asynchronous calls in sequence, find or create
 * and then download, and each is awaited through a local Steamworks object before the next step
 * uses its record.
 */
#include "steam/leaderboard.h"

#include <algorithm>

#include "core/string.h"
#include "core/system.h"
#include "filesystem/filesystem.h"
#include "steam/steamworks.h"

namespace Orvane
{
    Leaderboard::Leaderboard() = default;

    Leaderboard::~Leaderboard() = default;

    std::string Leaderboard::GetClassName() { return "Leaderboard"; }

    int Leaderboard::CountEntries()
    {
        if (!Steamworks::GetInitialized()) return 0;
        return SteamClient::GetCurrent()->GetLeaderboardEntryCount(handle);
    }

    // Both upper limits apply: with 150 entries on the server and 100 kept, index 99 passes and
    // 100 fails. Once the Steam layer is down the count is 0, so every index fails although the
    // arrays are still filled.
    bool Leaderboard::HoldsEntry(int index)
    {
        // The server's count can exceed what was downloaded and kept.
        return index >= 0 && index < downloaded && index < CountEntries();
    }

    int Leaderboard::GetEntryScore(int index) { return HoldsEntry(index) ? scores[index] : 0; }

    uint64_t Leaderboard::GetEntryUserID(int index) { return HoldsEntry(index) ? userids[index] : 0; }

    std::string Leaderboard::GetEntryUserID_(int index) { return String::ULongToString(GetEntryUserID(index)); }

    bool Leaderboard::SetScore(int score, bool force)
    {
        // A board can outlive the Steam layer.
        if (!Steamworks::GetInitialized()) return false;
        const uint64_t call = SteamClient::GetCurrent()->UploadLeaderboardScore(handle, force ? 2 : 1, score);
        Steamworks holder;
        holder.leaderboardupload.record.success = 0;
        if (!holder.AwaitCompletion(holder.leaderboardupload, call)) return false;
        return holder.leaderboardupload.record.success != 0;
    }

    Leaderboard* Steamworks::GetLeaderboard(const std::string& name, int displaytype, int sortmethod, int count)
    {
        if (!Initialize()) return nullptr;
        SteamClient* client = SteamClient::GetCurrent();
        std::string board = name;
        if (client->GetAppID() == GamePlayerAppID)
        {
            // Games run under the player's app id share one set of boards, so the game's directory
            // name keeps them apart: board "scores" of game "chess" becomes "scores:chess".
            const std::string game = FileSystem::StripDir(FileSystem::ExtractDir(System::GetProperty("game")));
            if (!game.empty()) board += ":" + game;
        }
        Steamworks holder;
        // The library takes the sort method first.
        if (!holder.AwaitCompletion(holder.leaderboardfind, client->FindOrCreateLeaderboard(board, sortmethod, displaytype))) return nullptr;
        const uint64_t found = holder.leaderboardfind.record.leaderboard;
        if (found == 0) return nullptr;
        const int wanted = std::min(Leaderboard::MaxEntries, count);
        if (!holder.AwaitCompletion(holder.leaderboarddownload, client->DownloadLeaderboardEntries(found, 0, 1, wanted))) return nullptr;
        const LeaderboardScoresDownloaded_t& downloaded = holder.leaderboarddownload.record;
        if (downloaded.leaderboard == 0) return nullptr;
        Leaderboard* leaderboard = new Leaderboard();
        // The count indexes fixed arrays, so it is clamped to 0 through MaxEntries.
        const int entries = std::max(0, std::min(Leaderboard::MaxEntries, downloaded.count));
        for (int i = 0; i < entries; ++i)
        {
            LeaderboardEntry_t entry;
            // A failed read leaves zeros in its slot, which keeps later entries at their own
            // index.
            if (!client->GetDownloadedLeaderboardEntry(downloaded.entries, i, entry)) continue;
            leaderboard->scores[i] = entry.score;
            leaderboard->userids[i] = entry.user;
        }
        leaderboard->downloaded = entries;
        leaderboard->handle = downloaded.leaderboard;
        return leaderboard;
    }
}
