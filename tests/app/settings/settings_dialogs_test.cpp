// The MP3 page's modal dialogs (expert switches, presets, ID3 defaults) and the
// format chooser window: what they store at once, on OK, on Cancel, and that
// Escape and the close box cancel them.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QButtonGroup>

#include "app/settings/acm_chooser_dialog.h"
#include "app/settings/id3_defaults_dialog.h"
#include "app/settings/mp3_expert_dialog.h"
#include "platform/acm/acm.h"
#include "settings_fixture.h"

namespace acm = plenvo::acm;
using plenvo::WAVEFORMATEX;

namespace {

class DialogsTest : public SettingsTest {
protected:
    // Closes a dialog the three ways that must cancel it.
    enum class Close { Button, Escape, CloseBox };
    static void cancel(CSettingsModalDialog& d, QPushButton* cancelButton, Close how)
    {
        d.show();
        switch (how) {
        case Close::Button: cancelButton->click(); break;
        case Close::Escape: QTest::keyClick(&d, Qt::Key_Escape); break;
        case Close::CloseBox: d.close(); break;
        }
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
};

TEST_F(DialogsTest, ExpertOkStoresTheSwitches)
{
    CExpertDlg d(dlg());
    d.m_checkReservoir->setChecked(false);
    d.m_checkCrc->setChecked(true);
    d.m_btnOK->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(iniInt("Lame", "NoRes"), 1);
    EXPECT_EQ(iniInt("Lame", "CRC"), 1);
    EXPECT_EQ(dlg().m_encoder.m_beConfig.noRes, 1);

    CExpertDlg def(dlg());
    EXPECT_FALSE(def.m_checkReservoir->isChecked());
    def.m_btnDefault->click();
    EXPECT_TRUE(def.m_checkReservoir->isChecked());
    def.m_btnOK->click();
    for (const char* key : {"Private", "CRC", "Copyright", "NoRes", "StrictIso", "DiffChannels"})
        EXPECT_EQ(iniInt("Lame", key), 0) << key;
    EXPECT_EQ(iniInt("Lame", "Original"), 1);
    EXPECT_EQ(iniInt("Lame", "ShortBlocks"), 1);
}

TEST_F(DialogsTest, ExpertCancelRestoresTheSwitchesButNotTheLists)
{
    for (Close how : {Close::Button, Close::Escape, Close::CloseBox}) {
        CExpertDlg d(dlg());
        d.m_comboAth->setCurrentIndex(1);
        emit d.m_comboAth->activated(1);
        EXPECT_EQ(iniInt("Lame", "ATHcontrol"), 1); // at once
        d.m_btnDefault->click();
        d.m_checkCopyright->setChecked(true);
        dlg().m_encoder.m_beConfig.privateBit = 1;
        cancel(d, d.m_btnCancel, how);
        EXPECT_EQ(dlg().m_encoder.m_beConfig.privateBit, 0);
        EXPECT_EQ(iniInt("Lame", "Copyright"), 0);
        EXPECT_EQ(dlg().m_encoder.m_beConfig.athControl, 0); // Default set it, Cancel keeps it
        StoreAthControl(dlg().m_encoder, *m_profile, 2);
    }
}

TEST_F(DialogsTest, PresetsStoreAtOnceAndCancelRestoresMemoryOnly)
{
    CPresetsDlg d(dlg());
    EXPECT_EQ(d.SelectedRow(), 0); // "No Presets"
    d.m_group->button(14)->click(); // R3Mix
    EXPECT_EQ(dlg().m_encoder.m_beConfig.preset, 4);
    EXPECT_EQ(iniInt("Lame", "Preset"), 4);
    cancel(d, d.m_btnCancel, Close::Escape);
    EXPECT_EQ(dlg().m_encoder.m_beConfig.preset, -1);
    EXPECT_EQ(iniInt("Lame", "Preset"), 4);

    dlg().m_encoder.m_beConfig.preset = 12; // a preset no row offers
    CPresetsDlg none(dlg());
    EXPECT_EQ(none.SelectedRow(), -1);
    none.m_group->button(0)->click();
    none.m_btnOK->click();
    EXPECT_EQ(dlg().m_encoder.m_beConfig.preset, -1);
    EXPECT_EQ(iniInt("Lame", "Preset"), 25);
}

TEST_F(DialogsTest, Id3DefaultsOkCancelDefault)
{
    dlg().m_encoder.m_beConfig.addId3Tag = 1;
    CTagEditor d(dlg());
    EXPECT_TRUE(d.m_radioVersion2->isChecked());
    EXPECT_EQ(d.m_comboGenre->count(), 148);
    EXPECT_EQ(d.m_comboGenre->currentText(), QStringLiteral("Other"));
    d.m_editArtist->setText(QStringLiteral("Ann"));
    d.m_editAlbum->setText(QStringLiteral("First"));
    QTest::keyClicks(d.m_editTrack, QStringLiteral("1234"));
    EXPECT_EQ(d.m_editTrack->text(), QStringLiteral("112")); // "1" then three more, capped at 3
    d.m_radioVersion1->click();
    EXPECT_EQ(dlg().m_encoder.m_nId3TagVersion, 0);
    d.m_btnOK->click();
    EXPECT_EQ(dlg().m_encoder.m_beConfig.id3Artist, QStringLiteral("Ann"));
    EXPECT_EQ(dlg().m_encoder.m_beConfig.id3Album, QStringLiteral("First"));
    EXPECT_EQ(iniInt("Lame", "AddTag"), 1);

    for (Close how : {Close::Button, Close::Escape, Close::CloseBox}) {
        CTagEditor c(dlg());
        c.m_comboGenre->setCurrentIndex(3);
        emit c.m_comboGenre->activated(3);
        EXPECT_EQ(dlg().m_encoder.m_beConfig.id3Genre, 3);
        c.m_radioVersion2->click();
        c.m_editTitle->setText(QStringLiteral("typed"));
        cancel(c, c.m_btnCancel, how);
        EXPECT_EQ(dlg().m_encoder.m_beConfig.id3Genre, 95);
        EXPECT_EQ(dlg().m_encoder.m_nId3TagVersion, 1); // the version stays as clicked
        EXPECT_TRUE(dlg().m_encoder.m_beConfig.id3Title.isEmpty());
        dlg().m_encoder.m_nId3TagVersion = 0;
    }

    CTagEditor def(dlg());
    def.m_comboGenre->setCurrentIndex(7);
    emit def.m_comboGenre->activated(7);
    def.m_editYear->setText(QStringLiteral("1999"));
    def.m_btnDefault->click();
    EXPECT_FALSE(def.m_checkAddTag->isChecked());
    EXPECT_FALSE(def.m_editTitle->isEnabled());
    EXPECT_FALSE(def.m_comboGenre->isEnabled());
    EXPECT_EQ(iniInt("Lame", "AddTag"), 0);
    cancel(def, def.m_btnCancel, Close::Button);
    const auto& be = dlg().m_encoder.m_beConfig;
    EXPECT_EQ(be.id3Genre, 95);
    EXPECT_EQ(be.addId3Tag, 0);
    EXPECT_EQ(be.id3Year, QStringLiteral("1999"));
    EXPECT_TRUE(be.id3Artist.isEmpty());
    EXPECT_EQ(be.id3Track, QStringLiteral("1"));
}

// ---- format chooser window ----

std::vector<acm::AcmFormatChoice> Choices(const WAVEFORMATEX& suggested)
{
    acm::ACMFORMATCHOOSE c;
    c.fdwEnum = acm::ACM_FORMATENUMF_CONVERT;
    c.pwfxEnum = suggested;
    return acm::acmFormatChooseList(c);
}

TEST(AcmChooser, PreselectsTheSuggestionOrItsNearestRate)
{
    struct Case {
        WAVEFORMATEX suggested;
        uint32_t rate;
    };
    const Case cases[] = {
        {plenvo::pcmFormat(2, 96000, 24), 96000},
        {plenvo::pcmFormat(1, 44100, 16), 44100},
        {plenvo::pcmFormat(2, 12000, 16), 11025}, // no 12000 entry: the nearest rate
    };
    for (const Case& c : cases) {
        const auto list = Choices(c.suggested);
        ASSERT_FALSE(list.empty());
        const int i = AcmPreselectIndex(list, c.suggested);
        ASSERT_GE(i, 0);
        const WAVEFORMATEX& w = list[size_t(i)].wfx;
        EXPECT_EQ(w.wFormatTag, 1);
        EXPECT_EQ(w.nChannels, c.suggested.nChannels);
        EXPECT_EQ(w.wBitsPerSample, c.suggested.wBitsPerSample);
        EXPECT_EQ(w.nSamplesPerSec, c.rate);
    }
}

TEST_F(DialogsTest, ChooserWindowListsTheCodecSetAndReturnsTheChoice)
{
    acm::ACMFORMATCHOOSE choose;
    choose.pszTitle = QStringLiteral("Audio Compression Manager");
    choose.fdwEnum = acm::ACM_FORMATENUMF_CONVERT;
    choose.pwfxEnum = plenvo::pcmFormat(2, 44100, 16);
    const auto list = acm::acmFormatChooseList(choose);
    CAcmChooserDlg d(choose, list);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Audio Compression Manager"));
    QStringList tags;
    for (int i = 0; i < d.m_comboTag->count(); ++i)
        tags << d.m_comboTag->itemText(i);
    for (const char* name : {"PCM", "IEEE Float", "Microsoft ADPCM", "IMA ADPCM", "CCITT A-Law", "CCITT u-Law",
                             "GSM 6.10"})
        EXPECT_TRUE(tags.contains(QString::fromLatin1(name))) << name << " in " << tags.join(',').toStdString();
    ASSERT_GE(d.CurrentIndex(), 0);
    EXPECT_EQ(list[size_t(d.CurrentIndex())].wfx, *choose.pwfxEnum);

    d.m_comboTag->setCurrentIndex(int(tags.indexOf(QStringLiteral("GSM 6.10"))));
    ASSERT_GE(d.CurrentIndex(), 0);
    EXPECT_EQ(list[size_t(d.CurrentIndex())].wfx.wFormatTag, acm::WAVE_FORMAT_GSM610);
    const int gsm = d.CurrentIndex();
    d.m_btnOK->click();
    EXPECT_EQ(d.Chosen(), gsm);

    for (Close how : {Close::Button, Close::Escape, Close::CloseBox}) {
        CAcmChooserDlg c(choose, list);
        cancel(c, c.m_btnCancel, how);
        EXPECT_EQ(c.Chosen(), -1);
    }
}

} // namespace
