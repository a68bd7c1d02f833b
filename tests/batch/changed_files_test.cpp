// Listed files that went, were replaced or were cut after listing, and files a
// run cannot read though they were listed, through the adding probe and then
// Test, Normalize and Convert as the batch window runs them: each such file is
// named once, in a whole sentence that says why, its row is marked and unticked,
// keeps no figure of the file that was listed and counts in the status line
// only while the file is there, nothing is written for it, and the other files
// are processed (judged by ffprobe and sha256).
#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/batch_adder.h"
#include "batch/batch_list_model.h"
#include "batch/batch_texts.h"
#include "batch/convert/batch_convert.h"
#include "batch/jobs/batch_job_table.h"
#include "batch/jobs/batch_run.h"
#include "batch/normalize/formats.h"
#include "batch/normalize/normalize_row_job.h"
#include "batch/normalize/pcm_work.h"
#include "batch/test/test_row_job.h"
#include "codecs/encoders/ape_encoder.h"
#include "platform/mp3lib/mp3lib.h"
#include "settings/encoder_settings.h"
#include "support/batch_frame.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace plenvo;
using namespace plenvo::batch;
using namespace plenvo::test;

namespace {

QByteArray Sha(const QString& path)
{
    return QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256);
}

double FfprobeSeconds(const QString& path)
{
    const QByteArray out = RunToolOutput("ffprobe", {"-v", "error", "-show_entries", "format=duration",
                                                     "-of", "default=nw=1:nk=1", path})
                               .value_or(QByteArray());
    bool ok = false;
    const double s = out.trimmed().toDouble(&ok);
    return ok ? s : -1;
}

QStringList Texts(const ScriptedJobHost& host)
{
    QStringList texts;
    for (const UserMessage& m : host.messages)
        texts.append(UserMessageText(m).value_or(QString()));
    return texts;
}

QString Sentence(int id, const QString& path)
{
    return LoadString(unsigned(id)).arg(path);
}

QString CutShort(const QString& path)
{
    return "Sorry, but the file " + path + " has errors: it is shorter than its header says.";
}

// A file that is no valid file of its format, in a job's words.
QString NotValidFor(int operation, const QString& path, const char* format)
{
    const char* verb = operation == kBatchTest ? "tested" : operation == kBatchNormalize ? "normalized" : "converted";
    return QString("Sorry, but the file %1 cannot be %2: it cannot be read, or it is not a valid %3 file.")
        .arg(path, verb, format);
}

int RowOf(const BatchListModel& list, const QString& path)
{
    for (int row = 0; row < list.fileRowCount(); ++row)
        if (list.rowPath(row) == path)
            return row;
    return -1;
}

// A row given up: unticked, its Errors column says so.
void ExpectMarked(const BatchListModel& list, const QString& path)
{
    const int row = RowOf(list, path);
    ASSERT_GE(row, 0) << path.toStdString();
    EXPECT_FALSE(list.fileRow(row).checked) << path.toStdString();
    EXPECT_EQ(list.fileRow(row).text(BatchColumn::Errors), LoadString(sid::kYes)) << path.toStdString();
}

// The cells that describe a row's file: what the probe read of it and the
// estimate of its output, in the order of the list's columns.
std::vector<std::string> FigureCells(const BatchListModel& list, int row)
{
    static const QVector<BatchColumn> figures = {
        BatchColumn::Size,     BatchColumn::Estimate, BatchColumn::Duration,     BatchColumn::SampleRate,
        BatchColumn::BitRate,  BatchColumn::Mode,     BatchColumn::Bits,         BatchColumn::Channels,
        BatchColumn::CodingMethod, BatchColumn::AudioFormat};
    std::vector<std::string> cells;
    const QVector<BatchColumn>& layout = BatchColumnsFor(list.batchType());
    for (int column = 0; column < layout.size(); ++column)
        if (figures.contains(layout[column]))
            cells.push_back(list.data(list.index(row, column)).toString().toStdString());
    return cells;
}

// A status text up to its last part (the estimate or change of size).
std::string WithoutLastPart(const QString& status)
{
    return status.left(status.lastIndexOf(QStringLiteral("; "))).toStdString();
}

class ChangedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "flac", "oggenc", "lame");
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(Out()));
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath("scratch")));
    }

    QString At(const QString& name) const { return m_dir.filePath(name); }
    QString Out() const { return m_dir.filePath("out"); }
    QStringList OutFiles() const { return QDir(Out()).entryList(QDir::Files | QDir::Hidden); }

    // A file of the type, made by its outside encoder from a sweep.
    QString Make(const QString& name, double seconds)
    {
        const QString path = At(name);
        const QString wav = At(name + ".source.wav");
        EXPECT_TRUE(MakeSoxSweepWav(wav, 44100, 2, seconds));
        const QString ext = QFileInfo(name).suffix();
        if (ext == "wav")
            EXPECT_TRUE(QFile::rename(wav, path));
        else if (ext == "mp3")
            EXPECT_TRUE(RunTool("lame", {"--quiet", "-b", "128", "--tt", "Title", "--add-id3v2", wav, path}).ok());
        else if (ext == "flac")
            EXPECT_TRUE(RunTool("flac", {"-s", "-f", "-o", path, wav}).ok());
        else if (ext == "ogg")
            EXPECT_TRUE(RunTool("oggenc", {"-Q", "-o", path, wav}).ok());
        else if (ext == "m4a")
            EXPECT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", "128k", path}).ok());
        else if (ext == "ape") {
            codecs::ApeEncodeInput in;
            in.inputPath = wav;
            in.outputPath = path;
            in.reportedPath = path;
            in.refuseShortFile = false;
            EXPECT_TRUE(codecs::EncodeWavFileToApe(in, nullptr).ok());
        }
        QFile::remove(wav);
        return path;
    }

    // Lists the files as Add Files does; what the listing said is left out of host.
    void List(BatchListModel& list, const QStringList& files, int outputType, ScriptedJobHost& host)
    {
        ProbeSettings settings;
        settings.outputType = outputType;
        BatchAdder adder(list, settings, &host);
        adder.AddFiles(files);
        ASSERT_EQ(list.fileRowCount(), files.size());
    }

    BatchConvertOptions ConvertTo(int batchType, int outputType) const
    {
        BatchConvertOptions o;
        o.batchType = batchType;
        o.outputType = outputType;
        o.toFolder = true;
        o.destFolder = Out();
        o.settings.encoder.m_flac.m_nLevel = 5;
        return o;
    }
    TestOptions Testing() const
    {
        TestOptions o;
        o.useDatabase = false;
        o.scratchFolder = m_dir.filePath("scratch");
        return o;
    }
    NormalizeOptions Normalizing() const
    {
        return NormalizeToFolderOptions(Out());
    }

    // A job of an operation over a list of a batch type, as the window starts it.
    std::unique_ptr<BatchRowJob> JobFor(int operation, int batchType) const
    {
        if (operation == kBatchNormalize)
            return std::make_unique<NormalizeRowJob>(MakeHookForType(batchType, EncoderSettings{}), Normalizing());
        if (operation == kBatchConvert)
            return std::make_unique<ConvertRowJob>(
                ConvertTo(batchType, batchType == kBatchWav ? kBatchFlac : kBatchWav));
        static const QHash<int, TestFormat> formats = {
            {kBatchWav, TestFormat::Wav}, {kBatchMp3, TestFormat::Mp3}, {kBatchFlac, TestFormat::Flac},
            {kBatchOgg, TestFormat::Ogg}, {kBatchApe, TestFormat::Ape}, {kBatchAac, TestFormat::M4a}};
        return std::make_unique<TestRowJob>(formats.value(batchType), Testing());
    }

    void ClearOut()
    {
        for (const QString& f : OutFiles())
            QFile::remove(QDir(Out()).filePath(f));
    }

    QTemporaryDir m_dir;
};

// The probe settings of a list whose output is FLAC.
ProbeSettings Flac()
{
    ProbeSettings s;
    s.outputType = kBatchFlac;
    return s;
}

// What replaces a listed file in the cases below: text, no sound.
QByteArray NoAudio()
{
    return QByteArray("Bread, milk, eggs and a new kettle.\n").repeated(200);
}

enum class Change { Deleted, Replaced, MpegInWav, Cut };

// a.wav deleted, FLAC bytes under b.wav, c.wav cut to 100,000 bytes after
// listing, e.wav listed already shorter than its header says (the listing
// names it and leaves it unticked; ticked again, Convert names it too); d.wav
// alone is converted, whole.
TEST_F(ChangedFiles, ConvertNamesEachFileChangedSinceListingAndConvertsTheRest)
{
    const QString a = Make("a.wav", 3), b = Make("b.wav", 3), c = Make("c.wav", 3), d = Make("d.wav", 3);
    const QString e = Make("e.wav", 3);
    ASSERT_TRUE(QFile::resize(e, 100000));
    const QString flac = Make("x.flac", 1);
    ScriptedJobHost host;
    BatchListModel list(kBatchWav);
    List(list, {a, b, c, d, e}, kBatchFlac, host);
    ASSERT_EQ(Texts(host), QStringList{CutShort(e)});
    ExpectMarked(list, e);
    host.messages.clear();
    list.setAllChecked(true);

    ASSERT_TRUE(QFile::remove(a));
    ASSERT_TRUE(QFile::remove(b) && QFile::copy(flac, b));
    ASSERT_TRUE(QFile::resize(c, 100000));
    const QByteArray shaB = Sha(b), shaC = Sha(c), shaE = Sha(e);

    ConvertRowJob job(ConvertTo(kBatchWav, kBatchFlac));
    ASSERT_EQ(RunInBatchFrame(kBatchConvert, job, list, &host), BatchJobEnd::Finished);

    EXPECT_EQ(Texts(host), (QStringList{Sentence(sid::kBatchConvertGoneFile, a),
                                        NotValidFor(kBatchConvert, b, "WAV"),
                                        CutShort(c), CutShort(e)}));
    for (const QString& p : {a, b, c, e})
        ExpectMarked(list, p);
    // The row of the cut file keeps none of the three seconds listed: no job
    // takes what is left of it.
    EXPECT_EQ(list.fileRow(RowOf(list, c)).text(BatchColumn::Duration), QString());
    EXPECT_EQ(Sha(b), shaB);
    EXPECT_EQ(Sha(c), shaC);
    EXPECT_EQ(Sha(e), shaE);

    EXPECT_EQ(OutFiles(), QStringList{"d.flac"});
    EXPECT_NEAR(FfprobeSeconds(QDir(Out()).filePath("d.flac")), 3.0, 0.01);
    const int row = RowOf(list, d);
    EXPECT_EQ(list.fileRow(row).text(BatchColumn::Status), LoadString(sid::kConvertedRow));
    EXPECT_EQ(list.fileRow(row).text(BatchColumn::Errors), LoadString(sid::kNo));
}

