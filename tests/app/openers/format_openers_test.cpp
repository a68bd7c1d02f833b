// The openers of MP3, Ogg Vorbis, FLAC, raw AAC, AAC in MP4 and ALAC files, run
// on the real main dialog as the Open command runs them: fixtures made by outside
// encoders, the working copy judged against an outside decoder, the information
// lines and members checked, and damaged files giving their messages without a
// working copy that could pass for the whole sound.
#include "app/editing/format_openers.h"
#include "app/engine/wav_open_dialog.h"
#include "app/main_dialog.h"
#include "codecs/decoders/open_decode.h"
#include "support/tools.h"
#include "app/shell_fixture.h"
#include "platform/system/file_io.h"
#include "ui/message_box.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace plenvo;
using namespace plenvo::codecs;
using namespace plenvo::test;

namespace {

// Runs ffmpeg with the caller's input, options and output after the common switches. The -y makes
// it overwrite an existing output, where it would otherwise stop to ask.
bool Ffmpeg(const QStringList& args)
{
    return RunTool("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args).ok();
}

// A 2-second two-tone WAV (or one tone for mono) made by sox.
bool MakeWav(const QString& path, int channels, int bits = 16, int rate = 44100)
{
    // The -n gives sox no input file, so the sound comes from the synth effect alone: two seconds,
    // with one sine for each channel.
    QStringList args{"-n", "-r", QString::number(rate), "-c", QString::number(channels),
                     "-b", QString::number(bits), path, "synth", "2", "sine", "440"};
    if (channels > 1)
        args << "sine" << "660";
    // Gives each channel past the second its own tone: c = 2 gives 880 Hz, c = 3 gives 1100 Hz, up
    // to 1540 Hz for the sixth. With different tones, swapped or doubled channels change the PCM.
    for (int c = 2; c < channels; ++c)
        args << "sine" << QString::number(220 * (c + 2));
    // Keeps the peaks about 3 dB under full scale, which leaves a lossy codec room to overshoot
    // before it clips.
    args << "gain" << "-3";
    return RunTool("sox", args).ok();
}

// Hashes the file's contents only, so two equal results around an open show that the user's file
// kept its bytes, whatever its times say.
QByteArray Sha(const QString& path)
{
    return QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256);
}

// Both readers take a byte offset and check no bounds, so the caller must first know that the
// array reaches past it; FormatOpen asserts 44 bytes before it reads the header.
quint32 Le32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 Le16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }

// Interleaved 16-bit samples compared as signals: the difference's power
// against the reference's, in dB.
double SnrDb(const QByteArray& ours, const QByteArray& ref)
{
    // Counts the whole 16-bit samples both arrays have. A difference in length is not seen here,
    // so the caller has to compare sizes itself.
    const qsizetype n = std::min(ours.size(), ref.size()) / 2;
    double sig = 0, err = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double a = qFromLittleEndian<qint16>(ref.constData() + 2 * i);
        const double b = qFromLittleEndian<qint16>(ours.constData() + 2 * i);
        sig += a * a;
        err += (a - b) * (a - b);
    }
    // Equal signals would divide by zero, so they get a fixed 200 dB; so do two arrays with no
    // samples in common. Otherwise an error with a thousandth of the reference's power gives 30
    // dB.
    return err == 0 ? 200.0 : 10.0 * std::log10(sig / err);
}

// Chooses how FormatOpen checks the working copy. SameBytes ends the test before the WAV header is
// looked at; the other two need the header to be right and then compare the samples with the row's
// reference decode.
enum class Judge {
    SameBytes, // MP3: the working copy is the file itself
    Exact,     // the outside decoder's PCM, sample for sample
    Close,     // another decoder of a lossy codec: same length, same signal
};

// One row of the format table: how to make the fixture, which opener to run on it, and what the
// dialog must hold afterwards. The label texts are compared exactly, so their runs of spaces
// count.
struct OpenCase {
    const char* name;
    int fileType;
    const char* ext;
    int channels;
    int bits;
    // Encodes wav into the fixture.
    std::function<bool(const QString& wav, const QString& out)> encode;
    // The outside decode of the fixture to raw PCM (empty for SameBytes).
    std::function<QByteArray(const QString& in, const QString& scratch)> reference;
    Judge judge;
    // A pointer to member, so one test body can run any of the openers through OpenerTest::Open.
    int (CPlenvov10Dlg::*open)();
    const char* formatLine; // label 162 (MP3: the sample-rate line)
    const char* channelsLine;
    // Differs from fileType for ALAC: those files go in as FILE_TYPE_AAC, and the opener changes
    // the dialog's type once it has seen the codec.
    int fileTypeAfter;
};

// Decodes to headerless PCM through a scratch file. The format must match the case's depth, s16le
// for 16 bits and s24le for 24, or the byte comparison fails. A failed run gives an empty array,
// which FormatOpen asserts against.
QByteArray FfmpegRaw(const QString& in, const QString& scratch, const char* format)
{
    if (!Ffmpeg({"-i", in, "-f", format, scratch}))
        return {};
    return ReadAll(scratch);
}

