#pragma once

#include <vector>

namespace Orvane
{
    class Batch;
    class Camera;
    class Entity;
    class Mat4;
    class Surface;
    class Vec4;

    // What a batch needs of the camera it is filled and drawn for. The camera
    // layer installs its own; until it does, no camera collects batches, none
    // renders motion blur or shadow maps, and every camera draws filled
    // polygons (draw mode 4).
    class BatchCameraAccess
    {
    public:
        virtual ~BatchCameraAccess() = default;

        // Puts the batch on the camera's list of batches to draw.
        virtual void QueueBatch(Camera* camera, Batch* batch) {}
        virtual bool GetMotionBlurMode(Camera* camera) { return false; }
        // Lights and probes render shadow maps with the shadow shader slot.
        virtual bool IsLightOrProbe(Camera* camera) { return false; }
        virtual int GetDrawMode(Camera* camera) { return 4; }
        // The camera's per-frame count of batch polygons.
        virtual void AddBatchPolygons(Camera* camera, int polygons) {}
        // A queued batch is being destroyed (its surface was released before
        // the camera drew): the camera must forget it.
        virtual void DropBatch(Camera* camera, Batch* batch) {}

        // Null puts the default back. Not owned.
        static void Set(BatchCameraAccess* access);
        static BatchCameraAccess* Get();
    };

    // The instances of one surface to be drawn for one camera this frame: a
    // record of 16 floats per instance (the matrix rows with the colour in the
    // fourth column), the entity of each, and with motion blur the entity's
    // matrix of the previous frame. The arrays only grow, so a steady scene
    // allocates nothing from frame to frame.
    class Batch
    {
    public:
        static constexpr int RecordSize = 16;

        Batch() = default;
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        virtual ~Batch();

        // Adds one instance and draws the batch at once for the camera; for
        // batches that hold nothing else (a camera's sky box, its water plane).
        virtual void DrawInstance(Camera* camera, const Mat4& matrix, const Vec4& color, Entity* entity);
        // A camera given here collects the batch with its first instance. The
        // entity's matrix of the previous frame feeds a camera's motion blur.
        virtual void AddInstance(Camera* camera, const Mat4& matrix, const Vec4& color, Entity* entity,
                                 const Mat4* previous = nullptr);
        // Empties the batch but keeps its arrays for the next frame.
        virtual void Reset();
        // Draws instances first ... count - 1 for the camera.
        virtual void Draw(Camera* camera, int first) = 0;
        // Empties the batch and frees its arrays.
        virtual void Clear();

        // Whether the instances of this filling carry previous matrices: then
        // every one of them has a record in `previousmatrices`.
        bool HasPreviousMatrices() const { return hasprevious; }

        int count = 0;
        std::vector<Entity*> entities;
        std::vector<float> records;
        std::vector<float> previousmatrices;
        // Not owned: the surface owns the batch.
        Surface* surface = nullptr;

    private:
        bool hasprevious = false;
        // The camera that holds the batch in its list until the next Reset.
        Camera* queuedcamera = nullptr;

        void WritePrevious(int index, const Mat4& matrix);
    };
}
