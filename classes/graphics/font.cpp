/*
 * Turns a font file into a map of glyph records and one texture, then draws text from them. The
 * path-based Load calls go through LoadKeyed and the asset loader, while the stream one calls
 * LoadFreeType directly. LoadFreeType opens the face, has LoadCharacter render the character set
 * into records, and then has BuildAtlas pack those records, so the order matters. Drawing and
 * measuring later need just the records, the height and the atlas. Reset frees records and atlas,
 * and serves Reload, the destructor and a failed atlas build.
 */
#include "graphics/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <vector>

#include "core/debug.h"
#include "core/stream.h"
#include "core/string.h"
#include "core/system.h"
#include "filesystem/filesystem.h"
#include "graphics/graphicsdriver.h"
#include "graphics/texture.h"

namespace Orvane
{
    // Printable ASCII. The space occurs twice, and the second one simply replaces the first record
    // in LoadCharacter.
    const std::string Font::DefaultCharacterSet =
        "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890-=!@#$%^&*()_+[]\\{}|;':\",./<>? `~";

    namespace
    {
        // Larger files are not fonts anyone ships; refusing them keeps a bad
        // stream from asking for gigabytes.
        constexpr int MaxFontFileSize = 64 * 1024 * 1024;
        // BuildAtlas doubles its side from 128, so 16384 is the eighth and last size it tries.
        constexpr int MaxAtlasSide = 16384;

        // Closes the FreeType library on whichever return LoadFreeType takes, so its error paths
        // need not do it.
        struct LibraryHandle
        {
            FT_Library library = nullptr;
            ~LibraryHandle()
            {
                if (library != nullptr) FT_Done_FreeType(library);
            }
        };

        // The bar separates the parts of the cache key in LoadKeyed, so it must not occur inside
        // the character part.
        std::string WithoutBars(const std::string& text)
        {
            std::string result;
            for (char c : text)
            {
                if (c != '|') result += c;
            }
            return result;
        }
    }

    Font::Font() = default;

    Font::~Font()
    {
        Reset();
        if (!path.empty()) System::Print("Deleting font \"" + path + "\"");
    }

    std::string Font::GetClassName()
    {
        return "Font";
    }

    // Shared end of both path-based Load calls. Size, style and characters go into the key suffix,
    // because the same file gives a different atlas for each; size 12, style 1 and characters
    // "0123" give "12|1|0123".
    Font* Font::LoadKeyed(const std::string& filepath, int size, int style, int family, const std::string& characters,
                          bool ownset, int flags, uint64_t fileid)
    {
        // Without a display there is no driver to hold the atlas.
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        Asset::LoadRequest request;
        request.driver = graphics;
        request.path = filepath;
        request.flags = flags;
        request.workshopid = fileid;
        request.kind = "font";
        request.keysuffix = String::Lower(std::to_string(size) + "|" + std::to_string(style) + "|" +
                                          String::Replace(WithoutBars(characters), "\\", "/"));
        // Captures by value, so the settings do not depend on this call's arguments staying alive.
        // LoadFreeType reads size, style and characterset, so they have to be set before it runs.
        // Without ownset the font keeps the default set from its member initialiser.
        request.make = [=]() -> Asset* {
            Font* font = new Font();
            font->size = size;
            font->style = style;
            font->family = family;
            if (ownset) font->characterset = characters;
            return font;
        };
        return Asset::Load<Font>(request);
    }

    Font* Font::Load(const std::string& filepath, int size, int style, int family, int flags, uint64_t fileid)
    {
        if (family != English) return nullptr;
        // The default set is passed for the key alone; ownset is false, so it is not assigned to
        // the font.
        return LoadKeyed(filepath, size, style, family, DefaultCharacterSet, false, flags, fileid);
    }

    Font* Font::Load(const std::string& filepath, int size, int style, const std::string& characters, int flags)
    {
        return LoadKeyed(filepath, size, style, -1, characters, true, flags, 0);
    }

    // Bypasses the asset loader and its key, so each successful call gives a separate font. The
    // stream is not released here and remains the caller's to release, unlike the one Reload opens
    // for itself.
    Font* Font::Load(Stream* stream, int size, int style, int family, int flags)
    {
        if (family != English) return nullptr;
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        Font* font = new Font();
        font->driver = graphics;
        font->size = size;
        font->style = style;
        font->family = family;
        if (font->LoadFreeType(stream, flags)) return font;
        font->Release();
        return nullptr;
    }

