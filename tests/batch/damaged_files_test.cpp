// Damaged files beside good ones in a batch list, through the adding probe and
// then Test, Normalize and Convert: nothing crashes or hangs, every file the run
// gives up is named exactly once in words of its own job, and the good files are
// processed (judged by outside tools). The damaged kinds are made here from good
// files: cut short, random bytes, a zeroed header, another format's file under
// this format's extension.
#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/batch_adder.h"
#include "batch/batch_list_model.h"
#include "batch/convert/batch_convert.h"
#include "batch/jobs/batch_job_table.h"
#include "batch/jobs/batch_run.h"
#include "batch/normalize/formats.h"
#include "batch/normalize/normalize_row_job.h"
#include "batch/test/test_row_job.h"
#include "support/batch_frame.h"
#include "codecs/encoders/ape_encoder.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace plenvo;
using namespace plenvo::batch;
using namespace plenvo::test;

namespace {

struct FormatCase {
    const char* name;
    int batchType;
    QStringList extensions;      // the batch's own extensions, one good file each
    TestFormat testFormat;
    int convertTo;               // output type of the converting run
    const char* foreignSource;   // the extension of the file put under a wrong one
    QStringList unprocessable;   // extensions whose good file no batch step takes (named once)
};

const std::vector<FormatCase> kFormats = {
    {"Wav", kBatchWav, {"wav"}, TestFormat::Wav, 2, "mp3"},
    {"Mp3", kBatchMp3, {"mp3"}, TestFormat::Mp3, 0, "ogg"},
    {"Flac", kBatchFlac, {"flac"}, TestFormat::Flac, 0, "wav"},
    {"Ogg", kBatchOgg, {"ogg"}, TestFormat::Ogg, 0, "flac"},
    {"Ape", kBatchApe, {"ape"}, TestFormat::Ape, 0, "flac"},
    // Raw AAC has no bit depth: listed as unsupported, with the reason.
    {"Aac", kBatchAac, {"m4a", "aac"}, TestFormat::M4a, 0, "mp3", {"aac"}},
    // Fragmented M4A beside an ordinary one: AAC is processed like it, ALAC no
    // step takes (the endings name the fixture; the files end in .m4a).
    {"AacFragmented", kBatchAac, {"m4a", "fragmented.m4a", "fragmented-alac.m4a"}, TestFormat::M4a, 0, "mp3",
     {"fragmented-alac.m4a"}},
};

// The damaged kinds.
const QStringList kKinds = {"cut", "random", "zeroed", "foreign"};

class DamagedFiles : public ::testing::TestWithParam<FormatCase> {
protected:
    static void SetUpTestSuite() { s_dir = new QTemporaryDir; }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "flac", "oggenc", "lame");
        ASSERT_TRUE(m_work.isValid());
    }

    static QString Source(const QString& ext)
    {
        const QString path = s_dir->filePath("source." + ext);
        if (QFileInfo::exists(path))
            return path;
        const QString wav = s_dir->filePath("source.wav");
        if (!QFileInfo::exists(wav))
            EXPECT_TRUE(MakeSoxSweepWav(wav, 44100, 2, 1.0));
        if (ext == "mp3")
            EXPECT_TRUE(RunTool("lame", {"--quiet", "-b", "128", wav, path}).ok());
        else if (ext == "flac")
            EXPECT_TRUE(RunTool("flac", {"-s", "-f", "-o", path, wav}).ok());
        else if (ext == "ogg")
            EXPECT_TRUE(RunTool("oggenc", {"-Q", "-o", path, wav}).ok());
        else if (ext == "fragmented.m4a" || ext == "fragmented-alac.m4a")
            EXPECT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a",
                                           ext == "fragmented.m4a" ? "aac" : "alac", "-movflags",
                                           "frag_keyframe+empty_moov", path})
                            .ok());
        else if (ext == "m4a" || ext == "aac")
            EXPECT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a",
                                           "128k", path}).ok());
        else if (ext == "ape") {
            codecs::ApeEncodeInput in;
            in.inputPath = wav;
            in.outputPath = path;
            in.reportedPath = path;
            in.refuseShortFile = false;
            EXPECT_TRUE(codecs::EncodeWavFileToApe(in, nullptr).ok());
        }
        return path;
    }

    // The list's files: one good file and each damaged kind per extension.
    // Names never hold one another.
    void MakeFiles(const FormatCase& f)
    {
        for (const QString& ext : f.extensions) {
            const QByteArray good = ReadAll(Source(ext));
            ASSERT_GT(good.size(), 4096);
            const QString goodPath = m_work.filePath("good_" + ext + "." + ext);
            WriteAll(goodPath, good);
            if (f.unprocessable.contains(ext))
                m_damaged[goodPath] = "unprocessable";
            else
                m_good.append(goodPath);
            QRandomGenerator random(int(good.size()));
            QByteArray noise(8192, '\0');
            for (char& c : noise)
                c = char(random.bounded(256));
            QByteArray zeroed = good;
            zeroed.replace(0, 1024, QByteArray(1024, '\0'));
            const std::map<QString, QByteArray> damaged = {
                {"cut", good.left(good.size() / 3)},
                {"random", noise},
                {"zeroed", zeroed},
                {"foreign", ReadAll(Source(f.foreignSource))},
            };
            for (const auto& [kind, bytes] : damaged) {
                const QString path = m_work.filePath("damaged_" + kind + "_" + ext + "." + ext);
                WriteAll(path, bytes);
                m_damaged[path] = kind;
            }
        }
    }

    // Lists every file through the probe, as Add Files does.
    void List(BatchListModel& list, const FormatCase& f, ScriptedJobHost& host)
    {
        ProbeSettings settings;
        settings.outputType = f.convertTo;
        BatchAdder adder(list, settings, &host);
        QStringList all = m_good;
        for (const auto& [path, kind] : m_damaged)
            all.append(path);
        adder.AddFiles(all);
        ASSERT_EQ(list.fileRowCount(), all.size());
    }

    static QString Text(const UserMessage& m) { return UserMessageText(m).value_or(QString()); }

    // Every message names a file of the list, and each damaged file not
    // processed is named exactly once; one processed is named at most once.
    void ExpectNamedOnce(const ScriptedJobHost& host, const QSet<QString>& processed,
                         const char* what)
    {
        QStringList all = m_good;
        for (const auto& [path, kind] : m_damaged)
            all.append(path);
        for (const UserMessage& m : host.messages) {
            const QString text = Text(m);
            bool names = false;
            for (const QString& p : all)
                names = names || text.contains(QFileInfo(p).fileName());
            EXPECT_TRUE(names) << what << ": a message names no file: " << text.toStdString();
        }
        for (const auto& [path, kind] : m_damaged) {
            const QString name = QFileInfo(path).fileName();
            int count = 0;
            for (const UserMessage& m : host.messages)
                count += Text(m).contains(name) ? 1 : 0;
            if (processed.contains(path))
                EXPECT_LE(count, 1) << what << ": " << name.toStdString() << " named " << count << " times";
            else
                EXPECT_EQ(count, 1) << what << ": " << name.toStdString() << " named " << count << " times";
        }
        for (const QString& p : m_good) {
            for (const UserMessage& m : host.messages)
                EXPECT_FALSE(Text(m).contains(QFileInfo(p).fileName()))
                    << what << ": a good file " << p.toStdString() << " was given up: " << Text(m).toStdString();
        }
    }

    // The frame around a job, as the batch window runs it.
    static BatchJobEnd Run(int operation, BatchRowJob& job, BatchListModel& list, ScriptedJobHost& host)
    {
        return plenvo::test::RunInBatchFrame(operation, job, list, &host);
    }

    static bool Decodes(const QString& path)
    {
        const ToolResult r = RunTool("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
        return r.ok() && r.err.trimmed().isEmpty();
    }


    static inline QTemporaryDir* s_dir = nullptr;
    QTemporaryDir m_work;
    QStringList m_good;
    std::map<QString, QString> m_damaged; // path -> kind
};

