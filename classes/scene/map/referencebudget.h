#pragma once

#include <cstdint>

namespace Orvane
{
    // The entities that prefab references make during one load. A reference
    // instances the whole prefab it names, and that prefab's own references
    // were instanced when it was read, so a few small files that each name
    // the next many times multiply into millions of entities. Every read of a
    // scene or prefab file opens a budget; reads started inside it (the
    // prefabs its references name) draw on the same one. Once a reference
    // does not fit, every read of the load fails and frees what it made.
    class ReferenceBudget
    {
    public:
        // What one load may make through references: far beyond what real
        // scenes instance, far below what exhausts memory.
        static constexpr int64_t MaxEntities = 1000000;

        // Opens the budget of a load, or joins the one already open.
        ReferenceBudget();
        ~ReferenceBudget();
        ReferenceBudget(const ReferenceBudget&) = delete;
        ReferenceBudget& operator=(const ReferenceBudget&) = delete;

        // True inside a read: a prefab instanced now is made by a reference.
        static bool Open();
        // Draws count entities from the open budget; false, once and for the
        // rest of the load, when they do not fit.
        static bool Take(int64_t count);
        // True once a reference of the open load did not fit.
        static bool Exhausted();
        static int64_t GetLimit();
        // For tests, which cannot afford a million entities: a smaller limit
        // for the loads that follow; 0 restores MaxEntities.
        static void SetLimit(int64_t limit);
    };
}
