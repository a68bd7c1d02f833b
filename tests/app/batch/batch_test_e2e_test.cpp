// End to end in process: the real main window, batch window and progress window,
// offscreen. Test a WAV and a FLAC folder in average mode: the rows get their
// levels, the recommended level reaches the Normalizing page, a second Test takes
// every level from the results database; the Database dialog shows the size and
// clears it.
#include "app/batch/batch_fixture.h"
#include "app/batch/batch_ids.h"
#include "app/batch/batch_progress.h"
#include "app/batch/batch_tab.h"
#include "app/batch/batch_type_chooser.h"
#include "app/batch/database_dialog.h"
#include "batch/test_database.h"
#include "ui/message_box.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace plenvo;

namespace {

struct TestOutcome {
    QStringList levels;       // Volume Level texts of the rows
    float recommended = 0;
    int sliderLeft = -1;
    int sliderMaximum = -1;
    QString shownLevel;       // the Test page's recommended-level display
    QByteArray database;
};

} // namespace

class BatchTestE2e : public BatchWindowTest {
protected:
    // Opens the batch window of a type on a folder, runs Test in average mode
    // twice, and reports what the window showed after each run.
    std::vector<TestOutcome> TestTwice(int chooserRadio, const QString& folderPath)
    {
        CPlenvov10Dlg& d = m_dialog ? *m_dialog : makeDialog();
        d.m_strPatchFolder = folderPath;
        d.show();
        std::vector<TestOutcome> out;
        const QString database = TestDatabase::PathFromProfile(*d.GetApp());
        WhenModal<CTypeBP>([&](CTypeBP& chooser) {
            chooser.m_radios[chooserRadio]->click();
            WhenModal<CBatch>([&](CBatch& b) { return b.m_strFolder == folderPath; }, [&](CBatch& b) {
                b.m_tab->ControlAs<QRadioButton>(294)->click(); // average level
                for (int run = 0; run < 2; ++run) {
                    WhenModal<CBatchProgress>([](CBatchProgress& p) { return p.IsFinished(); },
                                              [](CBatchProgress& p) { QTest::keyClick(&p, Qt::Key_Return); });
                    b.OnCommand(batchwnd::IDB_TEST);
                    TestOutcome o;
                    const int levelColumn = BatchColumnIndex(b.List().batchType(), BatchColumn::VolumeLevel);
                    for (int row = 0; row < b.List().fileRowCount(); ++row)
                        o.levels << b.List().data(b.List().index(row, levelColumn)).toString();
                    o.recommended = d.m_fRecommendedLevel;
                    o.sliderLeft = b.m_tab->ControlAs<QSlider>(1287)->value();
                    o.sliderMaximum = b.m_tab->ControlAs<QSlider>(1287)->maximum();
                    o.shownLevel = b.m_tab->ControlAs<QLabel>(200)->text();
                    o.database = plenvo::test::ReadAll(database);
                    out.push_back(o);
                }
                b.OnClose();
            });
            chooser.OnOkButton();
        });
        d.OnBatchProcessor();
        return out;
    }
};

TEST_F(BatchTestE2e, WavAndFlacFoldersThenTheDatabaseDialog)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    const QString wavs = folder("wavs");
    makeWavs(wavs, {{"a.wav", 0.4}, {"b.wav", 0.3}});
    const QString flacs = folder("flacs");
    for (const char* name : {"c", "d"}) {
        const QString wav = m_dir.path() + "/" + name + ".wav";
        ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 0.3));
        ASSERT_TRUE(plenvo::test::RunTool("flac", {"--silent", "-o", flacs + "/" + name + ".flac", wav}).ok());
    }

    for (const auto& [radio, path] : {std::pair{2, wavs}, std::pair{3, flacs}}) {
        SCOPED_TRACE(path.toStdString());
        const std::vector<TestOutcome> runs = TestTwice(radio, path);
        ASSERT_EQ(runs.size(), 2u);
        for (const TestOutcome& o : runs) {
            ASSERT_EQ(o.levels.size(), 2);
            for (const QString& level : o.levels)
                EXPECT_TRUE(level.startsWith("Left: ") && level.contains("Right: ")) << level.toStdString();
            ASSERT_LT(o.recommended, 1000.0f);
            // A level past the slider's range leaves it at its end.
            EXPECT_EQ(o.sliderLeft, std::min(int(std::floor(o.recommended)), o.sliderMaximum));
            EXPECT_TRUE(o.shownLevel.endsWith("%")) << o.shownLevel.toStdString();
        }
        // The second run found every file in the database and wrote nothing.
        EXPECT_EQ(runs[1].database, runs[0].database);
        EXPECT_EQ(runs[1].levels, runs[0].levels);
        EXPECT_GT(runs[0].database.size(), TestDatabase::DatabaseHeaderSize);
    }

    // The Database dialog: its size, a wrapping limit, Clear.
    CPlenvov10Dlg& d = *m_dialog;
    const QString database = TestDatabase::PathFromProfile(*d.GetApp());
    const qint64 size = QFileInfo(database).size();
    QString sizeText, afterClear;
    int wrapped = 0;
    WhenModal<CDataBase>([&](CDataBase& db) {
        sizeText = db.m_lblCurrentSize->text();
        db.m_spinMaxSize->setValue(12);
        db.m_spinMaxSize->stepBy(1);
        wrapped = db.m_spinMaxSize->value();
        db.m_btnClear->click();
        afterClear = db.m_lblCurrentSize->text();
        db.m_btnCancel->click();
    });
    d.OnDatabase();
    EXPECT_TRUE(sizeText.startsWith("Current size of the Database: "));
    EXPECT_TRUE(sizeText.endsWith(size > 1024 ? " kB" : " bytes")) << sizeText.toStdString();
    EXPECT_EQ(wrapped, 1);
    EXPECT_EQ(d.m_nDatabaseSize, 1);
    EXPECT_EQ(afterClear, "Current size of the Database: 226 bytes");
    EXPECT_EQ(QFileInfo(database).size(), 226);

    // Clear Database is refused while a job holds the database.
    ASSERT_TRUE(plenvo::test::WriteAll(database, TestDatabase::HeaderBytes() + "x,1\r\n"));
    ClearShownMessageBoxes();
    d.m_bTesting = 1;
    d.OnClearDatabase();
    d.m_bTesting = 0;
    EXPECT_EQ(QFileInfo(database).size(), 231);
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_TRUE(ShownMessageBoxes()[0].text.contains("while a batch job is running"));
    d.OnClearDatabase();
    EXPECT_EQ(QFileInfo(database).size(), 226);
}
