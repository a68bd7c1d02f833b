// What a page stores reaches the next encode, judged by outside tools: the Ogg
// Vorbis coding method by ogginfo, the FLAC level by flac -t and the file sizes,
// the MP3 coding method by ffprobe's frame sizes.
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSlider>

#include "app/settings/flac_page.h"
#include "app/settings/id3_defaults_dialog.h"
#include "app/settings/mp3_page.h"
#include "app/settings/ogg_page.h"
#include "converter/conversion_runner.h"
#include "settings_fixture.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"
#include "tags/tag_store.h"
#include "ui/controls/slider_color.h"

using namespace plenvo::test;

namespace {

class EncodeTest : public SettingsTest {
protected:
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }

    // The main dialog set up to encode `wav`, as a conversion leaves it.
    CPlenvov10Dlg& encoderOn(const QString& wav)
    {
        CPlenvov10Dlg& d = dlg();
        d.m_nModeCode = -1;
        d.m_nFileType = FILE_TYPE_WAV;
        d.m_strFileName = wav;
        return d;
    }
};

TEST_F(EncodeTest, OggPageCodingMethodReachesTheEncoder)
{
    PLENVO_REQUIRE_TOOLS("sox", "ogginfo");
    ASSERT_TRUE(MakeSoxSweepWav(path("in.wav"), 44100, 2, 2.0));
    struct Case {
        int method;
        int nominalPosition;
        const char* expect;
    };
    const Case cases[] = {
        {1, 9, "Nominal bitrate: 96"},  // CBR 96 kbit/s: nominal and upper set
        {0, 0, "Upper bitrate not set"}, // VBR: quality only
    };
    for (const Case& c : cases) {
        CPlenvov10Dlg& d = encoderOn(path("in.wav"));
        auto& page = openPage<COggPageDlg>(SettingsPageKind::Ogg);
        page.m_comboMethod->setCurrentIndex(c.method);
        emit page.m_comboMethod->activated(c.method);
        page.m_sliderNominal->setValue(c.nominalPosition);
        m_sheet->OnOK();
        d.m_strOutOgg = path(QStringLiteral("out%1.ogg").arg(c.method));
        ASSERT_EQ(d.EncodeWavToOgg(), 0);
        const auto info = RunToolOutput("ogginfo", {d.m_strOutOgg});
        ASSERT_TRUE(info.has_value()) << c.method;
        EXPECT_TRUE(info->contains(c.expect)) << info->toStdString();
    }
}

// "VBR New" picked on a page that holds CBR 128 kbit/s (minimum = maximum) gives
// frames of many sizes, not constant 128 kbit/s frames behind a Xing header.
TEST_F(EncodeTest, Mp3PageVbrFromCbrGivesVariableFrames)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffprobe");
    ASSERT_TRUE(MakeSoxSweepWav(path("in.wav"), 44100, 2, 4.0));
    storeAndReload("Lame", "Bitrate", 128);
    storeAndReload("Lame", "MaxBitrate", 128);
    storeAndReload("Lame", "VbrMethod", 5);
    auto& page = openPage<CMP3PageDlg>(SettingsPageKind::Mp3);
    page.m_comboMethod->setCurrentIndex(3);
    emit page.m_comboMethod->activated(3);
    m_sheet->OnOK();

    plenvo::converter::Mp3EncodeRequest req;
    req.wavPath = path("in.wav");
    req.targetPath = path("out.mp3");
    req.config = dlg().m_encoder.m_beConfig;
    ASSERT_TRUE(plenvo::converter::EncodeWavFileToMp3(req, nullptr).ok);
    const auto sizes = RunToolOutput("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries",
                                                 "packet=size", "-of", "csv=p=0", req.targetPath});
    ASSERT_TRUE(sizes.has_value());
    QSet<QByteArray> distinct;
    for (const QByteArray& line : sizes->split('\n'))
        if (!line.trimmed().isEmpty())
            distinct.insert(line.trimmed());
    // CBR has two sizes at most (with and without the padding byte).
    EXPECT_GT(distinct.size(), 2) << sizes->toStdString();
}

