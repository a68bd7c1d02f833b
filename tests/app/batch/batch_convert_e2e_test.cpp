// End to end in process: the real main window, batch type chooser, batch window
// and progress window, offscreen, with the real converting steps. A WAV folder
// goes to FLAC in a new destination with open-when-done; a FLAC list goes to MP3
// with its tags; a run is cancelled in its middle.
#include "app/batch/batch_fixture.h"
#include "app/batch/batch_progress.h"
#include "app/batch/batch_tab.h"
#include "app/batch/batch_type_chooser.h"
#include "ui/controls/progress_ctrl_x.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace plenvo;

namespace {

// Gives null while no progress window is there or when the widget held is of another type. The
// poll timer in the cancel test counts on that null to skip a tick.
CBatchProgress* Progress(CPlenvov10Dlg& d)
{
    return qobject_cast<CBatchProgress*>(d.GetBatchProgressWnd().data());
}

} // namespace

TEST_F(BatchWindowTest, ConvertAWavFolderToFlacAndOpenTheDestination)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    const QString music = folder("music");
    makeWavs(music, {{"a.wav", 0.4}, {"b.wav", 0.4}, {"c.wav", 0.4}});
    const QString out = m_dir.path() + "/out/flac";

    CPlenvov10Dlg& d = makeDialog();
    d.m_strPatchFolder = music;
    d.show();
    QStringList steps;
    QString summary;
    // Stays -1 if the second window never opens, so the type check fails instead of matching by
    // chance.
    int secondType = -1;
    QStringList secondRows;

    // Each handler is armed before the action that opens its window, so they nest in the order the
    // windows appear: chooser, WAV window, progress, FLAC window. The results are locals captured
    // by reference and read once OnBatchProcessor has returned.
    WhenModal<CTypeBP>([&](CTypeBP& chooser) {
        chooser.m_radios[2]->click(); // WAV
        // Two CBatch windows appear in this test, so the folder tells them apart: music for the
        // WAV list, out for the list opened after the run.
        WhenModal<CBatch>([&](CBatch& b) { return b.m_strFolder == music; }, [&](CBatch& b) {
            steps << "wav window";
            setConvertPage(b, "FLAC", out, true);
            // Waiting for IsFinished means the summary label is read as final text, not as a count
            // still moving.
            WhenModal<CBatchProgress>([](CBatchProgress& p) { return p.IsFinished(); },
                                      [&](CBatchProgress& p) {
                summary = p.findChild<QLabel*>("ctl816")->text();
                QTest::keyClick(&p, Qt::Key_Return);
            });
            // Has to be armed before the Convert click below, because the run itself opens this
            // second window.
            WhenModal<CBatch>([&](CBatch& nb) { return nb.m_strFolder == out; }, [&](CBatch& nb) {
                steps << "flac window";
                secondType = nb.BatchType();
                for (int r = 0; r < nb.List().fileRowCount(); ++r)
                    secondRows << QFileInfo(nb.List().rowPath(r)).fileName();
                nb.OnClose();
            });
            b.m_tab->ControlAs<QPushButton>(189)->click();
        });
        chooser.OnOkButton();
    });
    d.OnBatchProcessor();

    EXPECT_EQ(steps, (QStringList{"wav window", "flac window"}));
    EXPECT_EQ(summary, "3 from 3 files");
    // Batch types are numbered differently from the chooser's radio buttons: FLAC is radio 3 but
    // type 2, WAV is radio 2 but type 0.
    EXPECT_EQ(secondType, 2);
    // Row order is not under test, so the names are sorted before the comparison.
    secondRows.sort();
    EXPECT_EQ(secondRows, (QStringList{"a.flac", "b.flac", "c.flac"}));
    for (const char* name : {"a", "b", "c"}) {
        const QString flac = out + "/" + name + ".flac";
        // The -t option decodes the whole file without writing anything, so a truncated or damaged
        // output fails even though its name is right.
        EXPECT_TRUE(test::RunTool("flac", {"-t", "-s", flac}).ok()) << name;
    }
    // The sources stay where they were, and nothing else was written beside them.
    EXPECT_EQ(QDir(music).entryList(QDir::Files), (QStringList{"a.wav", "b.wav", "c.wav"}));
    EXPECT_EQ(d.m_bConverting, 0);
}

