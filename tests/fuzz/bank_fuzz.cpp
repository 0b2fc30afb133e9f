// Compressed banks and bank streams fed with arbitrary bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/bank.h"
#include "core/bankstream.h"
#include "fuzzbank.h"

using namespace Orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bank* bank = FuzzBank(data, size);
    if (bank == nullptr) return 0;

    if (Bank* unpacked = bank->Decompress())
    {
        // Whatever inflated must survive a round trip unchanged.
        Bank* packed = unpacked->Compress();
        Bank* again = packed != nullptr ? packed->Decompress() : nullptr;
        if (again == nullptr || again->GetSize() != unpacked->GetSize() ||
            (unpacked->GetSize() > 0 && std::memcmp(again->GetBuffer(), unpacked->GetBuffer(), size_t(unpacked->GetSize())) != 0))
            std::abort();
        again->Release();
        packed->Release();
        unpacked->Release();
    }

    // Text and typed reads over the same bytes must end.
    BankStream* stream = BankStream::Create(bank, true);
    for (size_t lines = 0; !stream->IsEOF(); ++lines)
    {
        if (lines > size) std::abort();
        stream->ReadLine();
    }
    stream->Seek(0);
    for (size_t values = 0; !stream->IsEOF(); ++values)
    {
        if (values > size) std::abort();
        int before = stream->GetPos();
        stream->ReadInt();
        if (stream->GetPos() == before) stream->ReadString(3);
    }
    stream->Release();
    return 0;
}
