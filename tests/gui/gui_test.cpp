// GUI event routing, layout and widget lifetimes on a GUI over a texture (no
// display needed): widget scripts written by the test record every call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/graphicsdoubles.h"
#include "gui/gui.h"
#include "gui/widget.h"
#include "core/time.h"
#include "scripting/component.h"
#include "scripting/interpreter.h"
#include "support/scriptfixture.h"
#include "window/event.h"
#include "window/key.h"

using namespace Orvane;

namespace
{
    // Every function the engine calls on a widget, noting self.name and the
    // arguments.
    const char* const Recorder =
        "local function note(self, text) log = (log or '') .. (self.name or '?') .. ':' .. text .. ';' end\n"
        "local function args(...) local t = {...} for i = 1, #t do t[i] = tostring(t[i]) end return table.concat(t, ',') end\n"
        "for _, name in ipairs({'Start', 'SetStyle', 'MouseDown', 'MouseUp', 'MouseMove', 'MouseEnter', 'MouseLeave',\n"
        "  'DoubleClick', 'MouseWheel', 'KeyDown', 'KeyChar', 'KeyUp', 'LoseFocus', 'GainFocus', 'CursorBlink',\n"
        "  'Resize', 'SetText', 'AddItem', 'SelectItem', 'Delete', 'Draw'}) do\n"
        "  Script[name] = function(self, ...) note(self, name .. args(...)) end\n"
        "end\n"
        "function Script:OK() note(self, 'OK') end\n"
        "function Script:Cancel() note(self, 'Cancel') end\n";

    // Builds a GUI over a 400×300 memory texture. The button script is the same recorder as the
    // plain one, so typed widgets log their calls too. Log() gives the calls noted since it was
    // last used and empties the record, so each check sees only what came after the one before.
    class GUITest : public ScriptFixture
    {
    protected:
        GUITest() : ScriptFixture("orvane_gui", {{"Scripts/Recorder.lua", Recorder}, {"Scripts/GUI/Button.lua", Recorder}})
        {
        }

        void SetUp() override
        {
            ScriptFixture::SetUp();
            // A fatal assertion in the base class leaves only that function, so the failure has to
            // be looked for here before building on it.
            if (HasFatalFailure()) return;
            texture = new MemoryTexture;
            ASSERT_TRUE(texture->Initialize(400, 300, Texture::RGBA, 0, 1, 0));
            gui = GUI::Create(texture);
            ASSERT_NE(gui, nullptr);
            // No reference is added, so the root must not be released by a test; it goes with the
            // GUI.
            root = gui->GetBase();
        }

        void TearDown() override
        {
            // The GUI goes before the texture it draws on. It may already be null, when a test has
            // released it itself.
            if (gui != nullptr) gui->Release();
            if (texture != nullptr) texture->Release();
            ScriptFixture::TearDown();
        }

        // A recording widget named for the log; the creation calls are dropped.
        Widget* Recording(const std::string& name, int x, int y, int width, int height, Widget* parent)
        {
            Widget* widget = Widget::Create(x, y, width, height, parent);
            // The component comes with the script, so the name can only be set after this. Start
            // and SetStyle have run by then and were noted under '?'. Emptying the log drops them,
            // together with anything else noted earlier.
            EXPECT_TRUE(widget->SetScript("Scripts/Recorder.lua"));
            widget->GetComponent()->SetString("name", name);
            Log();
            return widget;
        }

        // The position is given in surface pixels, while scripts get it relative to their widget.
        void Event(int id, int data, int x = 0, int y = 0) { gui->ProcessEvent(id, data, x, y, 0, 0); }

        MemoryTexture* texture = nullptr;
        GUI* gui = nullptr;
        Widget* root = nullptr;
    };
}

TEST_F(GUITest, TypedCreatorRunsStartThenSetStyleAndKeepsTheText)
{
    Widget* button = Widget::Button("OK", 10, 10, 80, 30, root);
    // The name was never set on this widget, so its calls appear under '?'.
    EXPECT_EQ(Log(), "?:Start;?:SetStyle0;");
    EXPECT_EQ(button->GetText(), "OK");
    EXPECT_NE(button->GetScript().find("Scripts/GUI/Button.lua"), std::string::npos) << button->GetScript();
    EXPECT_EQ(button->GetGUI(), gui);

    // The style is already 0, so this calls nothing; only the change to 3 reaches the script.
    button->SetStyle(0);
    button->SetStyle(3);
    EXPECT_EQ(Log(), "?:SetStyle3;");
}

