#include "map/referencebudget.h"

namespace Orvane
{
    namespace
    {
        struct Budget
        {
            int depth = 0;
            int64_t used = 0;
            bool exhausted = false;
            int64_t limit = ReferenceBudget::MaxEntities;
        };

        Budget& Current()
        {
            static Budget budget;
            return budget;
        }
    }

    ReferenceBudget::ReferenceBudget()
    {
        Budget& budget = Current();
        if (budget.depth++ > 0) return;
        budget.used = 0;
        budget.exhausted = false;
    }

    ReferenceBudget::~ReferenceBudget()
    {
        Budget& budget = Current();
        if (--budget.depth > 0) return;
        budget.used = 0;
        budget.exhausted = false;
    }

    bool ReferenceBudget::Open() { return Current().depth > 0; }

    bool ReferenceBudget::Take(int64_t count)
    {
        Budget& budget = Current();
        if (budget.exhausted) return false;
        if (count > budget.limit - budget.used)
        {
            budget.exhausted = true;
            return false;
        }
        budget.used += count;
        return true;
    }

    bool ReferenceBudget::Exhausted() { return Current().exhausted; }

    int64_t ReferenceBudget::GetLimit() { return Current().limit; }

    void ReferenceBudget::SetLimit(int64_t limit) { Current().limit = limit > 0 ? limit : MaxEntities; }
}
