#pragma once
// The body of a benchmark program's own main(): the benchmarks chosen on
// the command line run, an unknown option is refused.
#include <benchmark/benchmark.h>

namespace benchpeer {

inline int RunBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchpeer
