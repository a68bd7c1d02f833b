#pragma once
// A main dialog built without running its modal loop, on a private profile and
// data folder, with the dialog seams scripted.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/globals.h"
#include "app/main_dialog.h"
#include "ui/window_base.h"
#include "platform/events/pump.h"
#include "platform/system/file_io.h"
#include "platform/system/profile.h"
#include "ui/controls/slider_color.h"
#include "ui/file_dialogs.h"
#include "ui/message_box.h"

// Records the application messages it receives (a batch progress or batch window).
class RecordingWindow : public plenvo::WindowBase {
public:
    std::vector<unsigned> messages;

protected:
    plenvo::LRESULT OnAppMessage(unsigned message, plenvo::WPARAM, plenvo::LPARAM) override
    {
        messages.push_back(message);
        return 0;
    }
};

// The texts of the message boxes shown so far, in their order.
inline QStringList ShownBoxTexts()
{
    QStringList texts;
    for (const plenvo::ShownMessageBox& b : plenvo::ShownMessageBoxes())
        texts << b.text;
    return texts;
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plenvo::SetDialogsScripted(true);
        plenvo::SetMessageBoxesDismissed(false); // left set by a quiet exit
        plenvo::ClearShownMessageBoxes();
        ASSERT_TRUE(m_dir.isValid());
        m_profile = std::make_unique<plenvo::Profile>(m_dir.path() + "/profile.ini");
        g_cmdInfo = CommandLineInfo{};
    }

    void TearDown() override
    {
        m_dialog.reset();
        g_cmdInfo = CommandLineInfo{};
        plenvo::SetMessageBoxesDismissed(false);
    }

    QString dataFolder() const { return m_dir.path() + "/data"; }

    // The dialog's open file let go: its copy worker ended and its working file
    // closed, so that the test's folder can be removed.
    void releaseOpenFile()
    {
        if (m_dialog) {
            m_dialog->m_pWavCopyWorker.reset();
            plenvo::CloseFile(m_dialog->g_hWorkingFile);
        }
    }

    // Construction only (the constructor's settings), or with the window built.
    template <typename Dialog = CPlenvov10Dlg>
    Dialog& makeDialog(bool init = true)
    {
        auto dialog = std::make_unique<Dialog>(m_profile.get(), dataFolder());
        Dialog& ref = *dialog;
        m_dialog = std::move(dialog);
        if (init)
            EXPECT_TRUE(ref.OnInitDialog());
        return ref;
    }

    // The paths an opener leaves for a file: its working copy ".tmp" beside it
    // (returned) on a fixed drive, the file type set.
    static QString AdoptOpenFile(CPlenvov10Dlg& d, const QString& source, int fileType)
    {
        const QString working = source.left(source.lastIndexOf('.')) + ".tmp";
        d.m_strOpenPath = source;
        d.m_strFileName = working;
        d.g_pszSourcePath = source;
        d.g_pszWorkingPath = working;
        d.m_nSourceDriveType = 3;
        d.m_nFileType = fileType;
        return working;
    }

    // The state the file loader leaves for a WAV: the working copy ".tmp" beside
    // it, the file open in g_hWorkingFile.
    static void PrepareWavOpen(CPlenvov10Dlg& d, const QString& source)
    {
        AdoptOpenFile(d, source, FILE_TYPE_WAV);
        d.m_bLoadingFile = 1;
        d.g_hWorkingFile = plenvo::OpenReadWrite(source);
        ASSERT_NE(d.g_hWorkingFile, plenvo::kInvalidFile);
    }

    // A bounded wait for the open's worker; its end wakes the loop.
    static void WaitForOpenWorker(CPlenvov10Dlg& d)
    {
        for (int i = 0; i < 2000 && d.g_bWorkerBusy.load() != 0; ++i)
            plenvo::MessagePump::WaitForEvents(100);
        ASSERT_EQ(d.g_bWorkerBusy.load(), 0);
        processEvents();
    }

    // A file opened as the command line opens it, the open's copy or decode
    // waited for.
    static void LoadAndWait(CPlenvov10Dlg& d, const QString& file)
    {
        ASSERT_EQ(d.LoadFile(file), 1) << file.toStdString();
        WaitForOpenWorker(d);
        ASSERT_EQ(d.g_bCopyFailed.load(), 0);
    }

    // A dialog built, and a file opened as the command line names it: the start
    // timer's tick run at once (it opens the file and plays it), the open's copy
    // or decode waited for. The boxes shown are in plenvo::ShownMessageBoxes().
    CPlenvov10Dlg& OpenFromCommandLine(const QString& file)
    {
        g_cmdInfo.m_strFileName = file;
        CPlenvov10Dlg& d = makeDialog();
        d.KillTimer(TIMER_COMMAND_LINE_FILE);
        d.OnTimer(TIMER_COMMAND_LINE_FILE);
        WaitForOpenWorker(d);
        return d;
    }

    // A file opened the user's way: the Open command, its file dialog answered,
    // the open's copy or decode waited for.
    static void OpenThroughDialog(CPlenvov10Dlg& d, const QString& file)
    {
        plenvo::QueueFileDialogAnswer({file});
        d.OnFileOpen();
        WaitForOpenWorker(d);
        ASSERT_EQ(d.m_strOpenPath, file);
        ASSERT_EQ(d.g_bCopyFailed.load(), 0);
    }

    // Test, then Normalize to `percent` of full scale on both sliders (an MP3
    // file: by `steps` of the frame gain); the document is then modified.
    static void TestAndNormalize(CPlenvov10Dlg& d, int percent, int steps, bool mp3)
    {
        d.OnTest();
        ASSERT_EQ(d.m_bOperationBusy, 0);
        if (mp3) {
            d.m_levels.m_nLevelStepL = steps;
            d.m_levels.m_nLevelStepR = steps;
        } else {
            d.m_sliderLevelLeft->setValue(percent);
            d.m_sliderLevelRight->setValue(percent);
        }
        d.OnNormalize();
        processEvents();
        ASSERT_EQ(d.m_bConvertBusy, 0);
        ASSERT_EQ(d.m_bModified, 1) << "Normalize changed nothing";
    }

    // A WAV opened the way the loader opens it, its copy worker waited for.
    static void OpenWavAndWait(CPlenvov10Dlg& d, const QString& source)
    {
        PrepareWavOpen(d, source);
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_EQ(d.OpenWavFile(), 1);
        d.m_bLoadingFile = 0;
        WaitForOpenWorker(d);
    }

    // Events pumped until `cond` holds (the window's timers and workers move on
    // meanwhile), at most 20 s; false when it never held.
    template <typename Cond>
    static bool WaitUntil(Cond cond)
    {
        QElapsedTimer guard;
        guard.start();
        while (!cond()) {
            if (guard.elapsed() > 20000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    static void processEvents()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<plenvo::Profile> m_profile;
    std::unique_ptr<CPlenvov10Dlg> m_dialog;
};
