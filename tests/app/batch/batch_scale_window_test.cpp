// The batch window's bit scale and its tab: presets by unit, mode and format,
// the bit depth a listing chooses, normalizing 24-bit and float files to the
// tested level as listed (judged by sox), a run whose rows all drop out, Esc and
// Up/Down in the tab, tooltips and labels, and the window's width.
#include "app/batch/batch_fixture.h"
#include "app/batch/batch_ids.h"
#include "batch/jobs/batch_job_table.h"
#include "codecs/common/ape_codec_test_support.h"
#include "ui/controls/operation_animation.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/message_box.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

#include <cmath>

using namespace plenvo;

namespace {

// The level that counts as full scale for a target: 100 in percent unit; in dB
// the reference level of the bit scale.
int FullScale(bool showDb, int bits)
{
    if (!showDb)
        return 100;
    switch (bits) {
    case 8: return 41;
    case 24: return 137;
    case 32: return 185;
    default: return 89;
    }
}

QString Text(CBatchTabCtrlEx& tab, int id)
{
    auto* l = tab.ControlAs<QLabel>(id);
    return l ? l->text() : QString();
}

bool Shown(CBatchTabCtrlEx& tab, int id)
{
    QWidget* w = tab.Control(id);
    return w && !w->isHidden();
}

// The texts of the message boxes shown so far, one a line.
std::string ShownTexts()
{
    QStringList texts;
    for (const ShownMessageBox& m : ShownMessageBoxes())
        texts << m.text;
    return texts.join('\n').toStdString();
}

bool MakeSox(const QStringList& args) { return test::RunTool("sox", args).ok(); }

// A 24-bit (or `bits`) stereo tone at -10 dBFS, 0.5 s, written by sox in the
// path's format (ALAC through ffmpeg).
bool MakeTone(const QString& path, int bits)
{
    if (path.endsWith(".m4a")) {
        const QString wav = path + ".wav";
        return MakeTone(wav, bits)
            && test::RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "alac", path}).ok()
            && QFile::remove(wav);
    }
    return MakeSox({"-n", "-r", "44100", "-c", "2", "-b", QString::number(bits), path, "synth", "0.5",
                    "sine", "440", "sine", "660", "vol", "-10dB"});
}

// A fixture row of a depth: 8, 16, 24 bits; 0 is 32-bit float for a WAV and
// AAC for an .m4a (ALAC otherwise).
bool MakeRow(const QString& path, int bits)
{
    if (bits != 0)
        return MakeTone(path, bits);
    if (path.endsWith(".m4a")) {
        const QString wav = path + ".wav";
        return MakeTone(wav, 16) && test::RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", path}).ok()
            && QFile::remove(wav);
    }
    return MakeSox({"-n", "-r", "44100", "-c", "2", "-e", "floating-point", "-b", "32", path, "synth", "0.5",
                    "sine", "440", "sine", "660", "vol", "-10dB"});
}

} // namespace

class BatchScaleWindow : public BatchWindowTest {
protected:
    // Test, as the Test page's button runs it, to its end.
    void RunTest(CBatch& b)
    {
        bool finished = false;
        whenProgressFinished([&](CBatchProgress&) { finished = true; });
        b.m_tab->ControlAs<QPushButton>(147)->click();
        EXPECT_TRUE(finished);
    }
};

// Unit x mode x format x preset: a preset puts both targets at most at full
// scale, on the unit's own range.
TEST_F(BatchScaleWindow, PresetsNeverAskForMoreThanFullScale)
{
    CPlenvov10Dlg& d = makeDialog();
    for (bool db : {true, false}) {
        for (bool average : {false, true}) {
            for (int type : {0, 2, 4, 5, 6}) {
                for (int bits : {8, 16, 24, 32}) {
                    const int id = bits == 8 ? 617 : bits == 16 ? 618 : bits == 24 ? 619 : 620;
                    d.m_bShowDb = db ? 1 : 0;
                    CBatch& b = openBatch(type);
                    CBatchTabCtrlEx& tab = *b.m_tab;
                    auto* radio = qobject_cast<QRadioButton*>(tab.Control(id));
                    if (!radio)
                        continue; // no 8-bit preset in AAC and ALAC windows
                    tab.ControlAs<QRadioButton>(average ? 294 : 293)->click();
                    radio->click();
                    const std::string what = (db ? "dB " : "percent ") + std::string(average ? "average " : "peak ")
                        + std::to_string(type) + " " + std::to_string(bits);
                    const int full = FullScale(db, bits);
                    EXPECT_LE(d.m_levels.m_nTargetLevelL, full) << what;
                    EXPECT_LE(d.m_levels.m_nTargetLevelR, full) << what;
                    EXPECT_LE(tab.Options().targetLeft, full) << what;
                    EXPECT_LE(tab.Options().targetRight, full) << what;
                    EXPECT_EQ(tab.Options().bitScale, bits) << what;
                    auto* slider = tab.ControlAs<QSlider>(1287);
                    if (db) {
                        EXPECT_TRUE(Text(tab, 1289).endsWith(" dB")) << what;
                    } else {
                        // The percent range, not the dB one with "%" texts.
                        EXPECT_EQ(slider->maximum(), average ? 120 : 100) << what;
                        EXPECT_EQ(slider->value(), 100) << what;
                        EXPECT_EQ(Text(tab, 1289), "100%") << what;
                    }
                    m_batch.reset();
                }
            }
        }
    }
}

