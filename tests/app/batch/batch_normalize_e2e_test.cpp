// End to end in process with the real normalization: the main window, batch
// type chooser, batch window and progress window, offscreen, for a WAV and an
// MP3 list. The user sets the targets and a new destination with
// open-when-done, runs Normalize with a Pause and Continue, reads the rows'
// results, and cancels a second run in the new window. The files are judged by
// sox, mp3gain and mp3val.
#include "app/batch/batch_fixture.h"
#include "app/batch/batch_job_run.h"
#include "app/batch/batch_progress.h"
#include "app/batch/batch_tab.h"
#include "app/batch/batch_type_chooser.h"
#include "batch/jobs/batch_job_table.h"
#include "batch/normalize/formats.h"
#include "batch/normalize/gain_decision.h"
#include "batch/normalize/normalize_row_job.h"
#include "ui/controls/progress_ctrl_x.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <cmath>

using namespace plenvo;

namespace {

// The real row job, with a moment after each file for the test to act in.
class ActingJob : public BatchRowJob {
public:
    // Both arguments are kept as references, so the inner job and the function must outlive this
    // object. A function assigned to the referenced variable later is the one called after the
    // next file.
    ActingJob(BatchRowJob& inner, const std::function<void(int)>& after)
        : m_inner(inner), m_after(after) {}
    bool AcceptRow(BatchListModel& list, int row) override { return m_inner.AcceptRow(list, row); }
    UserMessage NothingToDo() const override { return m_inner.NothingToDo(); }
    bool Begin(int n, JobHost* host) override { return m_inner.Begin(n, host); }
    // The inner job finishes the file and its outcome is fixed before the callback runs. Whatever
    // the test clicks there can therefore only affect the files that follow, not this one. An
    // empty callback is skipped, since calling an empty std::function throws.
    BatchRowOutcome RunRow(const BatchRowRun& run, JobHost* host) override
    {
        const BatchRowOutcome outcome = m_inner.RunRow(run, host);
        if (m_after)
            m_after(run.index);
        return outcome;
    }
    std::optional<BatchRowReport> RowReport(int row) const override { return m_inner.RowReport(row); }
    void End(bool stopped) override { m_inner.End(stopped); }

private:
    BatchRowJob& m_inner;
    const std::function<void(int)>& m_after;
};

// The main dialog with a hook after each normalized file. Only the WAV and MP3 normalizing steps
// are rerouted through ActingJob; other timers go to the base class unchanged.
class E2eDialog : public CPlenvov10Dlg {
public:
    using CPlenvov10Dlg::CPlenvov10Dlg;
    std::function<void(int index)> afterFile;

protected:
    void RunBatchJobStep(unsigned timerId) override
    {
        const std::optional<BatchJob> j = BatchJobForTimer(timerId);
        if (j && (j->step == BatchStepId::NormalizeWav || j->step == BatchStepId::NormalizeMp3)) {
            batch::NormalizeRowJob real(j->step == BatchStepId::NormalizeWav ? batch::MakeWavHook()
                                                                             : batch::MakeMp3Hook(),
                                        batch::NormalizeOptionsFrom(m_batchNormalizeOptions));
            // Both jobs live on this stack frame, so RunDialogBatchJob must be done with them when
            // it returns. The hook is passed by reference to the member, which the test sets anew
            // between its two runs.
            ActingJob job(real, afterFile);
            RunDialogBatchJob(*this, j->step, job);
            return;
        }
        CPlenvov10Dlg::RunBatchJobStep(timerId);
    }
};

// A file that cannot be opened gives an empty array, which differs from the hash of any readable
// file, even one of zero bytes.
QByteArray Sha(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}

// A column's position depends on the list's batch type, so it is looked up for each list instead
// of being fixed here.
QString Cell(const BatchListModel& list, int row, BatchColumn c)
{
    return list.data(list.index(row, BatchColumnIndex(list.batchType(), c))).toString();
}

// mp3gain's track gain: what it would change to reach 89 dB.
double TrackGain(const QString& mp3)
{
    const auto out = test::RunToolOutput("mp3gain", {"-s", "s", "-o", mp3});
    const QList<QByteArray> lines = out.value_or(QByteArray()).split('\n');
    return lines.size() < 2 ? NAN : lines[1].split('\t').value(2).toDouble();
}

// One run of the test: `name` becomes the test's suffix, `chooserIndex` picks the radio button in
// the type chooser, and `ext` names the files and selects the MP3 or WAV checks.
struct Flow {
    const char* name;
    int chooserIndex;
    QString ext;
};

} // namespace

