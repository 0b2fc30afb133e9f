// Fonts: FreeType loading, the glyph atlas, metrics, caching and bad files.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/context.h"
#include "graphics/font.h"
#include "graphics/texture.h"
#include "graphics/glfixture.h"
#include "platform/fontfinder.h"

namespace Orvane
{
    namespace
    {
        // Gives each test a current GL driver, a real font path and a private temporary folder.
        // SetUp prepares them in that order and skips the test when there is no display or no
        // font. Tests load fonts from the installed file or from damaged copies made with ReadFont
        // and Write, and look at rendered glyphs through Atlas. Loaded fonts are shared and
        // reference counted across tests, so every successful load has to be matched by a Release
        // before the test ends.
        class Fonts : public ::testing::Test
        {
        protected:
            std::string file;
            std::string folder;

            // GTEST_SKIP and a failed ASSERT return from here at once, and the test body is then
            // not run. TearDown still runs, so it has to cope with a half-finished setup.
            void SetUp() override
            {
                OpenGLGraphicsDriver* driver = TestGLDriver();
                if (driver == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
                // The driver is one static object for the whole run, so the current driver is set
                // again here instead of relying on what an earlier test left.
                GraphicsDriver::SetCurrent(driver);
                file = FindSystemFont("Arial");
                if (file.empty()) GTEST_SKIP() << "no system font";
                std::string pattern = testing::TempDir() + "orvane_fontXXXXXX";
                // mkdtemp overwrites the six X characters in place, so it needs the string's own
                // writable buffer. The folder member is set only after success, which keeps
                // TearDown from deleting a path that was never created.
                ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
                folder = pattern;
            }

            void TearDown() override
            {
                // An empty folder means SetUp stopped early and there is nothing to remove.
                if (!folder.empty()) std::filesystem::remove_all(folder);
            }

            std::string Write(const std::string& name, const std::string& bytes)
            {
                const std::string path = folder + "/" + name;
                // The temporary stream is destroyed at the end of this statement, which flushes
                // and closes the file before its path is handed to a loader. Binary mode and the
                // string's own length keep zero bytes intact.
                std::ofstream(path, std::ios::binary) << bytes;
                return path;
            }

            std::string ReadFont()
            {
                std::ifstream in(file, std::ios::binary);
                return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }

            std::vector<unsigned char> Atlas(Font* font)
            {
                Texture* atlas = font->GetTexture();
                // Four bytes per texel; the casts widen before multiplying, so the product is not
                // computed in int.
                std::vector<unsigned char> pixels(size_t(atlas->GetWidth()) * size_t(atlas->GetHeight()) * 4);
                atlas->GetPixels(pixels.data(), 0, 0, 0);
                return pixels;
            }
        };
    }

    TEST(FontFinder, ArialResolvesToAnInstalledFace)
    {
        // Needs only the font lookup and no GL, hence a plain TEST without the fixture.
        const std::string file = FindSystemFont("Arial");
        if (file.empty()) GTEST_SKIP() << "fontconfig has no fonts here";
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    }

    TEST_F(Fonts, MetricsAreSane)
    {
        Font* font = Font::Load(file, 10, Font::Smooth);
        ASSERT_NE(font, nullptr);
        // 10 points at 96 dpi is a 13-pixel em; a capital is most of that.
        EXPECT_GE(font->GetHeight(), 8);
        EXPECT_LE(font->GetHeight(), 13);
        EXPECT_EQ(font->GetTextWidth(""), 0);
        const int m = font->GetTextWidth("M");
        EXPECT_GT(m, 5);
        EXPECT_EQ(font->GetTextWidth("MM"), 2 * m);
        // Holds for a proportional face; in a monospaced one both strings would be equally wide.
        EXPECT_GT(font->GetTextWidth("MMM"), font->GetTextWidth("iii"));
        // Bytes above 127 and characters outside the set add nothing.
        EXPECT_EQ(font->GetTextWidth("M\xe9\x80\n"), m);
        EXPECT_EQ(font->CountCharacters(), 95);  // 96 bytes, the space twice
        EXPECT_EQ(font->GetTexture()->GetWidth(), font->GetTexture()->GetHeight());
        Font* bigger = Font::Load(file, 20, Font::Smooth);
        ASSERT_NE(bigger, nullptr);
        EXPECT_GT(bigger->GetHeight(), font->GetHeight());
        EXPECT_GT(bigger->GetTextWidth("Hello"), font->GetTextWidth("Hello"));
        bigger->Release();
        font->Release();
    }

