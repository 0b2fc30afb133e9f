/*
 * Downloads, installs, updates and removes Workshop packages. Two maps keyed by item id carry the
 * state: workshopitems holds the details and the path of the downloaded package, workshoppaths the
 * expected place in the cache. SyncSubscribedItems fills both, DownloadSubscribedItem sets the
 * real path, and InstallWorkshopPackage reads it, so an item must be downloaded before it can be
 * installed. UpdateAddons compares the cache with the "AddOns" folder, refreshing add-ons or
 * removing them through UninstallWorkshopItem.
 */
#include <algorithm>
#include <memory>

#include "core/stream.h"
#include "core/string.h"
#include "core/system.h"
#include "filesystem/filesystem.h"
#include "filesystem/package.h"
#include "filesystem/packagefile.h"
#include "steam/steamworks.h"
#include "steam/steamworkscallbackhandler.h"
#include "steam/workshoprecord.h"

namespace Orvane
{
    namespace
    {
        // These are bits of the value from GetItemState and can be combined: 12 is 4 + 8, an item
        // that is installed but out of date.
        constexpr uint32_t ItemLegacy = 2;
        constexpr uint32_t ItemInstalled = 4;
        constexpr uint32_t ItemNeedsUpdate = 8;

        // Lets a PackageHolder close and release its package on every way out of a scope. No null
        // test is needed, as unique_ptr doesn't call its deleter for a null pointer.
        struct PackageCloser
        {
            void operator()(Package* package) const
            {
                package->Close();
                package->Release();
            }
        };
        typedef std::unique_ptr<Package, PackageCloser> PackageHolder;

        // Returns a copy of the list, so callers may change subscriptions while they loop over it.
        std::vector<uint64_t> SubscribedIDs()
        {
            SteamClient* client = SteamClient::GetCurrent();
            std::vector<uint64_t> ids;
            const uint32_t count = client->GetNumSubscribedItems();
            if (count == 0) return ids;
            ids.resize(count);
            // The client may deliver fewer ids than it announced. With 5 announced and 3 written,
            // the vector shrinks to 3, so no zero ids are left at its end; the minimum keeps it
            // from growing.
            ids.resize(std::min(count, client->GetSubscribedItems(ids.data(), count)));
            return ids;
        }

        // Extracts the entry of that key into folder, unless its name or the
        // folders on its way lead out of folder. The entry's name as stored
        // (its letter case), or empty without such an entry.
        std::string ExtractInside(Package* package, const std::string& key, const std::string& folder)
        {
            PackageFile* entry = package->FindEntry(key);
            if (entry == nullptr) return "";
            // Written under the name as stored, so that is the one checked.
            const std::string stored = entry->GetName();
            // Has to come before ExtractFile, which does the writing. A refused entry is reported
            // and skipped, and the caller goes on with the next one.
            if (!WorkshopRecord::StaysInside(folder, stored))
            {
                System::Print("Error: Unsafe package file name \"" + stored + "\"");
                return stored;
            }
            package->ExtractFile(key, folder, false, false);
            return stored;
        }

        // The extension class of the package installer: 0 source files, 1
        // other files, 2 "meta" files, -1 never extracted.
        int InstallPass(const std::string& name)
        {
            // Lower case makes the comparison independent of spelling: "Brick.PNG" gives 0,
            // "brick.mat" 1, "brick.Meta" 2. A name without an extension gives -1, which matches
            // none of the passes 0 to 2 in InstallWorkshopPackage.
            const std::string extension = String::Lower(FileSystem::ExtractExt(name));
            if (extension.empty()) return -1;
            static const char* const sources[] = {"fbx", "bmp", "jpg", "jpeg", "tga", "psd", "png", "dds"};
            for (const char* source : sources)
                if (extension == source) return 0;
            return extension == "meta" ? 2 : 1;
        }
    }

    // An empty result means that there is no cache yet. UpdateAddons and UnsubscribeWorkshopItem
    // test for it before they list or delete anything. Each application has its own folder, named
    // after its id.
    std::string Steamworks::GetWorkshopCachePath()
    {
        // The application id comes from the running client.
        if (!initialized) return std::string();
        return FileSystem::GetAppDataPath() + "/Orvane/Workshop/" + std::to_string(SteamClient::GetCurrent()->GetAppID());
    }

    bool Steamworks::GetSubscribedWorkshopItems(std::vector<WorkshopItem>& items, uint32_t start)
    {
        if (!CheckCloudStatus()) return false;
        // The whole list comes back in one call, so there is no later page to start from.
        if (start != 0) return false;
        for (uint64_t id : SubscribedIDs())
        {
            WorkshopItem item;
            // Each item costs a separate blocking request. One whose details can't be fetched is
            // left out, and the method still returns true.
            if (GetFileInfo(id, item)) items.push_back(item);
        }
        return true;
    }

