/*
 * Stands in for the Steam client by answering calls from public fields that a test fills
 * beforehand and inspects afterwards. A call with a later answer fills a record and hands it to
 * Answer, which queues it and returns a handle; the caller registers a listener for that handle,
 * and the next RunCallbacks delivers the record to it. Post queues a record in the same way for
 * the listeners registered by kind. Many methods also append a line to one shared log, so tests
 * can check what was asked and in which order. A small clock that advances by waiting completes
 * the set, so time-outs can be tested without real delays.
 */
#pragma once

// A scripted Steam client for the Steam layer's tests: it keeps users, stats,
// leaderboards, cloud files, Workshop items and browsers in memory, and
// delivers every answer inside RunCallbacks, as the library does.

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/time.h"
#include "steam/steamclient.h"

namespace Orvane
{
    // The public fields are the script and the record at once: a test writes them to choose
    // answers and reads them to see effects. Listeners are held as plain pointers and not owned,
    // so each must unregister before it is destroyed.
    class FakeSteamClient : public SteamClient
    {
    public:
        // ---- Library --------------------------------------------------------------
        bool startable = true;
        // Counts attempts, including those that fail because startable is false.
        int inits = 0;
        int shutdowns = 0;
        int pumps = 0;
        WarningHook warninghook = nullptr;
        // Holds lines from the methods that log, in call order. Tests compare the texts exactly,
        // so a change of wording or spacing here breaks them.
        std::vector<std::string> calls;

        bool Init() override
        {
            ++inits;
            return startable;
        }
        void Shutdown() override { ++shutdowns; }
        void SetWarningMessageHook(WarningHook hook) override { warninghook = hook; }

        void RunCallbacks() override
        {
            ++pumps;
            std::deque<std::function<void()>> due;
            // The queue is emptied into a local one before anything runs. A listener may make a
            // new call while it is being served; that answer lands in the fresh queue and waits
            // for the next pump, and the loop's iterators stay valid.
            due.swap(queue);
            for (auto& delivery : due) delivery();
        }
        void RegisterCallback(SteamListener* listener) override { callbacks.insert(listener); }
        void UnregisterCallback(SteamListener* listener) override { callbacks.erase(listener); }
        // One listener per call: registering again for the same handle replaces the earlier one.
        void RegisterCallResult(SteamListener* listener, uint64_t call) override { callresults[call] = listener; }
        void UnregisterCallResult(SteamListener* listener, uint64_t call) override
        {
            auto it = callresults.find(call);
            // The owner is compared as well, so a listener cannot remove a registration that has
            // passed to another one.
            if (it != callresults.end() && it->second == listener) callresults.erase(it);
        }

        // The answer to a call, delivered at the next pump; its handle.
        template <class Record>
        uint64_t Answer(const Record& record, bool iofailure = false)
        {
            const uint64_t call = nexthandle++;
            // The record is captured by value, because the caller's local is gone by the time of
            // the pump.
            queue.push_back([this, call, record, iofailure]() {
                // The listener is looked up at delivery, since the caller can register only after
                // it has the handle. An answer is dropped if no one is registered or the
                // listener's kind differs from the record's.
                auto it = callresults.find(call);
                if (it == callresults.end() || it->second->GetKind() != Record::Kind) return;
                SteamListener* listener = it->second;
                // A call result is delivered once. Erasing it before Deliver lets the listener
                // register again or go away from inside the delivery without upsetting the map.
                callresults.erase(it);
                listener->Deliver(&record, iofailure);
            });
            return call;
        }
        // A call whose answer never comes.
        uint64_t Silent() { return nexthandle++; }
        // A callback record for every listener of its kind, at the next pump.
        template <class Record>
        void Post(const Record& record)
        {
            queue.push_back([this, record]() {
                // A copy is walked because Deliver may register or unregister listeners. The count
                // test then passes over those removed by an earlier delivery of this same record,
                // and listeners added meanwhile do not get it.
                std::vector<SteamListener*> listeners(callbacks.begin(), callbacks.end());
                for (SteamListener* listener : listeners)
                    if (callbacks.count(listener) != 0 && listener->GetKind() == Record::Kind) listener->Deliver(&record, false);
            });
        }
        // Broadcast listeners and pending calls together; 0 means that nothing is left registered.
        size_t CountRegistrations() const { return callbacks.size() + callresults.size(); }

