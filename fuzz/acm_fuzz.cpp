// The ACM decode of a compressed WAV and the conversion of one WAV into another,
// on any bytes. Rules: a decode that reports success wrote whole PCM frames, as
// many as the data's units give (exactly for PCM-like data and IMA ADPCM, where
// a fact count that ends inside the last block ends the sound there), under a
// header that says so; a conversion that reports success from data holding a
// whole unit wrote something; a failure leaves no output and the source as it was.
#include "fuzz_support.h"

#include "codecs/common/acm_convert.h"
#include "engine/wav_file.h"
#include "platform/acm/acm.h"
#include "platform/acm/ima_adpcm.h"

#include <QFile>

using namespace plenvo;
using namespace plenvo::codecs;
using namespace plenvo::acm;

namespace {

constexpr const char* kTarget = "acm";

// Source frames the data gives: exact (true) or at most (false); nothing when
// the layout is not one the rule covers.
struct FrameCount {
    quint64 frames = 0;
    bool exact = false;
};

std::optional<FrameCount> SourceFrames(const WAVEFORMATEX& f, qint64 dataSize,
                                       std::optional<quint32> fact = std::nullopt)
{
    const quint64 size = quint64(std::max<qint64>(dataSize, 0));
    const int ch = f.nChannels;
    if (ch < 1 || ch > 8)
        return std::nullopt;
    switch (f.wFormatTag) {
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_IEEE_FLOAT:
        if (f.wBitsPerSample == 0 || f.wBitsPerSample % 8)
            return std::nullopt;
        return FrameCount{size / quint64(ch * (f.wBitsPerSample / 8)), true};
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        return FrameCount{size / quint64(ch), true};
    case WAVE_FORMAT_IMA_ADPCM: {
        if (f.wBitsPerSample != 4 || ch > 2 || f.nBlockAlign <= 4 * ch)
            return std::nullopt;
        // A block holds whole 4-byte groups per channel: an alignment that tears
        // the last group gives fewer samples than the header formula says.
        const int spb = ima::BlockSamples(f.nBlockAlign, ch, (f.nBlockAlign - 4 * ch) * 8 / (4 * ch) + 1);
        quint64 frames = size / f.nBlockAlign * spb + quint64(ima::BlockSamples(int(size % f.nBlockAlign), ch, spb));
        // The last block is the last whole one with a shorter piece after it.
        const quint64 whole = size / f.nBlockAlign;
        const quint64 blocks = whole + (size % f.nBlockAlign ? 1 : 0);
        const quint64 perBlock = quint64((f.nBlockAlign - 4 * ch) * 8 / (4 * ch) + 1);
        if (fact && *fact > (whole ? whole - 1 : 0) * perBlock && *fact <= blocks * perBlock)
            frames = std::min<quint64>(frames, *fact);
        return FrameCount{frames, true};
    }
    default:
        return std::nullopt;
    }
}

// The lowest sample rate of any "fmt " chunk in the bytes.
quint32 LowestFmtRate(const QByteArray& bytes)
{
    quint32 lowest = 0;
    for (qsizetype at = bytes.indexOf("fmt "); at >= 0 && at + 16 <= bytes.size();
         at = bytes.indexOf("fmt ", at + 1)) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + at + 12;
        const quint32 rate = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
        if (rate > 0 && (lowest == 0 || rate < lowest))
            lowest = rate;
    }
    return lowest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Input in = fuzz::TakeInput(QStringLiteral("input.wav"), data, size);
    const QString& path = in.path;
    const QByteArray& before = in.bytes;
    const uint8_t knob = in.knob;

    engine::WavOpenInfo info;
    std::optional<quint32> fact;
    {
        ScopedFile fd(OpenRead(path));
        if (fd.isValid()) {
            info = engine::AnalyzeWavFile(fd.get());
            fact = engine::LocateWavChunks(fd.get(), qint64(size)).factFrames;
        }
    }
    const std::optional<WAVEFORMATEX> source = WAVEFORMATEX::fromBytes(
        reinterpret_cast<const uint8_t*>(info.fmtBody.constData()), size_t(info.fmtBody.size()));