// The names serve twice: they become the test names, so they must be unique and made of letters,
// digits or underscores, and ACutOggOrAdtsHasErrors looks up "Ogg" and "RawAac" by them.
const OpenCase kCases[] = {
    {"Mp3Cbr", FILE_TYPE_MP3, "mp3", 2, 16,
     [](const QString& w, const QString& o) {
         // The -t leaves out the encoder's information frame, so the opener has only the plain
         // constant-rate frames to go by.
         return RunTool("lame", {"--quiet", "-t", "-b", "128", "-m", "j", w, o}).ok();
     },
     {}, Judge::SameBytes, &CPlenvov10Dlg::OpenMp3File, "  Sample Rate       44100 Hz",
     "  Mode                  Joint Stereo", FILE_TYPE_MP3},
    {"Ogg", FILE_TYPE_OGG, "ogg", 2, 16,
     [](const QString& w, const QString& o) {
         return RunTool("oggenc", {"-Q", "-b", "128", "-o", o, w}).ok();
     },
     [](const QString& in, const QString& s) {
         // The -R makes oggdec write bare samples with no WAV header, which can then be compared
         // directly with the copy after its 44 header bytes.
         return RunTool("oggdec", {"-Q", "-R", "-o", s, in}).ok() ? ReadAll(s) : QByteArray();
     },
     Judge::Exact, &CPlenvov10Dlg::OpenOggFile, "  Audio Format      Ogg Vorbis",
     "  Channels            2", FILE_TYPE_OGG},
    {"OggMono", FILE_TYPE_OGG, "ogg", 1, 16,
     [](const QString& w, const QString& o) {
         return RunTool("oggenc", {"-Q", "-q", "3", "-o", o, w}).ok();
     },
     [](const QString& in, const QString& s) {
         return RunTool("oggdec", {"-Q", "-R", "-o", s, in}).ok() ? ReadAll(s) : QByteArray();
     },
     Judge::Exact, &CPlenvov10Dlg::OpenOggFile, "  Audio Format      Ogg Vorbis",
     "  Channels            1", FILE_TYPE_OGG},
    {"Flac16", FILE_TYPE_FLAC, "flac", 2, 16,
     [](const QString& w, const QString& o) {
         return RunTool("flac", {"-s", "-f", "-o", o, w}).ok();
     },
     [](const QString& in, const QString& s) { return FfmpegRaw(in, s, "s16le"); }, Judge::Exact,
     &CPlenvov10Dlg::OpenFlacFile, "  Audio Format      FLAC", "  Channels             2",
     FILE_TYPE_FLAC},
    {"Flac24Mono", FILE_TYPE_FLAC, "flac", 1, 24,
     [](const QString& w, const QString& o) {
         return RunTool("flac", {"-s", "-f", "-o", o, w}).ok();
     },
     [](const QString& in, const QString& s) { return FfmpegRaw(in, s, "s24le"); }, Judge::Exact,
     &CPlenvov10Dlg::OpenFlacFile, "  Audio Format      FLAC", "  Channels             1",
     FILE_TYPE_FLAC},
    {"RawAac", FILE_TYPE_AAC, "aac", 2, 16,
     [](const QString& w, const QString& o) {
         // ADTS is a bare run of frames with no container, so no edit list says how much encoder
         // delay to trim. The reference decoder keeps the same samples, which allows an exact
         // comparison.
         return Ffmpeg({"-i", w, "-c:a", "aac", "-b:a", "128k", "-f", "adts", o});
     },
     [](const QString& in, const QString& s) {
         // For faad, -b 1 selects 16-bit samples and -f 2 raw PCM without a header.
         return RunTool("faad", {"-q", "-b", "1", "-f", "2", "-o", s, in}).ok() ? ReadAll(s)
                                                                              : QByteArray();
     },
     Judge::Exact, &CPlenvov10Dlg::OpenAacFile, "  Audio Format      MPEG-4 AAC LC",
     "  Channels            2", FILE_TYPE_AAC},
    {"AacInMp4", FILE_TYPE_AAC, "m4a", 2, 16,
     [](const QString& w, const QString& o) {
         return Ffmpeg({"-i", w, "-c:a", "aac", "-b:a", "128k", o});
     },
     [](const QString& in, const QString& s) { return FfmpegRaw(in, s, "s16le"); }, Judge::Close,
     &CPlenvov10Dlg::OpenAacFile, "  Audio Format      MPEG-4 AAC LC", "  Channels            2",
     FILE_TYPE_AAC},
    {"Alac", FILE_TYPE_AAC, "m4a", 2, 16,
     [](const QString& w, const QString& o) { return Ffmpeg({"-i", w, "-c:a", "alac", o}); },
     [](const QString& in, const QString& s) { return FfmpegRaw(in, s, "s16le"); }, Judge::Exact,
     &CPlenvov10Dlg::OpenAacFile, "  Audio Format      MPEG-4 ALAC", "  Channels            2",
     FILE_TYPE_ALAC},
    {"Alac24Mono", FILE_TYPE_AAC, "m4a", 1, 24,
     [](const QString& w, const QString& o) {
         // ffmpeg's ALAC encoder takes 24-bit sound as s32p; s16p would give a 16-bit file and
         // miss the depth this row expects.
         return Ffmpeg({"-i", w, "-c:a", "alac", "-sample_fmt", "s32p", o});
     },
     [](const QString& in, const QString& s) { return FfmpegRaw(in, s, "s24le"); }, Judge::Exact,
     &CPlenvov10Dlg::OpenAacFile, "  Audio Format      MPEG-4 ALAC", "  Channels            1",
     FILE_TYPE_ALAC},
};

