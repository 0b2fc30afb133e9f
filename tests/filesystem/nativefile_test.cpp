/*
 * Runs FileFactory against a real temporary folder and checks most effects on disk through
 * std::filesystem and byte helpers, so the class under test is not its own witness. Each test gets
 * a fresh folder from the fixture and builds absolute paths into it. Open streams are given back
 * with Release(), while directory listings are owned by a unique_ptr. The sandbox switch is static
 * state shared by the tests, so the fixture turns it off after each one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/system.h"
#include "filesystem/directory.h"
#include "filesystem/filefactory.h"
#include "support/filebytes.h"
#include "support/streamtext.h"

using namespace Orvane;

namespace
{
    class NativeFileTest : public testing::Test
    {
    protected:
        FileFactory disk;
        std::string folder;

        void SetUp() override
        {
            // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and
            // the finished name is read back from the same string.
            std::string pattern = testing::TempDir() + "orvane_diskXXXXXX";
            ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
            folder = pattern;
        }

        void TearDown() override
        {
            // TearDown also runs after a failed ASSERT has left a test early, so a sandbox
            // switched on there cannot leak into the next test.
            System::SetSandboxMode(false);
            std::filesystem::remove_all(folder);
        }

        std::string Path(const std::string& name) const { return folder + "/" + name; }
    };
}

TEST_F(NativeFileTest, StatusQueriesTellFilesFromFolders)
{
    WriteBytes(Path("file.bin"), std::string(37, 'x'));
    // The type codes are 0 for nothing there, 1 for a file and 2 for a folder. An empty path
    // counts as nothing there, not as the current folder.
    EXPECT_EQ(disk.GetFileType(Path("file.bin")), 1);
    EXPECT_EQ(disk.GetFileType(folder), 2);
    EXPECT_EQ(disk.GetFileType(Path("missing")), 0);
    EXPECT_EQ(disk.GetFileType(""), 0);
    EXPECT_EQ(disk.GetFileSize(Path("file.bin")), 37);
    EXPECT_EQ(disk.GetFileSize(Path("missing")), -1);
    EXPECT_EQ(disk.GetFileTime(Path("missing")), -1);
    EXPECT_EQ(disk.GetFileMode(Path("missing")), -1);
    EXPECT_TRUE(disk.SetFileMode(Path("file.bin"), 0600));
    // The mask keeps the nine permission bits, so the check holds whether or not the mode also
    // carries file type bits.
    EXPECT_EQ(disk.GetFileMode(Path("file.bin")) & 0777, 0600);

    // Linux lets fopen open a folder for reading, so a successful open alone would not prove that
    // the path is a file.
    EXPECT_EQ(disk.ReadFile(folder), nullptr);
    Stream* stream = disk.ReadFile(Path("file.bin"));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetSize(), 37);
    EXPECT_EQ(stream->GetAccessMode(), Stream::ReadAccess);
    stream->Release();
}

TEST_F(NativeFileTest, WriteAndOpenKeepOrTruncateContents)
{
    Stream* out = disk.WriteFile(Path("w.txt"));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetAccessMode(), Stream::WriteAccess);
    out->WriteLine("abc");
    out->Release();
    // WriteLine ends the line with CR LF, which makes 3 + 2 = 5 bytes, the size expected from
    // OpenFile below.
    EXPECT_EQ(ReadBytes(Path("w.txt")), "abc\r\n");

    Stream* both = disk.OpenFile(Path("w.txt"));
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->GetSize(), 5);
    // OpenFile starts at position 0 and keeps the contents, so one written byte replaces the 'a'
    // and leaves the other four.
    both->WriteUChar('X');
    both->Release();
    EXPECT_EQ(ReadBytes(Path("w.txt")), "Xbc\r\n");
    // Unlike WriteFile, OpenFile does not create a file that is missing.
    EXPECT_EQ(disk.OpenFile(Path("none.txt")), nullptr);

    // CreateFile on an existing file succeeds and empties it.
    EXPECT_TRUE(disk.CreateFile(Path("w.txt")));
    EXPECT_EQ(ReadBytes(Path("w.txt")), "");

    testing::internal::CaptureStdout();
    EXPECT_EQ(disk.WriteFile(Path("no/such/folder.txt")), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fwrite error 2\n");
}

TEST_F(NativeFileTest, CopyFileCopiesEveryByte)
{
    std::string data;
    // 31 is odd, so i * 31 runs through all 256 byte values, zero included, before repeating. 2500
    // is 9 * 256 + 196, so the data also ends partway through a cycle.
    for (int i = 0; i < 2500; ++i) data.push_back(char(i * 31));
    WriteBytes(Path("big.bin"), data);
    WriteBytes(Path("empty.bin"), "");
    EXPECT_TRUE(disk.CopyFile(Path("big.bin"), Path("big.copy")));
    EXPECT_EQ(ReadBytes(Path("big.copy")), data);
    EXPECT_TRUE(disk.CopyFile(Path("empty.bin"), Path("empty.copy")));
    // Copying zero bytes must still create the target.
    EXPECT_TRUE(std::filesystem::exists(Path("empty.copy")));
    EXPECT_EQ(ReadBytes(Path("empty.copy")), "");

    testing::internal::CaptureStdout();
    EXPECT_FALSE(disk.CopyFile(Path("missing.bin"), Path("x.bin")));
    // The source is readable here, so this call reaches the write error, while the call above
    // stops at the read error.
    EXPECT_FALSE(disk.CopyFile(Path("big.bin"), Path("no/folder/x.bin")));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error: Failed to read file \"" + Path("missing.bin") + "\"."), std::string::npos) << out;
    EXPECT_NE(out.find("Error: Failed to write file \"" + Path("no/folder/x.bin") + "\"."), std::string::npos) << out;
}

TEST_F(NativeFileTest, DeletingStaysWithinWhatWasNamed)
{
    std::filesystem::create_directories(Path("tree/sub/deeper"));
    WriteBytes(Path("tree/a.txt"), "a");
    WriteBytes(Path("tree/sub/deeper/b.txt"), "b");
    std::filesystem::create_directories(Path("outside"));
    WriteBytes(Path("outside/keep.txt"), "keep");
    // The link sits inside the tree that is deleted but points out of it. A recursive delete must
    // remove the link itself and not follow it to keep.txt.
    std::filesystem::create_directory_symlink(Path("outside"), Path("tree/sub/link"));

    // This path resolves to tree/sub, a folder, which DeleteFile refuses just as it refuses a
    // folder named directly.
    EXPECT_FALSE(disk.DeleteFile(Path("tree/sub/deeper/..")));
    EXPECT_FALSE(disk.DeleteFile(Path("outside")));
    // Without the second argument a folder that still has contents is refused, and nothing in it
    // is touched.
    EXPECT_FALSE(disk.DeleteDir(Path("tree")));
    EXPECT_TRUE(std::filesystem::exists(Path("tree/a.txt")));

    EXPECT_TRUE(disk.DeleteDir(Path("tree"), true));
    EXPECT_FALSE(std::filesystem::exists(Path("tree")));
    EXPECT_EQ(ReadBytes(Path("outside/keep.txt")), "keep");

    EXPECT_TRUE(disk.DeleteFile(Path("outside/keep.txt")));
    // The folder is empty by now, so the non-recursive form succeeds.
    EXPECT_TRUE(disk.DeleteDir(Path("outside")));
}

TEST_F(NativeFileTest, RenameNeverReplacesAnotherFile)
{
    WriteBytes(Path("a.txt"), "a");
    WriteBytes(Path("b.txt"), "b");
    // POSIX rename silently replaces an existing target, so the refusal has to be decided before
    // the system call.
    EXPECT_FALSE(disk.RenameFile(Path("a.txt"), Path("b.txt")));
    EXPECT_EQ(ReadBytes(Path("b.txt")), "b");
    // A lookup that ignores case finds a.txt under the new name too. That match is the source
    // itself, so it must not count as another file.
    EXPECT_TRUE(disk.RenameFile(Path("a.txt"), Path("A.TXT")));
    EXPECT_EQ(ReadBytes(Path("A.TXT")), "a");
    EXPECT_FALSE(std::filesystem::exists(Path("a.txt")));
    std::filesystem::create_directories(Path("dir"));
    EXPECT_TRUE(disk.RenameDir(Path("dir"), Path("moved")));
    EXPECT_EQ(disk.GetFileType(Path("moved")), 2);
}

TEST_F(NativeFileTest, PathsMatchIgnoringLetterCaseWhenNotFoundAsWritten)
{
    std::filesystem::create_directories(Path("Data/Maps"));
    WriteBytes(Path("Data/Maps/Start.MAP"), "start");
    // Two names that differ only in case need a case-sensitive file system. Each must open its own
    // file, because the exact spelling comes before the case-insensitive search.
    WriteBytes(Path("same.txt"), "lower");
    WriteBytes(Path("SAME.txt"), "upper");

    for (const char* name : {"Data/Maps/Start.MAP", "data/maps/start.map", "DATA/MAPS/START.MAP", "data//Maps/./start.map"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(TakeText(disk.ReadFile(Path(name))), "start");
        EXPECT_EQ(disk.GetFileType(Path(name)), 1);
        EXPECT_EQ(disk.GetFileSize(Path(name)), 5);
    }
    EXPECT_EQ(disk.GetFileType(Path("DATA/maps")), 2);
    EXPECT_EQ(TakeText(disk.ReadFile(Path("same.txt"))), "lower");
    EXPECT_EQ(TakeText(disk.ReadFile(Path("SAME.txt"))), "upper");
    EXPECT_EQ(disk.ReadFile(Path("data/maps/other.map")), nullptr);

    // A new file lands in the folder that exists, not in a second spelling of it.
    Stream* out = disk.WriteFile(Path("DATA/MAPS/new.map"));
    ASSERT_NE(out, nullptr);
    out->Release();
    EXPECT_TRUE(std::filesystem::exists(Path("Data/Maps/new.map")));
    EXPECT_FALSE(std::filesystem::exists(Path("DATA")));

    std::unique_ptr<Directory> listing(disk.LoadDir(Path("data/MAPS")));
    ASSERT_NE(listing, nullptr);
    std::vector<std::string> names = listing->files;
    // Directory order is unspecified, so the names are sorted. Upper case sorts before lower case
    // in ASCII, which puts "Start.MAP" ahead of "new.map".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Start.MAP", "new.map"}));
    EXPECT_EQ(disk.LoadDir(Path("missing")), nullptr);
}

TEST_F(NativeFileTest, SandboxRefusesEveryWriteButReadsOn)
{
    WriteBytes(Path("f.txt"), "content");
    std::filesystem::create_directories(Path("d"));
    // The file and the folder exist before the switch, so the refusals below cannot come from
    // missing paths.
    System::SetSandboxMode(true);

    EXPECT_EQ(disk.WriteFile(Path("new.txt")), nullptr);
    EXPECT_EQ(disk.OpenFile(Path("f.txt")), nullptr);
    EXPECT_FALSE(disk.DeleteFile(Path("f.txt")));
    EXPECT_FALSE(disk.CreateFile(Path("f.txt")));
    EXPECT_FALSE(disk.CopyFile(Path("f.txt"), Path("g.txt")));
    EXPECT_FALSE(disk.RenameFile(Path("f.txt"), Path("g.txt")));
    EXPECT_FALSE(disk.RenameDir(Path("d"), Path("e")));
    EXPECT_FALSE(disk.DeleteDir(Path("d"), true));
    EXPECT_FALSE(disk.CreateDir(Path("x")));
    EXPECT_FALSE(disk.SetFileMode(Path("f.txt"), 0600));

    EXPECT_EQ(TakeText(disk.ReadFile(Path("f.txt"))), "content");
    EXPECT_EQ(disk.GetFileSize(Path("f.txt")), 7);
    std::unique_ptr<Directory> listing(disk.LoadDir(folder));
    ASSERT_NE(listing, nullptr);
    // The count includes the folder d beside f.txt, and shows that none of the refused calls left
    // a new entry.
    EXPECT_EQ(listing->CountFiles(), 2);

    System::SetSandboxMode(false);
    EXPECT_EQ(ReadBytes(Path("f.txt")), "content");
    EXPECT_FALSE(std::filesystem::exists(Path("new.txt")));
    EXPECT_FALSE(std::filesystem::exists(Path("x")));
    EXPECT_TRUE(std::filesystem::exists(Path("d")));
}
