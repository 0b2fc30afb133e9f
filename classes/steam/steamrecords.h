/*
 * Defines the data that travels from the Steam client to the engine's listeners. A record with a
 * Kind constant can be the template argument of SteamCallResult or SteamCallback, which report
 * that number for routing and cast the delivered pointer to the record type. Structures without a
 * Kind are filled by direct calls or nested in other records. Numeric members start at zero, so an
 * unfilled record reads as no handle and no success.
 */
#pragma once

#include <cstdint>
#include <string>

namespace Orvane
{
    // The records the Steam client delivers, holding the members the engine
    // reads. Each carries the number of its kind, by which the client routes
    // it to the listeners registered for that kind or for a call handle.
    namespace SteamRecordKind
    {
        enum Kind
        {
            // Numbers run on from 1 to 23 in order of declaration, so inserting a kind shifts all
            // that follow. They are the engine's own numbering, not the library's callback ids.
            LeaderboardFind = 1,
            LeaderboardScoresDownloaded,
            LeaderboardScoreUploaded,
            RemoteStorageFileShare,
            RemoteStoragePublishFile,
            RemoteStorageUpdatePublishedFile,
            RemoteStorageDeletePublishedFile,
            RemoteStorageEnumerateUserPublishedFiles,
            RemoteStorageEnumerateWorkshopFiles,
            RemoteStorageSubscribePublishedFile,
            RemoteStorageUnsubscribePublishedFile,
            UGCRequestUGCDetails,
            UGCQueryCompleted,
            CreateItem,
            SubmitItemUpdate,
            DownloadItem,
            HTMLBrowserReady,
            HTMLNeedsPaint,
            HTMLStartRequest,
            HTMLSetCursor,
            HTMLCloseBrowser,
            HTMLFinishedRequest,
            ScreenshotRequested
        };
    }

    // Result codes of the library that the engine names.
    namespace SteamResult
    {
        // Success is 1, not 0, so a result must be compared with this constant: a test for nonzero
        // would also accept Fail.
        constexpr int OK = 1;
        constexpr int Fail = 2;
        constexpr int Busy = 10;
        constexpr int Timeout = 16;
    }

    struct LeaderboardFindResult_t
    {
        static constexpr int Kind = SteamRecordKind::LeaderboardFind;
        // Steamworks::GetLeaderboard judges success by this handle being nonzero and does not read
        // the found flag.
        uint64_t leaderboard = 0;
        uint8_t found = 0;
    };

    struct LeaderboardScoresDownloaded_t
    {
        static constexpr int Kind = SteamRecordKind::LeaderboardScoresDownloaded;
        uint64_t leaderboard = 0;
        // Handle of the downloaded set, passed to GetDownloadedLeaderboardEntry; it is distinct
        // from the board's handle above.
        uint64_t entries = 0;
        // Can be lower than the number asked for: a board with 7 entries gives 7 when 100 were
        // requested.
        int count = 0;
    };

    struct LeaderboardEntry_t
    {
        uint64_t user = 0;
        // Ranks start at 1, while the index used to fetch an entry starts at 0.
        int globalrank = 0;
        int score = 0;
        int details = 0;
    };

    struct LeaderboardScoreUploaded_t
    {
        static constexpr int Kind = SteamRecordKind::LeaderboardScoreUploaded;
        uint8_t success = 0;
        uint64_t leaderboard = 0;
        int score = 0;
        // Can be 0 although success is set, when the upload kept a better score that was already
        // on the board.
        uint8_t changed = 0;
    };

    struct RemoteStorageFileShareResult_t
    {
        static constexpr int Kind = SteamRecordKind::RemoteStorageFileShare;
        int result = 0;
        uint64_t file = 0;
    };

    struct RemoteStoragePublishFileResult_t
    {
        static constexpr int Kind = SteamRecordKind::RemoteStoragePublishFile;
        int result = 0;
        uint64_t publishedfile = 0;
        // Set when the user still has to accept the Workshop legal agreement; the result can be OK
        // at the same time.
        bool needsagreement = false;
    };

    struct RemoteStorageUpdatePublishedFileResult_t
    {
        static constexpr int Kind = SteamRecordKind::RemoteStorageUpdatePublishedFile;
        int result = 0;
        uint64_t publishedfile = 0;
    };

    struct RemoteStorageDeletePublishedFileResult_t
    {
        static constexpr int Kind = SteamRecordKind::RemoteStorageDeletePublishedFile;
        int result = 0;
        uint64_t publishedfile = 0;
    };

    // The library's details of a published file.
    struct RemoteStorageGetPublishedFileDetailsResult_t
    {
        // With no Kind, this structure cannot be used with the listener templates.
        int result = 0;
        uint64_t publishedfile = 0;
        uint64_t owner = 0;
    };