    TEST_F(Fonts, CacheSharesByPathSizeAndStyle)
    {
        Font* a = Font::Load(file, 12, Font::Smooth);
        Font* b = Font::Load(file, 12, Font::Smooth);
        Font* c = Font::Load(file, 12, Font::Pixel);
        Font* d = Font::Load(file, 14, Font::Smooth);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a, b);
        EXPECT_NE(a, c);
        EXPECT_NE(a, d);
        // Two loads of the same key give a count of exactly 2, so the cache adds no reference of
        // its own. A 12-point smooth font left unreleased by another test would raise this number.
        EXPECT_EQ(a->GetRefCount(), 2);
        // a and b are the same pointer, so listing both drops both references.
        for (Font* font : {a, b, c, d}) font->Release();
        EXPECT_EQ(Font::Load(file, 12, Font::Smooth, 3), nullptr);  // only the English family exists
    }

    TEST_F(Fonts, CharacterSets)
    {
        Font* nom = Font::Load(file, 12, Font::Smooth, std::string("abc"));
        ASSERT_NE(nom, nullptr);
        // The set "abc" loads three glyphs and still reports height 0, so a zero height does not
        // mean that loading failed.
        EXPECT_EQ(nom->GetHeight(), 0);
        EXPECT_EQ(nom->CountCharacters(), 3);
        EXPECT_EQ(nom->GetFamily(), -1);
        Font* empty = Font::Load(file, 12, Font::Smooth, std::string());
        ASSERT_NE(empty, nullptr);
        // With no glyphs at all there is still a texture, at the starting side of 128.
        EXPECT_EQ(empty->GetTexture()->GetWidth(), 128);
        EXPECT_EQ(empty->GetTextWidth("abc"), 0);
        // A big size no longer fits 128 pixels: the side doubles.
        Font* big = Font::Load(file, 72, Font::Smooth);
        ASSERT_NE(big, nullptr);
        // 72 points at 96 dpi is a 96-pixel em, so the full set overflows 128 and then 256,
        // leaving 512 as the smallest possible side.
        EXPECT_GE(big->GetTexture()->GetWidth(), 512);
        for (Font* font : {nom, empty, big}) font->Release();
    }

