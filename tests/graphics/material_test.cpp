/*
 * Writes small material and texture files into a temporary folder, loads them through Material and
 * compares the resulting settings, slots and printed errors. The fixture needs a GL driver and
 * skips its tests without one; the last test works on a device-free material and so stands outside
 * the fixture. Tests that use relative names first make the folder the current directory, and the
 * teardown puts the old one back. Materials and textures are reference counted, so a test releases
 * what it loads, creates or copies.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/system.h"
#include "drivers/opengl/openglmaterial.h"
#include "filesystem/filesystem.h"
#include "graphics/glfixture.h"
#include "graphics/graphicsdoubles.h"
#include "graphics/material.h"
#include "graphics/shader.h"
#include "graphics/texture.h"
#include "tools/texwriter.h"

using namespace Orvane;

namespace
{
    class MaterialFile : public testing::Test
    {
    protected:
        OpenGLGraphicsDriver* gl = nullptr;
        std::string folder;
        std::string previousdir;

        void SetUp() override
        {
            // The skip comes before the folder is made, so both strings are still empty when the
            // teardown runs after it.
            gl = TestGLDriver();
            if (gl == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            GraphicsDriver::SetCurrent(gl);
            std::string pattern = testing::TempDir() + "orvane_matXXXXXX";
            ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
            folder = pattern;
            previousdir = FileSystem::GetDir();
        }

        void TearDown() override
        {
            // The teardown also runs after a skipped or failed setup, hence the empty checks. The
            // old directory is restored first, because a test may have made the folder the current
            // one.
            if (!previousdir.empty()) FileSystem::SetDir(previousdir);
            if (!folder.empty()) std::filesystem::remove_all(folder);
        }

        // Missing parent folders are made, so a name such as "Models/Deep/barrel.mat" works in an
        // empty folder. Binary mode keeps carriage returns and NUL bytes as the test wrote them.
        std::string Write(const std::string& name, const std::string& text)
        {
            const std::string path = folder + "/" + name;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::ofstream(path, std::ios::binary) << text;
            return path;
        }

        std::string WriteTexture(const std::string& name)
        {
            const std::string path = folder + "/" + name;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            // The 4 and 2 come back as width and height in the slot test.
            EXPECT_TRUE(TexWriter::Write(path, TexWriter::Make(1, 4, 2)));
            return path;
        }

        // A fresh, uncached material read from the text.
        Material* Read(const std::string& text, int flags = 0)
        {
            // The same case.mat is overwritten on each call. A managed load would be cached under
            // that path, and a later case could then get an earlier case's material.
            return Material::Load(Write("case.mat", text), flags | Asset::Unmanaged);
        }
    };

    // The comparison allows a few units in the last place. It also holds for infinities, but a
    // test that needs exact equality compares the components itself.
    void ExpectVec4(const Vec4& v, float x, float y, float z, float w)
    {
        EXPECT_FLOAT_EQ(v.x, x);
        EXPECT_FLOAT_EQ(v.y, y);
        EXPECT_FLOAT_EQ(v.z, z);
        EXPECT_FLOAT_EQ(v.w, w);
    }
}

TEST_F(MaterialFile, ReadsKeysCaseInsensitivelyWithTheFileRules)
{
    // The text mixes good and bad lines, and the bad ones must not stop those after them.
    // "blendmode=3=7" takes the 3, "castshadows=yes" reads as 0, and "texturemode=5" ends as 1.
    const std::string path = Write("plain.mat",
        "  DIFFUSE = 1,0,0  \n"
        "no equals sign here\n"
        "blendmode=3=7\n"
        "castshadows=yes\n"
        "zsort=1\n"
        "lightingmode=0\n"
        "roughness=0.25\n"
        "mappingscale=2\n"
        "texturemode=5\n"
        "unknownkey=4\n"
        "user:tint=0.5,0.25\n");
    // The capture must live before the load, since the loading line is printed during it.
    PrintCapture capture;
    Material* material = Material::Load(path);
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(capture.Contains("Loading material \"" + path + "\"..."));
    ExpectVec4(material->GetColor(Material::Diffuse), 1, 0, 0, 0);  // a missing component repeats the last one
    EXPECT_EQ(material->GetBlendMode(), 3);
    EXPECT_FALSE(material->GetShadowMode());
    EXPECT_TRUE(material->GetSortMode());
    EXPECT_EQ(material->GetLightingMode(), 0);
    EXPECT_FLOAT_EQ(material->GetRoughness(), 0.25f);
    EXPECT_EQ(material->GetMappingScale().z, 2.0f);
    EXPECT_EQ(material->mappingmatrix[2][2], 1.0f);  // the file sets the scale only
    EXPECT_EQ(material->texturemode, 1);
    EXPECT_FLOAT_EQ(material->GetVec2("tint").y, 0.25f);
    // Cached under its path: a second load is the same material.
    Material* again = Material::Load(path);
    // The second load hands out a reference of its own, so the one object is released twice.
    EXPECT_EQ(again, material);
    again->Release();
    material->Release();
}

TEST_F(MaterialFile, EachLineAppliesItsKey)
{
    // One file text and the check to run on the material read from it.
    struct Case
    {
        const char* text;
        std::function<void(Material*)> check;
    };
    // A check looks at a setting that the text moves away from its default, or at one that must
    // stay at its default. Text that is no number reads as 0, which is why "not a number" turns
    // the shadows off.
    const std::vector<Case> cases = {
        {"castshadows=0", [](Material* m) { EXPECT_FALSE(m->GetShadowMode()); }},
        {"castshadows = not a number", [](Material* m) { EXPECT_FALSE(m->GetShadowMode()); }},
        {"CullBackFaces=0\nDepthTest=0\nDepthMask=0", [](Material* m) {
             // The three keys are written in mixed case and without a space, so this also covers
             // the lower-casing.
             EXPECT_FALSE(m->GetBackFaceCullMode());
             EXPECT_FALSE(m->GetDepthTestMode());
             EXPECT_FALSE(m->GetDepthMaskMode());
         }},
        {"pickmode=0\ncaulk=2\nalphamask=1\nalwaysuseshader=-1\ndecalmode=4\ndrawmode=3", [](Material* m) {
             // The values 2 and -1 both read as true, so these switches test for nonzero and not
             // for 1. decalmode and drawmode keep their number.
             EXPECT_FALSE(m->GetPickMode());
             EXPECT_TRUE(m->caulk);
             EXPECT_TRUE(m->alphamask);
             EXPECT_TRUE(m->alwaysuseshader);
             EXPECT_EQ(m->GetDecalMode(), 4);
             EXPECT_EQ(m->drawmode, 3);
         }},
        {"texturemode=0", [](Material* m) { EXPECT_EQ(m->texturemode, 0); }},
        {"specular=0.25", [](Material* m) { ExpectVec4(m->GetColor(Material::Specular), 0.25f, 0.25f, 0.25f, 0.25f); }},
        {"mappingscale=2,3", [](Material* m) { EXPECT_EQ(m->GetMappingScale().z, 3.0f); }},
        // Repeated keys apply in file order; two "=" keep the text between them.
        {"blendmode=1\nblendmode=2=9", [](Material* m) { EXPECT_EQ(m->GetBlendMode(), 2); }},
        // Huge numbers saturate rather than wrap or overflow.
        {"blendmode=99999999999999999999999", [](Material* m) { EXPECT_EQ(m->GetBlendMode(), INT_MAX); }},
        {"lightingmode=-99999999999999999999999", [](Material* m) { EXPECT_EQ(m->GetLightingMode(), INT_MIN); }},
        {"roughness=1e999", [](Material* m) { EXPECT_TRUE(std::isinf(m->GetRoughness())); }},
        {"diffuse=1e40,-1e40", [](Material* m) {
             // 1e40 is beyond the largest float, about 3.4e38, so it becomes infinity. The second
             // number is the last one given and repeats up to w, which is therefore negative
             // infinity.
             EXPECT_TRUE(std::isinf(m->GetColor(0).x));
             EXPECT_TRUE(std::isinf(m->GetColor(0).w) && m->GetColor(0).w < 0);
         }},
        // No key, no value, no "=": nothing happens.
        {"=3\ndrawmode\n\n   \n", [](Material* m) { EXPECT_EQ(m->drawmode, -1); }},
        // "user:" is tested before lower-casing and keeps its name as written.
        {"USER:x=1\nuser:Tint =1,2,3\nuser:v=1,2,3,4\nuser:five=1,2,3,4,5", [](Material* m) {
             // "USER:" is not taken as a user value, and a list of five numbers is dropped, as a
             // value holds four at most. "Tint " keeps the space before the equals sign, so it
             // must be asked for with that space.
             EXPECT_FALSE(m->HasValue("x"));
             EXPECT_FALSE(m->HasValue("five"));
             EXPECT_FLOAT_EQ(m->GetVec3("Tint ").z, 3.0f);
             ExpectVec4(m->GetVec4("v"), 1, 2, 3, 4);
         }},
        {"user:f=bad", [](Material* m) {
             // HasValue has to come first: GetFloat enters a missing name, so after it the check
             // would pass without the file having set anything.
             EXPECT_TRUE(m->HasValue("f"));
             EXPECT_EQ(m->GetFloat("f"), 0.0f);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Material* material = Read(c.text);
        ASSERT_NE(material, nullptr);
        c.check(material);
        material->Release();
    }
}

TEST_F(MaterialFile, BrokenFilesLoadWhatTheyCan)
{
    const std::string longline = "user:" + std::string(200000, 'n') + "=1";
    // The strings with a NUL inside are built with a length, because a plain literal would stop at
    // the first NUL. In the third, 11 characters, the NUL, 7 characters and the newline make 20.
    const std::vector<std::string> inputs = {
        "diffuse=0.5,",                                         // truncated list
        "diffuse=0.5,0.25\r\nblendmode=1\rzsort=1",            // mixed line ends
        std::string("blendmode=1\0zsort=1\n", 20),              // NUL ends a line
        longline,
        std::string("\xff\xfe\x00\x01=\x80\x81", 8),            // binary
        "texture0=\"\"\ntexture31=\"\ntexture32=x.tex\ntexture05=x.tex\nshader=\"",
    };
    for (const std::string& text : inputs)
    {
        SCOPED_TRACE(text.substr(0, 40));
        PrintCapture capture;
        Material* material = Read(text);
        ASSERT_NE(material, nullptr);
        // The last input names textures with an empty path, a lone quote, slot 32, which is one
        // past the end, and the number "05". None of them may fill a slot.
        for (int i = 0; i < Material::TextureSlots; ++i) EXPECT_EQ(material->GetTexture(i), nullptr);
        material->Release();
    }
    // Both "\r\n" and a lone "\r" end a line, so three keys are read. The colour gives 0.5 and
    // 0.25, and the 0.25 repeats into z and w.
    Material* mixed = Read(inputs[1]);
    EXPECT_EQ(mixed->GetBlendMode(), 1);
    EXPECT_TRUE(mixed->GetSortMode());
    ExpectVec4(mixed->GetColor(0), 0.5f, 0.25f, 0.25f, 0.25f);
    mixed->Release();
    // The NUL ends the first line but not the file: zsort after it still applies.
    Material* cut = Read(inputs[2]);
    EXPECT_EQ(cut->GetBlendMode(), 1);
    EXPECT_TRUE(cut->GetSortMode());
    cut->Release();
}

TEST_F(MaterialFile, MissingFileFailsWithTheLoadError)
{
    PrintCapture capture;
    EXPECT_EQ(Material::Load(folder + "/absent.mat"), nullptr);
    EXPECT_TRUE(capture.Contains("Error: Failed to load material \"" + folder + "/absent.mat\".")) << capture.Errors();
    // An empty path gives null too, with no file to look for.
    EXPECT_EQ(Material::Load(""), nullptr);
    // CreateNew keeps the empty material.
    Material* kept = Material::Load(folder + "/absent.mat", Asset::CreateNew);
    ASSERT_NE(kept, nullptr);
    kept->Release();
}

TEST_F(MaterialFile, TexturePathsFollowTheMaterialFolder)
{
    Material* material = Material::Create();
    ASSERT_NE(material, nullptr);
    // Only the text of the path is used here, so the file need not exist.
    material->path = "/games/demo/Materials/rock.mat";
    // The "abstract::" prefix selects the material's folder and is dropped together with the
    // quotes, and the .DDS ending becomes .tex.
    EXPECT_EQ(material->ResolveTexturePath("\"abstract::rock.DDS\""), "/games/demo/Materials/rock.tex");
    // A leading "./" selects the material's folder as well, and backslashes turn into slashes.
    EXPECT_EQ(material->ResolveTexturePath("./sub\\rock.tex"), "/games/demo/Materials/sub/rock.tex");
    // A relative name without either prefix starts at the current directory, although it names the
    // material's own folder here.
    EXPECT_EQ(material->ResolveTexturePath("Materials/x.tex"), FileSystem::GetDir() + "/Materials/x.tex");
    EXPECT_EQ(material->ResolveTexturePath("/abs/x.tex"), "/abs/x.tex");
    // Text after the closing quote is ignored. A bare file name also goes to the current
    // directory, not to the folder of the material.
    EXPECT_EQ(material->ResolveTexturePath("\"a.tex\" trailing"), FileSystem::GetDir() + "/a.tex");
    uint64_t id = 0;
    // A shader path without "./" stays relative, unlike a texture path. The number after the comma
    // goes into id.
    EXPECT_EQ(material->ResolveShaderPath("\"Shaders/x.shader\",123", id), "Shaders/x.shader");
    EXPECT_EQ(id, 123u);
    EXPECT_EQ(material->ResolveShaderPath("./local.shader", id), "/games/demo/Materials/local.shader");
    // With no number given, id is set to 0, so the 123 from the call before does not survive.
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(material->ResolveShaderPath("\"Shaders\\y.shader\"", id), "Shaders/y.shader");
    material->path.clear();
    material->Release();
}

TEST_F(MaterialFile, TexturesLoadIntoTheirSlotsUnlessSkipped)
{
    WriteTexture("Materials/rock.tex");
    WriteTexture("Materials/Sub/moss.tex");
    // The two lines use the two ways to name a file beside the material, and fill the first and
    // the last slot.
    const std::string text = "texture0=\"abstract::rock.dds\"\ntexture31=./Sub/moss.tex\n";
    const std::string path = Write("Materials/rock.mat", text);
    Material* material = Material::Load(path, Asset::Unmanaged);
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->GetTexture(0), nullptr);
    EXPECT_EQ(material->GetTexture(0)->GetPath(), folder + "/Materials/rock.tex");
    ASSERT_NE(material->GetTexture(31), nullptr);
    EXPECT_EQ(material->GetTextureWidth(), 4);
    EXPECT_EQ(material->GetTextureHeight(), 2);
    material->Release();

    // Skipping textures leaves the slots empty though the same file names them, and the width
    // falls back to 1024 instead of the 4 read above.
    Material* skipped = Material::Load(path, Asset::Unmanaged | Asset::SkipTextures);
    ASSERT_NE(skipped, nullptr);
    EXPECT_EQ(skipped->GetTexture(0), nullptr);
    EXPECT_EQ(skipped->GetTextureWidth(), 1024);
    skipped->Release();

    // A texture path given to Load makes a new, uncached material around it.
    Material* around = Material::Load(folder + "/Materials/rock.tex");
    ASSERT_NE(around, nullptr);
    EXPECT_NE(around->GetTexture(0), nullptr);
    // With no path the material has nothing to be cached under, so the second load below gives
    // another object.
    EXPECT_EQ(around->GetPath(), "");
    Material* other = Material::Load(folder + "/Materials/rock.tex");
    EXPECT_NE(other, around);
    other->Release();
    around->Release();
}

TEST_F(MaterialFile, WrittenFilesReadBackTheSameSettings)
{
    WriteTexture("Materials/stone.tex");
    WriteTexture("elsewhere.tex");
    Material* material = Material::Create();
    ASSERT_NE(material, nullptr);
    material->path = folder + "/Materials/stone.mat";
    material->SetColor(0.1f, 0.2f, 0.3f, 0.4f, Material::Diffuse);
    // Very small, negative and very large numbers go through the text form. They are compared with
    // == below, so the file must hold enough digits to give back the same float.
    material->SetColor(Vec4(1e-7f, 3.5f, -2, 1e30f), Material::Specular);
    material->SetBlendMode(Blend::Light);
    material->SetShadowMode(false);
    material->SetBackFaceCullMode(false);
    material->SetDepthTestMode(false);
    material->SetDepthMaskMode(false);
    material->SetSortMode(true);
    material->SetLightingMode(1);
    material->SetDecalMode(7);
    material->SetRoughness(0.123456789f);
    material->SetPickMode(false);
    material->SetMappingScale(2, 0.5f, 4);
    material->drawmode = 4;
    material->texturemode = 1;
    material->alphamask = material->alwaysuseshader = material->caulk = true;
    // One texture lies beside the material and one outside its folder, so both ways of writing a
    // path are covered.
    material->SetTexture(folder + "/Materials/stone.tex", 0);
    material->SetTexture(folder + "/elsewhere.tex", 7);
    material->SetFloat("f", 1.5f);
    material->SetVec2("two", 1, 2);
    material->SetVec3("three", Vec3(1, 2, 3));
    // The name has capitals and a space, and both must survive the file.
    material->SetVec4("Four Words", 4, 3, 2, 1);
    ASSERT_TRUE(material->Save(material->path));

    // Unmanaged asks for a material of its own, so the comparison is between two objects and the
    // second one's values come from the file.
    Material* copy = Material::Load(material->path, Asset::Unmanaged);
    ASSERT_NE(copy, nullptr);
    for (int i = 0; i < 2; ++i)
    {
        const Vec4 a = material->GetColor(i), b = copy->GetColor(i);
        EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w) << i;
    }
    EXPECT_EQ(copy->GetBlendMode(), Blend::Light);
    EXPECT_FALSE(copy->GetShadowMode());
    EXPECT_FALSE(copy->GetBackFaceCullMode());
    EXPECT_FALSE(copy->GetDepthTestMode());
    EXPECT_FALSE(copy->GetDepthMaskMode());
    EXPECT_TRUE(copy->GetSortMode());
    EXPECT_EQ(copy->GetLightingMode(), 1);
    EXPECT_EQ(copy->GetDecalMode(), 7);
    EXPECT_EQ(copy->GetRoughness(), material->GetRoughness());
    EXPECT_FALSE(copy->GetPickMode());
    EXPECT_EQ(copy->GetMappingScale().y, 0.5f);
    EXPECT_EQ(copy->drawmode, 4);
    EXPECT_EQ(copy->texturemode, 1);
    EXPECT_TRUE(copy->alphamask && copy->alwaysuseshader && copy->caulk);
    // Pointers are compared: the written path has to lead back to the same cached texture, not
    // just to an equal one.
    EXPECT_EQ(copy->GetTexture(0), material->GetTexture(0));
    EXPECT_EQ(copy->GetTexture(7), material->GetTexture(7));
    EXPECT_EQ(copy->GetFloat("f"), 1.5f);
    EXPECT_EQ(copy->GetVec2("two").y, 2.0f);
    EXPECT_EQ(copy->GetVec3("three").z, 3.0f);
    ExpectVec4(copy->GetVec4("Four Words"), 4, 3, 2, 1);
    // The texture beside the material is written relative to it.
    const std::string text = FileSystem::LoadString(material->path);
    // The path in the file starts with "./", so the folder can move without breaking this link.
    EXPECT_NE(text.find("texture0=\"./stone.tex\""), std::string::npos) << text;
    copy->Release();
    material->path.clear();
    material->Release();
}

TEST_F(MaterialFile, TextureNamesFindTheirMaterials)
{
    // The blend mode serves as a tag that tells which file was loaded.
    Write("Models/rock_diffuse.mat", "blendmode=1");
    Write("Models/rock.mat", "blendmode=2");
    Write("Models/wall.mat", "blendmode=3");
    Write("Models/pipenormal.mat", "blendmode=4");
    Write("crate.mat", "blendmode=5");
    Write("Models/Deep/barrel.mat", "blendmode=6");
    // The names in the table are relative, so the search must start in the test folder.
    ASSERT_TRUE(FileSystem::SetDir(folder));
    struct Case
    {
        const char* texture;
        int blendmode;  // -1: no material
    };
    // "Models/wall-d.tex" has no wall-d.mat, loses "-d" and finds wall.mat, tag 3.
    // "Models/rock_bump_diffuse.tex" loses "_diffuse" and finds no rock_bump.mat; as "_bump" is
    // not cut as well, rock.mat is not reached.
    const std::vector<Case> cases = {
        {"Models/rock_diffuse.tex", 1},     // the same name is preferred
        {"Models/wall_diffuse.tex", 3},     // else the name without its suffix
        {"Models/wall_normal.tex", 3},
        {"Models/walldot3.tex", 3},
        {"Models/wall-d.tex", 3},
        {"Models/pipenormal.tex", 4},       // "normal" without "_" is no suffix
        {"Models/pipe_norm.tex", -1},
        {"Models/rock_bump_diffuse.tex", -1},  // one suffix only
        {"crate.tex", 5},                   // no folder: the current directory, never "/crate.mat"
        {"crate_diff.tex", 5},
        {"Models/crate.tex", 5},            // the current directory by name
        {"Models/Deep/barrel_diffuse.tex", 6},
        {"Models/none.tex", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.texture);
        Material* material = Material::LoadForTexture(c.texture, Asset::Unmanaged);
        // The loop goes on at once, since there is nothing to release.
        if (c.blendmode < 0)
        {
            EXPECT_EQ(material, nullptr);
            continue;
        }
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->GetBlendMode(), c.blendmode);
        // The name given was relative, but the path of the material is a full one inside the test
        // folder.
        EXPECT_EQ(material->GetPath().rfind(folder + "/", 0), 0u) << material->GetPath();
        material->Release();
    }
}

namespace
{
    // The callback is a plain function without a context argument, so the name it gets is passed
    // to the test through this variable.
    std::string calledwith;
    char* RenameToWall(char* path)
    {
        calledwith = path;
        // The array is static because the caller reads the returned pointer after the function has
        // ended.
        static char name[] = "Models/wall.mat";
        return name;
    }
    char* NoName(char*) { return nullptr; }
}

TEST_F(MaterialFile, TheTextureCallbackNamesTheMaterial)
{
    Write("Models/wall.mat", "blendmode=3");
    Write("Models/rock.mat", "blendmode=2");
    ASSERT_TRUE(FileSystem::SetDir(folder));
    System::SetCallback(System::MaterialForTextureCallback, reinterpret_cast<System::CallbackFunction>(&RenameToWall));
    Material* material = Material::LoadForTexture("Models/rock.tex", Asset::Unmanaged);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(calledwith, "Models/rock.tex");
    // A 3 shows that the callback's name was loaded; the ordinary search would have found
    // rock.mat, which holds 2.
    EXPECT_EQ(material->GetBlendMode(), 3);
    material->Release();
    // No answer: the name stays the texture's, which the callback path loads as given.
    System::SetCallback(System::MaterialForTextureCallback, reinterpret_cast<System::CallbackFunction>(&NoName));
    PrintCapture capture;
    // Null is the result although rock.mat exists: once a callback is set, no material name is
    // derived from the texture's.
    EXPECT_EQ(Material::LoadForTexture("Models/rock.tex", Asset::Unmanaged), nullptr);
    // The callback belongs to the process and not to the fixture, so it is cleared for the tests
    // that follow.
    System::SetCallback(System::MaterialForTextureCallback, nullptr);
}

TEST_F(MaterialFile, SlotsAndIndexesAreChecked)
{
    Material* material = Material::Create();
    ASSERT_NE(material, nullptr);
    {
        PrintCapture capture;
        // Colour and shader calls with a bad index print an error and go on. Setters change
        // nothing, GetColor gives zeros and GetShader gives null.
        material->SetColor(1, 0, 0, 1, 3);
        material->SetColor(Vec4(1, 0, 0, 1), -1);
        ExpectVec4(material->GetColor(3), 0, 0, 0, 0);
        EXPECT_EQ(material->GetShader(5), nullptr);
        EXPECT_FALSE(material->SetShader("Shaders/x.shader", -1));
        // The cast picks the overload that takes a Shader pointer. The index is checked even when
        // the shader is null.
        material->SetShader(static_cast<Shader*>(nullptr), 9);
        EXPECT_TRUE(capture.Contains("Error: Color index 3 is out of range."));
        EXPECT_TRUE(capture.Contains("Error: Color index -1 is out of range."));
        EXPECT_TRUE(capture.Contains("Error: Shader index 5 is out of range."));
        EXPECT_TRUE(capture.Contains("Error: Shader index -1 is out of range."));
        EXPECT_TRUE(capture.Contains("Error: Shader index 9 is out of range."));
    }
    // The rejected writes have left the first colour at its default white.
    ExpectVec4(material->GetColor(0), 1, 1, 1, 1);
    material->SetColor(0.2f, 0.2f, 0.2f, 0.5f, 2);   // the third colour is a slot too
    ExpectVec4(material->GetColor(2), 0.2f, 0.2f, 0.2f, 0.5f);
    // A bad texture index ends the program instead of printing an error. The death check runs the
    // call in a child process, so the material here lives on and can be released.
    EXPECT_DEATH(material->GetTexture(32), "Texture index out of range\\.");
    EXPECT_DEATH(material->SetTexture(static_cast<Texture*>(nullptr), -1), "Texture index out of range\\.");
    material->Release();
}

TEST_F(MaterialFile, CopyAndResetKeepTheirFields)
{
    Material* material = Material::Create();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetClass(), Object::MaterialClass);
    // A new material starts at 2, while Reset below sets 0, so a reset material is not the same as
    // a new one.
    EXPECT_EQ(material->GetIntegerMode(), 2);
    material->SetColor(0.1f, 0.2f, 0.3f, 0.4f, 0);
    // The form with three numbers leaves alpha alone, hence the 0.4 from the call before.
    material->SetColor(0.9f, 0.9f, 0.9f);
    EXPECT_FLOAT_EQ(material->GetColor(0).w, 0.4f);
    material->SetBlendMode(1);
    material->SetRoughness(0.9f);
    material->SetDepthTestMode(false);
    material->SetFloat("kept", 1);
    Material* copy = static_cast<Material*>(material->Copy());
    EXPECT_EQ(copy->GetBlendMode(), 1);
    EXPECT_FLOAT_EQ(copy->GetColor(0).x, 0.9f);
    // The 0.5 is the default of a new material; the source holds 0.9.
    EXPECT_FLOAT_EQ(copy->GetRoughness(), 0.5f);  // not copied
    EXPECT_TRUE(copy->GetDepthTestMode());
    EXPECT_FALSE(copy->HasValue("kept"));
    material->Reset();
    EXPECT_EQ(material->GetBlendMode(), 0);
    EXPECT_EQ(material->GetIntegerMode(), 0);
    EXPECT_FALSE(material->HasValue("kept"));
    EXPECT_FALSE(material->GetDepthTestMode());  // Reset leaves it
    copy->Release();
    material->Release();
}

TEST_F(MaterialFile, SlotsHoldOneReferenceEach)
{
    const std::string texturepath = WriteTexture("t.tex");
    Texture* texture = Texture::Load(texturepath);
    ASSERT_NE(texture, nullptr);
    // The counts are compared with this base, so the test does not depend on how many references a
    // load leaves behind.
    const int base = texture->GetRefCount();
    Material* material = Material::Create();
    material->SetTexture(texture, 3);
    material->SetTexture(texture, 3);   // the same texture again changes nothing
    EXPECT_EQ(texture->GetRefCount(), base + 1);
    Material* copy = static_cast<Material*>(material->Copy());
    // The copy takes a reference for its slot and gives it back when released, so clearing slot 3
    // afterwards leads to base again.
    EXPECT_EQ(texture->GetRefCount(), base + 2);
    copy->Release();
    material->SetTexture(static_cast<Texture*>(nullptr), 3);
    EXPECT_EQ(texture->GetRefCount(), base);
    // Setting by path finds the texture already loaded. Only the slot's reference remains, not one
    // more from the load.
    EXPECT_TRUE(material->SetTexture(texturepath, 1));
    EXPECT_EQ(texture->GetRefCount(), base + 1);
    {
        PrintCapture capture;
        // A failed load still drops the old texture, so the count returns to base.
        EXPECT_FALSE(material->SetTexture(folder + "/none.tex", 1));   // clears the slot
    }
    EXPECT_EQ(material->GetTexture(1), nullptr);
    EXPECT_EQ(texture->GetRefCount(), base);
    material->Release();
    texture->Release();
}

// ---- User values ----------------------------------------------------------------

namespace
{
    // Materials without a device: user values and scripts need none.
    class PlainMaterial : public Material
    {
    public:
        Asset* Copy() override { return nullptr; }
    };
}

// A user value remembers how many components it was set with, and a getter of another size returns
// zeros or the identity instead of converting.
TEST(MaterialValues, KindsReadBackOnlyAsThemselves)
{
    PlainMaterial* material = new PlainMaterial();
    material->SetVec3("v3", 1, 2, 3);
    EXPECT_EQ(material->GetFloat("v3"), 0.0f);
    EXPECT_EQ(material->GetVec3("v3").y, 2.0f);
    material->SetVec2("v2", Vec2(5, 6));
    const Vec4 four = material->GetVec4("v2");
    EXPECT_TRUE(four.x == 0 && four.y == 0 && four.z == 0 && four.w == 0);
    // One name holds one value: setting a float takes the place of the Vec2, so the old kind reads
    // as zero from here on.
    material->SetFloat("v2", 7);   // replaces the Vec2
    EXPECT_EQ(material->GetFloat("v2"), 7.0f);
    EXPECT_EQ(material->GetVec2("v2").x, 0.0f);

    // Reading a missing name enters it, empty.
    EXPECT_FALSE(material->HasValue("missing"));
    EXPECT_EQ(material->GetFloat("missing"), 0.0f);
    EXPECT_TRUE(material->HasValue("missing"));
    // A count of 0 marks a value that was entered by a read and not set.
    EXPECT_EQ(material->values["missing"].count, 0);
    const Mat4 identity;
    // "v3" exists but is a Vec3, and "other" does not exist at all; both reads give the identity.
    const Mat4 m4 = material->GetMat4("v3");
    const Mat3 m3 = material->GetMat3("other");
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m4[r][c], identity[r][c]);
    EXPECT_TRUE(m3[0].x == 1 && m3[1].y == 1 && m3[2].z == 1 && m3[0].y == 0);

    // Stored values keep the identity's other rows.
    const MaterialValue& stored = material->values["v3"];
    EXPECT_EQ(stored.name, "v3");
    EXPECT_EQ(stored.count, 3);
    EXPECT_EQ(stored.value[0].w, 0.0f);
    EXPECT_EQ(stored.value[1].y, 1.0f);
    material->Release();
}
