/*
 * Keeps a block of bytes in malloc memory and reads, writes, grows, copies and packs it by byte
 * offset. Typed pokes and peeks go through PokeMem and PeekMem, which check the range against size
 * before they touch the buffer; the appends first grow the bank and then poke at the old end. An
 * empty bank may have no buffer at all, so the copying code skips counts of 0. The checks depend
 * on Debug::Error not returning, as the lines after them go on with the value.
 */
#include "core/bank.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/debug.h"
#include "core/numbertostring.h"
#include "core/stream.h"
#include "core/system.h"
#include "filesystem/filesystem.h"

namespace Orvane
{
    namespace
    {
        // deflate cannot do better than about 1032:1; a header claiming more
        // than this is not a stream Compress wrote.
        constexpr int64_t MaxInflateRatio = 1032;
        constexpr int64_t InflateSlack = 64;

        // The pokes pass 2 and 4 as literal counts, so other type sizes would make them copy the
        // wrong number of bytes.
        static_assert(sizeof(short) == 2 && sizeof(int) == 4 && sizeof(float) == 4, "bank values are 2 and 4 bytes");

        // A value of the bank's bytes at offset, read whole or not at all.
        template <class T> T PeekValue(Bank& bank, int offset)
        {
            // Copying into a local, rather than casting the buffer's address, allows unaligned
            // offsets. The bytes are taken in the machine's own order.
            T value = 0;
            bank.PeekMem(offset, &value, int(sizeof(T)));
            return value;
        }
    }

    // The new bytes are not cleared; the caller fills them or calls Clear before reading.
    Bank* Bank::Create(int size)
    {
        if (size < 0) Debug::Error("Illegal bank size.");
        Bank* bank = new Bank();
        bank->size = size;
        bank->capacity = size;
        if (size == 0) return bank;
        bank->buffer = static_cast<unsigned char*>(std::malloc(size_t(size)));
        if (bank->buffer == nullptr) Debug::Error("Failed to allocate memory block of size " + NumberToString(size));
        return bank;
    }

    Bank* Bank::Adopt(unsigned char* block, int size)
    {
        if (size < 0) Debug::Error("Illegal bank size.");
        Bank* bank = new Bank();
        bank->size = size;
        // Spare room in a larger block is not known here, so the first growth past size
        // reallocates.
        bank->capacity = size;
        bank->buffer = block;
        return bank;
    }

    Bank* Bank::Load(const std::string& path, int64_t workshopid)
    {
        Stream* stream = FileSystem::ReadFileEx(path, uint64_t(workshopid));
        if (stream == nullptr)
        {
            System::Print("Error: Failed to read file \"" + path + "\".");
            return nullptr;
        }
        Bank* bank = Create(stream->GetSize());
        if (bank->size > 0) stream->Read(bank->buffer, bank->size);
        stream->Release();
        return bank;
    }

    Bank::~Bank()
    {
        std::free(buffer);
        buffer = nullptr;
        capacity = 0;
        size = 0;
    }

    std::string Bank::GetClassName() { return "Bank"; }

    void Bank::CheckRange(int64_t offset, int64_t count)
    {
        // The sum is made in 64 bits so that it cannot wrap past the test. In a bank of 8 bytes,
        // offset 4 with count 4 passes, offset 5 with count 4 is fatal, and offset 8 with count 0
        // passes.
        if (offset < 0 || count < 0 || offset + count > int64_t(size)) Debug::Error("Illegal bank offset.");
    }

    void Bank::Clear()
    {
        if (size > 0) std::memset(buffer, 0, size_t(size));
    }

    int Bank::GetSize() { return size; }

