#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/bank.h"
#include "core/bankstream.h"
#include "core/stream.h"

using namespace Orvane;

namespace
{
    // A file stream over a fresh file holding the given bytes.
    class StreamFile : public testing::Test
    {
    protected:
        std::string path;

        void SetUp() override
        {
            const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
            path = testing::TempDir() + "orvane_stream_" + info->name() + ".bin";
        }

        void TearDown() override { std::remove(path.c_str()); }

        Stream* Make(const std::vector<unsigned char>& bytes, const char* mode = "rb")
        {
            FILE* f = std::fopen(path.c_str(), "wb");
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
            return Stream::Open(std::fopen(path.c_str(), mode), Stream::ReadAccess);
        }

        std::vector<unsigned char> Contents()
        {
            std::vector<unsigned char> bytes;
            FILE* f = std::fopen(path.c_str(), "rb");
            int c;
            while ((c = std::fgetc(f)) != EOF) bytes.push_back((unsigned char)c);
            std::fclose(f);
            return bytes;
        }
    };
}

TEST_F(StreamFile, TypedReadsNeverConsumeAPartialValue)
{
    Stream* s = Make({1, 0, 0, 0, 2, 0, 0, 0, 0x34, 0x12});
    EXPECT_EQ(s->GetSize(), 10);
    EXPECT_EQ(s->ReadInt(), 1);
    EXPECT_EQ(s->ReadInt(), 2);
    EXPECT_EQ(s->GetPos(), 8);
    EXPECT_EQ(s->ReadInt(), 0);
    EXPECT_EQ(s->GetPos(), 8);
    EXPECT_FALSE(s->IsEOF());
    EXPECT_EQ(s->ReadDouble(), 0.0);
    EXPECT_EQ(s->ReadShort(), 0x1234);
    EXPECT_TRUE(s->IsEOF());
    EXPECT_EQ(s->ReadUChar(), 0);
    s->Release();
}

TEST_F(StreamFile, EndFlagSetByEmptyReadAndClearedBySeek)
{
    Stream* s = Make({7});
    // Seeking past the end is allowed; the end follows from the position.
    s->Seek(11);
    EXPECT_TRUE(s->IsEOF());
    unsigned char buffer[4];
    EXPECT_EQ(s->Read(buffer, 4), 0);
    s->Seek(-1);
    EXPECT_EQ(s->GetPos(), 11);
    s->Seek(0);
    EXPECT_FALSE(s->IsEOF());
    EXPECT_EQ(s->ReadUChar(), 7);
    EXPECT_TRUE(s->IsEOF());
    s->Release();
}

TEST_F(StreamFile, ReadClampsToTheRemainingBytes)
{
    Stream* s = Make(std::vector<unsigned char>(30, 'x'));
    char buffer[100];
    EXPECT_EQ(s->Read(buffer, 100), 30);
    EXPECT_EQ(s->GetPos(), 30);
    EXPECT_EQ(s->Read(buffer, 100), 0);
    EXPECT_TRUE(s->IsEOF());
    s->Release();
}

TEST_F(StreamFile, ReadStringStopsAtZeroOrLimit)
{
    Stream* s = Make({'a', 'b', 0, 'c', 'd', 'e', 'f'});
    EXPECT_EQ(s->ReadString(0), "ab");
    EXPECT_EQ(s->GetPos(), 3);
    EXPECT_EQ(s->ReadString(2), "cd");
    EXPECT_EQ(s->GetPos(), 5);
    EXPECT_EQ(s->ReadString(), "ef");
    EXPECT_EQ(s->ReadString(), "");
    s->Release();
}

TEST_F(StreamFile, ReadLineKnowsEveryLineEnd)
{
    Stream* s = Make({'a', 13, 10, 'b', 13, 'c', 10, 10, 'd'});
    std::vector<std::string> lines;
    for (int i = 0; i < 7; ++i) lines.push_back(s->ReadLine());
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "", "d", "", ""}));
    s->Release();

    // LF CR is two line ends; a CR as the last byte is one.
    s = Make({'x', 10, 13, 'y', 13});
    EXPECT_EQ(s->ReadLine(), "x");
    EXPECT_EQ(s->ReadLine(), "");
    EXPECT_EQ(s->ReadLine(), "y");
    EXPECT_TRUE(s->IsEOF());
    s->Release();
}

TEST_F(StreamFile, WritesAreLittleEndianAndGrowTheSize)
{
    FILE* f = std::fopen(path.c_str(), "w+b");
    Stream* s = Stream::Open(f, Stream::WriteAccess);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetAccessMode(), Stream::WriteAccess);
    s->WriteInt(0x04030201);
    s->WriteUShort(0x0605);
    s->WriteUChar(7);
    s->WriteFloat(1.0f);
    s->WriteDouble(1.5);
    s->WriteString("");
    s->WriteString("hi");
    s->WriteLine("z");
    EXPECT_EQ(s->GetSize(), 4 + 2 + 1 + 4 + 8 + 1 + 3 + 3);
    EXPECT_EQ(s->GetPos(), s->GetSize());
    // Read back through the same stream: the direction change must be honoured.
    s->Seek(4);
    EXPECT_EQ(s->ReadUShort(), 0x0605);
    s->Seek(11);
    EXPECT_EQ(s->ReadDouble(), 1.5);
    s->Release();

    std::vector<unsigned char> bytes = Contents();
    ASSERT_EQ(bytes.size(), 26u);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 7), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 19, bytes.end()),
              (std::vector<unsigned char>{0, 'h', 'i', 0, 'z', 13, 10}));
}

