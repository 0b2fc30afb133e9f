// The .tex reader fed with arbitrary files, on a device-free texture.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/print.h"
#include "graphics/graphicsdoubles.h"

using namespace Orvane;

namespace
{
    // mkstemp overwrites the six X characters in place, so this has to be a writable array.
    // RemoveFuzzFile later reads the finished name from it.
    char fuzzpath[] = "/tmp/orvane_tex_fuzzXXXXXX";

    void RemoveFuzzFile() { std::remove(fuzzpath); }

    // One scratch file per process, removed at exit.
    const std::string& FuzzPath()
    {
        // The lambda runs on the first call alone, so later inputs reuse the same name. The
        // descriptor is closed at once because the file is reopened by its path.
        static const std::string path = [] {
            int fd = ::mkstemp(fuzzpath);
            if (fd < 0) std::abort();
            ::close(fd);
            std::atexit(RemoveFuzzFile);
            return std::string(fuzzpath);
        }();
        return path;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (SetPrintEnabled(false), true);
    (void)quiet;
    if (size > (1u << 20)) return 0;
    const std::string& path = FuzzPath();
    // Mode "wb" truncates the file, so a short input keeps no tail of a longer one before it.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);

    // The same file is loaded twice: Instant with detail 0, then Deferred with detail 1.
    for (int mode : {Texture::Instant, Texture::Deferred})
    {
        Texture::SetLoadingMode(mode);
        Texture::SetDetail(mode == Texture::Instant ? 0 : 1);
        MemoryTexture* texture = new MemoryTexture();
        texture->path = path;
        if (texture->Reload(0))
        {
            // A loaded texture holds exactly the levels its header promised.
            if (texture->GetWidth() < 1 || texture->GetHeight() < 1) std::abort();
            for (auto& entry : texture->levels)
            {
                // An empty level holds no bytes yet and is passed over. A filled one must have the
                // size computed for its level number.
                if (!entry.second.empty() && int(entry.second.size()) != texture->GetMipmapSize(entry.first.first))
                    std::abort();
            }
            texture->LoadMipmaps();
            texture->Bind(1);
            texture->UnloadMipmaps();
        }
        texture->Release();
    }
    Texture::SetLoadingMode(Texture::Instant);
    return 0;
}
