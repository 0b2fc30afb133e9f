#pragma once

#include <cstdint>
#include <string>

namespace Orvane
{
    class Model;
    class Stream;

    // How model files become models: the model-file layer reads a file once
    // into a shared model asset (cached by the graphics driver) and hands out
    // instances of it (ModelFactory). Tests may stand another reader in.
    class ModelReader
    {
    public:
        virtual ~ModelReader() = default;

        // A new instance of the file at the resolved path (the cached asset's,
        // or a fresh read), or null after the reader's own messages.
        virtual Model* Load(const std::string& resolvedpath, int flags, uint64_t workshopid) { return nullptr; }
        // A model read from an open stream, outside the cache; null on failure.
        virtual Model* Load(Stream* stream, int flags) { return nullptr; }

        // Null puts the default back. Not owned.
        static void Set(ModelReader* reader);
        static ModelReader* Get();
    };
}
