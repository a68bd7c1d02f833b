// Fragmented MP4 files (as streaming services deliver them: an empty movie box,
// the sound in moof/mdat pairs) opened the user's way in the real main window.
// AAC: the panel shows what ffprobe reads, Test, Normalize and Save work, and the
// saved file keeps its length (ffprobe) and every item a tagger wrote (mutagen);
// Undo and Redo bring each version back. Fragmented ALAC and a second track are
// refused at the open, and the file stays as it was.
#include "app/shell_fixture.h"
#include "support/tools.h"
#include "ui/file_dialogs.h"

#include <QDir>
#include <QImage>
#include <QLabel>

using namespace plenvo;
using namespace plenvo::test;

namespace {

// Callers put the output path last. "-y" overwrites an existing output, where ffmpeg would
// otherwise ask or give up.
bool Ffmpeg(const QStringList& args)
{
    return RunTool("ffmpeg", QStringList{"-v", "error", "-y"} + args).ok();
}

QString ProbeField(const QString& path, const QString& field)
{
    const auto out = RunToolOutput("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                               "stream=" + field, "-of", "default=nw=1:nk=1", path});
    return out ? QString::fromUtf8(*out).trimmed() : QString();
}

// Every MP4 item as mutagen reads it, one "key=value" a line in key order; a
// cover as its format and the SHA-256 of its bytes. The tool item names the
// encoder and is left out.
QString MutagenItems(const QString& path)
{
    // The doubled backslash leaves \xa9 for Python to resolve. The failure text holds no covr
    // item, so the AAC test's check after tagging stops before two failed reads could compare
    // equal.
    const auto out = RunToolOutput(
        "/usr/bin/python3",
        {"-c",
         "import sys, hashlib\nfrom mutagen.mp4 import MP4\nf = MP4(sys.argv[1])\n"
         "for k in sorted(f.tags or {}):\n"
         "    if k == '\\xa9too': continue\n"
         "    v = f.tags[k]\n"
         "    if k == 'covr': v = [(c.imageformat, hashlib.sha256(bytes(c)).hexdigest()) for c in v]\n"
         "    print(k + '=' + repr(v))\n",
         path});
    return out ? QString::fromUtf8(*out) : QStringLiteral("<mutagen failed>");
}

bool TagWithMutagen(const QString& path, const QString& cover)
{
    // The items differ in kind on purpose: text with a non-ASCII letter, number pairs, a flag and
    // a binary cover, so a save that carries over just plain text is noticed.
    return RunTool("/usr/bin/python3",
                   {"-c",
                    "import sys\nfrom mutagen.mp4 import MP4, MP4Cover\nf = MP4(sys.argv[1])\n"
                    "f['\\xa9nam'] = ['Fr\\u00e4gment']; f['\\xa9ART'] = ['Artist']; f['\\xa9alb'] = ['Album']\n"
                    "f['\\xa9wrt'] = ['Writer']; f['\\xa9day'] = ['2021']; f['\\xa9cmt'] = ['Comment']\n"
                    "f['\\xa9gen'] = ['Jazz']; f['trkn'] = [(3, 12)]; f['disk'] = [(1, 2)]; f['cpil'] = True\n"
                    "f['covr'] = [MP4Cover(open(sys.argv[2], 'rb').read(), MP4Cover.FORMAT_JPEG)]\n"
                    "f.save()\n",
                    path, cover})
        .ok();
}

// The exit code is not enough, as ffmpeg can report damaged packets and still end with 0. At "-v
// error" whatever it prints counts as a failure.
bool DecodesCleanly(const QString& file)
{
    const ToolResult r = RunTool("ffmpeg", {"-v", "error", "-i", file, "-map", "0:a", "-f", "null", "-"});
    return r.ok() && r.err.trimmed().isEmpty();
}

class FragmentedMp4 : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
        // The queued answers live outside the fixture object, so they are cleared at both ends:
        // one left over would be taken by the next dialog of another test.
        ClearFileDialogAnswers();
        ClearMessageBoxAnswers();
        ASSERT_TRUE(QDir().mkpath(music()));
        m_wav = m_dir.filePath("source.wav");
        // Three seconds peaking at -12 dB, about a quarter of full scale, which leaves Normalize a
        // real change to make.
        ASSERT_TRUE(RunTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", m_wav, "synth", "3", "sine", "440",
                                    "sine", "660", "gain", "-n", "-12"})
                        .ok());
    }
    void TearDown() override
    {
        ClearFileDialogAnswers();
        ClearMessageBoxAnswers();
        ShellTest::TearDown();
    }
    // Holds just the user's files. The source sound and the cover lie one level up, so a listing
    // of this folder shows what the program itself leaves there.
    QString music() const { return m_dir.filePath("music"); }
    QString at(const QString& name) const { return music() + "/" + name; }

    static QString label(CPlenvov10Dlg& d, int id)
    {
        QLabel* l = d.GetLabel(id);
        return l ? l->text() : QString();
    }
    // The Open command with the file dialog answering `path`.
    void open(CPlenvov10Dlg& d, const QString& path)
    {
        // The answer has to be queued first, because OnFileOpen() asks for the path during the
        // call. The loading then goes on in a worker, so the loop pumps events until the busy flag
        // drops, for at most 1200 rounds.
        QueueFileDialogAnswer({path});
        d.OnFileOpen();
        for (int i = 0; i < 1200 && d.g_bWorkerBusy.load() != 0; ++i)
            MessagePump::WaitForEvents(50);
        ASSERT_EQ(d.g_bWorkerBusy.load(), 0);
        processEvents();
    }

    QString m_wav;
};

} // namespace

