/*
 * Keeps a tree of rectangles whose look and behaviour come from an attached script. Setters store
 * the new value, tell the script where it has a matching function, and request a repaint through
 * the GUI, which later comes back through Draw: a widget first, then its children inside its
 * padding. Layout flows down the same tree, from margins recorded when a widget was last placed.
 * Since a script may release or rearrange widgets during a call, code that goes on afterwards
 * holds the widget and its GUI, and walks over children use a held copy of the list.
 */
#include "gui/widget.h"

#include <algorithm>

#include "core/debug.h"
#include "core/keepalive.h"
#include "core/system.h"
#include "graphics/font.h"
#include "gui/gui.h"
#include "gui/widgetitem.h"
#include "window/image.h"
#include "math/math.h"
#include "scripting/component.h"
#include "scripting/componentbase.h"
#include "scripting/interpreter.h"
#include "scripting/scriptlink.h"

namespace Orvane
{
    namespace
    {
        // Positions and sizes come from scripts held to int's range, so the
        // arithmetic on them is done wider and held to the range again.
        int Truncate(double value) { return Math::SaturatedInt(value); }

        // Held across a call into a widget's script: the script may release
        // the widget, its GUI or both, and the caller goes on using them. The
        // widget goes first: the GUI's end releases the tree the widget may
        // still hang in.
        class CallHold
        {
        public:
            // The GUI is read when the hold starts, since a script may cut the widget loose and
            // the widget's own pointer would then no longer lead to it.
            explicit CallHold(Widget* widget) : gui(widget->GetGUI()), self(widget) {}

        private:
            // Members are destroyed in reverse order of declaration, so keeping the GUI above the
            // widget is what makes the widget go first. Swapping the two lines would reverse that.
            KeepAlive gui;
            KeepAlive self;
        };

        // The children of a widget as they were, each held, for a walk whose
        // calls may change or release them.
        class HeldChildren
        {
        public:
            explicit HeldChildren(const std::list<Widget*>& kids)
            {
                for (Widget* child : kids)
                {
                    // One already on its way out is no longer part of the tree.
                    if (child->GetRefCount() < 1) continue;
                    // A pin counts as a reference, so a child released during the walk stays valid
                    // memory until the destructor unpins it. It may have left the tree by then, so
                    // loops that care check its state again.
                    child->Pin();
                    list.push_back(child);
                }
            }
            ~HeldChildren()
            {
                for (Widget* child : list) child->Unpin();
            }
            // A copy would unpin the same children a second time.
            HeldChildren(const HeldChildren&) = delete;
            HeldChildren& operator=(const HeldChildren&) = delete;

            std::vector<Widget*> list;
        };
    }

    // The parent's list takes no extra reference: the one the widget is created with is what the
    // parent's destructor releases. A widget destroyed earlier takes itself off the list through
    // LeaveParent. The parent and GUI must be set before RecordEdges, which measures against them.
    // A widget without an owner returns early with no GUI and no recorded margins.
    Widget::Widget(int x, int y, int width, int height, Widget* owner, int widgetstyle)
        : position(x, y), size(width, height), style(widgetstyle)
    {
        if (owner == nullptr) return;
        parent = owner;
        parent->kids.push_back(this);
        gui = parent->gui;
        RecordEdges();
    }

    Widget* Widget::Create(int x, int y, int width, int height, Widget* parent, int style)
    {
        // A dying widget's Delete hook must not hang a new child on it: the
        // child would keep a parent that is about to be freed.
        if (parent != nullptr && parent->Dying())
        {
            System::Print("Error: A widget that is being deleted cannot take children.");
            return nullptr;
        }
        return new Widget(x, y, width, height, parent, style);
    }

    Widget* Widget::CreateScripted(const std::string& path, const std::string& text, int x, int y, int width,
                                   int height, Widget* parent, int style)
    {
        Widget* widget = Create(x, y, width, height, parent, style);
        if (widget == nullptr) return nullptr;
        // The text is in place before the script starts, so Start sees it.
        widget->text = text;
        // Start may release the widget: the caller gets null rather than a
        // widget that is gone.
        widget->Pin();
        // The result is not checked: a widget whose script fails to load is still returned, only
        // without a script.
        widget->SetScript(path, true);
        // The pin is itself one reference, so a count of 1 means the creation reference is gone
        // and only the pin is left. This has to be read before Unpin, which may delete the widget.
        const bool released = widget->GetRefCount() <= 1;
        widget->Unpin();
        return released ? nullptr : widget;
    }

