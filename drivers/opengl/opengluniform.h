#pragma once

#include "graphics/uniform.h"

namespace Orvane
{
    // A uniform of a linked GL program. Its setters assume that program is in
    // use; the shader's setters make sure of it.
    class OpenGLUniform : public Uniform
    {
    public:
        bool SetInt(int value) override;
        bool SetFloat(const float* values, int count) override;
        bool SetFloat(float value) override;
        bool SetVec2(const float* values, int count) override;
        bool SetVec2(const Vec2& value) override;
        bool SetVec3(const float* values, int count) override;
        bool SetVec3(const Vec3& value) override;
        bool SetVec4(const float* values, int count) override;
        bool SetVec4(const Vec4& value) override;
        bool SetMat3(const Mat3& value) override;
        bool SetMat4(const float* values, int count) override;
        bool SetMat4(const Mat4& value) override;

    private:
        bool CheckType(bool accepted, const char* kind);
        bool CheckSingle();
        // A single value of the kind.
        bool Accepts(bool accepted, const char* kind);
        // count values of the kind from values (the uniform takes what fits).
        bool AcceptsArray(const float* values, int count, bool accepted, const char* kind);
        // True when the program already holds these floats from the last
        // call (a 2D draw sets the same corners and offsets quad after quad);
        // otherwise they are remembered, when they fit, as what it will hold.
        bool AlreadySent(const float* values, int count);

        static constexpr int SentCapacity = 16;
        float sent[SentCapacity] = {};
        int sentcount = 0;   // 0: nothing known
    };
}
