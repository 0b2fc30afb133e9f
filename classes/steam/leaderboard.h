#pragma once

#include <cstdint>
#include <string>

#include "core/object.h"

namespace Orvane
{
    // A snapshot of a Steam leaderboard: the top entries downloaded when it was
    // opened (Steamworks::GetLeaderboard), never refreshed.
    class Leaderboard : public Object
    {
    public:
        static constexpr int Ascending = 1;
        static constexpr int Descending = 2;
        static constexpr int Numeric = 1;
        static constexpr int Time = 2;
        static constexpr int MaxEntries = 100;

        Leaderboard();
        ~Leaderboard() override;
        std::string GetClassName() override;

        // Every entry the board holds on the server.
        int CountEntries();
        // 0 / "0" outside the entries that were downloaded.
        int GetEntryScore(int index);
        std::string GetEntryUserID_(int index);
        uint64_t GetEntryUserID(int index);
        bool SetScore(int score, bool force = false);

    private:
        friend class Steamworks;
        bool HoldsEntry(int index);

        uint64_t handle = 0;
        int downloaded = 0;
        int scores[MaxEntries] = {};
        uint64_t userids[MaxEntries] = {};
    };
}