    // The factories from here on differ only in the script they attach and in whether they take a
    // text. Each can return null, either because the parent is being deleted or because Start
    // released the new widget.
    Widget* Widget::Button(const std::string& text, int x, int y, int width, int height, Widget* parent, int style)
    {
        return CreateScripted("Scripts/GUI/Button.lua", text, x, y, width, height, parent, style);
    }

    Widget* Widget::Label(const std::string& text, int x, int y, int width, int height, Widget* parent, int style)
    {
        return CreateScripted("Scripts/GUI/Label.lua", text, x, y, width, height, parent, style);
    }

    Widget* Widget::TextField(const std::string& text, int x, int y, int width, int height, Widget* parent, int style)
    {
        return CreateScripted("Scripts/GUI/TextField.lua", text, x, y, width, height, parent, style);
    }

    Widget* Widget::ComboBox(int x, int y, int width, int height, Widget* parent, int style)
    {
        return CreateScripted("Scripts/GUI/ComboBox.lua", "", x, y, width, height, parent, style);
    }

    Widget* Widget::Panel(int x, int y, int width, int height, Widget* parent, int style)
    {
        return CreateScripted("Scripts/GUI/Panel.lua", "", x, y, width, height, parent, style);
    }

    Widget* Widget::ProgressBar(int x, int y, int width, int height, Widget* parent, int style)
    {
        return CreateScripted("Scripts/GUI/ProgressBar.lua", "", x, y, width, height, parent, style);
    }

    Widget* Widget::Slider(int x, int y, int width, int height, Widget* parent, int style)
    {
        return CreateScripted("Scripts/GUI/Slider.lua", "", x, y, width, height, parent, style);
    }

    Widget* Widget::Tabber(int x, int y, int width, int height, Widget* parent, int style)
    {
        return CreateScripted("Scripts/GUI/Tabber.lua", "", x, y, width, height, parent, style);
    }

    Widget* Widget::TextArea(int x, int y, int width, int height, Widget* parent, int style)
    {
        return CreateScripted("Scripts/GUI/TextArea.lua", "", x, y, width, height, parent, style);
    }

    Widget* Widget::TreeView(int x, int y, int width, int height, Widget* parent, int style)
    {
        return CreateScripted("Scripts/GUI/TreeView.lua", "", x, y, width, height, parent, style);
    }

    Widget* Widget::TreeViewNode(int x, int y, int width, int height, Widget* parent, int style)
    {
        return CreateScripted("Scripts/GUI/TreeViewNode.lua", "", x, y, width, height, parent, style);
    }

    // The order matters: the script's farewell comes first, then the GUI drops its focus and hover
    // pointers to this widget, then the widget leaves its parent, and only then are children,
    // items, image and font given up.
    Widget::~Widget()
    {
        // The farewell runs while the widget is whole: its script may still
        // read the tree, the GUI and the items it knew.
        DetachScript();
        if (gui != nullptr) gui->Forget(this);
        LeaveParent();
        // Children are released, not deleted: a child that a script still
        // holds lives on, cut loose from this tree.
        std::list<Widget*> children;
        // The children are moved to a local list so that the member is already empty while
        // releases run code of their own.
        children.swap(kids);
        for (Widget* child : children)
        {
            // Clearing the parent first keeps a child that dies in Release from reaching back into
            // this half-destroyed widget through LeaveParent.
            child->parent = nullptr;
            child->SetGUIRecursive(nullptr);
            child->Release();
        }
        for (WidgetItem* item : items) item->Release();
        items.clear();
        SetImage(nullptr);
        if (font != nullptr) font->Release();
        font = nullptr;
    }

    std::string Widget::GetClassName() { return "Widget"; }

    std::string Widget::Debug() { return "{0xhexaddress=" + Object::GetAddress(this) + "}"; }

    // The count is below one only once the last reference is gone, which is the time the
    // destructor and the script's farewell run.
    bool Widget::Dying() { return GetRefCount() < 1; }

    // Only the link is cut here. No reference is released and the GUI pointer stays, so callers
    // deal with those themselves.
    void Widget::LeaveParent()
    {
        if (parent == nullptr) return;
        parent->kids.remove(this);
        parent = nullptr;
    }

