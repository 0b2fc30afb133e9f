// 2D drawing and texture upload through the engine, each beside the least raw
// GL that does the same work, so that the pair reads as a ratio
// (BM_DrawRect10k / BM_DrawRect10k_Plain). Every iteration ends in glFinish so
// the GPU's share is counted on both sides. Needs an X display (scripts/bench
// starts Xvfb when there is none).
#include <benchmark/benchmark.h>

#include "bench/support/benchtarget.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/benchstage.h"
#include "core/asset.h"
#include "graphics/context.h"
#include "graphics/graphicsdriver.h"
#include "graphics/shader.h"
#include "graphics/texture.h"
#include "math/vec4.h"
#include "tools/texwriter.h"

using namespace Orvane;

namespace
{
    // The random placement subtracts RectSide from both window sides, so Width and Height must
    // each stay larger than RectSide.
    constexpr int Width = 1280;
    constexpr int Height = 720;
    constexpr int RectsPerFrame = 10000;
    constexpr int RectSide = 16;
    // At four bytes a pixel this is 2048 * 2048 * 4 = 16,777,216 bytes for each upload.
    constexpr int TextureSide = 2048;

    // Solid blending for the whole run: the plain sides draw without any.
    BenchStage* GetStage()
    {
        // Runs once per process, on the first call. A null result is kept as well, so after one
        // failed open each later benchmark skips without trying again.
        static BenchStage* stage = []() {
            BenchStage* made = OpenBenchStage("bench", Width, Height);
            if (made != nullptr) made->driver->SetBlendMode(Blend::Solid);
            return made;
        }();
        // Done on every fetch and not just at creation, so each benchmark that asks for the stage
        // starts with its context enabled, whatever ran before it.
        if (stage != nullptr) stage->context->Enable();
        return stage;
    }

    // Small quads scattered over the window, the same for both sides.
    const std::vector<Vec4>& RectPlaces()
    {
        // Built once from a fixed seed, so all rectangle benchmarks draw the identical list and
        // differ only in how they draw it.
        static const std::vector<Vec4> places = []() {
            std::vector<Vec4> out;
            out.reserve(RectsPerFrame);
            uint32_t seed = 12345;
            // A linear congruential generator whose uint32_t arithmetic wraps modulo 2^32 by
            // definition. The low bits of such a generator repeat with short periods, so the shift
            // drops the lowest eight before the caller takes a remainder.
            auto next = [&seed]() { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
            for (int i = 0; i < RectsPerFrame; ++i)
            {
                // The remainder keeps each quad wholly inside the window, so none is clipped: x is
                // at most 1263 and its right edge at most 1279, while y is at most 703 and its
                // bottom edge at most 719.
                const float x = float(next() % (Width - RectSide));
                const float y = float(next() % (Height - RectSide));
                out.emplace_back(x, y, float(RectSide), float(RectSide));
            }
            return out;
        }();
        return places;
    }

    // --- the raw side: one program, one VAO/VBO, one draw per quad ---------

    const char* const PlainVertex = R"(#version 400
uniform mat4 projectionmatrix;
uniform mat4 drawmatrix;
uniform vec2 position[4];
in float corner;
void main()
{
	gl_Position = projectionmatrix * (drawmatrix * vec4(position[int(corner + 0.5)], 0.0, 1.0));
}
)";

