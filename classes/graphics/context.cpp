/*
 * Implements a window's drawing surface on top of the driver: text layout, rectangles, images,
 * fonts and the links to the window, its GUIs and its occlusion queries. Most calls check the
 * driver and pass straight on; text goes to the current font, and rounded or gradient rectangles
 * become polygons. Colour, font, blend mode and scissor live in the driver, so they outlast a call
 * and are shared by the contexts that use it. Boxed text clips, splits into lines, calls itself
 * for each line and then puts the scissor back.
 */
#include "graphics/context.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/debug.h"
#include "core/numbertostring.h"
#include "core/string.h"
#include "core/system.h"
#include "core/time.h"
#include "graphics/font.h"
#include "graphics/graphicsdriver.h"
#include "graphics/occlusionquery.h"
#include "graphics/renderworld.h"
#include "graphics/shader.h"
#include "math/math.h"
#include "platform/fontfinder.h"
#include "scripting/interpreter.h"

namespace Orvane
{
    // Null when there is no driver. When the driver makes no context, the window's link is set to
    // null as well.
    Context* Context::Create(Window* window, int samples)
    {
        Debug::Assert(window != nullptr);
        if (window->GetContext() != nullptr) Debug::Error("Window already has a context.");
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        Context* context = graphics->CreateContext(window, samples);
        if (context != nullptr && !window->GetHidden())
        {
            // A visible window shows one black frame rather than whatever the
            // server left in its new back buffer.
            context->Enable();
            // The qualified call picks Buffer's version without virtual dispatch, and the five
            // ints match its int form exactly, where 1 is full intensity.
            context->Buffer::SetColor(0, 0, 0, 1, 0);
            context->Clear(Buffer::Color | Buffer::Depth);
            context->Sync(true, 0);
            // Black was needed only for the clear. Without this the first drawing in the new
            // window would be black too.
            context->Buffer::SetColor(1, 1, 1, 1, 0);
        }
        window->SetContext(context);
        return context;
    }