    bool Steamworks::EnumerateWorkshopItems(std::vector<WorkshopItem>& items, int type, uint32_t start, uint32_t count,
                                            std::vector<std::string> tags, std::vector<std::string> usertags)
    {
        if (!CheckCloudStatus()) return false;
        Steamworks holder;
        const int code = holder.AwaitResult(holder.enumerateworkshop,
            SteamClient::GetCurrent()->EnumeratePublishedWorkshopFiles(type, start, count, 0, tags, usertags), 5);
        if (code != SteamResult::OK)
        {
            System::Print("Error: RemoteStorageEnumerateWorkshopFilesResult = " + std::to_string(code));
            return false;
        }
        const RemoteStorageEnumerateWorkshopFilesResult_t& record = holder.enumerateworkshop.record;
        // The count comes from the reply and indexes a fixed array, so it is held between 0 and
        // MaxResults. A negative count gives an empty loop.
        const int returned = std::max(0, std::min(record.resultsreturned, RemoteStorageEnumerateWorkshopFilesResult_t::MaxResults));
        for (int i = 0; i < returned; ++i)
        {
            WorkshopItem item;
            if (GetFileInfo(record.publishedfiles[i], item)) items.push_back(item);
        }
        return true;
    }

    // The cloud check comes first, and when it fails no request is sent and item stays unchanged.
    bool Steamworks::GetWorkshopItem(uint64_t id, WorkshopItem& item) { return CheckCloudStatus() && GetFileInfo(id, item); }

    int Steamworks::CountWorkshopItems() { return int(workshopitems.size()); }

    // The index is a position in the map's own order, so it holds only until workshopitems
    // changes. Walk from 0 to CountWorkshopItems() - 1 without syncing or downloading in between.
    // Outside that range the result is 0.
    uint64_t Steamworks::GetWorkshopItemID(int index)
    {
        if (index < 0 || index >= CountWorkshopItems()) return 0;
        auto it = workshopitems.begin();
        std::advance(it, index);
        return it->first;
    }

    // ---- Download and install -----------------------------------------------------

    bool Steamworks::DeliverDownload(uint64_t id, DownloadCallback callback)
    {
        SteamClient* client = SteamClient::GetCurrent();
        SteamworksCallbackHandler* handler = callbackhandler;
        // Set before the download is started, so that a completion arriving early still finds the
        // id it belongs to.
        handler->awaiteddownload = id;
        if (!client->DownloadItem(id, true))
        {
            handler->awaiteddownload = 0;
            System::Print("Error: SteamUGC::DownloadItem() failed.");
            return false;
        }
        System::Print("Downloading Workshop item \"" + String::ULongToString(id) + "\".");
        float progress = 0.0f;
        uint64_t lastdownloaded = 0;
        int start = Time::Millisecs();
        // The loop ends when awaiteddownload no longer holds this id, which can change while
        // callbacks run. The member callbackhandler is read anew each time, because it may have
        // become null by then; the local handler is not used in here.
        while (callbackhandler != nullptr && callbackhandler->awaiteddownload == id)
        {
            RunCallbacks();
            uint64_t downloaded = 0;
            uint64_t total = 0;
            const bool known = client->GetItemDownloadInfo(id, downloaded, total);
            // A download that still moves has not stalled.
            if (known && downloaded != lastdownloaded)
            {
                lastdownloaded = downloaded;
                // Restarting the clock makes the timeout measure time without progress, so a large
                // but steady download may take as long as it needs.
                start = Time::Millisecs();
            }
            if (callback != nullptr)
            {
                // While the total is unknown or 0 the last value is reported again, which also
                // avoids dividing by zero. 150 of 600 bytes give 0.25.
                if (known && total != 0) progress = float(double(downloaded) / double(total));
                if (callback(id, progress) == 0) return false;
            }
            // Tested again before the timeout, so that a download finished during this round is
            // not reported as timed out.
            if (callbackhandler == nullptr || callbackhandler->awaiteddownload != id) break;
            if (SteamworksWait::TimedOut(start))
            {
                callbackhandler->awaiteddownload = 0;
                System::Print("Error: Workshop item \"" + String::ULongToString(id) + "\" download timed out.");
                return false;
            }
            // Gives up the processor between polls.
            Time::Delay(10);
        }
        // The loop also ends when the handler is gone, and that counts as a failure.
        return callbackhandler != nullptr;
    }

