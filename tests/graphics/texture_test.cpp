/*
 * Checks how textures are sized, read from files, streamed level by level and unloaded, on
 * MemoryTexture objects that need no device. Most tests write a file with TexWriter into a
 * temporary folder, load it through Reload, and then look at the uploads, the freed levels and the
 * captured messages. In the streaming tests nextstreamlevel is the thread to follow: it is the
 * level to read next, counts down from the coarsest towards 0, and is -1 when nothing is left.
 * Detail and loading mode are static and shared between tests, so the fixture resets them before
 * and after each one.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/time.h"
#include "graphics/texture.h"
#include "graphics/graphicsdoubles.h"
#include "tools/texwriter.h"

using namespace Orvane;

namespace
{
    class TexFile : public testing::Test
    {
    protected:
        std::string folder;

        void SetUp() override
        {
            // mkdtemp writes the unique name over the six X characters in place, so it needs a
            // writable buffer, and the folder name can be taken from the string only after the
            // call.
            std::string pattern = testing::TempDir() + "orvane_texXXXXXX";
            ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
            folder = pattern;
            Texture::SetDetail(0);
            Texture::SetLoadingMode(Texture::Instant);
        }

        void TearDown() override
        {
            Texture::SetLoadingMode(Texture::Instant);
            Texture::SetDetail(0);
            std::filesystem::remove_all(folder);
        }

        std::string Write(const std::string& name, const TexWriter::File& file)
        {
            // The path is returned even if writing fails. Fatal assertions can't be used in a
            // function that returns a value, so the failure is only recorded and the test goes on.
            std::string path = folder + "/" + name;
            EXPECT_TRUE(TexWriter::Write(path, file));
            return path;
        }

        // A device-free texture read from the file.
        MemoryTexture* Read(const std::string& path, bool expectok = true)
        {
            // The caller must release the texture, also when the load is expected to fail. The
            // path has to be set before Reload, which reads from it.
            MemoryTexture* texture = new MemoryTexture();
            texture->path = path;
            EXPECT_EQ(texture->Reload(0), expectok) << path;
            return texture;
        }
    };
}

TEST(TextureSizes, FormatTableAndMipArithmetic)
{
    struct Case
    {
        int format, w, h, bytes;
    };
    // The DXT formats count whole 4×4 blocks: 5×5 in DXT1RGB takes 2×2 blocks of 8 bytes, 32 in
    // all, and a single DXT5n pixel still costs a full block of 16. The others are width × height
    // × bytes per pixel with no row padding, so 3×3 in RGB is 27. R32UI and the number 9 have no
    // size here and give 0.
    const std::vector<Case> cases = {
        {Texture::RGBA8, 1, 1, 4},      {Texture::DXT1, 2, 2, 8},      {Texture::DXT1RGB, 5, 5, 32},
        {Texture::DXT5, 4, 4, 16},      {Texture::DXT3, 8, 4, 32},     {Texture::DXT5n, 1, 1, 16},
        {Texture::RGBA16, 2, 2, 32},    {Texture::RGBA32, 1, 2, 32},   {Texture::RGB, 3, 3, 27},
        {Texture::BGR, 2, 1, 6},        {Texture::BGRA, 2, 1, 8},      {Texture::Depth, 2, 2, 16},
        {Texture::DepthCompare, 2, 2, 16}, {Texture::R11G11B10F, 1, 1, 4}, {Texture::Alpha, 3, 3, 9},
        {Texture::Intensity, 3, 1, 3},  {Texture::Intensity16, 3, 1, 6}, {Texture::Intensity32, 3, 1, 12},
        {Texture::EditableHeightmap, 2, 1, 8}, {Texture::RG, 2, 2, 8}, {Texture::R32UI, 4, 4, 0},
        {9, 4, 4, 0},
    };
    MemoryTexture& texture = *new MemoryTexture();
    for (const Case& c : cases)
    {
        SCOPED_TRACE("format " + std::to_string(c.format));
        EXPECT_EQ(texture.GetDataSize(c.w, c.h, 1, c.format), c.bytes);
    }
    // Sizes a hostile header could ask for never wrap.
    EXPECT_EQ(Texture::DataSize64(65536, 65536, 65536, Texture::RGBA32), int64_t(16) << 48);
    // The result is an int, and 65536 × 65536 × 4 is 2^34 bytes, which doesn't fit. The answer is
    // then 0, the same as for a format without a size.
    EXPECT_EQ(texture.GetDataSize(65536, 65536, 1, Texture::RGBA8), 0);

    // The longer side sets the level count: 256 halves down to 1 in 9 levels. Level 3 is 256/8 by
    // 64/8, so 32×8. Once the shorter side has reached 1 it stays there, as at level 7, and a
    // level far past the end also gives 1 instead of 0.
    ASSERT_TRUE(texture.Initialize(256, 64, Texture::RGBA8, Texture::Mipmaps, 1, 0));
    EXPECT_EQ(texture.CountMipmaps(), 9);
    EXPECT_EQ(texture.GetMipmapWidth(3), 32);
    EXPECT_EQ(texture.GetMipmapHeight(3), 8);
    EXPECT_EQ(texture.GetMipmapHeight(7), 1);
    EXPECT_EQ(texture.GetMipmapWidth(200), 1);
    EXPECT_EQ(texture.GetMipmapSize(8), 4);
    // 300 is no power of two: such a size is accepted with a single level and refused when mipmaps
    // are asked for.
    ASSERT_TRUE(texture.Initialize(300, 300, Texture::RGBA8, 0, 1, 0));
    EXPECT_EQ(texture.CountMipmaps(), 1);
    EXPECT_FALSE(texture.Initialize(300, 300, Texture::RGBA8, Texture::Mipmaps, 1, 0));
    texture.Release();
}

TEST_F(TexFile, EveryFormatLoadsItsLevels)
{
    const std::vector<int> formats = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    for (int format : formats)
    {
        SCOPED_TRACE("format " + std::to_string(format));
        // A level count of 0 asks for the full chain, here 8×4, 4×2, 2×1 and 1×1.
        TexWriter::File file = TexWriter::Make(format, 8, 4, 0);
        file.filter = Texture::Smooth;
        // Any value but 0 has to read as clamped, so 7 is used instead of 1.
        file.clamp[1] = 7;
        std::string path = Write("f" + std::to_string(format) + ".tex", file);
        PrintCapture capture;
        MemoryTexture* texture = Read(path);
        EXPECT_EQ(capture.Errors(), "");
        EXPECT_TRUE(capture.Contains("Loading texture \"" + path + "\"..."));
        EXPECT_EQ(texture->GetFormat(), format);
        EXPECT_EQ(texture->GetWidth(), 8);
        EXPECT_EQ(texture->GetHeight(), 4);
        EXPECT_EQ(texture->CountMipmaps(), 4);
        EXPECT_EQ(texture->GetFilter(), Texture::Smooth);
        EXPECT_FALSE(texture->GetClampMode(0));
        EXPECT_TRUE(texture->GetClampMode(1));
        // Coarsest level first; every level holds its own bytes.
        ASSERT_EQ(texture->uploads.size(), 4u);
        EXPECT_EQ(texture->uploads.front().first, 3);
        for (int level = 0; level < 4; ++level)
        {
            // The writer starts each level with 16 × level + face + 1, so level 2 of a plain
            // texture begins with 33. A level read from the wrong place in the file shows up as a
            // wrong first byte.
            EXPECT_EQ(texture->FirstByte(level), 16 * level + 1);
            EXPECT_EQ(int(texture->levels[{level, 0}].size()), file.levels[size_t(level)].datasize);
        }
        // With the last level read there is nothing left to stream, and the file is closed.
        EXPECT_EQ(texture->nextstreamlevel, -1);
        EXPECT_EQ(texture->stream, nullptr);
        texture->Release();
    }
}

TEST_F(TexFile, CubeMapFacesFollowEachOtherInTheirRecord)
{
    // A 4×4 image has three levels, each holding six faces one after the other. With the writer's
    // pattern, face 2 of level 1 must begin with 16 + 2 + 1 = 19, which tells a mixed-up face from
    // a mixed-up level.
    std::string path = Write("cube.tex", TexWriter::Make(Texture::RGBA8, 4, 4, 0, Texture::Cubemap));
    MemoryTexture* texture = Read(path);
    EXPECT_EQ(texture->GetTarget(), Texture::Cubemap);
    EXPECT_EQ(texture->CountFaces(), 6);
    for (int level = 0; level < 3; ++level)
        for (int face = 0; face < 6; ++face) EXPECT_EQ(texture->FirstByte(level, face), 16 * level + face + 1);
    texture->Release();
}

TEST_F(TexFile, TargetsOutsideTheTableReadAsTwoD)
{
    // An unknown target is no error: the load still succeeds, as Read expects by default, and only
    // the target falls back.
    for (int target : {0, 7, -3})
    {
        TexWriter::File file = TexWriter::Make(Texture::RGBA8, 2, 2);
        file.target = target;
        MemoryTexture* texture = Read(Write("t.tex", file));
        EXPECT_EQ(texture->GetTarget(), Texture::Texture2D) << target;
        texture->Release();
    }
}

TEST_F(TexFile, BadFilesGiveTheirMessageAndNoPixels)
{
    struct Case
    {
        std::string name;
        TexWriter::File file;
        std::string message;
    };
    std::vector<Case> cases;
    // Gives each case a fresh valid file to spoil, so that changes to one can't reach another.
    auto base = [] { return TexWriter::Make(Texture::RGBA8, 256, 256); };

    Case magic{"magic", base(), "Error: Texture file header not found."};
    magic.file.magic = std::string("TEX!", 4);
    cases.push_back(magic);
    Case version{"version", base(), "Error: Unsupported texture file version."};
    version.file.version = 2;
    cases.push_back(version);
    Case count{"count", TexWriter::Make(Texture::RGBA8, 256, 256, 2),
               "Error: Texture mipmap count (2) does not match calculated mipmap count (9)."};
    cases.push_back(count);
    // More than one level means mipmaps, and Initialize refuses those for a 300×300 image.
    Case npot{"npot", TexWriter::Make(Texture::RGBA8, 300, 300, 2), "Error: Failed to intialize texture."};
    cases.push_back(npot);
    Case lw{"levelwidth", base(),
            "Error: Texture mipmap width contained in file (255) does not match calculated mipmap width (256)."};
    lw.file.levels[0].width = 255;
    cases.push_back(lw);
    Case lh{"levelheight", base(),
            "Error: Texture mipmap height contained in file (3) does not match calculated mipmap height (256)."};
    lh.file.levels[0].height = 3;
    cases.push_back(lh);
    Case ls{"levelsize", base(),
            "Error: Texture mipmap data size contained in file (12) does not match calculated mipmap data size (262144)."};
    // The expected size of level 0 is 256 × 256 × 4 = 262144 bytes.
    ls.file.levels[0].datasize = 12;
    cases.push_back(ls);
    Case shortdata{"short", base(), "Error: Texture file is truncated."};
    // The file ends after 1064 bytes, far short of the 262144 that level 0 alone needs. The next
    // case stops at 30 bytes and must give the same message.
    shortdata.file.truncate = 52 + 12 + 1000;
    cases.push_back(shortdata);
    Case shortheader{"shortheader", base(), "Error: Texture file is truncated."};
    shortheader.file.truncate = 30;
    cases.push_back(shortheader);
    Case zero{"zero", base(), "Error: Texture size (0x256x1) is out of range."};
    zero.file.width = 0;
    cases.push_back(zero);
    Case negative{"negative", base(), "Error: Texture size (256x-5x1) is out of range."};
    negative.file.height = -5;
    cases.push_back(negative);
    Case huge{"huge", base(), "Error: Texture size (256x256x1000000) is out of range."};
    huge.file.depth = 1000000;
    cases.push_back(huge);
    Case wrap{"wrap", base(), "Error: Texture size (16384x16384x16384) is out of range."};
    // 16384 cubed is 2^42, whose low 32 bits are all zero. A size worked out in 32 bits would come
    // to 0 and look harmless, so the range check has to use wider numbers.
    wrap.file.width = wrap.file.height = wrap.file.depth = 16384;
    cases.push_back(wrap);
    Case format{"format", base(), "Error: Unsupported texture format (9)."};
    format.file.format = 9;
    cases.push_back(format);
    Case r32ui{"r32ui", base(), "Error: Unsupported texture format (25)."};
    r32ui.file.format = Texture::R32UI;
    cases.push_back(r32ui);
    Case cube{"cube", TexWriter::Make(Texture::RGBA8, 4, 2, 1, Texture::Cubemap),
              "Error: Cube map texture faces must be square."};
    cases.push_back(cube);
    Case manylevels{"manylevels", TexWriter::Make(Texture::RGBA8, 1, 1, 1),
                    "Error: Texture mipmap width contained in file (0) does not match calculated mipmap width (1)."};
    // The header claims 0x7fffffff levels for a 1×1 image. The load has to stop at a level whose
    // width reads as 0 instead of working through the whole count.
    manylevels.file.levelcount = 0x7fffffff;
    cases.push_back(manylevels);

    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = Write(c.name + ".tex", c.file);
        PrintCapture capture;
        MemoryTexture* texture = Read(path, false);
        // The whole error output is compared, so a second message after the first would also fail
        // the test. No level may have been uploaded by then, and nothing may be left waiting to
        // stream.
        EXPECT_EQ(capture.Errors(), c.message + "\n");
        EXPECT_TRUE(texture->uploads.empty());
        EXPECT_EQ(texture->nextstreamlevel, -1);
        texture->Release();
    }
}

TEST_F(TexFile, ThbFilesAndMissingFilesPrintNoLoadingLine)
{
    std::string thb = Write("thumb.thb", TexWriter::Make(Texture::RGBA8, 2, 2));
    PrintCapture capture;
    MemoryTexture* texture = Read(thb);
    texture->Release();
    // A missing file makes Reload return false without a word for this kind of path. The releases
    // also happen during the capture, so the deletion must be silent too.
    MemoryTexture* missing = Read(folder + "/missing.thb", false);
    missing->Release();
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(TexFile, DeletingPrintsOnlyForTexPaths)
{
    std::string path = Write("named.tex", TexWriter::Make(Texture::RGBA8, 2, 2));
    PrintCapture capture;
    MemoryTexture* loaded = Read(path);
    loaded->Release();
    EXPECT_TRUE(capture.Contains("Deleting texture \"" + path + "\""));
    // The texture made next has no path, so neither creating nor releasing it may add a line to
    // this count.
    size_t before = capture.lines().size();
    MemoryTexture* created = new MemoryTexture();
    created->Initialize(4, 4, Texture::RGBA8, 0, 1, 0);
    created->Release();
    EXPECT_EQ(capture.lines().size(), before);
}

TEST_F(TexFile, AttachedTextureRefusesToReload)
{
    std::string path = Write("a.tex", TexWriter::Make(Texture::RGBA8, 2, 2));
    MemoryTexture* texture = Read(path);
    // Stands in for a buffer holding the texture. It is set back to 0 before the release because
    // no real buffer exists that would let go of it.
    texture->attachedbuffers = 1;
    PrintCapture capture;
    EXPECT_FALSE(texture->Reload(0));
    EXPECT_EQ(capture.Errors(), "Error: Texture can't be reloaded because it is currently bound to a buffer.\n");
    texture->attachedbuffers = 0;
    texture->Release();
}

TEST_F(TexFile, DetailLeavesOutTheFinestLevels)
{
    std::string path = Write("d.tex", TexWriter::Make(Texture::RGBA8, 16, 16, 0));
    // A 16×16 image has levels 0 to 4. At detail 2 the load reads 4, 3 and 2 and stops, leaving
    // nextstreamlevel at 1, the finer level it would read next. FirstByte gives -1 for a level
    // that holds nothing.
    Texture::SetDetail(2);
    MemoryTexture* texture = Read(path);
    EXPECT_EQ(texture->FirstByte(0), -1);
    EXPECT_EQ(texture->FirstByte(1), -1);
    EXPECT_EQ(texture->FirstByte(2), 16 * 2 + 1);
    EXPECT_EQ(texture->nextstreamlevel, 1);

    // Lowering the detail streams the finer levels back in.
    Texture::SetDetail(0);
    // Changing the detail is followed by this call, which reads levels 1 and 0 and so completes
    // the chain.
    texture->LoadMipmaps();
    EXPECT_EQ(texture->FirstByte(0), 1);
    EXPECT_EQ(texture->nextstreamlevel, -1);

    // Raising it frees the finest levels and re-reads the kept one first.
    texture->freed.clear();
    Texture::SetDetail(2);
    EXPECT_EQ(texture->freed, (std::vector<int>{0, 1}));
    EXPECT_EQ(texture->nextstreamlevel, 2);
    // Setting the same detail again must do no work, so the list of freed levels can't grow.
    size_t freedbefore = texture->freed.size();
    Texture::SetDetail(2);
    EXPECT_EQ(texture->freed.size(), freedbefore);

    // Textures without a path are left alone.
    MemoryTexture* created = new MemoryTexture();
    // This one was never read from a file, so freed levels could not be read back.
    created->Initialize(16, 16, Texture::RGBA8, Texture::Mipmaps, 1, 0);
    Texture::SetDetail(1);
    EXPECT_TRUE(created->freed.empty());
    created->Release();
    texture->Release();
}

TEST_F(TexFile, DeferredModeStreamsOneLevelIndexPerFrame)
{
    Texture::SetLoadingMode(Texture::Deferred);
    // An unknown mode is ignored and the earlier one stays.
    Texture::SetLoadingMode(5);
    EXPECT_EQ(Texture::GetLoadingMode(), Texture::Deferred);
    std::string path = Write("s.tex", TexWriter::Make(Texture::RGBA8, 32, 32, 0));
    MemoryTexture* a = Read(path);
    MemoryTexture* b = Read(path);
    // Only the coarsest level at load time; the file stays open.
    EXPECT_EQ(a->uploads.size(), 1u);
    // A 32×32 image has levels 0 to 5. Level 5 was uploaded by the load, so 4 is next.
    EXPECT_EQ(a->nextstreamlevel, 4);
    EXPECT_NE(a->stream, nullptr);

    // The frame's streaming level is shared by the textures, and setting it to 0 by hand stands
    // for the start of a new frame. Without this call b would not get its turn below.
    Texture::SetFrameStreamingLevel(0);
    a->Bind(0);
    b->Bind(1);
    // Both waited for level 4: only the first got it this frame.
    EXPECT_EQ(a->nextstreamlevel, 3);
    EXPECT_EQ(b->nextstreamlevel, 4);
    EXPECT_EQ(Texture::GetBoundTexture(0), a);
    EXPECT_EQ(Texture::GetBoundTexture(1), b);

    Texture::SetFrameStreamingLevel(0);
    b->Bind(1);
    EXPECT_EQ(b->nextstreamlevel, 3);
    // Binding never streams level 0 at frame level 0; completing does, and closes the file.
    for (int frame = 0; frame < 8; ++frame)
    {
        Texture::SetFrameStreamingLevel(0);
        a->Bind(0);
    }
    // From 3, three of the eight frames bring in levels 3, 2 and 1. The other five must change
    // nothing.
    EXPECT_EQ(a->nextstreamlevel, 0);
    a->LoadMipmaps();
    EXPECT_EQ(a->nextstreamlevel, -1);
    EXPECT_EQ(a->stream, nullptr);
    EXPECT_EQ(a->FirstByte(0), 1);
    a->Release();
    b->Release();
}

// Raising the detail while a texture streams keeps the levels it has still
// to read (Deferred after loading, Managed after unloading): they come in
// coarsest first down to the kept level, none is skipped.
TEST_F(TexFile, RaisingTheDetailWhileStreamingSkipsNoLevel)
{
    std::string path = Write("r.tex", TexWriter::Make(Texture::RGBA8, 32, 32, 0));
    struct Case
    {
        int mode;
        bool unload;
        int before;
    };
    // Deferred has read only level 5, so 4 is next. In Managed mode the load read everything and
    // the unload dropped it again, so reading starts over at 5.
    for (const Case& c : {Case{Texture::Deferred, false, 4}, Case{Texture::Managed, true, 5}})
    {
        SCOPED_TRACE(c.mode);
        // The pass before left the detail at 2, which would cut this load short.
        Texture::SetDetail(0);
        Texture::SetLoadingMode(c.mode);
        MemoryTexture* texture = Read(path);
        if (c.unload) texture->UnloadMipmaps();
        EXPECT_EQ(texture->nextstreamlevel, c.before);
        Texture::SetDetail(2);
        // Jumping straight to the kept level 2, as happens for a fully loaded texture, would leave
        // levels 3 and up unread. The position therefore stays where it was.
        EXPECT_EQ(texture->nextstreamlevel, c.before);
        texture->LoadMipmaps();
        for (int level = 2; level <= 5; ++level) EXPECT_NE(texture->FirstByte(level), -1) << "level " << level;
        EXPECT_EQ(texture->FirstByte(1), -1);
        EXPECT_EQ(texture->nextstreamlevel, 1);
        texture->Release();
    }
}

// A negative detail is held at 0: level 0 is the finest a texture has.
TEST_F(TexFile, DetailIsNeverNegative)
{
    std::string path = Write("n.tex", TexWriter::Make(Texture::RGBA8, 8, 8, 0));
    // Loading at detail 1 leaves level 0 unread, so the last check proves that the later, negative
    // setting really brought it in.
    Texture::SetDetail(1);
    MemoryTexture* texture = Read(path);
    Texture::SetDetail(-3);
    EXPECT_EQ(Texture::GetDetail(), 0);
    texture->LoadMipmaps();
    EXPECT_EQ(texture->nextstreamlevel, -1);
    EXPECT_EQ(texture->FirstByte(0), 1);
    texture->Release();
}

TEST_F(TexFile, BindingMovesATextureBetweenUnits)
{
    MemoryTexture* a = new MemoryTexture();
    MemoryTexture* b = new MemoryTexture();
    a->Bind(5);
    b->Bind(3);
    // Moving a to unit 3 has to clear two links: b loses its unit, and unit 5, where a was before,
    // becomes empty.
    a->Bind(3);
    EXPECT_EQ(a->boundunit, 3);
    EXPECT_EQ(b->boundunit, -1);
    EXPECT_EQ(Texture::GetBoundTexture(3), a);
    EXPECT_EQ(Texture::GetBoundTexture(5), nullptr);
    a->Release();
    // A released texture must leave its unit, or the table would keep a pointer to it.
    EXPECT_EQ(Texture::GetBoundTexture(3), nullptr);
    b->Release();
}

TEST_F(TexFile, ManagedModeUnloadsTexturesNotBoundForThreeSeconds)
{
    Texture::SetLoadingMode(Texture::Managed);
    std::string path = Write("m.tex", TexWriter::Make(Texture::RGBA8, 8, 8, 0));
    MemoryTexture* old = Read(path);
    MemoryTexture* recent = Read(path);
    MemoryTexture* oldest = Read(path);
    MemoryTexture* created = new MemoryTexture();
    created->Initialize(8, 8, Texture::RGBA8, Texture::Mipmaps, 1, 0);
    // Game time does not move inside the test: bind times are set around it.
    int now = Time::GetCurrent();
    // The limit is more than 3000 milliseconds: 3001 is unloaded and exactly 3000 stays. The
    // created texture is older than the rest but has no path to reload from, so its age doesn't
    // matter.
    old->lastbindtime = now - 3001;
    recent->lastbindtime = now - 3000;
    oldest->lastbindtime = now - 9990;
    created->lastbindtime = now - 10000;
    Texture::UnloadUnused();
    // An 8×8 image has levels 0 to 3, so 3 means that the whole chain must be read again.
    EXPECT_EQ(oldest->nextstreamlevel, 3);
    EXPECT_EQ(old->nextstreamlevel, 3);
    EXPECT_FALSE(old->freed.empty());
    EXPECT_TRUE(recent->freed.empty());
    EXPECT_TRUE(created->freed.empty());
    // Managed textures keep their file open to stream back in.
    EXPECT_NE(old->stream, nullptr);
    for (MemoryTexture* t : {old, recent, oldest, created}) t->Release();
}

TEST_F(TexFile, EmbeddedPixelsReadSquareLevelsFromTheOffset)
{
    std::string path = folder + "/scene.map";
    {
        std::string bytes = "HEADER..";
        // 64 bytes follow the 8 bytes of header, four times what should be read. Reading on too
        // far would put 116 at index 16, where a zero is expected.
        for (int i = 0; i < 64; ++i) bytes.push_back(char(100 + i));
        // The unnamed stream closes at the end of this statement, so the bytes are in the file
        // before Reload opens it.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    MemoryTexture* texture = new MemoryTexture();
    // The size has to be set first, since these raw pixels carry no header that could give it.
    ASSERT_TRUE(texture->Initialize(2, 4, Texture::RGBA8, 0, 1, 0));
    texture->path = path;
    texture->fileoffset = 8;
    PrintCapture capture;
    ASSERT_TRUE(texture->Reload(0));
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(texture->GetFilter(), Texture::Smooth);
    const std::vector<unsigned char>& level = texture->levels[{0, 0}];
    ASSERT_EQ(level.size(), 32u);
    EXPECT_EQ(level[0], 100);
    EXPECT_EQ(level[15], 115);
    // A 2×4 image holds more than the 2×2 block the file gives: the rest is zero.
    EXPECT_EQ(level[16], 0);
    EXPECT_EQ(level[31], 0);
    texture->path.clear();
    texture->Release();
}