    Context* Context::GetCurrent()
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        return graphics != nullptr ? graphics->currentcontext : nullptr;
    }

    // Null is ignored here, unlike in Buffer::SetCurrent, where it means a return to the context.
    void Context::SetCurrent(Context* context)
    {
        if (context != nullptr) context->Enable();
    }

    // Buffer's constructor has already run and set the driver and its own class id; the id is
    // replaced here.
    Context::Context()
    {
        classid = ContextClass;
        verticalflip = true;
        backbuffer = true;
    }

    Context::~Context()
    {
        // The loop runs over a copy and the member is emptied first, so a query that calls
        // RemoveOcclusionQuery while it is released cannot invalidate the iteration.
        const std::list<OcclusionQuery*> queries = occlusionqueries;
        occlusionqueries.clear();
        for (OcclusionQuery* query : queries) query->ReleaseWithContext();
        // The window is told only if it still points here; a context that has since replaced this
        // one keeps its link.
        if (window != nullptr && window->GetContext() == this) window->SetContext(nullptr);
        window = nullptr;
        if (driver != nullptr)
        {
            if (driver->currentcontext == this) driver->currentcontext = nullptr;
            if (driver->currentbuffer == this) driver->currentbuffer = nullptr;
        }
    }

    std::string Context::GetClassName()
    {
        return "Context";
    }

    std::string Context::Debug()
    {
        return "{window=" + Object::GetAddress(this) + "}";
    }

    bool Context::SetColorTexture(Texture*, int, int, int)
    {
        System::Print("Error: Can't call SetColor() for a graphics context");
        return false;
    }

    bool Context::SetDepthTexture(Texture*, int)
    {
        System::Print("Error: Can't call SetDepth() for a graphics context");
        return false;
    }

    bool Context::Screenshot(const std::string)
    {
        return false;
    }

    Window* Context::GetWindow()
    {
        return window;
    }

    void Context::DrawText(const std::string& text, float x, float y, float kerning)
    {
        if (driver == nullptr) return;
        // GetFont loads the default font on first need and makes it current, so text can be drawn
        // before any SetFont.
        Font* font = driver->currentfont != nullptr ? driver->currentfont : GetFont();
        if (font != nullptr) font->DrawText(text, x, y, kerning);
    }

    // Draws text in a box, clipped to it. Text with line breaks or WordWrap is cut into lines, and
    // each goes through this method again without WordWrap, so the nested call takes the
    // single-line branch at the end.
    void Context::DrawText(const std::string& text, int x, int y, int width, int height, int style)
    {
        if (width < 1 || height < 1 || driver == nullptr) return;
        Font* font = driver->currentfont != nullptr ? driver->currentfont : GetFont();
        if (font == nullptr) return;

        const bool saved = driver->scissorenabled;
        const Vec4 savedrect = driver->scissor;
        // Only the outermost call sets and restores the clip; the calls for single lines run
        // inside it.
        const bool clipping = !textnesting;
        if (clipping)
        {
            // Script rectangles reach int's limits: the edges are worked out
            // wider and held to int's range.
            double left = x, top = y, right = double(x) + width, bottom = double(y) + height;
            // The box is cut with a clip already in force, never widening it. A box from 10 to 110
            // within a clip from 50 to 150 leaves 50 to 110, a width of 60.
            if (saved)
            {
                left = std::max(left, double(savedrect.x));
                top = std::max(top, double(savedrect.y));
                right = std::min(right, double(savedrect.x) + savedrect.z);
                bottom = std::min(bottom, double(savedrect.y) + savedrect.w);
            }
            // Less than a pixel is left to draw on. Neither the scissor nor textnesting has been
            // changed yet, so nothing needs restoring.
            if (right - left < 1 || bottom - top < 1) return;
            driver->SetScissor(Math::SaturatedInt(left), Math::SaturatedInt(top), Math::SaturatedInt(right - left),
                               Math::SaturatedInt(bottom - top));
        }

        const int lineheight = int(float(font->GetHeight()) * 1.5f);
        const bool linebreak = text.find('\n') != std::string::npos;
        std::string body = text;
        // Outer blanks would count in the width and push the text off centre. Wrapped lines keep
        // their trailing separator and are trimmed here too, in their nested call.
        if ((style & Text::Center) != 0 && !linebreak && (style & Text::WordWrap) == 0) body = String::Trim(body);

        textnesting = true;
        if (linebreak || (style & Text::WordWrap) != 0)
        {
            std::vector<std::string> lines;
            size_t start = 0;
            while (start <= body.size())
            {
                const size_t end = body.find('\n', start);
                const bool last = end == std::string::npos;
                const std::string piece = body.substr(start, last ? std::string::npos : end - start);
                // An empty piece between two breaks keeps its row, but a break at the very end
                // adds none: "a\n\nb" gives three lines, "a\n" gives one.
                if (!last || !piece.empty())
                {
                    if ((style & Text::WordWrap) != 0)
                    {
                        for (const std::string& line : WrapText(font, piece, width)) lines.push_back(line);
                    }
                    else
                    {
                        lines.push_back(piece);
                    }
                }
                if (last) break;
                start = end + 1;
            }
            // WordWrap must go, or the nested call would wrap again without end.
            int linestyle = style & ~Text::WordWrap;
            // Whole pixels in 64-bit integers: a half pixel would smear every
            // glyph over two rows, and int's range is no limit on the sums.
            long long top = y;
            if ((linestyle & Text::VCenter) != 0)
            {
                // The block is centred once as a whole; with the flag left on, each line would be
                // centred in the box again. For a font height of 10 the line height is 15, and
                // three lines make 2 * 15 + 10 = 40, so a box 100 high starts them 30 down. The
                // last line counts without its spacing.
                linestyle &= ~Text::VCenter;
                const long long block =
                    (static_cast<long long>(lines.size()) - 1) * lineheight + int(float(lineheight) / 1.5f);
                top += (height - block) / 2;
            }
            for (size_t i = 0; i < lines.size(); ++i)
            {
                // A blank line needs no call, yet its index still moves the following lines down.
                if (lines[i].empty()) continue;
                const long long line = top + static_cast<long long>(i) * lineheight;
                DrawText(lines[i], x, Math::SaturatedInt(double(line)), width, height, linestyle);
            }
        }
        else
        {
            // As above: centred text starts on a whole pixel, never between two.
            long long left = x, top = y;
            const long long textwidth = font->GetTextWidth(body);
            // In a box 100 wide, text of 40 moves 60 to the right, or 30 when centred. Text wider
            // than the box gives a negative shift, so centred text is clipped on both sides.
            if ((style & Text::Right) != 0) left += width - textwidth;
            if ((style & Text::Center) != 0) left += (width - textwidth) / 2;
            if ((style & Text::VCenter) != 0) top += (height - static_cast<long long>(font->GetHeight())) / 2;
            DrawText(body, float(Math::SaturatedInt(double(left))), float(Math::SaturatedInt(double(top))), 1.0f);
        }

        // A nested call leaves the clip and the flag to the outermost one, which still has lines
        // to draw.
        if (!clipping) return;
        textnesting = false;
        // The saved rectangle is kept in floats: a clip as large as int allows
        // comes back one past INT_MAX, and a bare cast would wrap it to INT_MIN.
        if (saved)
            driver->SetScissor(Math::SaturatedInt(savedrect.x), Math::SaturatedInt(savedrect.y),
                               Math::SaturatedInt(savedrect.z), Math::SaturatedInt(savedrect.w));
        else
            driver->SetScissor(0, 0, 0, 0);
    }

    // Fills lines greedily, word by word. With room for "aa bb" but not for "aa bb cc", the result
    // is "aa bb " and "cc". A word wider than the box is never split: it gets a line of its own
    // and runs over the width.
    std::vector<std::string> Context::WrapText(Font* font, const std::string& text, int width)
    {
        std::vector<std::string> lines;
        if (font == nullptr) return lines;
        // Takes an unsigned char because, where char is signed, a byte such as 0xA0 would be
        // negative and never equal the constant.
        auto separator = [](unsigned char c) {
            return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == 0x85 || c == 0xA0;
        };
        std::string line;
        std::string word;
        char lastseparator = ' ';
        // Runs one step past the last character so that the final word is handled like one
        // followed by a separator. The end flag keeps that step from adding a character.
        for (size_t i = 0; i <= text.size(); ++i)
        {
            const bool end = i == text.size();
            if (!end && !separator(static_cast<unsigned char>(text[i])))
            {
                word += text[i];
                continue;
            }
            // The word is measured without the separator after it, so a trailing blank alone never
            // forces a break. An empty line takes any word, however wide.
            if (!line.empty() && font->GetTextWidth(line + word) > width)
            {
                lines.push_back(line);
                line = word;
                if (!end) line += lastseparator;
            }
            else
            {
                if (!end) lastseparator = text[i];
                line += word;
                if (!end) line += text[i];
            }
            word.clear();
        }
        // The last line is added even when empty, so empty text yields one empty line; only a null
        // font yields none.
        lines.push_back(line);
        return lines;
    }

    // The shadow goes first, one pixel right and down, so the text covers it. Colour 0 is white
    // afterwards, whatever it was before.
    void Context::DrawTextShadow(const std::string& text, float x, float y)
    {
        Buffer::SetColor(0, 0, 0, 1, 0);
        DrawText(text, x + 1, y + 1, 1.0f);
        Buffer::SetColor(1, 1, 1, 1, 0);
        DrawText(text, x, y, 1.0f);
    }

    // Returns the y below the last row, for a caller that goes on drawing there: eleven rows of 18
    // from 0 give 198. Without a world or a font nothing is drawn and the starting y comes back.
    int Context::DrawStats(float x, float y, bool)
    {
        if (driver != nullptr) driver->SetBlendMode(Blend::Alpha);
        // Saturated: a first line far down the screen leaves the later ones
        // there too, never an overflow.
        int top = Math::SaturatedInt(y);
        RenderWorld* world = RenderWorld::GetCurrent();
        if (world == nullptr || GetFont() == nullptr) return top;
        const RenderWorld::Figures figures = world->GetStatistics();
        // Read once, so that the two memory rows use the same figure: the first is the total
        // without the script's share.
        const long scriptmemory = Interpreter::GetMemoryUsage();
        const std::string lines[] = {
            "FPS: " + NumberToString(Time::UPS()),
            NumberToString(figures.polygons) + " polygons",
            NumberToString(figures.shadowpolygons) + " shadow polygons",
            NumberToString(figures.lightsdrawn) + " lights drawn",
            NumberToString(figures.shadowsrendered) + " shadows rendered",
            NumberToString(figures.activebodies) + " active bodies",
            NumberToString(figures.batches) + " batches",
            "Render time: " + NumberToString(figures.rendertime),
            "Update time: " + NumberToString(figures.updatetime),
            "Memory usage: " + NumberToString(System::GetMemoryUsage() - scriptmemory),
            "Script memory usage: " + NumberToString(scriptmemory),
        };
        for (const std::string& line : lines)
        {
            DrawTextShadow(line, x, float(top));
            // The comparison comes before the addition because signed overflow is undefined; a
            // check on the sum would be too late.
            top = top > INT_MAX - 18 ? INT_MAX : top + 18;
        }
        return top;
    }

    namespace
    {
        // A corner rounds at most half the rectangle's smaller side: a
        // script's radius would otherwise ask for an arc of any number of
        // steps. NaN rounds nothing; a negative radius adds no arc steps and
        // is kept as it is.
        float HeldRadius(float width, float height, float radius)
        {
            if (std::isnan(radius)) return 0.0f;
            if (radius <= 0.0f) return radius;
            // A 100 by 20 rectangle with radius 50 is held to 10. The absolute values keep a
            // negative size from giving a negative limit.
            const double limit = std::min(std::fabs(double(width)), std::fabs(double(height))) / 2.0;
            // An absolute value is never below zero, so this holds only when the limit is NaN.
            if (!(limit >= 0.0)) return 0.0f;
            return float(std::min(double(radius), limit));
        }
    }

    void Context::DrawRect(float x, float y, float width, float height, int style, float radius)
    {
        if (driver == nullptr) return;
        const float held = HeldRadius(width, height, radius);
        // The driver's plain rectangle serves only square corners in a single colour. A gradient
        // goes through the polygon even with radius 0, and so does a negative radius.
        if (held == 0 && !gradientmode)
        {
            driver->DrawRect(x, y, width, height, style);
            return;
        }
        DrawPolygon(RoundedRectPoints(x, y, width, height, held), style);
    }

    // Walks the outline from the left edge through the top left, top right, bottom right and
    // bottom left corners. There are 8 fixed points plus one per step in each corner: radius 10
    // gives 48, and radius 62 gives exactly 256, the most that are made.
    std::vector<Vec2> Context::RoundedRectPoints(float x, float y, float width, float height, float radius)
    {
        // Callers may come here directly with any radius. For DrawRect, which has already held it,
        // a second pass changes nothing.
        const float r = HeldRadius(width, height, radius);
        const int steps = std::max(0, Math::SaturatedInt(Math::Round(r)));
        // The edges are the last pixels inside, not the first ones outside: x 0 with width 100
        // gives 99.
        const float right = x + width - 1;
        const float bottom = y + height - 1;
        // Points past what a polygon draws would be dropped: they are not made.
        const size_t limit = MaxPolygonPoints;
        std::vector<Vec2> points;
        auto add = [&](float px, float py) {
            if (points.size() < limit) points.emplace_back(px, py);
        };
        // Covers a quarter circle from the start angle. With y downward, -180 points left, -90 up,
        // 0 right and 90 down. The end of the arc is not produced here; the fixed point added
        // after each call closes it.
        auto corner = [&](float cx, float cy, float start) {
            for (int i = 0; i < steps && points.size() < limit; ++i)
            {
                const float angle = (start + 90.0f * float(i) / float(steps)) * float(M_PI) / 180.0f;
                add(cx + std::cos(angle) * r, cy + std::sin(angle) * r);
            }
        };
        add(x, y + r);
        corner(x + r, y + r, -180.0f);
        add(x + r, y);
        add(right - r, y);
        corner(right - r, y + r, -90.0f);
        add(right, y + r);
        add(right, bottom - r);
        corner(right - r, bottom - r, 0.0f);
        add(right - r, bottom);
        add(x + r, bottom);
        corner(x + r, bottom - r, 90.0f);
        add(x, bottom - r);
        return points;
    }

    void Context::DrawLine(float x0, float y0, float x1, float y1, bool plotend)
    {
        if (driver != nullptr) driver->DrawLine(x0, y0, x1, y1, plotend);
    }

    void Context::Plot(float x, float y)
    {
        if (driver != nullptr) driver->Plot(x, y);
    }

    void Context::DrawImage(Texture* texture, float x, float y)
    {
        // Null is quietly dropped here, while the sized form asserts against it.
        if (texture == nullptr) return;
        DrawImage(texture, x, y, 0, 0);
    }

    void Context::DrawImage(Texture* texture, float x, float y, float width, float height)
    {
        Debug::Assert(texture != nullptr);
        if (driver != nullptr) driver->DrawImage(texture, x, y, width, height);
    }

    Vec4 Context::GetColor(int index)
    {
        if (driver == nullptr) return Vec4(0, 0, 0, 0);
        return driver->GetDrawColor(index);
    }

    void Context::SetTranslation(float x, float y)
    {
        if (driver != nullptr) driver->SetTranslation(x, y);
    }

    void Context::SetRotation(float angle)
    {
        if (driver != nullptr) driver->SetRotation(angle);
    }

    void Context::SetScale(float x, float y)
    {
        if (driver != nullptr) driver->SetScale(x, y);
    }

    // The driver holds one reference on its current font. Setting the same font again must return
    // first, since the release could otherwise free it before it is used. Null or a font of
    // another driver leaves no current font, and the next GetFont falls back to the default.
    void Context::SetFont(Font* font)
    {
        if (driver == nullptr || font == driver->currentfont) return;
        if (driver->currentfont != nullptr) driver->currentfont->Release();
        driver->currentfont = nullptr;
        if (font == nullptr || font->driver != driver) return;
        font->AddRef();
        driver->currentfont = font;
    }

    Font* Context::GetFont()
    {
        if (driver == nullptr) return nullptr;
        if (driver->currentfont != nullptr) return driver->currentfont;
        if (driver->defaultfont == nullptr)
        {
            // The platform's own Arial (or the face it stands in with) first,
            // then the copy a game may ship.
            // The system's font file lies outside the sandbox folders; the
            // engine picks it, not a script, so it is read in sandbox mode too.
            const std::string system = FindSystemFont("Arial");
            if (!system.empty())
            {
                const bool sandbox = System::GetSandboxMode();
                System::SetSandboxMode(false);
                driver->defaultfont = Font::Load(system, 10, Font::Smooth);
                System::SetSandboxMode(sandbox);
            }
            // Sandbox mode is back to its former setting by now, so this load runs under it.
            if (driver->defaultfont == nullptr) driver->defaultfont = Font::Load("Fonts/Arial.ttf", 10, Font::Smooth);
        }
        if (driver->defaultfont == nullptr) return nullptr;
        driver->currentfont = driver->defaultfont;
        // SetFont releases the current font when it replaces it. This reference pays for that, so
        // the one behind defaultfont stays.
        driver->currentfont->AddRef();
        return driver->currentfont;
    }

    void Context::SetShader(Shader* shader)
    {
        if (driver != nullptr) driver->SetShader(shader);
    }

    Shader* Context::GetShader()
    {
        return driver != nullptr ? Shader::GetCurrent() : nullptr;
    }

    void Context::SetBlendMode(int mode)
    {
        if (driver != nullptr) driver->blendmode = mode;
    }

    int Context::GetBlendMode()
    {
        return driver != nullptr ? driver->blendmode : 0;
    }

    // Returns a copy, so a caller can walk it while GUIs are added or removed. The pointers in it
    // are not kept alive by it.
    std::vector<Window::GUILink*> Context::GetGUIs()
    {
        return std::vector<Window::GUILink*>(guis.begin(), guis.end());
    }

    bool Context::HasGUI(Window::GUILink* gui)
    {
        return std::find(guis.begin(), guis.end(), gui) != guis.end();
    }

    // Drops the pointer so that the destructor does not reach into a window that is gone. Another
    // window's notice is ignored.
    void Context::WindowDestroyed(Window* destroyed)
    {
        if (window == destroyed) window = nullptr;
    }

    void Context::AddGUI(Window::GUILink* gui)
    {
        if (gui != nullptr) guis.push_back(gui);
    }

    // Removes every entry equal to the pointer; one that is not in the list changes nothing.
    void Context::RemoveGUI(Window::GUILink* gui)
    {
        guis.remove(gui);
    }

    // The list holds plain pointers and the destructor calls through each of them, so a query
    // freed before its context must be taken out with RemoveOcclusionQuery.
    void Context::AddOcclusionQuery(OcclusionQuery* query)
    {
        if (query != nullptr) occlusionqueries.push_back(query);
    }

    void Context::RemoveOcclusionQuery(OcclusionQuery* query)
    {
        occlusionqueries.remove(query);
    }
}
