/*
 * Tests a shader's way from file text to a linked OpenGL program. The first tests need no GL and
 * check the text steps: splitting a file into stage sections, inserting a prefix, converting to
 * GLSL 1.20 and naming the built-in uniforms. The GLShader tests write files into a folder of
 * their own, load them through Shader::Load and inspect the program, the uniforms, the printed
 * messages and the asset cache. Shaders are reference counted, so the tests pair their successful
 * loads and creations with a Release.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/bankstream.h"
#include "core/bank.h"
#include "drivers/opengl/openglshader.h"
#include "drivers/opengl/opengluniform.h"
#include "graphics/glfixture.h"
#include "graphics/graphicsdriver.h"
#include "graphics/material.h"
#include "graphics/graphicsdoubles.h"
#include "graphics/shader.h"
#include "graphics/uniform.h"

using namespace Orvane;

namespace
{
    // Runs the section parser on a string held in memory, with "OpenGL4" as the driver name, so no
    // file or GL context is involved. Empty text skips the copy and gives the parser a stream of
    // length 0.
    void Parse(const std::string& text, std::string (&sources)[Shader::StageCount])
    {
        Bank* bank = Bank::Create(int(text.size()));
        if (!text.empty()) bank->PokeMem(0, text.data(), int(text.size()));
        BankStream* stream = BankStream::Create(bank, true);
        Shader::ParseSections(stream, "OpenGL4", sources);
        stream->Release();
    }

    // Reads just offsets[1] and weights[2] of two four-element arrays, so a linker may report
    // fewer than 4 elements for either. Tests that loop over the elements have to use the reported
    // size.
    const char* const GoodVertex =
        "#version 400\n"
        "in vec3 vertex_position;\n"
        "uniform mat4 projectionmatrix;\n"
        "uniform float weights[4];\n"
        "uniform vec3 offsets[4];\n"
        "void main() { gl_Position = projectionmatrix * vec4(vertex_position + offsets[1], weights[2]); }\n";
    // Uses each uniform it declares, because one that does not affect the output can be optimised
    // away and could then not be set or read back by name.
    const char* const GoodFragment =
        "#version 400\n"
        "uniform sampler2D texture3;\n"
        "uniform samplerBuffer texture5;\n"
        "uniform vec4 drawcolor;\n"
        "uniform float strength;\n"
        "uniform int mode;\n"
        "uniform vec2 size;\n"
        "uniform mat3 basis;\n"
        "out vec4 fragData0;\n"
        "void main() { fragData0 = drawcolor * texture2D(texture3, size) * strength * float(mode) + texelFetch(texture5, 0)"
        " + vec4(basis[0], 1.0); }\n";
}

// A header may have blanks around it, but driver and stage must match in case. "@opengl4.fragment"
// therefore ends the section before it and its own lines are dropped, as are those of an unknown
// stage and any text ahead of the first header.
TEST(ShaderFile, SectionsOfOtherDriversAndStagesAreSkipped)
{
    std::string sources[Shader::StageCount];
    Parse("// before any header\n"
          "@OpenGL4.Vertex   \n"
          "line one\n"
          "  indented texture2D(uv) texture2DLod(uv)\n"
          "@OpenGL2.Vertex\n"
          "old driver\n"
          "@opengl4.fragment\n"
          "wrong case\n"
          "\t@OpenGL4.Fragment\r\n"
          "frag\r\n"
          "@OpenGL4.Unknown\n"
          "nothing\n"
          "@OpenGL4.Geometry\n"
          "first geometry\n"
          "@OpenGL4.Geometry\n"
          "second geometry",
          sources);
    // Lines are joined without a final line feed and keep their indentation. "texture2D(" becomes
    // "texture(", while "texture2DLod(" stays, so the replacement has to match the whole function
    // name.
    EXPECT_EQ(sources[Shader::Vertex], "line one\n  indented texture(uv) texture2DLod(uv)");
    EXPECT_EQ(sources[Shader::Fragment], "frag");
    // When a stage appears twice, the later section replaces the earlier one instead of being
    // appended.
    EXPECT_EQ(sources[Shader::Geometry], "second geometry");
    EXPECT_EQ(sources[Shader::Evaluation], "");
    EXPECT_EQ(sources[Shader::Control], "");
}

// GLSL wants #version ahead of the code, so the prefix goes in after that line. The prefix brings
// its own line feed and the one that ended the version line stays, hence the blank line in the
// first result. Without a version line the prefix simply comes first and no version is added.
TEST(ShaderFile, PrefixTakesThePlaceOfTheVersionLine)
{
    EXPECT_EQ(OpenGLShader::ApplyPrefix("#version 400\nvoid main(){}", "#define KERNEL 3\n", 400),
              "#version 400\n#define KERNEL 3\n\nvoid main(){}");
    EXPECT_EQ(OpenGLShader::ApplyPrefix("void main(){}", "#define KERNEL 3\n", 400), "#define KERNEL 3\nvoid main(){}");
    EXPECT_EQ(OpenGLShader::ApplyPrefix("#version 400\nx", "", 400), "#version 400\nx");
}

TEST(ShaderFile, ConvertsToGLSL120)
{
    OpenGLShader* shader = new OpenGLShader();
    EXPECT_EQ(shader->ConvertToGLSL120("#version 400\n  a = 1; // note\n// gone\nVertexPosition = p;"),
              "#version 120\na = 1;//line:2\n;//line:2\n\ngl_Position = p;//line:4");
    shader->Release();
}

// Texture units come first, so a unit's number is also its index: builtins[3] in the loading test
// below is "texture3". Clip planes are consecutive too, which makes ClipPlane0 + 5 valid, and the
// index one past the end gives an empty name.
TEST(ShaderBuiltins, NamesInLookupOrder)
{
    EXPECT_STREQ(Shader::GetBuiltinName(0), "texture0");
    EXPECT_STREQ(Shader::GetBuiltinName(31), "texture31");
    EXPECT_STREQ(Shader::GetBuiltinName(Shader::CameraDrawMode), "ameradrawmode");
    EXPECT_STREQ(Shader::GetBuiltinName(Shader::ClipPlane0 + 5), "clipplane5");
    EXPECT_STREQ(Shader::GetBuiltinName(Shader::PrevRenderMatrix), "prevrendermatrix");
    EXPECT_STREQ(Shader::GetBuiltinName(Shader::BuiltinCount), "");
}

namespace
{
    // Gives each test a fresh folder, so a path cached by one test cannot be met by another.
    class GLShader : public testing::Test
    {
    protected:
        std::string folder;

        void SetUp() override
        {
            // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and
            // pattern holds the real folder name afterwards.
            std::string pattern = testing::TempDir() + "orvane_shaderXXXXXX";
            ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
            folder = pattern;
        }
        // GoogleTest calls this even after a fatal assertion has ended the test body, so the files
        // do not pile up.
        void TearDown() override { std::filesystem::remove_all(folder); }

        // Writes the bytes unchanged, embedded zeros included. The stream is closed before the
        // path is returned, so a following Load sees the complete file.
        std::string Write(const std::string& name, const std::string& text)
        {
            std::string path = folder + "/" + name;
            std::ofstream(path, std::ios::binary) << text;
            return path;
        }

        // The OpenGL2 section in front is deliberately not GLSL: if the parser let it through, the
        // vertex stage would fail to compile in the tests that use this.
        std::string File(const std::string& vertex, const std::string& fragment)
        {
            return "@OpenGL2.Vertex\nthis is not glsl\n@OpenGL4.Vertex\n" + vertex + "\n@OpenGL4.Fragment\n" + fragment +
                   "\n";
        }
    };
}

TEST_F(GLShader, LoadsCompilesAndSetsUniforms)
{
    REQUIRE_GL();
    std::string path = Write("good.shader", File(GoodVertex, GoodFragment));
    // Has to exist before Load, as the messages checked below are printed during loading.
    PrintCapture capture;
    Shader* shader = Shader::Load(path);
    ASSERT_NE(shader, nullptr);
    EXPECT_TRUE(capture.Contains("Loading shader \"" + path + "\"..."));
    auto* opengl = dynamic_cast<OpenGLShader*>(shader);
    ASSERT_NE(opengl, nullptr);
    ASSERT_NE(opengl->GetProgram(), 0u) << shader->GetLog();
    // A built-in has a uniform here when the linked program uses it. Neither source mentions the
    // camera matrix, so that entry stays null.
    EXPECT_NE(shader->builtins[Shader::ProjectionMatrix], nullptr);
    EXPECT_NE(shader->builtins[Shader::DrawColor], nullptr);
    EXPECT_EQ(shader->builtins[Shader::CameraMatrix], nullptr);
    EXPECT_NE(shader->builtins[3], nullptr);

    // "texture3" samples unit 3; a buffer sampler passes the unit test and is refused by the setter.
    EXPECT_TRUE(capture.Contains("Error: Uniform \"texture5\" is not an integer value."));

    // One setter call with its expected result and error line. A false result with an empty
    // message means the setter must refuse silently, as for a name the program does not have.
    struct Case
    {
        std::string name;
        std::function<bool()> set;
        bool ok;
        std::string message;
    };
    Mat3 basis;
    // Both arrays are longer than the uniforms they go to: 8 floats for weights[4] and 10 vec3 for
    // offsets[4]. Such writes must succeed, since GL ignores elements past the end. The same 8
    // floats would be too few for one mat4, but that case passes a count of 0 and must fail.
    const float eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const float tenvec3[30] = {0};
    std::vector<Case> cases = {
        {"float", [&] { return shader->SetFloat("strength", 2.5f); }, true, ""},
        {"int", [&] { return shader->SetInt("mode", 3); }, true, ""},
        {"vec2", [&] { return shader->SetVec2("size", Vec2(0.25f, 0.5f)); }, true, ""},
        {"vec4", [&] { return shader->SetVec4("drawcolor", Vec4(1, 2, 3, 4)); }, true, ""},
        {"mat3", [&] { return shader->SetMat3("basis", basis); }, true, ""},
        {"float array by plain name", [&] { return shader->SetFloat("weights", eight, 8); }, true, ""},
        {"vec3 array", [&] { return shader->SetVec3("offsets", tenvec3, 10); }, true, ""},
        {"vec3 one value on an array", [&] { return shader->SetVec3("offsets[0]", Vec3(1)); }, false,
         "Error: Uniform \"offsets[0]\" does not have a size of 1."},
        {"float on a vec2", [&] { return shader->SetFloat("size", 1.0f); }, false,
         "Error: Uniform \"size\" is not a float value."},
        {"empty array", [&] { return shader->SetMat4("projectionmatrix", eight, 0); }, false, ""},
        {"missing", [&] { return shader->SetFloat("nothing", 1.0f); }, false, ""},
        {"sampler int", [&] { return shader->SetInt("texture3", 7); }, true, ""},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new capture per case keeps the errors apart, so the comparison can demand exactly one
        // message or none.
        PrintCapture each;
        EXPECT_EQ(c.set(), c.ok);
        EXPECT_EQ(each.Errors(), c.message.empty() ? "" : c.message + "\n");
    }
    // These reads follow the whole table, so they also show that a refused call changes nothing:
    // size.y is still 0.5 after SetFloat was turned down for "size".
    EXPECT_EQ(shader->GetInt("mode"), 3);
    EXPECT_FLOAT_EQ(shader->GetFloat("strength"), 2.5f);
    EXPECT_FLOAT_EQ(shader->GetVec2("size").y, 0.5f);
    EXPECT_FLOAT_EQ(shader->GetVec4("drawcolor").w, 4.0f);
    // The table sent 1 to the first element, yet reading an array uniform as a single float is
    // expected to give 0. Array contents have to be read element by element through GL.
    EXPECT_FLOAT_EQ(shader->GetFloat("weights"), 0.0f);

    // One cached float: the second identical value makes no GL call.
    Uniform* strength = opengl->GetUniform("strength");
    ASSERT_NE(strength, nullptr);
    EXPECT_TRUE(strength->floatcached);
    EXPECT_FLOAT_EQ(strength->lastfloat, 2.5f);

    shader->Enable();
    EXPECT_EQ(Shader::GetCurrent(), shader);
    // Released while still enabled: the shader has to withdraw itself as the current one, or
    // GetCurrent would return a dangling pointer.
    shader->Release();
    EXPECT_EQ(Shader::GetCurrent(), nullptr);
}

// A value is sent once while the program holds it, but any other value in
// between (a shorter array write too) is sent again.
TEST_F(GLShader, RepeatedValuesStillLandAfterOthers)
{
    REQUIRE_GL();
    Shader* shader = Shader::Load(Write("repeat.shader", File(GoodVertex, GoodFragment)));
    ASSERT_NE(shader, nullptr);
    auto* opengl = dynamic_cast<OpenGLShader*>(shader);
    ASSERT_NE(opengl, nullptr);
    ASSERT_NE(opengl->GetProgram(), 0u) << shader->GetLog();
    const Vec4 first(1, 2, 3, 4), second(5, 6, 7, 8);
    // The second write may be skipped as a repeat, but the fourth may not. If the cache still held
    // the first colour after the third write, the program would be left with (5, 6, 7, 8).
    for (const Vec4& colour : {first, first, second, first}) EXPECT_TRUE(shader->SetVec4("drawcolor", colour));
    EXPECT_FLOAT_EQ(shader->GetVec4("drawcolor").x, 1.0f);
    EXPECT_FLOAT_EQ(shader->GetVec4("drawcolor").w, 4.0f);

    const float four[4] = {1, 2, 3, 4};
    const float two[2] = {9, 9};
    // The elements go from 1, 2, 3, 4 to 9, 9, 3, 4 and back. If the short write left the cache
    // believing that the four values are still in place, the last call would be skipped and
    // weights[0] would read 9.
    EXPECT_TRUE(shader->SetFloat("weights", four, 4));
    EXPECT_TRUE(shader->SetFloat("weights", two, 2));
    EXPECT_TRUE(shader->SetFloat("weights", four, 4));
    // The linker keeps the elements the shader reads (up to weights[2]).
    Uniform* weights = shader->GetUniform("weights");
    ASSERT_NE(weights, nullptr);
    // The two-value write touched elements 0 and 1, so at least those must be there to compare.
    // The declared length of 4 keeps the index inside four.
    ASSERT_GE(weights->size, 2);
    for (int i = 0; i < weights->size; ++i)
    {
        // Room for the whole array: some drivers return the rest of it too.
        float back[16] = {};
        const std::string element = "weights[" + std::to_string(i) + "]";
        // Asks GL itself and not the Uniform, because a cached value could look right while the
        // program holds another.
        glGetUniformfv(opengl->GetProgram(), glGetUniformLocation(opengl->GetProgram(), element.c_str()), back);
        EXPECT_FLOAT_EQ(back[0], four[i]) << element;
    }
    shader->Release();
}

TEST_F(GLShader, CacheKeysHoldThePathsCaseAndThePrefixsCase)
{
    REQUIRE_GL();
    std::string path = Write("Cached.shader", File(GoodVertex, GoodFragment));
    Shader* a = Shader::Load(path);
    ASSERT_NE(a, nullptr);
    // The file on disk is "Cached.shader". On a case-sensitive file system this spelling can
    // succeed only through the cache, whose path key ignores case.
    Shader* b = Shader::Load(folder + "/cached.shader");
    EXPECT_EQ(a, b);
    // A cache hit adds a reference, so each successful Load needs its own Release even when the
    // pointers are equal.
    EXPECT_EQ(a->GetRefCount(), 2);
    // GLSL macro names are case-sensitive, so A and a produce different programs. The prefix must
    // therefore keep its case in the key, unlike the path.
    Shader* upper = Shader::Load(path, 0, "#define A 1\n");
    Shader* lower = Shader::Load(path, 0, "#define a 1\n");
    Shader* again = Shader::Load(path, 0, "#define A 1\n");
    EXPECT_NE(upper, a);
    EXPECT_NE(upper, lower);
    EXPECT_EQ(upper, again);
    // Unmanaged loads bypass the cache and give a separate object even for a path and prefix
    // already loaded.
    Shader* unmanaged = Shader::Load(path, Asset::Unmanaged);
    EXPECT_NE(unmanaged, a);
    // a and b are one object, and so are upper and again; listing both names returns both
    // references.
    for (Shader* s : {a, b, upper, lower, again, unmanaged}) s->Release();
    PrintCapture capture;
    EXPECT_EQ(Shader::Load(folder + "/missing.shader"), nullptr);
    EXPECT_TRUE(capture.Contains("Error: Failed to load shader \"" + folder + "/missing.shader\""));
}

// A file without a section of the driver is no shader: a font, a sound or a
// material read as one fails with the shader's line, and a material cached
// under that path keeps its entry (its release finds itself there).
TEST_F(GLShader, FilesOfOtherKindsAreNoShaders)
{
    REQUIRE_GL();
    // The first string starts with a zero byte, so it needs an explicit length; converted as a
    // plain C string it would come out empty.
    const std::string kinds[] = {std::string("\0\1\0\0\0\x0c\x80\0\3\0@OS/2", 16), "RIFF\x24\0\0\0WAVEfmt ", "",
                                 "@OpenGL2.Vertex\nvoid main() {}\n"};
    int n = 0;
    for (const std::string& text : kinds)
    {
        const std::string path = Write("other" + std::to_string(n++) + ".ttf", text);
        PrintCapture capture;
        EXPECT_EQ(Shader::Load(path), nullptr) << n;
        EXPECT_TRUE(capture.Contains("Error: Failed to load shader \"" + path + "\"")) << n;
    }

    const std::string path = Write("rock.mat", "diffuse=1,0,0\n");
    Material* material = Material::Load(path);
    ASSERT_NE(material, nullptr);
    // Started after the material has loaded and kept until both releases, so it would catch a
    // complaint about the asset map from either the failed shader load or the material's end.
    PrintCapture capture;
    EXPECT_EQ(Shader::Load(path), nullptr);
    EXPECT_EQ(GraphicsDriver::GetCurrent()->FindAsset(path, 0), material);
    EXPECT_EQ(Material::Load(path), material);
    // Two loads of the material, two releases. FindAsset takes no reference, so the second release
    // ends the material and its entry goes with it.
    material->Release();
    material->Release();
    EXPECT_FALSE(capture.Contains("Asset map value"));
    EXPECT_EQ(GraphicsDriver::GetCurrent()->FindAsset(path, 0), nullptr);
}

TEST_F(GLShader, BrokenStagesReportTheirLog)
{
    REQUIRE_GL();
    // The flag program tells whether a GL program must exist after loading, separately from the
    // messages. A missing vertex section gives no program and no message to look for, while a
    // vertex stage alone still links. In the link case the vertex source compiles but has no main,
    // so the failure shows up at the link.
    struct Case
    {
        std::string name, text;
        std::vector<std::string> messages;
        bool program;
    };
    std::vector<Case> cases = {
        {"fragment", File(GoodVertex, "#version 400\nvoid main() { undefined_call(); }"),
         {"Failed to compile fragment shader.", "Error: Failed to compile fragment shader."}, false},
        {"novertex", "@OpenGL4.Fragment\n" + std::string(GoodFragment), {}, false},
        {"nofragment", "@OpenGL4.Vertex\n" + std::string(GoodVertex), {}, true},
        {"link", File("#version 400\nvoid helper() { gl_Position = vec4(0); }", GoodFragment),
         {"Failed to link shader."}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = Write(c.name + ".shader", c.text);
        PrintCapture capture;
        Shader* shader = Shader::Load(path);
        // A file with a matching section gives a shader object even if its code is broken. Callers
        // can't take a non-null result as proof that it compiled.
        ASSERT_NE(shader, nullptr);
        for (const std::string& message : c.messages) EXPECT_TRUE(capture.Contains(message)) << message;
        EXPECT_EQ(dynamic_cast<OpenGLShader*>(shader)->GetProgram() != 0, c.program);
        if (!c.messages.empty()) { EXPECT_NE(shader->GetLog(), ""); }
        // Enabling and disabling must also work on a shader that has no program.
        shader->Enable();
        shader->Disable();
        shader->Release();
    }
}

// Passing true to Compile and Link checks the sources with glslang; leaving it out goes through GL
// and builds the program. SetSource replaces a stage's text, so each step below works on whatever
// was set last and the order of the calls matters.
TEST_F(GLShader, GlslangChecksStagesAndPrograms)
{
    REQUIRE_GL();
    Shader* shader = Shader::Create();
    ASSERT_NE(shader, nullptr);
    // No source has been set yet, and an empty stage must fail.
    EXPECT_FALSE(shader->Compile(Shader::Vertex, true));
    shader->SetSource(GoodVertex, Shader::Vertex);
    shader->SetSource(GoodFragment, Shader::Fragment);
    EXPECT_TRUE(shader->Compile(Shader::Vertex, true)) << shader->GetLog();
    EXPECT_TRUE(shader->Compile(Shader::Fragment, true)) << shader->GetLog();
    EXPECT_TRUE(shader->Link(true)) << shader->GetLog();
    // Stages that compile on their own but disagree on an interface fail the program.
    shader->SetSource("#version 400\nout vec4 v;\nvoid main() { v = vec4(1); gl_Position = v; }", Shader::Vertex);
    shader->SetSource("#version 400\nin vec3 v;\nout vec4 fragData0;\nvoid main() { fragData0 = vec4(v, 1); }",
                      Shader::Fragment);
    EXPECT_TRUE(shader->Compile(Shader::Vertex, true)) << shader->GetLog();
    EXPECT_TRUE(shader->Compile(Shader::Fragment, true)) << shader->GetLog();
    // The vertex stage writes v as a vec4 and the fragment stage reads it as a vec3, which can be
    // seen only when the two are checked together.
    EXPECT_FALSE(shader->Link(true));
    EXPECT_NE(shader->GetLog().find("ERROR"), std::string::npos) << shader->GetLog();
    // Puts the good vertex source back now, because the GL build at the end uses it without
    // setting it again.
    shader->SetSource(GoodVertex, Shader::Vertex);
    shader->SetSource("#version 400\nvoid main() { nope }", Shader::Fragment);
    EXPECT_FALSE(shader->Compile(Shader::Fragment, true));
    EXPECT_NE(shader->GetLog().find("ERROR"), std::string::npos) << shader->GetLog();
    // The GL path compiles the same sources into a program.
    shader->SetSource(GoodFragment, Shader::Fragment);
    EXPECT_TRUE(shader->Compile(Shader::Vertex));
    EXPECT_TRUE(shader->Compile(Shader::Fragment));
    EXPECT_TRUE(shader->Link());
    EXPECT_NE(dynamic_cast<OpenGLShader*>(shader)->GetProgram(), 0u);
    shader->Release();
}

// Loading sets the two flags from the names of the uniform blocks in the linked program, so no
// drawing is needed. The flags are independent: a shader with both blocks reports both, and the
// bone block alone does not turn instancing on.
TEST_F(GLShader, UniformBlocksDecideInstancing)
{
    REQUIRE_GL();
    const std::string bones =
        "#version 400\nlayout(std140) uniform bonematrices { mat4 bones[4]; };\nin vec3 vertex_position;\n"
        "void main() { gl_Position = bones[0] * vec4(vertex_position, 1); }";
    const std::string both =
        "#version 400\nlayout(std140) uniform bonematrices { mat4 bones[4]; };\n"
        "layout(std140) uniform instancematrices { mat4 matrices[4]; };\nin vec3 vertex_position;\n"
        "void main() { gl_Position = matrices[0] * bones[0] * vec4(vertex_position, 1); }";
    const std::string fragment = "#version 400\nout vec4 fragData0;\nvoid main() { fragData0 = vec4(1); }";
    Shader* a = Shader::Load(Write("bones.shader", File(bones, fragment)));
    Shader* b = Shader::Load(Write("both.shader", File(both, fragment)));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(a->bonematrices);
    EXPECT_FALSE(a->instancing);
    EXPECT_TRUE(b->bonematrices);
    EXPECT_TRUE(b->instancing);
    a->Release();
    b->Release();
}