        // ---- User, friends, utilities -----------------------------------------------
        uint64_t steamid = 76561197960287930ull;
        bool loggedon = true;
        uint32_t appid = 480;
        std::map<uint64_t, std::string> names;
        // Users whose information is still on its way: RequestUserInformation answers true for
        // them and false for the rest.
        std::set<uint64_t> fetching;
        std::map<uint64_t, int> avatars;

        uint64_t GetSteamID() override { return steamid; }
        bool BLoggedOn() override { return loggedon; }
        bool RequestUserInformation(uint64_t user, bool) override { return fetching.count(user) != 0; }
        // A user without a name gets an empty string, and the lookup adds that entry to the map.
        std::string GetFriendPersonaName(uint64_t user) override { return names[user]; }
        int GetMediumFriendAvatar(uint64_t user) override { return avatars.count(user) != 0 ? avatars[user] : 0; }
        uint32_t GetAppID() override { return appid; }
        bool GetImageRGBA(int image, unsigned char* destination, int size) override
        {
            // Fills the picture with the low byte of its number, so image 7 is all 7s and a test
            // can tell from a pixel which image was asked for. The destination must hold size
            // bytes.
            std::memset(destination, image & 0xFF, size_t(size));
            return true;
        }

        // ---- Stats and leaderboards ---------------------------------------------------
        std::map<std::string, int> stats;
        std::map<std::string, bool> achievements;

        // The value of the assignment is the return value, so this yields true.
        bool SetAchievement(const std::string& name) override { return achievements[name] = true; }
        bool GetAchievement(const std::string& name, bool& achieved) override
        {
            // An unknown name fails and leaves achieved as the caller had it. Testing first also
            // keeps the lookup below from adding an entry.
            if (achievements.count(name) == 0) return false;
            achieved = achievements[name];
            return true;
        }
        bool GetStat(const std::string& name, int& value) override
        {
            if (stats.count(name) == 0) return false;
            value = stats[name];
            return true;
        }
        bool SetStat(const std::string& name, int value) override
        {
            // Creates the stat if it is new, so unlike GetStat this does not fail on an unknown
            // name.
            stats[name] = value;
            calls.push_back("SetStat " + name + " " + std::to_string(value));
            return true;
        }

        // A handle of 0 marks a board just made by the map lookup and not yet set up.
        struct Board
        {
            uint64_t handle = 0;
            int sortmethod = 0;
            int displaytype = 0;
            std::vector<LeaderboardEntry_t> entries;
        };
        std::map<std::string, Board> boards;
        // Handles of boards that are never answered.
        bool silentleaderboards = false;
        // Overrides the entry count the download answers and the server count.
        int downloadcount = -1;
        int servercount = -1;
        int lastrangeend = 0;
        int lastuploadmethod = 0;

