// The main of every benchmark program: the run gets a home folder of its own,
// so what the engine logs or saves never reaches the user's files.

#include <benchmark/benchmark.h>

#include "tests/support/testhome.h"

int main(int argc, char** argv)
{
    // Static, so that it is removed on every normal way out, std::exit included.
    static Orvane::TestHome home;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
