/*
 * Checks the life of an Object: its reference count, its delete hooks, deletion put off by garbage
 * collection levels, and reading from streams. Delete hooks write to one shared log, which the
 * fixture clears before each test, so a test can tell when and in what order objects died without
 * touching freed memory. Streams are built in memory from lists of ints. The suspend level and the
 * object reader are process-wide, so a test that changes them has to put them back.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <string>
#include <vector>

#include "core/bank.h"
#include "core/bankstream.h"
#include "core/gcsection.h"
#include "core/object.h"
#include "core/system.h"

using namespace Orvane;

namespace
{
    // What the delete hooks saw, in order.
    std::vector<std::string> hooklog;

    void FirstDeleteHook(Object* object) { hooklog.push_back("first " + Object::GetAddress(object)); }
    void SecondDeleteHook(Object* object) { hooklog.push_back("second " + Object::GetAddress(object)); }
    void OtherHook(Object*) { hooklog.push_back("other"); }

    // Releases a second object from its destructor, as an entity releases its
    // children.
    class Holder : public Object
    {
    public:
        explicit Holder(Object* held) : held(held) {}
        ~Holder() override { held->Release(); }

    private:
        // Holder takes over the caller's reference: the constructor adds none and the destructor
        // gives this one back, so an object with a single reference dies with its holder.
        Object* held;
    };

    class ObjectTest : public testing::Test
    {
    protected:
        void SetUp() override { hooklog.clear(); }
    };

    // Writes the values as ints into a bank that starts empty, then rewinds, so the first read
    // returns the first value. The caller releases the stream.
    BankStream* StreamOf(const std::vector<int>& values)
    {
        BankStream* stream = BankStream::Create(Bank::Create(0), true);
        for (int value : values) stream->WriteInt(value);
        stream->Seek(0);
        return stream;
    }
}

TEST_F(ObjectTest, NewObjectDefaults)
{
    Object* o = new Object();
    EXPECT_EQ(o->GetRefCount(), 1);
    EXPECT_EQ(o->GetClass(), 0);
    EXPECT_EQ(o->GetClassName(), "Object");
    EXPECT_EQ(o->Debug(), "{}");
    EXPECT_EQ(o->ToString(), Object::GetAddress(o));
    // The first reference belongs to whoever called new, so a single Release ends the object. The
    // 0 is the count that remains.
    EXPECT_EQ(o->Release(), 0);
}

TEST_F(ObjectTest, ReferenceCountDeletesAtZero)
{
    Object* o = new Object();
    o->AddHook(Object::DeleteHook, FirstDeleteHook);
    // Taken before the last Release, after which the pointer must not be used.
    std::string address = Object::GetAddress(o);
    EXPECT_EQ(o->AddRef(), 2);
    EXPECT_EQ(o->Release(), 1);
    EXPECT_TRUE(hooklog.empty());
    EXPECT_EQ(o->Release(), 0);
    EXPECT_EQ(hooklog, std::vector<std::string>({"first " + address}));
}

TEST_F(ObjectTest, DeleteHooksRunInOrderAndOnlyForTheirId)
{
    Object* o = new Object();
    std::string address = Object::GetAddress(o);
    o->AddHook(Object::DeleteHook, FirstDeleteHook);
    o->AddHook(2, OtherHook);
    o->AddHook(Object::DeleteHook, SecondDeleteHook);
    // A null hook has to be dropped on adding; if it were kept, the deletion below would call it.
    o->AddHook(Object::DeleteHook, nullptr);
    o->Release();
    EXPECT_EQ(hooklog, std::vector<std::string>({"first " + address, "second " + address}));
}

TEST_F(ObjectTest, RemoveHookTakesOneEntryOfADuplicatePair)
{
    Object* o = new Object();
    o->AddHook(Object::DeleteHook, FirstDeleteHook);
    o->AddHook(Object::DeleteHook, FirstDeleteHook);
    // Takes the count of identical entries from two to one, so the release logs one line. The next
    // call names a hook that was never added and changes nothing.
    o->RemoveHook(Object::DeleteHook, FirstDeleteHook);
    o->RemoveHook(Object::DeleteHook, SecondDeleteHook);
    o->Release();
    EXPECT_EQ(hooklog.size(), 1u);

    // Removing the last entry frees the table; adding again starts a new one.
    Object* p = new Object();
    p->AddHook(Object::DeleteHook, FirstDeleteHook);
    p->RemoveHook(Object::DeleteHook, FirstDeleteHook);
    p->AddHook(Object::DeleteHook, SecondDeleteHook);
    hooklog.clear();
    p->Release();
    EXPECT_EQ(hooklog.size(), 1u);
    // With a start of 0, rfind can match only at index 0, so this asks whether the entry begins
    // with "second".
    EXPECT_EQ(hooklog[0].rfind("second", 0), 0u);
}

TEST_F(ObjectTest, CopiesShareNeitherHooksNorScriptEntry)
{
    Object original;
    original.AddHook(Object::DeleteHook, FirstDeleteHook);
    // Raises the count to 2, so that a copied count can be told from the 1 of a new object.
    original.AddRef();
    {
        Object copy(original);
        EXPECT_EQ(copy.GetRefCount(), 2);
        Object assigned;
        assigned = original;
        EXPECT_EQ(assigned.GetRefCount(), 2);
    }
    // The copies died without running (or freeing) the original's hooks.
    EXPECT_TRUE(hooklog.empty());
}

TEST_F(ObjectTest, ReleaseInsideSectionWaitsForTheOutermostResume)
{
    Object* o = new Object();
    o->AddHook(Object::DeleteHook, FirstDeleteHook);
    System::GCSuspend();
    // The count reaches 0, but one suspend level is open, so the object is only queued.
    EXPECT_EQ(o->Release(), 0);
    // Still readable: queued, not deleted.
    EXPECT_EQ(o->GetRefCount(), 0);
    EXPECT_EQ(o->GetClassName(), "Object");
    // Releasing a queued object answers 0 again and must not queue it twice, or the last resume
    // would delete it twice.
    EXPECT_EQ(o->Release(), 0);
    System::GCSuspend();
    // The inner pair takes the level from 1 to 2 and back to 1, which deletes nothing; the resume
    // to 0 does.
    System::GCResume();
    EXPECT_TRUE(hooklog.empty());
    System::GCResume();
    EXPECT_EQ(hooklog.size(), 1u);
}

TEST_F(ObjectTest, CollectGarbageDeletesWhatDestructorsReleaseInTheSamePass)
{
    Object* held = new Object();
    held->AddHook(Object::DeleteHook, SecondDeleteHook);
    Holder* holder = new Holder(held);
    holder->AddHook(Object::DeleteHook, FirstDeleteHook);
    System::GCSuspend();
    holder->Release();
    // A plain GCSuspend level does not hold back an explicit collection, while a GCSection does
    // (see the next test). Deleting the holder releases the held object in the middle of the pass,
    // and that one must be gone too before the call returns.
    System::CollectGarbage();
    ASSERT_EQ(hooklog.size(), 2u);
    EXPECT_EQ(hooklog[0].rfind("first", 0), 0u);
    EXPECT_EQ(hooklog[1].rfind("second", 0), 0u);
    // Nothing is left for the closing resume to delete a second time.
    System::GCResume();
    EXPECT_EQ(hooklog.size(), 2u);
}

TEST_F(ObjectTest, ScriptCollectionsAndResumesWaitForTheEngineSections)
{
    // What a script does from inside a walk: release an object the walk still
    // reads, then ask for a collection, or leave a level it never entered
    // after a balanced pair of its own.
    Object* o = new Object();
    o->AddHook(Object::DeleteHook, FirstDeleteHook);
    {
        GCSection section;
        o->Release();
        // The section's level is still open, so the request deletes nothing and the object stays
        // readable.
        System::CollectGarbage();
        EXPECT_TRUE(hooklog.empty());
        System::GCSuspend();
        System::GCResume();
        System::CollectGarbage();
        EXPECT_TRUE(hooklog.empty());
        EXPECT_EQ(o->GetClassName(), "Object");
        // The balanced pair above has left the section's own level as the only one. Closing that
        // from outside the section is fatal. The attempt runs in a child process, so the level
        // here is unchanged.
        EXPECT_DEATH(System::GCResume(), "System garbage collection depth error\\.");
        EXPECT_TRUE(hooklog.empty());
    }
    EXPECT_EQ(hooklog.size(), 1u);

    // A script may suspend in one hook and resume in a later one, across the
    // engine's sections: deletion waits for whichever level closes last.
    Object* second = new Object();
    second->AddHook(Object::DeleteHook, SecondDeleteHook);
    {
        GCSection section;
        // The level is now 2. The section closes first and leaves the script's level at 1, so the
        // object stays queued.
        System::GCSuspend();
        second->Release();
    }
    EXPECT_EQ(hooklog.size(), 1u);
    {
        GCSection section;
        // The new section made the level 2 and this resume makes it 1; the end of the section
        // brings it to 0 and deletes.
        System::GCResume();
        EXPECT_EQ(hooklog.size(), 1u);
    }
    EXPECT_EQ(hooklog.size(), 2u);
    EXPECT_FALSE(System::GCSuspended());
}

TEST_F(ObjectTest, GetAddressForms)
{
    EXPECT_EQ(Object::GetAddress(nullptr), "0x00000000");
    Object o;
    std::string text = Object::GetAddress(&o);
    // Two characters for "0x" and at least eight digits; a 64-bit address may need more.
    ASSERT_GE(text.size(), 10u);
    EXPECT_EQ(text.substr(0, 2), "0x");
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef", 2), std::string::npos);
    EXPECT_EQ(std::stoull(text.substr(2), nullptr, 16), reinterpret_cast<uintptr_t>(&o));
}

TEST_F(ObjectTest, DeserializeSkipsOneRecord)
{
    // A record here is an int, a size in bytes and that many bytes: 7, then 8, then 1 and 2 (2 * 4
    // = 8). The next read must therefore find 12345.
    BankStream* stream = StreamOf({7, 8, 1, 2, 12345});
    Object o;
    o.Deserialize(stream);
    EXPECT_EQ(stream->ReadInt(), 12345);
    stream->Release();
}

TEST_F(ObjectTest, DeserializeRefusesRecordsOutsideTheStream)
{
    struct Case
    {
        const char* name;
        std::vector<int> values;
    };
    // After two ints the position is 8. A size of -8 would lead back to the start, and 100 is more
    // than the 4 bytes left. 8 + 2147483647 does not fit an int, so a check that adds the two
    // would overflow before it could refuse.
    std::vector<Case> cases = {
        {"negative size", {7, -8, 1, 2}},
        {"size past the end", {7, 100, 1}},
        {"size that overflows the position", {7, 2147483647, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BankStream* stream = StreamOf(c.values);
        Object o;
        testing::internal::CaptureStdout();
        o.Deserialize(stream);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("Error: ", 0), 0u) << out;
        // A refused record leaves the stream at its end, so a caller does not go on to read the
        // rest as data.
        EXPECT_TRUE(stream->IsEOF());
        stream->Release();
    }
}

namespace
{
    std::vector<int> readerids;

    Object* RecordingReader(int classid)
    {
        readerids.push_back(classid);
        return new Object();
    }
}

TEST_F(ObjectTest, ReadObjectBuildsThroughTheInstalledReader)
{
    readerids.clear();
    Object::SetObjectReader(RecordingReader);
    // The class id goes to the reader; the new object then reads 0, the size 4 and the 4 bytes of
    // 99, which leaves 555.
    BankStream* stream = StreamOf({Object::PivotClass, 0, 4, 99, 555});
    Object* o = Object::ReadObject(stream);
    // Taken out before the ASSERT, which leaves the test at once when it fails and would leave the
    // reader installed.
    Object::SetObjectReader(nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(readerids, std::vector<int>({Object::PivotClass}));
    // The object's own reader consumed its record.
    EXPECT_EQ(stream->ReadInt(), 555);
    o->Release();
    stream->Release();
}

TEST_F(ObjectTest, FatalMisuse)
{
    // Suspending keeps the released object in memory, so what ends the process is the count check
    // in AddRef and not a use of freed memory. An object waiting for deletion cannot be taken
    // back.
    EXPECT_DEATH(
        {
            Object* o = new Object();
            System::GCSuspend();
            o->Release();
            o->AddRef();
        },
        "Object reference count error\\.");
}

namespace
{
    Object* FailingReader(int) { return nullptr; }

    // Reads a record whose object refuses what follows its class id.
    struct RefusingObject : Object
    {
        // Sets the mark without printing, so the row that uses it expects no output and still gets
        // null.
        void Deserialize(Stream* stream) override { stream->recordrefused = true; }
    };

    Object* RefusingReader(int) { return new RefusingObject(); }
}

// Records come from files: each one that cannot be read gives one line and
// null, and marks the stream so that the records around it are refused too.
TEST_F(ObjectTest, ReadObjectRefusesWhatItCannotRead)
{
    struct Case
    {
        const char* name;
        Object::ObjectReader reader;
        int id;
        const char* line;
    };
    // RecordingReader makes an object for whatever id it gets, so the refusal of 0 and 99 has to
    // come from ReadObject itself.
    const Case cases[] = {
        {"unknown class", RecordingReader, 0, "Error: Invalid class id 0\n"},
        {"class 99", RecordingReader, 99, "Error: Invalid class id 99\n"},
        {"no reader", nullptr, Object::ModelClass, "Error: No entity reader is installed for class id 2.\n"},
        {"reader makes nothing", FailingReader, Object::PivotClass,
         "Error: Failed to create an object of class id 1.\n"},
        {"object refuses its record", RefusingReader, Object::PivotClass, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Object::SetObjectReader(c.reader);
        BankStream* stream = StreamOf({c.id, 0});
        testing::internal::CaptureStdout();
        Object* o = Object::ReadObject(stream);
        const std::string out = testing::internal::GetCapturedStdout();
        Object::SetObjectReader(nullptr);
        EXPECT_EQ(o, nullptr);
        EXPECT_EQ(out, c.line);
        EXPECT_TRUE(stream->recordrefused);
        stream->Release();
    }
}
