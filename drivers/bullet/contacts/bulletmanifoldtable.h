#pragma once

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace Orvane
{
    // A record kept per manifold from one step to the next, looked up by the
    // manifold's address. Every contact of a pile asks for its manifold's
    // record each step and every one is written anew, in the order the
    // pairs are met, which changes little from step to step: the records lie
    // in that order and a lookup tries the one after the last found before
    // it searches, so a pile's lookups walk the array as it was written
    // instead of jumping about memory for each of its thousands of contacts.
    template <typename Record>
    class BulletManifoldTable
    {
    public:
        // The manifold's record; null when it has none.
        const Record* Find(const btPersistentManifold* key)
        {
            if (entries.empty()) return nullptr;
            if (!indexed) Index();
            if (next < entries.size() && entries[next].key == key) return &entries[next++].record;
            for (size_t i = Home(key);; i = (i + 1) & mask)
            {
                if (slots[i].key == nullptr) return nullptr;
                if (slots[i].key != key) continue;
                next = slots[i].entry + 1;
                return &entries[slots[i].entry].record;
            }
        }

        // Sets the manifold's record, over any it had.
        void Put(const btPersistentManifold* key, const Record& record)
        {
            entries.push_back(Entry{key, record});
            indexed = false;
        }

        // Every record goes; the room stays for the next step's.
        void Clear()
        {
            entries.clear();
            next = 0;
            indexed = false;
        }

        void Swap(BulletManifoldTable& other)
        {
            entries.swap(other.entries);
            slots.swap(other.slots);
            std::swap(mask, other.mask);
            std::swap(next, other.next);
            std::swap(indexed, other.indexed);
        }

    private:
        struct Entry
        {
            const btPersistentManifold* key;
            Record record;
        };

        // Where each manifold's latest record lies: open addressing, probed
        // in turn, at most half full.
        struct Slot
        {
            const btPersistentManifold* key;
            size_t entry;
        };

        std::vector<Entry> entries;
        std::vector<Slot> slots;
        size_t mask = 0;
        // The entry the next lookup tries first.
        size_t next = 0;
        bool indexed = false;

        // Manifolds come from a pool of equal blocks: the address's low bits
        // say little, the multiply spreads the rest over the table.
        size_t Home(const btPersistentManifold* key) const
        {
            const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
            return size_t(bits >> 32) & mask;
        }

        // A manifold written twice keeps its later record: the earlier
        // entry loses its key, so that the walk never finds it.
        void Index()
        {
            size_t size = 64;
            while (size < entries.size() * 2) size *= 2;
            slots.assign(size, Slot{nullptr, 0});
            mask = size - 1;
            for (size_t e = 0; e < entries.size(); ++e)
            {
                const btPersistentManifold* key = entries[e].key;
                if (key == nullptr) continue;
                size_t i = Home(key);
                while (slots[i].key != nullptr && slots[i].key != key) i = (i + 1) & mask;
                if (slots[i].key == key) entries[slots[i].entry].key = nullptr;
                slots[i] = Slot{key, e};
            }
            indexed = true;
        }
    };
}
