/*
 * Collects the instances of a surface as packed floats, ready for a derived class's Draw.
 * AddInstance queues the batch with its camera on the first instance and appends the record, the
 * entity and, where needed, a previous matrix; Reset then empties it for the next filling. Because
 * the arrays keep their size, count alone tells how much of them is valid.
 */
#include "graphics/batch.h"

#include "math/mat4.h"
#include "math/vec4.h"

namespace Orvane
{
    namespace
    {
        BatchCameraAccess defaultaccess;
        BatchCameraAccess* currentaccess = &defaultaccess;

        void WriteRow(float* out, const Vec4& row, float last)
        {
            out[0] = row.x;
            out[1] = row.y;
            out[2] = row.z;
            out[3] = last;
        }

        void WriteMatrix(float* out, const Mat4& matrix)
        {
            for (int row = 0; row < 4; ++row) WriteRow(out + row * 4, matrix.m[row], matrix.m[row].w);
        }

        template <class T> void GrowTo(std::vector<T>& array, size_t size)
        {
            if (array.size() < size) array.resize(size, T());
        }
    }

    void BatchCameraAccess::Set(BatchCameraAccess* access) { currentaccess = access != nullptr ? access : &defaultaccess; }

    BatchCameraAccess* BatchCameraAccess::Get() { return currentaccess; }

    Batch::~Batch()
    {
        // The camera's list would otherwise keep a pointer to a destroyed batch.
        if (queuedcamera != nullptr) BatchCameraAccess::Get()->DropBatch(queuedcamera, this);
    }

    void Batch::DrawInstance(Camera* camera, const Mat4& matrix, const Vec4& color, Entity* entity)
    {
        // The null camera keeps the batch out of any list, as it is drawn here at once. Draw
        // starts at 0, so instances already present would be drawn too.
        AddInstance(nullptr, matrix, color, entity);
        Draw(camera, 0);
        count -= 1;
        if (count == 0) hasprevious = false;
    }

    void Batch::AddInstance(Camera* camera, const Mat4& matrix, const Vec4& color, Entity* entity, const Mat4* previous)
    {
        if (camera != nullptr && count == 0)
        {
            BatchCameraAccess::Get()->QueueBatch(camera, this);
            queuedcamera = camera;
        }
        count += 1;
        const int c = count - 1;

        GrowTo(records, size_t(count) * RecordSize);
        // Taken after GrowTo, which may move the storage. The third instance has c = 2: its record
        // starts at float 32 and the array holds at least 48.
        float* record = records.data() + size_t(c) * RecordSize;
        // The colour takes the place of the matrix's fourth column, which is not kept.
        WriteRow(record, matrix.m[0], color.x);
        WriteRow(record + 4, matrix.m[1], color.y);
        WriteRow(record + 8, matrix.m[2], color.z);
        WriteRow(record + 12, matrix.m[3], color.w);

        GrowTo(entities, size_t(count));
        entities[c] = entity;

        // The draw uploads one previous matrix per instance once any instance
        // has one, so an instance without its own gets its current matrix (it
        // did not move) rather than leaving a hole or a stale record.
        const bool blurred = camera != nullptr && previous != nullptr && BatchCameraAccess::Get()->GetMotionBlurMode(camera);
        if (blurred)
            WritePrevious(c, *previous);
        else if (hasprevious)
            WritePrevious(c, matrix);
    }

    void Batch::WritePrevious(int index, const Mat4& matrix)
    {
        GrowTo(previousmatrices, size_t(index + 1) * RecordSize);
        if (!hasprevious)
        {
            // Earlier instances of this filling had none: they stand still.
            for (int i = 0; i < index; ++i)
            {
                const float* record = records.data() + size_t(i) * RecordSize;
                float* out = previousmatrices.data() + size_t(i) * RecordSize;
                // Floats 3, 7, 11 and 15 of a record hold the colour, so the copy gets 0, 0, 0 and
                // 1 there, the fourth column of an ordinary transform.
                for (int k = 0; k < RecordSize; ++k) out[k] = (k % 4 == 3) ? (k == 15 ? 1.0f : 0.0f) : record[k];
            }
            // Set once per filling, so earlier instances are filled in only the first time; from
            // then on AddInstance writes a matrix for each new one.
            hasprevious = true;
        }
        WriteMatrix(previousmatrices.data() + size_t(index) * RecordSize, matrix);
    }

    void Batch::Reset()
    {
        count = 0;
        hasprevious = false;
        // From here on the destructor no longer tells the camera, so the camera must be done with
        // the batch by now.
        queuedcamera = nullptr;
    }

    void Batch::Clear()
    {
        // A camera that still lists the batch is told when it is destroyed.
        count = 0;
        hasprevious = false;
        // Swapping with an empty vector frees the memory, whereas clear() would keep the capacity.
        std::vector<Entity*>().swap(entities);
        std::vector<float>().swap(records);
        std::vector<float>().swap(previousmatrices);
    }
}
