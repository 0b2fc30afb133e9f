// The GUI and Widget script classes, and GUIs on a window and on a graphics
// context driven from scripts (needs a display: run under xvfb-run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "graphics/context.h"
#include "graphics/glfixture.h"
#include "gui/gui.h"
#include "gui/widget.h"
#include "platform/x11display.h"
#include "platform/x11message.h"
#include "scriptapifixture.h"
#include "filesystem/filesystem.h"
#include "support/starterdir.h"
#include "window/window.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above,
// and its window type takes another name than the engine's class.
#define Window XWindow
#include <X11/Xlib.h>
#undef Window

using namespace Orvane;

namespace
{
    // Fills the widget's rectangle with the colour in self.colour.
    const char* const Filler =
        "function Script:Draw(x, y, width, height)\n"
        "  local gui = self.widget:GetGUI()\n"
        "  local p, s = self.widget:GetPosition(true), self.widget:GetSize(true)\n"
        "  gui:SetColor(self.r or 1, self.g or 0, self.b or 0, 1)\n"
        "  gui:DrawRect(p.x, p.y, s.x, s.y)\n"
        "  drawn = (drawn or 0) + 1\n"
        "end\n";

    // Paints with colours a script got wrong (not a number, past an int)
    // and counts its paints.
    const char* const OddColours =
        "function Script:Draw(x, y, width, height)\n"
        "  local gui = self.widget:GetGUI()\n"
        "  local p, s = self.widget:GetPosition(true), self.widget:GetSize(true)\n"
        "  gui:SetColor(0/0, 1e30, -1e30)\n"
        "  gui:SetColor(2^31, 0/0, 1, 1)\n"
        "  gui:SetColor(1/0)\n"
        "  gui:DrawRect(p.x, p.y, s.x, s.y)\n"
        "  painted = (painted or 0) + 1\n"
        "end\n";

    // Draws a white "M" filling the widget and notes the height of the
    // font the context drew it with.
    const char* const Texter =
        "function Script:Draw(x, y, width, height)\n"
        "  local gui = self.widget:GetGUI()\n"
        "  local p, s = self.widget:GetPosition(true), self.widget:GetSize(true)\n"
        "  gui:SetColor(1, 1, 1, 1)\n"
        "  gui:DrawText('M', p.x, p.y, s.x, s.y, Text.Center + Text.VCenter)\n"
        "  drawnheight = context:GetFont():GetHeight()\n"
        "end\n";

    const char* const Clicker =
        "function Script:MouseDown(button, x, y) log = (log or '') .. 'down' .. button .. ',' .. x .. ',' .. y .. ';' end\n"
        "function Script:KeyChar(c) log = (log or '') .. string.char(c) end\n";

    // Releases every GUI in the global list on the first click it sees.
    const char* const Closer =
        "function Script:MouseDown() log = (log or '') .. 'down;'\n"
        "  for i, g in ipairs(doomed or {}) do g:Release() end doomed = nil end\n";

    class GUIApiTest : public ScriptApiFixture
    {
    protected:
        GUIApiTest() : ScriptApiFixture("orvane_guiapi") {}

        void SetUp() override
        {
            ScriptApiFixture::SetUp();
            if (HasFailure()) return;
            std::filesystem::create_directories(folder + "/Scripts/GUI");
            Write("Scripts/Filler.lua", Filler);
            Write("Scripts/Clicker.lua", Clicker);
            Write("Scripts/Closer.lua", Closer);
            Write("Scripts/OddColours.lua", OddColours);
            Write("Scripts/Texter.lua", Texter);
        }

        // A 200x100 window that scripts know as "window".
        Window* ScriptWindow()
        {
            Window* window = Window::Create("gui", 0, 0, 200, 100, Window::Titlebar);
            if (window == nullptr) return nullptr;
            window->PushToLua(false);
            lua_setglobal(L, "window");
            return window;
        }

