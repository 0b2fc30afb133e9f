/*
 * Tests windows against a real X server, from creation and layout to input, contexts and
 * destruction. The fixture's Send helpers build X events by hand and send them to the window's
 * handle. The window turns them into key and mouse state, calls to its GUI links and entries in
 * the global EventQueue, and the tests read all three. Time comes from a clock that moves only
 * when told to. A test that releases the shared window itself must set it to null, because
 * TearDown releases what is left.
 */
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "core/time.h"
#include "support/x11windowtest.h"
#include "platform/x11display.h"
#include "window/event.h"
#include "window/eventqueue.h"
#include "window/key.h"
#include "window/mouse.h"
#include "window/window.h"

using namespace Orvane;

namespace
{
    // Records what the window hands its GUIs.
    class RecordingGUI : public Orvane::Window::GUILink
    {
    public:
        // Width and height are not recorded, since the tests compare only these four values.
        struct Received
        {
            int id;
            int data;
            int x;
            int y;
        };
        std::vector<Received> events;
        int blinks = 0;
        int layouts = 0;

        bool GetHidden() override { return false; }
        void ProcessEvent(int id, int data, int x, int y, int width, int height) override { events.push_back({ id, data, x, y }); }
        void UpdateCursorBlink() override { ++blinks; }
        void UpdateLayout() override { ++layouts; }

        // The input events, without pointer moves and repaints.
        std::vector<Received> Input() const
        {
            // Moves and repaints can arrive at times the tests do not control, so leaving them out
            // makes exact comparisons of the sequence possible.
            std::vector<Received> input;
            for (const Received& e : events)
            {
                if (e.id != Event::MouseMove && e.id != Event::WindowPaint) input.push_back(e);
            }
            return input;
        }

        std::vector<int> Ids() const
        {
            std::vector<int> ids;
            for (const Received& e : Input()) ids.push_back(e.id);
            return ids;
        }
    };

    // A context link without a reference count, which a test can keep on its stack. The window
    // pointer it is given in WindowDestroyed serves only for comparing addresses.
    class RecordingContext : public Orvane::Window::ContextLink
    {
    public:
        RecordingGUI gui;
        Orvane::Window* destroyed = nullptr;
        std::vector<Orvane::Window::GUILink*> GetGUIs() override { return { &gui }; }
        bool HasGUI(Orvane::Window::GUILink* link) override { return link == &gui; }
        void WindowDestroyed(Orvane::Window* window) override { destroyed = window; }
    };

    // A graphics context as the window sees one: a counted object it records.
    class CountedContext : public Orvane::Object, public Orvane::Window::ContextLink
    {
    public:
        // The flag belongs to the test and has to outlive the object, because the destructor
        // writes to it. It lets a test see the destruction without touching freed memory.
        explicit CountedContext(bool* gone) : gone(gone) {}
        ~CountedContext() override { *gone = true; }
        std::vector<Orvane::Window::GUILink*> GetGUIs() override { return {}; }
        bool HasGUI(Orvane::Window::GUILink*) override { return false; }
        void WindowDestroyed(Orvane::Window* window) override { destroyed = window; }

        Orvane::Window* destroyed = nullptr;

    private:
        bool* gone;
    };

    // A clock the test moves by hand, so click timing is exact.
    class HandClock : public Orvane::Time::Clock
    {
    public:
        int now = 100000;
        int Millisecs() override { return now; }
        // Waiting moves the clock on instead of sleeping, so code that waits for a time to pass
        // still gets there.
        void Delay(int milliseconds) override { now += milliseconds; }
    };

    class WindowTest : public X11WindowTest
    {
    protected:
        HandClock clock;

        void SetUp() override
        {
            X11WindowTest::SetUp();
            // A skip inside the base SetUp returns only from that function, so it has to be
            // checked again here.
            if (IsSkipped()) return;
            Orvane::Time::SetClock(&clock);
        }

        void TearDown() override
        {
            // The window is null if the test was skipped, failed early or released it itself.
            if (window != nullptr) window->Release();
            // The clock is a member of the fixture and is about to die, so Time must let go of it
            // first.
            Orvane::Time::SetClock(nullptr);
            EventQueue::Flush();
        }