    void Widget::SetGUIRecursive(GUI* newgui)
    {
        // The old GUI must forget the widget before the pointer is overwritten, or it would keep a
        // focused or hovered widget that no longer belongs to it.
        if (gui != nullptr && gui != newgui) gui->Forget(this);
        gui = newgui;
        for (Widget* child : kids) child->SetGUIRecursive(newgui);
    }

    float Widget::GetScale() { return gui != nullptr ? gui->GetScale() : 1.0f; }

    iVec2 Widget::GetSurfaceSize() { return gui != nullptr ? gui->GetSurfaceSize() : iVec2(0, 0); }

    // Stores the distance from each side of the widget to the matching side of its parent, which
    // UpdateLayout later turns back into a position and size. With a parent 200 wide, right
    // padding 10, x 20 and width 50, Left is 20 and Right is 200 - 10 - 20 - 50 = 120.
    void Widget::RecordEdges()
    {
        edges[Left] = position.x;
        edges[Top] = position.y;
        if (parent != nullptr)
        {
            edges[Right] = Truncate(double(parent->size.x) - parent->padding.y - position.x - size.x);
            edges[Bottom] = Truncate(double(parent->size.y) - parent->padding.w - position.y - size.y);
            return;
        }
        // Without a parent the reference is the surface, which is measured in pixels, so the
        // widget's far side is scaled first. On a surface 800 wide at scale 2, x 10 and width 100
        // give 800 - 110 * 2 = 580.
        const iVec2 surface = GetSurfaceSize();
        const float scale = GetScale();
        edges[Right] = Truncate(float(surface.x) - float(double(position.x) + size.x) * scale);
        edges[Bottom] = Truncate(float(surface.y) - float(double(position.y) + size.y) * scale);
    }

    // Fonts

    Font* Widget::GetFont() { return font; }

    bool Widget::SetFont(const std::string& path, float fontheight)
    {
        // The font is loaded at its on-screen size: a height of 12 at a GUI scale of 1.5 asks for
        // 18. On failure the current font stays in use.
        Font* loaded = Font::Load(path, Truncate(fontheight * GetScale()), Font::Smooth, Font::English, 0);
        if (loaded == nullptr) return false;
        if (loaded == font)
        {
            // Load hands over a reference even when it returns the font already in use, so the
            // extra one is given back.
            loaded->Release();
            return true;
        }
        if (font != nullptr) font->Release();
        font = loaded;
        fontsize = fontheight;
        Redraw();
        return true;
    }

    // State

    void Widget::Lock() { ++lockcount; }

    // Locks nest: Redraw does nothing while the count is above zero. Unlocking does not repaint
    // what was skipped meanwhile, so the caller requests that itself.
    void Widget::Unlock() { --lockcount; }

    void Widget::Expand()
    {
        if (!collapsed) return;
        // The flag changes before the script runs, so the script sees the new state and a nested
        // Expand returns at once.
        collapsed = false;
        CallHold hold(this);
        CallFunction("Expand");
    }

    void Widget::Collapse()
    {
        if (collapsed) return;
        collapsed = true;
        CallHold hold(this);
        CallFunction("Collapse");
    }

    bool Widget::Collapsed() { return collapsed; }

    // The colour is not stored in the widget; it is only passed on, and a widget without a script
    // just repaints. The hold is needed because Redraw still uses the widget after the script
    // returns.
    void Widget::SetColor(float r, float g, float b, float a, int index)
    {
        CallHold hold(this);
        CallFunction("SetColor", r, g, b, a, index);
        Redraw();
    }

    void Widget::SetState(int newstate)
    {
        if (newstate == state) return;
        state = newstate;
        Redraw();
    }

    int Widget::GetState() { return state; }

    void Widget::SetImage(Image* newimage)
    {
        if (newimage == image) return;
        // The new image gains its reference before the old one loses its own, and the field is
        // switched before the release, so it never points at an image already given up. Passing
        // null just drops the current image, as the destructor does.
        if (newimage != nullptr) newimage->AddRef();
        Image* old = image;
        image = newimage;
        if (old != nullptr) old->Release();
    }

    Image* Widget::GetImage() { return image; }

    void Widget::Enable()
    {
        if (!disabled) return;
        disabled = false;
        Redraw();
    }

    void Widget::Disable()
    {
        if (disabled) return;
        disabled = true;
        if (gui != nullptr)
        {
            // A disabled widget must not stay focused or hovered. The pointers are cleared
            // directly, so no script runs here.
            if (gui->focused == this) gui->focused = nullptr;
            if (gui->hovered == this) gui->hovered = nullptr;
        }
        Redraw();
    }

