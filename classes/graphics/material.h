#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/asset.h"
#include "math/mat3.h"
#include "math/mat4.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "math/vec4.h"

namespace Orvane
{
    class Component;
    class Shader;
    class Stream;
    class Texture;

    // A named user value of a material: one to four floats in row 0 of the
    // matrix, or a whole matrix. Count says how many floats mean something
    // (0 empty, 1-4 vectors, 9 a 3x3 matrix, 16 a 4x4 matrix).
    class MaterialValue
    {
    public:
        MaterialValue() = default;
        explicit MaterialValue(const std::string& name) : name(name) {}
        virtual ~MaterialValue() = default;
        MaterialValue(const MaterialValue&) = default;
        MaterialValue& operator=(const MaterialValue&) = default;

        // Hands the value to the shader under its name; counts the shader has
        // no setter for (0, 9) set nothing.
        virtual void Apply(Shader* shader);

        std::string name;
        Mat4 value;
        int count = 0;
    };

    // How a surface is drawn: shaders, texture slots, colours and the blend,
    // depth, culling, shadow, sorting and lighting settings, named user values
    // and an optional script. Read from .mat text files through the asset
    // cache, made empty in code, or made around a single texture.
    class Material : public Asset
    {
    public:
        static constexpr int ShaderSlots = 5;
        static constexpr int TextureSlots = 32;
        static constexpr int ColorSlots = 3;
        // Colour indices (script table Color).
        static constexpr int Diffuse = 0;
        static constexpr int Specular = 1;

        // Null without a graphics driver; not cached, no path.
        static Material* Create();
        // A path that is not a .mat file is first tried as a texture, which
        // gives a new, uncached material holding it in slot 0.
        static Material* Load(const std::string& path, int flags = 0, uint64_t workshopid = 0);
        // The material that belongs to a texture file, found by the texture's
        // name next to it (with the usual diffuse/normal suffixes taken off);
        // null when there is none.
        static Material* LoadForTexture(const std::string& texturepath, int flags = 0);

        Material();
        ~Material() override;

        int GetClass() override;
        std::string GetClassName() override;

        bool Reload(int flags) override;
        void Reset() override;

        // Material scripts. The script's instance table is
        // componenttable[component]; its field "material" is the material's
        // script value, whose field "script" is the instance table again.
        virtual bool ScriptFunctionExists(const std::string& name);
        virtual bool CallScriptFunction(const std::string& name, Object* extra = nullptr);
        virtual bool SetScript(const std::string& path, bool start = true);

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
        virtual void SetVec2(const std::string& name, const Vec2& value);
        virtual void SetVec3(const std::string& name, const Vec3& value);
        virtual void SetVec4(const std::string& name, const Vec4& value);
        virtual void SetBlendMode(int mode);
        virtual int GetBlendMode();
        // Colour indices outside 0-2 print an error and change nothing.
        virtual void SetColor(float r, float g, float b, float a, int index = 0);
        virtual void SetColor(float r, float g, float b);
        virtual void SetColor(const Vec4& color, int index = 0);
        // A colour index outside 0-2 prints an error and reads (0, 0, 0, 0).
        virtual Vec4 GetColor(int index = 0);
        // Shader indices outside 0-4 print an error and change nothing. The
        // path form answers whether a shader was loaded.
        virtual bool SetShader(const std::string& path, int index = 0);
        virtual void SetShader(Shader* shader, int index = 0);
        virtual bool SetTexture(const std::string& path, int index = 0);
        virtual void SetTexture(Texture* texture, int index = 0);
        virtual Texture* GetTexture(int index = 0);
        // Run the script's "Enable" and "Disable"; a backend adds its state.
        virtual bool Enable(int flags = 0, int shaderindex = 0);
        virtual void Disable();
        virtual bool HasValue(const std::string& name);
        // A shader index outside 0-4 prints an error and reads null.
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
        // Each getter enters a missing name as an empty value and answers the
        // kind's default: 0, zero vectors, identity matrices.
        virtual float GetFloat(const std::string& name);
        virtual Vec2 GetVec2(const std::string& name);
        virtual Vec3 GetVec3(const std::string& name);
        virtual Vec4 GetVec4(const std::string& name);
        virtual Mat3 GetMat3(const std::string& name);
        virtual Mat4 GetMat4(const std::string& name);
        virtual void SetDecalMode(int mode);
        virtual int GetDecalMode();
        virtual void SetRoughness(float value);
        virtual float GetRoughness();

        // Applies every line of .mat text from the stream.
        void Read(Stream* stream, int flags);
        // Writes the material as .mat text that reads back to the same
        // settings: paths under the material's folder as "./" paths, user
        // values of one to four floats whose names a line can carry.
        void Write(Stream* stream);
        bool Save(const std::string& path);
        // Applies one line of a .mat file.
        void ApplyLine(const std::string& line, int flags);
        // The texture and shader path rules of the .mat format.
        std::string ResolveTexturePath(const std::string& value);
        std::string ResolveShaderPath(const std::string& value, uint64_t& id);

        Vec4 colors[ColorSlots] = {Vec4(1, 1, 1, 1), Vec4(0.5f, 0.5f, 0.5f, 0.5f), Vec4(0, 0, 0, 0)};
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
        // The attached script instance; one reference.
        Component* component = nullptr;
        // Set while the script's farewell runs.
        bool scriptleaving = false;
        bool hasenable = false;
        bool hasdisable = false;

    private:
        // Runs the script's farewell once and lets the script go; a farewell
        // that sets a script meanwhile is refused.
        void DetachScript();
        MaterialValue& FindValue(const std::string& name);
        void StoreValue(const std::string& name, int count, float x, float y, float z, float w);
    };
}
