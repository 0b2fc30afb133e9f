#pragma once

// The fuzz targets that read from memory all start alike: printing off (the
// readers' error lines would drown the fuzzer), inputs beyond 64 KiB passed
// over, and the bytes copied into a bank.

#include <cstddef>
#include <cstdint>

#include "core/bank.h"
#include "core/print.h"

namespace Orvane
{
    // A bank holding the input, or nullptr for an input too large to try.
    inline Bank* FuzzBank(const uint8_t* data, size_t size)
    {
        static const bool quiet = (SetPrintEnabled(false), true);
        (void)quiet;
        if (size > (1u << 16)) return nullptr;
        Bank* bank = Bank::Create(int(size));
        if (size > 0) bank->PokeMem(0, data, int(size));
        return bank;
    }
}
