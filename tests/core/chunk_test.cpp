#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bank.h"
#include "core/bankstream.h"
#include "core/chunk.h"

using namespace Orvane;

namespace
{
    // Builds chunk files in memory and reads them back.
    class ChunkTree : public testing::Test
    {
    protected:
        BankStream* stream = nullptr;

        void SetUp() override { stream = BankStream::Create(nullptr, true); }
        void TearDown() override { stream->Release(); }

        void Header(int id, int children, int datasize)
        {
            stream->WriteInt(id);
            stream->WriteInt(children);
            stream->WriteInt(datasize);
        }

        void Data(int count)
        {
            for (int i = 0; i < count; ++i) stream->WriteUChar((unsigned char)i);
        }

        // Reads from the start and returns what was printed.
        std::string ReadBack(Chunk& chunk, bool& ok)
        {
            stream->Seek(0);
            testing::internal::CaptureStdout();
            ok = chunk.Read(stream);
            return testing::internal::GetCapturedStdout();
        }
    };
}

TEST_F(ChunkTree, ReadsTheSkeletonDepthFirst)
{
    Header(1, 2, 8);
    Data(8);
    Header(10, 1, 4);  // at 20
    Data(4);
    Header(100, 0, 3);  // grandchild at 36
    Data(3);
    Header(11, 0, 0);  // uncle at 51
    stream->WriteInt(77);  // trailing bytes are not part of the tree

    Chunk root;
    bool ok = false;
    EXPECT_EQ(ReadBack(root, ok), "");
    ASSERT_TRUE(ok);
    EXPECT_EQ(root.GetId(), 1);
    EXPECT_EQ(root.GetDataOffset(), 12);
    EXPECT_EQ(root.GetDataSize(), 8);
    ASSERT_EQ(root.CountChildren(), 2);
    Chunk* first = root.GetChild(0);
    EXPECT_EQ(first->GetId(), 10);
    EXPECT_EQ(first->GetDataOffset(), 32);
    ASSERT_EQ(first->CountChildren(), 1);
    Chunk* grandchild = first->GetChild(0);
    EXPECT_EQ(grandchild->GetDataOffset(), 48);
    Chunk* uncle = root.GetChild(1);
    EXPECT_EQ(uncle->GetId(), 11);
    EXPECT_LT(grandchild->GetDataOffset(), 51);
    // An empty chunk's data offset is its end.
    EXPECT_EQ(uncle->GetDataOffset(), 63);
    EXPECT_EQ(uncle->GetDataSize(), 0);
    EXPECT_EQ(stream->GetPos(), 63);
    EXPECT_EQ(root.GetChild(2), nullptr);
    EXPECT_EQ(root.GetChild(-1), nullptr);
}

// A model's entities are made while its tree is held: the descendants sit
// one after another, depth first, in one block that is let go at once, so the
// tree leaves no scatter of small holes between the entities of the next model.
TEST_F(ChunkTree, LaysTheDescendantsOutInOneBlock)
{
    Header(1, 2, 0);
    Header(10, 1, 0);
    Header(100, 0, 0);
    Header(11, 0, 0);
    Chunk root;
    bool ok = false;
    EXPECT_EQ(ReadBack(root, ok), "");
    ASSERT_TRUE(ok);
    Chunk* first = root.GetChild(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetChild(0), first + 1);
    EXPECT_EQ(root.GetChild(1), first + 2);
}

TEST_F(ChunkTree, RefusesSizesTheStreamCannotHold)
{
    struct Case
    {
        const char* name;
        std::vector<int> ints;
    };
    std::vector<Case> cases = {
        {"truncated header", {1, 0}},
        {"negative data size", {1, 0, -12, 0}},
        {"data past the end", {1, 0, 100, 0}},
        {"negative child count", {1, -1, 0}},
        {"child count beyond the stream", {1, 0x7FFFFFFF, 0}},
        {"child count larger than its children", {1, 2, 0, 2, 0, 0}},
        {"data size hiding the children", {1, 1, 4, 5, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        stream->Seek(0);
        stream->GetBank()->Resize(0);
        for (int v : c.ints) stream->WriteInt(v);
        Chunk root;
        bool ok = true;
        std::string printed = ReadBack(root, ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(printed.rfind("Error: ", 0), 0u) << printed;
    }
}

// Any depth the bytes hold is read (a chunk costs 12 bytes a level), and a
// tree far deeper than the program's stack reads and frees without recursion.
TEST_F(ChunkTree, ReadsTreesAsDeepAsTheStreamHolds)
{
    for (int depth : {70, 200000})
    {
        SCOPED_TRACE(depth);
        stream->Seek(0);
        stream->GetBank()->Resize(0);
        for (int i = 0; i < depth; ++i)
        {
            Header(i, i + 1 < depth ? 1 : 0, i % 2);
            Data(i % 2);
        }
        const int end = stream->GetPos();
        Chunk root;
        bool ok = false;
        EXPECT_EQ(ReadBack(root, ok), "");
        ASSERT_TRUE(ok);
        EXPECT_EQ(stream->GetPos(), end);
        const Chunk* at = &root;
        int levels = 1;
        while (at->CountChildren() == 1)
        {
            at = at->GetChild(0);
            levels += 1;
        }
        EXPECT_EQ(levels, depth);
        EXPECT_EQ(at->GetId(), depth - 1);
        EXPECT_EQ(at->GetDataSize(), (depth - 1) % 2);
        EXPECT_EQ(at->GetDataOffset() + at->GetDataSize(), end);
    }
}

// After a deep chain closes, the next sibling is read from where the chain
// ended, and a chain cut short is refused however deep it was.
TEST_F(ChunkTree, DeepChainsCloseBackToTheirAncestors)
{
    const int depth = 5000;
    Header(1, 2, 0);
    for (int i = 0; i < depth; ++i) Header(100, i + 1 < depth ? 1 : 0, 0);
    const int uncle = stream->GetPos();
    Header(7, 0, 4);
    Data(4);
    Chunk root;
    bool ok = false;
    EXPECT_EQ(ReadBack(root, ok), "");
    ASSERT_TRUE(ok);
    ASSERT_EQ(root.CountChildren(), 2);
    EXPECT_EQ(root.GetChild(1)->GetId(), 7);
    EXPECT_EQ(root.GetChild(1)->GetDataOffset(), uncle + 12);

    stream->GetBank()->Resize(uncle);
    Chunk cut;
    EXPECT_EQ(ReadBack(cut, ok).rfind("Error: Truncated chunk header", 0), 0u);
    EXPECT_FALSE(ok);
}