// Rows of several depths, each mode and unit, every preset the batch offers: the
// recommended level the Test page shows after a preset change is the one a new
// Test on that preset shows (the same loudness on the new row); before any Test
// a preset shows none.
TEST_F(BatchScaleWindow, RecommendedLevelFollowsThePreset)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    struct Case {
        const char* name;
        int type;
        QList<QPair<const char*, int>> rows; // file name, depth (0: float WAV, AAC)
        QList<int> presets;                   // clicked in this order
    };
    const Case cases[] = {
        {"wav", 0, {{"w8.wav", 8}, {"w16.wav", 16}, {"w24.wav", 24}, {"float.wav", 0}}, {619, 617, 620, 618, 620}},
        {"flac", 2, {{"f8.flac", 8}, {"f16.flac", 16}, {"f24.flac", 24}}, {619, 617, 618}},
        {"mp4", 5, {{"aac.m4a", 0}, {"a16.m4a", 16}, {"a24.m4a", 24}}, {619, 620, 618}},
        // Opened as the Mp4 window opens (AAC); the listing makes it ALAC.
        {"alac", 5, {{"a16.m4a", 16}, {"a24.m4a", 24}}, {619, 620, 618}},
    };
    CPlenvov10Dlg& d = makeDialog();
    for (const Case& c : cases) {
        const QString dir = folder(c.name);
        for (const auto& [name, bits] : c.rows)
            ASSERT_TRUE(MakeRow(dir + "/" + name, bits)) << name;
        d.m_strPatchFolder = dir;
        for (bool db : {true, false}) {
            for (bool average : {false, true}) {
                const std::string what = std::string(c.name) + (db ? " dB " : " percent ") + (average ? "average" : "peak");
                SCOPED_TRACE(what);
                d.m_bShowDb = db ? 1 : 0;
                CBatch& b = openBatch(c.type);
                ASSERT_EQ(b.List().fileRowCount(), c.rows.size());
                const bool alac = b.BatchType() == kBatchAlac;
                EXPECT_EQ(alac, std::string(c.name) == "alac");
                CBatchTabCtrlEx& tab = *b.m_tab;
                tab.ControlAs<QRadioButton>(average ? 294 : 293)->click();
                tab.ControlAs<QRadioButton>(c.presets.last())->click();
                EXPECT_EQ(Text(tab, 200).toStdString(), "") << "no Test yet";
                RunTest(b);
                for (int preset : c.presets) {
                    tab.ControlAs<QRadioButton>(preset)->click();
                    const std::string afterPreset = Text(tab, 200).toStdString();
                    if (db) {
                        // Every type here reads its targets on the preset's row
                        // (ALAC too, as AAC): the page moves with the line.
                        const int bits = preset == 617 ? 8 : preset == 618 ? 16 : preset == 619 ? 24 : 32;
                        EXPECT_EQ(tab.ControlAs<QSlider>(1287)->maximum(), LevelScaleFor(true, bits, average).maximum)
                            << preset;
                        EXPECT_EQ(d.m_levels.m_nTargetLevelL, FullScale(true, bits)) << preset;
                    }
                    RunTest(b);
                    const std::string fresh = Text(tab, 200).toStdString();
                    EXPECT_EQ(afterPreset, fresh) << preset;
                    // A percent peak test recommends nothing (the line is hidden).
                    EXPECT_EQ(fresh.empty(), !db && !average) << preset;
                    EXPECT_EQ(Shown(tab, 200), db || average) << preset;
                }
                // The other mode was not measured: no level; back on the mode
                // the Test measured, its level again.
                const std::string measured = Text(tab, 200).toStdString();
                tab.ControlAs<QRadioButton>(average ? 293 : 294)->click();
                EXPECT_EQ(Text(tab, 200).toStdString(), "") << "the other mode";
                tab.ControlAs<QRadioButton>(average ? 294 : 293)->click();
                EXPECT_EQ(Text(tab, 200).toStdString(), measured) << "the measured mode again";
                m_batch.reset();
            }
        }
    }
}

namespace {

// The kinds of file a level table lists: the Mp4 window's (it opens as AAC and
// the listing decides between AAC and ALAC), and 24-bit or float files of the
// formats that keep their depth.
enum class Kind { Alac16, Alac24, Aac, Ape24, Flac24, Wav24, WavFloat };

struct KindInfo {
    const char* name;
    const char* ext;
    int opened; // the window the user opens
    int listed; // the batch type the listing leaves
    int depth;  // the PCM the file decodes to (AAC: 16 bits; float: 32)
};

KindInfo Info(Kind k)
{
    switch (k) {
    case Kind::Alac16: return {"alac16", "m4a", kBatchAac, kBatchAlac, 16};
    case Kind::Alac24: return {"alac24", "m4a", kBatchAac, kBatchAlac, 24};
    case Kind::Aac: return {"aac", "m4a", kBatchAac, kBatchAac, 16};
    case Kind::Ape24: return {"ape24", "ape", kBatchApe, kBatchApe, 24};
    case Kind::Flac24: return {"flac24", "flac", kBatchFlac, kBatchFlac, 24};
    case Kind::Wav24: return {"wav24", "wav", kBatchWav, kBatchWav, 24};
    case Kind::WavFloat: return {"wavfloat", "wav", kBatchWav, kBatchWav, 32};
    }
    return {};
}

// Encodes the PCM WAV `wav` as the kind at `out` (a WAV is renamed).
bool Encode(Kind kind, const QString& wav, const QString& out)
{
    switch (kind) {
    case Kind::Ape24: return apecodectest::EncodeApeFixture(wav, out) && QFile::remove(wav);
    case Kind::Flac24: return MakeSox({wav, out}) && QFile::remove(wav);
    case Kind::Wav24:
    case Kind::WavFloat: return QFile::rename(wav, out);
    default: break;
    }
    const QStringList codec = kind == Kind::Aac
        ? QStringList{"-c:a", "aac", "-b:a", "160k"}
        : QStringList{"-c:a", "alac", "-sample_fmt", kind == Kind::Alac16 ? "s16p" : "s32p"};
    return test::RunTool("ffmpeg", QStringList{"-v", "error", "-y", "-i", wav} + codec + QStringList{out}).ok()
        && QFile::remove(wav);
}

// Two 1-second stereo pink noises in the folder, the same noise at -20 and -26
// dBFS peak (so both have the same headroom), written as the kind.
QStringList MakeNoisePair(const QString& dir, Kind kind)
{
    const QString noise = dir + "/noise.wav";
    // The same noise on every run (-R): the verdicts never hang on a draw.
    if (!MakeSox({"-R", "-n", "-r", "44100", "-c", "2", "-b", "24", noise, "synth", "1", "pinknoise"}))
        return {};
    const KindInfo info = Info(kind);
    const QStringList depth = kind == Kind::WavFloat ? QStringList{"-e", "floating-point", "-b", "32"}
                                                     : QStringList{"-b", QString::number(info.depth)};
    QStringList files;
    for (int peak : {20, 26}) {
        const QString wav = QString("%1/n%2.pcm.wav").arg(dir).arg(peak);
        const QString out = QString("%1/n%2.%3").arg(dir).arg(peak).arg(info.ext);
        if (!MakeSox(QStringList{noise} + depth + QStringList{wav, "gain", "-n", QString("-%1").arg(peak)})
            || !Encode(kind, wav, out))
            return {};
        // Made a while ago: a result written within the second the file was made
        // would share its database key (the write time to the second).
        QFile made(out);
        if (!made.open(QIODevice::ReadWrite)
            || !made.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime))
            return {};
        files << out;
    }
    QFile::remove(noise);
    return files;
}