TEST_F(BatchWindowTest, ConvertAFlacListToMp3WithTagsThenCancelMidRun)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "mid3v2");
    const QString music = folder("flacs");
    const QString wavs = folder("wavs");
    makeWavs(wavs, {{"a.wav", 0.4}, {"b.wav", 0.4}, {"c.wav", 0.4}});
    for (const char* name : {"a", "b", "c"}) {
        // The accented letters make a wrong text encoding visible when the tags are read back from
        // the MP3 files.
        ASSERT_TRUE(test::RunTool("flac", {"--silent", "-T", QStringLiteral("TITLE=Tïtle ") + name,
                                           "-T", "ARTIST=Ärtist", "-o",
                                           music + "/" + name + ".flac",
                                           wavs + "/" + name + ".wav"})
                        .ok());
    }
    const QString out = m_dir.path() + "/mp3";
    // The cancelled run needs a folder of its own. In the first run's folder a.mp3 already exists,
    // and the poll below would cancel before anything was converted.
    const QString cancelledOut = m_dir.path() + "/mp3-cancelled";

    CPlenvov10Dlg& d = makeDialog();
    d.m_strPatchFolder = music;
    d.show();
    QString summary, cancelledBar, cancelledSummary;
    bool cancelled = false;

    WhenModal<CTypeBP>([&](CTypeBP& chooser) {
        chooser.m_radios[3]->click(); // FLAC
        WhenModal<CBatch>([&](CBatch& b) { return b.m_strFolder == music; }, [&](CBatch& b) {
            setConvertPage(b, "MP3", out, false);
            WhenModal<CBatchProgress>([](CBatchProgress& p) { return p.IsFinished(); },
                                      [&](CBatchProgress& p) {
                summary = p.findChild<QLabel*>("ctl816")->text();
                QTest::keyClick(&p, Qt::Key_Return);
            });
            b.m_tab->ControlAs<QPushButton>(189)->click();

            // Again into another folder, cancelled once the first file is done.
            b.m_tab->ControlAs<QLineEdit>(192)->setText(cancelledOut);
            // A timer is used here because the IsFinished handler of the first run acts only at
            // the end, while a cancel has to come in the middle. The window owns the timer, so it
            // cannot outlive it.
            auto* poll = new QTimer(&b);
            QObject::connect(poll, &QTimer::timeout, [&, poll] {
                CBatchProgress* p = Progress(d);
                // The cancelled flag limits this to one click, since a.mp3 goes on existing at
                // each later tick.
                if (!cancelled && p && QFileInfo::exists(cancelledOut + "/a.mp3")) {
                    cancelled = true;
                    p->findChild<QPushButton*>("ctl32833")->click();
                }
                if (p && p->IsFinished()) {
                    // Stopped before Return is sent, so that no later tick sends the key a second
                    // time.
                    poll->stop();
                    cancelledBar = p->Bar()->text();
                    cancelledSummary = p->findChild<QLabel*>("ctl816")->text();
                    QTest::keyClick(p, Qt::Key_Return);
                }
            });
            // The clips last only 0.4 seconds and convert quickly, so a short interval is needed
            // to catch the run between the first and the last file.
            poll->start(1);
            // OnClose follows directly, so this relies on the click returning only after the run
            // has ended and the progress window is gone.
            b.m_tab->ControlAs<QPushButton>(189)->click();
            b.OnClose();
        });
        chooser.OnOkButton();
    });
    d.OnBatchProcessor();

    EXPECT_EQ(summary, "3 from 3 files");
    for (const char* name : {"a", "b", "c"}) {
        const QString tags = QString::fromUtf8(test::RunTool("mid3v2", {"-l", out + "/" + name + ".mp3"}).out);
        EXPECT_TRUE(tags.contains(QStringLiteral("TIT2=Tïtle ") + name)) << tags.toStdString();
        EXPECT_TRUE(tags.contains(QStringLiteral("TPE1=Ärtist"))) << tags.toStdString();
    }
    // Stopped after the first file: inside the next file's conversion the bar
    // says so, between two files it keeps what was done.
    EXPECT_TRUE(cancelledBar == "Converting is canceled" || cancelledBar.endsWith("% Completed"))
        << cancelledBar.toStdString();
    // The count depends on timing: 1 when the run stops before b is done, 2 when b still
    // completes. A count of 3 would mean the cancel came too late, and 0 would contradict the
    // a.mp3 that triggered it.
    EXPECT_TRUE(cancelledSummary == "1 from 3 files" || cancelledSummary == "2 from 3 files")
        << cancelledSummary.toStdString();
    // What a cancel leaves: finished outputs only, no partial file or intermediate.
    for (const QString& f : QDir(cancelledOut).entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(f.endsWith(".mp3") && test::RunTool("mpg123", {"-q", "-t", cancelledOut + "/" + f}).ok())
            << f.toStdString();
    EXPECT_EQ(QDir(music).entryList(QDir::Files), (QStringList{"a.flac", "b.flac", "c.flac"}));
    EXPECT_EQ(d.m_bConverting, 0);
    EXPECT_EQ(d.m_bStopRequested, 0);
}

