// The main of every benchmark program: the run gets a home folder of its own,
// so what the engine logs or saves never reaches the user's files, and the
// console report ends with each target beside the ratio this run measured.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/support/benchtarget.h"
#include "tests/support/testhome.h"

namespace Orvane
{
    namespace Bench
    {
        std::vector<Target>& Targets()
        {
            static std::vector<Target> targets;
            return targets;
        }

        int AddTarget(const Target& target)
        {
            Targets().push_back(target);
            return int(Targets().size());
        }
    }
}

namespace
{
    using Orvane::Bench::Target;

    // The console report as usual; every plain run's real time is kept (in
    // nanoseconds) so that the targets can be judged on the medians.
    class TargetReporter : public benchmark::ConsoleReporter
    {
    public:
        explicit TargetReporter(OutputOptions options) : ConsoleReporter(options) {}

        void ReportRuns(const std::vector<Run>& reports) override
        {
            ConsoleReporter::ReportRuns(reports);
            for (const Run& run : reports)
            {
                if (run.error_occurred) continue;
                const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
                if (run.run_type != Run::RT_Iteration && !median) continue;
                // CPU time unless the benchmark asked for real time (drawing,
                // where the work runs on the GL threads): on a machine shared
                // with other builds, real time is mostly waiting for a core.
                const std::string name = run.run_name.str();
                const bool real = name.find("/real_time") != std::string::npos;
                const double adjusted = real ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
                const double nanoseconds = adjusted / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
                if (median)
                    medians[name] = nanoseconds;
                else
                    times[name].push_back(nanoseconds);
            }
        }

        void Finalize() override
        {
            ConsoleReporter::Finalize();
            if (Orvane::Bench::Targets().empty()) return;
            std::FILE* out = stdout;
            std::fflush(out);
            std::fprintf(out, "\n%-64s %10s  %s\n", "target", "measured", "wanted");
            for (const Target& target : Orvane::Bench::Targets()) Print(out, target);
            std::fflush(out);
        }

    private:
        std::map<std::string, std::vector<double>> times;
        std::map<std::string, double> medians;   // when only aggregates are reported

        bool Median(const std::string& name, double& result) const
        {
            auto given = medians.find(name);
            if (given != medians.end())
            {
                result = given->second;
                return true;
            }
            auto found = times.find(name);
            if (found == times.end() || found->second.empty()) return false;
            std::vector<double> values = found->second;
            std::sort(values.begin(), values.end());
            const size_t n = values.size();
            result = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
            return true;
        }

        void Print(std::FILE* out, const Target& target) const
        {
            double subject = 0.0, baseline = 0.0;
            if (!Median(target.subject, subject) || !Median(target.baseline, baseline) || subject <= 0.0 ||
                baseline <= 0.0)
                return;   // not part of this run (a filter left it out)
            std::string label;
            double measured = 0.0;
            bool met = false;
            const char* verdict = nullptr;
            char wanted[64];
            switch (target.kind)
            {
            case Target::AtMost:
                label = target.subject + " / " + target.baseline;
                measured = subject / baseline;
                met = measured <= target.limit;
                std::snprintf(wanted, sizeof(wanted), "<= %.2fx", target.limit);
                break;
            case Target::FasterBy:
                label = target.baseline + " / " + target.subject;
                measured = baseline / subject;
                met = measured >= target.limit;
                std::snprintf(wanted, sizeof(wanted), ">= %.2fx", target.limit);
                break;
            case Target::ExcessPerItem:
            case Target::SplitPerItem:
                label = "(" + target.subject + " - " + target.baseline + ") per item, ns";
                measured = (subject - baseline) / target.items;
                met = measured <= target.limit;
                std::snprintf(wanted, sizeof(wanted), "<= %.1f ns", target.limit);
                if (target.kind != Target::SplitPerItem) break;
                std::snprintf(wanted, sizeof(wanted), "-");
                verdict = "reported";
                break;
            }
            if (verdict == nullptr) verdict = met ? "met" : "MISSED";
            std::fprintf(out, "%-64s %10.2f  %-12s %s\n", label.c_str(), measured, wanted, verdict);
        }
    };

    bool HasArgument(int argc, char** argv, const char* prefix)
    {
        for (int i = 1; i < argc; ++i)
            if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) return true;
        return false;
    }
}

int main(int argc, char** argv)
{
    // Static, so that it is removed on every normal way out, std::exit included.
    static Orvane::TestHome home;
    // Read before Initialize takes the benchmark flags out of argv.
    const bool otherformat = HasArgument(argc, argv, "--benchmark_format=") &&
                             !HasArgument(argc, argv, "--benchmark_format=console");
    const bool tabular = HasArgument(argc, argv, "--benchmark_counters_tabular=true");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (otherformat)
    {
        benchmark::RunSpecifiedBenchmarks();
    }
    else
    {
        int options = tabular ? benchmark::ConsoleReporter::OO_Tabular : benchmark::ConsoleReporter::OO_None;
        if (::isatty(STDOUT_FILENO)) options |= benchmark::ConsoleReporter::OO_Color;
        TargetReporter reporter{benchmark::ConsoleReporter::OutputOptions(options)};
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    return 0;
}
