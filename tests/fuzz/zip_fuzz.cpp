// Arbitrary bytes as a package: opening, indexing and reading every entry must
// end in an entry's bytes or an "Error: " line, never a crash or a huge allocation.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/bankstream.h"
#include "core/system.h"
#include "filesystem/package.h"
#include "filesystem/packagefile.h"

using namespace Orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (System::SetPrintEnabled(false), true);
    (void)quiet;
    static const std::string path = "/tmp/orvane_zip_fuzz_" + std::to_string(::getpid()) + ".zip";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);

    // Encrypted entries are tried with a password, the others read as they are.
    Package* package = Package::Load(path, "password", false);
    if (package != nullptr)
    {
        for (int i = 1; i < package->CountFiles(); ++i)
        {
            PackageFile* entry = package->FindEntry(package->GetFile(i));
            if (entry == nullptr) continue;
            BankStream* stream = entry->Read();
            if (stream != nullptr) stream->Release();
        }
        package->Release();
    }
    std::remove(path.c_str());
    return 0;
}