// A file deleted after listing is named once by every job, in one whole
// sentence saying it no longer exists; the file beside it is processed.
TEST_F(ChangedFiles, EveryJobSaysOnceThatAFileNoLongerExists)
{
    const QString n = Make("n.wav", 1), k = Make("k.wav", 1);
    for (const int operation : {kBatchTest, kBatchNormalize, kBatchConvert}) {
        SCOPED_TRACE(operation);
        ASSERT_TRUE(QFile::copy(k, At("n.wav")) || QFileInfo::exists(n));
        for (const QString& f : OutFiles())
            QFile::remove(QDir(Out()).filePath(f));
        ScriptedJobHost host;
        BatchListModel list(kBatchWav);
        List(list, {n, k}, kBatchFlac, host);
        ASSERT_TRUE(QFile::remove(n));
        std::unique_ptr<BatchRowJob> job;
        int gone = 0;
        if (operation == kBatchTest) {
            job = std::make_unique<TestRowJob>(TestFormat::Wav, Testing());
            gone = sid::kBatchTestGoneFile;
        } else if (operation == kBatchNormalize) {
            job = std::make_unique<NormalizeRowJob>(MakeWavHook(), Normalizing());
            gone = sid::kBatchNormalizeGoneFile;
        } else {
            job = std::make_unique<ConvertRowJob>(ConvertTo(kBatchWav, kBatchFlac));
            gone = sid::kBatchConvertGoneFile;
        }
        ASSERT_EQ(RunInBatchFrame(operation, *job, list, &host), BatchJobEnd::Finished);
        EXPECT_EQ(Texts(host), QStringList{Sentence(gone, n)});
        ExpectMarked(list, n);
        if (operation == kBatchTest) {
            const auto& results = static_cast<TestRowJob&>(*job).Results();
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].row, RowOf(list, k));
        } else {
            const QString out = QDir(Out()).filePath(operation == kBatchConvert ? "k.flac" : "k.wav");
            EXPECT_EQ(OutFiles(), QStringList{QFileInfo(out).fileName()});
            EXPECT_NEAR(FfprobeSeconds(out), 1.0, 0.01);
        }
        EXPECT_TRUE(QDir(m_dir.filePath("scratch")).isEmpty());
    }
}

// A listed file whose name now holds a folder is named once by every job, with
// that reason, and its row keeps no figure of the file; the file beside it is
// processed.
TEST_F(ChangedFiles, EveryJobSaysThatAFileIsNowAFolder)
{
    const QString t = Make("t30.flac", 1), k = Make("k.flac", 1);
    const QByteArray listed = ReadAll(t);
    const struct {
        int operation;
        const char* says;
        const char* out; // what the run writes of k.flac
    } jobs[] = {
        {kBatchTest, "cannot be tested", nullptr},
        {kBatchNormalize, "cannot be normalized", "k.flac"},
        {kBatchConvert, "cannot be converted", "k.wav"},
    };
    for (const auto& j : jobs) {
        SCOPED_TRACE(j.says);
        ClearOut();
        QDir(t).removeRecursively();
        ASSERT_TRUE(WriteAll(t, listed));
        ScriptedJobHost host;
        BatchListModel list(kBatchFlac);
        List(list, {t, k}, kBatchWav, host);
        ASSERT_TRUE(host.messages.empty());
        ASSERT_TRUE(QFile::remove(t) && QDir().mkdir(t));
        const std::unique_ptr<BatchRowJob> job = JobFor(j.operation, kBatchFlac);
        ASSERT_EQ(RunInBatchFrame(j.operation, *job, list, &host), BatchJobEnd::Finished);
        EXPECT_EQ(Texts(host).join('\n').toStdString(),
                  ("Sorry, but the file " + t + " " + j.says + ": it is now a folder.").toStdString());
        ExpectMarked(list, t);
        const int row = RowOf(list, t);
        EXPECT_EQ(list.fileRow(row).text(BatchColumn::Size).toStdString(), "");
        EXPECT_EQ(list.fileRow(row).text(BatchColumn::Duration).toStdString(), "");
        if (j.out) {
            EXPECT_EQ(OutFiles(), QStringList{j.out});
            EXPECT_NEAR(FfprobeSeconds(QDir(Out()).filePath(j.out)), 1.0, 0.01);
        } else {
            const auto& results = static_cast<TestRowJob&>(*job).Results();
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].row, RowOf(list, k));
        }
        EXPECT_TRUE(QDir(t).isEmpty());
    }
}

