/*
 * Asks Steam for details of Workshop items and looks up what workshopitems already holds.
 * GetFileInfo fetches a single item, while the two query methods build a request and pass it to
 * CollectQuery, which appends one WorkshopItem per result. Steam requests block in AwaitResult,
 * using a local Steamworks object that keeps the reply until it has been copied out. The title and
 * update time getters choose their source by the range of the id.
 */
#include <memory>

#include "core/bankstream.h"
#include "core/string.h"
#include "core/system.h"
#include "filesystem/package.h"
#include "filesystem/packagefile.h"
#include "steam/steamworks.h"

namespace Orvane
{
    namespace
    {
        constexpr uint32_t MaxDetailsAge = 1410065407;
        // The limit itself still counts as small: 200000000 is not a Workshop id, 200000001 is.
        // The high half is tested too, because 4294967296 would look like 0 once cut to 32 bits.
        constexpr uint32_t SmallIdLimit = 200000000;

        // Ids above the DLC range are Workshop items, asked from Steam.
        bool IsWorkshopID(uint64_t id) { return (id >> 32) != 0 || uint32_t(id) > SmallIdLimit; }

        // Copies only what both callers share. CollectQuery adds app and perhaps previewurl,
        // GetFileInfo adds created, updated and filetype; whatever a caller doesn't set keeps the
        // value the item had before.
        void FillCommon(WorkshopItem& item, const SteamUGCDetails_t& details)
        {
            item.owner = details.owner;
            item.id = details.publishedfile;
            item.preview = details.preview;
            item.file = details.file;
            item.filename = details.filename;
            item.title = details.title;
            item.description = details.description;
            item.url = details.url;
            item.tags = String::Split(details.tags, ",");
        }

        // Results are appended to items, which is not cleared first, so successive pages can be
        // gathered in one vector. On a failed request items stays as it was.
        bool CollectQuery(Steamworks& holder, uint64_t query, std::vector<WorkshopItem>& items, bool previews)
        {
            SteamClient* client = SteamClient::GetCurrent();
            const int code = holder.AwaitResult(holder.ugcquery, client->SendQueryUGCRequest(query));
            if (code != SteamResult::OK)
            {
                System::Print("Error: SendQueryUGCRequest failed. (" + std::to_string(code) + ")");
                return false;
            }
            const uint32_t count = holder.ugcquery.record.resultsreturned;
            for (uint32_t i = 0; i < count; ++i)
            {
                SteamUGCDetails_t details;
                client->GetQueryUGCResult(query, i, details);
                WorkshopItem item;
                FillCommon(item, details);
                item.app = details.consumerapp;
                if (previews) client->GetQueryUGCPreviewURL(query, i, item.previewurl);
                items.push_back(item);
            }
            // Released only after the loop, since the results and preview addresses are read
            // through this handle.
            client->ReleaseQueryUGCRequest(query);
            return true;
        }
    }

    bool Steamworks::GetFileInfo(uint64_t id, WorkshopItem& item)
    {
        if (!initialized) return false;
        Steamworks holder;
        const int code = holder.AwaitResult(holder.ugcdetails, SteamClient::GetCurrent()->RequestUGCDetails(id, MaxDetailsAge));
        if (code != SteamResult::OK)
        {
            System::Print("Error: GetFileInfo failed. (" + std::to_string(code) + ")");
            return false;
        }
        // A reference into holder, so everything needed has to be copied into item before holder
        // goes out of scope.
        const SteamUGCDetails_t& details = holder.ugcdetails.record.details;
        FillCommon(item, details);
        item.created = details.created;
        item.updated = details.updated;
        item.filetype = details.filetype;
        return true;
    }

    // Lists items of the current user. The unnamed parameters have no effect on the result, and
    // page is only read, not advanced.
    bool Steamworks::QueryWorkshopItems(std::vector<WorkshopItem>& items, uint32_t app, uint64_t, int, int* page,
                                        const std::vector<std::string>&, const std::vector<std::string>&)
    {
        if (!CheckCloudStatus()) return false;
        // Without a page pointer the first page is asked for; pages count from 1.
        const uint32_t number = page != nullptr ? uint32_t(*page) : 1;
        Steamworks holder;
        const uint64_t query = SteamClient::GetCurrent()->CreateQueryUserUGCRequest(uint32_t(GetSteamID()), 0, 0, 2, EngineAppID, app, number);
        return CollectQuery(holder, query, items, false);
    }

    bool Steamworks::QueryAllWorkshopItems(std::vector<WorkshopItem>& items, int page)
    {
        if (!initialized) return false;
        SteamClient* client = SteamClient::GetCurrent();
        Steamworks holder;
        const uint64_t query = client->CreateQueryAllUGCRequest(1, 0, 0, client->GetAppID(), uint32_t(page));
        return CollectQuery(holder, query, items, true);
    }

    // Success is judged by the result field of the returned record, which is why the early return
    // sets it to Fail.
    RemoteStorageEnumerateUserPublishedFilesResult_t Steamworks::ListUserPublishedFiles(uint32_t start)
    {
        RemoteStorageEnumerateUserPublishedFilesResult_t none;
        none.result = SteamResult::Fail;
        if (!CheckCloudStatus()) return none;
        Steamworks holder;
        holder.AwaitResult(holder.enumerateuserpublished, SteamClient::GetCurrent()->EnumerateUserPublishedFiles(start), 5);
        return holder.enumerateuserpublished.record;
    }

    std::string Steamworks::GetWorkshopItemPath(uint64_t id)
    {
        // Uses find() rather than the index operator, so asking for an unknown id adds no entry to
        // the map.
        auto it = workshopitems.find(id);
        return it == workshopitems.end() ? std::string() : it->second.path;
    }

    std::string Steamworks::GetWorkshopItemTitle(uint64_t id)
    {
        if (!IsWorkshopID(id)) return workshopitems[id].title;
        WorkshopItem item;
        return GetFileInfo(id, item) ? item.title : std::string();
    }

    uint32_t Steamworks::GetWorkshopItemTimeUpdated(uint64_t id)
    {
        if (!IsWorkshopID(id)) return 0;
        WorkshopItem item;
        return GetFileInfo(id, item) ? item.updated : 0;
    }

    std::string Steamworks::GetWorkshopItemPreviewURL(uint64_t id)
    {
        if (!IsWorkshopID(id)) return workshopitems[id].title;
        WorkshopItem item;
        GetFileInfo(id, item);
        return item.previewurl;
    }

    BankStream* Steamworks::ReadWorkshopPackageFile(uint64_t id, const std::string& name)
    {
        const std::string cache = GetWorkshopCachePath();
        if (cache.empty()) return nullptr;
        Package* package = Package::Load(cache + "/" + String::ULongToString(id), "", false);
        if (package == nullptr) return nullptr;
        BankStream* stream = nullptr;
        PackageFile* entry = package->FindEntry(String::Lower(name));
        // The entry has to be read before the package is closed below. A missing entry leaves
        // stream null, and the package is still closed and released.
        if (entry != nullptr) stream = entry->Read();
        package->Close();
        package->Release();
        return stream;
    }
}
