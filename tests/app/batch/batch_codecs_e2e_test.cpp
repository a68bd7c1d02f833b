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
#include "app/converter/user_at_the_converter.h"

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
#include <cstdlib>
#include <utility>
#include <vector>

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

// Runs one job of the batch window: the list's type chosen in the chooser,
// `setUp` sets the window, `button` starts the job (831 Normalize, 189
// Convert), the window is closed. The finished job's summary, and the rows listed.
class BatchListRuns : public BatchWindowTest {
protected:
    QString runOnce(CPlenvov10Dlg& d, int chooserIndex, const QString& music,
                    const std::function<void(CBatch&)>& setUp, int button, int* listed = nullptr)
    {
        QString summary;
        WhenModal<CTypeBP>([](CTypeBP&) { return true; }, [&](CTypeBP& chooser) {
            chooser.m_radios[chooserIndex]->click();
            WhenModal<CBatch>([&](CBatch& b) { return b.m_strFolder == music; }, [&](CBatch& b) {
                if (listed)
                    *listed = b.List().fileRowCount();
                setUp(b);
                whenProgressFinished([&](CBatchProgress& p) {
                    summary = p.findChild<QLabel*>("ctl816")->text();
                });
                b.m_tab->ControlAs<QPushButton>(button)->click();
                b.OnClose();
            });
            chooser.OnOkButton();
        });
        d.OnBatchProcessor();
        return summary;
    }
};

class CodecLists : public BatchListRuns, public ::testing::WithParamInterface<ListCase> {
protected:
    // Normalize once with the window's tab set by `setUp`.
    QString normalizeOnce(CPlenvov10Dlg& d, const QString& music,
                          const std::function<void(CBatchTabCtrlEx&)>& setUp, int* listed = nullptr)
    {
        return runOnce(d, GetParam().chooserIndex, music, [&](CBatch& b) { setUp(*b.m_tab); }, 831, listed);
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

// ---- what every writer of an AAC or ALAC file keeps ----

namespace {

// The writers of an M4A or raw AAC file, each as the user starts it.
enum class Writer { WindowSave, NormalizeInPlace, NormalizeToFolder, BatchConvert, Converter };

const char* WriterName(Writer w)
{
    switch (w) {
    case Writer::WindowSave: return "WindowSave";
    case Writer::NormalizeInPlace: return "NormalizeInPlace";
    case Writer::NormalizeToFolder: return "NormalizeToFolder";
    case Writer::BatchConvert: return "BatchConvert";
    case Writer::Converter: return "Converter";
    }
    return "";
}

class Writers : public BatchListRuns {
protected:
    // `song` written by `writer`: the window's Normalize (to 100 %) and Save of
    // the file opened through File > Open; the Mp4 batch's Normalize in place
    // or into a destination folder; its Convert to AAC/MP4 beside the source
    // (Yes to replace it); the converter's AAC to AAC (Yes to replace it). The
    // file written.
    QString write(Writer writer, const QString& song)
    {
        const QFileInfo info(song);
        const QString music = info.absolutePath();
        CPlenvov10Dlg& d = makeDialog();
        d.m_strPatchFolder = music;
        const auto batch = [&](int button, const std::function<void(CBatch&)>& setUp) {
            d.show();
            EXPECT_EQ(runOnce(d, 1, music, setUp, button), "1 from 1 file");
        };
        switch (writer) {
        case Writer::WindowSave:
            OpenThroughDialog(d, song);
            TestAndNormalize(d, 100, 4, false);
            d.OnCommand(ID_FILE_SAVE);
            processEvents();
            EXPECT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes().first().text.toStdString();
            return song;
        case Writer::NormalizeInPlace:
            batch(831, [](CBatch& b) { setTargets(*b.m_tab, 84, 84); });
            return song;
        case Writer::NormalizeToFolder: {
            const QString out = m_dir.path() + "/normalized";
            batch(831, [&](CBatch& b) { setTargetsAndDestination(*b.m_tab, 84, 84, out, false); });
            return out + "/" + info.fileName();
        }
        case Writer::BatchConvert: {
            const QString out = music + "/" + info.completeBaseName() + ".m4a";
            if (QFileInfo::exists(out))
                QueueMessageBoxAnswer(IDYES);
            batch(189, [](CBatch& b) { setConvertPage(b, "AAC/MP4", {}, false); });
            ClearMessageBoxAnswers();
            return out;
        }
        case Writer::Converter: {
            OpenThroughDialog(d, song);
            QueueMessageBoxAnswer(IDYES);
            // The name the converter offers is a free one; the user types the file's own.
            test::UserAtTheConverter user([&](CConverterDlg& conv) { conv.m_editName->setText(info.fileName()); });
            d.OnCommand(ID_CONVERT_AAC_AAC);
            EXPECT_TRUE(user.progressSeen);
            ClearMessageBoxAnswers();
            return song;
        }
        }
        return {};
    }
};

// Every item mutagen reads, but the encoding tool that a re-encode names anew,
// sorted; pictures by their format and digest; then the number of pictures.
const char kMp4ItemDump[] = R"(import sys, hashlib
from mutagen.mp4 import MP4
f = MP4(sys.argv[1])
out, pictures = [], 0
for k, values in f.tags.items():
    if k == '\xa9too':
        continue
    for v in values:
        if k == 'covr':
            pictures += 1
            out.append('covr %d %s' % (v.imageformat, hashlib.md5(bytes(v)).hexdigest()))
        else:
            out.append('%s=%r' % (k, v))
print('\n'.join(sorted(out) + ['pictures %d' % pictures]))
)";

// The items a tagger adds beside what the editor shows, and two pictures.
const char kMp4Tagging[] = R"(import sys
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
f = MP4(sys.argv[1])
f['aART'] = ['AA']
f['soar'] = ['SA']
f['\xa9lyr'] = ['L']
f['----:com.apple.iTunes:X'] = [MP4FreeForm(b'x')]
f['trkn'] = [(3, 10)]
f['disk'] = [(1, 2)]
f['covr'] = [MP4Cover(open(sys.argv[2], 'rb').read(), MP4Cover.FORMAT_JPEG),
             MP4Cover(open(sys.argv[3], 'rb').read(), MP4Cover.FORMAT_PNG)]
f.save()
)";

struct ItemsCase {
    const char* codec; // ffmpeg's encoder
    Writer writer;
};

class M4aItemsKept : public Writers, public ::testing::WithParamInterface<ItemsCase> {};

} // namespace

