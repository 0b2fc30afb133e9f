/*
 * Builds small zip archives in a temporary folder and checks how Package loads, mounts, reads and
 * extracts them. Reads go either straight to an entry through FindEntry or through FileSystem,
 * which also sees loose files and every mounted package. Mounting and the current folder are
 * process-wide state, so tests release their packages and the fixture restores the folder. Other
 * tests patch or cut the archive bytes before loading, or install a workshop provider for the
 * length of one search.
 */
#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/bank.h"
#include "core/bankstream.h"
#include "core/stream.h"
#include "filesystem/filesystem.h"
#include "filesystem/package.h"
#include "filesystem/packagefactory.h"
#include "filesystem/packagefile.h"
#include "filesystem/workshopcache.h"
#include "support/filebytes.h"
#include "support/streamtext.h"

using namespace Orvane;

namespace
{
    // One archive member. A name ending in a slash with no data makes a folder entry, method 0
    // stores the data uncompressed, and a password that is not empty encrypts the entry.
    struct ZipEntry
    {
        std::string name;
        std::string data;
        std::string password = {};
        int method = Z_DEFLATED;
    };

    // Encrypted entries are written by the zip command (an independent writer);
    // the rest through minizip's writer.
    void WriteArchiveWithCommand(const std::string& path, const std::vector<ZipEntry>& entries)
    {
        std::string staging = path + ".staging";
        for (const ZipEntry& entry : entries)
        {
            // The staging folder is rebuilt for each entry, and zip adds to an archive that
            // already exists. One run per entry therefore keeps the list order and lets each entry
            // have its own method and password.
            std::filesystem::remove_all(staging);
            std::filesystem::create_directories(staging);
            WriteBytes(staging + "/" + entry.name, entry.data);
            // The command changes folder first so that the stored name is relative, which means
            // path must be absolute. Name, password and path stand inside single quotes and must
            // not contain one.
            std::string command = "cd '" + staging + "' && zip -q -X " + (entry.method == 0 ? "-0 " : "-6 ") +
                                  (entry.password.empty() ? "" : "-P '" + entry.password + "' ") + "'" + path + "' '" +
                                  entry.name + "'";
            // ASSERT leaves only this helper, and works only in a function returning void. The
            // caller goes on and notices the failure when the archive does not load.
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
        std::filesystem::remove_all(staging);
    }

    // Writes the entries to a new archive at path. A single password in the list sends the whole
    // list to the zip command, plain entries included.
    void WriteArchive(const std::string& path, const std::vector<ZipEntry>& entries)
    {
        // The zip command would add to an archive left from an earlier case, so the old file goes
        // first.
        std::filesystem::remove(path);
        for (const ZipEntry& entry : entries)
        {
            if (!entry.password.empty()) return WriteArchiveWithCommand(path, entries);
        }
        zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(zip, nullptr) << path;
        for (const ZipEntry& entry : entries)
        {
            zip_fileinfo info{};
            int level = entry.method == 0 ? 0 : Z_DEFAULT_COMPRESSION;
            ASSERT_EQ(zipOpenNewFileInZip64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, entry.method,
                                            level, 0),
                      ZIP_OK);
            if (!entry.data.empty()) zipWriteInFileInZip(zip, entry.data.data(), unsigned(entry.data.size()));
            zipCloseFileInZip(zip);
        }
        // Closing writes the central directory and the end record, without which the file cannot
        // be opened as a zip.
        zipClose(zip, nullptr);
    }

    // Sets the 32-bit field at offset inside every header with the signature
    // (0x04034b50 local, 0x02014b50 central).
    void PatchHeaders(std::string& bytes, uint32_t signature, size_t offset, uint32_t value)
    {
        // Headers have no alignment, so every byte position is tried. The bound keeps the whole
        // patched field inside the buffer, and with it the signature read. Values are copied in
        // host byte order, which matches the zip format on little-endian machines.
        for (size_t i = 0; i + offset + 4 <= bytes.size(); ++i)
        {
            uint32_t sig;
            std::memcpy(&sig, bytes.data() + i, 4);
            if (sig == signature) std::memcpy(&bytes[i + offset], &value, 4);
        }
    }