    // Every return of false happens before path is written, so after a failure the caller still
    // has the value it passed in. With checkonly the method stops after the cloud check and
    // downloads nothing.
    bool Steamworks::DownloadWorkshopItem(uint64_t id, bool checkonly, std::string& path, DownloadCallback callback)
    {
        if (!CheckCloudStatus()) return false;
        if (checkonly) return true;
        SteamClient* client = SteamClient::GetCurrent();
        const uint32_t state = client->GetItemState(id);
        bool needsupdate = (state & ItemNeedsUpdate) != 0;
        const bool legacy = (state & ItemLegacy) != 0;
        const bool installed = (state & ItemInstalled) != 0;
        WorkshopItem details;
        // Microtransaction items are always fetched again.
        if (GetFileInfo(id, details) && details.filetype == 1) needsupdate = true;
        // State 4 needs no download, while 0 and 12 do. An installed item is also fetched if the
        // file type above forced needsupdate.
        if ((!installed || needsupdate) && !DeliverDownload(id, callback)) return false;
        // Asked again, because state was read before the download and may be out of date.
        if ((client->GetItemState(id) & ItemInstalled) == 0)
        {
            System::Print("Error: Item state says it's not downloaded.");
            return false;
        }
        uint64_t size = 0;
        std::string folder;
        uint32_t timestamp = 0;
        if (!client->GetItemInstallInfo(id, size, folder, timestamp))
        {
            System::Print("Error: GetItemInstallInfo() failed.");
            return false;
        }
        // For a legacy item Steam reports the path of the file itself instead of a folder, so
        // there is nothing to list.
        if (legacy)
        {
            path = folder;
            return true;
        }
        // The first name listed is taken as the package. If the folder can't be read or is empty,
        // path keeps the caller's value.
        std::vector<std::string> names;
        if (!FileSystem::LoadDir(folder, names)) System::Print("Error: Failed to read directory \"" + folder + "\".");
        else if (names.empty()) System::Print("Error: No files found in directory \"" + folder + "\".");
        else path = folder + "/" + names.front();
        return true;
    }

    bool Steamworks::DownloadSubscribedItem(uint64_t id, DownloadCallback callback)
    {
        if (!Initialize()) return false;
        const std::string cache = GetWorkshopCachePath();
        if (!CheckCloudStatus()) return false;
        WorkshopItem item;
        if (!GetFileInfo(id, item))
        {
            System::Print("Error: File ID not found in subscribed files.");
            return false;
        }
        workshoppaths[id] = cache + "/" + item.GetCacheName();
        // A copy, so workshoppaths keeps the cache name when DownloadWorkshopItem replaces path
        // with the install location.
        std::string path = workshoppaths[id];
        bool result = DownloadWorkshopItem(id, false, path, callback);
        if (!result) System::Print("Error: Failed to download Workshop item.");
        item.path = path;
        // Stored whatever the result. After a failed download, item.path is the expected cache
        // name from above.
        workshopitems[id] = item;
        return result;
    }

    // Unpacks the package into the current directory, so that has to be set before the call.
    bool Steamworks::InstallWorkshopPackage(uint64_t id, FileCallback callback)
    {
        const std::string path = workshopitems[id].path;
        if (path.empty()) return false;
        PackageHolder package(Package::Load(path, "", true));
        if (!package)
        {
            System::Print("Error: Failed to load package \"" + path + "\".");
            return false;
        }
        const std::string folder = FileSystem::GetDir();
        // Goes through the whole package three times to fix the order: source files first, then
        // the others, "meta" files last. A package listing a.meta, a.mat, a.png is written as
        // a.png, a.mat, a.meta.
        for (int pass = 0; pass < 3; ++pass)
        {
            for (int i = 0; i < package->CountFiles(); ++i)
            {
                const std::string key = package->GetFile(i);
                if (key.empty() || InstallPass(key) != pass) continue;
                const std::string stored = ExtractInside(package.get(), key, folder);
                // The pointer belongs to a local string and is valid only during the call; a
                // callback that wants to keep the name must copy it.
                if (callback != nullptr && !stored.empty()) callback(stored.c_str());
            }
        }
        return true;
    }