// Converting in place replaces the sources for good, so its question defaults
// to No: Return at it (and Escape) keeps every source as it was, with nothing
// written over or beside it. ALAC in the Mp4 batch to AAC, WAV to WAV, MP3 to
// MP3, each started by Ctrl+I in the window.
TEST_F(BatchWindowTest, ReturnAtTheReplaceSourcesQuestionKeepsTheSources)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "lame");
    // One conversion whose output has the same extension as its source: batchType opens the
    // window, entry selects the format on the convert page, and ext picks the prepared source and
    // names the copies.
    struct Case {
        int batchType;
        const char* entry;
        const char* ext;
    };
    const QString wav = m_dir.path() + "/source.wav";
    ASSERT_TRUE(test::MakeSoxSweepWav(wav, 44100, 2, 0.5));
    const QString alac = m_dir.path() + "/source.m4a";
    // ALAC and AAC share the .m4a extension, so the codec must be forced here for the later AAC
    // check to prove a conversion.
    ASSERT_TRUE(test::RunTool("ffmpeg", {"-v", "error", "-i", wav, "-c:a", "alac", alac}).ok());
    const QString mp3 = m_dir.path() + "/source.mp3";
    ASSERT_TRUE(test::RunTool("lame", {"--quiet", "-b", "128", wav, mp3}).ok());
    // sha256sum prints 64 hex digits and then the path, so only the digits are kept.
    const auto sha = [](const QString& path) {
        return QString::fromLatin1(test::RunTool("sha256sum", {path}).out.left(64));
    };

    // Three conversions times two keys give six passes, each in its own folder, such as m4a-return
    // and wav-escape, with fresh copies of the prepared source.
    for (const Case& c : {Case{5, "AAC/MP4", "m4a"}, Case{0, "WAV", "wav"}, Case{1, "MP3", "mp3"}}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            const QString ext = QString::fromLatin1(c.ext);
            const QString name = ext + (key == Qt::Key_Return ? "-return" : "-escape");
            SCOPED_TRACE(name.toStdString());
            const QString dir = folder(name);
            const QString source = m_dir.path() + "/source." + ext;
            QStringList files{"a." + ext, "b." + ext};
            QStringList before;
            for (const QString& f : files) {
                ASSERT_TRUE(QFile::copy(source, dir + "/" + f));
                before << sha(dir + "/" + f);
            }

            CPlenvov10Dlg& d = m_dialog ? *m_dialog : makeDialog();
            d.m_strPatchFolder = dir;
            CBatch& b = openBatch(c.batchType, true);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&b));
            ASSERT_EQ(b.List().fileRowCount(), 2);
            setConvertPage(b, c.entry, QString(), false);
            b.m_list->setFocus();

            QString question;
            bool noIsDefault = false;
            // Scripted answers would bypass the real message box, and its default button and key
            // handling are what is tested. Scripting is switched back on after the key has been
            // handled.
            SetDialogsScripted(false);
            WhenModal<QMessageBox>([&](QMessageBox& box) {
                question = box.text();
                noIsDefault = box.defaultButton() == box.button(QMessageBox::No);
                QTest::keyClick(&box, key);
            });
            whenProgressFinished([](CBatchProgress&) {});
            QTest::keyClick(&b, Qt::Key_I, Qt::ControlModifier);
            SetDialogsScripted(true);

            EXPECT_TRUE(question.startsWith("Sorry, but the converted files will replace the source "
                                            "files themselves (files: 2, the first: "))
                << question.toStdString();
            EXPECT_TRUE(noIsDefault);
            // Names come back sorted, which matches the a, b order of files. Hidden entries are
            // listed too, so a leftover temporary file would show up.
            EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), files);
            for (int i = 0; i < files.size(); ++i)
                EXPECT_EQ(sha(dir + "/" + files[i]), before[i]) << files[i].toStdString();
            EXPECT_EQ(d.m_bConverting, 0);

            // After that No, the Convert button and Yes chosen: the sources are replaced.
            if (key == Qt::Key_Return) {
                QString summary;
                SetDialogsScripted(false);
                WhenModal<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); });
                whenProgressFinished([&](CBatchProgress& p) { summary = p.findChild<QLabel*>("ctl816")->text(); });
                b.m_tab->ControlAs<QPushButton>(189)->click();
                SetDialogsScripted(true);
                EXPECT_EQ(summary, "2 from 2 files");
                EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), files);
                // Names and extensions are the same before and after, so only the codec shows the
                // replacement: alac before, aac now. WAV to WAV and MP3 to MP3 offer no such
                // difference.
                if (c.batchType == 5)
                    EXPECT_EQ(test::FfprobeStreams(dir + "/a.m4a"), "aac,audio");
                EXPECT_EQ(d.m_bConverting, 0);
            }
            // The window is destroyed before the next pass opens its own, and b must not be used
            // after this.
            m_batch.reset();
        }
    }
}
