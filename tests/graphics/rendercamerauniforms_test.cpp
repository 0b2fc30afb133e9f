/*
 * Writes small shaders to disk, each using a chosen set of camera matrices, and checks the uniform
 * values read back from them against matrices worked out on the CPU. A list of names becomes
 * shader source, the source is loaded and enabled, and each named uniform is fetched and compared.
 * The driver and the posed camera are made current before a shader is loaded, because neither is
 * passed to it directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/asset.h"
#include "graphics/glfixture.h"
#include "graphics/rendercamera.h"
#include "graphics/shader.h"
#include "math/mat3.h"
#include "math/mat4.h"

using namespace Orvane;

namespace
{
    // A render camera standing still in one pose.
    struct PosedCamera : RenderCamera
    {
        Mat4 matrix;
        int GetDrawMode() override { return 4; }
        int GetProjectionMode() override { return 1; }
        // Supplies the camera matrix alone, so the inverse and normal matrices the test reads back
        // have to be derived from it.
        void GetShaderValues(ShaderValues& values) override { values.camera = matrix; }
        bool GetWorldFrame(uint64_t&) override { return false; }
    };

    // Flattens the rows into 16 floats, so that EXPECT_EQ compares exactly, without a tolerance,
    // and can print the elements on a mismatch.
    std::vector<float> Elements(const Mat4& m)
    {
        std::vector<float> out;
        for (int row = 0; row < 4; ++row) out.insert(out.end(), {m[row].x, m[row].y, m[row].z, m[row].w});
        return out;
    }

    std::vector<float> Elements(const Mat3& m)
    {
        std::vector<float> out;
        for (int row = 0; row < 3; ++row) out.insert(out.end(), {m[row].x, m[row].y, m[row].z});
        return out;
    }

    // A shader that declares (and uses) only the named camera matrices.
    Shader* LoadShader(const std::string& path, const std::vector<std::string>& names)
    {
        std::string declarations;
        // Starting from a zero vector lets each term be appended with a leading plus sign.
        std::string sum = "vec4(0.0)";
        for (const std::string& name : names)
        {
            // Any name other than these two is declared as a mat3.
            const bool mat4 = name == "cameramatrix" || name == "camerainversematrix";
            declarations += std::string("uniform ") + (mat4 ? "mat4 " : "mat3 ") + name + ";\n";
            // Each column feeds the output colour, since a GLSL compiler may drop a uniform that
            // has no effect. For cameranormalmatrix the first term is " +
            // vec4(cameranormalmatrix[0], 0.0)", padded because its columns are vec3.
            for (int column = 0; column < (mat4 ? 4 : 3); ++column)
            {
                const std::string c = name + "[" + std::to_string(column) + "]";
                sum += mat4 ? " + " + c : " + vec4(" + c + ", 0.0)";
            }
        }
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before it is loaded.
        std::ofstream(path) << "@OpenGL4.Vertex\n#version 400\nin vec3 vertex_position;\n"
                               "void main() { gl_Position = vec4(vertex_position, 1.0); }\n"
                               "@OpenGL4.Fragment\n#version 400\n"
                            << declarations << "out vec4 color;\nvoid main() { color = " << sum << "; }\n";
        return Shader::Load(path, Asset::Unmanaged);
    }
}

// The inverse and normal matrices are worked out for the shaders that declare
// them, alone or together, from the camera's own matrix.
TEST(RenderCameraUniforms, ShadersReadTheCameraMatrixItsInverseAndTheirNormalParts)
{
    OpenGLGraphicsDriver* gl = TestGLDriver();
    if (gl == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
    GraphicsDriver::SetCurrent(gl);

    PosedCamera camera;
    camera.matrix.SetRotation(30.0f, 45.0f, 10.0f);
    // Row 3 holds the translation; with it the inverse is more than the transposed rotation.
    camera.matrix[3] = Vec4(1.0f, -2.0f, 3.0f, 1.0f);
    const Mat4 inverse = camera.matrix.Inverse();

    // The single-name cases show that a derived matrix arrives even when the shader declares none
    // of the others.
    const std::vector<std::vector<std::string>> cases = {
        {"cameramatrix", "camerainversematrix", "cameranormalmatrix", "camerainversenormalmatrix"},
        {"camerainversematrix"},
        {"camerainversenormalmatrix"},
        {"cameranormalmatrix"},
    };
    const std::string path = testing::TempDir() + "orvane_rendercamera_uniforms.shader";
    RenderCamera::SetCurrent(&camera);
    for (const std::vector<std::string>& names : cases)
    {
        SCOPED_TRACE(names.size() == 1 ? names[0] : "all four");
        Shader* shader = LoadShader(path, names);
        ASSERT_NE(shader, nullptr);
        shader->Enable();
        for (const std::string& name : names)
        {
            SCOPED_TRACE(name);
            if (name == "cameramatrix")
            {
                EXPECT_EQ(Elements(shader->GetMat4(name)), Elements(camera.matrix));
            }
            else if (name == "camerainversematrix")
            {
                EXPECT_EQ(Elements(shader->GetMat4(name)), Elements(inverse));
            }
            else if (name == "cameranormalmatrix")
            {
                EXPECT_EQ(Elements(shader->GetMat3(name)), Elements(Mat3(camera.matrix)));
            }
            else if (name == "camerainversenormalmatrix")
            {
                EXPECT_EQ(Elements(shader->GetMat3(name)), Elements(Mat3(inverse)));
            }
        }
        shader->Disable();
        shader->Release();
    }
    // The camera is a local variable, so the current pointer is cleared before it goes out of
    // scope.
    RenderCamera::SetCurrent(nullptr);
    std::filesystem::remove(path);
}