        void Send(XEvent& event, long mask)
        {
            // Both X and Orvane have a Window and a Time. With the using directive above, the
            // plain names would be ambiguous in this file, so each use says which one it means.
            event.xany.window = ::Window(window->GetHandle());
            event.xany.display = display;
            XSendEvent(display, ::Window(window->GetHandle()), False, mask, &event);
            // XSync returns only when the server has handled the request, so the event is on its
            // way before the test polls the window.
            XSync(display, False);
        }

        void SendKey(bool press, KeySym keysym, unsigned int state = 0)
        {
            XEvent event {};
            event.type = press ? KeyPress : KeyRelease;
            event.xkey.keycode = XKeysymToKeycode(display, keysym);
            event.xkey.state = state;
            event.xkey.root = DefaultRootWindow(display);
            event.xkey.same_screen = True;
            // Each key event carries the same time stamp. A release followed by a press therefore
            // looks like the auto-repeat of a held key, which the key test relies on.
            event.xkey.time = 1000;
            Send(event, press ? KeyPressMask : KeyReleaseMask);
        }

        // The caller passes the server time, because clicks, unlike the keys above, need distinct
        // time stamps.
        void SendButton(bool press, unsigned int button, int x, int y, ::Time time)
        {
            XEvent event {};
            event.type = press ? ButtonPress : ButtonRelease;
            event.xbutton.button = button;
            event.xbutton.x = x;
            event.xbutton.y = y;
            event.xbutton.time = time;
            event.xbutton.root = DefaultRootWindow(display);
            event.xbutton.same_screen = True;
            Send(event, press ? ButtonPressMask : ButtonReleaseMask);
        }

        void SendClose()
        {
            XEvent event {};
            event.type = ClientMessage;
            // This is the message a window manager sends when the user closes a window:
            // WM_PROTOCOLS in format 32, with WM_DELETE_WINDOW as its first value.
            event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            // With an empty mask X delivers the event to the client that created the window,
            // whatever events that client selected.
            Send(event, NoEventMask);
        }

        // Empties the queue, so a test that calls this repeatedly has to remember what it has
        // already seen.
        std::vector<Event> TakeQueued()
        {
            std::vector<Event> events;
            while (EventQueue::Peek()) events.push_back(EventQueue::Wait());
            return events;
        }
    };
}

TEST_F(WindowTest, DefaultWindowIsCurrentWithoutBorders)
{
    window = Orvane::Window::Create();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetClassName(), "Window");
    EXPECT_EQ(Orvane::Window::GetCurrent(), window);
    // No window manager: the outer size is the client size.
    EXPECT_EQ(window->GetWidth(), 1024);
    EXPECT_EQ(window->GetHeight(), 768);
    EXPECT_EQ(window->GetClientWidth(), 1024);
    EXPECT_EQ(window->GetClientHeight(), 768);
    EXPECT_FALSE(window->GetHidden());
    EXPECT_FALSE(window->Closed());
    char* name = nullptr;
    // The title is read back from the server, not from the window object. Xlib allocates the
    // string, so it has to be freed with XFree.
    XFetchName(display, ::Window(window->GetHandle()), &name);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Orvane");
    XFree(name);
    window->SetScale(2.0f);
    // The client size is divided by the scale: 1024 / 2 = 512.
    EXPECT_EQ(window->GetClientWidth(), 512);

    // A destroyed current window is no longer current.
    window->Release();
    window = nullptr;
    EXPECT_EQ(Orvane::Window::GetCurrent(), nullptr);
}

TEST_F(WindowTest, CloseRequestsQueueOneWindowCloseEach)
{
    window = Orvane::Window::Create("close", 10, 20, 320, 240, Orvane::Window::Titlebar);
    ASSERT_NE(window, nullptr);
    // Events left from creating the window would otherwise mix with the close events.
    EventQueue::Flush();
    SendClose();
    EXPECT_TRUE(PumpUntil([&] { return window->Closed(); }));
    SendClose();
    ASSERT_TRUE(PumpUntil([&] { return EventQueue::Peek(); }));
    int closes = 0;
    // The condition is never true, so this pumps until PumpUntil gives up. The second request, or
    // a wrong third event, gets time to arrive before the count.
    PumpUntil([&] { return false; });
    for (const Event& event : TakeQueued())
    {
        if (event.id != Event::WindowClose) continue;
        ++closes;
        EXPECT_EQ(event.source, window);
        EXPECT_EQ(event.data, 0);
    }
    EXPECT_EQ(closes, 2);
    // Taking the events out of the queue does not reset the closed state.
    EXPECT_TRUE(window->Closed());

    // Waiting on an empty queue pumps until the window queues something.
    SendClose();
    bool waited = false;
    // Other window events may come first, so up to ten are taken while looking for the close.
    for (int i = 0; i < 10 && !waited; ++i) waited = EventQueue::Wait().id == Event::WindowClose;
    EXPECT_TRUE(waited);
}

