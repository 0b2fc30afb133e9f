/*
 * Moves raw bytes between a C file and typed values, strings and lines. The typed operations go
 * through the virtual Read, Write and position methods, so a derived stream that replaces those
 * keeps the rest working. Position and size are tracked here rather than asked of the file, and
 * SwitchTo lines the file up with position again when reading turns to writing or back. endflag
 * records a read that moved nothing, and IsEOF reports it as well as position having reached size.
 */
#include "core/stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/debug.h"
#include "core/system.h"

namespace Orvane
{
    Stream::Stream() = default;

    Stream::~Stream()
    {
        if (file == nullptr) return;
        FILE* f = file;
        // Cleared before fclose, so the member is already null when a failed close is reported.
        file = nullptr;
        if (std::fclose(f) != 0) Debug::Error("Error closing file.");
    }

    Stream* Stream::Open(FILE* file, int accessmode)
    {
        if (file == nullptr) return nullptr;
        off_t length = -1;
        // The offset of the end is the size. If the seek fails, length stays -1 and takes the same
        // refusal path as a file that is too large.
        if (fseeko(file, 0, SEEK_END) == 0) length = ftello(file);
        if (length < 0 || length > off_t(INT_MAX) || fseeko(file, 0, SEEK_SET) != 0)
        {
            std::fclose(file);
            System::Print(length > off_t(INT_MAX) ? "Error: File is too large to open as a stream."
                                                  : "Error: Failed to measure file size.");
            return nullptr;
        }
        Stream* stream = new Stream();
        stream->file = file;
        stream->accessmode = accessmode;
        stream->size = int(length);
        return stream;
    }

    int Stream::GetPos() { return int(position); }

    void Stream::Seek(int pos)
    {
        if (pos < 0) return;
        if (file != nullptr)
        {
            // fseeko is itself the positioning call needed between reads and writes, so the next
            // operation may go either way.
            lastop = LastOp::None;
            if (fseeko(file, off_t(pos), SEEK_SET) != 0)
            {
                // After a failed seek the position is taken from the file; an ftello result of -1
                // is clamped to 0.
                off_t actual = ftello(file);
                position = int(std::clamp<off_t>(actual, 0, INT_MAX));
                return;
            }
        }
        // A position beyond size is accepted: IsEOF is then true and Read returns 0.
        position = pos;
        endflag = false;
    }

    int Stream::GetSize() { return size; }

    bool Stream::IsEOF()
    {
        if (position >= size) return true;
        return endflag;
    }

    void Stream::SwitchTo(LastOp op)
    {
        if (file == nullptr) return;
        if (lastop != LastOp::None && lastop != op) fseeko(file, off_t(position), SEEK_SET);
        lastop = op;
    }

    // A typed read of width w consumes nothing when fewer than w bytes remain.
    template <typename T> T Stream::ReadValue()
    {
        const int width = int(sizeof(T));
        // With size 10 and position 8, a four-byte read finds 8 > 6 and returns 0; position stays
        // at 8 and endflag is untouched, so a two-byte read still succeeds. Single bytes skip this
        // test and leave the end to Read.
        if (width > 1 && int64_t(GetPos()) > int64_t(GetSize()) - width) return T(0);
        T value{};
        int start = GetPos();
        Read(&value, width);
        // Set here too, so the flag does not depend on a derived Read setting it.
        if (GetPos() == start) endflag = true;
        return value;
    }

    unsigned char Stream::ReadUChar() { return ReadValue<unsigned char>(); }
    int Stream::ReadInt() { return ReadValue<int32_t>(); }
    short Stream::ReadShort() { return ReadValue<int16_t>(); }
    unsigned short Stream::ReadUShort() { return ReadValue<uint16_t>(); }
    unsigned int Stream::ReadUInt() { return ReadValue<uint32_t>(); }
    uint64_t Stream::ReadULong() { return ReadValue<uint64_t>(); }
    int64_t Stream::ReadLong() { return ReadValue<int64_t>(); }
    float Stream::ReadFloat() { return ReadValue<float>(); }
    double Stream::ReadDouble() { return ReadValue<double>(); }

