/*
 * Keeps one tally shared by nested loads. The outermost ReferenceBudget clears it on entry and
 * again on exit; inner ones only raise the depth, so they share the amount used, the stop and the
 * remembered failures. Once set, the stop lasts until that clearing.
 */
#include "map/referencebudget.h"

#include <set>
#include <utility>

namespace Orvane
{
    namespace
    {
        struct Budget
        {
            int depth = 0;
            int records = 0;
            int64_t used = 0;
            bool stopped = false;
            int64_t limit = ReferenceBudget::MaxEntities;
            std::set<std::pair<uint64_t, std::string>> failures;
        };

        Budget& Current()
        {
            static Budget budget;
            return budget;
        }

        // The limit stays as it is, so one set before a load still applies to it.
        void Restart(Budget& budget)
        {
            budget.used = 0;
            budget.stopped = false;
            budget.failures.clear();
        }
    }

    ReferenceBudget::ReferenceBudget()
    {
        Budget& budget = Current();
        if (budget.depth++ == 0) Restart(budget);
    }

    ReferenceBudget::~ReferenceBudget()
    {
        Budget& budget = Current();
        if (--budget.depth == 0) Restart(budget);
    }

    ReferenceBudget::Nesting::Nesting() { ++Current().records; }

    ReferenceBudget::Nesting::~Nesting() { --Current().records; }

    int ReferenceBudget::Nesting::Depth() const { return Current().records; }

    // A body's entity is already counted once in entities, so the body adds only the other 255: 10
    // entities, 2 with bodies, cost 10 + 2 * 255 = 520.
    int64_t ReferenceBudget::Cost(int64_t entities, int64_t bodies) { return entities + bodies * (BodyCost - 1); }

    bool ReferenceBudget::Open() { return Current().depth > 0; }

    bool ReferenceBudget::Take(int64_t count)
    {
        Budget& budget = Current();
        if (budget.stopped) return false;
        // Subtracting here, rather than adding count to used, avoids overflow for a huge count.
        // With a limit of 100 and 90 used, 10 still fits; 11 stops the load and is not charged.
        if (count > budget.limit - budget.used)
        {
            budget.stopped = true;
            return false;
        }
        budget.used += count;
        return true;
    }

    void ReferenceBudget::Stop() { Current().stopped = true; }

    bool ReferenceBudget::Stopped() { return Current().stopped; }

    int64_t ReferenceBudget::GetLimit() { return Current().limit; }

    void ReferenceBudget::SetLimit(int64_t limit) { Current().limit = limit > 0 ? limit : MaxEntities; }

    void ReferenceBudget::RememberFailure(const std::string& key, uint64_t workshopid)
    {
        if (Open()) Current().failures.emplace(workshopid, key);
    }

    bool ReferenceBudget::Failed(const std::string& key, uint64_t workshopid)
    {
        return Current().failures.count(std::make_pair(workshopid, key)) != 0;
    }
}
