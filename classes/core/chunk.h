#pragma once

#include <memory>
#include <vector>

namespace Orvane
{
    class Stream;

    // One node of a chunk tree (the container of model files): an id, where the
    // chunk's data lies in the stream, and the child chunks. Reading records the
    // skeleton only; the data stays in the stream for the format's own reader.
    class Chunk
    {
    public:
        Chunk() = default;
        Chunk(const Chunk&) = delete;
        Chunk& operator=(const Chunk&) = delete;
        virtual ~Chunk();

        // Reads the chunk and its descendants from the stream's current position,
        // leaving the stream just past the last descendant. Counts and sizes that
        // do not fit in the stream give an "Error: " line and false. Any depth
        // the stream holds is read: the walk does not recurse.
        bool Read(Stream* stream);

        int GetId() const { return id; }
        int GetDataOffset() const { return dataoffset; }
        int GetDataSize() const { return datasize; }
        int CountChildren() const { return int(children.size()); }
        // Null when the index is out of range.
        Chunk* GetChild(int index) const;

    private:
        int id = 0;
        int dataoffset = 0;
        int datasize = 0;
        std::vector<std::unique_ptr<Chunk>> children;

        // This chunk's header; skips its data and gives its child count.
        bool ReadHeader(Stream* stream, int& childcount);
    };
}
