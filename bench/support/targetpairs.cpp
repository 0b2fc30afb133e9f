/*
 * Runs the two sides of each target in turns and prints one verdict line per target. Run skips
 * targets whose sides were not both selected; for the others Pair times both benchmarks through
 * Measure, which starts the benchmark library again with a filter for one name and a silent
 * reporter. Figure turns each pair of times into one ratio or per-item cost, Summarise reduces
 * those figures to a median and quartiles, and PrintRow judges the median against the limit. Times
 * are nanoseconds per iteration throughout, whatever unit a benchmark reports in.
 */
#include "bench/support/targetpairs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace Orvane
{
    namespace Bench
    {
        namespace
        {
            // A target whose sides are slow (fixed iteration counts, heavy
            // set-up) stops pairing once it has run this long, after at least
            // MinimumPairs pairs.
            constexpr double BudgetSeconds = 60.0;
            constexpr int MinimumPairs = 7;

            // CPU time unless the benchmark asked for real time (drawing,
            // networking, thread pools: work that runs off the calling
            // thread): on a machine shared with other builds, real time is
            // mostly waiting for a core.
            double Nanoseconds(const benchmark::BenchmarkReporter::Run& run)
            {
                // The library adds "/real_time" to the run name of a benchmark that asked for real
                // time, so the name tells which clock to read.
                const bool real = run.run_name.str().find("/real_time") != std::string::npos;
                const double adjusted = real ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
                // The adjusted time is per iteration in the benchmark's own unit; dividing by the
                // unit's multiplier gives seconds. 2.5 in milliseconds: 2.5 / 1e3 * 1e9 =
                // 2,500,000 ns.
                return adjusted / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            }

            // Keeps the times of one benchmark's runs and prints nothing.
            class Collector : public benchmark::BenchmarkReporter
            {
            public:
                // Returning false here would make the library skip the runs.
                bool ReportContext(const Context&) override { return true; }
                void ReportRuns(const std::vector<Run>& runs) override
                {
                    // Failed runs carry no usable time, and the aggregate rows that repetitions
                    // add (mean, median, deviation) would count the same runs twice.
                    for (const Run& run : runs)
                        if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                            times.push_back(Nanoseconds(run));
                }
                void Finalize() override {}

                std::vector<double> times;
            };

            // A benchmark name as a filter that matches it alone.
            std::string ExactFilter(const std::string& name)
            {
                // The library searches for the filter anywhere in a name: without the anchors
                // "BM_DecodeOgg" would also run BM_DecodeOgg_Plain and mix its times in.
                std::string filter = "^";
                for (char c : name)
                {
                    if (std::strchr(".^$|()[]{}*+?\\", c) != nullptr) filter += '\\';
                    filter += c;
                }
                return filter + "$";
            }

            // The time one benchmark takes, in nanoseconds (its median when the
            // flags repeat it; 0 when it did not run): CPU time unless it
            // measures real time.
            double Measure(const std::string& name)
            {
                // A fresh collector for each call, so times of an earlier pair or of the other
                // side never enter this median.
                Collector collector;
                benchmark::RunSpecifiedBenchmarks(&collector, ExactFilter(name));
                return TargetPairs::Summarise(collector.times).median;
            }

            void PrintHeader(std::FILE* out, int pairs)
            {
                std::fprintf(out,
                             "\nTargets, each the median of up to %d pairs of runs of its two sides, back to back;\n",
                             pairs);
                std::fprintf(out, "spread: half the distance between the pairs' quartiles.\n");
                std::fprintf(out, "%-64s %10s %9s %6s  %-12s %s\n", "target", "measured", "spread", "pairs", "wanted",
                             "");
                std::fflush(out);
            }

            void PrintRow(std::FILE* out, const Target& target, const TargetPairs::Result& result)
            {
                std::string label;
                char wanted[64];
                char spread[32];
                bool met = false;
                const char* verdict = nullptr;
                // Half the interquartile distance: quartiles 1.8 and 2.2 around a median of 2.0
                // give 0.2, printed as +-10.0% for a ratio. Per-item targets print it in
                // nanoseconds instead, as their median may lie near zero or below it.
                const double half = (result.high - result.low) / 2.0;
                if (target.kind == Target::AtMost || target.kind == Target::FasterBy)
                {
                    const bool atmost = target.kind == Target::AtMost;
                    label = atmost ? target.subject + " / " + target.baseline
                                   : target.baseline + " / " + target.subject;
                    met = atmost ? result.median <= target.limit : result.median >= target.limit;
                    std::snprintf(wanted, sizeof(wanted), "%s %.2fx", atmost ? "<=" : ">=", target.limit);
                    std::snprintf(spread, sizeof(spread), "+-%.1f%%",
                                  result.median != 0.0 ? 100.0 * half / std::fabs(result.median) : 0.0);
                }
                else
                {
                    label = "(" + target.subject + " - " + target.baseline + ") per item, ns";
                    met = result.median <= target.limit;
                    std::snprintf(wanted, sizeof(wanted), "<= %.1f ns", target.limit);
                    std::snprintf(spread, sizeof(spread), "+-%.2f", half);
                    // A split has no limit to meet, so the comparison made above is overridden by
                    // a verdict set here.
                    if (target.kind == Target::SplitPerItem)
                    {
                        std::snprintf(wanted, sizeof(wanted), "-");
                        verdict = "reported";
                    }
                }
                // Without a single usable pair the median means nothing; the row says so rather
                // than claiming met or missed.
                if (result.pairs == 0)
                {
                    std::fprintf(out, "%-64s %10s %9s %6d  %-12s %s\n", label.c_str(), "-", "-", 0, wanted,
                                 "no pair ran");
                    std::fflush(out);
                    return;
                }
                if (verdict == nullptr) verdict = met ? "met" : "MISSED";
                std::fprintf(out, "%-64s %10.2f %9s %6d  %-12s %s\n", label.c_str(), result.median, spread,
                             result.pairs, wanted, verdict);
                std::fflush(out);
            }
        }

        // At least one pair, even for a zero or negative count.
        TargetPairs::TargetPairs(int pairs) : pairs(std::max(1, pairs)) {}

        // With subject 150, baseline 100 and 50 items: AtMost gives 1.5, FasterBy 0.67 and the
        // per-item kinds 1 ns. Both times must be above zero, which Pair checks before calling.
        double TargetPairs::Figure(const Target& target, double subject, double baseline)
        {
            switch (target.kind)
            {
            case Target::AtMost:
                return subject / baseline;
            case Target::FasterBy:
                return baseline / subject;
            case Target::ExcessPerItem:
            case Target::SplitPerItem:
                return (subject - baseline) / target.items;
            }
            return 0.0;
        }

        // Takes its own copy because it sorts. Quartiles are interpolated between neighbours: for
        // 10 and 20 the position of the lower one is 0.25, giving 12.5, with median 15 and upper
        // quartile 17.5.
        TargetPairs::Result TargetPairs::Summarise(std::vector<double> figures)
        {
            Result result;
            result.pairs = int(figures.size());
            // Must come before the lambda is used: size() - 1 would wrap around on an empty
            // vector.
            if (figures.empty()) return result;
            std::sort(figures.begin(), figures.end());
            auto at = [&figures](double share) {
                const double position = share * double(figures.size() - 1);
                const size_t below = size_t(std::floor(position));
                // Clamped so that a single figure, or the last one, is its own upper neighbour.
                const size_t above = std::min(below + 1, figures.size() - 1);
                return figures[below] + (figures[above] - figures[below]) * (position - double(below));
            };
            result.low = at(0.25);
            result.median = at(0.5);
            result.high = at(0.75);
            return result;
        }

        // Each pair yields its own figure and the median is taken over figures, not over each
        // side's times, so a slow spell that covers both sides of a pair largely cancels out in a
        // ratio.
        TargetPairs::Result TargetPairs::Pair(const Target& target)
        {
            std::vector<double> figures;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < pairs; ++i)
            {
                const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
                // Checked only between pairs, so a pair that has begun is finished even past the
                // budget; with fewer than eight pairs requested it never stops the loop.
                if (i >= MinimumPairs && spent.count() > BudgetSeconds) break;
                // Whichever side runs first meets a slightly different machine
                // (caches, clock, the other side's leftovers): they take turns.
                double subject = 0.0, baseline = 0.0;
                if (i % 2 == 0)
                {
                    subject = Measure(target.subject);
                    baseline = Measure(target.baseline);
                }
                else
                {
                    baseline = Measure(target.baseline);
                    subject = Measure(target.subject);
                }
                // A side that failed or did not run drops the whole pair, so the reported pair
                // count can be lower than the number of rounds.
                if (subject > 0.0 && baseline > 0.0) figures.push_back(Figure(target, subject, baseline));
            }
            return Summarise(figures);
        }

        void TargetPairs::Run(const std::vector<Target>& targets, const std::set<std::string>& selected,
                              std::FILE* out)
        {
            bool header = false;
            for (const Target& target : targets)
            {
                // Not part of this run: a filter left a side out.
                if (selected.count(target.subject) == 0 || selected.count(target.baseline) == 0) continue;
                // Printed just before the first target that qualifies, so a run that selected none
                // prints nothing, and the heading shows while the slow pairs are still running.
                if (!header) PrintHeader(out, pairs);
                header = true;
                PrintRow(out, target, Pair(target));
            }
        }
    }
}
