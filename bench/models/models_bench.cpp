// Model files and skinned animation beside plain code doing the same work, so
// each pair reads as a ratio:
// - BM_LoadModel / BM_ReadModelBytes: a 50 MB model file read into a model
//   (chunk tree, checks, arrays) against reading the same bytes through a
//   Stream (target: at most 2x);
// - BM_AnimateSkinned / BM_AnimateSkinned_Plain: 100 skinned models of 60
//   bones posed and their skin palettes filled each frame, against a plain
//   loop of the same matrix products (target: at most 1.5x per bone).
// Both run on the memory driver of the tests: no GPU is involved.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/support/benchtarget.h"
#include "core/bank.h"
#include "core/bankstream.h"
#include "entities/model.h"
#include "graphics/surface.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "scene/world.h"
#include "tests/graphics/testsurface.h"
#include "tools/modelwriter.h"

using namespace Orvane;
namespace MW = Orvane::ModelWriter;

namespace
{
    // The function-local static installs the driver once, on the first call. Every call also
    // clears the current world, so the models here load with none set.
    SurfaceTestDriver* Driver()
    {
        static SurfaceTestDriver* driver = SurfaceTestDriver::Install();
        World::SetCurrent(nullptr);
        return driver;
    }

    // Copies the bytes into a new bank that the caller must release. The size goes through int, so
    // the data has to stay below 2 GB.
    Bank* ToBank(const std::vector<unsigned char>& bytes)
    {
        Bank* bank = Bank::Create(int(bytes.size()));
        std::memcpy(bank->GetBuffer(), bytes.data(), bytes.size());
        return bank;
    }

    // A grid mesh of about `megabytes` of vertex and index data.
    const std::vector<unsigned char>& BigFile()
    {
        // Built on first use and kept, so both benchmarks of the pair read identical bytes and
        // neither times the construction. The size follows from side: 810,000 vertices of 32 bytes
        // are 25.9 MB, and 899 * 899 cells of 24 bytes are 19.4 MB, about 45 MB together.
        static const std::vector<unsigned char> bytes = [] {
            // Per vertex 12 + 12 + 8 bytes; per cell 6 indices of 4 bytes.
            const int side = 900;
            // model and surface are references into this tree, so filling them fills what Bytes
            // writes out at the end.
            MW::Chunk root = MW::Root(2);
            MW::Chunk& model = MW::AddModel(root);
            MW::Chunk& surface = model.Add(MW::SurfaceChunk);
            std::vector<float> positions, normals, texcoords;
            for (int z = 0; z < side; ++z)
                for (int x = 0; x < side; ++x)
                {
                    positions.insert(positions.end(), {float(x), std::sin(float(x + z) * 0.1f), float(z)});
                    normals.insert(normals.end(), {0.0f, 1.0f, 0.0f});
                    texcoords.insert(texcoords.end(), {float(x) / side, float(z) / side});
                }
            std::vector<int> indices;
            // Cells start at every vertex except those in the last row and column, which have no
            // neighbour beyond them.
            for (int z = 0; z + 1 < side; ++z)
                for (int x = 0; x + 1 < side; ++x)
                {
                    // The first cell has corners 0, 1, 900 and 901 and yields the triangles (0,
                    // 900, 1) and (1, 900, 901). The last cell's d is 809,999, exactly the last
                    // vertex.
                    const int a = z * side + x, b = a + 1, c = a + side, d = c + 1;
                    indices.insert(indices.end(), {a, c, b, b, c, d});
                }
            MW::AddFloats(surface, MW::PositionKind, 3, positions);
            MW::AddFloats(surface, MW::NormalKind, 3, normals);
            MW::AddFloats(surface, MW::TexCoordsKind, 2, texcoords);
            MW::AddIndices(surface, indices);
            return MW::Bytes(root);
        }();
        return bytes;
    }

    void BM_LoadModel(benchmark::State& state)
    {
        Driver();
        Bank* bank = ToBank(BigFile());
        for (auto _ : state)
        {
            // The bank is reused, but each pass takes a new stream so that reading starts at the
            // first byte again.
            BankStream* stream = BankStream::Create(bank, false);
            Model* model = Model::Load(stream, 0);
            if (model == nullptr) state.SkipWithError("the model did not load");
            benchmark::DoNotOptimize(model);
            // SkipWithError does not leave the loop body, so a failed load still gets here and
            // needs the null test. The release is inside the timed region, as the release of the
            // copied bank is in BM_ReadModelBytes.
            if (model != nullptr) model->Release();
            stream->Release();
        }
        // Needs the bank's size, so it comes before the release.
        state.SetBytesProcessed(int64_t(state.iterations()) * bank->GetSize());
        bank->Release();
    }
    BENCHMARK(BM_LoadModel)->Unit(benchmark::kMillisecond);

