/*
 * Checks several small helpers that do not depend on one another: base64 coding, number
 * formatting, the Print overloads, resident memory and the ordering of sorted objects. Most cases
 * are tables of input and expected text. The print test switches a global flag and has to switch
 * it back.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <list>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/memoryusage.h"
#include "core/numbertostring.h"
#include "core/object.h"
#include "core/print.h"
#include "core/sortedobject.h"

using namespace Orvane;

namespace
{
    std::string Encode(const std::string& bytes)
    {
        return base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), unsigned(bytes.size()));
    }
}

TEST(Base64, EncodesWithPadding)
{
    struct Case { std::string bytes; std::string text; };
    // One leftover byte gives two letters and "==", two give three letters and "=". The last case
    // reaches "+" and "/" and ends in a zero byte, which the explicit length keeps.
    std::vector<Case> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xFF\x00", 3), "+/8A"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Encode(c.bytes), c.text);
        EXPECT_EQ(base64_decode(c.text), c.bytes);
    }
}

TEST(Base64, DecodesTheValidPrefix)
{
    struct Case { std::string text; std::string bytes; };
    std::vector<Case> cases = {
        {"Zm8", "fo"},           // padding left off
        {"Zm9v!Zm9v", "foo"},    // stops at a character outside the alphabet
        {"Zm9v=Zm9v", "foo"},    // stops at the first "="
        {"Z", ""},               // a lone character carries no byte
        {"Zm9vZ", "foo"},
        {"Zm9v\xC3\xA9", "foo"}, // bytes above 127 are not letters
        {"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64_decode(c.text), c.bytes);
    }
    // Covers every byte value. 256 bytes leave one over after groups of three, so the padding is
    // exercised too.
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(char(i));
    EXPECT_EQ(base64_decode(Encode(all)), all);
}

TEST(NumberToString, FormatsLikeTheDefaultStream)
{
    EXPECT_EQ(NumberToString(-7), "-7");
    EXPECT_EQ(NumberToString(4000000000u), "4000000000");
    EXPECT_EQ(NumberToString(-9000000000L), "-9000000000");
    EXPECT_EQ(NumberToString(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    struct Case { double value; const char* text; };
    // Six significant digits, as a default stream prints: 1234567 rounds to 1.23457e+06. Exponents
    // from -4 to 5 stay in plain notation, so 0.0001 does and 0.00001 does not.
    std::vector<Case> cases = {
        {1.0, "1"}, {0.5, "0.5"}, {0.1, "0.1"}, {0.0001, "0.0001"}, {0.00001, "1e-05"},
        {100000.0, "100000"}, {1000000.0, "1e+06"}, {1234567.0, "1.23457e+06"}, {-2.5, "-2.5"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NumberToString(c.value), c.text);
    }
    EXPECT_EQ(NumberToString(double(0.25f)), "0.25");
}

TEST(PrintForwarders, PrintThroughSystemAndHonourTheFlag)
{
    testing::internal::CaptureStdout();
    Print(std::string("text"));
    Print(42);
    Print(1.5f);
    Print(0.00001);
    // The cast selects the Object overload, and a null object prints as a zero address.
    Print(static_cast<Object*>(nullptr));
    SetPrintEnabled(false);
    Print(std::string("hidden"));
    // The flag is global, so leaving it off would silence later prints in the same process.
    SetPrintEnabled(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "text\n42\n1.5\n1e-05\n0x00000000\n");
}

TEST(MemoryUsage, ReportsTheResidentSet)
{
    int before = GetMemoryUsage();
    EXPECT_GT(before, 0);
    // Fresh anonymous pages are not resident until touched: 32 MiB of them
    // must show up in the count.
    const size_t length = size_t(32) << 20;
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    // Writing to every page is what makes the block resident.
    std::memset(block, 1, length);
    // Asks for 24 of the 32 MiB, which leaves room for other pages to be dropped meanwhile.
    EXPECT_GT(GetMemoryUsage(), before + (24 << 20));
    munmap(block, length);
}

TEST(SortedObject, SortsFarthestFirst)
{
    std::list<SortedObject> queue;
    for (float d : {1.0f, 5.0f, 3.0f})
    {
        SortedObject record;
        EXPECT_EQ(record.entity, nullptr);
        EXPECT_EQ(record.surface, nullptr);
        record.distance = d;
        queue.push_back(record);
    }
    // The comparison puts the larger distance first, so 1, 5, 3 becomes 5, 3, 1.
    queue.sort(CompareSortedObjects);
    std::vector<float> order;
    for (const SortedObject& r : queue) order.push_back(r.distance);
    EXPECT_EQ(order, (std::vector<float>{5.0f, 3.0f, 1.0f}));
}