    // Changes one field in both copies of an entry's header, so that the two still agree with each
    // other. The same field lies at different offsets: the checksum at 14 and 16, the uncompressed
    // size at 22 and 24.
    void PatchEntryField(std::string& bytes, size_t localoffset, size_t centraloffset, uint32_t value)
    {
        PatchHeaders(bytes, 0x04034b50, localoffset, value);
        PatchHeaders(bytes, 0x02014b50, centraloffset, value);
    }

    // Makes text that repeats every 23 characters, since 7 and 23 share no factor. Seed 'a' starts
    // a, h, o, v, f (steps 0, 7, 14, 21, 28 % 23 = 5). Such text shrinks well under deflate.
    std::string Pattern(size_t length, char seed)
    {
        std::string text;
        for (size_t i = 0; i < length; ++i) text.push_back(char(seed + (i * 7) % 23));
        return text;
    }

    // Each test runs in a fresh folder that is also the current folder, the
    // folder packages are mounted over.
    class PackageTest : public testing::Test
    {
    protected:
        std::string folder;
        std::string saved;

        void SetUp() override
        {
            std::string pattern = testing::TempDir() + "orvane_pkgXXXXXX";
            ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
            folder = pattern;
            // The old folder must be read before the change, as TearDown needs it to leave the
            // temporary folder before deleting that.
            saved = std::filesystem::current_path().string();
            std::filesystem::current_path(folder);
        }

        void TearDown() override
        {
            std::filesystem::current_path(saved);
            std::filesystem::remove_all(folder);
        }

        std::string Path(const std::string& name) const { return folder + "/" + name; }

        // Writes an archive and loads it mounted, which is what the third argument of Load asks
        // for. The password is the one used for reading; each entry carries its own for writing.
        // The caller releases the result, which is null when loading fails.
        Package* Mount(const std::string& zip, const std::vector<ZipEntry>& entries, const std::string& password = "")
        {
            WriteArchive(Path(zip), entries);
            return Package::Load(Path(zip), password, true);
        }
    };
}

TEST_F(PackageTest, MountedEntryAnswersInAnyLetterCaseAndALooseFileWins)
{
    Package* package = Mount("data.zip", {{"Scripts/Main.lua", "print('packed')"}});
    ASSERT_NE(package, nullptr);

    // The last spelling passes through "Sub", which exists nowhere, so ".." has to be resolved in
    // the path text and not on disk.
    for (const char* path : {"Scripts/Main.lua", "scripts/MAIN.lua", "SCRIPTS/main.LUA", "./scripts/Sub/../main.lua"})
    {
        SCOPED_TRACE(path);
        EXPECT_EQ(TakeText(FileSystem::ReadFile(path)), "print('packed')");
        EXPECT_EQ(FileSystem::GetFileType(path), 1);
    }
    // Only the mount folder itself is a folder of the package; its inner folders are not.
    EXPECT_EQ(PackageFactory().GetFileType(FileSystem::GetDir()), 2);
    EXPECT_EQ(FileSystem::GetFileType("Scripts"), 0);
    // The size query answers 0 for this 15-byte packed entry, so it cannot stand in for an
    // existence check or give the length.
    EXPECT_EQ(FileSystem::GetFileSize("Scripts/Main.lua"), 0);

    // The loose file appears after mounting and is removed again below. Both changes show at once,
    // so each read has to look at the disk anew.
    std::filesystem::create_directories(Path("Scripts"));
    WriteBytes(Path("Scripts/Main.lua"), "print('loose')");
    EXPECT_EQ(TakeText(FileSystem::ReadFile("scripts/MAIN.lua")), "print('loose')");

    std::filesystem::remove(Path("Scripts/Main.lua"));
    EXPECT_EQ(TakeText(FileSystem::ReadFile("Scripts/Main.lua")), "print('packed')");
    package->Release();
}