TEST_F(WindowTest, KeysReachTheStateAndTheGUIs)
{
    window = Orvane::Window::Create("keys", 0, 0, 200, 100);
    ASSERT_NE(window, nullptr);
    RecordingGUI gui;
    window->AddGUI(&gui);

    // Three presses without a release: a held key repeating.
    for (int i = 0; i < 3; ++i) SendKey(true, XK_a);
    // Nothing here calls ProcessEvents: asking for the key state has to fetch the pending X events
    // itself. The three presses give a single hit.
    EXPECT_TRUE(window->KeyHit(Key::A));
    EXPECT_FALSE(window->KeyHit(Key::A));
    EXPECT_TRUE(window->KeyDown(Key::A));
    // Without detectable repeat a held key sends release+press pairs with one
    // time stamp; those releases are no release.
    SendKey(false, XK_a);
    // No poll may come between the release above and this press. The window can recognise the pair
    // as a repeat only when both are waiting with the same time stamp.
    SendKey(true, XK_a);
    EXPECT_TRUE(window->KeyDown(Key::A));
    EXPECT_FALSE(window->KeyHit(Key::A));
    SendKey(false, XK_a);
    // This release has no press behind it, so it counts as a real one.
    EXPECT_FALSE(window->KeyDown(Key::A));

    // Pressed and released between polls.
    SendKey(true, XK_Escape);
    SendKey(false, XK_Escape);
    EXPECT_FALSE(window->KeyDown(Key::Escape));
    EXPECT_TRUE(window->KeyHit(Key::Escape));

    // The three presses give three KeyDown and KeyChar pairs, and the repeat gives a fourth
    // without a KeyUp before it. Then comes the real release. Escape adds KeyDown and KeyUp but no
    // KeyChar, which makes eleven events.
    std::vector<int> expected = { Event::KeyDown, Event::KeyChar, Event::KeyDown, Event::KeyChar, Event::KeyDown, Event::KeyChar,
        Event::KeyDown, Event::KeyChar, Event::KeyUp, Event::KeyDown, Event::KeyUp };
    EXPECT_EQ(gui.Ids(), expected);
    ASSERT_GE(gui.Input().size(), 2u);
    EXPECT_EQ(gui.Input()[0].data, Key::A);
    // KeyDown carries the key's code, while KeyChar carries the character typed, here a small a.
    EXPECT_EQ(gui.Input()[1].data, 'a');
    EXPECT_GT(gui.blinks, 0);

    // Indexes outside the state arrays.
    EXPECT_FALSE(window->KeyHit(-1));
    // The key indexes end at 255 and the mouse buttons run from 1 to 5, so these are the first
    // values outside. Each must read false.
    EXPECT_FALSE(window->KeyDown(256));
    EXPECT_FALSE(window->MouseHit(0));
    EXPECT_FALSE(window->MouseDown(6));
    // The GUI lives on this stack and dies before TearDown releases the window, so the window has
    // to forget it first.
    window->RemoveGUI(&gui);
}