    bool Widget::Disabled()
    {
        // Disabling a widget disables everything below it: the walk up the parents finds the flag
        // without it being copied to the children.
        for (Widget* widget = this; widget != nullptr; widget = widget->parent)
            if (widget->disabled) return true;
        return false;
    }

    void Widget::CheckItemIndex(int index)
    {
        if (index < 0 || index >= int(items.size())) Debug::Error("Index out of range.");
    }

    void Widget::SetItemImage(int index, Image* newimage)
    {
        CheckItemIndex(index);
        items[size_t(index)]->SetImage(newimage);
    }

    Image* Widget::GetItemImage(int index)
    {
        CheckItemIndex(index);
        return items[size_t(index)]->GetImage();
    }

    void Widget::SetRange(int minimum, int maximum)
    {
        if (range.x == minimum && range.y == maximum) return;
        range = iVec2(minimum, maximum);
        // The slider value is an offset from the minimum, between 0 and the span. With a range of
        // 10 to 30, a value of 25 becomes 20. Should the maximum lie below the minimum, the outer
        // max still yields 0.
        slidervalue = std::max(0, std::min(slidervalue, Truncate(double(maximum) - minimum)));
        Redraw();
    }

    void Widget::SetSliderValue(int value)
    {
        // Capping comes before the comparison, so asking again for a value beyond the end causes
        // no repaint. With a range of 10 to 30, a value of 50 is stored as 20.
        value = std::min(value, Truncate(double(range.y) - range.x));
        if (value == slidervalue) return;
        slidervalue = value;
        Redraw();
    }

    int Widget::GetSliderValue() { return slidervalue; }

    iVec2 Widget::GetRange() { return range; }

    bool Widget::OK() { return CallFirst("OK"); }

    bool Widget::Cancel() { return CallFirst("Cancel"); }

    // Asks this widget first and then its children, depth first in list order, stopping at the
    // first call that reports true.
    bool Widget::CallFirst(const std::string& name)
    {
        CallHold hold(this);
        if (CallFunction(name)) return true;
        // The script may change the tree while it answers.
        const HeldChildren children(kids);
        for (Widget* child : children.list)
            if (!child->hidden && !child->Dying() && child->CallFirst(name)) return true;
        return false;
    }

    void Widget::Hide()
    {
        if (hidden) return;
        hidden = true;
        // The parent repaints because this widget's own Redraw does nothing once it is hidden. A
        // widget without a parent requests no repaint here.
        if (parent != nullptr) parent->Redraw();
    }

    void Widget::Show()
    {
        if (!hidden) return;
        hidden = false;
        if (parent != nullptr) parent->Redraw();
    }

    bool Widget::Hidden() { return hidden; }

    void Widget::SetStyle(int newstyle)
    {
        if (newstyle == style) return;
        style = newstyle;
        CallHold hold(this);
        CallFunction("SetStyle", newstyle);
        Redraw();
    }

    int Widget::GetStyle() { return style; }

    // Items

    int Widget::GetSelectedItem() { return selection; }

    // The script runs before the selection changes, so GetSelectedItem still gives the old index
    // inside it, and a selection the script makes itself is overwritten afterwards. An index that
    // equals the current selection returns before it is checked.
    void Widget::SelectItem(int index)
    {
        if (index == selection) return;
        CheckItemIndex(index);
        CallHold hold(this);
        CallFunction("SelectItem", index);
        selection = index;
        Redraw();
    }

    int Widget::AddItem(const std::string& itemtext, Image* itemimage)
    {
        const int index = int(items.size());
        // The item is stored before the script is called so that the script can read it by its
        // index. The list owns the creation reference until ClearItems or the destructor releases
        // it.
        items.push_back(new WidgetItem(itemtext, itemimage));
        CallHold hold(this);
        CallFunction("AddItem", index);
        Redraw();
        return index;
    }

    std::string Widget::GetItemText(int index)
    {
        CheckItemIndex(index);
        return items[size_t(index)]->text;
    }

    int Widget::CountItems() { return int(items.size()); }

    void Widget::ClearItems()
    {
        for (WidgetItem* item : items) item->Release();
        items.clear();
    }

    int Widget::CountChildren() { return int(kids.size()); }