// Every item and both pictures of an AAC or ALAC M4A stay through every writer
// of it, as mutagen reads them.
TEST_P(M4aItemsKept, EveryItemAndPicture)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "convert", "/usr/bin/python3");
    const ItemsCase& c = GetParam();
    const QString music = folder("a");
    const QString wav = m_dir.path() + "/s.wav", front = m_dir.path() + "/front.jpg",
                  back = m_dir.path() + "/back.png", song = music + "/rich.m4a";
    ASSERT_TRUE(test::MakeSoxSweepWav(wav, 44100, 2, 2.0));
    ASSERT_TRUE(test::RunTool("convert", {"-size", "64x48", "xc:red", front}).ok());
    ASSERT_TRUE(test::RunTool("convert", {"-size", "30x20", "xc:blue", back}).ok());
    ASSERT_TRUE(test::RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", c.codec, "-b:a", "128k",
                                         "-metadata", "title=T", song})
                    .ok());
    ASSERT_TRUE(test::RunTool("/usr/bin/python3", {"-c", kMp4Tagging, song, front, back}).ok());
    const auto items = [](const QString& f) {
        const test::ToolResult r = test::RunTool("/usr/bin/python3", {"-c", kMp4ItemDump, f});
        return (r.out + r.err).toStdString();
    };
    const std::string before = items(song);
    for (const char* item : {"aART=", "soar=", "\xc2\xa9lyr=", "----:com.apple.iTunes:X=", "trkn=", "disk=",
                             "\xc2\xa9nam=", "pictures 2"})
        ASSERT_NE(before.find(item), std::string::npos) << item << " in\n" << before;
    const QByteArray audio = test::RunTool("ffmpeg", {"-v", "error", "-i", song, "-f", "md5", "-"}).out;

    const QString written = write(c.writer, song);
    ASSERT_TRUE(QFileInfo(written).isFile()) << written.toStdString();
    EXPECT_EQ(items(written), before);
    EXPECT_NE(test::RunTool("ffmpeg", {"-v", "error", "-i", written, "-f", "md5", "-"}).out, audio)
        << "no new sound was written";
}

