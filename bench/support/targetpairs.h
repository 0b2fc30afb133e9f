#pragma once

// Judges the targets of a benchmark program on pairs: the two sides of a
// target run back to back, again and again, first one and then the other
// leading, and the target's figure is the median of the figures of the
// pairs. Timed minutes apart, each side would meet a different load on a
// shared machine; timed seconds apart, both meet nearly the same one, and a
// burst of load spoils only the pairs it falls on.

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bench/support/benchtarget.h"

namespace Orvane
{
    namespace Bench
    {
        class TargetPairs
        {
        public:
            // Pairs per target when ORVANE_BENCH_PAIRS does not say.
            static constexpr int DefaultPairs = 21;
            // How long each side runs in a pair unless the command line sets
            // the minimum time: short runs keep both sides of a pair within
            // the same spell of load.
            static constexpr double RunSeconds = 0.1;

            // What a target's pairs gave: the median figure and the middle
            // half of the figures around it.
            struct Result
            {
                double median = 0.0;
                double low = 0.0;    // first quartile
                double high = 0.0;   // third quartile
                int pairs = 0;
            };

            explicit TargetPairs(int pairs);

            // Pairs every target whose two sides are among the benchmarks the
            // run selected, printing its row as soon as its pairs are done.
            void Run(const std::vector<Target>& targets, const std::set<std::string>& selected, std::FILE* out);

            // The figure of one pair, the way the target's kind reads it.
            static double Figure(const Target& target, double subject, double baseline);
            // Median and quartiles of the figures (linear between ranks).
            static Result Summarise(std::vector<double> figures);

        private:
            int pairs;

            Result Pair(const Target& target);
        };
    }
}