TEST_F(WindowTest, ClicksBecomeDoubleAndTripleClicks)
{
    window = Orvane::Window::Create("mouse", 0, 0, 200, 100);
    ASSERT_NE(window, nullptr);
    RecordingGUI gui;
    window->AddGUI(&gui);

    ::Time servertime = 5000;
    for (int i = 0; i < 3; ++i)
    {
        SendButton(true, 1, 10, 12, servertime);
        SendButton(false, 1, 10, 12, servertime + 20);
        // Each click is handled before the clock moves on. Otherwise all three would be processed
        // at the same clock time.
        window->ProcessEvents();
        servertime += 100;
        // Server time and program clock advance together by 100, so the clicks are equally far
        // apart by either measure.
        clock.now += 100;
    }
    // A double or triple click comes in addition to the plain MouseDown and directly after it,
    // never in its place. The first click gives two events, the other two give three each.
    std::vector<int> expected = { Event::MouseDown, Event::MouseUp, Event::MouseDown, Event::DoubleClick, Event::MouseUp, Event::MouseDown,
        Event::TripleClick, Event::MouseUp };
    EXPECT_EQ(gui.Ids(), expected);
    EXPECT_EQ(gui.Input()[0].data, Mouse::Left);
    EXPECT_EQ(gui.Input()[0].x, 10);
    EXPECT_EQ(gui.Input()[0].y, 12);
    EXPECT_TRUE(window->MouseHit(Mouse::Left));
    // Three clicks still leave only one hit to read, so the second question gets false.
    EXPECT_FALSE(window->MouseHit(Mouse::Left));
    EXPECT_FALSE(window->MouseDown(Mouse::Left));

    // X button 3 is the right button; the side buttons are Back (9) and Forward (8).
    SendButton(true, 3, 0, 0, servertime += 1000);
    // The presses are 1000 apart, at 6300, 7300 and 8300. None is released, so all three buttons
    // must read as held together.
    SendButton(true, 8, 0, 0, servertime += 1000);
    SendButton(true, 9, 0, 0, servertime += 1000);
    EXPECT_TRUE(window->MouseDown(Mouse::Right));
    EXPECT_TRUE(window->MouseDown(Mouse::Forward));
    EXPECT_TRUE(window->MouseDown(Mouse::Back));
    EXPECT_FALSE(window->MouseDown(Mouse::Middle));

    // Two notches away from the user.
    gui.events.clear();
    SendButton(true, 4, 0, 0, servertime);
    SendButton(false, 4, 0, 0, servertime);
    SendButton(true, 4, 0, 0, servertime);
    SendButton(false, 4, 0, 0, servertime);
    window->ProcessEvents();
    // X reports the wheel as buttons, with 4 for a notch away from the user. Each press counts -1
    // and the releases count nothing, so z is -2 after two notches.
    EXPECT_EQ(window->GetMousePosition().z, -2.0f);
    ASSERT_EQ(gui.Ids(), std::vector<int>({ Event::MouseWheel, Event::MouseWheel }));
    EXPECT_EQ(gui.Input()[0].data, -1);
    window->FlushMouse();
    EXPECT_EQ(window->GetMousePosition().z, 0.0f);
    // The flush also lets go of held buttons: no release was ever sent for Forward.
    EXPECT_FALSE(window->MouseDown(Mouse::Forward));
    window->RemoveGUI(&gui);
}

TEST_F(WindowTest, MousePositionRoundsAndTruncates)
{
    window = Orvane::Window::Create("pointer", 0, 0, 300, 200);
    ASSERT_NE(window, nullptr);
    window->SetMousePosition(10.5f, 20.5f);
    // Halves go up: 10.5 reads back as 11 and 20.5 as 21.
    EXPECT_EQ(window->MouseX(), 11);
    EXPECT_EQ(window->MouseY(), 21);
    // On this path the fraction is cut off, so 10.9 reads back as 10 and not 11. The third value
    // does not set the wheel, which still reads 0 below.
    window->SetMousePosition(10.9f, 20.9f, 7.0f);
    Vec3 position = window->GetMousePosition();
    EXPECT_EQ(position.x, 10.0f);
    EXPECT_EQ(position.y, 20.0f);
    EXPECT_EQ(window->MouseZ(), 0);
}

TEST_F(WindowTest, LayoutQueuesMoveAndSize)
{
    window = Orvane::Window::Create("layout", 0, 0, 320, 240, Orvane::Window::Titlebar | Orvane::Window::Resizable);
    ASSERT_NE(window, nullptr);
    RecordingGUI gui;
    window->AddGUI(&gui);
    // Lets the events of the window's creation arrive and then drops them, so that those seen
    // below come from SetLayout.
    PumpUntil([] { return false; });
    EventQueue::Flush();
    window->SetLayout(100, 50, 640, 480);
    // Move and size may arrive in different rounds of pumping and each round empties the queue.
    // The flags stand outside the lambda to keep what earlier rounds found.
    bool moved = false, sized = false;
    PumpUntil([&] {
        for (const Event& event : TakeQueued())
        {
            EXPECT_EQ(event.source, window);
            if (event.id == Event::WindowMove && event.position == iVec2(100, 50)) moved = true;
            // A size event carries the new size in position, not in size.
            if (event.id == Event::WindowSize && event.position == iVec2(640, 480)) sized = true;
        }
        return moved && sized;
    });
    EXPECT_TRUE(moved);
    EXPECT_TRUE(sized);
    EXPECT_EQ(window->GetX(), 100);
    EXPECT_EQ(window->GetY(), 50);
    EXPECT_EQ(window->GetWidth(), 640);
    EXPECT_EQ(window->GetClientHeight(), 480);
    EXPECT_GT(gui.layouts, 0);
    window->RemoveGUI(&gui);
}