// An ALAC file has no converter route to M4A (the converter offers it WAV); the
// batch converts it to AAC.
INSTANTIATE_TEST_SUITE_P(
    Writers, M4aItemsKept,
    ::testing::Values(ItemsCase{"aac", Writer::WindowSave}, ItemsCase{"aac", Writer::NormalizeInPlace},
                      ItemsCase{"aac", Writer::NormalizeToFolder}, ItemsCase{"aac", Writer::BatchConvert},
                      ItemsCase{"aac", Writer::Converter}, ItemsCase{"alac", Writer::WindowSave},
                      ItemsCase{"alac", Writer::NormalizeInPlace}, ItemsCase{"alac", Writer::NormalizeToFolder},
                      ItemsCase{"alac", Writer::BatchConvert}),
    [](const auto& info) { return std::string(info.param.codec) + "_" + WriterName(info.param.writer); });

namespace {

struct RateCase {
    int rate;
    int channels;
    Writer writer;
};

class RawAacKept : public Writers, public ::testing::WithParamInterface<RateCase> {};

// ffprobe's rate and channels, and the samples per channel ffmpeg decodes.
struct Probed {
    int rate = 0, channels = 0;
    qint64 frames = -1;
};
Probed Probe(const QString& file)
{
    Probed p;
    const QList<QByteArray> f = test::RunTool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                          "stream=sample_rate,channels", "-of", "csv=p=0", file})
                                    .out.trimmed()
                                    .split(',');
    if (f.size() == 2) {
        p.rate = f[0].toInt();
        p.channels = f[1].toInt();
    }
    const test::ToolResult pcm = test::RunTool("ffmpeg", {"-v", "error", "-i", file, "-f", "s16le", "-"});
    if (pcm.ok() && p.channels > 0)
        p.frames = pcm.out.size() / (2 * p.channels);
    return p;
}

} // namespace

// A raw AAC stream keeps its rate, channels and length through every writer:
// no writer doubles a low rate for an SBR extension the stream does not hold.
TEST_P(RawAacKept, RateChannelsAndLength)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
    const RateCase& c = GetParam();
    const QString music = folder("a");
    const QString wav = m_dir.path() + "/s.wav", song = music + "/st.aac";
    ASSERT_TRUE(test::RunTool("sox", {"-n", "-r", QString::number(c.rate), "-c", QString::number(c.channels), wav,
                                      "synth", "4", "sine", "500", "gain", "-n", "-10"})
                    .ok());
    ASSERT_TRUE(test::RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", "-f", "adts", song}).ok());
    const Probed before = Probe(song);
    ASSERT_EQ(before.rate, c.rate);
    ASSERT_EQ(before.channels, c.channels);

    const Probed after = Probe(write(c.writer, song));
    EXPECT_EQ(after.rate, c.rate);
    EXPECT_EQ(after.channels, c.channels);
    EXPECT_LE(std::abs(after.frames - before.frames), 1024) << after.frames << " frames, were " << before.frames;
}

// Every stream by every writer.
static std::vector<RateCase> RateCases()
{
    std::vector<RateCase> cases;
    for (const auto& [rate, channels] : {std::pair{22050, 1}, std::pair{22050, 2}, std::pair{24000, 1},
                                         std::pair{32000, 2}, std::pair{44100, 2}})
        for (const Writer w : {Writer::WindowSave, Writer::NormalizeInPlace, Writer::BatchConvert})
            cases.push_back({rate, channels, w});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, RawAacKept, ::testing::ValuesIn(RateCases()), [](const auto& info) {
    return std::to_string(info.param.rate) + (info.param.channels == 1 ? "_mono_" : "_stereo_")
        + WriterName(info.param.writer);
});
