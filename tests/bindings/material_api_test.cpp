/*
 * Runs short Lua chunks against a live Material and compares the returned values, joined by
 * commas, with expected text. SetUp puts one material in the Lua global m, and the rows of a test
 * run in order on it, so a value set in one row is still there in the next. Chunks that are
 * expected to raise go through Error, while refusals that only log are looked up in a PrintCapture
 * made before the call. The loading test adds materials of its own from files it writes first.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/glfixture.h"
#include "graphics/graphicsdoubles.h"
#include "scriptapifixture.h"
#include "tools/texwriter.h"

// The script face of materials, in the interpreter's own state so that
// material scripts run against the same API. Materials need the graphics
// driver: without a display the cases skip.
namespace
{
    using namespace Orvane;

    class MaterialApiTest : public ScriptApiFixture
    {
    protected:
        MaterialApiTest() : ScriptApiFixture("orvane_matapi") {}

        void SetUp() override
        {
            // GTEST_SKIP returns from SetUp, so neither the driver nor the Lua state is set up.
            // The test body is then left out, but googletest still calls TearDown.
            if (TestGLDriver() == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            GraphicsDriver::SetCurrent(TestGLDriver());
            ScriptApiFixture::SetUp();
            // m is a global on purpose: later chunks reach the material only by that name. The
            // ASSERT keeps the body from running without it.
            ASSERT_EQ(Eval("m = Material:Create() return tolua.type(m)"), "Material");
        }

        void TearDown() override
        {
            // L is null after a skipped SetUp. The release has to come before the base TearDown,
            // while the state can still run Lua, and EXPECT rather than ASSERT lets that TearDown
            // run even if the release fails.
            if (L != nullptr) { EXPECT_EQ(Eval("m:Release()"), ""); }
            ScriptApiFixture::TearDown();
        }

        // The text of the error the chunk raises.
        std::string Error(const std::string& chunk)
        {
            return Eval("local ok, e = pcall(function() " + chunk + " end) return (e:gsub('^t:1: ', ''))");
        }
    };
}

TEST_F(MaterialApiTest, RenderStateReadsBackInItsOwnKinds)
{
    // Roughness is held as a float: 0.1 comes back as about 0.1000000015, so it is unequal to
    // Lua's double but well within 1e-7. The decal mode 7.9 is cut to 7, not rounded to 8.
    Check({
        {"return Color.Diffuse, Color.Specular", "0,1"},
        {"return m:GetDepthTestMode()", "1"},   // a number, unlike the other flags
        {"m:SetDepthTestMode(false) return m:GetDepthTestMode()", "0"},
        {"return m:GetBackFaceCullMode(), m:GetSortMode(), m:GetDepthMaskMode(), m:GetShadowMode()", "true,false,true,true"},
        {"m:SetBackFaceCullMode(false) m:SetSortMode(true) m:SetDepthMaskMode(false) m:SetShadowMode(false) "
         "return m:GetBackFaceCullMode(), m:GetSortMode(), m:GetDepthMaskMode(), m:GetShadowMode()",
         "false,true,false,false"},
        {"m:SetBlendMode(Blend.Alpha) m:SetLightingMode(1) m:SetDecalMode(7.9) "
         "return m:GetBlendMode(), m:GetLightingMode(), m:GetDecalMode()",
         "1,1,7"},
        {"m:SetRoughness(0.1) return m:GetRoughness() == 0.1, math.abs(m:GetRoughness() - 0.1) < 1e-7", "false,true"},
    });
}

TEST_F(MaterialApiTest, ColourFormsAndTheirOverloadOrder)
{
    // Three numbers leave alpha alone, so the 0.5 of the first call survives the second. With five
    // numbers the last is the slot: 1 is Color.Specular, and the diffuse green stays 1 from the
    // row before.
    Check({
        {"m:SetColor(1, 0, 0, 0.5) m:SetColor(0, 1, 0) local c = m:GetColor() return c.x, c.y, c.z, c.w", "0,1,0,0.5"},
        {"m:SetColor(0.25, 0.5, 0.75, 1, 1) local d, s = m:GetColor(), m:GetColor(Color.Specular) "
         "return d.y, s.x, s.w",
         "1,0.25,1"},
        {"m:SetColor(Vec4(4, 3, 2, 1), 1) return m:GetColor(1).x", "4"},
        {"return tolua.type(m:GetColor())", "Vec4"},
    });
    // Self counts as argument #1, so #2 is the first number passed. Two numbers fit no form, and
    // the complaint comes from the Vec4 form.
    EXPECT_EQ(Error("m:SetColor(1, 2)"),
              "error in function 'SetColor'.\n     argument #2 is 'number'; 'const Vec4' expected.\n");
    // Slots the material does not have are refused with an error line.
    PrintCapture printed;
    // Neither call raises: the chunk runs on to its return, and reading the refused slot gives a
    // zero vector.
    EXPECT_EQ(Eval("m:SetColor(1, 1, 1, 1, 3) local c = m:GetColor(7) return c.x, c.w"), "0,0");
    EXPECT_TRUE(printed.Contains("Error: Color index 3 is out of range."));
    EXPECT_TRUE(printed.Contains("Error: Color index 7 is out of range."));
}

TEST_F(MaterialApiTest, NamedValuesReturnTheirName)
{
    // A name holds one kind of value at a time: x was set as a float and reads as a zero Vec2, and
    // setting v as a Vec3 makes its Vec2 reading zero. Names never set give an identity for
    // matrices. Getters return the name as a second result, which Lua drops when another
    // expression follows the call.
    Check({
        {"return m:SetFloat('x', 2)", "x"},
        {"return m:GetFloat('x')", "2,x"},
        {"local v, n = m:GetVec2('x') return v.x, v.y, n", "0,0,x"},
        {"return m:SetVec2('v', Vec2(1, 2)), m:GetVec2('v').y", "v,2"},
        {"m:SetVec3('v', 1, 2, 3) return m:GetVec3('v').z, m:GetVec2('v').y", "3,0"},
        {"m:SetVec4('v', Vec4(1, 2, 3, 4)) return m:GetVec4('v').w", "4"},
        {"local i, n = m:GetMat4('never') return i[0][0], i[1][1], i[0][1], n", "1,1,0,never"},
        {"local x = m:GetMat3('never') return tolua.type(x), x[2][2]", "Mat3,1"},
    });
    EXPECT_EQ(Error("m:SetVec2('v', nil)"),
              "error in function 'SetVec2'.\n     argument #3 is 'nil'; 'number' expected.\n");
    EXPECT_EQ(Error("m:SetVec4('v', Vec3(1, 2, 3))"),
              "error in function 'SetVec4'.\n     argument #3 is 'Vec3'; 'number' expected.\n");
}

TEST_F(MaterialApiTest, ShadersTexturesAndTheirSlots)
{
    // The file must exist before the rows that load rock.tex, hence ASSERT.
    ASSERT_TRUE(TexWriter::Write(folder + "/rock.tex", TexWriter::Make(1, 8, 8)));
    PrintCapture printed;
    Check({
        {"return m:SetShader(nil)", "false,"},
        {"return m:GetShader()", "nil"},
        {"return m:SetTexture('rock.tex', 2)", "true,rock.tex"},
        {"return tolua.type(m:GetTexture(2)), m:GetTexture()", "Texture,nil"},
        {"local ok, path = m:SetTexture('none.tex', 2) return ok, path, m:GetTexture(2)", "false,none.tex,nil"},
        {"local t = Texture:Load('rock.tex') m:SetTexture(t) t:Release() return m:GetTexture(0) ~= nil", "true"},
        {"m:SetTexture(nil) return m:GetTexture(0)", "nil"},
        {"return m:SetShader('none.shader', 5)", "false,none.shader"},
        {"return m:GetShader(-1)", "nil"},
    });
    EXPECT_TRUE(printed.Contains("Error: Shader index 5 is out of range."));
    // A path needs the slot index beside it; alone it is measured against the form that takes a
    // Texture object.
    EXPECT_EQ(Error("m:SetTexture('rock.tex')"),
              "error in function 'SetTexture'.\n     argument #2 is 'string'; 'Texture' expected.\n");
    // A number passes as a path; another object does not.
    EXPECT_EQ(Error("m:SetShader(m)"), "error in function 'SetShader'.\n     argument #2 is 'Material'; 'Shader' expected.\n");
    EXPECT_EQ(Error("Material.GetBlendMode(nil)"), "invalid 'self' in function 'GetBlendMode'");
    // pcall calls the method directly here, so no Lua line precedes the message and nothing needs
    // stripping. Texture index 32 raises, whereas GetShader(-1) above just gives nil.
    EXPECT_EQ(Eval("return pcall(m.GetTexture, m, 32)"), "false,Texture index 32 is out of range.");
}

TEST_F(MaterialApiTest, LoadingCachesAndTheScriptSeesItsMaterial)
{
    Write("Scripts/Tint.lua",
          "function Script:Start() self.material:SetBlendMode(Blend.Light) started = self.material end\n"
          "function Script:Release() released = true end\n");
    Write("tinted.mat", "script=Scripts/Tint.lua\nuser:gain=2\n");
    // Start runs during the load, which is why the blend mode already reads 3. A second load gives
    // the same object, while Asset.Unmanaged gives a separate one. Each load is paired with its
    // own Release, and released is reset first so that only SetScript('') can set it again.
    Check({
        {"return Material:Load('')", "nil,"},
        {"a = Material:Load('tinted.mat') return a:GetBlendMode(), started == a, a:GetFloat('gain')", "3,true,2,gain"},
        {"local b, u = Material:Load('tinted.mat'), Material:Load('tinted.mat', Asset.Unmanaged) "
         "local same, other = b == a, u ~= a b:Release() u:Release() return same, other",
         "true,true"},
        {"released = nil local ok, path = a:SetScript('') return ok, path, released", "true,,true"},
        {"return a:SetScript('Scripts/Absent.lua')", "false,Scripts/Absent.lua"},
        {"a:Release()", ""},
    });
    PrintCapture printed;
    EXPECT_EQ(Eval("return Material:Load('absent.mat')"), "nil,absent.mat");
    // A Workshop id below zero is no undefined conversion: the id wraps.
    EXPECT_EQ(Eval("local w, path = Material:Load('tinted.mat', 0, -1) local kind = tolua.type(w) w:Release() "
                   "return kind, path"),
              "Material,tinted.mat");
    // The script gets the path back as it wrote it; the printed line has the folder in front.
    EXPECT_TRUE(printed.Contains("Error: Failed to load material \"" + folder + "/absent.mat\"."));
}
