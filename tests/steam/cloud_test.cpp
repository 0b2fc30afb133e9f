/*
 * Checks the cloud file functions of Steamworks against the scripted client: writing from streams
 * and from memory, quota, progress reports, reading and deleting. Tests set the client's fields to
 * choose an outcome, make the call, then look at the client's stored files, chunk sizes and call
 * log. Report and its two globals are shared by the tests, so progress and stopat have to be reset
 * before a run that uses them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/bank.h"
#include "core/bankstream.h"
#include "steamfixture.h"

using namespace Orvane;

namespace
{
    class CloudTest : public SteamFixture
    {
    protected:
        // A memory stream of size bytes, each its offset's low byte.
        static BankStream* Bytes(int size)
        {
            Bank* bank = Bank::Create(size);
            for (int i = 0; i < size; ++i) bank->GetBuffer()[i] = static_cast<unsigned char>(i);
            return BankStream::Create(bank, true);
        }
    };

    std::vector<float> progress;
    int stopat = -1;
    // Returns 0, which stops the write, on the call whose index equals stopat. With stopat 0 that
    // is the first call; with -1 no index matches and the write runs through.
    int Report(float fraction)
    {
        progress.push_back(fraction);
        return int(progress.size()) - 1 == stopat ? 0 : 1;
    }
}

TEST_F(CloudTest, StreamsGoOutInChunksOfOneMebibyte)
{
    // Two chunks of 1048576 bytes and 1 byte over, to force a short last chunk.
    BankStream* stream = Bytes(2097153);
    // A position off the start shows that the whole stream is sent all the same and that the
    // position is put back.
    stream->Seek(17);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Steamworks::WriteCloudFile(stream, "save.dat"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(client.chunks, (std::vector<int> {1048576, 1048576, 1}));
    EXPECT_EQ(client.files["save.dat"].size(), 2097153u);
    EXPECT_EQ(client.files["save.dat"][2097152], char(2097152 & 0xFF));
    EXPECT_EQ(stream->GetPos(), 17);
    EXPECT_NE(out.find("Data uploaded, closing handle...\nHandle closed."), std::string::npos);
    stream->Release();

    client.chunks.clear();
    stream = Bytes(0);
    ASSERT_TRUE(Steamworks::WriteCloudFile(stream, "empty.dat"));
    // No bytes means no chunk, yet opening and closing the write still creates the file.
    EXPECT_TRUE(client.chunks.empty());
    EXPECT_EQ(client.files.count("empty.dat"), 1u);
    stream->Release();
}

TEST_F(CloudTest, AFailedOrStoppedWriteKeepsTheOldFile)
{
    client.files["save.dat"] = "old";
    BankStream* stream = Bytes(2097153);
    client.failchunk = 1;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Steamworks::WriteCloudFile(stream, "save.dat"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: File write chunk failed."), std::string::npos);
    EXPECT_EQ(client.files["save.dat"], "old");
    // An open write leaves this map by close or cancel, and a close would have replaced "old", so
    // empty here means it was cancelled.
    EXPECT_TRUE(client.writing.empty());

    client.failchunk = -1;
    progress.clear();
    stopat = 0;
    EXPECT_FALSE(Steamworks::WriteCloudFile(stream, "save.dat", Report));
    EXPECT_EQ(client.files["save.dat"], "old");
    progress.clear();
    EXPECT_FALSE(Steamworks::WriteCloudFile("save.dat", "new", 3, Report));
    EXPECT_EQ(client.files["save.dat"], "old");
    for (const std::string& call : client.calls) EXPECT_NE(call, "FileDelete save.dat");
    stream->Release();
}

TEST_F(CloudTest, QuotaAndMemoryChunks)
{
    std::vector<char> data(25000, 'x');
    // Exactly the size of the data: a write that just fits must pass, and 24999 below must not.
    client.quotaavailable = 25000;
    progress.clear();
    stopat = -1;
    ASSERT_TRUE(Steamworks::WriteCloudFile("big.bin", data.data(), 25000, Report));
    EXPECT_EQ(client.chunks, (std::vector<int> {10240, 10240, 4520}));
    // The fractions count the chunks already passed, 0, 1 and 2 of 3, so 1.0 is not reported.
    EXPECT_EQ(progress, (std::vector<float> {0.0f, 1.0f / 3.0f, 2.0f / 3.0f}));
    client.chunks.clear();
    ASSERT_TRUE(Steamworks::WriteCloudFile("big.bin", data.data(), 25000));
    EXPECT_EQ(client.chunks, (std::vector<int> {25000}));

    client.quotaavailable = 24999;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Steamworks::WriteCloudFile("big.bin", data.data(), 25000));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Warning: File quata exceeded (24999 / 1099511627776 bytes available)"),
              std::string::npos);
}

TEST_F(CloudTest, ReadsHoldWhatWasRead)
{
    EXPECT_EQ(Steamworks::ReadCloudFile("missing"), nullptr);
    client.files["a.txt"] = "hello world";
    client.files["empty"] = "";
    BankStream* stream = Steamworks::ReadCloudFile("a.txt");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetSize(), 11);
    EXPECT_EQ(stream->GetPos(), 0);
    stream->Release();
    // The client now hands over 5 of the 11 bytes, and the stream's size must follow the bytes
    // read.
    client.readlimit = 5;
    stream = Steamworks::ReadCloudFile("a.txt");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetSize(), 5);
    stream->Release();
    stream = Steamworks::ReadCloudFile("empty");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetSize(), 0);
    stream->Release();

    EXPECT_EQ(Steamworks::GetCloudFileSize("a.txt"), 11);
    EXPECT_FALSE(Steamworks::DeleteCloudFile("missing"));
    EXPECT_TRUE(Steamworks::DeleteCloudFile("a.txt"));
    EXPECT_FALSE(Steamworks::CloudFileExists("a.txt"));
    // The client logs each FileDelete it gets, so the missing file was turned down without asking
    // it.
    EXPECT_EQ(client.calls, (std::vector<std::string> {"FileDelete a.txt"}));
}