// Shared steps for the opener tests. A test calls Open, then WaitForWorker, and only then reads
// labels, boxes or the working copy, because an opener can return while its worker is still
// decoding.
class OpenerTest : public ShellTest {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Prepares the dialog as the Open command does and runs the opener.
    int Open(CPlenvov10Dlg& d, const QString& file, int fileType, int (CPlenvov10Dlg::*open)())
    {
        // Sets the source and working paths in both the dialog's own members and the g_ ones,
        // since an opener may read either. m_bOpenFailed is cleared so that an earlier refusal
        // does not carry over, but g_bCopyFailed is not: a test that reuses a dialog after a
        // failure must clear it itself.
        d.m_strOpenPath = file;
        d.m_strFileName = working();
        d.g_pszSourcePath = file;
        d.g_pszWorkingPath = working();
        d.m_nFileType = fileType;
        d.m_bMp3File = fileType == FILE_TYPE_MP3;
        d.m_nSourceDriveType = 3;
        d.m_bOpenFailed = 0;
        // The tests take 1 as an open that went ahead and 0 as one that was refused. A 1 does not
        // yet mean that the sound was decoded well; g_bCopyFailed tells that once the worker has
        // ended.
        return (d.*open)();
    }

    // Waits for the open's worker as Test does: on the busy flag, pumping, bounded.
    static void WaitForWorker(CPlenvov10Dlg& d)
    {
        // Either worker may be absent, depending on the opener and on whether it refused the file
        // at once, so each is waited for only if it exists.
        if (d.m_pOpenerDecodeJob)
            EXPECT_TRUE(d.m_pOpenerDecodeJob->Worker().WaitPumping(120));
        if (d.m_pWavCopyWorker)
            EXPECT_TRUE(d.m_pWavCopyWorker->thread.WaitPumping(120));
        EXPECT_EQ(d.g_bWorkerBusy.load(), 0);
        // Lets events that are still queued be handled before the caller looks at labels and
        // message boxes.
        processEvents();
    }

    // One working path for all opens of a test, so a second open has to replace the first one's
    // copy.
    QString working() const { return path("music.tmp"); }

    static QString Label(const CPlenvov10Dlg& d, int id)
    {
        // A label that does not exist gives an empty string, so the comparison fails with a
        // message instead of crashing the test.
        return d.GetLabel(id) ? d.GetLabel(id)->text() : QString();
    }

    // No working copy, and nothing half-written beside it.
    void ExpectNoWorkingCopy()
    {
        EXPECT_FALSE(QFile::exists(working()));
        EXPECT_FALSE(QFile::exists(working() + ".part"));
    }
};