TEST_F(FragmentedMp4, AacOpensTestsNormalizesAndSavesWithEveryItem)
{
    const QString song = at("song.m4a");
    // The two movflags make the file fragmented; without them ffmpeg writes an ordinary M4A and
    // the test would miss its subject.
    ASSERT_TRUE(Ffmpeg({"-i", m_wav, "-c:a", "aac", "-b:a", "128k", "-movflags", "frag_keyframe+empty_moov", song}));
    const QString cover = m_dir.filePath("cover.jpg");
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(cover, "JPEG"));
    ASSERT_TRUE(TagWithMutagen(song, cover));
    const QString items = MutagenItems(song);
    // 13 is mutagen's value for FORMAT_JPEG. This proves the tagging worked before the list serves
    // as the reference.
    ASSERT_TRUE(items.contains("covr=[(13, '")) << items.toStdString();
    const QByteArray original = ReadAll(song);
    const double seconds = ProbeField(song, "duration").toDouble();
    // AAC fills whole frames of 1024 samples: 132300 samples need 130 frames, which last 3.019 s.
    ASSERT_NEAR(seconds, 3.02, 0.02);

    CPlenvov10Dlg& d = makeDialog();
    open(d, song);
    ASSERT_TRUE(ShownBoxTexts().isEmpty()) << ShownBoxTexts().join("|").toStdString();
    ASSERT_EQ(d.m_strOpenPath, song);
    EXPECT_EQ(d.m_nFileType, int(FILE_TYPE_AAC));
    // The panel: what ffprobe reads.
    const int shownMs = (label(d, IDC_LABEL_TOTAL_MIN).toInt() * 60 + label(d, IDC_LABEL_TOTAL_SEC).toInt()) * 1000
        + label(d, IDC_LABEL_TOTAL_HUNDREDTHS).toInt() * 10;
    // The panel's smallest step is a hundredth of a second, hence 10 ms: 3.019 s may show as 3.01
    // or 3.02.
    EXPECT_NEAR(shownMs, seconds * 1000, 10.0);
    // The label ends in a number and its unit, so the field next to last is the number: "178 kbps"
    // gives 178. ffprobe counts in bits a second.
    EXPECT_EQ(label(d, IDC_LABEL_BITS).section(' ', -2, -2).toInt(),
              qRound(ProbeField(song, "bit_rate").toDouble() / 1000))
        << label(d, IDC_LABEL_BITS).toStdString();
    EXPECT_TRUE(label(d, IDC_LABEL_CHANNELS).trimmed().endsWith(ProbeField(song, "channels")));
    EXPECT_TRUE(label(d, IDC_LABEL_FREQUENCY).contains(ProbeField(song, "sample_rate")));

    TestAndNormalize(d, 100, 0, false);
    EXPECT_GT(d.m_levels.m_fPeakLevelL, 0.0f);
    EXPECT_EQ(ReadAll(song), original) << "the file changed before Save";
    d.OnFileSave();
    processEvents();
    ASSERT_EQ(d.m_bModified, 0) << "Save failed: " << ShownBoxTexts().join("|").toStdString();
    EXPECT_TRUE(ShownBoxTexts().isEmpty()) << ShownBoxTexts().join("|").toStdString();

    // The whole sound, within one frame, and every item.
    EXPECT_TRUE(DecodesCleanly(song));
    EXPECT_NEAR(ProbeField(song, "duration").toDouble(), seconds, 1024.0 / 44100);
    EXPECT_EQ(MutagenItems(song), items);

    // Taken before Undo, so that Redo can be held to the very bytes Save wrote. Both commands are
    // judged by the user's file, not by the dialog's state.
    const QByteArray saved = ReadAll(song);
    d.OnUndo();
    EXPECT_EQ(ReadAll(song), original);
    d.OnRedo();
    EXPECT_EQ(ReadAll(song), saved);

    // Save As from the kept fragmented version's document.
    d.OnUndo();
    ASSERT_EQ(ReadAll(song), original);
    // Undo brought the original bytes back; the flag is set by hand so that Save As meets a
    // document marked as modified.
    d.m_bModified = 1;
    const QString copy = at("copy.m4a");
    QueueFileDialogAnswer({copy});
    d.OnFileSaveAs();
    processEvents();
    EXPECT_TRUE(ShownBoxTexts().isEmpty()) << ShownBoxTexts().join("|").toStdString();
    EXPECT_TRUE(DecodesCleanly(copy));
    EXPECT_NEAR(ProbeField(copy, "duration").toDouble(), seconds, 1024.0 / 44100);
    EXPECT_EQ(MutagenItems(copy), items);
    EXPECT_EQ(ReadAll(song), original);
}