        // Pumps the window's messages, each time after the X server has
        // answered everything asked of it, until the chunk is true.
        bool PumpUntil(Window* window, const std::string& chunk, int rounds)
        {
            for (int i = 0; i < rounds; ++i)
            {
                XSync(X11Display::Get(), False);
                window->ProcessEvents();
                if (EvalChunk(chunk) == "true") return true;
            }
            return false;
        }

        static void Click(Window* window, int x, int y)
        {
            X11Message down;
            down.type = X11Message::ButtonDown;
            down.button = X11Message::LeftButton;
            down.x = x;
            down.y = y;
            window->HandleMessage(down);
        }
    };
}

TEST_F(GUIApiTest, GUIAndWidgetCallsFromScripts)
{
    REQUIRE_GL();
    ASSERT_EQ(Run("tex = Texture:Create(200, 100)\n"
                  "gui = GUI:Create(tex)\n"
                  "base = gui:GetBase()\n"),
              "");
    Check({
        {"return gui:GetScale(), gui:Hidden(), base:GetParent(), base:GetGUI() == gui", "1,false,nil,true"},
        {"gui:SetScale(2) return gui:GetScale()", "2"},
        {"gui:SetScale(1) gui:Hide() local h = gui:Hidden() gui:Show() return h, gui:Hidden()", "true,false"},
        {"local w = Widget:Create(10.9, -3.7, 20, 20, base, 2.5) return w:GetPosition().x, w:GetPosition().y, w:GetStyle()",
         "10,-3,2"},
        {"local w = Widget:Create(0, 0, 5, 5, nil) local p, g = w:GetParent(), w:GetGUI() w:Release() return p, g",
         "nil,nil"},
        {"local ok, message = pcall(Widget.Create, Widget, 0, 0, 5, 5) return ok, message:match('^[^\\n]*')", "false,error in function 'Create'."},
        {"local w = Widget:Create(0, 0, 5, 5, base) w:SetText('abc') w:AddText('d') return w:GetText(), w.text",
         "abcd,abcd"},
        {"local w = Widget:Create(0, 0, 5, 5, base) return w:SetText('abc')", "abc"},
        {"local w = Widget:Create(0, 0, 5, 5, base) local a, b = w:AddItem('first') local c, d = w:AddItem('second', nil)"
         " return a, b, c, d",
         "0,first,1,second"},
        {"local w = Widget:Create(0, 0, 5, 5, base) w:SetProgress(0.1) return w:GetProgress() == 0.10000000149011612",
         "true"},
        {"local w = Widget:Create(0, 0, 5, 5, base) local ok, message = pcall(w.GetClientSize, w)"
         " return ok, message:match('^[^\\n]*')",
         "false,error in function 'GetClientSize'."},
        {"local w = Widget:Create(0, 0, 5, 6, base) return w:GetClientSize(nil).y, w:GetSize().x", "6,5"},
        {"local w = Widget:Create(0, 0, 5, 5, base) return w:SetScript(''), w:GetScript()", "true,"},
        {"local w = Widget:Create(0, 0, 5, 5, base) return w:GetFont(), w:GetImage(), w:GetSelectedItem(), w:GetRange().y",
         "nil,nil,-1,10"},
        {"local w = Widget:Create(0, 0, 5, 5, base) w.selection = 7.9 return w:GetSelectedItem()", "7"},
        {"return Widget.SelectedState", "16"},
        {"return gui:GetTextWidth('abc')", "0,abc"},
        {"return gui:DrawText('abc', 0, 0, 100, 20)", "abc"},
        {"local ok, message = pcall(gui.SetColor, gui, 1, 0) return ok, message:match('^[^\\n]*')", "false,error in function 'SetColor'."},
        {"local ok, message = pcall(gui.DrawPolygon, gui, 0, 0, 10, 0, 5, 8) return ok, message:match('^[^\\n]*')", "false,error in function 'DrawPolygon'."},
        {"gui:DrawPolygon(0, 0, 10, 0, 5, 8, 0) gui:DrawCircle(10, 10, 5, 0) gui:SetColor(0.5) return 1", "1"},
        {"return GUI:Create(nil)", "nil"},
        {"return gui:LoadImage('Missing.tex')", "nil,Missing.tex"},
    });
    EXPECT_EQ(Run("gui:Release() tex:Release()"), "");
}