    Widget* Widget::GetChild(int index)
    {
        if (index < 0 || index >= int(kids.size())) Debug::Error("Child index out of range.");
        // The children are a linked list, so reaching an index takes that many steps. The widget
        // is returned without an added reference.
        auto it = kids.begin();
        std::advance(it, index);
        return *it;
    }

    // Values

    void Widget::SetProgress(float value)
    {
        if (value == progress) return;
        progress = value;
        Redraw();
    }

    float Widget::GetProgress() { return progress; }

    void Widget::SetRedrawFrequency(int frequency) { redrawfrequency = frequency; }

    void Widget::SetText(const std::string& newtext)
    {
        text = newtext;
        CallHold hold(this);
        CallFunction("SetText", newtext);
        Redraw();
    }

    // The script gets only the added part, while the stored text already holds the whole. Unlike
    // SetText, this requests no repaint.
    void Widget::AddText(std::string extra)
    {
        text += extra;
        CallHold hold(this);
        CallFunction("AddText", extra);
    }

    std::string Widget::GetText() { return text; }

    // The order within the vector is left, right, top, bottom, so x and y are the horizontal pair
    // and z and w the vertical one. All the layout code relies on this. Nothing is laid out or
    // repainted until something else asks for it.
    void Widget::SetPadding(int left, int right, int top, int bottom) { padding = iVec4(left, right, top, bottom); }

    iVec4 Widget::GetPadding() { return padding; }

    Widget* Widget::GetParent() { return parent; }

    GUI* Widget::GetGUI() { return gui; }

    // A value other than zero anchors that side. The change takes effect the next time
    // UpdateLayout runs, using the margins already recorded.
    void Widget::SetAlignment(int left, int right, int top, int bottom)
    {
        alignment[Left] = left;
        alignment[Right] = right;
        alignment[Top] = top;
        alignment[Bottom] = bottom;
    }

    void Widget::AttachToParent(int, int) {}

    // Geometry

    iVec2 Widget::GetPosition(bool global)
    {
        if (!global) return position;
        const float scale = GetScale();
        if (parent == nullptr)
            return iVec2(Truncate(Math::Round(float(position.x) * scale)), Truncate(Math::Round(float(position.y) * scale)));
        // A child's position is relative to the inside of its parent's padding, so the parent's
        // origin and its left or top padding are added. At scale 2, a root at x 10 with left
        // padding 4 and a child at x 5 give 20 + 10 + 8 = 38. Each term is rounded on its own, so
        // every level starts on a whole pixel.
        const iVec2 origin = parent->GetPosition(true);
        const float x = float(origin.x) + Math::Round(float(position.x) * scale) +
                        Math::Round(float(parent->padding.x) * scale);
        const float y = float(origin.y) + Math::Round(float(position.y) * scale) +
                        Math::Round(float(parent->padding.z) * scale);
        return iVec2(Truncate(x), Truncate(y));
    }

    iVec2 Widget::GetSize(bool scaled)
    {
        if (!scaled) return size;
        const float scale = GetScale();
        return iVec2(Truncate(Math::Round(float(size.x) * scale)), Truncate(Math::Round(float(size.y) * scale)));
    }

    iVec2 Widget::GetClientSize(bool scaled)
    {
        // Padding is taken off before scaling: a width of 200 with 10 on both sides gives 180, or
        // 270 at scale 1.5. The result is negative when the padding exceeds the size.
        const int width = Truncate(double(size.x) - padding.x - padding.y);
        const int height = Truncate(double(size.y) - padding.z - padding.w);
        if (!scaled) return iVec2(width, height);
        const float scale = GetScale();
        return iVec2(Truncate(Math::Round(float(width) * scale)), Truncate(Math::Round(float(height) * scale)));
    }