// Joins the dialog helpers of OpenerTest with a table row as the parameter, so each row of kCases
// runs as a test of its own.
class FormatOpen : public OpenerTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(FormatOpen, OpensIntoACompleteWorkingCopyThatMatchesAnOutsideDecode)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "lame", "oggenc", "oggdec", "flac", "faad");
    const OpenCase& c = GetParam();
    const QString wav = path("music.wav");
    const QString file = path(QStringLiteral("music.") + c.ext);
    ASSERT_TRUE(MakeWav(wav, c.channels, c.bits));
    ASSERT_TRUE(c.encode(wav, file)) << "the outside encoder failed";
    // Taken before the dialog sees the file and compared again after the worker has ended, so a
    // write at any moment of the open is noticed.
    const QByteArray before = Sha(file);

    CPlenvov10Dlg& d = makeDialog();
    ASSERT_EQ(Open(d, file, c.fileType, c.open), 1);
    WaitForWorker(d);
    EXPECT_EQ(d.g_bCopyFailed.load(), 0);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty())
        << ShownMessageBoxes().value(0).text.toStdString();
    EXPECT_EQ(Sha(file), before) << "the user's file was changed";
    EXPECT_EQ(d.m_nFileType, c.fileTypeAfter);
    EXPECT_EQ(d.m_nChannels, c.channels);
    EXPECT_EQ(d.m_nSourceSampleRate, 44100);
    // The 60 ms allow for a lossy encoder's delay and padding: an MP3 frame of 1152 samples lasts
    // about 26 ms at 44100 Hz, so two extra frames still fit.
    EXPECT_NEAR(d.m_nDurationMs, 2000, 60);
    EXPECT_EQ(Label(d, IDC_LABEL_AUDIO_FORMAT), c.formatLine);
    EXPECT_EQ(Label(d, IDC_LABEL_CHANNELS), c.channelsLine);

    const QByteArray copy = ReadAll(working());
    if (c.judge == Judge::SameBytes) {
        EXPECT_TRUE(copy == ReadAll(file));
        return;
    }
    // A complete canonical WAV whose sizes are the bytes it holds.
    ASSERT_GE(copy.size(), 44);
    EXPECT_EQ(copy.left(4), "RIFF");
    // The RIFF size leaves out its own 8 bytes and the data size the whole 44-byte header. Two
    // seconds of 16-bit stereo are 352800 data bytes in a file of 352844, so the RIFF size must be
    // 352836. Sizes left at zero or at an estimate fail here.
    EXPECT_EQ(Le32(copy, 4), quint32(copy.size() - 8));
    EXPECT_EQ(Le32(copy, 40), quint32(copy.size() - 44));
    EXPECT_EQ(Le16(copy, 22), c.channels);
    EXPECT_EQ(Le32(copy, 24), 44100u);
    EXPECT_EQ(Le16(copy, 34), c.bits);
    EXPECT_EQ(d.m_nBitsPerSample, c.bits);
    EXPECT_FALSE(QFile::exists(working() + ".part"));

    const QByteArray ref = c.reference(file, path("reference.raw"));
    ASSERT_FALSE(ref.isEmpty()) << "the outside decoder failed";
    const QByteArray pcm = copy.mid(44);
    if (c.judge == Judge::Exact) {
        // The sizes are compared on their own so that a wrong length is reported in numbers; the
        // contents are compared as a plain true or false, which keeps the PCM out of the failure
        // text.
        EXPECT_EQ(pcm.size(), ref.size());
        EXPECT_TRUE(pcm == ref) << "the decoded sound differs from the outside decoder's";
    } else {
        // Another AAC decoder: the same signal; the edit list's delay and
        // padding trimmed, so the sound is as long as what was encoded.
        EXPECT_EQ(pcm.size(), ReadAll(wav).size() - 44);
        // Compares sample by sample from the start with no search for an offset, so a copy that
        // kept the encoder's delay would fail even if it sounded the same.
        EXPECT_GT(SnrDb(pcm, ref), 30.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatOpen, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An Ogg file cut short lacks the page that ends its stream, a raw AAC stream
// cut short its last frame's bytes: each has errors, said once.
TEST_F(OpenerTest, ACutOggOrAdtsHasErrors)
{
    PLENVO_REQUIRE_TOOLS("sox", "oggenc", "ffmpeg");
    for (const std::string name : {"Ogg", "RawAac"}) {
        SCOPED_TRACE(name);
        // The result is used without a check against the end of the table, so both names in the
        // loop must exist in kCases.
        const OpenCase& c = *std::find_if(std::begin(kCases), std::end(kCases),
                                          [&](const OpenCase& k) { return k.name == name; });
        const QString wav = path("music.wav");
        const QString whole = path(QStringLiteral("whole.") + c.ext);
        const QString file = path(QStringLiteral("music.") + c.ext);
        ASSERT_TRUE(RunTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "10",
                                    "sine", "440", "sine", "660", "gain", "-3"})
                        .ok());
        ASSERT_TRUE(c.encode(wav, whole));
        const QByteArray bytes = ReadAll(whole);
        // Keeps the first three quarters, so the headers and many good frames come before the cut
        // and the fault lies only at the end.
        WriteAll(file, bytes.left(bytes.size() * 3 / 4));

        ClearShownMessageBoxes();
        CPlenvov10Dlg& d = makeDialog();
        // The opener's result is not checked: the fault may show up only on the worker, and what
        // counts is the single box found after the wait.
        Open(d, file, c.fileType, c.open);
        WaitForWorker(d);
        ASSERT_EQ(ShownMessageBoxes().size(), 1);
        EXPECT_EQ(ShownMessageBoxes()[0].text.trimmed().toStdString(),
                  ("Sorry, but the file " + file
                   + (name == "Ogg" ? " has errors." : " has errors: it is shorter than its header says."))
                      .toStdString());
        d.OnFileClose();
    }
}

