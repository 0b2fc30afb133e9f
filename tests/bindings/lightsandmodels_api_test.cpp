/*
 * Runs short Lua chunks that make lights, probes and models, and compares the text of their
 * results or errors with what is expected. The fixture looks for a graphics driver before anything
 * else, then loads its Lua helpers; the chunks list entities through Keep in the global table
 * made, which TearDown releases while the Lua state still exists. Light's shadow mode bits are
 * statics that outlive a test, so the fixture copies them when it is built and puts them back at
 * the end.
 */
#include "graphics/glfixture.h"
#include "mathapifixture.h"

#include "entities/light.h"

// The script face of lights, probes and models. They are made by the
// graphics driver (surfaces, light volumes), so these run against the OpenGL
// driver on a (virtual) X display and skip without one. Every entity a case
// makes goes through Keep and is released after the test.
namespace
{
    using namespace Orvane;

    class EntitiesApiTest : public MathApiFixture
    {
    protected:
        // Read when the fixture is constructed, so before a chunk can assign to the bits.
        int dynamic = Light::Dynamic, stat = Light::Static, buffered = Light::Buffered;

        void SetUp() override
        {
            // The skip returns from SetUp at once, so neither the base fixture nor the helpers are
            // set up.
            if (TestGLDriver() == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            MathApiFixture::SetUp();
            ASSERT_EQ(Run(helpers), "");
        }

        void TearDown() override
        {
            // TearDown runs after a skipped SetUp too, and then there is no state to run the chunk
            // in.
            if (L != nullptr)
            {
                // Newest first, and before the base TearDown, because the list lives in the Lua
                // state.
                EXPECT_EQ(Run("for i = #made, 1, -1 do made[i]:Release() end"), "");
            }
            MathApiFixture::TearDown();
            // Without this the 8 that one test stores in Dynamic would reach the lights of later
            // tests.
            Light::Dynamic = dynamic;
            Light::Static = stat;
            Light::Buffered = buffered;
        }

    private:
        // Keep returns its argument, so a creation can be wrapped in place, and lets nil through
        // unlisted. Box takes the local bounds, so an entity's position does not shift the
        // expected numbers.
        static constexpr const char* helpers = R"LUA(
made = {}
function Keep(e) if e then made[#made + 1] = e end return e end
function V2(v) return N(v.x, v.y) end
function Box(e) local b = e:GetAABB(Entity.LocalAABB) return T(b) end
)LUA";
    };
}

TEST_F(EntitiesApiTest, LightSettings)
{
    // A single number given to SetRange is the far end: 7 reads back as 0.02,7. The last argument
    // of SetShadowOffset is the stage. SetShadowMode leaves children alone unless its second
    // argument is true, so the child pivot reads 0 first and 1 after.
    RunCases({
        {"local l = Keep(DirectionalLight:Create()) return tolua.type(l), l:GetClass(), V2(l:GetRange()), "
         "V2(l:GetShadowOffset(3)), Owned(l:GetShadowOffset(0)), Owned(l)",
         "DirectionalLight 4 -150,150 0.75,1 true false"},
        {"local l = Keep(PointLight:Create()) l:SetRange(7) local a = V2(l:GetRange()) l:SetRange(1, 2) "
         "return a, V2(l:GetRange())",
         "0.02,7 1,2"},
        {"local l = Keep(SpotLight:Create()) l:SetShadowOffset(0.5, 2, 1) return V2(l:GetShadowOffset(1)), "
         "l:GetShadowOffset(1) ~= l:GetShadowOffset(1)",
         "0.5,2 true"},
        {"local l = Keep(SpotLight:Create()) l:SetVolumetricStrength(0.25) return l:GetVolumetricStrength()", "0.25"},
        {"local l = Keep(SpotLight:Create()) local a = V2(l:GetConeAngles()) l:SetConeAngles(60, 50) "
         "return a, V2(l:GetConeAngles())",
         "45,35 60,50"},
        {"local l = Keep(PointLight:Create()) local c = Pivot:Create(l) l:SetShadowMode(Light.Static) "
         "local a = c:GetShadowMode() l:SetShadowMode(Light.Static, true) return a, c:GetShadowMode()",
         "0 1"},
        // Stages outside 0 to 3 are refused rather than read or written.
        {"local l = Keep(SpotLight:Create()) l:SetShadowOffset(9, 9, 7) return V2(l:GetShadowOffset(-1))", "0,0"},
    });
}

TEST_F(EntitiesApiTest, ShadowModeBitsAreClassVariables)
{
    // The order matters: the first case reads the starting values before the second changes one. A
    // fraction is cut, so 8.9 is stored as 8, while a string raises an error.
    RunCases({
        {"return Light.Dynamic, Light.Static, Light.Buffered", "2 1 4"},
        {"Light.Dynamic = 8.9 return Light.Dynamic", "8"},
        {"Light.Static = 'x'", "error: invalid type in variable assignment."},
    });
    // The script wrote the engine's own static, not a copy in Lua. The refused string left Static
    // at 1, so the light below gets 8 + 1 = 9.
    EXPECT_EQ(Light::Dynamic, 8);
    // A light made under the new bit takes it as its shadow mode.
    EXPECT_EQ(Do("return Keep(PointLight:Create()):GetShadowMode()"), "9");
}

TEST_F(EntitiesApiTest, ShadowStageRangeArray)
{
    // Indices run from 0 to 3 and fractions are cut, so 2.9 reads stage 2. Index 4 or -1 raises an
    // error, as does a key that is no number. Values are treated more loosely: nil or 'a' is
    // stored as 0.
    RunCases({
        {"local l = Keep(DirectionalLight:Create()) return l.shadowstagerange[0], l.shadowstagerange[3]", "6 80"},
        {"local l = Keep(DirectionalLight:Create()) l.shadowstagerange[3] = 100 return l.shadowstagerange[3]", "100"},
        {"local l = Keep(DirectionalLight:Create()) return l.shadowstagerange[2.9]", "30"},
        {"local l = Keep(DirectionalLight:Create()) l.shadowstagerange[1] = nil l.shadowstagerange[2] = 'a' "
         "return l.shadowstagerange[1], l.shadowstagerange[2]",
         "0 0"},
        {"local l = Keep(DirectionalLight:Create()) return l.shadowstagerange[4]", "error: array indexing out of range."},
        {"local l = Keep(DirectionalLight:Create()) l.shadowstagerange[-1] = 3",
         "error: array indexing out of range."},
        {"local l = Keep(DirectionalLight:Create()) return l.shadowstagerange.x",
         "error: invalid type in array indexing."},
    });
}

TEST_F(EntitiesApiTest, CreatorsAndParents)
{
    // Under a parent at 5,0,0 the point light stays at the world origin, while the spot light,
    // directional light and probe start at the parent's position. A wrong or missing argument
    // raises an error that names the called function.
    RunCases({
        {"local p = Keep(Pivot:Create()) p:SetPosition(5, 0, 0) local l = PointLight:Create(p) "
         "local s = SpotLight:Create(p) local d = DirectionalLight:Create(p) local q = Probe:Create(p) "
         "return T(l:GetPosition(true)), T(s:GetPosition(true)), T(d:GetPosition(true)), T(q:GetPosition(true)), "
         "tolua.type(q), q:GetClass(), l:GetParent() == p",
         "0,0,0 5,0,0 5,0,0 5,0,0 Probe 31 true"},
        {"return PointLight:Create(3)", "error: error in function 'Create'."},
        {"return Keep(SpotLight:Create()):SetConeAngles(1)", "error: error in function 'SetConeAngles'."},
        {"return Keep(PointLight:Create()):SetRange()", "error: error in function 'SetRange'."},
        {"return Keep(PointLight:Create()):GetShadowOffset()", "error: error in function 'GetShadowOffset'."},
    });
}

TEST_F(EntitiesApiTest, ModelPrimitivesAndOverloads)
{
    // One number sizes all three axes and three size them separately, each reaching half its size
    // from the centre: 1, 2, 3 gives 0.5, 1, 1.5. Two numbers match no form, since a second
    // argument after one size is the parent. Too few sides give nil instead of an error, so those
    // results need no Keep.
    RunCases({
        {"local m = Keep(Model:Box()) return tolua.type(m), m:CountSurfaces(), Box(m), Owned(m)",
         "Model 1 -0.5,-0.5,-0.5|0.5,0.5,0.5 false"},
        {"return Box(Keep(Model:Box(2)))", "-1,-1,-1|1,1,1"},
        {"return Box(Keep(Model:Box(1, 2, 3)))", "-0.5,-1,-1.5|0.5,1,1.5"},
        {"local p = Keep(Pivot:Create()) local m = Model:Box(2, p) return m:GetParent() == p, Box(m)",
         "true -1,-1,-1|1,1,1"},
        {"return Model:Box(1, 2)", "error: error in function 'Box'."},
        {"return Model:Sphere(1), Model:Cone(2), Model:Cylinder(2)", "nil nil nil"},
        {"local m = Keep(Model:Sphere()) return m:GetSurface(0):CountVertices()", "1984"},
        {"local m = Keep(Model:Cylinder(3)) return m:GetSurface(0):CountVertices(), m:GetSurface(0):CountTriangles()",
         "12 10"},
        {"return Model:Create(5)", "error: error in function 'Create'."},
    });
}

TEST_F(EntitiesApiTest, ModelSurfacesMaterialsAndFlags)
{
    // FindSurface(nil) finds the surface that has no material. The first SetMaterial case compares
    // before it releases the material, so only a boolean is returned. In the last case a unit box
    // moved to x = 3 spans 2.5 to 3.5 once its global bounds are updated.
    RunCases({
        {"local m = Keep(Model:Create()) local s = m:AddSurface() return tolua.type(s), m:CountSurfaces(), "
         "m:GetSurface(0) == s, m:FindSurface(nil) == s, m:FindSurface(Keep(Material:Create()))",
         "Surface 1 true true nil"},
        // 0 is true in Lua: the material reaches the children too.
        {"local m = Keep(Model:Box()) local c = Model:Box(m) local mat = Material:Create() m:SetMaterial(mat, 0) "
         "local r = c:GetSurface(0):GetMaterial() == mat mat:Release() return r",
         "true"},
        {"local m = Keep(Model:Box()) local c = Model:Box(m) local mat = Material:Create() m:SetMaterial(mat) "
         "local r = c:GetSurface(0):GetMaterial() mat:Release() return r",
         "nil"},
        {"return Keep(Model:Box()):SetMaterial(nil, false, 1)", "error: error in function 'SetMaterial'."},
        {"local m = Keep(Model:Create()) local a = m.collapsedfrombrushes m.collapsedfrombrushes = true "
         "local b = m.collapsedfrombrushes m.collapsedfrombrushes = nil return a, b, m.collapsedfrombrushes",
         "false true false"},
        {"Keep(Model:Create()).collapsedfrombrushes = 1", "error: invalid type in variable assignment."},
        {"local m = Keep(Model:Box()) m:SetPosition(3, 0, 0) m:UpdateAABB(Entity.GlobalAABB) return T(m:GetAABB())",
         "2.5,-0.5,-0.5|3.5,0.5,0.5"},
    });
}

TEST_F(EntitiesApiTest, ModelLoadOfAMissingFile)
{
    // The failure is reported on standard output, so capturing has to start before the load.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Do("return Model:Load('/nonexistent/thing.mdl', 0, -5)"), "nil /nonexistent/thing.mdl");
    const std::string printed = testing::internal::GetCapturedStdout();
    // A search, not an equality check, so other output around the message does no harm.
    EXPECT_NE(printed.find("Error: Failed to load model \"/nonexistent/thing.mdl\"."), std::string::npos);
}
