// One table of files, each met in the six places a user meets a file: opened
// from the command line and tested there (Ctrl+L; normalized there too where
// a row says the window refuses that), listed in a batch of its type, then
// (ticked again) tested, normalized and converted by that batch.
// Each place names a damaged file once, in one sentence, with the same reason
// (only the verb changes); ordinary files from every outside encoder and
// tagger are named nowhere. A file the window refuses leaves the title to the
// program, so its Test names no file.
#include "app/shell_fixture.h"

#include "app/converter/converter_dialog.h"
#include "app/converter/user_at_the_converter.h"

#include "batch/batch_adder.h"
#include "batch/batch_list_model.h"
#include "batch/convert/batch_convert.h"
#include "batch/jobs/batch_job_table.h"
#include "batch/normalize/formats.h"
#include "batch/normalize/normalize_row_job.h"
#include "batch/test/test_row_job.h"
#include "codecs/common/ape_codec_test_support.h"
#include "codecs/mp4/mp4_test_support.h"
#include "support/batch_frame.h"
#include "support/ordinary_files.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"
#include "tags/vorbis/ogg_pages.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QtEndian>

#include <cstring>
#include <optional>

using namespace plenvo;
using namespace plenvo::batch;
using namespace plenvo::test;

namespace {

// What follows "Sorry, but the file <path>" in each place; "" where the place
// names the file nowhere.
struct Says {
    QString open, listing, test, normalize, convert;
    // The window's Test of the file the open left open.
    QString windowTest;
    // The window's Normalize after that Test, pressed where a row names its
    // refusal, which leaves the file open and as it was.
    QString windowNormalize;
    // Then its Save, and a Save As over the file itself.
    QString windowSave;
};

Says Nowhere() { return {}; }
Says Everywhere(const QString& s) { return {s, s, s, s, s}; }
// What the header alone tells: the listing refuses it too, and every job says
// it with its own verb.
Says NotValid(const QString& format)
{
    const QString tail = QString(": it cannot be read, or it is not a valid %1 file.").arg(format);
    return {QString(" cannot be read: it is not a valid %1 file.").arg(format),
            QString(" cannot be read: it is not a valid %1 file.").arg(format), " cannot be tested" + tail,
            " cannot be normalized" + tail, " cannot be converted" + tail};
}
// What only decoding tells: every place that decodes says it; the listing,
// which decodes nothing, lists the file without a word.
Says FoundByDecoding(const QString& s) { return {s, "", s, s, s}; }

const QString kEmpty = " is empty and does not contain any sound data.";
const QString kHasErrors = " has errors.";
const QString kCutShort = " has errors: it is shorter than its header says.";
const QString kWavHoldsMp3 = " holds MP3 sound: a batch of MP3 files takes it, a batch of WAV files does not.";
const QString kOtherStreams = " holds more than one logical stream (chained or multiplexed), and the program writes "
                              "back only one; it was left as it was.";
const QString kLinksDiffer = " holds chained logical streams with different channel counts or sample rates, which "
                             "the program cannot read as one sound.";
const QString kId3PastEnd = " has errors: its ID3 tag claims more bytes than the file holds.";
const QString kUnsupported = " has unsupported by the program, format of sound data.";
const QString kNineChannels = " cannot be tested or normalized: it has 9 channels, and the program takes 1 or 2.";
const QString kFlacLostSync = "Sorry but the file %1 has errors. An error in the stream caused the decoder to lose "
                              "synchronization.";
const QString kFlacFramesDisagree = "Sorry but the file %1 has errors. Its sound frames do not match the stream "
                                    "information at its start (sample rate, channels or bits).";
// Refused where the file would be written back (Normalize, in the window and
// in the batch); opened, tested and read as the decoder reads it elsewhere.
Says WrittenBackOnlyOne() { return {"", "", "", kOtherStreams, "", "", kOtherStreams, kOtherStreams}; }
// Read, tested, saved and converted as decoders read it; its frames take no
// gain steps, which Normalize says in the window and in the batch.
Says NoGainSteps() { return {"", "", "", kUnsupported, "", "", kUnsupported, ""}; }

struct Row {
    QString name;
    int batchType;
    QByteArray bytes;
    Says says;
    // A stream damaged inside: outside decoders report errors and decode the
    // rest.
    bool decodedOver = false;
    // The window opens it all the same, with its warning (its Save repairs the
    // sizes): the title names it and Test measures what it holds.
    bool openedWithWarning = false;
};


// bytes with a little-endian field of width 2 or 4 at offset set to value.
QByteArray WithField(QByteArray bytes, int offset, int width, quint32 value)
{
    if (width == 2)
        qToLittleEndian<quint16>(quint16(value), bytes.data() + offset);
    else
        qToLittleEndian<quint32>(value, bytes.data() + offset);
    return bytes;
}

// An ADTS stream with channel configuration 0 in every frame's header, or in
// the first only; no program config element follows them.
QByteArray AdtsWithoutChannels(QByteArray adts, bool everyFrame)
{
    for (qsizetype at = 0; at + 7 <= adts.size();) {
        auto* h = reinterpret_cast<uchar*>(adts.data()) + at;
        EXPECT_TRUE(h[0] == 0xFF && (h[1] & 0xF6) == 0xF0) << at;
        h[2] &= 0xFE;
        h[3] &= 0x3F;
        if (!everyFrame)
            break;
        at += ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
    }
    return adts;
}

// A FLAC file whose STREAMINFO states another sample rate (20 bits at byte 18).
QByteArray FlacWithRate(QByteArray flac, quint32 rate)
{
    flac[18] = char(rate >> 12);
    flac[19] = char(rate >> 4);
    flac[20] = char(((rate & 0xF) << 4) | (uchar(flac[20]) & 0x0F));
    return flac;
}

// An ALAC M4A whose first sample entry (inside stsd) claims size bytes.
QByteArray AlacEntrySize(QByteArray m4a, quint32 size)
{
    const qsizetype stsd = m4a.indexOf("stsd");
    EXPECT_GT(stsd, 0);
    EXPECT_EQ(m4a.mid(stsd + 16, 4), "alac");
    qToBigEndian<quint32>(size, m4a.data() + stsd + 12);
    return m4a;
}

// The offsets of an Ogg file's pages.
QList<qsizetype> OggPages(const QByteArray& ogg)
{
    QList<qsizetype> pages;
    for (qsizetype at = ogg.indexOf("OggS"); at >= 0; at = ogg.indexOf("OggS", at + 1))
        pages << at;
    return pages;
}

// ogg without its page number page (of those OggPages finds).
QByteArray WithoutPage(const QByteArray& ogg, qsizetype page)
{
    const QList<qsizetype> pages = OggPages(ogg);
    const qsizetype end = page + 1 < pages.size() ? pages[page + 1] : ogg.size();
    return ogg.left(pages[page]) + ogg.mid(end);
}

// The first frame of an ADTS stream alone.
QByteArray FirstAdtsFrame(const QByteArray& adts)
{
    const auto* h = reinterpret_cast<const uchar*>(adts.constData());
    return adts.left(((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5));
}

// An APEv2 tag (header, a title and an artist, footer) whose header and footer
// claim count items.
QByteArray ApeV2Tag(quint32 count)
{
    QByteArray items;
    for (const auto& [key, value] : {std::pair{"Title", "T"}, std::pair{"Artist", "A"}}) {
        QByteArray item(8, '\0');
        qToLittleEndian<quint32>(quint32(qstrlen(value)), item.data());
        items += item + key + '\0' + value;
    }
    const auto frame = [&](quint32 flags) {
        QByteArray f = "APETAGEX" + QByteArray(24, '\0');
        qToLittleEndian<quint32>(2000, f.data() + 8);
        qToLittleEndian<quint32>(quint32(items.size() + 32), f.data() + 12);
        qToLittleEndian<quint32>(count, f.data() + 16);
        qToLittleEndian<quint32>(flags, f.data() + 20);
        return f;
    };
    return frame(0xA0000000u) + items + frame(0x80000000u);
}

// ogg with the granule position of its last page set to 0 (its checksum made
// again).
QByteArray LastGranuleZero(QByteArray ogg)
{
    const qsizetype last = OggPages(ogg).last();
    std::memset(ogg.data() + last + 6, 0, 8);
    StampOggPageCrc(reinterpret_cast<uint8_t*>(ogg.data() + last), size_t(ogg.size() - last));
    return ogg;
}

// A FLAC file whose last metadata block claims length bytes, or (no flag) one
// with no block marked last. Blocks: STREAMINFO at 4, then the others.
QByteArray FlacLastBlock(QByteArray flac, std::optional<quint32> length)
{
    qsizetype at = 4;
    while (!(uchar(flac[at]) & 0x80))
        at += 4 + ((uchar(flac[at + 1]) << 16) | (uchar(flac[at + 2]) << 8) | uchar(flac[at + 3]));
    if (length) {
        flac[at + 1] = char(*length >> 16);
        flac[at + 2] = char(*length >> 8);
        flac[at + 3] = char(*length);
    } else {
        flac[at] = char(uchar(flac[at]) & 0x7F);
    }
    return flac;
}

// mp3gain's track gain change in dB (its 89 dB reference, as ours).
double Mp3GainTrackDb(const QString& file)
{
    const ToolResult r = RunTool("mp3gain", {"-q", "-s", "s", "-o", file});
    const QStringList fields = QString::fromUtf8(r.out).split('\n').value(1).split('\t');
    EXPECT_GE(fields.size(), 3) << r.out.toStdString();
    return fields.value(2).toDouble();
}

class OneJudgementTest : public ShellTest {
protected:
    QString folder() const { return m_dir.filePath("files"); }
    QString made(const QString& name) const { return m_dir.filePath("made/" + name); }
    QString pathOf(const Row& r) const { return folder() + "/" + r.name; }

    // The open file converted to WAV by the window's Converter (command) into
    // a folder of its own: the WAV's path; the progress window was seen.
    QString ConvertedToWav(CPlenvov10Dlg& d, unsigned command, const QString& name)
    {
        const QString base = QFileInfo(name).completeBaseName();
        const QString out = m_dir.filePath("converted/" + base);
        UserAtTheConverter user([&](CConverterDlg& conv) { conv.m_editFolder->setText(out); });
        d.OnCommand(command);
        EXPECT_TRUE(user.progressSeen);
        return out + "/" + base + ".wav";
    }

    // The sentences of one place about file: each message that names it.
    static QStringList About(const QStringList& texts, const QString& file)
    {
        QStringList said;
        for (const QString& t : texts) {
            if (t.contains(file + " "))
                said << t;
        }
        return said;
    }

    static void Expect(const char* place, const QStringList& said, const QString& file, const QString& says)
    {
        SCOPED_TRACE(place);
        if (says.isEmpty()) {
            EXPECT_TRUE(said.isEmpty()) << said.join("|").toStdString();
            return;
        }
        ASSERT_EQ(said.size(), 1) << said.join("|").toStdString();
        // One sentence: no second one after it on another line (the window's
        // question whether to choose another file gives no second reason).
        const QString sentence = QString(said[0]).remove("\nDo You want to open a dialog to choose a file?");
        EXPECT_EQ(sentence.section('\n', 0, 0), sentence) << said[0].toStdString();
        // A sentence of its own form (the FLAC decoder's box) is given whole, %1 for the file.
        const QString want = says.startsWith("Sorry") ? QString(says).replace("%1", file)
                                                      : "Sorry, but the file " + file + says;
        EXPECT_TRUE(said[0].startsWith(want)) << said[0].toStdString();
    }

    static QStringList Texts(ScriptedJobHost& host)
    {
        QStringList texts;
        for (const UserMessage& m : host.messages)
            texts << UserMessageText(m).value_or(QString());
        host.messages.clear();
        return texts;
    }


    // Runs every row through the five places. rows' files are written into
    // folder() (existing paths are used as they are).
    void RunTable(const std::vector<Row>& rows)
    {
        ASSERT_TRUE(QDir().mkpath(folder()));
        for (const Row& r : rows) {
            if (!r.bytes.isNull() || !QFileInfo::exists(pathOf(r)))
                ASSERT_TRUE(WriteAll(pathOf(r), r.bytes)) << r.name.toStdString();
        }
        // The single window.
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name.toStdString());
            ClearShownMessageBoxes();
            ClearMessageBoxAnswers();
            CPlenvov10Dlg& d = OpenFromCommandLine(pathOf(r));
            const QStringList texts = ShownBoxTexts();
            // Where the window finds nothing wrong, the file is all of it
            // (a decode that failed would have closed it).
            if (r.says.open.isEmpty()) {
                EXPECT_TRUE(texts.isEmpty()) << texts.join("|").toStdString();
                EXPECT_EQ(d.windowTitle(), r.name + " - Plenvo 8.8");
            } else {
                Expect("open", About(texts, pathOf(r)), pathOf(r), r.says.open);
                // Refused: no file is open, and the title names none.
                EXPECT_EQ(d.windowTitle(), r.openedWithWarning ? r.name + " - Plenvo 8.8" : "Plenvo 8.8");
            }
            ClearShownMessageBoxes();
            d.OnTest();
            const QStringList tested = ShownBoxTexts();
            if (r.says.open.isEmpty() || r.openedWithWarning) {
                Expect("window Test", About(tested, pathOf(r)), pathOf(r), r.says.windowTest);
                // Measured: a Test that gave up would have let the file go.
                if (r.says.windowTest.isEmpty())
                    EXPECT_FALSE(d.g_pszWorkingPath.isEmpty());
            }
            else
                EXPECT_TRUE(tested.size() == 1 && !tested[0].contains(r.name)) << tested.join("|").toStdString();
            if (r.says.open.isEmpty() && !r.says.windowNormalize.isEmpty()) {
                ClearShownMessageBoxes();
                d.OnNormalize();
                Expect("window Normalize", About(ShownBoxTexts(), pathOf(r)), pathOf(r), r.says.windowNormalize);
                // Refused before anything began: nothing to save, the file
                // still open and as it was.
                EXPECT_EQ(d.m_bModified, 0);
                EXPECT_EQ(d.windowTitle(), r.name + " - Plenvo 8.8");
                EXPECT_FALSE(d.g_pszWorkingPath.isEmpty());
                EXPECT_EQ(ReadAll(pathOf(r)), r.bytes);
                // Saved (Ctrl+S is offered for any open file), or saved as the
                // file itself, it would be written back just so.
                ClearShownMessageBoxes();
                d.OnFileSave();
                Expect("window Save", About(ShownBoxTexts(), pathOf(r)), pathOf(r), r.says.windowSave);
                ClearShownMessageBoxes();
                ClearFileDialogAnswers();
                QueueFileDialogAnswer({pathOf(r)});
                d.OnFileSaveAs();
                Expect("window Save As", About(ShownBoxTexts(), pathOf(r)), pathOf(r), r.says.windowSave);
                EXPECT_EQ(ReadAll(pathOf(r)), r.bytes);
                // Nothing beside it but the document's working copy.
                QStringList beside{r.name, QFileInfo(d.g_pszWorkingPath).fileName()};
                beside.sort();
                EXPECT_EQ(QDir(folder()).entryList({QFileInfo(r.name).completeBaseName() + ".*"}, QDir::Files,
                                                   QDir::Name),
                          beside);
            }
            d.OnFileClose();

            // Test pressed at once, while the open's decode may still run: the
            // same one sentence, and the title then names no file.
            ClearShownMessageBoxes();
            g_cmdInfo = CommandLineInfo{};
            CPlenvov10Dlg& at = makeDialog();
            at.LoadFile(pathOf(r));
            at.OnTest();
            WaitForOpenWorker(at);
            processEvents();
            const QStringList atOnce = ShownBoxTexts();
            if (r.says.open.isEmpty()) {
                Expect("Test at once", About(atOnce, pathOf(r)), pathOf(r), r.says.windowTest);
            } else {
                Expect("Test at once", About(atOnce, pathOf(r)), pathOf(r), r.says.open);
                if (!r.openedWithWarning)
                    EXPECT_EQ(at.windowTitle(), "Plenvo 8.8");
            }
            at.OnFileClose();
        }
        // The batch lists, one per type.
        for (const int type : {kBatchWav, kBatchMp3, kBatchFlac, kBatchOgg, kBatchApe, kBatchAac}) {
            QStringList files;
            for (const Row& r : rows) {
                if (r.batchType == type)
                    files << pathOf(r);
            }
            if (files.isEmpty())
                continue;
            SCOPED_TRACE(type);
            ScriptedJobHost host;
            // Any question (replace a source?) is answered No: nothing is replaced.
            host.answer = [](const UserMessage& m) { return m.yesNo ? kIdNo : kIdOk; };
            BatchListModel list(type);
            const int outputType = type == kBatchWav ? kBatchFlac : kBatchWav;
            ProbeSettings settings;
            settings.outputType = outputType;
            BatchAdder adder(list, settings, &host);
            adder.AddFiles(files);
            ASSERT_EQ(list.fileRowCount(), files.size()) << "a file the listing leaves out";
            const auto expectAll = [&](const char* place, const QStringList& texts, QString Says::*says) {
                for (const QString& t : texts) {
                    bool names = false;
                    for (const QString& f : files)
                        names = names || t.contains(QFileInfo(f).fileName());
                    EXPECT_TRUE(names) << place << " names no file: " << t.toStdString();
                }
                for (const Row& r : rows) {
                    if (r.batchType != type)
                        continue;
                    SCOPED_TRACE(r.name.toStdString());
                    Expect(place, About(texts, pathOf(r)), pathOf(r), r.says.*says);
                }
            };
            expectAll("listing", Texts(host), &Says::listing);

            list.setAllChecked(true);
            const QString scratch = m_dir.filePath("scratch");
            ASSERT_TRUE(QDir().mkpath(scratch));
            const TestOptions o = QuietTestOptions(scratch);
            TestRowJob test(TestFormatOf(type), o);
            RunInBatchFrame(kBatchTest, test, list, &host);
            expectAll("Test", Texts(host), &Says::test);
            // A stream decoded over is measured as mp3gain measures it.
            for (const Row& r : rows) {
                if (r.batchType != type || !r.decodedOver)
                    continue;
                SCOPED_TRACE(r.name.toStdString());
                const double outside = Mp3GainTrackDb(pathOf(r));
                int measured = 0;
                for (const TestRowResult& t : test.Results()) {
                    if (list.rowPath(t.row) != pathOf(r))
                        continue;
                    ++measured;
                    EXPECT_NEAR(t.values.GainLeft, outside, 1.0);
                    EXPECT_NEAR(t.values.GainRight, outside, 1.0);
                }
                EXPECT_EQ(measured, 1);
            }

            list.setAllChecked(true);
            const QString destFolder = m_dir.filePath("normalized/" + QString::number(type));
            ASSERT_TRUE(QDir().mkpath(destFolder));
            NormalizeRowJob normalize(NormalizeHookOf(type), NormalizeToFolderOptions(destFolder));
            RunInBatchFrame(kBatchNormalize, normalize, list, &host);
            // A file of another depth than the one chosen is left out by the
            // user's choice, which is said of it: no judgement of its bytes.
            QStringList normalized = Texts(host);
            normalized.removeIf([](const QString& t) { return t.contains(" has a bit depth of "); });
            expectAll("Normalize", normalized, &Says::normalize);
            // Its frames are rewritten where they lie, the damage kept as it is:
            // ffmpeg decodes as much of the result as of the file.
            for (const Row& r : rows) {
                if (r.batchType != type || !r.decodedOver)
                    continue;
                SCOPED_TRACE(r.name.toStdString());
                const QString out = destFolder + "/" + r.name;
                EXPECT_EQ(ReadAll(out).size(), ReadAll(pathOf(r)).size());
                EXPECT_EQ(FfmpegDecodedFrames(out), FfmpegDecodedFrames(pathOf(r)));
            }

            list.setAllChecked(true);
            BatchConvertOptions c;
            c.batchType = list.batchType();
            c.outputType = outputType;
            c.toFolder = true;
            c.destFolder = m_dir.filePath("converted/" + QString::number(type));
            ASSERT_TRUE(QDir().mkpath(c.destFolder));
            ConvertRowJob convert(c);
            RunInBatchFrame(kBatchConvert, convert, list, &host);
            expectAll("Convert", Texts(host), &Says::convert);
            // What ffmpeg decodes of it, within a few frames.
            for (const Row& r : rows) {
                if (r.batchType != type || !r.decodedOver)
                    continue;
                SCOPED_TRACE(r.name.toStdString());
                const QString out = c.destFolder + "/" + QFileInfo(r.name).completeBaseName() + ".wav";
                const ToolResult frames = RunTool("soxi", {"-s", out});
                ASSERT_TRUE(frames.ok()) << frames.err.toStdString();
                EXPECT_NEAR(frames.out.trimmed().toDouble(), double(FfmpegDecodedFrames(pathOf(r))), 5 * 1152);
            }
        }
    }
};

