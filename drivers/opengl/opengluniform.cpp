/*
 * Type-checks values and sends them to one uniform location, skipping the GL call when the program
 * already holds them. A setter first refuses a wrong type, then, except for integers, compares
 * with what was last sent, then calls GL; false means refused, while true covers both sent and
 * skipped. Vectors, matrices and arrays share one cache of 16 floats, and a lone float has its
 * own. Both caches hold good only while writes to this location go through this object.
 */
#include "drivers/opengl/opengluniform.h"

#include <algorithm>
#include <cstring>

#include "core/system.h"
#include "drivers/opengl/openglerror.h"
#include "math/mat3.h"
#include "math/mat4.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "math/vec4.h"

namespace Orvane
{
    namespace
    {
        // A sampler takes the index of a texture unit, which GL sets with glUniform1i whatever the
        // texels are, so samplers count as integers here; unlisted types are refused.
        bool IsIntegerType(unsigned int type)
        {
            switch (type)
            {
            case GL_INT:
            case GL_BOOL:
            case GL_SAMPLER_1D:
            case GL_SAMPLER_2D:
            case GL_SAMPLER_3D:
            case GL_SAMPLER_CUBE:
            case GL_SAMPLER_2D_SHADOW:
            case GL_SAMPLER_CUBE_SHADOW:
            case GL_INT_SAMPLER_2D:
            case GL_UNSIGNED_INT_SAMPLER_2D:
            case GL_SAMPLER_2D_MULTISAMPLE: return true;
            default: return false;
            }
        }

        // The rows of a matrix as consecutive floats.
        void Rows(const Mat3& m, float out[9])
        {
            for (int r = 0; r < 3; ++r)
            {
                out[r * 3 + 0] = m[r].x;
                out[r * 3 + 1] = m[r].y;
                out[r * 3 + 2] = m[r].z;
            }
        }

        void Rows(const Mat4& m, float out[16])
        {
            for (int r = 0; r < 4; ++r)
            {
                out[r * 4 + 0] = m[r].x;
                out[r * 4 + 1] = m[r].y;
                out[r * 4 + 2] = m[r].z;
                out[r * 4 + 3] = m[r].w;
            }
        }

        // The GL call, with any error left over from earlier work reported
        // before it rather than blamed on it.
        template <class Call> bool Send(Call call)
        {
            CheckOpenGLError();
            call();
            CheckOpenGLError();
            // Getting here means the call was made; a setter's result does not tell whether GL
            // raised an error.
            return true;
        }
    }

    bool OpenGLUniform::CheckType(bool accepted, const char* kind)
    {
        if (accepted) return true;
        System::Print("Error: Uniform \"" + name + "\" is not " + kind + " value.");
        return false;
    }

    bool OpenGLUniform::CheckSingle()
    {
        if (size == 1) return true;
        System::Print("Error: Uniform \"" + name + "\" does not have a size of 1.");
        return false;
    }

    // The type is tested first, so a wrong type prints one message and the size test is not
    // reached.
    bool OpenGLUniform::Accepts(bool accepted, const char* kind) { return CheckType(accepted, kind) && CheckSingle(); }

    bool OpenGLUniform::AcceptsArray(const float* values, int count, bool accepted, const char* kind)
    {
        // Null or an empty count is refused without a message. The size is not tested, since the
        // array setters clamp the count to it.
        if (count <= 0 || values == nullptr) return false;
        return CheckType(accepted, kind);
    }

    bool OpenGLUniform::AlreadySent(const float* values, int count)
    {
        // Bytes are compared, so 0 and -0 differ and are sent again.
        if (count > 0 && count == sentcount && std::memcmp(values, sent, sizeof(float) * size_t(count)) == 0) return true;
        // More than 16 floats cannot be remembered, so the cache is emptied rather than left
        // describing older values: four mat4 make 64 floats, sentcount becomes 0 and the next call
        // sends again.
        sentcount = count > 0 && count <= SentCapacity ? count : 0;
        if (sentcount > 0) std::memcpy(sent, values, sizeof(float) * size_t(count));
        return false;
    }

    bool OpenGLUniform::SetInt(int value)
    {
        return Accepts(IsIntegerType(type), "an integer") && Send([&] { glUniform1i(location, value); });
    }

