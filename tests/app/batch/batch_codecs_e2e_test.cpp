// End to end in process: the real main window, batch type chooser, batch window
// and progress window, offscreen, with the real normalization steps of FLAC,
// Ogg Vorbis and M4A lists. Each list is normalized in place, into a
// destination folder, and cancelled in each pass; the files are then judged by
// the outside decoders and checkers.
#include "app/batch/batch_fixture.h"
#include "batch/normalize/gain_decision.h"
#include "ui/controls/progress_ctrl_x.h"
#include "app/batch/batch_progress.h"
#include "app/batch/batch_tab.h"
#include "app/batch/batch_type_chooser.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <cmath>

using namespace plenvo;

namespace {

struct ListCase {
    const char* name;
    int chooserIndex;
    const char* ext;
    QStringList encoder; // the outside encoder's arguments before the output (input last)
    bool lossless = false;
    // The bar of a one-file job: below unchangedBelow the job is surely before
    // its gain pass; from normalizedFrom to normalizedTo surely in it.
    int unchangedBelow = 0;
    int normalizedFrom = 0;
    int normalizedTo = 0;
};

bool Encode(const ListCase& c, const QString& wav, const QString& out)
{
    const QString tool = c.encoder.first();
    QStringList args = c.encoder.mid(1);
    if (tool == "ffmpeg")
        return plenvo::test::RunTool(tool, QStringList{"-v", "error", "-y", "-i", wav} + args + QStringList{out}).ok();
    return plenvo::test::RunTool(tool, args + QStringList{"-o", out, wav}).ok();
}

// The outside decoder reads the whole file without an error.
bool DecodesCleanly(const QString& file)
{
    const plenvo::test::ToolResult r =
        plenvo::test::RunTool("ffmpeg", {"-v", "error", "-i", file, "-f", "null", "-"});
    return r.ok() && r.err.trimmed().isEmpty();
}

QByteArray Sha(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}

// Each channel's peak and RMS level (dBFS) as ffmpeg's astats measures them on
// the 16-bit decode (which clips as ours does).
struct Levels {
    double peak[2] = {NAN, NAN};
    double rms[2] = {NAN, NAN};
};
Levels Astats(const QString& file)
{
    Levels l;
    for (int ch = 0; ch < 2; ++ch) {
        const plenvo::test::ToolResult r = plenvo::test::RunTool(
            "ffmpeg", {"-hide_banner", "-nostats", "-v", "info", "-i", file, "-af",
                       QString("aformat=sample_fmts=s16,pan=mono|c0=c%1,astats=measure_perchannel=none:"
                               "measure_overall=Peak_level+RMS_level").arg(ch),
                       "-f", "null", "-"});
        const QString err = QString::fromUtf8(r.err);
        const auto value = [&](const char* key) {
            const QRegularExpressionMatch m =
                QRegularExpression(QString(key) + ": (-?[0-9.]+)").match(err);
            return m.hasMatch() ? m.captured(1).toDouble() : NAN;
        };
        l.peak[ch] = value("Peak level dB");
        l.rms[ch] = value("RMS level dB");
    }
    return l;
}

// A file brought from `before` to the peak target of `targetDb` (16-bit scale),
// channel by channel: a lossless file's peak lands on it; a lossy file's peak
// overshoots after the encode, so its RMS must have moved by the gain instead
// (within 0.5 dB).
void ExpectAtPeakTarget(const ListCase& c, const Levels& before, const Levels& after, int targetDb)
{
    const double target = 20 * std::log10(batch::TargetAmplitude(16, targetDb) / 32768.0);
    for (int ch = 0; ch < 2; ++ch) {
        if (c.lossless)
            EXPECT_NEAR(after.peak[ch], target, 0.02) << "channel " << ch;
        else
            EXPECT_NEAR(after.rms[ch] - before.rms[ch], target - before.peak[ch], 0.5) << "channel " << ch;
    }
}

// The checker of the format passes the file.
void ExpectValid(const ListCase& c, const QString& file)
{
    const std::string name = file.toStdString();
    if (QString(c.ext) == "flac")
        EXPECT_TRUE(plenvo::test::RunTool("flac", {"-s", "-t", file}).ok()) << name;
    else if (QString(c.ext) == "ogg")
        EXPECT_TRUE(plenvo::test::RunTool("ogginfo", {"-q", file}).ok()) << name;
    else
        EXPECT_TRUE(plenvo::test::RunTool("ffprobe", {"-v", "error", file}).ok()) << name;
    EXPECT_TRUE(DecodesCleanly(file)) << name;
}

class CodecLists : public BatchWindowTest, public ::testing::WithParamInterface<ListCase> {
protected:
    // Chooses the list's type, lets `setUp` set the window's tab, runs Normalize
    // once and closes the window. The finished job's summary, and the rows listed.
    QString normalizeOnce(CPlenvov10Dlg& d, const QString& music,
                          const std::function<void(CBatchTabCtrlEx&)>& setUp, int* listed = nullptr)
    {
        QString summary;
        WhenModal<CTypeBP>([](CTypeBP&) { return true; }, [&](CTypeBP& chooser) {
            chooser.m_radios[GetParam().chooserIndex]->click();
            WhenModal<CBatch>([&](CBatch& b) { return b.m_strFolder == music; }, [&](CBatch& b) {
                if (listed)
                    *listed = b.List().fileRowCount();
                setUp(*b.m_tab);
                whenProgressFinished([&](CBatchProgress& p) {
                    summary = p.findChild<QLabel*>("ctl816")->text();
                });
                b.m_tab->ControlAs<QPushButton>(831)->click();
                b.OnClose();
            });
            chooser.OnOkButton();
        });
        d.OnBatchProcessor();
        return summary;
    }
};

TEST_P(CodecLists, NormalizedInPlaceThroughTheWindow)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "flac", "oggenc");
    const ListCase& c = GetParam();
    const QString music = folder("music");
    QStringList files;
    QList<QByteArray> before;
    for (const char* name : {"a", "b"}) {
        const QString wav = m_dir.path() + "/" + name + ".wav";
        ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 0.6));
        files << music + "/" + name + "." + c.ext;
        ASSERT_TRUE(Encode(c, wav, files.last())) << files.last().toStdString();
        before << plenvo::test::ReadAll(files.last());
    }

    CPlenvov10Dlg& d = makeDialog();
    d.m_strPatchFolder = music;
    d.show();
    int listed = -1;
    const QString summary =
        normalizeOnce(d, music, [](CBatchTabCtrlEx& tab) { setTargets(tab, 84, 84); }, &listed);

    EXPECT_EQ(listed, 2);
    EXPECT_EQ(summary, "2 from 2 files");
    for (int i = 0; i < files.size(); ++i) {
        EXPECT_NE(plenvo::test::ReadAll(files[i]), before[i]) << files[i].toStdString();
        EXPECT_TRUE(DecodesCleanly(files[i])) << files[i].toStdString();
    }
    EXPECT_EQ(QDir(music).entryList(QDir::Files | QDir::Hidden).size(), 2);
    EXPECT_EQ(d.m_bNormalizing, 0);
}

