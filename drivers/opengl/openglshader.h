#pragma once

#include <map>
#include <string>

#include "graphics/shader.h"

namespace Orvane
{
    class OpenGLGraphicsDriver;

    // A GL program built from a .shader file: each stage compiled with the
    // engine's fixed attribute and output locations, the uniform blocks and
    // texture units bound at link time, and the active uniforms by name. Stages
    // and programs can also be checked by glslang instead of the GL driver.
    class OpenGLShader : public Shader
    {
    public:
        OpenGLShader();
        ~OpenGLShader() override;

        bool Reload(int flags) override;
        void Reset() override;
        Asset* Copy() override;
        Uniform* GetUniform(const std::string& name) override;
        void GetUniformLocations() override;
        void Enable() override;
        void Disable() override;
        bool Compile(int stage, bool validate = false) override;
        bool Link(bool validate = false) override;
        bool SetInt(const std::string& name, int value) override;
        bool SetFloat(const std::string& name, const float* values, int count) override;
        bool SetFloat(const std::string& name, float value) override;
        bool SetVec2(const std::string& name, const float* values, int count) override;
        bool SetVec2(const std::string& name, const Vec2& value) override;
        bool SetVec3(const std::string& name, const float* values, int count) override;
        bool SetVec3(const std::string& name, const Vec3& value) override;
        bool SetVec4(const std::string& name, const float* values, int count) override;
        bool SetVec4(const std::string& name, const Vec4& value) override;
        bool SetMat3(const std::string& name, const Mat3& value) override;
        bool SetMat4(const std::string& name, const float* values, int count) override;
        bool SetMat4(const std::string& name, const Mat4& value) override;
        int GetInt(const std::string& name) override;
        float GetFloat(const std::string& name) override;
        Vec2 GetVec2(const std::string& name) override;
        Vec3 GetVec3(const std::string& name) override;
        Vec4 GetVec4(const std::string& name) override;
        Mat3 GetMat3(const std::string& name) override;
        Mat4 GetMat4(const std::string& name) override;

        virtual void BindTextureUnits();
        virtual void BindAttributes();
        virtual std::string ConvertToGLSL120(const std::string& source);

        // The text a stage is compiled from: the source with the prefix put in
        // place of its version line, or in front of it.
        static std::string ApplyPrefix(const std::string& source, const std::string& prefix, int shaderversion);

        unsigned int GetProgram() const { return program; }

        // The uniforms every 2D quad sets, found once per link by the rules
        // of the named setters that would set them ("drawmatrix" and "offset"
        // by their exact names, "position" and "texcoords" also as arrays);
        // null when the program does not declare one.
        enum QuadUniform
        {
            QuadDrawMatrix,
            QuadOffset,
            QuadPosition,
            QuadTexcoords,
            QuadUniformCount
        };
        Uniform* GetQuadUniform(int which) const;
        // Puts the program in use for writing its uniforms, as every named
        // setter does first; false without a program.
        bool SelectProgram();

        std::map<std::string, Uniform*> uniforms;
        unsigned int stages[StageCount] = {};
        void* glslanghandles[StageCount] = {};
        unsigned int program = 0;
        // The driver that made this shader; its program changes go through it.
        OpenGLGraphicsDriver* opengl = nullptr;

    private:
        bool CompileWithGlslang(int stage);
        bool CompileWithGL(int stage);
        bool LinkWithGlslang();
        bool LinkWithGL();
        void DeleteProgram();
        Uniform* quaduniforms[QuadUniformCount] = {};

        // glUseProgram, told to the driver when there is one.
        void UseProgram(unsigned int name);
        void ClearUniforms();
        // Exact name, then with "[0]" when arrays may answer.
        Uniform* Find(const std::string& name, bool arrays);
        // Find, with the program put in use for a setter; null when there is
        // no program or no such uniform.
        Uniform* Select(const std::string& name, bool arrays);
        // Reads a uniform's floats when it holds at least count of them.
        bool ReadFloats(const std::string& name, float* values, int count, unsigned int type);
        int GetVendor();
    };
}
