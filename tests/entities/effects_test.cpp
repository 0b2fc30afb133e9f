// Sprites, lens flares and decals as entities: the sprite's view modes as a
// table of drawn orientations, the lens flare's per-camera fades, the decal's
// bounds, render modes and collection by cameras.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/bullet/bulletphysicsdriver.h"
#include "entities/camera.h"
#include "entities/decal.h"
#include "entities/lensflare.h"
#include "entities/model.h"
#include "entities/sprite.h"
#include "entityworldtest.h"
#include "graphics/surface.h"
#include "scene/world.h"
#include "support/vec3expect.h"

using namespace Orvane;

namespace
{
    class EffectsTest : public EntityWorldTest
    {
    protected:

        static Vec3 Row(const Mat4& m, int i) { return Vec3(m[i].x, m[i].y, m[i].z); }
    };
}

TEST_F(EffectsTest, SpriteViewModesTurnTheQuad)
{
    Sprite* sprite = Keep(Sprite::Create());
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->GetClassName(), "Sprite");
    EXPECT_EQ(sprite->CountSurfaces(), 1);
    EXPECT_EQ(sprite->GetSurface(0)->CountVertices(), 4);
    sprite->SetSize(2.0f, 3.0f);
    Camera* camera = Keep(Camera::Create());
    ASSERT_NE(camera, nullptr);
    camera->SetPosition(3.0f, 4.0f, 0.0f);

    struct ModeCase
    {
        int mode;
        Vec3 x, y, z;   // the rows of the drawn matrix
    };
    const std::vector<ModeCase> cases = {
        {1, Vec3(0, 0, -2), Vec3(0, 3, 0), Vec3(1, 0, 0)},
        {2, Vec3(2, 0, 0), Vec3(0, 0, -3), Vec3(0, 1, 0)},
        {3, Vec3(2, 0, 0), Vec3(0, 3, 0), Vec3(0, 0, 1)},
        {4, Vec3(2, 0, 0), Vec3(0, 0, -3), Vec3(0, 1, 0)},
        {5, Vec3(0, 0, -2), Vec3(0, 3, 0), Vec3(-1, 0, 0)},
        {6, Vec3(-1.6f, 1.2f, 0), Vec3(0, 0, 3), Vec3(-0.6f, -0.8f, 0)},
        {7, Vec3(-2, 0, 0), Vec3(0, 3, 0), Vec3(0, 0, -1)},
        {9, Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)},
    };
    for (const ModeCase& c : cases)
    {
        SCOPED_TRACE("view mode " + std::to_string(c.mode));
        sprite->SetViewMode(c.mode);
        const Mat4 m = sprite->ViewMatrix(camera);
        ExpectVec3(Row(m, 0), c.x.x, c.x.y, c.x.z);
        ExpectVec3(Row(m, 1), c.y.x, c.y.y, c.y.z);
        ExpectVec3(Row(m, 2), c.z.x, c.z.y, c.z.z);
    }
    // The billboard's facing axis points at the camera.
    sprite->SetViewMode(0);
    ExpectVec3(Row(sprite->ViewMatrix(camera), 2), 0.6f, 0.8f, 0.0f);

    // The roll turns the quad within its plane before it is sized: a rolled
    // quad keeps its width, its height and its right angles.
    for (int mode : {0, 7})
        for (float angle : {30.0f, 90.0f})
        {
            SCOPED_TRACE("view mode " + std::to_string(mode) + " rolled " + std::to_string(angle));
            sprite->SetViewMode(mode);
            sprite->SetAngle(angle);
            const Mat4 m = sprite->ViewMatrix(camera);
            EXPECT_NEAR(Row(m, 0).Length(), 2.0f, 1e-4f);
            EXPECT_NEAR(Row(m, 1).Length(), 3.0f, 1e-4f);
            EXPECT_NEAR(Row(m, 0).Dot(Row(m, 1)), 0.0f, 1e-4f);
        }
    // On the screen, a quarter turn stands the 2 x 3 quad on its side.
    sprite->SetViewMode(7);
    ExpectVec3(Row(sprite->ViewMatrix(camera), 0), 0.0f, 2.0f, 0.0f);
    ExpectVec3(Row(sprite->ViewMatrix(camera), 1), 3.0f, 0.0f, 0.0f);
    sprite->SetAngle(0.0f);
    sprite->SetViewMode(0);

    // The bounds are a cube of the larger size around the position.
    sprite->SetPosition(10.0f, 0.0f, 0.0f);
    sprite->UpdateAABB(Entity::GlobalAABB);
    ExpectVec3(sprite->GetAABB().min, 7.0f, -3.0f, -3.0f);
    ExpectVec3(sprite->GetAABB().max, 13.0f, 3.0f, 3.0f);

    // An instance shares the quad; a copy has its own; both keep one.
    Sprite* instance = Keep(dynamic_cast<Sprite*>(sprite->Instance(false, false)));
    Sprite* copy = Keep(dynamic_cast<Sprite*>(sprite->Copy(false, false)));
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(instance->GetSurface(0), sprite->GetSurface(0));
    EXPECT_NE(copy->GetSurface(0), sprite->GetSurface(0));
    EXPECT_EQ(copy->CountSurfaces(), 1);
    EXPECT_EQ(copy->GetSize().x, 2.0f);
    EXPECT_EQ(copy->GetSize().y, 3.0f);
}