TEST_F(GUITest, MouseDownGoesToTheNewWidgetBeforeTheOldFocusLosesIt)
{
    Widget* a = Recording("A", 10, 10, 50, 20, root);
    Widget* b = Recording("B", 100, 10, 50, 20, root);

    // The widget starts at 10,10, so the point 15,12 arrives as 5,2.
    Event(Event::MouseDown, 1, 15, 12);
    EXPECT_EQ(Log(), "A:MouseDown1,5,2;");
    Event(Event::MouseDown, 2, 110, 15);
    // A click moves the focus without a GainFocus call: the new widget hears of it through
    // MouseDown, and only then does the old one lose it. SetFocus below works the other way round,
    // with the loss first and then a GainFocus.
    EXPECT_EQ(Log(), "B:MouseDown2,10,5;A:LoseFocus;");
    EXPECT_EQ(gui->GetFocus(), b);

    gui->SetFocus(a);
    EXPECT_EQ(Log(), "B:LoseFocus;A:GainFocus;");

    // A disabled widget gets no MouseDown and no focus, but clicking it still takes the focus from
    // the old one.
    b->Disable();
    Event(Event::MouseDown, 1, 110, 15);
    EXPECT_EQ(Log(), "A:LoseFocus;");
    EXPECT_EQ(gui->GetFocus(), nullptr);
}

TEST_F(GUITest, HoverSendsLeaveThenEnterAndADragFollowsThePressedWidget)
{
    Recording("A", 10, 10, 50, 20, root);
    Recording("B", 100, 10, 50, 20, root);

    Event(Event::MouseMove, 0, 20, 20);
    EXPECT_EQ(Log(), "A:MouseEnter10,10;");
    Event(Event::MouseMove, 0, 21, 20);
    EXPECT_EQ(Log(), "A:MouseMove11,10;");

    Event(Event::MouseDown, 1, 21, 20);
    Log();
    // The pressed widget gets only MouseLeave for this event, not a MouseMove as well. Its
    // position keeps counting from its own corner: 120 - 10 = 110.
    Event(Event::MouseMove, 0, 120, 20);
    EXPECT_EQ(Log(), "A:MouseLeave110,10;B:MouseEnter20,10;");
    // Now both get the move, the hovered widget first and the pressed one after it.
    Event(Event::MouseMove, 0, 121, 20);
    EXPECT_EQ(Log(), "B:MouseMove21,10;A:MouseMove111,10;");
    // The release goes to the widget that was pressed, although the pointer is over B.
    Event(Event::MouseUp, 1, 121, 20);
    EXPECT_EQ(Log(), "A:MouseUp1,111,10;");
}

TEST_F(GUITest, ADragOverNoWidgetStillReachesThePressedWidget)
{
    Recording("A", 10, 10, 50, 20, root);
    Event(Event::MouseMove, 0, 20, 20);
    Event(Event::MouseDown, 1, 20, 20);
    Log();
    // A collapsed root answers no widget for any point.
    root->Collapse();
    // As in a drag onto another widget, the event that leaves A sends only MouseLeave. Later moves
    // reach A again even though nothing is hovered.
    Event(Event::MouseMove, 0, 30, 20);
    EXPECT_EQ(Log(), "A:MouseLeave20,10;");
    EXPECT_EQ(gui->GetHoveredWidget(), nullptr);
    Event(Event::MouseMove, 0, 31, 22);
    EXPECT_EQ(Log(), "A:MouseMove21,12;");
}

TEST_F(GUITest, EnterAndEscapeAskTheTreeForOKAndCancel)
{
    Widget* a = Recording("A", 10, 10, 50, 20, root);
    Event(Event::MouseDown, 1, 15, 15);
    Log();

    // The focused widget gets the key first, and only after that is the tree searched for an OK
    // function. Character events, further down, start no such search.
    Event(Event::KeyDown, Key::Enter);
    EXPECT_EQ(Log(), "A:KeyDown13;A:OK;");
    Event(Event::KeyDown, Key::Escape);
    EXPECT_EQ(Log(), "A:KeyDown27;A:Cancel;");
    Event(Event::KeyChar, 'x');
    EXPECT_EQ(Log(), "A:KeyChar120;");

    // Hiding doesn't take the focus away, so the key itself still arrives. Only the search for OK
    // passes over the hidden widget.
    a->Hide();
    Event(Event::KeyDown, Key::Enter);
    EXPECT_EQ(Log(), "A:KeyDown13;") << "a hidden child is not asked";
    a->Show();
    root->Hide();
    Event(Event::KeyDown, Key::Enter);
    EXPECT_EQ(Log(), "A:KeyDown13;") << "a hidden root calls no OK";
}

