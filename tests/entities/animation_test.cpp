#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/bank.h"
#include "core/bankstream.h"
#include "core/time.h"
#include "entities/bone.h"
#include "entities/model.h"
#include "graphics/glfixture.h"
#include "graphics/graphicsdoubles.h"
#include "graphics/surface.h"
#include "scene/actor.h"
#include "scene/animationmanager.h"
#include "scene/pivot.h"
#include "scene/world.h"
#include "support/vec3expect.h"
#include "tools/modelwriter.h"

using namespace Orvane;
namespace MW = Orvane::ModelWriter;

namespace
{
    struct HandClock : Time::Clock
    {
        int now = 1000;
        int Millisecs() override { return now; }
        void Delay(int milliseconds) override { now += milliseconds; }
    };

    struct EndCounter : Actor
    {
        std::vector<int> ends;
        void EndAnimation(int sequence) override { ends.push_back(sequence); }
    };

    // "When this one ends, play the next": each end plays the following
    // sequence once until the chain runs out.
    struct Chainer : Actor
    {
        std::vector<int> ends;
        std::vector<int> chain;
        void EndAnimation(int sequence) override
        {
            ends.push_back(sequence);
            if (ends.size() <= chain.size()) entity->PlayAnimation(chain[ends.size() - 1], 0.01f, 0, 1);
        }
    };

    // An end hook that draws the entity again (its manager's Update runs
    // inside its own Update) and then stops the animation.
    struct Redrawer : Actor
    {
        int ends = 0;
        void EndAnimation(int) override
        {
            ++ends;
            entity->animationmanager->Update();
            entity->StopAnimation();
        }
    };

    // "When this one ends, start over with the rest loop": stops the whole
    // animation from the hook and plays another.
    struct Restarter : Actor
    {
        int ends = 0;
        void EndAnimation(int) override
        {
            ++ends;
            entity->StopAnimation();
            entity->PlayAnimation("rest", 0.01f, 0, 0);
        }
    };

    Model* ReadModel(const MW::Chunk& root)
    {
        const std::vector<unsigned char> bytes = MW::Bytes(root);
        Bank* bank = Bank::Create(int(bytes.size()));
        std::memcpy(bank->GetBuffer(), bytes.data(), bytes.size());
        BankStream* stream = BankStream::Create(bank, true);
        Model* model = Model::Load(stream, 0);
        stream->Release();
        return model;
    }

    // The skinned position of a vertex: its bone's palette entry applied.
    Vec3 Skinned(Model* model, int vertex)
    {
        Surface* surface = model->GetSurface(0);
        surface->UpdateSkinning(model, false, false);
        const std::vector<float>& palette = model->extras->bonematrices;
        const int bone = surface->GetVertexBoneIndice(vertex, 0);
        const float* m = &palette[size_t(bone) * 16u];
        const Vec3 p = surface->GetVertexPosition(vertex);
        return Vec3(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                    p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
    }

    class AnimationTest : public testing::Test
    {
    protected:
        HandClock clock;
        Model* arm = nullptr;
        // The last ring's first corner, (-0.1, 2, -0.1), moves with the forearm.
        int tip = 0;

        void SetUp() override
        {
            if (TestGLDriver() == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            GraphicsDriver::SetCurrent(TestGLDriver());
            World::SetCurrent(nullptr);
            Time::SetClock(&clock);
            Time::Reset();
            Time::Update();
            arm = ReadModel(MW::Arm(5));
            ASSERT_NE(arm, nullptr);
            tip = arm->GetSurface(0)->CountVertices() - 4;
        }

        void TearDown() override
        {
            if (arm != nullptr) arm->Release();
            Time::SetClock(nullptr);
            Time::Reset();
        }

        void Advance(int ms)
        {
            clock.now += ms;
            Time::Update();
        }
    };
}

// Golden numbers worked by hand: the forearm turns about Z at the elbow
// (0, 1, 0); the tip vertex sits 1 unit above the elbow, 0.1 off each side.
TEST_F(AnimationTest, BoneTransformsAtGivenFrames)
{
    struct Case
    {
        double frame;
        Vec3 tip;
    };
    const float c = 0.70710678f;
    const std::vector<Case> cases = {
        {0.0, Vec3(-0.1f, 2.0f, -0.1f)},
        {2.0, Vec3(-0.1f * c - c, 1.0f - 0.1f * c + c, -0.1f)},   // 45 degrees
        {4.0, Vec3(-1.0f, 0.9f, -0.1f)},                          // 90 degrees
        {1.0, Vec3(-0.1f * 0.9238795f - 0.3826834f, 1.0f - 0.1f * 0.3826834f + 0.9238795f, -0.1f)},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.frame);
        arm->SetAnimationFrame(k.frame, 1.0f, "wave");
        Bone* fore = arm->GetBone(1);
        ExpectVec3(fore->GetPosition(true), 0.0f, 1.0f, 0.0f);
        ExpectVec3(Skinned(arm, tip), k.tip.x, k.tip.y, k.tip.z, 1e-4f);
        // The upper arm's vertices stay.
        ExpectVec3(Skinned(arm, 0), -0.1f, 0.0f, -0.1f);
    }
    // Frames between keys interpolate; past the last they wrap to the first.
    arm->SetAnimationFrame(4.5, 1.0f, 0);
    const Vec3 halfway = Skinned(arm, tip);
    ExpectVec3(halfway, -0.1f * c - c, 1.0f - 0.1f * c + c, -0.1f, 1e-4f);
}

namespace
{
    // Four frames turning about an axis of the bone's own and sliding along
    // another, so that every frame and every bone differs.
    std::vector<float> Keys(int bone, int frames, float scale)
    {
        std::vector<float> keys;
        for (int f = 0; f < frames; ++f)
        {
            const float half = 0.1f * float(f + 1) * scale;
            const Vec3 axis = Vec3(float(bone % 2), float((bone + 1) % 2), float(bone % 3 == 0)).Normalize();
            keys.insert(keys.end(), {0.2f * float(f) * scale, 1.0f, 0.1f * float(bone), axis.x * std::sin(half),
                                     axis.y * std::sin(half), axis.z * std::sin(half), std::cos(half)});
        }
        return keys;
    }

