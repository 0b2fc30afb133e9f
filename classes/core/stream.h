#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/object.h"

namespace Orvane
{
    // Little-endian byte stream over an open C file. Derived streams override
    // GetPos, Seek, GetSize, IsEOF, Read and Write and inherit the typed operations.
    class Stream : public Object
    {
    public:
        static constexpr int ReadAccess = 1;
        static constexpr int WriteAccess = 2;
        static constexpr int ReadWriteAccess = 3;

        Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;
        virtual ~Stream();

        // Takes ownership of an open file and measures its size once. A file too
        // large for the stream's 32-bit positions is refused: an "Error: " line,
        // the file is closed and the result is null.
        static Stream* Open(FILE* file, int accessmode);

        virtual int GetPos();
        virtual void Seek(int pos);
        virtual int GetSize();
        // Scripts call this "EOF"; the C library reserves that name as a macro.
        virtual bool IsEOF();
        virtual unsigned char ReadUChar();
        virtual int ReadInt();
        virtual short ReadShort();
        virtual unsigned short ReadUShort();
        virtual unsigned int ReadUInt();
        virtual uint64_t ReadULong();
        virtual int64_t ReadLong();
        virtual float ReadFloat();
        virtual double ReadDouble();
        virtual std::string ReadString(int maxlength = 0);
        virtual std::string ReadLine();
        virtual int Read(void* buffer, int count);
        virtual int Write(const void* buffer, int count);
        virtual void WriteUChar(unsigned char value);
        virtual void WriteInt(int value);
        virtual void WriteFloat(float value);
        virtual void WriteDouble(double value);
        virtual void WriteString(const std::string& text);
        virtual void WriteLine(const std::string& text);
        virtual void WriteUShort(unsigned short value);

        int GetAccessMode() const { return accessmode; }

        // Records nested in records (entities and their children) read from
        // this stream: how deep the reading is now, and whether a record was
        // refused. After a refusal nothing that follows can be found, so every
        // enclosing record is refused too.
        int recorddepth = 0;
        bool recordrefused = false;

    protected:
        bool endflag = false;
        FILE* file = nullptr;
        // Always within [0, INT_MAX] as GetPos reports it; held in 64 bits so
        // that offset arithmetic and buffer indexing need no widening.
        int64_t position = 0;
        int accessmode = 0;
        int size = 0;

    private:
        enum class LastOp { None, Read, Write };
        // C streams need a positioning call between a write and a following read
        // (and the other way round) on the same file.
        LastOp lastop = LastOp::None;
        void SwitchTo(LastOp op);
        template <typename T> T ReadValue();
        template <typename T> void WriteValue(T value);
    };
}
