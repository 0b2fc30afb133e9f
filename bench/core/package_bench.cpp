// Reading from mounted packages against minizip used directly on the same archive.
#include <benchmark/benchmark.h>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bankstream.h"
#include "core/stream.h"
#include "filesystem/filesystem.h"
#include "filesystem/package.h"
#include "filesystem/packagefile.h"

using namespace Orvane;

namespace
{
    // Both 64 MiB benchmarks report this as the bytes of each iteration, so it has to stay the
    // uncompressed size of Models/Big.mdl. 64 << 20 is 67,108,864, which still fits the int and
    // unsigned sizes it is passed through.
    constexpr int LargeSize = 64 << 20;
    constexpr int EntryCount = 20000;

    // Writes one whole entry: open, a single write, close. The entry has to be closed before the
    // next can be opened in the same archive. The zeroed info leaves the entry without a real
    // date, and the final 1 turns on zip64 fields for it.
    void AddEntry(zipFile zip, const std::string& name, const void* data, unsigned size, int level)
    {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, level, 1);
        zipWriteInFileInZip(zip, data, size);
        zipCloseFileInZip(zip);
    }

    // Game-like data: runs of text and numbers that deflate about 3:1.
    std::vector<unsigned char> MakeData(int size)
    {
        std::vector<unsigned char> data(size_t(size), 0);
        // A fixed seed gives the same bytes, and so the same archive content, on every run.
        uint32_t state = 12345;
        for (int i = 0; i < size; ++i)
        {
            state = state * 1103515245u + 12345u;
            // About one byte in four is taken from the generator's top bits, the rest from the
            // text. The literal has 17 characters, so i % 17 stays within 0 to 16 and never picks
            // its terminating zero.
            data[size_t(i)] = (state >> 16) % 4 == 0 ? (unsigned char)(state >> 24) : (unsigned char)("vertex normal uv "[i % 17]);
        }
        return data;
    }

    // Two archives in a temporary folder, the large one mounted over it.
    struct Fixture
    {
        std::string folder;
        std::string large;
        std::string many;
        Package* largepackage = nullptr;
        Package* manypackage = nullptr;
        std::vector<std::string> names;

        // Every 97th entry name behind the prefix: a spread the lookups cycle through.
        std::vector<std::string> Sample(const std::string& prefix) const
        {
            // With 20,000 entries the indices run 0, 97, 194 up to 19,982, which makes 207 names.
            // It relies on names[i] being the i-th entry written to many.zip.
            std::vector<std::string> sample;
            for (int i = 0; i < EntryCount; i += 97) sample.push_back(prefix + names[size_t(i)]);
            return sample;
        }

        Fixture()
        {
            std::string pattern = std::filesystem::temp_directory_path().string() + "/orvane_benchXXXXXX";
            // mkdtemp writes the unique suffix over the XXXXXX in place, so it needs the string's
            // own writable buffer; pattern then holds the real folder name.
            if (::mkdtemp(&pattern[0]) == nullptr) std::abort();
            folder = pattern;
            large = folder + "/large.zip";
            many = folder + "/many.zip";

            std::vector<unsigned char> data = MakeData(LargeSize);
            zipFile zip = zipOpen64(large.c_str(), APPEND_STATUS_CREATE);
            AddEntry(zip, "Models/Big.mdl", data.data(), unsigned(data.size()), 1);
            // zipClose writes the central directory, without which the archive cannot be opened,
            // so both archives are closed before Package::Load sees them.
            zipClose(zip, nullptr);

            zip = zipOpen64(many.c_str(), APPEND_STATUS_CREATE);
            for (int i = 0; i < EntryCount; ++i)
            {
                // A hundred entries share each folder: entry 12345 becomes
                // Materials/Set123/Surface12345.mat.
                std::string name = "Materials/Set" + std::to_string(i / 100) + "/Surface" + std::to_string(i) + ".mat";
                std::string body = "shader=\"Shaders/Model/diffuse.shader\"\ntexture0=" + std::to_string(i) + "\n";
                AddEntry(zip, name, body.data(), unsigned(body.size()), 6);
                names.push_back(name);
            }
            zipClose(zip, nullptr);

            FileSystem::SetDir(folder);
            largepackage = Package::Load(large, "", true);
            manypackage = Package::Load(many, "", true);
            if (largepackage == nullptr || manypackage == nullptr) std::abort();
        }

        ~Fixture()
        {
            // The packages are let go before the folder holding their archives is deleted.
            largepackage->Release();
            manypackage->Release();
            std::filesystem::remove_all(folder);
        }
    };

    Fixture& Get()
    {
        // Built on the first call and shared by all the benchmarks here until the program exits.
        // Each of them calls Get() before its timed loop, so writing the archives is not measured.
        static Fixture fixture;
        return fixture;
    }

    // Locates, inflates and returns one entry, aborting if it is missing or comes out short. The
    // archive handle keeps a current entry, which each call moves.
    std::vector<unsigned char> ReadWithMinizip(unzFile archive, const std::string& name)
    {
        // The 2 asks minizip for a comparison that ignores case.
        if (unzLocateFile(archive, name.c_str(), 2) != UNZ_OK) std::abort();
        unz_file_info64 info;
        unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        std::vector<unsigned char> out(size_t(info.uncompressed_size));
        unzOpenCurrentFile(archive);
        // An empty entry has nothing to read and counts as 0 bytes, which then matches out.size().
        int got = out.empty() ? 0 : unzReadCurrentFile(archive, out.data(), unsigned(out.size()));
        // Once an entry has been read to its end, closing it also reports a CRC mismatch, so
        // damaged data aborts too.
        if (unzCloseCurrentFile(archive) != UNZ_OK || got != int(out.size())) std::abort();
        return out;
    }
}