    // The pose worked out from each entity's keys and its parent's matrix, as
    // the keys and the hierarchy stand now.
    void ExpectPosed(Entity* root, const Mat4& parent, double time)
    {
        for (Entity* child : root->kids)
        {
            Mat4 expected;
            const std::vector<float>& k = child->extras->animations[0];
            const int n = int(k.size() / 7u);
            const double t = std::fmod(time, double(n));
            const int f0 = int(std::floor(t)), f1 = f0 + 1 < n ? f0 + 1 : 0;
            const float m = float(t - f0);
            const Quat q0(k[size_t(f0) * 7 + 3], k[size_t(f0) * 7 + 4], k[size_t(f0) * 7 + 5], k[size_t(f0) * 7 + 6]);
            const Quat q1(k[size_t(f1) * 7 + 3], k[size_t(f1) * 7 + 4], k[size_t(f1) * 7 + 5], k[size_t(f1) * 7 + 6]);
            Vec3 p;
            for (int i = 0; i < 3; ++i) p[i] = k[size_t(f0) * 7 + size_t(i)] * (1 - m) + k[size_t(f1) * 7 + size_t(i)] * m;
            expected.SetTransform(p, q0.Slerp(q1, m), Vec3(1.0f, 1.0f, 1.0f));
            Mat4::MultiplyAffine(parent, expected, expected);
            SCOPED_TRACE(child->extras->animations[0][2] * 10.0f);   // the bone number
            EXPECT_TRUE(child->GetMatrix(true) == expected) << child->GetMatrix(true).Debug() << " != " << expected.Debug();
            ExpectPosed(child, expected, time);
        }
    }
}

// Posing walks remember where they found each bone and its keys; a hierarchy
// whose keys, shape and place change between poses must still be posed from
// what it holds at each call.
TEST_F(AnimationTest, PosesFollowAHierarchyThatChanges)
{
    Pivot* root = Pivot::Create();
    std::vector<Bone*> bones;
    Entity* parent = root;
    for (int b = 0; b < 4; ++b)
    {
        bones.push_back(Bone::Create(b == 3 ? bones[0] : parent));
        bones.back()->GetExtras().animations = {Keys(b, 4, 1.0f)};
        parent = bones.back();
    }
    const auto pose = [&](double time) {
        root->SetAnimationFrame(time, 1.0f, 0);
        ExpectPosed(root, root->GetMatrix(true), time);
    };
    pose(1.25);
    pose(2.5);
    // New keys in place, a longer track (new storage), a bone moved to
    // another parent, a new bone and a moved root.
    bones[2]->extras->animations[0] = Keys(2, 4, -1.5f);
    bones[1]->extras->animations[0] = Keys(1, 9, 0.5f);
    bones[3]->SetParent(bones[2], false);
    bones.push_back(Bone::Create(bones[1]));
    bones.back()->GetExtras().animations = {Keys(4, 3, 2.0f)};
    root->SetPosition(3.0f, -1.0f, 2.0f);
    pose(3.75);
    // A bone removed from the walk altogether.
    bones[3]->SetParent(nullptr);
    bones[3]->Release();
    pose(6.5);
    pose(0.5);
    root->Release();
}

TEST_F(AnimationTest, BlendingTwoSequencesMeetsHalfway)
{
    arm->SetAnimationFrame(4.0, 1.0f, "wave");
    arm->SetAnimationFrame(0.0, 0.5f, "rest");
    const float c = 0.70710678f;
    ExpectVec3(Skinned(arm, tip), -0.1f * c - c, 1.0f - 0.1f * c + c, -0.1f, 1e-4f);
    // Blend 0 leaves the pose.
    arm->SetAnimationFrame(0.0, 0.0f, "wave");
    ExpectVec3(Skinned(arm, tip), -0.1f * c - c, 1.0f - 0.1f * c + c, -0.1f, 1e-4f);
}

TEST_F(AnimationTest, PlayedOnceFiresItsEndOnceAndLeavesTheStack)
{
    EndCounter* counter = new EndCounter();
    arm->SetActor(counter);
    // Five frames at 0.01 frames per ms end after 400 ms.
    arm->PlayAnimation("wave", 0.01f, 0, 1);
    ASSERT_NE(arm->animationmanager, nullptr);
    for (int i = 0; i < 10; ++i)
    {
        Advance(100);
        arm->animationmanager->Update();
    }
    ASSERT_EQ(counter->ends.size(), 1u);
    EXPECT_EQ(counter->ends[0], 0);
    EXPECT_TRUE(arm->animationmanager->stack.empty());
    // The last frame holds.
    ExpectVec3(Skinned(arm, tip), -1.0f, 0.9f, -0.1f, 1e-4f);
    // Each play ends once more.
    arm->PlayAnimation(0, 0.01f, 0, 1);
    for (int i = 0; i < 10; ++i)
    {
        Advance(100);
        arm->animationmanager->Update();
    }
    EXPECT_EQ(counter->ends.size(), 2u);
    arm->SetActor(nullptr);
}

// The end hook pushes onto the stack it is called from; the push may move
// the stack, and the ended record's sequence must still reach the script.
TEST_F(AnimationTest, EndHookPlaysTheNextSequence)
{
    Chainer* chainer = new Chainer();
    chainer->chain = {1, 0};
    arm->SetActor(chainer);
    arm->PlayAnimation("wave", 0.01f, 0, 1);
    ASSERT_EQ(arm->animationmanager->stack.capacity(), 1u);
    for (int i = 0; i < 30 && chainer->ends.size() < 3; ++i)
    {
        Advance(100);
        arm->animationmanager->Update();
    }
    EXPECT_EQ(chainer->ends, (std::vector<int>{0, 1, 0}));
    EXPECT_TRUE(arm->animationmanager->stack.empty());
    arm->SetActor(nullptr);
}

// The inner Update leaves the walk to the outer one, so the stop still
// waits until the outer walk is over.
TEST_F(AnimationTest, EndHooksThatStopTheAnimation)
{
    Redrawer* redrawer = new Redrawer();
    arm->SetActor(redrawer);
    arm->PlayAnimation("wave", 0.01f, 0, 1);
    for (int i = 0; i < 10 && arm->animationmanager != nullptr; ++i)
    {
        Advance(100);
        arm->animationmanager->Update();
    }
    EXPECT_EQ(redrawer->ends, 1);
    EXPECT_EQ(arm->animationmanager, nullptr);
    arm->SetActor(nullptr);

    // The hook sits on the newer of two stacked sequences: the older one
    // raised the matrix lock of the arm and its limbs, the newer one lowers
    // it, whatever its hook does. A lock left raised would freeze the arm.
    Restarter* restarter = new Restarter();
    arm->SetActor(restarter);
    Entity* fore = arm->FindChild("forearm");
    ASSERT_NE(fore, nullptr);
    arm->PlayAnimation("rest", 0.01f, 0, 0);
    // Blended in over longer than it lasts, so the loop stays below it.
    arm->PlayAnimation("wave", 0.01f, 1000, 1);
    for (int i = 0; i < 10 && restarter->ends == 0; ++i)
    {
        Advance(100);
        arm->animationmanager->Update();
    }
    ASSERT_EQ(restarter->ends, 1);
    EXPECT_EQ(arm->matrixlockcount, 0);
    EXPECT_EQ(fore->matrixlockcount, 0);
    ASSERT_NE(arm->animationmanager, nullptr);
    EXPECT_EQ(arm->animationmanager->stack.size(), 1u);
    // Moves reach the limbs again, and the new loop poses them.
    const Vec3 before = fore->GetPosition(true);
    arm->SetPosition(3.0f, 0.0f, 0.0f);
    ExpectVec3(fore->GetPosition(true), before.x + 3.0f, before.y, before.z, 1e-4f);
    Advance(100);
    arm->animationmanager->Update();
    EXPECT_EQ(arm->matrixlockcount, 0);
    ExpectVec3(fore->GetPosition(true), before.x + 3.0f, before.y, before.z, 1e-4f);
    arm->SetActor(nullptr);
}

TEST_F(AnimationTest, StackRulesForLoopsBlendsAndRunaways)
{
    // The same loop at the same speed is played once however often asked.
    for (int i = 0; i < 5; ++i) arm->PlayAnimation("wave", 0.01f);
    EXPECT_EQ(arm->animationmanager->stack.size(), 1u);
    // Another speed stacks, and replaces the old loop once blended in.
    arm->PlayAnimation("wave", 0.02f, 200);
    EXPECT_EQ(arm->animationmanager->stack.size(), 2u);
    Advance(100);
    arm->animationmanager->Update();
    EXPECT_EQ(arm->animationmanager->stack.size(), 2u);
    Advance(150);
    arm->animationmanager->Update();
    EXPECT_EQ(arm->animationmanager->stack.size(), 1u);
    // Blend time 0 replaces at once.
    arm->PlayAnimation("rest", 0.01f, 0);
    arm->animationmanager->Update();
    EXPECT_EQ(arm->animationmanager->stack.size(), 1u);
    EXPECT_EQ(arm->animationmanager->stack[0].sequence, 1);

    PrintCapture capture;
    for (int i = 0; i < 19; ++i) arm->PlayAnimation(0, 0.001f * float(i + 1), 1000);
    EXPECT_FALSE(capture.Contains("Warning: Runaway animation sequence stack."));
    arm->PlayAnimation(0, 1.0f, 1000);
    EXPECT_TRUE(capture.Contains("Warning: Runaway animation sequence stack."));
    arm->StopAnimation();
    EXPECT_EQ(arm->animationmanager, nullptr);
}

// Blend times at the ends of an int, as scripts hand them over held to range:
// the moment of full weight is held there too, and the blend goes on from it.
TEST_F(AnimationTest, BlendTimesAtTheEdgesOfAnInt)
{
    Advance(16);
    ASSERT_GT(Time::GetCurrent(), 0);
    arm->PlayAnimation("wave", 0.01f, 0);
    arm->PlayAnimation("rest", 0.01f, std::numeric_limits<int>::max());
    ASSERT_EQ(arm->animationmanager->stack.size(), 2u);
    EXPECT_EQ(arm->animationmanager->stack[1].blendend, std::numeric_limits<int>::max());
    Advance(1000);
    arm->animationmanager->Update();
    // Far from full weight: the older loop stays below it.
    EXPECT_EQ(arm->animationmanager->stack.size(), 2u);

    arm->PlayAnimation("wave", 0.02f, std::numeric_limits<int>::min());
    const Animation& newest = arm->animationmanager->stack.back();
    EXPECT_EQ(int64_t(newest.blendend), int64_t(newest.start) + std::numeric_limits<int>::min());
    Advance(1000);
    arm->animationmanager->Update();
    EXPECT_EQ(arm->animationmanager->stack.size(), 3u);
    arm->StopAnimation();
}

TEST_F(AnimationTest, SequenceEditing)
{
    Bone* fore = arm->GetBone(1);
    EXPECT_EQ(arm->ExtractAnimationSequence(0, 3, 10, false), 2);
    EXPECT_EQ(fore->GetAnimationLength(2, false), 2);   // frames 3 and 4 exist
    EXPECT_EQ(fore->GetAnimationLength(2, true), 10);
    EXPECT_EQ(arm->ExtractAnimationSequence(7, 0, 1, false), -1);
    arm->RemoveAnimationSequence(0);
    EXPECT_EQ(arm->FindAnimationSequence("rest"), 0);
    EXPECT_EQ(fore->CountAnimations(), 2);
    // A number written as text plays that index.
    arm->PlayAnimation("1", 1.0f, 0);
    EXPECT_EQ(arm->animationmanager->stack.back().sequence, 1);
    Model* copy = static_cast<Model*>(arm->Copy(true, false));
    copy->CopyAnimations(arm);
    EXPECT_EQ(copy->CountAnimations(), 4);
    EXPECT_EQ(copy->GetAnimationSequenceName(2), "rest");
    copy->Release();
}