        uint64_t FindOrCreateLeaderboard(const std::string& name, int sortmethod, int displaytype) override
        {
            if (silentleaderboards) return Silent();
            Board& board = boards[name];
            if (board.handle == 0)
            {
                // The lookup above has already inserted the board, so size() counts it: the first
                // board gets 1001, the second 1002. A board that exists keeps its handle, sort
                // method and display type, whatever this call asks for.
                board.handle = 1000 + boards.size();
                board.sortmethod = sortmethod;
                board.displaytype = displaytype;
            }
            LeaderboardFindResult_t result;
            result.leaderboard = board.handle;
            result.found = 1;
            return Answer(result);
        }
        // The pointer is into the map and stays valid while the board is in it, since std::map
        // does not move its elements. An unknown handle gives null.
        Board* FindBoard(uint64_t handle)
        {
            for (auto& entry : boards)
                if (entry.second.handle == handle) return &entry.second;
            return nullptr;
        }
        uint64_t DownloadLeaderboardEntries(uint64_t leaderboard, int, int, int end) override
        {
            // Kept so that a test can check the range that was requested; the start of the range
            // is not used.
            lastrangeend = end;
            Board* board = FindBoard(leaderboard);
            LeaderboardScoresDownloaded_t result;
            result.leaderboard = board != nullptr ? leaderboard : 0;
            // The board's own handle doubles as the handle of the downloaded entries, which is how
            // GetDownloadedLeaderboardEntry finds the board again.
            result.entries = leaderboard;
            // With 3 entries stored, an end of 10 gives a count of 3 and an end of 2 gives 2.
            result.count = board != nullptr ? std::min(end, int(board->entries.size())) : 0;
            // May promise more than there is: 5 with 3 entries stored makes the reads of indexes 3
            // and 4 fail, as when entries go missing after the answer.
            if (downloadcount >= 0) result.count = downloadcount;
            return Answer(result);
        }
        bool GetDownloadedLeaderboardEntry(uint64_t entries, int index, LeaderboardEntry_t& entry) override
        {
            Board* board = FindBoard(entries);
            if (board == nullptr || index < 0 || index >= int(board->entries.size())) return false;
            // Indexes count from 0 over the stored entries, whatever range the download named.
            entry = board->entries[size_t(index)];
            return true;
        }
        int GetLeaderboardEntryCount(uint64_t leaderboard) override
        {
            if (servercount >= 0) return servercount;
            Board* board = FindBoard(leaderboard);
            return board != nullptr ? int(board->entries.size()) : 0;
        }
        uint64_t UploadLeaderboardScore(uint64_t leaderboard, int method, int score) override
        {
            // Kept for the test to read. The score is echoed in the answer but not added to the
            // board's entries.
            lastuploadmethod = method;
            Board* board = FindBoard(leaderboard);
            LeaderboardScoreUploaded_t result;
            result.leaderboard = leaderboard;
            result.score = score;
            result.success = board != nullptr ? 1 : 0;
            return Answer(result);
        }

        // ---- Cloud files ----------------------------------------------------------------
        bool cloudaccount = true;
        bool cloudapp = true;
        std::map<std::string, std::string> files;
        uint64_t quotatotal = 1ull << 40;
        // Writes do not reduce this; a test sets the figure it wants reported. The default, 1 <<
        // 40, is 1099511627776 bytes.
        uint64_t quotaavailable = 1ull << 40;
        // Sizes of the chunks in the order they came. Its length is also the index compared with
        // failchunk, so clearing it restarts that count at 0.
        std::vector<int> chunks;
        // The chunk (counted from 0 over the whole run) whose write fails; -1 none.
        int failchunk = -1;
        // FileRead answers at most this many bytes; -1 all.
        int readlimit = -1;
        struct Writing
        {
            std::string name;
            std::string data;
        };
        // Writes that are open, by handle. An entry left here at the end was neither closed nor
        // cancelled.
        std::map<uint64_t, Writing> writing;

        bool IsCloudEnabledForAccount() override { return cloudaccount; }
        bool IsCloudEnabledForApp() override { return cloudapp; }
        bool FileExists(const std::string& name) override { return files.count(name) != 0; }
        bool FileDelete(const std::string& name) override
        {
            // Logged before the lookup, so an attempt on a missing file shows up too.
            calls.push_back("FileDelete " + name);
            return files.erase(name) != 0;
        }
        bool GetQuota(uint64_t& total, uint64_t& available) override
        {
            total = quotatotal;
            available = quotaavailable;
            return true;
        }
        uint64_t FileWriteStreamOpen(const std::string& name) override
        {
            const uint64_t handle = nexthandle++;
            writing[handle].name = name;
            return handle;
        }
        bool FileWriteStreamWriteChunk(uint64_t stream, const void* data, int size) override
        {
            if (writing.count(stream) == 0) return false;
            const int index = int(chunks.size());
            // Recorded before the failure test, so a refused chunk is listed and counted although
            // its bytes are not kept.
            chunks.push_back(size);
            if (index == failchunk) return false;
            writing[stream].data.append(static_cast<const char*>(data), size_t(size));
            return true;
        }
        // The stored file changes only when the write is closed.
        bool FileWriteStreamClose(uint64_t stream) override
        {
            auto it = writing.find(stream);
            if (it == writing.end()) return false;
            files[it->second.name] = it->second.data;
            writing.erase(it);
            return true;
        }
        // Drops the gathered bytes and leaves files alone, so an earlier version of the file
        // survives.
        bool FileWriteStreamCancel(uint64_t stream) override { return writing.erase(stream) != 0; }
        // 0 stands for a missing file as well as an empty one; FileExists tells them apart.
        int GetFileSize(const std::string& name) override { return files.count(name) != 0 ? int(files[name].size()) : 0; }
        int FileRead(const std::string& name, void* destination, int size) override
        {
            if (files.count(name) == 0) return 0;
            // The smallest of the caller's size, the file's size and readlimit wins: 11 bytes
            // stored with a limit of 5 gives 5.
            int count = std::min(size, int(files[name].size()));
            if (readlimit >= 0) count = std::min(count, readlimit);
            std::memcpy(destination, files[name].data(), size_t(count));
            return count;
        }