// Every source type the batch converts: a file gone, one replaced by bytes of
// no audio file and one rewritten shorter since listing. The gone and the
// replaced file are named once (the replaced one as listing it now would name
// it); the rewritten one is converted for what it is now.
TEST_F(ChangedFiles, ChangedRowsOfEverySourceTypeAreProbedAgain)
{
    struct Case {
        int batchType;
        const char* ext;
    };
    for (const Case& t : {Case{kBatchMp3, "mp3"}, Case{kBatchFlac, "flac"}, Case{kBatchOgg, "ogg"},
                          Case{kBatchApe, "ape"}, Case{kBatchAac, "m4a"}}) {
        SCOPED_TRACE(t.ext);
        const QString ext = QString::fromLatin1(t.ext);
        const QString gone = Make("gone." + ext, 1), noise = Make("noise." + ext, 1);
        const QString shorter = Make("shorter." + ext, 2);
        const QString replacement = Make("replacement." + ext, 0.5);
        for (const QString& f : OutFiles())
            QFile::remove(QDir(Out()).filePath(f));
        ScriptedJobHost host;
        BatchListModel list(t.batchType);
        List(list, {gone, noise, shorter}, kBatchWav, host);
        ASSERT_TRUE(host.messages.empty()) << Texts(host).join('\n').toStdString();

        ASSERT_TRUE(QFile::remove(gone));
        ASSERT_TRUE(WriteAll(noise, QByteArray(8192, '\0')));
        ASSERT_TRUE(QFile::remove(shorter) && QFile::rename(replacement, shorter));
        // What listing the noise would say now.
        ScriptedJobHost fresh;
        BatchListModel again(t.batchType);
        List(again, {noise}, kBatchWav, fresh);
        ASSERT_EQ(fresh.messages.size(), 1u);

        ConvertRowJob job(ConvertTo(t.batchType, kBatchWav));
        ASSERT_EQ(RunInBatchFrame(kBatchConvert, job, list, &host), BatchJobEnd::Finished);
        // Listing's reason, with the conversion's verb.
        const QString converting = Texts(fresh)[0].replace(
            " cannot be read: it is not a valid ", " cannot be converted: it cannot be read, or it is not a valid ");
        EXPECT_EQ(Texts(host), (QStringList{Sentence(sid::kBatchConvertGoneFile, gone), converting}));
        ExpectMarked(list, noise);
        // A listed MP3 that has gone loses its row; any other row stays, marked.
        if (t.batchType == kBatchMp3)
            EXPECT_EQ(RowOf(list, gone), -1);
        else
            ExpectMarked(list, gone);
        EXPECT_EQ(OutFiles(), QStringList{"shorter.wav"});
        EXPECT_NEAR(FfprobeSeconds(QDir(Out()).filePath("shorter.wav")), 0.5, 0.06);
        const int row = RowOf(list, shorter);
        EXPECT_NEAR(double(list.entry(row).durationMs), 500.0, 60.0);
        EXPECT_EQ(list.fileRow(row).text(BatchColumn::Status), LoadString(sid::kConvertedRow));
        for (const QString& f : {noise, shorter})
            QFile::remove(f);
    }
}

// A PCM WAV whose bits-per-sample field is 0 is named when it is listed, for
// what it is; no run takes it.
TEST_F(ChangedFiles, AWavOfNoBitsIsNamedAsNotAValidWavFile)
{
    const QString z = Make("z.wav", 1), k = Make("k.wav", 1);
    QByteArray bytes = ReadAll(z);
    ASSERT_EQ(bytes.mid(36, 4), QByteArray("data"));
    bytes[34] = 0;
    bytes[35] = 0;
    ASSERT_TRUE(WriteAll(z, bytes));
    const QByteArray sha = Sha(z);
    ScriptedJobHost host;
    BatchListModel list(kBatchWav);
    ProbeSettings settings;
    BatchAdder adder(list, settings, &host);
    adder.AddFiles({z, k});
    ASSERT_EQ(list.fileRowCount(), 2);
    EXPECT_EQ(Texts(host), QStringList{Sentence(sid::kNotValidFile, z).arg("WAV")});
    ExpectMarked(list, z);
    host.messages.clear();
    ConvertRowJob convert(ConvertTo(kBatchWav, kBatchFlac));
    ASSERT_EQ(RunInBatchFrame(kBatchConvert, convert, list, &host), BatchJobEnd::Finished);
    NormalizeRowJob normalize(MakeWavHook(), Normalizing());
    ASSERT_EQ(RunInBatchFrame(kBatchNormalize, normalize, list, &host), BatchJobEnd::Finished);
    EXPECT_TRUE(host.messages.empty()) << Texts(host).join('\n').toStdString();
    EXPECT_EQ(OutFiles(), (QStringList{"k.flac", "k.wav"}));
    EXPECT_EQ(Sha(z), sha);
}

