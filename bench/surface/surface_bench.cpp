// Mesh algorithms of Surface beside plain float-array code doing the same
// work, so each pair reads as a ratio (BM_NormalsAndTangents /
// BM_NormalsAndTangents_Plain). The surface runs on the memory driver of the
// tests: no GPU is involved, only the banks the arrays keep.
#include <benchmark/benchmark.h>

#include "bench/support/benchtarget.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "graphics/surface.h"
#include "tests/graphics/testsurface.h"

using namespace Orvane;

namespace
{
    // The memory driver for the whole run.
    SurfaceTestDriver* Driver()
    {
        static SurfaceTestDriver* driver = SurfaceTestDriver::Install();
        return driver;
    }

    // A grid of segments x segments cells (two triangles each) with shared
    // vertices and texture coordinates.
    Surface* Grid(int segments)
    {
        Driver();
        Surface* surface = Surface::Plane(segments, segments);
        // Some relief, so the normals are not all equal.
        const int count = surface->CountVertices();
        for (int i = 0; i < count; ++i)
        {
            const Vec3 p = surface->GetVertexPosition(i);
            surface->SetVertexPosition(i, p.x, 0.1f * std::sin(p.x * 40.0f) * std::cos(p.z * 30.0f), p.z);
        }
        return surface;
    }

    // The segments of a grid with about `triangles` triangles.
    int SegmentsFor(int64_t triangles) { return int(std::lround(std::sqrt(double(triangles) / 2.0))); }

    // The same mesh as plain arrays.
    struct PlainMesh
    {
        std::vector<float> positions, texcoords, normals, tangents, binormals;
        std::vector<uint32_t> indices;
    };

    PlainMesh Flatten(Surface* surface)
    {
        PlainMesh mesh;
        const int count = surface->CountVertices();
        for (int i = 0; i < count; ++i)
        {
            const Vec3 p = surface->GetVertexPosition(i);
            const Vec2 uv = surface->GetVertexTexCoords(i);
            mesh.positions.insert(mesh.positions.end(), {p.x, p.y, p.z});
            mesh.texcoords.insert(mesh.texcoords.end(), {uv.x, uv.y});
        }
        for (int m = 0; m < surface->CountIndices(); ++m) mesh.indices.push_back(uint32_t(surface->GetIndiceVertex(m)));
        mesh.normals.assign(mesh.positions.size(), 0.0f);
        mesh.tangents.assign(mesh.positions.size(), 0.0f);
        mesh.binormals.assign(mesh.positions.size(), 0.0f);
        return mesh;
    }

    void Normalize(float* v)
    {
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (length == 0.0f) return;
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }

    // Smooth normals by shared index, then the first usable triangle's
    // tangent frame per vertex: the engine's rules on bare arrays.
    void PlainNormalsAndTangents(PlainMesh& mesh)
    {
        const float* p = mesh.positions.data();
        const float* uv = mesh.texcoords.data();
        std::fill(mesh.normals.begin(), mesh.normals.end(), 0.0f);
        const size_t triangles = mesh.indices.size() / 3;
        for (size_t t = 0; t < triangles; ++t)
        {
            const uint32_t* c = &mesh.indices[t * 3];
            const float* a = p + c[0] * 3;
            const float* b = p + c[1] * 3;
            const float* d = p + c[2] * 3;
            const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float e2[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
            float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            Normalize(n);
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 3; ++j) mesh.normals[c[k] * 3 + uint32_t(j)] += n[j];
        }
        for (size_t i = 0; i < mesh.normals.size(); i += 3) Normalize(&mesh.normals[i]);

        std::vector<unsigned char> done(mesh.positions.size() / 3, 0);
        for (size_t t = 0; t < triangles; ++t)
        {
            const uint32_t* c = &mesh.indices[t * 3];
            if (done[c[0]] && done[c[1]] && done[c[2]]) continue;
            const float* a = p + c[0] * 3;
            const float* b = p + c[1] * 3;
            const float* d = p + c[2] * 3;
            const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float e2[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
            const float s1 = uv[c[1] * 2] - uv[c[0] * 2], s2 = uv[c[2] * 2] - uv[c[0] * 2];
            const float t1 = uv[c[1] * 2 + 1] - uv[c[0] * 2 + 1], t2 = uv[c[2] * 2 + 1] - uv[c[0] * 2 + 1];
            const float sigma = (s1 * t2 - s2 * t1) < 0.0f ? -1.0f : 1.0f;
            float tangent[3], binormal[3];
            for (int j = 0; j < 3; ++j)
            {
                tangent[j] = (t2 * e1[j] - t1 * e2[j]) * sigma;
                binormal[j] = (s1 * e2[j] - s2 * e1[j]) * sigma;
            }
            Normalize(tangent);
            Normalize(binormal);
            for (int k = 0; k < 3; ++k)
            {
                if (done[c[k]]) continue;
                done[c[k]] = 1;
                std::memcpy(&mesh.tangents[c[k] * 3], tangent, 12);
                std::memcpy(&mesh.binormals[c[k] * 3], binormal, 12);
            }
        }
    }

    constexpr int64_t MillionTriangles = 1000000;
}

static void BM_NormalsAndTangents(benchmark::State& state)
{
    Surface* surface = Grid(SegmentsFor(MillionTriangles));
    for (auto _ : state)
    {
        surface->UpdateNormals();
        benchmark::DoNotOptimize(surface->normals);
    }
    state.counters["triangles"] = surface->CountTriangles();
    surface->Release();
}
BENCHMARK(BM_NormalsAndTangents)->Unit(benchmark::kMillisecond);

static void BM_NormalsAndTangents_Plain(benchmark::State& state)
{
    Surface* surface = Grid(SegmentsFor(MillionTriangles));
    PlainMesh mesh = Flatten(surface);
    state.counters["triangles"] = surface->CountTriangles();
    surface->Release();
    for (auto _ : state)
    {
        PlainNormalsAndTangents(mesh);
        benchmark::DoNotOptimize(mesh.normals.data());
        benchmark::DoNotOptimize(mesh.tangents.data());
    }
}
BENCHMARK(BM_NormalsAndTangents_Plain)->Unit(benchmark::kMillisecond);

namespace
{
    // A grid split so that every corner is its own vertex: about `vertices`
    // vertices of which each real corner has up to six copies to weld.
    Surface* SplitGrid(int64_t vertices)
    {
        Surface* surface = Grid(int(std::lround(std::sqrt(double(vertices) / 6.0))));
        surface->Unweld();
        return surface;
    }

