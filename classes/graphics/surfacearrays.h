#pragma once

#include <cstring>

#include "core/bank.h"
#include "graphics/vertexarray.h"

namespace Orvane
{
    class Surface;

    // Byte-level helpers shared by the surface's accessors and its whole-mesh
    // algorithms: the shape of each attribute array and raw reads and writes
    // of the banks (offsets already checked by the caller).
    namespace SurfaceArrays
    {
        struct Layout
        {
            int attribute;
            int type;
            int components;
            int bytes;   // per vertex
        };

        constexpr Layout Position{0, VertexArray::Float, 3, 12};
        constexpr Layout Normal{1, VertexArray::Float, 3, 12};
        constexpr Layout TexCoords0{2, VertexArray::Float, 2, 8};
        constexpr Layout TexCoords1{3, VertexArray::Float, 2, 8};
        constexpr Layout TexCoords2{4, VertexArray::Float, 2, 8};
        constexpr Layout Color{5, VertexArray::UnsignedByte, 4, 4};
        constexpr Layout Binormal{6, VertexArray::Float, 3, 12};
        constexpr Layout Tangent{7, VertexArray::Float, 3, 12};
        constexpr Layout BoneWeights{8, VertexArray::UnsignedByte, 4, 4};
        constexpr Layout BoneIndices{9, VertexArray::UnsignedByte, 4, 4};

        const Layout& TexCoords(int set);

        // The byte AddVertex stores for a colour component: rounded and clamped.
        int RoundedByte(float c);
        // The byte stored for a bone weight: rounded and clamped.
        unsigned char WeightByte(float weight);

        // A new array through the surface's driver, sized to the vertex count
        // and zero-filled, so existing vertices read the attribute's default.
        VertexArray* Make(Surface& surface, const Layout& layout);

        // Deletes every vertex array (not the index array) and nulls the fields.
        void DeleteVertexArrays(Surface& surface);

        inline void ReadFloats(VertexArray* array, int index, int components, float* out)
        {
            std::memcpy(out, array->bank->GetBuffer() + size_t(index) * size_t(components) * 4u,
                        size_t(components) * 4u);
        }

        inline void WriteFloats(VertexArray* array, int index, int components, const float* values)
        {
            std::memcpy(array->bank->GetBuffer() + size_t(index) * size_t(components) * 4u, values,
                        size_t(components) * 4u);
        }

        inline unsigned char* Bytes(VertexArray* array, int index)
        {
            return array->bank->GetBuffer() + size_t(index) * 4u;
        }

        // Grows an array by one vertex whose bytes are zero.
        void GrowZero(VertexArray* array, int vertices, int bytes);
    }
}