// The highest sample peak of the file's channels (dBFS) and whether any
// channel has a run of samples at full scale (sox's flat factor), decoded to
// PCM of the given depth by ffmpeg.
struct Judged {
    double peakDb = -999;
    bool flat = false;
};
Judged Judge(const QString& file, int depth)
{
    const QString wav = file + ".judged.wav";
    const char* pcm = depth == 32 ? "pcm_f32le" : depth == 24 ? "pcm_s24le" : "pcm_s16le";
    Judged j;
    if (!test::RunTool("ffmpeg", {"-v", "error", "-y", "-i", file, "-c:a", pcm, wav}).ok())
        return j;
    for (double p : test::SoxStats(wav, "Pk lev dB"))
        j.peakDb = std::max(j.peakDb, p);
    for (double f : test::SoxStats(wav, "Flat factor"))
        j.flat = j.flat || f != 0.0;
    QFile::remove(wav);
    return j;
}

} // namespace

struct LevelCase {
    Kind kind;
    bool addFiles; // listed by Add Files into the empty window, else by the opening listing
    bool db;
    bool average;
};

class ListedLevels : public BatchScaleWindow, public ::testing::WithParamInterface<LevelCase> {};

// The window opened as the user opens it (the Mp4 window as AAC, the listing
// deciding between AAC and ALAC), its files listed by the opening listing or
// by Add Files into the empty window. The listing chooses the bit scale; the
// Test line, the Normalizing page and the run then read one batch type, one
// row and one reference of the files' scale: normalizing to the level the Test
// put on the page brings both files to their loudest without clipping (judged
// by sox), and a target under it makes them quieter by as much as the unit says.
TEST_P(ListedLevels, NormalizedToTheTestedLevel)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    const LevelCase& c = GetParam();
    const KindInfo k = Info(c.kind);
    const QString music = folder("music");
    const QStringList files = MakeNoisePair(music, c.kind);
    ASSERT_EQ(files.size(), 2);
    CPlenvov10Dlg& d = makeDialog();
    d.m_bShowDb = c.db ? 1 : 0;
    d.m_strPatchFolder = c.addFiles ? QString() : music;
    CBatch& b = openBatch(k.opened);
    CBatchTabCtrlEx& tab = *b.m_tab;
    if (c.addFiles) {
        ASSERT_EQ(b.List().fileRowCount(), 0);
        EXPECT_EQ(tab.Options().bitScale, 16);
        QueueFileDialogAnswer(files);
        b.OnCommand(batchwnd::IDB_ADD_FILES);
    }
    ASSERT_EQ(b.List().fileRowCount(), 2);
    EXPECT_EQ(b.BatchType(), k.listed);
    EXPECT_EQ(tab.Options().batchType, k.listed);
    tab.ControlAs<QRadioButton>(c.average ? 294 : 293)->click();
    // The listing chose the files' depth, in either unit (percent shows no presets).
    EXPECT_EQ(tab.Options().bitScale, k.depth);

    // The page's row: the bit scale's in dB, the mode's in percent.
    auto* slider = tab.ControlAs<QSlider>(1287);
    auto* spin = tab.ControlAs<QSpinBox>(1290);
    const int rowTop = !c.db ? (c.average ? 120 : 100) : k.depth == 32 ? 210 : k.depth == 24 ? 160 : 120;
    EXPECT_EQ(slider->maximum(), rowTop);

    ClearShownMessageBoxes();
    RunTest(b);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty()) << ShownTexts();
    const QString line = Text(tab, 200);
    int tested = 100; // percent peaks: the page stays at full scale
    if (c.db || c.average) {
        ASSERT_FALSE(line.isEmpty());
        tested = line.section(QRegularExpression("[ %]"), 0, 0).toInt();
        // The Test line, the page and its spin box hold one value, within the row.
        EXPECT_EQ(Text(tab, 1289), line);
        EXPECT_EQ(slider->value(), tested);
        EXPECT_EQ(spin->value(), tested);
        EXPECT_LE(tested, rowTop);
    } else {
        EXPECT_FALSE(Shown(tab, 200));
        EXPECT_EQ(Text(tab, 1289), "100%");
    }
    EXPECT_EQ(slider->maximum(), rowTop) << "the Test moved the row";

    // dB per step of the page's unit: percent of the file's own reference
    // (89, 137, 185 dB) in average mode; percent peaks are of full scale.
    const double unit = c.db ? 1.0 : FullScale(true, k.depth) / 100.0;
    auto normalize = [&](int target) {
        setTargets(tab, target, target);
        QString summary;
        whenProgressFinished([&](CBatchProgress& p) { summary = p.findChild<QLabel*>("ctl816")->text(); });
        ClearShownMessageBoxes();
        tab.ControlAs<QPushButton>(831)->click();
        EXPECT_EQ(summary, "2 from 2 files") << target;
        EXPECT_TRUE(ShownMessageBoxes().isEmpty()) << target << ": " << ShownTexts();
        // The run read the window's type and the page's targets.
        EXPECT_EQ(d.m_batchNormalizeOptions.batchType, k.listed);
        EXPECT_EQ(d.m_batchNormalizeOptions.targetLeft, target);
        std::vector<Judged> judged;
        for (const QString& f : files) {
            judged.push_back(Judge(f, k.depth));
            EXPECT_FALSE(judged.back().flat) << f.toStdString() << " clipped at " << target;
        }
        return judged;
    };
    // The tested level is the loudest both files take without clipping; the
    // page's value is it rounded down, at most one step under.
    const bool aac = c.kind == Kind::Aac;
    // AAC re-encodes, and its peaks move by some tenths of a dB from one run
    // of the encoder to the next.
    const double slack = aac ? 1.0 : 0.25;
    const double floorLoss = (c.db || c.average) ? unit : 0.0;
    const std::vector<Judged> atTested = normalize(tested);
    for (const Judged& j : atTested) {
        EXPECT_LE(j.peakDb, 0.0 + (aac ? slack : 0.0));
        EXPECT_GE(j.peakDb, -floorLoss - slack);
    }
    // Four steps under it: quieter by four steps of the unit.
    const int under = tested - 4;
    const double drop = c.db || c.average ? 4 * unit : -20.0 * std::log10(under / 100.0);
    const std::vector<Judged> atUnder = normalize(under);
    for (size_t i = 0; i < atUnder.size(); ++i)
        EXPECT_NEAR(atUnder[i].peakDb, atTested[i].peakDb - drop, slack + 0.1) << i;
}

