/*
 * Reads, writes and holds the look of a surface: colours, render settings, shaders, textures,
 * named user values and an optional script. Load looks for a stored material or makes one, and
 * Reload resets it and feeds the file line by line to ApplyLine, which hands each key to a setter
 * or a field. Write produces the same "key=value" lines, with paths shortened so that the Resolve
 * methods can expand them again. Shader and texture slots own one reference each, so changes to
 * them must go through SetShader and SetTexture. The script is started after the last line and
 * detached before anything else is torn down.
 */
#include "graphics/material.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "core/debug.h"
#include "core/keepalive.h"
#include "core/stream.h"
#include "core/string.h"
#include "core/system.h"
#include "filesystem/filesystem.h"
#include "graphics/graphicsdriver.h"
#include "graphics/shader.h"
#include "graphics/texture.h"
#include "scripting/component.h"
#include "scripting/componentbase.h"
#include "scripting/scriptlink.h"

namespace Orvane
{
    namespace
    {
        // Lets a unique_ptr hold a reference-counted stream: each early return then gives up the
        // reference, where the default deleter would delete the stream outright.
        struct StreamCloser
        {
            void operator()(Stream* stream) const
            {
                if (stream != nullptr) stream->Release();
            }
        };

        // Up to count comma-separated numbers; missing ones repeat the last
        // one given, malformed ones read 0.
        void ParseFloats(const std::string& text, float* components, int count)
        {
            const std::vector<std::string> pieces = String::Split(text, ",");
            const int given = int(pieces.size());
            // With no piece at all, the array keeps the starting values its caller put there.
            if (given < 1) return;
            // "2,3" read for four components gives 2, 3, 3, 3. Reading components[i - 1] is in
            // range because at least one piece is given, so i = 0 takes the first branch.
            for (int i = 0; i < count; ++i)
                components[i] = i < given ? String::Float(pieces[size_t(i)]) : components[i - 1];
        }

        Vec4 ParseVec4(const std::string& text)
        {
            float c[4] = {0, 0, 0, 0};
            ParseFloats(text, c, 4);
            return Vec4(c[0], c[1], c[2], c[3]);
        }

        Vec3 ParseVec3(const std::string& text)
        {
            float c[3] = {0, 0, 0};
            ParseFloats(text, c, 3);
            return Vec3(c[0], c[1], c[2]);
        }

        bool Flag(const std::string& value)
        {
            return String::Int(value) != 0;
        }

        void CheckTextureIndex(int index)
        {
            if (index < 0 || index >= Material::TextureSlots) Debug::Error("Texture index out of range.");
        }

        // A false return has already printed the error, so callers just leave without touching the
        // array.
        bool ValidColorIndex(int index)
        {
            if (index >= 0 && index < Material::ColorSlots) return true;
            System::Print("Error: Color index " + std::to_string(index) + " is out of range.");
            return false;
        }

        bool ValidShaderIndex(int index)
        {
            if (index >= 0 && index < Material::ShaderSlots) return true;
            System::Print("Error: Shader index " + std::to_string(index) + " is out of range.");
            return false;
        }

        // "texture" followed by a slot number written plainly (no sign, no
        // leading zero), or -1.
        int TextureKeySlot(const std::string& key)
        {
            // "texture" has seven letters, so eight or nine characters leave room for one or two
            // digits.
            if (key.size() < 8 || key.size() > 9 || key.compare(0, 7, "texture") != 0) return -1;
            const std::string digits = key.substr(7);
            if (digits.find_first_not_of("0123456789") != std::string::npos) return -1;
            const int slot = String::Int(digits);
            // Turning the number back into text catches leading zeros: "texture07" gives slot 7,
            // whose text "7" differs from "07", so the key is refused.
            if (slot < 0 || slot >= Material::TextureSlots || std::to_string(slot) != digits) return -1;
            return slot;
        }

        // The plain key is slot 0 and "shader1" to "shader4" are slots 1 to 4, so "shader0" and
        // "shader5" both give -1. Write uses the same names, and the two must stay in step.
        int ShaderKeySlot(const std::string& key)
        {
            if (key == "shader") return 0;
            if (key.size() == 7 && key.compare(0, 6, "shader") == 0 && key[6] >= '1' && key[6] <= '4') return key[6] - '0';
            return -1;
        }