TEST_F(GUITest, WheelWithoutFocusGoesToTheRoot)
{
    EXPECT_TRUE(root->SetScript("Scripts/Recorder.lua"));
    root->GetComponent()->SetString("name", "root");
    Log();
    // No widget has been clicked or focused, so the root is the receiver, and it needs a script of
    // its own to show that.
    Event(Event::MouseWheel, -1);
    EXPECT_EQ(Log(), "root:MouseWheel-1;");
}

TEST_F(GUITest, HitTestingHonoursPaddingAndCreationOrder)
{
    Widget* panel = Widget::Create(0, 0, 200, 200, root);
    // The padding shifts the children by 10, so on the surface the first covers 10 to 60 and the
    // second 30 to 80 in both directions. The point 40,40 lies in both, and 70,70 only in the
    // second.
    panel->SetPadding(10, 10, 10, 10);
    Widget* first = Widget::Create(0, 0, 50, 50, panel);
    Widget* second = Widget::Create(20, 20, 50, 50, panel);

    EXPECT_EQ(gui->GetWidgetAtPoint(5, 5), panel) << "a point on the padding is the parent's";
    EXPECT_EQ(gui->GetWidgetAtPoint(12, 12), first);
    EXPECT_EQ(gui->GetWidgetAtPoint(40, 40), first) << "the earlier child wins where they overlap";
    EXPECT_EQ(gui->GetWidgetAtPoint(70, 70), second);
    EXPECT_EQ(gui->GetWidgetAtPoint(300, 250), root);

    // The two states differ: a point on the collapsed child gives no widget at all, while a point
    // on the hidden child falls through to the panel.
    second->Collapse();
    EXPECT_EQ(gui->GetWidgetAtPoint(70, 70), nullptr);
    first->Hide();
    EXPECT_EQ(gui->GetWidgetAtPoint(12, 12), panel);
}

