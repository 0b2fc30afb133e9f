/*
 * Loads a font file through FreeType into a cairo scaled font, and measures and breaks text with
 * it. Text first passes through ValidUtf8, is split at line ends and only then reaches Measure,
 * which relies on valid input without NULs. Create is the only way to get a font; the FreeType
 * handles belong to cairo's font face and go when cairo drops its last reference to it.
 */
#include "platform/cairofont.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <cairo/cairo-ft.h>
#include <cairo/cairo.h>

namespace Orvane
{
    namespace
    {
        constexpr int MaxPixelSize = 4096;

        // Writes one code point as one to four bytes: the first holds the length mark and the top
        // bits, each later one six bits. 0xE9 becomes 0xC3 0xA9. The code is not checked here, so
        // callers must pass nothing above 0x10FFFF and no surrogate.
        void AppendUtf8(std::string& out, uint32_t code)
        {
            if (code < 0x80)
            {
                out += char(code);
            }
            else if (code < 0x800)
            {
                out += char(0xC0 | (code >> 6));
                out += char(0x80 | (code & 0x3F));
            }
            else if (code < 0x10000)
            {
                out += char(0xE0 | (code >> 12));
                out += char(0x80 | ((code >> 6) & 0x3F));
                out += char(0x80 | (code & 0x3F));
            }
            else
            {
                out += char(0xF0 | (code >> 18));
                out += char(0x80 | ((code >> 12) & 0x3F));
                out += char(0x80 | ((code >> 6) & 0x3F));
                out += char(0x80 | (code & 0x3F));
            }
        }

        // Length of the valid UTF-8 sequence at text[i], 0 when there is none.
        size_t SequenceLength(const std::string& text, size_t i)
        {
            const unsigned char lead = static_cast<unsigned char>(text[i]);
            if (lead < 0x80) return 1;
            size_t length = 0;
            uint32_t code = 0;
            // The smallest code that needs this many bytes; anything below it is an overlong form,
            // such as 0xC0 0x80 for zero.
            uint32_t minimum = 0;
            if ((lead & 0xE0) == 0xC0)
            {
                length = 2;
                code = lead & 0x1F;
                minimum = 0x80;
            }
            else if ((lead & 0xF0) == 0xE0)
            {
                length = 3;
                code = lead & 0x0F;
                minimum = 0x800;
            }
            else if ((lead & 0xF8) == 0xF0)
            {
                length = 4;
                code = lead & 0x07;
                minimum = 0x10000;
            }
            else
            {
                // A continuation byte without a lead, or a lead of 0xF8 and above.
                return 0;
            }
            // Catches a sequence cut off by the end of the text. The subtraction cannot wrap as
            // long as i lies inside the text, which the loop in ValidUtf8 ensures.
            if (text.size() - i < length) return 0;
            for (size_t k = 1; k < length; ++k)
            {
                const unsigned char next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80) return 0;
                code = code << 6 | (next & 0x3F);
            }
            // Surrogates are refused although their bytes are well formed: 0xED 0xA0 0x80 decodes
            // to 0xD800.
            if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
            return length;
        }