    void Widget::SetLayout(int x, int y, int width, int height)
    {
        if (position.x == x && position.y == y && size.x == width && size.y == height) return;
        // A context GUI paints at once: widget scripts run from here on.
        CallHold hold(this);
        // The old rectangle must be taken before the fields change, because the area the widget
        // leaves has to be repainted too.
        const iVec2 oldposition = GetPosition(true);
        const iVec2 oldsize = GetSize(true);
        position = iVec2(x, y);
        size = iVec2(width, height);
        if (gui != nullptr)
        {
            const iVec2 newposition = GetPosition(true);
            const iVec2 newsize = GetSize(true);
            // The repaint covers the smallest rectangle around the old and new places. Moving a
            // widget 100 wide from x 10 to x 50 repaints from 10 to 150, a width of 140.
            const int left = std::min(oldposition.x, newposition.x);
            const int top = std::min(oldposition.y, newposition.y);
            const double right = std::max(double(oldposition.x) + oldsize.x, double(newposition.x) + newsize.x);
            const double bottom = std::max(double(oldposition.y) + oldsize.y, double(newposition.y) + newsize.y);
            gui->Redraw(left, top, Truncate(right - left), Truncate(bottom - top));
        }
        const HeldChildren children(kids);
        // The children still hold margins measured against the old size, which is what lets them
        // follow the new one.
        for (Widget* child : children.list) child->UpdateLayout();
        // The new place becomes the reference from which later layout passes work. UpdateLayout
        // does not record margins, so repeated resizes keep starting from the same numbers.
        RecordEdges();
    }

    // Rebuilds position and size from the recorded margins and the parent's present size. Take
    // margins of 20 left and 120 right, and a parent grown from 200 to 300 with right padding 10
    // at scale 1. Anchored on both sides, the width becomes 300 - 10 - 120 - 20 = 150. Anchored
    // only on the right with width 50, x becomes 300 - 10 - 120 - 50 = 120.
    void Widget::UpdateLayout()
    {
        float referencewidth = 0, referenceheight = 0, padright = 0, padbottom = 0;
        if (parent != nullptr)
        {
            const float scale = GetScale();
            referencewidth = float(parent->size.x);
            referenceheight = float(parent->size.y);
            padright = float(parent->padding.y) * scale;
            padbottom = float(parent->padding.w) * scale;
        }
        else
        {
            const iVec2 surface = GetSurfaceSize();
            referencewidth = float(surface.x);
            referenceheight = float(surface.y);
        }
        const iVec2 before = size;

        // An axis with neither edge anchored keeps its place.
        if (alignment[Left] != 0 && alignment[Right] != 0)
        {
            position.x = edges[Left];
            size.x = Truncate(referencewidth - padright - float(edges[Right]) - float(edges[Left]));
        }
        else if (alignment[Left] != 0)
        {
            position.x = edges[Left];
        }
        else if (alignment[Right] != 0)
        {
            position.x = Truncate(referencewidth - padright - float(edges[Right]) - float(size.x));
        }

        if (alignment[Top] != 0 && alignment[Bottom] != 0)
        {
            position.y = edges[Top];
            size.y = Truncate(referenceheight - padbottom - float(edges[Bottom]) - float(edges[Top]));
        }
        else if (alignment[Top] != 0)
        {
            position.y = edges[Top];
        }
        else if (alignment[Bottom] != 0)
        {
            position.y = Truncate(referenceheight - padbottom - float(edges[Bottom]) - float(size.y));
        }

        // Children depend on this widget's size, not on its place, so a pure move ends here
        // without a script call or a repaint request.
        if (size == before) return;
        CallHold hold(this);
        const HeldChildren children(kids);
        // The children are laid out before "Resize" is called, so the script finds them in their
        // new places. Collapsed children are skipped.
        for (Widget* child : children.list)
            if (!child->collapsed) child->UpdateLayout();
        // The size is passed unscaled, and the casts pick the overload that takes two floats.
        CallFunction("Resize", float(size.x), float(size.y));
        Redraw();
    }

    // The point is in surface pixels. This does not test whether it lies inside the widget itself,
    // since any point outside the client area returns this widget, so the caller checks that
    // first, as the loop below does for children.
    Widget* Widget::GetWidgetAtPoint(int x, int y)
    {
        if (collapsed) return nullptr;
        const float scale = GetScale();
        const iVec2 origin = GetPosition(true);
        const iVec2 extent = GetSize(true);
        const float fx = float(x), fy = float(y);
        const bool inclient = fx >= float(origin.x) + float(padding.x) * scale &&
                              fy >= float(origin.y) + float(padding.z) * scale &&
                              fx < float(double(origin.x) + extent.x) - float(padding.y) * scale &&
                              fy < float(double(origin.y) + extent.y) - float(padding.w) * scale;
        // A point on the padding belongs to this widget even where a child reaches under it.
        if (!inclient) return this;
        for (Widget* child : kids)
        {
            // A dying widget can be neither hovered nor pressed.
            if (child->hidden || child->Dying()) continue;
            const iVec2 p = child->GetPosition(true);
            const iVec2 z = child->GetSize(true);
            // Left and top edges count as inside, right and bottom as outside, so adjoining
            // children never both claim a pixel. The first match in list order takes the point,
            // and later siblings are not tried.
            if (x >= p.x && y >= p.y && x < double(p.x) + z.x && y < double(p.y) + z.y) return child->GetWidgetAtPoint(x, y);
        }
        return this;
    }

