#include <unistd.h>

#include <string>

#include "entities/bone.h"
#include "entities/brush.h"
#include "graphics/glfixture.h"
#include "graphics/graphicsdriver.h"
#include "scene/face.h"
#include "scene/pivot.h"
#include "sceneapifixture.h"
#include "scripting/interpreter.h"

using namespace Orvane;

// Brushes, their faces and bones as scripts see them; the engine makes all
// three (scripts have no constructor for them). Brushes build surfaces, so
// these run on the OpenGL driver and skip without a display. Globals: brush,
// an unbuilt box of faces given by hand from (-1, -1, -1) to (1, 1, 1);
// parent, a pivot at (10, 0, 0); bone, a bone under it at (1, 0, 0).
class BrushAndBoneApiTest : public SceneApiFixture
{
protected:
    BrushAndBoneApiTest() : SceneApiFixture("orvane_brushboneapi") {}

    void SetUp() override
    {
        if (TestGLDriver() == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
        ASSERT_NO_FATAL_FAILURE(SceneApiFixture::SetUp());
        GraphicsDriver::SetCurrent(TestGLDriver());
        brush = Brush::Create();
        const float corners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1},
                                     {-1, 1, -1},  {1, 1, -1},  {1, 1, 1},  {-1, 1, 1}};
        for (const auto& c : corners) brush->AddVertex(c[0], c[1], c[2]);
        const int faces[6][4] = {{3, 2, 1, 0}, {4, 5, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}, {0, 1, 5, 4}, {6, 7, 3, 2}};
        for (const auto& f : faces)
        {
            Face* face = brush->AddFace();
            for (int v : f) face->AddVertex(v);
        }
        parent = Pivot::Create();
        parent->SetPosition(10, 0, 0);
        bone = Bone::Create(parent);
        bone->SetPosition(1, 0, 0);
        SetGlobal("brush", brush);
        SetGlobal("parent", parent);
        SetGlobal("bone", bone);
    }

    void TearDown() override
    {
        if (TestGLDriver() == nullptr) return;
        for (Entity* entity : {static_cast<Entity*>(bone), static_cast<Entity*>(brush), parent}) entity->Release();
        SceneApiFixture::TearDown();
    }

    Brush* brush = nullptr;
    Entity* parent = nullptr;
    Bone* bone = nullptr;
};

TEST_F(BrushAndBoneApiTest, BrushesBuildFromTheirFacesAndFacesHoldTheirMaterial)
{
    Check({
        {"return tolua.type(brush:GetFace(0)), tolua.type(brush:GetFace(5)), brush:GetFace(0) == brush:GetFace(0)",
         "Face,Face,true"},
        // A face keeps one reference on its material, and lets it go for nil.
        {"m = Material:Create() local face = brush:GetFace(2) face:SetMaterial(m) face:SetMaterial(m) "
         "return face:GetMaterial() == m, m:GetRefCount(), brush:GetFace(3):GetMaterial()",
         "true,2,nil"},
        // Build makes the solid from the faces, and each face's surface takes its material too.
        {"local n = select('#', brush:Build()) local box = brush:GetAABB(Entity.LocalAABB) "
         "return n, xyz(box.min), xyz(box.max), m:GetRefCount()",
         "0,-1 -1 -1,1 1 1,3"},
        {"local face = brush:GetFace(2) face:SetMaterial(nil) return m:GetRefCount(), face:GetMaterial()", "1,nil"},
        {"m:Release() return pcall(Face.SetMaterial, brush:GetFace(0), parent)",
         "false,error in function 'SetMaterial'.\n     argument #2 is 'Pivot'; 'Material' expected.\n"},
        {"return pcall(Face.GetMaterial, nil)", "false,invalid 'self' in function 'GetMaterial'"},
        // A face number past the brush's is the script's error, not the game's end.
        {"return pcall(brush.GetFace, brush, 6)", "false,Face index 6 is out of range."},
        {"return pcall(brush.GetFace, brush, -1)", "false,Face index -1 is out of range."},
    });
}

TEST_F(BrushAndBoneApiTest, BonesReparentKeepingTheirPlaceUnlessAskedNot)
{
    Check({
        // The bone's own SetParent is found before the entity's.
        {"return rawget(Bone, 'SetParent') ~= nil, rawget(Bone, 'SetParent') ~= rawget(Entity, 'SetParent')", "true,true"},
        {"bone:SetParent(nil) return tostring(bone:GetParent()), xyz(bone:GetPosition(true))", "nil,11 0 0"},
        {"bone:SetParent(parent, false) return bone:GetParent() == parent, xyz(bone:GetPosition(true))",
         "true,21 0 0"},
        {"bone:SetParent(nil) bone:SetParent(parent) return xyz(bone:GetPosition()), xyz(bone:GetPosition(true))",
         "11 0 0,21 0 0"},
        {"return pcall(bone.SetParent, bone, Vec3())",
         "false,error in function 'SetParent'.\n     argument #2 is 'Vec3'; 'Entity' expected.\n"},
    });
    EXPECT_EXIT((dup2(2, 1), Interpreter::ExecuteString("bone:SetParent(bone)")), testing::ExitedWithCode(1),
                "Cannot parent an entity to itself\\.");
}