TEST_F(PackageTest, LastMountedPackageWinsAndStaysUnderItsMountFolder)
{
    Package* first = Mount("a.zip", {{"shared.txt", "first"}, {"only_a.txt", "a"}});
    // The name differs in case from the one in a.zip but counts as the same file, so the later
    // mount hides the earlier entry. Names found only in a.zip still answer.
    Package* second = Mount("b.zip", {{"SHARED.TXT", "second"}});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(TakeText(FileSystem::ReadFile("shared.txt")), "second");
    EXPECT_EQ(TakeText(FileSystem::ReadFile("only_a.txt")), "a");

    std::filesystem::create_directories(Path("elsewhere"));
    // Mounted files stay tied to the folder that was current when the package was loaded. From
    // here "shared.txt" means elsewhere/shared.txt, which no package holds, while "../shared.txt"
    // leads back to the mount folder.
    std::filesystem::current_path(Path("elsewhere"));
    EXPECT_EQ(FileSystem::ReadFile("shared.txt"), nullptr);
    EXPECT_EQ(TakeText(FileSystem::ReadFile("../shared.txt")), "second");
    std::filesystem::current_path(folder);

    second->Release();
    first->Release();
}

TEST_F(PackageTest, ClosedPackageLeavesNothingMounted)
{
    Package* package = Mount("data.zip", {{"a.txt", "alpha"}});
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(TakeText(FileSystem::ReadFile("a.txt")), "alpha");
    EXPECT_TRUE(package->Close());
    // Closing twice is allowed and still reports success, and so is the Release after it.
    EXPECT_TRUE(package->Close());
    EXPECT_EQ(PackageFile::Find(Path("a.txt")), nullptr);
    EXPECT_EQ(FileSystem::ReadFile("a.txt"), nullptr);
    package->Release();
    EXPECT_EQ(PackageFile::Find(Path("a.txt")), nullptr);
}

TEST_F(PackageTest, EntryTableListsLowerCasedNamesAfterTheRoot)
{
    WriteArchive(Path("data.zip"), {{"Textures/", ""}, {"Textures/Brick.TEX", "bricks"}, {"b.txt", "b"}});
    Package* package = Package::Load(Path("data.zip"), "", false);
    ASSERT_NE(package, nullptr);
    // Three entries plus the root at index 0 make four. The rest are sorted by lower-cased name,
    // not kept in archive order.
    ASSERT_EQ(package->CountFiles(), 4);
    EXPECT_EQ(package->GetFile(0), "");
    EXPECT_EQ(package->GetFile(1), "b.txt");
    EXPECT_EQ(package->GetFile(2), "textures/");
    EXPECT_EQ(package->GetFile(3), "textures/brick.tex");
    // An index out of range gives the same empty string as the root, so loops should rely on
    // CountFiles.
    EXPECT_EQ(package->GetFile(4), "");
    EXPECT_EQ(package->GetFile(-1), "");
    // The table is searched by lower-cased name, but the entry keeps the spelling from the archive
    // for output.
    EXPECT_EQ(package->FindEntry("textures/brick.tex")->GetName(), "Textures/Brick.TEX");
    // Not mounted: nothing answers through the file system.
    EXPECT_EQ(FileSystem::ReadFile("b.txt"), nullptr);
    package->Release();
}

