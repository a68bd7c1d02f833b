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
#include "app/tags/editor_keys.h"
#include "app/tags/tag_editor_dialog.h"
#include "base/string_ids.h"
#include "base/string_table.h"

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
#include <QtEndian>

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
enum class Writer { WindowSave, NormalizeInPlace, NormalizeToFolder, BatchConvert, Converter, TagEditor, SaveAs };

const char* WriterName(Writer w)
{
    switch (w) {
    case Writer::WindowSave: return "WindowSave";
    case Writer::NormalizeInPlace: return "NormalizeInPlace";
    case Writer::NormalizeToFolder: return "NormalizeToFolder";
    case Writer::BatchConvert: return "BatchConvert";
    case Writer::Converter: return "Converter";
    case Writer::TagEditor: return "TagEditor";
    case Writer::SaveAs: return "SaveAs";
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

// An item list whose size claims 0x7FFFFFF0 bytes (far past its meta box and
// the file): ffprobe reads its items to its parent's end, mutagen gives up on
// it. Every writer reads the items as ffprobe does and writes them under a
// true size, so that both outside readers find them in the result.
class M4aLongItemList : public M4aItemsKept {};

TEST_P(M4aLongItemList, ItemsStayReadable)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "/usr/bin/python3");
    const ItemsCase& c = GetParam();
    const QString music = folder("a");
    const QString wav = m_dir.path() + "/s.wav", song = music + "/long.m4a";
    ASSERT_TRUE(test::MakeSoxSweepWav(wav, 44100, 2, 2.0));
    ASSERT_TRUE(test::RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", c.codec, "-b:a", "128k",
                                         "-metadata", "title=T", "-metadata", "artist=A", song})
                    .ok());
    QByteArray bytes = test::ReadAll(song);
    const qsizetype ilst = bytes.indexOf("ilst");
    ASSERT_GT(ilst, 4);
    qToBigEndian<quint32>(0x7FFFFFF0u, bytes.data() + ilst - 4);
    ASSERT_TRUE(test::WriteAll(song, bytes));
    const auto probe = [](const QString& f) {
        const test::ToolResult r = test::RunTool(
            "ffprobe", {"-v", "error", "-show_entries", "format_tags=title,artist", "-of", "compact", f});
        return r.out.trimmed().toStdString();
    };
    const auto mutagen = [](const QString& f) {
        const test::ToolResult r = test::RunTool(
            "/usr/bin/python3",
            {"-c", "import sys\nfrom mutagen.mp4 import MP4\nt=MP4(sys.argv[1]).tags\n"
                   "print(t['\\xa9nam'], t['\\xa9ART'])",
             f});
        return (r.out + r.err).trimmed().toStdString();
    };
    ASSERT_EQ(probe(song), "format|tag:title=T|tag:artist=A");
    ASSERT_NE(mutagen(song).find("truncated"), std::string::npos) << mutagen(song);

    const QString written = write(c.writer, song);
    ASSERT_TRUE(QFileInfo(written).isFile()) << written.toStdString();
    EXPECT_EQ(probe(written), "format|tag:title=T|tag:artist=A");
    EXPECT_EQ(mutagen(written), "['T'] ['A']");
    EXPECT_TRUE(DecodesCleanly(written));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, M4aLongItemList,
    ::testing::Values(ItemsCase{"aac", Writer::WindowSave}, ItemsCase{"aac", Writer::NormalizeInPlace},
                      ItemsCase{"aac", Writer::NormalizeToFolder}, ItemsCase{"aac", Writer::Converter},
                      ItemsCase{"alac", Writer::WindowSave}, ItemsCase{"alac", Writer::NormalizeInPlace},
                      ItemsCase{"alac", Writer::NormalizeToFolder}, ItemsCase{"alac", Writer::BatchConvert}),
    [](const auto& info) { return std::string(info.param.codec) + "_" + WriterName(info.param.writer); });

