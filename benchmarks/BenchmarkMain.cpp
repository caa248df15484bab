// The one entry point of the benchmark program; every benchmarks/*.cpp registers its cases.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
