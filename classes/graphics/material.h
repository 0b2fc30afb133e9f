#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/asset.h"
#include "math/mat4.h"
#include "math/vec3.h"
#include "math/vec4.h"

namespace Orvane
{
    class ComponentBase;
    class Shader;
    class Stream;
    class Texture;

    // A named user value of a material: one to four floats, or a matrix.
    struct MaterialValue
    {
        int count = 0;
        float values[16] = {};
    };

    // How a surface is drawn: shaders, texture slots, colours and the blend,
    // depth, culling, shadow, sorting and lighting settings. Read from .mat text
    // files through the asset cache, or made empty in code.
    class Material : public Asset
    {
    public:
        static constexpr int ShaderSlots = 5;
        static constexpr int TextureSlots = 32;
        // Colour indices (script table Color).
        static constexpr int Diffuse = 0;
        static constexpr int Specular = 1;

        // Null without a graphics driver; not cached, no path.
        static Material* Create();
        static Material* Load(const std::string& path, int flags = 0, uint64_t workshopid = 0);

        Material();
        ~Material() override;

        int GetClass() override;
        std::string GetClassName() override;

        bool Reload(int flags) override;
        void Reset() override;

        virtual bool GetPickMode();
        virtual void SetPickMode(bool mode);
        virtual Vec3 GetMappingScale();
        virtual void SetMappingScale(float x, float y, float z);
        virtual int GetTextureWidth();
        virtual int GetTextureHeight();
        virtual int GetTextureDepth();
        virtual void SetIntegerMode(int mode);
        virtual int GetIntegerMode();
        virtual void SetFloat(const std::string& name, float value);
        virtual void SetVec2(const std::string& name, float x, float y);
        virtual void SetVec3(const std::string& name, float x, float y, float z);
        virtual void SetVec4(const std::string& name, float x, float y, float z, float w);
        virtual void SetBlendMode(int mode);
        virtual int GetBlendMode();
        virtual void SetColor(float r, float g, float b, float a, int index = 0);
        virtual void SetColor(float r, float g, float b);
        virtual void SetColor(const Vec4& color, int index = 0);
        virtual Vec4 GetColor(int index = 0);
        virtual void SetShader(const std::string& path, int index = 0);
        virtual void SetShader(Shader* shader, int index = 0);
        virtual bool SetTexture(const std::string& path, int index = 0);
        virtual void SetTexture(Texture* texture, int index = 0);
        virtual Texture* GetTexture(int index = 0);
        virtual bool Enable(int flags = 0, int shaderindex = 0);
        virtual void Disable();
        virtual bool HasValue(const std::string& name);
        virtual Shader* GetShader(int index = 0);
        virtual void SetBackFaceCullMode(bool mode);
        virtual bool GetBackFaceCullMode();
        virtual void SetSortMode(bool mode);
        virtual void SetLightingMode(int mode);
        virtual int GetLightingMode();
        virtual bool GetSortMode();
        virtual void SetDepthTestMode(bool mode);
        virtual bool GetDepthTestMode();
        virtual void SetDepthMaskMode(bool mode);
        virtual bool GetDepthMaskMode();
        virtual void SetShadowMode(bool mode);
        virtual bool GetShadowMode();
        virtual float GetFloat(const std::string& name);
        virtual void SetDecalMode(int mode);
        virtual int GetDecalMode();
        virtual void SetRoughness(float value);
        virtual float GetRoughness();

        // Applies one trimmed line of a .mat file.
        void ApplyLine(const std::string& line, int flags);
        // The texture and shader path rules of the .mat format.
        std::string ResolveTexturePath(const std::string& value);
        std::string ResolveShaderPath(const std::string& value, uint64_t& id);

        Vec4 colors[3] = {Vec4(1, 1, 1, 1), Vec4(0.5f, 0.5f, 0.5f, 0.5f), Vec4(0, 0, 0, 0)};
        int blendmode = 0;
        int integermode = 2;
        bool shadowmode = true;
        bool backfacecullmode = true;
        bool depthtestmode = true;
        bool sortmode = false;
        bool depthmaskmode = true;
        int lightingmode = 2;
        Shader* shaders[ShaderSlots] = {};
        std::map<std::string, MaterialValue> values;
        Texture* textures[TextureSlots] = {};
        int drawmode = -1;
        int texturemode = -1;
        bool alphamask = false;
        bool alwaysuseshader = false;
        bool caulk = false;
        bool pickmode = true;
        Vec3 mappingscale = Vec3(1, 1, 1);
        Mat4 mappingmatrix;
        int decalmode = 0;
        float roughness = 0.5f;
        ComponentBase* script = nullptr;
        bool hasenable = false;
        bool hasdisable = false;
    };
}