// The name becomes the test's suffix, so it may hold just letters, digits and underscores. The
// sentence follows the path in the message and therefore starts with a space.
struct RefusedCase {
    const char* name;
    QStringList encode; // ffmpeg's arguments between the inputs and the output
    bool twoInputs;
    const char* sentence;
};

class FragmentedRefused : public FragmentedMp4, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(FragmentedRefused, AtTheOpenAndLeftAsItWas)
{
    const RefusedCase& c = GetParam();
    const QString song = at("song.m4a");
    QStringList args{"-i", m_wav};
    // By default ffmpeg picks a single audio stream for the output; the two "-map" options make
    // both inputs tracks of their own.
    if (c.twoInputs)
        args << "-i" << m_wav << "-map" << "0" << "-map" << "1";
    ASSERT_TRUE(Ffmpeg(args + c.encode + QStringList{"-movflags", "frag_keyframe+empty_moov", song}));
    const QByteArray sha = Sha256Sum(song);
    // Hidden files are listed too, so a forgotten temporary or safety copy beside the song would
    // show.
    const QStringList before = QDir(music()).entryList(QDir::Files | QDir::Hidden);

    CPlenvov10Dlg& d = makeDialog();
    open(d, song);
    const QStringList texts = ShownBoxTexts();
    ASSERT_EQ(texts.size(), 1) << texts.join("|").toStdString();
    EXPECT_EQ(texts[0], "Sorry, but the file " + song + QString::fromUtf8(c.sentence));
    EXPECT_EQ(Sha256Sum(song), sha);
    EXPECT_EQ(QDir(music()).entryList(QDir::Files | QDir::Hidden), before);
    // No working copy stays attached to the dialog after the refusal.
    EXPECT_TRUE(d.g_pszWorkingPath.isNull());
}

// The second case uses AAC, which opens when it is alone, so its refusal comes from the extra
// track and not from the codec.
INSTANTIATE_TEST_SUITE_P(
    Files, FragmentedRefused,
    ::testing::Values(
        RefusedCase{"Alac", {"-c:a", "alac"}, false,
                    " is a fragmented MP4 file, whose ALAC sound the program cannot rewrite; it was left as it was."},
        RefusedCase{"SecondTrack", {"-c:a", "aac"}, true,
                    " holds more than one track, and the program writes back only one; it was left as it was."}),
    [](const auto& info) { return std::string(info.param.name); });
