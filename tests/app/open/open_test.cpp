// Opening a file in the real main dialog, driven through the Open command with
// scripted file dialogs and message boxes: the working copy judged against sox,
// the window afterwards, bad inputs, the unsaved-changes question, LoadFile (the
// command line, the file list), the ends of an operation and the ".old" copy.
#include "app/shell_fixture.h"

#include "codecs/common/acm_fixtures.h"
#include "codecs/common/ape_codec_test_support.h"
#include "codecs/decoders/ape_decode_job.h"
#include "app/engine/wav_open_dialog.h"
#include "app/open/copy_workers.h"
#include "base/file_error_text.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/win_error.h"
#include "platform/system/file_ops.h"
#include "support/destination_faults.h"
#include "support/tools.h"
#include "support/vbr_header_files.h"
#include "platform/events/pump.h"
#include "ui/file_dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QProcess>
#include <QTimer>

#include <cerrno>
#include <sys/mount.h>
#include <unistd.h>

using namespace plenvo;
using namespace plenvo::test;

namespace {

// 16-bit little-endian samples of a file as sox reads it.
std::optional<QByteArray> SoxRaw(const QString& path, const QString& type = QString())
{
    // -V1 holds sox to its failure messages, so warnings about odd headers do not clutter the test
    // log.
    QStringList args{"-V1"};
    // A working copy ends in ".tmp", which tells sox nothing about its format, so callers name the
    // type "wav" for it. For the user's own files the type stays empty and sox picks the reader
    // itself.
    if (!type.isEmpty())
        args << "-t" << type;
    // No dither: the same samples give the same bytes on every run.
    args << path << "-D" << "-t" << "raw" << "-e" << "signed-integer" << "-b" << "16" << "-L" << "-";
    // The bare dash sends headerless samples to standard output, so two files with different
    // headers but the same sound compare equal. Deeper samples are reduced to 16 bits here, so a
    // difference in the lowest bits of a 24-bit or 32-bit file would not show in this comparison.
    return RunToolOutput("sox", args);
}

// Lists a folder for before-and-after comparisons. Hidden files count, so a leftover with a dot
// name is noticed too, and the fixed name order lets two lists be compared directly. Subfolders
// are not listed, and "profile.ini" is dropped so that its appearance does not count as a change.
QStringList FolderEntries(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeAll("profile.ini");
    return names;
}

// Base of the tests here. The scripted answers live outside the fixture and the dialog: a test
// queues them first, then triggers the command, and afterwards reads what was shown. Sound files
// go into the "music" subfolder, while reference files that must not appear in the program's file
// list or in folder comparisons go directly into m_dir.
class OpenTest : public ShellTest {
protected:
    // Both answer queues are emptied before the test as well as after it, because an answer left
    // over from elsewhere would be given to this test's first dialog or box. The folder comes
    // last, and at() names paths inside it.
    void SetUp() override
    {
        ShellTest::SetUp();
        PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
        ClearFileDialogAnswers();
        ClearMessageBoxAnswers();
        ASSERT_TRUE(QDir().mkpath(music()));
    }
    // Undoes SetUp in reverse: the queues are emptied while the base fixture is still up, then the
    // base is torn down.
    void TearDown() override
    {
        ClearFileDialogAnswers();
        ClearMessageBoxAnswers();
        ShellTest::TearDown();
    }

    QString music() const { return m_dir.filePath("music"); }
    QString at(const QString& name) const { return music() + "/" + name; }

    // Makes a sox WAV; the extra arguments come before the output name.
    QString soxWav(const QString& name, const QStringList& format, double seconds = 0.4)
    {
        // With "-n" sox reads no input and the synth effect makes the sound. Each channel gets its
        // own tone, 440 Hz left and 660 Hz right, so swapped channels would change the samples.
        // The default 0.4 s at 44100 Hz in 16-bit stereo gives 17640 frames of 4 bytes, 70560
        // bytes of sound.
        QStringList args{"-q", "-n"};
        args << format << at(name) << "synth" << QString::number(seconds) << "sine" << "440"
             << "sine" << "660" << "vol" << "0.5";
        // An ASSERT cannot be used in a function that returns a value, so a failure is recorded
        // and the path is returned all the same; the calling test then runs on without its file.
        EXPECT_TRUE(RunTool("sox", args).ok()) << "sox could not make " << name.toStdString();
        return at(name);
    }

    // The Open command with the file dialog answering `path`, then the wait for
    // the worker it started (with events delivered, as the window would).
    void openViaDialog(CPlenvov10Dlg& dlg, const QString& path)
    {
        // The answer has to be queued before OnFileOpen, which asks for the file during the call.
        // If the command ends before it reaches the file dialog, as when the unsaved-changes
        // question is cancelled, the answer stays queued and the next open will receive it.
        QueueFileDialogAnswer({path});
        dlg.OnFileOpen();
        waitForWorker(dlg);
    }

    // Polls the busy flag at most 1200 times with waits of 50 ms, about 60 seconds in all. When no
    // worker was started the flag is already 0 and the loop falls through, so this may also be
    // called after an open that was refused at once.
    static void waitForWorker(CPlenvov10Dlg& dlg)
    {
        // Blocks for events between looks; the cap only ends a hung worker's test.
        for (int i = 0; i < 1200 && dlg.g_bWorkerBusy.load() != 0; ++i)
            MessagePump::WaitForEvents(50);
        EXPECT_EQ(dlg.g_bWorkerBusy.load(), 0);
        // The flag can drop before the window has handled what was posted to it last, so the
        // remaining events are delivered before the caller looks at the dialog.
        processEvents();
    }

    // A missing label reads as an empty string, so the test fails on a comparison instead of
    // crashing on a null pointer.
    static QString label(CPlenvov10Dlg& dlg, int id)
    {
        QLabel* l = dlg.GetLabel(id);
        return l ? l->text() : QString();
    }

};

// ---- every WAV layout opens into a byte copy that sox reads alike ------------

struct WavCase {
    // Serves both as the file's base name and as the test's name suffix, so it must be unique in
    // the table and hold just letters, digits and underscores, which is what GoogleTest accepts
    // there.
    const char* name;
    // Passed to sox before the output name, so it describes the file to be written. The rate has
    // to stay 44100, since the test looks for that number in the frequency label.
    QStringList soxFormat;
    int channels;
    int bits;
};

class WavVariants : public OpenTest, public ::testing::WithParamInterface<WavCase> {};

// The working copy of a plain WAV must be byte for byte the user's file, whatever its sample
// layout. The byte comparison proves the copy, sox confirms it still reads as the same sound, and
// the rest checks that the window describes the file it came from.
TEST_P(WavVariants, OpenMakesTheWorkingCopyAndShowsTheFile)
{
    const WavCase& c = GetParam();
    const QString file = soxWav(QString(c.name) + ".wav", c.soxFormat);
    // A second file in the same folder, so that the file list has something to show besides the
    // opened file. It differs in rate and channels from the cases, and is never opened.
    soxWav("neighbour.wav", {"-r", "22050", "-c", "1", "-b", "16"});
    const QByteArray original = ReadAll(file);
    const auto originalMode = QFileInfo(file).permissions();
    ASSERT_FALSE(original.isEmpty());

    CPlenvov10Dlg& dlg = makeDialog();
    openViaDialog(dlg, file);

    EXPECT_TRUE(ShownBoxTexts().isEmpty()) << ShownBoxTexts().join("|").toStdString();
    // The copy sits beside the file with the ending replaced: "u8_mono.wav" gives "u8_mono.tmp".
    const QString working = at(QString(c.name) + ".tmp");
    EXPECT_EQ(dlg.g_pszWorkingPath, working);
    EXPECT_EQ(dlg.m_strOpenPath, file);
    ASSERT_TRUE(QFile::exists(working));
    EXPECT_EQ(ReadAll(working), original) << "the working copy is the file's bytes";
    const auto fromWorking = SoxRaw(working, "wav");
    const auto fromFile = SoxRaw(file);
    ASSERT_TRUE(fromWorking && fromFile);
    EXPECT_EQ(*fromWorking, *fromFile);
    EXPECT_EQ(ReadAll(file), original) << "Open never writes the user's file";
    EXPECT_EQ(QFileInfo(file).permissions(), originalMode);

    EXPECT_EQ(dlg.m_nChannels, c.channels);
    EXPECT_EQ(dlg.m_nBitsPerSample, c.bits);
    EXPECT_TRUE(label(dlg, IDC_LABEL_CHANNELS).trimmed().endsWith(QString::number(c.channels)));
    EXPECT_TRUE(label(dlg, IDC_LABEL_FREQUENCY).contains("44100"));
    EXPECT_EQ(dlg.windowTitle(), QString(c.name) + ".wav - Plenvo 8.8");
    // The opened file is the last entry of the list and is shown with its full path, while its
    // neighbours in the folder appear by bare name. That is why one search below uses the path and
    // the other just "neighbour.wav".
    ASSERT_NE(dlg.m_comboFile, nullptr);
    EXPECT_EQ(dlg.m_comboFile->currentText(), file);
    EXPECT_EQ(dlg.m_comboFile->itemText(dlg.m_comboFile->count() - 1), file);
    EXPECT_GE(dlg.m_comboFile->findText("neighbour.wav", Qt::MatchExactly), 0);
    EXPECT_EQ(dlg.m_bLoadingFile, 0);
    EXPECT_TRUE(dlg.m_btnNormalize->isEnabled());
    EXPECT_EQ(dlg.m_nFileType, int(FILE_TYPE_WAV));
}

// The two 24-bit cases differ in the header alone: sox writes the extensible form for 24-bit
// samples unless "-t wavpcm" asks for the plain one. The float case shares 32 bits with the
// integer case, so the bit depth alone does not tell them apart.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WavVariants,
    ::testing::Values(
        WavCase{"u8_mono", {"-r", "44100", "-c", "1", "-b", "8", "-e", "unsigned-integer"}, 1, 8},
        WavCase{"s16_stereo", {"-r", "44100", "-c", "2", "-b", "16"}, 2, 16},
        WavCase{"s16_mono", {"-r", "44100", "-c", "1", "-b", "16"}, 1, 16},
        WavCase{"s24_plain", {"-r", "44100", "-c", "2", "-b", "24", "-t", "wavpcm"}, 2, 24},
        WavCase{"s24_extensible", {"-r", "44100", "-c", "2", "-b", "24"}, 2, 24},
        WavCase{"s32_int", {"-r", "44100", "-c", "2", "-b", "32", "-e", "signed-integer"}, 2, 32},
        WavCase{"f32_float", {"-r", "44100", "-c", "2", "-b", "32", "-e", "floating-point"}, 2, 32}),
    [](const ::testing::TestParamInfo<WavCase>& i) { return std::string(i.param.name); });

