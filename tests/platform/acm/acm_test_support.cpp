/*
 * Supplies the ACM tests with input files, reference decodes and a conversion loop to compare
 * against them. One sox sweep is encoded by ffmpeg into a folder that test processes share,
 * guarded by a lock file and a marker file. Tests read a file with the WAV reader, push its data
 * through convertBlocks and compare the result with what ffmpeg or sox decodes, exactly or as a
 * signal-to-noise figure. Helpers report failure through empty or false results or a result code,
 * so the calling test has to check them.
 */
#include "acm_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>

#include <cmath>
#include <cstring>
#include <vector>

namespace acmtest {

using plenvo::test::RunToolOutput;

namespace {

uint32_t le32(const char* p)
{
    // Going through uint8_t keeps bytes of 0x80 and above from being sign-extended. The caller
    // must guarantee four readable bytes.
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(u[0]) | (uint32_t(u[1]) << 8) | (uint32_t(u[2]) << 16) | (uint32_t(u[3]) << 24);
}

void put32(QByteArray& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

} // namespace

void PrintTo(const CodecFixture& f, std::ostream* os)
{
    *os << f.name;
}

const std::vector<CodecFixture>& codecFixtures()
{
    // The gsm_ms entry also forces 8000 Hz mono, the layout GSM 6.10 works in, so its file does
    // not share the source's rate and channels.
    static const std::vector<CodecFixture> list{
        {"adpcm_ms", {"-c:a", "adpcm_ms"}, WAVE_FORMAT_ADPCM},
        {"adpcm_ima_wav", {"-c:a", "adpcm_ima_wav"}, WAVE_FORMAT_IMA_ADPCM},
        {"alaw", {"-c:a", "pcm_alaw"}, WAVE_FORMAT_ALAW},
        {"mulaw", {"-c:a", "pcm_mulaw"}, WAVE_FORMAT_MULAW},
        {"gsm_ms", {"-ar", "8000", "-ac", "1", "-c:a", "libgsm_ms"}, WAVE_FORMAT_GSM610},
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, WAVE_FORMAT_MPEGLAYER3},
    };
    return list;
}

QString fixtureDir()
{
    // The lambda runs once per process, so an empty result from a failure is remembered too and
    // not retried.
    static const QString dir = []() -> QString {
        if (!HaveTool("sox") || !HaveTool("ffmpeg"))
            return {};
        // Every test case runs in its own process: make the files once per build.
        const QString path = QCoreApplication::applicationDirPath() + "/acm-fixtures";
        // The lock file lies beside the folder, not in it, so removeRecursively below cannot
        // delete it while it is held.
        QLockFile lock(path + ".lock");
        // Zero turns off expiry by age: a slow run of the encoders must not let a second process
        // take the lock and wipe the folder.
        lock.setStaleLockTime(0);
        if (!lock.lock())
            return {};
        QDir d(path);
        // Checked only under the lock, so a process that waited finds the finished folder. Without
        // the marker, whatever is there is a leftover of a broken run and is removed.
        if (d.exists("complete"))
            return path;
        d.removeRecursively();
        if (!QDir().mkpath(path))
            return {};
        const QString source = d.filePath("source.wav");
        if (!plenvo::test::MakeSoxSweepWav(source, 44100, 2, 2.3))
            return {};
        // The folder counts as made only when every file is there.
        for (const CodecFixture& f : codecFixtures()) {
            QStringList args{"-v", "error", "-nostdin", "-y", "-i", source};
            args << f.ffmpegArgs << "-f" << "wav" << d.filePath(QString(f.name) + ".wav");
            if (!RunToolOutput("ffmpeg", args))
                return {};
        }
        // Written last: any earlier return leaves no marker, and the next process starts over.
        QFile done(d.filePath("complete"));
        if (!done.open(QIODevice::WriteOnly))
            return {};
        return path;
    }();
    return dir;
}

WAVEFORMATEX Wav::format() const
{
    // A "fmt " body that cannot be parsed gives a default WAVEFORMATEX, not an error.
    auto f = WAVEFORMATEX::fromBytes(reinterpret_cast<const uint8_t*>(fmt.constData()), size_t(fmt.size()));
    return f ? *f : WAVEFORMATEX{};
}

std::optional<Wav> readWav(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray all = f.readAll();
    if (all.size() < 12 || !all.startsWith("RIFF") || all.mid(8, 4) != "WAVE")
        return std::nullopt;
    Wav w;
    bool haveFmt = false, haveData = false;
    qsizetype pos = 12;
    while (pos + 8 <= all.size()) {
        const QByteArray id = all.mid(pos, 4);
        const qsizetype size = le32(all.constData() + pos + 4);
        const qsizetype body = pos + 8;
        // A chunk that claims more bytes than the file has left is cut to what is there.
        const qsizetype avail = std::min<qsizetype>(size, all.size() - body);
        if (id == "fmt ") {
            w.fmt = all.mid(body, avail);
            haveFmt = true;
        } else if (id == "data") {
            w.data = all.mid(body, avail);
            haveData = true;
        }
        // Chunks are padded to an even length: size 5 moves pos on by 8 + 5 + 1 = 14. The declared
        // size is used, so an oversized chunk ends the loop.
        pos = body + size + (size & 1);
    }
    if (!haveFmt || !haveData)
        return std::nullopt;
    return w;
}

bool writeWav(const QString& path, const QByteArray& fmt, const QByteArray& data)
{
    QByteArray out("RIFF");
    // Counts everything after the first 8 bytes: with a 16-byte fmt and 3 data bytes, 4 + 8 + 16 +
    // 8 + 3 + 1 = 40. The data chunk's own size stays 3, without the pad byte.
    put32(out, uint32_t(4 + 8 + fmt.size() + 8 + data.size() + (data.size() & 1)));
    out.append("WAVEfmt ");
    put32(out, uint32_t(fmt.size()));
    out.append(fmt);
    out.append("data");
    put32(out, uint32_t(data.size()));
    out.append(data);
    if (data.size() & 1)
        out.append('\0');
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(out) == out.size();
}

bool writeWav(const QString& path, const WAVEFORMATEX& format, const QByteArray& data)
{
    const auto bytes = format.toBytes();
    return writeWav(path, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), data);
}

