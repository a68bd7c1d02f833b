// Files the user did not mean to change: a file marked read-only, one file
// listed under several names, a file replaced after it was listed. Each is
// left as it is or normalized once, with one message naming it; the run goes on.
#include "base/string_ids.h"
#include "batch/batch_probe.h"
#include "normalize_support.h"
#include "platform/system/leftover_record.h"
#include "support/file_override.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace plenvo::batch::test {
namespace {

using plenvo::test::ScriptedJobHost;

struct stat StatOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// The messages a run showed, as the user read them.
QStringList Texts(const ScriptedJobHost& host)
{
    QStringList texts;
    for (const UserMessage& m : host.messages)
        texts << UserMessageText(m).value_or(QString());
    return texts;
}

// --- a file marked read-only ---------------------------------------------------------

class ReadOnlyFiles : public ::testing::TestWithParam<ListFormat> {
protected:
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "flac", "oggenc", "lame");
        ASSERT_TRUE(dir.isValid());
        const QString wav = dir.filePath("base.wav");
        ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 0.6));
        const QString fixture = QString::fromLatin1(GetParam().fixture);
        locked = dir.filePath("locked." + QString::fromLatin1(GetParam().ext));
        open = dir.filePath("open." + QString::fromLatin1(GetParam().ext));
        ASSERT_TRUE(MakeListFixture(wav, locked, fixture));
        ASSERT_TRUE(MakeListFixture(wav, open, fixture));
        QFile::remove(wav);
        ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0444), 0);
    }

    QTemporaryDir dir;
    QString locked;
    QString open;
};

// In place, in a folder its owner may write: the program's own look at the
// mode keeps the file (whoever runs it), and the next row is normalized.
TEST_P(ReadOnlyFiles, AreLeftAsTheyAreWithOneMessage)
{
    const QByteArray before = Sha(locked);
    const struct stat was = StatOf(locked);
    const QStringList names = Names(dir.path());
    NormalizeOptions o;
    o.targetLeft = o.targetRight = 84;
    ScriptedJobHost host;
    auto hook = HookForFixture(QString::fromLatin1(GetParam().fixture));
    const JobReport r = RunNormalizeJob(*hook, {RowFor(locked, 16), RowFor(open, 16)}, o, &host);

    EXPECT_EQ(r.end, BatchJobEnd::Finished);
    EXPECT_EQ(r.rows[0].outcome, RowOutcome::GivenUp);
    EXPECT_EQ(Sha(locked), before);
    const struct stat now = StatOf(locked);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_mode & 07777, 0444u);
    EXPECT_EQ(Texts(host),
              QStringList{"Sorry, but the file " + locked + " is marked read-only: it was left as it is."});
    // The run went on.
    EXPECT_EQ(r.rows[1].outcome, RowOutcome::Normalized);
    EXPECT_EQ(r.filesDone, 1);
    EXPECT_EQ(Names(dir.path()), names);
}