TEST_F(OneJudgementTest, EachFileGetsOneTrueSentenceInEveryPlace)
{
    PLENVO_REQUIRE_TOOLS(PLENVO_ORDINARY_FILE_TOOLS, "oggenc", "lame", "ogginfo", "mp3gain", "soxi", "flac", "mpg123");
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath("made")));
    // Without dither the fixtures, and so what outside readers say of their
    // damage, are the same at every run.
    const QString wav = made("s.wav");
    ASSERT_TRUE(RunTool("sox", {"-q", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "3", "sine",
                                "440", "sine", "660", "vol", "0.5"})
                    .ok());
    const QString wav2 = made("t.wav");
    ASSERT_TRUE(RunTool("sox", {"-q", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav2, "synth", "2", "sine",
                                "300", "vol", "0.5"})
                    .ok());
    ASSERT_TRUE(RunTool("oggenc", {"-Q", "-o", made("s.ogg"), wav}).ok());
    ASSERT_TRUE(RunTool("oggenc", {"-Q", "-o", made("t.ogg"), wav2}).ok());
    ASSERT_TRUE(RunTool("oggenc", {"-Q", "-s", "76", "-o", made("u.ogg"), wav2}).ok());
    ASSERT_TRUE(RunTool("sox", {"-q", "-D", "-n", "-r", "22050", "-c", "1", "-b", "16", made("m.wav"), "synth", "2",
                                "sine", "500", "vol", "0.5"})
                    .ok());
    ASSERT_TRUE(RunTool("oggenc", {"-Q", "-o", made("m.ogg"), made("m.wav")}).ok());
    ASSERT_TRUE(RunTool("lame", {"--quiet", "-b", "128", wav, made("s.mp3")}).ok());
    // MPEG streams under an MP3 name whose frames take no gain steps.
    ASSERT_TRUE(RunTool("lame", {"--quiet", "--freeformat", "-b", "200", wav, made("free.mp3")}).ok());
    ASSERT_TRUE(RunTool("lame", {"--quiet", "--freeformat", "-b", "96", "-m", "m", "--resample", "22.05",
                                 "--add-id3v2", "--tt", "Title", wav, made("free mono.mp3")})
                    .ok());
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "mp2", "-f", "mp2", made("l2.mp3")}).ok());
    ASSERT_TRUE(apecodectest::EncodeApeFixture(wav, made("s.ape")));
    ASSERT_TRUE(RunTool("flac", {"-s", "-f", "-o", made("s.flac"), wav}).ok());
    const QByteArray flac = ReadAll(made("s.flac"));
    ASSERT_EQ(flac.left(4), "fLaC");
    const QByteArray w = ReadAll(wav);
    ASSERT_EQ(w.mid(12, 4), "fmt ");
    ASSERT_EQ(w.mid(36, 4), "data");
    const QByteArray ogg = ReadAll(made("s.ogg"));
    const QByteArray ape = ReadAll(made("s.ape"));
    ASSERT_EQ(ape.left(4), "MAC ");
    const QByteArray mp3 = ReadAll(made("s.mp3"));
    ASSERT_TRUE(RunTool("lame", {"--quiet", "-b", "128", "--id3v2-only", "--tt", "Title", wav, made("id3.mp3")}).ok());
    const QByteArray id3mp3 = ReadAll(made("id3.mp3"));
    ASSERT_EQ(id3mp3.left(3), "ID3");
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", made("s.ogg"), "-i", made("t.ogg"), "-map", "0",
                                   "-map", "1", "-c", "copy", made("two streams.ogg")})
                    .ok());
    // oggenc puts the identification header on page 0 and the comment and
    // setup headers on page 1: page 2 is the first audio page.
    const QList<qsizetype> pages = OggPages(ogg);
    ASSERT_GT(pages.size(), 4);
    const QByteArray oggT = ReadAll(made("t.ogg"));
    ASSERT_GT(OggPages(oggT).size(), 3);
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", "-f", "adts", made("s.aac")}).ok());
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", "-aac_pce", "1", "-f", "adts",
                                   made("pce.aac")})
                    .ok());
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", made("s.m4a")}).ok());
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "alac", made("alac.m4a")}).ok());
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "libmp3lame", made("mp3.wav")}).ok());
    const QByteArray adts = ReadAll(made("s.aac"));
    const QByteArray m4a = ReadAll(made("s.m4a"));
    const QByteArray alac = ReadAll(made("alac.m4a"));
    const QByteArray mp3InWav = ReadAll(made("mp3.wav"));
    ASSERT_EQ(qFromLittleEndian<quint16>(mp3InWav.constData() + 20), 0x55);
    // Ordinary WAVs beside the damaged ones: rates from 8 to 768 kHz, an RF64.
    for (const char* rate : {"8000", "192000", "384000", "768000"}) {
        ASSERT_TRUE(RunTool("sox", {"-q", "-D", "-n", "-r", rate, "-c", "2", "-b", "16",
                                    made(QString("rate %1.wav").arg(rate)), "synth", "1", "sine", "440", "vol", "0.5"})
                        .ok());
    }
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "pcm_s24le", "-rf64", "always",
                                   made("rf64.wav")})
                    .ok());
    ASSERT_EQ(ReadAll(made("rf64.wav")).left(4), "RF64");
    // One byte of a page in the middle of the sound: its checksum fails.
    QByteArray oggFlipped = ogg;
    oggFlipped[pages[pages.size() / 2] + 100] = char(oggFlipped[pages[pages.size() / 2] + 100] ^ 0x40);
    QByteArray apeFlipped = ape;
    apeFlipped[ape.size() / 2] = char(apeFlipped[ape.size() / 2] ^ 0x10);
    // The first frame begins after the descriptor, header, seek table and WAV header.
    const qsizetype firstFrame = 52 + 24 + qFromLittleEndian<quint32>(ape.constData() + 16)
                               + qFromLittleEndian<quint32>(ape.constData() + 20);
    QByteArray apeFirstFlipped = ape;
    apeFirstFlipped[firstFrame + 40] = char(apeFirstFlipped[firstFrame + 40] ^ 0x10);

    std::vector<Row> rows = {
        // WAV: fmt fields at 22 (channels), 24 (rate), 32 (block align), 34 (bits).
        {"channels 0.wav", kBatchWav, WithField(w, 22, 2, 0), NotValid("WAV")},
        {"rate 0.wav", kBatchWav, WithField(w, 24, 2, 0), NotValid("WAV")},
        {"block align 0.wav", kBatchWav, WithField(w, 32, 2, 0), NotValid("WAV")},
        // A block align that disagrees with channels and bits: read in frames of
        // channels × bytes, as sox and ffmpeg read it.
        {"block align 8.wav", kBatchWav, WithField(w, 32, 2, 8), Nowhere()},
        {"bits 0.wav", kBatchWav, WithField(w, 34, 2, 0), NotValid("WAV")},
        // A rate no reader or sound device takes (ffmpeg: "Invalid sample
        // rate"): no sound, as a rate of 0.
        {"rate FFFFFFFF.wav", kBatchWav, WithField(w, 24, 4, 0xFFFFFFFF), NotValid("WAV")},
        {"rate 80000000.wav", kBatchWav, WithField(w, 24, 4, 0x80000000), NotValid("WAV")},
        // Another format's bytes under a WAV name (an MP4 begins with a zero byte).
        {"mp3 bytes.wav", kBatchWav, mp3, NotValid("WAV")},
        {"flac bytes.wav", kBatchWav, flac, NotValid("WAV")},
        {"ogg bytes.wav", kBatchWav, ogg, NotValid("WAV")},
        {"m4a bytes.wav", kBatchWav, m4a, NotValid("WAV")},
        // PCM of 7 bits: intact, of a depth no place reads.
        {"bits 7.wav", kBatchWav, WithField(w, 34, 2, 7), Everywhere(kUnsupported)},
        {"rate 8000.wav", kBatchWav, ReadAll(made("rate 8000.wav")), Nowhere()},
        {"rate 192000.wav", kBatchWav, ReadAll(made("rate 192000.wav")), Nowhere()},
        {"rate 384000.wav", kBatchWav, ReadAll(made("rate 384000.wav")), Nowhere()},
        {"rate 768000.wav", kBatchWav, ReadAll(made("rate 768000.wav")), Nowhere()},
        {"rf64.wav", kBatchWav, ReadAll(made("rf64.wav")), Nowhere()},
        {"fmt past the end.wav", kBatchWav, WithField(w, 16, 4, 0x7FFFFFFF), NotValid("WAV")},
        // The window opens what a cut file holds, with its own warning that
        // begins with the same words; the batch takes none of it.
        {"cut in its sound.wav", kBatchWav, w.left(264622), Everywhere(kCutShort), false, true},
        {"cut in its first frame.wav", kBatchWav, w.left(46), Everywhere(kEmpty)},
        {"header only.wav", kBatchWav, w.left(44), Everywhere(kEmpty)},
        {"data size 0.wav", kBatchWav, WithField(w.left(44), 40, 4, 0), Everywhere(kEmpty)},
        // Ogg Vorbis.
        {"chained.ogg", kBatchOgg, ogg + oggT, WrittenBackOnlyOne()},
        {"two streams.ogg", kBatchOgg, ReadAll(made("two streams.ogg")), WrittenBackOnlyOne()},
        {"three links.ogg", kBatchOgg, ogg + oggT + ReadAll(made("u.ogg")), WrittenBackOnlyOne()},
        // Its second link mono at another rate: no one sound anywhere.
        {"chained mono.ogg", kBatchOgg, ogg + ReadAll(made("m.ogg")), Everywhere(kLinksDiffer)},
        // The first link's serial back as the third link: the decoder would
        // take part of it for the first link's end.
        {"serial back.ogg", kBatchOgg, ogg + oggT + ogg, Everywhere(kHasErrors)},
        // A whole page taken out: its checksums hold, its page numbers skip one.
        {"first sound page gone.ogg", kBatchOgg, WithoutPage(ogg, 2), Everywhere(kHasErrors)},
        {"page before the last gone.ogg", kBatchOgg, WithoutPage(ogg, pages.size() - 2), Everywhere(kHasErrors)},
        {"page gone in its second link.ogg", kBatchOgg, ogg + WithoutPage(oggT, 2), Everywhere(kHasErrors)},
        {"cut before its sound.ogg", kBatchOgg, ogg.left(pages[2] + 200), Everywhere(kEmpty)},
        {"cut in its headers.ogg", kBatchOgg, ogg.left(pages[1] + 100), NotValid("Ogg Vorbis")},
        // A page cut or damaged: the listing's walk of the pages finds it too.
        {"cut in its sound.ogg", kBatchOgg, ogg.left(pages.last() + 100), Everywhere(kHasErrors)},
        {"flipped in a middle page.ogg", kBatchOgg, oggFlipped, Everywhere(kHasErrors)},
        // APE: header fields after the 52-byte descriptor (header at 52: blocks
        // per frame at +4, frames at +12, bits at +16, rate at +20); the
        // descriptor's seek table size at 16 and its own size at 8.
        {"bits 0.ape", kBatchApe, WithField(ape, 52 + 16, 2, 0), NotValid("APE")},
        {"blocks per frame 0.ape", kBatchApe, WithField(ape, 52 + 4, 4, 0), NotValid("APE")},
        {"rate 0.ape", kBatchApe, WithField(ape, 52 + 20, 4, 0), NotValid("APE")},
        {"seek table 7FFFFFF0.ape", kBatchApe, WithField(ape, 16, 4, 0x7FFFFFF0), NotValid("APE")},
        {"descriptor 7FFFFFF0.ape", kBatchApe, WithField(ape, 8, 4, 0x7FFFFFF0), NotValid("APE")},
        {"frames 7FFFFFFF.ape", kBatchApe, WithField(ape, 52 + 12, 4, 0x7FFFFFFF), NotValid("APE")},
        {"cut at 20.ape", kBatchApe, ape.left(20), NotValid("APE")},
        {"random.ape", kBatchApe, RandomBytes(20000, 5), NotValid("APE")},
        {"frames 0.ape", kBatchApe, WithField(ape, 52 + 12, 4, 0), Everywhere(kEmpty)},
        {"cut at 100.ape", kBatchApe, ape.left(100), Everywhere(kCutShort)},
        {"cut at half.ape", kBatchApe, ape.left(ape.size() / 2), Everywhere(kCutShort)},
        {"last byte cut.ape", kBatchApe, ape.left(ape.size() - 1), Everywhere(kCutShort)},
        {"flipped.ape", kBatchApe, apeFlipped, FoundByDecoding(kHasErrors)},
        {"first frame flipped.ape", kBatchApe, apeFirstFlipped, FoundByDecoding(kHasErrors)},
        // MP3: a stretch of zeros or noise inside is decoded over, as mpg123
        // and ffmpeg decode it (they report the frames they miss); random
        // bytes hold no stream at all.
        {"cut at 100.mp3", kBatchMp3, mp3.left(100), NotValid("MP3")},
        // An ID3v2 size of 0x7F7F7F7F (syncsafe: 266 305 407 bytes).
        {"id3 past the end.mp3", kBatchMp3, WithField(id3mp3, 6, 4, 0x7F7F7F7F), Everywhere(kId3PastEnd)},
        {"zeros inside.mp3", kBatchMp3, mp3.left(20000) + QByteArray(10000, '\0') + mp3.mid(30000), Nowhere(), true},
        {"noise spliced in.mp3", kBatchMp3, mp3.left(20000) + RandomBytes(5000, 31) + mp3.mid(20000), Nowhere(),
         true},
        {"random.mp3", kBatchMp3, RandomBytes(40000, 1), NotValid("MP3")},
        {"random 2.mp3", kBatchMp3, RandomBytes(40000, 2), NotValid("MP3")},
        // Raw AAC: no frame names its channels (ffmpeg decodes none of it); the
        // last frame cut; channel configuration 0 with the layout in a program
        // config element or in the next frame's header (ffprobe and faad read
        // both).
        {"no channels.aac", kBatchAac, AdtsWithoutChannels(adts, true), NotValid("AAC")},
        {"cut in a frame.aac", kBatchAac, adts.left(adts.size() - 100), Everywhere(kCutShort)},
        {"pce.aac", kBatchAac, ReadAll(made("pce.aac")), Nowhere()},
        // Noise inside: frames lost, which a re-encode would make lasting.
        {"noise spliced in.aac", kBatchAac, adts.left(20000) + RandomBytes(3000, 32) + adts.mid(20000),
         FoundByDecoding(kHasErrors)},
        {"first frame no channels.aac", kBatchAac, AdtsWithoutChannels(adts, false), Nowhere()},
        // A decoder configuration no decoder follows: the AudioSpecificConfig
        // (a rate index without a rate, random bits), ALAC's of random bytes
        // beside a sample entry of 2 channels.
        {"config rate 13.m4a", kBatchAac, mp4test::WithAudioSpecificConfig(m4a, QByteArray::fromHex("1690")),
         NotValid("AAC")},
        {"config random.m4a", kBatchAac, mp4test::WithAudioSpecificConfig(m4a, QByteArray::fromHex("9b3c")),
         NotValid("AAC")},
        {"random alac config.m4a", kBatchAac, mp4test::WithAlacConfig(alac, RandomBytes(24, 21)), NotValid("ALAC")},
        // MPEG Layer III in a WAV: opened, played and taken by the MP3 list
        // (whose converting passes over MP3 data under another name, and says
        // so); the WAV list names it, and no WAV job takes it.
        {"mp3 in.wav", kBatchMp3, mp3InWav,
         {"", "", "", "", " cannot be converted: it holds MP3 data, but its name does not end in .mp3 or .mpga."}},
        {"mp3 in a wav list.wav", kBatchWav, mp3InWav, {"", kWavHoldsMp3, kWavHoldsMp3, kWavHoldsMp3, kWavHoldsMp3}},
        // One reason for the last files.
        // An APE of 7 bits: intact, and of a depth no decoder reads.
        {"bits 7.ape", kBatchApe, WithField(ape, 52 + 16, 2, 7), Everywhere(kUnsupported)},
        // Another format's bytes under an MP3 name: no MP3 file, in every place.
        {"flac.mp3", kBatchMp3, flac, NotValid("MP3")},
        {"ogg.mp3", kBatchMp3, ogg, NotValid("MP3")},
        {"wav.mp3", kBatchMp3, w, NotValid("MP3")},
        // FLAC: its stream information alone (the first 42 bytes); bytes
        // behind its frames that are no tag; a rate its frames do not have
        // (48000 over frames of 44100 Hz), found by decoding.
        {"stream information only.flac", kBatchFlac, flac.left(42), Everywhere(kEmpty)},
        {"zeros behind.flac", kBatchFlac, flac + QByteArray(100, '\0'), Everywhere(kFlacLostSync)},
        {"noise behind.flac", kBatchFlac, flac + RandomBytes(100, 41), Everywhere(kFlacLostSync)},
        {"rate 48000.flac", kBatchFlac, FlacWithRate(flac, 48000), FoundByDecoding(kFlacFramesDisagree)},
        // ALAC whose sample description is damaged: named by its own kind.
        {"alac entry size 20.m4a", kBatchAac, AlacEntrySize(alac, 20), NotValid("ALAC")},
        {"alac entry size 7FFFFFFF.m4a", kBatchAac, AlacEntrySize(alac, 0x7FFFFFFF), NotValid("ALAC")},
        // The last damaged forms. One ADTS frame: 1,024 samples, as ffmpeg
        // decodes them.
        {"one frame.aac", kBatchAac, FirstAdtsFrame(adts), Nowhere()},
        // The last page's granule position 0: the decoder reads every packet.
        {"last granule 0.ogg", kBatchOgg, LastGranuleZero(ogg), Nowhere()},
        // APE: 9 channels (no decoder reads more than 2), a compression level
        // that no encoder writes (the header at 52: level at +0, channels at +18).
        // The window and the batch's Test and Normalize say its count before
        // they decode; the listing shows it in its row; Convert finds that no
        // decoder reads it.
        {"channels 9.ape", kBatchApe, WithField(ape, 52 + 18, 2, 9),
         {" cannot be tested or normalized: it has 9 channels, and the program takes 1 or 2. Please, select other "
          "file.",
          "", kNineChannels, kNineChannels, kUnsupported + " The file has an amount of channels, more than 2."}},
        {"level 6000.ape", kBatchApe, WithField(ape, 52, 2, 6000), NotValid("APE")},
        // FLAC metadata that runs past the end, or never ends: flac -t finds
        // no frame.
        {"last block FFFFF0.flac", kBatchFlac, FlacLastBlock(flac, 0xFFFFF0), NotValid("FLAC")},
        {"no block last.flac", kBatchFlac, FlacLastBlock(flac, std::nullopt), NotValid("FLAC")},
        // An APEv2 tag behind the sound whose count claims 9,000 items: the
        // sound decodes cleanly, and the tag is read as far as it goes.
        {"ape tag 9000 items.aac", kBatchAac, adts + ApeV2Tag(9000), Nowhere()},
        {"ape tag 9000 items.mp3", kBatchMp3, mp3 + ApeV2Tag(9000), Nowhere()},
        // Free format (the frames' size told only by their distance) and Layer
        // II: read whole by mpg123 (mp3gain: "not a layer III file").
        {"free format.mp3", kBatchMp3, ReadAll(made("free.mp3")), NoGainSteps()},
        {"free format mono.mp3", kBatchMp3, ReadAll(made("free mono.mp3")), NoGainSteps()},
        {"layer 2.mp3", kBatchMp3, ReadAll(made("l2.mp3")), NoGainSteps()},
    };
    // Outside readers find every damaged fixture damaged: ogginfo the Ogg
    // files (the chained file's two streams, the others cut or of no
    // stream), ffmpeg the others (an error, or nothing decoded); what the
    // window opens without a word ffmpeg decodes so too. (A PCM block align of
    // 0 ffmpeg and sox get round: they take the frames' size from the channels
    // and bits.)
    ASSERT_TRUE(QDir().mkpath(folder()));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name.toStdString());
        const QString file = pathOf(r);
        ASSERT_TRUE(WriteAll(file, r.bytes));
        if (r.decodedOver) {
            // ffmpeg reports the damage ("Header missing") and decodes the
            // rest: most of the 3 s.
            const ToolResult t = RunTool("ffmpeg", {"-v", "error", "-i", file, "-f", "null", "-"});
            EXPECT_TRUE(t.ok() && !t.err.trimmed().isEmpty()) << t.err.toStdString();
            EXPECT_GT(FfmpegDecodedFrames(file), 2 * 44100);
        } else if (r.batchType == kBatchOgg && (r.name.startsWith("chained") || r.name == "two streams.ogg"
                                                || r.name == "three links.ogg")) {
            // Whole streams, each one new.
            const ToolResult t = RunTool("ogginfo", {file});
            EXPECT_EQ(t.out.count("New logical stream"), r.name == "three links.ogg" ? 3 : 2);
            EXPECT_TRUE(t.ok() && !t.out.contains("WARNING") && !t.out.contains("ERROR")) << t.out.toStdString();
        } else if (r.name.startsWith("free format")) {
            // ffmpeg takes patterns inside its frames for headers; mpg123 reads
            // it whole, and mp3gain finds no Layer III frame to change.
            const ToolResult t = RunTool("mpg123", {"-q", "-t", file});
            EXPECT_TRUE(t.ok() && t.err.trimmed().isEmpty()) << t.err.toStdString();
            EXPECT_GT(RunTool("mpg123", {"-q", "-s", file}).out.size(), 2 * 44100);
            EXPECT_TRUE(RunTool("mp3gain", {"-s", "s", file}).out.contains("not a layer III file"));
        } else if (r.says.open.isEmpty()) {
            // What the window opens as it is, ffmpeg decodes without a word.
            const ToolResult t = RunTool("ffmpeg", {"-v", "error", "-i", file, "-f", "null", "-"});
            EXPECT_TRUE(t.ok() && t.err.trimmed().isEmpty()) << t.err.toStdString();
            EXPECT_GT(FfmpegDecodedFrames(file), 0);
        } else if (r.batchType == kBatchOgg) {
            // A serial back is "illegally placed", a page gone a "sequence
            // number gap".
            const ToolResult t = RunTool("ogginfo", {file});
            EXPECT_TRUE(!t.ok() || t.out.contains("WARNING") || t.out.contains("ERROR")) << t.out.toStdString();
        } else if (r.batchType == kBatchFlac) {
            EXPECT_FALSE(RunTool("flac", {"-t", "-s", file}).ok());
        } else if (r.name.endsWith(".mp3") && QList<QByteArray>{"fLaC", "OggS", "RIFF"}.contains(r.bytes.left(4))) {
            // Read as MP3, another format's bytes hold no frame ffmpeg decodes.
            const ToolResult t = RunTool("ffmpeg", {"-v", "error", "-f", "mp3", "-i", file, "-f", "null", "-"});
            EXPECT_TRUE(!t.ok() || !t.err.trimmed().isEmpty()) << t.err.toStdString();
        } else if (r.name.endsWith(" bytes.wav")) {
            // Read as WAV, they hold no RIFF WAVE header.
            const ToolResult t = RunTool("ffmpeg", {"-v", "error", "-f", "wav", "-i", file, "-f", "null", "-"});
            EXPECT_FALSE(t.ok()) << t.err.toStdString();
        } else if (r.name == "bits 7.wav") {
            // sox takes no such depth ("sample size was not specified").
            EXPECT_FALSE(RunTool("soxi", {file}).ok());
        } else if (r.name != "block align 0.wav") {
            const ToolResult t = RunTool("ffmpeg", {"-v", "error", "-i", file, "-f", "null", "-"});
            EXPECT_TRUE(!t.ok() || !t.err.trimmed().isEmpty() || FfmpegDecodedFrames(file) == 0);
        }
    }
    // The ordinary files: named nowhere.
    const QString corpus = m_dir.filePath("corpus");
    ASSERT_TRUE(QDir().mkpath(corpus) && QDir().mkpath(folder()));
    for (const OrdinaryFile& f : MakeOrdinaryFiles(corpus)) {
        ASSERT_TRUE(QFile::copy(f.path, folder() + "/" + f.name)) << f.name.toStdString();
        rows.push_back({f.name, f.batchType, QByteArray(), Nowhere()});
    }
    ASSERT_FALSE(HasFailure());
    RunTable(rows);
    // The streams whose frames take no gain steps, converted to WAV: what
    // mpg123 decodes of them, within a frame.
    for (const char* name : {"free format", "free format mono", "layer 2"}) {
        SCOPED_TRACE(name);
        const QString out = m_dir.filePath(QString("converted/%1/%2.wav").arg(kBatchMp3).arg(name));
        const ToolResult frames = RunTool("soxi", {"-s", out});
        ASSERT_TRUE(frames.ok()) << frames.err.toStdString();
        const ToolResult rate = RunTool("soxi", {"-r", out});
        const ToolResult channels = RunTool("soxi", {"-c", out});
        const qint64 decoded = RunTool("mpg123", {"-q", "-s", folder() + "/" + name + ".mp3"}).out.size()
                             / (2 * channels.out.trimmed().toInt());
        EXPECT_NEAR(frames.out.trimmed().toDouble(), double(decoded), 1152);
        EXPECT_EQ(rate.out.trimmed(), QString(name) == "free format mono" ? "22050" : "44100");
    }
    // The 768 kHz WAV converted to FLAC: whole, at its own rate.
    const QString flac768 = m_dir.filePath(QString("converted/%1/rate 768000.flac").arg(kBatchWav));
    EXPECT_TRUE(RunTool("flac", {"-t", "-s", flac768}).ok());
    const ToolResult rate768 = RunTool("metaflac", {"--show-sample-rate", flac768});
    EXPECT_EQ(rate768.out.trimmed(), "768000") << rate768.err.toStdString();
}