    bool OpenGLUniform::SetFloat(float value)
    {
        if (!Accepts(type == GL_FLOAT, "a float")) return false;
        if (floatcached && lastfloat == value) return true;
        lastfloat = value;
        floatcached = true;
        // The array form writes the same uniform. Without this, array {1}, then single 2, then
        // array {1} would match the old cache and leave 2 in the program.
        sentcount = 0;
        return Send([&] { glUniform1f(location, value); });
    }

    bool OpenGLUniform::SetVec2(const Vec2& value)
    {
        if (!Accepts(type == GL_FLOAT_VEC2, "a vec2")) return false;
        const float values[2] = {value.x, value.y};
        return AlreadySent(values, 2) || Send([&] { glUniform2f(location, value.x, value.y); });
    }

    bool OpenGLUniform::SetVec3(const Vec3& value)
    {
        if (!Accepts(type == GL_FLOAT_VEC3, "a vec3")) return false;
        const float values[3] = {value.x, value.y, value.z};
        return AlreadySent(values, 3) || Send([&] { glUniform3f(location, value.x, value.y, value.z); });
    }

    bool OpenGLUniform::SetVec4(const Vec4& value)
    {
        if (!Accepts(type == GL_FLOAT_VEC4, "a vec4")) return false;
        const float values[4] = {value.x, value.y, value.z, value.w};
        return AlreadySent(values, 4) || Send([&] { glUniform4f(location, value.x, value.y, value.z, value.w); });
    }

    bool OpenGLUniform::SetMat3(const Mat3& value)
    {
        if (!Accepts(type == GL_FLOAT_MAT3, "a mat3")) return false;
        float rows[9];
        Rows(value, rows);
        // With GL_FALSE, GL reads each three floats as a column, so row r of the Mat3 becomes
        // column r in the shader.
        return AlreadySent(rows, 9) || Send([&] { glUniformMatrix3fv(location, 1, GL_FALSE, rows); });
    }

    bool OpenGLUniform::SetMat4(const Mat4& value)
    {
        if (!Accepts(type == GL_FLOAT_MAT4, "a mat4")) return false;
        float rows[16];
        Rows(value, rows);
        return AlreadySent(rows, 16) || Send([&] { glUniformMatrix4fv(location, 1, GL_FALSE, rows); });
    }

    bool OpenGLUniform::SetFloat(const float* values, int count)
    {
        if (!AcceptsArray(values, count, type == GL_FLOAT, "a float")) return false;
        // The reverse of the single setter: a later single float must not be compared with a value
        // this array replaced.
        floatcached = false;
        return AlreadySent(values, std::min(size, count)) || Send([&] { glUniform1fv(location, std::min(size, count), values); });
    }

    bool OpenGLUniform::SetVec2(const float* values, int count)
    {
        if (!AcceptsArray(values, count, type == GL_FLOAT_VEC2, "a vec2")) return false;
        // The count is in vectors and the cache in floats: size 8 and count 10 send 8 vectors, 16
        // floats, which just fit the cache.
        return AlreadySent(values, std::min(size, count) * 2) || Send([&] { glUniform2fv(location, std::min(size, count), values); });
    }

    bool OpenGLUniform::SetVec3(const float* values, int count)
    {
        if (!AcceptsArray(values, count, type == GL_FLOAT_VEC3, "a vec3")) return false;
        return AlreadySent(values, std::min(size, count) * 3) || Send([&] { glUniform3fv(location, std::min(size, count), values); });
    }

    bool OpenGLUniform::SetVec4(const float* values, int count)
    {
        if (!AcceptsArray(values, count, type == GL_FLOAT_VEC4, "a vec4")) return false;
        return AlreadySent(values, std::min(size, count) * 4) || Send([&] { glUniform4fv(location, std::min(size, count), values); });
    }

    bool OpenGLUniform::SetMat4(const float* values, int count)
    {
        if (!AcceptsArray(values, count, type == GL_FLOAT_MAT4, "a mat4")) return false;
        // One matrix fills the cache exactly, so only single-matrix calls can be skipped.
        return AlreadySent(values, std::min(size, count) * 16) ||
            Send([&] { glUniformMatrix4fv(location, std::min(size, count), GL_FALSE, values); });
    }
}
