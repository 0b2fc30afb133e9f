/*
 * Tests the desktop services on a live X display: the list of graphics modes and the clipboard.
 * The fixture installs the window layer's services before each test, and System is then called as
 * a program would call it. For the clipboard the test plays both sides in one thread, so
 * ReadClipboard has to ask over its own connection and also pump the windows that answer.
 */
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "core/desktopservices.h"
#include "core/system.h"
#include "math/ivec2.h"
#include "platform/x11display.h"
#include "platform/x11window.h"
#include "window/windowdesktopservices.h"

using namespace Orvane;

namespace
{
    class DesktopServicesTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // GTEST_SKIP returns from SetUp and keeps the test body from running, so nothing is
            // installed without a display.
            if (X11Display::Get() == nullptr) GTEST_SKIP() << "no X display";
            WindowDesktopServices::Install();
        }
    };

    // Asks for the clipboard over a second connection, as another program would.
    std::string ReadClipboard(Display* reader)
    {
        Window requestor = XCreateSimpleWindow(reader, DefaultRootWindow(reader), 0, 0, 1, 1, 0, 0, 0);
        Atom property = XInternAtom(reader, "ORVANE_TEST", False);
        XConvertSelection(reader, XInternAtom(reader, "CLIPBOARD", False), XInternAtom(reader, "UTF8_STRING", False), property, requestor,
            CurrentTime);
        // The request has to be at the server before the pumping starts, otherwise the owner would
        // have nothing to answer yet.
        XSync(reader, False);
        std::string text = "<no answer>";
        for (int i = 0; i < 200; ++i)
        {
            // The clipboard's owner lives in this same process, so it can reply only while its
            // events are pumped. After 200 rounds without a reply the text stays "<no answer>".
            X11Window::PumpAll();
            XEvent event;
            if (!XCheckTypedWindowEvent(reader, requestor, SelectionNotify, &event)) continue;
            // A SelectionNotify whose property is None (0) means that the conversion was refused.
            if (event.xselection.property == 0) return "<refused>";
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            // The length counts 32-bit units, so up to 4096 bytes are read. True deletes the
            // property once it has been read to its end.
            XGetWindowProperty(reader, requestor, property, 0, 1024, True, AnyPropertyType, &type, &format, &count, &remaining, &data);
            text = data != nullptr ? std::string(reinterpret_cast<char*>(data), count) : "";
            if (data != nullptr) XFree(data);
            break;
        }
        XDestroyWindow(reader, requestor);
        return text;
    }
}

TEST_F(DesktopServicesTest, DisplayModesComeFromTheScreen)
{
    int count = System::CountGraphicsModes();
    ASSERT_GE(count, 1);
    bool found = false;
    for (int i = 0; i < count; ++i)
    {
        // The screen's present size has to be one of the listed modes.
        if (System::GetGraphicsMode(i) == iVec2(X11Display::GetScreenWidth(), X11Display::GetScreenHeight())) found = true;
    }
    EXPECT_TRUE(found);
}

TEST_F(DesktopServicesTest, ClipboardTextReachesOtherPrograms)
{
    Display* reader = XOpenDisplay(nullptr);
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(System::SetClipboardText("first"));
    EXPECT_EQ(ReadClipboard(reader), "first");
    // The second text replaces the first and carries a two-byte UTF-8 character. The hex escape
    // ends before the n, which is no hex digit.
    ASSERT_TRUE(System::SetClipboardText("zweite \xc3\xa4nderung"));
    EXPECT_EQ(ReadClipboard(reader), "zweite \xc3\xa4nderung");
    XCloseDisplay(reader);
}
