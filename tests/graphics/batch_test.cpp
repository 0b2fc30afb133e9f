/*
 * Checks how a batch gathers instances into flat float records, announces itself to a camera and
 * draws. A camera access double and a batch subclass stand in for real cameras and drawing, so no
 * graphics device is used. AddInstance fills records, and previousmatrices when the camera blurs,
 * while Reset starts a new filling. The fixture installs the double before a test body runs and
 * removes it afterwards, because batches reach their cameras through that shared access object.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphics/batch.h"
#include "math/mat4.h"
#include "math/vec4.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    // Cameras are plain tokens here: the access double decides what each one
    // does with its batches.
    Camera* const CameraA = reinterpret_cast<Camera*>(0x1000);

    // Ignores which camera is asked about: both lists are shared, and motionblur is the answer for
    // any camera pointer, which is therefore never dereferenced here.
    class RecordingCameras : public BatchCameraAccess
    {
    public:
        std::vector<Batch*> queued;
        bool motionblur = false;

        std::vector<Batch*> dropped;

        void QueueBatch(Camera*, Batch* batch) override { queued.push_back(batch); }
        void DropBatch(Camera*, Batch* batch) override { dropped.push_back(batch); }
        bool GetMotionBlurMode(Camera*) override { return motionblur; }
    };

    // Keeps what each draw saw.
    class RecordingBatch : public Batch
    {
    public:
        // A copy of the batch's state during the draw, needed because DrawInstance has set count
        // back to 0 by the time a test can look.
        struct Drawn
        {
            Camera* camera;
            int first;
            int count;
        };
        std::vector<Drawn> draws;

        void Draw(Camera* camera, int first) override { draws.push_back({camera, first, count}); }
    };

    class BatchTest : public testing::Test
    {
    protected:
        RecordingCameras cameras;
        RecordingBatch batch;

        void SetUp() override { BatchCameraAccess::Set(&cameras); }
        void TearDown() override { BatchCameraAccess::Set(nullptr); }

        // Copies the 16 floats of one instance, so index 1 means floats 16 to 31. The array must
        // hold at least (index + 1) * 16 floats.
        std::vector<float> Record(int index, const std::vector<float>& array) const
        {
            return std::vector<float>(array.begin() + index * 16, array.begin() + index * 16 + 16);
        }
    };

    Mat4 Translation(float x, float y, float z) { return Mat4().MakeTranslation(x, y, z); }
}

TEST_F(BatchTest, RecordCarriesTheMatrixRowsWithTheColourInTheFourthColumn)
{
    Mat4 matrix = Translation(7, 8, 9);
    matrix.m[0] = Vec4(2, 0, 0, 0);
    batch.AddInstance(nullptr, matrix, Vec4(0.2f, 0.4f, 0.6f, 1.0f), nullptr);
    // Floats 3, 7, 11 and 15 carry the colour, and floats 12 to 14 the translation 7, 8, 9.
    EXPECT_EQ(Record(0, batch.records),
              (std::vector<float> {2, 0, 0, 0.2f, 0, 1, 0, 0.4f, 0, 0, 1, 0.6f, 7, 8, 9, 1.0f}));
    EXPECT_EQ(batch.count, 1);
    EXPECT_EQ(batch.entities.size(), 1u);
}

TEST_F(BatchTest, FirstInstanceOfEachFillingQueuesTheBatchOnce)
{
    // The count leaves 0 on the first of the three calls, so the camera hears of the batch once.
    for (int i = 0; i < 3; ++i) batch.AddInstance(CameraA, Translation(float(i), 0, 0), Vec4(1), nullptr);
    EXPECT_EQ(cameras.queued, std::vector<Batch*> {&batch});
    batch.Reset();
    EXPECT_EQ(batch.count, 0);
    // Three instances of 16 floats make 48. After a Reset the size of records no longer tells how
    // many instances are live; count does.
    EXPECT_EQ(batch.records.size(), 48u);   // kept for the next frame
    batch.AddInstance(CameraA, Translation(5, 0, 0), Vec4(1), nullptr);
    EXPECT_EQ(cameras.queued.size(), 2u);
    // Float 12 is the x translation of the first record, which the new filling has overwritten.
    EXPECT_EQ(batch.records[12], 5.0f);
    // Without a camera nothing is queued.
    batch.Reset();
    batch.AddInstance(nullptr, Mat4(), Vec4(1), nullptr);
    EXPECT_EQ(cameras.queued.size(), 2u);
}

TEST_F(BatchTest, DrawInstanceDrawsExactlyTheOneInstanceAndLeavesTheBatchEmpty)
{
    batch.DrawInstance(CameraA, Translation(1, 2, 3), Vec4(1), nullptr);
    ASSERT_EQ(batch.draws.size(), 1u);
    EXPECT_EQ(batch.draws[0].camera, CameraA);
    EXPECT_EQ(batch.draws[0].first, 0);
    EXPECT_EQ(batch.draws[0].count, 1);
    EXPECT_EQ(batch.count, 0);
    // The immediate draw bypasses the queue, so the camera must not be told to draw the batch
    // again.
    EXPECT_TRUE(cameras.queued.empty());
}

TEST_F(BatchTest, PreviousMatricesOnlyFromABlurringCameraWithAnEntity)
{
    Pivot* pivot = Pivot::Create();
    pivot->prevmat = Translation(4, 5, 6);
    cameras.motionblur = true;
    // Each of these two calls lacks one condition: the first has no camera to ask about blur, the
    // second brings no previous matrix.
    batch.AddInstance(nullptr, Mat4(), Vec4(1), pivot, &pivot->prevmat);
    batch.AddInstance(CameraA, Mat4(), Vec4(1), nullptr);
    EXPECT_FALSE(batch.HasPreviousMatrices());
    EXPECT_TRUE(batch.previousmatrices.empty());
    batch.Reset();

    cameras.motionblur = false;
    batch.AddInstance(CameraA, Mat4(), Vec4(1), pivot, &pivot->prevmat);
    EXPECT_FALSE(batch.HasPreviousMatrices());
    batch.Reset();

    cameras.motionblur = true;
    batch.AddInstance(CameraA, Mat4(), Vec4(1), pivot, &pivot->prevmat);
    ASSERT_TRUE(batch.HasPreviousMatrices());
    // Unlike in a record, the fourth column stays 0, 0, 0, 1 here and carries no colour.
    EXPECT_EQ(Record(0, batch.previousmatrices), (std::vector<float> {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1}));
    pivot->Release();
}

// The draw uploads one previous matrix per instance once any has one: an
// instance that brought none stands still (its own matrix) instead of leaving
// the upload short or stale.
TEST_F(BatchTest, InstancesWithoutPreviousMatrixStandStillInABlurredBatch)
{
    Pivot* pivot = Pivot::Create();
    pivot->prevmat = Translation(4, 5, 6);
    cameras.motionblur = true;
    // The colour of 0.5 would show up in the expected matrix below if the whole record were copied
    // instead of the plain matrix.
    batch.AddInstance(CameraA, Translation(1, 0, 0), Vec4(0.5f), nullptr);
    batch.AddInstance(CameraA, Translation(2, 0, 0), Vec4(1), pivot, &pivot->prevmat);
    batch.AddInstance(CameraA, Translation(3, 0, 0), Vec4(1), nullptr);
    ASSERT_GE(batch.previousmatrices.size(), 48u);
    EXPECT_EQ(Record(0, batch.previousmatrices), (std::vector<float> {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1}));
    // Float 16 + 12 = 28 is the x translation of the second instance, the one that brought a
    // matrix of its own. Float 44 is that of the third, which came after it without one.
    EXPECT_EQ(batch.previousmatrices[16 + 12], 4.0f);
    EXPECT_EQ(batch.previousmatrices[32 + 12], 3.0f);
    // A new filling starts without previous matrices.
    batch.Reset();
    batch.AddInstance(nullptr, Mat4(), Vec4(1), nullptr);
    EXPECT_FALSE(batch.HasPreviousMatrices());
    pivot->Release();
}

// A surface released between the walk that queued its batch and the camera's
// draw must not leave the camera a dangling batch.
TEST_F(BatchTest, DestroyingAQueuedBatchTellsItsCamera)
{
    RecordingBatch* queued = new RecordingBatch();
    queued->AddInstance(CameraA, Mat4(), Vec4(1), nullptr);
    delete queued;
    EXPECT_EQ(cameras.dropped, std::vector<Batch*> {queued});
    // Once drawn and reset, the camera no longer holds it.
    RecordingBatch* drawn = new RecordingBatch();
    drawn->AddInstance(CameraA, Mat4(), Vec4(1), nullptr);
    drawn->Reset();
    delete drawn;
    // The one entry is from the first half of the test; the batch that was reset has added none.
    EXPECT_EQ(cameras.dropped.size(), 1u);
}
