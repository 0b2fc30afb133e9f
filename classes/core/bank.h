#pragma once

#include <cstdint>
#include <string>

#include "core/object.h"

namespace Orvane
{
    class Stream;

    // A growable block of raw memory with bounds-checked access by byte offset.
    // Out-of-range offsets are programming errors and end the process.
    class Bank : public Object
    {
    public:
        static Bank* Create(int size);
        // A bank of the first size bytes of a block from std::malloc, which it
        // takes over (the block may be larger); spares a copy for readers that
        // already hold the bytes in such a block.
        static Bank* Adopt(unsigned char* block, int size);
        // Reads a whole file through the file system; null when it cannot be opened.
        static Bank* Load(const std::string& path, int64_t workshopid = 0);

        Bank(const Bank&) = delete;
        Bank& operator=(const Bank&) = delete;
        virtual ~Bank();

        std::string GetClassName() override;

        virtual void Clear();
        virtual int GetSize();
        virtual bool Resize(int size);
        virtual void PokeByte(int offset, unsigned char value);
        virtual void PokeShort(int offset, short value);
        virtual void PokeInt(int offset, int value);
        virtual void PokeFloat(int offset, float value);
        virtual void PokeString(int offset, const std::string& text);
        virtual void AppendInt(int value);
        virtual void AppendFloat(float value);
        virtual void AppendString(const std::string& text);
        virtual unsigned char PeekByte(int offset);
        virtual short PeekShort(int offset);
        virtual int PeekInt(int offset);
        virtual float PeekFloat(int offset);
        virtual std::string PeekString(int offset);
        // A four-byte little-endian size followed by a zlib stream; null with an
        // "Error: " line when zlib fails.
        virtual Bank* Compress();
        // The inverse of Compress. Data that is short, inconsistent or rejected by
        // zlib gives an "Error: " line and null, never a half-filled bank.
        virtual Bank* Decompress();
        virtual Bank* Copy();
        virtual void CopyTo(int offset, Bank* target, int targetoffset, int count);
        virtual void PokeMem(int offset, const void* source, int count);
        virtual void PeekMem(int offset, void* target, int count);

        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;

        // Direct access for readers that fill or parse the block in place;
        // valid until the next Resize.
        unsigned char* GetBuffer() { return buffer; }
        int GetCapacity() const { return capacity; }
        // GetSize without the virtual call, for readers on hot paths.
        int Size() const { return size; }

    protected:
        Bank() = default;

    private:
        int capacity = 0;
        int size = 0;
        unsigned char* buffer = nullptr;

        // Fatal unless [offset, offset + count) lies inside the bank.
        void CheckRange(int64_t offset, int64_t count);
    };
}