TEST_F(EncodeTest, FlacPageLevelReachesTheEncoder)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    ASSERT_TRUE(MakeSoxSweepWav(path("in.wav"), 44100, 2, 3.0));
    qint64 sizes[2] = {};
    const int levels[2] = {0, 8};
    for (int i = 0; i < 2; ++i) {
        CPlenvov10Dlg& d = encoderOn(path("in.wav"));
        auto& page = openPage<CFlacPageDlg>(SettingsPageKind::Flac);
        page.m_sliderLevel->setValue(levels[i]);
        m_sheet->OnOK();
        EXPECT_EQ(d.m_encoder.m_flac.m_nLevel, levels[i]);
        d.m_strOutFlac = path(QStringLiteral("out%1.flac").arg(levels[i]));
        ASSERT_EQ(d.EncodeWavToFlac(), 0);
        EXPECT_TRUE(RunTool("flac", {"-t", "-s", d.m_strOutFlac}).ok()) << levels[i];
        sizes[i] = QFileInfo(d.m_strOutFlac).size();
    }
    EXPECT_LT(sizes[1], sizes[0]); // level 8 packs tighter than level 0
}

// The ID3 defaults typed in the dialog tag a WAV without INFO converted to MP3,
// in the same run and after a restart alike; a field left empty gives no frame.
TEST_F(EncodeTest, Id3DefaultsTagWavToMp3AlsoAfterARestart)
{
    PLENVO_REQUIRE_TOOLS("sox", "mid3v2");
    ASSERT_TRUE(MakeSoxSweepWav(path("plain.wav"), 44100, 2, 1.0));
    {
        CTagEditor d(dlg());
        d.m_checkAddTag->click();
        d.m_editTitle->setText(QStringLiteral("Morning, Song"));
        d.m_editArtist->setText(QStringLiteral(u"Ana Müller"));
        d.m_editAlbum->clear();
        d.m_editComment->clear();
        const int rock = d.m_comboGenre->findText(QStringLiteral("Rock"));
        d.m_comboGenre->setCurrentIndex(rock);
        emit d.m_comboGenre->activated(rock);
        d.m_btnOK->click();
    }
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "in the same run");
        if (restarted) {
            // A new start: a fresh main dialog reads the profile file anew.
            m_dialog.reset();
            m_profile = std::make_unique<plenvo::Profile>(m_dir.path() + "/profile.ini");
            makeDialog();
        }
        plenvo::converter::ConversionRequest req;
        req.conversionType = plenvo::converter::ConversionTypeOf(plenvo::converter::SourceType::Wav,
                                                                 plenvo::converter::ConverterTarget::Mp3);
        req.source.path = path("plain.wav");
        req.source.type = plenvo::converter::SourceType::Wav;
        req.destination = path(restarted ? "restarted.mp3" : "same.mp3");
        plenvo::tags::TagStore store;
        req.tags = &store;
        req.settings.encoder = dlg().m_encoder;
        plenvo::test::ScriptedJobHost host;
        ASSERT_EQ(plenvo::converter::RunConversion(req, &host).outcome,
                  plenvo::converter::ConversionOutcome::Done);
        const QStringList frames =
            QString::fromUtf8(RunToolOutput("mid3v2", {"-l", req.destination}).value_or("")).split('\n');
        EXPECT_TRUE(frames.contains(QStringLiteral("TIT2=Morning, Song"))) << frames.join('|').toStdString();
        EXPECT_TRUE(frames.contains(QStringLiteral(u"TPE1=Ana Müller"))) << frames.join('|').toStdString();
        EXPECT_TRUE(frames.contains(QStringLiteral("TCON=Rock"))) << frames.join('|').toStdString();
        EXPECT_TRUE(frames.contains(QStringLiteral("TRCK=1"))) << frames.join('|').toStdString();
        for (const QString& frame : frames) {
            EXPECT_FALSE(frame.startsWith("TALB") || frame.startsWith("COMM") || frame.endsWith('='))
                << frame.toStdString();
        }
    }
}

} // namespace
