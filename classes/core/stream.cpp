#include "core/stream.h"

#include <algorithm>
#include <cstring>

#include "core/debug.h"

namespace Orvane
{
    Stream::Stream() = default;

    Stream::~Stream()
    {
        if (file == nullptr) return;
        FILE* f = file;
        file = nullptr;
        if (std::fclose(f) != 0) Debug::Error("Error closing file.");
    }

    int Stream::GetPos() { return position; }

    void Stream::Seek(int pos)
    {
        if (pos < 0) return;
        if (file != nullptr && std::fseek(file, pos, SEEK_SET) != 0)
        {
            position = int(std::ftell(file));
            return;
        }
        position = pos;
        endflag = false;
    }

    int Stream::GetSize() { return size; }

    bool Stream::IsEOF()
    {
        if (position >= size) return true;
        return endflag;
    }

    namespace
    {
        // A typed read of width w: nothing is consumed when fewer than w bytes remain.
        template <typename T> T ReadValue(Stream* stream, bool& endflag)
        {
            if (sizeof(T) > 1 && stream->GetPos() > stream->GetSize() - int(sizeof(T))) return T(0);
            T value{};
            int start = stream->GetPos();
            stream->Read(&value, int(sizeof(T)));
            if (stream->GetPos() == start) endflag = true;
            return value;
        }
    }

    unsigned char Stream::ReadUChar() { return ReadValue<unsigned char>(this, endflag); }
    int Stream::ReadInt() { return ReadValue<int32_t>(this, endflag); }
    short Stream::ReadShort() { return ReadValue<int16_t>(this, endflag); }
    unsigned short Stream::ReadUShort() { return ReadValue<uint16_t>(this, endflag); }
    unsigned int Stream::ReadUInt() { return ReadValue<uint32_t>(this, endflag); }
    uint64_t Stream::ReadULong() { return ReadValue<uint64_t>(this, endflag); }
    int64_t Stream::ReadLong() { return ReadValue<int64_t>(this, endflag); }
    float Stream::ReadFloat() { return ReadValue<float>(this, endflag); }
    double Stream::ReadDouble() { return ReadValue<double>(this, endflag); }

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
        int n = std::max(0, std::min(count, size - position));
        int start = position;
        if (n > 0)
        {
            size_t got = file != nullptr ? std::fread(buffer, 1, size_t(n), file) : 0;
            if (int(got) != n) Debug::Error("Stream read error.");
            position += n;
        }
        if (position == start) endflag = true;
        return n;
    }

    int Stream::Write(const void* buffer, int count)
    {
        if (count < 0) Debug::Error("Illegal stream write size.");
        if (count < 1) return 0;
        size_t put = file != nullptr ? std::fwrite(buffer, 1, size_t(count), file) : 0;
        position += count;
        size = std::max(size, position);
        if (int(put) != count) Debug::Error("Stream write error.");
        return count;
    }

    namespace
    {
        template <typename T> void WriteValue(Stream* stream, T value) { stream->Write(&value, int(sizeof(T))); }
    }

    void Stream::WriteUChar(unsigned char value) { WriteValue(this, value); size = std::max(size, position); }
    void Stream::WriteInt(int value) { WriteValue<int32_t>(this, value); size = std::max(size, position); }
    void Stream::WriteFloat(float value) { WriteValue(this, value); size = std::max(size, position); }
    void Stream::WriteDouble(double value) { WriteValue(this, value); size = std::max(size, position); }
    void Stream::WriteUShort(unsigned short value) { WriteValue<uint16_t>(this, value); size = std::max(size, position); }

    void Stream::WriteString(const std::string& text)
    {
        Write(text.data(), int(text.size()));
        WriteUChar(0);
    }

    void Stream::WriteLine(const std::string& text)
    {
        Write(text.data(), int(text.size()));
        static const unsigned char crlf[2] = {13, 10};
        Write(crlf, 2);
    }
}