TEST_F(GUITest, AnchoredChildrenFollowAParentResize)
{
    struct Case
    {
        const char* name;
        int left, right, top, bottom;
        int x, y, width, height;
        const char* calls;
    };
    // The parent grows by 40 across and 20 down. A child held on the right alone moves, from x 10
    // to 50; held on both sides it stretches, from 30 to 70 wide. The vertical pair works the same
    // way, and with no anchors the child stays put. Resize is called only when the size changes,
    // never for a mere move.
    const std::vector<Case> cases = {
        {"left only", 1, 0, 1, 0, 10, 20, 30, 20, ""},
        {"right only", 0, 1, 1, 0, 50, 20, 30, 20, ""},
        {"left and right", 1, 1, 1, 0, 10, 20, 70, 20, "C:Resize70,20;"},
        {"bottom only", 1, 0, 0, 1, 10, 40, 30, 20, ""},
        {"all four", 1, 1, 1, 1, 10, 20, 70, 40, "C:Resize70,40;"},
        {"none", 0, 0, 0, 0, 10, 20, 30, 20, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Widget* parent = Widget::Create(0, 0, 100, 100, root);
        Widget* child = Recording("C", 10, 20, 30, 20, parent);
        child->SetAlignment(c.left, c.right, c.top, c.bottom);
        parent->SetLayout(0, 0, 140, 120);
        EXPECT_EQ(child->GetPosition(), iVec2(c.x, c.y));
        EXPECT_EQ(child->GetSize(), iVec2(c.width, c.height));
        EXPECT_EQ(Log(), c.calls);
        // The child goes with its parent. Whatever it notes on the way is dropped by the Log()
        // call in the next pass.
        parent->Release();
    }
}

TEST_F(GUITest, ScaleAndPaddingPlaceWidgetsInSurfacePixels)
{
    Widget* panel = Widget::Create(10, 10, 100, 100, root);
    panel->SetPadding(5, 0, 3, 0);
    Widget* child = Widget::Create(4, 4, 20, 10, panel);
    // Across this is 10 + 5 + 4 = 19, and down 10 + 3 + 4 = 17: the panel's place, its padding and
    // the child's own place.
    EXPECT_EQ(child->GetPosition(true), iVec2(19, 17));
    gui->SetScale(1.5f);
    // The terms are the scaled panel position, child position and padding, with halves rounded up:
    // 7.5 becomes 8 and 4.5 becomes 5.
    EXPECT_EQ(child->GetPosition(true), iVec2(15 + 6 + 8, 15 + 6 + 5));
    EXPECT_EQ(child->GetSize(true), iVec2(30, 15));
    // For the client size the padding comes off before rounding: (100 - 5) × 1.5 = 142.5 gives
    // 143, where 150 - 8 would be 142.
    EXPECT_EQ(panel->GetClientSize(true), iVec2(143, 146));
}

TEST_F(GUITest, StateValuesAndItems)
{
    Widget* slider = Recording("S", 0, 0, 10, 10, root);
    // A value beyond the range is cut to its upper end. Narrowing the range then moves the value
    // already held, from 9 to 5.
    slider->SetSliderValue(100);
    EXPECT_EQ(slider->GetSliderValue(), 9);
    slider->SetRange(0, 5);
    EXPECT_EQ(slider->GetSliderValue(), 5);

    EXPECT_EQ(slider->AddItem("first"), 0);
    EXPECT_EQ(slider->AddItem("second"), 1);
    slider->SelectItem(1);
    // Selecting the item that is already selected calls nothing, so the log shows one SelectItem.
    slider->SelectItem(1);
    EXPECT_EQ(Log(), "S:AddItem0;S:AddItem1;S:SelectItem1;");
    EXPECT_EQ(slider->GetSelectedItem(), 1);
    slider->ClearItems();
    EXPECT_EQ(slider->CountItems(), 0);
    // Clearing the items leaves the selected index as it was, so it may name an item that is gone.
    EXPECT_EQ(slider->GetSelectedItem(), 1);

    slider->SetText("abc");
    // Appending changes the text without calling the script's SetText.
    slider->AddText("d");
    EXPECT_EQ(slider->GetText(), "abcd");
    EXPECT_EQ(Log(), "S:SetTextabc;");
}

TEST_F(GUITest, ReplacingAScriptRunsOnlyItsFirstFarewell)
{
    scripts.Write("Scripts/Farewell.lua", "function Script:Release() log = (log or '') .. 'Release;' end\n"
                                          "function Script:Detach() log = (log or '') .. 'Detach;' end\n");
    Widget* widget = Widget::Create(0, 0, 10, 10, root);
    ASSERT_TRUE(widget->SetScript("Scripts/Farewell.lua", false));
    EXPECT_TRUE(widget->SetScript(""));
    // The script has both functions, but once Release has run, Detach is not called.
    EXPECT_EQ(Log(), "Release;");
    EXPECT_EQ(widget->GetScript(), "");
    EXPECT_FALSE(widget->SetScript("Scripts/Missing.lua"));
}

TEST_F(GUITest, DestroyingAParentReleasesChildrenThatScriptsStillHold)
{
    Widget* panel = Widget::Create(0, 0, 100, 100, root);
    Widget* kept = Recording("K", 0, 0, 10, 10, panel);
    Widget* grandchild = Widget::Create(0, 0, 5, 5, kept);
    Widget::Create(20, 0, 10, 10, panel);
    // Stands for the reference a script would hold, which keeps this widget alive when its parent
    // goes.
    kept->AddRef();
    gui->SetFocus(grandchild);
    Log();

    // The kept widget loses both its parent and its GUI, and the loss of the GUI reaches down to
    // the grandchild, which was the focused one.
    panel->Release();
    EXPECT_EQ(root->CountChildren(), 0);
    EXPECT_EQ(kept->GetParent(), nullptr);
    EXPECT_EQ(kept->GetGUI(), nullptr);
    EXPECT_EQ(grandchild->GetGUI(), nullptr);
    EXPECT_EQ(gui->GetFocus(), nullptr) << "a widget cut loose is no longer focused";
    // Redrawing and changing text must work without a GUI to turn to.
    kept->Redraw();
    kept->SetText("still usable");
    EXPECT_EQ(kept->GetText(), "still usable");
    kept->Release();
    // Delete is called only when the last reference goes, not when the parent was destroyed.
    EXPECT_EQ(Log(), "K:SetTextstill usable;K:Delete;");
}

TEST_F(GUITest, OnlyAWidgetOfTheTreeTakesTheFocus)
{
    // Its end clears only its own GUI's focus, so another could keep it.
    Widget* loose = Recording("L", 0, 0, 10, 10, nullptr);
    // The widget has no parent and so is not in this tree. The request is ignored, and no
    // GainFocus is sent either.
    gui->SetFocus(loose);
    EXPECT_EQ(gui->GetFocus(), nullptr);
    EXPECT_EQ(Log(), "");
    loose->Release();
    EXPECT_EQ(gui->GetFocus(), nullptr);
}

TEST_F(GUITest, DestroyingTheGUIClearsItsWidgetsLinks)
{
    Widget* held = Widget::Create(0, 0, 10, 10, root);
    held->AddRef();
    Widget* base = gui->GetBase();
    // The extra references on the root and its child keep both alive past the GUI, so their links
    // can be examined.
    base->AddRef();
    gui->Release();
    // Keeps TearDown from releasing the GUI a second time.
    gui = nullptr;
    EXPECT_EQ(held->GetGUI(), nullptr);
    EXPECT_EQ(base->GetGUI(), nullptr);
    // Only the links to the GUI are cut. The two widgets stay joined until the root itself is
    // released.
    EXPECT_EQ(held->GetParent(), base);
    held->Redraw();
    base->Release();
    EXPECT_EQ(held->GetParent(), nullptr);
    held->Release();
}

namespace
{
    struct HandClock : Time::Clock
    {
        // Time stands still unless the test sets this value or something calls Delay, which moves
        // it on without waiting.
        int now = 1000;
        int Millisecs() override { return now; }
        void Delay(int milliseconds) override { now += milliseconds; }
    };
}

TEST_F(GUITest, CursorBlinksOnlyAfterMoreThanItsPeriod)
{
    HandClock clock;
    // The clock is a local object, so it has to be taken out again before the test ends, or Time
    // would keep a dangling pointer.
    Time::SetClock(&clock);
    Time::Reset();
    Time::Update();
    Widget* field = Recording("F", 0, 0, 10, 10, root);
    gui->UpdateCursorBlink();
    EXPECT_EQ(Log(), "") << "nothing without a focused widget";
    gui->SetFocus(field);
    Log();

    // The period is 500 milliseconds from the last blink, and it must be exceeded. Starting from
    // 1000, 1501 blinks, and asking again at the same moment doesn't. At 2001 exactly 500 have
    // passed, which is not enough; 2002 blinks.
    const std::vector<std::pair<int, bool>> steps = {{1400, false}, {1501, true}, {1501, false}, {2001, false}, {2002, true}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.first);
        clock.now = step.first;
        Time::Update();
        gui->UpdateCursorBlink();
        EXPECT_EQ(Log(), step.second ? "F:CursorBlink;" : "");
    }
    clock.now = 2400;
    Time::Update();
    // The last blink was at 2002, so without the reset 2600 would be 598 later and would blink.
    // Counted from 2400 it is only 200.
    gui->ResetCursorBlink();
    clock.now = 2600;
    Time::Update();
    gui->UpdateCursorBlink();
    EXPECT_EQ(Log(), "") << "a reset restarts the phase";
    Time::SetClock(nullptr);
    Time::Reset();
}

using GUIDeathTest = GUITest;

TEST_F(GUIDeathTest, OutOfRangeIndexesAreFatal)
{
    // The widget has no items and no children, so even index 0 is out of range. EXPECT_DEATH runs
    // each call in a child process, which leaves the widget here intact for the next one, and the
    // message is matched as a pattern, hence the escaped dots.
    Widget* widget = Widget::Create(0, 0, 10, 10, root);
    EXPECT_DEATH(widget->SelectItem(0), "Index out of range\\.");
    EXPECT_DEATH(widget->GetItemText(-1), "Index out of range\\.");
    EXPECT_DEATH(widget->GetChild(0), "Child index out of range\\.");
}
