#pragma once

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "core/object.h"
#include "math/ivec2.h"
#include "math/ivec4.h"

namespace Orvane
{
    class Component;
    class Font;
    class GUI;
    class Image;
    class WidgetItem;

    // One rectangle of a GUI tree. The engine keeps geometry, hierarchy, state
    // values and the clipped paint walk; how a widget looks and reacts is its
    // script's business: the engine calls the script's functions by fixed names.
    //
    // Ownership: the reference a creator returns is the tree's. A widget's
    // destruction first runs its script's farewell ("Delete") on the whole
    // widget, then releases its children (a child some script still holds
    // survives as a widget without parent and GUI) and its own image, font and
    // script. Nothing the farewell does brings the widget back: it takes no
    // children, script or focus, and is neither hit nor drawn.
    class Widget : public Object
    {
    public:
        static constexpr int SelectedState = 16;

        static Widget* Create(int x, int y, int width, int height, Widget* parent, int style = 0);
        static Widget* Button(const std::string& text, int x, int y, int width, int height, Widget* parent, int style = 0);
        static Widget* Label(const std::string& text, int x, int y, int width, int height, Widget* parent, int style = 0);
        static Widget* TextField(const std::string& text, int x, int y, int width, int height, Widget* parent,
                                 int style = 0);
        static Widget* ComboBox(int x, int y, int width, int height, Widget* parent, int style = 0);
        static Widget* Panel(int x, int y, int width, int height, Widget* parent, int style = 0);
        static Widget* ProgressBar(int x, int y, int width, int height, Widget* parent, int style = 0);
        static Widget* Slider(int x, int y, int width, int height, Widget* parent, int style = 0);
        static Widget* Tabber(int x, int y, int width, int height, Widget* parent, int style = 0);
        static Widget* TextArea(int x, int y, int width, int height, Widget* parent, int style = 0);
        static Widget* TreeView(int x, int y, int width, int height, Widget* parent, int style = 0);
        static Widget* TreeViewNode(int x, int y, int width, int height, Widget* parent, int style = 0);

        Widget(const Widget&) = delete;
        Widget& operator=(const Widget&) = delete;
        ~Widget() override;

        std::string GetClassName() override;
        std::string Debug() override;

        virtual Font* GetFont();
        virtual bool SetFont(const std::string& path, float size);
        virtual void Lock();
        virtual void Unlock();
        virtual void Expand();
        virtual void Collapse();
        virtual bool Collapsed();
        virtual void SetColor(float r, float g, float b, float a, int index);
        virtual void SetState(int state);
        virtual int GetState();
        virtual void SetImage(Image* image);
        virtual Image* GetImage();
        virtual void Enable();
        virtual void Disable();
        virtual bool Disabled();
        virtual void SetItemImage(int index, Image* image);
        virtual Image* GetItemImage(int index);
        virtual void SetRange(int minimum, int maximum);
        virtual void SetSliderValue(int value);
        virtual int GetSliderValue();
        virtual iVec2 GetRange();
        virtual bool OK();
        virtual bool Cancel();
        virtual void Hide();
        virtual void Show();
        virtual void SetStyle(int style);
        virtual int GetSelectedItem();
        virtual void SelectItem(int index);
        virtual int AddItem(const std::string& text, Image* image = nullptr);
        virtual std::string GetItemText(int index);
        virtual int CountChildren();
        virtual Widget* GetChild(int index);
        virtual int CountItems();
        virtual void ClearItems();
        virtual void SetProgress(float progress);
        virtual float GetProgress();
        virtual void SetRedrawFrequency(int frequency);
        virtual int GetStyle();
        virtual void SetText(const std::string& text);
        virtual void AddText(std::string text);
        virtual std::string GetText();
        virtual void Redraw();
        virtual void SetPadding(int left, int right, int top, int bottom);
        virtual iVec4 GetPadding();
        virtual Widget* GetParent();
        virtual iVec2 GetPosition(bool global = false);
        virtual iVec2 GetSize(bool scaled = false);
        virtual iVec2 GetClientSize(bool scaled = false);
        virtual GUI* GetGUI();
        virtual void SetAlignment(int left, int right, int top, int bottom);
        virtual void SetLayout(int x, int y, int width, int height);
        virtual bool SetScript(const std::string& path, bool start = true);

        // Calls the script table's function of that name with the table as
        // self and the values given; true when the function exists and ran.
        virtual bool CallFunction(const std::string& name, const std::string& text);
        virtual bool CallFunction(const std::string& name, float r, float g, float b, float a, int index);
        virtual bool CallFunction(const std::string& name, int x, int y, int width, int height);
        virtual bool CallFunction(const std::string& name, int value, float x, float y);
        virtual bool CallFunction(const std::string& name, int value);
        virtual bool CallFunction(const std::string& name, float x, float y);
        virtual bool CallFunction(const std::string& name, Object* extra = nullptr);

        virtual bool Hidden();
        virtual Widget* GetWidgetAtPoint(int x, int y);
        virtual void UpdateLayout();
        virtual void AttachToParent(int value, int unused);
        virtual void Draw(int x, int y, int width, int height);

        std::string GetScript();
        Component* GetComponent() const { return component; }
        // The script variables "text" and "selection" write these directly.
        std::string text;
        int selection = -1;

    private:
        friend class GUI;

        Widget(int x, int y, int width, int height, Widget* parent, int style);

        // Alignment and edge distances are kept left, right, top, bottom.
        enum Edge { Left = 0, Right = 1, Top = 2, Bottom = 3 };

        int lockcount = 0;
        iVec2 range = iVec2(1, 10);
        bool hidden = false;
        GUI* gui = nullptr;
        iVec2 position;
        iVec2 size;
        int alignment[4] = {1, 0, 1, 0};
        int edges[4] = {0, 0, 0, 0};
        std::list<Widget*> kids;
        Widget* parent = nullptr;
        Component* component = nullptr;
        // Set while the script's farewell runs.
        bool scriptleaving = false;
        iVec4 padding;
        int style = 0;
        std::vector<WidgetItem*> items;
        int redrawfrequency = 0;
        float progress = 0.0f;
        int slidervalue = 0;
        bool disabled = false;
        Image* image = nullptr;
        int state = 0;
        bool collapsed = false;
        Font* font = nullptr;
        float fontsize = 11.0f;

        static Widget* CreateScripted(const std::string& path, const std::string& text, int x, int y, int width,
                                      int height, Widget* parent, int style);
        float GetScale();
        iVec2 GetSurfaceSize();
        void RecordEdges();
        void LeaveParent();
        // Sets the GUI link of this widget and its whole subtree.
        void SetGUIRecursive(GUI* newgui);
        void CheckItemIndex(int index);
        // Calls the script function on this widget, then on the shown widgets
        // below it, until one has the function.
        bool CallFirst(const std::string& name);
        // Every call into the script goes through here; push pushes the
        // arguments after self and answers how many.
        bool CallScript(const std::string& name, const std::function<int()>& push);
        // Its last reference is gone: only its farewell and its end remain.
        bool Dying();
        // Runs the script's farewell once and lets the script go; a farewell
        // that sets a script meanwhile is refused.
        void DetachScript();
    };
}
