/*
 * Keeps the part of a vertex array that needs no device: its bank and its saved record. Read takes
 * the fields in the order Write puts them, so the two must change together.
 */
#include "graphics/vertexarray.h"

#include "core/bank.h"
#include "core/stream.h"

namespace Orvane
{
    VertexArray::VertexArray() : bank(Bank::Create(0)) {}

    // The device class releases the bank together with its buffer.
    VertexArray::~VertexArray() = default;

    void VertexArray::Write(Stream* stream)
    {
        if (stream == nullptr) return;
        stream->WriteInt(attribute);
        stream->WriteInt(components);
        stream->WriteInt(type);
        // Without a bank a zero takes its place, so something still follows the type.
        if (bank != nullptr)
            bank->Serialize(stream);
        else
            stream->WriteInt(0);
    }

    void VertexArray::Read(Stream* stream)
    {
        if (stream == nullptr) return;
        Invalidate();
        attribute = stream->ReadInt();
        components = stream->ReadInt();
        type = stream->ReadInt();
        if (bank == nullptr) bank = Bank::Create(0);
        bank->Deserialize(stream);
    }

    void VertexArray::Clear()
    {
        if (bank != nullptr) bank->Resize(0);
    }
}
