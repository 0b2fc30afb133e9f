/*
 * An in-memory Stream that lets tests write data and read it back without a file. Read and Write
 * share the inherited position, so it has to be moved back before written bytes can be read again.
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/stream.h"

namespace OrvaneTest
{
    // A growable in-memory stream for round-trip tests; the typed reads and
    // writes come from Stream itself.
    class MemoryStream : public Orvane::Stream
    {
    public:
        std::vector<unsigned char> bytes;

        MemoryStream() = default;
        explicit MemoryStream(std::vector<unsigned char> data) : bytes(std::move(data)) { size = int(bytes.size()); }

        int Read(void* buffer, int count) override
        {
            // The 64-bit clamp gives 0 for a negative count or a position past the end. With 10
            // bytes and position 8, asking for 4 copies 2 and leaves endflag alone; the next read
            // gets 0 and sets it.
            int n = int(std::max<int64_t>(0, std::min<int64_t>(count, size - position)));
            if (n > 0) std::memcpy(buffer, bytes.data() + position, size_t(n));
            if (n == 0) endflag = true;
            position += n;
            return n;
        }

        int Write(const void* buffer, int count) override
        {
            if (count < 1) return 0;
            // Writing past the end zero-fills the gap: 2 bytes at position 6 of a 4-byte vector
            // resize it to 8.
            if (bytes.size() < size_t(position + count)) bytes.resize(size_t(position + count));
            std::memcpy(bytes.data() + position, buffer, size_t(count));
            position += count;
            size = std::max(size, int(position));
            return count;
        }
    };
}