namespace {

// A FLAC tag block whose own lengths run past it: metaflac cannot list the
// file (a PICTURE's MIME type or data length of 0x7FFFFFF0), or lists the
// comment block without the entries from the damaged one on (an entry length
// of 0x7FFFFFF0); flac -t decodes the sound whole.
enum class FlacDamage { PictureMime, PictureData, CommentEntry };

struct FlacDamageCase {
    const char* name;
    FlacDamage damage;
    Writer writer;
};

// flac with the damage at the first block of its kind.
QByteArray Damaged(QByteArray flac, FlacDamage damage)
{
    const uchar wanted = damage == FlacDamage::CommentEntry ? 4 : 6;
    for (qsizetype at = 4; at + 4 <= flac.size();) {
        const uchar type = uchar(flac[at]) & 0x7F;
        const qsizetype body = at + 4;
        if (type == wanted) {
            char* p = flac.data() + body;
            if (damage == FlacDamage::PictureMime) {
                qToBigEndian<quint32>(0x7FFFFFF0u, p + 4);
            } else if (damage == FlacDamage::PictureData) {
                qsizetype q = 8 + qFromBigEndian<quint32>(p + 4);
                q += 4 + qFromBigEndian<quint32>(p + q) + 16;
                qToBigEndian<quint32>(0x7FFFFFF0u, p + q);
            } else {
                // The first entry, behind the vendor string and the count.
                qToLittleEndian<quint32>(0x7FFFFFF0u, p + 8 + qFromLittleEndian<quint32>(p));
            }
            return flac;
        }
        if (uchar(flac[at]) & 0x80)
            break;
        at = body + ((uchar(flac[at + 1]) << 16) | (uchar(flac[at + 2]) << 8) | uchar(flac[at + 3]));
    }
    ADD_FAILURE() << "no block of type " << int(wanted);
    return flac;
}

class FlacDamagedTag : public Writers, public ::testing::WithParamInterface<FlacDamageCase> {};

} // namespace

