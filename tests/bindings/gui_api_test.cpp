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
#include "platform/x11message.h"
#include "scriptapifixture.h"
#include "filesystem/filesystem.h"
#include "support/starterdir.h"
#include "window/window.h"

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
// context's pixels once the GUI is composited.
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
    EXPECT_EQ(Run("gui:Release() gui = nil panel = nil"), "");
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
// widget's script draws inside it.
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
    EXPECT_EQ(Run("gui:Release() gui = nil panel = nil"), "");
    window->Release();
}
