/*
 * Checks off-screen buffers and host-driven contexts against a real OpenGL driver, reading pixels
 * back or inspecting a written image. The fixture makes the shared test driver current, hands out
 * buffers through one helper and releases them after each test. Drawing colour and current target
 * belong to the driver rather than to one buffer, so a colour set through one buffer affects
 * clears of another, and several tests put white back when they finish. The last test replaces the
 * window with a plain struct whose callbacks record what the context asks of it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drivers/opengl/openglbuffer.h"
#include "drivers/opengl/openglgraphicsdriver.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "graphics/customcontext.h"
#include "graphics/glfixture.h"
#include "graphics/texture.h"

using namespace Orvane;

namespace
{
    class OffscreenBuffer : public testing::Test
    {
    protected:
        OpenGLGraphicsDriver* gl = nullptr;
        // Holds one reference to each buffer made by Make, so a test must not release those
        // buffers itself.
        std::vector<Buffer*> buffers;

        void SetUp() override
        {
            gl = TestGLDriver();
            if (gl == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            GraphicsDriver::SetCurrent(gl);
        }

        // Runs even after SetUp has skipped, hence the null check. The background context is
        // enabled first because a test may leave another context current, or none, and releasing
        // the buffers needs a live one.
        void TearDown() override
        {
            if (gl != nullptr) gl->EnableBackgroundContext();
            for (Buffer* buffer : buffers) buffer->Release();
        }

        // A refused buffer comes back as null and is not recorded, so tests can expect failure
        // without upsetting the cleanup.
        Buffer* Make(int width, int height, int colors = 1, int depth = 1, int samples = 0)
        {
            Buffer* buffer = Buffer::Create(width, height, colors, depth, samples);
            if (buffer != nullptr) buffers.push_back(buffer);
            return buffer;
        }

        // RGBA of colour texture 0 at (x, y) in texture rows.
        std::vector<unsigned char> Pixel(Buffer* buffer, int x, int y)
        {
            // The whole attachment is read, four bytes a pixel with no row padding, and one pixel
            // is cut out. In an 8 wide buffer (3, 3) starts at byte (3 * 8 + 3) * 4 = 108. The
            // coordinates are not checked and must lie inside the buffer.
            const int width = buffer->GetWidth();
            std::vector<unsigned char> pixels(size_t(width) * size_t(buffer->GetHeight()) * 4);
            buffer->GetPixels(reinterpret_cast<char*>(pixels.data()), Buffer::Color0);
            const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
            return std::vector<unsigned char>(pixels.begin() + long(at), pixels.begin() + long(at) + 4);
        }
    };

    // The host's side of a custom context: the size it reports and a record of the calls it
    // receives.
    struct HostSurface
    {
        int width = 40;
        int height = 30;
        int enables = 0;
        std::vector<bool> syncs;
        std::vector<int> clears;
    };

    // The context passes back the pointer given to CustomContext::Create, so that pointer must be
    // a HostSurface for these casts to hold.
    int HostWidth(void* data) { return static_cast<HostSurface*>(data)->width; }
    int HostHeight(void* data) { return static_cast<HostSurface*>(data)->height; }
    void HostEnable(void* data) { ++static_cast<HostSurface*>(data)->enables; }
    void HostSync(void* data, bool sync) { static_cast<HostSurface*>(data)->syncs.push_back(sync); }
    void HostClear(void* data, int flags) { static_cast<HostSurface*>(data)->clears.push_back(flags); }
}

TEST_F(OffscreenBuffer, CreatesColourAndDepthAttachments)
{
    Buffer* buffer = Make(32, 16, 3, 1);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->CountColorTextures(), 3);
    ASSERT_NE(buffer->GetDepthTexture(), nullptr);
    EXPECT_EQ(buffer->GetDepthTexture()->GetFormat(), Texture::Depth);
    EXPECT_EQ(buffer->GetColorTexture(2)->GetFormat(), Texture::RGBA);
    // Slot 3 exists but is empty, while 8 and -1 lie outside the table; each reads as null.
    EXPECT_EQ(buffer->GetColorTexture(3), nullptr);
    EXPECT_EQ(buffer->GetColorTexture(8), nullptr);
    EXPECT_EQ(buffer->GetColorTexture(-1), nullptr);
    EXPECT_EQ(buffer->GetWidth(), 32);
    EXPECT_EQ(buffer->GetHeight(), 16);
    EXPECT_EQ(buffer->GetClass(), Object::BufferClass);
    EXPECT_EQ(buffer->GetClassName(), "Buffer");
}

TEST_F(OffscreenBuffer, DepthOnlyBufferIsComplete)
{
    Buffer* buffer = Make(24, 12, 0, 1);
    ASSERT_NE(buffer, nullptr);
    // With no colour texture to take the size from, the buffer must still report the one it was
    // created with.
    EXPECT_EQ(buffer->CountColorTextures(), 0);
    EXPECT_EQ(buffer->GetWidth(), 24);
    // Removing the only attachment is refused and changes nothing.
    EXPECT_FALSE(buffer->SetDepthTexture(nullptr));
    EXPECT_NE(buffer->GetDepthTexture(), nullptr);
}

TEST_F(OffscreenBuffer, RefusesSizesTheDeviceCannotHold)
{
    struct Case
    {
        int width, height, colors, samples;
    };
    const int max = gl->maxtexturesize;
    // Each case breaks one limit and keeps the rest valid: width, height, zero width, negative
    // height, nine colours, negative colours, then one sample too many. The limits come from the
    // driver, so the cases hold on any device.
    const std::vector<Case> cases = {{max + 1, 4, 1, 0}, {4, max + 1, 1, 0}, {0, 4, 1, 0}, {4, -3, 1, 0}, {4, 4, 9, 0},
        {4, 4, -1, 0}, {4, 4, 1, gl->GetMaxSamples() + 1}};
    for (const Case& item : cases)
    {
        SCOPED_TRACE(std::to_string(item.width) + "x" + std::to_string(item.height) + " colours " +
            std::to_string(item.colors) + " samples " + std::to_string(item.samples));
        EXPECT_EQ(Make(item.width, item.height, item.colors, 1, item.samples), nullptr);
    }
}

TEST_F(OffscreenBuffer, ClearUsesTheSharedDrawingColour)
{
    Buffer* first = Make(8, 8);
    Buffer* second = Make(8, 8);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->SetColor(0.0f, 1.0f, 0.0f, 1.0f);
    // The green was set through the other buffer, so reading it here shows that the colour is
    // shared.
    second->Clear(Buffer::Color);
    EXPECT_EQ(Pixel(second, 3, 3), std::vector<unsigned char>({0, 255, 0, 255}));
    // Three components keep the alpha drawing colour 0 had.
    first->SetColor(0.0f, 0.0f, 1.0f, 0.0f);
    first->SetColor(0.5, 0.5, 0.5);
    // The call before last set alpha to 0, so a default of 1 slipped in by the three-component
    // form would show.
    EXPECT_EQ(gl->GetDrawColor(0).w, 0.0f);
    // Integers are not divided by 255.
    first->SetColor(255, 0, 0, 255);
    EXPECT_EQ(gl->GetDrawColor(0).x, 255.0f);
    first->SetColor(1.0f, 1.0f, 1.0f, 1.0f);
}

TEST_F(OffscreenBuffer, AttachmentChangesKeepReferencesAndRefuseGaps)
{
    Buffer* buffer = Make(16, 16, 1, 0);
    ASSERT_NE(buffer, nullptr);
    Texture* original = buffer->GetColorTexture(0);
    // The buffer holds the only reference; GetColorTexture does not add one for the caller.
    EXPECT_EQ(original->GetRefCount(), 1);
    // Without a depth texture the only colour texture cannot go.
    EXPECT_FALSE(buffer->SetColorTexture(nullptr, 0));
    EXPECT_EQ(buffer->GetColorTexture(0), original);

    Texture* replacement = Texture::Create(16, 16);
    ASSERT_NE(replacement, nullptr);
    // Keeps the old texture alive through the swap, so that its count can show the buffer letting
    // go: 2 before, 1 after.
    original->AddRef();
    EXPECT_TRUE(buffer->SetColorTexture(replacement, 0));
    // One reference is the test's own from Create, the other the buffer's.
    EXPECT_EQ(replacement->GetRefCount(), 2);
    EXPECT_EQ(original->GetRefCount(), 1);
    original->Release();

    // A refused attachment (a depth format as colour) leaves the old one.
    Texture* depth = Texture::Create(16, 16, Texture::Depth);
    ASSERT_NE(depth, nullptr);
    EXPECT_FALSE(buffer->SetColorTexture(depth, 0));
    EXPECT_EQ(buffer->GetColorTexture(0), replacement);
    EXPECT_EQ(replacement->GetRefCount(), 2);
    EXPECT_EQ(depth->GetRefCount(), 1);
    // Out-of-range slots are an error, not a write past the table.
    EXPECT_FALSE(buffer->SetColorTexture(replacement, 8));
    EXPECT_FALSE(buffer->SetColorTexture(replacement, -1));

    // Slots 0 and 2 filled, 1 empty: one leading colour texture.
    Texture* third = Texture::Create(16, 16);
    EXPECT_TRUE(buffer->SetColorTexture(third, 2));
    EXPECT_EQ(buffer->CountColorTextures(), 1);
    // These give up the test's own references; the attached textures live on through the buffer's.
    third->Release();
    depth->Release();
    replacement->Release();
}

TEST_F(OffscreenBuffer, BlitCopiesTheChosenAttachments)
{
    Buffer* source = Make(8, 8, 2, 1);
    Buffer* same = Make(8, 8, 2, 1);
    Buffer* larger = Make(16, 16, 1, 1);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(same, nullptr);
    ASSERT_NE(larger, nullptr);
    source->SetColor(1.0f, 0.0f, 1.0f, 1.0f);
    source->Clear();
    // Black here also fills the larger buffer two lines on, so magenta found later can only have
    // come from the copies.
    same->SetColor(0.0f, 0.0f, 0.0f, 1.0f);
    same->Clear();
    larger->Clear();
    source->Blit(same, Buffer::Color0 | Buffer::Color1 | Buffer::Depth);
    source->Blit(larger, Buffer::Color | Buffer::Depth);
    EXPECT_EQ(Pixel(same, 7, 7), std::vector<unsigned char>({255, 0, 255, 255}));
    // Column 15 lies outside an unscaled 8 x 8 copy, so this pixel is magenta only if the blit
    // stretches to the target's size.
    EXPECT_EQ(Pixel(larger, 15, 0), std::vector<unsigned char>({255, 0, 255, 255}));
    source->SetColor(1.0f, 1.0f, 1.0f, 1.0f);
}

TEST_F(OffscreenBuffer, MultisampledBuffersCopyOnlyIntoBuffersOfTheirSize)
{
    if (gl->GetMaxSamples() < 4) GTEST_SKIP() << "no 4x multisampling";
    Buffer* msaa = Make(8, 8, 1, 1, 4);
    Buffer* plain = Make(8, 8, 1, 1);
    Buffer* larger = Make(16, 16, 1, 1);
    Buffer* other = Make(8, 8, 1, 1, 4);
    ASSERT_NE(msaa, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(msaa->GetColorTexture(0)->GetMultisampleMode(), 4);
    msaa->SetColor(0.0f, 1.0f, 1.0f, 1.0f);
    msaa->Clear();
    plain->SetColor(0.0f, 0.0f, 0.0f, 1.0f);
    plain->Clear();
    larger->Clear();
    testing::internal::CaptureStdout();
    // Neither copy is allowed: the first changes size, the second goes from single-sampled to
    // multisampled. The larger buffer must stay black, which is checked further down.
    msaa->Blit(larger, Buffer::Color);
    plain->Blit(other, Buffer::Color);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Error: A multisampled buffer"), std::string::npos) << output;
    // Same size but single-sampled, so the samples are resolved into one value per pixel.
    msaa->Blit(plain, Buffer::Color | Buffer::Depth);
    EXPECT_EQ(Pixel(plain, 4, 4), std::vector<unsigned char>({0, 255, 255, 255}));
    // Into a buffer of the same size and sample count the samples are copied
    // as they are (the decal pass copies the G-buffer's normals so).
    plain->SetColor(0.0f, 0.0f, 0.0f, 1.0f);
    plain->Clear();
    testing::internal::CaptureStdout();
    msaa->Blit(other, Buffer::Color);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The multisampled copy is resolved into the freshly blackened plain buffer to make it
    // readable; cyan there proves the samples arrived.
    other->Blit(plain, Buffer::Color);
    EXPECT_EQ(Pixel(plain, 4, 4), std::vector<unsigned char>({0, 255, 255, 255}));
    EXPECT_EQ(Pixel(larger, 4, 4), std::vector<unsigned char>({0, 0, 0, 255}));
    msaa->SetColor(1.0f, 1.0f, 1.0f, 1.0f);

    // A multisampled texture cannot be read directly; the screenshot resolves it.
    std::string folder = testing::TempDir() + "orvane_glmsXXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // storage.
    ASSERT_NE(::mkdtemp(&folder[0]), nullptr);
    ASSERT_TRUE(msaa->Screenshot(folder + "/msaa.tga"));
    std::ifstream file(folder + "/msaa.tga", std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // An 18 byte TGA header and three bytes a pixel: 18 + 192 = 210. Cyan is stored blue first,
    // hence 255, 255, 0.
    ASSERT_EQ(bytes.size(), 18u + 8u * 8u * 3u);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 18, bytes.begin() + 21), std::vector<unsigned char>({255, 255, 0}));
    std::filesystem::remove_all(folder);
}

TEST_F(OffscreenBuffer, ScreenshotWritesTheFirstTextureRowFirst)
{
    Buffer* buffer = Make(20, 10, 1, 0);
    ASSERT_NE(buffer, nullptr);
    buffer->SetColor(0.0f, 0.0f, 1.0f, 1.0f);
    buffer->Clear();
    buffer->SetColor(1.0f, 0.0f, 0.0f, 1.0f);
    // The scissor belongs to the target being drawn to.
    buffer->Enable();
    // Limits the red clear to rows 0 to 4 of 10; rows 5 to 9 keep the blue, which makes the row
    // order visible in the file.
    gl->SetScissor(0, 0, 20, 5);
    buffer->Clear(Buffer::Color);
    gl->SetScissor(0, 0, 0, 0);
    buffer->SetColor(1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(Pixel(buffer, 0, 0), std::vector<unsigned char>({255, 0, 0, 255}));
    EXPECT_EQ(Pixel(buffer, 19, 9), std::vector<unsigned char>({0, 0, 255, 255}));

    std::string folder = testing::TempDir() + "orvane_glbufXXXXXX";
    ASSERT_NE(::mkdtemp(&folder[0]), nullptr);
    const std::string path = folder + "/buffer.tga";
    ASSERT_TRUE(buffer->Screenshot(path));
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 18u + 20u * 10u * 3u);
    // TGA stores width and height as 16 bit little-endian values at bytes 12 and 14; both sizes
    // fit in the low byte.
    EXPECT_EQ(bytes[12], 20);
    EXPECT_EQ(bytes[14], 10);
    // BGR: the first stored pixel is red, the last blue.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 18, bytes.begin() + 21), std::vector<unsigned char>({0, 0, 255}));
    EXPECT_EQ(std::vector<unsigned char>(bytes.end() - 3, bytes.end()), std::vector<unsigned char>({255, 0, 0}));
    std::filesystem::remove_all(folder);
}

TEST_F(OffscreenBuffer, EnableAndDisableFollowTheContextRules)
{
    Buffer* buffer = Make(8, 8);
    ASSERT_NE(buffer, nullptr);
    Context* before = gl->currentcontext;
    buffer->Enable();
    EXPECT_EQ(Buffer::GetCurrent(), buffer);
    // Disable on an off-screen buffer changes nothing.
    buffer->Disable();
    EXPECT_EQ(Buffer::GetCurrent(), buffer);
    Buffer::SetCurrent(nullptr);
    // With no buffer set, the current context itself serves as the target.
    EXPECT_EQ(Buffer::GetCurrent(), gl->currentcontext);
    // If a context was current at the start, one must still be current now.
    EXPECT_TRUE(before == nullptr || gl->currentcontext != nullptr);
}

TEST_F(OffscreenBuffer, CustomContextCallsTheHost)
{
    HostSurface host;
    CustomContext* context = CustomContext::Create(&host, HostWidth, HostHeight, HostEnable, HostSync, HostClear);
    ASSERT_NE(context, nullptr);
    // Create enables the new context at once, which calls the host and makes it current.
    EXPECT_EQ(host.enables, 1);
    EXPECT_EQ(gl->currentcontext, context);
    EXPECT_EQ(context->GetWidth(), 40);
    EXPECT_EQ(context->GetHeight(), 30);
    context->Clear(3);
    EXPECT_EQ(host.clears, std::vector<int>({3}));
    // Only the flag reaches the host; its callback has no parameter for the second argument.
    context->Sync(true, 60);
    context->Sync(false, 1000);
    EXPECT_EQ(host.syncs, std::vector<bool>({true, false}));
    EXPECT_FALSE(context->Screenshot());
    // One missing callback is enough for creation to be refused.
    EXPECT_EQ(CustomContext::Create(&host, HostWidth, nullptr, HostEnable, HostSync, HostClear), nullptr);
    context->Release();
    // Releasing the current context leaves none current instead of a dangling pointer; TearDown
    // then brings the background context back.
    EXPECT_EQ(gl->currentcontext, nullptr);
}
