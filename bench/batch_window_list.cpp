// The batch window with ten thousand rows: listing them, a header sort, Check All
// and Uncheck All, removing half. Each must stay well under the time a user waits
// for a click (the printed times are per operation, window painted included).
#include "app/batch/batch_list_view.h"
#include "app/batch/batch_window.h"
#include "batch/batch_list_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace plenvo;

namespace {

constexpr int kRows = 10000;

BatchRow SyntheticRow(int i)
{
    BatchRow row;
    row.info.path = QStringLiteral("/music/album%1/track%2.wav").arg(i / 12).arg(i, 5, 10, QLatin1Char('0'));
    row.info.fileSize = 1000000 + (i * 7919) % 50000000;
    row.info.durationMs = 1000 + (i * 104729) % 600000;
    row.info.durationSeconds = row.info.durationMs / 1000.0;
    row.info.channels = 2;
    row.info.sampleRate = 44100;
    row.info.bitsPerSample = 16;
    row.info.fileType = kBatchWav;
    row.text(BatchColumn::Size) = QString::number(row.info.fileSize);
    row.text(BatchColumn::VolumeLevel) = QStringLiteral(" not tested");
    row.tip = row.info.path;
    return row;
}

void Paint(CBatch& w)
{
    w.m_list->viewport()->repaint();
    QCoreApplication::processEvents();
}

void Fill(CBatch& w)
{
    w.List().reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        w.List().appendFile(SyntheticRow(i));
    w.RefreshTotals();
    Paint(w);
}

struct Window {
    Window()
    {
        w.OnInitDialog();
        w.resize(1200, 800);
        w.show();
        QCoreApplication::processEvents();
    }
    CBatch w{nullptr};
};

void BM_ListTenThousandRows(benchmark::State& state)
{
    for (auto _ : state) {
        Window win;
        Fill(win.w);
    }
}
BENCHMARK(BM_ListTenThousandRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HeaderSort(benchmark::State& state)
{
    Window win;
    Fill(win.w);
    int column = 2;
    for (auto _ : state) {
        win.w.m_list->SortByHeader(column);
        Paint(win.w);
        column = column == 2 ? 1 : 2;
    }
}
BENCHMARK(BM_HeaderSort)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CheckAllUncheckAll(benchmark::State& state)
{
    Window win;
    Fill(win.w);
    for (auto _ : state) {
        win.w.OnCheckAll();
        win.w.OnUncheckAll();
        Paint(win.w);
    }
}
BENCHMARK(BM_CheckAllUncheckAll)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RemoveHalf(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Window win;
        Fill(win.w);
        QList<int> rows;
        for (int i = 0; i < kRows; i += 2)
            rows.append(i);
        state.ResumeTiming();
        win.w.List().removeFileRows(rows);
        win.w.RefreshTotals();
        Paint(win.w);
    }
}
BENCHMARK(BM_RemoveHalf)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
