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

// The same work by hand: each value four bytes of a memory block, read as raw
// little-endian memory behind the stream's bounds test (a value that does not
// fit reads as 0 and consumes nothing). Without that test the compiler sums the
// block four values at a time in vector registers, which no reader that tests
// each value can do, and the target would weigh that rather than what the
// stream adds to a checked read.
static void BM_BankStreamReadInt_Plain(benchmark::State& state)
{
    std::vector<unsigned char> bytes(size_t(ValueCount) * 4);
    FILE* file = std::fopen(Path().c_str(), "rb");
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
    std::fclose(file);
    for (auto _ : state)
    {
        // Known only at run time, as the bank's size is: a constant would let
        // the compiler prove every test passes and drop it.
        int64_t size = int64_t(bytes.size());
        benchmark::DoNotOptimize(size);
        int64_t position = 0;
        int64_t sum = 0;
        for (int i = 0; i < ValueCount; ++i)
        {
            int32_t value = 0;
            if (position <= size - 4)
            {
                std::memcpy(&value, bytes.data() + position, 4);
                position += 4;
            }
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ValueCount);
}
BENCHMARK(BM_BankStreamReadInt_Plain)->Unit(benchmark::kMillisecond);

ORVANE_BENCH_TARGET("BM_BankStreamReadInt", "BM_BankStreamReadInt_Plain", Orvane::Bench::Target::AtMost, 2.0);
