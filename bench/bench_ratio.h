#pragma once
// What the benchmark programs share: the mean seconds of each side's runs, kept
// under "<key>.ours" and "<key>.tool", and the printed ratio against a target.
#include <QElapsedTimer>
#include <QString>
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace plenvo::bench {

inline std::map<std::string, double>& Seconds()
{
    static std::map<std::string, double> s;
    return s;
}

// Times body() once per iteration, after an untimed setup() when one is given, and
// keeps the mean under key. skipWhy, when not empty, skips the benchmark.
inline void TimeRuns(benchmark::State& state, const std::string& key, const QString& skipWhy,
                     const std::function<bool()>& setup, const std::function<bool()>& body)
{
    if (!skipWhy.isEmpty()) {
        state.SkipWithError(skipWhy.toUtf8().constData());
        return;
    }
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        if (setup && !setup()) {
            state.SkipWithError("the setup failed");
            return;
        }
        QElapsedTimer t;
        t.start();
        if (!body()) {
            state.SkipWithError("the run failed");
            return;
        }
        const double s = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(s);
        total += s;
        ++runs;
    }
    if (runs)
        Seconds()[key] = total / runs;
}

using benchsupport::RunBenchmarks;

inline void PrintRatio(const char* what, const std::string& key, double target)
{
    auto& s = Seconds();
    const auto ours = s.find(key + ".ours");
    const auto tool = s.find(key + ".tool");
    if (ours == s.end() || tool == s.end() || tool->second <= 0) {
        std::printf("%-40s skipped\n", what);
        return;
    }
    const double ratio = ours->second / tool->second;
    std::printf("%-40s %.3f s vs %.3f s  ratio %.2f (target <= %.1f)%s\n", what, ours->second,
                tool->second, ratio, target, ratio <= target ? "" : "  OVER TARGET");
}

} // namespace plenvo::bench
