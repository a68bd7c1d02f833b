// Settings reads happen on every start and in every option page; keep them cheap.
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QTemporaryDir>

#include "platform/system/profile.h"

static void BM_ProfileReadInt(benchmark::State& state)
{
    QTemporaryDir dir;
    plenvo::Profile profile(dir.filePath("bench.ini"));
    profile.WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("DataBaseSize"), 3);
    for (auto _ : state)
        benchmark::DoNotOptimize(profile.GetProfileInt(QStringLiteral("Settings"), QStringLiteral("DataBaseSize"), 0));
}
BENCHMARK(BM_ProfileReadInt);

BENCHMARK_MAIN();