        // Gives at least one line, even for empty text, and "a\n" gives "a" and an empty line.
        // Every "\r" is dropped, so "\r\n" ends a line just as "\n" does. Going byte by byte
        // cannot split a character, since UTF-8 uses bytes below 0x80 for ASCII alone.
        std::vector<std::string> SplitLines(const std::string& text)
        {
            std::vector<std::string> lines(1);
            for (char c : text)
            {
                if (c == '\n')
                    lines.emplace_back();
                else if (c != '\r')
                    lines.back() += c;
            }
            return lines;
        }
    }

    namespace
    {
        // FreeType's handles for one face, released when cairo lets go of the
        // font face made on them (which may be after the CairoFont is gone).
        struct FaceFile
        {
            FT_Library library = nullptr;
            FT_Face face = nullptr;

            ~FaceFile()
            {
                // The face goes first: FT_Done_FreeType also destroys the faces of its library,
                // and the face handle would be dead afterwards.
                if (face != nullptr) FT_Done_Face(face);
                if (library != nullptr) FT_Done_FreeType(library);
            }
        };

        // Cairo tells user data apart by the address of the key, so its contents do not matter.
        const cairo_user_data_key_t FaceFileKey {};

        void ReleaseFaceFile(void* data) { delete static_cast<FaceFile*>(data); }

        // A font face on the file, owning its FreeType handles; null when the
        // file is no font.
        cairo_font_face_t* OpenFace(const std::string& path)
        {
            std::unique_ptr<FaceFile> file(new FaceFile());
            if (FT_Init_FreeType(&file->library) != 0) return nullptr;
            if (FT_New_Face(file->library, path.c_str(), 0, &file->face) != 0)
            {
                // Keeps the destructor from releasing a face that was never opened.
                file->face = nullptr;
                return nullptr;
            }
            cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(file->face, 0);
            if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS)
            {
                cairo_font_face_destroy(face);
                return nullptr;
            }
            if (cairo_font_face_set_user_data(face, &FaceFileKey, file.get(), ReleaseFaceFile) != CAIRO_STATUS_SUCCESS)
            {
                cairo_font_face_destroy(face);
                return nullptr;
            }
            // From here cairo owns the handles through the user data. Letting go any earlier would
            // leak them on a failure; not letting go would free them twice.
            file.release();
            return face;
        }
    }

    std::unique_ptr<CairoFont> CairoFont::Create(const std::string& path, int pixelsize)
    {
        if (path.empty() || pixelsize < 1 || pixelsize > MaxPixelSize) return nullptr;
        cairo_font_face_t* face = OpenFace(path);
        if (face == nullptr) return nullptr;
        cairo_matrix_t matrix;
        cairo_matrix_t identity;
        // The font matrix scales the em square to pixelsize, and the identity makes one user unit
        // one pixel.
        cairo_matrix_init_scale(&matrix, pixelsize, pixelsize);
        cairo_matrix_init_identity(&identity);
        cairo_font_options_t* options = cairo_font_options_create();
        // Whole-pixel advances, so measured widths are what is drawn.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
        cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &matrix, &identity, options);
        cairo_font_options_destroy(options);
        // The scaled font holds its own reference to the face, so this one can go whether or not
        // creation succeeded.
        cairo_font_face_destroy(face);
        if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS)
        {
            cairo_scaled_font_destroy(scaled);
            return nullptr;
        }
        std::unique_ptr<CairoFont> font(new CairoFont());
        font->font = scaled;
        font->pixelsize = pixelsize;
        cairo_font_extents_t extents {};
        cairo_scaled_font_extents(scaled, &extents);
        font->ascent = int(std::ceil(extents.ascent));
        font->descent = int(std::ceil(extents.descent));
        // What the line height leaves after the rounded ascent and descent. With 14.3, 3.6 and a
        // height of 20.2 that is 20 - 15 - 4 = 1; a height of 18.4 would give -1 and is held at 0.
        font->leading = std::max(0, int(std::lround(extents.height)) - font->ascent - font->descent);
        return font;
    }

    CairoFont::~CairoFont()
    {
        if (font != nullptr) cairo_scaled_font_destroy(font);
    }

    int CairoFont::Measure(const std::string& utf8) const
    {
        if (utf8.empty()) return 0;
        cairo_text_extents_t extents {};
        cairo_scaled_font_text_extents(font, utf8.c_str(), &extents);
        // The advance, not the inked width, so blanks at the end count too.
        return int(std::ceil(extents.x_advance));
    }

    int CairoFont::GetTextWidth(const std::string& text) const
    {
        int widest = 0;
        for (const std::string& line : SplitLines(ValidUtf8(text))) widest = std::max(widest, Measure(line));
        return widest;
    }

    std::vector<CairoFont::Line> CairoFont::Layout(const std::string& text, int width, bool wrap) const
    {
        std::vector<Line> result;
        for (const std::string& paragraph : SplitLines(ValidUtf8(text)))
        {
            if (!wrap)
            {
                // An empty paragraph also yields a line, which keeps blank lines in the drawn
                // text.
                result.push_back({paragraph, Measure(paragraph)});
                continue;
            }
            // Greedy breaking at blanks: a blank that ends a line is dropped.
            Line line;
            size_t start = 0;
            // The test includes the end so that an empty paragraph, or the empty word after a
            // trailing blank, gets its pass; the next start is then past the end and the loop
            // stops.
            while (start <= paragraph.size())
            {
                size_t end = paragraph.find(' ', start);
                if (end == std::string::npos) end = paragraph.size();
                const std::string word = paragraph.substr(start, end - start);
                const std::string joined = line.text.empty() ? word : line.text + " " + word;
                const int joinedwidth = Measure(joined);
                // With a width of 50, words of 20 and blanks of 5, "aa bb" measures 45 and stays;
                // adding "cc" makes 70, so "aa bb" is stored and "cc" begins the next line. An
                // empty line takes any word, however wide.
                if (!line.text.empty() && joinedwidth > width)
                {
                    result.push_back(line);
                    line = {word, Measure(word)};
                }
                else
                {
                    line = {joined, joinedwidth};
                }
                start = end + 1;
            }
            result.push_back(line);
        }
        return result;
    }

    std::string CairoFont::ValidUtf8(const std::string& text)
    {
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size();)
        {
            if (text[i] == '\0')
            {
                // cairo reads C strings: a NUL would cut the text short.
                ++i;
                continue;
            }
            const size_t length = SequenceLength(text, i);
            if (length == 0)
            {
                // Latin-1 values equal the first 256 code points, so a lone 0xE9 comes out as two
                // bytes. Only this byte is consumed; the next one is tested afresh.
                AppendUtf8(out, static_cast<unsigned char>(text[i]));
                ++i;
                continue;
            }
            out.append(text, i, length);
            i += length;
        }
        return out;
    }

    std::string CairoFont::WideToUtf8(const std::wstring& text)
    {
        std::string out;
        out.reserve(text.size());
        for (wchar_t c : text)
        {
            // Each wchar_t is taken as a whole code point, so surrogate halves are replaced one by
            // one. The unsigned cast makes a negative value large, and it is replaced as well.
            uint32_t code = uint32_t(c);
            if (code == 0) continue;
            if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
            AppendUtf8(out, code);
        }
        return out;
    }
}