    // One flat colour with no texture read, so the raw side's fragment cost is close to the bare
    // minimum.
    const char* const PlainFragment = R"(#version 400
uniform vec4 drawcolor;
out vec4 fragData0;
void main()
{
	fragData0 = drawcolor;
}
)";

    // Returns a shader name the caller must delete, or 0 on failure. Zero works as the failure
    // value because GL never gives it to a real shader.
    GLuint CompileStage(GLenum kind, const char* source)
    {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (ok == GL_TRUE) return shader;
        glDeleteShader(shader);
        return 0;
    }

    // Owns the GL names of the raw quad path. Zero means not created yet, which lets the
    // destructor run after a Make that stopped halfway. Both Make and the destructor call GL, so
    // the context has to be current at construction's end and at scope exit.
    struct PlainQuads
    {
        GLuint program = 0;
        GLuint vao = 0;
        GLuint vbo = 0;
        GLint drawmatrix = -1;
        GLint position = -1;

        bool Make()
        {
            const GLuint vs = CompileStage(GL_VERTEX_SHADER, PlainVertex);
            const GLuint fs = CompileStage(GL_FRAGMENT_SHADER, PlainFragment);
            if (vs == 0 || fs == 0) return false;
            program = glCreateProgram();
            glAttachShader(program, vs);
            glAttachShader(program, fs);
            // An attribute binding takes effect only at link time, so this has to come before
            // glLinkProgram. It pins corner to slot 0, the slot the vertex array sets up below.
            glBindAttribLocation(program, 0, "corner");
            glLinkProgram(program);
            // A shader attached to a program is only marked for deletion here and goes away with
            // the program, so nothing else has to remember these two names.
            glDeleteShader(vs);
            glDeleteShader(fs);
            GLint ok = 0;
            glGetProgramiv(program, GL_LINK_STATUS, &ok);
            if (ok != GL_TRUE) return false;
            // Uniform locations exist only after a successful link. They are looked up once here
            // so that the draw loop does no name lookups.
            drawmatrix = glGetUniformLocation(program, "drawmatrix");
            position = glGetUniformLocation(program, "position");
            // Each vertex carries just its index into the position uniform array. It arrives as a
            // float, so the shader adds 0.5 before truncating: corner 2 becomes int(2.5) = 2.
            const float corners[4] = {0, 1, 2, 3};
            glGenVertexArrays(1, &vao);
            glGenBuffers(1, &vbo);
            // The vertex array that was bound on entry is put back at the end, so building the raw
            // path does not disturb the engine's binding.
            GLint previous = 0;
            glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous);
            glBindVertexArray(vao);
            glBindBuffer(GL_ARRAY_BUFFER, vbo);
            glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
            // This call records the buffer currently bound to GL_ARRAY_BUFFER in the vertex array,
            // so the buffer must be bound first and may be unbound afterwards.
            glVertexAttribPointer(0, 1, GL_FLOAT, GL_FALSE, 0, nullptr);
            glEnableVertexAttribArray(0);
            glBindVertexArray(GLuint(previous));
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            return true;
        }

        ~PlainQuads()
        {
            if (vbo != 0) glDeleteBuffers(1, &vbo);
            if (vao != 0) glDeleteVertexArrays(1, &vao);
            if (program != 0) glDeleteProgram(program);
        }
    };

    // The engine's 2D projection for a window: y down, origin top-left.
    void Ortho(float* m, float w, float h)
    {
        // Column-major order, as glUniformMatrix4fv expects without transposing, so m[12] and
        // m[13] hold the translation. For 1280 by 720, x = 0 maps to -1 and x = 1280 to 2 - 1 = 1,
        // while y = 0 maps to 1 and y = 720 to -2 + 1 = -1.
        for (int i = 0; i < 16; ++i) m[i] = 0;
        m[0] = 2.0f / w;
        m[5] = -2.0f / h;
        m[10] = -1.0f;
        m[12] = -1.0f;
        m[13] = 1.0f;
        m[15] = 1.0f;
    }

    // Measures one Context::DrawRect call per quad. Fetching the stage comes first because it
    // enables the context, and the places and colour are prepared before the loop so that they
    // stay out of the timing.
    void BM_DrawRect10k(benchmark::State& state)
    {
        BenchStage* stage = GetStage();
        // SkipWithError marks the run as failed, and returning here keeps the timed loop from
        // starting without a stage.
        if (stage == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        const std::vector<Vec4>& places = RectPlaces();
        Context* context = stage->context;
        stage->driver->SetColor(0.2f, 0.6f, 1.0f, 1.0f, 0);
        for (auto _ : state)
        {
            for (const Vec4& r : places) context->DrawRect(r.x, r.y, r.z, r.w);
            glFinish();
        }
        // kIsRate divides the total by the elapsed time: 100 iterations in 2 seconds give
        // 1,000,000 / 2 = 500,000 rects/s.
        state.counters["rects/s"] = benchmark::Counter(double(state.iterations()) * RectsPerFrame, benchmark::Counter::kIsRate);
    }
    // Wall time is needed because a thread waiting in glFinish may use little CPU time.
    // UseRealTime also appends /real_time to the reported name, which the target at the end of the
    // file relies on.
    BENCHMARK(BM_DrawRect10k)->Unit(benchmark::kMillisecond)->UseRealTime();

    // The driver's batch call: one shader and surface bind for all the quads.
    void BM_DrawRect10k_Batch(benchmark::State& state)
    {
        BenchStage* stage = GetStage();
        if (stage == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        const std::vector<Vec4>& places = RectPlaces();
        stage->driver->SetColor(0.2f, 0.6f, 1.0f, 1.0f, 0);
        for (auto _ : state)
        {
            // The whole list goes over in a single call, straight from the vector's contiguous
            // storage, so the loop over quads is the driver's.
            stage->driver->DrawRects(places.data(), nullptr, int(places.size()));
            glFinish();
        }
        state.counters["rects/s"] = benchmark::Counter(double(state.iterations()) * RectsPerFrame, benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_DrawRect10k_Batch)->Unit(benchmark::kMillisecond)->UseRealTime();

    // Sends one matrix, four corners and one draw call per quad, with the same places and colour
    // as the engine variants. Whatever is constant across quads is set once before the loop.
    void BM_DrawRect10k_Plain(benchmark::State& state)
    {
        BenchStage* stage = GetStage();
        if (stage == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        PlainQuads quads;
        if (!quads.Make()) return state.SkipWithError("the plain quad program did not build");
        const std::vector<Vec4>& places = RectPlaces();
        float projection[16];
        Ortho(projection, float(Width), float(Height));
        GLint previousvao = 0;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousvao);
        // glUniform calls write to the program in use, so it has to be made current before the
        // projection and colour are set.
        glUseProgram(quads.program);
        glUniformMatrix4fv(glGetUniformLocation(quads.program, "projectionmatrix"), 1, GL_FALSE, projection);
        glUniform4f(glGetUniformLocation(quads.program, "drawcolor"), 0.2f, 0.6f, 1.0f, 1.0f);
        glBindVertexArray(quads.vao);
        glDisable(GL_BLEND);
        for (auto _ : state)
        {
            for (const Vec4& r : places)
            {
                // Column-major, so the last four values are the translation that moves the quad to
                // its place. A quad at (100, 50) with side 16 has its third corner at (16, 16),
                // which lands on pixel position (116, 66).
                float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, r.x, r.y, 0, 1};
                // z and w hold width and height. The corners go around the outline, because a
                // triangle fan builds 0-1-2 and 0-2-3 from them; a zigzag order would not fill the
                // rectangle.
                const float corners[8] = {0, 0, r.z, 0, r.z, r.w, 0, r.w};
                glUniformMatrix4fv(quads.drawmatrix, 1, GL_FALSE, matrix);
                glUniform2fv(quads.position, 4, corners);
                glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
            }
            glFinish();
        }
        // Hands the vertex array binding back for the engine benchmarks that follow and leaves no
        // program current before quads is destroyed at scope exit.
        glBindVertexArray(GLuint(previousvao));
        glUseProgram(0);
        state.counters["rects/s"] = benchmark::Counter(double(state.iterations()) * RectsPerFrame, benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_DrawRect10k_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();

    // DrawRect with the primitive shader already current: the driver then
    // neither binds and unbinds the program nor re-sends the shared uniforms
    // for each quad, which is most of what separates DrawRect from the plain loop.
    void BM_DrawRect10k_ShaderHeld(benchmark::State& state)
    {
        BenchStage* stage = GetStage();
        if (stage == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        Shader* shader = stage->driver->GetBuiltinShader(GraphicsDriver::PrimitiveShader);
        if (shader == nullptr) return state.SkipWithError("no primitive shader");
        const std::vector<Vec4>& places = RectPlaces();
        Context* context = stage->context;
        stage->driver->SetColor(0.2f, 0.6f, 1.0f, 1.0f, 0);
        // Set before the loop so that the shader stays current across all iterations.
        stage->driver->SetShader(shader);
        for (auto _ : state)
        {
            for (const Vec4& r : places) context->DrawRect(r.x, r.y, r.z, r.w);
            glFinish();
        }
        // The driver is shared through the static stage, so a shader left set here would carry
        // over into later benchmarks.
        stage->driver->SetShader(nullptr);
        state.counters["rects/s"] = benchmark::Counter(double(state.iterations()) * RectsPerFrame, benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_DrawRect10k_ShaderHeld)->Unit(benchmark::kMillisecond)->UseRealTime();

    // --- texture upload ----------------------------------------------------

    std::vector<unsigned char> TexturePixels()
    {
        std::vector<unsigned char> pixels(size_t(TextureSide) * TextureSide * 4);
        // The cast keeps the value modulo 256. A row is 8192 bytes, and 8192 * 7 is a multiple of
        // 256, so i * 7 alone would make all rows identical. The shifted term adds 2 per row: byte
        // 0 is 0 and byte 8192 is 2. Misplaced rows therefore show up in a comparison, although
        // the pattern repeats after 128 rows.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (unsigned char)(i * 7 + (i >> 12));
        return pixels;
    }

    // Written on first use and shared by both load benchmarks, so they read the very same file.
    // The process id in the directory name keeps simultaneous runs apart.
    const std::string& TextureFile()
    {
        static const std::string path = []() {
            const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("orvane_bench_graphics_" + std::to_string(getpid()));
            std::filesystem::create_directories(dir);
            const std::string file = (dir / "upload.tex").string();
            TexWriter::Write(file, TexWriter::Make(Texture::RGBA8, TextureSide, TextureSide, 1));
            // atexit takes a plain function pointer, so the lambda cannot capture dir and has to
            // rebuild the same path; the two expressions must stay in step. The error_code
            // overload is used because an exception leaving an exit handler would terminate the
            // process.
            std::atexit([]() {
                std::error_code ignored;
                std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("orvane_bench_graphics_" + std::to_string(getpid())), ignored);
            });
            return file;
        }();
        return path;
    }

    void SetBytes(benchmark::State& state)
    {
        // The product is 64-bit from the first factor on. In 32 bits it would already overflow at
        // 128 iterations, since 128 * 16,777,216 = 2^31.
        state.SetBytesProcessed(int64_t(state.iterations()) * TextureSide * TextureSide * 4);
    }

    // Reads the .tex from disk (page cache) and makes a new texture of it; the
    // asset cache is bypassed so that every iteration reads and uploads.
    void BM_TextureLoad2048(benchmark::State& state)
    {
        if (GetStage() == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        const std::string& path = TextureFile();
        for (auto _ : state)
        {
            Texture* texture = Texture::Load(path, Asset::Unmanaged | Asset::LoadQuiet);
            if (texture == nullptr) return state.SkipWithError("the .tex did not load");
            // Guards against timing some other image as if it were the expected one. The texture
            // is released before returning because the loop's own Release is not reached.
            if (texture->GetWidth() != TextureSide || texture->GetFormat() != Texture::RGBA8)
            {
                texture->Release();
                return state.SkipWithError("the .tex loaded as something else");
            }
            glFinish();
            benchmark::DoNotOptimize(texture);
            // Releasing is part of the timed work, matching the glDeleteTextures inside the plain
            // loop.
            texture->Release();
        }
        SetBytes(state);
    }
    BENCHMARK(BM_TextureLoad2048)->Unit(benchmark::kMillisecond)->UseRealTime();

    // The same: read the file's pixels, make a texture name, upload.
    void BM_TextureLoad2048_Plain(benchmark::State& state)
    {
        if (GetStage() == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        const std::string& path = TextureFile();
        std::vector<unsigned char> pixels(size_t(TextureSide) * TextureSide * 4);
        // Offset of the first pixel byte: 4 + 48 + 12 = 64. It must follow the layout TexWriter
        // writes. An offset too large makes the read come up short, but one too small still fills
        // the buffer and goes unnoticed, because only the byte count is checked.
        const long header = 4 + 12 * 4 + 3 * 4;
        for (auto _ : state)
        {
            FILE* file = std::fopen(path.c_str(), "rb");
            if (file == nullptr) return state.SkipWithError("the .tex did not open");
            std::fseek(file, header, SEEK_SET);
            const size_t got = std::fread(pixels.data(), 1, pixels.size(), file);
            // Closed before the count is checked, so the short-read return leaves no open file.
            std::fclose(file);
            if (got != pixels.size()) return state.SkipWithError("the .tex is short");
            GLuint name = 0;
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            // Rows are taken as tightly packed. At 8192 bytes a row the default alignment of 4
            // would read the same data, so this matters only if the size or format changes.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, TextureSide, TextureSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            glFinish();
            glBindTexture(GL_TEXTURE_2D, 0);
            glDeleteTextures(1, &name);
        }
        SetBytes(state);
    }
    BENCHMARK(BM_TextureLoad2048_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();

    // Pixels already in memory, into an existing texture.
    void BM_TextureSetPixels2048(benchmark::State& state)
    {
        if (GetStage() == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        const std::vector<unsigned char> pixels = TexturePixels();
        // Created outside the loop, so the timing covers the pixel transfer and not the making of
        // the texture object.
        Texture* texture = Texture::Create(TextureSide, TextureSide, Texture::RGBA8);
        if (texture == nullptr) return state.SkipWithError("no texture");
        for (auto _ : state)
        {
            texture->SetPixels(pixels.data());
            glFinish();
        }
        // Read back once, so that a path which skipped the upload cannot pass.
        std::vector<unsigned char> back(pixels.size());
        // Happens after the loop and so adds nothing to the measured time. It shows the texture's
        // content after the last iteration.
        texture->GetPixels(back.data());
        texture->Release();
        if (back != pixels) state.SkipWithError("the uploaded pixels did not arrive");
        SetBytes(state);
    }
    BENCHMARK(BM_TextureSetPixels2048)->Unit(benchmark::kMillisecond)->UseRealTime();

    void BM_TextureSetPixels2048_Plain(benchmark::State& state)
    {
        if (GetStage() == nullptr) return state.SkipWithError("no display: run under xvfb-run");
        const std::vector<unsigned char> pixels = TexturePixels();
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // A null pointer allocates storage without filling it, so the first timed upload already
        // meets a texture of the right size and format, as on the engine side.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, TextureSide, TextureSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (auto _ : state)
        {
            // Respecifies the full image under the same name, with the same size and format each
            // time.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, TextureSide, TextureSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            glFinish();
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &name);
        SetBytes(state);
    }
    BENCHMARK(BM_TextureSetPixels2048_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// These strings must equal the reported benchmark names, including the /real_time suffix, so
// renaming either benchmark or dropping its UseRealTime means changing them here too.
ORVANE_BENCH_TARGET("BM_DrawRect10k/real_time", "BM_DrawRect10k_Plain/real_time", Orvane::Bench::Target::AtMost, 1.5);