// Opens four MP3 files one after another in the same dialog, so each open must also replace the
// lines its predecessor left, such as VBR turning into CBR.
TEST_F(OpenerTest, Mp3LinesAndFrameGainPanel)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    ASSERT_TRUE(MakeWav(path("m.wav"), 1));
    ASSERT_TRUE(RunTool("lame", {"--quiet", "-V", "2", path("m.wav"), path("v.mp3")}).ok());
    ASSERT_TRUE(RunTool("lame", {"--quiet", "-t", "-b", "64", "-m", "m", path("m.wav"), path("c.mp3")}).ok());

    CPlenvov10Dlg& d = makeDialog();
    ASSERT_EQ(Open(d, path("v.mp3"), FILE_TYPE_MP3, &CPlenvov10Dlg::OpenMp3File), 1);
    WaitForWorker(d);
    EXPECT_EQ(Label(d, IDC_LABEL_FREQUENCY), "  Coding Method   VBR");
    EXPECT_EQ(Label(d, IDC_LABEL_CHANNELS), "  Mode                  Mono");
    EXPECT_EQ(d.m_nSourceChannels, 1);

    ASSERT_EQ(Open(d, path("c.mp3"), FILE_TYPE_MP3, &CPlenvov10Dlg::OpenMp3File), 1);
    WaitForWorker(d);
    EXPECT_EQ(Label(d, IDC_LABEL_FREQUENCY), "  Coding Method   CBR");
    EXPECT_EQ(Label(d, IDC_LABEL_BITS), "  Bit Rate              64 kbps");
    // For a constant rate the member holds bit/s, 64000 for the 64 kbps on the label. For the
    // headerless file of mixed rates further down it holds kbit/s, so code that uses it must know
    // which kind of file was opened.
    EXPECT_EQ(d.m_nBitrate, 64000);
    EXPECT_EQ(d.m_nTestLevelMode, 1);
    EXPECT_EQ(Label(d, IDC_LABEL_LEFT_SCALE_MIN), "-15.2");
    EXPECT_EQ(Label(d, IDC_LABEL_LEFT_SCALE_MAX), "+15.2");
    // Only the caption and its padding are compared, because the rest of the line depends on the
    // size of the encoded file.
    EXPECT_EQ(Label(d, IDC_LABEL_SIZE).left(26), "  Size                    ");
    EXPECT_TRUE(ReadAll(working()) == ReadAll(path("c.mp3")));

    // Constant rate with the encoder's "Info" header: its frame count gives the
    // duration, and the method is still CBR.
    ASSERT_TRUE(RunTool("lame", {"--quiet", "-b", "64", "-m", "m", path("m.wav"), path("i.mp3")}).ok());
    // Makes sure the fixture really has the header; without it this open would only repeat the
    // headerless constant-rate case above.
    ASSERT_TRUE(ReadAll(path("i.mp3")).contains("Info"));
    ASSERT_EQ(Open(d, path("i.mp3"), FILE_TYPE_MP3, &CPlenvov10Dlg::OpenMp3File), 1);
    WaitForWorker(d);
    EXPECT_EQ(Label(d, IDC_LABEL_FREQUENCY), "  Coding Method   CBR");
    EXPECT_EQ(Label(d, IDC_LABEL_BITS), "  Bit Rate              64 kbps");
    EXPECT_NEAR(d.m_nDurationMs, 2000, 60);

    // No VBR header and frames of several rates: every frame is walked and the
    // line shows the average in kbit/s.
    ASSERT_TRUE(RunTool("lame", {"--quiet", "-t", "--abr", "96", path("m.wav"), path("a.mp3")}).ok());
    ASSERT_EQ(Open(d, path("a.mp3"), FILE_TYPE_MP3, &CPlenvov10Dlg::OpenMp3File), 1);
    WaitForWorker(d);
    EXPECT_EQ(Label(d, IDC_LABEL_FREQUENCY), "  Coding Method   VBR");
    // 32 and 320 kbit/s are the lowest and highest fixed rates of MPEG-1 Layer III, so a true
    // average of mixed frames lies strictly between them. A value in bit/s would fail the upper
    // bound.
    EXPECT_GT(d.m_nBitrate, 32);
    EXPECT_LT(d.m_nBitrate, 320);
    EXPECT_EQ(Label(d, IDC_LABEL_BITS),
              "  Bit Rate              " + QString::number(d.m_nBitrate) + " kbps");
    EXPECT_NEAR(d.m_nDurationMs, 2000, 60);
    // No box is cleared between the four opens, so this one check covers them all.
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
}

// A WAV whose data are MPEG Layer-3 frames is opened as the MP3 it holds.
TEST_F(OpenerTest, Mp3InWavIsHandedToTheMp3Opener)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    ASSERT_TRUE(MakeWav(path("s.wav"), 2));
    ASSERT_TRUE(Ffmpeg({"-i", path("s.wav"), "-c:a", "libmp3lame", "-b:a", "128k", "-f", "wav",
                        path("mp3.wav")}));
    CPlenvov10Dlg& d = makeDialog();
    // Open does not set this handle, so the file is opened for OpenWavFile beforehand; the other
    // openers in these tests run without it.
    d.g_hWorkingFile = OpenRead(path("mp3.wav"));
    ASSERT_EQ(Open(d, path("mp3.wav"), FILE_TYPE_WAV, &CPlenvov10Dlg::OpenWavFile), 1);
    WaitForWorker(d);
    EXPECT_EQ(d.m_nFileType, FILE_TYPE_MP3);
    EXPECT_EQ(Label(d, IDC_LABEL_BITS), "  Bit Rate              128 kbps");
    EXPECT_EQ(Label(d, IDC_LABEL_AUDIO_FORMAT), "  Sample Rate       44100 Hz");
    // The copy is the entire WAV file with its RIFF header, not just the MP3 frames taken out of
    // it.
    EXPECT_TRUE(ReadAll(working()) == ReadAll(path("mp3.wav")));
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
}