// An MP3 whose ID3v2 header claims 0x7F7F7F7F bytes: the listing names it
// and leaves it unticked; ticked again, every job names it once with that
// reason and leaves it as it is; an MP3 with a true ID3v2 tag beside it is
// tested, normalized and converted.
TEST_F(ChangedFiles, AnMp3WhoseTagClaimsTooMuchIsNamedByEveryJob)
{
    const QString good = Make("good.mp3", 1);
    const QString bad = At("bad.mp3");
    ASSERT_TRUE(WriteAll(bad, QByteArray("ID3\x04\x00\x00\x7F\x7F\x7F\x7F", 10) + ReadAll(good)));
    const QByteArray sha = Sha(bad);
    for (const int operation : {kBatchTest, kBatchNormalize, kBatchConvert}) {
        SCOPED_TRACE(operation);
        for (const QString& f : OutFiles())
            QFile::remove(QDir(Out()).filePath(f));
        ScriptedJobHost host;
        BatchListModel list(kBatchMp3);
        List(list, {good, bad}, kBatchWav, host);
        const QStringList pastEnd = {"Sorry, but the file " + bad
                                     + " has errors: its ID3 tag claims more bytes than the file holds."};
        ASSERT_EQ(Texts(host), pastEnd);
        ExpectMarked(list, bad);
        host.messages.clear();
        list.setAllChecked(true);
        TestOptions testing = Testing();
        std::unique_ptr<BatchRowJob> job;
        if (operation == kBatchTest)
            job = std::make_unique<TestRowJob>(TestFormat::Mp3, testing);
        else if (operation == kBatchNormalize)
            job = std::make_unique<NormalizeRowJob>(MakeMp3Hook(), Normalizing());
        else
            job = std::make_unique<ConvertRowJob>(ConvertTo(kBatchMp3, kBatchWav));
        ASSERT_EQ(RunInBatchFrame(operation, *job, list, &host), BatchJobEnd::Finished);
        EXPECT_EQ(Texts(host), pastEnd);
        ExpectMarked(list, bad);
        EXPECT_EQ(Sha(bad), sha);
        if (operation == kBatchTest) {
            const auto& results = static_cast<TestRowJob&>(*job).Results();
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].row, RowOf(list, good));
        } else {
            const QString out = QDir(Out()).filePath(operation == kBatchConvert ? "good.wav" : "good.mp3");
            EXPECT_EQ(OutFiles(), QStringList{QFileInfo(out).fileName()});
            EXPECT_NEAR(FfprobeSeconds(out), 1.0, 0.1);
        }
    }
}

// The WAV hook, but the level analysis of one file ends with its "cannot
// analyse" result, as it does for data it cannot read.
class UnmeasurableHook final : public FormatHook {
public:
    explicit UnmeasurableHook(QString path) : m_path(std::move(path)) {}
    bool TakesPart(const NormalizeRow& row, const NormalizeOptions& o) const override
    {
        return m_wav->TakesPart(row, o);
    }
    StepShares Shares(int n, const NormalizeOptions& o) const override { return m_wav->Shares(n, o); }
    std::unique_ptr<FormatFile> Open(const FileJob& job, JobHost* host, StepStatus& status,
                                     UserMessage& message) override
    {
        std::unique_ptr<FormatFile> file = m_wav->Open(job, host, status, message);
        if (!file || job.source != m_path)
            return file;
        return std::make_unique<File>(std::move(file));
    }

private:
    class File final : public FormatFile {
    public:
        explicit File(std::unique_ptr<FormatFile> inner) : m_inner(std::move(inner)) {}
        int Channels() const override { return m_inner->Channels(); }
        int Bits() const override { return m_inner->Bits(); }
        StepStatus MeasureAverage(FileLevels& levels, int, JobHost*) override
        {
            return TakeAnalysis(kMp3LibFailed, 0, 0, 0, 0, levels);
        }
        StepStatus MeasurePeaks(FileLevels& levels, JobHost* host) override
        {
            return m_inner->MeasurePeaks(levels, host);
        }
        StepStatus Apply(const GainPlan& plan, JobHost* host, bool* stopSeen) override
        {
            return m_inner->Apply(plan, host, stopSeen);
        }

    private:
        std::unique_ptr<FormatFile> m_inner;
    };
    std::unique_ptr<FormatHook> m_wav = MakeWavHook();
    QString m_path;
};

// A file the level analysis cannot measure is named once by Normalize and its
// row marked, not passed over still ticked; the WAV beside it is normalized.
TEST_F(ChangedFiles, NormalizeNamesAFileTheAnalysisCannotMeasure)
{
    const QString k = Make("k.wav", 1), z = Make("z.wav", 1);
    const QByteArray sha = Sha(z);
    ScriptedJobHost host;
    BatchListModel list(kBatchWav);
    List(list, {k, z}, kBatchFlac, host);
    host.messages.clear();
    NormalizeOptions o = Normalizing();
    o.averageMode = true;
    NormalizeRowJob job(std::make_unique<UnmeasurableHook>(z), o);
    ASSERT_EQ(RunInBatchFrame(kBatchNormalize, job, list, &host), BatchJobEnd::Finished);
    EXPECT_EQ(Texts(host), QStringList{Sentence(sid::kBatchCannotNormalizeFile, z).arg("WAV")});
    ExpectMarked(list, z);
    EXPECT_EQ(Sha(z), sha);
    EXPECT_EQ(OutFiles(), QStringList{"k.wav"});
    EXPECT_NEAR(FfprobeSeconds(QDir(Out()).filePath("k.wav")), 1.0, 0.01);
}