// Every writer of the file refuses it before it writes anything, in one
// sentence that names the damaged block, and the file stays byte for byte.
TEST_P(FlacDamagedTag, RefusedInOneSentenceAndLeftAsItWas)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "metaflac", "convert");
    const FlacDamageCase& c = GetParam();
    const QString music = folder("a");
    const QString wav = m_dir.path() + "/s.wav", cover = m_dir.path() + "/front.png", song = music + "/t.flac";
    ASSERT_TRUE(test::MakeSoxSweepWav(wav, 44100, 2, 2.0));
    ASSERT_TRUE(test::RunTool("convert", {"-size", "16x16", "xc:red", cover}).ok());
    ASSERT_TRUE(test::RunTool("flac", {"-s", "-f", "-o", song, wav}).ok());
    ASSERT_TRUE(test::RunTool("metaflac", {"--set-tag=TITLE=T", "--set-tag=ARTIST=A",
                                           "--import-picture-from=" + cover, song})
                    .ok());
    ASSERT_TRUE(test::WriteAll(song, Damaged(test::ReadAll(song), c.damage)));
    ASSERT_TRUE(test::RunTool("flac", {"-s", "-t", song}).ok());
    const test::ToolResult listed = test::RunTool("metaflac", {"--list", song});
    if (c.damage == FlacDamage::CommentEntry)
        ASSERT_TRUE(listed.ok() && listed.out.contains("comments: 0")) << listed.out.toStdString();
    else
        ASSERT_FALSE(listed.ok());
    const QByteArray sha = Sha(song);

    const QString block = c.damage == FlacDamage::CommentEntry ? "VORBIS_COMMENT" : "PICTURE";
    const QString sentence = "Sorry, but the file " + song + " holds a damaged " + block
        + " block (a length in it runs past the block), which the program cannot carry over; it was left as it was.";
    const auto said = [] {
        QStringList texts;
        for (const ShownMessageBox& box : ShownMessageBoxes())
            texts << box.text;
        ClearShownMessageBoxes();
        return texts;
    };
    CPlenvov10Dlg& d = makeDialog();
    d.m_strPatchFolder = music;
    const QString out = m_dir.path() + "/normalized";
    switch (c.writer) {
    case Writer::WindowSave:
        // Opened, played and tested as any file; Normalize, whose result only
        // Save could keep, and Save refuse it.
        OpenThroughDialog(d, song);
        d.OnTest();
        EXPECT_EQ(said(), QStringList{});
        d.m_sliderLevelLeft->setValue(100);
        d.m_sliderLevelRight->setValue(100);
        d.OnNormalize();
        processEvents();
        EXPECT_EQ(said(), QStringList{sentence});
        EXPECT_EQ(d.m_bModified, 0);
        d.OnCommand(ID_FILE_SAVE);
        processEvents();
        break;
    case Writer::NormalizeInPlace:
    case Writer::NormalizeToFolder:
        d.show();
        EXPECT_EQ(runOnce(d, 3, music, [&](CBatch& b) {
            if (c.writer == Writer::NormalizeInPlace)
                setTargets(*b.m_tab, 84, 84);
            else
                setTargetsAndDestination(*b.m_tab, 84, 84, out, false);
        }, 831),
                  "0 from 1 file");
        break;
    case Writer::Converter: {
        // FLAC to MP3 beside it: what it cannot read would not reach the MP3.
        OpenThroughDialog(d, song);
        test::UserAtTheConverter user([](CConverterDlg&) {});
        d.OnCommand(ID_CONVERT_FLAC_MP3);
        processEvents();
        break;
    }
    case Writer::SaveAs:
        // Under another name the file's tags are carried all the same.
        OpenThroughDialog(d, song);
        QueueFileDialogAnswer({music + "/copy.flac"});
        d.OnFileSaveAs();
        processEvents();
        break;
    case Writer::TagEditor:
        OpenThroughDialog(d, song);
        test::RunWhenEventLoopBlocks([&] {
            if (auto* ed = dynamic_cast<CBarTagEditor*>(QApplication::activeModalWidget())) {
                test::TypeTitleAndSave(*ed, "New title");
                ed->OnCloseButton();
            }
        });
        d.OnTimer(TIMER_UI_STATE);
        d.OnCommand(ID_TAG_EDITOR);
        break;
    default:
        FAIL();
    }
    const QStringList last = said();
    // One box each: the editor adds no "not saved" box to the sentence that
    // already says the file was left as it was.
    if (c.writer == Writer::WindowSave)
        EXPECT_LE(last.size(), 1) << last.join('|').toStdString();
    else
        EXPECT_EQ(last, QStringList{sentence}) << last.join('|').toStdString();
    for (const QString& text : last)
        EXPECT_EQ(text, sentence);
    EXPECT_EQ(Sha(song), sha);
    EXPECT_FALSE(QFileInfo::exists(out + "/t.flac"));
    // No sound file beside it (the window's working copy of the open file aside).
    EXPECT_EQ(QDir(music).entryList({"*.flac", "*.mp3"}, QDir::Files), QStringList{"t.flac"});
}

INSTANTIATE_TEST_SUITE_P(
    Writers, FlacDamagedTag,
    ::testing::Values(FlacDamageCase{"PictureMime_WindowSave", FlacDamage::PictureMime, Writer::WindowSave},
                      FlacDamageCase{"PictureMime_NormalizeInPlace", FlacDamage::PictureMime, Writer::NormalizeInPlace},
                      FlacDamageCase{"PictureData_WindowSave", FlacDamage::PictureData, Writer::WindowSave},
                      FlacDamageCase{"PictureData_NormalizeToFolder", FlacDamage::PictureData,
                                     Writer::NormalizeToFolder},
                      FlacDamageCase{"CommentEntry_WindowSave", FlacDamage::CommentEntry, Writer::WindowSave},
                      FlacDamageCase{"CommentEntry_NormalizeInPlace", FlacDamage::CommentEntry,
                                     Writer::NormalizeInPlace},
                      FlacDamageCase{"CommentEntry_NormalizeToFolder", FlacDamage::CommentEntry,
                                     Writer::NormalizeToFolder},
                      FlacDamageCase{"PictureMime_Converter", FlacDamage::PictureMime, Writer::Converter},
                      FlacDamageCase{"CommentEntry_SaveAs", FlacDamage::CommentEntry, Writer::SaveAs},
                      FlacDamageCase{"PictureData_TagEditor", FlacDamage::PictureData, Writer::TagEditor},
                      FlacDamageCase{"CommentEntry_TagEditor", FlacDamage::CommentEntry, Writer::TagEditor}),
    [](const auto& info) { return std::string(info.param.name); });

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