TEST_P(DamagedFiles, TestNamesEachGivenUpFileOnceAndMeasuresTheGoodOnes)
{
    const FormatCase f = GetParam();
    MakeFiles(f);
    ScriptedJobHost host;
    BatchListModel list(f.batchType);
    List(list, f, host);
    const QString scratch = m_work.filePath("scratch");
    ASSERT_TRUE(QDir().mkpath(scratch));
    const TestOptions o = QuietTestOptions(scratch);
    TestRowJob job(f.testFormat, o);
    EXPECT_EQ(Run(kBatchTest, job, list, host), BatchJobEnd::Finished);

    QSet<QString> processed;
    for (const TestRowResult& r : job.Results())
        processed.insert(list.rowPath(r.row));
    for (const QString& p : m_good)
        EXPECT_TRUE(processed.contains(p)) << p.toStdString() << " was not measured";
    ExpectNamedOnce(host, processed, "Test");
    for (const UserMessage& m : host.messages) {
        const QString text = Text(m);
        EXPECT_FALSE(text.contains("normaliz", Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_FALSE(text.contains("choose a file")) << text.toStdString();
        EXPECT_FALSE(m.yesNo) << text.toStdString();
        EXPECT_FALSE(text.contains("more than 2 channels")) << text.toStdString();
    }
    EXPECT_TRUE(QDir(o.scratchFolder).isEmpty());
}

TEST_P(DamagedFiles, NormalizeNamesEachGivenUpFileOnceAndNormalizesTheGoodOnes)
{
    const FormatCase f = GetParam();
    MakeFiles(f);
    ScriptedJobHost host;
    BatchListModel list(f.batchType);
    List(list, f, host);
    ASSERT_TRUE(QDir().mkpath(m_work.filePath("out")));
    NormalizeRowJob job(NormalizeHookOf(f.batchType), NormalizeToFolderOptions(m_work.filePath("out")));
    EXPECT_EQ(Run(kBatchNormalize, job, list, host), BatchJobEnd::Finished);

    QSet<QString> processed;
    for (int row = 0; row < list.fileRowCount(); ++row) {
        if (job.RowReport(row))
            processed.insert(list.rowPath(row));
    }
    for (const QString& p : m_good) {
        EXPECT_TRUE(processed.contains(p)) << p.toStdString() << " was not normalized";
        const QString out = QDir(m_work.filePath("out")).filePath(QFileInfo(p).fileName());
        EXPECT_TRUE(Decodes(out)) << out.toStdString();
    }
    ExpectNamedOnce(host, processed, "Normalize");
}

TEST_P(DamagedFiles, ConvertNamesEachGivenUpFileOnceAndConvertsTheGoodOnes)
{
    const FormatCase f = GetParam();
    MakeFiles(f);
    ScriptedJobHost host;
    BatchListModel list(f.batchType);
    List(list, f, host);
    BatchConvertOptions o;
    o.batchType = list.batchType();
    o.outputType = f.convertTo;
    o.toFolder = true;
    o.destFolder = m_work.filePath("out");
    ASSERT_TRUE(QDir().mkpath(o.destFolder));
    ConvertRowJob job(o);
    EXPECT_EQ(Run(kBatchConvert, job, list, host), BatchJobEnd::Finished);

    QSet<QString> processed;
    QStringList outputs;
    for (const BatchConvertRowResult& r : job.Results()) {
        processed.insert(list.rowPath(r.row));
        if (m_good.contains(list.rowPath(r.row)))
            outputs.append(r.output);
    }
    for (const QString& p : m_good)
        EXPECT_TRUE(processed.contains(p)) << p.toStdString() << " was not converted";
    for (const QString& out : outputs)
        EXPECT_TRUE(Decodes(out)) << out.toStdString();
    ExpectNamedOnce(host, processed, "Convert");
}

INSTANTIATE_TEST_SUITE_P(Formats, DamagedFiles, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

} // namespace

// Damaged M4A files in an AAC/ALAC list: each is listed unticked with the one
// reason that is true of it. Random bytes with two sync bits inside are no
// stream, whatever channels those bits would name; a file cut short is said to
// be so, whichever codec it holds and wherever its movie box was.
TEST(DamagedM4aFiles, EachIsListedWithTheReasonTrueOfIt)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wav = dir.filePath("source.wav");
    ASSERT_TRUE(MakeSoxSweepWav(wav, 44100, 2, 2.0));
    const auto encode = [&](const QString& name, const QStringList& codec) {
        const QString out = dir.filePath(name);
        EXPECT_TRUE(RunTool("ffmpeg", QStringList{"-v", "error", "-y", "-i", wav} + codec + QStringList{out}).ok());
        return ReadAll(out);
    };
    const QByteArray aac = encode("aac.m4a", {"-c:a", "aac", "-b:a", "128k"});
    const QByteArray alac = encode("alac.m4a", {"-c:a", "alac"});
    const QByteArray alacMoovFirst = encode("alac first.m4a", {"-c:a", "alac", "-movflags", "+faststart"});
    ASSERT_TRUE(aac.size() > 10000 && alac.size() > 10000 && alacMoovFirst.size() > 10000);
    QRandomGenerator random(59);
    QByteArray noise(65536, '\0');
    for (char& c : noise)
        c = char(random.bounded(256));
    // They begin with an ADTS header of a 6-channel frame (configuration 6), 48 kHz.
    const char falseHeader[] = {char(0xFF), char(0xF1), char(0x4D), char(0x80), char(0x2E), char(0x7F), char(0xFC)};
    noise.replace(0, 7, QByteArray(falseHeader, 7));

    const QString cut = " has errors: it is shorter than its header says.";
    const struct {
        const char* name;
        QByteArray bytes;
        QString says; // after "Sorry, but the file <path>"
    } cases[] = {
        {"noise.m4a", noise, " cannot be read: it is not a valid AAC file."},
        {"alac cut.m4a", alac.left(alac.size() / 2), cut},
        {"alac moov first cut.m4a", alacMoovFirst.left(alacMoovFirst.size() / 2), cut},
        {"aac cut.m4a", aac.left(aac.size() / 2), cut},
    };
    QStringList files;
    QStringList expected;
    for (const auto& c : cases) {
        files << dir.filePath(c.name);
        ASSERT_TRUE(WriteAll(files.last(), c.bytes));
        expected << "Sorry, but the file " + files.last() + c.says;
    }
    ScriptedJobHost host;
    BatchListModel list(kBatchAac);
    ProbeSettings settings;
    settings.outputType = 0;
    BatchAdder adder(list, settings, &host);
    adder.AddFiles(files);
    ASSERT_EQ(list.fileRowCount(), files.size());
    QStringList said;
    for (const UserMessage& m : host.messages)
        said << UserMessageText(m).value_or(QString());
    EXPECT_EQ(said.join('\n').toStdString(), expected.join('\n').toStdString());
    for (int row = 0; row < list.fileRowCount(); ++row) {
        EXPECT_FALSE(list.fileRow(row).checked) << row;
        EXPECT_EQ(list.fileRow(row).text(BatchColumn::Errors), LoadString(sid::kYes)) << row;
    }
}

// Fragmented ALAC: no step can write it back, so every run gives it up with the
// reason it was listed with, in place or into a folder, and the file stays as
// it was, nothing beside it.
TEST(FragmentedAlac, EveryRunGivesItUpAndLeavesItAsItWas)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wav = dir.filePath("tone.wav");
    ASSERT_TRUE(MakeSoxSweepWav(wav, 44100, 2, 1.0));
    const QString folder = dir.filePath("music");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/song.m4a";
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "alac", "-movflags",
                                   "frag_keyframe+empty_moov", file})
                    .ok());
    const QByteArray sha = Sha256Sum(file);
    const std::string reason = ("Sorry, but the file " + file
                                + " is a fragmented MP4 file, whose ALAC sound the program cannot rewrite; it was "
                                  "left as it was.")
                                   .toStdString();
    ScriptedJobHost host;
    const auto said = [&host] {
        QStringList texts;
        for (const UserMessage& m : host.messages)
            texts << UserMessageText(m).value_or(QString());
        host.messages.clear();
        return texts.join('\n').toStdString();
    };
    BatchListModel list(kBatchAac);
    BatchAdder adder(list, ProbeSettings{}, &host);
    adder.AddFiles({file});
    ASSERT_EQ(list.fileRowCount(), 1);
    EXPECT_EQ(said(), reason);
    EXPECT_FALSE(list.fileRow(0).checked);

    for (bool toFolder : {false, true}) {
        SCOPED_TRACE(toFolder ? "into a folder" : "in place");
        list.setAllChecked(true);
        BatchNormalizeOptions b;
        b.targetLeft = b.targetRight = 80;
        b.useDatabase = false;
        b.toFolder = toFolder;
        b.destFolder = dir.filePath("out");
        ASSERT_TRUE(QDir().mkpath(b.destFolder));
        NormalizeRowJob normalize(MakeM4aHook(), NormalizeOptionsFrom(b));
        EXPECT_EQ(RunInBatchFrame(kBatchNormalize, normalize, list, &host), BatchJobEnd::Finished);
        EXPECT_EQ(said(), reason);
        EXPECT_TRUE(QDir(b.destFolder).isEmpty());
    }
    list.setAllChecked(true);
    TestOptions o;
    o.useDatabase = false;
    o.scratchFolder = dir.filePath("scratch");
    ASSERT_TRUE(QDir().mkpath(o.scratchFolder));
    TestRowJob test(TestFormat::M4a, o);
    EXPECT_EQ(RunInBatchFrame(kBatchTest, test, list, &host), BatchJobEnd::Finished);
    EXPECT_EQ(said(), reason);
    EXPECT_TRUE(test.Results().empty());

    list.setAllChecked(true);
    BatchConvertOptions c;
    c.batchType = list.batchType();
    c.outputType = 0;
    c.toFolder = true;
    c.destFolder = dir.filePath("out");
    ConvertRowJob convert(c);
    EXPECT_EQ(RunInBatchFrame(kBatchConvert, convert, list, &host), BatchJobEnd::Finished);
    EXPECT_EQ(said(), reason);
    EXPECT_TRUE(QDir(c.destFolder).isEmpty());

    EXPECT_EQ(Sha256Sum(file), sha);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"song.m4a"});
}

