// Files made by sox and ffmpeg at test time: the opener takes them, the scanner
// finds the extremes sox reports, and after the pass sox finds the target peaks.
#include "engine/level_gain_pass.h"
#include "engine/peak_scan.h"
#include "engine/wav_file.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace plenvo;
using namespace plenvo::engine;
using namespace enginetest;

namespace {

// SoxStats appends to these, so each call needs a fresh object; a reused one would hold too many
// values and fail the size check.
struct Stats {
    std::vector<double> min, max; // per channel
};

// `sox file -n stats [-b bits]`: Min and Max level of each channel.
bool SoxStats(const QString& path, int bits, int channels, Stats* out)
{
    QStringList args{path, "-n", "stats"};
    // Without -b sox reports levels with 1.0 as full scale; with it, in integer steps of that
    // width, which the integer checks can compare directly.
    if (bits > 0)
        args << "-b" << QString::number(bits);
    QByteArray text;
    if (RunTool("sox", args, &text) != 0)
        return false;
    for (const QByteArray& line : text.split('\n')) {
        const QString l = QString::fromLatin1(line).simplified();
        const bool isMin = l.startsWith("Min level"), isMax = l.startsWith("Max level");
        if (!isMin && !isMax)
            continue;
        // Cuts off the label: 9 characters and the single blank that simplified() leaves.
        QStringList values = l.mid(10).split(' ', Qt::SkipEmptyParts);
        if (channels == 2 && values.size() == 3)
            values.removeFirst(); // the "Overall" column
        std::vector<double>& v = isMin ? out->min : out->max;
        for (const QString& s : values)
            v.push_back(s.toDouble());
    }
    // A missing line or an unexpected column count shows here instead of as an index out of range
    // in the test.
    return int(out->min.size()) == channels && int(out->max.size()) == channels;
}

struct Fixture {
    // Also becomes part of the test's name, so only letters, digits and underscores fit.
    const char* name;
    const char* tool;
    QStringList args; // "%1" is the output path
    SampleKind kind;
    int channels;
    bool listFirst; // move a LIST chunk before "fmt "
};

// Splits a RIFF file into its chunks (id + size + body with pad).
QList<QByteArray> Chunks(const QByteArray& file)
{
    QList<QByteArray> out;
    // Skips RIFF, the size and WAVE. A chunk with a 5-byte body spans 8 + 5 + 1 = 14 bytes, pad
    // included, so joining the pieces in another order keeps each start even.
    int pos = 12;
    while (pos + 8 <= file.size()) {
        const quint32 size = qFromLittleEndian<quint32>(file.constData() + pos + 4);
        const int total = 8 + int(size) + int(size & 1);
        out.append(file.mid(pos, total));
        pos += total;
    }
    return out;
}

// Each test gets its own directory, removed with the fixture object, since the pass rewrites the
// file in place.
class ToolFixtures : public ::testing::TestWithParam<Fixture> {
protected:
    QTemporaryDir dir;
};

} // namespace