    struct RemoteStorageEnumerateUserPublishedFilesResult_t
    {
        static constexpr int Kind = SteamRecordKind::RemoteStorageEnumerateUserPublishedFiles;
        static constexpr int MaxResults = 50;
        int result = 0;
        // Only this many leading elements of publishedfiles are filled, while totalresults counts
        // the matches over all pages: with 120 files and a start of 100, this is 20 and the total
        // 120.
        int resultsreturned = 0;
        int totalresults = 0;
        uint64_t publishedfiles[MaxResults] = {};
    };

    struct RemoteStorageEnumerateWorkshopFilesResult_t
    {
        static constexpr int Kind = SteamRecordKind::RemoteStorageEnumerateWorkshopFiles;
        static constexpr int MaxResults = 50;
        int result = 0;
        int resultsreturned = 0;
        int totalresults = 0;
        uint64_t publishedfiles[MaxResults] = {};
    };

    struct RemoteStorageSubscribePublishedFileResult_t
    {
        static constexpr int Kind = SteamRecordKind::RemoteStorageSubscribePublishedFile;
        int result = 0;
        uint64_t publishedfile = 0;
    };

    struct RemoteStorageUnsubscribePublishedFileResult_t
    {
        static constexpr int Kind = SteamRecordKind::RemoteStorageUnsubscribePublishedFile;
        int result = 0;
        uint64_t publishedfile = 0;
    };

    struct SteamUGCDetails_t
    {
        uint64_t publishedfile = 0;
        // Belongs to this one item, so it needs its own check even when the query as a whole
        // succeeded.
        int result = 0;
        int filetype = 0;
        uint32_t creatorapp = 0;
        uint32_t consumerapp = 0;
        // The strings own their text, so copying the structure keeps it intact, but it must not be
        // cleared or copied as raw bytes.
        std::string title;
        std::string description;
        uint64_t owner = 0;
        uint32_t created = 0;
        uint32_t updated = 0;
        uint64_t file = 0;
        uint64_t preview = 0;
        std::string filename;
        std::string url;
        // Comma-separated.
        std::string tags;
    };

    struct SteamUGCRequestUGCDetailsResult_t
    {
        static constexpr int Kind = SteamRecordKind::UGCRequestUGCDetails;
        // The record has no result of its own; the outcome is in details.result.
        SteamUGCDetails_t details;
    };

    struct SteamUGCQueryCompleted_t
    {
        static constexpr int Kind = SteamRecordKind::UGCQueryCompleted;
        // The query handle, needed for GetQueryUGCResult and finally for ReleaseQueryUGCRequest.
        uint64_t handle = 0;
        int result = 0;
        // Valid indexes for reading this page run from 0 to one less than this; totalresults spans
        // all pages.
        uint32_t resultsreturned = 0;
        uint32_t totalresults = 0;
    };

    struct CreateItemResult_t
    {
        static constexpr int Kind = SteamRecordKind::CreateItem;
        int result = 0;
        uint64_t publishedfile = 0;
        bool needsagreement = false;
    };

    struct SubmitItemUpdateResult_t
    {
        static constexpr int Kind = SteamRecordKind::SubmitItemUpdate;
        int result = 0;
        bool needsagreement = false;
    };

    struct DownloadItemResult_t
    {
        static constexpr int Kind = SteamRecordKind::DownloadItem;
        // Steam reports downloads of other apps too, so compare this with the running app's id
        // before acting on the record.
        uint32_t app = 0;
        uint64_t publishedfile = 0;
        int result = 0;
    };

    struct HTML_BrowserReady_t
    {
        static constexpr int Kind = SteamRecordKind::HTMLBrowserReady;
        uint32_t browser = 0;
    };

    struct HTML_NeedsPaint_t
    {
        static constexpr int Kind = SteamRecordKind::HTMLNeedsPaint;
        uint32_t browser = 0;
        // wide × tall pixels, 4 bytes each, blue-green-red-alpha.
        const char* bgra = nullptr;
        // An 800 by 600 page takes 1920000 bytes. The pixels belong to the library and last only
        // for the delivery, so they must be copied before the handler returns.
        uint32_t wide = 0;
        uint32_t tall = 0;
    };

    struct HTML_StartRequest_t
    {
        static constexpr int Kind = SteamRecordKind::HTMLStartRequest;
        uint32_t browser = 0;
        // Borrowed text, like target below: copy it into a string to keep it after the handler
        // returns.
        const char* url = nullptr;
        const char* target = nullptr;
        bool redirect = false;
    };

    struct HTML_SetCursor_t
    {
        static constexpr int Kind = SteamRecordKind::HTMLSetCursor;
        uint32_t browser = 0;
        uint32_t cursor = 0;
    };

    struct HTML_CloseBrowser_t
    {
        static constexpr int Kind = SteamRecordKind::HTMLCloseBrowser;
        uint32_t browser = 0;
    };

    struct HTML_FinishedRequest_t
    {
        static constexpr int Kind = SteamRecordKind::HTMLFinishedRequest;
        uint32_t browser = 0;
        const char* url = nullptr;
    };

    // Carries no data; its arrival is the whole message.
    struct ScreenshotRequested_t
    {
        static constexpr int Kind = SteamRecordKind::ScreenshotRequested;
    };
}