// {dB, %} x {peak, average} for a kind, listed one way.
std::vector<LevelCase> UnitsAndModes(Kind kind, bool addFiles)
{
    std::vector<LevelCase> cases;
    for (bool db : {true, false})
        for (bool average : {false, true})
            cases.push_back({kind, addFiles, db, average});
    return cases;
}

std::string LevelCaseName(const ::testing::TestParamInfo<LevelCase>& i)
{
    const LevelCase& c = i.param;
    return std::string(Info(c.kind).name) + (c.addFiles ? "AddFiles" : "Listing") + (c.db ? "Db" : "Percent")
        + (c.average ? "Average" : "Peak");
}

// The Mp4 window: {ALAC 16, ALAC 24, AAC} listed by the opening listing; Add
// Files moves the empty AAC window to ALAC.
INSTANTIATE_TEST_SUITE_P(Mp4, ListedLevels, ::testing::ValuesIn([] {
    std::vector<LevelCase> cases;
    for (Kind kind : {Kind::Alac16, Kind::Alac24, Kind::Aac})
        for (const LevelCase& c : UnitsAndModes(kind, false))
            cases.push_back(c);
    cases.push_back({Kind::Alac16, true, false, true});
    cases.push_back({Kind::Alac24, true, true, true});
    cases.push_back({Kind::Alac24, true, false, true});
    return cases;
}()), LevelCaseName);

// Files deeper than 16 bits, and float: each way of listing, every unit and mode.
INSTANTIATE_TEST_SUITE_P(Deep, ListedLevels, ::testing::ValuesIn([] {
    std::vector<LevelCase> cases;
    for (Kind kind : {Kind::Ape24, Kind::Flac24, Kind::Wav24, Kind::WavFloat})
        for (bool addFiles : {false, true})
            for (const LevelCase& c : UnitsAndModes(kind, addFiles))
                cases.push_back(c);
    return cases;
}()), LevelCaseName);

