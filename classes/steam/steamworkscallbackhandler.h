#pragma once

#include <cstdint>

#include "steam/steamclient.h"

namespace Orvane
{
    // The Steam callbacks the engine listens to while the Steam layer runs:
    // the HTML view's paints, requests and cursors, and the end of Workshop
    // downloads. Owned by Steamworks; its registrations end with it.
    class SteamworksCallbackHandler
    {
    public:
        SteamworksCallbackHandler();
        SteamworksCallbackHandler(const SteamworksCallbackHandler&) = delete;
        SteamworksCallbackHandler& operator=(const SteamworksCallbackHandler&) = delete;

        // The Workshop item whose download a wait is waiting for; 0 for none.
        uint64_t awaiteddownload = 0;

    private:
        static void OnNeedsPaint(void* owner, const HTML_NeedsPaint_t& record);
        static void OnStartRequest(void* owner, const HTML_StartRequest_t& record);
        static void OnSetCursor(void* owner, const HTML_SetCursor_t& record);
        static void OnCloseBrowser(void* owner, const HTML_CloseBrowser_t& record);
        static void OnFinishedRequest(void* owner, const HTML_FinishedRequest_t& record);
        static void OnDownloadItem(void* owner, const DownloadItemResult_t& record);
        static void OnScreenshotRequested(void* owner, const ScreenshotRequested_t& record);

        SteamCallback<HTML_NeedsPaint_t> needspaint;
        SteamCallback<HTML_StartRequest_t> startrequest;
        SteamCallback<HTML_SetCursor_t> setcursor;
        SteamCallback<HTML_CloseBrowser_t> closebrowser;
        SteamCallback<HTML_FinishedRequest_t> finishedrequest;
        SteamCallback<DownloadItemResult_t> downloaditem;
        SteamCallback<ScreenshotRequested_t> screenshotrequested;
    };
}
