#pragma once

#include <memory>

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
        int CountChildren() const { return childcount; }
        // Null when the index is out of range.
        Chunk* GetChild(int index) const;

    private:
        int id = 0;
        int dataoffset = 0;
        int datasize = 0;
        int childcount = 0;
        // This chunk's children: a run of the root's links.
        Chunk** children = nullptr;
        // Set on the root: every descendant, and every child list, each in a
        // block of its own. A model's entities are made while its tree is
        // held and the tree is let go in two frees, so the reader leaves no
        // scatter of small holes for the next model's bones to land in.
        std::unique_ptr<Chunk[]> nodes;
        std::unique_ptr<Chunk*[]> links;
        // While reading: where this chunk hangs, and how many of its children
        // are in place.
        Chunk* parent = nullptr;
        int placed = 0;

        void Clear();
    };
}