    // The lower bound for loading: one allocation of the file's size and a single read of all its
    // bytes, with no parsing.
    void BM_ReadModelBytes(benchmark::State& state)
    {
        Bank* bank = ToBank(BigFile());
        std::vector<unsigned char> into(size_t(bank->GetSize()));
        for (auto _ : state)
        {
            BankStream* stream = BankStream::Create(bank, false);
            // Into fresh banks, as the reader does.
            Bank* copy = Bank::Create(bank->GetSize());
            stream->Read(copy->GetBuffer(), bank->GetSize());
            benchmark::DoNotOptimize(copy->GetBuffer());
            copy->Release();
            stream->Release();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * bank->GetSize());
        bank->Release();
    }
    BENCHMARK(BM_ReadModelBytes)->Unit(benchmark::kMillisecond);

    // One timed iteration handles 100 * 60 = 6,000 bones, the number the per-bone counters divide
    // by.
    constexpr int Models = 100;
    constexpr int Bones = 60;
    constexpr int Frames = 30;

    // A chain of 60 bones, each turning a little about Z over 30 frames.
    const std::vector<unsigned char>& SkeletonFile()
    {
        static const std::vector<unsigned char> bytes = [] {
            MW::Chunk root = MW::Root(2);
            MW::Chunk& model = MW::AddModel(root);
            MW::Chunk& surface = model.Add(MW::SurfaceChunk);
            std::vector<float> positions;
            std::vector<unsigned char> ids, weights;
            // Each bone gets one small triangle at its own height b, bound to that bone alone with
            // the full weight of 255. The index is stored in a byte, so Bones may not exceed 256.
            for (int b = 0; b < Bones; ++b)
                for (int k = 0; k < 3; ++k)
                {
                    positions.insert(positions.end(), {float(k) * 0.1f, float(b), 0.0f});
                    ids.insert(ids.end(), {(unsigned char)b, 0, 0, 0});
                    weights.insert(weights.end(), {255, 0, 0, 0});
                }
            std::vector<int> indices;
            for (int b = 0; b < Bones; ++b) indices.insert(indices.end(), {b * 3, b * 3 + 1, b * 3 + 2});
            MW::AddFloats(surface, MW::PositionKind, 3, positions);
            MW::AddBytes(surface, MW::BoneIndicesKind, ids);
            MW::AddBytes(surface, MW::BoneWeightsKind, weights);
            MW::AddIndices(surface, indices);
            // parent moves to the bone just added, so each bone is nested inside the previous one
            // and the file describes a single chain.
            MW::Chunk* parent = &model;
            for (int b = 0; b < Bones; ++b)
            {
                // Every bone after the first sits 1 above its parent, so bone b rests at height b,
                // level with its triangle.
                MW::Chunk& bone = MW::AddBone(*parent, b, MW::Matrix::Translation(0, b == 0 ? 0.0f : 1.0f, 0));
                std::vector<MW::Key> keys(Frames);
                for (int f = 0; f < Frames; ++f)
                {
                    // A quaternion holds the half angle: at frame 10 half is 0.1, so z = 0.0998
                    // and w = 0.995, a turn of 0.2 radians about Z.
                    const float half = float(f) * 0.01f;
                    // Repeats the bone's offset from its parent, so the animation turns the bones
                    // without moving them along the chain.
                    keys[size_t(f)].position[1] = b == 0 ? 0.0f : 1.0f;
                    keys[size_t(f)].rotation[2] = std::sin(half);
                    keys[size_t(f)].rotation[3] = std::cos(half);
                }
                MW::AddAnimation(bone, keys, "bend");
                parent = &bone;
            }
            return MW::Bytes(root);
        }();
        return bytes;
    }