        // ---- Screenshots, controllers ------------------------------------------------------
        uint32_t AddScreenshotToLibrary(const std::string& file, const std::string&, int width, int height) override
        {
            calls.push_back("AddScreenshot " + file + " " + std::to_string(width) + "x" + std::to_string(height));
            return 1;
        }
        bool ControllerInit() override { return true; }
        bool ControllerShutdown() override
        {
            calls.push_back("ControllerShutdown");
            return true;
        }
        void TriggerHapticPulse(uint64_t controller, int pad, unsigned short duration) override
        {
            calls.push_back("Pulse " + std::to_string(controller) + " " + std::to_string(pad) + " " + std::to_string(duration));
        }

        // ---- Workshop ------------------------------------------------------------------------
        std::map<uint64_t, SteamUGCDetails_t> items;
        std::vector<uint64_t> subscribed;
        // Flag bits per item. DownloadItem changes them, and an item not listed reads as 0.
        std::map<uint64_t, uint32_t> states;
        std::map<uint64_t, std::string> installfolders;
        std::set<uint64_t> failunsubscribe;
        // Downloads that never finish.
        bool silentdownloads = false;

        uint64_t RequestUGCDetails(uint64_t id, uint32_t) override
        {
            SteamUGCRequestUGCDetailsResult_t result;
            if (items.count(id) != 0) result.details = items[id];
            // Must follow the copy above, which overwrites the whole details record: the result
            // set here depends on whether the item exists, not on what the stored item carries.
            result.details.result = items.count(id) != 0 ? SteamResult::OK : 9;
            return Answer(result);
        }
        uint32_t GetNumSubscribedItems() override { return uint32_t(subscribed.size()); }
        uint32_t GetSubscribedItems(uint64_t* ids, uint32_t count) override
        {
            // Never writes more than count ids, so a caller with a short array gets the first
            // ones.
            const uint32_t n = std::min(count, uint32_t(subscribed.size()));
            std::copy(subscribed.begin(), subscribed.begin() + n, ids);
            return n;
        }
        uint32_t GetItemState(uint64_t id) override { return states[id]; }
        bool DownloadItem(uint64_t id, bool) override
        {
            calls.push_back("DownloadItem " + std::to_string(id));
            if (items.count(id) == 0) return false;
            // Accepted, but the state stays as it was and no result is posted, so the caller has
            // to rely on its own time-out.
            if (silentdownloads) return true;
            // Sets bit 4 and clears bit 8, so a state of 9 becomes 13 and then 5. This happens at
            // once, while the result reaches the listeners at the next pump.
            states[id] |= 4;
            states[id] &= ~8u;
            DownloadItemResult_t result;
            result.app = appid;
            result.publishedfile = id;
            result.result = SteamResult::OK;
            // The caller gets a bool and no call handle, so the outcome goes out as a broadcast
            // that names the item.
            Post(result);
            return true;
        }
        bool GetItemInstallInfo(uint64_t id, uint64_t& size, std::string& folder, uint32_t& timestamp) override
        {
            if (installfolders.count(id) == 0) return false;
            // Of the three outputs just the folder is filled; size and timestamp keep what the
            // caller put in them.
            folder = installfolders[id];
            return true;
        }
        uint64_t SubscribeItem(uint64_t id) override
        {
            RemoteStorageSubscribePublishedFileResult_t result;
            result.publishedfile = id;
            result.result = items.count(id) != 0 ? SteamResult::OK : 9;
            // An item is added once: subscribing again is answered with OK but leaves the list as
            // it is. The list changes now, the answer comes at the next pump.
            if (result.result == SteamResult::OK && std::find(subscribed.begin(), subscribed.end(), id) == subscribed.end())
                subscribed.push_back(id);
            return Answer(result);
        }
        uint64_t UnsubscribeItem(uint64_t id) override
        {
            RemoteStorageUnsubscribePublishedFileResult_t result;
            result.publishedfile = id;
            result.result = failunsubscribe.count(id) != 0 ? 2 : SteamResult::OK;
            // Removing an id that is not in the list changes nothing and still counts as OK. Ids
            // in failunsubscribe stay subscribed.
            if (result.result == SteamResult::OK) subscribed.erase(std::remove(subscribed.begin(), subscribed.end(), id), subscribed.end());
            return Answer(result);
        }

