/*
 * Runs a widget tree on a window, a drawing context or a texture. Events enter through
 * ProcessEvent, which lays out, paints, or calls script functions by name on the widget under the
 * mouse, the focused one or the base. A window is drawn to directly; a context GUI draws into its
 * own off-screen buffer, which Composite later lays over the context's frame. The focus and hover
 * pointers hold no reference, and a script may release widgets or the GUI itself, so script calls
 * run under KeepAlive holds and Forget clears pointers to widgets that go.
 */
#include "gui/gui.h"

#include <cmath>
#include <cstdint>

#include "core/keepalive.h"
#include "core/object.h"
#include "core/time.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "graphics/font.h"
#include "graphics/graphicsdriver.h"
#include "graphics/shader.h"
#include "graphics/texture.h"
#include "window/image.h"
#include "gui/widget.h"
#include "math/math.h"
#include "window/event.h"
#include "window/key.h"

namespace Orvane
{
    namespace
    {
        // An object whose last reference is gone: it takes no more calls.
        bool Dying(Object* object) { return object->GetRefCount() < 1; }

        // Scripts pass any number: NaN gives 0 and the rest is held to int's
        // range (the window keeps the low byte).
        int ColorByte(float value) { return Math::SaturatedInt(double(value * 255.0f + 0.5f)); }
    }

    GUI::GUI() = default;

    GUI* GUI::Create(Window* window)
    {
        // Nothing has been allocated or referenced yet, so a null window simply gives a null GUI.
        if (window == nullptr) return nullptr;
        GUI* gui = new GUI;
        gui->window = window;
        // This reference keeps the window alive as long as the GUI; the destructor drops it.
        window->AddRef();
        const int width = window->GetClientWidth();
        const int height = window->GetClientHeight();
        gui->base = Widget::Create(0, 0, width, height, nullptr, 0);
        gui->base->SetLayout(0, 0, width, height);
        gui->base->SetAlignment(1, 1, 1, 1);
        // Focusable compares a widget's gui field with this GUI, so without this line the base
        // could not take the focus through SetFocus. It is set before AddGUI, so the window gets
        // to know a GUI whose tree is ready.
        gui->base->gui = gui;
        window->AddGUI(gui);
        return gui;
    }

    GUI* GUI::Create(Context* context)
    {
        if (context == nullptr) return nullptr;
        GUI* gui = new GUI;
        gui->context = context;
        context->AddRef();
        // Here the context learns of the GUI before the base exists. ProcessEvent and UpdateSize
        // return on a null base, so a call in between does nothing.
        context->AddGUI(gui);
        gui->base = Widget::Create(0, 0, context->GetWidth(), context->GetHeight(), nullptr, 0);
        gui->base->gui = gui;
        gui->MakeBuffer();
        return gui;
    }

    GUI* GUI::Create(Texture* texture)
    {
        if (texture == nullptr) return nullptr;
        GUI* gui = new GUI;
        gui->texture = texture;
        // A reference is all that ties the GUI to its texture: it joins no list, so the destructor
        // has only this reference to give back.
        texture->AddRef();
        const int width = texture->GetWidth();
        const int height = texture->GetHeight();
        gui->base = Widget::Create(0, 0, width, height, nullptr, 0);
        gui->base->SetLayout(0, 0, width, height);
        gui->base->gui = gui;
        return gui;
    }

    GUI::~GUI()
    {
        if (base != nullptr)
        {
            Widget* root = base;
            // The field is cleared before the tree is taken apart, so a call that comes back to
            // this GUI meanwhile finds no base and stops there.
            base = nullptr;
            // Widgets referenced from elsewhere can outlive the tree, so they are cut off from
            // this GUI before the base is released.
            root->SetGUIRecursive(nullptr);
            root->Release();
        }
        focused = hovered = nullptr;
        if (font != nullptr) font->Release();
        font = nullptr;
        if (widgetfont != nullptr) widgetfont->Release();
        widgetfont = nullptr;
        if (buffer != nullptr) buffer->Release();
        buffer = nullptr;
        if (window != nullptr)
        {
            // The GUI leaves the window's list while its own reference still keeps the window
            // alive; after Release the window may be gone. The context below goes the same way.
            window->RemoveGUI(this);
            window->Release();
        }
        if (context != nullptr)
        {
            context->RemoveGUI(this);
            context->Release();
        }
        if (texture != nullptr) texture->Release();
    }

