#pragma once

#include <cstdint>
#include <string>

namespace Orvane
{
    // What one load may do through prefab references. A reference instances
    // the whole prefab it names, and that prefab's own references were
    // instanced when it was read, so a few small files that each name the
    // next many times multiply into millions of entities, and a long chain of
    // files that each name the next nests reads as deep as the chain is long.
    // Every read of a scene or prefab file opens a budget; reads started
    // inside it (the prefabs its references name) draw on the same one. Once
    // the load passes a limit it stops: every read of it fails and frees
    // what it made, and only the read that passed the limit says so.
    class ReferenceBudget
    {
    public:
        // What one load may make through references: far beyond what real
        // scenes instance, far below what exhausts memory.
        static constexpr int64_t MaxEntities = 1000000;
        // What a copy that brings a physics body (or a character) into the
        // world costs, in entities: the copy makes the library's body at
        // once, which takes some forty times an entity's memory and fifty
        // times its time, and bodies that overlap pair up with each other,
        // so that a few thousand in one place already take a minute. At
        // most MaxEntities / BodyCost bodies come through one load's
        // references.
        static constexpr int64_t BodyCost = 256;
        // What entities entities and bodies bodies cost (a body's entity
        // counts apart, when it counts).
        static int64_t Cost(int64_t entities, int64_t bodies);

        // Opens the budget of a load, or joins the one already open.
        ReferenceBudget();
        ~ReferenceBudget();
        ReferenceBudget(const ReferenceBudget&) = delete;
        ReferenceBudget& operator=(const ReferenceBudget&) = delete;

        // One entity record being read, counted across every file of the
        // load, so that the nesting of a record includes the records of the
        // files that led to it.
        class Nesting
        {
        public:
            Nesting();
            ~Nesting();
            Nesting(const Nesting&) = delete;
            Nesting& operator=(const Nesting&) = delete;
            // 1 for a top-level record of the outermost file.
            int Depth() const;
        };

        // True inside a read: a prefab instanced now is made by a reference.
        static bool Open();
        // Draws count entities from the open budget; false, and the load
        // stopped, when they do not fit.
        static bool Take(int64_t count);
        // Stops the open load; its reads fail from here on.
        static void Stop();
        // True once the open load was stopped.
        static bool Stopped();
        static int64_t GetLimit();
        // For tests, which cannot afford a million entities: a smaller limit
        // for the loads that follow; 0 restores MaxEntities.
        static void SetLimit(int64_t limit);

        // A prefab that failed to load once in the open load fails again at
        // once and quietly: a scene may name a missing file thousands of times.
        static void RememberFailure(const std::string& key, uint64_t workshopid);
        static bool Failed(const std::string& key, uint64_t workshopid);
    };
}
