#include <gtest/gtest.h>

#include <vector>

#include "drivers/bullet/contacts/bulletmanifoldtable.h"

using namespace Orvane;

namespace
{
    // Only the addresses are used as keys: the manifolds are never touched.
    std::vector<btPersistentManifold> Manifolds(int count) { return std::vector<btPersistentManifold>(size_t(count)); }
}

// Records are read back in the order written, in another order, and for
// manifolds never written; over a hundred so that the index grows past its
// first size.
TEST(ManifoldTableTest, FindsEveryRecordInAnyOrderAndNothingForOthers)
{
    std::vector<btPersistentManifold> manifolds = Manifolds(300);
    BulletManifoldTable<int> table;
    for (int i = 0; i < 300; i += 2) table.Put(&manifolds[size_t(i)], i);
    const std::vector<int> orders[] = {{0, 2, 4, 1, 6, 8}, {298, 0, 150, 151, 2, 299}};
    for (const std::vector<int>& order : orders)
        for (int i : order)
        {
            const int* found = table.Find(&manifolds[size_t(i)]);
            if (i % 2 == 0)
            {
                ASSERT_NE(found, nullptr) << i;
                EXPECT_EQ(*found, i);
            }
            else
                EXPECT_EQ(found, nullptr) << i;
        }
    for (int i = 0; i < 300; ++i)
    {
        const int* found = table.Find(&manifolds[size_t(i)]);
        EXPECT_EQ(found != nullptr, i % 2 == 0) << i;
    }
}

// A manifold written twice in a step keeps its later record, whether it is
// found by walking the records or through the index.
TEST(ManifoldTableTest, AManifoldWrittenTwiceKeepsItsLaterRecord)
{
    std::vector<btPersistentManifold> manifolds = Manifolds(3);
    BulletManifoldTable<int> table;
    table.Put(&manifolds[0], 1);
    table.Put(&manifolds[1], 2);
    table.Put(&manifolds[0], 3);
    // Each lookup once: a lookup moves the walk on.
    const int* first = table.Find(&manifolds[0]);
    const int* second = table.Find(&manifolds[1]);
    const int* again = table.Find(&manifolds[0]);
    ASSERT_TRUE(first != nullptr && second != nullptr && again != nullptr);
    EXPECT_EQ(*first, 3);
    EXPECT_EQ(*second, 2);
    EXPECT_EQ(*again, 3);
    EXPECT_EQ(table.Find(&manifolds[2]), nullptr);
}

// The two tables of a step trade places and the new one starts empty, as
// the friction's do at each step; a record written after a lookup is found.
TEST(ManifoldTableTest, SwapAndClearStartANewStep)
{
    std::vector<btPersistentManifold> manifolds = Manifolds(2);
    BulletManifoldTable<int> last, now;
    now.Put(&manifolds[0], 7);
    last.Swap(now);
    now.Clear();
    EXPECT_EQ(now.Find(&manifolds[0]), nullptr);
    ASSERT_NE(last.Find(&manifolds[0]), nullptr);
    EXPECT_EQ(*last.Find(&manifolds[0]), 7);
    now.Put(&manifolds[1], 8);
    EXPECT_EQ(*now.Find(&manifolds[1]), 8);
    now.Put(&manifolds[0], 9);
    EXPECT_EQ(*now.Find(&manifolds[0]), 9);
    last.Clear();
    EXPECT_EQ(last.Find(&manifolds[0]), nullptr);
}
