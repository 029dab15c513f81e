#pragma once
// Under valgrind's callgrind, a timed section of a benchmark is counted on
// its own: run with --instr-atstart=no --separate-threads=yes, and every
// section is dumped by name, the UI thread's instructions of ours and of the
// baseline apart, free of the noise of a loaded machine (the set-up runs
// uninstrumented). ZARVI_BENCH_ROUNDS=<n> shortens such a run. Outside
// valgrind the sections cost nothing.
#include <cstdlib>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ZARVI_BENCH_SECTION_START()                                                                                    \
    do {                                                                                                               \
        CALLGRIND_START_INSTRUMENTATION;                                                                               \
        CALLGRIND_ZERO_STATS;                                                                                          \
    } while (0)
#define ZARVI_BENCH_SECTION_END(name)                                                                                  \
    do {                                                                                                               \
        CALLGRIND_DUMP_STATS_AT(name);                                                                                 \
        CALLGRIND_STOP_INSTRUMENTATION;                                                                                \
    } while (0)
#else
#define ZARVI_BENCH_SECTION_START() ((void)0)
#define ZARVI_BENCH_SECTION_END(name) ((void)(name))
#endif

namespace zarvi::bench {
// The rounds of a pair: `fallback` unless ZARVI_BENCH_ROUNDS names others.
inline int rounds(int fallback)
{
    const char* text = std::getenv("ZARVI_BENCH_ROUNDS");
    const int asked = text ? std::atoi(text) : 0;
    return asked > 0 ? asked : fallback;
}
} // namespace zarvi::bench