TEST_F(StreamFile, ReadThenWriteOnTheSameFileLandsAtThePosition)
{
    Stream* s = Make({1, 2, 3, 4, 5, 6}, "r+b");
    EXPECT_EQ(s->ReadUShort(), 0x0201);
    s->WriteUChar(9);
    EXPECT_EQ(s->ReadUChar(), 4);
    s->Release();
    EXPECT_EQ(Contents(), (std::vector<unsigned char>{1, 2, 9, 4, 5, 6}));
}

TEST(Stream, OpenRefusesNoFile)
{
    EXPECT_EQ(Stream::Open(nullptr, Stream::ReadAccess), nullptr);
}

TEST_F(StreamFile, NegativeCountsAreFatal)
{
    Stream* s = Make({1});
    char buffer[1];
    EXPECT_DEATH(s->Read(buffer, -1), "Illegal stream read size\\.");
    EXPECT_DEATH(s->Write(buffer, -1), "Illegal stream write size\\.");
    EXPECT_EQ(s->Read(buffer, 0), 0);
    s->Release();
}

// A bank stream reads its typed values inline; each read must answer as the
// file stream's does (value, position, end flag), near the end above all.
TEST_F(StreamFile, BankStreamTypedReadsAnswerAsFileStreamReads)
{
    const std::vector<unsigned char> bytes = {1, 0x80, 0xff, 0x7f, 2, 3, 0x40, 0x49, 0x0f, 0xdb, 0x3f};
    struct Kind
    {
        const char* name;
        std::function<double(Stream*)> read;
    };
    const std::vector<Kind> kinds = {
        {"UChar", [](Stream* s) { return double(s->ReadUChar()); }},
        {"Short", [](Stream* s) { return double(s->ReadShort()); }},
        {"UShort", [](Stream* s) { return double(s->ReadUShort()); }},
        {"Int", [](Stream* s) { return double(s->ReadInt()); }},
        {"UInt", [](Stream* s) { return double(s->ReadUInt()); }},
        {"Long", [](Stream* s) { return double(s->ReadLong()); }},
        {"ULong", [](Stream* s) { return double(s->ReadULong()); }},
        {"Float", [](Stream* s) { return double(s->ReadFloat()); }},
        {"Double", [](Stream* s) { return double(s->ReadDouble()); }},
    };
    Stream* file = Make(bytes);
    Bank* bank = Bank::Create(int(bytes.size()));
    std::memcpy(bank->GetBuffer(), bytes.data(), bytes.size());
    BankStream* memory = BankStream::Create(bank, true);
    // Every start near the end (exact fit, short by a byte or more, past the
    // end), and the last position a stream can hold, where a read must not
    // wrap its end offset around.
    std::vector<int> starts;
    for (int start = 0; start <= int(bytes.size()) + 1; ++start) starts.push_back(start);
    starts.push_back(INT_MAX);
    for (const Kind& kind : kinds)
        for (int start : starts)
        {
            SCOPED_TRACE(std::string(kind.name) + " from " + std::to_string(start));
            file->Seek(start);
            memory->Seek(start);
            for (int n = 0; n < 3; ++n)
            {
                const double expected = kind.read(file);
                const double actual = kind.read(memory);
                EXPECT_TRUE(std::memcmp(&expected, &actual, sizeof(double)) == 0) << expected << " " << actual;
                EXPECT_EQ(memory->GetPos(), file->GetPos());
                EXPECT_EQ(memory->IsEOF(), file->IsEOF());
            }
        }
    memory->Release();
    file->Release();
}

// A loop of reads through the bank stream's own type (where the reads are
// inlined and the position may live in a register) that runs past the end:
// every whole value once, then zeros, with the position left after the last
// whole value for the narrower reads that follow.
TEST(BankStream, LoopOfReadsPastTheEndKeepsThePosition)
{
    Bank* bank = Bank::Create(5 * 4 + 3);
    for (int i = 0; i < 5; ++i) bank->PokeInt(i * 4, (i + 1) * 1000);
    for (int i = 20; i < 23; ++i) bank->PokeByte(i, 0xab);
    BankStream* stream = BankStream::Create(bank, true);
    int64_t sum = 0;
    for (int i = 0; i < 8; ++i) sum += stream->ReadInt();
    EXPECT_EQ(sum, 15000);
    EXPECT_EQ(stream->GetPos(), 20);
    EXPECT_FALSE(stream->IsEOF());
    EXPECT_EQ(stream->ReadUShort(), 0xabab);
    EXPECT_EQ(stream->ReadUShort(), 0);
    EXPECT_EQ(stream->GetPos(), 22);
    EXPECT_EQ(stream->ReadUChar(), 0xab);
    EXPECT_EQ(stream->ReadUChar(), 0);
    EXPECT_EQ(stream->GetPos(), 23);
    EXPECT_TRUE(stream->IsEOF());
    stream->Release();
}