// A 16-bit and a 24-bit file of a kind that keeps its depth, in each unit:
// Normalize works on the files of the bit scale the listing chose (16) and
// names the 24-bit one it passes over, which stays as it was (sha256sum); with
// only that row ticked, the nothing-to-normalize box says why. Neither points
// to the Batch Test tab's bit-scale choice where the tab does not show it.
TEST_F(BatchScaleWindow, RowsPassedOverForTheirDepthAreNamed)
{
    PLENVO_REQUIRE_TOOLS("sox", "sha256sum");
    struct Kind { const char* ext; int type; };
    for (const Kind& k : {Kind{"flac", 2}, Kind{"wav", 0}}) {
        for (bool db : {true, false}) {
            SCOPED_TRACE(std::string(k.ext) + (db ? " dB" : " percent"));
            const QString dir = folder(QString("mixed-%1-%2").arg(k.ext).arg(db));
            const QString shallow = dir + "/a16." + k.ext;
            const QString deep = dir + "/b24." + k.ext;
            ASSERT_TRUE(MakeTone(shallow, 16));
            ASSERT_TRUE(MakeTone(deep, 24));
            CPlenvov10Dlg& d = makeDialog();
            d.m_bShowDb = db ? 1 : 0;
            d.m_strPatchFolder = dir;
            CBatch& b = openBatch(k.type);
            ASSERT_EQ(b.List().fileRowCount(), 2);
            CBatchTabCtrlEx& tab = *b.m_tab;
            EXPECT_EQ(tab.Options().bitScale, 16);
            const int row24 = b.List().rowPath(0) == deep ? 0 : 1;
            RunTest(b);
            const QByteArray deepBefore = test::Sha256Sum(deep);
            const QByteArray shallowBefore = test::Sha256Sum(shallow);
            setTargets(tab, db ? 80 : 50, db ? 80 : 50);
            const std::string tail = std::string("Normalization is set only for files that have a bit depth of  16 bits.")
                + (db ? " See the tab \"Batch Test\"." : "");

            QString summary;
            whenProgressFinished([&](CBatchProgress& p) { summary = p.findChild<QLabel*>("ctl816")->text(); });
            ClearShownMessageBoxes();
            tab.ControlAs<QPushButton>(831)->click();
            EXPECT_EQ(summary.toStdString(), "1 from 1 file");
            ASSERT_EQ(ShownMessageBoxes().size(), 1) << ShownTexts();
            EXPECT_EQ(ShownTexts(), "Sorry, but the file " + deep.toStdString() + " has a bit depth of 24 bits.\n" + tail);
            EXPECT_EQ(test::Sha256Sum(deep), deepBefore);
            EXPECT_NE(test::Sha256Sum(shallow), shallowBefore);
            EXPECT_FALSE(b.List().fileRow(row24).checked);

            // Only the 24-bit row ticked.
            for (int row = 0; row < 2; ++row)
                b.List().setChecked(row, row == row24);
            ClearShownMessageBoxes();
            tab.ControlAs<QPushButton>(831)->click();
            EXPECT_EQ(ShownTexts(), "Sorry, but You have not selected any files. Therefore, the batch normalization has "
                                    "stopped.\n" + tail);
            EXPECT_EQ(test::Sha256Sum(deep), deepBefore);
            m_batch.reset();
            m_dialog.reset();
        }
    }
}

// A listing that moves the Mp4 window between ALAC and AAC: with the 24-bit
// preset the user chose, the Normalizing page stays on its row with the targets
// the Test put there (both types read their targets on the bit scale, and
// everything reads the one type). Without a choice of the user's, the bit scale
// follows the files listed: a 16-bit AAC file among 24-bit ALAC ones makes it
// 16, and the Test line reads the same loudness on the 16-bit row.
TEST_F(BatchScaleWindow, ListingThatMovesTheTypeKeepsTheRow)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    const QStringList alac = MakeNoisePair(folder("music"), Kind::Alac24);
    const QStringList aac = MakeNoisePair(folder("other"), Kind::Aac);
    const QStringList alacMore = MakeNoisePair(folder("more"), Kind::Alac24);
    ASSERT_EQ(alac.size() + aac.size() + alacMore.size(), 6);
    m_profile->WriteProfileInt("Settings", "Test Level", 1);
    CPlenvov10Dlg& d = makeDialog();
    d.m_bShowDb = 1;
    for (bool chosen : {true, false}) {
        SCOPED_TRACE(chosen ? "24-bit preset chosen" : "no preset chosen");
        d.m_strPatchFolder = folder("music");
        CBatch& b = openBatch(kBatchAac);
        ASSERT_EQ(b.BatchType(), kBatchAlac);
        CBatchTabCtrlEx& tab = *b.m_tab;
        auto* slider = tab.ControlAs<QSlider>(1287);
        EXPECT_TRUE(tab.ControlAs<QRadioButton>(294)->isChecked());
        EXPECT_EQ(tab.Options().bitScale, 24);
        EXPECT_TRUE(tab.ControlAs<QRadioButton>(619)->isChecked());
        if (chosen)
            tab.ControlAs<QRadioButton>(619)->click();
        EXPECT_EQ(slider->maximum(), 160);
        EXPECT_EQ(slider->value(), 137);
        RunTest(b);
        const QString line = Text(tab, 200);
        ASSERT_FALSE(line.isEmpty());
        const int tested = line.section(' ', 0, 0).toInt();
        EXPECT_EQ(slider->value(), tested);

        for (const auto& [file, type] : {std::pair{aac.first(), kBatchAac}, std::pair{alacMore.first(), kBatchAlac}}) {
            QueueFileDialogAnswer({file});
            b.OnCommand(batchwnd::IDB_ADD_FILES);
            ASSERT_EQ(b.BatchType(), type);
            EXPECT_EQ(tab.Options().batchType, type);
            EXPECT_EQ(tab.Options().bitScale, chosen ? 24 : 16) << type;
            EXPECT_TRUE(tab.ControlAs<QRadioButton>(chosen ? 619 : 618)->isChecked()) << type;
            EXPECT_EQ(slider->maximum(), chosen ? 160 : 120) << type;
            // A new row starts at its reference level, as a preset does.
            const int target = chosen ? tested : 89;
            EXPECT_EQ(slider->value(), target) << type;
            EXPECT_EQ(d.m_levels.m_nTargetLevelL, target) << type;
            EXPECT_EQ(Text(tab, 200), chosen ? line : QString("%1 dB").arg(tested - 48)) << type;
        }
        m_batch.reset();
    }
}

// The presets show in dB unit only, the 32-bit one not for FLAC and APE, on
// the first showing and every later one.
TEST_F(BatchScaleWindow, PresetsShowByUnitAndFormat)
{
    CPlenvov10Dlg& d = makeDialog();
    for (bool db : {true, false}) {
        for (int type : {0, 2, 4, 5, 6}) {
            d.m_bShowDb = db ? 1 : 0;
            CBatch& b = openBatch(type);
            CBatchTabCtrlEx& tab = *b.m_tab;
            for (int pass = 0; pass < 2; ++pass) {
                const std::string what = std::to_string(type) + (db ? " dB" : " percent") + " pass " + std::to_string(pass);
                EXPECT_EQ(Shown(tab, 616), db) << what;
                EXPECT_EQ(Shown(tab, 618), db) << what;
                EXPECT_EQ(Shown(tab, 619), db) << what;
                EXPECT_EQ(Shown(tab, 617), db && type != 5 && type != 6) << what;
                EXPECT_EQ(Shown(tab, 620), db && type != 2 && type != 4) << what;
                tab.setCurrentIndex(1);
                tab.setCurrentIndex(0);
            }
            m_batch.reset();
        }
    }
}