// ---- compressed WAV and Monkey's Audio are decoded into the working copy ------

// Xing and VBRI headers that count 0, 1, the true number or 0xFFFFFFFF frames,
// of a mostly-CBR and a true VBR stream, opened the user's way: the length, bit
// rate and coding method lines follow the frames ffprobe reads. A right count
// serves; a wrong one gives way to the counted frames.
TEST_F(OpenTest, Mp3VbrHeadersThatMiscountTheStream)
{
    PLENVO_REQUIRE_TOOLS("lame", "ffprobe");
    const std::vector<VbrHeaderFile> files = MakeVbrHeaderFiles(music());
    // Two streams, each with two kinds of header and four frame counts: 2 x 2 x 4 = 16. The check
    // keeps the loop below from passing on a short or empty list.
    ASSERT_EQ(files.size(), 16u);
    // One dialog opens the files one after another, so each open must also replace the figures of
    // the previous file. A value carried over from the file before would fail the checks for the
    // next one.
    CPlenvov10Dlg& dlg = makeDialog();
    // Captures the number in front of "kbps" at the end of the label, whatever text comes before
    // it.
    const QRegularExpression kbps(QStringLiteral("(\\d+) kbps$"));
    for (const VbrHeaderFile& f : files) {
        const std::string name = f.name.toStdString();
        openViaDialog(dlg, f.path);
        ASSERT_EQ(dlg.m_strOpenPath, f.path) << name;
        EXPECT_TRUE(ShownBoxTexts().isEmpty()) << name << ": " << ShownBoxTexts().join("|").toStdString();
        // Puts the three time labels back into milliseconds: 1 minute, 2 seconds and 34 hundredths
        // become 62 x 1000 + 340 = 62340. A missing label counts as 0 and so shows up as a wrong
        // length.
        const int shownMs = (label(dlg, IDC_LABEL_TOTAL_MIN).toInt() * 60 + label(dlg, IDC_LABEL_TOTAL_SEC).toInt())
                * 1000
            + label(dlg, IDC_LABEL_TOTAL_HUNDREDTHS).toInt() * 10;
        // The frames ffprobe decodes, within one frame (and the display's 10 ms).
        EXPECT_NEAR(shownMs, f.SoundMs(), 37.0) << name;
        // The tolerance follows from the frame length: 1152 samples at 44100 Hz last 26.1 ms, and
        // the display's step of 10 ms brings that to 36.1, rounded up to 37. The length is checked
        // against two references, the frames read by ffprobe and the duration known from making
        // the file.
        EXPECT_NEAR(shownMs, f.trueSeconds * 1000, 37.0) << name;
        // Both streams have frames of several rates.
        EXPECT_EQ(label(dlg, IDC_LABEL_FREQUENCY), "  Coding Method   VBR") << name;
        // A wrong count: the mean of the frames' rates.
        if (!f.trueCount) {
            // For these files the label with the "bits" id holds the bit rate, just as the
            // "frequency" label holds the coding method, so the control ids do not describe their
            // contents here.
            const QRegularExpressionMatch m = kbps.match(label(dlg, IDC_LABEL_BITS));
            ASSERT_TRUE(m.hasMatch()) << name << ": " << label(dlg, IDC_LABEL_BITS).toStdString();
            EXPECT_NEAR(m.captured(1).toDouble(), f.MeanKbps(), 1.5) << name;
        }
    }
}

// The expected samples come from sox decoding the same compressed file, not from the WAV it was
// made from: ADPCM is lossy, so the source would not match the decoded copy.
TEST_F(OpenTest, CompressedWavIsDecodedToPcmAsSoxDecodesIt)
{
    const QString src = soxWav("src.wav", {"-r", "44100", "-c", "2", "-b", "16"}, 0.6);
    const QString file = at("adpcm.wav");
    ASSERT_TRUE(acmfix::ffmpegEncode(src, {"-c:a", "adpcm_ima_wav"}, file)) << "ffmpeg failed";
    // Leaves the compressed file alone in the folder, so that the open cannot be helped by the WAV
    // it was encoded from.
    QFile::remove(src);
    const QByteArray original = ReadAll(file);

    CPlenvov10Dlg& dlg = makeDialog();
    openViaDialog(dlg, file);

    EXPECT_TRUE(ShownBoxTexts().isEmpty()) << ShownBoxTexts().join("|").toStdString();
    const QString working = at("adpcm.tmp");
    EXPECT_EQ(dlg.g_pszWorkingPath, working);
    const auto expected = acmfix::soxPcm(file);
    const auto got = acmfix::readWav(working);
    ASSERT_TRUE(expected && got);
    EXPECT_EQ(got->data, *expected);
    EXPECT_EQ(ReadAll(file), original);
    EXPECT_EQ(dlg.windowTitle(), "adpcm.wav - Plenvo 8.8");
    // The shown depth is that of the decoded 16-bit sound, whereas the format tag still describes
    // the user's file: 17 is the tag of IMA ADPCM in a WAV header. Code that reads both must not
    // take them for one format.
    EXPECT_EQ(dlg.m_nBitsPerSample, 16);
    EXPECT_EQ(dlg.m_wFormatTag, 17);
}

// The source WAV stays in the folder as the reference. It has the same base name as the compressed
// file, but the working copy is "tune.tmp" and so collides with neither.
TEST_F(OpenTest, MonkeysAudioIsDecodedToTheSourcePcm)
{
    const QString wav = soxWav("tune.wav", {"-r", "44100", "-c", "2", "-b", "16"});
    const QString ape = at("tune.ape");
    ASSERT_TRUE(apecodectest::EncodeApeFixture(wav, ape));
    const QByteArray original = ReadAll(ape);

    CPlenvov10Dlg& dlg = makeDialog();
    openViaDialog(dlg, ape);

    EXPECT_TRUE(ShownBoxTexts().isEmpty()) << ShownBoxTexts().join("|").toStdString();
    const QString working = at("tune.tmp");
    ASSERT_EQ(dlg.g_pszWorkingPath, working);
    // Lossless: the decoded copy holds the samples sox wrote, and ffmpeg agrees.
    const auto reference = SoxRaw(wav);
    // The type is spelled out because the working copy is a WAV file under a ".tmp" name.
    const auto decoded = SoxRaw(working, "wav");
    const auto byFfmpeg = acmfix::ffmpegPcm(ape);
    ASSERT_TRUE(byFfmpeg);
    EXPECT_EQ(*byFfmpeg, *reference);
    ASSERT_TRUE(reference && decoded);
    EXPECT_EQ(*decoded, *reference);
    EXPECT_EQ(ReadAll(ape), original);
    EXPECT_EQ(dlg.m_nFileType, int(FILE_TYPE_APE));
    EXPECT_EQ(dlg.windowTitle(), "tune.ape - Plenvo 8.8");
    EXPECT_EQ(dlg.m_comboFile->currentText(), ape);
    EXPECT_EQ(label(dlg, IDC_LABEL_RECOMMENDED), "Recommended  Level 100%");
}

// ---- bad input: the Parts' messages, and nothing changed ------------------------

struct BadCase {
    // Becomes the test's name suffix, so the same limits apply as for WavCase: unique, and no
    // characters beyond letters, digits and underscores.
    const char* name;
    // The ending matters as much as the content: it decides which format the message speaks of,
    // and "notes.txt" and "noname" are refused because of the name.
    const char* fileName;
    // Writes the file into the folder (nothing: the file is missing).
    std::function<void(const QString& path, OpenTest* t)> make;
    // Where the text includes the file name, the case also proves that the message names the
    // user's file and not the working copy.
    const char* expectedText; // a part of the one message shown
    // IDNO goes with the messages that end in an offer to choose another file. Answering No stops
    // there; Yes would lead to a file dialog for which this test has no answer queued.
    int answer;               // the answer to the message (0: none queued)
};

class BadInputs : public OpenTest, public ::testing::WithParamInterface<BadCase> {
public:
    // The table's functions are not members of the fixture and cannot call the protected soxWav,
    // so this public method passes the call on. They receive an OpenTest pointer and cast it to
    // BadInputs, which holds because the test body of BadInputs passes itself.
    QString makeSox(const QString& name, const QStringList& format) { return soxWav(name, format); }

