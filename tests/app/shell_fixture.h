#pragma once
// A main dialog built without running its modal loop, on a private profile and
// data folder, with the dialog seams scripted.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/globals.h"
#include "app/main_dialog.h"
#include "ui/window_base.h"
#include "platform/system/profile.h"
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

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plenvo::SetDialogsScripted(true);
        plenvo::ClearShownMessageBoxes();
        ASSERT_TRUE(m_dir.isValid());
        m_profile = std::make_unique<plenvo::Profile>(m_dir.path() + "/profile.ini");
        g_cmdInfo = CommandLineInfo{};
    }

    void TearDown() override
    {
        m_dialog.reset();
        g_cmdInfo = CommandLineInfo{};
    }

    QString dataFolder() const { return m_dir.path() + "/data"; }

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

    static void processEvents()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<plenvo::Profile> m_profile;
    std::unique_ptr<CPlenvov10Dlg> m_dialog;
};