    // Drawing

    void Widget::Redraw()
    {
        // Only this widget's own lock and hidden flag are looked at here, not those of its
        // ancestors.
        if (lockcount > 0 || hidden || gui == nullptr) return;
        const iVec2 extent = GetSize(true);
        if (extent.x < 1 || extent.y < 1) return;
        const iVec2 origin = GetPosition(true);
        gui->Redraw(origin.x, origin.y, extent.x, extent.y);
    }

    // The arguments are the surface area to repaint, already narrowed to the parent's client area
    // when a parent calls this. The script draws first and the children after it, so children
    // appear on top.
    void Widget::Draw(int x, int y, int width, int height)
    {
        if (gui == nullptr) return;
        if (width < 1 || height < 1) return;
        const iVec2 origin = GetPosition(true);
        const iVec2 extent = GetSize(true);
        if (extent.x < 1 || extent.y < 1) return;

        // The visible part is the overlap of the repaint area and the widget. An area from 0 to
        // 100 and a widget at 60 with width 80 leave 60 to 100, a width of 40. The sums use double
        // because a position plus a size may exceed the range of int.
        const int vleft = std::max(x, origin.x);
        const int vtop = std::max(y, origin.y);
        const int vright = Truncate(std::min(double(x) + width, double(origin.x) + extent.x));
        const int vbottom = Truncate(std::min(double(y) + height, double(origin.y) + extent.y));
        if (double(vright) - vleft < 1 || double(vbottom) - vtop < 1) return;

        // The script may release this widget or its GUI while it draws.
        GUI* host = gui;
        CallHold hold(this);
        const GUI::ClipState saved = host->SaveClip();
        if (component != nullptr)
        {
            host->ClipTo(vleft, vtop, Truncate(double(vright) - vleft), Truncate(double(vbottom) - vtop));
            const GUI::WidgetFontState savedfont = host->BeginWidgetFont(font);
            // Only direct children of the root widget have their background cleared. It happens
            // after clipping and before the script draws, so nothing outside the visible part is
            // wiped.
            if (parent != nullptr && parent == host->base)
                host->ClearArea(vleft, vtop, Truncate(double(vright) - vleft), Truncate(double(vbottom) - vtop));
            // The script gets the whole area the caller passed, not the visible part; the clip set
            // above bounds what it draws.
            CallFunction("Draw", x, y, width, height);
            host->EndWidgetFont(savedfont);
        }

        const float scale = GetScale();
        // The children's area is the repaint area cut to the inside of the scaled padding. A
        // widget at x 60 with left padding 10 at scale 2 lets its children start at 80.
        const int cleft = std::max(x, Truncate(float(origin.x) + Math::Round(float(padding.x) * scale)));
        const int ctop = std::max(y, Truncate(float(origin.y) + Math::Round(float(padding.z) * scale)));
        const int cright = Truncate(std::min(
            double(float(double(origin.x) + extent.x) - Math::Round(float(padding.y) * scale)), double(x) + width));
        const int cbottom = Truncate(std::min(
            double(float(double(origin.y) + extent.y) - Math::Round(float(padding.w) * scale)), double(y) + height));
        const int cwidth = Truncate(double(cright) - cleft);
        const int cheight = Truncate(double(cbottom) - ctop);
        // The comparison with the host skips the children if the script has moved the widget to
        // another GUI or cut it loose.
        if (cwidth >= 1 && cheight >= 1 && !collapsed && gui == host)
        {
            const HeldChildren children(kids);
            for (Widget* child : children.list)
            {
                // These are checked for each child at its turn, since a script drawn just before
                // may have hidden, moved or released it.
                if (child->hidden || child->parent != this || child->Dying()) continue;
                const iVec2 p = child->GetPosition(true);
                const iVec2 z = child->GetSize(true);
                if (double(cleft) + cwidth >= p.x && cleft < double(p.x) + z.x && p.y < double(ctop) + cheight &&
                    ctop < double(p.y) + z.y)
                    child->Draw(cleft, ctop, cwidth, cheight);
            }
        }
        // Each child sets a clip of its own, so the state found on entry is put back for the
        // caller's next sibling.
        host->RestoreClip(saved);
    }