TEST_P(CodecLists, NormalizedIntoADestinationFolder)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "flac", "oggenc", "ogginfo");
    const ListCase& c = GetParam();
    const QString music = folder("music");
    const QString out = m_dir.path() + "/out/normalized";
    QStringList names;
    QList<QByteArray> before;
    QList<Levels> levels;
    for (const char* name : {"a", "b"}) {
        const QString wav = m_dir.path() + "/" + name + ".wav";
        ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 1.5));
        names << QString(name) + "." + c.ext;
        ASSERT_TRUE(Encode(c, wav, music + "/" + names.last()));
        before << Sha(music + "/" + names.last());
        levels << Astats(music + "/" + names.last());
    }
    const int target = 84;

    CPlenvov10Dlg& d = makeDialog();
    d.m_strPatchFolder = music;
    d.m_bShowDb = 1;
    d.show();
    const QString summary = normalizeOnce(d, music, [&](CBatchTabCtrlEx& tab) {
        setTargetsAndDestination(tab, target, target, out, false);
    });

    EXPECT_EQ(summary, "2 from 2 files");
    EXPECT_EQ(QDir(music).entryList(QDir::Files | QDir::Hidden).size(), 2);
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), names);
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(Sha(music + "/" + names[i]), before[i]);
        ExpectValid(c, out + "/" + names[i]);
        ExpectAtPeakTarget(c, levels[i], Astats(out + "/" + names[i]), target);
    }
}

