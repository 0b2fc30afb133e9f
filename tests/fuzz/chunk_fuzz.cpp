// Chunk trees read from arbitrary bytes.

#include <cstdint>
#include <cstdlib>

#include "core/bank.h"
#include "core/bankstream.h"
#include "core/chunk.h"
#include "fuzzbank.h"

using namespace Orvane;

namespace
{
    // Every chunk the reader accepts must describe data inside the stream.
    void Check(const Chunk* chunk, int size, int depth)
    {
        if (depth > Chunk::MaxDepth) std::abort();
        if (chunk->GetDataOffset() < 0 || chunk->GetDataSize() < 0) std::abort();
        if (int64_t(chunk->GetDataOffset()) + chunk->GetDataSize() > size) std::abort();
        for (int i = 0; i < chunk->CountChildren(); ++i) Check(chunk->GetChild(i), size, depth + 1);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bank* bank = FuzzBank(data, size);
    if (bank == nullptr) return 0;
    BankStream* stream = BankStream::Create(bank, true);
    Chunk root;
    if (root.Read(stream))
    {
        Check(&root, int(size), 1);
        if (stream->GetPos() > int(size)) std::abort();
    }
    stream->Release();
    return 0;
}