    std::string GUI::GetClassName() { return "GUI"; }

    iVec2 GUI::GetSurfaceSize()
    {
        // Each Create sets one of the three surfaces, so the order of the tests does not matter.
        // (0, 0) means no surface, and UpdateSize takes it as a reason to do nothing.
        if (window != nullptr) return iVec2(window->GetClientWidth(), window->GetClientHeight());
        if (context != nullptr) return iVec2(context->GetWidth(), context->GetHeight());
        if (texture != nullptr) return iVec2(texture->GetWidth(), texture->GetHeight());
        return iVec2(0, 0);
    }

    // The off-screen buffer of a context GUI starts fully transparent, so
    // that compositing it leaves the frame under the widgets as it was.
    void GUI::MakeBuffer()
    {
        // An existing buffer is kept, so Paint can call this before each drawing. It makes a new
        // one only at first or after UpdateSize has dropped one of the wrong size.
        if (context == nullptr || buffer != nullptr) return;
        buffer = Buffer::Create(context->GetWidth(), context->GetHeight(), 1, 0, 0);
        if (buffer == nullptr) return;
        Buffer* previous = Buffer::GetCurrent();
        buffer->Enable();
        // The rectangle has to replace the pixels, alpha included. Blended by its alpha of 0 it
        // would change nothing.
        context->SetBlendMode(Blend::Solid);
        context->SetColor(0.0f, 0.0f, 0.0f, 0.0f, 0);
        buffer->Clear(Buffer::Color | Buffer::Depth);
        context->DrawRect(0.0f, 0.0f, float(buffer->GetWidth()), float(buffer->GetHeight()));
        if (previous != nullptr) previous->Enable();
        // The blend mode stays Solid and the colour becomes white, not what they were before.
        // Paint therefore saves both before it calls this.
        context->SetColor(1.0f, 1.0f, 1.0f, 1.0f, 0);
    }

    bool GUI::Composite()
    {
        // Hiding takes effect here: Paint does not look at the flag, so a hidden context GUI can
        // still be painted into its buffer. False tells the caller that nothing was drawn.
        if (context == nullptr || hidden || buffer == nullptr) return false;
        Texture* image = buffer->GetColorTexture(0);
        GraphicsDriver* driver = context->driver;
        if (image == nullptr || driver == nullptr) return false;
        // The layer goes over the context's own frame whatever buffer the
        // game last drew into.
        Buffer* previous = Buffer::GetCurrent();
        if (previous != context) context->Enable();
        const int blend = context->GetBlendMode();
        const Vec4 colour = context->GetColor(0);
        Shader* shader = context->GetShader();
        // Our own reference keeps the shader alive while the driver has it unset, so that it can
        // be put back after the image is drawn.
        if (shader != nullptr) shader->AddRef();
        driver->SetShader(nullptr);
        context->SetBlendMode(Blend::Alpha);
        context->SetColor(1.0f, 1.0f, 1.0f, 1.0f, 0);
        context->DrawImage(image, 0.0f, 0.0f, float(image->GetWidth()), float(image->GetHeight()));
        context->SetBlendMode(blend);
        context->SetColor(colour, 0);
        context->SetShader(shader);
        if (shader != nullptr) shader->Release();
        if (previous != nullptr && previous != context) previous->Enable();
        return true;
    }

    // Events

