// Typed reads through the engine's streams against plain fread on the same file.
#include <benchmark/benchmark.h>

#include "bench/support/benchtarget.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bank.h"
#include "core/bankstream.h"
#include "core/stream.h"
#include "filesystem/filefactory.h"

using namespace Orvane;

namespace
{
    constexpr int ValueCount = 1 << 20;

    struct IntFile
    {
        std::string path;
        IntFile()
        {
            std::string pattern = std::filesystem::temp_directory_path().string() + "/orvane_streamXXXXXX";
            int fd = ::mkstemp(&pattern[0]);
            if (fd < 0) std::abort();
            ::close(fd);
            path = pattern;
            std::vector<int> values(ValueCount);
            for (int i = 0; i < ValueCount; ++i) values[size_t(i)] = i * 7;
            FILE* file = std::fopen(path.c_str(), "wb");
            std::fwrite(values.data(), sizeof(int), values.size(), file);
            std::fclose(file);
        }
        ~IntFile() { std::remove(path.c_str()); }
    };

    const std::string& Path()
    {
        static IntFile file;
        return file.path;
    }
}

static void BM_StreamReadInt(benchmark::State& state)
{
    FileFactory disk;
    for (auto _ : state)
    {
        Stream* stream = disk.ReadFile(Path());
        int64_t sum = 0;
        for (int i = 0; i < ValueCount; ++i) sum += stream->ReadInt();
        benchmark::DoNotOptimize(sum);
        stream->Release();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ValueCount);
}
BENCHMARK(BM_StreamReadInt)->Unit(benchmark::kMillisecond);

static void BM_StreamReadInt_Plain(benchmark::State& state)
{
    for (auto _ : state)
    {
        FILE* file = std::fopen(Path().c_str(), "rb");
        int64_t sum = 0;
        for (int i = 0; i < ValueCount; ++i)
        {
            int value = 0;
            if (std::fread(&value, sizeof(value), 1, file) != 1) std::abort();
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
        std::fclose(file);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ValueCount);
}
BENCHMARK(BM_StreamReadInt_Plain)->Unit(benchmark::kMillisecond);

static void BM_BankStreamReadInt(benchmark::State& state)
{
    FileFactory disk;
    Stream* file = disk.ReadFile(Path());
    Bank* bank = Bank::Create(file->GetSize());
    file->Read(bank->GetBuffer(), bank->GetSize());
    file->Release();
    BankStream* stream = BankStream::Create(bank, true);
    for (auto _ : state)
    {
        stream->Seek(0);
        int64_t sum = 0;
        for (int i = 0; i < ValueCount; ++i) sum += stream->ReadInt();
        benchmark::DoNotOptimize(sum);
    }
    stream->Release();
    state.SetItemsProcessed(int64_t(state.iterations()) * ValueCount);
}
BENCHMARK(BM_BankStreamReadInt)->Unit(benchmark::kMillisecond);

static void BM_BankStreamReadInt_Plain(benchmark::State& state)
{
    std::vector<int> values(ValueCount);
    FILE* file = std::fopen(Path().c_str(), "rb");
    if (std::fread(values.data(), sizeof(int), values.size(), file) != values.size()) std::abort();
    std::fclose(file);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(values.data());
    for (auto _ : state)
    {
        int64_t sum = 0;
        for (int i = 0; i < ValueCount; ++i)
        {
            int value;
            std::memcpy(&value, bytes + size_t(i) * 4, 4);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ValueCount);
}
BENCHMARK(BM_BankStreamReadInt_Plain)->Unit(benchmark::kMillisecond);

ORVANE_BENCH_TARGET("BM_BankStreamReadInt", "BM_BankStreamReadInt_Plain", Orvane::Bench::Target::AtMost, 2.0);
