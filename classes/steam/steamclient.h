/*
 * Stands between the engine and the Steam client library: an abstract client whose calls mostly
 * answer with failure by default, and two listener templates that turn its untyped records into
 * typed handler calls. An operation that finishes later returns a call handle; SteamCallResult
 * registers for that handle and unregisters when the record comes, when it is bound again or when
 * it is destroyed, while SteamCallback stays registered for its whole life. Both remember the
 * client they registered with, so unregistering reaches that same client even after SetCurrent,
 * and the client must outlive them.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "steam/steamrecords.h"

namespace Orvane
{
    // Receives the records of one kind: as a callback (every record of the
    // kind) or as a call result (the record answering one call handle).
    class SteamListener
    {
    public:
        // The listener templates unregister in their destructors, so deleting one through this
        // base still removes it from the client.
        virtual ~SteamListener() = default;
        // Must name the same record type that Deliver casts to, since nothing checks the untyped
        // pointer.
        virtual int GetKind() const = 0;
        // Handlers get a reference to the client's memory, so whatever must last beyond the call
        // has to be copied.
        virtual void Deliver(const void* record, bool iofailure) = 0;
    };

    // The calls the engine makes on the Steam client library. Records arrive
    // only inside RunCallbacks, on the thread that pumps. Every call answers
    // as a library that is not there (false, 0, nothing) unless an
    // implementation says otherwise; the engine makes no call but Init until
    // Init succeeded.
    class SteamClient
    {
    public:
        virtual ~SteamClient() = default;

        // The client the Steam layer uses; the product's "not running" one
        // when none was set. Not owned.
        static SteamClient* GetCurrent();
        // Null brings back the "not running" client. Listeners that are already registered stay
        // with their old client and do not move to the new one.
        static void SetCurrent(SteamClient* client);

        // Set by the Steam layer when this library refused to start: a refused
        // start is never retried. It belongs to the library that refused, so
        // another client installed later gets its own start.
        bool refused = false;

        // Library
        virtual bool Init() = 0;
        virtual void Shutdown() {}
        virtual void RunCallbacks() {}
        virtual void RegisterCallback(SteamListener* listener) {}
        virtual void UnregisterCallback(SteamListener* listener) {}
        virtual void RegisterCallResult(SteamListener* listener, uint64_t call) {}
        // SteamCallResult calls this from inside its own Deliver, so an implementation has to cope
        // with a listener being removed while records are being handed out.
        virtual void UnregisterCallResult(SteamListener* listener, uint64_t call) {}
        typedef void (*WarningHook)(int severity, const char* text);
        virtual void SetWarningMessageHook(WarningHook hook) {}

        // User
        virtual uint64_t GetSteamID() { return 0; }
        virtual bool BLoggedOn() { return false; }

        // Friends
        virtual bool RequestUserInformation(uint64_t user, bool nameonly) { return false; }
        virtual std::string GetFriendPersonaName(uint64_t user) { return std::string(); }
        virtual int GetMediumFriendAvatar(uint64_t user) { return 0; }

        // Utilities
        virtual uint32_t GetAppID() { return 0; }
        // The size is the destination's capacity in bytes, at four bytes per pixel: a 64 by 64
        // avatar needs 16384.
        virtual bool GetImageRGBA(int image, unsigned char* destination, int size) { return false; }
        virtual bool IsSteamInBigPictureMode() { return false; }

        // User stats
        virtual bool SetAchievement(const std::string& name) { return false; }
        virtual bool GetAchievement(const std::string& name, bool& achieved) { return false; }
        virtual bool GetStat(const std::string& name, int& value) { return false; }
        virtual bool SetStat(const std::string& name, int value) { return false; }
        // Sort method comes before display type here, the reverse of Steamworks::GetLeaderboard;
        // both are plain ints, so a swap compiles silently. The answer is a call handle, and the
        // board's own handle arrives in LeaderboardFindResult_t.
        virtual uint64_t FindOrCreateLeaderboard(const std::string& name, int sortmethod, int displaytype) { return 0; }
        // For a global request, start and end are ranks counted from 1 with both ends included, so
        // 1 to 100 asks for the top hundred.
        virtual uint64_t DownloadLeaderboardEntries(uint64_t leaderboard, int request, int start, int end) { return 0; }
        // Takes the entries handle from the download record, not the leaderboard handle. The index
        // counts from 0 within the downloaded set.
        virtual bool GetDownloadedLeaderboardEntry(uint64_t entries, int index, LeaderboardEntry_t& entry) { return false; }
        virtual int GetLeaderboardEntryCount(uint64_t leaderboard) { return 0; }
        virtual uint64_t UploadLeaderboardScore(uint64_t leaderboard, int method, int score) { return 0; }

        // Remote storage: cloud files
        virtual bool IsCloudEnabledForAccount() { return false; }
        virtual bool IsCloudEnabledForApp() { return false; }
        virtual bool FileExists(const std::string& name) { return false; }
        virtual bool FileDelete(const std::string& name) { return false; }
        virtual bool GetQuota(uint64_t& total, uint64_t& available) { return false; }
        // Returns a stream handle, not a call handle. Chunks are written to it in order, then
        // FileWriteStreamClose commits the file or FileWriteStreamCancel drops it.
        virtual uint64_t FileWriteStreamOpen(const std::string& name) { return 0; }
        virtual bool FileWriteStreamWriteChunk(uint64_t stream, const void* data, int size) { return false; }
        virtual bool FileWriteStreamClose(uint64_t stream) { return false; }
        virtual bool FileWriteStreamCancel(uint64_t stream) { return false; }
        virtual int GetFileSize(const std::string& name) { return 0; }
        virtual int FileRead(const std::string& name, void* destination, int size) { return 0; }

        // Remote storage: published files
        virtual uint64_t FileShare(const std::string& name) { return 0; }
        virtual uint64_t PublishWorkshopFile(const std::string& file, const std::string& preview, uint32_t app,
                                             const std::string& title, const std::string& description, int visibility,
                                             const std::vector<std::string>& tags, int filetype) { return 0; }
        virtual uint64_t PublishVideo(int provider, const std::string& account, const std::string& video,
                                      const std::string& preview, uint32_t app, const std::string& title,
                                      const std::string& description, int visibility,
                                      const std::vector<std::string>& tags) { return 0; }
        // Returns an update handle at once. The setters below only stage changes on it, and
        // nothing is sent until CommitPublishedFileUpdate, whose answer is a call handle. Both
        // handles are uint64_t, so the compiler cannot tell them apart.
        virtual uint64_t CreatePublishedFileUpdateRequest(uint64_t publishedfile) { return 0; }
        virtual bool UpdatePublishedFilePreviewFile(uint64_t update, const std::string& preview) { return false; }
        virtual bool UpdatePublishedFileTitle(uint64_t update, const std::string& title) { return false; }
        virtual bool UpdatePublishedFileDescription(uint64_t update, const std::string& description) { return false; }
        virtual bool UpdatePublishedFileVisibility(uint64_t update, int visibility) { return false; }
        virtual bool UpdatePublishedFileTags(uint64_t update, const std::vector<std::string>& tags) { return false; }
        virtual bool UpdatePublishedFileSetChangeDescription(uint64_t update, const std::string& note) { return false; }
        virtual uint64_t CommitPublishedFileUpdate(uint64_t update) { return 0; }
        virtual uint64_t DeletePublishedFile(uint64_t publishedfile) { return 0; }
        // The start is an offset for paging, because one record holds at most 50 ids: 120 files
        // take starts 0, 50 and 100.
        virtual uint64_t EnumerateUserPublishedFiles(uint32_t start) { return 0; }
        virtual uint64_t EnumeratePublishedWorkshopFiles(int type, uint32_t start, uint32_t count, uint32_t days,
                                                         const std::vector<std::string>& tags,
                                                         const std::vector<std::string>& usertags) { return 0; }

        // Screenshots
        virtual uint32_t AddScreenshotToLibrary(const std::string& file, const std::string& thumbnail, int width, int height) { return 0; }

        // Controller
        virtual bool ControllerInit() { return false; }
        virtual bool ControllerShutdown() { return false; }
        virtual int GetConnectedControllers(uint64_t* handles, int count) { return 0; }
        virtual void TriggerHapticPulse(uint64_t controller, int pad, unsigned short duration) {}

        // UGC
        virtual uint64_t CreateItem(uint32_t app, int filetype) { return 0; }
        // Returns an update handle for the item setters; SubmitItemUpdate then sends the staged
        // changes and returns the call handle to wait on. A new item needs CreateItem first, since
        // its id comes from that call's record.
        virtual uint64_t StartItemUpdate(uint32_t app, uint64_t publishedfile) { return 0; }
        virtual bool SetItemTitle(uint64_t update, const std::string& title) { return false; }
        virtual bool SetItemDescription(uint64_t update, const std::string& description) { return false; }
        virtual bool SetItemVisibility(uint64_t update, int visibility) { return false; }
        virtual bool SetItemTags(uint64_t update, const std::vector<std::string>& tags) { return false; }
        virtual bool SetItemContent(uint64_t update, const std::string& folder) { return false; }
        virtual bool SetItemPreview(uint64_t update, const std::string& file) { return false; }
        // A null note submits none.
        virtual uint64_t SubmitItemUpdate(uint64_t update, const char* note) { return 0; }
        virtual int GetItemUpdateProgress(uint64_t update, uint64_t& processed, uint64_t& total) { return 0; }
        virtual uint64_t RequestUGCDetails(uint64_t publishedfile, uint32_t maxage) { return 0; }
        // The account is the low 32 bits of the 64-bit user id. The result is a query handle: send
        // it, read its results by index once the completion record came, then release it.
        virtual uint64_t CreateQueryUserUGCRequest(uint32_t account, int list, int matching, int sort, uint32_t creatorapp,
                                                   uint32_t consumerapp, uint32_t page) { return 0; }
        virtual uint64_t CreateQueryAllUGCRequest(int query, int matching, uint32_t creatorapp, uint32_t consumerapp,
                                                  uint32_t page) { return 0; }
        // The call handle returned here serves only for waiting; the query handle is still needed
        // to read the results and to release them.
        virtual uint64_t SendQueryUGCRequest(uint64_t query) { return 0; }
        virtual bool GetQueryUGCResult(uint64_t query, uint32_t index, SteamUGCDetails_t& details) { return false; }
        virtual bool GetQueryUGCPreviewURL(uint64_t query, uint32_t index, std::string& url) { return false; }
        virtual bool ReleaseQueryUGCRequest(uint64_t query) { return false; }
        virtual uint32_t GetNumSubscribedItems() { return 0; }
        // The array must have room for count ids, and the return value tells how many were
        // written. GetNumSubscribedItems gives the size to allocate.
        virtual uint32_t GetSubscribedItems(uint64_t* ids, uint32_t count) { return 0; }
        // The answer is a set of bit flags, so test single bits rather than compare the whole
        // value.
        virtual uint32_t GetItemState(uint64_t publishedfile) { return 0; }
        virtual bool DownloadItem(uint64_t publishedfile, bool highpriority) { return false; }
        virtual bool GetItemDownloadInfo(uint64_t publishedfile, uint64_t& downloaded, uint64_t& total) { return false; }
        virtual bool GetItemInstallInfo(uint64_t publishedfile, uint64_t& size, std::string& folder, uint32_t& timestamp) { return false; }
        virtual uint64_t SubscribeItem(uint64_t publishedfile) { return 0; }
        virtual uint64_t UnsubscribeItem(uint64_t publishedfile) { return 0; }

        // Networking
        virtual bool AcceptP2PSessionWithUser(uint64_t user) { return false; }
        // Reports the size of the next packet without consuming it, so that a buffer can be sized
        // before ReadP2PPacket takes the packet.
        virtual bool IsP2PPacketAvailable(uint32_t& size, int channel) { return false; }
        virtual bool ReadP2PPacket(void* destination, uint32_t capacity, uint32_t& size, uint64_t& sender, int channel) { return false; }

        // HTML surface
        virtual bool HTMLInit() { return false; }
        virtual bool HTMLShutdown() { return false; }
        // Returns a call handle, not a browser. The browser number used by the calls below arrives
        // in HTML_BrowserReady_t, so none of them can be made before that record.
        virtual uint64_t CreateBrowser(const std::string& useragent, const std::string& stylesheet) { return 0; }
        virtual void RemoveBrowser(uint32_t browser) {}
        virtual void LoadURL(uint32_t browser, const std::string& url, const std::string& postdata) {}
        virtual void SetSize(uint32_t browser, int width, int height) {}
        virtual void GoBack(uint32_t browser) {}
        virtual void GoForward(uint32_t browser) {}
        virtual void Reload(uint32_t browser) {}
        virtual void MouseMove(uint32_t browser, int x, int y) {}
        virtual void MouseWheel(uint32_t browser, int delta) {}
        virtual void MouseDown(uint32_t browser, int button) {}
        virtual void MouseUp(uint32_t browser, int button) {}
        // Each HTML_StartRequest_t has to be answered through this call, even to refuse it; the
        // browser waits for the answer before it goes on.
        virtual void AllowStartRequest(uint32_t browser, bool allowed) {}
    };

    // A listener bound to a handler: for a callback kind while it lives, or
    // for one call handle until its record came.
    template <class Record>
    class SteamCallResult : public SteamListener
    {
    public:
        // A plain function pointer, so a static member such as HTMLRenderer::OnBrowserReady fits;
        // the owner pointer carries the object it works on.
        typedef void (*Handler)(void* owner, const Record& record, bool iofailure);

        SteamCallResult() = default;
        // The client holds this object's address for the pending call, and a copy would share the
        // handle without being registered, so its destructor would cancel a call it never bound.
        SteamCallResult(const SteamCallResult&) = delete;
        SteamCallResult& operator=(const SteamCallResult&) = delete;
        ~SteamCallResult() override { Cancel(); }

        // A handle of 0 (no call was made) binds nothing: false.
        bool Set(uint64_t call, void* owner, Handler handler)
        {
            // The previous call is dropped even when the new handle is 0, so a failed Set leaves
            // the object inactive.
            Cancel();
            if (call == 0) return false;
            this->call = call;
            this->owner = owner;
            this->handler = handler;
            client = SteamClient::GetCurrent();
            client->RegisterCallResult(this, call);
            return true;
        }

        void Cancel()
        {
            // A zero handle marks the unbound state. The test makes repeated cancels harmless and
            // also keeps an object that was never bound from using its null client.
            if (call == 0) return;
            client->UnregisterCallResult(this, call);
            call = 0;
        }

        // Already false inside the handler, because Deliver cancels before it calls.
        bool IsActive() const { return call != 0; }
        int GetKind() const override { return Record::Kind; }

        void Deliver(const void* record, bool iofailure) override
        {
            // One record answers one call.
            Cancel();
            // With the binding already cleared, the handler may call Set on this same object to
            // chain a follow-up call; cancelling afterwards would wipe that new binding. No member
            // is touched after the handler returns, so the handler may also destroy this listener.
            // It should check iofailure before it relies on the record.
            if (handler != nullptr) handler(owner, *static_cast<const Record*>(record), iofailure);
        }

    private:
        uint64_t call = 0;
        void* owner = nullptr;
        Handler handler = nullptr;
        SteamClient* client = nullptr;
    };

    // A listener for every record of one callback kind while it lives.
    template <class Record>
    class SteamCallback : public SteamListener
    {
    public:
        typedef void (*Handler)(void* owner, const Record& record);

        // Registration comes last, when owner and handler are in place for the first record. The
        // handler must not be null, as Deliver calls it without a test.
        SteamCallback(void* owner, Handler handler) : owner(owner), handler(handler), client(SteamClient::GetCurrent())
        {
            client->RegisterCallback(this);
        }
        SteamCallback(const SteamCallback&) = delete;
        SteamCallback& operator=(const SteamCallback&) = delete;
        ~SteamCallback() override { client->UnregisterCallback(this); }

        int GetKind() const override { return Record::Kind; }
        // Unlike a call result it stays registered, so the handler can run many times. The
        // iofailure flag is dropped because it concerns the answer to a call, and a callback
        // answers none.
        void Deliver(const void* record, bool iofailure) override { handler(owner, *static_cast<const Record*>(record)); }

    private:
        void* owner;
        Handler handler;
        SteamClient* client;
    };
}
