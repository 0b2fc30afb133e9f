// The main of every benchmark program: the run gets a home folder of its own,
// so what the engine logs or saves never reaches the user's files, and the
// console report of every benchmark is followed by the program's targets,
// each judged on pairs of runs of its two sides (up to ORVANE_BENCH_PAIRS of them).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bench/support/benchtarget.h"
#include "bench/support/targetpairs.h"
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
    // The console report as usual, noting which benchmarks ran, so that the
    // targets are paired only where the run selected both sides.
    class SelectedReporter : public benchmark::ConsoleReporter
    {
    public:
        explicit SelectedReporter(OutputOptions options) : ConsoleReporter(options) {}

        void ReportRuns(const std::vector<Run>& reports) override
        {
            ConsoleReporter::ReportRuns(reports);
            for (const Run& run : reports)
                if (!run.error_occurred && run.run_type == Run::RT_Iteration) selected.insert(run.run_name.str());
        }

        std::set<std::string> selected;
    };

    int PairCount()
    {
        const char* given = std::getenv("ORVANE_BENCH_PAIRS");
        const int count = given != nullptr ? std::atoi(given) : 0;
        return count > 0 ? count : Orvane::Bench::TargetPairs::DefaultPairs;
    }

    bool HasArgument(int argc, char** argv, const char* prefix)
    {
        for (int i = 1; i < argc; ++i)
            if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) return true;
        return false;
    }

    // The pairs' runs are short (the flags are the library's only way to
    // say so, and parsing them again leaves the others as they were).
    void ShortenRuns(const char* program)
    {
        std::string name = program;
        std::string mintime = "--benchmark_min_time=" + std::to_string(Orvane::Bench::TargetPairs::RunSeconds);
        char* arguments[] = {&name[0], &mintime[0], nullptr};
        int count = 2;
        benchmark::Initialize(&count, arguments);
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
    const bool mintime = HasArgument(argc, argv, "--benchmark_min_time=");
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
        SelectedReporter reporter{benchmark::ConsoleReporter::OutputOptions(options)};
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::fflush(stdout);
        if (!mintime) ShortenRuns(argv[0]);
        Orvane::Bench::TargetPairs(PairCount()).Run(Orvane::Bench::Targets(), reporter.selected, stdout);
    }
    benchmark::Shutdown();
    return 0;
}