    if (source && info.dataFound) {
        AcmDecodeToTempRequest req;
        req.sourcePath = path;
        req.sourceFormat = info.fmtBody;
        req.dataOffset = info.dataOffset;
        req.dataSize = info.dataSize;
        req.batchProgress = false;
        const AcmDecodeToTempResult r = AcmDecodeWavToTemp(req, nullptr);
        if (r.result == kAcmTempDone) {
            const QByteArray out = fuzz::ReadWhole(r.tempPath);
            FUZZ_ORACLE(kTarget, quint64(out.size()) == 44 + r.bytesWritten,
                        QStringLiteral("the WAV holds %1 bytes for %2").arg(out.size()).arg(r.bytesWritten));
            const quint64 align = r.pcmFormat.nBlockAlign;
            FUZZ_ORACLE(kTarget, align > 0 && r.bytesWritten % align == 0, QStringLiteral("a torn frame"));
            if (const auto frames = SourceFrames(*source, info.dataSize, fact)) {
                const quint64 got = r.bytesWritten / align;
                FUZZ_ORACLE(kTarget, frames->exact ? got == frames->frames : got <= frames->frames,
                            QStringLiteral("%1 frames decoded of %2").arg(got).arg(frames->frames));
            }
        } else {
            FUZZ_ORACLE(kTarget, r.tempPath.isEmpty() || !QFile::exists(r.tempPath),
                        QStringLiteral("a failed decode left its output"));
        }
        FUZZ_ORACLE(kTarget, fuzz::ReadWhole(path) == before, QStringLiteral("the decode changed its source"));
    }

    // A conversion to the WAVE settings the knob picks: a rate far from the
    // source's is what blows buffers up.
    static const int kRates[] = {0, 8000, 22050, 44100, 96000};
    AcmConvertFileRequest conv;
    conv.sourcePath = path;
    conv.destinationPath = fuzz::ScratchDir() + "/converted.wav";
    conv.waveChannels = knob & 1 ? 2 : 1;
    conv.waveBits = knob & 2 ? 16 : 8;
    conv.waveSampleRate = kRates[(knob >> 2) % 5];
    // The work grows with the output: a few hundred bytes at 9 Hz made into 96 kHz
    // are hours of sound, which is a long run, not a fault. Such steep changes
    // are tried on small data only (up to about 2^24 output frames; a byte of
    // any codec here gives at most 64 frames).
    // The converter finds its own "fmt " chunk, so every rate the bytes hold counts.
    if (conv.waveSampleRate > 0) {
        const quint32 rate = LowestFmtRate(before);
        if (rate > 0 && double(size) * 64.0 * conv.waveSampleRate / rate > double(1 << 24))
            return 0;
    }
    const AcmConvertFileResult c = AcmConvertWavFile(conv, nullptr);
    if (c.result == kAcmConvertDone) {
        const QByteArray out = fuzz::ReadWhole(conv.destinationPath);
        FUZZ_ORACLE(kTarget, quint64(out.size()) >= 44 + c.bytesWritten, QStringLiteral("the output is short"));
        if (source) {
            // The converter takes the data chunk's size field as it stands (bounded).
            const qint64 declared = std::min<qint64>(info.declaredDataSize, qint64(size) - info.dataOffset);
            const auto frames = SourceFrames(*source, declared);
            if (frames && frames->exact && frames->frames > 0)
                FUZZ_ORACLE(kTarget, c.bytesWritten > 0, QStringLiteral("%1 source frames converted to nothing").arg(frames->frames));
        }
    } else {
        FUZZ_ORACLE(kTarget, c.formatUnchanged || !QFile::exists(conv.destinationPath),
                    QStringLiteral("a failed conversion left its output"));
    }
    FUZZ_ORACLE(kTarget, fuzz::ReadWhole(path) == before, QStringLiteral("the conversion changed its source"));
    return 0;
}