// A widget drawn by its script into a context GUI's buffer shows in the
// context's pixels once the GUI is composited; a widget's text is drawn
// with its own font.
TEST_F(GUIApiTest, ContextGUIIsCompositedOverTheFrame)
{
    REQUIRE_GL();
    constexpr int W = 64, H = 48;
    Window* window = Window::Create("gui", 0, 0, W, H, Window::Titlebar);
    ASSERT_NE(window, nullptr);
    Context* context = Context::Create(window, 0);
    ASSERT_NE(context, nullptr);
    context->Enable();
    context->SetColor(0.0f, 0.0f, 1.0f, 1.0f, 0);
    context->Clear(Buffer::Color);

    context->PushToLua(false);
    lua_setglobal(L, "context");
    // The drawing shaders load from the starter project.
    const std::string filler = folder + "/Scripts/Filler.lua";
    ASSERT_TRUE(FileSystem::SetDir(StarterDir()));
    ASSERT_EQ(Run("gui = GUI:Create(context)\n"
                  "panel = Widget:Create(10, 8, 20, 16, gui:GetBase())\n"
                  "context:SetColor(0, 1, 0, 1) context:SetBlendMode(Blend.Alpha)\n"
                  "panel:SetScript('" + filler + "')\n"),
              "");
    EXPECT_EQ(EvalChunk("return drawn"), "1") << "a context GUI paints at once";
    EXPECT_EQ(EvalChunk("local c = context:GetColor() return c.r, c.g, c.b, context:GetBlendMode()"), "0,1,0,1")
        << "the game's drawing state survives a paint";

    lua_getglobal(L, "gui");
    GUI* gui = static_cast<GUI*>(Interpreter::ToObject(-1));
    lua_pop(L, 1);
    ASSERT_NE(gui, nullptr);
    ASSERT_TRUE(gui->Composite());

    std::vector<unsigned char> pixels(size_t(W) * H * 4);
    context->GetPixels(reinterpret_cast<char*>(pixels.data()), Buffer::Color);
    auto at = [&](int x, int y) {
        // Rows come top first.
        const unsigned char* p = &pixels[(size_t(y) * W + size_t(x)) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(20, 16), (std::vector<int>{255, 0, 0})) << "inside the widget";
    EXPECT_EQ(at(5, 5), (std::vector<int>{0, 0, 255})) << "the frame shows where no widget draws";
    EXPECT_EQ(at(40, 30), (std::vector<int>{0, 0, 255}));

    gui->Hide();
    EXPECT_FALSE(gui->Composite()) << "a hidden GUI is not composited";

    // Text a widget draws takes the widget's own font over the GUI's (which
    // SetScale gives it): the letter stands as high as the widget's font.
    gui->Show();
    const std::string texter = folder + "/Scripts/Texter.lua";
    ASSERT_EQ(Run("gui:SetScale(1)\n"
                  "label = Widget:Create(0, 0, " + std::to_string(W) + ", " + std::to_string(H) + ", gui:GetBase())\n"
                  "label:SetScript('" + texter + "')\n"
                  "ok = label:SetFont('Fonts/Arial.ttf', 30)\n"),
              "");
    EXPECT_EQ(EvalChunk("return ok, drawnheight == label:GetFont():GetHeight(), drawnheight > 16"), "true,true,true");
    context->SetColor(0.0f, 0.0f, 1.0f, 1.0f, 0);
    context->Clear(Buffer::Color);
    ASSERT_TRUE(gui->Composite());
    context->GetPixels(reinterpret_cast<char*>(pixels.data()), Buffer::Color);
    int rows = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (pixels[(size_t(y) * W + size_t(x)) * 4 + 1] > 128)
            {
                ++rows;
                break;
            }
    const int height = std::stoi(EvalChunk("return drawnheight"));
    EXPECT_GE(rows, height - 1);
    EXPECT_LE(rows, height + 2);
    EXPECT_EQ(Run("gui:Release() gui = nil panel = nil label = nil"), "");
    context->Release();
    window->Release();
    FileSystem::SetDir(folder);
}

// Window messages reach the widgets of a GUI on the window.
TEST_F(GUIApiTest, WindowEventsReachWidgetScripts)
{
    REQUIRE_GL();
    Window* window = ScriptWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(Run("gui = GUI:Create(window)\n"
                  "field = Widget:Create(20, 20, 100, 30, gui:GetBase())\n"
                  "field:SetScript('Scripts/Clicker.lua')\n"),
              "");
    Click(window, 30, 25);
    for (char c : std::string("hi"))
    {
        X11Message typed;
        typed.type = X11Message::Char;
        typed.character = static_cast<unsigned char>(c);
        window->HandleMessage(typed);
    }
    EXPECT_EQ(EvalChunk("return log"), "down1,10,5;hi");
    EXPECT_EQ(EvalChunk("return gui:GetFocus() == field"), "true");
    EXPECT_EQ(Run("gui:Release() gui = nil field = nil"), "");
    window->Release();
}

// A widget script that releases another GUI of the same window while the
// window hands out a click: the released GUI gets nothing more.
TEST_F(GUIApiTest, AGUIReleasedByAnotherGUIsScriptMidEventIsPassedOver)
{
    REQUIRE_GL();
    Window* window = ScriptWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(Run("local a, b = GUI:Create(window), GUI:Create(window)\n"
                  "Widget:Create(0, 0, 200, 100, a:GetBase()):SetScript('Scripts/Closer.lua')\n"
                  "Widget:Create(0, 0, 200, 100, b:GetBase()):SetScript('Scripts/Closer.lua')\n"
                  "doomed = {a, b}\n"),
              "");
    Click(window, 30, 25);
    EXPECT_EQ(EvalChunk("return log"), "down;");
    window->Release();
}

// A widget change asks the window for a paint; the pump delivers it and the
// widget's script draws inside it. A new scale repaints the whole client
// area: the window gives its client size in units of the scale, and a
// repaint takes pixels. A widget painting with colours no int holds gets
// bytes of them.
TEST_F(GUIApiTest, WindowGUIPaintsWhatWidgetsAskFor)
{
    REQUIRE_GL();
    Window* window = ScriptWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(Run("gui = GUI:Create(window)\n"
                  "panel = Widget:Create(20, 20, 100, 30, gui:GetBase())\n"
                  "panel:SetScript('Scripts/Filler.lua')\n"),
              "");
    for (int i = 0; i < 200 && EvalChunk("return drawn") == "nil"; ++i) window->ProcessEvents();
    EXPECT_EQ(EvalChunk("return drawn ~= nil"), "true");

    // At scale 2 this widget's pixels lie in the bottom right quarter.
    ASSERT_EQ(Run("corner = Widget:Create(60, 30, 30, 15, gui:GetBase())\n"
                  "corner:SetScript('Scripts/OddColours.lua')\n"),
              "");
    ASSERT_TRUE(PumpUntil(window, "return painted ~= nil", 200));
    PumpUntil(window, "return false", 10);
    ASSERT_EQ(Run("painted = nil gui:SetScale(2)"), "");
    EXPECT_TRUE(PumpUntil(window, "return painted ~= nil", 200));
    EXPECT_EQ(EvalChunk("local p = corner:GetPosition(true) return p.x, p.y"), "120,60");
    EXPECT_EQ(Run("gui:Release() gui = nil panel = nil corner = nil"), "");
    window->Release();
}
