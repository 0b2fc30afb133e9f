#pragma once

#include <string>

#include "core/object.h"

namespace Orvane
{
    class Mat3;
    class Mat4;
    class Vec2;
    class Vec3;
    class Vec4;

    // One active uniform of a linked program: its name, location, type and array
    // size, with setters that check the type and size before sending a value.
    class Uniform : public Object
    {
    public:
        std::string GetClassName() override { return "Uniform"; }

        virtual bool SetInt(int value) = 0;
        virtual bool SetFloat(const float* values, int count) = 0;
        virtual bool SetFloat(float value) = 0;
        virtual bool SetVec2(const float* values, int count) = 0;
        virtual bool SetVec2(const Vec2& value) = 0;
        virtual bool SetVec3(const float* values, int count) = 0;
        virtual bool SetVec3(const Vec3& value) = 0;
        virtual bool SetVec4(const float* values, int count) = 0;
        virtual bool SetVec4(const Vec4& value) = 0;
        virtual bool SetMat3(const Mat3& value) = 0;
        virtual bool SetMat4(const float* values, int count) = 0;
        virtual bool SetMat4(const Mat4& value) = 0;

        int location = -1;
        // The device's type code (GL_FLOAT_VEC2 …).
        unsigned int type = 0;
        // Array length; 1 for a plain value.
        int size = 0;
        std::string name;
        bool floatcached = false;
        float lastfloat = 0.0f;
    };
}