    void GUI::ProcessEvent(int id, int data, int x, int y, int width, int height)
    {
        // Released inside a deferred-deletion section, the GUI stays in its
        // surface's list until it is deleted, but it is done.
        if (base == nullptr || Dying(this)) return;
        // A script called below may drop the last outside reference to the GUI. This hold keeps
        // its fields valid until the method returns.
        KeepAlive self(this);
        switch (id)
        {
        case Event::WindowSize:
            base->UpdateLayout();
            break;
        case Event::WindowPaint:
            if (width >= 1 && height >= 1) Paint(x, y, width, height);
            break;
        case Event::MouseWheel:
            // The wheel goes to the focused widget wherever the mouse is, and to the base only
            // when nothing has the focus. A disabled focused widget uses the event up: it is not
            // passed on to the base.
            if (focused != nullptr)
            {
                KeepAlive held(focused);
                if (!focused->Disabled()) focused->CallFunction("MouseWheel", data);
            }
            else if (!base->Disabled())
            {
                KeepAlive held(base);
                base->CallFunction("MouseWheel", data);
            }
            break;
        case Event::MouseMove:
            TrackHover(x, y);
            break;
        case Event::DoubleClick:
        case Event::TripleClick:
        {
            Widget* target = GetWidgetAtPoint(x, y);
            if (target == nullptr || target->Disabled()) break;
            KeepAlive held(target);
            // Scripts get the point relative to the widget: a click at (120, 45) on a widget whose
            // origin is (100, 30) arrives as (20, 15).
            const iVec2 origin = target->GetPosition(true);
            target->CallFunction(id == Event::DoubleClick ? "DoubleClick" : "TripleClick", data, float(x - origin.x),
                                 float(y - origin.y));
            break;
        }
        case Event::MouseDown:
            ChangeFocus(data, x, y);
            break;
        case Event::MouseUp:
            // The release goes to the widget that has the focus, normally the one ChangeFocus gave
            // the press to, even if the mouse has left it since. The point passed on can then be
            // negative or lie past the widget's size.
            if (focused != nullptr)
            {
                KeepAlive held(focused);
                const iVec2 origin = focused->GetPosition(true);
                focused->CallFunction("MouseUp", data, float(x - origin.x), float(y - origin.y));
            }
            break;
        case Event::KeyDown:
            if (focused != nullptr)
            {
                KeepAlive held(focused);
                focused->CallFunction("KeyDown", data);
            }
            // Enter and Escape act on the base after the focused widget's script has had the key,
            // and also when nothing has the focus. The base is looked at only now, so a script
            // that has just hidden it stops them.
            if (base == nullptr || base->Hidden()) break;
            if (data == Key::Enter)
            {
                KeepAlive held(base);
                base->OK();
            }
            else if (data == Key::Escape)
            {
                KeepAlive held(base);
                base->Cancel();
            }
            break;
        case Event::KeyChar:
        case Event::KeyUp:
            if (focused != nullptr)
            {
                KeepAlive held(focused);
                focused->CallFunction(id == Event::KeyChar ? "KeyChar" : "KeyUp", data);
            }
            break;
        default:
            break;
        }
    }

    void GUI::TrackHover(int x, int y)
    {
        Widget* target = GetWidgetAtPoint(x, y);
        if (target != nullptr && target->Disabled()) return;
        if (target != hovered)
        {
            Widget* previous = hovered;
            // The field changes before any script runs, so both scripts see the new widget as
            // hovered, and if one of them makes Forget clear the field, it stays cleared. Both
            // widgets are held before the first call because the leave script may release the
            // target.
            hovered = target;
            KeepAlive heldprevious(previous);
            KeepAlive heldtarget(target);
            if (previous != nullptr)
            {
                const iVec2 origin = previous->GetPosition(true);
                previous->CallFunction("MouseLeave", float(x - origin.x), float(y - origin.y));
            }
            if (target != nullptr)
            {
                const iVec2 origin = target->GetPosition(true);
                target->CallFunction("MouseEnter", float(x - origin.x), float(y - origin.y));
            }
            // Crossing a border sends only the leave and enter calls; MouseMove starts with the
            // next move inside the same widget.
            return;
        }
        KeepAlive heldtarget(target);
        if (target != nullptr)
        {
            const iVec2 origin = target->GetPosition(true);
            target->CallFunction("MouseMove", float(x - origin.x), float(y - origin.y));
        }
        // A pressed widget follows the drag wherever the mouse goes, over no
        // widget at all too.
        Widget* pressed = focused;
        // The focus is read after the hovered widget's script, which may have changed it. When the
        // pressed widget is also the target it has already had this move, and a second call would
        // report it twice.
        if (pressed == nullptr || pressed == target) return;
        KeepAlive heldpressed(pressed);
        const iVec2 pressedorigin = pressed->GetPosition(true);
        pressed->CallFunction("MouseMove", float(x - pressedorigin.x), float(y - pressedorigin.y));
    }