// Sox measures the file before and after as the outside witness; in between the engine's scan must
// find sox's extremes and its pass must match ModelRescale byte for byte. The order matters: the
// model works from the bytes read before the pass changes the file.
TEST_P(ToolFixtures, ScanAndPassAgreeWithSox)
{
    const Fixture& f = GetParam();
    if (!HaveTool("sox") || !HaveTool(f.tool))
        GTEST_SKIP() << "sox or " << f.tool << " is not installed";
    const QString path = dir.filePath(QStringLiteral("%1.wav").arg(f.name));
    QStringList args;
    // Works on a copy, as replace() changes the string it is called on and the parameter is const.
    for (const QString& a : f.args)
        args << QString(a).replace("%1", path);
    ASSERT_EQ(RunTool(f.tool, args), 0) << f.name;

    QByteArray file = ReadWholeFile(path);
    qint64 realDataOffset = -1;
    if (f.listFirst) {
        // LIST (whose text holds "data") first, then fmt and data.
        QList<QByteArray> chunks = Chunks(file);
        QByteArray list, rest;
        for (const QByteArray& c : chunks)
            (c.startsWith("LIST") ? list : rest) += c;
        // The moved text must contain the word, otherwise a search for the first "data" would
        // succeed by luck and the case would prove nothing.
        ASSERT_TRUE(list.contains("data")) << "ffmpeg wrote no LIST with the title";
        QByteArray body = "WAVE" + list + rest;
        // Four placeholder bytes take the new RIFF size, which counts everything after them, WAVE
        // included.
        file = "RIFF" + QByteArray(4, '\0') + body;
        qToLittleEndian<quint32>(quint32(body.size()), file.data() + 4);
        ASSERT_TRUE(WriteWholeFile(path, file));
        ASSERT_LT(file.indexOf("data"), file.lastIndexOf("data"));
    }
    realDataOffset = file.lastIndexOf("data") + 8;
    if (!f.listFirst)
        realDataOffset = file.indexOf("data", file.indexOf("fmt ")) + 8;

    const int bits = BytesOf(f.kind) * 8;
    const bool isFloat = f.kind == SampleKind::F32;
    Stats before;
    ASSERT_TRUE(SoxStats(path, isFloat ? 0 : bits, f.channels, &before)) << f.name;

    ScopedFile fd(OpenReadWrite(path));
    const WavOpenInfo info = AnalyzeWavFile(fd.get());
    ASSERT_EQ(info.status, WavOpenStatus::Ok) << f.name;
    // The opener must report the plain code, so the 0xFFFE tag of an extensible header would fail
    // here.
    EXPECT_EQ(info.formatTag, isFloat ? 3 : 1) << f.name;
    EXPECT_EQ(info.bitsPerSample, bits);
    EXPECT_EQ(info.channels, f.channels);
    if (f.listFirst)
        EXPECT_EQ(info.dataOffset, realDataOffset);

    ScriptedJobHost host;
    PeakScanInput scan;
    scan.file = fd.get();
    scan.dataOffset = info.dataOffset;
    scan.dataSize = info.dataSize;
    scan.format = {info.channels, info.bitsPerSample, info.formatTag};
    const PeakScanResult peaks = ScanPcmPeaks(scan, &host);
    // The scan reports success as 0, the pass further down as 1.
    ASSERT_EQ(peaks.code, 0);
    for (int c = 0; c < f.channels; ++c) {
        if (isFloat) {
            // Sox's figures arrive as decimal text, so float needs a tolerance; the integer kinds
            // below must match exactly.
            EXPECT_NEAR(peaks.floatMin[c], before.min[size_t(c)], 2e-6) << f.name;
            EXPECT_NEAR(peaks.floatMax[c], before.max[size_t(c)], 2e-6) << f.name;
        } else if (f.kind == SampleKind::U8) {
            // Sox counts from the middle, the scan in bytes, hence the 128. The scan's extremes
            // include the middle: a channel whose minimum is +3 for sox is expected as 128, not
            // 131.
            EXPECT_EQ(peaks.byteMin[c], std::min(128.0, before.min[size_t(c)] + 128)) << f.name;
            EXPECT_EQ(peaks.byteMax[c], std::max(128.0, before.max[size_t(c)] + 128)) << f.name;
        } else {
            EXPECT_EQ(peaks.peakMin[c], std::min(0.0, before.min[size_t(c)])) << f.name;
            EXPECT_EQ(peaks.peakMax[c], std::max(0.0, before.max[size_t(c)])) << f.name;
        }
    }

    // Percent display, peak level, 100 %: each channel's peak lands on full scale.
    const QByteArray data = file.mid(int(info.dataOffset), int(info.dataSize));
    NormalizeInput in;
    in.file = fd.get();
    in.dataOffset = info.dataOffset;
    in.dataSize = info.dataSize;
    in.format = scan.format;
    in.levels.targetLevelL = in.levels.targetLevelR = 100;
    const NormalizeResult r = NormalizePcmData(in, &host);
    ASSERT_EQ(r.code, 1) << f.name;
    // Closed before the file is read again here and by sox.
    fd.reset();
    const QByteArray after = ReadWholeFile(path);
    EXPECT_TRUE(after.mid(int(info.dataOffset), int(info.dataSize))
                == ModelRescale(f.kind, f.channels, data, r.target))
        << f.name;

    Stats gained;
    ASSERT_TRUE(SoxStats(path, isFloat ? 0 : bits, f.channels, &gained)) << f.name;
    const double fs = isFloat ? 1.0 : FullScale(f.kind);
    for (int c = 0; c < f.channels; ++c) {
        // A 16-bit result of -32768 would give 32768 and fail, so the negative side too must stop
        // at 32767.
        const double peak = std::max(-gained.min[size_t(c)], gained.max[size_t(c)]);
        if (isFloat)
            EXPECT_NEAR(peak, 1.0, 2e-6) << f.name;
        else
            EXPECT_EQ(peak, fs) << f.name << " channel " << c;
    }
}

// Covers each sample kind from 8-bit to float. The title and comment texts holding the word "data"
// are bait for a chunk search that does not follow the sizes. The function at the end turns each
// fixture's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Tools, ToolFixtures,
    ::testing::Values(
        Fixture{"sox_s16_stereo", "sox",
                {"-n", "-r", "44100", "-b", "16", "-c", "2", "%1", "synth", "0.3", "sine", "440", "pinknoise",
                 "vol", "0.4"},
                SampleKind::S16, 2, false},
        Fixture{"sox_u8_mono", "sox",
                {"-n", "-r", "8000", "-b", "8", "-c", "1", "%1", "synth", "0.3", "pinknoise", "vol", "0.5"},
                SampleKind::U8, 1, false},
        Fixture{"sox_s24_stereo_ext", "sox",
                {"-n", "-r", "48000", "-b", "24", "-c", "2", "%1", "synth", "0.3", "sine", "300", "whitenoise",
                 "vol", "0.3"},
                SampleKind::S24, 2, false},
        Fixture{"sox_s32_stereo_ext", "sox",
                {"-n", "-r", "48000", "-e", "signed-integer", "-b", "32", "-c", "2", "%1", "synth", "0.3",
                 "pinknoise", "vol", "0.6"},
                SampleKind::S32, 2, false},
        Fixture{"sox_f32_mono", "sox",
                {"-n", "-r", "22050", "-e", "floating-point", "-b", "32", "-c", "1", "%1", "synth", "0.3",
                 "sine", "1000", "vol", "0.3"},
                SampleKind::F32, 1, false},
        Fixture{"ffmpeg_s24_list_first", "ffmpeg",
                {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 "anoisesrc=d=0.3:a=0.4:seed=7", "-ac", "2", "-c:a", "pcm_s24le", "-metadata",
                 "title=data data", "%1"},
                SampleKind::S24, 2, true},
        Fixture{"ffmpeg_s32_ext_mono", "ffmpeg",
                {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 "anoisesrc=d=0.3:a=0.7:seed=3", "-ac", "1", "-c:a", "pcm_s32le", "%1"},
                SampleKind::S32, 1, false},
        Fixture{"ffmpeg_f32_stereo", "ffmpeg",
                {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 "sine=f=330:d=0.3", "-ac", "2", "-c:a", "pcm_f32le", "-metadata", "comment=metadata",
                 "%1"},
                SampleKind::F32, 2, false}),
    [](const ::testing::TestParamInfo<Fixture>& i) { return std::string(i.param.name); });