    // A 10-second stereo file encoded by an outside tool, outside the music folder.
    QByteArray encoded(const QString& ext)
    {
        // Both files lie outside the music folder, so they do not enter the folder listing that
        // the test compares. The 10 seconds of 16-bit stereo are 1,764,000 bytes before encoding,
        // enough for a cut file to keep its header and still lack much of its sound.
        const QString wav = m_dir.filePath("long.wav");
        const QString out = m_dir.filePath("long." + ext);
        EXPECT_TRUE(RunTool("sox", {"-q", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "10",
                                    "sine", "440", "sine", "660", "vol", "0.5"})
                        .ok());
        bool made = false;
        if (ext == "flac")
            made = RunTool("flac", {"-s", "-f", "-o", out, wav}).ok();
        else if (ext == "ogg")
            made = RunTool("oggenc", {"-Q", "-o", out, wav}).ok();
        else if (ext == "ape")
            made = apecodectest::EncodeApeFixture(wav, out);
        else // raw ADTS or MP4 as the ending says (the ACM helper would wrap it in WAV)
            made = RunTool("ffmpeg", {"-v", "error", "-nostdin", "-y", "-i", wav, "-c:a", "aac", "-b:a",
                                      "128k", "-f", ext == "aac" ? "adts" : "mp4", out})
                       .ok();
        EXPECT_TRUE(made) << "could not make long." << ext.toStdString();
        return ReadAll(out);
    }
};

// Bytes that look like nothing: a fixed pseudo-random sequence.
QByteArray Noise(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    // The start value must not be 0: shifts and XOR turn 0 into 0 again, and the file would be all
    // zero bytes instead of noise. Because it is fixed, a failing case gets the same bytes on the
    // next run.
    quint32 x = 2463534242u;
    for (char& c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Each step yields one byte, the top eight bits of the 32-bit state.
        c = char(x >> 24);
    }
    return b;
}

// The first part of an outside encoder's file.
std::function<void(const QString&, OpenTest*)> CutShort(const char* ext, int percent)
{
    // Just builds the function; nothing is encoded until the test calls it. The table is filled
    // before any fixture or temporary folder exists, so the work has to wait. The captured pointer
    // must outlive the table, which the string literals passed here do.
    return [ext, percent](const QString& p, OpenTest* t) {
        const QByteArray whole = static_cast<BadInputs*>(t)->encoded(QString::fromLatin1(ext));
        WriteAll(p, whole.left(whole.size() * percent / 100));
    };
}

// Rewrites the bits-per-sample field and leaves the rest of the header and the samples alone. It
// sits at byte 34 when the "fmt " chunk follows directly: 12 bytes of RIFF header, 8 of chunk
// header, 14 into the body. The value is little-endian, so 20 is stored as 14 00 in hex. The input
// must have at least 36 bytes.
QByteArray PatchedBits(const QByteArray& wav, int bits)
{
    QByteArray b = wav;
    b[34] = char(bits & 0xFF);
    b[35] = char(bits >> 8);
    return b;
}