        // A file name in a folder; with no folder the name stands alone, so a
        // look-up never turns into one at the root of the file system.
        std::string InFolder(const std::string& folder, const std::string& name)
        {
            return folder.empty() ? name : folder + "/" + name;
        }

        bool IsFile(const std::string& path)
        {
            return FileSystem::GetFileType(path) == 1;
        }

        // The name the material-for-texture callback gives, or empty.
        std::string NameFromCallback(const std::string& texturepath)
        {
            typedef char* (*MaterialForTexture)(char* path);
            System::CallbackFunction callback = System::GetCallback(System::MaterialForTextureCallback);
            if (callback == nullptr) return "";
            // The callback takes a writable char pointer, so it gets its own zero-terminated copy
            // of the path.
            std::vector<char> argument(texturepath.begin(), texturepath.end());
            argument.push_back('\0');
            // The text stays the callback's: it is copied, never freed here.
            const char* answer = reinterpret_cast<MaterialForTexture>(callback)(argument.data());
            return answer != nullptr ? std::string(answer) : std::string();
        }
    }

    // ---- MaterialValue ----------------------------------------------------------

    void MaterialValue::Apply(Shader* shader)
    {
        // Sends the value with the setter that fits its count. Counts 1 to 4 live in the first row
        // of the matrix, and 16 sends the whole matrix; other counts send nothing.
        if (shader == nullptr) return;
        const Vec4& row = value[0];
        switch (count)
        {
        case 1: shader->SetFloat(name, row.x); break;
        case 2: shader->SetVec2(name, Vec2(row.x, row.y)); break;
        case 3: shader->SetVec3(name, Vec3(row.x, row.y, row.z)); break;
        case 4: shader->SetVec4(name, row); break;
        case 16: shader->SetMat4(name, value); break;
        default: break;
        }
    }

    // ---- Creation and loading ---------------------------------------------------

    Material* Material::Create()
    {
        // The new material has no path and is not stored with the driver's assets, so a later Load
        // cannot find it.
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        Material* material = graphics->CreateMaterial();
        if (material != nullptr) material->driver = graphics;
        return material;
    }

