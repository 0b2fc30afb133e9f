#pragma once

namespace Orvane
{
    class Bank;
    class GraphicsDriver;
    class Stream;

    // A mesh's 16- or 32-bit indices as raw bytes (the owner knows the width).
    // Owned and deleted by its surface.
    class IndiceArray
    {
    public:
        IndiceArray();
        IndiceArray(const IndiceArray&) = delete;
        IndiceArray& operator=(const IndiceArray&) = delete;
        virtual ~IndiceArray();

        virtual IndiceArray* Copy() = 0;
        virtual void Clear();
        // A surface stores its indices itself; the array keeps no record.
        virtual void Write(Stream* stream);
        virtual void Read(Stream* stream);
        virtual void Upload() = 0;
        virtual void Invalidate() = 0;
        virtual void Enable() = 0;
        virtual void Disable() = 0;

        Bank* bank = nullptr;
        bool modified = true;
        int countedbytes = 0;
        GraphicsDriver* driver = nullptr;
    };
}
