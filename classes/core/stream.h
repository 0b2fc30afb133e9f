#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/object.h"

namespace Orvane
{
    // Little-endian byte stream over an open C file. Derived streams override
    // GetPos, Seek, GetSize, EOF, Read and Write and inherit the typed operations.
    class Stream : public Object
    {
    public:
        Stream();
        virtual ~Stream();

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

    protected:
        bool endflag = false;
        FILE* file = nullptr;
        int position = 0;
        int accessmode = 0;
        int size = 0;
    };
}
