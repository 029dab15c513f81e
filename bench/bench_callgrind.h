#pragma once
// Under valgrind's callgrind, a timed section of a benchmark is counted on
// its own: run with --instr-atstart=no --separate-threads=yes, and every
// section is dumped by name, the UI thread's instructions of ours and of the
// baseline apart, free of the noise of a loaded machine (the set-up runs
// uninstrumented). ZARVI_BENCH_ROUNDS=<n> shortens such a run. Outside
// valgrind the sections cost nothing.
//
// Under perf, the same sections of one side can be sampled alone (the time
// of every thread, system calls and waits included, which callgrind does not
// see): run
//   mkfifo ctl ack
//   ZARVI_BENCH_PERF_CONTROL=ctl,ack ZARVI_BENCH_PERF_SIDE=ours
//     perf record -D -1 --control=fifo:ctl,ack -g <bench>
// (one command line) and sampling is on only inside the sections of that
// side.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zarvi::bench {
namespace perf {
// The control and acknowledgement fifos perf was given, opened once; null
// when not asked for.
struct Control {
    FILE* control = nullptr;
    FILE* ack = nullptr;
    std::string side;
    Control()
    {
        const char* names = std::getenv("ZARVI_BENCH_PERF_CONTROL");
        const char* comma = names ? std::strchr(names, ',') : nullptr;
        if (!comma)
            return;
        const char* side_ = std::getenv("ZARVI_BENCH_PERF_SIDE");
        side = side_ ? side_ : "";
        control = std::fopen(std::string(names, comma).c_str(), "w");
        ack = std::fopen(comma + 1, "r");
    }
};
inline Control& control()
{
    static Control c;
    return c;
}
// Sampling on or off: perf answers each command on the second fifo.
inline void command(const char* what)
{
    Control& c = control();
    if (!c.control || !c.ack)
        return;
    std::fprintf(c.control, "%s\n", what);
    std::fflush(c.control);
    char answer[16];
    (void)std::fgets(answer, sizeof answer, c.ack);
}
// ZARVI_BENCH_PERF_SKIP=<n> leaves the first n sections of the side out
// (a first round's set-up).
inline bool wanted(const char* side, bool starting)
{
    const std::string& only = control().side;
    if (!only.empty() && only != side)
        return false;
    static const int skip = [] {
        const char* text = std::getenv("ZARVI_BENCH_PERF_SKIP");
        return text ? std::atoi(text) : 0;
    }();
    static int started = 0;
    if (starting)
        ++started;
    return started > skip;
}
} // namespace perf
} // namespace zarvi::bench

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ZARVI_BENCH_CALLGRIND_START()                                                                                  \
    do {                                                                                                               \
        CALLGRIND_START_INSTRUMENTATION;                                                                               \
        CALLGRIND_ZERO_STATS;                                                                                          \
    } while (0)
#define ZARVI_BENCH_CALLGRIND_END(name)                                                                                \
    do {                                                                                                               \
        CALLGRIND_DUMP_STATS_AT(name);                                                                                 \
        CALLGRIND_STOP_INSTRUMENTATION;                                                                                \
    } while (0)
#else
#define ZARVI_BENCH_CALLGRIND_START() ((void)0)
#define ZARVI_BENCH_CALLGRIND_END(name) ((void)(name))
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

// A timed section of one side ("ours", "baseline").
#define ZARVI_BENCH_SECTION_START(side)                                                                                \
    do {                                                                                                               \
        ZARVI_BENCH_CALLGRIND_START();                                                                                 \
        if (zarvi::bench::perf::wanted(side, true))                                                                    \
            zarvi::bench::perf::command("enable");                                                                     \
    } while (0)
#define ZARVI_BENCH_SECTION_END(side)                                                                                  \
    do {                                                                                                               \
        if (zarvi::bench::perf::wanted(side, false))                                                                   \
            zarvi::bench::perf::command("disable");                                                                    \
        ZARVI_BENCH_CALLGRIND_END(side);                                                                               \
    } while (0)
