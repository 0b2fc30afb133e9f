#pragma once

#include <cstring>

#include "core/bank.h"
#include "core/stream.h"

namespace Orvane
{
    // A stream whose bytes live in a memory bank; writes grow the bank.
    // Final, with its typed reads inline: a reader holding a BankStream reads
    // each value with a bounds test and a copy, not two virtual calls and a
    // bank look-up.
    class BankStream final : public Stream
    {
    public:
        // A null bank gives a stream over a new, empty bank of its own.
        static BankStream* Create(Bank* bank, bool ownsbank);

        virtual ~BankStream();

        int GetPos() override;
        void Seek(int pos) override;
        int GetSize() override;
        bool IsEOF() override;
        int Read(void* buffer, int count) override;
        int Write(const void* buffer, int count) override;

        unsigned char ReadUChar() override { return ReadValue<unsigned char>(); }
        int ReadInt() override { return ReadValue<int32_t>(); }
        short ReadShort() override { return ReadValue<int16_t>(); }
        unsigned short ReadUShort() override { return ReadValue<uint16_t>(); }
        unsigned int ReadUInt() override { return ReadValue<uint32_t>(); }
        uint64_t ReadULong() override { return ReadValue<uint64_t>(); }
        int64_t ReadLong() override { return ReadValue<int64_t>(); }
        float ReadFloat() override { return ReadValue<float>(); }
        double ReadDouble() override { return ReadValue<double>(); }

        Bank* GetBank() { return bank; }

    private:
        BankStream() = default;

        // As Stream's typed reads answer: a value that does not fit in what
        // is left reads as 0 (a single byte past the end also sets the end
        // flag) and the position stays.
        template <typename T> T ReadValue()
        {
            const int64_t width = int64_t(sizeof(T));
            // Both bank fields are read before the test, so a loop of reads
            // keeps them in registers instead of reloading the buffer each time.
            const unsigned char* buffer = bank->GetBuffer();
            const int64_t last = int64_t(bank->Size()) - width;
            const int64_t at = position;
            const bool fits = at <= last;
            T value = T(0);
            if (__builtin_expect(fits, 1))
            {
                // Read as a T rather than copied byte by byte: a byte copy may
                // alias any object, the stream's own position among them, and
                // a loop of reads would then store the position after every
                // value instead of once at the end.
                typedef T Unaligned __attribute__((aligned(1)));
                value = *reinterpret_cast<const Unaligned*>(buffer + at);
            }
            else if (width == 1)
                endflag = true;
            // Stored on both paths (unchanged on a short read): a store on one
            // path only could not be kept in a register across a loop.
            position = fits ? at + width : at;
            return value;
        }

        Bank* bank = nullptr;
        bool ownsbank = false;
    };
}
