/*
 * Starts and stops the Steam session and keeps the static state the rest of the class reads.
 * Initialize brings the client up, then hands the Workshop cache and Analytics small adapters that
 * ask this class for its answers; Shutdown takes them away again. Operations that need the cloud
 * go through CheckCloudStatus, which starts the session itself when needed. RunCallbacks pumps the
 * client so that pending answers are delivered, and ReceivePacket moves one waiting message into a
 * bank.
 */
#include "steam/steamworks.h"

#include <cstdint>

#include "analytics/analytics.h"
#include "core/bank.h"
#include "core/shutdownservices.h"
#include "core/system.h"
#include "filesystem/workshopcache.h"
#include "steam/steamworkscallbackhandler.h"

namespace Orvane
{
    bool Steamworks::initialized = false;
    bool Steamworks::htmlstarted = false;
    bool Steamworks::controllerstarted = false;
    uint64_t Steamworks::steamid = 0;
    SteamworksCallbackHandler* Steamworks::callbackhandler = nullptr;
    uint64_t Steamworks::controllers[16] = {};
    std::map<uint64_t, WorkshopItem> Steamworks::workshopitems;
    std::map<uint64_t, std::string> Steamworks::workshoppaths;

    namespace
    {
        // The library's ordinary messages and its warnings are both worth
        // seeing, and neither ends the game.
        void WarningHook(int severity, const char* text)
        {
            // Severities other than 0 and 1 are dropped. A null text prints as the bare prefix,
            // because a std::string must not be built from a null pointer.
            if (severity != 0 && severity != 1) return;
            System::Print(std::string("Warning: ") + (text != nullptr ? text : ""));
        }

        // The file system finds Workshop items in the cache while Steam runs.
        struct CacheProvider : WorkshopCache::Provider
        {
            bool GetInitialized() override { return Steamworks::GetInitialized(); }
            std::string GetWorkshopCachePath() override { return Steamworks::GetWorkshopCachePath(); }
        };

        // Has static storage because WorkshopCache is handed its address and may use it for as
        // long as the session runs.
        CacheProvider cacheprovider;

        // Analytics names the player by the Steam user while Steam runs.
        struct AnalyticsUser : Analytics::SteamUser
        {
            bool GetInitialized() override { return Steamworks::GetInitialized(); }
            uint64_t GetSteamID() override { return Steamworks::GetSteamID(); }
        };

        AnalyticsUser analyticsuser;

        void ShutdownAtExit() { Steamworks::Shutdown(); }
    }

    Steamworks::Steamworks() = default;

    Steamworks::~Steamworks() = default;

    bool Steamworks::Initialize()
    {
        System::Initialize();
        // Set before the early returns, so the exit step is in place whether or not this call
        // starts a session.
        ShutdownServices::SetStep(ShutdownServices::ShutdownSteam, ShutdownAtExit);
        if (initialized) return true;
        SteamClient* client = SteamClient::GetCurrent();
        // A failed Init is remembered on the client, so later calls give up here instead of trying
        // again.
        if (client->refused) return false;
        if (!client->Init())
        {
            client->refused = true;
            return false;
        }
        client->SetWarningMessageHook(WarningHook);
        steamid = client->GetSteamID();
        callbackhandler = new SteamworksCallbackHandler();
        WorkshopCache::SetProvider(&cacheprovider);
        Analytics::SetSteamUser(&analyticsuser);
        // Set last, so GetSteamID and the adapters report no session until the id and the handler
        // are in place.
        initialized = true;
        return true;
    }

    bool Steamworks::GetInitialized() { return initialized; }

    // Shutdown leaves steamid as it was, so this test is what makes the answer 0 after the session
    // ends.
    uint64_t Steamworks::GetSteamID() { return initialized ? steamid : 0; }

    bool Steamworks::CheckCloudStatus()
    {
        // A cloud operation may be the first use of Steam, so the session is started here. The
        // checks that follow each print their own reason.
        if (!Initialize())
        {
            System::Print("Error: Failed to initialize Steamworks.");
            return false;
        }
        SteamClient* client = SteamClient::GetCurrent();
        if (!client->BLoggedOn())
        {
            System::Print("Warning: Could not connect to Steam servers.");
            return false;
        }
        if (!client->IsCloudEnabledForAccount())
        {
            System::Print("Warning: Steam cloud disabled for account.");
            return false;
        }
        if (!client->IsCloudEnabledForApp())
        {
            System::Print("Warning: Steam cloud disabled for application.");
            return false;
        }
        return true;
    }

    void Steamworks::Update() {}

    void Steamworks::RunCallbacks()
    {
        if (!initialized) return;
        SteamClient::GetCurrent()->RunCallbacks();
    }

    void Steamworks::Shutdown()
    {
        SteamClient* client = SteamClient::GetCurrent();
        // The controller and HTML parts close before the client they depend on. Each flag is
        // cleared after use, so a second Shutdown skips the part.
        if (controllerstarted) client->ControllerShutdown();
        controllerstarted = false;
        if (htmlstarted) client->HTMLShutdown();
        htmlstarted = false;
        if (initialized) client->Shutdown();
        initialized = false;
        // Deleting ends the handler's registrations, and the null pointer makes a repeated delete
        // harmless.
        delete callbackhandler;
        callbackhandler = nullptr;
        WorkshopCache::SetProvider(nullptr);
        Analytics::SetSteamUser(nullptr);
    }

    SteamworksCallbackHandler* Steamworks::GetCallbackHandler() { return callbackhandler; }

    // ---- Peer-to-peer packets ----------------------------------------------------

    bool Steamworks::AcceptPacketSession(uint64_t& user)
    {
        if (!initialized) return false;
        return SteamClient::GetCurrent()->AcceptP2PSessionWithUser(user);
    }

    bool Steamworks::ReceivePacket(Bank* bank, uint64_t* sender)
    {
        if (!initialized || bank == nullptr) return false;
        SteamClient* client = SteamClient::GetCurrent();
        uint32_t size = 0;
        if (!client->IsP2PPacketAvailable(size, 0)) return false;
        // Bank sizes are int, so a size above 2147483647 is refused before the cast could turn it
        // negative.
        if (size > uint32_t(INT32_MAX) || !bank->Resize(int(size))) return false;
        uint32_t read = 0;
        uint64_t from = 0;
        if (!client->ReadP2PPacket(bank->GetBuffer(), uint32_t(bank->GetSize()), read, from, 0)) return false;
        // The bank holds the message and nothing more.
        if (read < size) bank->Resize(int(read));
        // Written only once a packet was read, so on failure the caller's variable keeps its
        // value.
        if (sender != nullptr) *sender = from;
        return true;
    }
}
