#include "core/chunk.h"

#include <cstdint>
#include <string>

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

        struct Header
        {
            int id = 0;
            int childcount = 0;
            int dataoffset = 0;
            int datasize = 0;
        };

        // One chunk's header; skips its data.
        bool ReadHeader(Stream* stream, Header& header)
        {
            const int start = stream->GetPos();
            const int64_t end = stream->GetSize();
            if (int64_t(start) + HeaderSize > end) return Refuse("Truncated chunk header", start);
            header.id = stream->ReadInt();
            header.childcount = stream->ReadInt();
            header.datasize = stream->ReadInt();
            header.dataoffset = stream->GetPos();
            const int64_t remaining = end - header.dataoffset;
            if (header.datasize < 0 || header.datasize > remaining)
                return Refuse("Chunk data size out of range", start);
            // Every child needs at least its header, which bounds the count by
            // the stream (and the whole tree by a node per 12 bytes).
            if (header.childcount < 0 || int64_t(header.childcount) * HeaderSize > remaining - header.datasize)
                return Refuse("Chunk child count out of range", start);
            stream->Seek(header.dataoffset + header.datasize);
            return true;
        }
    }

    Chunk::~Chunk() = default;

    Chunk* Chunk::GetChild(int index) const
    {
        if (index < 0 || index >= childcount) return nullptr;
        return children[index];
    }

    void Chunk::Clear()
    {
        id = 0;
        dataoffset = 0;
        datasize = 0;
        childcount = 0;
        placed = 0;
        children = nullptr;
        links.reset();
        nodes.reset();
    }

    // Two passes over the headers. The first checks them and counts the
    // descendants: the headers follow each other depth first, so the chunks
    // still to come are one less for each header and more by its children,
    // without a list of the open chunks. The second lays the tree out in the
    // two blocks that count sizes.
    bool Chunk::Read(Stream* stream)
    {
        Clear();
        if (stream == nullptr) return false;
        const int start = stream->GetPos();
        Header header;
        if (!ReadHeader(stream, header)) return false;
        int64_t pending = header.childcount;
        size_t count = 0;
        while (pending > 0)
        {
            Header child;
            if (!ReadHeader(stream, child)) return false;
            count += 1;
            pending += child.childcount - 1;
        }

        stream->Seek(start);
        ReadHeader(stream, header);
        id = header.id;
        dataoffset = header.dataoffset;
        datasize = header.datasize;
        if (count == 0) return true;
        nodes = std::make_unique<Chunk[]>(count);
        links = std::make_unique<Chunk*[]>(count);
        size_t used = 0;
        childcount = header.childcount;
        children = links.get();
        used += size_t(childcount);
        Chunk* open = this;
        for (size_t i = 0; i < count; ++i)
        {
            while (open->placed == open->childcount) open = open->parent;
            Chunk* child = &nodes[i];
            open->children[open->placed++] = child;
            ReadHeader(stream, header);
            child->id = header.id;
            child->dataoffset = header.dataoffset;
            child->datasize = header.datasize;
            child->childcount = header.childcount;
            child->children = links.get() + used;
            used += size_t(header.childcount);
            child->parent = open;
            open = child;
        }
        return true;
    }
}
