/*
 * Checks how Asset::Load shares, keys and drops assets, using small text files in a temporary
 * folder. Two test kinds read the same files, one keeping the text and the other only the size,
 * and the fixture's Load builds the request for either. The tests then compare pointers, reference
 * counts and the driver's asset count. Each successful load hands the test one reference, so loads
 * and releases must balance before a count of zero can be expected.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/asset.h"
#include "core/driver.h"
#include "core/stream.h"
#include "core/string.h"
#include "core/system.h"
#include "filesystem/filesystem.h"

using namespace Orvane;

namespace
{
    // A kind whose file is plain text.
    class TextAsset : public Asset
    {
    public:
        std::string text;
        int reloads = 0;

        bool Reload(int) override
        {
            // Counted before the file is opened, so a failed attempt counts too. The sharing test
            // relies on this staying at 1 after a second load.
            ++reloads;
            Stream* stream = FileSystem::ReadFile(path);
            if (stream == nullptr) return false;
            text.assign(size_t(stream->GetSize()), '\0');
            // An empty file leaves the string empty and skips the read.
            if (!text.empty()) stream->Read(&text[0], int(text.size()));
            stream->Release();
            return true;
        }
        void Reset() override { text.clear(); }
        Asset* Copy() override { return nullptr; }
    };

    // Another kind read from the same files: only their size.
    class SizeAsset : public Asset
    {
    public:
        // -1 means nothing has been read, which keeps it apart from the 0 of an empty file.
        long long bytes = -1;

        bool Reload(int) override
        {
            Stream* stream = FileSystem::ReadFile(path);
            if (stream == nullptr) return false;
            bytes = stream->GetSize();
            stream->Release();
            return true;
        }
        void Reset() override { bytes = -1; }
        Asset* Copy() override { return nullptr; }
    };

    // Gives each test its own folder and driver, so asset counts start at zero and no entry
    // carries over from another test.
    class AssetTest : public testing::Test
    {
    protected:
        Driver* driver = nullptr;
        std::string folder;

        void SetUp() override
        {
            std::string pattern = testing::TempDir() + "orvane_assetXXXXXX";
            // mkdtemp replaces the six X characters in place, so it needs a writable string, and
            // the folder name is taken only afterwards.
            ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
            folder = pattern;
            // The temporary stream closes at the end of the statement, so the text is on disk
            // before a test loads it. The capital R matters to the tests that ask for other letter
            // case.
            std::ofstream(folder + "/Rock.txt") << "rock";
            driver = new Driver();
        }

        void TearDown() override
        {
            // Null when a test has already released the driver itself.
            if (driver != nullptr) driver->Release();
            std::filesystem::remove_all(folder);
        }

        template <class Kind = TextAsset>
        Kind* Load(const std::string& name, int flags = 0, const std::string& suffix = "", uint64_t workshopid = 0)
        {
            Asset::LoadRequest request;
            request.driver = driver;
            request.path = folder + "/" + name;
            request.flags = flags;
            request.workshopid = workshopid;
            // Both kinds send this same word, so it cannot tell a TextAsset from a SizeAsset; the
            // template argument does. It also appears in the failure message checked below.
            request.kind = "text";
            request.keysuffix = suffix;
            request.make = [] { return new Kind(); };
            return Asset::Load<Kind>(request);
        }
    };
}

TEST_F(AssetTest, LoadingTwiceSharesOneAssetUntilTheLastRelease)
{
    TextAsset* first = Load("Rock.txt");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text, "rock");
    EXPECT_EQ(first->GetPath(), folder + "/Rock.txt");
    EXPECT_EQ(first->driver, driver);
    EXPECT_EQ(first->GetClassName(), "Asset");
    EXPECT_EQ(first->Debug(), "{path=\"" + folder + "/Rock.txt\"}");

    // The folder "sub" does not exist. The path still resolves to the cached asset because "." and
    // ".." are folded away and letter case is ignored.
    TextAsset* second = Load("./sub/../ROCK.TXT");
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(first->reloads, 1);
    // FindAsset adds no reference: the two releases below match the two loads alone.
    EXPECT_EQ(driver->FindAsset(folder + "/rock.txt", 0), first);
    EXPECT_EQ(driver->CountAssets(), 1);

    first->Release();
    EXPECT_EQ(driver->CountAssets(), 1);
    second->Release();
    EXPECT_EQ(driver->CountAssets(), 0);
    EXPECT_EQ(driver->FindAsset(folder + "/rock.txt", 0), nullptr);
}

TEST_F(AssetTest, UnmanagedAndExtraKeyedLoadsStayApart)
{
    // Unmanaged loads bypass the cache, so the same path gives two objects and the count stays 0.
    TextAsset* a = Load("Rock.txt", Asset::Unmanaged);
    TextAsset* b = Load("Rock.txt", Asset::Unmanaged);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(driver->CountAssets(), 0);

    // The suffix is joined to the key after a "|", so one file can be cached once for each suffix.
    TextAsset* small = Load("Rock.txt", 0, "12");
    TextAsset* large = Load("Rock.txt", 0, "24");
    EXPECT_NE(small, large);
    EXPECT_EQ(small->key, String::Lower(folder) + "/rock.txt|12");
    // Finds the cached asset and takes a second reference, which is why small appears twice in the
    // release loop.
    EXPECT_EQ(Load("rock.txt", 0, "12"), small);
    EXPECT_EQ(driver->CountAssets(), 2);
    for (Asset* asset : {static_cast<Asset*>(a), static_cast<Asset*>(b), static_cast<Asset*>(small),
                         static_cast<Asset*>(small), static_cast<Asset*>(large)})
        asset->Release();
    EXPECT_EQ(driver->CountAssets(), 0);
}

TEST_F(AssetTest, FailureLeavesNoEntryUnlessCreateNew)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(Load("Missing.txt"), nullptr);
    // The message quotes the path as requested, capital M included, and not the lowercase form
    // used in keys.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Failed to load text \"" + folder + "/Missing.txt\"\n");
    EXPECT_EQ(driver->CountAssets(), 0);

    testing::internal::CaptureStdout();
    EXPECT_EQ(Load("Missing.txt", Asset::LoadQuiet), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // With CreateNew a missing file yields an empty asset that is cached like a loaded one.
    TextAsset* empty = Load("Missing.txt", Asset::CreateNew);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text, "");
    EXPECT_EQ(driver->CountAssets(), 1);
    empty->Release();
    EXPECT_EQ(driver->CountAssets(), 0);
}

TEST_F(AssetTest, AssetReleasedInsideADeferredSectionIsNotHandedOutAgain)
{
    TextAsset* old = Load("Rock.txt");
    ASSERT_NE(old, nullptr);
    System::GCSuspend();
    // The count reaches zero here, but destruction waits for GCResume, so the map can still hold
    // the dying asset when the next load looks.
    old->Release();
    TextAsset* fresh = Load("Rock.txt");
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->GetRefCount(), 1);
    testing::internal::CaptureStdout();
    System::GCResume();
    // Destroying old finds fresh under its key. It reports the mismatch and leaves that entry in
    // place.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Asset map value is different\n");
    EXPECT_EQ(driver->FindAsset(folder + "/Rock.txt", 0), fresh);
    fresh->Release();
    EXPECT_EQ(driver->CountAssets(), 0);
}

// One path loaded as two kinds: each load gets an asset of its own kind, the
// first keeps the entry while it lives, and releasing either touches no
// entry of the other.
TEST_F(AssetTest, APathCachedAsAnotherKindIsNotHandedOut)
{
    TextAsset* text = Load("Rock.txt");
    // The cached text asset cannot serve this kind, so the file is read again, and the lowercase
    // name must still find Rock.txt on disk.
    SizeAsset* size = Load<SizeAsset>("rock.txt");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(size, nullptr);
    EXPECT_NE(static_cast<Asset*>(size), static_cast<Asset*>(text));
    EXPECT_EQ(size->bytes, 4);
    EXPECT_EQ(text->GetRefCount(), 1);
    EXPECT_EQ(driver->FindAsset(folder + "/Rock.txt", 0), text);
    // Takes a second reference, so text is released twice below and the entry must survive the
    // first of those.
    EXPECT_EQ(Load("Rock.txt"), text);
    // The text asset still holds the entry, so the earlier SizeAsset was never cached and this
    // load makes another.
    SizeAsset* other = Load<SizeAsset>("Rock.txt");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, size);

    testing::internal::CaptureStdout();
    size->Release();
    other->Release();
    text->Release();
    EXPECT_EQ(driver->FindAsset(folder + "/Rock.txt", 0), text);
    text->Release();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(driver->CountAssets(), 0);

    // Once the first is gone, the other kind takes the entry.
    SizeAsset* alone = Load<SizeAsset>("Rock.txt");
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(driver->FindAsset(folder + "/Rock.txt", 0), alone);
    alone->Release();
    EXPECT_EQ(driver->CountAssets(), 0);
}

TEST_F(AssetTest, AWorkshopItemsFilesOfOneNameInTwoFoldersAreTwoAssets)
{
    std::filesystem::create_directories(folder + "/a");
    std::filesystem::create_directories(folder + "/b");
    std::ofstream(folder + "/a/x.txt") << "short";
    std::ofstream(folder + "/b/x.txt") << "longer";
    const uint64_t item = 5;
    // Both files share an item id and a file name. A key built from those two alone would return
    // "short" for the second load.
    TextAsset* first = Load("a/x.txt", 0, "", item);
    TextAsset* second = Load("b/x.txt", 0, "", item);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->text, "short");
    EXPECT_EQ(second->text, "longer");
    // One file in other letter case is still the one asset.
    TextAsset* again = Load("A/X.TXT", 0, "", item);
    EXPECT_EQ(again, first);
    EXPECT_EQ(driver->CountAssets(), 2);
    for (Asset* asset : {static_cast<Asset*>(first), static_cast<Asset*>(second), static_cast<Asset*>(again)})
        asset->Release();
    EXPECT_EQ(driver->CountAssets(), 0);
}

TEST_F(AssetTest, EntryNeverOutlivesItsAssetOrItsDriver)
{
    // A script may rename a cached asset; its entry still goes with it.
    TextAsset* renamed = Load("Rock.txt");
    // Removal therefore cannot depend on the current path, which no longer matches the entry.
    renamed->path = "Elsewhere.txt";
    renamed->Release();
    EXPECT_EQ(driver->CountAssets(), 0);

    // An asset may outlive the driver that cached it.
    TextAsset* survivor = Load("Rock.txt");
    driver->Release();
    // Keeps TearDown from releasing the driver a second time.
    driver = nullptr;
    EXPECT_EQ(survivor->driver, nullptr);
    // The driver is gone, so this release has to manage without it.
    survivor->Release();
}