        // ---- Queries and listings ------------------------------------------------------------
        // The item ids of each page of the user's and of the game's query, the
        // user's published files, and the Workshop listing, as delivered.
        std::map<uint32_t, std::vector<uint64_t>> userpages, allpages;
        std::map<uint64_t, std::string> previewurls;
        std::vector<uint64_t> userpublished, listing;
        int queryresult = SteamResult::OK;
        int listingresult = SteamResult::OK;
        std::map<uint64_t, std::vector<uint64_t>> queries;   // open query handle → its page
        // Joins with commas for the log: "a" and "b" become "a,b", and an empty list gives an
        // empty string.
        static std::string Joined(const std::vector<std::string>& texts)
        {
            std::string joined;
            for (const std::string& text : texts) joined += (joined.empty() ? "" : ",") + text;
            return joined;
        }

        uint64_t CreateQueryUserUGCRequest(uint32_t account, int list, int matching, int sort, uint32_t creatorapp,
                                           uint32_t consumerapp, uint32_t page) override
        {
            calls.push_back("CreateQueryUserUGCRequest " + std::to_string(account) + " " + std::to_string(list) + " " +
                            std::to_string(matching) + " " + std::to_string(sort) + " " + std::to_string(consumerapp) +
                            " page " + std::to_string(page));
            const uint64_t handle = nexthandle++;
            // The query keeps its own copy of the page, so later edits to userpages do not reach
            // it. A page that was not filled yields an empty list, which is how a walk through the
            // pages comes to an end.
            queries[handle] = userpages[page];
            return handle;
        }
        uint64_t CreateQueryAllUGCRequest(int query, int matching, uint32_t creatorapp, uint32_t consumerapp,
                                          uint32_t page) override
        {
            calls.push_back("CreateQueryAllUGCRequest " + std::to_string(query) + " " + std::to_string(matching) + " " +
                            std::to_string(creatorapp) + " " + std::to_string(consumerapp) + " page " + std::to_string(page));
            const uint64_t handle = nexthandle++;
            queries[handle] = allpages[page];
            return handle;
        }
        uint64_t SendQueryUGCRequest(uint64_t query) override
        {
            SteamUGCQueryCompleted_t result;
            result.handle = query;
            // The result code and the number of results are independent, so a failing query can
            // still report a filled page.
            result.result = queryresult;
            result.resultsreturned = uint32_t(queries[query].size());
            return Answer(result);
        }
        bool GetQueryUGCResult(uint64_t query, uint32_t index, SteamUGCDetails_t& details) override
        {
            // Results can be read only while the query is open: once it is released, or past the
            // end of its page, the read fails.
            if (queries.count(query) == 0 || index >= queries[query].size()) return false;
            details = items[queries[query][index]];
            return true;
        }
        bool GetQueryUGCPreviewURL(uint64_t query, uint32_t index, std::string& url) override
        {
            if (queries.count(query) == 0 || index >= queries[query].size()) return false;
            url = previewurls[queries[query][index]];
            return true;
        }
        // Queries still in the map show which handles were never released. A second release of the
        // same one answers false.
        bool ReleaseQueryUGCRequest(uint64_t query) override { return queries.erase(query) != 0; }
        uint64_t EnumerateUserPublishedFiles(uint32_t start) override
        {
            RemoteStorageEnumerateUserPublishedFilesResult_t result;
            result.result = SteamResult::OK;
            result.totalresults = int(userpublished.size());
            // Starts at a 0-based offset and stops at MaxResults, while totalresults gives the
            // full number. If MaxResults were 50, 120 files would take three calls, starting at 0,
            // 50 and 100.
            for (size_t i = start; i < userpublished.size() && result.resultsreturned < result.MaxResults; ++i)
                result.publishedfiles[result.resultsreturned++] = userpublished[i];
            return Answer(result);
        }
        uint64_t EnumeratePublishedWorkshopFiles(int type, uint32_t start, uint32_t count, uint32_t days,
                                                 const std::vector<std::string>& tags,
                                                 const std::vector<std::string>& usertags) override
        {
            calls.push_back("EnumeratePublishedWorkshopFiles " + std::to_string(type) + " " + std::to_string(start) + " " +
                            std::to_string(count) + " " + std::to_string(days) + " [" + Joined(tags) + "] [" +
                            Joined(usertags) + "]");
            RemoteStorageEnumerateWorkshopFilesResult_t result;
            result.result = listingresult;
            result.totalresults = int(listing.size());
            // Takes at most count items from start on: 5 listed items with start 3 and count 10
            // give the last 2, with a total of 5.
            for (size_t i = start; i < listing.size() && uint32_t(result.resultsreturned) < count; ++i)
                result.publishedfiles[result.resultsreturned++] = listing[i];
            return Answer(result);
        }