// Damaged and refused files: the Part's message, result 0 or a failed worker,
// and never a working copy.
TEST_F(OpenerTest, DamagedFilesGiveTheirMessagesAndNoWorkingCopy)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "ffmpeg", "oggenc");
    ASSERT_TRUE(MakeWav(path("s.wav"), 2));
    ASSERT_TRUE(RunTool("flac", {"-s", "-f", "-o", path("s.flac"), path("s.wav")}).ok());
    ASSERT_TRUE(Ffmpeg({"-i", path("s.wav"), "-c:a", "alac", path("s.m4a")}));
    ASSERT_TRUE(Ffmpeg({"-i", path("s.wav"), "-c:a", "aac", "-f", "adts", path("s.aac")}));
    // The six-channel files are whole and correctly encoded; they are in the list to be refused
    // for their channel count, not for damage.
    ASSERT_TRUE(MakeWav(path("six.wav"), 6));
    ASSERT_TRUE(RunTool("flac", {"-s", "-f", "-o", path("six.flac"), path("six.wav")}).ok());
    ASSERT_TRUE(Ffmpeg({"-i", path("six.wav"), "-c:a", "aac", path("six.m4a")}));

    const QByteArray flac = ReadAll(path("s.flac"));
    ASSERT_TRUE(WriteAll(path("cut.flac"), flac.left(flac.size() / 2)));
    // XOR with a constant other than zero changes each of the 64 bytes, while the length and the
    // headers at the front stay right. The fault can therefore be met only during the decode.
    QByteArray flipped = flac;
    for (int i = 0; i < 64; ++i)
        flipped[flac.size() / 2 + i] = char(flipped[flac.size() / 2 + i] ^ 0x5A);
    ASSERT_TRUE(WriteAll(path("bad.flac"), flipped));
    // STREAMINFO's 20-bit sample rate (from byte 18) set to 0.
    QByteArray zero = flac;
    zero[18] = 0;
    zero[19] = 0;
    // The rate takes bytes 18 and 19 and the upper half of byte 20; the lower half belongs to the
    // channel count and depth and must survive. For 44100 Hz, 16-bit stereo the bytes 0A C4 42
    // become 00 00 02.
    zero[20] = char(zero[20] & 0x0F);
    ASSERT_TRUE(WriteAll(path("zero rate.flac"), zero));
    ASSERT_TRUE(WriteAll(path("text.flac"), QByteArray(5000, 'x')));
    ASSERT_TRUE(WriteAll(path("text.mp3"), QByteArray(5000, 'x')));
    // ffmpeg by default writes an MP4 file's index after the sound, so cutting off the last third
    // removes the index and the opener can refuse the file at once.
    const QByteArray m4a = ReadAll(path("s.m4a"));
    ASSERT_TRUE(WriteAll(path("cut.m4a"), m4a.left(m4a.size() * 2 / 3)));
    ASSERT_TRUE(RunTool("oggenc", {"-Q", "-o", path("s.ogg"), path("s.wav")}).ok());
    // Each Ogg page carries a checksum, so altered bytes in the middle show up when their page is
    // read, after the opener has already accepted the headers.
    QByteArray ogg = ReadAll(path("s.ogg"));
    for (int i = 0; i < 300; ++i)
        ogg[ogg.size() / 2 + i] = char(ogg[ogg.size() / 2 + i] ^ 0x33);
    ASSERT_TRUE(WriteAll(path("bad.ogg"), ogg));
    // Zeros cannot contain the sync bits that begin an ADTS frame, so the decoder loses its place
    // in mid-stream while the file keeps its length.
    QByteArray aac = ReadAll(path("s.aac"));
    for (int i = 0; i < 400; ++i)
        aac[aac.size() / 2 + i] = char(0x00);
    ASSERT_TRUE(WriteAll(path("bad.aac"), aac));

    // A marker for the table only, outside the 0 and 1 that the tests expect from an opener, for
    // cases where either is right.
    constexpr int kOneOrEndedEarly = -1;
    struct Bad {
        const char* file;
        int type;
        int (CPlenvov10Dlg::*open)();
        int result;          // of the opener
        const char* message; // the start of the first box's text
    };
    // The comma matters in the expected texts: the two FLAC files that fail during the decode
    // start with "Sorry but", the refusals with "Sorry, but".
    const Bad cases[] = {
        // The decode fails part-way, on its thread: the opener returns 1 and the
        // fault comes at the decode's end, or 0 where the decode has already
        // ended when the opener looks. Either way the fault is shown.
        {"cut.flac", FILE_TYPE_FLAC, &CPlenvov10Dlg::OpenFlacFile, kOneOrEndedEarly, "Sorry but the file "},
        {"bad.flac", FILE_TYPE_FLAC, &CPlenvov10Dlg::OpenFlacFile, kOneOrEndedEarly, "Sorry but the file "},
        {"text.flac", FILE_TYPE_FLAC, &CPlenvov10Dlg::OpenFlacFile, 0,
         "Sorry, but the file "},
        {"six.flac", FILE_TYPE_FLAC, &CPlenvov10Dlg::OpenFlacFile, 0, "Sorry, but the file "},
        {"zero rate.flac", FILE_TYPE_FLAC, &CPlenvov10Dlg::OpenFlacFile, 0,
         "Sorry, but the file "},
        {"text.mp3", FILE_TYPE_MP3, &CPlenvov10Dlg::OpenMp3File, 0, "Sorry, but the file "},
        {"cut.m4a", FILE_TYPE_AAC, &CPlenvov10Dlg::OpenAacFile, 0, "Sorry, but the file "},
        {"bad.ogg", FILE_TYPE_OGG, &CPlenvov10Dlg::OpenOggFile, 1, "Sorry, but "},
        {"bad.aac", FILE_TYPE_AAC, &CPlenvov10Dlg::OpenAacFile, 1, "Sorry, but the file "},
        {"six.m4a", FILE_TYPE_AAC, &CPlenvov10Dlg::OpenAacFile, 0, "Sorry, but the file "},
    };
    CPlenvov10Dlg& d = makeDialog();
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.file);
        ClearShownMessageBoxes();
        QueueMessageBoxAnswer(IDNO); // "open another file?" is declined
        const QByteArray before = Sha(path(c.file));
        // Open leaves this flag alone, so without the reset a 1 from an earlier case would let the
        // check below pass for a decode that reported nothing.
        d.g_bCopyFailed.store(0);
        const int result = Open(d, path(c.file), c.type, c.open);
        if (c.result == kOneOrEndedEarly)
            EXPECT_TRUE(result == 1 || result == 0) << result;
        else
            EXPECT_EQ(result, c.result);
        WaitForWorker(d);
        // Not every case asks a question, and an answer left in the queue would be given to a box
        // of the next case.
        ClearMessageBoxAnswers();
        ASSERT_FALSE(ShownMessageBoxes().isEmpty());
        EXPECT_TRUE(ShownMessageBoxes()[0].text.startsWith(c.message))
            << ShownMessageBoxes()[0].text.toStdString();
        // When the opener has returned 1, this flag is what tells later steps that the copy did
        // not succeed.
        if (result == 1)
            EXPECT_EQ(d.g_bCopyFailed.load(), 1) << "Test would go on with no working copy";
        else if (c.open != &CPlenvov10Dlg::OpenAacFile)
            EXPECT_EQ(d.g_bWorkerBusy.load(), 0);
        // These two cases check the state after the offer of another file is answered with No; the
        // path must be null so that nothing later takes it for a usable copy.
        if (QString(c.file) == "six.flac" || QString(c.file) == "zero rate.flac") {
            // Declined: the file is marked failed and the window left usable.
            EXPECT_EQ(d.m_bOpenFailed, 1);
            EXPECT_EQ(d.m_bLoadingFile, 0);
            EXPECT_TRUE(d.g_pszWorkingPath.isNull());
        }
        ExpectNoWorkingCopy();
        EXPECT_EQ(Sha(path(c.file)), before);
        // The dialog is used again, and WaitForWorker goes by these pointers: a finished job left
        // here would be waited for in the next case even if that opener starts none.
        d.m_pOpenerDecodeJob.reset();
        d.m_pWavCopyWorker.reset();
    }
}

