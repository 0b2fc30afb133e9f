#pragma once

#include <map>
#include <string>

#include "core/asset.h"
#include "graphics/fontcharacter.h"

namespace Orvane
{
    class Stream;
    class Texture;

    // A TrueType (or any FreeType-readable) face rendered once at load: every
    // character of its set becomes a glyph record, and all glyph bitmaps are
    // packed into one square RGBA atlas. Nothing of FreeType outlives the load.
    class Font : public Asset
    {
    public:
        // Styles.
        static constexpr int Pixel = 0;
        static constexpr int Smooth = 1;
        static constexpr int LCD = 2;
        // Families.
        static constexpr int English = 0;

        static const std::string DefaultCharacterSet;

        Font();
        ~Font() override;

        static Font* Load(const std::string& path, int size, int style = Smooth, int family = English, int flags = 0,
                          uint64_t fileid = 0);
        static Font* Load(const std::string& path, int size, int style, const std::string& characters, int flags = 0);
        static Font* Load(Stream* stream, int size, int style = Smooth, int family = English, int flags = 0);

        std::string GetClassName() override;
        bool Reload(int flags) override;
        void Reset() override;
        Asset* Copy() override;

        virtual Character* LoadCharacter(int code, int unused = 0);
        virtual bool BuildAtlas();
        virtual void DrawText(const std::string& text, float x, float y, float spacing = 0);
        virtual int GetTextWidth(const std::string& text);
        virtual int GetHeight();
        // The atlas, without a new reference.
        virtual Texture* GetTexture();
        virtual bool LoadFreeType(Stream* stream, int flags);

        const Character* GetCharacter(int code) const;
        int CountCharacters() const { return int(glyphs.size()); }
        int GetStyle() const { return style; }
        int GetSize() const { return size; }
        int GetFamily() const { return family; }
        bool IsVertical() const { return vertical; }

    private:
        static Font* LoadKeyed(const std::string& path, int size, int style, int family, const std::string& characters,
                               bool ownset, int flags, uint64_t fileid);

        Texture* atlas = nullptr;
        // Valid only while LoadFreeType runs.
        void* face = nullptr;
        int height = 0;
        bool loading = false;
        int cursorx = 0;
        int cursory = 0;
        int rowbottom = 0;
        std::map<int, Character*> glyphs;
        int style = Pixel;
        int size = 0;
        bool vertical = false;
        int family = -1;
        std::string characterset = DefaultCharacterSet;
    };
}
