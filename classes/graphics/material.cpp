#include "graphics/material.h"

#include <memory>

#include "core/debug.h"
#include "core/stream.h"
#include "core/string.h"
#include "core/system.h"
#include "filesystem/filesystem.h"
#include "graphics/graphicsdriver.h"
#include "graphics/shader.h"
#include "graphics/texture.h"
#include "math/vectortext.h"

namespace Orvane
{
    namespace
    {
        struct StreamCloser
        {
            void operator()(Stream* stream) const
            {
                if (stream != nullptr) stream->Release();
            }
        };

        Vec4 ParseVec4(const std::string& text)
        {
            double components[4] = {0, 0, 0, 0};
            ParseVectorText(text, components, 4);
            return Vec4(float(components[0]), float(components[1]), float(components[2]), float(components[3]));
        }

        Vec3 ParseVec3(const std::string& text)
        {
            double components[3] = {0, 0, 0};
            ParseVectorText(text, components, 3);
            return Vec3(float(components[0]), float(components[1]), float(components[2]));
        }

        bool Flag(const std::string& value)
        {
            return String::Int(value) != 0;
        }

        void CheckTextureIndex(int index)
        {
            if (index < 0 || index >= Material::TextureSlots) Debug::Error("Texture index out of range.");
        }
    }