// The presets start at the depth of the files listed when they all share one of
// 8, 24 or 32 bits; at 16 otherwise.
TEST_F(BatchScaleWindow, OpeningListingChoosesTheBitScale)
{
    PLENVO_REQUIRE_TOOLS("sox");
    struct Case { const char* name; int type; const char* ext; QList<int> depths; int scale; int reset; };
    const Case cases[] = {
        {"wav24", 0, "wav", {24, 24}, 24, 137},
        {"wav8", 0, "wav", {8}, 8, 41},
        {"mixed", 0, "wav", {16, 24}, 16, 89},
        {"flac24", 2, "flac", {24, 24}, 24, 137},
        {"flac16", 2, "flac", {16}, 16, 89},
    };
    CPlenvov10Dlg& d = makeDialog();
    d.m_bShowDb = 1;
    for (const Case& c : cases) {
        const QString dir = folder(c.name);
        for (int i = 0; i < c.depths.size(); ++i)
            ASSERT_TRUE(MakeTone(QString("%1/%2.%3").arg(dir).arg(i).arg(c.ext), c.depths[i]));
        d.m_strPatchFolder = dir;
        CBatch& b = openBatch(c.type);
        ASSERT_EQ(b.List().fileRowCount(), c.depths.size()) << c.name;
        CBatchTabCtrlEx& tab = *b.m_tab;
        EXPECT_EQ(tab.Options().bitScale, c.scale) << c.name;
        EXPECT_EQ(tab.ControlAs<QSlider>(1287)->value(), c.reset) << c.name;
        EXPECT_EQ(d.m_levels.m_nTargetLevelL, c.reset) << c.name;
        const int preset = c.scale == 8 ? 617 : c.scale == 16 ? 618 : c.scale == 24 ? 619 : 620;
        EXPECT_TRUE(tab.ControlAs<QRadioButton>(preset)->isChecked()) << c.name;
        m_batch.reset();
    }
}

struct DeepCase {
    const char* name;
    int type;
    const char* ext;
    bool db;
    int preset;   // a preset clicked first (0: none)
    int target;   // then both targets (-1: as the preset left them)
    double peakDb; // sox's "Pk lev dB" of each result
};

class DeepFolders : public BatchScaleWindow, public ::testing::WithParamInterface<DeepCase> {};

// A folder of 24-bit files normalizes as listed, in place; sox judges the peaks.
TEST_P(DeepFolders, NormalizedAsListed)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    const DeepCase& c = GetParam();
    const QString music = folder("music");
    QStringList files;
    for (const char* name : {"a", "b"}) {
        files << music + "/" + name + "." + c.ext;
        ASSERT_TRUE(MakeTone(files.last(), 24));
    }
    CPlenvov10Dlg& d = makeDialog();
    d.m_strPatchFolder = music;
    d.m_bShowDb = c.db ? 1 : 0;
    CBatch& b = openBatch(c.type);
    ASSERT_EQ(b.List().fileRowCount(), 2);
    CBatchTabCtrlEx& tab = *b.m_tab;
    if (c.preset)
        tab.ControlAs<QRadioButton>(c.preset)->click();
    if (c.target >= 0)
        setTargets(tab, c.target, c.target);
    QString summary;
    whenProgressFinished([&](CBatchProgress& p) { summary = p.findChild<QLabel*>("ctl816")->text(); });
    tab.ControlAs<QPushButton>(831)->click();
    EXPECT_EQ(summary, "2 from 2 files");
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    for (QString f : files) {
        if (f.endsWith(".m4a")) {
            const QString wav = f + ".wav";
            ASSERT_TRUE(test::RunTool("ffmpeg", {"-v", "error", "-y", "-i", f, "-c:a", "pcm_s24le", wav}).ok());
            f = wav;
        }
        const std::vector<double> peaks = test::SoxStats(f, "Pk lev dB");
        ASSERT_EQ(peaks.size(), 2u) << f.toStdString();
        for (double p : peaks)
            EXPECT_NEAR(p, c.peakDb, 0.15) << f.toStdString();
        // Nothing clipped: no run of samples at full scale.
        for (double flat : test::SoxStats(f, "Flat factor"))
            EXPECT_EQ(flat, 0.0) << f.toStdString();
        EXPECT_EQ(test::RunToolOutput("soxi", {"-b", f}).value_or("").trimmed(), "24") << f.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    BatchScale, DeepFolders,
    // In dB 137 is the 24-bit reference, 1.47 dB under full scale.
    ::testing::Values(DeepCase{"WavDb", 0, "wav", true, 0, 131, -7.47},
                      DeepCase{"FlacDb", 2, "flac", true, 0, 131, -7.47},
                      DeepCase{"FlacPercent", 2, "flac", false, 0, 50, -6.02},
                      DeepCase{"AlacPercent", 6, "m4a", false, 0, 50, -6.02},
                      // The 24-bit preset in percent unit: full scale, no more.
                      DeepCase{"WavPercentPreset", 0, "wav", false, 619, -1, 0.0}),
    [](const ::testing::TestParamInfo<DeepCase>& i) { return std::string(i.param.name); });