TEST_F(OpenerTest, AWorkingPathThatIsTheSourceIsRefusedAndTheSourceKept)
{
    PLENVO_REQUIRE_TOOLS("sox", "oggenc");
    ASSERT_TRUE(MakeWav(path("s.wav"), 2));
    ASSERT_TRUE(RunTool("oggenc", {"-Q", "-o", path("s.ogg"), path("s.wav")}).ok());
    const QByteArray before = Sha(path("s.ogg"));
    CPlenvov10Dlg& d = makeDialog();
    // Sets the members directly because Open would put the separate working path in. All three
    // name the same file, so creating the copy would destroy the source before it could be read.
    d.m_strOpenPath = d.g_pszSourcePath = d.g_pszWorkingPath = path("s.ogg");
    d.m_nFileType = FILE_TYPE_OGG;
    EXPECT_EQ(d.OpenOggFile(), 0);
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    // Only the end is compared, since the text before it is not fixed by this test.
    EXPECT_TRUE(ShownMessageBoxes()[0].text.endsWith(" cannot be created."));
    EXPECT_EQ(d.g_bWorkerBusy.load(), 0);
    EXPECT_EQ(Sha(path("s.ogg")), before);
}

// A worker that is given up (a new open, the exit) stops and leaves nothing.
TEST_F(OpenerTest, AGivenUpDecodeLeavesNoWorkingCopy)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "oggenc", "ffmpeg");
    ASSERT_TRUE(MakeWav(path("s.wav"), 2));
    ASSERT_TRUE(RunTool("flac", {"-s", "-f", "-o", path("s.flac"), path("s.wav")}).ok());
    ASSERT_TRUE(RunTool("oggenc", {"-Q", "-o", path("s.ogg"), path("s.wav")}).ok());
    ASSERT_TRUE(Ffmpeg({"-i", path("s.wav"), "-c:a", "alac", path("s.m4a")}));
    ASSERT_TRUE(Ffmpeg({"-i", path("s.wav"), "-c:a", "aac", path("a.m4a")}));
    ASSERT_TRUE(Ffmpeg({"-i", path("s.wav"), "-c:a", "aac", "-f", "adts", path("a.aac")}));
    const struct {
        OpenDecodeKind kind;
        const char* file;
    } cases[] = {{OpenDecodeKind::Flac, "s.flac"},  {OpenDecodeKind::Ogg, "s.ogg"},
                 {OpenDecodeKind::Alac, "s.m4a"},   {OpenDecodeKind::Mp4Aac, "a.m4a"},
                 {OpenDecodeKind::RawAac, "a.aac"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Set before the decode starts, so each kind must look at the flag early enough to stop
        // instead of finishing such a short file. The request keeps only a pointer, so the flag
        // must outlive the call.
        std::atomic<bool> cancel{true};
        OpenDecodeRequest req;
        req.kind = c.kind;
        req.sourcePath = path(c.file);
        req.workingPath = working();
        req.cancel = &cancel;
        // The decode is called directly, without a dialog, so the outcome can be told apart:
        // giving up must be Stopped, not a decoding failure.
        EXPECT_EQ(DecodeIntoWorkingCopy(req).outcome, CodecOutcome::Stopped);
        ExpectNoWorkingCopy();
    }
    // Given up once the FLAC stream is known, as the open's wait sees it.
    std::atomic<bool> cancel{false};
    OpenDecodeRequest req;
    req.kind = OpenDecodeKind::Flac;
    req.sourcePath = path("s.flac");
    req.workingPath = working();
    req.cancel = &cancel;
    // Raises the flag from inside the running decode, after the header has been read. This reaches
    // a later point than the loop above, where the flag was up from the start.
    req.onFlacStreamInfo = [&cancel](const FlacStreamInfo&) { cancel.store(true); };
    EXPECT_EQ(DecodeIntoWorkingCopy(req).outcome, CodecOutcome::Stopped);
    ExpectNoWorkingCopy();
}

} // namespace