// X keeps places and sizes in 16 bits: a script's far place or huge size
// stops at X's edge rather than wrapping round to the other side.
TEST_F(WindowTest, FarPlacesAndHugeSizesStopAtTheEdgeOfX)
{
    // Wrapped to 16 bits, 40000 would become 40000 - 65536 = -25536 and a width of 70000 would
    // become 4464. Places stop at -32768 and 32767 instead, sizes at 32767.
    window = Orvane::Window::Create("far", 40000, -40000, 70000, 100, Orvane::Window::Titlebar);
    ASSERT_NE(window, nullptr);
    Settle();
    EXPECT_EQ(window->GetX(), 32767);
    EXPECT_EQ(window->GetY(), -32768);
    EXPECT_EQ(window->GetWidth(), 32767);
    EXPECT_EQ(window->GetHeight(), 100);
    struct Case
    {
        int x, y, width, height;
        int gotx, goty, gotwidth, gotheight;
    };
    // The first four numbers are requested, the last four expected. The smallest int is written as
    // a subtraction because 2147483648 does not fit an int. The last two rows sit exactly on the
    // limits and must pass unchanged.
    const std::vector<Case> cases = {
        {40000, 20, 200, 100, 32767, 20, 200, 100},
        {-40000, -2147483647 - 1, 200, 100, -32768, -32768, 200, 100},
        {10, 20, 70000, 100, 10, 20, 32767, 100},
        {10, 20, 200, 2147483647, 10, 20, 200, 32767},
        {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767},
        {-32768, 0, 1, 1, -32768, 0, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "layout " << c.x << ", " << c.y << ", " << c.width << " x " << c.height);
        window->SetLayout(c.x, c.y, c.width, c.height);
        // Each row expects another x or another width than the one before it, so the old layout
        // cannot end the wait too early. A new row has to keep to this.
        PumpUntil([&] { return window->GetX() == c.gotx && window->GetWidth() == c.gotwidth; });
        EXPECT_EQ(window->GetX(), c.gotx);
        EXPECT_EQ(window->GetY(), c.goty);
        EXPECT_EQ(window->GetWidth(), c.gotwidth);
        EXPECT_EQ(window->GetHeight(), c.gotheight);
    }
}

TEST_F(WindowTest, ChildWindowsFollowTheirParent)
{
    window = Orvane::Window::Create("parent", 100, 100, 400, 300);
    ASSERT_NE(window, nullptr);
    // The child is a window of its own placed relative to the parent, while the embedded one lies
    // inside the parent and counts from its corner.
    Orvane::Window* child = Orvane::Window::Create("child", 30, 40, 50, 60, 0, window);
    ASSERT_NE(child, nullptr);
    Orvane::Window* embedded = Orvane::Window::Create("embedded", 5, 6, 20, 20, Orvane::Window::Embedded, window);
    ASSERT_NE(embedded, nullptr);
    EXPECT_EQ(embedded->GetX(), 5);
    window->SetLayout(200, 150, 400, 300);
    // The child keeps its offset of 30, 40 from the parent: 200 + 30 = 230 and 150 + 40 = 190. The
    // embedded window's own position stays 5.
    PumpUntil([&] { return child->GetX() == 230; });
    EXPECT_EQ(child->GetX(), 230);
    EXPECT_EQ(child->GetY(), 190);
    EXPECT_EQ(embedded->GetX(), 5);
    // The parent releases its children.
    window->Release();
    window = nullptr;
    // An embedded window cannot exist without a parent, so creation returns null.
    EXPECT_EQ(Orvane::Window::Create("orphan", 0, 0, 10, 10, Orvane::Window::Embedded), nullptr);
}

