#pragma once

#include <string>

#include "core/object.h"
#include "math/ivec2.h"
#include "math/mat4.h"
#include "math/vec3.h"

namespace Orvane
{
    class Entity;
    class Face;
    class Surface;

    // What a ray pick found. A pick overwrites only the fields it finds, so a
    // reused record keeps what a later pick does not set. No references held.
    class PickInfo : public Object
    {
    public:
        Vec3 position;
        Vec3 normal;
        Entity* entity = nullptr;
        Surface* surface = nullptr;
        Face* face = nullptr;
        int triangle = -1;
        float distance = -1.0f;
        Mat4 mat;
        iVec2 index;

        PickInfo() = default;

        std::string GetClassName() override;
        std::string Debug() override;
    };
}
