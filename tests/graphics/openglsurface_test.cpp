/*
 * Draws small shapes through surfaces and instance batches into a 30 by 20 buffer, reads the
 * pixels back from GL and compares colours and counts. The fixture owns the buffer, one shader and
 * a list of surfaces: a test fills a surface, draws it through DrawOnce or its batch, then samples
 * with At or CountLit. The current shader, GL program and bound buffer are shared state, so SetUp
 * fixes it first and TearDown unbinds before releasing. A test that releases a surface itself must
 * also take it off the list.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "drivers/opengl/openglbatch.h"
#include "drivers/opengl/openglsurface.h"
#include "graphics/buffer.h"
#include "graphics/glfixture.h"
#include "graphics/material.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "math/mat4.h"
#include "scene/world.h"
#include "support/starterdir.h"

using namespace Orvane;

// Surfaces and instance batches drawn into an off-screen buffer and read back.
namespace
{
    // 30 * 20 = 600 pixels, the largest instance count in the batch test below, so one
    // single-pixel point per instance fills the buffer exactly.
    constexpr int SurfaceW = 30;
    constexpr int SurfaceH = 20;

    // Vertex colours arrive inverted (the surface's storage convention).
    const char* const ColorVertex =
        "#version 400\nin vec3 vertex_position;\nin vec4 vertex_color;\nout vec4 ex_color;\n"
        "void main() { ex_color = vec4(1.0 - vertex_color.rgb, vertex_color.a); gl_Position = vec4(vertex_position, 1.0); }";
    // Each instance is placed by its record's position row and coloured by its
    // fourth column.
    const char* const InstanceVertex =
        "#version 400\nlayout(std140) uniform instancematrices { mat4 matrix[256]; } instance;\n"
        "in vec3 vertex_position;\nout vec4 ex_color;\n"
        "void main() { mat4 m = instance.matrix[gl_InstanceID];\n"
        "  ex_color = vec4(m[0].w, m[1].w, m[2].w, m[3].w);\n"
        "  gl_Position = vec4(vertex_position + m[3].xyz, 1.0); }";
    // Shared by both vertex shaders and the tessellation program, so the stage that runs just
    // before it must output a vec4 named ex_color.
    const char* const ColorFragment =
        "#version 400\nin vec4 ex_color;\nout vec4 fragData0;\nvoid main() { fragData0 = ex_color; }";

    struct SurfacePixel
    {
        int r, g, b, a;
        bool operator==(const SurfacePixel& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    };

    std::ostream& operator<<(std::ostream& out, const SurfacePixel& c)
    {
        return out << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
    }

    // Centre of pixel (x, y) in normalised device coordinates, rows from the
    // bottom as GL counts them.
    float CentreX(int x) { return (float(x) + 0.5f) / SurfaceW * 2.0f - 1.0f; }
    // Row 0 gives 0.5 / 20 * 2 - 1 = -0.95 and row 19 gives 0.95. Aiming at the centre keeps a
    // one-pixel point from slipping into a neighbouring pixel through rounding.
    float CentreY(int y) { return (float(y) + 0.5f) / SurfaceH * 2.0f - 1.0f; }

    class GLSurfaceDrawing : public testing::Test
    {
    protected:
        OpenGLGraphicsDriver* gl = nullptr;
        Buffer* buffer = nullptr;
        Shader* shader = nullptr;
        std::vector<Surface*> surfaces;

        void SetUp() override
        {
            gl = TestGLDriver();
            if (gl == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            GraphicsDriver::SetCurrent(gl);
            buffer = Buffer::Create(SurfaceW, SurfaceH, 1, 0, 0);
            ASSERT_NE(buffer, nullptr);
            buffer->Enable();
            // Winding, depth and blending must not affect the result, so a covered pixel holds
            // exactly the fragment shader's output.
            glDisable(GL_CULL_FACE);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_BLEND);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
        }

        void TearDown() override
        {
            if (gl == nullptr) return;
            Shader::SetCurrent(nullptr);
            glUseProgram(0);
            for (Surface* surface : surfaces) surface->Release();
            if (shader != nullptr) shader->Release();
            if (buffer != nullptr)
            {
                buffer->Disable();
                buffer->Release();
            }
            gl->EnableBackgroundContext();
        }

        // Failures are EXPECTs because ASSERT cannot be used in a function that returns a value,
        // so a shader comes back even if linking failed. Tests store it in the shader field, where
        // TearDown releases it.
        Shader* Program(const char* vertex)
        {
            Shader* made = Shader::Create();
            made->SetSource(vertex, Shader::Vertex);
            made->SetSource(ColorFragment, Shader::Fragment);
            EXPECT_TRUE(made->Compile(Shader::Vertex)) << made->GetLog();
            EXPECT_TRUE(made->Compile(Shader::Fragment)) << made->GetLog();
            EXPECT_TRUE(made->Link()) << made->GetLog();
            return made;
        }

        Surface* Make()
        {
            Surface* surface = Surface::Create();
            surfaces.push_back(surface);
            return surface;
        }

        // Enable, draw, disable with the colour shader bound.
        void DrawOnce(Surface* surface, int instances = 0)
        {
            // A shader the test has already put in the field is kept, which is how the
            // tessellation program gets drawn with; otherwise the colour program is built once and
            // reused.
            if (shader == nullptr) shader = Program(ColorVertex);
            shader->Enable();
            surface->Enable(0, 0);
            surface->Draw(instances);
            surface->Disable();
        }

        std::vector<unsigned char> Pixels()
        {
            std::vector<unsigned char> pixels(size_t(SurfaceW) * SurfaceH * 4);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, SurfaceW, SurfaceH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            return pixels;
        }

        SurfacePixel At(int x, int y)
        {
            const std::vector<unsigned char> pixels = Pixels();
            // glReadPixels returns the bottom row first, so y counts upwards: pixel (2, 2) starts
            // at byte (2 * 30 + 2) * 4 = 248. The coordinates are not range-checked.
            const unsigned char* p = &pixels[(size_t(y) * SurfaceW + size_t(x)) * 4];
            return SurfacePixel {p[0], p[1], p[2], p[3]};
        }

        int CountLit()
        {
            int lit = 0;
            const std::vector<unsigned char> pixels = Pixels();
            for (size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] + pixels[i + 1] + pixels[i + 2] > 0 ? 1 : 0;
            return lit;
        }
    };

    // A triangle over the lower-left half of the buffer.
    void LowerLeftTriangle(Surface* surface, float r, float g, float b)
    {
        // The slanted edge joins (1, -1) and (-1, 1), so pixel (2, 2), at about (-0.83, -0.75), is
        // covered and pixel (27, 17), at about (0.83, 0.75), is not. Indices are left to the
        // caller.
        surface->AddVertex(-1, -1, 0, 0, 0, 0, 0, 0, 0, 0, r, g, b, 1);
        surface->AddVertex(1, -1, 0, 0, 0, 0, 0, 0, 0, 0, r, g, b, 1);
        surface->AddVertex(-1, 1, 0, 0, 0, 0, 0, 0, 0, 0, r, g, b, 1);
    }
}

TEST_F(GLSurfaceDrawing, DriverMakesOpenGLSurfacesWithTwoBatches)
{
    Surface* surface = Make();
    OpenGLSurface* made = dynamic_cast<OpenGLSurface*>(surface);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->driver, gl);
    for (Batch* batch : made->batches)
    {
        ASSERT_NE(dynamic_cast<OpenGLBatch*>(batch), nullptr);
        EXPECT_EQ(batch->surface, surface);
    }
    LowerLeftTriangle(surface, 1, 0, 0);
    surface->AddTriangle(0, 1, 2);
    surface->drawmode = Surface::Lines;
    Surface* copy = surface->Copy();
    surfaces.push_back(copy);
    ASSERT_NE(dynamic_cast<OpenGLSurface*>(copy), nullptr);
    // The copy needs batches of its own that point back to it; sharing the original's would mix up
    // the instances of the two surfaces.
    EXPECT_NE(copy->batches[0], surface->batches[0]);
    EXPECT_EQ(copy->batches[1]->surface, copy);
    EXPECT_EQ(copy->CountIndices(), 3);
    EXPECT_EQ(copy->drawmode, Surface::Lines);
}

TEST_F(GLSurfaceDrawing, ColouredTriangleLandsWhereItsVerticesAre)
{
    struct Case
    {
        const char* name;
        std::function<void(Surface*)> build;
        int instances;
        SurfacePixel lowerleft;
        SurfacePixel upperright;
    };
    const SurfacePixel red {255, 0, 0, 255}, green {0, 255, 0, 255}, none {0, 0, 0, 0};
    const std::vector<Case> cases = {
        {"16-bit indices", [](Surface* s) { LowerLeftTriangle(s, 1, 0, 0); s->AddTriangle(0, 1, 2); }, 0, red, none},
        {"no indices: every vertex in order", [](Surface* s) { LowerLeftTriangle(s, 1, 0, 0); }, 0, red, none},
        {"one instance", [](Surface* s) { LowerLeftTriangle(s, 1, 0, 0); s->AddTriangle(0, 1, 2); }, 1, red, none},
        {"32-bit indices after an index above 65535",
         [](Surface* s) {
             // The padding takes indices 0 to 65533, so the green corners get 65534, 65535 and
             // 65536. Cut to 16 bits, the last would become 0, a vertex at the centre, and the
             // triangle would miss the upper-right probe pixel.
             for (int i = 0; i < 65534; ++i) s->AddVertex(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
             s->AddVertex(1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1);
             s->AddVertex(-1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1);
             s->AddVertex(1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1);
             s->AddTriangle(65534, 65535, 65536);
         },
         0, none, green},
        {"cleared, then rebuilt without indices",
         [](Surface* s) { LowerLeftTriangle(s, 1, 0, 0); s->AddTriangle(0, 1, 2); s->Clear(); LowerLeftTriangle(s, 1, 0, 0); },
         0, red, none},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        glClear(GL_COLOR_BUFFER_BIT);
        Surface* surface = Make();
        c.build(surface);
        DrawOnce(surface, c.instances);
        EXPECT_EQ(At(2, 2), c.lowerleft);
        EXPECT_EQ(At(SurfaceW - 3, SurfaceH - 3), c.upperright);
    }
}

TEST_F(GLSurfaceDrawing, PointsUseTheSurfacePointSizeAndLeaveOne)
{
    Surface* surface = Make();
    // The vertex falls on window position (15, 10), a corner between pixels, so a point of size 4
    // covers columns 13 to 16 and rows 8 to 11: 4 * 4 = 16 pixels.
    surface->AddVertex(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    surface->drawmode = Surface::Points;
    surface->pointsize = 4;
    DrawOnce(surface);
    EXPECT_EQ(CountLit(), 16);
    // Point size is context state that outlives the draw. Left at 4, it would make the one-pixel
    // points of the instance test spread over their neighbours.
    GLfloat size = 0;
    glGetFloatv(GL_POINT_SIZE, &size);
    EXPECT_EQ(size, 1.0f);
}

TEST_F(GLSurfaceDrawing, NothingDrawnWithoutShaderProgramOrVertices)
{
    Surface* surface = Make();
    LowerLeftTriangle(surface, 1, 1, 1);
    // A shader object but no program in use.
    shader = Program(ColorVertex);
    shader->Enable();
    // Going to GL directly leaves the engine's current shader set while GL has no program, so Draw
    // cannot detect this from the engine's record alone.
    glUseProgram(0);
    surface->Enable(0, 0);
    testing::internal::CaptureStdout();
    surface->Draw(0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: Surface drawn with no active shader."), std::string::npos);
    // No current shader: silently nothing.
    Shader::SetCurrent(nullptr);
    testing::internal::CaptureStdout();
    surface->Draw(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    surface->Disable();
    // A surface without vertices, with the program bound.
    Surface* empty = Make();
    // DrawOnce enables the shader again, so here the lack of vertices is what stops the draw. The
    // buffer has not been cleared since SetUp, so the zero count covers the two earlier draws as
    // well.
    DrawOnce(empty);
    EXPECT_EQ(CountLit(), 0);
}

// Quads in a row leave their corner attribute set up for the next quad; a
// surface drawn between them sets and takes down its own attributes, and the
// quad after it must still find its corners.
TEST_F(GLSurfaceDrawing, QuadsAroundASurfaceDrawKeepTheirCorners)
{
    // The driver loads its quad shader by a path relative to the starter.
    char olddir[PATH_MAX] = {};
    // The working directory belongs to the whole process. Once it has changed, the checks are
    // EXPECTs, which do not return early and so cannot skip the restore at the end.
    ASSERT_NE(getcwd(olddir, sizeof(olddir)), nullptr);
    ASSERT_EQ(chdir(StarterDir().c_str()), 0);
    // The rightmost columns, away from the top and bottom rows, lie outside
    // the triangle whichever way the buffer's rows run.
    const float x = float(SurfaceW - 2);
    gl->SetBlendMode(Blend::Solid);
    gl->SetColor(0, 0, 1, 1, 0);
    // x is 28, so the quads fill columns 28 and 29. The triangle reaches no higher than the bottom
    // row there, while the quads stay within rows 4 to 15.
    gl->DrawRect(x, 4, 2, 2, 0);
    gl->SetColor(0, 1, 0, 1, 0);
    gl->DrawRect(x, 8, 2, 2, 0);
    Surface* surface = Make();
    LowerLeftTriangle(surface, 1, 0, 0);
    DrawOnce(surface);
    Shader::SetCurrent(nullptr);
    gl->SetColor(1, 1, 1, 1, 0);
    gl->DrawRect(x, 12, 2, 2, 0);
    gl->DrawRect(x, 15, 2, 1, 0);
    auto count = [this](const SurfacePixel& want) {
        const std::vector<unsigned char> pixels = Pixels();
        int found = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            found += pixels[i] == want.r && pixels[i + 1] == want.g && pixels[i + 2] == want.b ? 1 : 0;
        return found;
    };
    EXPECT_EQ(count({0, 0, 255, 255}), 4);
    EXPECT_EQ(count({0, 255, 0, 255}), 4);
    // 2 * 2 from the quad drawn right after the surface plus 2 * 1 from the one that follows a
    // quad.
    EXPECT_EQ(count({255, 255, 255, 255}), 6);
    EXPECT_GT(count({255, 0, 0, 255}), 100);
    EXPECT_EQ(chdir(olddir), 0);
}

// With a tessellation-control stage in the program, triangles must go to GL as
// 3-vertex patches; anything else is a GL error, which is fatal.
TEST_F(GLSurfaceDrawing, TrianglesBecomePatchesUnderATessellationShader)
{
    shader = Program(ColorVertex);
    // Passes the corners through and sets the levels to 1, so the patch comes out as one undivided
    // triangle and the usual probe pixels apply.
    shader->SetSource("#version 400\nlayout(vertices = 3) out;\nin vec4 ex_color[];\nout vec4 tc_color[];\n"
                      "void main() { gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
                      "  tc_color[gl_InvocationID] = ex_color[gl_InvocationID];\n"
                      "  gl_TessLevelInner[0] = 1.0; gl_TessLevelOuter[0] = 1.0; gl_TessLevelOuter[1] = 1.0;\n"
                      "  gl_TessLevelOuter[2] = 1.0; }",
                      Shader::Control);
    // Positions are blended by the barycentric weights, but the colour comes from corner 0; that
    // is enough because the three corners share one colour.
    shader->SetSource("#version 400\nlayout(triangles) in;\nin vec4 tc_color[];\nout vec4 ex_color;\n"
                      "void main() { gl_Position = gl_TessCoord.x * gl_in[0].gl_Position + gl_TessCoord.y * gl_in[1].gl_Position\n"
                      "  + gl_TessCoord.z * gl_in[2].gl_Position; ex_color = tc_color[0]; }",
                      Shader::Evaluation);
    ASSERT_TRUE(shader->Compile(Shader::Control)) << shader->GetLog();
    ASSERT_TRUE(shader->Compile(Shader::Evaluation)) << shader->GetLog();
    ASSERT_TRUE(shader->Link()) << shader->GetLog();
    Surface* surface = Make();
    LowerLeftTriangle(surface, 0, 0, 1);
    surface->AddTriangle(0, 1, 2);
    DrawOnce(surface);
    EXPECT_EQ(At(2, 2), (SurfacePixel {0, 0, 255, 255}));
    EXPECT_EQ(At(SurfaceW - 3, SurfaceH - 3), (SurfacePixel {0, 0, 0, 0}));
    GLint vertices = 0;
    glGetIntegerv(GL_PATCH_VERTICES, &vertices);
    EXPECT_EQ(vertices, 3);
}

TEST_F(GLSurfaceDrawing, InvalidDrawModeIsFatal)
{
    Surface* surface = Make();
    LowerLeftTriangle(surface, 1, 1, 1);
    surface->drawmode = 7;
    // The draw runs in a child process that must die with this message, so the test run itself
    // goes on. The text is a regular expression, hence the escaped full stop.
    EXPECT_DEATH(DrawOnce(surface), "Invalid draw mode\\.");
}

// One instance per pixel: every pixel lit proves each chunk of 256 uploaded
// its own records; the draw count shows the split.
TEST_F(GLSurfaceDrawing, BatchDrawsAtMost256InstancesPerCall)
{
    World* world = World::Create();
    shader = Program(InstanceVertex);
    Material* material = Material::Create();
    ASSERT_NE(material, nullptr);
    material->SetShader(shader, 0);
    material->SetBlendMode(0);
    struct Case
    {
        int instances;
        int draws;
    };
    // 600 splits into 256 + 256 + 88 and 257 into 256 + 1, while 256 fits exactly and must not
    // cause an empty second call.
    for (const Case& c : std::vector<Case> {{600, 3}, {256, 1}, {257, 2}})
    {
        SCOPED_TRACE(c.instances);
        glClear(GL_COLOR_BUFFER_BIT);
        Surface* surface = Make();
        surface->AddVertex(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
        surface->drawmode = Surface::Points;
        surface->SetMaterial(material);
        OpenGLBatch* batch = dynamic_cast<OpenGLBatch*>(surface->batches[0]);
        ASSERT_NE(batch, nullptr);
        for (int i = 0; i < c.instances; ++i)
        {
            Mat4 matrix;
            // Instances fill the buffer row by row from the bottom: number 256, the first of the
            // second chunk, goes to column 16, row 8. Had it reused the first chunk's records, its
            // point would fall on a lit pixel and CountLit would come up short.
            matrix.MakeTranslation(CentreX(i % SurfaceW), CentreY(i / SurfaceW), 0);
            batch->AddInstance(nullptr, matrix, Vec4(0, 1, 0, 1), nullptr);
        }
        // The world counts a batch once however many GL calls it is split into, while drawcalls
        // counts the calls.
        const int batches = world->batches;
        batch->Draw(nullptr, 0);
        EXPECT_EQ(batch->drawcalls, c.draws);
        EXPECT_EQ(world->batches, batches + 1);
        EXPECT_EQ(CountLit(), c.instances);
        EXPECT_EQ(At((c.instances - 1) % SurfaceW, (c.instances - 1) / SurfaceW), (SurfacePixel {0, 255, 0, 255}));
        batch->Reset();
    }
    // Surfaces go first: they hold the material.
    for (Surface* surface : surfaces) surface->Release();
    // The loop above gave the references back, so the list must be emptied or TearDown would
    // release them a second time.
    surfaces.clear();
    material->Release();
    world->Release();
}

TEST_F(GLSurfaceDrawing, MaterialDrawModeZeroHidesTheBatch)
{
    World* world = World::Create();
    shader = Program(InstanceVertex);
    Material* material = Material::Create();
    material->SetShader(shader, 0);
    material->drawmode = 0;
    Surface* surface = Make();
    surface->AddVertex(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    surface->drawmode = Surface::Points;
    surface->SetMaterial(material);
    // Besides drawing nothing, the call must not count as a batch in the world or leave the
    // instance queued for a later draw.
    surface->batches[0]->DrawInstance(nullptr, Mat4(), Vec4(1), nullptr);
    EXPECT_EQ(CountLit(), 0);
    EXPECT_EQ(world->batches, 0);
    EXPECT_EQ(surface->batches[0]->count, 0);
    surfaces.clear();
    surface->Release();
    material->Release();
    world->Release();
}
