#pragma once
// Outside programs the tests make and check their fixtures with (sox, ffmpeg,
// flac, lame, ...): finding them, running them, failing a test without them.
#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>
#include <string>

namespace plenvo::test {

// True when the program is on PATH.
bool HaveTool(const QString& name);
// The first of the programs that is not on PATH; empty when all are.
QString FirstMissingTool(std::initializer_list<QString> names);

struct ToolResult {
    int exitCode = -1; // -1: it did not start, crashed or did not end in time
    QByteArray out;
    QByteArray err;
    bool ok() const { return exitCode == 0; }
};

// Runs a program with no input and waits (at most two minutes) for its end.
ToolResult RunTool(const QString& program, const QStringList& args);
// Its standard output when it exited with 0; nothing otherwise.
std::optional<QByteArray> RunToolOutput(const QString& program, const QStringList& args);

// A 16-bit WAV made by sox, the same on every run: two sine sweeps (220-3000 Hz
// and 330-6000 Hz), `seconds` long. False when sox failed.
bool MakeSoxSweepWav(const QString& path, int rate, int channels, double seconds);

// One row of `sox file -n stats` ("Pk lev dB", "RMS lev dB"), per channel (mono:
// one value); empty when sox failed or has no such row.
std::vector<double> SoxStats(const QString& file, const QByteArray& row);

// ffmpeg's `replaygain` filter per channel, each channel alone (panned to both
// sides): level = 89 − track gain, on the 16-bit scale (full scale ±1.0), per
// channel (mono: one value); empty when ffmpeg failed or cannot measure the rate.
std::vector<double> FfmpegReplayGainLevels(const QString& file);

// The overall peak of the file as ffmpeg decodes it to float (astats), in dBFS:
// above 0 where the sound clips (a 16-bit decode, or sox, would hide it).
std::optional<double> FfmpegFloatPeakDb(const QString& file);

// Runs `action` (queued, so that it wakes the loop) when this thread's event loop
// is about to block waiting for events for the n-th time from now. A wait that
// really blocks gets its action; one that spins never does, and then `guardMs`
// later the action runs anyway and *blocked is false. The test decides on what
// happened, not on how long it took.
void RunWhenEventLoopBlocks(std::function<void()> action, int nth = 1, bool* blocked = nullptr,
                            int guardMs = 30000);

// A parameterised case's name as gtest accepts it: letters, digits and '_'
// ("Test Level" -> "Test_Level", "-3" -> "minus3").
std::string CaseName(const std::string& text);

// German number formats (decimal comma) in the C library and in Qt for one
// scope, to show that a file's numbers never follow the user's locale.
// scripts/install-deps generates de_DE.UTF-8; ok() is false without it.
class ScopedGermanLocale {
public:
    ScopedGermanLocale();
    ~ScopedGermanLocale();
    ScopedGermanLocale(const ScopedGermanLocale&) = delete;
    ScopedGermanLocale& operator=(const ScopedGermanLocale&) = delete;
    bool ok() const { return m_ok; }

private:
    std::string m_savedC;
    QLocale m_savedQt;
    bool m_ok = false;
};

// A whole file's bytes (empty when it cannot be read), and a file replaced by
// bytes (false when that failed).
QByteArray ReadAll(const QString& path);
// size bytes of noise, the same for the same seed.
QByteArray RandomBytes(int size, quint32 seed);
bool WriteAll(const QString& path, const QByteArray& bytes);

// A file's SHA-256 in hex as sha256sum prints it; the test fails where
// sha256sum cannot read the file.
QByteArray Sha256Sum(const QString& path);

// Where the frames of FLAC bytes ("fLaC" at 0) begin: right behind the block
// with the last-block flag (seek points count from there); and whether a
// frame's sync code stands at an offset of the bytes.
qsizetype FlacFramesOffset(const QByteArray& bytes);
bool IsFlacFrameAt(const QByteArray& bytes, qsizetype at);

// ffprobe's list of a file's streams, "codec_name,codec_type" joined by "|"
// ("aac,audio|mpeg4,video").
QString FfprobeStreams(const QString& path);

// The sample frames (per channel) ffmpeg decodes from a file's first audio
// stream; -1 when it cannot decode it.
qint64 FfmpegDecodedFrames(const QString& path);

// Files holding more than the one track or logical stream the program writes
// back, made in folder from two short tones by ffmpeg (and oggenc for a chained
// file, its links with serials 1 and 2): two sound tracks, sound and video either
// way round, ALAC beside AAC, an audio book's chapter track beside video, two multiplexed Ogg
// streams, a chained Ogg file.
struct ExtraStreamFile {
    QString name;
    QString path;
    QString streams;   // what ffprobe lists in it
    int batchType = 0; // the batch list it goes into (kBatchAac or kBatchOgg)
};
std::vector<ExtraStreamFile> MakeExtraStreamFiles(const QString& folder);

} // namespace plenvo::test

// Fails the test when one of the programs is not installed: scripts/install-deps
// installs every one, so a missing tool is a broken set-up, not a reason to pass.
#define PLENVO_REQUIRE_TOOLS(...)                                                       \
    do {                                                                                \
        const QString missing_ = ::plenvo::test::FirstMissingTool({__VA_ARGS__});       \
        if (!missing_.isEmpty())                                                        \
            GTEST_FAIL() << missing_.toStdString()                                      \
                         << " is not installed (scripts/install-deps installs it)";     \
    } while (0)

// The German locale of ScopedGermanLocale, or a failure naming what is missing.
#define PLENVO_GERMAN_LOCALE(name)                                                      \
    const ::plenvo::test::ScopedGermanLocale name;                                      \
    ASSERT_TRUE(name.ok()) << "locale de_DE.UTF-8 is missing (scripts/install-deps makes it)"