// A WAV list of c.wav (2 s) and k.wav (1 s) whose c.wav is deleted, replaced
// by text or by MPEG audio in a WAV, or cut to 100,000 bytes before each job
// runs: c.wav's row holds no figure of the file that was listed (a deleted
// file's none at all, one replaced by text what listing it now shows, one the
// list's type does not list none, a cut one, which no job takes, its size
// alone), and the status line counts every row, with the figures of the files
// that are there.
TEST_F(ChangedFiles, RowsOfChangedFilesShowOnlyWhatIsTrueAndTheTotalsCountWhatIsThere)
{
    const QString c2 = Make("c.source.wav", 2), k = Make("k.wav", 1);
    const QString c = At("c.wav"), mpeg = At("mpeg.wav");
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", c2, "-c:a", "libmp3lame", "-b:a", "128k", mpeg}).ok());
    ASSERT_EQ(ReadAll(mpeg).mid(20, 2), QByteArray("\x55\x00", 2)); // WAVE_FORMAT_MPEGLAYER3
    const std::string checked = " Total Checked: 1 file, 172.309 kB; Total Duration: 00:01:00; ";
    // The MPEG audio's bytes, as ls counts them, and with k's.
    const qint64 mpegBytes = QFileInfo(mpeg).size();
    const std::string mpegSize = BatchSizeText(double(mpegBytes)).toStdString();
    const std::string withMpeg = BatchSizeText(double(mpegBytes + 176444), true).toStdString();
    struct Case {
        Change change;
        std::vector<std::string> cells; // Size, Estimated Size, Duration, Sample Rate, Bits, Channels, Audio Format
        std::string left;     // the status line's left text but its last part
        std::string listSize; // the " Total:" row's Size
        std::string estimate; // the cut file's estimate for FLAC, made for it as it is now
    };
    const Case cases[] = {
        {Change::Deleted, {"", "", "", "", "", "", ""},
         " The list contains: 2 files, 172.309 kB; Total Duration: 00:01:00", "172.309 kB", ""},
        // 7,200 bytes of text, counted.
        {Change::Replaced, {"7.031 kB", "", "", "", "", "0", ""},
         " The list contains: 2 files, 179.340 kB; Total Duration: 00:01:00", "179.340 kB", ""},
        // Named as the WAV list names it, as unusable as the text.
        {Change::MpegInWav, {mpegSize, "", "", "", "", "0", ""},
         " The list contains: 2 files, " + withMpeg + "; Total Duration: 00:01:00", withMpeg, ""},
        {Change::Cut, {"97.656 kB", "", "", "", "", "0", ""},
         " The list contains: 2 files, 269.965 kB; Total Duration: 00:01:00", "269.965 kB", ""},
    };
    for (const int operation : {kBatchTest, kBatchNormalize, kBatchConvert}) {
        for (const Case& t : cases) {
            SCOPED_TRACE(testing::Message() << "operation " << operation << ", change " << int(t.change));
            QFile::remove(c);
            ASSERT_TRUE(QFile::copy(c2, c));
            ClearOut();
            ScriptedJobHost host;
            BatchListModel list(kBatchWav);
            List(list, {c, k}, kBatchFlac, host);
            ASSERT_EQ(FigureCells(list, 0), (std::vector<std::string>{"344.574 kB", "217.055 kB (flac)", "00:02:00",
                                                                       "44100", "16", "2", "PCM"}));
            if (t.change == Change::Deleted)
                ASSERT_TRUE(QFile::remove(c));
            else if (t.change == Change::Replaced)
                ASSERT_TRUE(WriteAll(c, NoAudio()));
            else if (t.change == Change::MpegInWav)
                ASSERT_TRUE(QFile::remove(c) && QFile::copy(mpeg, c));
            else
                ASSERT_TRUE(QFile::resize(c, 100000));

            const std::unique_ptr<BatchRowJob> job = JobFor(operation, kBatchWav);
            ASSERT_EQ(RunInBatchFrame(operation, *job, list, &host, nullptr, Flac()), BatchJobEnd::Finished);
            ExpectMarked(list, c);
            std::vector<std::string> cells = t.cells;
            // Under "Change of Size" an estimate is no change: the cell shows none.
            if (operation == kBatchNormalize)
                cells[1].clear();
            EXPECT_EQ(FigureCells(list, 0), cells);
            // Normalize writes k.wav to the out folder as large as it was.
            const std::string last = operation == kBatchNormalize ? "Change of Size:0 bytes"
                                     : t.estimate.empty()         ? "Estimated Size: 108.527 kB"
                                                                  : "Estimated Size: " + t.estimate;
            EXPECT_EQ(list.statusLeft().toStdString(), t.left + "; " + last);
            EXPECT_EQ(list.statusRight().toStdString(),
                      checked + (operation == kBatchNormalize ? last : "Estimated Size: 108.527 kB"));
            EXPECT_EQ(list.summaryText(false, BatchColumn::Size).toStdString(), t.listSize);
            if (t.change == Change::Deleted) {
                // New output settings estimate nothing for a file that is gone.
                list.updateEstimates(kBatchFlac, EstimateSettings{}, false);
                EXPECT_EQ(FigureCells(list, 0), t.cells);
                EXPECT_EQ(list.statusLeft().toStdString(), t.left + "; Estimated Size: 108.527 kB");
            }
        }
    }
}