    // Works in two steps: refresh installed add-ons from their cached packages, then uninstall
    // those whose package has left the cache. With force, files are written again even if they are
    // up to date.
    bool Steamworks::UpdateAddons(bool force)
    {
        const std::string cache = GetWorkshopCachePath();
        std::vector<std::string> entries;
        // Without a cache to compare with, no add-on is known to be gone.
        if (cache.empty() || !FileSystem::LoadDir(cache, entries)) return true;
        std::vector<std::string> present;
        for (const std::string& entry : entries)
        {
            // Cache names have the form built in SyncSubscribedItems: "Asset_12_34_Tree.zip"
            // splits into "Asset", "12", "34" and "Tree.zip", and the add-on folder is "Tree".
            const std::vector<std::string> pieces = String::Split(entry, "_");
            if (pieces.size() <= 3 || pieces[0] != "Asset") continue;
            const std::string name = FileSystem::StripExt(pieces[3]);
            // The name becomes a folder under "AddOns".
            if (!WorkshopRecord::IsSafeFolderName(name)) continue;
            // Noted before the checks below, so that an add-on whose package fails to load is
            // still not taken for a removed one.
            present.push_back(name);
            const std::string folder = "AddOns/" + name;
            // Only add-ons that already have their record are refreshed; a package in the cache
            // alone does not install one.
            if (FileSystem::GetFileType(folder + "/workshop.dat") != 1) continue;
            const std::string packagepath = cache + "/" + entry;
            PackageHolder package(Package::Load(packagepath, "", false));
            if (!package) continue;
            const unsigned int packagetime = unsigned(FileSystem::GetFileTime(packagepath));
            // The first pass writes everything except "meta" files, the second only those, so they
            // come after the files beside them.
            for (int pass = 0; pass < 2; ++pass)
            {
                for (int i = 0; i < package->CountFiles(); ++i)
                {
                    const std::string file = package->GetFile(i);
                    if (file.empty()) continue;
                    const bool meta = String::Lower(FileSystem::ExtractExt(file)) == "meta";
                    if (meta != (pass == 1)) continue;
                    const std::string target = folder + "/" + file;
                    // A missing target is always extracted. An existing one is skipped if it is as
                    // new as the package or newer: with package time 100, a file of time 100 stays
                    // and one of time 99 is replaced.
                    if (!force && FileSystem::GetFileType(target) != 0 && packagetime <= unsigned(FileSystem::GetFileTime(target))) continue;
                    ExtractInside(package.get(), file, folder);
                }
            }
        }
        std::vector<std::string> addons;
        if (!FileSystem::LoadDir("AddOns", addons)) return true;
        for (const std::string& addon : addons)
        {
            if (std::find(present.begin(), present.end(), addon) != present.end()) continue;
            if (!WorkshopRecord::IsSafeFolderName(addon)) continue;
            // A folder without workshop.dat was not installed from a package, so it is left alone.
            if (FileSystem::GetFileType("AddOns/" + addon + "/workshop.dat") == 1) UninstallWorkshopItem("AddOns/" + addon);
        }
        return true;
    }

    // ---- Subscriptions ------------------------------------------------------------

    bool Steamworks::SubscribeWorkshopItem(uint64_t id)
    {
        if (!CheckCloudStatus()) return false;
        Steamworks holder;
        const int code = holder.AwaitResult(holder.subscribe, SteamClient::GetCurrent()->SubscribeItem(id));
        if (code != SteamResult::OK)
        {
            System::Print("Error: RemoteStorageSubscribePublishedFileResult = " + std::to_string(code));
            return false;
        }
        WorkshopItem item;
        // Steam has accepted the subscription by now, so a false from here means only that the
        // details could not be fetched and nothing was stored.
        if (!GetWorkshopItem(id, item)) return false;
        workshopitems[id] = item;
        return true;
    }