        // ---- Publishing ----------------------------------------------------------------------
        struct Update
        {
            uint32_t app = 0;
            uint64_t item = 0;
            std::string title, description, content, preview;
            // -1 shows that no visibility was ever set, which 0 could not.
            int visibility = -1;
            std::vector<std::string> tags;
        };
        std::map<uint64_t, Update> updates;
        std::vector<int> createdtypes;
        // Shared by CreateItem, PublishWorkshopFile and PublishVideo, so ids run on from 5000
        // across all three.
        uint64_t nextitem = 5000;
        int createresult = SteamResult::OK;
        struct Published
        {
            std::string file, preview, title;
            std::vector<std::string> tags;
            int filetype = 0;
        };
        std::vector<Published> published;

        uint64_t CreateItem(uint32_t app, int filetype) override
        {
            createdtypes.push_back(filetype);
            CreateItemResult_t result;
            result.result = createresult;
            // An id is used up even when createresult is a failure, so the result code alone tells
            // the caller whether the item counts.
            result.publishedfile = nextitem++;
            return Answer(result);
        }
        uint64_t StartItemUpdate(uint32_t app, uint64_t item) override
        {
            const uint64_t handle = nexthandle++;
            updates[handle].app = app;
            updates[handle].item = item;
            return handle;
        }
        // The comma binds more loosely than the assignment, so the value is stored and true
        // returned. The setters below work the same way, and an unknown handle gets an entry.
        bool SetItemTitle(uint64_t update, const std::string& title) override { return updates[update].title = title, true; }
        bool SetItemDescription(uint64_t update, const std::string& text) override { return updates[update].description = text, true; }
        bool SetItemVisibility(uint64_t update, int visibility) override { return updates[update].visibility = visibility, true; }
        bool SetItemTags(uint64_t update, const std::vector<std::string>& tags) override { return updates[update].tags = tags, true; }
        bool SetItemContent(uint64_t update, const std::string& folder) override { return updates[update].content = folder, true; }
        bool SetItemPreview(uint64_t update, const std::string& file) override { return updates[update].preview = file, true; }
        uint64_t SubmitItemUpdate(uint64_t update, const char* note) override
        {
            // A null note is logged as (none), which keeps it apart from an empty one. The edits
            // stay in updates, where the test reads them, and are not applied to items.
            calls.push_back(std::string("SubmitItemUpdate ") + (note != nullptr ? note : "(none)"));
            SubmitItemUpdateResult_t result;
            result.result = SteamResult::OK;
            return Answer(result);
        }
        uint64_t FileShare(const std::string& name) override
        {
            RemoteStorageFileShareResult_t result;
            result.result = files.count(name) != 0 ? SteamResult::OK : 9;
            return Answer(result);
        }
        uint64_t PublishWorkshopFile(const std::string& file, const std::string& preview, uint32_t, const std::string& title,
                                     const std::string&, int, const std::vector<std::string>& tags, int filetype) override
        {
            // Keeps file, preview, title, tags and type; the other arguments are not recorded.
            published.push_back(Published {file, preview, title, tags, filetype});
            RemoteStoragePublishFileResult_t result;
            result.result = SteamResult::OK;
            result.publishedfile = nextitem++;
            return Answer(result);
        }
        uint64_t CreatePublishedFileUpdateRequest(uint64_t id) override
        {
            calls.push_back("CreatePublishedFileUpdateRequest " + std::to_string(id));
            const uint64_t handle = nexthandle++;
            // This assignment creates the entry, and the setters below accept a handle only if its
            // entry exists.
            fileupdates[handle].item = id;
            return handle;
        }
        // The edits of a published file, by update handle: only handles the
        // library gave out take values.
        std::map<uint64_t, Update> fileupdates;
        std::string changenote;
        bool UpdatePublishedFilePreviewFile(uint64_t update, const std::string& preview) override
        {
            // The count test comes first and cuts the expression short, so an unknown handle
            // returns false and operator[] does not create an entry for it.
            return fileupdates.count(update) != 0 && (fileupdates[update].preview = preview, true);
        }
        bool UpdatePublishedFileTitle(uint64_t update, const std::string& title) override
        {
            return fileupdates.count(update) != 0 && (fileupdates[update].title = title, true);
        }
        bool UpdatePublishedFileDescription(uint64_t update, const std::string& description) override
        {
            return fileupdates.count(update) != 0 && (fileupdates[update].description = description, true);
        }
        bool UpdatePublishedFileVisibility(uint64_t update, int visibility) override
        {
            return fileupdates.count(update) != 0 && (fileupdates[update].visibility = visibility, true);
        }
        bool UpdatePublishedFileTags(uint64_t update, const std::vector<std::string>& tags) override
        {
            return fileupdates.count(update) != 0 && (fileupdates[update].tags = tags, true);
        }
        bool UpdatePublishedFileSetChangeDescription(uint64_t update, const std::string& note) override
        {
            // Holds the latest note, whichever update it was given for.
            changenote = note;
            return true;
        }
        uint64_t CommitPublishedFileUpdate(uint64_t update) override
        {
            // Logs the item's id, not the update handle, so the text does not depend on how many
            // handles were given out before. The entry is kept, and its edits can be checked after
            // the commit.
            calls.push_back("CommitPublishedFileUpdate " + std::to_string(fileupdates[update].item));
            RemoteStorageUpdatePublishedFileResult_t result;
            result.result = SteamResult::OK;
            result.publishedfile = fileupdates[update].item;
            return Answer(result);
        }
        // Videos as published: provider, account, video, preview, app, title,
        // description, visibility and tags in one line each.
        std::vector<std::string> videos;
        int videoresult = SteamResult::OK;
        uint64_t PublishVideo(int provider, const std::string& account, const std::string& video, const std::string& preview,
                              uint32_t app, const std::string& title, const std::string& description, int visibility,
                              const std::vector<std::string>& tags) override
        {
            // Fields are parted by bars and tags by commas, so a visibility of 0 with tags a and b
            // ends the line in "|0|a,b".
            videos.push_back(std::to_string(provider) + "|" + account + "|" + video + "|" + preview + "|" + std::to_string(app) +
                             "|" + title + "|" + description + "|" + std::to_string(visibility) + "|" + Joined(tags));
            RemoteStoragePublishFileResult_t result;
            result.result = videoresult;
            // A failed publish gives id 0 and uses up no number, unlike CreateItem.
            result.publishedfile = videoresult == SteamResult::OK ? nextitem++ : 0;
            return Answer(result);
        }
        uint64_t DeletePublishedFile(uint64_t id) override
        {
            calls.push_back("DeletePublishedFile " + std::to_string(id));
            RemoteStorageDeletePublishedFileResult_t result;
            // Answers OK for whatever id is given and leaves items as they are; the log line is
            // the visible effect.
            result.result = SteamResult::OK;
            return Answer(result);
        }

