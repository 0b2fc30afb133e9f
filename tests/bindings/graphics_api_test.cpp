/*
 * Drives the graphics bindings from Lua and checks results, printed messages and raised errors as
 * text. GraphicsApiTest adds a scratch folder and the helpers for errors and printed output to the
 * Lua fixture; GraphicsContextApiTest adds a window and context that the chunks reach as the
 * globals w and ctx. Globals set by one Run stay for later Run and Eval calls of the same test, so
 * the order of the calls matters. The driver and several settings outlive a test, which is why
 * tests put back what they change.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filesystem/workshopcache.h"
#include "graphics/glfixture.h"
#include "graphics/texture.h"
#include "luafixture.h"
#include "scripting/interpreter.h"
#include "tools/texwriter.h"
#include "support/zipwriter.h"

// The script face of buffers, contexts, textures, shaders and the graphics
// driver. Scripts run against the real OpenGL driver on a (virtual) X display;
// without one the GL cases skip.
namespace
{
    using namespace Orvane;

    // A font file straight from the disk: the system font look-up is the font
    // code's own business, tested with it.
    std::string FontFile()
    {
        // Tried in order, so the first path wins when both fonts are installed. The checks
        // therefore compare texts and signs of sizes, not exact widths, which depend on the font
        // found.
        const char* const candidates[] = {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                                          "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
        for (const char* path : candidates)
            if (std::filesystem::exists(path)) return path;
        // The tests that need a font check for this empty result and skip instead of failing.
        return "";
    }

    // Pairs a chunk with the text it should produce. ExpectErrors reads the text as an error
    // without its position; the shader test uses the same pair for ordinary results.
    struct ErrorCase
    {
        const char* code;
        const char* expected;
    };

    class GraphicsApiTest : public LuaFixture
    {
    protected:
        // Scratch folder of one test, holding screenshots and the shader, texture and archive
        // files it writes. It stays empty until SetUp has made the directory.
        std::string folder;

        void SetUp() override
        {
            LuaFixture::SetUp();
            // mkdtemp overwrites the six X in place with a unique ending, so it needs a writable
            // buffer, and pattern holds the real folder name afterwards.
            std::string pattern = testing::TempDir() + "orvane_gfxapiXXXXXX";
            ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
            folder = pattern;
        }

        void TearDown() override
        {
            LuaFixture::TearDown();
            std::filesystem::remove_all(folder);
        }

        // Runs each failing call and checks the raised text.
        void ExpectErrors(const std::vector<ErrorCase>& cases)
        {
            for (const ErrorCase& c : cases)
            {
                // The cases share one EXPECT line, so the trace is what names the failing chunk.
                SCOPED_TRACE(c.code);
                // Lua puts the chunk name and line number in front of the message. The tables
                // leave that prefix out, so each chunk has to fail on its first line.
                EXPECT_EQ(Run(c.code), std::string("t:1: ") + c.expected);
            }
        }

        // What the chunk printed through the engine.
        std::string Printed(const std::string& code)
        {
            // The capture ends before the check on the error, so a failure report isn't swallowed
            // with the output. Only one capture can be open at a time, so this must not be called
            // inside another one.
            testing::internal::CaptureStdout();
            std::string error = Run(code);
            std::string printed = testing::internal::GetCapturedStdout();
            EXPECT_EQ(error, "");
            return printed;
        }
    };

    // Needs the driver and a hidden window with its context (globals w, ctx).
    class GraphicsContextApiTest : public GraphicsApiTest
    {
    protected:
        void SetUp() override
        {
            // The skip returns before the base SetUp, so no Lua state exists, yet googletest still
            // runs TearDown. The null checks there depend on this.
            if (TestGLDriver() == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            GraphicsApiTest::SetUp();
            // The size 64 by 48 is what ContextFunctions expects back from GetWidth and GetHeight.
            ASSERT_EQ(Run("w = Window:Create('gfx', 0, 0, 64, 48, Window.Hidden) ctx = Context:Create(w)"), "");
            ASSERT_EQ(Eval("tolua.type(ctx)"), "Context");
        }

        void TearDown() override
        {
            // L is null when SetUp skipped. The context goes before the window it was created for,
            // and both need the Lua state, so this comes before the base TearDown.
            if (L != nullptr) { EXPECT_EQ(Run("ctx:Release() w:Release()"), ""); }
            GraphicsApiTest::TearDown();
            // The context of the test is gone by now, so the driver's background context becomes
            // current for whatever uses OpenGL next.
            if (TestGLDriver() != nullptr) TestGLDriver()->MakeBackgroundContextCurrent();
        }
    };
}

// Pins the numbers scripts see. The groups overlap, as Texture2D and Managed are both 2, so a
// value has meaning only for the call it belongs to.
TEST_F(GraphicsApiTest, ConstantsOfTheGraphicsClasses)
{
    // Depth is bit 1 and colour slot n is 2 shifted left by n, which makes Color the same as
    // Color0 and gives 2 << 7 = 256 for Color7.
    EXPECT_EQ(Eval("Buffer.Depth, Buffer.Color, Buffer.Color0, Buffer.Color7"), "1,2,2,256");
    EXPECT_EQ(Eval("Texture.Texture2D, Texture.Cubemap, Texture.RGBA, Texture.RGB, Texture.Depth, Texture.RG"), "2,4,1,7,12,24");
    EXPECT_EQ(Eval("Texture.Intensity32, Texture.Lightmap, Texture.Refraction, Texture.Managed"), "22,3,8,2");
    EXPECT_EQ(Eval("Blend.Solid, Blend.Alpha, Blend.Darken, Text.VCenter, Text.Shadow"), "0,1,7,4,32");
    // Constants belong to the class that declares them.
    EXPECT_EQ(Eval("Context.Depth, Object.TextureClass"), "nil,26");
}

// A static function checks that its first argument is its own class table. A colon call fills that
// slot, so the first argument the script writes is #2 in the messages. The calls fail before they
// need a driver, so this test runs without a display.
TEST_F(GraphicsApiTest, StaticFunctionsWantTheirClassTable)
{
    ExpectErrors({
        {"Texture.GetDetail()", "error in function 'GetDetail'.\n     argument #1 is '[no object]'; 'Texture' expected.\n"},
        {"Context.GetCurrent()", "error in function 'GetCurrent'.\n     argument #1 is '[no object]'; 'Context' expected.\n"},
        {"Buffer.Create(Context, 4, 4)", "error in function 'Create'.\n     argument #1 is 'class Context'; 'Buffer' expected.\n"},
        {"Context:Create(5)", "error in function 'Create'.\n     argument #2 is 'number'; 'Window' expected.\n"},
        {"GraphicsDriver:SetCurrent()", "error in function 'SetCurrent'.\n     argument #2 is '[no object]'; 'GraphicsDriver' expected.\n"},
        {"Shader:Load()", "error in function 'Load'.\n     argument #2 is '[no object]'; 'string' expected.\n"},
    });
    // A nil window is refused without reaching the engine.
    EXPECT_NE(Printed("c = Context:Create(nil)").find("Error: A context needs a window."), std::string::npos);
    // The refusal is a printed message and a nil result, not a raised error, so the script carries
    // on.
    EXPECT_EQ(Eval("c"), "nil");
}

TEST_F(GraphicsContextApiTest, DriverAccessorAndName)
{
    EXPECT_EQ(Eval("tolua.type(GraphicsDriver:GetCurrent()), GraphicsDriver:GetCurrent():GetName()"), "GraphicsDriver,OpenGL4");
    // Makes the driver that is already current current again, so the call is exercised without
    // changing what later tests use.
    EXPECT_EQ(Run("g = GraphicsDriver:GetCurrent() g:SetBlendMode(Blend.Alpha) GraphicsDriver:SetCurrent(g)"), "");
    EXPECT_EQ(Eval("GraphicsDriver:GetCurrent() == g"), "true");
    // The blend mode belongs to the shared driver, so it goes back to Solid.
    EXPECT_EQ(Run("g:SetBlendMode(Blend.Solid)"), "");
}

// Follows a buffer from creation through its attachments, the switch between buffer and context,
// clearing, copying and a screenshot.
TEST_F(GraphicsContextApiTest, BufferCreationSizesAndTextures)
{
    // With sizes alone, b gets one colour texture and a depth texture. The extra 0 and 1 give n no
    // colour and a depth texture, so it covers the buffer without colour.
    ASSERT_EQ(Run("b = Buffer:Create(64, 32) n = Buffer:Create(16, 8, 0, 1)"), "");
    EXPECT_EQ(Eval("tolua.type(b), b:GetWidth(), b:GetHeight(), b:CountColorTextures()"), "Buffer,64,32,1");
    // Asking for a colour index that holds nothing, even one past the last slot, gives nil and
    // raises no error.
    EXPECT_EQ(Eval("tolua.type(b:GetColorTexture()), tolua.type(b:GetDepthTexture()), b:GetColorTexture(9)"),
              "Texture,Texture,nil");
    EXPECT_EQ(Eval("n:CountColorTextures(), n:GetColorTexture(), n:GetDepthTexture() ~= nil"), "0,nil,true");
    // Current buffer, and back to the context with nil.
    EXPECT_EQ(Run("Context:SetCurrent(ctx) Buffer:SetCurrent(b)"), "");
    EXPECT_EQ(Eval("Buffer:GetCurrent() == b"), "true");
    EXPECT_EQ(Run("b:Disable() b:Enable() Buffer:SetCurrent(nil)"), "");
    // Nil goes back to the driver's current context, pushed as the same
    // userdata whatever its declared type.
    EXPECT_EQ(Eval("Buffer:GetCurrent() ~= b, Buffer:GetCurrent() == Context:GetCurrent()"), "true,true");
    EXPECT_EQ(Run("Context:SetCurrent(ctx)"), "");
    EXPECT_EQ(Eval("tolua.type(Buffer:GetCurrent()), Buffer:GetCurrent() == ctx"), "Context,true");
    // Attachments: a new colour texture, an index outside the eight slots.
    ASSERT_EQ(Run("t = Texture:Create(64, 32)"), "");
    // The arguments are evaluated from left to right, so the count already includes the texture
    // just attached: slot 0 from creation plus slot 1 makes 2.
    EXPECT_EQ(Eval("b:SetColorTexture(t, 1), b:CountColorTextures(), b:GetColorTexture(1) == t"), "true,2,true");
    // Captured by hand because this check needs the returned values as well as the message, and
    // Printed hands back only the output.
    testing::internal::CaptureStdout();
    // Slots run from 0 to 7, so 8 is the first index refused, with false. Setting the depth
    // texture the buffer already has succeeds.
    EXPECT_EQ(Eval("b:SetColorTexture(t, 8), b:SetDepthTexture(b:GetDepthTexture())"), "false,true");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: Color texture index out of range."), std::string::npos);
    EXPECT_EQ(Run("b:SetGradientMode(true) b:SetGradientMode(false) b:SetMask(true, true, true, true)"), "");
    // The copy to n asks for depth alone, since n has no colour texture, and the two sizes differ.
    EXPECT_EQ(Run("b:Clear() b:Clear(Buffer.Depth) b:Blit(n, Buffer.Depth)"), "");
    // Nil passes the object check; there is nothing to copy into.
    EXPECT_NE(Printed("b:Blit(nil, Buffer.Color)").find("Error: Blit needs a destination buffer."), std::string::npos);
    const std::string shot = folder + "/buffer.tga";
    EXPECT_EQ(Eval("b:Screenshot('" + shot + "')"), "true," + shot);
    // An uncompressed TGA has an 18 byte header followed by 3 bytes per pixel here: 18 + 64 * 32 *
    // 3 = 6162.
    EXPECT_EQ(std::filesystem::file_size(shot), 18u + 64u * 32u * 3u);
    // Releases what the script created. The textures it fetched with GetColorTexture and
    // GetDepthTexture are not released here.
    EXPECT_EQ(Run("t:Release() n:Release() b:Release()"), "");
}

// When no overload fits, the message describes the form named first in the chain, whichever form
// the script had in mind.
TEST_F(GraphicsContextApiTest, BufferOverloadChainsReportTheFirstForm)
{
    ASSERT_EQ(Run("b = Buffer:Create(8, 8)"), "");
    // Clear and Screenshot report a form without arguments, SetColor the one taking a Vec4. That
    // vector is passed by value, so nil is refused as a missing value, while Blit accepts a nil
    // buffer at this stage. In b:Blit(b) the mask is missing, which is #3 because b itself is #1.
    ExpectErrors({
        {"b:Clear('x')", "error in function 'Clear'.\n     argument #2 is 'string'; '[no object]' expected.\n"},
        {"b:SetColor('x')", "error in function 'SetColor'.\n     argument #2 is 'string'; 'const Vec4' expected.\n"},
        {"b:SetColor(nil)", "error in function 'SetColor'.\n     argument #2 is 'nil'; 'value' expected.\n"},
        {"b:Screenshot(1, 2)", "error in function 'Screenshot'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"Buffer.GetWidth(nil)", "invalid 'self' in function 'GetWidth'"},
        {"b:Blit(b)", "error in function 'Blit'.\n     argument #3 is '[no object]'; 'number' expected.\n"},
    });
    EXPECT_EQ(Run("b:Release()"), "");
}

TEST_F(GraphicsContextApiTest, DrawingColoursThroughTheThreeSetColorForms)
{
    // Four numbers set r, g, b, a of entry 0; three keep its alpha.
    ASSERT_EQ(Run("ctx:SetColor(0.5, 0.25, 1, 0.75) ctx:SetColor(1, 0, 0) c = ctx:GetColor()"), "");
    EXPECT_EQ(Eval("c.r, c.g, c.b, c.a"), "1,0,0,0.75");
    // A fifth number is the entry, so green with alpha 0.5 goes to entry 1. The Vec4 form without
    // an index writes entry 0, which e then reads as blue.
    ASSERT_EQ(Run("ctx:SetColor(0, 1, 0, 0.5, 1) ctx:SetColor(Vec4(0, 0, 1, 1)) d = ctx:GetColor(1) e = ctx:GetColor(0)"), "");
    EXPECT_EQ(Eval("d.r, d.g, d.b, d.a, e.b"), "0,1,0,0.5,1");
    // The result is a copy owned by Lua.
    ASSERT_EQ(Run("e.r = 0.5"), "");
    // Changing e.r to 0.5 must not reach the context, so red is still 0 in entry 0.
    EXPECT_EQ(Eval("ctx:GetColor().r"), "0");
    // The driver keeps two colours: another index is refused with a message.
    EXPECT_NE(Printed("ctx:SetColor(1, 1, 1, 1, 2) ctx:SetColor(Vec4(1), -1)").find("Error: Color index 2 is out of range."),
              std::string::npos);
    // Neither entry was touched: the refused call with index 2 carried red 1, while both stored
    // colours have red 0.
    EXPECT_EQ(Eval("ctx:GetColor(1).r, ctx:GetColor(0).r"), "0,0");
}

// Walks through the context from its state and drawing calls to fonts, screenshots, shaders and
// the calls it refuses.
TEST_F(GraphicsContextApiTest, ContextFunctions)
{
    EXPECT_EQ(Eval("ctx:GetWindow() == w, ctx:GetWidth(), ctx:GetHeight()"), "true,64,48");
    EXPECT_EQ(Run("Context:SetCurrent(ctx)"), "");
    EXPECT_EQ(Eval("Context:GetCurrent() == ctx"), "true");
    EXPECT_EQ(Run("ctx:SetBlendMode(Blend.Alpha)"), "");
    EXPECT_EQ(Eval("ctx:GetBlendMode()"), "1");
    // Moves the drawing origin and then sets it back to 0, 0, with neutral rotation and scale, so
    // that later drawing in this test starts unshifted.
    EXPECT_EQ(Run("ctx:SetBlendMode(Blend.Solid) ctx:SetTranslation(1, 2) ctx:SetRotation(0) ctx:SetScale(1, 1)"
                  " ctx:SetTranslation(0, 0) ctx:Clear()"),
              "");
    ASSERT_EQ(Run("t = Texture:Create(4, 4) a, b, c, d = Vec2(0, 0), Vec2(8, 0), Vec2(8, 8), Vec2(0, 8)"), "");
    // Covers the short and long forms of the drawing calls. What is checked is that no form raises
    // an error; the pixels are not read back.
    EXPECT_EQ(Run("ctx:DrawRect(1, 1, 4, 4) ctx:DrawRect(1, 1, 10, 10, 1, 2) ctx:DrawLine(0, 0, 5, 5, true)"
                  " ctx:Plot(3, 3) ctx:DrawImage(t, 0, 0) ctx:DrawImage(t, 0, 0, 16, 16)"
                  " ctx:DrawPolygon(a, b, c) ctx:DrawPolygon(a, b, c, d, 0) ctx:DrawStats(0, 0, true)"),
              "");
    // With a font of its own the context never looks for the default one.
    const std::string font = FontFile();
    // Skips only now, so the drawing checks above have run even on a machine without one of the
    // fonts.
    if (font.empty()) GTEST_SKIP() << "no font file";
    ASSERT_EQ(Run("f = Font:Load('" + font + "', 10) ctx:SetFont(f)"), "");
    EXPECT_EQ(Eval("ctx:GetFont() == f"), "true");
    // DrawText returns the string it was given, here and in the boxed form.
    EXPECT_EQ(Eval("ctx:DrawText('Score', 10, 20)"), "Score");
    // Alignment flags are combined by adding them, which works because each has a bit of its own.
    EXPECT_EQ(Eval("ctx:DrawText('Box', 0, 0, 40, 20, Text.Center + Text.VCenter)"), "Box");
    // Lua numbers count as strings for the binding, so 5 is drawn and handed back as text.
    EXPECT_EQ(Eval("ctx:DrawText(5, 0, 0, 40, 20)"), "5");
    EXPECT_EQ(Eval("ctx:Screenshot('" + folder + "/ctx.tga')"), "true," + folder + "/ctx.tga");
    // A nil shader is allowed and takes the current one off, as the nil from GetShader below
    // confirms. Sync may be called with or without its flag.
    EXPECT_EQ(Run("ctx:SetShader(nil) ctx:Sync(false) ctx:Sync()"), "");
    EXPECT_EQ(Eval("ctx:GetShader()"), "nil");
    // A context takes no textures: the script's error, carrying the refusal.
    EXPECT_EQ(Eval("pcall(ctx.SetColorTexture, ctx, t)"), "false,Can't call SetColor() for a graphics context");
    // Passing the method to pcall means giving ctx as an explicit first argument. The raised text
    // arrives as the second result, without the position that ExpectErrors puts in front.
    EXPECT_EQ(Eval("pcall(ctx.SetDepthTexture, ctx, nil)"), "false,Can't call SetDepth() for a graphics context");
    // The font is taken off the context before it is released, so the context isn't left using a
    // font the script has given up.
    EXPECT_EQ(Run("ctx:SetFont(nil) f:Release() t:Release()"), "");
}

TEST_F(GraphicsContextApiTest, ContextOverloadChainsReportTheFirstForm)
{
    ASSERT_EQ(Run("t = Texture:Create(4, 4) a, b, c = Vec2(0, 0), Vec2(8, 0), Vec2(8, 8)"), "");
    // Positions count ctx as #1. In the DrawText row the text is #2 and the six numbers are #3 to
    // #8, so the last one is the argument too many. In the DrawPolygon row the form reported wants
    // a number after the three points, where the script passes nil.
    ExpectErrors({
        {"ctx:DrawText('Score', 0, 0, 200, 30, 1, 2)",
         "error in function 'DrawText'.\n     argument #8 is 'number'; '[no object]' expected.\n"},
        {"ctx:DrawImage(t, 0)", "error in function 'DrawImage'.\n     argument #4 is '[no object]'; 'number' expected.\n"},
        {"ctx:DrawPolygon(a, b, c, nil)", "error in function 'DrawPolygon'.\n     argument #5 is 'nil'; 'number' expected.\n"},
        {"ctx:Screenshot({})", "error in function 'Screenshot'.\n     argument #2 is 'table'; '[no object]' expected.\n"},
        {"ctx:Sync(1)", "error in function 'Sync'.\n     argument #2 is 'number'; 'boolean' expected.\n"},
        {"ctx:SetShader(t)", "error in function 'SetShader'.\n     argument #2 is 'Texture'; 'Shader' expected.\n"},
        {"Context.GetBlendMode(t)", "error in function 'GetBlendMode'.\n     argument #1 is 'Texture'; 'Context' expected.\n"},
    });
    EXPECT_EQ(Run("t:Release()"), "");
}

// Covers creation, queries, per texture settings, the settings shared by all textures, and
// loading.
TEST_F(GraphicsContextApiTest, TextureQueriesAndSettings)
{
    ASSERT_EQ(Run("t = Texture:Create(8, 4)"), "");
    // A texture made from two sizes has depth 1, format 1, which is Texture.RGBA, and a single
    // mipmap level.
    EXPECT_EQ(Eval("tolua.type(t), t:GetWidth(), t:GetHeight(), t:GetDepth(), t:GetFormat(), t:CountMipmaps()"),
              "Texture,8,4,1,1,1");
    // The size is in bytes: 8 * 4 pixels with 4 bytes each make 128.
    EXPECT_EQ(Eval("t:GetMipmapSize(0), t:GetMultisampleMode(), t:GetWidth(0)"), "128,0,8");
    // A zero size gives nil, so scripts have to check the result before using it.
    EXPECT_EQ(Eval("Texture:Create(0, 4), Texture:CubeMap(0, 0)"), "nil,nil");
    ASSERT_EQ(Run("cube = Texture:CubeMap(4, 4)"), "");
    EXPECT_EQ(Eval("tolua.type(cube), cube:GetWidth()"), "Texture,4");
    EXPECT_EQ(Run("t:SetClampMode(true)"), "");
    // Without an axis, setting and reading refer to the same first axis. Axes 1 and 2 stay
    // unclamped.
    EXPECT_EQ(Eval("t:GetClampMode(), t:GetClampMode(1), t:GetClampMode(2)"), "true,false,false");
    EXPECT_EQ(Run("t:SetFilter(Texture.Smooth)"), "");
    EXPECT_EQ(Eval("t:GetFilter()"), "1");
    // Each level halves both sides down to 1: 8x4, 4x2, 2x1 and 1x1, so 4 levels.
    EXPECT_EQ(Eval("t:BuildMipmaps(), t:CountMipmaps()"), "true,4");
    // Unit 31 is the last of 32, the largest number that is accepted.
    EXPECT_EQ(Run("t:Bind() t:Bind(31) t:Draw(0, 0) t:Draw(0, 0, 4, 4)"), "");
    // A unit past the table is refused with a message, not written.
    EXPECT_NE(Printed("t:Bind(32)").find("Error: Texture unit 32 is out of range."), std::string::npos);
    // Global settings.
    ASSERT_EQ(Run("detail = Texture:GetDetail() Texture:SetDetail(1)"), "");
    EXPECT_EQ(Eval("Texture:GetDetail()"), "1");
    // Puts back the detail read above, since the value is not tied to one texture and would carry
    // over into later tests.
    ASSERT_EQ(Run("Texture:SetDetail(detail) Texture:SetTrilinearFilterMode(true)"), "");
    EXPECT_EQ(Eval("Texture:GetTrilinearFilterMode()"), "true");
    ASSERT_EQ(Run("Texture:SetTrilinearFilterMode(false) Texture:SetAnisotropy(1)"), "");
    EXPECT_EQ(Eval("Texture:GetAnisotropy(), Texture:GetMaxAnisotropy() >= 1"), "1,true");
    ASSERT_EQ(Run("Texture:SetLoadingMode(Texture.Deferred) Texture:SetLoadingMode(3)"), "");
    // The loading mode is global too, so it returns to Instant before the loads below.
    EXPECT_EQ(Run("Texture:SetLoadingMode(Texture.Instant)"), "");
    // Loading: nil and the path, as passed.
    EXPECT_EQ(Eval("Texture:Load('')"), "nil,");
    // A file that can't be loaded raises nothing: the script gets nil and the path it passed, even
    // with the optional numbers given.
    EXPECT_EQ(Eval("Texture:Load('" + folder + "/missing.tex', 0, 0)"), "nil," + folder + "/missing.tex");
    // GetPixels takes a string and at most three numbers. With the texture as #1 and the string as
    // #2, the fourth number is #6 and is refused.
    ExpectErrors({
        {"t:GetMipmapSize()", "error in function 'GetMipmapSize'.\n     argument #2 is '[no object]'; 'number' expected.\n"},
        {"t:SetClampMode()", "error in function 'SetClampMode'.\n     argument #2 is '[no object]'; 'boolean' expected.\n"},
        {"t:GetPixels()", "error in function 'GetPixels'.\n     argument #2 is '[no object]'; 'string' expected.\n"},
        {"t:GetPixels('', 0, 0, 0, 0)", "error in function 'GetPixels'.\n     argument #6 is 'number'; '[no object]' expected.\n"},
        {"Texture.GetPixels(nil, '')", "invalid 'self' in function 'GetPixels'"},
        {"t:SetPixels({})", "error in function 'SetPixels'.\n     argument #2 is 'table'; 'string' expected.\n"},
    });
    EXPECT_EQ(Run("t:Release() cube:Release()"), "");
}

TEST_F(GraphicsContextApiTest, PixelsGoInAndComeBackAsANewString)
{
    // The texture needs 4 * 2 * 4 = 32 bytes. Byte i holds i * 7, at most 217, so the values all
    // differ and a shifted or swapped pixel would show. The doubled backslash lets Lua, not C++,
    // read the \0 escape.
    ASSERT_EQ(Run("t = Texture:Create(4, 2)"
                  " data = '' for i = 0, 31 do data = data .. string.char(i * 7 % 256) end"
                  " before = string.rep('\\0', 32)"),
              "");
    // Zero bytes inside the data are data too.
    EXPECT_EQ(Eval("#data, data:byte(1)"), "32,0");
    EXPECT_EQ(Run("t:SetPixels(data)"), "");
    // The string passed in doesn't receive the pixels: a new one comes back, before keeps its
    // zeros, and an empty argument still yields the full 32 bytes.
    EXPECT_EQ(Eval("t:GetPixels(before) == data, #t:GetPixels(''), before == string.rep('\\0', 32)"), "true,32,true");
    // Level 5 doesn't exist on a texture with one level, and a third number of 6 is out of range
    // as well. Both give nil.
    EXPECT_EQ(Eval("t:GetPixels('', 5), t:GetPixels('', 0, 0, 6)"), "nil,nil");
    // A short or missing string uploads nothing and reads nothing past its end.
    std::string printed = Printed("t:SetPixels(string.rep('x', 31)) t:SetPixels(nil) t:SetPixels(data, 3)");
    // The string of 31 bytes is one short of the level, which is enough to refuse it.
    EXPECT_NE(printed.find("Error: Pixel data is smaller than the texture level (32 bytes)."), std::string::npos);
    EXPECT_NE(printed.find("Error: Mipmap level 3 is out of range."), std::string::npos);
    // None of the three refused uploads changed the texture.
    EXPECT_EQ(Eval("t:GetPixels('') == data"), "true");
    EXPECT_EQ(Run("t:Release()"), "");
    // A multisampled texture cannot be read: nil, as for a level out of range.
    ASSERT_EQ(Run("ms = Texture:Create(4, 4, 1, 0, 1, 4)"), "");
    printed = Printed("print(ms:GetPixels(nil))");
    EXPECT_NE(printed.find("Error: Texture pixels can't be read from a multisampled texture."), std::string::npos);
    EXPECT_EQ(Eval("ms:GetPixels(nil)"), "nil");
    EXPECT_EQ(Run("ms:Release()"), "");
}

TEST_F(GraphicsContextApiTest, ShaderLoadingUniformsAndChains)
{
    // The file is written first because Load reads a path. It has a section for each stage and at
    // least one uniform for each Set function tested. The shader uses every one of them in its
    // output, since a GLSL compiler may drop unused uniforms and a dropped one can't be set.
    const std::string path = folder + "/flat.shader";
    std::ofstream(path) << "@OpenGL4.Vertex\n#version 400\nin vec3 vertex_position;\nuniform vec2 offset;\n"
                           "uniform mat4 projection;\nvoid main() { gl_Position = projection * vec4(vertex_position.xy + offset, 0.0, 1.0); }\n"
                           "@OpenGL4.Fragment\n#version 400\nuniform vec4 tint;\nuniform float strength;\nuniform int mode;\n"
                           "uniform vec3 glow;\nuniform mat3 basis;\nout vec4 fragData0;\n"
                           "void main() { fragData0 = tint * strength * float(mode) + vec4(glow + basis[0], 1.0); }\n";
    ASSERT_EQ(Run("s, p = Shader:Load('" + path + "')"), "");
    EXPECT_EQ(Eval("tolua.type(s), p"), "Shader," + path);
    // The optional text comes back as a third result, and loading the same path again with it
    // gives a separate shader, not s. Create makes a shader without a file.
    ASSERT_EQ(Run("s2, p2, x2 = Shader:Load('" + path + "', 0, '#define X 1\\n') s3 = Shader:Create()"), "");
    EXPECT_EQ(Eval("tolua.type(s2), p2 == p, x2, tolua.type(s3), s2 ~= s"), "Shader,true,#define X 1\n,Shader,true");
    EXPECT_EQ(Run("s2:Release() s3:Release()"), "");
    // A missing shader file gives nil and its path, as with textures.
    EXPECT_EQ(Eval("Shader:Load('" + folder + "/none.shader')"), "nil," + folder + "/none.shader");
    EXPECT_EQ(Run("ctx:SetShader(s)"), "");
    EXPECT_EQ(Eval("tolua.type(ctx:GetShader()), ctx:GetShader() == s"), "Shader,true");
    EXPECT_EQ(Run("ctx:SetShader(nil) s:Enable()"), "");
    // Every uniform call hands the name back after its result; the array
    // forms hand back their number too.
    const std::vector<ErrorCase> calls = {
        {"return s:SetFloat('strength', 0.5)", "true,strength"},
        {"return s:GetFloat('strength')", "0.5,strength"},
        {"return s:SetFloat('strength', 0.25, 1)", "true,strength,0.25"},
        {"return s:GetFloat('strength')", "0.25,strength"},
        {"return s:SetFloat('strength', 0.75, 0)", "false,strength,0.75"},
        {"return s:SetInt('mode', 3)", "true,mode"},
        {"return s:GetInt('mode')", "3,mode"},
        {"return s:SetVec2('offset', Vec2(1, 2))", "true,offset"},
        {"local v, n = s:GetVec2('offset') return v.x, v.y, n", "1,2,offset"},
        {"return s:SetVec2('offset', 3, 5)", "true,offset,3"},
        {"local v = s:GetVec2('offset') return v.x, v.y", "3,3"},
        {"return s:SetVec3('glow', Vec3(1, 2, 3))", "true,glow"},
        {"return s:GetVec3('glow').z", "3"},
        {"return s:SetVec3('glow', 0.5, 1)", "true,glow,0.5"},
        {"local v = s:GetVec3('glow') return v.x, v.z", "0.5,0.5"},
        {"return s:SetVec4('tint', Vec4(1, 0, 0, 1))", "true,tint"},
        {"return s:GetVec4('tint').w", "1"},
        {"return s:SetVec4('tint', 2, 1)", "true,tint,2"},
        {"return s:GetVec4('tint').y", "2"},
        {"return s:SetMat3('basis', Mat3())", "true,basis"},
        {"return s:SetMat4('projection', Mat4())", "true,projection"},
        {"local m, n = s:GetMat3('basis') return tolua.type(m), n", "Mat3,basis"},
        {"local m, n = s:GetMat4('nothing') return tolua.type(m), m.i.x, m.t.x, n", "Mat4,1,0,nothing"},
        {"return s:GetVec2('nothing').x, s:GetInt('nothing')", "0,0,nothing"},
    };
    // The rows run in order on the same shader, so a Get row reads what the row before it stored.
    // In the array forms the number fills each component: SetVec2('offset', 3, 5) leaves (3,3),
    // and a count of 0 returns false. Reading an unknown name gives zero, or an identity matrix,
    // and the name.
    for (const ErrorCase& c : calls)
    {
        SCOPED_TRACE(c.code);
        // EvalChunk takes a whole chunk with its own return, because some rows need a local to
        // look inside a returned vector or matrix.
        EXPECT_EQ(EvalChunk(c.code), c.expected);
    }
    EXPECT_EQ(Eval("s:Validate(), type(s:GetLog())"), "false,string");
    EXPECT_EQ(Eval("s:Compile(1), s:Compile(0, true), s:Link()"), "true,true,true");
    EXPECT_EQ(Run("s:Disable()"), "");
    // In the Load row the path is #2 and the number #3, so the text at #4 is where the first form
    // has ended. A matrix of the wrong size is refused by type before any uniform is written.
    ExpectErrors({
        {"s:SetVec3('glow', nil)", "error in function 'SetVec3'.\n     argument #3 is 'nil'; 'value' expected.\n"},
        {"s:Compile()", "error in function 'Compile'.\n     argument #2 is '[no object]'; 'number' expected.\n"},
        {"Shader:Load('a', 0, 'p', 0, 1)", "error in function 'Load'.\n     argument #4 is 'string'; '[no object]' expected.\n"},
        {"s:SetMat4('projection', Mat3())", "error in function 'SetMat4'.\n     argument #3 is 'Mat3'; 'const Mat4' expected.\n"},
    });
    EXPECT_EQ(Run("s:Release()"), "");
}

namespace
{
    // Takes the place of the Workshop service: it reports itself ready and names the directory in
    // which the cache finds its archives.
    struct TestWorkshop : WorkshopCache::Provider
    {
        std::string folder;
        bool GetInitialized() override { return true; }
        std::string GetWorkshopCachePath() override { return folder; }
    };
}

// While a Workshop script runs, the textures and shaders it loads without an
// id come from its item when the item holds the file; an id the script gives
// stays, and other files stay ordinary files.
TEST_F(GraphicsContextApiTest, WorkshopScriptsLoadTheirItemsOwnFiles)
{
    std::filesystem::create_directory(folder + "/workshop");
    // The archive name carries the item number 4242. Its entries are empty, which is enough, as
    // the test checks the progress line and not the loaded content.
    ASSERT_TRUE(WriteZip(folder + "/workshop/item_4242_1.zip", {{"own.tex", ""}, {"own.shader", ""}}));
    // own.tex is on disk as well as in the item, so the line printed shows which one was chosen.
    // plain.tex is only on disk and own.shader only in the archive.
    for (const char* name : {"own.tex", "plain.tex"})
        ASSERT_TRUE(TexWriter::Write(folder + "/" + name, TexWriter::Make(Texture::RGBA, 1, 1)));
    TestWorkshop workshop;
    workshop.folder = folder + "/workshop";
    // The cache is handed a pointer to a local object, so the provider must be cleared before this
    // function ends.
    WorkshopCache::SetProvider(&workshop);

    struct Case
    {
        uint64_t running;   // the Workshop item of the script being run
        std::string code;
        std::string line;   // the loader's progress line
    };
    const std::string own = folder + "/own";
    // With item 4242 running, own.tex is named by its entry and item, but an explicit 77 wins over
    // the running item. The same path with no item running is loaded from disk under its full
    // name, and the last row reaches the archive by giving 4242 itself.
    const std::vector<Case> cases = {
        {4242, "x = Texture:Load('" + own + ".tex')", "Loading texture \"own.tex\" [4242]..."},
        {4242, "x = Texture:Load('" + own + ".tex', 0, 77)", "Loading texture \"own.tex\" [77]..."},
        {4242, "x = Texture:Load('" + folder + "/plain.tex')", "Loading texture \"" + folder + "/plain.tex\"..."},
        {0, "x = Texture:Load('" + own + ".tex')", "Loading texture \"" + own + ".tex\"..."},
        {4242, "x = Shader:Load('" + own + ".shader')", "Loading shader \"own.shader\" [4242]..."},
        {4242, "x = Shader:Load('" + own + ".shader', 0, '')", "Loading shader \"own.shader\" [4242]..."},
        {0, "x = Shader:Load('" + own + ".shader', 0, '', 4242)", "Loading shader \"own.shader\" [4242]..."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        // Set just for this chunk and back to 0 straight after, before the check, so the id can't
        // leak into the next case or test.
        Interpreter::CurrentWorkshopID = c.running;
        // The load may give nil, for instance for an empty entry, so x is released only when there
        // is one.
        const std::string printed = Printed(c.code + " if x then x:Release() end");
        Interpreter::CurrentWorkshopID = 0;
        // The whole output is added to a failure, since the expected line may differ from the
        // printed one just in its path or id.
        EXPECT_NE(printed.find(c.line), std::string::npos) << printed;
    }
    // workshop is about to go out of scope, and the cache must not keep a pointer to it.
    WorkshopCache::SetProvider(nullptr);
}

TEST_F(GraphicsContextApiTest, FontLoadingFormsAndMeasures)
{
    const std::string path = FontFile();
    if (path.empty()) GTEST_SKIP() << "no font file";
    // Load gives the font and its path, and later checks compare other loads with p.
    ASSERT_EQ(Run("f, p = Font:Load('" + path + "', 12)"), "");
    EXPECT_EQ(Eval("tolua.type(f), p == '" + path + "', f:GetHeight() > 0"), "Font,true,true");
    EXPECT_EQ(Eval("Font.Pixel, Font.Smooth, Font.LCD, Font.English"), "0,1,2,0");
    ASSERT_EQ(Run("width, text = f:GetTextWidth('abc')"), "");
    // Measuring and drawing both hand the text back, the width coming first when measuring.
    EXPECT_EQ(Eval("width > 0, text, f:DrawText('abc', 1, 2)"), "true,abc,abc");
    // A number as the fourth argument reaches the characters form, as its text.
    ASSERT_EQ(Run("g, q, chars = Font:Load('" + path + "', 12, 1, 0)"), "");
    EXPECT_EQ(Eval("tolua.type(g), q == p, chars"), "Font,true,0");
    EXPECT_EQ(Run("g:Release()"), "");
    // Only the English set loads; the path still comes back.
    EXPECT_EQ(Eval("Font:Load('" + path + "', 12, 1, 1, 0, 0)"), "nil," + path);
    EXPECT_EQ(Eval("Font:Load(nil, 12)"), "nil");
    ASSERT_EQ(Run("ctx:SetFont(f)"), "");
    EXPECT_EQ(Eval("ctx:GetFont() == f"), "true");
    ExpectErrors({
        {"Font:Load({}, 12)", "error in function 'Load'.\n     argument #2 is 'table'; 'string' expected.\n"},
        {"f:GetTextWidth()", "error in function 'GetTextWidth'.\n     argument #2 is '[no object]'; 'string' expected.\n"},
    });
    // As with the context test, the font leaves the context before the script releases it.
    EXPECT_EQ(Run("ctx:SetFont(nil) f:Release()"), "");
}
