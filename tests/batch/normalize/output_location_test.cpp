// Where a batch normalization puts its result when it cannot write the source:
// the "Output Folder", and the permissions a new file gets in another folder.
#include "base/user_message.h"
#include "batch/normalize/normalize_run.h"
#include "normalize_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace plenvo::batch::test {
namespace {

using plenvo::test::ScriptedJobHost;

// Runs one-row normalization jobs on a generated WAV and checks where the result lands, what the
// user is told and which permission bits the files end with. The fixture makes the source and
// holds the options and the host; a test changes these members first and then calls Run(), which
// hands them to the job as they are at that moment. ModeOf() gives 0 when stat fails, so a missing
// file cannot pass for one with an expected mode.
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class OutputLocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox");
        ASSERT_TRUE(QDir(dir.path()).mkpath("src"));
        source = dir.filePath("src/tune.wav");
        ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(source, 44100, 2, 0.3));
        // The first test works out its expected peak from the same 86, so the two numbers have to
        // change together.
        o.targetLeft = o.targetRight = 86;
    }
    JobReport Run()
    {
        auto hook = MakeWavHook();
        return RunNormalizeJob(*hook, {RowFor(source, 16)}, o, &host);
    }
    QTemporaryDir dir;
    QString source;
    NormalizeOptions o;
    ScriptedJobHost host;
};

TEST_F(OutputLocation, ReadOnlySourceGoesToTheOutputFolder)
{
    // The mode matters for the last check too: the output must have 0444 with owner write added,
    // 0444 | 0200 = 0644.
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0444), 0);
    const QByteArray before = Sha(source);
    o.sourceReadOnly = [&](const QString& path) { return path == source; };
    // Nothing here creates "home", so the run has to make both it and the folder below it.
    o.outputFolderRoot = dir.filePath("home");
    const JobReport r = Run();

    const QString out = dir.filePath("home/Output Folder/tune.wav");
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    EXPECT_EQ(r.rows[0].outputPath, out);
    EXPECT_EQ(Sha(source), before);
    // Sample amplitude to dB below full scale: half of 32768, 16384, would be -6.02 dB.
    for (double p : SoxStats(out, "Pk lev dB"))
        EXPECT_NEAR(p, 20 * std::log10(TargetAmplitude(16, 86) / 32768.0), 0.01);
    // The copy of a read-only file can still be edited by its owner.
    EXPECT_EQ(ModeOf(out), mode_t(0644));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(Names(dir.filePath("home/Output Folder")), QStringList{"tune.wav"});
}

TEST_F(OutputLocation, OutputFolderThatCannotBeMadeGivesTheRowUp)
{
    // A file where the folder's parent should be.
    ASSERT_TRUE(WriteAll(dir.filePath("home"), "x"));
    const QByteArray before = Sha(source);
    o.sourceReadOnly = [](const QString&) { return true; };
    // The root is a regular file, so no folder can be made below it, whatever rights the test runs
    // with.
    o.outputFolderRoot = dir.filePath("home");
    const JobReport r = Run();

    EXPECT_EQ(r.rows[0].outcome, RowOutcome::GivenUp);
    EXPECT_EQ(Sha(source), before);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(UserMessageText(host.messages[0]).value_or(""),
              "Sorry, but the folder \"" + dir.filePath("home/Output Folder") + "/\" opens impossible.");
    EXPECT_EQ(host.messages[0].icon, UserMessage::Icon::Error);
}

TEST_F(OutputLocation, NewFileInDestinationTakesTheSourceMode)
{
    struct Case {
        mode_t source;
        int existing;    // mode of a file already at the destination, or -1
        mode_t expected;
    };
    // With no file at the destination the source mode counts, owner write added: 0444 becomes
    // 0644, while 0640 and 0755 have that bit already. In the last case the existing file's 0600
    // wins over the source's 0640.
    for (const Case c : {Case{0640, -1, 0640}, Case{0444, -1, 0644}, Case{0755, -1, 0755},
                         Case{0640, 0600, 0600}}) {
        SCOPED_TRACE(QString::number(c.source, 8).toStdString() + " over "
                     + QString::number(c.existing, 8).toStdString());
        const QString dest = dir.filePath("dest");
        // Each case needs an empty folder: the output of the case before would count as an
        // existing file and pass its mode on.
        QDir(dest).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dest));
        const QString out = dest + "/tune.wav";
        if (c.existing >= 0) {
            ASSERT_TRUE(WriteAll(out, "old"));
            // Set explicitly, because the mode of a newly created file depends on the umask.
            ASSERT_EQ(::chmod(QFile::encodeName(out).constData(), mode_t(c.existing)), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), c.source), 0);
        o.toFolder = true;
        o.destinationFolder = dest;
        // Replacing the file already there is agreed to.
        host.answer = [](const UserMessage&) { return kIdYes; };
        ASSERT_EQ(Run().rows[0].outcome, RowOutcome::Normalized);
        EXPECT_EQ(ModeOf(out), c.expected);
        EXPECT_EQ(ModeOf(source), c.source);
    }
}

} // namespace
} // namespace plenvo::batch::test
