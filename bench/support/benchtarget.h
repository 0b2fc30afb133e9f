#pragma once

// Targets a benchmark program checks at the end of its run: the ratio of two
// benchmarks of the same program, or what a benchmark costs per item beyond
// its baseline. Both sides run in pairs, back to back (TargetPairs), so a
// loaded machine slows them alike.

#include <string>
#include <vector>

namespace Orvane
{
    namespace Bench
    {
        struct Target
        {
            enum Kind
            {
                AtMost,      // subject / baseline <= limit
                FasterBy,    // baseline / subject >= limit
                ExcessPerItem,  // (subject - baseline) / items <= limit nanoseconds
                SplitPerItem    // (subject - baseline) / items, a share reported without a limit
            };
            std::string subject;
            std::string baseline;
            Kind kind = AtMost;
            double limit = 0.0;
            double items = 1.0;
        };

        std::vector<Target>& Targets();
        int AddTarget(const Target& target);
    }
}

#define ORVANE_BENCH_JOIN2(a, b) a##b
#define ORVANE_BENCH_JOIN(a, b) ORVANE_BENCH_JOIN2(a, b)
// Names are the benchmarks' full run names ("BM_X/entities:100000/ground:0").
#define ORVANE_BENCH_TARGET(...) \
    static const int ORVANE_BENCH_JOIN(orvane_bench_target_, __LINE__) = ::Orvane::Bench::AddTarget({__VA_ARGS__})
