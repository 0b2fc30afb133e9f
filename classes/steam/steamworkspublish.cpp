/*
 * Publishes, changes and removes Workshop items and waits for Steam's answer to each request.
 * PublishWorkshopItem and UpdateWorkshopItem set the parts of an item under an update handle and
 * end in SubmitUpdate. PublishScreenshot and PublishFile first store their files with
 * WriteCloudFile and then end in PublishAndWait, which PublishVideoItem uses directly. For a file
 * already published the order is StartPublishedFileUpdate, the setters, then
 * SubmitPublishedFileUpdate, which commits them. The publishing functions return the new item's
 * id, or 0 on failure or a stop.
 */
#include <algorithm>
#include <memory>

#include "core/stream.h"
#include "core/string.h"
#include "core/system.h"
#include "filesystem/filesystem.h"
#include "steam/steamworks.h"

namespace Orvane
{
    namespace
    {
        // PublishWorkshopItem sends no more tags than this: of 12 tags the first 10 go out and the
        // other two are left out without a message.
        constexpr int MaxItemTags = 10;

        SteamClient* Client() { return SteamClient::GetCurrent(); }

        // The publish wait: after each cycle the callback hears 1.0 and may
        // stop the wait.
        std::function<Steamworks::Cycle()> PublishCycle(Steamworks::ProgressCallback callback)
        {
            // An empty function makes AwaitResult keep waiting until the answer or the time-out.
            if (callback == nullptr) return nullptr;
            return [callback]() { return callback(1.0f) != 0 ? Steamworks::KeepWaiting : Steamworks::StopWaiting; };
        }

        // The upload wait: the callback hears the fraction uploaded. An upload
        // that moves is not timed out, however long it takes.
        std::function<Steamworks::Cycle()> UploadCycle(Steamworks::ProgressCallback callback, uint64_t update)
        {
            // Remembers the count between cycles. It is shared because std::function may copy the
            // lambda, and every copy has to see the same last value.
            auto last = std::make_shared<uint64_t>(0);
            return [callback, update, last]() {
                uint64_t processed = 0;
                uint64_t total = 0;
                Client()->GetItemUpdateProgress(update, processed, total);
                // Any change counts, a fall included, so a count that starts over also restarts
                // the time-out.
                const bool moved = processed != *last;
                *last = processed;
                if (callback != nullptr)
                {
                    // While the total is still 0 the fraction is 0, which avoids a division by
                    // zero. Later, 524288 of 2097152 bytes give 0.25.
                    const float fraction = total != 0 ? float(double(processed) / double(total)) : 0.0f;
                    if (callback(fraction) == 0) return Steamworks::StopWaiting;
                }
                return moved ? Steamworks::Progressing : Steamworks::KeepWaiting;
            };
        }

        // Publishing reports the library's refusal; a stop asked by the
        // callback (busy) goes without a message.
        bool Succeeded(int code, const std::string& what)
        {
            if (code == SteamResult::OK) return true;
            // The code is printed as a number, and it may also be the failure or time-out that
            // AwaitResult itself sets.
            if (code != SteamResult::Busy) System::Print("Error: " + what + " = " + std::to_string(code));
            return false;
        }

        // Sends everything set under the update handle and waits for the upload. The note may be
        // null for an item that has no change note.
        bool SubmitUpdate(uint64_t update, const char* note, Steamworks::ProgressCallback callback)
        {
            Steamworks holder;
            // The callback slows nothing down but is asked every cycle, about every 10
            // milliseconds, so a stop is noticed quickly.
            const int code = holder.AwaitResult(holder.submititem, Client()->SubmitItemUpdate(update, note), 10, UploadCycle(callback, update));
            return Succeeded(code, "m_SubmitItemUpdateResult");
        }

        // Takes a call that has already been made. If it cannot be bound, AwaitResult returns the
        // failure code, which is printed here and becomes 0.
        uint64_t PublishAndWait(uint64_t call, Steamworks::ProgressCallback callback)
        {
            Steamworks holder;
            const int code = holder.AwaitResult(holder.publishfile, call, 10, PublishCycle(callback));
            if (!Succeeded(code, "RemoteStoragePublishFileResult")) return 0;
            // Read only after success, because on other paths the record may hold nothing but the
            // preset code.
            return holder.publishfile.record.publishedfile;
        }
    }

