/*
 * Keeps triangle keys in a plain list until it is full and in a hash set from then on; whether the
 * hash set is empty tells both methods which of the two to read.
 */
#include "drivers/bullet/contacts/bullettriangleset.h"

#include <algorithm>

namespace Orvane
{
    bool BulletTriangleSet::Insert(int part, int index)
    {
        const uint64_t key = Key(part, index);
        if (many.empty())
        {
            if (std::find(few.begin(), few.end(), key) != few.end()) return false;
            if (few.size() < Few)
            {
                few.push_back(key);
                return true;
            }
            // The list keeps its 32 keys after the copy, since Empty reads the list alone.
            many.insert(few.begin(), few.end());
        }
        return many.insert(key).second;
    }

    bool BulletTriangleSet::Has(int part, int index) const
    {
        const uint64_t key = Key(part, index);
        return many.empty() ? std::find(few.begin(), few.end(), key) != few.end() : many.count(key) > 0;
    }
}