    void BM_AnimateSkinned(benchmark::State& state)
    {
        Driver();
        Bank* bank = ToBank(SkeletonFile());
        std::vector<Model*> models;
        // Each model is loaded from a stream of its own over the shared bank, so the bank is kept
        // until the end.
        for (int m = 0; m < Models; ++m)
        {
            BankStream* stream = BankStream::Create(bank, false);
            models.push_back(Model::Load(stream, 0));
            stream->Release();
        }
        double frame = 0.0;
        for (auto _ : state)
        {
            // The fractional step makes most frames fall between two keys, so interpolation is
            // part of the work.
            frame += 0.37;
            for (Model* model : models)
            {
                model->SetAnimationFrame(frame, 1.0f, 0);
                // Comes after SetAnimationFrame, so the palette is filled for the frame just set.
                model->GetSurface(0)->UpdateSkinning(model, false, false);
            }
        }
        // The inverted rate gives the time per bone, the same measure that BM_AnimateSkinned_Plain
        // reports.
        state.counters["bone"] = benchmark::Counter(double(state.iterations()) * Models * Bones,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        for (Model* model : models) model->Release();
        bank->Release();
    }
    BENCHMARK(BM_AnimateSkinned)->Unit(benchmark::kMicrosecond);

    // The same products on plain arrays: per bone the key interpolation, its
    // local matrix, the parent product and the two palette products. Each
    // model reads keys and bind matrices of its own, as each loaded model
    // does: one shared set would stay in the first-level cache.
    void BM_AnimateSkinned_Plain(benchmark::State& state)
    {
        // The keys of one bone, seven floats each: position x, y, z, then rotation x, y, z, w.
        // Thirty frames make 210 floats.
        struct Track
        {
            std::vector<float> keys;
        };
        // The braces keep this a variable definition; written as size_t(Models) and size_t(Bones),
        // the line could be parsed as a function declaration.
        std::vector<std::vector<Track>> tracks(size_t{Models}, std::vector<Track>(size_t{Bones}));
        for (std::vector<Track>& model : tracks)
            for (int b = 0; b < Bones; ++b)
                for (int f = 0; f < Frames; ++f)
                    model[size_t(b)].keys.insert(model[size_t(b)].keys.end(),
                                                 {0.0f, b == 0 ? 0.0f : 1.0f, 0.0f, 0.0f, 0.0f, std::sin(f * 0.01f),
                                                  std::cos(f * 0.01f)});
        // Both arrays are flat, with bone b of model m at m * Bones + b.
        std::vector<Mat4> globals(size_t(Models) * Bones), binds(size_t(Models) * Bones);
        // These are inverse bind matrices: bone b rests at height b, so moving by -b takes a
        // vertex into the bone's own space.
        for (int m = 0; m < Models; ++m)
            for (int b = 0; b < Bones; ++b) binds[size_t(m) * Bones + size_t(b)].MakeTranslation(0.0f, -float(b), 0.0f);
        std::vector<float> palette(size_t(Models) * Bones * 16);
        double frame = 0.0;
        for (auto _ : state)
        {
            frame += 0.37;
            for (int m = 0; m < Models; ++m)
            {
                const Mat4 root;
                const Mat4 inverse = root.Inverse();
                for (int b = 0; b < Bones; ++b)
                {
                    const std::vector<float>& k = tracks[size_t(m)][size_t(b)].keys;
                    // Wraps the running frame into 0 up to but not including 30, so f0 is a valid
                    // key index.
                    const double t = std::fmod(frame, double(Frames));
                    // After the last key the animation blends back to the first: frame 29.6 gives
                    // f0 = 29, f1 = 0 and w = 0.6.
                    const int f0 = int(t), f1 = f0 + 1 < Frames ? f0 + 1 : 0;
                    const float w = float(t - f0);
                    // The rotation begins three floats into a key: for f0 = 2 it is read from 17
                    // to 20.
                    const Quat q0(k[size_t(f0) * 7 + 3], k[size_t(f0) * 7 + 4], k[size_t(f0) * 7 + 5], k[size_t(f0) * 7 + 6]);
                    const Quat q1(k[size_t(f1) * 7 + 3], k[size_t(f1) * 7 + 4], k[size_t(f1) * 7 + 5], k[size_t(f1) * 7 + 6]);
                    const Vec3 p(k[size_t(f0) * 7] * (1 - w) + k[size_t(f1) * 7] * w,
                                 k[size_t(f0) * 7 + 1] * (1 - w) + k[size_t(f1) * 7 + 1] * w,
                                 k[size_t(f0) * 7 + 2] * (1 - w) + k[size_t(f1) * 7 + 2] * w);
                    Mat4& g = globals[size_t(m) * Bones + size_t(b)];
                    g.SetTransform(p, q0.Slerp(q1, w), Vec3(1.0f, 1.0f, 1.0f));
                    // Bones are handled from the root down, so the parent's matrix for this frame
                    // is already finished.
                    const Mat4& parent = b == 0 ? root : globals[size_t(m) * Bones + size_t(b) - 1];
                    // g goes in as the local matrix and comes out as the global one, so the
                    // product relies on its output being allowed to overlap an input.
                    Mat4::MultiplyAffine(parent, g, g);
                    Mat4 relative, entry;
                    Mat4::MultiplyAffine(inverse, g, relative);
                    // The bind matrix acts first, then the pose. With no rotation a vertex at
                    // height 5 on bone 5 goes to 0 and back to 5, so the rest pose leaves the mesh
                    // unchanged.
                    Mat4::MultiplyAffine(relative, binds[size_t(m) * Bones + size_t(b)], entry);
                    float* out = &palette[(size_t(m) * Bones + size_t(b)) * 16];
                    for (int row = 0; row < 4; ++row)
                    {
                        out[row * 4] = entry.m[row].x;
                        out[row * 4 + 1] = entry.m[row].y;
                        out[row * 4 + 2] = entry.m[row].z;
                        // The matrix is affine, so the fourth column is written as the constants
                        // 0, 0, 0, 1 rather than copied.
                        out[row * 4 + 3] = row == 3 ? 1.0f : 0.0f;
                    }
                }
            }
            // Makes the palette's address visible to the optimizer, so the stores into it count as
            // used.
            benchmark::DoNotOptimize(palette.data());
        }
        state.counters["bone"] = benchmark::Counter(double(state.iterations()) * Models * Bones,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    BENCHMARK(BM_AnimateSkinned_Plain)->Unit(benchmark::kMicrosecond);
}

ORVANE_BENCH_TARGET("BM_AnimateSkinned", "BM_AnimateSkinned_Plain", Orvane::Bench::Target::AtMost, 1.5);