    bool Bank::Resize(int n)
    {
        if (n < 0) Debug::Error("Illegal bank size.");
        // Shrinking, or growing within the capacity, changes just size. Bytes regained this way
        // hold whatever was there before.
        if (n != 0 && n <= capacity && buffer != nullptr)
        {
            size = n;
            return true;
        }
        if (n == 0)
        {
            std::free(buffer);
            buffer = nullptr;
            capacity = 0;
            size = 0;
            return true;
        }
        // Growth by half again of the request keeps repeated appends cheap; the
        // first allocation is exact.
        int64_t wanted = buffer != nullptr ? int64_t(double(n) * 1.5) : int64_t(n);
        // Near the int limit the extra half is dropped: a request for 1500000000 bytes would want
        // 2250000000, so it gets exactly what it asked for.
        if (wanted > INT_MAX) wanted = n;
        void* block = std::realloc(buffer, size_t(wanted));
        if (block == nullptr) Debug::Error("Bank resize error.");
        buffer = static_cast<unsigned char*>(block);
        // A full bank of 100 bytes resized to 104 gets a capacity of 156, so the next 13 four-byte
        // appends need no reallocation.
        capacity = int(wanted);
        size = n;
        return true;
    }

    void Bank::PokeByte(int offset, unsigned char value) { PokeMem(offset, &value, 1); }
    void Bank::PokeShort(int offset, short value) { PokeMem(offset, &value, 2); }
    void Bank::PokeInt(int offset, int value) { PokeMem(offset, &value, 4); }
    void Bank::PokeFloat(int offset, float value) { PokeMem(offset, &value, 4); }

    void Bank::PokeString(int offset, const std::string& text)
    {
        // The extra byte is for the closing zero, so "abc" takes 4. A zero inside the text is
        // stored as well, but PeekString stops at it.
        CheckRange(offset, int64_t(text.size()) + 1);
        std::memcpy(buffer + offset, text.data(), text.size());
        buffer[size_t(offset) + text.size()] = 0;
    }

    void Bank::AppendInt(int value)
    {
        int s = size;
        Resize(s + 4);
        PokeInt(s, value);
    }

    void Bank::AppendFloat(float value)
    {
        int s = size;
        Resize(s + 4);
        PokeFloat(s, value);
    }

    void Bank::AppendString(const std::string& text)
    {
        int s = size;
        // Tested in 64 bits before the size is narrowed to int for Resize.
        if (int64_t(s) + int64_t(text.size()) + 1 > INT_MAX) Debug::Error("Bank resize error.");
        Resize(s + int(text.size()) + 1);
        PokeString(s, text);
    }

    unsigned char Bank::PeekByte(int offset) { return PeekValue<unsigned char>(*this, offset); }
    short Bank::PeekShort(int offset) { return PeekValue<short>(*this, offset); }
    int Bank::PeekInt(int offset) { return PeekValue<int>(*this, offset); }
    float Bank::PeekFloat(int offset) { return PeekValue<float>(*this, offset); }

    // Unlike the other peeks, reading at or past the end is not fatal but gives an empty string.
    // Without a closing zero the text runs to the bank's end.
    std::string Bank::PeekString(int offset)
    {
        if (offset < 0) Debug::Error("Illegal bank offset.");
        if (offset >= size) return "";
        const unsigned char* start = buffer + offset;
        const void* zero = std::memchr(start, 0, size_t(size - offset));
        size_t length = zero != nullptr ? size_t(static_cast<const unsigned char*>(zero) - start) : size_t(size - offset);
        return std::string(reinterpret_cast<const char*>(start), length);
    }

