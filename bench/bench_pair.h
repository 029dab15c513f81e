#pragma once
// What every benchmark program shares: a pair of measurements (ours and its
// baseline) taken interleaved, round after round, so that a busy machine
// slows both alike; the median ratio of the rounds and its spread; and the
// one line per pair that scripts/bench reads to build its table:
//
//   ZARVI_BENCH <name> ours=<ms> baseline=<ms> ratio=<median> spread=<ratio units> goal=<ratio or ->
//   ZARVI_BENCH <name> ours=<ms> baseline=<ms> ratio=<median> spread=<ms> limit_ms=<ms>
//
// A ratio goal is missed when the median ratio exceeds the goal by more than
// the spread; a limit is missed when ours exceeds it by more than the
// baseline (for the stall benchmark the baseline is the machine's own noise).
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace zarvi::bench {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The median absolute deviation from the median: the spread of the rounds,
// robust against the odd round that another build on the machine slowed.
inline double spread(const std::vector<double>& values)
{
    const double centre = median(values);
    std::vector<double> deviations;
    deviations.reserve(values.size());
    for (double value : values)
        deviations.push_back(std::fabs(value - centre));
    return median(deviations);
}

struct PairResult {
    std::vector<double> ours; // seconds, one per round
    std::vector<double> baseline; // seconds, one per round
    std::vector<double> ratios; // ours / baseline of each round

    double oursMedian() const { return median(ours); }
    double baselineMedian() const { return median(baseline); }
    double ratio() const { return median(ratios); }
    double ratioSpread() const { return spread(ratios); }
};

// One round per benchmark iteration: both sides measured, their order
// alternating from round to round. Each side returns the seconds it measured
// (so it can leave its own set-up out of the time). The manual time of the
// iteration is ours.
inline PairResult runPair(benchmark::State& state, const std::function<double()>& baseline,
                          const std::function<double()>& ours)
{
    PairResult result;
    bool baselineFirst = true;
    for (auto _ : state) {
        double a = 0;
        double b = 0;
        if (baselineFirst) {
            b = baseline();
            a = ours();
        } else {
            a = ours();
            b = baseline();
        }
        baselineFirst = !baselineFirst;
        result.ours.push_back(a);
        result.baseline.push_back(b);
        result.ratios.push_back(b > 0 ? a / b : 0);
        state.SetIterationTime(a);
    }
    return result;
}

// Counters for Google Benchmark's own output and the line for the table.
inline void reportRatio(benchmark::State& state, const char* name, const PairResult& result, double goal)
{
    state.counters["baseline_ms"] = result.baselineMedian() * 1e3;
    state.counters["ratio"] = result.ratio();
    state.counters["spread"] = result.ratioSpread();
    char goalText[32] = "-";
    if (goal > 0)
        std::snprintf(goalText, sizeof goalText, "%.2f", goal);
    std::printf("ZARVI_BENCH %s ours=%.3f baseline=%.3f ratio=%.3f spread=%.3f goal=%s\n", name,
                result.oursMedian() * 1e3, result.baselineMedian() * 1e3, result.ratio(), result.ratioSpread(),
                goalText);
    std::fflush(stdout);
}

// A bound on ours in milliseconds; the baseline is the noise of the machine.
inline void reportLimit(benchmark::State& state, const char* name, double oursMs, double baselineMs, double limitMs)
{
    state.counters["baseline_ms"] = baselineMs;
    state.counters["limit_ms"] = limitMs;
    std::printf("ZARVI_BENCH %s ours=%.3f baseline=%.3f ratio=%.3f spread=%.3f limit_ms=%.1f\n", name, oursMs,
                baselineMs, baselineMs > 0 ? oursMs / baselineMs : 0.0, baselineMs, limitMs);
    std::fflush(stdout);
}

// A size in megabytes against a baseline's, measured once (no spread).
inline void reportSize(benchmark::State& state, const char* name, double oursMb, double baselineMb, double goal)
{
    const double ratio = baselineMb > 0 ? oursMb / baselineMb : 0;
    state.counters[std::string(name) + "_mb"] = oursMb;
    char goalText[32] = "-";
    if (goal > 0)
        std::snprintf(goalText, sizeof goalText, "%.2f", goal);
    std::printf("ZARVI_BENCH %s ours=%.3f baseline=%.3f ratio=%.3f spread=0 goal=%s unit=MB\n", name, oursMb,
                baselineMb, ratio, goalText);
    std::fflush(stdout);
}

} // namespace zarvi::bench