    Material* Material::Create()
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        Material* material = graphics->CreateMaterial();
        if (material != nullptr) material->driver = graphics;
        return material;
    }

    Material* Material::Load(const std::string& path, int flags, uint64_t workshopid)
    {
        if (path.empty()) return nullptr;
        const std::string resolved = FileSystem::RealPath(path);
        const std::string key = Asset::MakeKey(path, workshopid);
        if (String::Lower(FileSystem::ExtractExt(path)) != "mat")
        {
            Texture* texture = Texture::Load(path, 0, workshopid);
            if (texture != nullptr)
            {
                Material* material = Create();
                if (material != nullptr) material->SetTexture(texture, 0);
                texture->Release();
                return material;
            }
        }
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        const bool managed = (flags & Unmanaged) == 0;
        if (managed)
        {
            Asset* found = graphics->FindAsset(key, workshopid);
            if (found != nullptr)
            {
                found->AddRef();
                return static_cast<Material*>(found);
            }
        }
        System::Print("Loading material \"" + resolved + "\"...");
        Material* material = graphics->CreateMaterial();
        if (material == nullptr) return nullptr;
        material->path = resolved;
        material->workshopid = workshopid;
        material->driver = graphics;
        if (!material->Reload(flags) && (flags & CreateNew) == 0)
        {
            System::Print("Error: Failed to load material \"" + resolved + "\".");
            material->path.clear();
            material->Release();
            return nullptr;
        }
        if (managed) graphics->StoreAsset(material, key, workshopid);
        return material;
    }

    Material::Material()
    {
        classid = MaterialClass;
    }

    Material::~Material()
    {
        if (!path.empty()) System::Print("Deleting material \"" + path + "\"");
        Reset();
    }

    int Material::GetClass()
    {
        return MaterialClass;
    }

    std::string Material::GetClassName()
    {
        return "Material";
    }

    bool Material::Reload(int flags)
    {
        Reset();
        if (path.empty()) return false;
        std::unique_ptr<Stream, StreamCloser> stream(FileSystem::ReadFileEx(path, workshopid));
        if (!stream) return false;
        while (!stream->IsEOF()) ApplyLine(String::Trim(stream->ReadLine()), flags);
        return true;
    }

    void Material::ApplyLine(const std::string& line, int flags)
    {
        if (line.empty()) return;
        const std::vector<std::string> pieces = String::Split(line, "=");
        if (pieces.size() < 2) return;
        const std::string value = String::Trim(pieces[1]);
        if (pieces[0].compare(0, 5, "user:") == 0)
        {
            const std::string name = pieces[0].substr(5);
            double components[4] = {0, 0, 0, 0};
            ParseVectorText(value, components, 4);
            const int count = std::min(4, int(String::Split(value, ",").size()));
            MaterialValue entry;
            entry.count = std::max(1, count);
            for (int i = 0; i < 4; ++i) entry.values[i] = float(components[i]);
            values[name] = entry;
            return;
        }
        const std::string key = String::Lower(String::Trim(pieces[0]));
        const bool numbered = key.size() > 7 && key.size() <= 9 && key.find_first_not_of("0123456789", 7) == std::string::npos;
        if (key.compare(0, 7, "texture") == 0 && numbered)
        {
            const int slot = String::Int(key.substr(7));
            if (slot < 0 || slot >= TextureSlots || (flags & SkipTextures) != 0) return;
            const std::string texturepath = ResolveTexturePath(value);
            if (!texturepath.empty()) SetTexture(texturepath, slot);
            return;
        }
        if (key == "shader" || key == "shader1" || key == "shader2" || key == "shader3" || key == "shader4")
        {
            const int slot = key == "shader" ? 0 : key[6] - '0';
            uint64_t id = 0;
            const std::string shaderpath = ResolveShaderPath(value, id);
            Shader* shader = Shader::Load(shaderpath, flags & ~SkipTextures, "", id);
            SetShader(shader, slot);
            if (shader != nullptr) shader->Release();
            return;
        }
        if (key == "script") return;  // scripts arrive with the material scripts
        if (key == "drawmode") drawmode = String::Int(value);
        else if (key == "roughness") roughness = String::Float(value);
        else if (key == "pickmode") pickmode = Flag(value);
        else if (key == "decalmode") decalmode = String::Int(value);
        else if (key == "alwaysuseshader") alwaysuseshader = Flag(value);
        else if (key == "texturemode") texturemode = Flag(value) ? 1 : 0;
        else if (key == "alphamask") alphamask = Flag(value);
        else if (key == "depthmask") depthmaskmode = Flag(value);
        else if (key == "blendmode") blendmode = String::Int(value);
        else if (key == "castshadows") shadowmode = Flag(value);
        else if (key == "zsort") sortmode = Flag(value);
        else if (key == "lightingmode") lightingmode = String::Int(value);
        else if (key == "depthtest") depthtestmode = Flag(value);
        else if (key == "cullbackfaces") backfacecullmode = Flag(value);
        else if (key == "diffuse") colors[0] = ParseVec4(value);
        else if (key == "mappingscale") mappingscale = ParseVec3(value);
        else if (key == "specular") colors[1] = ParseVec4(value);
        else if (key == "caulk") caulk = Flag(value);
    }

    std::string Material::ResolveTexturePath(const std::string& value)
    {
        std::string texturepath = value;
        const std::vector<std::string> quoted = String::Split(value, "\"");
        if (quoted.size() == 3) texturepath = quoted[1];
        texturepath = String::Replace(String::Replace(texturepath, "\"", ""), "\\", "/");
        if (texturepath.size() <= 1) return texturepath;
        if (texturepath.compare(0, 10, "abstract::") == 0) texturepath = "./" + texturepath.substr(10);
        if (String::Lower(FileSystem::ExtractExt(texturepath)) == "dds")
            texturepath = texturepath.substr(0, texturepath.size() - 3) + "tex";
        if (texturepath.compare(0, 2, "./") == 0) return FileSystem::ExtractDir(path) + "/" + texturepath.substr(2);
        return FileSystem::GetDir() + "/" + texturepath;
    }

    std::string Material::ResolveShaderPath(const std::string& value, uint64_t& id)
    {
        std::string shaderpath = value;
        id = 0;
        if (!shaderpath.empty() && shaderpath[0] == '"')
        {
            shaderpath = shaderpath.substr(1);
            const size_t quote = shaderpath.find('"');
            if (quote != std::string::npos)
            {
                if (quote + 1 < shaderpath.size() && quote + 2 <= shaderpath.size())
                    id = String::ULong(shaderpath.substr(std::min(shaderpath.size(), quote + 2)));
                shaderpath = shaderpath.substr(0, quote);
            }
        }
        if (id == 0 && workshopid != 0 && FileSystem::GetFileType(String::Lower(shaderpath), workshopid) == 1) id = workshopid;
        if (id != 0) return shaderpath;
        shaderpath = String::Replace(shaderpath, "\\", "/");
        if (shaderpath.compare(0, 2, "./") != 0) return shaderpath;
        if (workshopid == 0) return FileSystem::ExtractDir(path) + "/" + shaderpath.substr(2);
        id = workshopid;
        return FileSystem::StripDir(shaderpath);
    }

    void Material::Reset()
    {
        colors[0] = Vec4(1, 1, 1, 1);
        colors[1] = Vec4(0.5f, 0.5f, 0.5f, 0.5f);
        blendmode = 0;
        for (int i = 0; i < ShaderSlots; ++i) SetShader(static_cast<Shader*>(nullptr), i);
        pickmode = true;
        for (int i = 0; i < TextureSlots; ++i) SetTexture(static_cast<Texture*>(nullptr), i);
        shadowmode = true;
        integermode = 0;
        values.clear();
    }

    bool Material::GetPickMode() { return pickmode; }
    void Material::SetPickMode(bool mode) { pickmode = mode; }
    Vec3 Material::GetMappingScale() { return mappingscale; }

    void Material::SetMappingScale(float x, float y, float z)
    {
        mappingscale = Vec3(x, y, z);
        mappingmatrix[0][0] = x;
        mappingmatrix[1][1] = y;
        mappingmatrix[2][2] = z;
    }

    int Material::GetTextureWidth()
    {
        for (Texture* texture : textures)
        {
            if (texture != nullptr) return texture->GetWidth(0);
        }
        return 1024;
    }

    int Material::GetTextureHeight()
    {
        for (Texture* texture : textures)
        {
            if (texture != nullptr) return texture->GetHeight(0);
        }
        return 1024;
    }

    int Material::GetTextureDepth()
    {
        for (Texture* texture : textures)
        {
            if (texture != nullptr) return texture->GetDepth(0);
        }
        return 1;
    }

    void Material::SetIntegerMode(int mode) { integermode = mode; }
    int Material::GetIntegerMode() { return integermode; }

    void Material::SetFloat(const std::string& name, float value)
    {
        MaterialValue entry;
        entry.count = 1;
        entry.values[0] = value;
        values[name] = entry;
    }

    void Material::SetVec2(const std::string& name, float x, float y)
    {
        MaterialValue entry;
        entry.count = 2;
        entry.values[0] = x;
        entry.values[1] = y;
        values[name] = entry;
    }

    void Material::SetVec3(const std::string& name, float x, float y, float z)
    {
        MaterialValue entry;
        entry.count = 3;
        entry.values[0] = x;
        entry.values[1] = y;
        entry.values[2] = z;
        values[name] = entry;
    }

    void Material::SetVec4(const std::string& name, float x, float y, float z, float w)
    {
        MaterialValue entry;
        entry.count = 4;
        entry.values[0] = x;
        entry.values[1] = y;
        entry.values[2] = z;
        entry.values[3] = w;
        values[name] = entry;
    }

    void Material::SetBlendMode(int mode) { blendmode = mode; }
    int Material::GetBlendMode() { return blendmode; }

    void Material::SetColor(float r, float g, float b, float a, int index)
    {
        if (index < 0 || index > 2) return;
        colors[index] = Vec4(r, g, b, a);
    }

    void Material::SetColor(float r, float g, float b)
    {
        colors[0] = Vec4(r, g, b, colors[0].w);
    }

    void Material::SetColor(const Vec4& color, int index)
    {
        SetColor(color.x, color.y, color.z, color.w, index);
    }

    Vec4 Material::GetColor(int index)
    {
        if (index < 0 || index > 2) return Vec4(0, 0, 0, 0);
        return colors[index];
    }

    void Material::SetShader(const std::string& shaderpath, int index)
    {
        Shader* shader = Shader::Load(shaderpath);
        SetShader(shader, index);
        if (shader != nullptr) shader->Release();
    }

    void Material::SetShader(Shader* shader, int index)
    {
        if (index < 0 || index >= ShaderSlots) return;
        if (shaders[index] == shader) return;
        if (shader != nullptr) shader->AddRef();
        if (shaders[index] != nullptr) shaders[index]->Release();
        shaders[index] = shader;
    }

    bool Material::SetTexture(const std::string& texturepath, int index)
    {
        CheckTextureIndex(index);
        Texture* texture = Texture::Load(texturepath);
        if (texture == nullptr) return false;
        SetTexture(texture, index);
        texture->Release();
        return true;
    }

    void Material::SetTexture(Texture* texture, int index)
    {
        CheckTextureIndex(index);
        if (textures[index] == texture) return;
        if (texture != nullptr) texture->AddRef();
        if (textures[index] != nullptr) textures[index]->Release();
        textures[index] = texture;
    }

    Texture* Material::GetTexture(int index)
    {
        CheckTextureIndex(index);
        return textures[index];
    }

    bool Material::Enable(int, int)
    {
        return true;
    }

    void Material::Disable()
    {
    }

    bool Material::HasValue(const std::string& name)
    {
        return values.find(name) != values.end();
    }

    Shader* Material::GetShader(int index)
    {
        if (index < 0 || index >= ShaderSlots) return nullptr;
        return shaders[index];
    }

    void Material::SetBackFaceCullMode(bool mode) { backfacecullmode = mode; }
    bool Material::GetBackFaceCullMode() { return backfacecullmode; }
    void Material::SetSortMode(bool mode) { sortmode = mode; }
    void Material::SetLightingMode(int mode) { lightingmode = mode; }
    int Material::GetLightingMode() { return lightingmode; }
    bool Material::GetSortMode() { return sortmode; }
    void Material::SetDepthTestMode(bool mode) { depthtestmode = mode; }
    bool Material::GetDepthTestMode() { return depthtestmode; }
    void Material::SetDepthMaskMode(bool mode) { depthmaskmode = mode; }
    bool Material::GetDepthMaskMode() { return depthmaskmode; }
    void Material::SetShadowMode(bool mode) { shadowmode = mode; }
    bool Material::GetShadowMode() { return shadowmode; }

    float Material::GetFloat(const std::string& name)
    {
        auto found = values.find(name);
        return found != values.end() ? found->second.values[0] : 0.0f;
    }

    void Material::SetDecalMode(int mode) { decalmode = mode; }
    int Material::GetDecalMode() { return decalmode; }
    void Material::SetRoughness(float value) { roughness = value; }
    float Material::GetRoughness() { return roughness; }
}
