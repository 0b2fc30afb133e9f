#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace Orvane
{
    // Triangles of a mesh by name (part and index): a list while few, where
    // reading each costs less than hashing, a hash set once many. A large
    // body over a fine mesh meets thousands in a step, and a list of them
    // searched for each took seconds.
    class BulletTriangleSet
    {
    public:
        static uint64_t Key(int part, int index) { return (uint64_t(uint32_t(part)) << 32) | uint32_t(index); }

        // False where the triangle was in already.
        bool Insert(int part, int index);
        bool Has(int part, int index) const;
        bool Empty() const { return few.empty(); }

    private:
        // Past this many the set hashes.
        static constexpr size_t Few = 32;

        std::vector<uint64_t> few;
        std::unordered_set<uint64_t> many;
    };
}