TEST_F(WindowTest, FullScreenNeedsAModeTheScreenHas)
{
    // 333 x 222 stands for a size that no mode of the screen has. Creation must fail and not fall
    // back to another mode.
    EXPECT_EQ(Orvane::Window::Create("full", 0, 0, 333, 222, Orvane::Window::FullScreen), nullptr);
    int width = X11Display::GetScreenWidth();
    int height = X11Display::GetScreenHeight();
    window = Orvane::Window::Create("full", 5, 5, width, height, Orvane::Window::FullScreen);
    ASSERT_NE(window, nullptr);
    // The requested place 5, 5 is ignored, as a full-screen window starts at the screen's corner.
    EXPECT_EQ(window->GetX(), 0);
    EXPECT_EQ(window->GetWidth(), width);
    EXPECT_EQ(X11Display::GetScreenWidth(), width);
}

TEST_F(WindowTest, HiddenWindowsStayUnmappedAndNotCurrent)
{
    window = Orvane::Window::Create("hidden", 0, 0, 64, 64, Orvane::Window::Hidden);
    ASSERT_NE(window, nullptr);
    EXPECT_NE(Orvane::Window::GetCurrent(), window);
    // Creating a window with the Hidden style does not make GetHidden true; here it becomes true
    // only after Hide. The server's map state is therefore what shows that the window is not on
    // the screen.
    EXPECT_FALSE(window->GetHidden());
    XWindowAttributes attributes {};
    XGetWindowAttributes(display, ::Window(window->GetHandle()), &attributes);
    EXPECT_NE(attributes.map_state, IsViewable);
    window->Show();
    // The state is asked for again right after Show, with no pumping between, so the window must
    // be viewable when Show returns.
    XGetWindowAttributes(display, ::Window(window->GetHandle()), &attributes);
    EXPECT_EQ(attributes.map_state, IsViewable);
    window->Hide();
    EXPECT_TRUE(window->GetHidden());
}

TEST_F(WindowTest, DestroyingAWindowLeavesItsContextAndItsQueuedEventsSafe)
{
    window = Orvane::Window::Create("context", 0, 0, 64, 64);
    ASSERT_NE(window, nullptr);
    RecordingContext context;
    window->SetContext(&context);
    // GUIs of the context receive the window's input too.
    SendKey(true, XK_b);
    window->ProcessEvents();
    EXPECT_FALSE(context.gui.events.empty());

    SendClose();
    // The close event has to be in the queue before the window dies, otherwise there would be no
    // source to clear.
    ASSERT_TRUE(PumpUntil([&] { return window->Closed(); }));
    // The address is kept only for the comparison below. Nothing may be read through it after the
    // release.
    Orvane::Window* released = window;
    window->Release();
    window = nullptr;
    EXPECT_EQ(context.destroyed, released);
    std::vector<Event> events = TakeQueued();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().id, Event::WindowClose);
    // The event outlives the window, but its source is cleared so that a reader cannot follow a
    // dead pointer.
    EXPECT_EQ(events.back().source, nullptr);

    // With no window left, waiting cannot block forever.
    EXPECT_EQ(EventQueue::Wait().id, Event::Quit);
}

TEST_F(WindowTest, TheRecordedContextLivesWhileTheWindowDoesAndGoesWithIt)
{
    bool gone = false;
    // The count starts at one for the test, and SetContext adds one for the window. The release
    // below leaves the window's reference, so only the window's own end destroys the context.
    CountedContext* context = new CountedContext(&gone);
    window = Orvane::Window::Create("context", 0, 0, 64, 64, Orvane::Window::Hidden);
    ASSERT_NE(window, nullptr);
    window->SetContext(context);
    EXPECT_EQ(window->GetContext(), context);
    context->Release();
    EXPECT_FALSE(gone) << "the record is the window's own reference";
    window->Release();
    window = nullptr;
    EXPECT_TRUE(gone);

    // One only the window holds gives way to a new one.
    bool replacedgone = false;
    CountedContext* replaced = new CountedContext(&replacedgone);
    window = Orvane::Window::Create("context", 0, 0, 64, 64, Orvane::Window::Hidden);
    ASSERT_NE(window, nullptr);
    window->SetContext(replaced);
    replaced->Release();
    // Once the window holds the last reference, GetContext no longer hands the context out, though
    // the object still exists.
    EXPECT_EQ(window->GetContext(), nullptr);
    bool newgone = false;
    CountedContext* replacement = new CountedContext(&newgone);
    window->SetContext(replacement);
    // SetContext drops the old context's last reference, which destroys it at once.
    EXPECT_TRUE(replacedgone);
    EXPECT_EQ(window->GetContext(), replacement);
    replacement->Release();
    window->Release();
    window = nullptr;
    EXPECT_TRUE(newgone);

    // A context its creator still holds outlives the window, told it went.
    bool keptgone = false;
    CountedContext* kept = new CountedContext(&keptgone);
    Orvane::Window* other = Orvane::Window::Create("context", 0, 0, 64, 64, Orvane::Window::Hidden);
    ASSERT_NE(other, nullptr);
    other->SetContext(kept);
    other->Release();
    EXPECT_FALSE(keptgone);
    // The context is told which window went. The pointer is only compared, as the window is
    // already gone.
    EXPECT_EQ(kept->destroyed, other);
    // The window gave back its one reference, leaving the creator's.
    EXPECT_EQ(kept->GetRefCount(), 1);
    kept->Release();
    EXPECT_TRUE(keptgone);
}

