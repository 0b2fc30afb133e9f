/*
 * Checks what scripts get back from the effect entities and the VR module by comparing Lua
 * results, joined with spaces, with expected text. SetUp runs a helper chunk in the fixture's Lua
 * state, so it must come after the base SetUp, and TearDown goes through the list those helpers
 * filled before that state is taken down. The VR test first runs without a headset and then sets
 * the fields of a fake one, reading back through scripts what the module made of them.
 */
#include <gmock/gmock.h>

#include "entities/vr.h"
#include "graphics/glfixture.h"
#include "graphics/graphicsdoubles.h"
#include "mathapifixture.h"
#include "support/fakeheadset.h"

// The script face of emitters, sprites, lens flares and decals. They hold
// surfaces of the graphics driver, so these run against the OpenGL driver on
// a (virtual) X display and skip without one. Every entity a case makes goes
// through Keep and is released after the test.
namespace
{
    using namespace Orvane;

    class EffectsApiTest : public MathApiFixture
    {
    protected:
        void SetUp() override
        {
            // Leaving here means the base SetUp has not run and there is no Lua state, which
            // TearDown allows for by testing L.
            if (TestGLDriver() == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            MathApiFixture::SetUp();
            ASSERT_EQ(Run(helpers), "");
        }

        void TearDown() override
        {
            if (L != nullptr)
            {
                // Releases run backwards, so a child goes before the parent that was kept ahead of
                // it.
                EXPECT_EQ(Run("for i = #made, 1, -1 do made[i]:Release() end"), "");
            }
            // The base comes last because the made list lives in the Lua state.
            MathApiFixture::TearDown();
        }

    private:
        // Keep returns its argument so that it can wrap a Create call in place, and it passes nil
        // through without storing it.
        static constexpr const char* helpers = R"LUA(
made = {}
function Keep(e) if e then made[#made + 1] = e end return e end
function V2(v) return N(v.x, v.y) end
)LUA";
    };
}

// Vectors come back as copies that Lua owns, while Owned is false for the emitter itself, so the
// garbage collector does not free it and it needs an explicit release.
TEST_F(EffectsApiTest, Emitters)
{
    // The interval is duration * quantity / count: 2000 * 2 / 20 = 200. Setters called without a
    // value restore the default, 3000 for the duration and 0 for the rotation speed. Without
    // control points alpha is 1; with points at 0 and 1 it runs linearly, 0.25 at 0.25, and stays
    // at the last value beyond them. A particle count of 0 is ignored, so 3 remains, and the
    // facing direction is brought to length 1.
    RunCases({
        {"local e = Keep(Emitter:Create()) return tolua.type(e), e:GetClass(), e:GetParticleCount(), e:GetDuration(), "
         "e:GetReleaseQuantity(), e:GetLoopMode(), e:GetPaused(), e:CountAlphaControlPoints(), e:GetAlphaAtTime(0.5), "
         "e:GetAlphaAtTime(1), e:GetScaleAtTime(0.5), Owned(e)",
         "Emitter 14 10 3000 1 true false 4 1 0 1 false"},
        {"local e = Keep(Emitter:Create()) e:SetEmissionVolume(Vec3(1, 2, 3)) local a = T(e:GetEmissionVolume()) "
         "e:SetEmissionVolume(4, 5, 6) return a, T(e:GetEmissionVolume()), Owned(e:GetEmissionVolume())",
         "1,2,3 4,5,6 true"},
        {"local e = Keep(Emitter:Create()) e:SetMaxScale(2) local a = V2(e:GetMaxScale()) e:SetMaxScale(2, 3) "
         "return a, V2(e:GetMaxScale())",
         "2,2 2,3"},
        {"local e = Keep(Emitter:Create()) e:SetDuration(2000) e:SetReleaseQuantity(2) e:SetParticleCount(20) "
         "local i = e:GetInterval() e:SetDuration() e:SetRotationSpeed(5) e:SetRotationSpeed() "
         "return i, e:GetDuration(), e:GetRotationSpeed()",
         "200 3000 0"},
        {"local e = Keep(Emitter:Create()) e:SetVelocity(0, 1, 0) e:SetVelocity(1, 2, 3, 1) "
         "return T(e:GetVelocity()), T(e:GetVelocity(1))",
         "0,1,0 1,2,3"},
        {"local e = Keep(Emitter:Create()) e:ClearAlphaControlPoints() local a = e:GetAlphaAtTime(0.3) "
         "e:AddAlphaControlPoint(0, 0) e:AddAlphaControlPoint(1, 1) return a, e:GetAlphaAtTime(0.25), e:GetAlphaAtTime(2)",
         "1 0.25 1"},
        {"local e = Keep(Emitter:Create()) e:SetParticleColor(1, 0.5, 0, 1, 1) return T(e:GetParticleColor(1))",
         "1,0.5,0,1"},
        {"local e = Keep(Emitter:Create(3)) e:SetParticleCount(0) return e:GetParticleCount()", "3"},
        {"local e = Keep(Emitter:Create()) e:SetFacingDirection(0, 0, 5) return T(e:GetFacingDirection())", "0,0,1"},
    });
    // A failed overload chain reports the number form.
    EXPECT_THAT(DoFull("local e = Keep(Emitter:Create()) e:SetEmissionVolume(1, 2)"),
                testing::HasSubstr("error in function 'SetEmissionVolume'.\n     argument #4 is '[no object]'; 'number' expected."));
    // Self is #1, so the four colour values end at #5 and the missing index is #6.
    EXPECT_THAT(DoFull("local e = Keep(Emitter:Create()) e:SetParticleColor(1, 0, 0, 1)"),
                testing::HasSubstr("error in function 'SetParticleColor'.\n     argument #6 is '[no object]'; 'number' expected."));
}

TEST_F(EffectsApiTest, SpritesLensFlaresAndDecals)
{
    // View mode 2.9 is cut to 2. The flare's copy reaches Lua typed as Entity, although its class
    // name is still LensFlare. A new decal applies to models but not to pivots.
    RunCases({
        {"local s = Keep(Sprite:Create()) return tolua.type(s), V2(s:GetSize()), s:GetAngle(), s:GetViewMode()",
         "Sprite 1,1 0 0"},
        {"local s = Keep(Sprite:Create()) s:SetViewMode(2.9) s:SetSize(2, 3) s:SetAngle(45) "
         "return s:GetViewMode(), V2(s:GetSize()), s:GetAngle()",
         "2 2,3 45"},
        {"local p = Keep(Pivot:Create()) local s = Keep(Sprite:Create(p)) return s:GetParent() == p", "true"},
        {"local f = Keep(LensFlare:Create()) return tolua.type(f), f:GetRange(), f:GetRotationSpeed(), "
         "V2(f:GetRadius()), f:GetParent() == nil",
         "LensFlare 100 1 0.1,10 true"},
        {"local f = Keep(LensFlare:Create()) f:SetRange(20) local c = Keep(f:Copy(false, false)) "
         "return tolua.type(c), c:GetClassName()",
         "Entity LensFlare"},
        {"local d = Keep(Decal:Create(nil)) local a = d:GetRenderMode(Object.ModelClass) "
         "local b = d:GetRenderMode(Object.PivotClass) d:SetRenderMode(Object.BrushClass, false) "
         "return tolua.type(d), a, b, d:GetRenderMode(Object.BrushClass)",
         "Decal true false false"},
    });
    // Do gives the first line of the message; the checks that need the argument detail use DoFull.
    EXPECT_EQ(Do("return Sprite:Create(Vec3(1))"), "error: error in function 'Create'.");
}

// Scripts start VR and read the controllers through the VR module; without a
// headset Enable reports the runtime's absence.
TEST_F(EffectsApiTest, VRFromScripts)
{
    {
        PrintCapture capture;
        // With VR off, the queries still answer, with false and a zero axis, instead of raising an
        // error.
        EXPECT_EQ(Do("return VR:Enable(), VR:GetControllerButtonDown(3, VR.TriggerButton), V2(VR:GetControllerAxis(3, 33))"),
                  "false false 0,0");
        EXPECT_TRUE(capture.Contains("Error: Failed to initialize OpenVR (no HMD detected)"));
    }
    FakeHeadset headset;
    headset.devices[3] = Headset::ControllerDevice;
    // The mask has one bit per button number. The trigger is number 33, beyond 32 bits, so the 1
    // must be widened to 64 bits before the shift.
    headset.states[3].pressed = (uint64_t(1) << VR::TriggerButton) | (uint64_t(1) << VR::GripButton);
    headset.states[3].axes[0][0] = 0.25f;
    RunCases({
        {"return VR:Enable(), VR:Enable()", "true true"},
        {"return VR.Left, VR.Right, VR.Seated, VR.Roomspace, VR.MenuButton, VR.GripButton, VR.TouchpadButton, "
         "VR.TriggerButton, VR.TouchpadAxis, VR.TriggerAxis",
         "0 1 0 1 1 2 32 33 32 33"},
    });
    // Runs after Enable and after the states are set, and before the queries below. The grip was
    // not down earlier, so it counts as hit.
    VR::Update();
    // Nothing is set up at device 20, so its button reads false. Writing a.x changes a copy, and
    // the next read still gives 0.25.
    RunCases({
        {"return VR:GetControllerButtonDown(3, VR.TriggerButton), VR:GetControllerButtonHit(3, VR.GripButton), "
         "VR:GetControllerButtonDown(3, VR.MenuButton), VR:GetControllerButtonDown(20, VR.TriggerButton)",
         "true true false false"},
        {"local a = VR:GetControllerAxis(3, VR.TouchpadAxis) a.x = 9 return V2(VR:GetControllerAxis(3, VR.TouchpadAxis)), "
         "Owned(a)",
         "0.25,0 true"},
    });
    EXPECT_EQ(Run("VR:SetTrackingSpace(VR.Roomspace) VR:CenterTracking() VR:HideWarning()"), "");
    // The fake records the calls: space 1 is the value of VR.Roomspace, and one CenterTracking
    // makes one recentring.
    EXPECT_EQ(headset.space, 1);
    EXPECT_EQ(headset.recentred, 1);
    EXPECT_EQ(Do("return VR:GetControllerAxis(3)"), "error: error in function 'GetControllerAxis'.");
    // VR is switched off while the fake headset still exists, as it is a local that goes away when
    // the test ends.
    VR::Disable();
}
