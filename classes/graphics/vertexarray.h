#pragma once

namespace Orvane
{
    class Bank;
    class GraphicsDriver;
    class Stream;

    // The values of one vertex attribute of a mesh as raw bytes, with the
    // attribute location, element type and component count the upload needs.
    // Owned and deleted by its surface.
    class VertexArray
    {
    public:
        // Element type codes.
        static constexpr int UnsignedByte = 2;
        static constexpr int Float = 8;

        VertexArray();
        VertexArray(const VertexArray&) = delete;
        VertexArray& operator=(const VertexArray&) = delete;
        virtual ~VertexArray();

        virtual VertexArray* Copy() = 0;
        // The array record: attribute, components, type, then the bank.
        virtual void Write(Stream* stream);
        virtual void Read(Stream* stream);
        virtual void Clear();
        virtual void Upload() = 0;
        virtual void Invalidate() = 0;
        virtual void Enable() = 0;
        virtual void Disable() = 0;

        Bank* bank = nullptr;
        int attribute = 0;
        int type = 0;
        int components = 0;
        bool modified = true;
        int countedbytes = 0;
        GraphicsDriver* driver = nullptr;
    };
}