class NormalizeE2e : public BatchWindowTest, public ::testing::WithParamInterface<Flow> {};

// The whole flow runs inside OnBatchProcessor, through nested modal windows. Each WhenModal must
// be armed before the call that opens its window, because that call comes back only after the
// window has been dealt with. The callbacks just record what they see in locals, and the checks on
// files and order follow once everything is closed.
TEST_P(NormalizeE2e, NormalizePauseOpenWhenDoneAndCancel)
{
    const Flow flow = GetParam();
    const bool mp3 = flow.ext == "mp3";
    if (mp3)
        PLENVO_REQUIRE_TOOLS("sox", "lame", "mp3gain", "mp3val");
    else
        PLENVO_REQUIRE_TOOLS("sox");
    const QString music = folder("music");
    const QStringList names{"a." + flow.ext, "b." + flow.ext, "c." + flow.ext};
    for (const QString& n : names) {
        if (mp3)
            makeMp3(music + "/" + n, 1.0);
        else
            makeWavs(music, {{n, 0.5}});
    }
    QHash<QString, QByteArray> sources;
    for (const QString& n : names)
        sources[n] = Sha(music + "/" + n);
    const QString out = m_dir.path() + "/out/normalized";
    // Targets of the first run and of the cancelled second one.
    const int left = mp3 ? 92 : 86, right = mp3 ? 92 : 83;
    // Lower than the first run's targets, so the levels tell which run wrote a file last.
    const int left2 = mp3 ? 86 : 80, right2 = mp3 ? 86 : 80;

    E2eDialog& d = makeDialog<E2eDialog>();
    d.m_strPatchFolder = music;
    d.m_bShowDb = 1; // targets in dB
    d.show();
    QStringList steps, statuses, outputs;
    QString header, cancelledSummary;
    QHash<QString, QByteArray> afterFirstRun;
    bool paused = false;

    WhenModal<CTypeBP>([](CTypeBP&) { return true; }, [&](CTypeBP& chooser) {
        chooser.m_radios[flow.chooserIndex]->click();
        WhenModal<CBatch>([&](CBatch& b) { return b.m_strFolder == music; }, [&](CBatch& b) {
            steps << "first window";
            EXPECT_EQ(b.List().fileRowCount(), 3);
            CBatchTabCtrlEx& tab = *b.m_tab;
            setTargetsAndDestination(tab, left, right, out, true);

            // Pausing after the first of three files leaves work to be held up; `paused` turns
            // true only if the job was really waiting.
            d.afterFile = [&](int index) {
                if (index == 0)
                    pauseAndContinue(d, paused);
            };
            whenProgressFinished([&](CBatchProgress& p) {
                steps << "finished";
                EXPECT_EQ(p.findChild<QLabel*>("ctl816")->text(), "3 from 3 files");
                // The rows show their results while the summary stands.
                const BatchListModel& list = b.List();
                header = list.headerData(BatchColumnIndex(list.batchType(), BatchColumn::Estimate),
                                         Qt::Horizontal).toString();
                for (int r = 0; r < list.fileRowCount(); ++r) {
                    statuses << Cell(list, r, BatchColumn::Status);
                    outputs << Cell(list, r, BatchColumn::OutputFileName);
                }
            });
            // The click returns after the run has ended and its progress window is closed, hence
            // "finished" before "normalized" in the expected steps.
            tab.ControlAs<QPushButton>(831)->click();
            steps << "normalized";
            for (const QString& n : names)
                afterFirstRun[n] = Sha(out + "/" + n);

            // The first window may still be the active one while this poll runs; comparing the
            // folder with `out` keeps the step from acting on it.
            WhenModal<CBatch>([&](CBatch& nb) { return nb.m_strFolder == out; }, [&](CBatch& nb) {
                steps << "second window";
                EXPECT_EQ(nb.List().fileRowCount(), 3);
                CBatchTabCtrlEx& tab2 = *nb.m_tab;
                setTargets(tab2, left2, right2);
                // In place this time.
                for (int id : {243, 247})
                    if (tab2.ControlAs<QCheckBox>(id)->isChecked())
                        tab2.ControlAs<QCheckBox>(id)->click();
                // Replaces the first run's hook, which would pause again. Index 1 is the second
                // file, so cancelling there leaves the third untouched and the summary at "2 from
                // 3 files".
                d.afterFile = [&](int index) {
                    if (index == 1)
                        progress(d)->findChild<QPushButton*>("ctl32833")->click();
                };
                whenProgressFinished([&](CBatchProgress& p) {
                    cancelledSummary = p.findChild<QLabel*>("ctl816")->text();
                });
                nb.m_tab->ControlAs<QPushButton>(831)->click();
                steps << "cancelled";
                nb.OnClose();
            });
        });
        // Last in this callback, so that the poll for the batch window is already waiting when OK
        // lets it open.
        chooser.OnOkButton();
    });
    d.OnBatchProcessor();

    EXPECT_EQ(steps, (QStringList{"first window", "finished", "normalized", "second window", "cancelled"}));
    EXPECT_TRUE(paused);
    EXPECT_EQ(statuses, (QStringList{" normalized", " normalized", " normalized"}));
    EXPECT_EQ(header, mp3 ? "Estimated Size" : "Change of Size");
    QStringList expectedOutputs;
    for (const QString& n : names)
        expectedOutputs << out + "/" + n;
    EXPECT_EQ(outputs, expectedOutputs);
    EXPECT_EQ(cancelledSummary, "2 from 3 files");
    EXPECT_EQ(d.m_bNormalizing, 0);
    EXPECT_EQ(d.m_bStopRequested, 0);

    for (const QString& n : names) {
        SCOPED_TRACE(n.toStdString());
        // The listed files are only read.
        EXPECT_EQ(Sha(music + "/" + n), sources[n]);
        const QString result = out + "/" + n;
        // The second run was cancelled after its second file.
        const bool again = n != names[2];
        // The first two files carry the second run's targets and the third still the first's: for
        // WAV, a and b are expected at 80/80 but c at 86/83.
        const int l = again ? left2 : left, r = again ? right2 : right;
        if (mp3) {
            // Whole 1.5 dB steps, rounded down: the level is at most a step
            // under the target, never over it.
            const double under = TrackGain(result) - (89.0 - l);
            // With a target of 86, a file exactly there has a track gain of 3, so `under` is 3 -
            // (89 - 86) = 0; one at 85 dB gives 1. The extra 0.1 at either end is tolerance.
            EXPECT_GE(under, -0.1);
            EXPECT_LE(under, 1.6);
            // Clean but for the tags these fixtures do not have.
            QByteArray val = test::RunToolOutput("mp3val", {result}).value_or("PROBLEM");
            // Only this exact message for this file is removed, so any other warning still fails
            // the check. So does a failed mp3val call, through the "PROBLEM" fallback.
            val.replace("WARNING: \"" + result.toUtf8() + "\": No supported tags in the file", "");
            EXPECT_FALSE(val.contains("WARNING") || val.contains("PROBLEM")) << val.constData();
        } else {
            // One peak per channel; the size is asserted first because both entries are indexed
            // below.
            const std::vector<double> peaks = test::SoxStats(result, "Pk lev dB");
            ASSERT_EQ(peaks.size(), 2u);
            // The target amplitude is set against 16-bit full scale: 16384 of 32768, for example,
            // would be about -6.02 dB. Left and right are checked separately, as the first WAV run
            // gives them different targets.
            EXPECT_NEAR(peaks[0], 20 * std::log10(batch::TargetAmplitude(16, l) / 32768.0), 0.01);
            EXPECT_NEAR(peaks[1], 20 * std::log10(batch::TargetAmplitude(16, r) / 32768.0), 0.01);
        }
    }
    // The second run worked in place, so the file it never reached must still match the first
    // run's result byte for byte.
    EXPECT_EQ(Sha(out + "/" + names[2]), afterFirstRun[names[2]]);
}

INSTANTIATE_TEST_SUITE_P(Lists, NormalizeE2e,
                         ::testing::Values(Flow{"wav", 2, "wav"}, Flow{"mp3", 0, "mp3"}),
                         [](const auto& info) { return std::string(info.param.name); });