// A run whose every row is left out by the bit scale says so, whatever the scale.
TEST_F(BatchScaleWindow, RunWithEveryRowLeftOutSaysWhy)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString music = folder("music");
    ASSERT_TRUE(MakeTone(music + "/a.flac", 16));
    CPlenvov10Dlg& d = makeDialog();
    d.m_strPatchFolder = music;
    d.m_bShowDb = 1;
    for (int bits : {24, 32}) {
        CBatch& b = openBatch(2);
        ASSERT_EQ(b.List().fileRowCount(), 1);
        b.m_tab->OnLevelScale(bits);
        ClearShownMessageBoxes();
        b.m_tab->ControlAs<QPushButton>(831)->click();
        const QList<ShownMessageBox> shown = ShownMessageBoxes();
        ASSERT_EQ(shown.size(), 1) << bits;
        EXPECT_TRUE(shown[0].text.contains(QString(" %1 bits.").arg(bits))) << shown[0].text.toStdString();
        EXPECT_FALSE(b.List().fileRow(0).checked);
        m_batch.reset();
    }
}

// Esc in any control of a page stays in the tab; Up and Down walk the page's
// controls in their order without changing a value, passing by the sliders,
// spins and the output-type box, which take those keys for their own values.
TEST_F(BatchScaleWindow, EscStaysInTheTabAndUpDownWalkThePage)
{
    CPlenvov10Dlg& d = makeDialog();
    d.m_bShowDb = 1;
    CBatch& b = openBatch(0, true);
    CBatchTabCtrlEx& tab = *b.m_tab;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&b));
    const struct { int page; int id; } escs[] = {{0, 293}, {0, 618}, {0, 147}, {1, 1287}, {1, 1290},
                                                 {1, 244}, {1, 553}, {2, 190}, {2, 192}, {3, 597}, {3, 596}};
    for (const auto& e : escs) {
        tab.setCurrentIndex(e.page);
        QWidget* w = tab.Control(e.id);
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_TRUE(b.isVisible()) << e.id;
    }
    QTest::keyClick(tab.tabBar(), Qt::Key_Escape);
    EXPECT_TRUE(b.isVisible());

    // The Normalizing page: the walk passes the sliders and spins by
    // (1287, 1288, 1289, 1290, 836, 837, 824 ...) and changes no value.
    tab.setCurrentIndex(1);
    auto* left = tab.ControlAs<QSlider>(1287);
    auto* right = tab.ControlAs<QSlider>(1288);
    auto* leftSpin = tab.ControlAs<QSpinBox>(1290);
    const int leftBefore = left->value(), rightBefore = right->value();
    tab.Control(211)->setFocus();
    const struct { Qt::Key key; int id; } walk[] = {{Qt::Key_Down, 1289}, {Qt::Key_Down, 836}, {Qt::Key_Down, 824},
                                                    {Qt::Key_Up, 836},    {Qt::Key_Up, 1289},  {Qt::Key_Up, 1289}};
    for (const auto& w : walk) {
        QTest::keyClick(QApplication::focusWidget(), w.key);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), tab.Control(w.id)) << w.id;
    }
    EXPECT_EQ(left->value(), leftBefore);
    EXPECT_EQ(right->value(), rightBefore);
    // Left forgets the place; a new page starts again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(tab.m_nFocusIndex, -1);

    // A slider and a spin step their own value with Up and Down and keep the focus.
    for (QWidget* stepper : std::initializer_list<QWidget*>{left, leftSpin}) {
        stepper->setFocus();
        const int before = left->value();
        QTest::keyClick(stepper, Qt::Key_Down);
        QCoreApplication::processEvents();
        EXPECT_EQ(left->value(), before - 1) << stepper->objectName().toStdString();
        QTest::keyClick(stepper, Qt::Key_Up);
        QCoreApplication::processEvents();
        EXPECT_EQ(left->value(), before) << stepper->objectName().toStdString();
        EXPECT_EQ(QApplication::focusWidget(), stepper);
    }

    // The Converting page: Up and Down on the output type choose the next type
    // (and remember it); the walk from Settings... passes the box by.
    tab.setCurrentIndex(2);
    auto* combo = tab.ControlAs<QComboBox>(190);
    combo->setFocus();
    const int type = combo->currentIndex();
    ASSERT_LT(type + 1, combo->count());
    QTest::keyClick(combo, Qt::Key_Down);
    QCoreApplication::processEvents();
    EXPECT_EQ(combo->currentIndex(), type + 1);
    EXPECT_EQ(QApplication::focusWidget(), combo);
    // A WAV batch lists the output codes in order.
    EXPECT_EQ(m_profile->GetProfileInt("Settings", "BatchConvType", -1), type + 1);
    QTest::keyClick(combo, Qt::Key_Up);
    QCoreApplication::processEvents();
    EXPECT_EQ(combo->currentIndex(), type);
    tab.Control(198)->setFocus();
    for (int id : {198, 189, 191, 194}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), tab.Control(id)) << id;
    }
    EXPECT_EQ(combo->currentIndex(), type);
    EXPECT_TRUE(b.isVisible());
}

// The tooltips of the level sliders, presets, Synchronize and player, the
// volume scale and the MP3 percent value.
TEST_F(BatchScaleWindow, TooltipsAndLabels)
{
    CPlenvov10Dlg& d = makeDialog();
    d.m_bShowDb = 1;
    CBatch& b = openBatch(0);
    CBatchTabCtrlEx& tab = *b.m_tab;
    const struct { int id; const char* text; } tips[] = {
        {1287, "Normalization Level"}, {1288, "Normalization Level"}, {592, "Seek"}, {596, "Volume"},
        {598, "Next"}, {599, "Previous"}, {617, "Only 8 bit files will be normalized"},
        {618, "Only 16 bit files will be normalized"}, {619, "Only 24 bit files will be normalized"},
        {620, "Only 32 bit files will be normalized"},
        {553, "Command to move the left and right of the slider at the same time"}};
    for (const auto& t : tips) {
        const QString tip = tab.Control(t.id)->toolTip();
        EXPECT_TRUE(tip.contains(t.text)) << t.id << " " << tip.toStdString();
        EXPECT_FALSE(tip.contains("greenvolume")) << t.id;
    }
    EXPECT_EQ(Text(tab, 601), "0");
    EXPECT_EQ(Text(tab, 602), "50");
    EXPECT_EQ(Text(tab, 603), "100");
    m_batch.reset();

    d.m_bShowDb = 0;
    CBatch& mp3 = openBatch(1);
    EXPECT_EQ(Text(*mp3.m_tab, 1289), "100 %");
    EXPECT_EQ(Text(*mp3.m_tab, 836), "100 %");
    EXPECT_EQ(d.m_levels.m_nTargetLevelL, 100);
}