    // Frees the old glyphs and atlas before reading, so a failed reload leaves the font empty
    // rather than as it was. A font without a path has no file to go back to and is refused
    // untouched.
    bool Font::Reload(int)
    {
        if (path.empty()) return false;
        Reset();
        if (workshopid == 0)
            System::Print("Loading font \"" + path + "\"...");
        else
            System::Print("Loading font \"" + path + "\"" + String::ULongToString(workshopid) + "...");
        Stream* stream = FileSystem::ReadFileEx(path, workshopid);
        if (stream == nullptr)
        {
            System::Print("Failed to read file \"" + path + "\".");
            return false;
        }
        const bool loaded = LoadFreeType(stream, 0);
        stream->Release();
        return loaded;
    }

    // Reads the whole stream into memory, renders the character set and packs the atlas. The size
    // is in points at 96 dots per inch: 12 becomes 12 * 96 / 72 = 16 pixels to the em. The face is
    // closed on each path that opened it, and the library after that.
    bool Font::LoadFreeType(Stream* stream, int)
    {
        if (stream == nullptr) return false;
        const int filesize = stream->GetSize();
        LibraryHandle freetype;
        if (FT_Init_FreeType(&freetype.library) != 0)
        {
            // Keeps the handle's destructor from closing a library that never started.
            freetype.library = nullptr;
            System::Print("Error: Failed to initialize FreeType library.");
            return false;
        }
        if (filesize <= 0 || filesize > MaxFontFileSize)
        {
            System::Print("Error: Failed to load font.");
            return false;
        }
        // FreeType reads a memory face from this buffer in place, so the buffer has to live until
        // FT_Done_Face.
        std::vector<unsigned char> data(size_t(filesize), 0);
        if (stream->Read(data.data(), filesize) != filesize)
        {
            System::Print("Error: Failed to load font.");
            return false;
        }
        FT_Face handle = nullptr;
        if (FT_New_Memory_Face(freetype.library, data.data(), FT_Long(filesize), 0, &handle) != 0)
        {
            System::Print("Error: Failed to load font.");
            return false;
        }
        // LoadCharacter takes the face from this member and returns null without it.
        face = handle;
        loading = true;
        // Sizes outside what FreeType can scale are refused like any other
        // size it rejects.
        if (size <= 0 || size > 4096 || FT_Set_Char_Size(handle, 0, FT_F26Dot6(size) * 64, 0, 96) != 0)
        {
            System::Print("Error: Error setting font size.");
            FT_Done_Face(handle);
            face = nullptr;
            return false;
        }
        // Bytes above 127 turn negative through the signed cast, for example 0xE9 becomes -23, and
        // LoadCharacter refuses them. Its result is ignored, so a character the face lacks is left
        // out without failing the font.
        for (char c : characterset) LoadCharacter(int(static_cast<signed char>(c)), 0);
        vertical = (handle->face_flags & 0x20) != 0;
        if (!BuildAtlas())
        {
            System::Print("Error: Failed to load font.");
            FT_Done_Face(handle);
            face = nullptr;
            // The characters are already in the map at this point, so they are dropped along with
            // any atlas.
            Reset();
            return false;
        }
        FT_Done_Face(handle);
        face = nullptr;
        loading = false;
        return true;
    }

