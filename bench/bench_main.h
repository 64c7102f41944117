// What every benchmark program's main shares: its own options taken out of argv before Google
// Benchmark sees the rest, and one run of the registered benchmarks, their results going where
// Google Benchmark's own options say (scripts/bench asks for its JSON).
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>

// Takes "NAME=VALUE" (`prefix` is "NAME=") out of argv; the value, or null when it is not there.
// The last one given counts.
inline const char* TakeOption(int* argc, char** argv, const char* prefix)
{
    const char* value = nullptr;
    const size_t length = std::strlen(prefix);
    int kept = 1;
    for (int i = 1; i < *argc; ++i)
    {
        if (std::strncmp(argv[i], prefix, length) == 0)
            value = argv[i] + length;
        else
            argv[kept++] = argv[i];
    }
    *argc = kept;
    argv[kept] = nullptr;
    return value;
}

// Runs the registered benchmarks with the rest of argv; 1 when an option is not known, else 0.
inline int RunBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
