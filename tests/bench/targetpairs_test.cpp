#include <gtest/gtest.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bench/support/targetpairs.h"

using namespace Orvane::Bench;

namespace
{
    // Each side notes when it ran; one iteration a run keeps the test quick.
    std::vector<std::string>& Ran()
    {
        static std::vector<std::string> names;
        return names;
    }

    void Side(benchmark::State& state, const std::string& name)
    {
        for (auto _ : state) benchmark::DoNotOptimize(name.size());
        Ran().push_back(name);
    }

    // Names a loose filter would mix up: a dot, angle brackets, and a name
    // that another one begins with. A run's name ends with its iteration count.
    const char* const Subject = "Pairs<Subject>/n:1/iterations:1";
    const char* const Baseline = "Pairs.Baseline/iterations:1";

    const bool registered = [] {
        for (const char* name : {"Pairs<Subject>/n:1", "Pairs<Subject>/n:1/iterations:1/x", "Pairs.Baseline",
                                 "PairsxBaseline"})
            benchmark::RegisterBenchmark(name, [name](benchmark::State& state) { Side(state, name); })
                ->Iterations(1);
        return true;
    }();

    std::string ReadAll(std::FILE* file)
    {
        std::string text;
        std::rewind(file);
        char buffer[512];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, got);
        return text;
    }
}

// The two sides of a target run back to back, taking turns to lead, each
// alone however its name reads as a pattern; a target whose side the run did
// not select is left out of the table.
TEST(TargetPairs, SidesRunInPairsTakingTurnsToLead)
{
    ASSERT_TRUE(registered);
    Ran().clear();
    Target paired{Subject, Baseline, Target::AtMost, 1000.0};
    Target unselected{Subject, "Pairs.Missing", Target::AtMost, 1000.0};
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    TargetPairs(3).Run({paired, unselected}, {Subject, Baseline}, out);
    const std::string s = "Pairs<Subject>/n:1", b = "Pairs.Baseline";
    const std::vector<std::string> expected = {s, b, b, s, s, b};
    EXPECT_EQ(Ran(), expected);
    const std::string table = ReadAll(out);
    std::fclose(out);
    EXPECT_NE(table.find("median of up to 3 pairs"), std::string::npos) << table;
    EXPECT_NE(table.find(std::string(Subject) + " / " + Baseline), std::string::npos) << table;
    EXPECT_EQ(table.find("Pairs.Missing"), std::string::npos) << table;
}

// A target is judged on the median of its pairs' figures, with the quartiles
// around it; each kind reads a pair its own way.
TEST(TargetPairs, MedianQuartilesAndFigures)
{
    const TargetPairs::Result odd = TargetPairs::Summarise({9.0, 1.0, 3.0, 2.0, 4.0});
    EXPECT_DOUBLE_EQ(odd.median, 3.0);
    EXPECT_DOUBLE_EQ(odd.low, 2.0);
    EXPECT_DOUBLE_EQ(odd.high, 4.0);
    EXPECT_EQ(odd.pairs, 5);
    const TargetPairs::Result even = TargetPairs::Summarise({4.0, 1.0, 2.0, 3.0});
    EXPECT_DOUBLE_EQ(even.median, 2.5);
    EXPECT_DOUBLE_EQ(even.low, 1.75);
    EXPECT_DOUBLE_EQ(even.high, 3.25);
    EXPECT_EQ(TargetPairs::Summarise({}).pairs, 0);

    struct Case
    {
        Target::Kind kind;
        double figure;
    };
    const Case cases[] = {{Target::AtMost, 3.0}, {Target::FasterBy, 1.0 / 3.0}, {Target::ExcessPerItem, 50.0},
                          {Target::SplitPerItem, 50.0}};
    for (const Case& c : cases)
    {
        Target target{"s", "b", c.kind, 1.0, 4.0};
        EXPECT_DOUBLE_EQ(TargetPairs::Figure(target, 300.0, 100.0), c.figure) << int(c.kind);
    }
}
