/*
 * Connects the Steam callbacks to static handlers when the object is built. The HTML paint,
 * request and cursor records go straight on to HTMLRenderer, while the end of a download is noted
 * in the handler itself, where a wait can see it.
 */
#include "steam/steamworkscallbackhandler.h"

#include "steam/htmlrenderer.h"

namespace Orvane
{
    // Each registration gets this object as its owner, which is how a static handler finds its way
    // back to the members.
    SteamworksCallbackHandler::SteamworksCallbackHandler()
        : needspaint(this, OnNeedsPaint), startrequest(this, OnStartRequest), setcursor(this, OnSetCursor),
          closebrowser(this, OnCloseBrowser), finishedrequest(this, OnFinishedRequest), downloaditem(this, OnDownloadItem),
          screenshotrequested(this, OnScreenshotRequested)
    {
    }

    void SteamworksCallbackHandler::OnNeedsPaint(void*, const HTML_NeedsPaint_t& record) { HTMLRenderer::Paint(record); }

    void SteamworksCallbackHandler::OnStartRequest(void*, const HTML_StartRequest_t& record) { HTMLRenderer::StartRequest(record); }

    void SteamworksCallbackHandler::OnSetCursor(void*, const HTML_SetCursor_t& record) { HTMLRenderer::SetCursor(record); }

    void SteamworksCallbackHandler::OnCloseBrowser(void*, const HTML_CloseBrowser_t&) {}

    void SteamworksCallbackHandler::OnFinishedRequest(void*, const HTML_FinishedRequest_t&) {}

    // Downloads of other items may end during a wait, so only a matching id clears the field; 0
    // then tells the wait that its download has ended.
    void SteamworksCallbackHandler::OnDownloadItem(void* owner, const DownloadItemResult_t& record)
    {
        SteamworksCallbackHandler* handler = static_cast<SteamworksCallbackHandler*>(owner);
        // Whatever its result: the wait then reads the item's state.
        if (record.publishedfile == handler->awaiteddownload) handler->awaiteddownload = 0;
    }

    void SteamworksCallbackHandler::OnScreenshotRequested(void*, const ScreenshotRequested_t&) {}
}