// Cancel while the window shows a pass: Pause, read the bar of the paused
// window, Cancel. Before the gain pass the file stays as it was; in the gain
// pass it is finished. The verdict follows the pass the bar shows, whenever the
// pause came; where the bar could belong to either, either whole outcome holds.
TEST_P(CodecLists, CancelInEachPass)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "flac", "oggenc", "ogginfo");
    const ListCase& c = GetParam();
    const QString music = folder("music");
    const QString file = music + "/long." + c.ext;
    {
        const QString wav = m_dir.path() + "/long.wav";
        ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 30.0));
        ASSERT_TRUE(Encode(c, wav, file));
    }

    CPlenvov10Dlg& d = makeDialog();
    d.m_strPatchFolder = music;
    d.m_bShowDb = 1;
    d.show();

    struct Attempt {
        int pauseFrom; // the bar at which Pause is pressed
        int target;
        QByteArray before;
        Levels levels;
        int barSeen = -1; // the paused window's bar (-1: the job ended first)
        QString summary;
        bool changed = false;
        Levels after;
    };
    std::vector<Attempt> attempts{{c.unchangedBelow > 2 ? 5 : 1, 84}, {40, 80}};
    WhenModal<CTypeBP>([](CTypeBP&) { return true; }, [&](CTypeBP& chooser) {
        chooser.m_radios[c.chooserIndex]->click();
        WhenModal<CBatch>([&](CBatch& b) { return b.m_strFolder == music; }, [&](CBatch& b) {
            for (Attempt& a : attempts) {
                a.before = Sha(file);
                a.levels = Astats(file);
                setTargets(*b.m_tab, a.target, a.target);
                bool pausePressed = false, cancelled = false;
                QTimer watch;
                QObject::connect(&watch, &QTimer::timeout, [&] {
                    CBatchProgress* p = progress(d);
                    if (!p || cancelled || p->IsFinished())
                        return;
                    if (!pausePressed) {
                        if (p->Bar()->GetPos() >= a.pauseFrom) {
                            p->findChild<QPushButton*>("ctl32774")->click();
                            pausePressed = true;
                        }
                        return;
                    }
                    if (d.m_bPausedWaiting == 1) {
                        a.barSeen = int(p->Bar()->GetPos());
                        cancelled = true;
                        p->findChild<QPushButton*>("ctl32833")->click();
                    }
                });
                watch.start(1);
                whenProgressFinished([&](CBatchProgress& p) {
                    a.summary = p.findChild<QLabel*>("ctl816")->text();
                });
                b.m_tab->ControlAs<QPushButton>(831)->click();
                watch.stop();
                a.changed = Sha(file) != a.before;
                a.after = Astats(file);
                ExpectValid(c, file);
            }
            b.OnClose();
        });
        chooser.OnOkButton();
    });
    d.OnBatchProcessor();

    for (const Attempt& a : attempts) {
        SCOPED_TRACE("paused at " + std::to_string(a.barSeen) + " %, target " + std::to_string(a.target));
        if (a.barSeen >= 0 && a.barSeen < c.unchangedBelow) {
            EXPECT_FALSE(a.changed);
        } else if (a.barSeen < 0 || (a.barSeen >= c.normalizedFrom && a.barSeen <= c.normalizedTo)) {
            EXPECT_TRUE(a.changed);
        }
        // Either way the file is whole: as it was, or at the target.
        if (a.changed)
            ExpectAtPeakTarget(c, a.levels, a.after, a.target);
        EXPECT_EQ(a.summary, a.changed ? QString("1 from 1 file") : QString("0 from 1 file"));
    }
    EXPECT_EQ(QDir(music).entryList(QDir::Files | QDir::Hidden), QStringList{"long." + QString(c.ext)});
    EXPECT_EQ(d.m_bNormalizing, 0);
}

// Bars (one file, peak mode): FLAC and Ogg decode to 3 or 4 %, the first pass
// takes 8 or 9 more, the gain pass 80; AAC and ALAC stay at 1 % through the
// decode, the first pass and the gain pass's start (no bar is surely before the
// gain pass there), then the gain pass takes its 98.
INSTANTIATE_TEST_SUITE_P(
    Lists, CodecLists,
    ::testing::Values(ListCase{"flac", 3, "flac", {"flac", "-s", "-f"}, true, 11, 15, 85},
                      ListCase{"ogg", 4, "ogg", {"oggenc", "-Q", "-q", "3"}, false, 11, 15, 85},
                      ListCase{"m4a", 1, "m4a", {"ffmpeg", "-c:a", "aac", "-b:a", "96k"}, false, 1, 2, 85},
                      ListCase{"m4a_fragmented", 1, "m4a",
                               {"ffmpeg", "-c:a", "aac", "-b:a", "96k", "-movflags", "frag_keyframe+empty_moov"},
                               false, 1, 2, 85},
                      ListCase{"alac", 1, "m4a", {"ffmpeg", "-c:a", "alac"}, true, 1, 2, 85}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
