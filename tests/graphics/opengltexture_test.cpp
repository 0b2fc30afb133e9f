/*
 * Checks textures, vertex and index arrays and shader uniforms on a live GL context by handing
 * them known bytes or values and reading back what arrived. Objects built with new get their
 * driver assigned by hand before they are initialised or enabled. The driver, with its
 * graphicsmemory counter, colours and translation, is shared between tests, as are the texture
 * units. Memory checks therefore compare against the counter's value at the start, and changed
 * driver state is put back at the end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/bank.h"
#include "core/bankstream.h"
#include "core/stream.h"
#include "drivers/opengl/openglindicearray.h"
#include "drivers/opengl/openglshader.h"
#include "drivers/opengl/opengltexture.h"
#include "drivers/opengl/openglvertexarray.h"
#include "graphics/glfixture.h"
#include "graphics/graphicsdoubles.h"
#include "tools/texwriter.h"

using namespace Orvane;

namespace
{
    // Builds the object without a factory, so target may still be changed, and Initialize or
    // Reload must follow before pixels are used. The caller releases it.
    OpenGLTexture* MakeTexture(GraphicsDriver* driver)
    {
        OpenGLTexture* texture = new OpenGLTexture();
        texture->driver = driver;
        return texture;
    }

    // Byte i is seed + 7 * i cut to 8 bits: seed 5 gives 5, 12, 19. As 7 is odd, no value repeats
    // within 256 bytes, so shifted data shows up. A size of zero or less gives an empty vector.
    std::vector<unsigned char> Pattern(int size, int seed)
    {
        std::vector<unsigned char> bytes(size_t(size > 0 ? size : 0));
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (unsigned char)(seed + 7 * i);
        return bytes;
    }
}

TEST(GLTexture, FormatsRoundTripThroughTheDevice)
{
    REQUIRE_GL();
    // Formats whose bytes come back as they went in.
    const std::vector<int> formats = {Texture::RGBA8, Texture::RGB, Texture::BGRA, Texture::BGR, Texture::RG,
                                      Texture::Intensity, Texture::Alpha, Texture::DXT1, Texture::DXT3,
                                      Texture::DXT5, Texture::DXT1RGB, Texture::DXT5n};
    for (int format : formats)
    {
        SCOPED_TRACE("format " + std::to_string(format));
        OpenGLTexture* texture = MakeTexture(gl);
        bool compressed = Texture::IsCompressed(format);
        if (compressed && !gl->IsExtensionSupported("GL_EXT_texture_compression_s3tc"))
        {
            EXPECT_FALSE(texture->Initialize(8, 8, format, Texture::Mipmaps, 1, 0));
            texture->Release();
            continue;
        }
        ASSERT_TRUE(texture->Initialize(8, 8, format, Texture::Mipmaps, 1, 0));
        EXPECT_EQ(texture->CountMipmaps(), 4);
        for (int level = 0; level < 4; ++level)
        {
            // The seed changes with the level (5, 36, 67, 98), so uncompressed bytes read from the
            // wrong level do not match.
            std::vector<unsigned char> in = Pattern(texture->GetMipmapSize(level), level * 31 + 5);
            // DXT colour endpoints must be ordered for the block mode to survive
            // the trip; zero blocks are valid in every mode.
            if (compressed) std::fill(in.begin(), in.end(), 0);
            texture->SetPixels(in.data(), level);
            // Prefilled with a value unlike the zeros of the compressed case, so a read that
            // writes nothing fails the comparison.
            std::vector<unsigned char> out(in.size(), 0xEE);
            texture->GetPixels(out.data(), level);
            EXPECT_EQ(in, out) << "level " << level;
        }
        texture->Release();
    }
}

TEST(GLTexture, EveryFormatAllocatesWithoutAGLError)
{
    REQUIRE_GL();
    const std::vector<int> formats = {1, 2, 3, 7, 10, 11, 12, 16, 17, 18, 19, 21, 22, 23, 24, 25};
    for (int format : formats)
    {
        for (int target : {Texture::Texture2D, Texture::Cubemap, Texture::Texture3D})
        {
            SCOPED_TRACE("format " + std::to_string(format) + " target " + std::to_string(target));
            OpenGLTexture* texture = MakeTexture(gl);
            texture->target = target;
            bool ok = texture->Initialize(4, 4, format, Texture::Mipmaps, 1, 0);
            bool depthformat = format == Texture::Depth || format == Texture::DepthCompare;
            // GL does not take depth formats for 3D textures, so for that pair either answer
            // passes; the other combinations must succeed.
            if (!(target == Texture::Texture3D && depthformat)) { EXPECT_TRUE(ok); }
            if (ok)
            {
                texture->Bind(2);
                texture->SetPixel(1, 1, 255, 0, 0, 255);
                texture->UnloadMipmaps();
                texture->SetFilter(Texture::Smooth);
            }
            texture->Release();
        }
    }
}

TEST(GLTexture, RefusesWhatTheDeviceCannotHold)
{
    REQUIRE_GL();
    struct Case
    {
        std::string name;
        int target, width, height, format, flags, samples;
    };
    int limit = GetOpenGLInteger(GL_MAX_TEXTURE_SIZE);
    const std::vector<Case> cases = {
        {"npot mipmaps", Texture::Texture2D, 300, 300, Texture::RGBA8, Texture::Mipmaps, 0},
        {"over the limit", Texture::Texture2D, limit * 2, 4, Texture::RGBA8, 0, 0},
        {"cube not square", Texture::Cubemap, 8, 4, Texture::RGBA8, 0, 0},
        {"one-dimensional", Texture::Texture1D, 8, 1, Texture::RGBA8, 0, 0},
        {"unknown format", Texture::Texture2D, 8, 8, 9, 0, 0},
        {"compressed 3D", Texture::Texture3D, 8, 8, Texture::DXT1, 0, 0},
        {"multisampled alpha", Texture::Texture2D, 8, 8, Texture::Alpha, 0, 4},
        {"multisampled mipmaps", Texture::Texture2D, 8, 8, Texture::RGBA8, Texture::Mipmaps, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OpenGLTexture* texture = MakeTexture(gl);
        texture->target = c.target;
        EXPECT_FALSE(texture->Initialize(c.width, c.height, c.format, c.flags, 1, c.samples));
        texture->Release();
    }
}

TEST(GLTexture, MemoryCounterFollowsLevels)
{
    REQUIRE_GL();
    int64_t before = gl->graphicsmemory;
    OpenGLTexture* texture = MakeTexture(gl);
    ASSERT_TRUE(texture->Initialize(16, 16, Texture::RGBA8, Texture::Mipmaps, 1, 0));
    // Four bytes per pixel over levels of 16, 8, 4, 2 and 1 pixels a side: 4 * 341 = 1364 bytes.
    EXPECT_EQ(gl->graphicsmemory - before, 4 * (256 + 64 + 16 + 4 + 1));
    // Freeing level 0 takes off 4 * 256 = 1024 bytes and leaves 340; the release must then
    // subtract just those 340.
    texture->FreeMipmap(0);
    EXPECT_EQ(gl->graphicsmemory - before, 4 * (64 + 16 + 4 + 1));
    texture->Release();
    EXPECT_EQ(gl->graphicsmemory, before);
}

// GL keeps no frames: any count makes one image per level, once (the largest
// count the scripts' number conversion gives once took hours to create).
TEST(GLTexture, AFrameCountMakesOneImagePerLevel)
{
    REQUIRE_GL();
    int64_t before = gl->graphicsmemory;
    OpenGLTexture* texture = MakeTexture(gl);
    // The frame count is the largest 32-bit int, yet the counter must show 4 * 21 = 84 bytes, the
    // same as for one frame.
    ASSERT_TRUE(texture->Initialize(4, 4, Texture::RGBA8, Texture::Mipmaps, 2147483647, 0));
    EXPECT_EQ(gl->graphicsmemory - before, 4 * (16 + 4 + 1));
    std::vector<unsigned char> pixels = Pattern(64, 3);
    texture->SetPixels(pixels.data(), 0, 0, 0);
    Asset* copy = texture->Copy();
    ASSERT_NE(copy, nullptr);
    std::vector<unsigned char> read(64);
    static_cast<Texture*>(copy)->GetPixels(read.data(), 0, 0, 0);
    EXPECT_EQ(read, pixels);
    copy->Release();
    texture->Release();
    EXPECT_EQ(gl->graphicsmemory, before);
}

TEST(GLTexture, BindingSetsSamplingState)
{
    REQUIRE_GL();
    OpenGLTexture* texture = MakeTexture(gl);
    ASSERT_TRUE(texture->Initialize(8, 8, Texture::Alpha, Texture::Mipmaps, 1, 0));
    texture->SetFilter(Texture::Smooth);
    texture->SetClampMode(true, false);
    // A static setting shared between textures, so it must be in place when Bind runs and is put
    // back right after.
    Texture::SetTrilinearFilterMode(false);
    // Bind must turn a value of 1 into base level 2, which keeps levels 0 and 1 out of sampling.
    texture->nextstreamlevel = 1;
    texture->Bind(4);
    Texture::SetTrilinearFilterMode(true);
    texture->nextstreamlevel = -1;
    // glGetTexParameteriv reads the texture of the active unit, so unit 4 has to be selected for
    // the queries; unit 0 is selected again after them.
    glActiveTexture(GL_TEXTURE4);
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_NEAREST_MIPMAP_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_REPEAT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, &value);
    EXPECT_EQ(value, 2);
    // An Alpha texture keeps its single channel in red: the swizzle sends that channel to alpha
    // and makes red read as one.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, &value);
    EXPECT_EQ(value, GL_RED);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, &value);
    EXPECT_EQ(value, GL_ONE);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(Texture::GetBoundTexture(4), texture);

    PrintCapture capture;
    texture->Bind(32);
    texture->Bind(-1);
    EXPECT_EQ(capture.Errors(), "Error: Texture unit 32 is out of range.\nError: Texture unit -1 is out of range.\n");
    EXPECT_EQ(texture->boundunit, 4);
    // Releasing must also clear the unit's entry, or GetBoundTexture would return a pointer to a
    // texture that is gone.
    texture->Release();
    EXPECT_EQ(Texture::GetBoundTexture(4), nullptr);
}

TEST(GLTexture, SetPixelWritesInsideTheLevelOnly)
{
    REQUIRE_GL();
    OpenGLTexture* texture = MakeTexture(gl);
    ASSERT_TRUE(texture->Initialize(2, 2, Texture::RGBA8, 0, 1, 0));
    std::vector<unsigned char> zero(16, 0);
    texture->SetPixels(zero.data());
    texture->SetPixel(1, 0, 10, 20, 30, 40);
    // In a 2 by 2 level an unchecked x = 2 would land on pixel (0, 1), and y = 2 would lie past
    // the end at byte 16. Both writes must be dropped.
    texture->SetPixel(2, 0, 99, 99, 99, 99);
    texture->SetPixel(0, 2, 99, 99, 99, 99);
    std::vector<unsigned char> out(16, 0);
    texture->GetPixels(out.data());
    EXPECT_EQ(out, (std::vector<unsigned char>{0, 0, 0, 0, 10, 20, 30, 40, 0, 0, 0, 0, 0, 0, 0, 0}));
    texture->Release();
}

TEST(GLTexture, TexFileLoadsAndCopies)
{
    REQUIRE_GL();
    std::string pattern = testing::TempDir() + "orvane_gltexXXXXXX";
    // mkdtemp replaces the trailing X letters in place, so the string must be writable and
    // afterwards holds the real directory name.
    ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
    std::string path = pattern + "/rock.tex";
    ASSERT_TRUE(TexWriter::Write(path, TexWriter::Make(Texture::RGBA8, 4, 4, 0, Texture::Cubemap)));
    OpenGLTexture* texture = MakeTexture(gl);
    texture->path = path;
    // Reload reads from path, so path has to be set first; the cubemap target comes from the file.
    ASSERT_TRUE(texture->Reload(0));
    std::vector<unsigned char> out(64, 0);
    texture->GetPixels(out.data(), 0, 0, 2);
    // In the written file a face starts with level * 16 + face + 1: face 2 of level 0 gives 3,
    // face 5 of level 1 gives 22. A wrong level or face thus shows in one byte.
    EXPECT_EQ(out[0], 3);
    texture->GetPixels(out.data(), 1, 0, 5);
    EXPECT_EQ(out[0], 16 + 6);

    Asset* copied = texture->Copy();
    auto* copy = dynamic_cast<OpenGLTexture*>(copied);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTarget(), Texture::Cubemap);
    std::vector<unsigned char> face0(64, 0);
    copy->GetPixels(face0.data(), 0, 0, 0);
    EXPECT_EQ(face0[0], 1);
    copy->path.clear();
    copy->Release();
    texture->Release();
    std::filesystem::remove_all(pattern);
}

TEST(GLArrays, UploadOnlyWhenChangedAndCountTheBytes)
{
    REQUIRE_GL();
    int64_t before = gl->graphicsmemory;
    OpenGLVertexArray* vertices = new OpenGLVertexArray(0, VertexArray::Float, 3);
    vertices->driver = gl;
    // 36 bytes are three vertices of three floats. The first Enable creates the buffer, uploads
    // and clears modified; the second finds nothing changed and keeps the same buffer.
    vertices->bank->Resize(36);
    vertices->Enable();
    EXPECT_EQ(gl->graphicsmemory - before, 36);
    EXPECT_FALSE(vertices->modified);
    GLuint buffer = vertices->buffer;
    vertices->Enable();
    EXPECT_EQ(vertices->buffer, buffer);
    // Resizing the bank is enough to trigger a new upload. The counter has to read 48, not 36 + 48
    // = 84, so the old size must be taken off.
    vertices->bank->Resize(48);
    vertices->Enable();
    EXPECT_EQ(gl->graphicsmemory - before, 48);
    vertices->Disable();

    OpenGLIndiceArray* indices = new OpenGLIndiceArray(0, 0);
    indices->driver = gl;
    indices->Enable();
    // An empty array gets no GL buffer; one is made once 12 bytes are there, bringing the total to
    // 48 + 12 = 60.
    EXPECT_EQ(indices->buffer, 0u);
    indices->bank->Resize(12);
    indices->Enable();
    EXPECT_NE(indices->buffer, 0u);
    EXPECT_EQ(gl->graphicsmemory - before, 60);
    indices->Disable();

    VertexArray* copy = vertices->Copy();
    EXPECT_EQ(copy->bank->GetSize(), 48);
    EXPECT_TRUE(copy->modified);
    delete copy;
    IndiceArray* indexcopy = indices->Copy();
    delete indexcopy;
    delete vertices;
    delete indices;
    EXPECT_EQ(gl->graphicsmemory, before);
}

TEST(GLArrays, RecordsRoundTripAndBadRecordsAreRefused)
{
    REQUIRE_GL();
    OpenGLVertexArray* source = new OpenGLVertexArray(5, VertexArray::UnsignedByte, 4);
    source->bank->Resize(8);
    source->bank->PokeInt(4, 0x01020304);
    BankStream* stream = BankStream::Create(nullptr, true);
    source->Write(stream);
    // The record is four ints, attribute, components, type and byte count, followed by the data;
    // the bad records below are written in the same order.
    EXPECT_EQ(stream->GetSize(), 16 + 8);
    stream->Seek(0);
    OpenGLVertexArray* read = new OpenGLVertexArray(0, 0, 0);
    read->Read(stream);
    EXPECT_EQ(read->attribute, 5);
    EXPECT_EQ(read->components, 4);
    EXPECT_EQ(read->type, VertexArray::UnsignedByte);
    ASSERT_EQ(read->bank->GetSize(), 8);
    EXPECT_EQ(read->bank->PeekInt(4), 0x01020304);

    // A record GL could not draw leaves an empty array, which enables as nothing.
    struct Case
    {
        int attribute, components, type;
    };
    // In turn a bad type, an attribute number out of range, and component counts of 0 and 5, where
    // GL takes 1 to 4. They share one message.
    for (Case c : {Case{5, 4, 3}, Case{99, 4, 8}, Case{1, 0, 8}, Case{1, 5, 2}})
    {
        BankStream* bad = BankStream::Create(nullptr, true);
        bad->WriteInt(c.attribute);
        bad->WriteInt(c.components);
        bad->WriteInt(c.type);
        bad->WriteInt(4);
        bad->WriteInt(7);
        bad->Seek(0);
        PrintCapture capture;
        // On the first pass the array still holds 8 bytes from the good record, so a size of 0
        // shows that a refused record also drops the old data.
        read->Read(bad);
        EXPECT_EQ(capture.Errors(), "Error: Unknown vertex array variable type.\n");
        EXPECT_EQ(read->bank->GetSize(), 0);
        read->Enable();
        bad->Release();
    }
    // A size beyond the stream is refused by the bank.
    BankStream* huge = BankStream::Create(nullptr, true);
    // The byte count says 1000000, but the stream ends right after it.
    for (int v : {0, 3, 8, 1000000}) huge->WriteInt(v);
    huge->Seek(0);
    read->Read(huge);
    EXPECT_EQ(read->bank->GetSize(), 0);
    huge->Release();
    stream->Release();
    delete read;
    delete source;
}

TEST(GLTexture, LoadSharesCachedTexturesAndCreateChecksItsArguments)
{
    REQUIRE_GL();
    std::string pattern = testing::TempDir() + "orvane_glloadXXXXXX";
    ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
    std::string path = pattern + "/Stone.tex";
    ASSERT_TRUE(TexWriter::Write(path, TexWriter::Make(Texture::RGBA8, 4, 4, 0)));
    TexWriter::File broken = TexWriter::Make(Texture::RGBA8, 4, 4);
    broken.version = 3;
    ASSERT_TRUE(TexWriter::Write(pattern + "/broken.tex", broken));

    Texture* a = Texture::Load(path);
    ASSERT_NE(a, nullptr);
    // The file was written as Stone.tex; the lookup ignores case and returns the texture already
    // loaded, with one more reference.
    Texture* b = Texture::Load(pattern + "/stone.tex");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 2);
    Texture* separate = Texture::Load(path, Asset::Unmanaged);
    EXPECT_NE(separate, a);

    PrintCapture capture;
    EXPECT_EQ(Texture::Load(pattern + "/broken.tex"), nullptr);
    EXPECT_EQ(capture.Errors(), "Error: Unsupported texture file version.\nError: Failed to load texture \"" + pattern +
                                    "/broken.tex\"\n");
    // With CreateNew a failed load yields a texture object instead of null, so there is still
    // something to release.
    Texture* empty = Texture::Load(pattern + "/broken.tex", Asset::CreateNew);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Texture::Load(""), nullptr);

    EXPECT_EQ(Texture::Create(0, 4), nullptr);
    // The last argument is a frame count of 0, which is refused; the next call passes 1 and goes
    // one past the device's sample limit.
    EXPECT_EQ(Texture::Create(4, 4, Texture::RGBA8, 0, 0), nullptr);
    EXPECT_EQ(Texture::Create(4, 4, Texture::RGBA8, 0, 1, gl->GetMaxSamples() + 1), nullptr);
    EXPECT_EQ(Texture::Create(300, 300, Texture::RGBA8, Texture::Mipmaps), nullptr);
    Texture* cube = Texture::CubeMap(8, 1);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GetTarget(), Texture::Cubemap);
    EXPECT_EQ(cube->GetHeight(), 8);
    for (Texture* t : {a, b, separate, empty, cube}) t->Release();
    std::filesystem::remove_all(pattern);
}

TEST(GLShaderUniforms, EnableFeedsTheBuiltIns)
{
    REQUIRE_GL();
    std::string pattern = testing::TempDir() + "orvane_glbuiltinXXXXXX";
    ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
    std::string path = pattern + "/builtins.shader";
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // Load opens it. The four uniforms feed the output, because GL may drop unused ones when
        // linking.
        std::ofstream(path) << "@OpenGL4.Vertex\n#version 400\nin vec3 vertex_position;\nuniform mat4 drawmatrix;\n"
                               "uniform float currenttime;\nvoid main() { gl_Position = drawmatrix * "
                               "vec4(vertex_position * currenttime, 1); }\n@OpenGL4.Fragment\n#version 400\n"
                               "uniform vec4 drawcolor;\nuniform vec4 drawcolor2;\nout vec4 fragData0;\n"
                               "void main() { fragData0 = drawcolor + drawcolor2; }\n";
    }
    Shader* shader = Shader::Load(path);
    ASSERT_NE(shader, nullptr);
    // Set before Enable, which copies the driver's colours and translation into the shader's
    // uniforms.
    gl->SetColor(0.25f, 0.5f, 0.75f, 1.0f, 0);
    gl->SetColor(0.0f, 0.0f, 1.0f, 0.5f, 1);
    gl->SetTranslation(10, 20);
    shader->Enable();
    EXPECT_FLOAT_EQ(shader->GetVec4("drawcolor").y, 0.5f);
    EXPECT_FLOAT_EQ(shader->GetVec4("drawcolor2").w, 0.5f);
    EXPECT_FLOAT_EQ(shader->GetMat4("drawmatrix")[3].x, 10.0f);
    EXPECT_FLOAT_EQ(shader->GetMat4("drawmatrix")[3].y, 20.0f);
    shader->Disable();
    EXPECT_EQ(Shader::GetCurrent(), nullptr);
    // The driver outlives this test, so it goes back to no translation and white.
    gl->SetTranslation(0, 0);
    gl->SetColor(1, 1, 1, 1, 0);
    gl->SetColor(1, 1, 1, 1, 1);
    shader->Release();
    std::filesystem::remove_all(pattern);
}
