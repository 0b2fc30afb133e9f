/*
 * Writes, reads, measures and deletes files in the user's Steam cloud. Both forms of
 * WriteCloudFile take the same path: check the cloud status and the quota, open a write stream,
 * send the data in chunks, and close the stream at the end or cancel it on a failure or a stop.
 * One form reads from a Stream through a transfer bank, the other sends straight from memory.
 * ReadCloudFile gives back a stream over a bank that holds the file.
 */
#include <algorithm>

#include "core/bank.h"
#include "core/bankstream.h"
#include "core/stream.h"
#include "core/string.h"
#include "core/system.h"
#include "steam/steamworks.h"

namespace Orvane
{
    namespace
    {
        // Also the size of the transfer bank, so a large stream is never held in memory whole.
        constexpr int StreamChunk = 1048576;
        constexpr int MemoryChunk = 94371840;
        // Used when a callback is given, so that it is heard often: 102400 bytes make 10 calls,
        // where the larger chunk would make one.
        constexpr int ProgressChunk = 10240;

        // Releases the bank on every way out of a write, the early returns included.
        struct BankHolder
        {
            Bank* bank;
            ~BankHolder()
            {
                if (bank != nullptr) bank->Release();
            }
        };

        // sayfailure governs only the message for a failed query; too little space is reported
        // either way.
        bool QuotaAllows(SteamClient* client, uint64_t size, bool sayfailure)
        {
            uint64_t total = 0;
            uint64_t available = 0;
            if (!client->GetQuota(total, available))
            {
                if (sayfailure) System::Print("Error: Failed to retrieve account quota.");
                return false;
            }
            // A file that exactly fills the space left is allowed.
            if (available < size)
            {
                System::Print("Warning: File quata exceeded (" + String::ULongToString(available) + " / " +
                              String::ULongToString(total) + " bytes available)");
                return false;
            }
            return true;
        }

        // Rounds up, so 2500000 bytes in chunks of 1048576 give 2 + 1 = 3, and size 0 gives no
        // chunks. Adding chunk - 1 before dividing could overflow for sizes near the int limit.
        int ChunkCount(int size, int chunk) { return size / chunk + (size % chunk != 0 ? 1 : 0); }

        // The last chunk takes what is left. For 2500000 bytes the first two are 1048576 long and
        // the third is 2500000 - 2097152 = 402848. An exact multiple ends with a full chunk.
        int ChunkLength(int index, int count, int size, int chunk)
        {
            if (index < count - 1) return chunk;
            const int rest = size - index * chunk;
            return rest;
        }
    }

    // A write goes to the client's write stream, which replaces the stored
    // file only when it is closed; a write that fails or is stopped is
    // cancelled, so the file stored before stays as it was.
    bool Steamworks::WriteCloudFile(Stream* stream, const std::string& name, ProgressCallback callback)
    {
        if (stream == nullptr || !CheckCloudStatus()) return false;
        SteamClient* client = SteamClient::GetCurrent();
        const int position = stream->GetPos();
        // The whole stream is stored, wherever the caller had left its position.
        stream->Seek(0);
        const int size = std::max(0, stream->GetSize());
        if (!QuotaAllows(client, uint64_t(size), true)) return false;
        const uint64_t handle = client->FileWriteStreamOpen(name);
        // Nothing has been opened at this point, so there is nothing to cancel.
        if (handle == 0)
        {
            System::Print("Error: File write chunk failed.");
            return false;
        }
        const int count = ChunkCount(size, StreamChunk);
        // An empty stream needs no buffer: the loop is skipped and the write is just an open and a
        // close.
        BankHolder transfer {Bank::Create(count > 0 ? StreamChunk : 0)};
        for (int i = 0; i < count; ++i)
        {
            const int length = ChunkLength(i, count, size, StreamChunk);
            const int read = stream->Read(transfer.bank->GetBuffer(), length);
            // A short read fails the write, since the rest of the bank would still hold bytes of
            // the chunk before.
            if (read != length || !client->FileWriteStreamWriteChunk(handle, transfer.bank->GetBuffer(), length))
            {
                client->FileWriteStreamCancel(handle);
                System::Print("Error: File write chunk failed.");
                return false;
            }
            // Counts the chunks before this one, so with 4 chunks the callback hears 0, 0.25, 0.5
            // and 0.75, but not 1. A 0 after the last chunk still cancels the write.
            if (callback != nullptr && callback(float(i) / float(count)) == 0)
            {
                client->FileWriteStreamCancel(handle);
                return false;
            }
        }
        System::Print("Data uploaded, closing handle...");
        if (!client->FileWriteStreamClose(handle))
        {
            System::Print("Error: Failed to close remote stream.");
            return false;
        }
        System::Print("Handle closed.");
        stream->Seek(position);
        return true;
    }

    bool Steamworks::WriteCloudFile(const std::string& name, const void* data, int size, ProgressCallback callback)
    {
        if (!CheckCloudStatus()) return false;
        // Tested before the cast to uint64_t, which would turn a negative size into a huge one.
        if (size < 0 || (data == nullptr && size > 0)) return false;
        SteamClient* client = SteamClient::GetCurrent();
        if (!QuotaAllows(client, uint64_t(size), false)) return false;
        const uint64_t handle = client->FileWriteStreamOpen(name);
        if (handle == 0) return false;
        const int chunk = callback != nullptr ? ProgressChunk : MemoryChunk;
        const int count = ChunkCount(size, chunk);
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (int i = 0; i < count; ++i)
        {
            const int length = ChunkLength(i, count, size, chunk);
            // The callback is asked only if the chunk was accepted. A refusal and a stop share the
            // same cancel, so the caller gets false for both.
            if (!client->FileWriteStreamWriteChunk(handle, bytes + size_t(i) * size_t(chunk), length) ||
                (callback != nullptr && callback(float(i) / float(count)) == 0))
            {
                client->FileWriteStreamCancel(handle);
                return false;
            }
        }
        return client->FileWriteStreamClose(handle);
    }

    bool Steamworks::CloudFileExists(const std::string& name)
    {
        if (!CheckCloudStatus()) return false;
        return SteamClient::GetCurrent()->FileExists(name);
    }

    bool Steamworks::DeleteCloudFile(const std::string& name)
    {
        if (!CheckCloudStatus()) return false;
        if (!CloudFileExists(name)) return false;
        return SteamClient::GetCurrent()->FileDelete(name);
    }

    int Steamworks::GetCloudFileSize(const std::string& name)
    {
        // Tests the session only, so asking for a size neither starts Steam nor prints a message.
        if (!initialized) return 0;
        return SteamClient::GetCurrent()->GetFileSize(name);
    }

    BankStream* Steamworks::ReadCloudFile(const std::string& name)
    {
        if (!CheckCloudStatus() || !CloudFileExists(name)) return nullptr;
        SteamClient* client = SteamClient::GetCurrent();
        const int size = client->GetFileSize(name);
        Bank* bank = Bank::Create(0);
        BankStream* stream = BankStream::Create(bank, true);
        // For an empty file, or when the bank cannot grow, the stream is returned empty rather
        // than null.
        if (size > 0 && bank->Resize(size))
        {
            // The count is held between 0 and size before the bank is cut: 300 bytes read of 500
            // leave 300, and a negative count leaves none.
            const int read = client->FileRead(name, bank->GetBuffer(), size);
            // The stream holds what was read, not what was announced.
            bank->Resize(std::max(0, std::min(size, read)));
        }
        return stream;
    }
}