    // Stops at a zero byte, which is consumed but not returned, at maxlength bytes, or at the end.
    // A stop at maxlength leaves the rest unread: "abcd" with a limit of 3 gives "abc" and the
    // next read starts at "d". A limit of 0 or less means none.
    std::string Stream::ReadString(int maxlength)
    {
        if (IsEOF()) return "";
        int start = GetPos();
        std::string text;
        while (!IsEOF())
        {
            unsigned char c = ReadUChar();
            if (c == 0) break;
            text.push_back(char(c));
            if (maxlength > 0 && int(text.size()) >= maxlength) break;
        }
        if (GetPos() == start) endflag = true;
        return text;
    }

    std::string Stream::ReadLine()
    {
        if (IsEOF()) return "";
        std::string text;
        unsigned char stop = 0;
        while (!IsEOF())
        {
            unsigned char c = ReadUChar();
            if (c == 0 || c == 10 || c == 13)
            {
                stop = c;
                break;
            }
            text.push_back(char(c));
        }
        // CR LF counts as one line end. After a lone CR the byte just read belongs to the next
        // line, so Seek puts it back.
        if (stop == 13 && !IsEOF())
        {
            int back = GetPos();
            if (ReadUChar() != 10) Seek(back);
        }
        return text;
    }

    int Stream::Read(void* buffer, int count)
    {
        if (count < 0) Debug::Error("Illegal stream read size.");
        if (count < 1) return 0;
        // With size 10 and position 8, a count of 4 gives n = 2. A position beyond size makes the
        // difference negative, which clamps to 0.
        int n = int(std::clamp<int64_t>(int64_t(size) - position, 0, count));
        int64_t start = position;
        if (n > 0)
        {
            SwitchTo(LastOp::Read);
            size_t got = file != nullptr ? std::fread(buffer, 1, size_t(n), file) : 0;
            if (got != size_t(n)) Debug::Error("Stream read error.");
            position += n;
        }
        if (position == start) endflag = true;
        return n;
    }

    int Stream::Write(const void* buffer, int count)
    {
        if (count < 0) Debug::Error("Illegal stream write size.");
        if (count < 1) return 0;
        // Positions are 32-bit: a write that would pass 2 GiB cannot be recorded.
        if (int64_t(position) + count > INT_MAX) Debug::Error("Stream write error.");
        SwitchTo(LastOp::Write);
        size_t put = file != nullptr ? std::fwrite(buffer, 1, size_t(count), file) : 0;
        position += count;
        // Overwriting inside the file leaves size alone; it grows when the write passes the old
        // end.
        size = std::max(size, int(position));
        if (put != size_t(count)) Debug::Error("Stream write error.");
        return count;
    }

    template <typename T> void Stream::WriteValue(T value) { Write(&value, int(sizeof(T))); }

    void Stream::WriteUChar(unsigned char value) { WriteValue(value); }
    void Stream::WriteInt(int value) { WriteValue<int32_t>(value); }
    void Stream::WriteFloat(float value) { WriteValue(value); }
    void Stream::WriteDouble(double value) { WriteValue(value); }
    void Stream::WriteUShort(unsigned short value) { WriteValue<uint16_t>(value); }

    void Stream::WriteString(const std::string& text)
    {
        if (int64_t(text.size()) > INT_MAX) Debug::Error("Illegal stream write size.");
        Write(text.data(), int(text.size()));
        // ReadString stops at this zero, so a text with a zero byte inside reads back cut short
        // there.
        WriteUChar(0);
    }

    void Stream::WriteLine(const std::string& text)
    {
        if (int64_t(text.size()) > INT_MAX) Debug::Error("Illegal stream write size.");
        Write(text.data(), int(text.size()));
        static const unsigned char crlf[2] = {13, 10};
        Write(crlf, 2);
    }
}