TEST_F(WindowTest, ForeignWindowsNeverChange)
{
    Orvane::Window* owner = Orvane::Window::Create("owner", 0, 0, 64, 64);
    ASSERT_NE(owner, nullptr);
    // The wrapper and the owner share one native handle, so the events sent below through the
    // wrapper arrive at the owner's window.
    window = Orvane::Window::FromHandle(owner->GetHandle());
    SendClose();
    SendKey(true, XK_c);
    EXPECT_FALSE(window->Closed());
    EXPECT_FALSE(window->KeyDown(Key::C));
    owner->ProcessEvents();
    // The same key press that left the wrapper unchanged is found by the owner.
    EXPECT_TRUE(owner->KeyDown(Key::C));
    window->Release();
    window = nullptr;
    // The native window survives its foreign wrapper.
    XWindowAttributes attributes {};
    // A result other than zero means that the server still knows the window. Releasing the wrapper
    // must not destroy what it did not create.
    EXPECT_NE(XGetWindowAttributes(display, ::Window(owner->GetHandle()), &attributes), 0);
    // The fixture releases only its own window pointer, so the owner has to be released by hand.
    owner->Release();
}

TEST_F(WindowTest, ManagerStateChangesReachTheFlags)
{
    window = Orvane::Window::Create("state", 0, 0, 120, 80, Orvane::Window::Titlebar | Orvane::Window::Resizable);
    ASSERT_NE(window, nullptr);
    PumpUntil([] { return false; });
    EventQueue::Flush();
    ::Window handle = ::Window(window->GetHandle());

    // Acting as the window manager: maximize through the state property.
    Atom maximized[] = { XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
        XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False) };
    // Both directions are set together, as a manager does for a fully maximized window. For format
    // 32 Xlib expects an array of long-sized values, which Atom is.
    XChangeProperty(display, handle, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(maximized), 2);
    EXPECT_TRUE(PumpUntil([&] { return window->Maximized(); }));
    // Removing the whole property clears the state, and the window has to notice that as well.
    XDeleteProperty(display, handle, XInternAtom(display, "_NET_WM_STATE", False));
    EXPECT_TRUE(PumpUntil([&] { return !window->Maximized(); }));

    // Iconified: unmapped without the game asking, then mapped again.
    XUnmapWindow(display, handle);
    // The unmapping goes straight to X and not through Hide, so the window takes it as being
    // minimized.
    EXPECT_TRUE(PumpUntil([&] { return window->Minimized(); }));
    XMapWindow(display, handle);
    EXPECT_TRUE(PumpUntil([&] { return !window->Minimized(); }));
    // Hidden follows only the program's own Hide, so the unmapping and mapping from outside leave
    // it false.
    EXPECT_FALSE(window->GetHidden());

    // A window moved left of the screen reports a negative position.
    XMoveWindow(display, handle, -40, 30);
    // The queue is emptied in each round, so the flag has to remember a match between rounds.
    bool moved = false;
    PumpUntil([&] {
        for (const Event& event : TakeQueued())
        {
            if (event.id == Event::WindowMove && event.position == iVec2(-40, 30)) moved = true;
        }
        return moved;
    });
    EXPECT_TRUE(moved);
    // The position must be read as signed. Taken as an unsigned 16-bit number, -40 would turn into
    // 65496.
    EXPECT_EQ(window->GetX(), -40);
}
