/*
 * Wraps the Steam client's calls for users, achievements, stats, controllers and screenshots. User
 * ids travel as text and are turned back into 64-bit numbers before a call. Most methods return a
 * neutral value while initialized is false, but GetUserAvatar and StartController call
 * Initialize() themselves. The controller methods go through StartController, which records its
 * success in controllerstarted.
 */
#include <vector>

#include "core/string.h"
#include "graphics/texture.h"
#include "steam/steamworks.h"

namespace Orvane
{
    namespace
    {
        constexpr int AvatarSize = 64;
        constexpr int ControllerCount = 16;

        // Controller indices start at 1 and stop below ControllerCount, so 1 to 15 pass while 0
        // and 16 are refused.
        bool ValidController(int index) { return index >= 1 && index < ControllerCount; }
    }

    std::string Steamworks::GetUserID() { return String::ULongToString(GetSteamID()); }

    // An empty result can mean that the name is not there yet, so a caller may have to ask again
    // later.
    std::string Steamworks::GetUserName(const std::string& id)
    {
        if (!initialized) return std::string();
        SteamClient* client = SteamClient::GetCurrent();
        const uint64_t user = String::ULong(id);
        // True while the client is still fetching the user's data.
        if (client->RequestUserInformation(user, true)) return std::string();
        return client->GetFriendPersonaName(user);
    }

    // Returns null while the user's data is still being fetched, as well as when there is no
    // avatar, so null is not final.
    Texture* Steamworks::GetUserAvatar(const std::string& id)
    {
        if (!Initialize()) return nullptr;
        SteamClient* client = SteamClient::GetCurrent();
        const uint64_t user = String::ULong(id);
        if (client->RequestUserInformation(user, false)) return nullptr;
        // An id that parses to 0 stands for the current user.
        const int image = client->GetMediumFriendAvatar(user != 0 ? user : GetSteamID());
        if (image == 0) return nullptr;
        // Four bytes per pixel: 64 * 64 * 4 = 16384 bytes. The texture below must keep the same
        // size and RGBA format, as SetPixels gets no length.
        std::vector<unsigned char> pixels(AvatarSize * AvatarSize * 4);
        if (!client->GetImageRGBA(image, pixels.data(), int(pixels.size()))) return nullptr;
        Texture* texture = Texture::Create(AvatarSize, AvatarSize, Texture::RGBA, 0, 1, 0);
        if (texture == nullptr) return nullptr;
        texture->SetPixels(pixels.data(), 0, 0, 0);
        return texture;
    }

    bool Steamworks::SetAchievement(const std::string& name)
    {
        if (!initialized) return false;
        return SteamClient::GetCurrent()->SetAchievement(name);
    }

    bool Steamworks::GetAchievement(const std::string& name)
    {
        if (!initialized) return false;
        // Starts as false, so a lookup that doesn't fill it in reads as not achieved.
        bool achieved = false;
        SteamClient::GetCurrent()->GetAchievement(name, achieved);
        return achieved;
    }

    void Steamworks::IncrementAchievementProgress(const std::string& name)
    {
        if (!initialized) return;
        SteamClient* client = SteamClient::GetCurrent();
        int value = 0;
        // The name is used as that of a stat. Writing only after a successful read keeps a failed
        // one from resetting the count to 1.
        if (client->GetStat(name, value)) client->SetStat(name, value + 1);
    }

    void Steamworks::SetStat(const std::string& name, int value, bool onlyifhigher)
    {
        if (!initialized) return;
        SteamClient* client = SteamClient::GetCurrent();
        if (!onlyifhigher)
        {
            client->SetStat(name, value);
            return;
        }
        int current = 0;
        // With 10 stored, 7 and 10 change nothing and 12 is written. If the stored value can't be
        // read, nothing is written either.
        if (client->GetStat(name, current) && current < value) client->SetStat(name, value);
    }

    int Steamworks::GetMaxSteamControllers() { return ControllerCount; }

    bool Steamworks::IsControllerEnabled(int index) { return false; }

    // Can be called before each controller access: after the first success it returns at once, and
    // after a failure the next call tries again.
    bool Steamworks::StartController()
    {
        if (controllerstarted) return true;
        if (!Initialize()) return false;
        SteamClient* client = SteamClient::GetCurrent();
        controllerstarted = client->ControllerInit();
        if (controllerstarted)
        {
            // The controllers array must have room for ControllerCount handles, the number
            // promised here.
            client->GetConnectedControllers(controllers, ControllerCount);
            Update();
        }
        return controllerstarted;
    }

    bool Steamworks::ButtonDown(int index, int button)
    {
        if (!StartController() || !ValidController(index) || button < 1 || button > 64) return false;
        return false;
    }

    bool Steamworks::ButtonHit(int index, int button)
    {
        if (!StartController() || !ValidController(index) || button < 1 || button > 64) return false;
        return false;
    }

    Vec2 Steamworks::GetPadPosition(int index, int pad)
    {
        StartController();
        return Vec2(0.0f, 0.0f);
    }

    uint64_t Steamworks::GetControllerHandle(int index)
    {
        StartController();
        return 0;
    }

    void Steamworks::TriggerHapticPulse(int index, int pad, int duration)
    {
        // Accepts durations from 100 to 2000 inclusive, which also guarantees that the cast to
        // unsigned short below loses nothing.
        if (!StartController() || !ValidController(index) || duration < 100 || duration > 2000) return;
        // The index stands for the controller, as the client numbers them.
        SteamClient::GetCurrent()->TriggerHapticPulse(uint64_t(index), pad, static_cast<unsigned short>(duration));
    }

    bool Steamworks::AddScreenshot(const std::string& path, int width, int height)
    {
        if (!initialized) return false;
        // The client returns a handle, and 0 is the invalid one.
        return SteamClient::GetCurrent()->AddScreenshotToLibrary(path, std::string(), width, height) != 0;
    }

    bool Steamworks::IsBigPictureMode()
    {
        if (!initialized) return false;
        return SteamClient::GetCurrent()->IsSteamInBigPictureMode();
    }
}
