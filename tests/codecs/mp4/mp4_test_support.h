#pragma once
// Fixtures of the AAC/MP4/ALAC tests, made by the outside tools (sox, ffmpeg),
// a scripted job host and small readers of what the codecs write.
#include "base/job_host.h"
#include "codecs/common/flacogg_test_support.h"
#include "platform/mp4/mp4_box.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace mp4test {

using flacoggtest::ParseWavFile;
using flacoggtest::ReadAll;
using flacoggtest::WavData;
using flacoggtest::WriteAll;

inline bool Exec(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    return flacoggtest::RunTool(program, args, out);
}

inline bool Ffmpeg(const QStringList& args)
{
    return Exec("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
}

// sox noise-and-tones WAV of the given layout (bits 16/24/32).
inline bool MakeWav(const QString& path, int bits, int channels, double seconds = 2.0,
                    int rate = 44100)
{
    return flacoggtest::MakeWav(path, bits, channels, seconds, rate);
}

// A 1 kHz sine at -6 dBFS, 16-bit.
inline bool MakeSine(const QString& path, int channels, double seconds, int rate = 44100)
{
    return Exec("sox", {"-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b",
                       "16", path, "synth", QString::number(seconds), "sine", "1000", "gain",
                       "-6"});
}

// The PCM samples ffmpeg decodes from a file, as signed little-endian bytes of
// the given sample format (s16le, s24le, s32le).
inline QByteArray FfmpegPcm(const QString& path, const QString& format, const QString& scratch)
{
    if (!Ffmpeg({"-i", path, "-f", format, scratch}))
        return {};
    return ReadAll(scratch);
}

// One ffprobe stream field of the first audio stream.
inline QString Probe(const QString& path, const QString& field)
{
    QByteArray out;
    if (!Exec("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                         "stream=" + field, "-of", "default=nw=1:nk=1", path},
             &out))
        return {};
    return QString::fromUtf8(out).trimmed();
}

// A job host whose check points report a stop from the chosen call on, and that
// counts what it is told.
class ScriptedHost : public plenvo::JobHost {
public:
    int pumps = 0;
    int stopAt = -1; // 1-based pump that reports a stop; -1 never
    int pauses = 0;
    int converterSteps = 0;
    int batchSteps = 0;
    int stopNotices = 0;
    int stepsAfterNotice = 0;
    int convertPercent = 0;
    int pendingSteps = 10;
    bool Pump() override
    {
        ++pumps;
        return stopAt < 0 || pumps < stopAt;
    }
    void PausePoint() override { ++pauses; }
    int ConvertPercent() override { return convertPercent; }
    // As the dialog: a step only while the bar is below 99 percent.
    void ConverterStep() override
    {
        if (convertPercent < 99) {
            ++convertPercent;
            ++converterSteps;
        }
    }
    int PendingSteps() override { return pendingSteps; }
    void BatchStep() override { ++batchSteps; }
    void BatchStepAfterNotice() override { ++stepsAfterNotice; }
    void BatchStopNotice() override { ++stopNotices; }
};

// The top-level and nested box boundaries of a file (offsets where a box starts
// or ends), for truncation tests.
inline std::vector<qint64> BoxBoundaries(const QByteArray& file)
{
    std::vector<qint64> cuts;
    const auto* d = reinterpret_cast<const uchar*>(file.constData());
    std::function<void(qint64, qint64, int)> walk = [&](qint64 begin, qint64 end, int depth) {
        plenvo::mp4::BoxWalker w(d, 0, begin, end);
        plenvo::mp4::Box b;
        while (w.next(&b)) {
            cuts.push_back(b.offset);
            cuts.push_back(b.end());
            using plenvo::mp4::FourCC;
            const uint32_t t = b.type;
            if (depth < 6
                && (t == FourCC("moov") || t == FourCC("trak") || t == FourCC("mdia")
                    || t == FourCC("minf") || t == FourCC("stbl") || t == FourCC("udta")))
                walk(b.body(), b.end(), depth + 1);
        }
    };
    walk(0, file.size(), 0);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

inline quint32 Be32At(const QByteArray& b, qint64 at)
{
    return plenvo::mp4::Be32(reinterpret_cast<const uchar*>(b.constData()) + at);
}

// Offset of the first box of the type found on the path of containers.
inline qint64 FindBox(const QByteArray& file, const QList<QByteArray>& path)
{
    const auto* d = reinterpret_cast<const uchar*>(file.constData());
    qint64 begin = 0, end = file.size();
    qint64 found = -1;
    for (const QByteArray& type : path) {
        plenvo::mp4::BoxWalker w(d, 0, begin, end);
        plenvo::mp4::Box b;
        found = -1;
        while (w.next(&b)) {
            if (plenvo::mp4::FourCCText(b.type).toLatin1() == type) {
                found = b.offset;
                begin = b.body();
                end = b.end();
                break;
            }
        }
        if (found < 0)
            return -1;
    }
    return found;
}

// An ffmpeg M4A with the bytes of its AudioSpecificConfig (the esds's tag 5,
// its length in four bytes) replaced from the first on.
inline QByteArray WithAudioSpecificConfig(QByteArray m4a, const QByteArray& config)
{
    const qsizetype at = m4a.indexOf(QByteArray::fromHex("0580808005"));
    EXPECT_GT(at, 0);
    if (at > 0)
        m4a.replace(at + 5, config.size(), config);
    return m4a;
}

// An ALAC M4A with the bytes of its configuration (inside the sample entry's
// inner "alac" box) replaced from byte `from` on; the entry keeps its counts.
inline QByteArray WithAlacConfig(QByteArray m4a, const QByteArray& config, int from = 0)
{
    const qsizetype at = m4a.indexOf("alac", m4a.indexOf("alac", m4a.indexOf("stsd")) + 4);
    EXPECT_GT(at, 0);
    if (at > 0)
        m4a.replace(at + 8 + from, config.size(), config);
    return m4a;
}

} // namespace mp4test