static void BM_PackageRead64MiB(benchmark::State& state)
{
    // Called for its effect: the packages must be mounted before the relative path below can be
    // found.
    Fixture& fixture = Get();
    for (auto _ : state)
    {
        // The case differs from the stored Models/Big.mdl on purpose of the lookup: it has to
        // match regardless of case, or the benchmark aborts.
        Stream* stream = FileSystem::ReadFile("models/BIG.mdl");
        if (stream == nullptr) std::abort();
        benchmark::DoNotOptimize(stream->GetSize());
        stream->Release();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * LargeSize);
    (void)fixture;
}
BENCHMARK(BM_PackageRead64MiB)->Unit(benchmark::kMillisecond);

static void BM_PackageRead64MiB_Minizip(benchmark::State& state)
{
    // Opened once outside the loop, so the timing covers locating and inflating but not opening
    // the archive.
    unzFile archive = unzOpen64(Get().large.c_str());
    for (auto _ : state)
    {
        std::vector<unsigned char> bytes = ReadWithMinizip(archive, "Models/Big.mdl");
        benchmark::DoNotOptimize(bytes.data());
    }
    unzClose(archive);
    state.SetBytesProcessed(int64_t(state.iterations()) * LargeSize);
}
BENCHMARK(BM_PackageRead64MiB_Minizip)->Unit(benchmark::kMillisecond);

static void BM_PackageFind20000(benchmark::State& state)
{
    Fixture& fixture = Get();
    // Package lookups take the full path under the mounted folder, while the minizip counterparts
    // use the bare entry names, hence their empty prefix.
    const std::vector<std::string> paths = fixture.Sample(fixture.folder + "/");
    size_t next = 0;
    for (auto _ : state)
    {
        PackageFile* file = PackageFile::Find(paths[next]);
        benchmark::DoNotOptimize(file);
        if (++next == paths.size()) next = 0;
    }
}
BENCHMARK(BM_PackageFind20000);

static void BM_PackageFind20000_Minizip(benchmark::State& state)
{
    Fixture& fixture = Get();
    unzFile archive = unzOpen64(fixture.many.c_str());
    const std::vector<std::string> names = fixture.Sample("");
    size_t next = 0;
    for (auto _ : state)
    {
        // minizip compares entry names one after another from the start of the directory, so the
        // cost grows with the entry's position: index 19,982 is reached only after 19,982 others.
        benchmark::DoNotOptimize(unzLocateFile(archive, names[next].c_str(), 2));
        if (++next == names.size()) next = 0;
    }
    unzClose(archive);
}
BENCHMARK(BM_PackageFind20000_Minizip)->Unit(benchmark::kMicrosecond);

static void BM_PackageFindAndRead20000(benchmark::State& state)
{
    Fixture& fixture = Get();
    const std::vector<std::string> paths = fixture.Sample(fixture.folder + "/");
    size_t next = 0;
    for (auto _ : state)
    {
        // The result of Find is used unchecked, which holds only while every sampled path is an
        // entry of the mounted many.zip. The stream from Read is released in each iteration.
        BankStream* stream = PackageFile::Find(paths[next])->Read();
        benchmark::DoNotOptimize(stream->GetSize());
        stream->Release();
        if (++next == paths.size()) next = 0;
    }
}
BENCHMARK(BM_PackageFindAndRead20000)->Unit(benchmark::kMicrosecond);

static void BM_PackageFindAndRead20000_Minizip(benchmark::State& state)
{
    Fixture& fixture = Get();
    unzFile archive = unzOpen64(fixture.many.c_str());
    const std::vector<std::string> names = fixture.Sample("");
    size_t next = 0;
    for (auto _ : state)
    {
        // Includes allocating the output vector, as each call returns a new one.
        std::vector<unsigned char> bytes = ReadWithMinizip(archive, names[next]);
        benchmark::DoNotOptimize(bytes.data());
        if (++next == names.size()) next = 0;
    }
    unzClose(archive);
}
BENCHMARK(BM_PackageFindAndRead20000_Minizip)->Unit(benchmark::kMicrosecond);