    void GUI::ChangeFocus(int data, int x, int y)
    {
        Widget* previous = focused;
        Widget* target = GetWidgetAtPoint(x, y);
        // A press on a disabled widget counts as a press on nothing, so the old focus is lost and
        // no widget gets MouseDown.
        if (target != nullptr && target->Disabled()) target = nullptr;
        // The focus moves before MouseDown runs, so the script already finds its widget focused
        // and may pass the focus on. The test at the end compares with the field as the script
        // left it: a widget pressed again, or given the focus back, hears no LoseFocus. Unlike
        // SetFocus, this path sends no GainFocus.
        focused = target;
        KeepAlive heldprevious(previous);
        KeepAlive heldtarget(target);
        if (target != nullptr)
        {
            const iVec2 origin = target->GetPosition(true);
            target->CallFunction("MouseDown", data, float(x - origin.x), float(y - origin.y));
        }
        // The old focus may have been released by the call above; Forget
        // cleared it from our fields but the hold keeps it alive until here.
        if (previous != nullptr && previous != focused) previous->CallFunction("LoseFocus");
    }

    void GUI::Paint(int x, int y, int width, int height)
    {
        if (context != nullptr)
        {
            GraphicsDriver* driver = context->driver;
            if (driver == nullptr) return;
            // A paint may come in the middle of the game's own drawing (any
            // widget change repaints at once), so the drawing state it shares
            // with the context -- scissor, blend mode, colours, font -- goes
            // back as it was afterwards.
            const bool scissored = driver->scissorenabled;
            const Vec4 scissor = driver->scissor;
            const int blend = context->GetBlendMode();
            const Vec4 primary = context->GetColor(0);
            const Vec4 secondary = context->GetColor(1);
            Font* savedfont = driver->currentfont;
            // Drawing can put other fonts in the driver, which might let go of this one; the
            // reference keeps it valid until it is set again.
            if (savedfont != nullptr) savedfont->AddRef();
            // This comes after the copies above, because making the buffer changes the blend mode
            // and the first colour.
            MakeBuffer();
            if (buffer != nullptr)
            {
                Buffer* previous = Buffer::GetCurrent();
                buffer->Enable();
                // The scissor keeps the drawing inside the area to be repainted, so the rest of
                // the buffer keeps its earlier pixels.
                driver->SetScissor(x, y, width, height);
                base->Draw(x, y, width, height);
                if (previous != nullptr) previous->Enable();
            }
            // Scissoring that was off is put back with four zeros, the same call RestoreClip makes
            // for it.
            if (scissored)
                driver->SetScissor(Math::SaturatedInt(scissor.x), Math::SaturatedInt(scissor.y),
                                   Math::SaturatedInt(scissor.z), Math::SaturatedInt(scissor.w));
            else
                driver->SetScissor(0, 0, 0, 0);
            context->SetBlendMode(blend);
            context->SetColor(primary, 0);
            context->SetColor(secondary, 1);
            context->SetFont(savedfont);
            // Released only after SetFont has handed the font back, so it is still alive during
            // that call.
            if (savedfont != nullptr) savedfont->Release();
            return;
        }
        if (window != nullptr)
        {
            // A window needs no buffer: the tree draws straight to it, clipped to the area asked
            // for. The caller's region goes back first and its clip mode last.
            const bool mode = window->GetClipMode();
            const iVec4 region = window->GetClipRegion();
            window->SetClipMode(true);
            window->SetClipRegion(x, y, width, height);
            base->Draw(x, y, width, height);
            window->SetClipRegion(region.x, region.y, region.z, region.w);
            window->SetClipMode(mode);
        }
    }