// Every other batch type, every job: a file deleted, one replaced by text and
// one cut to half since listing. The deleted file's row shows no figure of it;
// the replaced and the cut file's rows read as the files read now; and the
// status line reads as that of a list holding k as listed, the other two as
// they are now and the deleted file's row, counted without a figure.
TEST_F(ChangedFiles, EveryTypeAndJobCountsEveryRowAndTheFiguresOfTheFilesThatAreThere)
{
    for (const char* ext : {"mp3", "flac", "ogg", "ape", "m4a"}) {
        const QString e = QString::fromLatin1(ext);
        const int type = e == "mp3" ? kBatchMp3 : e == "flac" ? kBatchFlac : e == "ogg" ? kBatchOgg
                       : e == "ape" ? kBatchApe : kBatchAac;
        const QString one = Make("one." + e, 1), two = Make("two." + e, 2);
        for (const int operation : {kBatchTest, kBatchNormalize, kBatchConvert}) {
            SCOPED_TRACE(testing::Message() << ext << ", operation " << operation);
            const QString dir = m_dir.filePath(e + QString::number(operation));
            ASSERT_TRUE(QDir().mkpath(dir));
            const QString k = dir + "/k." + e, gone = dir + "/gone." + e, noise = dir + "/noise." + e,
                          cut = dir + "/cut." + e;
            for (const QString& copy : {k, gone, noise})
                ASSERT_TRUE(QFile::copy(one, copy));
            ASSERT_TRUE(QFile::copy(two, cut));
            ClearOut();
            ScriptedJobHost host;
            BatchListModel list(type);
            List(list, {k, gone, noise, cut}, kBatchWav, host);
            ASSERT_TRUE(QFile::remove(gone));
            ASSERT_TRUE(WriteAll(noise, NoAudio()));
            ASSERT_TRUE(QFile::resize(cut, QFileInfo(cut).size() / 2));

            const std::unique_ptr<BatchRowJob> job = JobFor(operation, type);
            ASSERT_EQ(RunInBatchFrame(operation, *job, list, &host), BatchJobEnd::Finished);

            // The list as it would be now: k as listed, the others as probed now.
            ScriptedJobHost scratch;
            BatchListModel now(type);
            ProbeSettings settings;
            settings.outputType = kBatchWav;
            BatchAdder(now, settings, &scratch).AddFiles({k});
            // The column reads as the run left it ("Change of Size" after Normalize).
            now.setChangeOfSizeTitle(list.changeOfSizeTitle());
            for (const QString& path : {noise, cut}) {
                ProbeResult probed = ProbeFile(path, list.batchType(), settings, true, nullptr, nullptr);
                ASSERT_TRUE(probed.add);
                probed.row.checked = list.fileRow(RowOf(list, path)).checked;
                now.appendFile(probed.row);
                EXPECT_EQ(FigureCells(list, RowOf(list, path)), FigureCells(now, now.fileRowCount() - 1))
                    << path.toStdString();
            }
            ExpectMarked(list, noise);
            // A converted MP3 that has gone loses its row.
            if (RowOf(list, gone) >= 0) {
                ExpectMarked(list, gone);
                for (const std::string& cell : FigureCells(list, RowOf(list, gone)))
                    EXPECT_EQ(cell, "");
                BatchRow row = list.fileRow(RowOf(list, gone));
                now.appendFile(row);
                now.forgetFile(now.fileRowCount() - 1, true);
            }
            if (operation == kBatchNormalize) {
                EXPECT_EQ(WithoutLastPart(list.statusLeft()), WithoutLastPart(now.statusLeft()));
                EXPECT_EQ(WithoutLastPart(list.statusRight()), WithoutLastPart(now.statusRight()));
            } else {
                EXPECT_EQ(list.statusLeft().toStdString(), now.statusLeft().toStdString());
                EXPECT_EQ(list.statusRight().toStdString(), now.statusRight().toStdString());
            }
        }
    }
}

// The file count a run sent to the progress window.
int FileCountSent(const ScriptedJobHost& host)
{
    for (const auto& [message, count] : host.batchLog)
        if (message == unsigned(kBatchMsgFileCount))
            return count;
    return -1;
}