    // Scripts

    std::string Widget::GetScript()
    {
        if (component == nullptr || component->GetScriptClass() == nullptr) return "";
        return component->GetScriptClass()->GetPath();
    }

    void Widget::DetachScript()
    {
        // The flag passed along marks a farewell under way. SetScript reads it to refuse a new
        // script during that time.
        ScriptLink::DetachOnce(component, this, scriptleaving);
    }

    bool Widget::SetScript(const std::string& path, bool start)
    {
        // A dying widget's farewell cannot give it a new life, and a
        // farewell under way (its script may set a script) is not run twice.
        if (Dying() || scriptleaving) return false;
        // The script's functions may release this widget and its GUI.
        CallHold hold(this);
        // The old script goes before the new one is loaded, so a failed load leaves the widget
        // without a script. An empty path only detaches and counts as success.
        DetachScript();
        if (path.empty()) return true;
        // The farewell gave up every reference but the held ones: the widget
        // is on its way out.
        if (GetRefCount() <= GetPinCount()) return false;

        Component* loaded = Component::Load(path, 0, 0);
        if (loaded == nullptr) return false;
        // Without the script API in the interpreter's state no object has a
        // script value, so no instance table can be reached: the widget stays
        // without script, as after a failed load.
        const int size = Interpreter::GetStackSize();
        const bool keyed = Component::PushKey(loaded);
        Interpreter::SetStackSize(size);
        if (!keyed)
        {
            loaded->Release();
            return false;
        }
        component = loaded;
        // The back pointer and the script's "widget" entry are in place before the first call, so
        // Start can already use them.
        component->widget = this;
        ScriptLink::Attach(component, this, "widget");

        if (start) CallFunction("Start");
        // The style is sent even when Start is not wanted, because a freshly loaded script has not
        // yet been told the current one.
        CallFunction("SetStyle", style);
        Redraw();
        return true;
    }

    // The push function places the arguments on the interpreter's stack and returns how many it
    // placed. A widget without a script reports false, so callers need not check for one.
    bool Widget::CallScript(const std::string& name, const std::function<int()>& push)
    {
        // Only the farewell reaches a dying widget's script, and not
        // through here.
        if (component == nullptr || Dying()) return false;
        // This hold ends on return. A caller that touches the widget afterwards needs its own,
        // taken before the call.
        CallHold hold(this);
        return ScriptLink::Call(component, name, push);
    }

    bool Widget::CallFunction(const std::string& name, const std::string& value)
    {
        // Here and below, the count returned must match the number of pushes. Arguments are
        // captured by reference, so the function has to run before the call returns and must not
        // be kept.
        return CallScript(name, [&] {
            Interpreter::PushString(value);
            return 1;
        });
    }

    bool Widget::CallFunction(const std::string& name, float r, float g, float b, float a, int index)
    {
        return CallScript(name, [&] {
            Interpreter::PushFloat(r);
            Interpreter::PushFloat(g);
            Interpreter::PushFloat(b);
            Interpreter::PushFloat(a);
            Interpreter::PushInt(index);
            return 5;
        });
    }

    bool Widget::CallFunction(const std::string& name, int x, int y, int width, int height)
    {
        // Draw uses this form, with the values in the order the script receives them.
        return CallScript(name, [&] {
            Interpreter::PushInt(x);
            Interpreter::PushInt(y);
            Interpreter::PushInt(width);
            Interpreter::PushInt(height);
            return 4;
        });
    }

    bool Widget::CallFunction(const std::string& name, int value, float x, float y)
    {
        return CallScript(name, [&] {
            Interpreter::PushInt(value);
            Interpreter::PushFloat(x);
            Interpreter::PushFloat(y);
            return 3;
        });
    }

    bool Widget::CallFunction(const std::string& name, int value)
    {
        return CallScript(name, [&] {
            Interpreter::PushInt(value);
            return 1;
        });
    }

    bool Widget::CallFunction(const std::string& name, float x, float y)
    {
        return CallScript(name, [&] {
            Interpreter::PushFloat(x);
            Interpreter::PushFloat(y);
            return 2;
        });
    }

    bool Widget::CallFunction(const std::string& name, Object* extra)
    {
        // The count comes from PushOptional instead of being fixed, since the object may be
        // absent.
        return CallScript(name, [extra] { return ScriptLink::PushOptional(extra); });
    }
}
