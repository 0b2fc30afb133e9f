#include "core/chunk.h"

#include "core/numbertostring.h"
#include "core/stream.h"
#include "core/system.h"

namespace Orvane
{
    namespace
    {
        constexpr int HeaderSize = 12;

        bool Refuse(const std::string& what, int position)
        {
            System::Print("Error: " + what + " at offset " + NumberToString(position) + ".");
            return false;
        }
    }

    Chunk::~Chunk() = default;

    Chunk* Chunk::GetChild(int index) const
    {
        if (index < 0 || index >= int(children.size())) return nullptr;
        return children[size_t(index)].get();
    }

    bool Chunk::Read(Stream* stream) { return Read(stream, 1); }

    bool Chunk::Read(Stream* stream, int depth)
    {
        if (stream == nullptr) return false;
        const int start = stream->GetPos();
        if (depth > MaxDepth) return Refuse("Chunk tree is nested too deeply", start);
        const int64_t end = stream->GetSize();
        if (int64_t(start) + HeaderSize > end) return Refuse("Truncated chunk header", start);
        id = stream->ReadInt();
        int childcount = stream->ReadInt();
        datasize = stream->ReadInt();
        dataoffset = stream->GetPos();
        const int64_t remaining = end - dataoffset;
        if (datasize < 0 || datasize > remaining) return Refuse("Chunk data size out of range", start);
        // Every child needs at least its header, which bounds the count by the stream.
        if (childcount < 0 || int64_t(childcount) * HeaderSize > remaining - datasize)
            return Refuse("Chunk child count out of range", start);
        stream->Seek(dataoffset + datasize);
        children.reserve(size_t(childcount));
        for (int i = 0; i < childcount; ++i)
        {
            children.push_back(std::make_unique<Chunk>());
            if (!children.back()->Read(stream, depth + 1)) return false;
        }
        return true;
    }
}