    // Rebuilds workshopitems from the local DLC folder and then from Steam. The DLC part comes
    // before the connection checks, so those items are available even when the method returns
    // false for lack of a connection.
    bool Steamworks::SyncSubscribedItems()
    {
        if (!Initialize()) return false;
        workshopitems.clear();
        const std::string dlc = System::AppPath + "/DLC";
        std::vector<std::string> names;
        if (FileSystem::LoadDir(dlc, names))
        {
            for (const std::string& name : names)
            {
                const std::vector<std::string> pieces = String::Split(name, "_");
                // DLC files follow the same pattern as the cache: "Asset_1000_5_Castle.zip" gives
                // id 1000 and title "Castle". Names with fewer than four pieces are ignored.
                if (pieces.size() <= 3) continue;
                const uint64_t id = String::ULong(pieces[1]);
                workshoppaths[id] = dlc + "/" + name;
                WorkshopItem& item = workshopitems[id];
                item.id = id;
                item.title = FileSystem::StripExt(pieces[3]);
                item.created = 0;
                item.updated = 0;
                item.path = dlc + "/" + name;
            }
        }
        SteamClient* client = SteamClient::GetCurrent();
        if (!client->BLoggedOn())
        {
            System::Print("Could not connect to Steam servers.");
            return false;
        }
        if (!client->IsCloudEnabledForAccount())
        {
            System::Print("Error: Steam cloud disabled for account.");
            return false;
        }
        if (!client->IsCloudEnabledForApp())
        {
            System::Print("Error: Steam cloud disabled for app.");
            return false;
        }
        std::vector<WorkshopItem> items;
        if (!GetSubscribedWorkshopItems(items))
        {
            System::Print("Error: Failed to retrieve subscribed files.");
            return false;
        }
        for (const WorkshopItem& item : items)
        {
            // Replaces an entry with the same id, and the new one carries no package path.
            // DownloadSubscribedItem has to run before InstallWorkshopPackage can use it.
            workshopitems[item.id] = item;
            const std::string name = String::ULongToString(item.id) + "_" + String::ULongToString(item.owner) + "_" +
                                     WorkshopItem::CleanTitle(item.title) + ".zip";
            // Items with one of these tags are listed in workshopitems but get no cache path here.
            if (item.HasTag("Library") || item.HasTag("Plugin") || item.HasTag("Addon")) continue;
            const std::string prefix = item.HasTag("Game") ? "Game_" : "Asset_";
            workshoppaths[item.id] = GetWorkshopCachePath() + "/" + prefix + name;
        }
        return true;
    }

    // ---- Removal --------------------------------------------------------------------

    bool Steamworks::UninstallWorkshopItem(const std::string& folder)
    {
        const std::string record = folder + "/workshop.dat";
        System::Print("Uninstalling Workshop package \"" + FileSystem::StripDir(folder) + "\"...");
        if (FileSystem::GetFileType(record) != 1) return false;
        Stream* stream = FileSystem::ReadFile(record);
        if (stream != nullptr)
        {
            for (const std::string& name : WorkshopRecord::Read(stream))
            {
                // A record names files of its own folder, nothing else.
                if (!WorkshopRecord::StaysInside(folder, name))
                {
                    System::Print("Error: Unsafe file name \"" + name + "\" in \"" + record + "\".");
                    continue;
                }
                if (FileSystem::GetFileType(folder + "/" + name) == 1) FileSystem::DeleteFile(folder + "/" + name);
            }
            stream->Release();
        }
        // Done after the files, so an uninstall that is interrupted can be repeated from the
        // record, and after the stream's release, since an open file may refuse to be deleted.
        if (!FileSystem::DeleteFile(record)) return false;
        std::vector<std::string> left;
        // Files the record doesn't name, such as ones a user added, keep the folder alive.
        if (FileSystem::LoadDir(folder, left) && left.empty()) FileSystem::DeleteDir(folder, false);
        return true;
    }

    // Ends the subscription and deletes the cached package. An add-on installed from it stays
    // until UpdateAddons finds the package missing.
    bool Steamworks::UnsubscribeWorkshopItem(uint64_t id)
    {
        if (!CheckCloudStatus()) return false;
        Steamworks holder;
        const int code = holder.AwaitResult(holder.unsubscribe, SteamClient::GetCurrent()->UnsubscribeItem(id));
        if (code != SteamResult::OK)
        {
            System::Print("Error: RemoteStorageUnsubscribePublishedFileResult = " + std::to_string(code));
            return false;
        }
        const std::string cache = GetWorkshopCachePath();
        const std::string wanted = String::ULongToString(id);
        std::vector<std::string> entries;
        if (!cache.empty() && FileSystem::LoadDir(cache, entries))
        {
            for (const std::string& entry : entries)
            {
                const std::vector<std::string> pieces = String::Split(entry, "_");
                // The id is the second piece of the name, so for id 12 "Asset_12_34_Tree.zip"
                // matches, while "Asset_34_12_Tree.zip" does not.
                if (pieces.size() <= 1 || pieces[1] != wanted) continue;
                FileSystem::DeleteFile(cache + "/" + entry);
                break;
            }
        }
        // The entry stays in the map with an empty path instead of being erased.
        workshoppaths[id] = std::string();
        return true;
    }

    bool Steamworks::UnsubscribeAllWorkshopItems()
    {
        if (!initialized) return false;
        bool all = true;
        for (uint64_t id : SubscribedIDs())
        {
            // A failure is remembered but doesn't stop the loop, so the remaining items are still
            // tried. With no subscriptions at all the result is true.
            if (!UnsubscribeWorkshopItem(id)) all = false;
        }
        return all;
    }
}