INSTANTIATE_TEST_SUITE_P(BatchNormalize, ReadOnlyFiles, ::testing::ValuesIn(kListFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a folder that stops taking new files during the run ----------------------------

class FolderLockedAtTheEncoder : public ::testing::TestWithParam<ListFormat> {};

// Two files in place; the folder takes no new file from the moment the first
// file's encoder has its own file beside it (a folder made unwritable in the
// middle of a run). Each file is named once, in the same sentence with the
// folder's reason, never by a hidden working name, and left as it was.
TEST_P(FolderLockedAtTheEncoder, EachFileIsNamedWithTheFoldersReason)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "flac", "oggenc");
    plenvo::test::ScopedFileOverrideDrop noOverride;
    if (!noOverride.ok())
        GTEST_SKIP() << "root's power over file modes could not be given up";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("music");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString wav = dir.filePath("base.wav");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 0.6));
    const QString ext = QString::fromLatin1(GetParam().ext);
    const QString a = folder + "/a." + ext, b = folder + "/b." + ext;
    for (const QString& f : {a, b})
        ASSERT_TRUE(MakeListFixture(wav, f, QString::fromLatin1(GetParam().fixture)));
    const QByteArray shaA = Sha(a), shaB = Sha(b);

    // The encoder's file: hidden, named after the user's file, of its type.
    SetNameMadeHookForTests([&](const QString& made) {
        const QString name = QFileInfo(made).fileName();
        if (name == ".a." + ext + "." + ext)
            ::chmod(QFile::encodeName(folder).constData(), 0555);
    });
    NormalizeOptions o;
    o.targetLeft = o.targetRight = 84;
    ScriptedJobHost host;
    auto hook = HookForFixture(QString::fromLatin1(GetParam().fixture));
    const JobReport r = RunNormalizeJob(*hook, {RowFor(a, 16), RowFor(b, 16)}, o, &host);
    SetNameMadeHookForTests({});
    const bool locked = (StatOf(folder).st_mode & 0777) == 0555;
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ASSERT_TRUE(locked) << "the encoder made no file of its own";

    EXPECT_EQ(r.end, BatchJobEnd::Finished);
    const QStringList said = Texts(host);
    ASSERT_EQ(said.size(), 2) << said.join('\n').toStdString();
    EXPECT_TRUE(said[0].startsWith("Sorry, but the file " + a)) << said[0].toStdString();
    EXPECT_TRUE(said[1].startsWith("Sorry, but the file " + b)) << said[1].toStdString();
    EXPECT_FALSE(said.join('\n').contains("/.")) << said.join('\n').toStdString();
    // One sentence for both: the folder's reason.
    EXPECT_EQ(QString(said[0]).replace(a, "<file>").toStdString(), QString(said[1]).replace(b, "<file>").toStdString());
    EXPECT_TRUE(said[0].contains("folder")) << said[0].toStdString();
    EXPECT_EQ(Sha(a), shaA);
    EXPECT_EQ(Sha(b), shaB);
}

// The formats whose encoder writes a file of its own beside the user's.
INSTANTIATE_TEST_SUITE_P(BatchNormalize, FolderLockedAtTheEncoder,
                         ::testing::Values(kListFormats[2], kListFormats[3], kListFormats[5]),
                         [](const auto& info) { return std::string(info.param.name); });

// --- one file under several names ----------------------------------------------------

struct LinkCase {
    const char* name;
    bool toFolder;
};

class OneFileSeveralNames : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox");
        ASSERT_TRUE(dir.isValid());
        for (const char* folder : {"album", "list", "out"})
            ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
        target = dir.filePath("album/t.wav");
        ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(target, 44100, 2, 0.6));
        absolute = dir.filePath("list/absolute.wav");
        relative = dir.filePath("list/relative.wav");
        hard = dir.filePath("list/hard.wav");
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(absolute).constData()), 0);
        ASSERT_EQ(::symlink("../album/t.wav", QFile::encodeName(relative).constData()), 0);
        ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(hard).constData()), 0);
        // The same sound as a file of its own, normalized in the same run.
        alone = dir.filePath("list/alone.wav");
        ASSERT_TRUE(QFile::copy(target, alone));
    }

    QTemporaryDir dir;
    QString target, absolute, relative, hard, alone;
};