    // Renders one character with the open face and stores its record under its code. It works only
    // while LoadFreeType runs. The map owns the returned record, and the record gets its atlas
    // position only when BuildAtlas runs.
    Character* Font::LoadCharacter(int code, int)
    {
        FT_Face handle = static_cast<FT_Face>(face);
        if (handle == nullptr || code < 0) return nullptr;
        const FT_Int32 loadflags = style == LCD ? FT_LOAD_TARGET_LCD : 0;
        const FT_UInt index = FT_Get_Char_Index(handle, FT_ULong(code));
        // Index 0 is FreeType's answer for a character the face does not have; loading it would
        // give the placeholder glyph.
        if (index == 0) return nullptr;
        if (FT_Load_Glyph(handle, index, loadflags) != 0) return nullptr;
        FT_GlyphSlot slot = handle->glyph;
        // Fonts can carry ready-made bitmaps, and those need no rendering.
        if (slot->format != FT_GLYPH_FORMAT_BITMAP)
        {
            const FT_Render_Mode mode = style == Pixel ? FT_RENDER_MODE_MONO
                                        : style == LCD ? FT_RENDER_MODE_LCD
                                                       : FT_RENDER_MODE_NORMAL;
            if (FT_Render_Glyph(slot, mode) != 0) return nullptr;
        }
        const FT_Bitmap& bitmap = slot->bitmap;
        const int bytes = style == LCD ? 3 : 1;
        // An LCD bitmap is three times as wide, with one column per colour stripe: 30 columns make
        // 10 pixels.
        const int width = style == LCD ? int(bitmap.width) / 3 : int(bitmap.width);
        const int rows = int(bitmap.rows);
        const int pitch = bitmap.pitch;
        // Bitmaps flowing upward (negative pitch) are not what the renderer
        // makes; rather than read outside them, such a glyph is left out.
        if (pitch < 0 || (rows > 0 && bitmap.buffer == nullptr)) return nullptr;
        // Code 77 is the capital M in ASCII. Its rows become the font height, from which DrawText
        // places the baseline. A set without M leaves the height unchanged.
        if (code == 77) height = rows;

        Character* glyph = new Character();
        glyph->code = code;
        // FreeType metrics count in 64ths of a pixel, and the fraction is cut off: 850 / 64 gives
        // 13.
        glyph->bearingx = int(slot->metrics.horiBearingX / 64);
        glyph->bearingy = int(slot->metrics.horiBearingY / 64);
        glyph->width = width;
        glyph->height = rows;
        glyph->advance = int(double(slot->metrics.horiAdvance) / 64.0);
        glyph->bitmap.assign(size_t(width) * size_t(rows) * size_t(bytes), 0);
        for (int y = 0; y < rows; ++y)
        {
            // Rows are stepped by pitch, not by width, since FreeType may pad them.
            const unsigned char* row = bitmap.buffer + size_t(y) * size_t(pitch);
            for (int x = 0; x < width; ++x)
            {
                const size_t at = size_t(y) * size_t(width) + size_t(x);
                // One-bit rows hold eight pixels to a byte, highest bit first: x = 10 tests byte 1
                // with 0x80 >> 2 = 0x20. LCD coverage is stored inverted, so full coverage 255
                // becomes 0 and an empty pixel becomes 255.
                if (style == Pixel)
                    glyph->bitmap[at] = (row[x / 8] & (0x80 >> (x % 8))) != 0 ? 255 : 0;
                else if (style == LCD)
                    for (int k = 0; k < 3; ++k) glyph->bitmap[at * 3 + size_t(k)] = 255 - row[3 * x + k];
                else
                    glyph->bitmap[at] = row[x];
            }
        }
        auto found = glyphs.find(code);
        if (found != glyphs.end())
        {
            // A repeated character replaces its record, which makes pointers to the earlier one
            // invalid.
            delete found->second;
            found->second = glyph;
        }
        else
        {
            glyphs[code] = glyph;
        }
        return glyph;
    }

    // Packs the glyphs into rows, in order of their codes, on a square that doubles until they all
    // fit, then paints and uploads it. An atlas already present is released only once the packing
    // has succeeded.
    bool Font::BuildAtlas()
    {
        int side = 128;
        bool placed = false;
        while (!placed)
        {
            // Each larger side starts over, because positions and texture coordinates from the
            // smaller one no longer hold.
            cursorx = cursory = rowbottom = 0;
            placed = true;
            for (auto& entry : glyphs)
            {
                Character* glyph = entry.second;
                // At side 128, a glyph 10 wide at cursorx 120 would end at 130, so it starts a new
                // row. If the row so far reaches down to 15, the new one begins at 16.
                if (cursorx + glyph->width > side)
                {
                    cursorx = 0;
                    cursory = rowbottom + 1;
                    rowbottom = cursory;
                }
                // The width test also catches a glyph too wide for an empty row, which wrapping
                // cannot help.
                if (cursory + glyph->height > side || glyph->width > side)
                {
                    placed = false;
                    break;
                }
                glyph->atlasx = cursorx;
                glyph->atlasy = cursory;
                // Coordinates are fractions of the side: a 10 by 12 glyph at (32, 16) on side 128
                // runs from (0.25, 0.125) to (0.328125, 0.21875).
                const float s = float(side);
                glyph->texcoords = Vec4(float(cursorx) / s, float(cursory) / s, float(cursorx + glyph->width) / s,
                                        float(cursory + glyph->height) / s);
                rowbottom = std::max(rowbottom, cursory + glyph->height);
                // The extra pixel keeps neighbours apart, so smooth filtering at a glyph's edge
                // does not pick up the next one.
                cursorx += glyph->width + 1;
            }
            if (placed) break;
            side *= 2;
            // A set too large for any texture the GPU takes cannot be drawn.
            if (side > MaxAtlasSide) return false;
        }

        if (atlas != nullptr) atlas->Release();
        atlas = Texture::Create(side, side, Texture::RGBA, 0, 1, 0);
        Debug::Assert(atlas != nullptr);
        atlas->SetFilter(style == Smooth ? Texture::Smooth : Texture::Pixel);

        // Starts at zero, which leaves the space between glyphs transparent.
        std::vector<unsigned char> image(size_t(side) * size_t(side) * 4, 0);
        for (auto& entry : glyphs)
        {
            const Character* glyph = entry.second;
            for (int y = 0; y < glyph->height; ++y)
            {
                for (int x = 0; x < glyph->width; ++x)
                {
                    const size_t source = size_t(y) * size_t(glyph->width) + size_t(x);
                    // Four bytes per texel: atlas pixel (3, 2) on side 128 starts at byte (3 + 2 *
                    // 128) * 4 = 1036.
                    unsigned char* texel =
                        &image[(size_t(glyph->atlasx + x) + size_t(glyph->atlasy + y) * size_t(side)) * 4];
                    // LCD glyphs need a separate value per colour channel, so their coverage sits
                    // in RGB and alpha is opaque. The other styles are white with the coverage in
                    // alpha.
                    if (style == LCD)
                    {
                        for (int k = 0; k < 3; ++k) texel[k] = glyph->bitmap[source * 3 + size_t(k)];
                        texel[3] = 255;
                    }
                    else
                    {
                        texel[0] = texel[1] = texel[2] = 255;
                        texel[3] = glyph->bitmap[source];
                    }
                }
            }
        }
        atlas->SetPixels(image.data(), 0, 0, 0);
        return true;
    }

