#pragma once

#include "core/stream.h"

namespace Orvane
{
    class Bank;

    // A stream whose bytes live in a memory bank; writes grow the bank.
    class BankStream : public Stream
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

        Bank* GetBank() { return bank; }

    private:
        BankStream() = default;

        Bank* bank = nullptr;
        bool ownsbank = false;
    };
}
