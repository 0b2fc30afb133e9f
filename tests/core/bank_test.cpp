/*
 * Pins down the layout, growth and bounds of Bank, its zlib packing, and the BankStream that reads
 * and writes over one. Two helpers turn a byte vector into a bank and back, so whole contents can
 * be compared at once. Illegal offsets and sizes end the process and are checked with death tests.
 * Bad packed data, an impossible stored size and a missing file only print an error, so those
 * tests capture stdout and look at what the call left behind.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bank.h"
#include "core/bankstream.h"

using namespace Orvane;

namespace
{
    // The caller owns the one reference returned and must release it.
    Bank* BankOf(const std::vector<unsigned char>& bytes)
    {
        Bank* bank = Bank::Create(int(bytes.size()));
        // An empty vector may have a null data pointer, so no copy is attempted.
        if (!bytes.empty()) bank->PokeMem(0, bytes.data(), int(bytes.size()));
        return bank;
    }

    std::vector<unsigned char> BytesOf(Bank* bank)
    {
        std::vector<unsigned char> bytes(size_t(bank->GetSize()));
        if (!bytes.empty()) bank->PeekMem(0, bytes.data(), bank->GetSize());
        return bytes;
    }
}

TEST(Bank, GrowsByHalfAgainOfTheRequestAndShrinksInPlace)
{
    Bank* bank = Bank::Create(0);
    EXPECT_EQ(bank->GetClassName(), "Bank");
    EXPECT_EQ(bank->GetBuffer(), nullptr);
    bank->AppendInt(7);
    EXPECT_EQ(bank->GetSize(), 4);
    // From an empty bank the first append allocates exactly the 4 bytes needed. The next one needs
    // 8 and gets half as much again, 8 + 4 = 12, so the third fits without growing.
    EXPECT_EQ(bank->GetCapacity(), 4);
    bank->AppendInt(8);
    EXPECT_EQ(bank->GetCapacity(), 12);
    bank->AppendFloat(2.5f);
    EXPECT_EQ(bank->GetCapacity(), 12);
    EXPECT_EQ(bank->PeekInt(0), 7);
    EXPECT_EQ(bank->PeekInt(4), 8);
    EXPECT_EQ(bank->PeekFloat(8), 2.5f);

    unsigned char* block = bank->GetBuffer();
    EXPECT_TRUE(bank->Resize(3));
    // Shrinking keeps the same block, so a pointer taken earlier still holds. Only a resize to 0
    // gives the block up.
    EXPECT_EQ(bank->GetBuffer(), block);
    EXPECT_EQ(bank->PeekByte(0), 7);
    EXPECT_TRUE(bank->Resize(0));
    EXPECT_EQ(bank->GetSize(), 0);
    EXPECT_EQ(bank->GetBuffer(), nullptr);
    bank->Release();
}

TEST(Bank, PokeAndPeekAreLittleEndianAndBounded)
{
    Bank* bank = Bank::Create(8);
    // Bytes 2 and 3 are not poked, so this is what makes them the zeros compared below.
    bank->Clear();
    // -2 in 16 bits is 0xFFFE, stored low byte first as FE FF.
    bank->PokeShort(0, -2);
    bank->PokeInt(4, 0x01020304);
    EXPECT_EQ(BytesOf(bank), (std::vector<unsigned char>{0xFE, 0xFF, 0, 0, 4, 3, 2, 1}));
    EXPECT_EQ(bank->PeekShort(0), -2);
    EXPECT_EQ(bank->PeekInt(bank->GetSize() - 4), 0x01020304);
    // Offset 5 plus 4 bytes is 9, one past the 8 the bank holds.
    EXPECT_DEATH(bank->PeekInt(bank->GetSize() - 3), "Illegal bank offset\\.");
    EXPECT_DEATH(bank->PeekByte(-1), "Illegal bank offset\\.");
    // Adding 4 to this offset overflows an int, so a bounds check that wrapped to a negative end
    // would let the write through.
    EXPECT_DEATH(bank->PokeInt(0x7FFFFFFE, 1), "Illegal bank offset\\.");
    // The zero byte counts: "abc" takes 4 bytes, and 5 + 4 runs past 8.
    EXPECT_DEATH(bank->PokeString(5, "abc"), "Illegal bank offset\\.");
    EXPECT_DEATH(bank->PeekMem(0, nullptr, -1), "Illegal bank offset\\.");
    EXPECT_DEATH(Bank::Create(-1), "Illegal bank size\\.");
    bank->Release();
}

TEST(Bank, StringsCarryTheirZeroByte)
{
    Bank* bank = Bank::Create(0);
    bank->AppendString("hi");
    bank->AppendString("");
    // Three bytes for "hi" and one for the empty string.
    EXPECT_EQ(bank->GetSize(), 4);
    EXPECT_EQ(bank->PeekString(0), "hi");
    EXPECT_EQ(bank->PeekString(1), "i");
    EXPECT_EQ(bank->PeekString(3), "");
    // An offset equal to the size gives an empty string, where a numeric peek would end the
    // process.
    EXPECT_EQ(bank->PeekString(4), "");
    bank->PokeString(0, "abc");
    EXPECT_EQ(bank->PeekString(0), "abc");
    // Overwrites the terminator that the poke above placed in the last byte.
    bank->PokeByte(3, 'd');
    // No zero byte left: everything to the end.
    EXPECT_EQ(bank->PeekString(1), "bcd");
    bank->Release();
}

TEST(Bank, CopiesAreIndependent)
{
    Bank* source = BankOf({1, 2, 3, 4, 5, 6, 7, 8});
    Bank* target = Bank::Create(4);
    // Copies source bytes 4 to 7 to the start of the target. The same 4 bytes at target offset 1
    // would end at 5, past its size of 4.
    source->CopyTo(4, target, 0, 4);
    EXPECT_EQ(BytesOf(target), (std::vector<unsigned char>{5, 6, 7, 8}));
    EXPECT_DEATH(source->CopyTo(4, target, 1, 4), "Illegal bank offset\\.");
    Bank* copy = source->Copy();
    source->PokeByte(0, 99);
    EXPECT_EQ(BytesOf(copy), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}));
    copy->Release();
    target->Release();
    source->Release();
}

// The result keeps n + n / 10 + 32 bytes behind its size header whatever the
// stream needs, and gives the bytes back, be they compressible or not.
TEST(Bank, CompressReservesItsRoomAndRoundTrips)
{
    std::vector<unsigned char> pattern(1000);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = (unsigned char)(i % 7);
    std::vector<unsigned char> noise(1000);
    uint32_t seed = 12345;
    for (unsigned char& byte : noise)
    {
        // A fixed seed makes the noise the same on every run. The top byte is used because the low
        // bits of such a generator repeat after short cycles.
        seed = seed * 1664525u + 1013904223u;
        byte = (unsigned char)(seed >> 24);
    }
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        int size;
    };
    // For 1000 bytes the size is 4 + 1000 + 100 + 32 = 1136, for compressible and noisy input
    // alike. The empty bank still gets 4 + 32 = 36.
    const std::vector<Case> cases = {
        {"pattern", pattern, 1136},
        {"noise", noise, 1136},
        {"zeros", std::vector<unsigned char>(1 << 20), (1 << 20) + (1 << 20) / 10 + 36},
        {"empty", {}, 36},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bank* bank = BankOf(c.bytes);
        Bank* packed = bank->Compress();
        ASSERT_NE(packed, nullptr);
        EXPECT_EQ(packed->GetSize(), c.size);
        const int n = int(c.bytes.size());
        // The header holds the unpacked size, low byte first: 1000 is stored as E8 03 00 00.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(packed->PeekByte(i), (unsigned char)(n >> (8 * i)));
        // The packed bank is handed over with its unused room, so bytes after the end of the zlib
        // stream must be tolerated.
        Bank* unpacked = packed->Decompress();
        ASSERT_NE(unpacked, nullptr);
        EXPECT_EQ(BytesOf(unpacked), c.bytes);
        unpacked->Release();
        packed->Release();
        bank->Release();
    }
}

TEST(Bank, DecompressRefusesBadData)
{
    std::vector<unsigned char> text(300, 'q');
    std::vector<unsigned char> stream(compressBound(uLong(text.size())));
    uLongf length = uLongf(stream.size());
    ASSERT_EQ(compress(stream.data(), &length, text.data(), uLong(text.size())), Z_OK);
    // compressBound gives the worst case; compress then sets length to what it really wrote.
    stream.resize(length);

    auto withHeader = [&](int declared, std::vector<unsigned char> body) {
        std::vector<unsigned char> bytes(4);
        std::memcpy(bytes.data(), &declared, 4);
        bytes.insert(bytes.end(), body.begin(), body.end());
        return bytes;
    };
    std::vector<unsigned char> flipped = stream;
    flipped[flipped.size() / 2] ^= 0x55;
    // A zlib stream ends with a four-byte checksum, so dropping three bytes leaves it incomplete.
    std::vector<unsigned char> cut(stream.begin(), stream.end() - 3);

    struct Case { const char* name; std::vector<unsigned char> bytes; };
    // The stream really unpacks to 300 bytes, so 299 and 301 each miss by one. A declared size of
    // 0 with no stream fails too, because even empty data compresses to some bytes.
    std::vector<Case> cases = {
        {"shorter than the header", {1, 0}},
        {"negative size", withHeader(-5, stream)},
        {"size beyond any deflate ratio", withHeader(0x7FFFFFFF, stream)},
        {"declared size too small", withHeader(299, stream)},
        {"declared size too large", withHeader(301, stream)},
        {"corrupted stream", withHeader(300, flipped)},
        {"truncated stream", withHeader(300, cut)},
        {"no stream at all", withHeader(0, {})},
        {"not zlib", withHeader(3, {'a', 'b', 'c'})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bank* bank = BankOf(c.bytes);
        testing::internal::CaptureStdout();
        Bank* result = bank->Decompress();
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(printed.rfind("Error: ", 0), 0u) << printed;
        bank->Release();
    }

    // The undamaged stream with the right size must unpack, which shows that the refusals above
    // come from the damage and not from how the cases are built.
    Bank* good = BankOf(withHeader(300, stream));
    Bank* result = good->Decompress();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(BytesOf(result), text);
    result->Release();
    good->Release();
}

TEST(Bank, SerializeRoundTripsAndDeserializeIsBoundedByTheStream)
{
    // With no bank given, the stream makes its own and grows it as data is written.
    BankStream* stream = BankStream::Create(nullptr, true);
    Bank* bank = BankOf({9, 8, 7});
    bank->Serialize(stream);
    // A 4-byte size followed by the 3 bytes.
    EXPECT_EQ(stream->GetSize(), 7);
    stream->Seek(0);
    Bank* back = Bank::Create(0);
    back->Deserialize(stream);
    EXPECT_EQ(BytesOf(back), (std::vector<unsigned char>{9, 8, 7}));

    // A size that the stream cannot hold leaves the bank untouched.
    stream->Seek(0);
    // Overwrites only the size, so the stream claims 1 << 30 bytes while 3 remain.
    stream->WriteInt(1 << 30);
    stream->Seek(0);
    testing::internal::CaptureStdout();
    back->Deserialize(stream);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Error: ", 0), 0u);
    EXPECT_EQ(BytesOf(back), (std::vector<unsigned char>{9, 8, 7}));
    back->Release();
    bank->Release();
    stream->Release();
}

TEST(BankStream, ReadsClampAndWritesGrowTheBank)
{
    Bank* bank = BankOf({1, 0, 0, 0, 2, 0, 0, 0, 3, 0});
    BankStream* stream = BankStream::Create(bank, false);
    EXPECT_EQ(stream->ReadInt(), 1);
    EXPECT_EQ(stream->ReadInt(), 2);
    // Two bytes are left, too few for an int. The read gives 0 and does not move, so the short
    // after it can still take them.
    EXPECT_EQ(stream->ReadInt(), 0);
    EXPECT_EQ(stream->GetPos(), 8);
    EXPECT_EQ(stream->ReadShort(), 3);
    EXPECT_TRUE(stream->IsEOF());

    stream->Seek(0);
    unsigned char buffer[16];
    // A raw read is clamped instead: it returns the 10 bytes there are out of the 16 asked for.
    EXPECT_EQ(stream->Read(buffer, 16), 10);
    EXPECT_TRUE(stream->IsEOF());
    EXPECT_EQ(stream->Write("ab", 2), 2);
    EXPECT_EQ(bank->GetSize(), 12);
    EXPECT_EQ(stream->GetSize(), 12);
    EXPECT_EQ(bank->PeekByte(10), 'a');

    // A negative seek is ignored, so nothing can be read before the bank.
    stream->Seek(-4);
    EXPECT_EQ(stream->GetPos(), 12);
    EXPECT_EQ(stream->Read(buffer, 4), 0);

    // Writing past the end fills the gap with zeros.
    stream->Seek(14);
    stream->WriteUChar(5);
    EXPECT_EQ(bank->GetSize(), 15);
    EXPECT_EQ(bank->PeekByte(12), 0);
    EXPECT_EQ(bank->PeekByte(13), 0);
    EXPECT_EQ(bank->PeekByte(14), 5);
    stream->Release();
    // Not owned: the bank outlives the stream.
    EXPECT_EQ(bank->GetRefCount(), 1);
    bank->Release();
}

TEST(BankStream, TextOperationsWorkOverABank)
{
    BankStream* stream = BankStream::Create(nullptr, true);
    stream->WriteLine("first");
    stream->WriteString("second");
    stream->WriteDouble(2.25);
    // Nothing in the stream marks the types, so the reads must follow the order of the writes.
    stream->Seek(0);
    EXPECT_EQ(stream->ReadLine(), "first");
    EXPECT_EQ(stream->ReadString(), "second");
    EXPECT_EQ(stream->ReadDouble(), 2.25);
    EXPECT_TRUE(stream->IsEOF());
    EXPECT_EQ(stream->ReadLine(), "");
    stream->Release();
}

TEST(BankStream, AnOwnedBankLivesOnWhileSomeoneElseHoldsIt)
{
    Bank* bank = BankOf({4, 2});
    BankStream* stream = BankStream::Create(bank, true);
    // Owning hands the test's first reference to the stream, so this second one is what keeps the
    // bank alive after the stream goes.
    bank->AddRef();
    stream->Release();
    EXPECT_EQ(bank->GetRefCount(), 1);
    EXPECT_EQ(bank->PeekByte(1), 2);
    bank->Release();
}

TEST(Bank, LoadReadsAWholeFile)
{
    std::string path = testing::TempDir() + "orvane_bank_load.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    // The length is explicit because the data holds a zero byte, which must not end the load
    // early.
    std::fwrite("\x01\x02\x03\x00\x05", 1, 5, f);
    std::fclose(f);
    Bank* bank = Bank::Load(path);
    // Removing the file now also sets up the second load, which must fail on a missing path.
    std::remove(path.c_str());
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(BytesOf(bank), (std::vector<unsigned char>{1, 2, 3, 0, 5}));
    bank->Release();

    testing::internal::CaptureStdout();
    EXPECT_EQ(Bank::Load(path), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: "), std::string::npos);
}
