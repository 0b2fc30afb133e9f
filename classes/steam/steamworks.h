/*
 * Declares the static operations of the Steam layer and holds the templates that turn an
 * asynchronous Steam call into a blocking one. An operation makes a Steamworks object, passes one
 * of its slots and a call handle to AwaitCompletion or AwaitResult, and then reads the answer from
 * the slot's record. The wait binds the slot and pumps RunCallbacks until Copy has filled the
 * record, the caller stops it or the time-out passes. Session state is static and shared, while
 * slots belong to one object, so waits in different holders do not overwrite each other's records.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/time.h"
#include "math/vec2.h"
#include "steam/steamclient.h"
#include "steam/workshopitem.h"

namespace Orvane
{
    class Bank;
    class BankStream;
    class Leaderboard;
    class Stream;
    class SteamworksCallbackHandler;
    class Texture;

    // The engine's layer over the Steam client: its static operations make the
    // client's asynchronous calls synchronous for the game. An instance is the
    // holder of the call results one waiting operation awaits.
    class Steamworks
    {
    public:
        // Fraction done; 0 asks the operation to stop.
        typedef int (*ProgressCallback)(float progress);
        // Item id and fraction done; 0 cancels.
        typedef int (*DownloadCallback)(uint64_t id, float progress);
        // Returns nothing, so unlike the two callbacks above it cannot stop the operation it
        // reports on.
        typedef void (*FileCallback)(const char* name);

        // A wait gives up after this long without an answer (game-clock
        // milliseconds of Time::Millisecs).
        static constexpr int WaitTimeout = 120000;
        // Application id of the shared game player, whose leaderboards are
        // kept per game.
        static constexpr uint32_t GamePlayerAppID = 355180;
        // The engine's own application id, creator of the user's items.
        static constexpr uint32_t EngineAppID = 355180;

        // Makes the slots only and does not start the session. Operations call Initialize or
        // CheckCloudStatus before they wait on a holder.
        Steamworks();
        // Copying is barred because a bound call keeps the address of a slot inside this very
        // object.
        Steamworks(const Steamworks&) = delete;
        Steamworks& operator=(const Steamworks&) = delete;
        ~Steamworks();

        // Session
        static bool Initialize();
        static bool GetInitialized();
        // The user's id while the session runs, otherwise 0.
        static uint64_t GetSteamID();
        // True when the user is logged on and the cloud is enabled for both the account and the
        // application. Starts the session if needed and prints the reason for a false answer.
        static bool CheckCloudStatus();
        static void Update();
        static void Shutdown();
        // The callbacks pumped once; what Sync calls each frame.
        static void RunCallbacks();

        // User, stats, controllers, screenshots
        static std::string GetUserID();
        static std::string GetUserName(const std::string& id);
        static Texture* GetUserAvatar(const std::string& id);
        static bool SetAchievement(const std::string& name);
        static bool GetAchievement(const std::string& name);
        static void IncrementAchievementProgress(const std::string& name);
        static void SetStat(const std::string& name, int value, bool onlyifhigher = true);
        static int GetMaxSteamControllers();
        static bool IsControllerEnabled(int index);
        static bool ButtonDown(int index, int button);
        static bool ButtonHit(int index, int button);
        static Vec2 GetPadPosition(int index, int pad);
        static uint64_t GetControllerHandle(int index);
        static void TriggerHapticPulse(int index, int pad, int duration);
        static bool AddScreenshot(const std::string& path, int width, int height);
        static bool IsBigPictureMode();

        // Leaderboards
        static Leaderboard* GetLeaderboard(const std::string& name = "Hiscore", int displaytype = 1, int sortmethod = 2, int count = 10);

        // Cloud files
        static bool WriteCloudFile(Stream* stream, const std::string& name, ProgressCallback callback = nullptr);
        // Null data is accepted only with size 0, and a negative size is refused. Giving a
        // callback also makes the chunks smaller, so that it is heard more often.
        static bool WriteCloudFile(const std::string& name, const void* data, int size, ProgressCallback callback = nullptr);
        static bool CloudFileExists(const std::string& name);
        // False also when there is no such file.
        static bool DeleteCloudFile(const std::string& name);
        // Gives 0 without a session and, unlike its neighbours, does not start one.
        static int GetCloudFileSize(const std::string& name);
        // Null when the cloud is unavailable or the file does not exist. An empty file gives an
        // empty stream, so the two cases can be told apart.
        static BankStream* ReadCloudFile(const std::string& name);

        // Workshop publishing
        static uint64_t PublishWorkshopItem(const std::string& content, const std::string& title, const std::string& description,
                                            const std::string& preview, const std::vector<std::string>& tags, int microtransaction,
                                            ProgressCallback callback, int screenshot, int visibility, uint64_t app = 0);
        // An empty content or preview leaves that part of the item as it is.
        static bool UpdateWorkshopItem(uint64_t app, uint64_t id, const std::string& content, const std::string& preview,
                                       const std::string& note, ProgressCallback callback);
        // Of the comma-separated tags only the first is sent.
        static uint64_t PublishScreenshot(const std::string& path, const std::string& title, const std::string& description,
                                          const std::string& tags, ProgressCallback callback);
        static uint64_t PublishFile(const std::string& path, const std::string& preview, const std::string& title,
                                    const std::string& description, const std::vector<std::string>& tags, int microtransaction,
                                    ProgressCallback callback);
        static uint64_t PublishVideoItem(const std::string& video, const std::string& title, const std::string& description,
                                         int visibility, const std::vector<std::string>& tags, ProgressCallback callback);
        // Opens an update and returns the handle that the setters below take. Gives 0, which they
        // refuse, when owner is not the current user.
        static uint64_t StartPublishedFileUpdate(uint64_t id, uint64_t owner);
        static bool SetPublishedFilePreview(uint64_t update, const std::string& preview);
        static bool SetPublishedFileTitle(uint64_t update, const std::string& title);
        static bool SetPublishedFileDescription(uint64_t update, const std::string& description);
        static bool SetPublishedFileVisibility(uint64_t update, int visibility);
        static bool SetPublishedFileTags(uint64_t update, const std::vector<std::string>& tags);
        // Commits what the setters gathered under the handle and waits for the answer. An empty
        // note sets no change description.
        static bool SubmitPublishedFileUpdate(uint64_t update, const std::string& note);
        static bool RemovePublishedFile(RemoteStorageGetPublishedFileDetailsResult_t details);

        // Workshop queries
        static bool GetFileInfo(uint64_t id, WorkshopItem& item);
        static bool QueryWorkshopItems(std::vector<WorkshopItem>& items, uint32_t app, uint64_t unused1, int unused2, int* page,
                                       const std::vector<std::string>& unused3 = {}, const std::vector<std::string>& unused4 = {});
        static bool QueryAllWorkshopItems(std::vector<WorkshopItem>& items, int page);
        static RemoteStorageEnumerateUserPublishedFilesResult_t ListUserPublishedFiles(uint32_t start);
        static std::string GetWorkshopItemPath(uint64_t id);
        static std::string GetWorkshopItemTitle(uint64_t id);
        static uint32_t GetWorkshopItemTimeUpdated(uint64_t id);
        static std::string GetWorkshopItemPreviewURL(uint64_t id);
        static BankStream* ReadWorkshopPackageFile(uint64_t id, const std::string& name);

        // Peer-to-peer packets
        static bool AcceptPacketSession(uint64_t& user);
        // sender, when given, receives the Steam ID the packet came from.
        static bool ReceivePacket(Bank* bank, uint64_t* sender = nullptr);

        // Workshop items, cache and tables
        static std::string GetWorkshopCachePath();
        static bool GetSubscribedWorkshopItems(std::vector<WorkshopItem>& items, uint32_t start = 0);
        static bool EnumerateWorkshopItems(std::vector<WorkshopItem>& items, int type, uint32_t start, uint32_t count,
                                           std::vector<std::string> tags, std::vector<std::string> usertags);
        static bool GetWorkshopItem(uint64_t id, WorkshopItem& item);
        static int CountWorkshopItems();
        static uint64_t GetWorkshopItemID(int index);

        // Download, install, synchronise, remove
        static bool DownloadWorkshopItem(uint64_t id, bool checkonly, std::string& path, DownloadCallback callback);
        static bool DownloadSubscribedItem(uint64_t id, DownloadCallback callback);
        static bool InstallWorkshopPackage(uint64_t id, FileCallback callback);
        static bool UpdateAddons(bool force);
        static bool SubscribeWorkshopItem(uint64_t id);
        static bool SyncSubscribedItems();
        static bool UninstallWorkshopItem(const std::string& folder);
        static bool UnsubscribeWorkshopItem(uint64_t id);
        static bool UnsubscribeAllWorkshopItems();

        static std::map<uint64_t, WorkshopItem> workshopitems;
        static std::map<uint64_t, std::string> workshoppaths;

        // The call results this holder awaits, each with the copy of its record.
        template <class Record>
        struct Slot
        {
            // Holds the address of the whole slot while a call is bound, so the slot must neither
            // move nor die before the answer comes or the binder is cancelled.
            SteamCallResult<Record> binder;
            // AwaitResult also uses the result code in here as its sign that no answer has come
            // yet, so the code is meaningful only after the wait has returned.
            Record record;
            // Set when the record came, for the completion-flag wait.
            bool* completed = nullptr;
        };
        // There is one slot for each record type, and an operation picks the one that matches its
        // call. A call with a new kind of answer needs its own slot here.
        Slot<LeaderboardFindResult_t> leaderboardfind;
        Slot<LeaderboardScoresDownloaded_t> leaderboarddownload;
        Slot<LeaderboardScoreUploaded_t> leaderboardupload;
        Slot<RemoteStorageFileShareResult_t> fileshare;
        Slot<RemoteStoragePublishFileResult_t> publishfile;
        Slot<RemoteStorageUpdatePublishedFileResult_t> updatepublishedfile;
        Slot<RemoteStorageDeletePublishedFileResult_t> deletepublishedfile;
        Slot<RemoteStorageEnumerateUserPublishedFilesResult_t> enumerateuserpublished;
        Slot<RemoteStorageEnumerateWorkshopFilesResult_t> enumerateworkshop;
        Slot<RemoteStorageSubscribePublishedFileResult_t> subscribe;
        Slot<RemoteStorageUnsubscribePublishedFileResult_t> unsubscribe;
        Slot<SteamUGCRequestUGCDetailsResult_t> ugcdetails;
        Slot<SteamUGCQueryCompleted_t> ugcquery;
        Slot<CreateItemResult_t> createitem;
        Slot<SubmitItemUpdateResult_t> submititem;
        // Shared by all slots of the holder, so one object can run only one AwaitCompletion at a
        // time.
        bool completed = false;

        // Binds the call to the slot and waits until its handler ran: the
        // completion-flag wait. False when no call was made or no answer came
        // in time.
        template <class Record>
        bool AwaitCompletion(Slot<Record>& slot, uint64_t call);
        // What a wait hears after each cycle.
        enum Cycle
        {
            // AwaitResult cancels the binding and returns busy.
            StopWaiting,
            // The time-out goes on counting from where it last started.
            KeepWaiting,
            // The call is making progress: its time-out starts again.
            Progressing
        };
        // Binds the call to the slot, presets its result code to busy and
        // pumps every delay milliseconds until the code changes; percycle may
        // stop the wait. The result code: failure when no call was made,
        // time-out when no answer came, busy when percycle stopped the wait.
        template <class Record>
        int AwaitResult(Slot<Record>& slot, uint64_t call, int delay = 10, const std::function<Cycle()>& percycle = nullptr);

        // Null until Initialize has succeeded and again after Shutdown, so callers test it before
        // use.
        static SteamworksCallbackHandler* GetCallbackHandler();

    private:
        // True from the end of a successful Initialize until Shutdown.
        static bool initialized;
        // Tells Shutdown whether the HTML part has to be closed before the client.
        static bool htmlstarted;
        static bool controllerstarted;
        // Read it through GetSteamID, since the value stays here after the session has ended.
        static uint64_t steamid;
        // Owned here: made by Initialize and deleted by Shutdown.
        static SteamworksCallbackHandler* callbackhandler;
        static uint64_t controllers[16];

        static bool StartController();
        static bool DeliverDownload(uint64_t id, DownloadCallback callback);
        // Gives the renderer access to private state such as htmlstarted.
        friend class HTMLRenderer;
    };

    namespace SteamworksWait
    {
        // Finds the code that AwaitResult presets and watches. This form serves records that carry
        // it at the top level.
        template <class Record>
        int& ResultOf(Record& record)
        {
            return record.result;
        }
        // This record keeps its code inside details. Being an exact match that is not a template,
        // the overload wins over the general form.
        inline int& ResultOf(SteamUGCRequestUGCDetailsResult_t& record) { return record.details.result; }

        // The handler each wait gives to the binder. The owner pointer has lost its type, so it
        // must point to a slot of this same Record, as both waits ensure by passing their own
        // slot.
        template <class Record>
        void Copy(void* owner, const Record& record, bool iofailure)
        {
            Steamworks::Slot<Record>* slot = static_cast<Steamworks::Slot<Record>*>(owner);
            slot->record = record;
            // Set after the record is stored, so a wait that sees the flag finds the record
            // complete. The pointer is null in an AwaitResult wait, which watches the code
            // instead.
            if (slot->completed != nullptr) *slot->completed = true;
        }

        // The unsigned subtraction stays right when the clock wraps. With start 2147483600 and a
        // reading of -2147483596 it gives 100 elapsed milliseconds, well below the limit.
        inline bool TimedOut(int start) { return uint32_t(Time::Millisecs()) - uint32_t(start) >= uint32_t(Steamworks::WaitTimeout); }
    }

    template <class Record>
    bool Steamworks::AwaitCompletion(Slot<Record>& slot, uint64_t call)
    {
        // Cleared before the call is bound, otherwise the true left by an earlier wait would end
        // this one at once.
        completed = false;
        slot.completed = &completed;
        if (!slot.binder.Set(call, &slot, SteamworksWait::Copy<Record>)) return false;
        const int start = Time::Millisecs();
        while (!completed)
        {
            RunCallbacks();
            // Tested right after the pump, so an answer that arrives in this cycle beats the
            // time-out and skips the delay.
            if (completed) break;
            if (SteamworksWait::TimedOut(start))
            {
                // Unbinds the slot before returning. The holder usually lives on the caller's
                // stack, and a late answer would otherwise be written into an object that is gone.
                slot.binder.Cancel();
                return false;
            }
            Time::Delay(1);
        }
        // Says only that the record came. Whether the operation succeeded has to be read from the
        // record.
        return true;
    }

    template <class Record>
    int Steamworks::AwaitResult(Slot<Record>& slot, uint64_t call, int delay, const std::function<Cycle()>& percycle)
    {
        // A reference into the record, so what is written through it is also seen by callers that
        // read the record afterwards.
        int& result = SteamworksWait::ResultOf(slot.record);
        // Busy stands for no answer yet. Copy replaces the whole record, code included, and that
        // ends the loop below.
        result = SteamResult::Busy;
        // Drops the pointer an earlier AwaitCompletion on this slot may have left, so this answer
        // does not touch that flag.
        slot.completed = nullptr;
        if (!slot.binder.Set(call, &slot, SteamworksWait::Copy<Record>))
        {
            result = SteamResult::Fail;
            return result;
        }
        int start = Time::Millisecs();
        while (SteamworksWait::ResultOf(slot.record) == SteamResult::Busy)
        {
            RunCallbacks();
            // Comes after the pump even when the answer has just arrived, so a wait that was bound
            // lasts at least one delay.
            Time::Delay(delay);
            // Asked once in every cycle, also in the one that brought the answer. A stop asked
            // there still wins, and the wait returns busy. An empty function means keep waiting.
            const Cycle cycle = percycle ? percycle() : KeepWaiting;
            if (cycle == StopWaiting)
            {
                slot.binder.Cancel();
                return SteamResult::Busy;
            }
            // Measures the limit from the last progress rather than from the start, so a long
            // upload can run past WaitTimeout as long as it keeps moving.
            if (cycle == Progressing) start = Time::Millisecs();
            // The code is tested again because the pump may have just delivered the answer, which
            // a time-out must not overwrite. With a delay of 10 the limit of 120000 is reached
            // after at most about 12000 silent cycles.
            if (SteamworksWait::ResultOf(slot.record) == SteamResult::Busy && SteamworksWait::TimedOut(start))
            {
                slot.binder.Cancel();
                // Changing the code is enough to leave the loop, and the return below then reports
                // the time-out.
                SteamworksWait::ResultOf(slot.record) = SteamResult::Timeout;
            }
        }
        return SteamworksWait::ResultOf(slot.record);
    }
}