    // Focus, blink, redraw

    void GUI::SetFocus(Widget* widget)
    {
        // Setting the same widget again calls no script. Null is a valid argument and takes the
        // focus away.
        if (widget == focused || Dying(this)) return;
        // Only a live widget of this tree can hold the focus: a widget
        // clears the field when it goes, and only from its own GUI; a dying
        // one's farewell would leave it pointing at freed memory.
        if (widget != nullptr && !Focusable(widget)) return;
        KeepAlive self(this);
        Widget* previous = focused;
        KeepAlive heldprevious(previous);
        KeepAlive heldwidget(widget);
        if (previous != nullptr) previous->CallFunction("LoseFocus");
        // The old focus's script may have cut the new one loose meanwhile.
        if (widget != nullptr && !Focusable(widget)) widget = nullptr;
        // The field changes between the two calls: LoseFocus still sees the old widget as focused,
        // GainFocus the new one. If the new widget was lost meanwhile, the focus ends up empty.
        focused = widget;
        if (widget != nullptr) widget->CallFunction("GainFocus");
    }

    bool GUI::Focusable(Widget* widget) { return widget->gui == this && !Dying(widget); }

    Widget* GUI::GetFocus() { return focused; }

    Widget* GUI::GetHoveredWidget() { return hovered; }

    void GUI::Forget(Widget* widget)
    {
        // Only addresses are compared, so this works for a widget already on its way out, and one
        // that is neither focused nor hovered changes nothing.
        if (focused == widget) focused = nullptr;
        if (hovered == widget) hovered = nullptr;
    }

    void GUI::ResetCursorBlink() { blinktime = Time::GetCurrent(); }

    void GUI::UpdateCursorBlink()
    {
        if (focused == nullptr || Dying(this)) return;
        const int now = Time::GetCurrent();
        // The 64-bit difference cannot overflow. If the clock has gone back, say from 500 to 100,
        // the result of -400 becomes a huge unsigned number and counts as elapsed, so the blink
        // goes on at once and does not wait for the clock to catch up.
        const uint64_t elapsed = uint64_t(int64_t(now) - int64_t(blinktime));
        // The period must be exceeded: if it were 500, an elapsed 500 would still wait and 501
        // would blink.
        if (elapsed <= uint64_t(blinkperiod)) return;
        // Set before the script runs, so a ResetCursorBlink made by the script is not overwritten.
        blinktime = now;
        KeepAlive self(this);
        KeepAlive held(focused);
        focused->CallFunction("CursorBlink");
    }

    void GUI::Redraw(int x, int y, int width, int height)
    {
        if (window != nullptr) window->Redraw(x, y, width, height);
        // A context GUI is painted before this call returns, and through ProcessEvent, so a dying
        // GUI or an empty area is turned away there.
        if (context != nullptr) ProcessEvent(Event::WindowPaint, 0, x, y, width, height);
    }

    void GUI::UpdateSize()
    {
        // A texture GUI keeps the layout it was created with.
        if (base == nullptr || texture != nullptr || Dying(this)) return;
        const iVec2 surface = GetSurfaceSize();
        // A surface without any area leaves the layout as it is, so the widgets are not squeezed
        // to nothing and keep their places until a real size comes back.
        if (surface.x == 0 || surface.y == 0) return;
        if (context != nullptr && buffer != nullptr &&
            (buffer->GetWidth() != context->GetWidth() || buffer->GetHeight() != context->GetHeight()))
        {
            // Only dropped here: the next Paint makes one of the new size, and until then
            // Composite returns false.
            buffer->Release();
            buffer = nullptr;
        }
        KeepAlive self(this);
        base->UpdateLayout();
    }

    // Settings and queries

