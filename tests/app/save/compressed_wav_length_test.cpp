// A compressed WAV keeps its length through open, Test, Normalize, Save, Undo and
// Redo: the working copy holds the file's own sample frames, not the silence that
// fills its last codec block, and the saved file counts them in its fact chunk as
// the file made by sox did. Judged by ffprobe (which reads the fact chunk), sox
// and a walk of the RIFF chunks.
#include "app/shell_fixture.h"
#include "support/tools.h"

#include <QDir>
#include <QtEndian>

#include <optional>

using namespace plenvo;
using namespace plenvo::test;

namespace {

struct LengthCase {
    const char* name;
    QStringList encoding; // sox output options
    int rate;
    int channels;
    qint64 frames;        // sample frames per channel of the file
    const char* codec;    // ffprobe's codec_name
};

// sox's block sizes: MS ADPCM 2036 frames, IMA ADPCM 505, GSM 6.10 320; A-law and
// u-law have no blocks. Counts that fill the last block and counts that do not.
const LengthCase kCases[] = {
    {"MsAdpcmStereo6s", {"-e", "ms-adpcm"}, 44100, 2, 264600, "adpcm_ms"},
    {"MsAdpcmMonoWholeBlocks", {"-e", "ms-adpcm"}, 44100, 1, 130 * 2036, "adpcm_ms"},
    {"MsAdpcmMono6sPlus123", {"-e", "ms-adpcm"}, 44100, 1, 264723, "adpcm_ms"},
    {"ImaAdpcmStereo6s", {"-e", "ima-adpcm"}, 44100, 2, 264600, "adpcm_ima_wav"},
    {"ImaAdpcmMonoWholeBlocks", {"-e", "ima-adpcm"}, 44100, 1, 524 * 505, "adpcm_ima_wav"},
    {"ImaAdpcmStereo6sPlus123", {"-e", "ima-adpcm"}, 44100, 2, 264723, "adpcm_ima_wav"},
    {"Gsm6sWholeBlocks", {"-t", "wav", "-e", "gsm-full-rate"}, 8000, 1, 48000, "gsm_ms"},
    {"Gsm6sPlus123", {"-t", "wav", "-e", "gsm-full-rate"}, 8000, 1, 48123, "gsm_ms"},
    {"ALawStereo6sPlus123", {"-e", "a-law"}, 44100, 2, 264723, "pcm_alaw"},
    {"ALawMono6s", {"-e", "a-law"}, 44100, 1, 264600, "pcm_alaw"},
    {"MuLawStereo6s", {"-e", "u-law"}, 44100, 2, 264600, "pcm_mulaw"},
    {"MuLawMono6sPlus123", {"-e", "u-law"}, 44100, 1, 264723, "pcm_mulaw"},
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

// The count of the fact chunk before the data, by a walk of the RIFF chunks.
std::optional<quint32> FactCount(const QString& wav)
{
    const QByteArray d = ReadAll(wav);
    for (qsizetype at = 12; at + 8 <= d.size();) {
        const QByteArray id = d.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(d.constData() + at + 4);
        if (id == "data")
            break;
        if (id == "fact" && size >= 4 && at + 12 <= d.size())
            return qFromLittleEndian<quint32>(d.constData() + at + 8);
        at += 8 + qsizetype(size) + qsizetype(size & 1);
    }
    return std::nullopt;
}

QString Probe(const QString& file, const char* entry, const QStringList& format = {})
{
    return QString::fromUtf8(RunTool("ffprobe", QStringList{"-v", "error"} + format
                                                    + QStringList{"-show_entries", QString("stream=") + entry,
                                                                  "-of", "csv=p=0", file})
                                 .out)
        .trimmed();
}

// Sample frames per channel of a PCM working copy (named ".tmp"), as ffprobe reads it.
qint64 PcmFrames(const QString& working)
{
    return Probe(working, "duration_ts", {"-f", "wav"}).toLongLong();
}

class CompressedWavLength : public ShellTest, public ::testing::WithParamInterface<LengthCase> {
protected:
    void load(CPlenvov10Dlg& d, const QString& file) { LoadAndWait(d, file); }
};

} // namespace

TEST_P(CompressedWavLength, IsKeptThroughSaveUndoAndRedo)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
    const LengthCase& c = GetParam();
    const QString folder = m_dir.path() + "/music";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString pcm = m_dir.path() + "/source.wav";
    // Noise well below full scale, so that Normalize raises it.
    ASSERT_TRUE(RunTool("sox", {"-r", QString::number(c.rate), "-c", QString::number(c.channels), "-n", "-b", "16",
                                pcm, "synth", QString::number(c.frames) + "s", "whitenoise", "vol", "0.25"})
                    .ok());
    const QString song = folder + "/song.wav";
    ASSERT_TRUE(RunTool("sox", QStringList{pcm} + c.encoding + QStringList{song}).ok());
    // The fixture counts its frames where a reader looks for them.
    ASSERT_EQ(FactCount(song), std::optional<quint32>(quint32(c.frames)));
    ASSERT_EQ(Probe(song, "duration_ts"), QString::number(c.frames));
    const QByteArray original = ReadAll(song);

    CPlenvov10Dlg& d = makeDialog();
    ASSERT_NO_FATAL_FAILURE(load(d, song));
    EXPECT_EQ(PcmFrames(d.g_pszWorkingPath), c.frames) << "the open decoded another length";
    EXPECT_EQ(d.m_nDurationMs, int(c.frames * 1000 / c.rate));
    d.OnTest();
    EXPECT_EQ(d.m_bOperationBusy, 0);
    d.OnNormalize();
    ASSERT_EQ(d.m_bConvertBusy, 0);
    ASSERT_EQ(d.m_bModified, 1) << "Normalize changed nothing";
    EXPECT_EQ(PcmFrames(d.g_pszWorkingPath), c.frames);

    d.OnFileSave();
    ASSERT_EQ(d.m_bModified, 0) << "Save failed";
    ASSERT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes().first().text.toStdString();
    processEvents();
    EXPECT_EQ(Probe(song, "codec_name"), c.codec);
    EXPECT_EQ(Probe(song, "channels"), QString::number(c.channels));
    EXPECT_EQ(Probe(song, "duration_ts"), QString::number(c.frames));
    EXPECT_EQ(FactCount(song), std::optional<quint32>(quint32(c.frames)));
    const ToolResult decoded = RunTool("ffmpeg", {"-v", "error", "-i", song, "-f", "null", "-"});
    EXPECT_TRUE(decoded.ok() && decoded.err.trimmed().isEmpty()) << decoded.err.toStdString();
    const QByteArray saved = ReadAll(song);
    ASSERT_NE(saved, original);

    // Undo and Redo rebuild the working copy from the version they put back.
    ASSERT_EQ(d.m_bCanUndo, 1);
    d.OnUndo();
    EXPECT_EQ(ReadAll(song), original);
    EXPECT_EQ(PcmFrames(d.g_pszWorkingPath), c.frames) << "after Undo";
    d.OnRedo();
    EXPECT_EQ(ReadAll(song), saved);
    EXPECT_EQ(PcmFrames(d.g_pszWorkingPath), c.frames) << "after Redo";
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Codecs, CompressedWavLength, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LengthCase>& p) { return std::string(p.param.name); });
