#include "core/bankstream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/bank.h"
#include "core/debug.h"

namespace Orvane
{
    BankStream* BankStream::Create(Bank* bank, bool ownsbank)
    {
        BankStream* stream = new BankStream();
        if (bank == nullptr)
        {
            bank = Bank::Create(0);
            ownsbank = true;
        }
        stream->bank = bank;
        stream->ownsbank = ownsbank;
        return stream;
    }

    BankStream::~BankStream()
    {
        // The stream holds its creator's reference to an owned bank; anyone who
        // took a reference of their own keeps the bank alive past the stream.
        if (ownsbank && bank != nullptr) bank->Release();
        bank = nullptr;
    }

    int BankStream::GetPos() { return int(position); }

    // Negative positions are ignored as on a file stream, so no read or write
    // can reach before the bank's first byte.
    void BankStream::Seek(int pos)
    {
        if (pos < 0) return;
        position = pos;
        endflag = false;
    }

    int BankStream::GetSize() { return bank->GetSize(); }

    bool BankStream::IsEOF() { return position >= bank->GetSize(); }

    int BankStream::Read(void* buffer, int count)
    {
        if (count < 0) Debug::Error("Illegal stream read size.");
        int n = int(std::clamp<int64_t>(int64_t(bank->GetSize()) - position, 0, count));
        if (n == 0)
        {
            endflag = true;
            return 0;
        }
        bank->PeekMem(int(position), buffer, n);
        position += n;
        return n;
    }

    int BankStream::Write(const void* buffer, int count)
    {
        if (count < 0) Debug::Error("Illegal stream write size.");
        if (count < 1) return 0;
        if (int64_t(position) + count > INT_MAX) Debug::Error("Stream write error.");
        int oldsize = bank->GetSize();
        int end = int(position + count);
        if (end > oldsize)
        {
            bank->Resize(end);
            // A write after a seek past the end leaves a gap; zero it so the bank
            // never carries stale heap bytes.
            if (position > oldsize) std::memset(bank->GetBuffer() + oldsize, 0, size_t(position - oldsize));
        }
        bank->PokeMem(int(position), buffer, count);
        position = end;
        return count;
    }
}