// good and bad listed in a WAV and a FLAC list; bad is then deleted, replaced
// by text, cut to half or replaced by a link to a file of its type outside the
// folder. Every job names bad once in every run, with the true reason, whether
// its row was ticked by the listing or again by Check All after a run gave it
// up; the done count is good alone, bad's row is unticked and marked after
// each run, and the file behind the link is neither read into a result nor
// written.
TEST_F(ChangedFiles, EveryRunNamesAFileItPassesOverHoweverItsRowWasTicked)
{
    enum class Damage { Deleted, Text, CutShort, Link };
    ASSERT_TRUE(QDir().mkpath(At("elsewhere")));
    for (const char* ext : {"wav", "flac"}) {
        const QString e = QString::fromLatin1(ext);
        const int type = e == "wav" ? kBatchWav : kBatchFlac;
        const QString source = Make("source." + e, 2), good = Make("good." + e, 1);
        const QString bad = At("bad." + e);
        const QString outside = Make("elsewhere/x." + e, 1);
        const QByteArray outsideSha = Sha(outside);
        for (const Damage damage : {Damage::Deleted, Damage::Text, Damage::CutShort, Damage::Link}) {
            for (const int operation : {kBatchTest, kBatchNormalize, kBatchConvert}) {
                SCOPED_TRACE(testing::Message() << ext << ", damage " << int(damage) << ", operation " << operation);
                QFile::remove(bad);
                ASSERT_TRUE(QFile::copy(source, bad));
                ScriptedJobHost listing;
                BatchListModel list(type);
                List(list, {good, bad}, kBatchFlac, listing);
                ASSERT_TRUE(listing.messages.empty());
                if (damage == Damage::Deleted)
                    ASSERT_TRUE(QFile::remove(bad));
                else if (damage == Damage::Text)
                    ASSERT_TRUE(WriteAll(bad, NoAudio()));
                else if (damage == Damage::CutShort)
                    ASSERT_TRUE(QFile::resize(bad, QFileInfo(bad).size() / 2));
                else
                    ASSERT_TRUE(QFile::remove(bad) && QFile::link(outside, bad));

                QString why;
                if (damage == Damage::Deleted)
                    why = UserMessageText(GoneFileSentence(operation, bad, false)).value_or(QString());
                else if (damage == Damage::Link)
                    why = "Sorry, but the file " + bad + " cannot be "
                        + (operation == kBatchTest ? "tested" : operation == kBatchNormalize ? "normalized" : "converted")
                        + ": it is now a link to another file.";
                else if (damage == Damage::Text)
                    why = NotValidFor(operation, bad, type == kBatchWav ? "WAV" : "FLAC");
                else if (type == kBatchWav)
                    why = CutShort(bad);
                for (const bool checkAll : {false, true}) {
                    SCOPED_TRACE(checkAll ? "after Check All" : "first run");
                    if (checkAll)
                        list.setAllChecked(true);
                    ClearOut();
                    ScriptedJobHost host;
                    BatchRunState state;
                    const std::unique_ptr<BatchRowJob> job = JobFor(operation, type);
                    ASSERT_EQ(RunInBatchFrame(operation, *job, list, &host, &state, Flac()), BatchJobEnd::Finished);
                    const QStringList said = Texts(host);
                    ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
                    // The FLAC decoder's own words for the cut file stand in every run.
                    if (why.isEmpty() && said[0].contains(" has errors. "))
                        why = said[0];
                    EXPECT_EQ(said[0], why);
                    EXPECT_TRUE(said[0].contains(bad)) << said[0].toStdString();
                    EXPECT_EQ(FileCountSent(host), 2);
                    EXPECT_EQ(state.filesDone, 1);
                    ExpectMarked(list, bad);
                    EXPECT_TRUE(list.fileRow(RowOf(list, good)).checked);
                    if (operation != kBatchTest)
                        EXPECT_EQ(OutFiles().size(), 1) << OutFiles().join(' ').toStdString();
                    EXPECT_EQ(Sha(outside), outsideSha);
                }
            }
        }
    }
}

// An Ogg list normalized in place: h.ogg is replaced by a link to a file
// outside the folder after listing, and l.ogg was a link when it was listed.
// h.ogg is named as a link now and neither it nor the file behind it is
// written; the file l.ogg leads to is normalized through it, and l.ogg stays
// the link it was; k.ogg beside them is normalized.
TEST_F(ChangedFiles, NormalizeInPlaceWritesNoFileALinkPutInAListedFilesPlaceLeadsTo)
{
    ASSERT_TRUE(QDir().mkpath(At("music")) && QDir().mkpath(At("elsewhere")));
    const QString h = Make("music/h.ogg", 1), k = Make("music/k.ogg", 1);
    const QString x = Make("elsewhere/x.ogg", 1), y = Make("elsewhere/y.ogg", 1);
    const QString l = At("music/l.ogg");
    ASSERT_TRUE(QFile::link(y, l));
    ScriptedJobHost host;
    BatchListModel list(kBatchOgg);
    List(list, {h, k, l}, kBatchWav, host);
    ASSERT_TRUE(host.messages.empty()) << Texts(host).join('\n').toStdString();
    ASSERT_TRUE(QFile::remove(h) && QFile::link(x, h));
    const QByteArray shaX = Sha(x), shaY = Sha(y), shaK = Sha(k);

    NormalizeOptions o = Normalizing();
    o.toFolder = false;
    NormalizeRowJob job(MakeOggHook(), o);
    ASSERT_EQ(RunInBatchFrame(kBatchNormalize, job, list, &host), BatchJobEnd::Finished);
    EXPECT_EQ(Texts(host), QStringList{"Sorry, but the file " + h + " cannot be normalized: it is now a link to another file."});
    ExpectMarked(list, h);
    EXPECT_EQ(Sha(x), shaX);
    EXPECT_EQ(QFileInfo(h).symLinkTarget(), x);
    EXPECT_NE(Sha(k), shaK);
    EXPECT_NE(Sha(y), shaY);
    EXPECT_EQ(QFileInfo(l).symLinkTarget(), y);
    for (const QString& done : {k, y})
        EXPECT_NEAR(FfprobeSeconds(done), 1.0, 0.05) << done.toStdString();
    EXPECT_EQ(QDir(At("music")).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"h.ogg", "k.ogg", "l.ogg"}));
}

} // namespace
