// The settings sheet: the pages it shows, the tab it remembers, Apply, Help.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>

#include "app/settings/aac_page.h"
#include "app/settings/alac_page.h"
#include "app/settings/ape_page.h"
#include "app/settings/flac_page.h"
#include "app/settings/mp3_page.h"
#include "app/settings/ogg_page.h"
#include "app/settings/wav_page.h"
#include "settings_fixture.h"
#include "ui/controls/slider_color.h"
#include "ui/url_opener.h"

namespace {

// Drives the encoder settings sheet through its own widgets and checks what reaches the profile
// and the encoder's settings. One builder makes the sheet of seven pages, which reads and stores
// ActivePage; the other makes a sheet of a single page, which must leave that value alone. Pages
// are found by tab index, in the order MP3, FLAC, Ogg, APE, AAC, ALAC, WAV, and cast to their own
// class to reach their controls. A page is set up only when it is first shown, so a test shows the
// sheet and selects the tab before it touches a control.
const QString kSettings = QStringLiteral("Settings");
const QString kActivePage = QStringLiteral("ActivePage");

class SheetTest : public SettingsTest {};

TEST_F(SheetTest, EncoderPropertiesShowsTheSevenPagesAndRemembersTheTab)
{
    ASSERT_TRUE(dlg().IsCommandEnabled(ID_ENCODER_PROPERTIES));
    auto sheet = BuildEncoderPropertiesSheet(dlg());
    ASSERT_EQ(sheet->PageCount(), 7);
    // Only the start of each title is compared, so what follows "MP3 - LAME " or "FLAC " may vary.
    const char* starts[] = {"MP3 - LAME ", "FLAC ", "Ogg Vorbis", "APE - Monkey's Audio", "AAC/MP4 - libavcodec",
                            "ALAC/MP4 - libavcodec", "Wave (Waveform Audio File Format)"};
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(sheet->Tabs()->tabText(i).startsWith(QString::fromLatin1(starts[i]))) << i;

    // First opening: the MP3 page, and 0 stored.
    sheet->show();
    EXPECT_EQ(sheet->Tabs()->currentIndex(), 0);
    EXPECT_EQ(iniInt(kSettings, kActivePage), 0);
    EXPECT_TRUE(sheet->Page(0)->IsInitialised());
    EXPECT_FALSE(sheet->Page(2)->IsInitialised());

    // A tab change is stored at once; the next sheet opens there.
    sheet->Tabs()->setCurrentIndex(2);
    EXPECT_EQ(iniInt(kSettings, kActivePage), 2);
    EXPECT_TRUE(sheet->Page(2)->IsInitialised());
    // Cancel does not take back the stored tab: the second sheet still opens at 2.
    sheet->OnCancel();
    auto again = BuildEncoderPropertiesSheet(dlg());
    again->show();
    EXPECT_EQ(again->Tabs()->currentIndex(), 2);
}

TEST_F(SheetTest, AnActivePageNamingNoPageShowsTheFirstAndIsKept)
{
    // The pages are 0 to 6, so 9 names none. The sheet falls back to tab 0 but must not store that
    // 0: only a change of tab writes the value.
    m_profile->WriteProfileInt(kSettings, kActivePage, 9);
    auto sheet = BuildEncoderPropertiesSheet(dlg());
    sheet->show();
    EXPECT_EQ(sheet->Tabs()->currentIndex(), 0);
    EXPECT_EQ(m_profile->GetProfileInt(kSettings, kActivePage, 0), 9);
}

TEST_F(SheetTest, OnePageSheetLeavesActivePageAlone)
{
    // In a sheet of one page the current tab is 0; were it stored on opening or on OK, this 4
    // would be lost.
    m_profile->WriteProfileInt(kSettings, kActivePage, 4);
    m_profile->Sync();
    for (SettingsPageKind kind : {SettingsPageKind::Aac, SettingsPageKind::Wav, SettingsPageKind::Mp3}) {
        auto sheet = BuildSettingsPageSheet(dlg(), kind);
        sheet->show();
        ASSERT_EQ(sheet->PageCount(), 1);
        EXPECT_TRUE(sheet->Page(0)->IsInitialised());
        sheet->OnOK();
        EXPECT_EQ(iniInt(kSettings, kActivePage), 4);
    }
    auto mp3 = BuildSettingsPageSheet(dlg(), SettingsPageKind::Mp3);
    EXPECT_EQ(mp3->windowTitle(), QStringLiteral("Settings LAME 3.100"));
    auto flac = BuildSettingsPageSheet(dlg(), SettingsPageKind::Flac);
    EXPECT_EQ(flac->windowTitle(), QStringLiteral("Settings"));
}

// Every page: a change enables Apply; Apply stores and disables it again.
TEST_F(SheetTest, AnyChangeEnablesApply)
{
    struct Case {
        const char* name;
        std::function<void(CSettingsPage*)> change;
    };
    // QSlider signals only a real change of value, so each slider value here must differ from the
    // one its page starts with, or Apply would stay disabled.
    const std::vector<Case> cases = {
        {"mp3 quality slider", [](CSettingsPage* p) { static_cast<CMP3PageDlg*>(p)->m_sliderQuality->setValue(2); }},
        {"mp3 mode", [](CSettingsPage* p) {
             auto* c = static_cast<CMP3PageDlg*>(p)->m_comboMode;
             c->setCurrentIndex(3);
             // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test
             // sends it itself.
             emit c->activated(3);
         }},
        {"flac level", [](CSettingsPage* p) { static_cast<CFlacPageDlg*>(p)->m_sliderLevel->setValue(8); }},
        {"flac verify", [](CSettingsPage* p) { static_cast<CFlacPageDlg*>(p)->m_checkVerify->click(); }},
        {"ogg min bitrate", [](CSettingsPage* p) { static_cast<COggPageDlg*>(p)->m_sliderMin->setValue(3); }},
        {"ape level", [](CSettingsPage* p) {
             auto* c = static_cast<CAPEPageDlg*>(p)->m_comboLevel;
             c->setCurrentIndex(4);
             emit c->activated(4);
         }},
        {"aac extension", [](CSettingsPage* p) { static_cast<CAACPageDlg*>(p)->m_radioExtension[2]->click(); }},
        {"alac fast mode", [](CSettingsPage* p) { static_cast<CAlacPageDlg*>(p)->m_checkFastMode->click(); }},
        {"wav riff info", [](CSettingsPage* p) { static_cast<CWavPageDlg*>(p)->m_checkRiffInfo->click(); }},
    };
    // Runs parallel to cases: entry 5, "ape level", goes with page 3. The casts in the lambdas are
    // unchecked, so a wrong index here would treat a page as another class.
    const int pageOf[] = {0, 0, 1, 1, 2, 3, 4, 5, 6};
    for (size_t i = 0; i < cases.size(); ++i) {
        auto sheet = BuildEncoderPropertiesSheet(dlg());
        sheet->show();
        sheet->Tabs()->setCurrentIndex(pageOf[i]);
        // Filling in a page's controls as its tab opens must not count as a change.
        EXPECT_FALSE(sheet->m_btnApply->isEnabled()) << cases[i].name;
        cases[i].change(sheet->Page(pageOf[i]));
        EXPECT_TRUE(sheet->m_btnApply->isEnabled()) << cases[i].name;
        sheet->m_btnApply->click();
        EXPECT_FALSE(sheet->m_btnApply->isEnabled()) << cases[i].name;
        sheet->OnCancel();
    }
}

TEST_F(SheetTest, HelpOpensThePageTopicOnlyWithAnInstallPath)
{
    plenvo::SetUrlOpenerScripted(true);
    plenvo::ClearOpenedUrls();
    CPlenvov10Dlg& d = dlg(); // its start stores "InstallPath" when missing
    // Removed only after the dialog exists, or its start would put the value back.
    m_profile->Remove(kSettings, QStringLiteral("InstallPath"));
    auto sheet = BuildEncoderPropertiesSheet(d);
    sheet->show();
    sheet->m_btnHelp->click();
    EXPECT_TRUE(plenvo::OpenedUrls().isEmpty());

    const QString install = m_dir.path() + "/install";
    ASSERT_TRUE(QDir().mkpath(install + "/help"));
    QFile page(install + "/help/index.html");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    // The sheet is already open, so this shows that the path is read at each click on Help, not
    // when the sheet is built.
    m_profile->WriteProfileString(kSettings, QStringLiteral("InstallPath"), install);
    sheet->m_btnHelp->click();
    sheet->Tabs()->setCurrentIndex(1);
    sheet->m_btnHelp->click();
    const QList<QUrl> urls = plenvo::OpenedUrls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0].toLocalFile(), install + "/help/index.html");
    EXPECT_EQ(urls[0].fragment(), QStringLiteral("mp3-settings"));
    EXPECT_EQ(urls[1].fragment(), QStringLiteral("flac-settings"));
    plenvo::SetUrlOpenerScripted(false);
}

TEST_F(SheetTest, EscapeCancelsTheSheet)
{
    dlg().m_encoder.m_nApeLevel = 3000;
    auto sheet = BuildEncoderPropertiesSheet(dlg());
    sheet->show();
    sheet->Tabs()->setCurrentIndex(3);
    auto* ape = static_cast<CAPEPageDlg*>(sheet->Page(3));
    ape->m_comboLevel->setCurrentIndex(0);
    emit ape->m_comboLevel->activated(0);
    // A choice reaches the encoder at once, before Apply: entry 0 sets 1000. Escape therefore has
    // to put back the 3000 that was there when the sheet opened.
    EXPECT_EQ(dlg().m_encoder.m_nApeLevel, 1000);
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_EQ(dlg().m_encoder.m_nApeLevel, 3000);
}

} // namespace