namespace {

// Every decoded format gets the level panel of its channels and depth.
TEST_F(OpenerTest, DecodedFormatsLayOutTheLevelPanelForTheirStream)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "oggenc");
    ASSERT_TRUE(MakeWav(path("m.wav"), 1, 24));
    ASSERT_TRUE(RunTool("flac", {"-s", "-f", "-o", path("m.flac"), path("m.wav")}).ok());
    ASSERT_TRUE(MakeWav(path("s.wav"), 2));
    ASSERT_TRUE(RunTool("oggenc", {"-Q", "-o", path("s.ogg"), path("s.wav")}).ok());

    CPlenvov10Dlg& d = makeDialog();
    // Set before the open because the opener lays out the level panel; changing it afterwards
    // would leave the labels checked below as they were.
    d.m_bShowDb = 1; // the position layout around the present level
    ASSERT_EQ(Open(d, path("m.flac"), FILE_TYPE_FLAC, &CPlenvov10Dlg::OpenFlacFile), 1);
    WaitForWorker(d);
    EXPECT_EQ(Label(d, IDC_LABEL_SCALE_CAPTION), "100% = 137 dB");
    EXPECT_EQ(Label(d, IDC_LABEL_LEFT_SCALE_MIN), "-15");
    EXPECT_EQ(Label(d, IDC_LABEL_LEFT_SCALE_MAX), "+15");
    EXPECT_EQ(Label(d, IDC_LABEL_LEFT_CHANNEL), "Mono Channel");
    EXPECT_EQ(Label(d, IDC_LABEL_BITS), "  Bits on Readout  24");
    EXPECT_EQ(Label(d, IDC_LABEL_RECOMMENDED), "Recommended Maximum Level without Clipping");

    d.m_bShowDb = 0; // percent and peak level: the target peak 0..100 %
    d.m_nTestLevelMode = 0;
    // The same dialog goes from a 24-bit mono file to a 16-bit stereo one, so captions such as
    // "Mono Channel" have to be replaced and the right channel's scale filled in.
    ASSERT_EQ(Open(d, path("s.ogg"), FILE_TYPE_OGG, &CPlenvov10Dlg::OpenOggFile), 1);
    WaitForWorker(d);
    EXPECT_EQ(Label(d, IDC_LABEL_RIGHT_SCALE_MAX), "100");
    EXPECT_EQ(Label(d, IDC_LABEL_LEFT_CHANNEL), "Left Channel");
    EXPECT_EQ(Label(d, IDC_LABEL_RECOMMENDED), "Recommended  Level 100%");
    EXPECT_EQ(Label(d, IDC_LABEL_BITS), "  Bit Rate               " + QString::number(d.m_nBitrate)
                                             + " kbps");
    // The line above is built from the same member and would match even at 0 kbps, so the rate
    // needs this check of its own.
    EXPECT_GT(d.m_nBitrate, 0);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
}

} // namespace