// Two links (absolute, relative) and a hard link to one file in another folder:
// the file is normalized once, through the first name; the later names say why
// they were passed over; nothing appears beside the file. In place, the hard
// link stays a name of the (replaced) file.
TEST_P(OneFileSeveralNames, IsNormalizedOnce)
{
    const QByteArray before = Sha(target);
    NormalizeOptions o;
    o.targetLeft = o.targetRight = 84;
    o.toFolder = GetParam().toFolder;
    o.destinationFolder = dir.filePath("out");
    ScriptedJobHost host;
    auto hook = MakeWavHook();
    const JobReport r = RunNormalizeJob(
        *hook, {RowFor(absolute, 16), RowFor(relative, 16), RowFor(hard, 16), RowFor(alone, 16)}, o, &host);

    EXPECT_EQ(r.end, BatchJobEnd::Finished);
    EXPECT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    EXPECT_EQ(r.rows[1].outcome, RowOutcome::Skipped);
    EXPECT_EQ(r.rows[2].outcome, RowOutcome::Skipped);
    EXPECT_EQ(r.rows[3].outcome, RowOutcome::Normalized);
    EXPECT_EQ(r.filesDone, 2);
    const QString why = " is another name of the file " + absolute
        + ", normalized already in this run: it is normalized only once.";
    EXPECT_EQ(Texts(host), (QStringList{"Sorry, but the file " + relative + why,
                                        "Sorry, but the file " + hard + why}));
    EXPECT_EQ(Names(dir.filePath("album")), QStringList{"t.wav"});
    EXPECT_TRUE(QFileInfo(absolute).isSymLink());
    EXPECT_TRUE(QFileInfo(relative).isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(relative), target);
    if (GetParam().toFolder) {
        EXPECT_EQ(Names(dir.filePath("out")), (QStringList{"absolute.wav", "alone.wav"}));
        EXPECT_EQ(Sha(target), before);
        EXPECT_EQ(Sha(dir.filePath("out/absolute.wav")), Sha(dir.filePath("out/alone.wav")));
    } else {
        EXPECT_TRUE(Names(dir.filePath("out")).isEmpty());
        EXPECT_EQ(Names(dir.filePath("list")), (QStringList{"absolute.wav", "alone.wav", "hard.wav",
                                                            "relative.wav"}));
        EXPECT_NE(Sha(target), before);
        EXPECT_EQ(Sha(target), Sha(alone));
        EXPECT_EQ(StatOf(hard).st_ino, StatOf(target).st_ino);
    }
}

INSTANTIATE_TEST_SUITE_P(BatchNormalize, OneFileSeveralNames,
                         ::testing::Values(LinkCase{"InPlace", false}, LinkCase{"ToFolder", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file with a third name (hard link) outside the list: normalized once in
// place; the listed names share the result, the other one keeps the old sound,
// and the user is told so once, the file named. With every name listed nothing
// is said.
TEST(OtherNamesOutsideTheList, KeepTheOldSoundAndAreToldOnce)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const struct {
        const char* name;
        bool outsideListed;
    } cases[] = {{"third name outside", false}, {"every name listed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        for (const char* folder : {"album", "list", "elsewhere"})
            ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
        const QString first = dir.filePath("album/a.wav");
        const QString second = dir.filePath("list/b.wav");
        const QString outside = dir.filePath("elsewhere/c.wav");
        ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(first, 44100, 2, 0.6));
        ASSERT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(second).constData()), 0);
        ASSERT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(outside).constData()), 0);
        const QByteArray before = Sha(first);
        std::vector<NormalizeRow> rows = {RowFor(first, 16), RowFor(second, 16)};
        if (c.outsideListed)
            rows.push_back(RowFor(outside, 16));
        NormalizeOptions o;
        o.targetLeft = o.targetRight = 84;
        ScriptedJobHost host;
        auto hook = MakeWavHook();
        const JobReport r = RunNormalizeJob(*hook, rows, o, &host);

        EXPECT_EQ(r.end, BatchJobEnd::Finished);
        EXPECT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
        EXPECT_EQ(r.filesDone, 1);
        const QString why = " is another name of the file " + first
            + ", normalized already in this run: it is normalized only once.";
        QStringList expected;
        if (!c.outsideListed)
            expected << "The file " + first + " was normalized; its other names (hard links), which are not "
                    "in the list, keep the old sound as a file of their own.";
        expected << "Sorry, but the file " + second + why;
        if (c.outsideListed)
            expected << "Sorry, but the file " + outside + why;
        EXPECT_EQ(Texts(host), expected);
        EXPECT_NE(Sha(first), before);
        EXPECT_EQ(StatOf(second).st_ino, StatOf(first).st_ino);
        if (c.outsideListed) {
            EXPECT_EQ(StatOf(outside).st_ino, StatOf(first).st_ino);
        } else {
            EXPECT_EQ(Sha(outside), before);
            EXPECT_NE(StatOf(outside).st_ino, StatOf(first).st_ino);
        }
    }
}

// --- a file replaced after it was listed ---------------------------------------------

struct ReplacedCase {
    const char* name;
    const char* replacement; // "louder" (16-bit), "deeper" (24-bit), "flac" (FLAC data)
};

