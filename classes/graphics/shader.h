#pragma once

#include <cstdint>
#include <string>

#include "core/asset.h"
#include "math/mat3.h"
#include "math/mat4.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "math/vec4.h"

namespace Orvane
{
    class Stream;
    class Uniform;

    // A shader program loaded from a .shader file: up to five stage sources, an
    // optional prefix put in front of every stage at compile time, the log of the
    // last compile or link, and the built-in uniforms the engine feeds itself
    // whenever the shader is bound.
    class Shader : public Asset
    {
    public:
        // Stages.
        static constexpr int Vertex = 0;
        static constexpr int Fragment = 1;
        static constexpr int Geometry = 2;
        static constexpr int Evaluation = 3;
        static constexpr int Control = 4;
        static constexpr int StageCount = 5;

        // Built-in uniform slots, in lookup order.
        enum Builtin
        {
            TextureSlot0 = 0,
            IsBackBuffer = 32,
            EntityMatrix,
            CurrentTime,
            BufferSize,
            DrawMatrix,
            DrawColor,
            DrawColor2,
            ProjectionMatrix,
            CameraMatrix,
            ProjectionCameraMatrix,
            CameraDrawMode,
            CameraProjectionMode,
            LightingAmbient,
            CameraPosition,
            CameraRange,
            CameraZoom,
            CameraTheta,
            PrevProjectionCameraMatrix,
            CameraInverseMatrix,
            CameraNormalMatrix,
            CameraInverseNormalMatrix,
            LightRange,
            LightQuality,
            LightingConeAnglesCos,
            LightDirection,
            LightPosition,
            LightColor,
            LightSpecular,
            AmbientLight,
            ProjectedShadowMappingMatrix,
            TessStrength,
            ClipPlane0,
            CameraVelocity = ClipPlane0 + 6,
            CameraOmega,
            CameraMotionBlurMode,
            PrevRenderMatrix,
            BuiltinCount
        };

        Shader();
        virtual ~Shader();

        int GetClass() override;
        std::string GetClassName() override;

        // An empty shader from the current graphics driver.
        static Shader* Create();
        // From the Workshop item given (0: ordinary files), as Texture::Load.
        static Shader* Load(const std::string& path, int flags = 0, const std::string& prefix = "", uint64_t workshopid = 0);
        static Shader* GetCurrent();
        static void SetCurrent(Shader* shader);
        // The name a built-in slot is looked up by.
        static const char* GetBuiltinName(int slot);

        // Reads the sections of one driver from a .shader file into the stage
        // sources: a header "@" + driver name + "." + stage word starts a stage;
        // any other header skips lines up to the next one. False when the file
        // holds no section of the driver: it is no shader for it.
        static bool ParseSections(Stream* stream, const std::string& drivername, std::string (&sources)[StageCount]);

        void Reset() override;
        virtual std::string GetLog();
        virtual Uniform* GetUniform(const std::string& name) = 0;
        virtual void GetUniformLocations();
        virtual void Enable() = 0;
        virtual void Disable() = 0;
        virtual bool Compile(int stage, bool validate = false) = 0;
        virtual bool Link(bool validate = false) = 0;
        virtual void SetSource(const std::string& source, int stage);
        virtual std::string GetSource(int stage);
        virtual bool SetInt(const std::string& name, int value) = 0;
        virtual bool SetFloat(const std::string& name, const float* values, int count) = 0;
        virtual bool SetFloat(const std::string& name, float value) = 0;
        virtual bool SetVec2(const std::string& name, const float* values, int count) = 0;
        virtual bool SetVec2(const std::string& name, const Vec2& value) = 0;
        virtual bool SetVec3(const std::string& name, const float* values, int count) = 0;
        virtual bool SetVec3(const std::string& name, const Vec3& value) = 0;
        virtual bool SetVec4(const std::string& name, const float* values, int count) = 0;
        virtual bool SetVec4(const std::string& name, const Vec4& value) = 0;
        virtual bool SetMat3(const std::string& name, const Mat3& value) = 0;
        virtual bool SetMat4(const std::string& name, const float* values, int count) = 0;
        virtual bool SetMat4(const std::string& name, const Mat4& value) = 0;
        virtual int GetInt(const std::string& name) = 0;
        virtual float GetFloat(const std::string& name) = 0;
        virtual Vec2 GetVec2(const std::string& name) = 0;
        virtual Vec3 GetVec3(const std::string& name) = 0;
        virtual Vec4 GetVec4(const std::string& name) = 0;
        virtual Mat3 GetMat3(const std::string& name) = 0;
        virtual Mat4 GetMat4(const std::string& name) = 0;
        virtual bool Validate();

        // Makes this shader current and writes the engine-fed built-in uniforms;
        // "drawmatrix" is left out when the caller writes it straight after.
        void UpdateUniforms(bool drawmatrix = true);

        std::string sources[StageCount];
        std::string log;
        std::string prefix;
        bool bonematrices = false;
        bool instancing = true;
        // Not owned: entries of the device shader's uniform table.
        Uniform* builtins[BuiltinCount] = {};

    protected:
        static bool ValidStage(int stage) { return stage >= 0 && stage < StageCount; }
    };
}
