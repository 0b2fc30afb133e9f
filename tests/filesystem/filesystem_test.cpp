/*
 * Exercises the engine's file layer end to end: path text handling, disk operations, sandbox
 * limits, packaged files, workshop lookups and the user's folders. Pure path functions run through
 * tables of input and expected text, while the disk tests use a fixture that makes a temporary
 * folder, enters it and removes it afterwards. A second fixture builds on the first, laying out
 * allowed and forbidden folders before it pins them and switches the sandbox on. The current
 * folder, the sandbox flag, the application name, the environment and the workshop provider are
 * process-wide, so whatever a test changes there has to be put back before the next one runs.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/stream.h"
#include "core/system.h"
#include "filesystem/directory.h"
#include "filesystem/filesystem.h"
#include "filesystem/package.h"
#include "filesystem/packagefactory.h"
#include "filesystem/sandboxfolders.h"
#include "filesystem/workshopcache.h"
#include "support/filebytes.h"
#include "support/zipwriter.h"

using Orvane::Directory;
using Orvane::FileSystem;
using Orvane::ReadBytes;
using Orvane::SandboxFolders;
using Orvane::Stream;
using Orvane::System;
using Orvane::WriteBytes;
using Orvane::WriteZip;

namespace
{
    struct TextCase
    {
        std::string input;
        std::string expected;
    };

    // Feeds each input to the given function and reports a mismatch without stopping, so one run
    // shows the failing rows together. The trace puts the input in quotes, which keeps an empty
    // string or a trailing slash visible in the message.
    void CheckTable(const std::vector<TextCase>& cases, const std::function<std::string(const std::string&)>& function)
    {
        for (const TextCase& c : cases)
        {
            SCOPED_TRACE("'" + c.input + "'");
            EXPECT_EQ(function(c.input), c.expected);
        }
    }

    // Restores one environment variable when the test ends.
    class EnvironmentVariable
    {
    public:
        // Copies the value at once, because the pointer from getenv may stop being valid after a
        // later setenv. The name itself is kept as a bare pointer, so it must outlive this object;
        // string literals do.
        explicit EnvironmentVariable(const char* name) : name(name)
        {
            const char* value = std::getenv(name);
            if (value != nullptr) saved = value;
        }
        ~EnvironmentVariable()
        {
            // An empty optional means the variable did not exist, which differs from existing with
            // an empty value, so the first case is removed again rather than set to "".
            if (saved) setenv(name, saved->c_str(), 1);
            else unsetenv(name);
        }
        void Set(const std::string& value) { setenv(name, value.c_str(), 1); }
        void Unset() { unsetenv(name); }

    private:
        const char* name;
        std::optional<std::string> saved;
    };

    // Each test works in a fresh folder that is also the current folder.
    class FileSystemTest : public ::testing::Test
    {
    protected:
        // The folder the process was in before the test, recorded first in SetUp so that TearDown
        // can return to it even if a later setup step fails.
        std::string previous;
        // The temporary folder as GetDir spells it, not as mkdtemp did. Comparisons between GetDir
        // and At depend on the two sharing one spelling, which could differ if the temporary path
        // leads through a link.
        std::string root;

        void SetUp() override
        {
            previous = std::filesystem::current_path().string();
            std::string pattern = testing::TempDir() + "orvane_fs_XXXXXX";
            // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and
            // pattern holds the real folder name afterwards.
            ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
            ASSERT_TRUE(FileSystem::SetDir(pattern));
            root = FileSystem::GetDir();
            ASSERT_FALSE(root.empty());
            System::SetSandboxMode(false);
        }

        // Leaves the temporary folder before deleting it, so that the process does not stay in a
        // folder that no longer exists. The error_code overload keeps a failed removal from
        // throwing.
        void TearDown() override
        {
            System::SetSandboxMode(false);
            std::filesystem::current_path(previous);
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        }

        // Builds an absolute path below root, which keeps naming the same place after a test has
        // changed the current folder.
        std::string At(const std::string& relative) const { return root + "/" + relative; }
    };

    // Sorts the names, since a folder listing has no order a test could rely on. The caller keeps
    // ownership of the directory.
    std::vector<std::string> Listed(Directory* directory)
    {
        std::vector<std::string> names;
        for (int i = 0; i < directory->CountFiles(); ++i) names.push_back(directory->GetFile(i));
        std::sort(names.begin(), names.end());
        return names;
    }
}

TEST(FileSystemPaths, FixPathNormalisesSeparators)
{
    // Backslashes become slashes, runs of them collapse to one and a trailing slash goes, unless
    // the slash is the whole path: "//x//" becomes "/x", but "\\\\" (two backslashes) becomes "/".
    CheckTable({{"a\\b//c/", "a/b/c"},
                {"/", "/"},
                {"", ""},
                {"\\\\", "/"},
                {"//x//", "/x"},
                {"a/", "a"},
                {"a", "a"}},
               FileSystem::FixPath);
}

TEST(FileSystemPaths, NameFunctions)
{
    // The extension is whatever follows the last dot in the whole text, even across a slash, so
    // "a.b/c" yields "b/c". StripExt below does look at folders: the dot in "dir.v2/file" belongs
    // to the folder, so nothing is cut there.
    CheckTable({{"Materials/Brick.MAT", "MAT"}, {"noext", ""}, {"a.b/c", "b/c"}, {"x.", ""}},
               FileSystem::ExtractExt);
    CheckTable({{"dir.v2/file", "dir.v2/file"},
                {"dir.v2\\file", "dir.v2\\file"},
                {"a/b.txt", "a/b"},
                {"archive.tar.gz", "archive.tar"},
                {"noext", "noext"}},
               FileSystem::StripExt);
    CheckTable({{"C:\\x\\model.mdl", "model"}, {"/a/b/c.d.e", "c.d"}, {"plain", "plain"}}, FileSystem::StripAll);
    // The folder comes back with normalised separators, and a trailing slash does not count as an
    // empty file name: "/a/b/" gives "/a". StripDir treats the same shape the other way, so "a/b/"
    // leaves "".
    CheckTable({{"file.txt", ""}, {"a\\b//c.txt", "a/b"}, {"/x", "/"}, {"/", ""}, {"/a/b/", "/a"}},
               FileSystem::ExtractDir);
    CheckTable({{"a\\b\\c.txt", "c.txt"}, {"a/b/", ""}, {"c.txt", "c.txt"}}, FileSystem::StripDir);
}

TEST_F(FileSystemTest, RealPathResolvesAgainstTheCurrentFolder)
{
    const std::string main = At("Scripts/Main.lua");
    // None of the relative files exist, so these results come from the path text and the current
    // folder alone. A ".." removes the part before it, and climbing above "/" gives "" instead of
    // stopping there: "/a/.." is "/", but "/a/../../b" is "". Names such as "..." and "b.." are
    // ordinary and stay.
    CheckTable({{"Scripts/Main.lua", main},
                {"./Scripts/Main.lua", main},
                {"Scripts\\Sub\\..\\Main.lua", main},
                {"Scripts/./Main.lua/", main},
                {"", root},
                {".", root},
                {"/a/./b/../c", "/a/c"},
                {"/x", "/x"},
                {"/a/.", "/a"},
                {"/.a/b../...", "/.a/b../..."},
                {"/", "/"},
                {"/a/..", "/"},
                {"/..", ""},
                {"/a/../../b", ""}},
               FileSystem::RealPath);

    std::string climb;
    // Each level of root takes at least two characters, a slash and a letter, so one "../" per
    // character is sure to climb past the top.
    for (size_t i = 0; i < root.size(); ++i) climb += "../";
    EXPECT_EQ(FileSystem::RealPath(climb + "etc"), "");
    EXPECT_EQ(FileSystem::RealPath(".."), FileSystem::ExtractDir(root));

    // With "/" as the current folder, joining must not double the slash: "x" has to become "/x",
    // not "//x".
    ASSERT_TRUE(FileSystem::SetDir("/"));
    EXPECT_EQ(FileSystem::RealPath("x"), "/x");
    EXPECT_EQ(FileSystem::RealPath("./x/"), "/x");
}

TEST_F(FileSystemTest, SetDirAndGetDir)
{
    ASSERT_TRUE(FileSystem::CreateDir("sub/deeper", true));
    EXPECT_TRUE(FileSystem::SetDir("sub\\deeper\\"));
    EXPECT_EQ(FileSystem::GetDir(), At("sub/deeper"));
    // A refused change must leave the current folder as it was, which the last GetDir confirms for
    // both a missing folder and an empty path.
    EXPECT_FALSE(FileSystem::SetDir("missing"));
    EXPECT_FALSE(FileSystem::SetDir(""));
    EXPECT_EQ(FileSystem::GetDir(), At("sub/deeper"));
}

TEST_F(FileSystemTest, AVanishedCurrentFolderWarnsAndResolvesNothing)
{
    ASSERT_TRUE(FileSystem::CreateDir("gone"));
    ASSERT_TRUE(FileSystem::SetDir("gone"));
    // Linux lets a process remove the empty folder it stands in. From then on the system can no
    // longer name the current folder, which is the failure wanted here.
    ASSERT_EQ(rmdir(At("gone").c_str()), 0);
    testing::internal::CaptureStdout();
    // The results are stored first and checked after the capture has ended, so that any failure
    // messages reach the real output.
    std::string current = FileSystem::GetDir();
    std::string resolved = FileSystem::RealPath("x");
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(current, "");
    EXPECT_EQ(resolved, "");
    EXPECT_NE(output.find("Warning: Failed to get current directory.  Check directory permissions."),
              std::string::npos);
    // An absolute path needs no current folder, so it still resolves.
    EXPECT_EQ(FileSystem::RealPath("/abs/x"), "/abs/x");
}

TEST_F(FileSystemTest, FilesAndFolders)
{
    EXPECT_TRUE(FileSystem::CreateDir("x/y/z", true));
    // Creating a folder that is already there counts as success in the recursive form. The plain
    // form after it fails because the parent "p" is missing.
    EXPECT_TRUE(FileSystem::CreateDir("x/y/z", true));
    EXPECT_FALSE(FileSystem::CreateDir("p/q"));
    // GetFileType answers 0 for nothing there, 1 for a file and 2 for a folder; the other tests
    // lean on these numbers.
    EXPECT_EQ(FileSystem::GetFileType("x/y/z"), 2);

    ASSERT_TRUE(FileSystem::CreateFile("x/file.txt"));
    EXPECT_EQ(FileSystem::GetFileType("x/file.txt"), 1);
    EXPECT_EQ(FileSystem::GetFileSize("x/file.txt"), 0);
    EXPECT_EQ(FileSystem::GetFileType("x/missing"), 0);
    EXPECT_EQ(FileSystem::GetFileSize("x/missing"), 0);
    EXPECT_EQ(FileSystem::GetFileTime("x/missing"), 0);
    EXPECT_GT(FileSystem::GetFileTime("x/file.txt"), 0);
    EXPECT_GT(FileSystem::GetFileMode("x/file.txt"), 0);
    // A regular file stands where a folder would be needed, so even the recursive form cannot go
    // on.
    EXPECT_FALSE(FileSystem::CreateDir("x/file.txt/sub", true));

    Stream* stream = FileSystem::WriteFile("x/data.bin");
    ASSERT_NE(stream, nullptr);
    stream->WriteInt(0x01020304);
    // The stream is released before the size is read, so the integer's four bytes are no longer
    // waiting in a buffer.
    stream->Release();
    EXPECT_EQ(FileSystem::GetFileSize("x/data.bin"), 4);

    stream = FileSystem::OpenFile(At("x/data.bin"));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetSize(), 4);
    stream->Release();

    EXPECT_TRUE(FileSystem::RenameFile("x/data.bin", "x/moved.bin"));
    EXPECT_EQ(FileSystem::GetFileType("x/moved.bin"), 1);
    EXPECT_TRUE(FileSystem::DeleteFile("x/moved.bin"));
    EXPECT_EQ(FileSystem::GetFileType("x/moved.bin"), 0);

    EXPECT_TRUE(FileSystem::RenameDir("x/y", "x/w"));
    EXPECT_EQ(FileSystem::GetFileType("x/w/z"), 2);
    // "x" still holds file.txt and w/z at this point, so the plain delete has to fail and the
    // recursive one has to clear the contents first.
    EXPECT_FALSE(FileSystem::DeleteDir("x"));
    EXPECT_TRUE(FileSystem::DeleteDir("x", true));
    EXPECT_EQ(FileSystem::GetFileType("x"), 0);
}

TEST_F(FileSystemTest, ListingsLeaveOutDotEntries)
{
    ASSERT_TRUE(FileSystem::CreateDir("list/sub", true));
    WriteBytes(At("list/a.txt"), "a");
    WriteBytes(At("list/.hidden"), "h");

    std::unique_ptr<Directory> listing(FileSystem::LoadDir("list"));
    ASSERT_NE(listing, nullptr);
    // Leaving out the dot entries concerns "." and ".." alone; a hidden file such as ".hidden" is
    // still listed.
    EXPECT_EQ(Listed(listing.get()), (std::vector<std::string> {".hidden", "a.txt", "sub"}));
    EXPECT_EQ(listing->GetFile(-1), "");
    EXPECT_EQ(listing->GetFile(listing->CountFiles()), "");

    EXPECT_EQ(FileSystem::LoadDir("missing"), nullptr);
    // This overload appends to the caller's list and leaves it alone on failure: one name kept
    // from before plus three entries gives four, with "kept" still first.
    std::vector<std::string> names {"kept"};
    EXPECT_FALSE(FileSystem::LoadDir("missing", names));
    EXPECT_EQ(names, std::vector<std::string> {"kept"});
    EXPECT_TRUE(FileSystem::LoadDir("list", names));
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "kept");
}

TEST_F(FileSystemTest, LoadStringKeepsEveryByte)
{
    // The length is passed explicitly because the text contains a zero byte, at which the plain
    // constructor would stop after "a". The 70000 extra bytes make a file of 70005, so a loader
    // that reads a single small block would be caught.
    std::string bytes("a\0b\xFF\n", 5);
    bytes += std::string(70000, 'z');
    WriteBytes(At("bytes.bin"), bytes);
    EXPECT_EQ(FileSystem::LoadString("bytes.bin"), bytes);
    EXPECT_EQ(FileSystem::LoadString("missing.bin"), "");
    EXPECT_EQ(FileSystem::ReadFile(""), nullptr);
    EXPECT_EQ(FileSystem::ReadFileEx("", 5), nullptr);
    Stream* stream = FileSystem::ReadFileEx("bytes.bin", 123);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetSize(), int(bytes.size()));
    stream->Release();
    // A folder is not a readable file, so asking for the current one gives no stream.
    EXPECT_EQ(FileSystem::ReadFile("."), nullptr);
}

TEST_F(FileSystemTest, CopyDirReproducesTheTree)
{
    ASSERT_TRUE(FileSystem::CreateDir("src/a/b", true));
    ASSERT_TRUE(FileSystem::CreateDir("src/empty", true));
    WriteBytes(At("src/top.txt"), "top");
    WriteBytes(At("src/a/mid.txt"), std::string(2500, 'm'));
    WriteBytes(At("src/a/b/deep.txt"), "");

    // Neither "copies" nor "copies/dst" exists yet, so the copy has to create both levels, and the
    // trailing backslash on the source must make no difference.
    ASSERT_TRUE(FileSystem::CopyDir("src\\", "copies/dst"));
    EXPECT_EQ(ReadBytes(At("copies/dst/top.txt")), "top");
    EXPECT_EQ(ReadBytes(At("copies/dst/a/mid.txt")), std::string(2500, 'm'));
    // deep.txt is empty, so its presence is checked through its type. The empty folder is checked
    // in the same way, since no file inside it could show that it was copied.
    EXPECT_EQ(FileSystem::GetFileType("copies/dst/a/b/deep.txt"), 1);
    EXPECT_EQ(FileSystem::GetFileType("copies/dst/empty"), 2);

    // Into an existing folder, over older copies.
    WriteBytes(At("src/top.txt"), "newer");
    EXPECT_TRUE(FileSystem::CopyDir("src", "copies/dst"));
    EXPECT_EQ(ReadBytes(At("copies/dst/top.txt")), "newer");

    EXPECT_FALSE(FileSystem::CopyDir("missing", "elsewhere"));
}

TEST_F(FileSystemTest, CopyingIntoItselfIsRefusedAndLoopsEnd)
{
    ASSERT_TRUE(FileSystem::CreateDir("tree/inner", true));
    WriteBytes(At("tree/file.txt"), "f");
    testing::internal::CaptureStdout();
    // Copying a tree into its own subfolder would keep finding the files it had just written. The
    // second call names the source itself in another spelling, so comparing the raw text of the
    // two paths would not be enough.
    EXPECT_FALSE(FileSystem::CopyDir("tree", "tree/inner/copy"));
    EXPECT_FALSE(FileSystem::CopyDir("tree", "./tree"));
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Error: "), std::string::npos);
    // The refusal must come before anything is created, so no target folder is left behind.
    EXPECT_EQ(FileSystem::GetFileType("tree/inner/copy"), 0);

    // A link back up the tree is not followed round and round.
    ASSERT_EQ(symlink(At("tree").c_str(), At("tree/inner/up").c_str()), 0);
    // The link is left out of the copy, yet the call still succeeds: "out/inner" exists and
    // "out/inner/up" does not.
    EXPECT_TRUE(FileSystem::CopyDir("tree", "out"));
    EXPECT_EQ(ReadBytes(At("out/file.txt")), "f");
    EXPECT_EQ(FileSystem::GetFileType("out/inner"), 2);
    EXPECT_EQ(FileSystem::GetFileType("out/inner/up"), 0);

    // A link that smuggles the target into the source is not descended into.
    ASSERT_TRUE(FileSystem::CreateDir("second"));
    WriteBytes(At("second/s.txt"), "s");
    // "mirror" does not exist when the link is made. It comes into being as the copy starts, and
    // only then does the link lead to the target, so checking the source before the target is
    // created would not reveal the loop.
    ASSERT_EQ(symlink(At("mirror").c_str(), At("second/link").c_str()), 0);
    EXPECT_TRUE(FileSystem::CopyDir("second", "mirror"));
    EXPECT_EQ(ReadBytes(At("mirror/s.txt")), "s");
    EXPECT_EQ(FileSystem::GetFileType("mirror/link"), 0);
}

TEST_F(FileSystemTest, CopyingAFileOntoItselfKeepsIt)
{
    WriteBytes(At("keep.txt"), "precious");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(FileSystem::CopyFile("keep.txt", At("keep.txt")));
    // The target differs from the source in letter case alone and must be recognised as the same
    // file. Opening it for writing would otherwise risk emptying the source, or leave a second
    // copy beside it.
    EXPECT_FALSE(FileSystem::CopyFile("keep.txt", "KEEP.TXT"));
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Error: "), std::string::npos);
    EXPECT_EQ(ReadBytes(At("keep.txt")), "precious");
    EXPECT_TRUE(FileSystem::CopyFile("keep.txt", "other.txt"));
    EXPECT_EQ(ReadBytes(At("other.txt")), "precious");
}

TEST_F(FileSystemTest, SandboxRefusesEveryWriteAndStillReads)
{
    ASSERT_TRUE(FileSystem::CreateDir("dir"));
    WriteBytes(At("file.txt"), "content");
    // The sandbox goes on after the folder and file are in place, because CreateDir would be
    // refused from here on.
    System::SetSandboxMode(true);

    // Each entry wraps one writing call and returns true if it got through. Keeping the calls in
    // functions delays them until the loop has set the trace, so a failure names the operation.
    // OpenFile belongs here although the file exists.
    const std::vector<std::pair<const char*, std::function<bool()>>> writes = {
        {"WriteFile", [] { return FileSystem::WriteFile("new.txt") != nullptr; }},
        {"WriteFile existing", [] { return FileSystem::WriteFile("file.txt") != nullptr; }},
        {"OpenFile", [this] { return FileSystem::OpenFile(At("file.txt")) != nullptr; }},
        {"CreateFile", [] { return FileSystem::CreateFile("new.txt"); }},
        {"DeleteFile", [] { return FileSystem::DeleteFile("file.txt"); }},
        {"RenameFile", [] { return FileSystem::RenameFile("file.txt", "renamed.txt"); }},
        {"CopyFile", [] { return FileSystem::CopyFile("file.txt", "copy.txt"); }},
        {"CreateDir", [] { return FileSystem::CreateDir("newdir"); }},
        {"CreateDir recursive", [] { return FileSystem::CreateDir("new/dir", true); }},
        {"DeleteDir", [] { return FileSystem::DeleteDir("dir"); }},
        {"DeleteDir recursive", [] { return FileSystem::DeleteDir("dir", true); }},
        {"RenameDir", [] { return FileSystem::RenameDir("dir", "dir2"); }},
        {"CopyDir", [] { return FileSystem::CopyDir("dir", "dir3"); }},
        {"SetFileMode", [] { return FileSystem::SetFileMode("file.txt", 0400); }},
    };
    for (const auto& write : writes)
    {
        SCOPED_TRACE(write.first);
        EXPECT_FALSE(write.second());
    }

    // Return values alone would not show a call that reports failure after changing something, so
    // the file's content and the folder's listing are compared with the starting state.
    EXPECT_EQ(ReadBytes(At("file.txt")), "content");
    std::unique_ptr<Directory> listing(FileSystem::LoadDir("."));
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(Listed(listing.get()), (std::vector<std::string> {"dir", "file.txt"}));
    EXPECT_EQ(FileSystem::LoadString("file.txt"), "content");
    Stream* stream = FileSystem::ReadFile("file.txt");
    ASSERT_NE(stream, nullptr);
    stream->Release();
    EXPECT_EQ(FileSystem::GetFileSize("file.txt"), 7);
    EXPECT_TRUE(FileSystem::SetDir("dir"));
}

// The game's folder, the application's data and documents folders and one
// folder outside all three, with links from the game's folder to the outside.
class SandboxReachTest : public FileSystemTest
{
protected:
    // These members save the environment when the fixture is built, before SetUp changes it, and
    // put it back when the fixture is destroyed, after TearDown.
    EnvironmentVariable data {"XDG_DATA_HOME"};
    EnvironmentVariable documents {"XDG_DOCUMENTS_DIR"};
    std::string savedname = System::AppName;

    void SetUp() override
    {
        FileSystemTest::SetUp();
        // A failed assertion in the base SetUp returns from that function alone. Without this
        // check the code would go on with an empty root, and At("data") would mean "/data".
        if (HasFatalFailure()) return;
        data.Set(At("data"));
        documents.Set(At("docs"));
        System::AppName = "Sandboxed";
        for (const char* folder : {"game/Scripts", "data/Sandboxed", "data/Other", "docs/Sandboxed", "outside/inner"})
            std::filesystem::create_directories(At(folder));
        WriteBytes(At("game/Scripts/Main.lua"), "main");
        WriteBytes(At("data/Sandboxed/Sandboxed.cfg"), "settings");
        WriteBytes(At("data/Other/Other.cfg"), "another game's");
        WriteBytes(At("docs/Sandboxed/notes.txt"), "notes");
        WriteBytes(At("outside/secret.txt"), "secret");
        // One link leads to a folder and the other to a single file, so the tests cover escapes in
        // the middle of a path as well as at its end.
        std::filesystem::create_directory_symlink(At("outside"), At("game/link"));
        std::filesystem::create_symlink(At("outside/secret.txt"), At("game/Scripts/Secret.lua"));
        ASSERT_TRUE(FileSystem::SetDir(At("game")));
        // The order matters: the variables, the application name and the current folder have to be
        // final before Pin fixes the reachable folders, and the sandbox goes on last, once the
        // files are laid out.
        SandboxFolders::Pin();
        System::SetSandboxMode(true);
    }

    // Undoes the sandbox, the pinned folders and the name before the base class leaves and deletes
    // the temporary folder.
    void TearDown() override
    {
        System::SetSandboxMode(false);
        SandboxFolders::Unpin();
        System::AppName = savedname;
        FileSystemTest::TearDown();
    }
};

TEST_F(SandboxReachTest, ReadsStayInsideTheGameAndTheApplicationsFolders)
{
    struct Reach
    {
        std::string path;
        std::string text;  // empty: refused
    };
    // The first five rows are reachable, one of them through different letter case. The refused
    // ones leave by an absolute path, by "..", by either link, or by entering another
    // application's data folder.
    const std::vector<Reach> cases = {
        {"Scripts/Main.lua", "main"},
        {"scripts/MAIN.LUA", "main"},
        {At("game/Scripts/Main.lua"), "main"},
        {At("data/Sandboxed/Sandboxed.cfg"), "settings"},
        {At("docs/Sandboxed/notes.txt"), "notes"},
        {At("outside/secret.txt"), ""},
        {"../outside/secret.txt", ""},
        {"link/secret.txt", ""},
        {"Scripts/Secret.lua", ""},
        {At("data/Other/Other.cfg"), ""},
        {"/etc/passwd", ""},
    };
    testing::internal::CaptureStdout();
    for (const Reach& reach : cases)
    {
        SCOPED_TRACE(reach.path);
        EXPECT_EQ(FileSystem::LoadString(reach.path), reach.text);
        // A refused path looks just like a missing one, with type 0 and size 0, so the answers do
        // not reveal that the file exists.
        EXPECT_EQ(FileSystem::GetFileType(reach.path), reach.text.empty() ? 0 : 1);
        EXPECT_EQ(FileSystem::GetFileSize(reach.path), reach.text.empty() ? 0 : int(reach.text.size()));
    }
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Error: Sandbox mode refuses to read file \"/etc/passwd\"."), std::string::npos) << output;

    EXPECT_EQ(std::unique_ptr<Directory>(FileSystem::LoadDir("link")), nullptr);
    EXPECT_EQ(std::unique_ptr<Directory>(FileSystem::LoadDir("..")), nullptr);
    // The lookup that ignores letter case must not report names beyond the link either.
    EXPECT_EQ(FileSystem::CasedPath("LINK/SECRET.TXT"), "");
    std::unique_ptr<Directory> listing(FileSystem::LoadDir("Scripts"));
    EXPECT_NE(listing, nullptr);

    // A renamed application reaches no other folder: they were pinned.
    System::AppName = "../Other";
    EXPECT_EQ(FileSystem::LoadString(At("data/Other/Other.cfg")), "");

    // Mounted packages are the game's own and stay readable.
    System::SetSandboxMode(false);
    ASSERT_TRUE(WriteZip(At("game/game.zip"), {{"Packed/Only.lua", "packed"}}));
    Orvane::Package* package = Orvane::Package::Load("game.zip", "", true);
    ASSERT_NE(package, nullptr);
    System::SetSandboxMode(true);
    EXPECT_EQ(FileSystem::LoadString("Packed/Only.lua"), "packed");
    package->Release();
}

TEST_F(SandboxReachTest, TheWorkingFolderStaysInsideToo)
{
    const std::string game = FileSystem::GetDir();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(FileSystem::SetDir("/"));
    EXPECT_FALSE(FileSystem::SetDir(".."));
    EXPECT_FALSE(FileSystem::SetDir("link"));
    EXPECT_FALSE(FileSystem::SetDir("link/inner"));
    EXPECT_EQ(FileSystem::GetDir(), game);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Error: Sandbox mode refuses to enter folder \"link\"."), std::string::npos) << output;

    // The system would climb out of the linked folder; the checked place is entered.
    EXPECT_TRUE(FileSystem::SetDir("link/.."));
    EXPECT_EQ(FileSystem::GetDir(), game);
    EXPECT_TRUE(FileSystem::SetDir(At("docs/Sandboxed")));
    EXPECT_EQ(FileSystem::LoadString("notes.txt"), "notes");
    // The absolute path is needed because the current folder is now the documents one, where
    // "Scripts" does not exist.
    EXPECT_TRUE(FileSystem::SetDir(game + "/Scripts"));
    EXPECT_EQ(FileSystem::LoadString("Main.lua"), "main");
}

TEST_F(FileSystemTest, SandboxFoldersResolveWhereAPathLeads)
{
    ASSERT_TRUE(FileSystem::CreateDir("real/Inner", true));
    std::filesystem::create_directory_symlink(At("real"), At("link"));
    std::filesystem::create_symlink(At("nowhere/file"), At("dangling"));
    std::filesystem::create_symlink(At("loop"), At("loop"));
    // The expected results build on the resolved form of "real", as the temporary folder may
    // itself be reached through a link.
    const std::string real = SandboxFolders::Resolve(At("real"));
    ASSERT_FALSE(real.empty());
    // Links are followed and letter case is corrected as far as the disk goes; a missing remainder
    // is appended as given, as in "Inner/missing/deeper". A link without an existing target is
    // different and yields "", as does one that points to itself, because there is no place to
    // vouch for.
    CheckTable({{"real", real},
                {"link/inner", real + "/Inner"},
                {"link/Inner/missing/deeper", real + "/Inner/missing/deeper"},
                {"link/../real", real},
                {"dangling", ""},
                {"dangling/below", ""},
                {"loop", ""},
                {"", ""}},
               SandboxFolders::Resolve);
    EXPECT_TRUE(SandboxFolders::IsWithin(real + "/Inner", real));
    EXPECT_TRUE(SandboxFolders::IsWithin(real, real));
    // A plain prefix comparison would accept "realish" as part of "real"; the match has to end at
    // a folder boundary. The empty path, which Resolve returns on failure, lies within nothing,
    // not even "/".
    EXPECT_FALSE(SandboxFolders::IsWithin(real + "ish", real));
    EXPECT_TRUE(SandboxFolders::IsWithin("/anything", "/"));
    EXPECT_FALSE(SandboxFolders::IsWithin("", "/"));
}

TEST_F(FileSystemTest, CasedPathFindsTheLetterCaseOnDisk)
{
    ASSERT_TRUE(FileSystem::CreateDir("Data/Textures", true));
    WriteBytes(At("Data/Textures/Brick.TEX"), "t");
    ASSERT_TRUE(FileSystem::CreateDir("same"));
    // Two names that differ only in case need a case-sensitive file system. An exact match wins,
    // so "foo" and "Foo" each find themselves, while "FOO" matches neither exactly and gets "Foo",
    // the first in byte order.
    WriteBytes(At("same/Foo"), "upper");
    WriteBytes(At("same/foo"), "lower");

    CheckTable({{"data/textures/brick.tex", "Data/Textures/Brick.TEX"},
                {"DATA\\TEXTURES\\", "Data/Textures"},
                {"data/./textures/../Textures", "Data/./Textures/../Textures"},
                {"data/missing/brick.tex", ""},
                {"same/foo", "same/foo"},
                {"same/Foo", "same/Foo"},
                {"same/FOO", "same/Foo"},
                {"", ""}},
               FileSystem::CasedPath);
    std::string lowered = root;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // The folders above root are outside the test's control and may hold another name that differs
    // only in case, so the absolute check runs only if the lowered root leads back to this one.
    if (FileSystem::CasedPath(lowered) == root)
    {
        EXPECT_EQ(FileSystem::CasedPath(lowered + "/data/TEXTURES"), At("Data/Textures"));
    }
}

TEST_F(FileSystemTest, LooseFilesHidePackagedOnes)
{
    ASSERT_TRUE(WriteZip(At("game.zip"), {{"Scripts/Main.lua", "packed"}, {"Scripts/Only.lua", "only"}}));
    Orvane::Package* package = Orvane::Package::Load("game.zip", "", true);
    ASSERT_NE(package, nullptr);
    // The loose folder is lower case while the archive says "Scripts", so both sources have to
    // match without regard to case for one to hide the other.
    ASSERT_TRUE(FileSystem::CreateDir("scripts"));
    WriteBytes(At("scripts/main.lua"), "loose");

    EXPECT_EQ(FileSystem::LoadString("scripts/main.lua"), "loose");
    EXPECT_EQ(FileSystem::LoadString("SCRIPTS/only.LUA"), "only");
    EXPECT_EQ(FileSystem::GetFileType("scripts/only.lua"), 1);
    // A packaged file is found by type and by reading, but its size is reported as 0 and CasedPath
    // gives "", as both answer for files on disk.
    EXPECT_EQ(FileSystem::GetFileSize("scripts/only.lua"), 0);
    EXPECT_EQ(FileSystem::CasedPath("scripts/only.lua"), "");

    // Removing the loose file uncovers the packaged one of the same name. Once the package is
    // released, its names disappear as well.
    ASSERT_TRUE(FileSystem::DeleteFile("scripts/main.lua"));
    EXPECT_EQ(FileSystem::LoadString("scripts/main.lua"), "packed");
    package->Release();
    EXPECT_EQ(FileSystem::GetFileType("scripts/only.lua"), 0);
}

namespace
{
    // Stands in for the workshop service: it always claims to be initialised and points the cache
    // at a folder the test chooses.
    struct TestWorkshop : Orvane::WorkshopCache::Provider
    {
        std::string folder;
        bool GetInitialized() override { return true; }
        std::string GetWorkshopCachePath() override { return folder; }
    };
}

TEST_F(FileSystemTest, WorkshopLookupSearchesOnlyTheItemsPackageRoot)
{
    ASSERT_TRUE(FileSystem::CreateDir("workshop"));
    ASSERT_TRUE(WriteZip(At("workshop/item_12345_1.zip"),
                         {{"Model.mdl", "m"}, {"Sub/Deep.mdl", "d"}, {"Scripts/Main.lua", "item"}}));
    ASSERT_TRUE(WriteZip(At("game.zip"), {{"Scripts/Main.lua", "game"}}));
    Orvane::Package* game = Orvane::Package::Load("game.zip", "", true);
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(WriteZip(At("workshop/item_777_v2.zip"), {{"other.mdl", "o"}}));
    WriteBytes(At("workshop/noid.zip"), "not a zip");
    // This broken archive carries the same item number as the good one, so the lookup has to get
    // past it and still find the model.
    WriteBytes(At("workshop/bad_12345_2.zip"), "not a zip either");
    WriteBytes(At("loose.mdl"), "loose");

    EXPECT_EQ(FileSystem::GetFileType("Models/model.mdl", 12345), 0);  // not running

    TestWorkshop workshop;
    workshop.folder = At("workshop");
    // The cache is handed a pointer to a local object, so it must be reset before the test ends.
    // The checks in between are EXPECT, not ASSERT, so a failing one cannot skip the reset.
    Orvane::WorkshopCache::SetProvider(&workshop);
    // The folder part of the request is dropped and letter case is ignored, so "Models/MODEL.mdl"
    // finds "Model.mdl" at the archive's root. "Deep.mdl" is not found because it sits in "Sub",
    // and "Models/" leaves no name to look for.
    EXPECT_EQ(FileSystem::GetFileType("Models/MODEL.mdl", 12345), 1);
    EXPECT_EQ(FileSystem::GetFileType("other.mdl", 777), 1);
    EXPECT_EQ(FileSystem::GetFileType("Deep.mdl", 12345), 0);
    EXPECT_EQ(FileSystem::GetFileType("model.mdl", 777), 0);
    EXPECT_EQ(FileSystem::GetFileType("loose.mdl", 12345), 0);
    EXPECT_EQ(FileSystem::GetFileType("Models/", 12345), 0);
    // Looking inside an item mounts nothing: its files answer no ordinary
    // read, and the game's own packaged files stay the game's.
    EXPECT_EQ(FileSystem::GetFileType("model.mdl"), 0);
    EXPECT_EQ(FileSystem::ReadFile("Sub/Deep.mdl"), nullptr);
    EXPECT_EQ(FileSystem::LoadString("Scripts/Main.lua"), "game");
    Orvane::WorkshopCache::SetProvider(nullptr);
    game->Release();
}

TEST_F(FileSystemTest, UserFoldersFollowXdg)
{
    EnvironmentVariable data("XDG_DATA_HOME");
    EnvironmentVariable documents("XDG_DOCUMENTS_DIR");
    EnvironmentVariable home("HOME");

    // The trailing slash is dropped from the answer, and asking for the path also creates the
    // folder, as the type check shows.
    data.Set(At("xdg/data/"));
    EXPECT_EQ(FileSystem::GetAppDataPath(), At("xdg/data"));
    EXPECT_EQ(FileSystem::GetFileType("xdg/data"), 2);

    data.Unset();
    home.Set(At("home"));
    EXPECT_EQ(FileSystem::GetAppDataPath(), At("home/.local/share"));
    EXPECT_EQ(FileSystem::GetFileType("home/.local/share"), 2);
    // A relative value is ignored and the folder below HOME is used, just as if the variable were
    // unset.
    data.Set("relative/data");
    EXPECT_EQ(FileSystem::GetAppDataPath(), At("home/.local/share"));

    WriteBytes(At("blocked"), "a file where a folder should be");
    // "blocked" is a file, so no folder can be created below it and the path comes back empty.
    data.Set(At("blocked/data"));
    EXPECT_EQ(FileSystem::GetAppDataPath(), "");

    documents.Set(At("docs"));
    EXPECT_EQ(FileSystem::GetDocumentsPath(), At("docs"));
    documents.Unset();
    EXPECT_EQ(FileSystem::GetDocumentsPath(), At("home/Documents"));
    // Unlike the data folder, the documents folder is only named and not created. Without HOME
    // there is nothing left to build it from, so the result is "".
    EXPECT_EQ(FileSystem::GetFileType("home/Documents"), 0);
    home.Unset();
    EXPECT_EQ(FileSystem::GetDocumentsPath(), "");
}

TEST(FileSystemFactories, DiskFirstThenPackages)
{
    const auto& factories = FileSystem::GetFactories();
    ASSERT_EQ(factories.size(), 2u);
    // The position in the list is what lets loose files hide packaged ones: the package factory
    // must be second. Calling InitFactories again must not add the pair twice.
    EXPECT_EQ(dynamic_cast<Orvane::PackageFactory*>(factories[0]), nullptr);
    EXPECT_NE(dynamic_cast<Orvane::PackageFactory*>(factories[1]), nullptr);
    FileSystem::InitFactories();
    EXPECT_EQ(FileSystem::GetFactories().size(), 2u);
}
