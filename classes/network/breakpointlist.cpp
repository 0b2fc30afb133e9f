/*
 * Converts breakpoint entries to and from their byte payload. Parse pulls each field through a
 * Reader, whose position moves only when a read succeeds, and stops at the first field that fails;
 * Encode writes the fields in the same order.
 */
#include "network/breakpointlist.h"

#include <cstdint>
#include <cstring>

namespace Orvane
{
    namespace
    {
        // Reads from a payload without ever passing its end.
        class Reader
        {
        public:
            Reader(const unsigned char* data, size_t size) : data(data), size(data != nullptr ? size : 0) {}

            bool ReadInt(int& value)
            {
                // Position never passes size, so the subtraction cannot wrap.
                if (size - position < 4) return false;
                uint32_t bits = 0;
                // Lowest byte first on any machine: 2c 01 00 00 gives 0x2c + 0x100 = 300.
                for (int i = 0; i < 4; ++i) bits |= uint32_t(data[position + i]) << (8 * i);
                position += 4;
                value = int(bits);
                return true;
            }

            bool ReadString(std::string& text)
            {
                // The search ends with the payload, so a name lacking its zero fails; an empty
                // name is the zero alone and advances by one.
                const void* end = std::memchr(data + position, 0, size - position);
                if (end == nullptr) return false;
                size_t length = static_cast<const unsigned char*>(end) - (data + position);
                text.assign(reinterpret_cast<const char*>(data + position), length);
                position += length + 1;
                return true;
            }

        private:
            const unsigned char* data;
            size_t size;
            size_t position = 0;
        };

        void AppendInt(std::string& out, int value)
        {
            uint32_t bits = uint32_t(value);
            for (int i = 0; i < 4; ++i) out.push_back(char((bits >> (8 * i)) & 0xff));
        }
    }

    std::vector<BreakpointList::Entry> BreakpointList::Parse(const unsigned char* data, size_t size)
    {
        std::vector<Entry> entries;
        Reader reader(data, size);
        int count = 0;
        if (!reader.ReadInt(count)) return entries;
        // The count is only an upper limit: a negative one runs no pass, and one too large ends at
        // the break.
        for (int i = 0; i < count; ++i)
        {
            Entry entry;
            int kind = 0;
            if (!reader.ReadInt(kind) || !reader.ReadString(entry.file) || !reader.ReadInt(entry.line)) break;
            entry.set = kind == 1;
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    std::string BreakpointList::Encode(const std::vector<Entry>& entries)
    {
        std::string out;
        AppendInt(out, int(entries.size()));
        for (const Entry& entry : entries)
        {
            AppendInt(out, entry.set ? 1 : 0);
            // Through c_str the name stops at an embedded zero, which Parse would take for its end
            // and then misread the line.
            out.append(entry.file.c_str());
            out.push_back('\0');
            AppendInt(out, entry.line);
        }
        return out;
    }
}