    // Draws the text glyph by glyph, with positions relative to the x and y handed to BeginText.
    // Characters without a record are skipped and take no room. The early return comes before
    // BeginText, so that call is always matched by EndText.
    void Font::DrawText(const std::string& text, float x, float y, float spacing)
    {
        GraphicsDriver* graphics = dynamic_cast<GraphicsDriver*>(driver);
        if (graphics == nullptr || atlas == nullptr) return;
        // Zero is the default argument and means normal spacing; as a factor it would stack all
        // glyphs on one spot.
        if (spacing == 0) spacing = 1;
        atlas->Bind(0);
        graphics->BeginText(x, y, style == LCD ? 1 : 0);
        float pen = 0;
        for (char c : text)
        {
            auto found = glyphs.find(int(static_cast<signed char>(c)));
            if (found == glyphs.end()) continue;
            const Character* glyph = found->second;
            // The bearing is the glyph's top above the baseline, which lies height below the given
            // y. With height 12, a glyph of bearing 12 starts at 0 and one of bearing 8 at 4.
            graphics->DrawGlyph(float(glyph->bearingx) + pen, float(height - glyph->bearingy), float(glyph->width),
                                float(glyph->height), glyph->texcoords);
            pen += float(glyph->advance) * spacing;
        }
        graphics->EndText();
    }

    // Adds up the same whole-pixel advances DrawText uses, so the result matches its pen movement
    // at spacing 1; other spacings are not accounted for.
    int Font::GetTextWidth(const std::string& text)
    {
        int width = 0;
        for (char c : text)
        {
            auto found = glyphs.find(int(static_cast<signed char>(c)));
            if (found != glyphs.end()) width += found->second->advance;
        }
        return width;
    }

    // The row count of the capital M, not a line distance: descenders reach below it.
    int Font::GetHeight()
    {
        return height;
    }

    Texture* Font::GetTexture()
    {
        return atlas;
    }

    // The record still belongs to the font and is gone after Reset or Reload. Null for a code that
    // has no record.
    const Character* Font::GetCharacter(int code) const
    {
        auto found = glyphs.find(code);
        return found != glyphs.end() ? found->second : nullptr;
    }

    Asset* Font::Copy()
    {
        Font* copy = new Font();
        copy->driver = driver;
        copy->height = height;
        copy->loading = loading;
        copy->cursorx = cursorx;
        copy->cursory = cursory;
        copy->rowbottom = rowbottom;
        copy->style = style;
        copy->size = size;
        copy->vertical = vertical;
        if (atlas != nullptr) copy->atlas = dynamic_cast<Texture*>(atlas->Copy());
        // Records are duplicated, not shared, because each font's Reset deletes the ones in its
        // own map.
        for (const auto& entry : glyphs) copy->glyphs[entry.first] = entry.second->Copy();
        return copy;
    }

    // Size, style and character set stay, so that Reload can build the same font again. Clearing
    // the pointer and the map makes a second call harmless, and DrawText draws nothing while the
    // atlas is null.
    void Font::Reset()
    {
        loading = false;
        if (atlas != nullptr) atlas->Release();
        atlas = nullptr;
        for (auto& entry : glyphs) delete entry.second;
        glyphs.clear();
    }
}