    Bank* Bank::Compress()
    {
        // The size header, then n + n / 10 + 32 bytes kept for the stream:
        // more than deflate ever needs, so the result's size is known before
        // the data is seen.
        const int64_t room = int64_t(size) + size / 10 + 32;
        if (room + 4 > INT_MAX)
        {
            System::Print("Error: Bank is too large to compress.");
            return nullptr;
        }
        // A bank of 100 bytes has 142 bytes of room and a result of 146, however well the data
        // packs.
        Bank* result = Create(int(room) + 4);
        static const unsigned char empty = 0;
        const unsigned char* source = buffer != nullptr ? buffer : &empty;
        uLongf packed = uLongf(room);
        if (compress2(result->buffer + 4, &packed, source, uLong(size), Z_DEFAULT_COMPRESSION) != Z_OK)
        {
            result->Release();
            System::Print("Error: Failed to compress bank.");
            return nullptr;
        }
        // What the stream leaves of its room is zeros, not old heap bytes.
        std::memset(result->buffer + 4 + packed, 0, size_t(room) - packed);
        uint32_t n = uint32_t(size);
        // Shifting fixes the byte order whatever the machine's own is: a size of 300 is stored as
        // 44, 1, 0, 0.
        for (int i = 0; i < 4; ++i) result->PokeByte(i, (unsigned char)(n >> (8 * i)));
        return result;
    }

    Bank* Bank::Decompress()
    {
        if (size < 4)
        {
            System::Print("Error: Compressed bank is too short.");
            return nullptr;
        }
        uint32_t header = 0;
        for (int i = 0; i < 4; ++i) header |= uint32_t(buffer[i]) << (8 * i);
        int64_t declared = int32_t(header);
        int64_t packed = int64_t(size) - 4;
        // Tested before Create, so that a false header cannot cause a huge allocation. A bank of
        // 36 bytes has 32 packed ones and may declare at most 32 * 1032 + 64 = 33088.
        if (declared < 0 || declared > packed * MaxInflateRatio + InflateSlack)
        {
            System::Print("Error: Compressed bank declares an impossible size (" + NumberToString(long(declared)) + ").");
            return nullptr;
        }
        Bank* result = Create(int(declared));
        uLongf produced = uLongf(declared);
        uLong consumed = uLong(packed);
        // The zeros Compress leaves behind the stream are passed in too; uncompress2 stops at the
        // stream's own end.
        int code = uncompress2(result->buffer, &produced, buffer + 4, &consumed);
        // A stream that yields less than declared can still return Z_OK, so the produced size is
        // compared as well.
        if (code != Z_OK || int64_t(produced) != declared)
        {
            result->Release();
            System::Print("Error: Failed to decompress bank.");
            return nullptr;
        }
        return result;
    }

    Bank* Bank::Copy()
    {
        Bank* copy = Create(size);
        CopyTo(0, copy, 0, size);
        return copy;
    }

    void Bank::CopyTo(int offset, Bank* target, int targetoffset, int count)
    {
        if (target == nullptr) Debug::Error("Illegal bank offset.");
        CheckRange(offset, count);
        target->CheckRange(targetoffset, count);
        // The target may be this same bank with overlapping ranges, which memcpy would not allow.
        if (count > 0) std::memmove(target->buffer + targetoffset, buffer + offset, size_t(count));
    }

    void Bank::PokeMem(int offset, const void* source, int count)
    {
        CheckRange(offset, count);
        if (count > 0) std::memcpy(buffer + offset, source, size_t(count));
    }

    void Bank::PeekMem(int offset, void* target, int count)
    {
        CheckRange(offset, count);
        if (count > 0) std::memcpy(target, buffer + offset, size_t(count));
    }

    void Bank::Serialize(Stream* stream)
    {
        stream->WriteInt(size);
        if (size > 0) stream->Write(buffer, size);
    }

    void Bank::Deserialize(Stream* stream)
    {
        int n = stream->ReadInt();
        // Checked before Resize, so a refused record leaves the bank as it was. With 10 bytes left
        // after the count, 10 is accepted and 11 refused; recordrefused passes the failure on
        // through the stream.
        if (n < 0 || int64_t(n) > int64_t(stream->GetSize()) - stream->GetPos())
        {
            System::Print("Error: Bank size " + NumberToString(n) + " exceeds the stream.");
            stream->recordrefused = true;
            return;
        }
        Resize(n);
        if (n != 0) stream->Read(buffer, n);
    }
}