    void GUI::SetScale(float newscale)
    {
        scale = newscale;
        if (context != nullptr)
        {
            if (font != nullptr) font->Release();
            // The font is 11 high at scale 1, so scale 2 loads it at 22. If the load gives null,
            // DrawText leaves the context's current font in use.
            font = Font::Load(fontpath, Math::SaturatedInt(Math::Round(11.0f * newscale)), Font::Smooth, Font::English, 0);
            Redraw(0, 0, context->GetWidth(), context->GetHeight());
        }
        else if (window != nullptr)
        {
            window->SetScale(newscale);
            // The window gives its client size divided by its scale (and cut
            // to whole units), while a repaint takes pixels: the area asked
            // for reaches past the last pixel, and the window keeps it to
            // its client area.
            const double windowscale = window->GetScale();
            // A client area 1001 pixels wide at scale 2 is reported as 500 units. 500 * 2 would
            // miss the last column, while (500 + 1) * 2 = 1002 covers it.
            Redraw(0, 0, Math::SaturatedInt(std::ceil((window->GetClientWidth() + 1.0) * windowscale)),
                   Math::SaturatedInt(std::ceil((window->GetClientHeight() + 1.0) * windowscale)));
        }
    }

    float GUI::GetScale() { return scale; }

    void GUI::Hide() { hidden = true; }

    void GUI::Show() { hidden = false; }

    bool GUI::Hidden() { return hidden; }

    Widget* GUI::GetBase() { return base; }

    Widget* GUI::GetWidgetAtPoint(int x, int y) { return base != nullptr ? base->GetWidgetAtPoint(x, y) : nullptr; }

    int GUI::GetFontHeight()
    {
        if (window != nullptr) return window->GetFontHeight();
        if (context == nullptr) return 0;
        // A context is measured with its current font, not the GUI's own, so between
        // BeginWidgetFont and EndWidgetFont the height is that of the widget's font if it has one.
        // GetTextWidth works the same way.
        Font* current = context->GetFont();
        return current != nullptr ? current->GetHeight() : 0;
    }

    int GUI::GetLineHeight() { return window != nullptr ? window->GetLineHeight() : 0; }

    int GUI::GetTextWidth(const std::string& text)
    {
        if (window != nullptr) return window->GetTextWidth(text);
        if (context == nullptr) return 0;
        Font* current = context->GetFont();
        return current != nullptr ? current->GetTextWidth(text) : 0;
    }

    void GUI::SetGradientMode(bool mode)
    {
        if (context != nullptr) context->SetGradientMode(mode);
        // The buffer needs the mode too, since that is what a context GUI's widgets are drawn
        // into.
        if (buffer != nullptr) buffer->SetGradientMode(mode);
        if (window != nullptr) window->SetGradientMode(mode);
    }

    void GUI::SetClipRegion(int x, int y, int width, int height)
    {
        if (window != nullptr) window->SetClipRegion(x, y, width, height);
        if (context != nullptr && context->driver != nullptr) context->driver->SetScissor(x, y, width, height);
    }

    Image* GUI::LoadImage(const std::string& path)
    {
        if (window != nullptr) return window->LoadImage(path);
        Texture* loaded = Texture::Load(path, 0, 0);
        // A failed load gives null before any image is allocated; DrawImage accepts null and draws
        // nothing.
        if (loaded == nullptr) return nullptr;
        Image* image = new Image;
        image->SetTexture(loaded);
        return image;
    }

    // Clip and font state around a widget's "Draw"

    GUI::ClipState GUI::SaveClip()
    {
        // The default state is returned when there is neither a window nor a driver, and
        // RestoreClip does nothing in that case. The driver's scissor is held as floats and is
        // brought into int's range here.
        ClipState state;
        if (window != nullptr)
        {
            state.enabled = window->GetClipMode();
            state.region = window->GetClipRegion();
        }
        else if (context != nullptr && context->driver != nullptr)
        {
            const Vec4& scissor = context->driver->scissor;
            state.enabled = context->driver->scissorenabled;
            state.region = iVec4(Math::SaturatedInt(scissor.x), Math::SaturatedInt(scissor.y),
                                 Math::SaturatedInt(scissor.z), Math::SaturatedInt(scissor.w));
        }
        return state;
    }

