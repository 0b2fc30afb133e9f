#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "graphics/glfixture.h"
#include "luafixture.h"
#include "tolua++.h"
#include "platform/x11display.h"
#include "window/eventqueue.h"
#include "window/window.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

// Scripts drive real windows on the X display (a virtual one under
// scripts/test); the X server delivers what the test sends, as it would a
// user's input, and the script polls for it.
namespace
{
    Display* TheDisplay() { return Orvane::X11Display::Get(); }

    ::Window Handle(lua_State* L)
    {
        auto* window = static_cast<Orvane::Window*>(tolua_tousertype(L, 1, nullptr));
        return window != nullptr ? ::Window(window->GetHandle()) : 0;
    }

    void Send(lua_State* L, XEvent& event, long mask)
    {
        ::Window target = Handle(L);
        if (target == 0) luaL_error(L, "no window");
        event.xany.window = target;
        event.xany.display = TheDisplay();
        XSendEvent(TheDisplay(), target, False, mask, &event);
        XSync(TheDisplay(), False);
    }

    // send_close(window): what the window manager sends when the user clicks
    // the close box.
    int SendClose(lua_State* L)
    {
        XEvent event {};
        event.type = ClientMessage;
        event.xclient.message_type = XInternAtom(TheDisplay(), "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(TheDisplay(), "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        Send(L, event, NoEventMask);
        return 0;
    }

    // send_key(window, pressed, keysym name)
    int SendKey(lua_State* L)
    {
        XEvent event {};
        event.type = lua_toboolean(L, 2) ? KeyPress : KeyRelease;
        event.xkey.keycode = XKeysymToKeycode(TheDisplay(), XStringToKeysym(luaL_checkstring(L, 3)));
        event.xkey.root = DefaultRootWindow(TheDisplay());
        event.xkey.same_screen = True;
        event.xkey.time = 1000;
        Send(L, event, event.type == KeyPress ? KeyPressMask : KeyReleaseMask);
        return 0;
    }

    // send_button(window, pressed, button)
    int SendButton(lua_State* L)
    {
        XEvent event {};
        event.type = lua_toboolean(L, 2) ? ButtonPress : ButtonRelease;
        event.xbutton.button = unsigned(luaL_checkinteger(L, 3));
        event.xbutton.x = 5;
        event.xbutton.y = 5;
        event.xbutton.time = 1000;
        event.xbutton.root = DefaultRootWindow(TheDisplay());
        event.xbutton.same_screen = True;
        Send(L, event, event.type == ButtonPress ? ButtonPressMask : ButtonReleaseMask);
        return 0;
    }

    // title(window): the name the window shows in its title bar.
    int Title(lua_State* L)
    {
        char* name = nullptr;
        XFetchName(TheDisplay(), Handle(L), &name);
        lua_pushstring(L, name != nullptr ? name : "");
        if (name != nullptr) XFree(name);
        return 1;
    }

    class WindowApiTest : public LuaFixture
    {
    protected:
        void SetUp() override
        {
            if (TheDisplay() == nullptr) GTEST_SKIP() << "no X display";
            LuaFixture::SetUp();
            lua_register(L, "send_close", SendClose);
            lua_register(L, "send_key", SendKey);
            lua_register(L, "send_button", SendButton);
            lua_register(L, "title", Title);
            Orvane::EventQueue::Flush();
            // Waits (a bounded number of polls) until the test holds.
            ASSERT_EQ(Run("function poll(test) for i = 1, 500 do if test() then return true end end return false end"), "");
        }

        void TearDown() override
        {
            if (L != nullptr) { EXPECT_EQ(Run("for _, w in ipairs(windows or {}) do w:Release() end windows = nil"), ""); }
            LuaFixture::TearDown();
            Orvane::EventQueue::Flush();
        }
    };
}

TEST_F(WindowApiTest, CloseRequestSetsClosedAndQueuesWindowClose)
{
    ASSERT_EQ(Run("w = Window:Create() windows = {w}"), "");
    EXPECT_EQ(Eval("title(w), w:GetWidth(), w:GetHeight(), w:GetClientWidth(), w:GetClientHeight()"), "Orvane,1024,768,1024,768");
    EXPECT_EQ(Eval("w:Closed()"), "false");
    ASSERT_EQ(Run("EventQueue:Flush() send_close(w)"), "");
    EXPECT_EQ(Eval("poll(function() return w:Closed() end)"), "true");
    // It stays closed, and the window itself stays until the script lets it go.
    EXPECT_EQ(Eval("w:Closed(), w:GetWidth()"), "true,1024");
    EXPECT_EQ(Run("repeat e = EventQueue:Wait() until e.id ~= Event.WindowPaint and e.id ~= Event.MouseMove"), "");
    EXPECT_EQ(Eval("e.id == Event.WindowClose, e.source == w, e.data"), "true,true,0");
}

TEST_F(WindowApiTest, KeyAndButtonPressesAreHitOnce)
{
    ASSERT_EQ(Run("w = Window:Create('keys', 0, 0, 200, 100) windows = {w}"), "");
    EXPECT_EQ(Eval("title(w)"), "keys");
    ASSERT_EQ(Run("send_key(w, true, 'Escape')"), "");
    EXPECT_EQ(Eval("w:KeyHit(Key.Escape), w:KeyHit(Key.Escape), w:KeyDown(Key.Escape)"), "true,false,true");
    ASSERT_EQ(Run("send_key(w, false, 'Escape')"), "");
    EXPECT_EQ(Eval("w:KeyDown(Key.Escape), w:KeyHit(Key.Escape)"), "false,false");

    // Pressed and let go between two polls still counts once.
    ASSERT_EQ(Run("send_key(w, true, 'a') send_key(w, false, 'a')"), "");
    EXPECT_EQ(Eval("w:KeyDown(Key.A), w:KeyHit(65.9), w:KeyHit(Key.A)"), "false,true,false");

    ASSERT_EQ(Run("send_button(w, true, 1)"), "");
    EXPECT_EQ(Eval("w:MouseDown(Mouse.Left), w:MouseHit(Mouse.Left), w:MouseHit(Mouse.Left)"), "true,true,false");
    ASSERT_EQ(Run("send_button(w, true, 3)"), "");
    EXPECT_EQ(Eval("w:MouseDown(Mouse.Right)"), "true");
    ASSERT_EQ(Run("w:FlushMouse()"), "");
    EXPECT_EQ(Eval("w:MouseDown(Mouse.Left), w:MouseDown(Mouse.Right), w:MouseHit(Mouse.Right)"), "false,false,false");
    ASSERT_EQ(Run("send_key(w, true, 'b')"), "");
    EXPECT_EQ(Eval("w:KeyDown(Key.B)"), "true");
    ASSERT_EQ(Run("w:FlushKeys()"), "");
    EXPECT_EQ(Eval("w:KeyDown(Key.B), w:KeyHit(Key.B)"), "false,false");
}

TEST_F(WindowApiTest, MousePositionFormsAndFreshResults)
{
    ASSERT_EQ(Run("w = Window:Create('pointer', 0, 0, 300, 200) windows = {w}"), "");
    ASSERT_EQ(Run("w:SetMousePosition(10.5, 20.5) p = w:GetMousePosition()"), "");
    EXPECT_EQ(Eval("p.x, p.y, p.z"), "11,21,0");
    ASSERT_EQ(Run("w:SetMousePosition(10.5, 20.5, 0) q = w:GetMousePosition()"), "");
    EXPECT_EQ(Eval("q.x, q.y, rawequal(p, q)"), "10,20,false");
    // The result is the script's own copy: changing it moves nothing.
    ASSERT_EQ(Run("q.x = 250"), "");
    EXPECT_EQ(Eval("w:GetMousePosition().x"), "10");
    EXPECT_NE(Run("w:SetMousePosition(1)").find("error in function 'SetMousePosition'."), std::string::npos);
}

TEST_F(WindowApiTest, EventLinksReadNilOnceTheirObjectsDie)
{
    ASSERT_EQ(Run("w = Window:Create('source', 0, 0, 100, 100, Window.Hidden) x = Window:Create('extra', 0, 0, 100, 100, Window.Hidden)"), "");
    ASSERT_EQ(Run("EventQueue:Emit(Event.WindowSize, w, 1, 0, 0, 0, 0, x) e = EventQueue:Wait() f = e"), "");
    EXPECT_EQ(Eval("e.source == w, e.extra == x"), "true,true");
    ASSERT_EQ(Run("w:Release()"), "");
    EXPECT_EQ(Eval("e.source, e.extra == x"), "nil,true");
    // A link the script assigns is watched as well; one it drops is not.
    ASSERT_EQ(Run("y = Window:Create('other', 0, 0, 10, 10, Window.Hidden) e.source = y e.extra = nil"), "");
    ASSERT_EQ(Run("y:Release() x:Release()"), "");
    EXPECT_EQ(Eval("e.source, e.extra"), "nil,nil");
    // An event the script releases early leaves no watch behind.
    ASSERT_EQ(Run("z = Window:Create('late', 0, 0, 10, 10, Window.Hidden) EventQueue:Emit(1, z) g = EventQueue:Wait() g:Release()"), "");
    EXPECT_EQ(Run("z:Release() e = nil f = nil g = nil collectgarbage() collectgarbage()"), "");
}

namespace
{
    // Enters a folder for one test and returns to the previous one after it.
    struct StarterFolder
    {
        explicit StarterFolder(const std::string& path)
        {
            if (getcwd(previous, sizeof(previous)) == nullptr) previous[0] = 0;
            entered = chdir(path.c_str()) == 0;
        }
        ~StarterFolder()
        {
            if (entered && previous[0] != 0 && chdir(previous) != 0) std::perror("chdir");
        }
        char previous[4096];
        bool entered = false;
    };
}

TEST_F(WindowApiTest, StarterEndsOnEscapeAndOnClose)
{
    const char* root = std::getenv("ORVANE_SOURCE_DIR");
    if (root == nullptr) GTEST_SKIP() << "ORVANE_SOURCE_DIR not set";
    // The starter draws through a context, so it needs the graphics driver and
    // its own Shaders folder as the working folder.
    if (Orvane::TestGLDriver() == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
    StarterFolder folder(std::string(root) + "/starter");
    ASSERT_EQ(Run("App = {} assert(loadfile('" + std::string(root) + "/starter/Scripts/Main.lua'))()"), "");
    ASSERT_EQ(Run("started, first, second = App:Start(), App:Loop(), App:Loop()"), "");
    EXPECT_EQ(Eval("started, first, second"), "true,true,true");
    ASSERT_EQ(Run("send_key(App.window, true, 'Escape') ended = App:Loop()"), "");
    EXPECT_EQ(Eval("ended, App.window"), "false,nil");

    ASSERT_EQ(Run("started, first = App:Start(), App:Loop()"), "");
    EXPECT_EQ(Eval("started, first"), "true,true");
    ASSERT_EQ(Run("send_close(App.window) ended = App:Loop()"), "");
    EXPECT_EQ(Eval("ended, App.window"), "false,nil");
}