Converted convertBlocks(const WAVEFORMATEX& src, const WAVEFORMATEX& dst, const QByteArray& data,
                        uint32_t block, uint32_t capacity)
{
    Converted c;
    HACMSTREAM has = nullptr;
    if ((c.result = acmStreamOpen(&has, src, dst, ACM_STREAMOPENF_NONREALTIME)) != MMSYSERR_NOERROR)
        return c;
    AcmStreamHandle owner(has);
    uint32_t dstSize = capacity;
    if (!dstSize && (c.result = acmStreamSize(has, block, dstSize, ACM_STREAMSIZEF_SOURCE)) != MMSYSERR_NOERROR)
        return c;
    // One buffer serves both sides: source bytes in the first `block` bytes, output after them.
    std::vector<uint8_t> buffer(size_t(block) + dstSize);
    ACMSTREAMHEADER h;
    h.pbSrc = buffer.data();
    h.cbSrcLength = block;
    h.pbDst = buffer.data() + block;
    h.cbDstLength = dstSize;
    if ((c.result = acmStreamPrepareHeader(has, &h, 0)) != MMSYSERR_NOERROR)
        return c;
    const qsizetype end = data.size();
    qsizetype s = 0;
    bool first = true;
    do {
        const qsizetype n = std::min<qsizetype>(block, end - s);
        memcpy(buffer.data(), data.constData() + s, size_t(n));
        h.cbSrcLength = uint32_t(n);
        // With 500000 bytes and full consumption the blocks are 204800, 204800 and 90400. Input
        // that fits one block gets END alone, without START, and empty input still gets one END
        // call.
        const bool last = s + n >= end;
        const uint32_t flags = last ? ACM_STREAMCONVERTF_END
                                    : (first ? ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_BLOCKALIGN
                                             : ACM_STREAMCONVERTF_BLOCKALIGN);
        first = false;
        if ((c.result = acmStreamConvert(has, &h, flags)) != MMSYSERR_NOERROR)
            break;
        c.out.append(reinterpret_cast<const char*>(h.pbDst), h.cbDstLengthUsed);
        // Advancing by the bytes used makes the next round offer the rest again. If nothing was
        // used the loop stops, with result still MMSYSERR_NOERROR, so callers must check the
        // output size as well.
        s += h.cbSrcLengthUsed;
        if (h.cbSrcLengthUsed == 0)
            break;
    } while (s < end);
    // Restores the length the header was prepared with, since the loop overwrote it. A failed
    // convert also comes through here and keeps its result.
    h.cbSrcLength = block;
    acmStreamUnprepareHeader(has, &h, 0);
    return c;
}

std::optional<QByteArray> ffmpegDecode(const QString& path)
{
    return RunToolOutput("ffmpeg",
                         {"-v", "error", "-nostdin", "-i", path, "-f", "s16le", "-c:a", "pcm_s16le", "-"});
}

std::optional<QByteArray> soxDecode(const QString& path)
{
    return RunToolOutput("sox", {"-V1", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
}

double snrDb(const QByteArray& a, const QByteArray& b)
{
    const qsizetype n = std::min(a.size(), b.size()) / 2;
    const auto* x = reinterpret_cast<const int16_t*>(a.constData());
    const auto* y = reinterpret_cast<const int16_t*>(b.constData());
    double signal = 0, noise = 0;
    for (qsizetype i = 0; i < n; ++i) {
        signal += double(x[i]) * x[i];
        // The difference can reach 65535, whose square overflows a 32-bit int, hence the double.
        noise += double(x[i] - y[i]) * (x[i] - y[i]);
    }
    // Identical samples would divide by zero, so they score a fixed 200 dB. Having no common
    // samples gives 200 as well, so compare sizes separately.
    if (noise == 0)
        return 200;
    return 10 * std::log10(signal / noise);
}

} // namespace acmtest