// The window and every page fit a 1280-pixel screen.
TEST_F(BatchScaleWindow, FitsA1280PixelScreen)
{
    CPlenvov10Dlg& d = makeDialog();
    for (bool db : {true, false}) {
        for (int type : {0, 1, 2, 3, 4, 5}) {
            d.m_bShowDb = db ? 1 : 0;
            CBatch& b = openBatch(type);
            EXPECT_LE(b.minimumSizeHint().width(), 1280) << type;
            for (int page = 0; page < b.m_tab->count(); ++page)
                EXPECT_LE(b.m_tab->widget(page)->minimumSizeHint().width(), 1240) << type << " page " << page;
            m_batch.reset();
        }
    }
}

// The progress window's picture: one animation per operation, playing from the
// start, standing still while paused, stopped and hidden at the end.
TEST_F(BatchScaleWindow, ProgressPicturePlaysWhileTheJobRuns)
{
    CPlenvov10Dlg& d = makeDialog();
    d.m_nFileType = 0;
    QList<QImage> firstFrames;
    for (int operation : {kBatchNormalize, kBatchTest, kBatchConvert}) {
        d.m_nModeCode = operation;
        CBatchProgress p(&d);
        OperationAnimation* picture = p.findChild<OperationAnimation*>("ctl610");
        ASSERT_EQ(picture, p.Picture());
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->Operation(), operation);
        EXPECT_TRUE(picture->IsPlaying());
        // Its frames move: every frame differs from the one before.
        const QSize size(40, 24);
        for (int f = 0; f < OperationAnimation::kFrames; ++f)
            EXPECT_NE(OperationAnimation::RenderFrame(operation, f, size),
                      OperationAnimation::RenderFrame(operation, (f + 1) % OperationAnimation::kFrames, size))
                << operation << " frame " << f;
        firstFrames << OperationAnimation::RenderFrame(operation, 0, size);
        const int frame = picture->Frame();
        picture->Advance();
        EXPECT_EQ(picture->Frame(), (frame + 1) % OperationAnimation::kFrames);

        p.OnPauseButton();
        EXPECT_FALSE(picture->IsPlaying());
        p.OnPauseButton();
        EXPECT_TRUE(picture->IsPlaying());
        p.SendAppMessage(kBatchMsgFinished);
        EXPECT_FALSE(picture->IsPlaying());
        EXPECT_TRUE(picture->isHidden());
    }
    // Each operation has a picture of its own.
    EXPECT_NE(firstFrames[0], firstFrames[1]);
    EXPECT_NE(firstFrames[1], firstFrames[2]);
    EXPECT_NE(firstFrames[0], firstFrames[2]);
}

// Not a check: run by hand (--gtest_also_run_disabled_tests, PLENVO_SHOTS_DIR set,
// under Xvfb at 1280x1024) to look at each page of a 24-bit WAV window as wide as
// the screen and at the progress window of a normalization.
TEST_F(BatchScaleWindow, DISABLED_Screenshots)
{
    const QString out = qEnvironmentVariable("PLENVO_SHOTS_DIR");
    ASSERT_FALSE(out.isEmpty());
    const QString music = folder("music");
    for (const char* name : {"01 Intro", "02 Morning Light", "03 Harbour"})
        ASSERT_TRUE(MakeTone(music + "/" + name + ".wav", 24));
    CPlenvov10Dlg& d = makeDialog();
    d.m_strPatchFolder = music;
    d.m_bShowDb = 1;
    CBatch& b = openBatch(0, true);
    b.resize(1280, 980);
    b.move(0, 0);
    for (int page = 0; page < 4; ++page) {
        b.m_tab->setCurrentIndex(page);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(b.grab().save(QString("%1/batch-page%2.png").arg(out).arg(page)));
        if (QScreen* s = b.screen())
            s->grabWindow(0).save(QString("%1/screen-page%2.png").arg(out).arg(page));
    }
    d.m_nModeCode = kBatchNormalize;
    d.m_strCurrentItem = music + "/02 Morning Light.wav";
    CBatchProgress p(&d);
    p.show();
    p.Bar()->SetPos(41);
    p.SendAppMessage(kBatchMsgFileCount, 3);
    p.SendAppMessage(kBatchMsgShowFile);
    for (int f = 0; f < 3; ++f) {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        p.Picture()->Advance();
        p.Picture()->Advance();
        p.repaint();
        EXPECT_TRUE(p.grab().save(QString("%1/progress-frame%2.png").arg(out).arg(f)));
    }
    for (int op : {kBatchTest, kBatchConvert}) {
        QImage frames(3 * 44, 28, QImage::Format_ARGB32);
        frames.fill(Qt::white);
        QPainter painter(&frames);
        for (int f = 0; f < 3; ++f)
            painter.drawImage(f * 44 + 2, 2, OperationAnimation::RenderFrame(op, f * 3, QSize(40, 24)));
        painter.end();
        frames.scaled(frames.size() * 4).save(QString("%1/picture-op%2.png").arg(out).arg(op));
    }
}