    // Returns a material with a reference for the caller, or null. A path without the "mat"
    // extension is first tried as a texture, which yields a fresh material with that texture in
    // slot 0 on each call. If no texture loads, the path is treated as a material file after all.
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
                // SetTexture took its own reference, so the one from Texture::Load is given up
                // here, also when no material could be made.
                texture->Release();
                return material;
            }
        }
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        // An unmanaged load neither looks for a stored material nor stores its own, so the caller
        // gets a separate object.
        const bool managed = (flags & Unmanaged) == 0;
        if (managed)
        {
            // Another kind of asset may sit under the same path.
            Material* found = dynamic_cast<Material*>(graphics->FindAsset(key, workshopid));
            if (found != nullptr)
            {
                // The found material is shared, so each caller is given a reference of its own to
                // release.
                found->AddRef();
                return found;
            }
        }
        System::Print("Loading material \"" + resolved + "\"...");
        Material* material = graphics->CreateMaterial();
        if (material == nullptr) return nullptr;
        // Path and workshop id must be in place before Reload, which opens the file with them.
        material->path = resolved;
        material->workshopid = workshopid;
        material->driver = graphics;
        // With CreateNew a missing file is no failure: the reset material is kept under this path,
        // ready to be filled in.
        if (!material->Reload(flags) && (flags & CreateNew) == 0)
        {
            System::Print("Error: Failed to load material \"" + resolved + "\".");
            // An empty path keeps the destructor from reporting the deletion of a material that
            // never loaded.
            material->path.clear();
            material->Release();
            return nullptr;
        }
        // Stored only once the load has succeeded, so a failed material is not found by later
        // calls.
        if (managed) graphics->StoreAsset(material, key, workshopid);
        return material;
    }

    // Finds the material that belongs to a texture. A registered callback decides first; otherwise
    // the search goes from the texture's folder to the bare name and then to the name without its
    // texture suffix. Null means that no such file exists or that its load failed.
    Material* Material::LoadForTexture(const std::string& texturepath, int flags)
    {
        std::string name = FileSystem::StripAll(texturepath);
        const std::string folder = FileSystem::ExtractDir(texturepath);

        if (System::GetCallback(System::MaterialForTextureCallback) != nullptr)
        {
            const std::string given = NameFromCallback(texturepath);
            if (!given.empty()) name = given;
            // With a callback registered, the file search below is reached only if the name is
            // empty. When the callback gives no answer, the stripped texture name is loaded
            // instead.
            if (!name.empty()) return Load(name, flags);
        }

        const std::string beside = InFolder(folder, name + ".mat");
        if (!folder.empty() && IsFile(beside)) return Load(beside, flags);
        if (IsFile(name + ".mat")) return Load(name + ".mat", flags);

        // Order matters: forms with an underscore stand before those without. "wall_diffuse"
        // matches "_diffuse" and becomes "wall"; with "diffuse" first it would become "wall_" and
        // the material would be missed.
        static const char* const suffixes[] = {"_diffuse", "diffuse", "_diff", "diff", "-d", "_dot3",
                                               "dot3", "_normal", "_norm", "norm", "_bump", "bump"};
        for (const char* suffix : suffixes)
        {
            const std::string ending = suffix;
            // The length test comes first because the subtraction would wrap round for a name
            // shorter than the suffix.
            if (name.size() < ending.size() || name.compare(name.size() - ending.size(), ending.size(), ending) != 0) continue;
            name.resize(name.size() - ending.size());
            // One suffix at most is removed: "wall_diff_bump" becomes "wall_diff", not "wall".
            break;
        }
        const std::string stripped = InFolder(folder, name + ".mat");
        if (IsFile(stripped)) return Load(stripped, flags);
        return nullptr;
    }

    Material::Material()
    {
        classid = MaterialClass;
    }

    Material::~Material()
    {
        // The script goes first, while the textures, shaders and values it may ask for are still
        // held; Reset then releases them.
        DetachScript();
        if (!path.empty()) System::Print("Deleting material \"" + path + "\"");
        Reset();
        Debug::Assert(GetRefCount() == 0);
    }

    int Material::GetClass()
    {
        return MaterialClass;
    }

    std::string Material::GetClassName()
    {
        return "Material";
    }

    // ---- The .mat reader --------------------------------------------------------

    bool Material::Reload(int flags)
    {
        // The reset comes before the file is opened, so a failed reload leaves the material with
        // its slots and user values emptied, not with its former ones.
        Reset();
        if (path.empty()) return false;
        std::unique_ptr<Stream, StreamCloser> stream(FileSystem::ReadFileEx(path, workshopid));
        if (!stream) return false;
        Read(stream.get(), flags);
        // The stream is let go before the script runs, so that Start does not work with the file
        // still held by this reader.
        stream.reset();
        // ApplyLine attaches the script without starting it. Calling Start here lets it see all
        // the settings, including those on lines below the script's own.
        CallScriptFunction("Start");
        return true;
    }

    void Material::Read(Stream* stream, int flags)
    {
        if (stream == nullptr) return;
        while (!stream->IsEOF()) ApplyLine(stream->ReadLine(), flags);
    }

    void Material::ApplyLine(const std::string& text, int flags)
    {
        const std::string line = String::Trim(text);
        if (line.empty()) return;
        const std::vector<std::string> pieces = String::Split(line, "=");
        // A line without "=" is ignored. Only the piece between the first and second "=" is used,
        // which is why Write leaves out texts that contain one.
        if (pieces.size() < 2) return;
        const std::string value = String::Trim(pieces[1]);
        // User names are taken before the key is lowered, so their case is kept. "user:Glow=0.5,2"
        // has two parts and ends up as SetVec2("Glow", 0.5, 2).
        if (pieces[0].compare(0, 5, "user:") == 0)
        {
            const std::string name = pieces[0].substr(5);
            const std::vector<std::string> parts = String::Split(value, ",");
            float c[4] = {0, 0, 0, 0};
            const int count = int(parts.size());
            // More than four numbers drop the whole line; it is not cut down to a shorter vector.
            if (count < 1 || count > 4) return;
            for (int i = 0; i < count; ++i) c[i] = String::Float(parts[size_t(i)]);
            if (count == 1) SetFloat(name, c[0]);
            else if (count == 2) SetVec2(name, c[0], c[1]);
            else if (count == 3) SetVec3(name, c[0], c[1], c[2]);
            else SetVec4(name, c[0], c[1], c[2], c[3]);
            return;
        }
        // The built-in keys match in any case, so "DepthTest" works like "depthtest".
        const std::string key = String::Lower(String::Trim(pieces[0]));
        const int textureslot = TextureKeySlot(key);
        if (textureslot >= 0)
        {
            // The slot is left alone, which spares the load for callers that do not need the
            // images.
            if ((flags & SkipTextures) != 0) return;
            const std::string texturepath = ResolveTexturePath(value);
            if (!texturepath.empty()) SetTexture(texturepath, textureslot);
            return;
        }
        const int shaderslot = ShaderKeySlot(key);
        if (shaderslot >= 0)
        {
            uint64_t id = 0;
            const std::string shaderpath = ResolveShaderPath(value, id);
            // SkipTextures is meant for this reader, so it is taken out before the remaining flags
            // go to the shader loader.
            Shader* shader = Shader::Load(shaderpath, flags & ~SkipTextures, "", id);
            // A failed load passes null, which empties the slot. On success the slot takes its own
            // reference, and the loader's is released below.
            SetShader(shader, shaderslot);
            if (shader != nullptr) shader->Release();
            return;
        }
        if (key == "script")
        {
            uint64_t id = 0;
            // The false holds back Start until Reload has read the rest of the file.
            SetScript(ResolveShaderPath(value, id), false);
        }
        else if (key == "drawmode") drawmode = String::Int(value);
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
        else if (key == "diffuse") colors[Diffuse] = ParseVec4(value);
        else if (key == "mappingscale") mappingscale = ParseVec3(value);
        else if (key == "specular") colors[Specular] = ParseVec4(value);
        else if (key == "caulk") caulk = Flag(value);
    }

    namespace
    {
        // Enough digits that a float reads back to itself.
        std::string FloatText(float value)
        {
            // The longest finite text has 15 characters, such as "-1.17549435e-38", so 32 leave
            // ample room.
            char text[32];
            std::snprintf(text, sizeof(text), "%.9g", double(value));
            return text;
        }

        std::string FloatsText(const float* values, int count)
        {
            std::string text;
            for (int i = 0; i < count; ++i) text += (i > 0 ? "," : "") + FloatText(values[i]);
            return text;
        }

        // Reads the vector as an array from its first member, so x, y, z and w must lie next to
        // each other in that order. Write does the same with the mapping scale.
        std::string VectorText(const Vec4& v) { return FloatsText(&v.x, 4); }

        bool StartsWith(const std::string& text, const std::string& start)
        {
            // The text must be longer than the start, so cutting the start off leaves something
            // behind.
            return text.size() > start.size() && text.compare(0, start.size(), start) == 0;
        }

        // What a line can carry: no line breaks, no "=" and no double quote.
        bool Writable(const std::string& text)
        {
            // The zero byte needs its own search: in the first one it would end the list of
            // characters instead of being part of it.
            return text.find_first_of("=\"\r\n") == std::string::npos && text.find('\0') == std::string::npos;
        }
    }

    void Material::Write(Stream* stream)
    {
        if (stream == nullptr) return;
        // The closing slash makes the prefix end at a folder boundary, so "Materials/" does not
        // match a file in "MaterialsOld/".
        const std::string folder = FileSystem::ExtractDir(path) + "/";
        const std::string current = FileSystem::GetDir() + "/";
        // A texture path is read relative to the current directory unless it
        // starts with "./"; a shader path is kept as written.
        auto relative = [&](const std::string& asset, bool texture) {
            // The material's own folder is tried first, so files beside it keep working when the
            // folder moves. Without a path the prefix would be a lone "/" and match every absolute
            // path, hence the test. For "Materials/a.mat", the asset "Materials/wood.tex" becomes
            // "./wood.tex".
            if (!path.empty() && StartsWith(asset, folder)) return "./" + asset.substr(folder.size());
            if (texture && StartsWith(asset, current)) return asset.substr(current.size());
            return asset;
        };
        auto line = [stream](const std::string& key, const std::string& value) { stream->WriteLine(key + "=" + value); };
        auto flag = [](bool value) { return std::string(value ? "1" : "0"); };

        line("diffuse", VectorText(colors[Diffuse]));
        line("specular", VectorText(colors[Specular]));
        line("blendmode", std::to_string(blendmode));
        line("castshadows", flag(shadowmode));
        line("cullbackfaces", flag(backfacecullmode));
        line("depthtest", flag(depthtestmode));
        line("depthmask", flag(depthmaskmode));
        line("zsort", flag(sortmode));
        line("lightingmode", std::to_string(lightingmode));
        line("drawmode", std::to_string(drawmode));
        // A negative mode writes no line, so reading the file back leaves the texture mode as it
        // is.
        if (texturemode >= 0) line("texturemode", std::to_string(texturemode));
        line("alphamask", flag(alphamask));
        line("alwaysuseshader", flag(alwaysuseshader));
        line("caulk", flag(caulk));
        line("pickmode", flag(pickmode));
        line("decalmode", std::to_string(decalmode));
        line("roughness", FloatText(roughness));
        line("mappingscale", FloatsText(&mappingscale.x, 3));
        static const char* const shaderkeys[ShaderSlots] = {"shader", "shader1", "shader2", "shader3", "shader4"};
        for (int i = 0; i < ShaderSlots; ++i)
        {
            // A shader without a path cannot be named in a file, so its slot is passed over;
            // textures are treated alike below.
            if (shaders[i] == nullptr || shaders[i]->GetPath().empty()) continue;
            const std::string shaderpath = relative(shaders[i]->GetPath(), false);
            if (Writable(shaderpath)) line(shaderkeys[i], "\"" + shaderpath + "\"");
        }
        for (int i = 0; i < TextureSlots; ++i)
        {
            if (textures[i] == nullptr || textures[i]->GetPath().empty()) continue;
            const std::string texturepath = relative(textures[i]->GetPath(), true);
            if (Writable(texturepath)) line("texture" + std::to_string(i), "\"" + texturepath + "\"");
        }
        if (component != nullptr && component->GetScriptClass() != nullptr)
        {
            // The script is known by the path of its class, shortened by the same rule as a shader
            // path.
            const std::string scriptpath = relative(component->GetScriptClass()->GetPath(), false);
            if (Writable(scriptpath)) line("script", "\"" + scriptpath + "\"");
        }
        for (const auto& entry : values)
        {
            const MaterialValue& value = entry.second;
            // The reader takes one to four numbers for a user value, so larger ones such as
            // matrices are not written.
            if (value.count < 1 || value.count > 4 || !Writable(entry.first)) continue;
            line("user:" + entry.first, FloatsText(&value.value[0].x, value.count));
        }
    }

    bool Material::Save(const std::string& filepath)
    {
        std::unique_ptr<Stream, StreamCloser> stream(FileSystem::WriteFile(filepath));
        // False tells the caller that the file could not be opened for writing.
        if (!stream) return false;
        Write(stream.get());
        return true;
    }

    // Turns the text of a texture line into a full path. For a material in "Materials", the quoted
    // value "./wood.dds" loses its quotes, changes to "./wood.tex" and comes out as
    // "Materials/wood.tex".
    std::string Material::ResolveTexturePath(const std::string& value)
    {
        std::string texturepath = value;
        const std::vector<std::string> quoted = String::Split(value, "\"");
        // Three pieces mean one quoted part with text or nothing around it; the middle one is the
        // path, and whatever follows the closing quote is dropped.
        if (quoted.size() == 3) texturepath = quoted[1];
        texturepath = String::Replace(String::Replace(texturepath, "\"", ""), "\\", "/");
        // Nothing shorter than two characters goes on, so the index and the cuts below stay inside
        // the text.
        if (texturepath.size() <= 1) return texturepath;
        // The ten-character prefix becomes "./", so this must happen before the test that puts
        // such paths in the material's folder.
        if (texturepath.compare(0, 10, "abstract::") == 0) texturepath = "./" + texturepath.substr(10);
        if (String::Lower(FileSystem::ExtractExt(texturepath)) == "dds")
            texturepath = texturepath.substr(0, texturepath.size() - 3) + "tex";
        if (texturepath.compare(0, 2, "./") == 0) return FileSystem::ExtractDir(path) + "/" + texturepath.substr(2);
        // An absolute path names its file wherever the game runs.
        if (texturepath[0] == '/') return texturepath;
        return FileSystem::GetDir() + "/" + texturepath;
    }

    // Splits the text of a shader or script line into a path and a workshop id, which is 0 when
    // the file belongs to no workshop item. An id written in the line wins; next comes the
    // material's own item if it holds the file.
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
                // The position plus two skips the closing quote and the separator after it. In
                // "Shaders/a.shader",123 the quote is at 16 once the opening one is gone, so the
                // id is read from 18 as 123.
                if (quote + 2 < shaderpath.size()) id = String::ULong(shaderpath.substr(quote + 2));
                shaderpath = shaderpath.substr(0, quote);
            }
        }
        if (id == 0 && workshopid != 0 && FileSystem::GetFileType(String::Lower(shaderpath), workshopid) == 1) id = workshopid;
        // With an id the path is looked up inside that item, so it skips the folder handling
        // below.
        if (id != 0) return shaderpath;
        shaderpath = String::Replace(shaderpath, "\\", "/");
        if (shaderpath.compare(0, 2, "./") != 0) return shaderpath;
        if (workshopid == 0) return FileSystem::ExtractDir(path) + "/" + shaderpath.substr(2);
        id = workshopid;
        // Reached by a "./" path in a workshop material that the look-up above did not find: the
        // id is set to the material's own item and the path goes without its folder.
        return FileSystem::StripDir(shaderpath);
    }

    void Material::Reset()
    {
        colors[Diffuse] = Vec4(1, 1, 1, 1);
        colors[Specular] = Vec4(0.5f, 0.5f, 0.5f, 0.5f);
        blendmode = 0;
        // Emptying the slots through the setters releases the references; overwriting the pointers
        // would leak them. The destructor relies on this too.
        for (int i = 0; i < ShaderSlots; ++i) SetShader(static_cast<Shader*>(nullptr), i);
        pickmode = true;
        for (int i = 0; i < TextureSlots; ++i) SetTexture(static_cast<Texture*>(nullptr), i);
        shadowmode = true;
        integermode = 0;
        values.clear();
    }

    // ---- Settings -----------------------------------------------------------------

    bool Material::GetPickMode() { return pickmode; }
    void Material::SetPickMode(bool mode) { pickmode = mode; }
    Vec3 Material::GetMappingScale() { return mappingscale; }

    // Stores the scale as a vector and as the matrix diagonal; the other matrix elements are left
    // as they are.
    void Material::SetMappingScale(float x, float y, float z)
    {
        mappingscale = Vec3(x, y, z);
        mappingmatrix[0][0] = x;
        mappingmatrix[1][1] = y;
        mappingmatrix[2][2] = z;
    }

    // Takes the size from the first filled slot, which need not be slot 0, and gives 1024 when no
    // slot is filled.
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

    // Falls back to a depth of 1, unlike the 1024 used for width and height.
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
    void Material::SetBlendMode(int mode) { blendmode = mode; }
    int Material::GetBlendMode() { return blendmode; }

    void Material::SetColor(float r, float g, float b, float a, int index)
    {
        if (!ValidColorIndex(index)) return;
        colors[index] = Vec4(r, g, b, a);
    }

    // Changes the diffuse colour but keeps its alpha, so a see-through material stays as it was in
    // that respect.
    void Material::SetColor(float r, float g, float b)
    {
        colors[Diffuse] = Vec4(r, g, b, colors[Diffuse].w);
    }

    void Material::SetColor(const Vec4& color, int index)
    {
        SetColor(color.x, color.y, color.z, color.w, index);
    }

    Vec4 Material::GetColor(int index)
    {
        if (!ValidColorIndex(index)) return Vec4(0, 0, 0, 0);
        return colors[index];
    }

    bool Material::SetShader(const std::string& shaderpath, int index)
    {
        // The slot is tested before the load, so a bad index does not cost a shader load.
        if (!ValidShaderIndex(index)) return false;
        Shader* shader = Shader::Load(shaderpath);
        // This runs even when the load failed: null empties the slot, so the former shader does
        // not stay in place after a false return.
        SetShader(shader, index);
        if (shader == nullptr) return false;
        shader->Release();
        return true;
    }

    void Material::SetShader(Shader* shader, int index)
    {
        if (!ValidShaderIndex(index)) return;
        if (shaders[index] == shader) return;
        // The new shader is counted before the old one is released, so it survives even if the old
        // one held its last reference. SetTexture follows the same order.
        if (shader != nullptr) shader->AddRef();
        if (shaders[index] != nullptr) shaders[index]->Release();
        shaders[index] = shader;
    }

    // The pointer is borrowed: no reference is added, so a caller that keeps it beyond the slot's
    // next change must add its own.
    Shader* Material::GetShader(int index)
    {
        if (!ValidShaderIndex(index)) return nullptr;
        return shaders[index];
    }

    bool Material::SetTexture(const std::string& texturepath, int index)
    {
        Texture* texture = Texture::Load(texturepath);
        // As with shaders, a failed load empties the slot before false is returned.
        SetTexture(texture, index);
        if (texture == nullptr) return false;
        texture->Release();
        return true;
    }

    void Material::SetTexture(Texture* texture, int index)
    {
        CheckTextureIndex(index);
        // Setting the texture already in place leaves its count alone; the slot still owns one
        // reference.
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
    void Material::SetDecalMode(int mode) { decalmode = mode; }
    int Material::GetDecalMode() { return decalmode; }
    void Material::SetRoughness(float value) { roughness = value; }
    float Material::GetRoughness() { return roughness; }

    // ---- User values --------------------------------------------------------------

    MaterialValue& Material::FindValue(const std::string& name)
    {
        auto found = values.find(name);
        if (found != values.end()) return found->second;
        // A missing name is added here. The getters use this method, so asking for an unknown
        // value leaves an entry behind, and HasValue is true from then on.
        return values.emplace(name, MaterialValue(name)).first->second;
    }

    void Material::StoreValue(const std::string& name, int count, float x, float y, float z, float w)
    {
        // Builds a fresh entry and replaces the old one whole, so a name can change its kind.
        // After SetVec3 and then SetFloat on one name, its count is 1 and GetVec3 gives zeros.
        MaterialValue entry(name);
        entry.value[0] = Vec4(x, y, z, w);
        entry.count = count;
        values[name] = entry;
    }

    // Vector values start from the identity's first row (1, 0, 0, 0).
    void Material::SetFloat(const std::string& name, float value) { StoreValue(name, 1, value, 0, 0, 0); }
    void Material::SetVec2(const std::string& name, float x, float y) { StoreValue(name, 2, x, y, 0, 0); }
    void Material::SetVec3(const std::string& name, float x, float y, float z) { StoreValue(name, 3, x, y, z, 0); }
    void Material::SetVec4(const std::string& name, float x, float y, float z, float w) { StoreValue(name, 4, x, y, z, w); }
    void Material::SetVec2(const std::string& name, const Vec2& value) { SetVec2(name, value.x, value.y); }
    void Material::SetVec3(const std::string& name, const Vec3& value) { SetVec3(name, value.x, value.y, value.z); }
    void Material::SetVec4(const std::string& name, const Vec4& value) { SetVec4(name, value.x, value.y, value.z, value.w); }

    bool Material::HasValue(const std::string& name)
    {
        return values.find(name) != values.end();
    }

    float Material::GetFloat(const std::string& name)
    {
        const MaterialValue& entry = FindValue(name);
        // The count must match exactly and nothing is converted: a value stored with SetVec2 reads
        // as 0 here. The vector getters below keep the same rule.
        return entry.count == 1 ? entry.value[0].x : 0.0f;
    }

    Vec2 Material::GetVec2(const std::string& name)
    {
        const MaterialValue& entry = FindValue(name);
        return entry.count == 2 ? Vec2(entry.value[0].x, entry.value[0].y) : Vec2(0, 0);
    }

    Vec3 Material::GetVec3(const std::string& name)
    {
        const MaterialValue& entry = FindValue(name);
        return entry.count == 3 ? Vec3(entry.value[0].x, entry.value[0].y, entry.value[0].z) : Vec3(0, 0, 0);
    }

    Vec4 Material::GetVec4(const std::string& name)
    {
        const MaterialValue& entry = FindValue(name);
        return entry.count == 4 ? entry.value[0] : Vec4(0, 0, 0, 0);
    }

    Mat3 Material::GetMat3(const std::string& name)
    {
        const MaterialValue& entry = FindValue(name);
        // Nine marks a 3x3 value; a value of another count gives a default matrix.
        return entry.count == 9 ? Mat3(entry.value) : Mat3();
    }

    Mat4 Material::GetMat4(const std::string& name)
    {
        const MaterialValue& entry = FindValue(name);
        return entry.count == 16 ? entry.value : Mat4();
    }

    // ---- Material scripts ---------------------------------------------------------

    bool Material::ScriptFunctionExists(const std::string& name)
    {
        return ScriptLink::HasFunction(component, name);
    }

    bool Material::CallScriptFunction(const std::string& name, Object* extra)
    {
        // The lambda returns how many arguments it pushed: 1 if there is an extra object and its
        // push succeeded, otherwise 0.
        return ScriptLink::Call(component, name, [extra] {
            return extra != nullptr && Component::PushKey(extra) ? 1 : 0;
        });
    }

    void Material::DetachScript()
    {
        // The flag is shared with SetScript, which refuses to work while it is set.
        ScriptLink::DetachOnce(component, this, scriptleaving);
    }

    // Replaces the material's script; an empty path only removes the current one and counts as
    // success. Pass false for start when the caller will run Start itself, as Reload does.
    bool Material::SetScript(const std::string& scriptpath, bool start)
    {
        // A dying material's farewell cannot give it a new life, and a
        // farewell under way (its script may set a script) is not run twice.
        if (GetRefCount() == 0 || scriptleaving) return false;
        // The script's functions may release this material.
        KeepAlive keep(this);
        // The old script must be gone before the component pointer is overwritten below.
        DetachScript();
        if (scriptpath.empty()) return true;
        // The farewell gave up every reference but the held ones: the
        // material is on its way out.
        if (GetRefCount() <= GetPinCount()) return false;

        component = Component::Load(scriptpath, 0, workshopid);
        if (component == nullptr) return false;
        // The back pointer is set before any script function runs, so that Start can already reach
        // its material.
        component->material = this;
        hasenable = hasdisable = false;
        ScriptLink::Attach(component, this, "material");

        if (start) CallScriptFunction("Start");
        // Looked up once after Start, so that Enable and Disable can test a flag instead of
        // searching the script each time.
        hasenable = ScriptFunctionExists("Enable");
        hasdisable = ScriptFunctionExists("Disable");
        return true;
    }

    bool Material::Enable(int, int)
    {
        // A failed call clears the flag, so a broken function is not run again until a script is
        // set anew. The result is true either way.
        if (hasenable && !CallScriptFunction("Enable")) hasenable = false;
        return true;
    }

    void Material::Disable()
    {
        // The same rule for Disable, with a flag of its own: a failure in one function does not
        // switch off the other.
        if (hasdisable && !CallScriptFunction("Disable")) hasdisable = false;
    }
}