    uint64_t Steamworks::PublishWorkshopItem(const std::string& content, const std::string& title, const std::string& description,
                                             const std::string& preview, const std::vector<std::string>& tags, int microtransaction,
                                             ProgressCallback callback, int screenshot, int visibility, uint64_t app)
    {
        if (!CheckCloudStatus()) return 0;
        // An item without a title is named after its content path.
        const std::string name = title.empty() ? FileSystem::StripAll(content) : title;
        const std::vector<std::string> sent(tags.begin(), tags.begin() + std::min<size_t>(tags.size(), MaxItemTags));
        int filetype = microtransaction != 0 ? 1 : 0;
        std::string previewpath = preview;
        // Decided last, so a screenshot overrides the microtransaction type. The content file then
        // serves as its own preview, and the preview argument is ignored.
        if (screenshot != 0)
        {
            filetype = 5;
            previewpath = content;
        }
        // An app of 0 means the application that is running.
        const uint32_t application = uint32_t(app != 0 ? app : Client()->GetAppID());
        Steamworks holder;
        // Creating only yields the id. The title, content and the rest are set in a second step,
        // under an update handle for that id.
        const int code = holder.AwaitResult(holder.createitem, Client()->CreateItem(application, filetype), 10, PublishCycle(callback));
        if (!Succeeded(code, "m_CreateItemResult")) return 0;
        const uint64_t id = holder.createitem.record.publishedfile;
        const uint64_t update = Client()->StartItemUpdate(application, id);
        if (update == 0) return 0;
        // The first refusal ends the chain, so an update with a missing part is not submitted.
        if (!Client()->SetItemTitle(update, name) || !Client()->SetItemDescription(update, description) ||
            !Client()->SetItemVisibility(update, visibility) || !Client()->SetItemTags(update, sent) ||
            !Client()->SetItemContent(update, content) || !Client()->SetItemPreview(update, previewpath))
            return 0;
        return SubmitUpdate(update, nullptr, callback) ? id : 0;
    }

    bool Steamworks::UpdateWorkshopItem(uint64_t app, uint64_t id, const std::string& content, const std::string& preview,
                                        const std::string& note, ProgressCallback callback)
    {
        if (!CheckCloudStatus()) return false;
        const uint64_t update = Client()->StartItemUpdate(uint32_t(app), id);
        if (update == 0) return false;
        // Empty means unchanged, so a caller can replace the preview alone without sending the
        // content again.
        if (!content.empty() && !Client()->SetItemContent(update, content)) return false;
        if (!preview.empty() && !Client()->SetItemPreview(update, preview)) return false;
        // The pointer belongs to note, which outlives the wait inside SubmitUpdate.
        return SubmitUpdate(update, note.c_str(), callback);
    }

    uint64_t Steamworks::PublishScreenshot(const std::string& path, const std::string& title, const std::string& description,
                                           const std::string& tags, ProgressCallback callback)
    {
        if (!CheckCloudStatus()) return 0;
        Stream* image = FileSystem::ReadFile(path);
        if (image == nullptr) return 0;
        std::string name;
        // Looks for the first free number: with screenshot1 and screenshot2 stored, the new file
        // becomes screenshot3. CloudFileExists also says false when the cloud check fails, so
        // losing the connection ends the search instead of looping on.
        for (int n = 1;; ++n)
        {
            name = "Screenshots/screenshot" + std::to_string(n) + "." + FileSystem::ExtractExt(path);
            if (!CloudFileExists(name)) break;
        }
        const bool written = WriteCloudFile(image, name, callback);
        // Released before the result is tested, so that both outcomes free the stream.
        image->Release();
        if (!written) return 0;
        // The write's own reports stop short of 1, so the end of the upload is told here. The
        // answer is not used; the waits that follow ask again.
        if (callback != nullptr) callback(1.0f);
        const std::vector<std::string> pieces = String::Split(tags, ",");
        std::vector<std::string> first;
        // The tags "wood,stone" are sent as "wood" alone.
        if (!pieces.empty()) first.push_back(pieces.front());
        Steamworks holder;
        // The stored file has to be shared before it is published, so a failure here ends the work
        // with no item made.
        const int code = holder.AwaitResult(holder.fileshare, Client()->FileShare(name), 10, PublishCycle(callback));
        if (!Succeeded(code, "RemoteStorageFileShareResult")) return 0;
        // The same cloud file is passed as both content and preview.
        return PublishAndWait(Client()->PublishWorkshopFile(name, name, Client()->GetAppID(), title, description, 0, first, 5), callback);
    }