// The last forms that outside decoders read whole, as a user goes on with
// them in the window: Test, Normalize, Save, then the Converter; none is named
// anywhere, and what is written decodes without a word.
TEST_F(OneJudgementTest, TheLastFormsAreNormalizedSavedAndConverted)
{
    PLENVO_REQUIRE_TOOLS("sox", "oggenc", "lame", "ffmpeg", "soxi");
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath("made")) && QDir().mkpath(folder()));
    const QString wav = made("s.wav");
    ASSERT_TRUE(RunTool("sox", {"-q", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "3", "sine",
                                "440", "vol", "0.5"})
                    .ok());
    ASSERT_TRUE(RunTool("oggenc", {"-Q", "-o", made("s.ogg"), wav}).ok());
    ASSERT_TRUE(RunTool("lame", {"--quiet", "-b", "128", wav, made("s.mp3")}).ok());
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", "-f", "adts", made("s.aac")}).ok());
    ASSERT_TRUE(apecodectest::EncodeApeFixture(wav, made("s.ape")));
    const QByteArray adts = ReadAll(made("s.aac"));
    struct Form {
        QString name;
        QByteArray bytes;
        unsigned convert;
        int fileType;
    };
    const std::vector<Form> forms = {
        {"one frame.aac", FirstAdtsFrame(adts), ID_CONVERT_AAC_WAV, FILE_TYPE_AAC},
        {"last granule 0.ogg", LastGranuleZero(ReadAll(made("s.ogg"))), ID_CONVERT_OGG_WAV, FILE_TYPE_OGG},
        {"ape tag 9000 items.aac", adts + ApeV2Tag(9000), ID_CONVERT_AAC_WAV, FILE_TYPE_AAC},
        {"ape tag 9000 items.mp3", ReadAll(made("s.mp3")) + ApeV2Tag(9000), ID_CONVERT_MP3_WAV, FILE_TYPE_MP3},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name.toStdString());
        const QString path = folder() + "/" + f.name;
        ASSERT_TRUE(WriteAll(path, f.bytes));
        // ffmpeg told a raw AAC file is one: its probe of the content wants
        // three frames, and a saved stream of 1,024 samples holds two.
        const QStringList as = f.name.endsWith(".aac") ? QStringList{"-f", "aac"} : QStringList{};
        const auto outside = [&](const QStringList& output) {
            return RunTool("ffmpeg", QStringList{"-v", "error"} + as + QStringList{"-i", path} + output);
        };
        const auto outsideFrames = [&] { return outside({"-ac", "1", "-f", "s16le", "-"}).out.size() / 2; };
        const qint64 frames = outsideFrames();
        ASSERT_GT(frames, 0);
        ClearShownMessageBoxes();
        CPlenvov10Dlg& d = OpenFromCommandLine(path);
        EXPECT_EQ(d.windowTitle(), f.name + " - Plenvo 8.8");

        // The Converter: a WAV of what ffmpeg decodes, within a frame or two.
        const ToolResult converted = RunTool("soxi", {"-s", ConvertedToWav(d, f.convert, f.name)});
        ASSERT_TRUE(converted.ok()) << converted.err.toStdString();
        EXPECT_NEAR(converted.out.trimmed().toDouble(), double(frames), 2 * 1024);

        TestAndNormalize(d, 90, 2, f.fileType == FILE_TYPE_MP3);
        d.OnFileSave();
        processEvents();
        EXPECT_EQ(About(ShownBoxTexts(), path), QStringList{});
        EXPECT_EQ(d.m_bModified, 0);
        const ToolResult saved = outside({"-f", "null", "-"});
        EXPECT_TRUE(saved.ok() && saved.err.trimmed().isEmpty()) << saved.err.toStdString();
        EXPECT_NEAR(double(outsideFrames()), double(frames), 2 * 1024);
        d.OnFileClose();
    }
}