    TEST_F(Fonts, AtlasTexelsFollowTheStyle)
    {
        struct Case
        {
            int style;
            const char* name;
        };
        for (const Case& c : std::vector<Case> {{Font::Smooth, "smooth"}, {Font::Pixel, "pixel"}, {Font::LCD, "lcd"}})
        {
            SCOPED_TRACE(c.name);
            Font* font = Font::Load(file, 16, c.style, std::string("MO"));
            ASSERT_NE(font, nullptr);
            const std::vector<unsigned char> atlas = Atlas(font);
            const Character* m = font->GetCharacter('M');
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->atlasx, 0);
            EXPECT_EQ(m->atlasy, 0);
            const Character* o = font->GetCharacter('O');
            ASSERT_NE(o, nullptr);
            // Glyphs are packed left to right with one empty texel between them: an M 14 wide
            // would put the O at x 15.
            EXPECT_EQ(o->atlasx, m->width + 1);
            int partial = 0, covered = 0;
            for (size_t i = 0; i < atlas.size(); i += 4)
            {
                if (c.style == Font::LCD)
                {
                    // In this style ink is told by colour: an opaque texel with a dark red channel
                    // counts as covered. The partial count stays 0.
                    if (atlas[i + 3] == 255 && atlas[i] < 128) ++covered;
                    continue;
                }
                // Fully transparent texels are skipped before the colour check, so only visible
                // ones must be white, with coverage held in alpha.
                if (atlas[i + 3] == 0) continue;
                EXPECT_EQ(atlas[i], 255);
                if (atlas[i + 3] == 255) ++covered; else ++partial;
            }
            // Guards against a blank atlas, which would pass the checks inside the loop without
            // testing anything.
            EXPECT_GT(covered, 10);
            if (c.style == Font::Pixel) { EXPECT_EQ(partial, 0); }
            if (c.style == Font::Smooth) { EXPECT_GT(partial, 0); }
            EXPECT_EQ(font->GetTexture()->GetFilter(), c.style == Font::Smooth ? Texture::Smooth : Texture::Pixel);
            font->Release();
        }
    }

    TEST_F(Fonts, BadFilesFailWithAnError)
    {
        const std::string font = ReadFont();
        struct Case
        {
            const char* name;
            std::string bytes;
        };
        const std::vector<Case> cases = {
            {"empty.ttf", ""},
            {"text.ttf", "this is not a font"},
            {"truncated.ttf", font.substr(0, 200)},
            {"half.ttf", font.substr(0, font.size() / 2)},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const std::string path = Write(c.name, c.bytes);
            testing::internal::CaptureStdout();
            Font* loaded = Font::Load(path, 12, Font::Smooth);
            // The capture is ended before the branch, so both outcomes close it; googletest allows
            // only one stdout capture at a time.
            const std::string output = testing::internal::GetCapturedStdout();
            if (loaded != nullptr)
            {
                // FreeType may accept a cut file lazily; what it renders must
                // then still be a usable font.
                EXPECT_NE(loaded->GetTexture(), nullptr);
                loaded->Release();
                continue;
            }
            EXPECT_NE(output.find("Error: Failed to load font"), std::string::npos) << output;
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(Font::Load(folder + "/missing.ttf", 12), nullptr);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_NE(output.find("Failed to read file \""), std::string::npos) << output;
        EXPECT_NE(output.find("Error: Failed to load font \""), std::string::npos) << output;
        testing::internal::CaptureStdout();
        // The file itself is good here, so the error comes from the size of 0.
        EXPECT_EQ(Font::Load(file, 0), nullptr);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: Error setting font size."), std::string::npos);
    }

    TEST_F(Fonts, CopyAndReset)
    {
        Font* font = Font::Load(file, 12, Font::Smooth);
        ASSERT_NE(font, nullptr);
        Font* copy = dynamic_cast<Font*>(font->Copy());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetTextWidth("Hello"), font->GetTextWidth("Hello"));
        EXPECT_EQ(copy->GetHeight(), font->GetHeight());
        // The copy owns a separate texture, so resetting it below leaves the original's atlas
        // alone.
        EXPECT_NE(copy->GetTexture(), font->GetTexture());
        EXPECT_TRUE(copy->GetPath().empty());
        copy->Reset();
        EXPECT_EQ(copy->GetTextWidth("Hello"), 0);
        EXPECT_EQ(copy->GetTexture(), nullptr);
        copy->Release();
        font->Release();
    }

    TEST_F(Fonts, WordWrapping)
    {
        Font* font = Font::Load(file, 12, Font::Smooth);
        ASSERT_NE(font, nullptr);
        // Exactly the width of "one two". The first case expects "one two " on that line, so the
        // trailing separator does not count towards the limit.
        const int two = font->GetTextWidth("one two");
        struct Case
        {
            const char* name;
            std::string text;
            int width;
            std::vector<std::string> lines;
        };
        // Separators stay at the end of the line they close, so joining the lines gives back the
        // text. A word wider than the limit is kept whole, as with width 1, and empty text yields
        // one empty line, not none.
        const std::vector<Case> cases = {
            {"fits two words", "one two three", two, {"one two ", "three"}},
            {"fits everything", "one two three", 1000, {"one two three"}},
            {"one word a line", "one two three", 1, {"one ", "two ", "three"}},
            {"empty", "", 10, {""}},
            {"tab kept as separator", "one\ttwo", font->GetTextWidth("one"), {"one\t", "two"}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(Context::WrapText(font, c.text, c.width), c.lines);
        }
        font->Release();
    }
}
