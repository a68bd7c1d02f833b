// Pictures of every tab of the sheet and of the format chooser, for review:
// runs only when PLENVO_SHOTS_DIR names a folder.
#include <QDir>
#include <QTabWidget>

#include "app/settings/acm_chooser_dialog.h"
#include "platform/acm/acm.h"
#include "settings_fixture.h"

namespace {

// Opens the settings sheet, then the format chooser by itself, and saves a picture of each tab and
// of the chooser. Its checks are that the folder can be made and that each picture is saved; how
// the pictures look is for a person to judge.
class Screenshots : public SettingsTest {};

TEST_F(Screenshots, EveryTabAndTheChooser)
{
    const QString dir = qEnvironmentVariable("PLENVO_SHOTS_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "PLENVO_SHOTS_DIR not set";
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString suffix = qEnvironmentVariable("PLENVO_SHOTS_SUFFIX");
    // Matched to the tabs by index, so each page needs its entry here, in the sheet's order.
    const char* names[] = {"mp3", "flac", "ogg", "ape", "aac", "alac", "wav"};
    auto sheet = BuildEncoderPropertiesSheet(dlg());
    sheet->show();
    for (int i = 0; i < sheet->PageCount(); ++i) {
        sheet->Tabs()->setCurrentIndex(i);
        sheet->adjustSize();
        // Lets the event loop lay out and paint the new page before it is grabbed.
        QTest::qWait(50);
        EXPECT_TRUE(sheet->grab().save(dir + "/settings-" + names[i] + suffix + ".png"));
    }
    plenvo::acm::ACMFORMATCHOOSE choose;
    choose.pszTitle = QStringLiteral("Audio Compression Manager");
    choose.fdwEnum = plenvo::acm::ACM_FORMATENUMF_CONVERT;
    choose.pwfxEnum = plenvo::pcmFormat(2, 44100, 16);
    CAcmChooserDlg chooser(choose, plenvo::acm::acmFormatChooseList(choose));
    chooser.show();
    chooser.adjustSize();
    QTest::qWait(50);
    EXPECT_TRUE(chooser.grab().save(dir + "/settings-chooser" + suffix + ".png"));
}

} // namespace
