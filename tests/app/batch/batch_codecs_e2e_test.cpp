// End to end in process: the real main window, batch type chooser, batch window
// and progress window, offscreen, with the real normalization steps of FLAC,
// Ogg Vorbis and M4A lists. Each list is normalized in place; the files are
// then judged by the outside decoders.
#include "app/batch/batch_fixture.h"
#include "app/batch/batch_progress.h"
#include "app/batch/batch_tab.h"
#include "app/batch/batch_type_chooser.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

using namespace plenvo;

namespace {

struct ListCase {
    const char* name;
    int chooserIndex;
    const char* ext;
    QStringList encoder; // the outside encoder's arguments before the output (input last)
};

bool Encode(const ListCase& c, const QString& wav, const QString& out)
{
    const QString tool = c.encoder.first();
    QStringList args = c.encoder.mid(1);
    if (tool == "ffmpeg")
        return plenvo::test::RunTool(tool, QStringList{"-v", "error", "-y", "-i", wav} + args + QStringList{out}).ok();
    return plenvo::test::RunTool(tool, args + QStringList{"-o", out, wav}).ok();
}

// The outside decoder reads the whole file without an error.
bool DecodesCleanly(const QString& file)
{
    const plenvo::test::ToolResult r =
        plenvo::test::RunTool("ffmpeg", {"-v", "error", "-i", file, "-f", "null", "-"});
    return r.ok() && r.err.trimmed().isEmpty();
}

class CodecLists : public BatchWindowTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(CodecLists, NormalizedInPlaceThroughTheWindow)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "flac", "oggenc");
    const ListCase& c = GetParam();
    const QString music = folder("music");
    QStringList files;
    QList<QByteArray> before;
    for (const char* name : {"a", "b"}) {
        const QString wav = m_dir.path() + "/" + name + ".wav";
        ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 0.6));
        files << music + "/" + name + "." + c.ext;
        ASSERT_TRUE(Encode(c, wav, files.last())) << files.last().toStdString();
        before << plenvo::test::ReadAll(files.last());
    }

    CPlenvov10Dlg& d = makeDialog();
    d.m_strPatchFolder = music;
    d.show();
    QString summary;
    int listed = -1;
    WhenModal<CTypeBP>([](CTypeBP&) { return true; }, [&](CTypeBP& chooser) {
        chooser.m_radios[c.chooserIndex]->click();
        WhenModal<CBatch>([&](CBatch& b) { return b.m_strFolder == music; }, [&](CBatch& b) {
            listed = b.List().fileRowCount();
            CBatchTabCtrlEx& tab = *b.m_tab;
            tab.setCurrentIndex(1);
            tab.ControlAs<QSlider>(1287)->setValue(84);
            tab.ControlAs<QSlider>(1288)->setValue(84);
            WhenModal<CBatchProgress>([](CBatchProgress& p) { return p.IsFinished(); },
                                      [&](CBatchProgress& p) {
                summary = p.findChild<QLabel*>("ctl816")->text();
                QTest::keyClick(&p, Qt::Key_Return);
            });
            tab.ControlAs<QPushButton>(831)->click();
            b.OnClose();
        });
        chooser.OnOkButton();
    });
    d.OnBatchProcessor();

    EXPECT_EQ(listed, 2);
    EXPECT_EQ(summary, "2 from 2 files");
    for (int i = 0; i < files.size(); ++i) {
        EXPECT_NE(plenvo::test::ReadAll(files[i]), before[i]) << files[i].toStdString();
        EXPECT_TRUE(DecodesCleanly(files[i])) << files[i].toStdString();
    }
    EXPECT_EQ(QDir(music).entryList(QDir::Files | QDir::Hidden).size(), 2);
    EXPECT_EQ(d.m_bNormalizing, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CodecLists,
    ::testing::Values(ListCase{"flac", 3, "flac", {"flac", "-s", "-f"}},
                      ListCase{"ogg", 4, "ogg", {"oggenc", "-Q", "-q", "3"}},
                      ListCase{"m4a", 1, "m4a", {"ffmpeg", "-c:a", "aac", "-b:a", "96k"}},
                      ListCase{"alac", 1, "m4a", {"ffmpeg", "-c:a", "alac"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