        // ---- Peer-to-peer ------------------------------------------------------------------
        std::deque<std::pair<uint64_t, std::string>> packets;

        bool AcceptP2PSessionWithUser(uint64_t user) override { return user != 0; }
        bool IsP2PPacketAvailable(uint32_t& size, int channel) override
        {
            // The waiting packets all belong to channel 0, so other channels report nothing.
            if (packets.empty() || channel != 0) return false;
            // Reports the size without removing the packet, so the caller can make room before it
            // reads.
            size = uint32_t(packets.front().second.size());
            return true;
        }
        bool ReadP2PPacket(void* destination, uint32_t capacity, uint32_t& size, uint64_t& sender, int) override
        {
            if (packets.empty()) return false;
            // A reference into the queue, so the bytes and the sender must be taken before
            // pop_front destroys the packet.
            const std::string& bytes = packets.front().second;
            // A packet longer than the buffer is cut and its rest is lost, since the whole packet
            // is removed: 10 bytes read into 4 leave 6 that cannot be fetched.
            size = std::min(capacity, uint32_t(bytes.size()));
            std::memcpy(destination, bytes.data(), size);
            sender = packets.front().first;
            packets.pop_front();
            return true;
        }

        // ---- HTML surface --------------------------------------------------------------------
        bool htmlstartable = true;
        uint32_t nextbrowser = 1;