class ReplacedAfterListing : public ::testing::TestWithParam<ReplacedCase> {};

// Another program puts another file at a listed name before its turn: the row
// is looked at again and the file taken for what it is now (a 16-bit WAV
// normalized as if listed so, a 24-bit one passed over as a 16-bit run passes
// such rows over, data of another format refused with a message naming it).
TEST_P(ReplacedAfterListing, IsTakenForWhatItIsNow)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString listed = dir.filePath("song.wav");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(listed, 44100, 2, 0.6));
    // What the other program writes, and the same listed as it is (louder only).
    const QString made = dir.filePath("made.wav");
    const QString other = dir.filePath("other.wav");
    const QString kind = QString::fromLatin1(GetParam().replacement);
    ASSERT_TRUE(RunTool("sox", {"-n", "-r", "48000", "-b", kind == "deeper" ? "24" : "16", "-c", "2", other,
                                "synth", "1.3", "sine", "440", "vol", "0.3"})
                    .ok());
    if (kind == "flac") {
        ASSERT_TRUE(RunTool("flac", {"-s", "-f", "-o", made, other}).ok());
    } else {
        ASSERT_TRUE(QFile::copy(other, made));
    }

    BatchListModel list(kBatchWav);
    for (const QString& path : {listed, other}) {
        const ProbeResult probed = ProbeFile(path, kBatchWav, ProbeSettings{}, false, nullptr, nullptr);
        ASSERT_TRUE(probed.add);
        list.appendFile(probed.row);
    }
    ASSERT_EQ(::rename(QFile::encodeName(made).constData(), QFile::encodeName(listed).constData()), 0);
    const utimbuf old{1000000000, 1000000000};
    ASSERT_EQ(::utime(QFile::encodeName(listed).constData(), &old), 0);
    const QByteArray replaced = Sha(listed);

    NormalizeOptions o;
    o.targetLeft = o.targetRight = 84;
    ScriptedJobHost host;
    NormalizeRowJob job(MakeWavHook(), o);
    EXPECT_EQ(plenvo::test::RunInBatchFrame(kBatchNormalize, job, list, &host), BatchJobEnd::Finished);
    std::map<int, RowOutcome> outcome;
    for (const auto& [row, result] : job.Results())
        outcome[row] = result.outcome;

    const QStringList texts = Texts(host);
    if (kind == "flac") {
        // Refused, named once, unticked.
        EXPECT_EQ(outcome.count(0), 0u);
        EXPECT_FALSE(list.fileRow(0).checked);
        ASSERT_EQ(texts.size(), 1) << texts.join('\n').toStdString();
        EXPECT_TRUE(texts[0].contains(listed)) << texts[0].toStdString();
        EXPECT_EQ(Sha(listed), replaced);
        return;
    }
    // As the same file listed as it now is: a file deeper than the run's bit
    // scale is named as passed over, as the deeper file listed beside it is.
    if (kind == "deeper") {
        ASSERT_EQ(texts.size(), 2) << texts.join('\n').toStdString();
        for (const QString& path : {listed, other})
            EXPECT_EQ(texts.filter("Sorry, but the file " + path + " has a bit depth of 24 bits.\n").size(), 1)
                << texts.join('\n').toStdString();
    } else {
        EXPECT_TRUE(texts.isEmpty()) << texts.join('\n').toStdString();
    }
    EXPECT_EQ(outcome.count(0), outcome.count(1));
    if (outcome.count(0) && outcome.count(1))
        EXPECT_EQ(outcome[0], outcome[1]);
    EXPECT_EQ(list.fileRow(0).checked, list.fileRow(1).checked);
    EXPECT_EQ(Sha(listed), Sha(other));
    if (kind == "louder")
        EXPECT_NE(Sha(listed), replaced);
    else
        EXPECT_EQ(Sha(listed), replaced);
}

INSTANTIATE_TEST_SUITE_P(
    BatchNormalize, ReplacedAfterListing,
    ::testing::Values(ReplacedCase{"OtherWav", "louder"}, ReplacedCase{"Deeper", "deeper"},
                      ReplacedCase{"Flac", "flac"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace plenvo::batch::test