// A refused file must give exactly one message, leave the folder as it was and leave the dialog
// with no working copy. The file is made first and the folder listed after that, so the bad file
// itself belongs to the expected state.
TEST_P(BadInputs, GetTheirMessageAndChangeNothing)
{
    const BadCase& c = GetParam();
    const QString path = at(c.fileName);
    c.make(path, this);
    const QStringList before = FolderEntries(music());
    // For the case of the missing file there are no bytes to keep; the later comparison is skipped
    // by the same existence test.
    const QByteArray bytes = QFile::exists(path) ? ReadAll(path) : QByteArray();

    CPlenvov10Dlg& dlg = makeDialog();
    if (c.answer)
        QueueMessageBoxAnswer(c.answer);
    openViaDialog(dlg, path);

    const QStringList texts = ShownBoxTexts();
    // Stops the test here if the count is wrong, because the next line reads the first text and
    // would run past an empty list.
    ASSERT_EQ(texts.size(), 1) << texts.join("|").toStdString();
    EXPECT_TRUE(texts[0].contains(c.expectedText)) << texts[0].toStdString();
    EXPECT_EQ(FolderEntries(music()), before) << "no working copy is left behind";
    if (QFile::exists(path))
        EXPECT_EQ(ReadAll(path), bytes);
    // No working path may remain after a failure, or later commands would take a file to be open.
    EXPECT_TRUE(dlg.g_pszWorkingPath.isNull());
    EXPECT_EQ(dlg.m_bLoadingFile, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadInputs,
    ::testing::Values(
        BadCase{"missing", "gone.wav", [](const QString&, OpenTest*) {}, "does not exist", 0},
        BadCase{"empty_wav", "empty.wav",
                [](const QString& p, OpenTest*) { WriteAll(p, QByteArray()); },
                "is empty and does not contain any sound data", 0},
        BadCase{"empty_ape", "empty.ape",
                [](const QString& p, OpenTest*) { WriteAll(p, QByteArray()); },
                "is empty and does not contain any sound data", 0},
        BadCase{"truncated_wav", "cut.wav",
                [](const QString& p, OpenTest* t) {
                    // The whole file is needed just to cut from, and is removed again so that the
                    // folder holds nothing but the case's own file.
                    const QString full = static_cast<BadInputs*>(t)->makeSox(
                        "full.wav", {"-r", "44100", "-c", "2", "-b", "16"});
                    // The format chunk's body starts at byte 20 and is 16 bytes long, so a cut at
                    // 30 ends inside it: the file begins as a proper WAV but its format
                    // description is incomplete.
                    WriteAll(p, ReadAll(full).left(30));
                    QFile::remove(full);
                },
                "cannot be read: it is not a valid WAV file", 0},
        BadCase{"not_riff", "text.wav",
                [](const QString& p, OpenTest*) { WriteAll(p, QByteArray("hello, this is no sound")); },
                "text.wav cannot be read: it is not a valid WAV file.", 0},
        BadCase{"wrong_extension", "notes.txt",
                [](const QString& p, OpenTest*) { WriteAll(p, QByteArray("text")); },
                "extension \"txt\",  is not supported", IDNO},
        BadCase{"no_extension", "noname",
                [](const QString& p, OpenTest*) { WriteAll(p, QByteArray("text")); },
                "file name is incorrect", IDNO},
        BadCase{"three_channels", "three.wav",
                [](const QString& p, OpenTest* t) {
                    // Made under another name and then renamed, not copied, so that no second file
                    // stays in the folder.
                    const QString made = static_cast<BadInputs*>(t)->makeSox(
                        "three_src.wav", {"-r", "44100", "-c", "3", "-b", "16"});
                    QFile::rename(made, p);
                },
                "it has 3 channels, and the program takes 1 or 2", IDNO},
        BadCase{"twenty_bit", "twenty.wav",
                [](const QString& p, OpenTest* t) {
                    // "wavpcm" forces the plain header, in which the one patched field is what
                    // states the depth. The samples stay 24 bits wide; it is the header that
                    // claims 20.
                    const QString made = static_cast<BadInputs*>(t)->makeSox(
                        "twenty_src.wav", {"-r", "44100", "-c", "2", "-b", "24", "-t", "wavpcm"});
                    WriteAll(p, PatchedBits(ReadAll(made), 20));
                    QFile::remove(made);
                },
                "has unsupported by the program, format of sound data.", 0},
        BadCase{"damaged_ape", "noise.ape",
                [](const QString& p, OpenTest*) { WriteAll(p, QByteArray(4096, char(0x5A))); },
                "noise.ape cannot be read: it is not a valid APE file", 0},
        BadCase{"empty_mp3", "empty.mp3",
                [](const QString& p, OpenTest*) { WriteAll(p, QByteArray()); },
                "is empty and does not contain any sound data", 0},
        BadCase{"noise_m4a", "noise.m4a",
                [](const QString& p, OpenTest*) { WriteAll(p, Noise(65536)); },
                "cannot be read: it is not a valid AAC file", 0},
        BadCase{"noise_aac", "noise.aac",
                [](const QString& p, OpenTest*) { WriteAll(p, Noise(65536)); },
                "cannot be read: it is not a valid AAC file", 0},
        BadCase{"adts_cut_at_one_percent", "cut.aac", CutShort("aac", 1),
                "has errors: it is shorter than its header says.", 0},
        BadCase{"adts_sampling_index_15", "rate15.aac",
                [](const QString& p, OpenTest* t) {
                    QByteArray b = static_cast<BadInputs*>(t)->encoded("aac");
                    // In the third byte of an ADTS header the four bits under mask 0x3C hold the
                    // sampling rate index. At 44100 Hz the index is 4, so a byte of 0x50 becomes
                    // 0x7C, index 15, which stands for no rate the header can express. The profile
                    // and channel bits around it are kept, and just the first frame is changed.
                    b[2] = char((uchar(b[2]) & ~0x3C) | (15 << 2));
                    WriteAll(p, b);
                },
                "cannot be read: it is not a valid AAC file", 0},
        BadCase{"flac_cut_short", "cut.flac", CutShort("flac", 30), "has errors", 0},
        BadCase{"ape_cut_short", "cut.ape", CutShort("ape", 30), "cut.ape has errors", 0},
        BadCase{"m4a_cut_short", "cut.m4a", CutShort("m4a", 30),
                "cut.m4a has errors: it is shorter than its header says.", 0}),
    [](const ::testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

// ---- files of more channels than the panel has meters, in every format ------------

// The channel count of a file as ffprobe reads it, or exiftool for APE, whose
// header ffprobe does not report beyond two channels (0: unreadable).
int OutsideChannels(const QString& path)
{
    // Gives an outside opinion on the channel count, so that the tests do not rely on the
    // program's own reading. With "csv=p=0" ffprobe prints the bare number of the first audio
    // stream. A failed tool and text that is no number both give 0, which matches no case.
    const auto out = path.endsWith(".ape")
        ? RunToolOutput("exiftool", {"-s3", "-Channels", path})
        : RunToolOutput("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                    "stream=channels", "-of", "csv=p=0", path});
    return out ? out->trimmed().toInt() : 0;
}

// The format tag of the "fmt " chunk the outside tool wrote right after "WAVE".
int StoredFormatTag(const QString& path)
{
    // The chunk name is at byte 12, its size at 16 and its body at 20, where the tag is the first
    // little-endian word: bytes FE FF give 0xFFFE. A shorter file or another first chunk returns
    // -1, which no 16-bit tag can equal.
    const QByteArray b = ReadAll(path);
    if (b.size() < 22 || b.mid(12, 4) != "fmt ")
        return -1;
    return uchar(b[20]) | (uchar(b[21]) << 8);
}

// What `ls -A` lists in a folder, names joined by "|" in byte order.
QString LsA(const QString& dir)
{
    // Looks at the folder through a separate program, with hidden names included but without "."
    // and "..".
    const auto out = RunToolOutput("ls", {"-A", dir});
    if (!out)
        return QStringLiteral("<ls failed>");
    // The names are sorted again because the order in which ls prints them depends on the locale,
    // while the tests compare one joined string.
    QStringList names = QString::fromUtf8(*out).split(u'\n', Qt::SkipEmptyParts);
    names.sort();
    return names.join(u'|');
}

QString ChannelsQuestion(const QString& path, int channels)
{
    // The tests compare the complete text, so a change to the program's wording, spacing or line
    // break has to be made here as well.
    return "Sorry, but the file " + path + " cannot be tested or normalized: it has "
           + QString::number(channels)
           + " channels, and the program takes 1 or 2. Please, select other file.\n"
             "Do You want to open a dialog to choose a file?";
}

struct ChannelCase {
    // The ending also steers how the file is made and checked: ".ape" takes the patched-header
    // route, and ".wav" expects the working copy to equal the file.
    const char* name;        // the file's name
    // When this list is filled it wins, and the ffmpeg options are ignored. An entry with both
    // lists empty is the APE file, which make() recognizes by its ending.
    QStringList soxFormat;   // a WAV by sox; empty: ffmpeg writes the file
    QStringList ffmpegCodec; // ffmpeg's output options
    int channels;
    int storedTag; // WAV: 1 PCM, 0xFFFE WAVE_FORMAT_EXTENSIBLE; other formats 0
};

class ChannelsTest : public OpenTest {
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        PLENVO_REQUIRE_TOOLS("ffprobe", "exiftool");
    }

    // Each file in a folder of its own, so that `ls -A` shows what an open left.
    QString make(const ChannelCase& c)
    {
        // "six_aac.m4a" goes into "six_aac_m4a". Several cases share the base name "six", so in
        // one folder their working copies would compete for the name "six.tmp", and a leftover
        // could not be traced to its case.
        const QString folder = at(QString(c.name).replace(u'.', u'_'));
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString path = folder + "/" + c.name;
        if (!c.soxFormat.isEmpty()) {
            QStringList args{"-q", "-n"};
            args << c.soxFormat << path << "synth" << "0.4" << "sine" << "440" << "vol" << "0.5";
            EXPECT_TRUE(RunTool("sox", args).ok());
            return path;
        }
        if (path.endsWith(".ape"))
            return makeApe(path, c.channels);
        // Over a second: the raw AAC reader counts whole seconds.
        QStringList args{"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                         "sine=frequency=440:duration=1.5:sample_rate=44100", "-ac",
                         QString::number(c.channels)};
        // ffmpeg applies options to the next file named after them, so the codec options must
        // stand between the input and the output path.
        args << c.ffmpegCodec << path;
        EXPECT_TRUE(RunTool("ffmpeg", args).ok()) << c.name;
        return path;
    }

    // Neither ffmpeg nor our encoder writes APE of more than two channels: a
    // stereo APE whose header says `channels`, as exiftool reads it.
    QString makeApe(const QString& path, int channels)
    {
        // The source lies in the music folder, not in the case's own one, and is removed after
        // encoding, so the listing of the case's folder shows the APE file alone.
        const QString wav = at("ape_source.wav");
        EXPECT_TRUE(RunTool("sox", {"-q", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth",
                                    "0.4", "sine", "440"})
                        .ok());
        EXPECT_TRUE(apecodectest::EncodeApeFixture(wav, path));
        QFile::remove(wav);
        QByteArray b = ReadAll(path);
        // The descriptor's length is stored at byte 8, and the header begins where the descriptor
        // ends. With a descriptor of 52 bytes the channel count is at 52 + 18 = 70. Only the count
        // is changed; the sound behind it remains stereo, which suffices because the file is to be
        // refused on its header.
        const int descriptor = int(apecodectest::U32(b, 8));
        // From here on this local variable hides the at() helper that builds paths.
        const int at = descriptor + 18; // the header's channel count
        // Both bytes of the field must lie inside the file before they are written.
        EXPECT_TRUE(b.startsWith("MAC ") && b.size() > at + 2);
        b[at] = char(channels & 0xFF);
        b[at + 1] = char(channels >> 8);
        EXPECT_TRUE(WriteAll(path, b));
        return path;
    }

    // Shared by both channel tests and built once, on the first call. The channel count is the
    // number the outside tools must report for the finished file, so a wrong entry, or an encoder
    // that lays out channels differently, shows up as a bad fixture before the program is judged.
    static const std::vector<ChannelCase>& cases()
    {
        static const std::vector<ChannelCase> table{
            {"mono.wav", {"-r", "44100", "-c", "1", "-b", "16"}, {}, 1, 1},
            {"stereo.wav", {"-r", "44100", "-c", "2", "-b", "16"}, {}, 2, 1},
            {"three.wav", {"-r", "44100", "-c", "3", "-b", "16", "-t", "wavpcm"}, {}, 3, 1},
            {"six_pcm.wav", {"-r", "44100", "-c", "6", "-b", "16", "-t", "wavpcm"}, {}, 6, 1},
            {"six_extensible.wav", {}, {"-c:a", "pcm_s16le"}, 6, 0xFFFE},
            {"six_mulaw.wav", {}, {"-c:a", "pcm_mulaw"}, 6, 0xFFFE},
            {"six.flac", {}, {"-c:a", "flac"}, 6, 0},
            {"six.ogg", {}, {"-c:a", "libvorbis"}, 6, 0},
            {"six.ape", {}, {}, 6, 0},
            {"six_aac.m4a", {}, {"-c:a", "aac"}, 6, 0},
            {"six_alac.m4a", {}, {"-c:a", "alac"}, 6, 0},
            {"six.aac", {}, {"-c:a", "aac", "-f", "adts"}, 6, 0},
            // AAC whose sample entry says 2 whatever the stream holds. Three
            // channels come out as 2.1, which the encoder lays out in a program
            // config element (channel configuration 0); 3.0 and 7.1 have a
            // configuration of their own, 6.1 a PCE with an LFE.
            {"mono_aac.m4a", {}, {"-c:a", "aac"}, 1, 0},
            {"stereo_aac.m4a", {}, {"-c:a", "aac"}, 2, 0},
            {"mono.aac", {}, {"-c:a", "aac", "-f", "adts"}, 1, 0},
            {"stereo.aac", {}, {"-c:a", "aac", "-f", "adts"}, 2, 0},
            {"three_aac.m4a", {}, {"-c:a", "aac"}, 3, 0},
            {"three.aac", {}, {"-c:a", "aac", "-f", "adts"}, 3, 0},
            {"three_front.aac", {}, {"-af", "aformat=channel_layouts=3.0", "-c:a", "aac", "-f", "adts"}, 3, 0},
            {"seven_aac.m4a", {}, {"-af", "aformat=channel_layouts=6.1", "-c:a", "aac"}, 7, 0},
            {"seven.aac", {}, {"-af", "aformat=channel_layouts=6.1", "-c:a", "aac", "-f", "adts"}, 7, 0},
            {"eight.aac", {}, {"-af", "aformat=channel_layouts=7.1", "-c:a", "aac", "-f", "adts"}, 8, 0},
        };
        return table;
    }
};

TEST_F(ChannelsTest, OpenSaysHowManyChannelsAndAsksForAnotherFile)
{
    // Kept in a folder of its own, so opening it does not add a working copy to the folder of the
    // case being checked.
    const QString other = at("other/next.wav");
    ASSERT_TRUE(QDir().mkpath(at("other")));
    ASSERT_TRUE(RunTool("sox", {"-q", "-n", "-r", "44100", "-c", "2", "-b", "16", other, "synth", "0.3",
                                "sine", "550"})
                    .ok());
    for (const ChannelCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const QString file = make(c);
        const QString folder = QFileInfo(file).path();
        // Checks the fixture before the program: if the file does not have the channels it claims,
        // the results below would mean nothing.
        ASSERT_EQ(OutsideChannels(file), c.channels);
        if (c.storedTag != 0)
            ASSERT_EQ(StoredFormatTag(file), c.storedTag);
        const QByteArray bytes = ReadAll(file);

        CPlenvov10Dlg& dlg = makeDialog();
        // Queued for every case, although files of one or two channels should show no box. Those
        // cases therefore have to throw the unused answer away, or it would reach a question in a
        // later round.
        QueueMessageBoxAnswer(IDNO);
        openViaDialog(dlg, file);
        const QList<ShownMessageBox> shown = ShownMessageBoxes();
        if (c.channels <= 2) {
            // Still opens: no box, the working copy is the file (a WAV) or its
            // sound decoded in as many channels.
            ClearMessageBoxAnswers();
            EXPECT_TRUE(shown.isEmpty()) << ShownBoxTexts().join("|").toStdString();
            EXPECT_EQ(dlg.m_nChannels, c.channels);
            EXPECT_EQ(label(dlg, IDC_LABEL_CHANNELS).simplified(),
                      "Channels " + QString::number(c.channels));
            EXPECT_EQ(dlg.m_strOpenPath, file);
            if (file.endsWith(".wav"))
                EXPECT_EQ(ReadAll(dlg.g_pszWorkingPath), bytes);
            else
                EXPECT_EQ(OutsideChannels(dlg.g_pszWorkingPath), c.channels);
            EXPECT_EQ(dlg.m_bOpenFailed, 0);
            EXPECT_EQ(dlg.windowTitle(), QString(c.name) + " - Plenvo 8.8");
            continue;
        }
        ASSERT_EQ(shown.size(), 1) << ShownBoxTexts().join("|").toStdString();
        EXPECT_EQ(shown[0].text.toStdString(), ChannelsQuestion(file, c.channels).toStdString());
        // The low four bits of a message box style are its button set and the next four its icon,
        // so the masks check one without the other.
        EXPECT_EQ(shown[0].style & 0xFu, MB_YESNO);
        EXPECT_EQ(shown[0].style & 0xF0u, MB_ICONERROR);
        // No: nothing is open, Test and Normalize ask for a file first, and no
        // working copy was written beside the file.
        EXPECT_EQ(dlg.m_bOpenFailed, 1);
        EXPECT_EQ(dlg.m_bLoadingFile, 0);
        // The toolbar is settled the moment the box closes: Open is back and
        // Converter off, nothing being open, and the state timer's tick changes
        // neither.
        for (const char* when : {"after the box", "after a tick"}) {
            EXPECT_TRUE(dlg.IsToolbarButtonEnabled(ID_TB_OPEN)) << when;
            EXPECT_FALSE(dlg.IsToolbarButtonEnabled(ID_TB_CONVERTER)) << when;
            // The loop checks first and ticks afterwards: the first pass sees the toolbar as the
            // closed box left it, the second sees it after one tick. Turning the order round would
            // lose the first state.
            dlg.OnTimer(TIMER_UI_STATE);
        }
        EXPECT_TRUE(dlg.g_pszWorkingPath.isNull());
        // The joined listing equals the bare name just when the file is alone in its folder, so
        // any leftover, hidden or not, fails here.
        EXPECT_EQ(LsA(folder).toStdString(), c.name);
        EXPECT_EQ(ReadAll(file), bytes);

        // Yes: the file dialog opens again, and what is chosen there opens.
        ClearShownMessageBoxes();
        // The dialogs and boxes of the first round are forgotten, so the counts below cover this
        // round alone.
        ClearAskedFileDialogs();
        QueueMessageBoxAnswer(IDYES);
        // Two answers in the order they are asked for: the file that gets refused, then the one
        // chosen after Yes.
        QueueFileDialogAnswer({file});
        QueueFileDialogAnswer({other});
        dlg.OnFileOpen();
        // Two opens may run one after the other, and the second can begin while the first wait
        // delivers its last events. The second wait catches that worker; if there is none left, it
        // returns at once.
        waitForWorker(dlg);
        waitForWorker(dlg);
        EXPECT_EQ(AskedFileDialogs().size(), 2);
        // One text in total also proves that the second file opened without a box of its own.
        EXPECT_EQ(ShownBoxTexts().join("|").toStdString(), ChannelsQuestion(file, c.channels).toStdString());
        EXPECT_EQ(dlg.m_strOpenPath, other);
        EXPECT_EQ(ReadAll(dlg.g_pszWorkingPath), ReadAll(other));
        EXPECT_EQ(dlg.m_bOpenFailed, 0);
        EXPECT_EQ(LsA(folder).toStdString(), c.name);
        EXPECT_EQ(ReadAll(file), bytes);
        // The loop goes on with the same answer queues, so nothing of this case may remain for the
        // next.
        ClearShownMessageBoxes();
        ClearMessageBoxAnswers();
        ClearFileDialogAnswers();
    }
}

// The same refusal has to come from the two other ways into an open, the command line timer and
// the file list, with the same text. The expected count is taken from the outside tool, not from
// the table.
TEST_F(ChannelsTest, CommandLineAndFileListShowTheSameQuestion)
{
    for (const ChannelCase& c : cases()) {
        if (c.channels <= 2 || QString(c.name) == "six_pcm.wav" || QString(c.name) == "three.wav")
            continue;
        SCOPED_TRACE(c.name);
        const QString file = make(c);
        const QString folder = QFileInfo(file).path();
        const QString expected = ChannelsQuestion(file, OutsideChannels(file));
        ClearShownMessageBoxes();

        // Must be set before the dialog is made, since the dialog starts its command line timer
        // for this name. It is a global, so it is cleared below before the second dialog is
        // created, which would otherwise open the same file by itself.
        g_cmdInfo.m_strFileName = file;
        CPlenvov10Dlg& fromCommandLine = makeDialog();
        // The timer is stopped and its tick is then called by hand. Without the stop, the real
        // tick could come during the wait and open the file a second time.
        fromCommandLine.KillTimer(TIMER_COMMAND_LINE_FILE);
        QueueMessageBoxAnswer(IDNO);
        fromCommandLine.OnTimer(TIMER_COMMAND_LINE_FILE);
        waitForWorker(fromCommandLine);
        EXPECT_EQ(ShownBoxTexts().join("|").toStdString(), expected.toStdString());
        EXPECT_EQ(fromCommandLine.m_pFmodChannel, nullptr) << "nothing plays";
        EXPECT_TRUE(fromCommandLine.g_pszWorkingPath.isNull());
        EXPECT_EQ(LsA(folder).toStdString(), c.name);
        g_cmdInfo.m_strFileName.clear();

        // The file list of the folder, after a file that opens.
        const QString good = folder + "/good.wav";
        ASSERT_TRUE(RunTool("sox", {"-q", "-n", "-r", "44100", "-c", "2", "-b", "16", good, "synth",
                                    "0.3", "sine", "550"})
                        .ok());
        ClearShownMessageBoxes();
        CPlenvov10Dlg& dlg = makeDialog();
        openViaDialog(dlg, good);
        ASSERT_TRUE(ShownBoxTexts().isEmpty()) << ShownBoxTexts().join("|").toStdString();
        // The entry exists because opening a file fills the list with its folder's neighbours, by
        // bare name. That is why the good file has to be in the same folder.
        const int entry = dlg.m_comboFile->findText(QFileInfo(file).fileName(), Qt::MatchExactly);
        ASSERT_GE(entry, 0);
        dlg.m_comboFile->setCurrentIndex(entry);
        QueueMessageBoxAnswer(IDNO);
        // An empty path tells LoadFile to take the entry selected in the list. 0 reports that the
        // file was not loaded.
        EXPECT_EQ(dlg.LoadFile(QString()), 0);
        waitForWorker(dlg);
        EXPECT_EQ(ShownBoxTexts().join("|").toStdString(), expected.toStdString());
        EXPECT_EQ(dlg.m_bOpenFailed, 1);
        EXPECT_TRUE(dlg.g_pszWorkingPath.isNull());
        // The refused file and the good one must be all that is left. Sorting matters because the
        // order varies by case: "eight.aac" comes before "good.wav", "six.ogg" after it.
        QStringList left{"good.wav", c.name};
        left.sort();
        EXPECT_EQ(LsA(folder), left.join(u'|'));
        ClearMessageBoxAnswers();
        QFile::remove(good);
    }
}

// Two kinds of failure end differently. A name the program refuses is turned down while the old
// file is still open, so that file stays. A name it accepts makes it give up the old file first,
// so a failure after that leaves nothing open.
TEST_F(OpenTest, FailedLoadLeavesNoFileOpenAndARefusedNameLeavesTheOldOne)
{
    const QString good = soxWav("good.wav", {"-r", "44100", "-c", "2", "-b", "16"});
    const QByteArray goodBytes = ReadAll(good);
    CPlenvov10Dlg& dlg = makeDialog();
    openViaDialog(dlg, good);
    const QString copy = dlg.g_pszWorkingPath;

    // A refused name is checked before anything of the open file is given up.
    QueueMessageBoxAnswer(IDNO);
    // No such file exists, and none is needed: the ending alone leads to the refusal.
    openViaDialog(dlg, at("readme.txt"));
    EXPECT_EQ(dlg.m_strOpenPath, good);
    EXPECT_EQ(dlg.g_pszWorkingPath, copy);
    EXPECT_TRUE(QFile::exists(copy));

    // A file that cannot be opened ends with no file open and nothing left over.
    ClearShownMessageBoxes();
    // The ending is accepted and the file is missing, so this failure comes after the old file has
    // been closed.
    openViaDialog(dlg, at("lost.wav"));
    EXPECT_EQ(ShownBoxTexts().size(), 1);
    EXPECT_TRUE(dlg.g_pszWorkingPath.isNull());
    EXPECT_TRUE(dlg.g_pszSourcePath.isNull());
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(dlg.windowTitle(), "Plenvo 8.8");
    EXPECT_EQ(FolderEntries(music()), QStringList{"good.wav"});
    EXPECT_EQ(ReadAll(good), goodBytes);

    // Once the file is there, the same name opens.
    ASSERT_TRUE(QFile::copy(good, at("lost.wav")));
    // Shows that the failed attempt left nothing behind that blocks the name, neither in the
    // dialog nor as a file in the folder.
    openViaDialog(dlg, at("lost.wav"));
    EXPECT_EQ(dlg.g_pszWorkingPath, at("lost.tmp"));
    EXPECT_EQ(ReadAll(at("lost.tmp")), goodBytes);
}

// ---- companion names and read-only folders --------------------------------------

TEST_F(OpenTest, ForeignFileWithTheWorkingCopysNameIsNeverTouched)
{
    // The name the program would choose for its copy, "song.tmp", is already taken by a file it
    // did not make. It has to pick another name, and its later cleanup must delete its own copy
    // and not the file with the usual name.
    const QString file = soxWav("song.wav", {"-r", "44100", "-c", "2", "-b", "16"});
    const QString other = soxWav("other.wav", {"-r", "44100", "-c", "1", "-b", "16"});
    const QByteArray foreign("someone else's notes");
    ASSERT_TRUE(WriteAll(at("song.tmp"), foreign));

    CPlenvov10Dlg& dlg = makeDialog();
    openViaDialog(dlg, file);
    ASSERT_TRUE(ShownBoxTexts().isEmpty()) << ShownBoxTexts().join("|").toStdString();
    EXPECT_NE(dlg.g_pszWorkingPath, at("song.tmp"));
    EXPECT_EQ(ReadAll(dlg.g_pszWorkingPath), ReadAll(file));
    // Remembered now because the next open replaces the path, and the old copy's removal is
    // checked by this name.
    const QString ours = dlg.g_pszWorkingPath;

    openViaDialog(dlg, other);
    EXPECT_EQ(ReadAll(at("song.tmp")), foreign);
    EXPECT_FALSE(QFile::exists(ours)) << "the previous working copy goes with the next open";
    EXPECT_EQ(dlg.g_pszWorkingPath, at("other.tmp"));
}

// A folder nothing can be created in: chmod for a user, a read-only tmpfs for root
// (who writes through permission bits).
class ReadOnlyFolder {
public:
    // For root the tmpfs is mounted here, before any file is written: a mount hides what the
    // folder held until then. So the object comes first, then the files, then seal().
    explicit ReadOnlyFolder(const QString& path) : m_path(path)
    {
        QDir().mkpath(path);
        m_mounted = ::geteuid() == 0;
        if (m_mounted)
            m_ok = ::mount("tmpfs", path.toUtf8().constData(), "tmpfs", 0, "size=8m") == 0;
        else
            m_ok = true;
    }
    // Call once the files are in place.
    bool seal()
    {
        // Without its mount a root run cannot be made read-only, so nothing is changed and the
        // caller's ASSERT ends the test.
        if (!m_ok)
            return false;
        if (m_mounted)
            return ::mount("tmpfs", m_path.toUtf8().constData(), "tmpfs",
                           MS_REMOUNT | MS_RDONLY, "size=8m") == 0;
        // Read and enter rights stay, so the files can still be listed and opened, but no entry
        // can be created or removed.
        return QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // Gives back the write right, without which the files could not be deleted when the temporary
    // folder is cleaned up. MNT_DETACH takes the mount out of the tree even if some file on it is
    // still open, where a plain unmount would fail as busy.
    ~ReadOnlyFolder()
    {
        if (m_mounted && m_ok)
            ::umount2(m_path.toUtf8().constData(), MNT_DETACH);
        else
            QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ExeOwner);
    }
    bool ok() const { return m_ok; }

private:
    QString m_path;
    bool m_mounted = false;
    // For root this also records that a mount exists, so the destructor does not try to unmount
    // one that never succeeded.
    bool m_ok = false;
};

// The program must still open files where it cannot write: the copy goes elsewhere, Normalize is
// off because the result could not be put back, and the folder's listing stays the same for a
// plain WAV and for a decoded format.
TEST_F(OpenTest, ReadOnlyFolderOpensWithoutACopyBesideAndNormalizeDisabled)
{
    const QString folder = m_dir.filePath("cd");
    ReadOnlyFolder ro(folder);
    ASSERT_TRUE(ro.ok()) << "a read-only folder could not be prepared";
    const QString wav = folder + "/track.wav";
    {
        QStringList args{"-q", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "0.3",
                         "sine", "440"};
        ASSERT_TRUE(RunTool("sox", args).ok());
        // Made outside the folder to be sealed, so it can serve later as the reference for the
        // compressed track without being one of its neighbours.
        const QString srcWav = m_dir.filePath("tone.wav");
        ASSERT_TRUE(RunTool("sox", {"-q", "-n", "-r", "44100", "-c", "2", "-b", "16", srcWav,
                                    "synth", "0.3", "sine", "550"})
                        .ok());
        ASSERT_TRUE(apecodectest::EncodeApeFixture(srcWav, folder + "/track2.ape"));
    }
    ASSERT_TRUE(ro.seal());
    const QStringList before = FolderEntries(folder);
    const QByteArray bytes = ReadAll(wav);

    CPlenvov10Dlg& dlg = makeDialog();
    openViaDialog(dlg, wav);
    EXPECT_TRUE(ShownBoxTexts().isEmpty()) << ShownBoxTexts().join("|").toStdString();
    EXPECT_EQ(dlg.m_nSourceDriveType, 5);
    EXPECT_FALSE(dlg.g_pszWorkingPath.startsWith(folder + "/"));
    EXPECT_EQ(ReadAll(dlg.g_pszWorkingPath), ReadAll(wav)) << "the copy goes to the scratch folder";
    EXPECT_FALSE(dlg.m_btnNormalize->isEnabled());
    EXPECT_EQ(FolderEntries(folder), before);

    // A decoded format gets its working copy in the private scratch folder.
    openViaDialog(dlg, folder + "/track2.ape");
    EXPECT_TRUE(ShownBoxTexts().isEmpty()) << ShownBoxTexts().join("|").toStdString();
    EXPECT_FALSE(dlg.g_pszWorkingPath.startsWith(folder + "/"));
    const auto decoded = SoxRaw(dlg.g_pszWorkingPath, "wav");
    const auto reference = SoxRaw(m_dir.filePath("tone.wav"));
    ASSERT_TRUE(decoded && reference);
    EXPECT_EQ(*decoded, *reference);
    EXPECT_FALSE(dlg.m_btnNormalize->isEnabled());
    EXPECT_EQ(FolderEntries(folder), before);
    EXPECT_EQ(ReadAll(wav), bytes);
    // ro is a local and gives up the folder when the test body ends, while the dialog is just a
    // reference here and lives on in the fixture. Shutting the program down now ends its use of
    // the folder while it still exists.
    dlg.ExitApplication();
    processEvents();
}

// A disk too small for the working copy of a decoded file (a private 3 MB tmpfs,
// seen by a forked child alone): the one box names the user's file with the
// system's reason, never the working copy, and nothing is left beside the file.
TEST_F(OpenTest, AFullDiskAtOpenNamesTheUsersFile)
{
    PLENVO_REQUIRE_TOOLS("flac");
    const QString wav = m_dir.filePath("l20.wav");
    ASSERT_TRUE(RunTool("sox", {"-q", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "20", "sine",
                                "440", "sine", "660", "vol", "0.5"})
                    .ok());
    const struct {
        const char* file;
        // The first item is the program to run, the rest its arguments. The word "made" is
        // replaced by the real output path in the loop.
        QStringList encode; // wav into "made"
    } cases[] = {
        {"l20.flac", {"flac", "-s", "-f", "-o", "made", wav}},
        {"l20.m4a", {"ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "aac", "-f", "ipod", "made"}},
        {"alac l20.m4a", {"ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "alac", "-f", "ipod", "made"}},
    };
    // Decoded, 20 seconds of 16-bit stereo take 20 x 176400 = 3,528,000 bytes, more than the
    // 3,145,728 bytes of the disk even before the file itself is stored there. The copy therefore
    // runs out of room for each of the encodings.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString made = m_dir.filePath("made");
        QStringList args = c.encode.mid(1);
        args.replace(args.indexOf("made"), made);
        ASSERT_TRUE(RunTool(c.encode[0], args).ok());
        const QByteArray bytes = ReadAll(made);
        // Room for the file, none for its working copy.
        ASSERT_TRUE(bytes.size() > 100000 && bytes.size() < 2500000) << bytes.size();
        const QString disk = m_dir.filePath("disk");
        ASSERT_TRUE(QDir().mkpath(disk));
        const QString file = disk + "/" + c.file;
        const QString report = m_dir.filePath("report");
        // A report of the case before must not be read as this one's if the child ends early.
        QFile::remove(report);
        const int result = InChildOnTmpfs(
            disk,
            [&]() -> int {
                // The child writes the file itself, because the tmpfs covers the folder for it
                // alone; anything the parent put there would be hidden.
                if (!WriteAll(file, bytes))
                    return 98;
                CPlenvov10Dlg& dlg = makeDialog();
                openViaDialog(dlg, file);
                const std::optional<QByteArray> left = RunToolOutput("ls", {"-A", disk});
                // The report goes to a path outside the small disk, where the parent can read it
                // and there is room to write. It holds the boxes, a separator and the listing, so
                // a single comparison covers both.
                WriteAll(report, ShownBoxTexts().join('\n').toUtf8() + "\n--\n" + left.value_or("ls failed"));
                return ReadAll(file) == bytes ? 0 : 97;
            },
            "size=3m");
        if (result == 99)
            GTEST_SKIP() << "no private tmpfs here";
        ASSERT_EQ(result, 0) << "97: the file changed, 98: no room for the file";
        // The parent builds the whole expected report: the user's path, the system's text for a
        // full disk, and a folder holding that one file. A second box, a different name or a
        // leftover copy would each break the equality.
        EXPECT_EQ(ReadAll(report).toStdString(),
                  (LoadString(sid::kCannotContinueWithFile) + file + ". "
                   + GetSystemErrorText(Win32ErrorFromErrno(ENOSPC)) + "\n--\n" + c.file + "\n")
                      .toStdString());
    }
}

// ---- the unsaved-changes question --------------------------------------------------

TEST_F(OpenTest, UnsavedChangesCancelKeepsTheFileAndNoOpensTheNext)
{
    // The two files differ in depth and channels, so a value taken over from the wrong file can be
    // seen.
    const QString first = soxWav("first.wav", {"-r", "44100", "-c", "2", "-b", "24"});
    const QString second = soxWav("second.wav", {"-r", "44100", "-c", "1", "-b", "16"});
    CPlenvov10Dlg& dlg = makeDialog();
    openViaDialog(dlg, first);
    const QString firstCopy = dlg.g_pszWorkingPath;
    ClearShownMessageBoxes();

    // Set by hand; what the question depends on is the flag, not a real edit.
    dlg.m_bModified = 1;
    ClearAskedFileDialogs();
    QueueMessageBoxAnswer(IDCANCEL);
    openViaDialog(dlg, second);
    // The whole list is compared, so this also proves that just one box came up, and that it names
    // the file still open, not the one to be opened.
    ASSERT_EQ(ShownBoxTexts(), QStringList{"Sorry, but You did not save changes in the file " + first
                                      + ".\nDo You want to save changes?"});
    EXPECT_EQ(ShownMessageBoxes()[0].style & 0xF, MB_YESNOCANCEL);
    EXPECT_EQ(dlg.m_strOpenPath, first);
    EXPECT_EQ(dlg.g_pszWorkingPath, firstCopy);
    EXPECT_TRUE(QFile::exists(firstCopy));
    EXPECT_EQ(dlg.m_nBitsPerSample, 24) << "the bit depth is put back";
    EXPECT_EQ(dlg.m_bLoadingFile, 0);
    EXPECT_EQ(dlg.m_bModified, 1);
    EXPECT_TRUE(AskedFileDialogs().isEmpty()) << "Cancel ends before the file dialog";

    ClearShownMessageBoxes();
    QueueMessageBoxAnswer(IDNO);
    // The earlier Cancel left its file answer unused in the queue, so there are two now. Both name
    // the same file, so it does not matter which one the dialog receives; the other is cleared in
    // TearDown.
    openViaDialog(dlg, second);
    EXPECT_EQ(ShownBoxTexts().size(), 1);
    EXPECT_EQ(dlg.m_strOpenPath, second);
    EXPECT_EQ(dlg.m_bModified, 0);
    EXPECT_FALSE(QFile::exists(firstCopy));
    EXPECT_EQ(ReadAll(dlg.g_pszWorkingPath), ReadAll(second));
}

TEST_F(OpenTest, CancelledDialogAndTheSameFileChangeNothing)
{
    const QString file = soxWav("same.wav", {"-r", "44100", "-c", "2", "-b", "16"});
    CPlenvov10Dlg& dlg = makeDialog();
    openViaDialog(dlg, file);
    const QString copy = dlg.g_pszWorkingPath;

    // An empty list stands for a dialog closed without a choice. No wait follows, since no worker
    // should start.
    QueueFileDialogAnswer({});
    dlg.OnFileOpen();
    EXPECT_EQ(dlg.m_strOpenPath, file);
    EXPECT_EQ(dlg.g_pszWorkingPath, copy);
    EXPECT_EQ(dlg.m_nBitsPerSample, 16);

    // Choosing the file that is already open must keep its working copy, which may hold changes,
    // and not replace it with a fresh one.
    openViaDialog(dlg, file);
    EXPECT_EQ(dlg.g_pszWorkingPath, copy);
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(ShownBoxTexts().isEmpty());
}

// ---- LoadFile: the command line and the file list ---------------------------------

TEST_F(OpenTest, FileNamedOnTheCommandLineIsOpened)
{
    const QString file = soxWav("cli.wav", {"-r", "44100", "-c", "2", "-b", "16"});
    g_cmdInfo.m_strFileName = file;
    CPlenvov10Dlg& dlg = makeDialog();
    // The 500 ms start timer's tick, run at once.
    dlg.KillTimer(TIMER_COMMAND_LINE_FILE);
    dlg.OnTimer(TIMER_COMMAND_LINE_FILE);
    waitForWorker(dlg);
    EXPECT_TRUE(ShownBoxTexts().isEmpty()) << ShownBoxTexts().join("|").toStdString();
    EXPECT_EQ(dlg.m_strOpenPath, file);
    // It plays at once; stopped, the working copy is back in place.
    EXPECT_NE(dlg.m_pFmodChannel, nullptr);
    // Playback has to end before the working copy is compared, because the file is not at its
    // usual place while it plays.
    dlg.StopPlayback();
    EXPECT_EQ(ReadAll(at("cli.tmp")), ReadAll(file));
    EXPECT_EQ(dlg.windowTitle(), "cli.wav - Plenvo 8.8");
}

// A decode that breaks off must not be followed by the playback that normally comes after a
// command line open. One box reports it, the partial copy is removed, and the commands then behave
// as if nothing had been opened.
TEST_F(OpenTest, CommandLineFlacCutShortSaysSoOnceAndLeavesNothingToPlayOrMeasure)
{
    const QString wav = soxWav("long.wav", {"-r", "44100", "-c", "2", "-b", "16"}, 10);
    const QString whole = m_dir.filePath("whole.flac");
    ASSERT_TRUE(RunTool("flac", {"-s", "-f", "-o", whole, wav}).ok());
    QFile::remove(wav);
    const QString file = at("cut.flac");
    // A FLAC file begins with its stream description, so the first third still announces the full
    // 10 seconds and the fault appears during the decode, not when the header is read.
    WriteAll(file, ReadAll(whole).left(int(QFileInfo(whole).size() / 3)));
    g_cmdInfo.m_strFileName = file;
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.KillTimer(TIMER_COMMAND_LINE_FILE);
    dlg.OnTimer(TIMER_COMMAND_LINE_FILE);
    waitForWorker(dlg);

    ASSERT_EQ(ShownBoxTexts().size(), 1) << ShownBoxTexts().join("|").toStdString();
    EXPECT_TRUE(ShownBoxTexts()[0].contains("cut.flac has errors")) << ShownBoxTexts()[0].toStdString();
    EXPECT_EQ(dlg.m_pFmodChannel, nullptr) << "nothing plays what the decode left";
    EXPECT_TRUE(dlg.g_pszWorkingPath.isNull());
    EXPECT_EQ(FolderEntries(music()), QStringList{"cut.flac"});
    // The tick brings the buttons in line with the state, so Play is checked after it.
    dlg.OnTimer(TIMER_UI_STATE);
    EXPECT_FALSE(dlg.m_btnPlay->isEnabled());

    // Each command says one thing: no file is open for it.
    for (auto command : {&CPlenvov10Dlg::OnTest, &CPlenvov10Dlg::OnNormalize}) {
        ClearShownMessageBoxes();
        // The message that no file is open also offers to choose one, and No ends the command
        // there.
        QueueMessageBoxAnswer(IDNO);
        (dlg.*command)();
        ASSERT_EQ(ShownBoxTexts().size(), 1) << ShownBoxTexts().join("|").toStdString();
        EXPECT_TRUE(ShownBoxTexts()[0].contains("not opened")) << ShownBoxTexts()[0].toStdString();
    }
    // Closing with nothing open must be harmless: the user's file is still there afterwards and no
    // new one has appeared.
    dlg.OnFileClose();
    EXPECT_EQ(FolderEntries(music()), QStringList{"cut.flac"});
}

TEST_F(OpenTest, TestBeforeOrDuringTheCommandLineOpenWaitsForItAndMeasuresTheFile)
{
    // A minute of sound is 10,584,000 bytes to decode, long enough for the Test command to arrive
    // while the decode is still running.
    const QString wav = soxWav("long.wav", {"-r", "44100", "-c", "2", "-b", "16"}, 60);
    const QString flac = at("cli.flac");
    ASSERT_TRUE(RunTool("flac", {"-s", "-f", "-o", flac, wav}).ok());
    QFile::remove(wav);
    g_cmdInfo.m_strFileName = flac;

    // Before the start timer fired: the test loads the file first.
    {
        CPlenvov10Dlg& dlg = makeDialog();
        ASSERT_TRUE(dlg.IsTimerActive(TIMER_COMMAND_LINE_FILE));
        // No wait follows, so by the time OnTest returns it must have loaded the file and measured
        // it. The checks below also show that it took over the timer's job, which would otherwise
        // open the file again.
        dlg.OnTest();
        EXPECT_TRUE(ShownBoxTexts().isEmpty()) << ShownBoxTexts().join("|").toStdString();
        EXPECT_EQ(dlg.m_strOpenPath, flac);
        // Before a measurement the level is -1, so a value above 0 shows that the test really ran.
        EXPECT_GT(dlg.m_levels.m_fPeakLevelL, 0.0f);
        EXPECT_FALSE(dlg.IsTimerActive(TIMER_COMMAND_LINE_FILE));
        EXPECT_EQ(dlg.m_pFmodChannel, nullptr);
        dlg.OnFileClose();
    }
    // Pressed as the start timer's open runs (inside the opener, then while the
    // decode runs): the test waits for the decode, and the file does not start
    // playing after it.
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.KillTimer(TIMER_COMMAND_LINE_FILE);
    // Runs as soon as events are next delivered, which puts the command inside the open that the
    // following line starts, or inside the wait for its decode. It must be armed before OnTimer is
    // called.
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.FindCommandAction(ID_ACTION_TEST)->trigger(); });
    dlg.OnTimer(TIMER_COMMAND_LINE_FILE);
    // Waits for the measured level and not for the busy flag, since that flag may drop between the
    // end of the decode and the start of the measurement. The cap is 200 x 50 ms, about 10
    // seconds.
    for (int i = 0; i < 200 && dlg.m_levels.m_fPeakLevelL <= 0.0f; ++i)
        MessagePump::WaitForEvents(50);
    waitForWorker(dlg);
    EXPECT_TRUE(ShownBoxTexts().isEmpty()) << ShownBoxTexts().join("|").toStdString();
    EXPECT_EQ(dlg.m_strOpenPath, flac);
    EXPECT_GT(dlg.m_levels.m_fPeakLevelL, 0.0f);
    EXPECT_EQ(dlg.m_pFmodChannel, nullptr);
}

TEST_F(OpenTest, FileListEntryLoadsAndAMissingOneIsReported)
{
    const QString a = soxWav("a.wav", {"-r", "44100", "-c", "2", "-b", "16"});
    const QString b = soxWav("b.wav", {"-r", "44100", "-c", "1", "-b", "16"});
    CPlenvov10Dlg& dlg = makeDialog();
    openViaDialog(dlg, a);
    // The list shows neighbours by bare name, and selecting one here loads nothing yet; LoadFile
    // with an empty path then takes the selection.
    const int entry = dlg.m_comboFile->findText("b.wav", Qt::MatchExactly);
    ASSERT_GE(entry, 0);
    dlg.m_comboFile->setCurrentIndex(entry);
    EXPECT_EQ(dlg.LoadFile(QString()), 1);
    waitForWorker(dlg);
    EXPECT_EQ(dlg.m_strOpenPath, b);
    // The next and previous positions are counted from the entry that was loaded, so stepping
    // through the list continues from there.
    EXPECT_EQ(dlg.m_nNextIndex, entry + 1);
    EXPECT_EQ(dlg.m_nPrevIndex, entry - 1);
    EXPECT_EQ(ReadAll(at("b.tmp")), ReadAll(b));
    EXPECT_FALSE(QFile::exists(at("a.tmp")));
    EXPECT_TRUE(ShownBoxTexts().isEmpty());

    // A given path is looked for before the open file is given up, so a missing one returns 0 and
    // the old file and its copy stay.
    EXPECT_EQ(dlg.LoadFile(at("vanished.wav")), 0);
    EXPECT_EQ(ShownBoxTexts(), QStringList{"Sorry, but the file " + at("vanished.wav") + " cannot be found."});
    EXPECT_EQ(dlg.m_strOpenPath, b);
    EXPECT_TRUE(QFile::exists(at("b.tmp")));
}

// ---- the ends of an operation ---------------------------------------------------------

TEST_F(OpenTest, NextLoadDeletesTheBackupCopyAndForgetsTheLevels)
{
    const QString a = soxWav("x.wav", {"-r", "44100", "-c", "2", "-b", "16"});
    const QString b = soxWav("y.wav", {"-r", "44100", "-c", "2", "-b", "16"});
    CPlenvov10Dlg& dlg = makeDialog();
    openViaDialog(dlg, a);
    // The backup is written here and its path entered by hand, so the test needs no real operation
    // to have one. The next open has to delete the file as well as forget the path.
    ASSERT_TRUE(WriteAll(at("x.bak"), QByteArray("kept version")));
    dlg.g_pszTempCopyPath = at("x.bak");
    dlg.m_levels.m_fPeakLevelL = 80.0f;
    openViaDialog(dlg, b);
    EXPECT_FALSE(QFile::exists(at("x.bak")));
    EXPECT_TRUE(dlg.g_pszTempCopyPath.isNull());
    // -1 means "not measured". Had the 80 survived, the level of the first file would be shown for
    // the second.
    EXPECT_EQ(dlg.m_levels.m_fPeakLevelL, -1.0f);
}

TEST_F(OpenTest, EndOperationRestoresTheCommandsAndWindsUpABatchTest)
{
    CPlenvov10Dlg& dlg = makeDialog();
    // The flag is 0 when BeginOperation runs and is raised after it, so the 0 expected at the end
    // shows that EndOperation discards a change made in between.
    dlg.m_bModified = 0;
    dlg.BeginOperation();
    dlg.m_bModified = 1; // a failed test must not leave the document saveable
    dlg.m_bCanUndo = 1;
    dlg.m_bOperationBusy = 1;
    // Must be cleared at the end, or the next operation would start with the failure of this one.
    dlg.g_bCopyFailed.store(1);
    dlg.m_bOpenEnabled = 0;
    dlg.EnableToolbarButton(ID_TB_EXIT, false);
    dlg.EndOperation();
    EXPECT_EQ(dlg.m_bModified, 0);
    EXPECT_FALSE(dlg.IsToolbarButtonEnabled(ID_TB_SAVE));
    EXPECT_TRUE(dlg.IsToolbarButtonEnabled(ID_TB_EXIT));
    EXPECT_EQ(dlg.m_bOpenEnabled, 1);
    EXPECT_EQ(dlg.m_bOperationBusy, 0);
    EXPECT_EQ(dlg.g_bCopyFailed.load(), 0);
    EXPECT_EQ(dlg.m_btnTest->text(), "Test");

    // Records the messages sent to the batch window, in order, so their number and the closing one
    // can be checked.
    RecordingWindow batch;
    dlg.SetBatchProgressWnd(&batch);
    dlg.m_bBatchTesting = 1;
    // The batch window must be sent the steps this file still owed, one message for each, so 40
    // here means 40 percent messages. Otherwise its total would fall short after a file that
    // failed.
    dlg.m_nPendingSteps = 40;
    dlg.EndOperation();
    EXPECT_EQ(dlg.m_bBatchTesting, 0);
    EXPECT_EQ(std::count(batch.messages.begin(), batch.messages.end(), WM_BATCH_UPDATE_PERCENT), 40);
    EXPECT_EQ(std::count(batch.messages.begin(), batch.messages.end(), WM_BATCH_STATE_ERROR), 1);
    ASSERT_GE(batch.messages.size(), 2u);
    // The finish message has to be last: progress or an error sent after it would reach a batch
    // that is already wound up.
    EXPECT_EQ(batch.messages.back(), WM_BATCH_FINISHED);
    EXPECT_EQ(dlg.m_nPendingSteps, -1);

    dlg.UpdateEditButtons();
    dlg.UpdateEditButtons();
    EXPECT_EQ(dlg.m_bModified, 0) << "two toggles give the first state back";
}

// ---- the ".old" safety copy worker ------------------------------------------------------

TEST_F(OpenTest, BackupCopyWorkerCopiesBesideAForeignOldFile)
{
    const QString file = soxWav("norm.wav", {"-r", "44100", "-c", "2", "-b", "16"}, 1.0);
    const QByteArray foreign("not ours");
    // The usual name for the safety copy is taken by a file of the user's, so the worker has to
    // find another one and leave this file alone.
    ASSERT_TRUE(WriteAll(at("norm.old"), foreign));
    CPlenvov10Dlg& dlg = makeDialog();
    openViaDialog(dlg, file);
    ASSERT_EQ(dlg.StartCopyWorkingToBackup(), 1);
    // 1 means that the copy was completed, so the two files can be compared right after it.
    EXPECT_EQ(dlg.WaitForWorker(true, dlg.m_strOpenPath, dlg.m_strFileName), 1);
    EXPECT_NE(dlg.g_pszOldBackupPath, at("norm.old"));
    EXPECT_EQ(ReadAll(dlg.g_pszOldBackupPath), ReadAll(dlg.g_pszWorkingPath));
    EXPECT_EQ(ReadAll(at("norm.old")), foreign);
    EXPECT_TRUE(ShownBoxTexts().isEmpty());
}

TEST_F(OpenTest, FailedBackupCopyIsReportedOnceAndEndsTheWait)
{
    const QString file = soxWav("fail.wav", {"-r", "44100", "-c", "2", "-b", "16"});
    CPlenvov10Dlg& dlg = makeDialog();
    openViaDialog(dlg, file);
    // The working copy vanished under the program: the copy cannot be made.
    const QString working = dlg.g_pszWorkingPath;
    ASSERT_TRUE(QFile::remove(working));
    // Still 1, since this reports just that the worker was started. The missing source is found by
    // the worker, and the failure comes back through WaitForWorker.
    ASSERT_EQ(dlg.StartCopyWorkingToBackup(), 1);
    // Taken before the wait, because the failure clears the path and the leftover check needs the
    // name.
    const QString backup = dlg.g_pszOldBackupPath;
    EXPECT_EQ(dlg.WaitForWorker(true, dlg.m_strOpenPath, dlg.m_strFileName), 0);
    processEvents();
    EXPECT_FALSE(QFile::exists(backup));
    const QStringList texts = ShownBoxTexts();
    // One box in all: the worker's failure and the end of the wait must not both report it.
    ASSERT_EQ(texts.size(), 1);
    // The working copy is the program's: the user's file is named.
    EXPECT_TRUE(texts[0].startsWith(" Sorry, but the program can not continue operation with the file: "
                                    + file + ". "))
        << texts[0].toStdString();
    EXPECT_TRUE(dlg.g_pszOldBackupPath.isNull());
}

} // namespace