    void GUI::RestoreClip(const ClipState& state)
    {
        if (window != nullptr)
        {
            window->SetClipRegion(state.region.x, state.region.y, state.region.z, state.region.w);
            // The mode goes on whatever the saved state says: Paint keeps clipping on for the
            // whole drawing of a window and puts the outer mode back itself at the end.
            window->SetClipMode(true);
        }
        else if (context != nullptr && context->driver != nullptr)
        {
            if (state.enabled)
                context->driver->SetScissor(state.region.x, state.region.y, state.region.z, state.region.w);
            else
                context->driver->SetScissor(0, 0, 0, 0);
        }
    }

    void GUI::ClipTo(int x, int y, int width, int height)
    {
        if (window != nullptr)
        {
            window->SetClipMode(true);
            window->SetClipRegion(x, y, width, height);
        }
        else if (context != nullptr && context->driver != nullptr)
        {
            context->driver->SetScissor(x, y, width, height);
        }
    }

    void GUI::ClearArea(int x, int y, int width, int height)
    {
        if (context == nullptr) return;
        // Solid lets the transparent colour overwrite what an earlier paint left, so the frame
        // under the GUI shows through again. Afterwards the blend mode is Alpha and the colour is
        // still transparent, so a caller has to set its own colour before drawing.
        context->SetBlendMode(Blend::Solid);
        context->SetColor(0.0f, 0.0f, 0.0f, 0.0f, 0);
        context->DrawRect(float(x), float(y), float(width), float(height));
        context->SetBlendMode(Blend::Alpha);
    }

    GUI::WidgetFontState GUI::BeginWidgetFont(Font* own)
    {
        WidgetFontState saved;
        if (context == nullptr) return saved;
        saved.contextfont = context->GetFont();
        if (saved.contextfont != nullptr) saved.contextfont->AddRef();
        // A script drawing may repaint another widget at once: the outer
        // widget's font comes back at the inner one's end.
        saved.widgetfont = widgetfont;
        // The reference behind the outer font moves into the saved state with its pointer, so
        // nothing is released here. A null font is stored as well: a widget without one inside a
        // widget that has one gets the GUI's font.
        widgetfont = own;
        if (own != nullptr)
        {
            own->AddRef();
            context->SetFont(own);
        }
        return saved;
    }

    void GUI::EndWidgetFont(const WidgetFontState& saved)
    {
        if (context == nullptr) return;
        // Undoes BeginWidgetFont, so the calls must be paired and nested, each end given the state
        // of its own begin. The context gets its font back before the extra reference on it goes.
        context->SetFont(saved.contextfont);
        if (saved.contextfont != nullptr) saved.contextfont->Release();
        if (widgetfont != nullptr) widgetfont->Release();
        // The outer widget's font returns together with the reference it came with, so no AddRef
        // is needed.
        widgetfont = saved.widgetfont;
    }

    // Drawing primitives

    void GUI::SetColor(float r, float g, float b, float a, int index)
    {
        color = Vec4(r, g, b, a);
        // The window takes whole bytes and no alpha: 0.5 becomes 0.5 * 255 + 0.5 = 128. The
        // context takes the floats as they are.
        if (window != nullptr) window->SetColor(ColorByte(r), ColorByte(g), ColorByte(b), index);
        if (context != nullptr) context->SetColor(r, g, b, a, index);
    }

    void GUI::SetColor(float r, float g, float b)
    {
        color = Vec4(r, g, b, color.w);
        if (window != nullptr) window->SetColor(ColorByte(r), ColorByte(g), ColorByte(b), 0);
        // The alpha stays as it was, taken from the context's own colour because ClearArea and
        // others set that without going through this class.
        if (context != nullptr) context->SetColor(r, g, b, context->GetColor(0).w, 0);
    }

    void GUI::SetColor(float level) { SetColor(level, level, level); }

    void GUI::DrawRect(int x, int y, int width, int height, int style, int radius)
    {
        if (window != nullptr) window->DrawRect(x, y, width, height, style, radius);
        if (context != nullptr)
            context->DrawRect(float(x), float(y), float(width), float(height), style, float(radius));
    }