// A file with a track or logical stream beside the one a normalization writes
// back: Normalize gives its row up with that reason and leaves the file as it
// was, nothing beside it. Test only reads the file, so it measures the sound
// the single window would have measured; a file whose brand no step takes (an
// M4V with its video) is listed unticked with the same true reason and given
// up with it in every run once ticked again. An Ogg file of more than one
// logical stream is listed ticked: Test measures and Convert writes what the
// decoder reads, the whole chain or the first of the multiplexed streams, as
// sox and ffmpeg read them.
TEST(ExtraStreamFiles, NormalizeGivesTheRowUpAndLeavesTheFileAsItWas)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "oggenc", "sha256sum");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString twoTracks = " holds more than one track, and the program writes back only one; it was left as it was.";
    const QString twoStreams = " holds more than one logical stream (chained or multiplexed), and the program writes "
                               "back only one; it was left as it was.";
    const QSet<QString> listedUnusable = {"aac video.m4a", "video aac.m4a", "chapters video.m4b"};
    const auto said = [](const ScriptedJobHost& host) {
        QStringList texts;
        for (const UserMessage& m : host.messages)
            texts << UserMessageText(m).value_or(QString());
        return texts.join('\n').toStdString();
    };
    for (const ExtraStreamFile& f : MakeExtraStreamFiles(dir.path())) {
        SCOPED_TRACE(f.name.toStdString());
        const QString folder = dir.filePath(f.name + " folder");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = folder + "/" + f.name;
        ASSERT_TRUE(QFile::copy(f.path, file));
        ASSERT_EQ(FfprobeStreams(file).toStdString(), f.streams.toStdString());
        const QByteArray sha = Sha256Sum(file);
        const std::string reason =
            ("Sorry, but the file " + file + (f.batchType == kBatchOgg ? twoStreams : twoTracks)).toStdString();
        const bool unusable = listedUnusable.contains(f.name);

        ScriptedJobHost host;
        BatchListModel list(f.batchType);
        ProbeSettings settings;
        BatchAdder adder(list, settings, &host);
        adder.AddFiles({file});
        ASSERT_EQ(list.fileRowCount(), 1);
        EXPECT_EQ(said(host), unusable ? reason : std::string());
        EXPECT_EQ(list.fileRow(0).checked, !unusable);
        list.setAllChecked(true);

        host.messages.clear();
        BatchNormalizeOptions b;
        b.targetLeft = b.targetRight = 80;
        b.useDatabase = false;
        NormalizeRowJob normalize(f.batchType == kBatchOgg ? MakeOggHook() : MakeM4aHook(),
                                  NormalizeOptionsFrom(b));
        EXPECT_EQ(RunInBatchFrame(kBatchNormalize, normalize, list, &host), BatchJobEnd::Finished);
        EXPECT_EQ(said(host), reason);
        EXPECT_EQ(Sha256Sum(file), sha);
        EXPECT_EQ(FfprobeStreams(file).toStdString(), f.streams.toStdString());
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{f.name})
            << "nothing beside the file";

        // Into another folder too: a copy of one track would not be the file.
        host.messages.clear();
        list.setAllChecked(true);
        b.toFolder = true;
        b.destFolder = dir.filePath(f.name + " out");
        ASSERT_TRUE(QDir().mkpath(b.destFolder));
        NormalizeRowJob toFolder(f.batchType == kBatchOgg ? MakeOggHook() : MakeM4aHook(),
                                 NormalizeOptionsFrom(b));
        EXPECT_EQ(RunInBatchFrame(kBatchNormalize, toFolder, list, &host), BatchJobEnd::Finished);
        EXPECT_EQ(said(host), reason);
        EXPECT_TRUE(QDir(b.destFolder).isEmpty());

        host.messages.clear();
        list.setAllChecked(true);
        TestOptions o;
        o.useDatabase = false;
        o.scratchFolder = dir.filePath("scratch");
        ASSERT_TRUE(QDir().mkpath(o.scratchFolder));
        TestRowJob test(f.batchType == kBatchOgg ? TestFormat::Ogg : TestFormat::M4a, o);
        EXPECT_EQ(RunInBatchFrame(kBatchTest, test, list, &host), BatchJobEnd::Finished);
        EXPECT_EQ(said(host), unusable ? reason : std::string());
        EXPECT_EQ(test.Results().size(), unusable ? 0u : 1u);
        EXPECT_EQ(Sha256Sum(file), sha);
        EXPECT_TRUE(QDir(o.scratchFolder).isEmpty());

        if (f.batchType == kBatchOgg) {
            host.messages.clear();
            list.setAllChecked(true);
            BatchConvertOptions c;
            c.batchType = kBatchOgg;
            c.outputType = kBatchWav;
            c.toFolder = true;
            c.destFolder = dir.filePath(f.name + " converted");
            ASSERT_TRUE(QDir().mkpath(c.destFolder));
            ConvertRowJob convert(c);
            EXPECT_EQ(RunInBatchFrame(kBatchConvert, convert, list, &host), BatchJobEnd::Finished);
            EXPECT_EQ(said(host), std::string());
            EXPECT_EQ(Sha256Sum(file), sha);
            const QStringList out = QDir(c.destFolder).entryList(QDir::Files);
            ASSERT_EQ(out.size(), 1);
            const QString wav = c.destFolder + "/" + out[0];
            // sox reads a chain link after link; ffmpeg's first stream is the
            // first of the multiplexed ones.
            const QString outside = dir.filePath(f.name + " outside.wav");
            ASSERT_TRUE((f.name == "chained.ogg"
                             ? RunTool("sox", {"-D", file, "-b", "16", outside})
                             : RunTool("ffmpeg", {"-v", "error", "-y", "-i", file, "-map", "0:a:0", outside}))
                            .ok());
            const std::optional<QByteArray> frames = RunToolOutput("soxi", {"-s", wav});
            const std::optional<QByteArray> outsideFrames = RunToolOutput("soxi", {"-s", outside});
            ASSERT_TRUE(frames && outsideFrames);
            EXPECT_EQ(frames->trimmed().toLongLong(), outsideFrames->trimmed().toLongLong());
            EXPECT_GT(frames->trimmed().toLongLong(), 0);
            const std::vector<double> rms = SoxStats(wav, "RMS lev dB");
            const std::vector<double> outsideRms = SoxStats(outside, "RMS lev dB");
            ASSERT_EQ(rms.size(), 2u);
            ASSERT_EQ(outsideRms.size(), 2u);
            for (size_t ch = 0; ch < 2; ++ch)
                EXPECT_NEAR(rms[ch], outsideRms[ch], 0.05) << ch;
            ASSERT_EQ(test.Results().size(), 1u);
            // Test's peak (dB on the 16-bit scale, full scale at 90.31) is the
            // outside decoder's: the whole chain's, the first stream's alone.
            const std::vector<double> peak = SoxStats(outside, "Pk lev dB");
            ASSERT_EQ(peak.size(), 2u);
            EXPECT_NEAR(test.Results()[0].levels.row.levelLeft, 90.31 + peak[0], 0.05);
        }

        // AAC to AAC under the same name replaces the source: refused like a
        // normalization, after the user said Yes to replacing sources. (An .m4b
        // gives a new .m4a beside it, which leaves the source as it is.)
        if (list.batchType() == kBatchAac && !unusable && f.name.endsWith(".m4a")) {
            host.messages.clear();
            list.setAllChecked(true);
            host.answer = [](const UserMessage& m) { return m.yesNo ? kIdYes : kIdOk; };
            BatchConvertOptions c;
            c.batchType = kBatchAac;
            c.outputType = kBatchAac;
            ConvertRowJob convert(c);
            EXPECT_EQ(RunInBatchFrame(kBatchConvert, convert, list, &host), BatchJobEnd::Finished);
            ASSERT_FALSE(host.messages.empty());
            EXPECT_TRUE(host.messages.front().yesNo) << "the question about replacing sources";
            host.messages.erase(host.messages.begin());
            EXPECT_EQ(said(host), reason);
            EXPECT_TRUE(convert.Results().empty());
            EXPECT_EQ(Sha256Sum(file), sha);
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{f.name});
        }
    }
}