TEST_F(PackageTest, EncryptedEntriesNeedTheRightPassword)
{
    std::string big = Pattern(300, 'a');
    struct Case
    {
        const char* label;
        int method;
    };
    for (Case c : {Case{"deflated", Z_DEFLATED}, Case{"stored", 0}})
    {
        SCOPED_TRACE(c.label);
        std::string zip = std::string(c.label) + ".zip";
        WriteArchive(Path(zip), {{"big.bin", big, "secret", c.method}, {"small.txt", "tiny", "secret", c.method},
                             {"plain.txt", "open", "", c.method}});

        Package* right = Package::Load(Path(zip), "secret", false);
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(TakeText(right->FindEntry("small.txt")->Read()), "tiny");
        // The order of these reads matters: the 4-byte entry decrypts correctly yet leaves the
        // package unverified, and only the 300-byte one sets the flag.
        EXPECT_FALSE(right->IsVerified());
        EXPECT_EQ(TakeText(right->FindEntry("big.bin")->Read()), big);
        EXPECT_TRUE(right->IsVerified());
        EXPECT_EQ(TakeText(right->FindEntry("plain.txt")->Read()), "open");
        right->Release();

        Package* wrong = Package::Load(Path(zip), "guess", false);
        // A wrong password does not stop the package from loading. It shows only when an encrypted
        // entry is read, and plain entries stay readable.
        ASSERT_NE(wrong, nullptr);
        testing::internal::CaptureStdout();
        EXPECT_EQ(wrong->FindEntry("big.bin")->Read(), nullptr);
        EXPECT_EQ(wrong->FindEntry("small.txt")->Read(), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");   // a read fails silently
        EXPECT_EQ(TakeText(wrong->FindEntry("plain.txt")->Read()), "open");
        wrong->Release();
    }
}

// A damaged entry reads as nothing, silently; extracting it says why it fails.
TEST_F(PackageTest, DamagedEntriesReadAsNothingAndFailToExtract)
{
    std::string data = Pattern(4000, 'A');
    // damage receives the archive bytes to change and the original data, which it can search for
    // or use to work out a false size. The lambdas capture nothing, so they convert to this plain
    // function pointer.
    struct Case
    {
        const char* label;
        int method;
        void (*damage)(std::string& bytes, const std::string& data);
    };
    // Stored data lies in the archive as it is, so find can locate it for the flipped byte. With
    // 4000 bytes of data the false sizes are 3999, 4001, 40000 and 2147483392, the last far more
    // than deflate could produce from so few packed bytes.
    std::vector<Case> cases = {
        {"stored byte flipped", 0,
         [](std::string& bytes, const std::string& d) { bytes[bytes.find(d) + 100] ^= 0x40; }},
        {"stored crc changed", 0,
         [](std::string& bytes, const std::string&) { PatchEntryField(bytes, 14, 16, 0x12345678); }},
        {"deflated crc changed", Z_DEFLATED,
         [](std::string& bytes, const std::string&) { PatchEntryField(bytes, 14, 16, 0x12345678); }},
        {"deflated size too small", Z_DEFLATED,
         [](std::string& bytes, const std::string& d) { PatchEntryField(bytes, 22, 24, uint32_t(d.size() - 1)); }},
        {"deflated size too large", Z_DEFLATED,
         [](std::string& bytes, const std::string& d) { PatchEntryField(bytes, 22, 24, uint32_t(d.size() + 1)); }},
        {"stored size larger than its data", 0,
         [](std::string& bytes, const std::string& d) { PatchEntryField(bytes, 22, 24, uint32_t(d.size() * 10)); }},
        {"deflated size beyond any ratio", Z_DEFLATED,
         [](std::string& bytes, const std::string&) { PatchEntryField(bytes, 22, 24, 0x7fffff00u); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The archive is written anew for each case, so damage never adds up.
        WriteArchive(Path("damaged.zip"), {{"Data/Blob.bin", data, "", c.method}});
        std::string bytes = ReadBytes(Path("damaged.zip"));
        c.damage(bytes, data);
        WriteBytes(Path("damaged.zip"), bytes);

        Package* package = Package::Load(Path("damaged.zip"), "", true);
        // Loading still succeeds because the directory structure is intact; the damage comes to
        // light when the entry is read.
        ASSERT_NE(package, nullptr);
        testing::internal::CaptureStdout();
        EXPECT_EQ(FileSystem::ReadFile("data/blob.bin"), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        testing::internal::CaptureStdout();
        EXPECT_FALSE(package->Extract(Path("out")));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "Error: Failed to read package file \"Data/Blob.bin\"\n") << out;
        package->Release();
    }
}

TEST_F(PackageTest, TruncatedOrForeignArchivesFailToLoad)
{
    WriteArchive(Path("good.zip"), {{"a.txt", Pattern(2000, 'x')}, {"b.txt", "b"}});
    std::string bytes = ReadBytes(Path("good.zip"));
    struct Case
    {
        const char* label;
        std::string content;
    };
    // The end record is 22 bytes long here. Cutting 10 leaves it incomplete, and cutting 40
    // removes it along with the last 18 bytes of the central directory. The final case starts with
    // a valid local header signature but has nothing usable behind it.
    std::vector<Case> cases = {
        {"empty", ""},
        {"half", bytes.substr(0, bytes.size() / 2)},
        {"end record cut", bytes.substr(0, bytes.size() - 10)},
        {"directory cut", bytes.substr(0, bytes.size() - 40)},
        {"not a zip", "PK\x03\x04 this is not a zip archive at all"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        WriteBytes(Path("bad.zip"), c.content);
        testing::internal::CaptureStdout();
        EXPECT_EQ(Package::Load("bad.zip", "", true), nullptr);
        std::string out = testing::internal::GetCapturedStdout();
        // Load was given a relative name, but the message reports the full path.
        EXPECT_EQ(out, "Error: Failed to load package \"" + Path("bad.zip") + "\"\n");
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(Package::Load("missing.zip"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: Failed to load package"), std::string::npos);
}

TEST_F(PackageTest, ExtractWritesEveryEntryAndHonoursSkipNewer)
{
    WriteArchive(Path("data.zip"), {{"Maps/", ""}, {"Maps/Start.map", "map"}, {"Readme.txt", "hello"}, {"empty.txt", ""}});
    Package* package = Package::Load(Path("data.zip"), "", false);
    ASSERT_NE(package, nullptr);

    ASSERT_TRUE(package->Extract("out"));
    EXPECT_EQ(ReadBytes(Path("out/Maps/Start.map")), "map");
    EXPECT_EQ(ReadBytes(Path("out/Readme.txt")), "hello");
    // An entry without data leaves no file behind, and Extract still returns true.
    EXPECT_FALSE(std::filesystem::exists(Path("out/empty.txt")));

    // A newer copy on disk survives skipnewer; an older one is replaced.
    WriteBytes(Path("out/Readme.txt"), "mine");
    // The times are set a full hour to either side of the archive's, so coarse file timestamps
    // cannot decide the outcome.
    std::filesystem::last_write_time(Path("out/Readme.txt"),
                                     std::filesystem::last_write_time(Path("data.zip")) + std::chrono::hours(1));
    WriteBytes(Path("out/Maps/Start.map"), "old");
    std::filesystem::last_write_time(Path("out/Maps/Start.map"),
                                     std::filesystem::last_write_time(Path("data.zip")) - std::chrono::hours(1));
    ASSERT_TRUE(package->Extract("out", true));
    EXPECT_EQ(ReadBytes(Path("out/Readme.txt")), "mine");
    EXPECT_EQ(ReadBytes(Path("out/Maps/Start.map")), "map");

    // The last argument drops the entry's folders, so Maps/Start.map lands directly in flat, with
    // its original spelling.
    EXPECT_TRUE(package->ExtractFile("maps/start.map", "flat", false, true));
    EXPECT_EQ(ReadBytes(Path("flat/Start.map")), "map");
    // The result is not a plain success flag: an unknown name returns true, while a file skipped
    // as newer returns false. Extract returned true above although it skipped the same Readme.txt.
    EXPECT_TRUE(package->ExtractFile("no/such.file", "flat"));
    EXPECT_FALSE(package->ExtractFile("readme.txt", "out", true));
    package->Release();
}

TEST_F(PackageTest, ExtractRefusesNamesThatLeaveTheTargetFolder)
{
    // The target lies two levels down, so a name that climbs out would land inside the test
    // folder, where the checks below can see it. For example, "inner/../../escape.txt" under
    // target/inner would become target/escape.txt.
    std::filesystem::create_directories(Path("target/inner"));
    // Besides "..", the names cover an absolute path, a backslash separator, a drive letter, and
    // "a/..", which resolves to the target folder itself.
    for (const char* name : {"../escape.txt", "inner/../../escape.txt", "/tmp/orvane_escape.txt", "..\\escape.txt",
                             "C:/escape.txt", "a/.."})
    {
        SCOPED_TRACE(name);
        WriteArchive(Path("evil.zip"), {{name, "owned"}});
        Package* package = Package::Load(Path("evil.zip"), "", false);
        ASSERT_NE(package, nullptr);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(package->Extract("target/inner"));
        // Index 1 is the only entry after the root. Extracting a single file must apply the same
        // name check as extracting everything.
        EXPECT_FALSE(package->ExtractFile(package->GetFile(1), "target/inner", false, false));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Error: Unsafe package file name \"" + std::string(name) + "\""), std::string::npos) << out;
        package->Release();
        EXPECT_FALSE(std::filesystem::exists(Path("target/escape.txt")));
        EXPECT_FALSE(std::filesystem::exists(Path("escape.txt")));
        EXPECT_FALSE(std::filesystem::exists("/tmp/orvane_escape.txt"));
    }
}

TEST_F(PackageTest, WorkshopFilesAreFoundOnlyWhileTheWorkshopRuns)
{
    std::filesystem::create_directories(Path("workshop"));
    WriteArchive(Path("workshop/item_4242_v1.zip"), {{"Rock.tex", "rock"}, {"Sub/Deep.tex", "deep"}, {"Scripts/Main.lua", "item"}});
    WriteArchive(Path("game.zip"), {{"Scripts/Main.lua", "game"}});
    Package* game = Package::Load(Path("game.zip"), "", true);
    ASSERT_NE(game, nullptr);
    std::string path = "Materials/ROCK.tex";
    uint64_t id = 0;
    // No provider is set yet, so the search fails even though the item's archive is already on
    // disk.
    EXPECT_FALSE(PackageFile::FindWorkshopFile(path, id));

    struct Running : WorkshopCache::Provider
    {
        std::string folder;
        bool GetInitialized() override { return true; }
        std::string GetWorkshopCachePath() override { return folder; }
    } running;
    running.folder = Path("workshop");
    WorkshopCache::SetProvider(&running);
    EXPECT_TRUE(PackageFile::FindWorkshopFile(path, id));
    // Both arguments are outputs on success. The path is reduced from "Materials/ROCK.tex" to the
    // lower-cased entry name, and the id matches the number in item_4242_v1.zip.
    EXPECT_EQ(path, "rock.tex");
    EXPECT_EQ(id, 4242u);
    std::string deep = "deep.tex";
    // deep.tex lies in Sub inside the archive, and its bare file name is not enough to find it
    // there.
    EXPECT_FALSE(PackageFile::FindWorkshopFile(deep, id));
    // The search mounts nothing: the item's files answer no ordinary read.
    EXPECT_EQ(FileSystem::GetFileType("rock.tex"), 0);
    EXPECT_EQ(FileSystem::LoadString("Scripts/Main.lua"), "game");
    // The provider is a local object held by pointer, so it must be unset before the test returns.
    // The checks in between are EXPECTs, which do not leave early.
    WorkshopCache::SetProvider(nullptr);
    game->Release();
}

TEST(PackageCRC32, MatchesTheZipChecksum)
{
    EXPECT_EQ(CRC32("", 0), 0u);
    // This is the standard check value of CRC-32 for the digits 1 to 9, so it pins down
    // polynomial, bit order and final inversion together.
    EXPECT_EQ(CRC32("123456789", 9), 0xCBF43926u);
}