    void GUI::DrawText(const std::string& text, int x, int y, int width, int height, int flags)
    {
        if (window != nullptr) window->DrawText(text, x, y, width, height, flags);
        if (context == nullptr) return;
        // A widget's own font is what its text is drawn with; the GUI's is
        // for widgets without one.
        Font* textfont = widgetfont != nullptr ? widgetfont : font;
        // The font stays set on the context after the text is drawn; EndWidgetFont and Paint are
        // what put the earlier one back.
        if (textfont != nullptr) context->SetFont(textfont);
        const int blend = context->GetBlendMode();
        context->SetBlendMode(Blend::Alpha);
        context->DrawText(text, x, y, width, height, flags);
        context->SetBlendMode(blend);
    }

    void GUI::DrawLine(int x0, int y0, int x1, int y1)
    {
        if (window != nullptr) window->DrawLine(x0, y0, x1, y1);
        if (context == nullptr) return;
        const int blend = context->GetBlendMode();
        // Only a slanted line, such as (0, 0) to (10, 5), is drawn with alpha blending. Horizontal
        // and vertical ones keep the caller's blend mode, so it has to be put back only in the
        // slanted case.
        const bool diagonal = x0 != x1 && y0 != y1;
        if (diagonal) context->SetBlendMode(Blend::Alpha);
        context->DrawLine(float(x0), float(y0), float(x1), float(y1));
        if (diagonal) context->SetBlendMode(blend);
    }

    void GUI::DrawPolygon(const std::vector<Vec2>& points, int style)
    {
        if (window != nullptr) window->DrawPolygon(points, style);
        if (context == nullptr || points.empty()) return;
        const int blend = context->GetBlendMode();
        context->SetBlendMode(Blend::Alpha);
        context->DrawPolygon(points, style);
        context->SetBlendMode(blend);
    }

    void GUI::DrawPolygon(float x0, float y0, float x1, float y1, float x2, float y2, int style)
    {
        // The forms with a fixed number of corners all go through the list form in the order
        // given, so the blend mode is handled in one place.
        DrawPolygon(std::vector<Vec2>{Vec2(x0, y0), Vec2(x1, y1), Vec2(x2, y2)}, style);
    }

    void GUI::DrawPolygon(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, int style)
    {
        DrawPolygon(std::vector<Vec2>{Vec2(x0, y0), Vec2(x1, y1), Vec2(x2, y2), Vec2(x3, y3)}, style);
    }

    void GUI::DrawPolygon(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                          float y4, int style)
    {
        DrawPolygon(std::vector<Vec2>{Vec2(x0, y0), Vec2(x1, y1), Vec2(x2, y2), Vec2(x3, y3), Vec2(x4, y4)}, style);
    }

    void GUI::DrawImage(Image* image, int x, int y, int width, int height)
    {
        if (image == nullptr) return;
        if (window != nullptr) window->DrawImage(image, x, y, width, height);
        if (context == nullptr) return;
        // The cast gives null when the image has no texture or one of another class, and the
        // context then draws nothing.
        Texture* pixels = dynamic_cast<Texture*>(image->GetTexture());
        if (pixels != nullptr) context->DrawImage(pixels, float(x), float(y), float(width), float(height));
    }

    void GUI::DrawImage(Image* image, int x, int y)
    {
        if (image == nullptr) return;
        // An image a context GUI loaded holds only a texture: its size stands in.
        iVec2 extent = image->GetSize();
        Texture* pixels = dynamic_cast<Texture*>(image->GetTexture());
        // One zero side is enough for the texture's size to replace both: (0, 32) with a 64 by 64
        // texture is drawn 64 by 64.
        if ((extent.x == 0 || extent.y == 0) && pixels != nullptr) extent = iVec2(pixels->GetWidth(), pixels->GetHeight());
        DrawImage(image, x, y, extent.x, extent.y);
    }

    void GUI::DrawCircle(int, int, int, int) {}
}