TEST_F(EffectsTest, LensFlareFadesPerCamera)
{
    LensFlare* flare = Keep(LensFlare::Create());
    ASSERT_NE(flare, nullptr);
    EXPECT_EQ(flare->GetRange(), 100.0f);
    EXPECT_EQ(flare->GetRotationSpeed(), 1.0f);
    EXPECT_FLOAT_EQ(flare->GetRadius().x, 0.1f);
    EXPECT_FLOAT_EQ(flare->GetRadius().y, 10.0f);
    Surface* point = flare->GetHelperSurface();
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->drawmode, Surface::Points);
    EXPECT_EQ(point->CountVertices(), 1);

    Camera* first = Keep(Camera::Create());
    Camera* second = Keep(Camera::Create());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    flare->SetPosition(0.0f, 0.0f, 50.0f);
    for (Camera* camera : {first, second})
    {
        camera->SetOcclusionCullingMode(true);
        flare->visible[camera] = true;
    }
    // Hidden from the first camera only: it fades out over 15 frames while
    // the second keeps its flare.
    flare->Draw(first, false, false);
    EXPECT_EQ(flare->fade[first], 1.0f);
    flare->visible[first] = false;
    for (int frame = 1; frame <= 15; ++frame)
    {
        flare->Draw(first, false, false);
        flare->Draw(second, false, false);
        if (frame == 7) { EXPECT_NEAR(flare->fade[first], 8.0f / 15.0f, 1e-5f); }
        // The sorted pass draws with the frame's fade and steps it no further.
        if (frame == 7) flare->Draw(first, false, true);
    }
    EXPECT_NEAR(flare->fade[first], 0.0f, 1e-5f);
    EXPECT_EQ(flare->fade[second], 1.0f);
    flare->visible[first] = true;
    for (int frame = 0; frame < 15; ++frame) flare->Draw(first, false, false);
    EXPECT_NEAR(flare->fade[first], 1.0f, 1e-5f);
    // The drawn size at distance 50 of range 100.
    EXPECT_NEAR(flare->GetSize().x, 10.1f, 1e-4f);

    // Without occlusion culling a pick decides at once.
    Camera* plain = Keep(Camera::Create());
    plain->SetOcclusionCullingMode(false);
    plain->BuildFrustum();
    flare->Draw(plain, false, false);
    EXPECT_TRUE(flare->visible[plain]);
    EXPECT_EQ(flare->fade[plain], 1.0f);
    // A wall between them hides it at once (lines of sight are picked
    // through the physics layer's shapes); gone again, the flare is back.
    BulletPhysicsDriver::Register();
    Model* wall = Keep(Model::Box(10.0f, 10.0f, 1.0f));
    wall->SetPosition(0.0f, 0.0f, 20.0f);
    wall->SetCollisionType(2);   // scene geometry, which lines of sight meet
    flare->Draw(plain, false, false);
    EXPECT_FALSE(flare->visible[plain]);
    EXPECT_EQ(flare->fade[plain], 0.0f);
    wall->Hide();
    flare->Draw(plain, false, false);
    EXPECT_TRUE(flare->visible[plain]);
    EXPECT_EQ(flare->fade[plain], 1.0f);

    // Out of its range it is not drawn and keeps its fade.
    flare->SetRange(40.0f);
    flare->visible[plain] = false;
    flare->Draw(plain, false, false);
    EXPECT_EQ(flare->fade[plain], 1.0f);
}

TEST_F(EffectsTest, DecalBoundsRenderModesAndCollection)
{
    Decal* decal = Keep(Decal::Create(nullptr));
    ASSERT_NE(decal, nullptr);
    EXPECT_EQ(decal->GetClassName(), "Decal");
    EXPECT_TRUE(decal->GetRenderMode(Object::ModelClass));
    EXPECT_TRUE(decal->GetRenderMode(Object::BrushClass));
    EXPECT_TRUE(decal->GetRenderMode(Object::TerrainClass));
    EXPECT_FALSE(decal->GetRenderMode(Object::SpriteClass));
    EXPECT_EQ(decal->rendermodes.count(Object::SpriteClass), 1u);
    EXPECT_EQ(decal->GetReceiverMask(), 7);
    decal->SetRenderMode(Object::TerrainClass, false);
    EXPECT_EQ(decal->GetReceiverMask(), 3);

    decal->SetScale(2.0f, 1.0f, 4.0f);
    decal->SetPosition(10.0f, 0.0f, 0.0f);
    decal->SetRotation(0.0f, 45.0f, 0.0f);
    // Both boxes follow the scale as it is set.
    ExpectVec3(decal->GetAABB(Entity::LocalAABB).min, -1.0f, -0.5f, -2.0f);
    ExpectVec3(decal->GetAABB(Entity::LocalAABB).max, 1.0f, 0.5f, 2.0f);
    ExpectVec3(decal->GetAABB().min, 9.0f, -0.5f, -2.0f);
    ExpectVec3(decal->GetAABB().max, 11.0f, 0.5f, 2.0f);

    Camera* camera = Keep(Camera::Create());
    decal->Draw(camera, false, false);
    EXPECT_EQ(camera->visibledecals.size(), 1u);
    camera->visibledecals.clear();
    camera->reflection = true;
    decal->Draw(camera, false, false);
    EXPECT_TRUE(camera->visibledecals.empty());
    camera->reflection = false;

    // Copies and instances take their boxes from their own scale, whatever
    // box the source holds.
    decal->localaabb = AABB();
    for (Entity* twin : {decal->Copy(false, false), decal->Instance(false, false)})
    {
        Decal* copy = Keep(dynamic_cast<Decal*>(twin));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetReceiverMask(), 3);
        EXPECT_EQ(copy->GetParent(), nullptr);
        ExpectVec3(copy->GetAABB(Entity::LocalAABB).min, -1.0f, -0.5f, -2.0f);
        ExpectVec3(copy->GetAABB(Entity::LocalAABB).max, 1.0f, 0.5f, 2.0f);
        ExpectVec3(copy->GetAABB().max, 11.0f, 0.5f, 2.0f);
    }
}
