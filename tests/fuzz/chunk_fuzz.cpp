// Chunk trees read from arbitrary bytes.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/bank.h"
#include "core/bankstream.h"
#include "core/chunk.h"
#include "fuzzbank.h"

using namespace Orvane;

namespace
{
    // Every chunk the reader accepts must describe data inside the stream.
    // Walked with a list: the tree may be as deep as the input allows.
    void Check(const Chunk* root, int size)
    {
        std::vector<const Chunk*> pending = {root};
        while (!pending.empty())
        {
            const Chunk* chunk = pending.back();
            pending.pop_back();
            if (chunk->GetDataOffset() < 0 || chunk->GetDataSize() < 0) std::abort();
            if (int64_t(chunk->GetDataOffset()) + chunk->GetDataSize() > size) std::abort();
            for (int i = 0; i < chunk->CountChildren(); ++i) pending.push_back(chunk->GetChild(i));
        }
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
        Check(&root, int(size));
        if (stream->GetPos() > int(size)) std::abort();
    }
    stream->Release();
    return 0;
}
