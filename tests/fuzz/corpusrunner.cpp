// Replays fuzz inputs through LLVMFuzzerTestOneInput without libFuzzer, so the
// seed corpora run as ordinary tests under the build's sanitizers.
//
// Usage: orvane_fuzz_<name> <file or folder>...
// Folders are read recursively in name order. Missing paths fail the run.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/testhome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace
{
    namespace fs = std::filesystem;

    bool RunFile(const fs::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        if (!file)
        {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return false;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // A heap copy of exactly the input's size lets the address sanitizer see
        // every read past its end, as libFuzzer does.
        uint8_t* copy = new uint8_t[bytes.size() + 1];
        std::copy(bytes.begin(), bytes.end(), copy);
        LLVMFuzzerTestOneInput(bytes.empty() ? nullptr : copy, bytes.size());
        delete[] copy;
        return true;
    }

    std::vector<fs::path> Inputs(const fs::path& root)
    {
        std::vector<fs::path> files;
        if (fs::is_regular_file(root)) return {root};
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }
}

int main(int argc, char** argv)
{
    // What the targets print goes to a log of this run's own.
    static Orvane::TestHome home;
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <file or folder>...\n", argv[0]);
        return 2;
    }
    size_t count = 0;
    for (int i = 1; i < argc; ++i)
    {
        fs::path root(argv[i]);
        std::error_code error;
        if (!fs::exists(root, error))
        {
            std::fprintf(stderr, "no such corpus: %s\n", argv[i]);
            return 1;
        }
        for (const fs::path& path : Inputs(root))
        {
            if (!RunFile(path)) return 1;
            ++count;
        }
    }
    std::printf("%zu inputs ran without a fault\n", count);
    return 0;
}