    uint64_t Steamworks::PublishFile(const std::string& path, const std::string& preview, const std::string& title,
                                     const std::string& description, const std::vector<std::string>& tags, int microtransaction,
                                     ProgressCallback callback)
    {
        if (!CheckCloudStatus()) return 0;
        const std::string name = title.empty() ? FileSystem::StripAll(path) : title;
        const int filetype = microtransaction != 0 ? 1 : 0;
        // Cloud names are built from the path without its directory, so publishing a file of the
        // same name again replaces the stored one.
        const std::string cloudfile = "Workshop/" + FileSystem::StripDir(path);
        const std::string cloudpreview = "Workshop/" + FileSystem::StripDir(preview);
        // Both files are opened before either is sent, so a missing preview is found before any
        // upload.
        Stream* file = FileSystem::ReadFile(path);
        Stream* previewfile = FileSystem::ReadFile(preview);
        bool written = file != nullptr && previewfile != nullptr;
        // The preview is sent only after the file has been stored. The callback hears two separate
        // uploads, and its fraction starts again at 0 for the second.
        written = written && WriteCloudFile(file, cloudfile, callback) && WriteCloudFile(previewfile, cloudpreview, callback);
        // Either stream may be null here, since one can open while the other fails.
        if (file != nullptr) file->Release();
        if (previewfile != nullptr) previewfile->Release();
        if (!written) return 0;
        return PublishAndWait(Client()->PublishWorkshopFile(cloudfile, cloudpreview, Client()->GetAppID(), name, description, 0, tags, filetype), callback);
    }

    uint64_t Steamworks::PublishVideoItem(const std::string& video, const std::string& title, const std::string& description,
                                          int visibility, const std::vector<std::string>& tags, ProgressCallback callback)
    {
        if (!CheckCloudStatus()) return 0;
        // Nothing is stored in the cloud first. The video is passed on as a string, so the publish
        // call is the only wait.
        return PublishAndWait(Client()->PublishVideo(0, std::string(), video, std::string(), Client()->GetAppID(), title, description, visibility, tags), callback);
    }

    uint64_t Steamworks::StartPublishedFileUpdate(uint64_t id, uint64_t owner)
    {
        if (!CheckCloudStatus()) return 0;
        // Only the owner may change an item, so the request is not even made for anyone else.
        if (owner != Client()->GetSteamID()) return 0;
        return Client()->CreatePublishedFileUpdateRequest(id);
    }

    bool Steamworks::SetPublishedFilePreview(uint64_t update, const std::string& preview)
    {
        // The status check comes first, so it may start the session or print its reason even for
        // handle 0. The client itself is not called with 0. The setters below follow the same
        // order.
        return CheckCloudStatus() && update != 0 && Client()->UpdatePublishedFilePreviewFile(update, preview);
    }

    bool Steamworks::SetPublishedFileTitle(uint64_t update, const std::string& title)
    {
        return CheckCloudStatus() && update != 0 && Client()->UpdatePublishedFileTitle(update, title);
    }

    bool Steamworks::SetPublishedFileDescription(uint64_t update, const std::string& description)
    {
        return CheckCloudStatus() && update != 0 && Client()->UpdatePublishedFileDescription(update, description);
    }

    bool Steamworks::SetPublishedFileVisibility(uint64_t update, int visibility)
    {
        return CheckCloudStatus() && update != 0 && Client()->UpdatePublishedFileVisibility(update, visibility);
    }

    bool Steamworks::SetPublishedFileTags(uint64_t update, const std::vector<std::string>& tags)
    {
        return CheckCloudStatus() && update != 0 && Client()->UpdatePublishedFileTags(update, tags);
    }

    bool Steamworks::SubmitPublishedFileUpdate(uint64_t update, const std::string& note)
    {
        if (!CheckCloudStatus() || update == 0) return false;
        if (!note.empty()) Client()->UpdatePublishedFileSetChangeDescription(update, note);
        Steamworks holder;
        // No cycle function is given, so the caller cannot stop this wait. It ends with the
        // answer, or with a time-out after 120000 milliseconds.
        return holder.AwaitResult(holder.updatepublishedfile, Client()->CommitPublishedFileUpdate(update)) == SteamResult::OK;
    }

    bool Steamworks::RemovePublishedFile(RemoteStorageGetPublishedFileDetailsResult_t details)
    {
        if (!CheckCloudStatus()) return false;
        // The owner is taken from the details the caller passes in, so they have to be fetched for
        // this item beforehand.
        if (details.owner != Client()->GetSteamID()) return false;
        Steamworks holder;
        // True only when Steam confirms the deletion; a time-out also gives false.
        return holder.AwaitResult(holder.deletepublishedfile, Client()->DeletePublishedFile(details.publishedfile)) == SteamResult::OK;
    }
}
