// Each page driven offscreen: what it shows for stored values (also values outside
// its tables), and what OK, Apply, Cancel and Default leave in memory and the INI.
#include <QCheckBox>
#include <QGroupBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "app/settings/aac_page.h"
#include "app/settings/alac_page.h"
#include "app/settings/ape_page.h"
#include "app/settings/flac_page.h"
#include "app/settings/mp3_page.h"
#include "app/settings/ogg_page.h"
#include "app/settings/acm_chooser_dialog.h"
#include "app/settings/wav_page.h"
#include "codecs/common/acm_state.h"
#include "platform/acm/acm.h"
#include "settings_fixture.h"
#include "ui/controls/slider_color.h"

using plenvo::WAVEFORMATEX;

namespace {

// Sets the index and then sends activated by hand. Qt sends activated only for a choice made by
// the user, so setCurrentIndex alone would not run a slot connected to that signal. It is sent
// even when the index was already current.
void choose(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// The tests share one path: storeAndReload puts a value in the INI and in m_encoder, openPage
// builds a sheet over that state, and OnOK, OnApply or OnCancel ends the edit. openPage replaces
// m_sheet and so destroys the earlier sheet, which means a page reference must not be used after
// the next openPage. ini and iniInt read the file again on every call, so they see only what has
// reached the disk.
class PagesTest : public SettingsTest {};

// ---- MP3 ----

TEST_F(PagesTest, Mp3SlidersFollowTheRateAndShowNearestBitrates)
{
    struct Case {
        int rate, bitrate, maxBitrate;
        int sliderMax, bitratePos;
        const char* label;
        int okBitrate;
    };
    // The stored rate picks the table, and the bit rate is then placed at its nearest entry. At
    // 44100 Hz, 100 lies between 96 and 112 and lands on 96 at position 6. At 22050 Hz, 500 is
    // above the whole table and lands on its last entry, 160 at position 13.
    const Case cases[] = {
        {8000, 64, 64, 7, 7, " 64 Kbit", 64},       // MPEG-2.5 table
        {44100, 128, 320, 13, 8, " 128 Kbit", 128}, // MPEG-1 table
        {44100, 100, 320, 13, 6, " 96 Kbit", 96},   // hand-edited: the nearest value
        {22050, 500, 160, 13, 13, " 160 Kbit", 160},
    };
    for (const Case& c : cases) {
        storeAndReload("Lame", "SampleRate", c.rate);
        storeAndReload("Lame", "Bitrate", c.bitrate);
        storeAndReload("Lame", "MaxBitrate", c.maxBitrate);
        auto& page = openPage<CMP3PageDlg>(SettingsPageKind::Mp3);
        EXPECT_EQ(page.m_sliderBitrate->maximum(), c.sliderMax) << c.rate;
        EXPECT_EQ(page.m_sliderBitrate->value(), c.bitratePos) << c.bitrate;
        EXPECT_EQ(page.m_labelBitrate->text(), QString::fromLatin1(c.label));
        m_sheet->OnOK();
        // OK stores the bit rate shown, not the one loaded: the row that loaded 100 now holds 96,
        // both in the INI and in memory.
        EXPECT_EQ(iniInt("Lame", "Bitrate"), c.okBitrate) << c.bitrate;
        EXPECT_EQ(int(dlg().m_encoder.m_beConfig.bitrate), c.okBitrate);
    }
}

TEST_F(PagesTest, Mp3RateChangeResetsTheSlidersAndKeepsAbr)
{
    // Starts at a rate with a short table, so the change to 44100 Hz below has to lengthen the
    // sliders as well as move them.
    storeAndReload("Lame", "SampleRate", 11025);
    auto& page = openPage<CMP3PageDlg>(SettingsPageKind::Mp3);
    choose(page.m_comboMethod, 5); // ABR
    page.m_spinAbr->setValue(60);
    choose(page.m_comboSampleRate, 7); // 44100 Hz
    EXPECT_EQ(page.m_sliderBitrate->maximum(), 13);
    EXPECT_EQ(page.m_labelBitrate->text(), QStringLiteral(" 128 Kbit"));
    EXPECT_EQ(page.m_labelMax->text(), QStringLiteral(" 320 Kbit"));
    EXPECT_EQ(page.m_spinAbr->value(), 60);
    m_sheet->OnOK();
    // The spin box counts in kbit/s and the profile in bit/s, so 60 is stored as 60000.
    EXPECT_EQ(iniInt("Lame", "VbrAbr_bps"), 60000);
    // The position in the method list is not the stored number: ABR is position 5 and is stored as
    // 4, VBR New is position 3 and is stored as 2, and CBR is position 0 and is stored as 5.
    EXPECT_EQ(iniInt("Lame", "VbrMethod"), 4);
    EXPECT_EQ(iniInt("Lame", "EnableVBR"), 1);
    EXPECT_EQ(iniInt("Lame", "MpegVersion"), 1);
}

TEST_F(PagesTest, Mp3BitrateSlidersDragEachOtherOnlyOutsideCbr)
{
    auto& page = openPage<CMP3PageDlg>(SettingsPageKind::Mp3); // CBR, 44100
    // In CBR the maximum stays at 3 although the bit rate moves past it to 10, so here the two
    // sliders may stand in the wrong order.
    page.m_sliderMax->setValue(3);
    page.m_sliderBitrate->setValue(10);
    EXPECT_EQ(page.m_sliderMax->value(), 3);
    choose(page.m_comboMethod, 3); // VBR New
    // The bit rate still stands at 10, so a maximum of 9 already pulls it down to 9. Raising the
    // bit rate to 11 then pushes the maximum up to 11, and lowering the maximum to 4 takes the bit
    // rate with it.
    page.m_sliderMax->setValue(9);
    page.m_sliderBitrate->setValue(11);
    EXPECT_EQ(page.m_sliderMax->value(), 11);
    EXPECT_EQ(page.m_labelMax->text(), QStringLiteral(" 224 Kbit"));
    page.m_sliderMax->setValue(4);
    EXPECT_EQ(page.m_sliderBitrate->value(), 4);
    EXPECT_EQ(page.m_labelBitrate->text(), QStringLiteral(" 64 Kbit"));
}

// Choosing a VBR method or ABR while the maximum is no higher than the minimum
// (CBR leaves them equal) opens the maximum to the top of the table, as a change
// of sample rate does; a range already open, or a minimum at the top, stays.
TEST_F(PagesTest, Mp3VbrOpensAClosedBitrateRange)
{
    // method is a position in the list, so 5 means ABR here, while the 5 stored under VbrMethod in
    // the loop means CBR.
    struct Case {
        int rate, bitrate, maxBitrate, method;
        const char* maxLabel;
        int storedMax;
    };
    const Case cases[] = {
        {44100, 128, 128, 3, " 320 Kbit", 320}, // VBR New from CBR 128
        {44100, 128, 128, 5, " 320 Kbit", 320}, // ABR
        {44100, 128, 96, 1, " 320 Kbit", 320},  // maximum below the minimum
        {22050, 80, 80, 4, " 160 Kbit", 160},   // MPEG-2 table
        {44100, 128, 192, 3, " 192 Kbit", 192}, // already open
        {44100, 320, 320, 3, " 320 Kbit", 320}, // nothing above
    };
    for (const Case& c : cases) {
        storeAndReload("Lame", "SampleRate", c.rate);
        storeAndReload("Lame", "Bitrate", c.bitrate);
        storeAndReload("Lame", "MaxBitrate", c.maxBitrate);
        // The OK of the previous row left a VBR method or ABR in the profile. Putting CBR back
        // makes every row begin with the change out of CBR that is under test.
        storeAndReload("Lame", "VbrMethod", 5); // CBR
        auto& page = openPage<CMP3PageDlg>(SettingsPageKind::Mp3);
        choose(page.m_comboMethod, c.method);
        EXPECT_EQ(page.m_labelMax->text(), QString::fromLatin1(c.maxLabel)) << c.bitrate << "/" << c.maxBitrate;
        m_sheet->OnOK();
        // Only the maximum may move when the range opens; the minimum must come through as it was
        // loaded.
        EXPECT_EQ(iniInt("Lame", "Bitrate"), c.bitrate);
        EXPECT_EQ(iniInt("Lame", "MaxBitrate"), c.storedMax) << c.bitrate << "/" << c.maxBitrate;
        EXPECT_EQ(int(dlg().m_encoder.m_beConfig.maxBitrate), c.storedMax);
    }
}

TEST_F(PagesTest, Mp3CodingMethodStates)
{
    struct Case {
        int index;
        bool vbrQuality, abr, max, checks;
        int vbrSpin, abrSpin;
        bool header;
    };
    // The three rows run on one page in this order, so they also check what a method leaves
    // behind. The VBR quality shows 4 under VBR New and has to be back at 0 once ABR is chosen,
    // where the average rate goes from 0 to 128.
    const Case cases[] = {
        {0, false, false, false, false, 0, 0, false}, // CBR
        {3, true, false, true, true, 4, 0, true},     // VBR New
        {5, false, true, true, true, 0, 128, true},   // ABR
    };
    auto& page = openPage<CMP3PageDlg>(SettingsPageKind::Mp3);
    for (const Case& c : cases) {
        choose(page.m_comboMethod, c.index);
        EXPECT_EQ(page.m_spinVbrQuality->isEnabled(), c.vbrQuality) << c.index;
        EXPECT_EQ(page.m_spinAbr->isEnabled(), c.abr) << c.index;
        EXPECT_EQ(page.m_sliderMax->isEnabled(), c.max) << c.index;
        EXPECT_EQ(page.m_checkWriteVbrHeader->isEnabled(), c.checks) << c.index;
        EXPECT_EQ(page.m_spinVbrQuality->value(), c.vbrSpin) << c.index;
        EXPECT_EQ(page.m_spinAbr->value(), c.abrSpin) << c.index;
        EXPECT_EQ(page.m_checkWriteVbrHeader->isChecked(), c.header) << c.index;
    }
}

TEST_F(PagesTest, Mp3OkStoresWhatIsShown)
{
    storeAndReload("Lame", "Mode", 2);
    // The low byte of this word holds the quality and the high byte its bitwise complement. 0x1234
    // does not fit that pattern and its low byte is far above 9, so the slider shows 9.
    storeAndReload("Lame", "Quality", 0x1234);
    auto& page = openPage<CMP3PageDlg>(SettingsPageKind::Mp3);
    EXPECT_EQ(page.m_comboMode->currentText(), QStringLiteral("Stereo")); // dual channel shows Stereo
    EXPECT_EQ(page.m_sliderQuality->value(), 9);
    EXPECT_EQ(page.m_labelQuality->text(), QStringLiteral(" 9"));
    choose(page.m_comboSampleRate, 4); // 22050 Hz
    choose(page.m_comboMode, 3);       // Mono
    choose(page.m_comboMethod, 3);     // VBR New
    page.m_spinVbrQuality->setValue(2);
    // click sends clicked as a user would, and it toggles: the box starts unticked, so one click
    // turns the low-pass on.
    page.m_checkLowPass->click();
    page.m_spinLowPassFreq->setValue(12000);
    m_sheet->OnOK();
    const auto& be = dlg().m_encoder.m_beConfig;
    EXPECT_EQ(be.sampleRate, 22050u);
    EXPECT_EQ(be.mpegVersion, 0u);
    EXPECT_EQ(be.mode, 3);
    EXPECT_EQ(be.vbrMethod, 2);
    // Quality 9 with its complement: 0x09 in the low byte and 0xF6 in the high byte.
    EXPECT_EQ(be.quality, 0xF609);
    EXPECT_EQ(iniInt("Lame", "SampleRate"), 22050);
    EXPECT_EQ(iniInt("Lame", "Mode"), 3);
    EXPECT_EQ(iniInt("Lame", "VbrMethod"), 2);
    EXPECT_EQ(iniInt("Lame", "VBRQuality"), 2);
    EXPECT_EQ(iniInt("Lame", "Quality"), 0xF609);
    EXPECT_EQ(iniInt("Lame", "EnableLowpassfreq"), 1);
    EXPECT_EQ(iniInt("Lame", "Lowpassfreq"), 12000);
}

TEST_F(PagesTest, Mp3CancelApplyAndDefault)
{
    auto& page = openPage<CMP3PageDlg>(SettingsPageKind::Mp3);
    choose(page.m_comboSampleRate, 0);
    page.m_sliderQuality->setValue(0);
    // Apply writes the INI and moves the point Cancel returns to. The 8000 Hz and quality 0 set
    // before it survive the Cancel below, while the mode chosen after it is dropped.
    m_sheet->OnApply();
    EXPECT_EQ(iniInt("Lame", "SampleRate"), 8000);
    choose(page.m_comboMode, 0);
    m_sheet->OnCancel();
    // Applied values are kept; the change after Apply is not.
    EXPECT_EQ(dlg().m_encoder.m_beConfig.sampleRate, 8000u);
    EXPECT_EQ(dlg().m_encoder.m_beConfig.mode, 4);
    // Quality 0 with its complement 0xFF in the high byte.
    EXPECT_EQ(dlg().m_encoder.m_beConfig.quality, 0xFF00);

    auto& again = openPage<CMP3PageDlg>(SettingsPageKind::Mp3);
    // Default writes the INI at once, before OK or Apply, which is why the stored values can be
    // checked while the sheet is still open.
    again.m_btnDefault->click();
    EXPECT_EQ(again.m_comboSampleRate->currentText(), QStringLiteral("44100 Hz"));
    EXPECT_EQ(again.m_comboMode->currentText(), QStringLiteral("Auto"));
    EXPECT_EQ(again.m_sliderQuality->value(), 5);
    EXPECT_EQ(iniInt("Lame", "SampleRate"), 44100);
    // 64005 is 0xFA05: quality 5 with its complement 0xFA.
    EXPECT_EQ(iniInt("Lame", "Quality"), 64005);
    EXPECT_EQ(iniInt("Lame", "AddTag"), 0);
    m_sheet->OnCancel();
    // Cancel puts back the record the page found; the profile keeps what Default wrote.
    EXPECT_EQ(dlg().m_encoder.m_beConfig.sampleRate, 8000u);
    EXPECT_EQ(dlg().m_encoder.m_beConfig.quality, 0xFF00);
    EXPECT_EQ(iniInt("Lame", "SampleRate"), 44100);
}

TEST_F(PagesTest, Mp3PresetTurnsTheBitrateControlsOff)
{
    auto& page = openPage<CMP3PageDlg>(SettingsPageKind::Mp3);
    choose(page.m_comboSampleRate, 7); // 44100 Hz, MPEG-1: the table starts at 32
    choose(page.m_comboMethod, 3);
    // The preset is written straight into the record, behind the page's back, so the controls
    // change only when FollowPreset is called.
    dlg().m_encoder.m_beConfig.preset = 6; // what the Presets dialog stores
    page.FollowPreset();
    EXPECT_EQ(page.m_sliderBitrate->value(), 0);
    // This text does not come from the MPEG-1 table, whose first entry is 32, and it is not the
    // stored value either: OK writes a bit rate of 0 while a preset is set.
    EXPECT_EQ(page.m_labelBitrate->text(), QStringLiteral(" 8 Kbit"));
    EXPECT_EQ(page.m_sliderMax->value(), 0);
    EXPECT_EQ(page.m_labelMax->text(), QStringLiteral(" 0 Kbit"));
    EXPECT_FALSE(page.m_sliderBitrate->isEnabled());
    EXPECT_FALSE(page.m_comboMethod->isEnabled());
    // The preset replaces the VBR New chosen above with CBR, and OK then stores method 5 with VBR
    // off.
    EXPECT_EQ(page.m_comboMethod->currentText(), QStringLiteral("CBR"));
    m_sheet->OnOK();
    EXPECT_EQ(iniInt("Lame", "Bitrate"), 0);
    EXPECT_EQ(iniInt("Lame", "VbrMethod"), 5);
    EXPECT_EQ(iniInt("Lame", "MaxBitrate"), 0);
    EXPECT_EQ(iniInt("Lame", "EnableVBR"), 0);
}

// A preset cleared again: the bit-rate slider is back on at position 8, or at
// the top of a shorter table, and its label names what OK stores.
TEST_F(PagesTest, Mp3PresetClearedPutsTheBitrateAtPositionEight)
{
    struct Case { int rateIndex; int position; const char* label; };
    // The position is the lower of 8 and the top of the table. Rate 7 in the list gives 128 and
    // rate 4 gives 80, both at position 8, while the table for rate 1 ends at position 7 with 64.
    for (const Case c : {Case{7, 8, " 128 Kbit"}, Case{4, 8, " 80 Kbit"}, Case{1, 7, " 64 Kbit"}}) {
        SCOPED_TRACE(c.rateIndex);
        auto& page = openPage<CMP3PageDlg>(SettingsPageKind::Mp3);
        choose(page.m_comboSampleRate, c.rateIndex);
        dlg().m_encoder.m_beConfig.preset = 6;
        page.FollowPreset();
        // A preset of -1 means none, and the second FollowPreset turns the controls back on.
        dlg().m_encoder.m_beConfig.preset = -1;
        page.FollowPreset();
        EXPECT_TRUE(page.m_sliderBitrate->isEnabled());
        EXPECT_TRUE(page.m_comboMethod->isEnabled());
        EXPECT_EQ(page.m_sliderBitrate->value(), c.position);
        EXPECT_EQ(page.m_labelBitrate->text(), QString::fromLatin1(c.label));
        // Cancel puts back the record as the page found it, so the preset and the rate of one row
        // do not reach the next.
        m_sheet->OnCancel();
    }
}

// ---- FLAC ----

TEST_F(PagesTest, FlacLevelOkCancelDefault)
{
    // The slider ends at 8, so a stored 12 shows as 8 and OK writes 8 over it.
    storeAndReload("FLAC", "Level", 12);
    auto& page = openPage<CFlacPageDlg>(SettingsPageKind::Flac);
    EXPECT_EQ(page.m_sliderLevel->value(), 8);
    EXPECT_EQ(page.m_labelLevel->text(), QStringLiteral("8"));
    m_sheet->OnOK();
    EXPECT_EQ(iniInt("FLAC", "Level"), 8);

    auto& cancel = openPage<CFlacPageDlg>(SettingsPageKind::Flac);
    cancel.m_sliderLevel->setValue(2);
    // Default sets level 5 in memory at once, over the 2 just picked. Cancel undoes it here and
    // level 8 returns, unlike on the Ogg, AAC, ALAC and WAV pages, where Default outlives Cancel.
    cancel.m_btnDefault->click();
    EXPECT_EQ(dlg().m_encoder.m_flac.m_nLevel, 5);
    m_sheet->OnCancel();
    EXPECT_EQ(dlg().m_encoder.m_flac.m_nLevel, 8);
    EXPECT_EQ(iniInt("FLAC", "Level"), 8);

    auto& ok = openPage<CFlacPageDlg>(SettingsPageKind::Flac);
    ok.m_checkVerify->setChecked(false);
    ok.m_btnDefault->click();
    EXPECT_TRUE(ok.m_checkVerify->isChecked());
    m_sheet->OnOK();
    EXPECT_EQ(iniInt("FLAC", "Level"), 5);
    EXPECT_EQ(iniInt("FLAC", "Verify"), 1);
}

TEST_F(PagesTest, FlacMidSideOptionsExcludeEachOther)
{
    auto& page = openPage<CFlacPageDlg>(SettingsPageKind::Flac);
    page.m_checkAdaptive->setChecked(true);
    page.m_checkMidSide->setChecked(true);
    // setChecked does not send clicked, so the handler is called directly. The option whose
    // handler runs stays ticked and the other one is cleared.
    page.OnMidSide();
    EXPECT_FALSE(page.m_checkAdaptive->isChecked());
    page.m_checkAdaptive->setChecked(true);
    page.OnAdaptiveMidSide();
    EXPECT_FALSE(page.m_checkMidSide->isChecked());
}

// ---- Ogg Vorbis ----

TEST_F(PagesTest, OggShowsNearestValuesAndOkStoresThem)
{
    // One slider step is 0.1 of quality, so 0.695 is nearest to position 7 and becomes 0.7.
    storeAndReload("OGG", "Base Quality", "0.695");
    storeAndReload("OGG", "Nominal Bitrate", 100000);
    storeAndReload("OGG", "VbrMethod", 1);
    auto& page = openPage<COggPageDlg>(SettingsPageKind::Ogg);
    EXPECT_EQ(page.m_sliderQuality->value(), 7);
    EXPECT_EQ(page.m_editQuality->text(), QStringLiteral("0.7"));
    EXPECT_EQ(page.m_labelQuality->text(), QStringLiteral(" ~224 Kbit"));
    EXPECT_EQ(page.m_labelNominal->text(), QStringLiteral(" 96 Kbit"));
    // Stored method 1 is CBR, which leaves only the nominal slider in use. OK still stores the
    // rounded quality, although its slider is off.
    EXPECT_FALSE(page.m_sliderQuality->isEnabled());
    EXPECT_TRUE(page.m_sliderNominal->isEnabled());
    EXPECT_FALSE(page.m_sliderMax->isEnabled());
    m_sheet->OnOK();
    EXPECT_EQ(ini("OGG", "Base Quality").toString(), QStringLiteral("0.7"));
    EXPECT_EQ(iniInt("OGG", "Nominal Bitrate"), 96000);
}

TEST_F(PagesTest, OggAbrSlidersKeepMinimumNominalMaximumInOrder)
{
    auto& page = openPage<COggPageDlg>(SettingsPageKind::Ogg);
    choose(page.m_comboMethod, 1); // CBR: the nominal slider moves alone
    // Puts the minimum above the nominal rate, an order that CBR leaves alone and ABR does not.
    page.m_sliderMin->setValue(11);
    page.m_sliderNominal->setValue(4);
    EXPECT_EQ(page.m_sliderMin->value(), 11);
    choose(page.m_comboMethod, 2); // ABR
    EXPECT_EQ(page.m_groupNominal->title(), QStringLiteral("Average Bit Rate: "));
    page.m_sliderNominal->setValue(3);
    EXPECT_EQ(page.m_sliderMin->value(), 3);
    EXPECT_EQ(page.m_labelMin->text(), QStringLiteral(" 32 Kbit"));
    // Under ABR the slider that was moved wins and the others give way, so that minimum, nominal
    // and maximum stay in order. A minimum of 15 pushes both others up to 15, and a maximum of 2
    // then pulls both down to 2.
    page.m_sliderMin->setValue(15);
    EXPECT_EQ(page.m_sliderNominal->value(), 15);
    EXPECT_EQ(page.m_sliderMax->value(), 15);
    page.m_sliderMax->setValue(2);
    EXPECT_EQ(page.m_sliderNominal->value(), 2);
    EXPECT_EQ(page.m_sliderMin->value(), 2);
}

TEST_F(PagesTest, OggQualityIsLiveUntilCancel)
{
    auto& page = openPage<COggPageDlg>(SettingsPageKind::Ogg); // VBR, 0.4
    // The quality goes into the settings as the slider moves, without waiting for OK, so Cancel
    // has to put the earlier value back.
    page.m_sliderQuality->setValue(9);
    EXPECT_FLOAT_EQ(dlg().m_encoder.m_ogg.m_fQuality, 0.9f);
    m_sheet->OnCancel();
    EXPECT_FLOAT_EQ(dlg().m_encoder.m_ogg.m_fQuality, 0.4f);
    EXPECT_EQ(ini("OGG", "Base Quality").toString(), QStringLiteral("0.4"));

    // VBR OK leaves the bit rates in the profile as they were.
    storeAndReload("OGG", "Max Bitrate", 320000);
    auto& vbr = openPage<COggPageDlg>(SettingsPageKind::Ogg);
    // Under VBR the bit-rate sliders do not count on OK, so position 0 must not replace the stored
    // 320000.
    vbr.m_sliderMax->setValue(0);
    m_sheet->OnOK();
    EXPECT_EQ(iniInt("OGG", "Max Bitrate"), 320000);
}

TEST_F(PagesTest, OggDefaultWritesAtOnceAndKeepsTheBitrates)
{
    auto& page = openPage<COggPageDlg>(SettingsPageKind::Ogg);
    choose(page.m_comboMethod, 1);
    page.m_sliderNominal->setValue(16);
    // Apply makes CBR with 320 kbit/s the accepted state. Default then resets the method and the
    // quality but keeps the nominal rate, and Cancel returns to what Default left, not to the
    // applied CBR.
    m_sheet->OnApply();
    page.m_sliderQuality->setValue(8);
    page.m_btnDefault->click();
    EXPECT_EQ(page.m_comboMethod->currentText(), QStringLiteral("VBR"));
    EXPECT_EQ(page.m_labelNominal->text(), QStringLiteral(" 320 Kbit"));
    EXPECT_EQ(iniInt("OGG", "VbrMethod"), 0);
    EXPECT_EQ(iniInt("OGG", "SampleRate"), 0);
    EXPECT_EQ(ini("OGG", "Base Quality").toString(), QStringLiteral("0.4"));
    m_sheet->OnCancel();
    EXPECT_EQ(dlg().m_encoder.m_ogg.m_nVbrMethod, 0);
    EXPECT_FLOAT_EQ(dlg().m_encoder.m_ogg.m_fQuality, 0.4f);
    EXPECT_EQ(dlg().m_encoder.m_ogg.m_nNominalBitrate, 320000);
}

// ---- AAC ----

TEST_F(PagesTest, AacShowsNearestValues)
{
    // The stored rate is per channel and the label shows the total for stereo: 100000 is nearest
    // to 96000, shown as 192.
    storeAndReload("AAC", "Bitrate", 100000);
    storeAndReload("AAC", "Profile", 0);
    storeAndReload("AAC", "Extension", 4);
    auto& page = openPage<CAACPageDlg>(SettingsPageKind::Aac);
    EXPECT_EQ(page.m_labelBitrate->text(), QStringLiteral(" 192 Kbit"));
    EXPECT_EQ(page.m_comboProfile->currentText(), QStringLiteral("Main Profile (Main)"));
    EXPECT_TRUE(page.m_radioExtension[3]->isChecked());
    // Showing a rounded value changes nothing by itself: after Cancel the odd 100000 is still in
    // memory and in the INI. Only the untouched OK below replaces it with 96000, and extension 4
    // with 3.
    m_sheet->OnCancel();
    EXPECT_EQ(dlg().m_encoder.m_aac.m_nAacBitrate, 100000);
    EXPECT_EQ(iniInt("AAC", "Bitrate"), 100000);

    openPage<CAACPageDlg>(SettingsPageKind::Aac);
    m_sheet->OnOK();
    EXPECT_EQ(iniInt("AAC", "Bitrate"), 96000);
    EXPECT_EQ(iniInt("AAC", "Profile"), 0);
    EXPECT_EQ(iniInt("AAC", "Extension"), 3);
}

TEST_F(PagesTest, AacOkReachesTheEncoderTheOutputNameAndTheConverter)
{
    RecordingWindow converter;
    dlg().SetSettingsNotifyWnd(&converter);
    dlg().m_strFileName = m_dir.path() + "/song.wav";
    dlg().m_nFileType = FILE_TYPE_WAV;
    auto& page = openPage<CAACPageDlg>(SettingsPageKind::Aac);
    page.m_radioExtension[1]->click();
    choose(page.m_comboProfile, 3);
    // Position 0 stands for 4000 per channel, 8 kbit/s for stereo. The label shows the floor of 28
    // instead, while the setting keeps 4000.
    page.m_sliderBitrate->setValue(0);
    EXPECT_EQ(page.m_labelBitrate->text(), QStringLiteral(" 28 Kbit")); // the encoder's floor for stereo
    EXPECT_EQ(dlg().m_encoder.m_aac.m_nAacBitrate, 4000);                // the stored value as it is
    page.m_sliderBitrate->setValue(10);
    EXPECT_EQ(page.m_labelBitrate->text(), QStringLiteral(" 128 Kbit"));
    EXPECT_EQ(dlg().m_encoder.m_aac.m_nAacBitrate, 64000); // at once
    m_sheet->OnOK();
    EXPECT_EQ(dlg().m_encoder.m_nAacProfileForEncoder, 3);
    EXPECT_EQ(iniInt("AAC", "Profile"), 3);
    EXPECT_EQ(iniInt("AAC", "Bitrate"), 64000);
    EXPECT_TRUE(dlg().m_strOutAac.endsWith(".mp4"));
    // The slider moves above changed the settings at once but sent no message; the one message
    // comes from OK. The assertion also guards the access to element 0 below.
    ASSERT_EQ(converter.messages.size(), 1u);
    EXPECT_EQ(converter.messages[0], WM_ENCODER_SETTINGS_CHANGED);
    // The recording window is local to this test and the dialog outlives it, so the pointer is
    // taken back before the window goes.
    dlg().SetSettingsNotifyWnd(nullptr);

    auto& again = openPage<CAACPageDlg>(SettingsPageKind::Aac);
    again.m_sliderBitrate->setValue(2);
    m_sheet->OnCancel();
    EXPECT_EQ(dlg().m_encoder.m_aac.m_nAacBitrate, 64000);
    auto& def = openPage<CAACPageDlg>(SettingsPageKind::Aac);
    def.m_btnDefault->click();
    // Two channels at 128000 would make 256 kbit/s, but the label stops at the 220 that the
    // encoder gives for stereo.
    EXPECT_EQ(def.m_labelBitrate->text(), QStringLiteral(" 220 Kbit")); // what stereo gets at 128000
    EXPECT_TRUE(def.m_radioExtension[0]->isChecked());
    m_sheet->OnCancel();
    // Cancel does not bring back the 64000 from before Default; the default rate, profile and
    // extension remain.
    EXPECT_EQ(dlg().m_encoder.m_aac.m_nAacBitrate, 128000);
    EXPECT_EQ(dlg().m_encoder.m_nAacProfileForEncoder, 2);
    EXPECT_EQ(iniInt("AAC", "Extension"), 0);
}

// ---- Monkey's Audio, ALAC ----

TEST_F(PagesTest, ApeLevelIsLiveUntilCancel)
{
    // 2500 is not one of the levels in the list. It shows as Normal but stays 2500 in memory until
    // a level is chosen, and Cancel returns to 2500 itself.
    storeAndReload("APE", "Level", 2500);
    auto& page = openPage<CAPEPageDlg>(SettingsPageKind::Ape);
    EXPECT_EQ(page.m_comboLevel->currentText(), QStringLiteral("Normal"));
    choose(page.m_comboLevel, 4);
    EXPECT_EQ(dlg().m_encoder.m_nApeLevel, 5000);
    m_sheet->OnCancel();
    EXPECT_EQ(dlg().m_encoder.m_nApeLevel, 2500);

    auto& ok = openPage<CAPEPageDlg>(SettingsPageKind::Ape);
    ok.m_btnDefault->click();
    EXPECT_EQ(iniInt("APE", "Level"), 2500); // Default stores in memory only
    m_sheet->OnOK();
    EXPECT_EQ(iniInt("APE", "Level"), 3000);
}

TEST_F(PagesTest, AlacFastMode)
{
    storeAndReload("ALAC", "Fast_Mode", 1);
    auto& page = openPage<CAlacPageDlg>(SettingsPageKind::Alac);
    EXPECT_TRUE(page.m_checkFastMode->isChecked());
    page.m_checkFastMode->click();
    m_sheet->OnCancel();
    EXPECT_EQ(dlg().m_encoder.m_bAlacFastMode, 1);

    auto& def = openPage<CAlacPageDlg>(SettingsPageKind::Alac);
    def.m_btnDefault->click();
    EXPECT_FALSE(def.m_checkFastMode->isChecked());
    // Cancel undoes the click on the first sheet but not Default on this one, which has also
    // written 0 to the INI.
    m_sheet->OnCancel();
    EXPECT_EQ(dlg().m_encoder.m_bAlacFastMode, 0);
    EXPECT_EQ(iniInt("ALAC", "Fast_Mode"), 0);

    auto& ok = openPage<CAlacPageDlg>(SettingsPageKind::Alac);
    ok.m_checkFastMode->click();
    m_sheet->OnOK();
    EXPECT_EQ(dlg().m_encoder.m_bAlacFastMode, 1);
    EXPECT_EQ(iniInt("ALAC", "Fast_Mode"), 1);
}

// ---- WAV ----

TEST_F(PagesTest, WavValuesReachSettingsOnlyOnOk)
{
    storeAndReload("WAVE", "SampleRate", 48000);
    auto& page = openPage<CWavPageDlg>(SettingsPageKind::Wav);
    EXPECT_EQ(page.m_comboSampleRate->currentText(), QStringLiteral("44100 Hz"));
    choose(page.m_comboChannels, 1);
    // Unlike the Ogg quality or the APE level, a choice on this page stays in the controls until
    // OK, so memory still holds 0 here.
    EXPECT_EQ(dlg().m_encoder.m_nWaveChannels, 0);
    m_sheet->OnCancel();
    EXPECT_EQ(dlg().m_encoder.m_nWaveChannels, 0);

    auto& ok = openPage<CWavPageDlg>(SettingsPageKind::Wav);
    choose(ok.m_comboSampleRate, 1);
    choose(ok.m_comboBits, 1);
    ok.m_checkRiffInfo->click();
    m_sheet->OnOK();
    EXPECT_EQ(iniInt("WAVE", "SampleRate"), 8000);
    EXPECT_EQ(iniInt("WAVE", "Bits"), 8);
    EXPECT_EQ(iniInt("WAVE", "RIFF_INFO"), 1);
    EXPECT_EQ(dlg().m_encoder.m_nWaveSampleRate, 8000);

    auto& def = openPage<CWavPageDlg>(SettingsPageKind::Wav);
    def.m_btnDefault->click();
    m_sheet->OnCancel();
    // Default has already written its zeros, so the Cancel does not bring 8000 Hz back. A 0 leaves
    // the value open, to be filled from the audio data or the fixed defaults.
    EXPECT_EQ(iniInt("WAVE", "SampleRate"), 0);
    EXPECT_EQ(iniInt("WAVE", "RIFF_INFO"), 0);
    EXPECT_EQ(dlg().m_encoder.m_nWaveBits, 0);
}

TEST(WavSuggestion, PageValuesThenAudioDataThenDefaults)
{
    struct Case {
        int pageRate, pageCh, pageBits, dataRate, dataCh, dataBits;
        int rate, ch, bits, align;
    };
    // Rate, channels and bits are settled one by one: the page value if not 0, else that of the
    // audio data, else 44100, 2 and 16. The last row takes 22050 and 16 from the page and 1
    // channel from the data. The block size is channels times bits / 8, so 2 channels of 24 bits
    // give 6 bytes.
    const Case cases[] = {
        {0, 0, 0, 96000, 2, 24, 96000, 2, 24, 6},
        {0, 0, 0, 0, 0, 0, 44100, 2, 16, 4},
        {8000, 1, 8, 96000, 2, 24, 8000, 1, 8, 1},
        {22050, 0, 16, 0, 1, 0, 22050, 1, 16, 2},
    };
    for (const Case& c : cases) {
        const WAVEFORMATEX w = SuggestedWavFormat(c.pageRate, c.pageCh, c.pageBits, c.dataRate, c.dataCh, c.dataBits);
        EXPECT_EQ(w.wFormatTag, 1);
        EXPECT_EQ(int(w.nSamplesPerSec), c.rate);
        EXPECT_EQ(w.nChannels, c.ch);
        EXPECT_EQ(w.wBitsPerSample, c.bits);
        EXPECT_EQ(w.nBlockAlign, c.align);
        EXPECT_EQ(int(w.nAvgBytesPerSec), c.rate * c.align);
    }
}

TEST_F(PagesTest, WavAdvancedFillsTheChosenFormatAndDefaultFreesIt)
{
    namespace acm = plenvo::acm;
    std::optional<WAVEFORMATEX> suggested;
    int answer = -1;
    // This call builds the main dialog, so it has to come before the chooser is replaced, or the
    // dialog would install its own over it. The one channel set here is what the suggested format
    // must show below.
    dlg().m_nChannels = 1; // the main dialog installs its chooser window when built
    acm::setAcmFormatChooserUi([&](const acm::ACMFORMATCHOOSE& c, const std::vector<acm::AcmFormatChoice>& list) {
        suggested = c.pwfxEnum;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].wfx.wFormatTag == acm::WAVE_FORMAT_MULAW && answer == -2)
                return int(i);
        return answer;
    });
    auto& page = openPage<CWavPageDlg>(SettingsPageKind::Wav);
    choose(page.m_comboSampleRate, 3);
    answer = -2;
    // Choosing the rate may have marked the page as changed. Clearing the mark shows that picking
    // a format under Advanced does not set it.
    page.SetModified(false);
    page.m_btnAdvanced->click();
    ASSERT_TRUE(plenvo::codecs::AcmState().chosenFormat.has_value());
    EXPECT_EQ(plenvo::codecs::AcmState().chosenFormat->wFormatTag, acm::WAVE_FORMAT_MULAW);
    ASSERT_TRUE(suggested.has_value());
    EXPECT_EQ(suggested->nSamplesPerSec, 22050u);
    EXPECT_EQ(suggested->nChannels, 1);
    EXPECT_FALSE(page.IsModified());

    answer = -1; // cancelled: no format chosen, also not the earlier one
    page.m_btnAdvanced->click();
    EXPECT_FALSE(plenvo::codecs::AcmState().chosenFormat.has_value());

    // Picks a format again so that Default has one to drop; the Cancel after it must not bring the
    // format back.
    answer = -2;
    page.m_btnAdvanced->click();
    page.m_btnDefault->click();
    m_sheet->OnCancel();
    EXPECT_FALSE(plenvo::codecs::AcmState().chosenFormat.has_value());
    // The chooser installed above refers to local variables of this test, so it must be replaced
    // before they go out of scope.
    InstallAcmChooserWindow();
}

} // namespace
