#pragma once
// A main dialog on a private profile with a batch window built for a type, and
// small audio fixtures made by sox and lame.
#include "app/batch/batch_list_view.h"
#include "app/batch/batch_progress.h"
#include "app/batch/batch_tab.h"
#include "app/batch/batch_window.h"
#include "app/shell_fixture.h"
#include "batch/batch_list_model.h"
#include "support/tools.h"
#include "ui/file_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <functional>

// The owner of the polls still waiting: a test's end stops them, so that one
// waiting for a window that never came cannot act in the next test.
inline QObject& ModalPolls()
{
    static QObject* owner = new QObject;
    return *owner;
}

// Runs `step` once the active modal window is a T that `accept` takes (checked on
// each loop turn).
template <typename T>
void WhenModal(std::function<bool(T&)> accept, std::function<void(T&)> step)
{
    auto* poll = new QTimer(&ModalPolls());
    QObject::connect(poll, &QTimer::timeout, [poll, accept, step] {
        auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
        if (w && accept(*w)) {
            poll->stop();
            poll->deleteLater();
            step(*w);
        }
    });
    poll->start(5);
}

template <typename T>
void WhenModal(std::function<void(T&)> step)
{
    WhenModal<T>([](T&) { return true; }, std::move(step));
}

class BatchWindowTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        plenvo::ClearFileDialogAnswers();
        plenvo::ClearAskedFileDialogs();
    }

    void TearDown() override
    {
        qDeleteAll(ModalPolls().children());
        m_batch.reset();
        plenvo::ClearFileDialogAnswers();
        ShellTest::TearDown();
    }

    // The window of a type, built (its opening listing run) but not shown.
    CBatch& openBatch(int type, bool show = false)
    {
        CPlenvov10Dlg& d = m_dialog ? *m_dialog : makeDialog();
        d.m_nFileType = type;
        m_batch = std::make_unique<CBatch>(&d);
        EXPECT_TRUE(m_batch->OnInitDialog());
        if (show) {
            m_batch->show();
            m_batch->activateWindow();
        }
        return *m_batch;
    }

    QString folder(const QString& name)
    {
        const QString path = m_dir.path() + "/" + name;
        QDir().mkpath(path);
        return path;
    }

    // Short 16-bit stereo WAVs: name -> seconds.
    void makeWavs(const QString& dir, const QList<QPair<QString, double>>& files)
    {
        for (const auto& f : files)
            ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(dir + "/" + f.first, 44100, 2, f.second)) << f.first.toStdString();
    }

    // A CBR MP3 made by lame from a sox sweep.
    void makeMp3(const QString& path, double seconds)
    {
        const QString wav = m_dir.path() + "/lame-source.wav";
        ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, seconds));
        ASSERT_TRUE(plenvo::test::RunTool("lame", {"--quiet", "-b", "128", wav, path}).ok());
        QFile::remove(wav);
    }

    static CBatchProgress* progress(CPlenvov10Dlg& d)
    {
        return qobject_cast<CBatchProgress*>(d.GetBatchProgressWnd().data());
    }

    // From inside a running job: Pause, then Continue while the step waits at its
    // pump point; `paused` tells whether it was waiting with "Continue" shown.
    static void pauseAndContinue(CPlenvov10Dlg& d, bool& paused)
    {
        CBatchProgress* p = progress(d);
        if (!p)
            return;
        QPushButton* pause = p->findChild<QPushButton*>("ctl32774");
        pause->click();
        QTimer::singleShot(30, p, [&d, &paused, pause] {
            paused = d.m_bPausedWaiting == 1 && pause->text() == "Continue";
            pause->click();
        });
    }

    // The Normalizing page with both channels' targets.
    static void setTargets(CBatchTabCtrlEx& tab, int left, int right)
    {
        tab.setCurrentIndex(1);
        tab.ControlAs<QSlider>(1287)->setValue(left);
        tab.ControlAs<QSlider>(1288)->setValue(right);
    }

    // The run's settings on the tab: both targets, a destination folder (made
    // when the run starts) and whether the destination opens when done.
    static void setTargetsAndDestination(CBatchTabCtrlEx& tab, int left, int right, const QString& out,
                                         bool openWhenDone)
    {
        setTargets(tab, left, right);
        tab.ControlAs<QCheckBox>(243)->click();
        tab.ControlAs<QLineEdit>(244)->setText(out);
        if (openWhenDone)
            tab.ControlAs<QCheckBox>(247)->click();
    }

    // The Converting page: output entry, destination (none: beside the
    // sources), open-when-done.
    static void setConvertPage(CBatch& b, const QString& entry, const QString& dest, bool openWhenDone)
    {
        CBatchTabCtrlEx& tab = *b.m_tab;
        tab.setCurrentIndex(2);
        auto* combo = tab.ControlAs<QComboBox>(190);
        const int index = combo->findText(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        combo->setCurrentIndex(index);
        if (!dest.isEmpty()) {
            tab.ControlAs<QCheckBox>(194)->click();
            tab.ControlAs<QLineEdit>(192)->setText(dest);
        }
        if (openWhenDone)
            tab.ControlAs<QCheckBox>(197)->click();
    }

    // Once the progress window shows the job's end: `read` looks at it, then
    // the user closes it.
    static void whenProgressFinished(std::function<void(CBatchProgress&)> read)
    {
        WhenModal<CBatchProgress>([](CBatchProgress& p) { return p.IsFinished(); },
                                  [read](CBatchProgress& p) {
            read(p);
            QTest::keyClick(&p, Qt::Key_Return);
        });
    }

    static QString statusLeft(const CBatch& b) { return b.m_editStatusLeft->text(); }
    static QString statusRight(const CBatch& b) { return b.m_editStatusRight->text(); }

    std::unique_ptr<CBatch> m_batch;
};
