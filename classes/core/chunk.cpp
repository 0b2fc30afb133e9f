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

        // A chunk whose children are still being read, and how many are left.
        struct Open
        {
            Chunk* chunk;
            int left;
        };
    }

    // Children are taken apart one level at a time, so a deep tree does not
    // nest one destructor call per level.
    Chunk::~Chunk()
    {
        std::vector<std::unique_ptr<Chunk>> pending = std::move(children);
        while (!pending.empty())
        {
            std::unique_ptr<Chunk> last = std::move(pending.back());
            pending.pop_back();
            for (std::unique_ptr<Chunk>& child : last->children) pending.push_back(std::move(child));
            last->children.clear();
        }
    }

    Chunk* Chunk::GetChild(int index) const
    {
        if (index < 0 || index >= int(children.size())) return nullptr;
        return children[size_t(index)].get();
    }

    // The tree is walked with a list of the open chunks instead of by
    // recursion: its depth is limited only by the stream (12 bytes a level),
    // not by the program's stack.
    bool Chunk::Read(Stream* stream)
    {
        if (stream == nullptr) return false;
        int childcount = 0;
        if (!ReadHeader(stream, childcount)) return false;
        std::vector<Open> open;
        open.push_back({this, childcount});
        while (!open.empty())
        {
            Open& top = open.back();
            if (top.left == 0)
            {
                open.pop_back();
                continue;
            }
            top.left -= 1;
            top.chunk->children.push_back(std::make_unique<Chunk>());
            Chunk* child = top.chunk->children.back().get();
            if (!child->ReadHeader(stream, childcount)) return false;
            open.push_back({child, childcount});
        }
        return true;
    }

    bool Chunk::ReadHeader(Stream* stream, int& childcount)
    {
        const int start = stream->GetPos();
        const int64_t end = stream->GetSize();
        if (int64_t(start) + HeaderSize > end) return Refuse("Truncated chunk header", start);
        id = stream->ReadInt();
        childcount = stream->ReadInt();
        datasize = stream->ReadInt();
        dataoffset = stream->GetPos();
        const int64_t remaining = end - dataoffset;
        if (datasize < 0 || datasize > remaining) return Refuse("Chunk data size out of range", start);
        // Every child needs at least its header, which bounds the count by the
        // stream (and the whole tree by a node per 12 bytes, so nothing is
        // reserved ahead of what the children really hold).
        if (childcount < 0 || int64_t(childcount) * HeaderSize > remaining - datasize)
            return Refuse("Chunk child count out of range", start);
        stream->Seek(dataoffset + datasize);
        return true;
    }
}