// The streams whose frames take no gain steps, converted by the window's
// Converter: a WAV of what mpg123 decodes, within a frame, and no box.
TEST_F(OneJudgementTest, StreamsWithoutGainStepsConvertInTheWindow)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "ffmpeg", "mpg123", "soxi");
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath("made")) && QDir().mkpath(folder()));
    const QString wav = made("s.wav");
    ASSERT_TRUE(RunTool("sox", {"-q", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "3", "sine",
                                "440", "vol", "0.5"})
                    .ok());
    const struct {
        QString name;
        QStringList made; // the tool, then its arguments after the input
    } forms[] = {
        {"free format.mp3", {"lame", "--quiet", "--freeformat", "-b", "200"}},
        {"free format mono.mp3", {"lame", "--quiet", "--freeformat", "-b", "96", "-m", "m"}},
        {"layer 2.mp3", {"ffmpeg", "-c:a", "mp2", "-f", "mp2"}},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name.toStdString());
        const QString path = folder() + "/" + f.name;
        const QStringList args = f.made.mid(1);
        const ToolResult made = f.made[0] == "lame"
            ? RunTool("lame", args + QStringList{wav, path})
            : RunTool("ffmpeg", QStringList{"-v", "error", "-y", "-i", wav} + args + QStringList{path});
        ASSERT_TRUE(made.ok()) << made.err.toStdString();
        const int channels = f.name.contains("mono") ? 1 : 2;
        const qint64 decoded = RunTool("mpg123", {"-q", "-s", path}).out.size() / (2 * channels);
        ASSERT_GT(decoded, 2 * 44100);
        ClearShownMessageBoxes();
        CPlenvov10Dlg& d = OpenFromCommandLine(path);
        EXPECT_EQ(d.windowTitle(), f.name + " - Plenvo 8.8");
        const QString result = ConvertedToWav(d, ID_CONVERT_MP3_WAV, f.name);
        const ToolResult frames = RunTool("soxi", {"-s", result});
        ASSERT_TRUE(frames.ok()) << frames.err.toStdString();
        EXPECT_NEAR(frames.out.trimmed().toDouble(), double(decoded), 1152);
        EXPECT_EQ(RunTool("soxi", {"-c", result}).out.trimmed().toInt(), channels);
        EXPECT_EQ(About(ShownBoxTexts(), path), QStringList{});
        d.OnFileClose();
    }
}

} // namespace