    // The plain weld: a hash of the exact bytes of each vertex.
    struct Key
    {
        float values[8];
        bool operator==(const Key& other) const { return std::memcmp(values, other.values, sizeof(values)) == 0; }
    };

    struct KeyHash
    {
        size_t operator()(const Key& key) const
        {
            uint64_t h = 1469598103934665603ull;
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(key.values);
            for (size_t i = 0; i < sizeof(key.values); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
            return size_t(h);
        }
    };

    size_t PlainWeld(const PlainMesh& mesh, std::vector<uint32_t>& remap)
    {
        std::unordered_map<Key, uint32_t, KeyHash> seen;
        seen.reserve(mesh.indices.size());
        remap.resize(mesh.indices.size());
        for (size_t m = 0; m < mesh.indices.size(); ++m)
        {
            const uint32_t v = mesh.indices[m];
            Key key{};
            std::memcpy(key.values, &mesh.positions[v * 3], 12);
            std::memcpy(key.values + 3, &mesh.normals[v * 3], 12);
            std::memcpy(key.values + 6, &mesh.texcoords[v * 2], 8);
            remap[m] = seen.emplace(key, uint32_t(seen.size())).first->second;
        }
        return seen.size();
    }
}

// Optimize on a fresh copy of the source each iteration; making and
// releasing the copies stays out of the timing. Releases the source.
static void OptimizeCopies(benchmark::State& state, Surface* source, float tolerance)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        Surface* surface = source->Copy();
        state.ResumeTiming();
        surface->Optimize(tolerance);
        benchmark::DoNotOptimize(surface->CountVertices());
        state.PauseTiming();
        surface->Release();
        state.ResumeTiming();
    }
    state.SetComplexityN(source->CountVertices());
    source->Release();
}

static void BM_Optimize(benchmark::State& state)
{
    Surface* source = SplitGrid(state.range(0));
    state.counters["vertices"] = source->CountVertices();
    OptimizeCopies(state, source, 0.0f);
}
BENCHMARK(BM_Optimize)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();

static void BM_OptimizeTolerance(benchmark::State& state) { OptimizeCopies(state, SplitGrid(state.range(0)), 0.0001f); }
BENCHMARK(BM_OptimizeTolerance)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();

static void BM_Optimize_Plain(benchmark::State& state)
{
    Surface* source = SplitGrid(state.range(0));
    const PlainMesh mesh = Flatten(source);
    state.SetComplexityN(source->CountVertices());
    source->Release();
    std::vector<uint32_t> remap;
    for (auto _ : state) benchmark::DoNotOptimize(PlainWeld(mesh, remap));
}
BENCHMARK(BM_Optimize_Plain)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();

// The weld stays within 1.5 times a plain hash weld at every size, and grows
// about linearly (near x10 per x10 vertices).
ORVANE_BENCH_TARGET("BM_Optimize/10000", "BM_Optimize_Plain/10000", Orvane::Bench::Target::AtMost, 1.5);
ORVANE_BENCH_TARGET("BM_Optimize/100000", "BM_Optimize_Plain/100000", Orvane::Bench::Target::AtMost, 1.5);
ORVANE_BENCH_TARGET("BM_Optimize/1000000", "BM_Optimize_Plain/1000000", Orvane::Bench::Target::AtMost, 1.5);
ORVANE_BENCH_TARGET("BM_Optimize/1000000", "BM_Optimize/100000", Orvane::Bench::Target::AtMost, 13.0);
