/*
 * Runs short Lua snippets against a live camera and compares the text of their results with
 * expected strings. SetUp makes the buffer, the camera and a parent in C++ and hands the two
 * entities to Lua as globals; the tests then pass rows of snippet and expected text to Check. Rows
 * of one test share that camera, so what an earlier row sets is still in force in a later one and
 * their order matters. Where a script cannot bring about a state itself, the test calls the C++
 * object first and lets Lua look at the outcome.
 */
#include <string>
#include <vector>

#include "entities/camera.h"
#include "graphics/buffer.h"
#include "graphics/glfixture.h"
#include "graphics/texture.h"
#include "scene/pivot.h"
#include "scene/world.h"
#include "sceneapifixture.h"
#include "scripting/interpreter.h"

using namespace Orvane;

// Camera as scripts see it, on the real OpenGL driver, with an 800x600
// buffer current. Globals: camera (at the origin, looking along +z) and
// parent (a pivot at (10, 0, 0)).
class CameraApiTest : public SceneApiFixture
{
protected:
    CameraApiTest() : SceneApiFixture("orvane_cameraapi") {}

    void SetUp() override
    {
        // The skip leaves SetUp before the base fixture is set up, but TearDown still runs
        // afterwards, which is why it repeats this check.
        if (TestGLDriver() == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
        // A fatal failure inside the base SetUp would otherwise leave just that function, and this
        // one would go on with a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(SceneApiFixture::SetUp());
        buffer = Buffer::Create(800, 600, 1, 1, 0);
        ASSERT_NE(buffer, nullptr);
        Buffer::SetCurrent(buffer);
        camera = Camera::Create();
        ASSERT_NE(camera, nullptr);
        parent = Pivot::Create();
        parent->SetPosition(10, 0, 0);
        SetGlobal("camera", camera);
        SetGlobal("parent", parent);
    }

    // A failed assertion in SetUp also ends up here, so the pointers are tested for null before
    // they are released.
    void TearDown() override
    {
        if (TestGLDriver() == nullptr) return;
        if (camera != nullptr) camera->Release();
        if (parent != nullptr) parent->Release();
        // The current buffer is cleared before the release, so the setting does not keep pointing
        // at a buffer the fixture has given up.
        Buffer::SetCurrent(nullptr);
        if (buffer != nullptr) buffer->Release();
        SceneApiFixture::TearDown();
    }

    Buffer* buffer = nullptr;
    Camera* camera = nullptr;
    Entity* parent = nullptr;
};

TEST_F(CameraApiTest, CreateAndConstants)
{
    // Object results are released inside the snippet that made them, after the wanted values are
    // copied to locals. In the third row the position read with true is 0 0 0 although parent
    // stands at x 10. The G-buffer is nil because nothing has called UpdateBuffers yet.
    Check({
        {"local c = Camera:Create() local n = c:GetClassName() .. ' ' .. tostring(c:GetParent()) c:Release() return n",
         "Camera nil"},
        {"local c = Camera:Create(nil) local p = c:GetParent() c:Release() return p", "nil"},
        {"local c = Camera:Create(parent) local same = c:GetParent() == parent local at = xyz(c:GetPosition(true)) "
         "c:Release() return same, at",
         "true,0 0 0"},
        {"return Camera.Perspective, Camera.Orthographic, Object.CameraClass", "1,2,3"},
        // An entity asks whether a camera culled it; a model is no camera.
        {"return type(parent:GetCulled(camera))", "boolean"},
        {"local m = Model:Box() local ok, e = pcall(parent.GetCulled, parent, m) m:Release() return ok, e",
         "false,error in function 'GetCulled'.\n     argument #2 is 'Model'; 'Camera' expected.\n"},
        {"return camera.gbuffer", "nil"},
    });
}

TEST_F(CameraApiTest, SettingsReadBackAsSet)
{
    // The first row reads defaults, so it has to stay first. Zoom and field of view are two views
    // of one value, fov = 2 * atan(1 / zoom): zoom 2 gives 2 * atan(0.5) = 53.13 degrees, and 90
    // degrees gives zoom 1 again. GetRange hands out a fresh copy, so writing a.x changes neither
    // b nor the camera. Some setters do not keep their argument as given: multisample mode 3 reads
    // back as 0, render mode 1.9 is cut to 1, and nil switches HDR off.
    Check({
        {"return camera:GetProjectionMode(), r(camera:GetZoom()), r(camera:GetFOV())", "1,1,90"},
        {"camera:SetProjectionMode(2) return camera:GetProjectionMode()", "2"},
        {"camera:SetZoom(2) return r(camera:GetFOV())", "53.13"},
        {"camera:SetFOV(90) return r(camera:GetZoom()), r(camera:GetFOV())", "1,90"},
        {"camera:SetRange(1, 50) local a, b = camera:GetRange(), camera:GetRange() a.x = 7 "
         "return r(b.x), r(b.y), r(camera:GetRange().x), rawequal(a, b)",
         "1,50,1,false"},
        {"camera:SetClearColor(0.2, 0.3, 0.4) local c = camera:GetClearColor() "
         "return r(c.x), r(c.y), r(c.z), r(c.w)",
         "0.2,0.3,0.4,1"},
        {"camera:SetClearColor(Vec4(0.2, 0.3, 0.4, 0.5)) return r(camera:GetClearColor().w)", "0.5"},
        {"camera:SetMultisampleMode(3) return camera:GetMultisampleMode()", "0"},
        {"camera:SetHDRMode(true) local a = camera:GetHDRMode() camera:SetHDRMode(nil) return a, camera:GetHDRMode()",
         "true,false"},
        {"camera:SetDebugEntityBoxesMode(true) camera:SetDebugPhysicsMode(true) camera:SetDebugNavigationMode(true) "
         "return camera:GetDebugEntityBoxesMode(), camera:GetDebugPhysicsMode(), camera:GetDebugNavigationMode()",
         "true,true,true"},
        {"camera:SetRenderMode(1.9) camera:SetLightingMode(0) return camera:GetRenderMode(), camera:GetLightingMode()",
         "1,0"},
        {"return camera:GetMotionBlurMode()", "false"},
    });
}

// The camera keeps a reference of its own to an assigned G-buffer, so the
// script's Release and the camera's own release of its buffers both hold.
TEST_F(CameraApiTest, GBufferAssignmentIsOwnedByTheCamera)
{
    // Gives the camera a 32x32 G-buffer to start from; without this call the first row would index
    // nil.
    camera->UpdateBuffers(32, 32);
    // The count of 2 is the script's reference from Create plus the camera's. After b:Release()
    // the camera's one keeps the 8x8 buffer alive, so its width can still be read.
    Check({
        {"return camera.gbuffer:GetWidth()", "32"},
        {"local b = Buffer:Create(8, 8) camera.gbuffer = b local n = b:GetRefCount() b:Release() "
         "return n, camera.gbuffer == b, camera.gbuffer:GetWidth()",
         "2,true,8"},
        {"camera.gbuffer = nil return camera.gbuffer", "nil"},
    });
    EXPECT_EQ(Run("camera.gbuffer = parent"),
              "invalid type in variable assignment.\n     value is 'Pivot'; 'Buffer' expected.\n");
}

TEST_F(CameraApiTest, ProjectsThroughTheCurrentBuffer)
{
    // The screen centre is (400, 300) and in perspective one unit at depth 1 spans half the
    // height, so x = 1, z = 1 lands at 400 + 300 = 700; UnProject turns that back. In orthographic
    // mode a unit is zoom pixels wide: with zoom 2, (10, 5) becomes 400 + 20 and 300 - 10, as
    // screen y grows downwards. The z passes through unchanged as depth.
    Check({
        {"return xyz(camera:Project(Vec3(0, 0, 10)))", "400 300 10"},
        {"return xyz(camera:Project(Vec3(1, 0, 1)))", "700 300 1"},
        {"return xyz(camera:UnProject(Vec3(700, 300, 1)))", "1 0 1"},
        {"camera:SetProjectionMode(Camera.Orthographic) camera:SetZoom(2) return xyz(camera:Project(Vec3(10, 5, 3)))",
         "420 290 3"},
        {"local p = camera:Project(Vec3(3, 4, 5)) p.x = 0 return xyz(camera:Project(Vec3(3, 4, 5))) ~= xyz(p)", "true"},
    });
}

TEST_F(CameraApiTest, ArgumentErrors)
{
    // Self counts as argument #1, so the first value in the parentheses is #2 and a missing one
    // shows as '[no object]'. Called straight from the chunk, the message starts with its
    // position, t:1; the pcall row in CreateAndConstants has none.
    EXPECT_EQ(Run("camera:SetClearColor('x')"),
              "t:1: error in function 'SetClearColor'.\n"
              "     argument #2 is 'string'; 'number' expected.\n");
    EXPECT_EQ(Run("camera:Pick(1, 2)"),
              "t:1: error in function 'Pick'.\n"
              "     argument #4 is '[no object]'; 'PickInfo' expected.\n");
    EXPECT_EQ(Run("Camera.SetFOV(nil, 90)"),
              "t:1: invalid 'self' in function 'SetFOV'");
}

TEST_F(CameraApiTest, PickCullAndSkybox)
{
    // SetSkybox with a path returns success and the path, with nil giving an empty text, while the
    // texture form returns nothing, hence the count of 0. The skybox is common to both cameras: c
    // sees the texture set through camera, and clearing it on c clears it for camera as well.
    Check({
        {"local p = PickInfo() return camera:Pick(400, 300, p), camera:Pick(1, 2, p, 0.5, true, 1)", "false,false"},
        {"return camera:CullsEntity(nil)", "true"},
        {"return camera:SetSkybox(nil)", "false,"},
        {"return camera:SetSkybox('Skies/sky.dds', 12)", "false,Skies/sky.dds"},
        {"local t = Texture:Create(4, 4) local n = select('#', camera:SetSkybox(t)) "
         "local same = camera:GetSkybox() == t local c = Camera:Create() local shared = c:GetSkybox() == t "
         "c:SetSkybox(nil) local cleared = camera:GetSkybox() c:Release() t:Release() return n, same, shared, cleared",
         "0,true,true,nil"},
        {"local t = Texture:Create(16, 16) local a = camera:SetRenderTarget(t) local same = camera:GetRenderTarget() == t "
         "local b = camera:SetRenderTarget(nil) local after = camera:GetRenderTarget() t:Release() "
         "return a, same, b, after",
         "true,true,true,nil"},
    });
}

TEST_F(CameraApiTest, LuaPostEffectsStartDetachAndRunInAChain)
{
    // The log table is kept if it exists, so running the file again for another effect does not
    // wipe earlier entries. Render stores into runs, which the test must create before it renders.
    Write("Scripts/keep.lua",
          "log = log or {}\n"
          "function Script:Start(cam) log[#log + 1] = 'start ' .. tostring(cam == camera) end\n"
          "function Script:Detach() log[#log + 1] = 'detach' end\n"
          "function Script:Render(cam, context, output, depth, input, normals, extra)\n"
          "  runs[#runs + 1] = {output = output, input = input} end\n");
    Write("Scripts/nostart.lua", "function Script:Render() end\n");
    // An add returns the new index, or -1 on failure, then the path. A script without Start is
    // refused, and failed adds use up no index, so the next good one gets 1. Removing index 5 or
    // -1 changes nothing.
    Check({
        {"return camera:AddPostEffect('Scripts/keep.lua')", "0,Scripts/keep.lua"},
        {"return camera:AddPostEffect('Scripts/nostart.lua')", "-1,Scripts/nostart.lua"},
        {"return camera:AddPostEffect('Effects/bloom.png', 5)", "-1,Effects/bloom.png"},
        {"return camera:AddPostEffect('Scripts/keep.lua')", "1,Scripts/keep.lua"},
        {"return camera:AddPostEffect('Scripts/keep.lua')", "2,Scripts/keep.lua"},
        {"camera:RemovePostEffect(5) camera:RemovePostEffect(-1) return #log, log[1]", "3,start true"},
    });
    ASSERT_EQ(camera->CountPostEffects(), 3);

    // Parity 0: effect 0 reads buffer 0 and writes buffer 1, effect 1 reads
    // buffer 1 and writes buffer 0, the last writes the target.
    camera->UpdateBuffers(64, 64);
    Buffer* target = Buffer::Create(64, 64, 1, 1, 0);
    ASSERT_NE(target, nullptr);
    SetGlobal("target", target);
    // The buffers and their colour textures become globals so that the snippets can compare them
    // by identity with what Render received.
    SetGlobal("pe0", camera->posteffectbuffers[0]);
    SetGlobal("pe1", camera->posteffectbuffers[1]);
    SetGlobal("tex0", camera->posteffectbuffers[0]->GetColorTexture(0));
    SetGlobal("tex1", camera->posteffectbuffers[1]->GetColorTexture(0));
    ASSERT_EQ(Run("runs = {}"), "");
    camera->RenderPostEffects(target, 0);
    Check({{"return #runs, runs[1].input == tex0, runs[1].output == pe1, runs[2].input == tex1, "
            "runs[2].output == pe0, runs[3].input == tex0, runs[3].output == target",
            "3,true,true,true,true,true,true"}});
    ASSERT_EQ(Run("runs = {}"), "");
    // The higher index goes first, so that 1 still names the same effect afterwards. With one
    // effect left and parity 1, it reads buffer 1 and writes straight to the target.
    camera->RemovePostEffect(2);
    camera->RemovePostEffect(1);
    camera->RenderPostEffects(target, 1);
    Check({{"return #runs, runs[1].input == tex1, runs[1].output == target", "1,true,true"}});

    // Removing calls nothing; clearing detaches the one effect left.
    Check({{"camera:ClearPostEffects() return log[#log], #log", "detach,4"}});
    // The log length of 4 above is three starts from the accepted adds and this single detach.
    EXPECT_EQ(camera->CountPostEffects(), 0);
    target->Release();
}