        bool HTMLInit() override { return htmlstartable; }
        bool HTMLShutdown() override
        {
            calls.push_back("HTMLShutdown");
            return true;
        }
        uint64_t CreateBrowser(const std::string& useragent, const std::string&) override
        {
            calls.push_back("CreateBrowser " + useragent);
            HTML_BrowserReady_t ready;
            // The number is fixed at the call, but the caller learns it from the answer at the
            // next pump. The first browser is 1.
            ready.browser = nextbrowser++;
            return Answer(ready);
        }
        void RemoveBrowser(uint32_t browser) override { calls.push_back("RemoveBrowser " + std::to_string(browser)); }
        void LoadURL(uint32_t browser, const std::string& url, const std::string&) override
        {
            calls.push_back("LoadURL " + std::to_string(browser) + " " + url);
        }
        void SetSize(uint32_t browser, int width, int height) override
        {
            calls.push_back("SetSize " + std::to_string(browser) + " " + std::to_string(width) + "x" + std::to_string(height));
        }
        void MouseMove(uint32_t browser, int x, int y) override
        {
            // Mouse lines carry no browser number, so with two browsers the log does not show
            // which one was meant.
            calls.push_back("MouseMove " + std::to_string(x) + "," + std::to_string(y));
        }
        void MouseWheel(uint32_t browser, int delta) override { calls.push_back("MouseWheel " + std::to_string(delta)); }
        void MouseDown(uint32_t browser, int button) override { calls.push_back("MouseDown " + std::to_string(button)); }
        void MouseUp(uint32_t browser, int button) override { calls.push_back("MouseUp " + std::to_string(button)); }
        void AllowStartRequest(uint32_t browser, bool allowed) override
        {
            calls.push_back(std::string("AllowStartRequest ") + (allowed ? "true" : "false"));
        }

    private:
        // One counter serves calls, write streams, queries and updates, so a handle of one sort
        // never equals one of another. It starts at 1, which leaves 0 free to mean no handle.
        uint64_t nexthandle = 1;
        std::deque<std::function<void()>> queue;
        std::set<SteamListener*> callbacks;
        // Pending calls by handle. An entry goes when its answer is delivered or its listener
        // unregisters; for a silent call only the latter can happen.
        std::map<uint64_t, SteamListener*> callresults;
    };

    // Time that moves only when the code under test waits: a wait that never
    // gets its answer reaches its time-out at once.
    class WaitClock : public Time::Clock
    {
    public:
        int now = 1;
        int Millisecs() override { return now; }
        // Adds the wait to the clock and returns without sleeping: from 1, a delay of 10 gives 11.
        // A loop that polls every 10 ms with a limit of 5000 ms is done after about 500 rounds,
        // but one that never calls Delay would not see time pass.
        void Delay(int milliseconds) override { now += milliseconds; }
    };
}
