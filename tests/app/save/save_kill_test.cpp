// Save, Save As and Undo of a WAV document killed right after each name they
// make beside the user's file: the next start leaves only the user's files,
// each a whole version of the document.
#include "app/shell_fixture.h"
#include "support/exfat_stick.h"
#include "support/killed_after_name.h"
#include "support/tools.h"

#include "platform/system/file_io.h"
#include "platform/system/leftover_record.h"
#include "ui/file_dialogs.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <sys/wait.h>

using namespace plenvo;
using plenvo::test::ExfatStick;
using plenvo::test::Listed;
using plenvo::test::ReadAll;
using plenvo::test::RunKilledAfterName;
using plenvo::test::RunTool;

namespace {

class SaveKillTest : public ShellTest {
protected:
    void TearDown() override
    {
        releaseOpenFile();
        ClearMessageBoxAnswers();
        ShellTest::TearDown();
    }
};

struct KillRoute {
    const char* name;
    QStringList users; // the user's names that may be there afterwards
    bool savedFirst;   // Save before the route (Undo needs a kept version)
    std::function<void(CPlenvov10Dlg&, const QString& folder)> run;
};

} // namespace

TEST_F(SaveKillTest, AKillAfterAnyNameMadeLeavesOnlyTheUsersFiles)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString music = m_dir.path() + "/music";
    const QString records = m_dir.path() + "/records";
    const QString song = music + "/song.wav";
    const KillRoute routes[] = {
        {"save", {"song.wav"}, false, [](CPlenvov10Dlg& d, const QString&) { d.OnFileSave(); }},
        {"save as", {"song.wav", "new.wav"}, false,
         [](CPlenvov10Dlg& d, const QString& folder) {
             QueueFileDialogAnswer({folder + "/new.wav"});
             d.OnFileSaveAs();
         }},
        {"undo", {"song.wav"}, true, [](CPlenvov10Dlg& d, const QString&) { d.OnUndo(); }},
    };
    for (const KillRoute& route : routes) {
        for (int k = 1;; ++k) {
            QDir(music).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(music));
            ASSERT_EQ(RunTool("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", song, "synth", "1", "sine",
                                      "220-3000"})
                          .exitCode,
                      0);
            const QByteArray original = ReadAll(song);
            CPlenvov10Dlg& d = makeDialog();
            PrepareWavOpen(d, song);
            ASSERT_EQ(d.OpenWavFile(), 1);
            d.m_bLoadingFile = 0;
            ASSERT_NO_FATAL_FAILURE(WaitForOpenWorker(d));
            const QString half = m_dir.path() + "/half.wav";
            ASSERT_EQ(RunTool("sox", {"-t", "wav", d.g_pszWorkingPath, "-t", "wav", half, "vol", "0.5"}).exitCode, 0);
            const QByteArray changed = ReadAll(half);
            QFile::remove(half);
            ASSERT_TRUE(plenvo::test::WriteAll(d.g_pszWorkingPath, changed));
            d.m_bModified = 1;
            if (route.savedFirst) {
                d.OnFileSave();
                ASSERT_EQ(d.m_bCanUndo, 1);
            }
            const std::optional<int> killed = RunKilledAfterName(k, records, [&] {
                // This run's record holds what its open and an earlier Save made.
                for (const QString& made : {d.g_pszWorkingPath, d.g_pszTempCopyPath})
                    RecordLeftover(made);
                route.run(d, music);
            });
            ASSERT_TRUE(killed);
            const int status = *killed;
            const std::string when = std::string(route.name) + ", killed after name " + std::to_string(k);
            const QStringList left =
                QDir(music).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
            EXPECT_TRUE(left.contains("song.wav")) << when;
            for (const QString& n : left) {
                EXPECT_TRUE(route.users.contains(n)) << when << ": " << n.toStdString() << " left";
                const QByteArray now = ReadAll(music + "/" + n);
                EXPECT_TRUE(now == original || now == changed) << when << ": " << n.toStdString();
            }
            // The parent's window goes (it knows only its open's names).
            releaseOpenFile();
            m_dialog.reset();
            if (WIFEXITED(status)) {
                // The route ran to its end: every name it makes was a kill point.
                EXPECT_GT(k, 1) << route.name;
                break;
            }
            ASSERT_TRUE(WIFSIGNALED(status)) << when;
        }
    }
}

// A WAV on a stick, opened, normalized (and saved), and the run killed; the
// stick is pulled out and plugged in again (its files come back under other
// numbers) before the next start. Only the user's file is left, as it was or as
// saved.
TEST_F(SaveKillTest, OnAStickPluggedInAgainTheNextStartLeavesOnlyTheUsersFile)
{
    PLENVO_REQUIRE_TOOLS("sox", "soxi");
    ExfatStick stick;
    const QString why = stick.make(m_dir.path());
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString music = stick.root() + "/music";
    const QString records = m_dir.path() + "/records";
    const QString song = music + "/song.wav";
    for (const bool save : {false, true}) {
        const std::string when = save ? "normalized and saved" : "normalized";
        ASSERT_TRUE(QDir().mkpath(music));
        ASSERT_EQ(RunTool("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", song, "synth", "3", "sine",
                                  "220-3000", "vol", "0.5"})
                      .exitCode,
                  0);
        const QByteArray original = ReadAll(song);
        const std::optional<int> ended = RunKilledAfterName(
            1 << 20, records,
            [&] {
                CPlenvov10Dlg& d = makeDialog();
                if (d.LoadFile(song) != 1)
                    return;
                WaitForOpenWorker(d);
                d.m_levels.m_nLevelStepL = 3;
                d.m_levels.m_nLevelStepR = 3;
                d.OnNormalize();
                processEvents();
                if (save)
                    d.OnFileSave();
                // The child ends here as a killed run does: nothing cleaned up.
            },
            [&] { EXPECT_TRUE(stick.replug()); });
        ASSERT_TRUE(ended);
        EXPECT_EQ(Listed(music).join(' ').toStdString(), "song.wav") << when;
        const QByteArray now = ReadAll(song);
        if (save)
            EXPECT_NE(now, original) << when;
        else
            EXPECT_EQ(now, original) << when;
        EXPECT_EQ(RunTool("soxi", {song}).exitCode, 0) << when;
        QDir(music).removeRecursively();
    }
}
