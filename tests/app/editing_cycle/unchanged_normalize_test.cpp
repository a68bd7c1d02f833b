// A Normalize that changes no sample leaves the document as it was: Save is not
// offered, and pressing it writes nothing (a lossy file would lose a generation).
// Judged by sha256sum of the user's file.
#include "app/shell_fixture.h"
#include "support/tools.h"

#include <QDir>

using namespace plenvo;
using namespace plenvo::test;

namespace {

bool Ffmpeg(const QStringList& args)
{
    return RunTool("ffmpeg", QStringList{"-v", "error", "-y"} + args).exitCode == 0;
}

enum class Change {
    Zero,     // average level, the change box at "0%"
    OwnLevel, // percent and peak level, the sliders at the level the file has (100 %)
};

struct Case {
    const char* name;
    const char* file;
    bool (*make)(const QString& wav, const QString& out);
    Change change;
};

bool MakeOgg(const QString& w, const QString& o)
{
    return RunTool("oggenc", {"-Q", "-q", "4", "-o", o, w}).exitCode == 0;
}
bool MakeAac(const QString& w, const QString& o)
{
    return Ffmpeg({"-i", w, "-c:a", "aac", "-b:a", "128k", o});
}
bool MakeMp3(const QString& w, const QString& o)
{
    return RunTool("lame", {"--quiet", "-b", "192", w, o}).exitCode == 0;
}
bool MakeFlac(const QString& w, const QString& o)
{
    return RunTool("flac", {"-s", "-f", "-o", o, w}).exitCode == 0;
}
bool MakeWav(const QString& w, const QString& o)
{
    return QFile::copy(w, o);
}

// An MP3 has no absolute level: its change is always in frame-gain steps.
const Case kCases[] = {
    {"OggZero", "o.ogg", MakeOgg, Change::Zero},        {"OggOwnLevel", "o.ogg", MakeOgg, Change::OwnLevel},
    {"AacZero", "a.m4a", MakeAac, Change::Zero},        {"AacOwnLevel", "a.m4a", MakeAac, Change::OwnLevel},
    {"Mp3Zero", "m.mp3", MakeMp3, Change::Zero},        {"FlacZero", "f.flac", MakeFlac, Change::Zero},
    {"FlacOwnLevel", "f.flac", MakeFlac, Change::OwnLevel}, {"WavZero", "w.wav", MakeWav, Change::Zero},
    {"WavOwnLevel", "w.wav", MakeWav, Change::OwnLevel},
};

QByteArray Sha256(const QString& file)
{
    return RunTool("sha256sum", {file}).out.split(' ').value(0);
}

class UnchangedNormalize : public ShellTest, public ::testing::WithParamInterface<Case> {};

} // namespace

TEST_P(UnchangedNormalize, SaveHasNothingToWrite)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "lame", "flac", "oggenc", "sha256sum");
    const Case& c = GetParam();
    const QString folder = m_dir.path() + "/music";
    ASSERT_TRUE(QDir().mkpath(folder));
    // Tops held at full scale, valleys far from it: the decoded sound peaks at
    // exactly 100 %, on the positive side only.
    const QString wav = m_dir.path() + "/source.wav";
    ASSERT_EQ(RunTool("sox", {"-R", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "3", "sine", "440", "sine",
                              "660", "gain", "-n", "-1", "dcshift", "0.3", "fade", "t", "0.3", "0", "0.3"})
                  .exitCode,
              0);
    const QString song = folder + "/" + c.file;
    ASSERT_TRUE(c.make(wav, song)) << c.name;
    const QByteArray before = Sha256(song);
    ASSERT_FALSE(before.isEmpty());

    CPlenvov10Dlg& d = makeDialog();
    LoadAndWait(d, song);
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    d.OnTest();
    ASSERT_EQ(d.m_bOperationBusy, 0);
    if (c.change == Change::Zero) {
        d.m_bShowDb = 0;
        d.m_nTestLevelMode = 1;
        d.m_levels.m_nLevelStepL = 0;
        d.m_levels.m_nLevelStepR = 0;
    } else {
        const std::vector<double> top = SoxStats(d.g_pszWorkingPath, "Max level");
        const std::vector<double> bottom = SoxStats(d.g_pszWorkingPath, "Min level");
        ASSERT_EQ(top.size(), 2u);
        ASSERT_EQ(bottom.size(), 2u);
        for (int ch = 0; ch < 2; ++ch) {
            ASSERT_GT(top[ch], 0.99995) << "the fixture's tops are at 32767";
            ASSERT_GT(bottom[ch], -0.9);
        }
        d.m_bShowDb = 0;
        d.m_nTestLevelMode = 0;
        for (CSliderColor* s : {d.m_sliderLevelLeft, d.m_sliderLevelRight})
            s->setValue(100);
        d.m_nSliderPosLeft = d.m_nSliderPosRight = 100;
    }
    d.OnNormalize();
    processEvents();
    ASSERT_EQ(d.m_bConvertBusy, 0);
    EXPECT_EQ(d.m_bModified, 0) << "the document is as it was";
    EXPECT_FALSE(d.IsCommandEnabled(ID_FILE_SAVE));

    d.OnCommand(ID_FILE_SAVE);
    processEvents();
    EXPECT_EQ(Sha256(song), before);
    // No safety copy or other file of the command is left beside the file.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), names);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnchangedNormalize, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });
