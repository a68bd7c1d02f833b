// WAV analysis -> peak scan -> level-and-gain pass -> 16-bit copy, on any bytes.
// Rules: a scan or pass that reports success saw the file's samples (a file
// with a non-zero sample is never measured or left silent); a pass that reports
// success turns no finite sample into one that is not (NaN and infinities are
// broken samples it passes over); a pass that fails leaves the file as it
// was; a 16-bit copy that reports success holds every sample of the data.
#include "fuzz_support.h"

#include "engine/level_gain_pass.h"
#include "engine/peak_scan.h"
#include "engine/wav16_copy.h"
#include "engine/wav_file.h"
#include "platform/system/file_io.h"

#include <QFile>

#include <cmath>
#include <cstring>
#include <vector>

using namespace plenvo;
using namespace plenvo::engine;

namespace {

constexpr const char* kTarget = "wav_engine";

// Whether the data holds a sample other than silence; for float data, where
// the samples that are not finite are.
struct DataFacts {
    bool nonSilent = false;
    bool allFinite = true;
    std::vector<qint64> notFinite;
};

DataFacts Inspect(const QByteArray& file, qint64 offset, qint64 size, SampleKind kind, int channels)
{
    DataFacts f;
    const int bytes = BytesPerSample(kind);
    const qint64 frame = qint64(bytes) * channels;
    if (offset < 0 || size <= 0 || frame <= 0 || offset >= file.size())
        return f;
    size = std::min<qint64>(size, file.size() - offset) / frame * frame;
    const auto* p = reinterpret_cast<const uint8_t*>(file.constData()) + offset;
    for (qint64 i = 0; i < size; i += bytes) {
        const uint8_t* s = p + i;
        switch (kind) {
        case SampleKind::U8: f.nonSilent |= s[0] != 128; break;
        case SampleKind::F32: {
            float v;
            std::memcpy(&v, s, 4);
            if (!std::isfinite(v)) {
                f.allFinite = false;
                f.notFinite.push_back(i);
            }
            f.nonSilent |= v != 0.0f;
            break;
        }
        default:
            for (int b = 0; b < bytes; ++b)
                f.nonSilent |= s[b] != 0;
            break;
        }
    }
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Input in = fuzz::TakeInput(QStringLiteral("input.wav"), data, size);
    const QString& path = in.path;
    const QByteArray& before = in.bytes;
    const uint8_t knob = in.knob;

    ScopedFile fd(OpenReadWrite(path));
    if (!fd.isValid())
        return 0;
    const WavOpenInfo info = AnalyzeWavFile(fd.get());

    // The chunks carried over a rewrite walk as a chunk list of their own,
    // never holding the format or the data.
    const QByteArray kept = WavChunksBeforeData(fd.get(), qint64(before.size()), quint64(knob) * 1000);
    for (qsizetype at = 0; at < kept.size();) {
        FUZZ_ORACLE(kTarget, at + 8 <= kept.size(), QStringLiteral("a kept chunk is cut inside its header"));
        const QByteArray id = kept.mid(at, 4);
        FUZZ_ORACLE(kTarget, id != "fmt " && id != "data", QStringLiteral("the kept chunks hold the format or the data"));
        quint32 body;
        std::memcpy(&body, kept.constData() + at + 4, 4);
        at += 8 + qsizetype(body) + (body & 1);
        FUZZ_ORACLE(kTarget, at <= kept.size(), QStringLiteral("a kept chunk's body runs past the end"));
    }
    // A file judged whole has its data inside it, and its sound is whole frames.
    if (info.status == WavOpenStatus::Ok && JudgeWavContent(info) == WavContent::Whole) {
        FUZZ_ORACLE(kTarget, info.dataOffset + info.dataSize <= before.size(),
                    QStringLiteral("data said whole runs past the end of the file"));
        const qint64 frame = qint64(info.channels) * ((info.bitsPerSample + 7) / 8);
        if (frame > 0)
            FUZZ_ORACLE(kTarget, WavSoundBytes(info) % frame == 0,
                        QStringLiteral("the sound of data said whole is not a whole number of frames"));
    }
    if (info.status != WavOpenStatus::Ok || !info.dataFound)
        return 0;
    PcmFormat format{info.channels, info.bitsPerSample, info.formatTag};
    const SampleKind kind = SampleKindFor(format);
    if (kind == SampleKind::None)
        return 0;
    const DataFacts facts = Inspect(before, info.dataOffset, info.dataSize, kind, info.channels);
    fuzz::QuietEngineHost host;

    PeakScanInput scan;
    scan.file = fd.get();
    scan.dataOffset = info.dataOffset;
    scan.dataSize = info.dataSize;
    scan.format = format;
    scan.showDb = knob & 1;
    const PeakScanResult peaks = ScanPcmPeaks(scan, &host);
    if (peaks.code == 0 && facts.nonSilent && facts.allFinite) {
        bool sawSound = false;
        for (int c = 0; c < info.channels && c < 2; ++c) {
            if (kind == SampleKind::U8)
                sawSound |= peaks.byteMin[c] != 128 || peaks.byteMax[c] != 128;
            else if (kind == SampleKind::F32)
                sawSound |= peaks.floatMin[c] != 0 || peaks.floatMax[c] != 0;
            else
                sawSound |= peaks.peakMin[c] != 0 || peaks.peakMax[c] != 0;
        }
        FUZZ_ORACLE(kTarget, sawSound, QStringLiteral("the peak scan measured a non-silent file as silence"));
    }
    FUZZ_ORACLE(kTarget, fuzz::ReadWhole(path) == before, QStringLiteral("the peak scan changed the file"));

    NormalizeInput pass;
    pass.file = fd.get();
    pass.dataOffset = info.dataOffset;
    pass.dataSize = info.dataSize;
    pass.format = format;
    // Peak targets as a batch step gives them: full scale, or 10 to 100 % of it
    // (a target far below a 1-LSB signal could round it away).
    const double fullScale = std::ldexp(1.0, WidthBits(kind) - 1) - 1;
    pass.levels.batchNormalizing = true;
    pass.levels.showDb = true;
    pass.levels.normalizeToMax = knob & 1;
    pass.levels.targetAmpL = fullScale * (0.1 + 0.9 * ((knob >> 1) & 7) / 7);
    pass.levels.targetAmpR = fullScale * (0.1 + 0.9 * ((knob >> 4) & 7) / 7);
    const NormalizeResult r = NormalizePcmData(pass, &host);
    const QByteArray after = fuzz::ReadWhole(path);
    if (r.code == 1) {
        const DataFacts now = Inspect(after, info.dataOffset, info.dataSize, kind, info.channels);
        FUZZ_ORACLE(kTarget, now.notFinite == facts.notFinite,
                    QStringLiteral("the pass made a finite sample not finite, or mended a broken one"));
        if (facts.nonSilent && facts.allFinite)
            FUZZ_ORACLE(kTarget, now.nonSilent, QStringLiteral("the pass silenced a non-silent file"));
        FUZZ_ORACLE(kTarget, after.size() == before.size(), QStringLiteral("the pass changed the file's length"));
    } else if (r.code == 0) {
        FUZZ_ORACLE(kTarget, after == before, QStringLiteral("a failed pass changed the file"));
    }

    if (kind == SampleKind::S24 || kind == SampleKind::S32 || kind == SampleKind::F32) {
        Wav16CopyInput copy;
        copy.source = fd.get();
        copy.format = format;
        copy.sampleRate = info.sampleRate;
        copy.wantedPath = fuzz::ScratchDir() + "/32_24.wav";
        const Wav16CopyResult c = ConvertWavTo16Bit(copy, &host);
        if (c.code == 0) {
            const qint64 frame = qint64(BytesPerSample(kind)) * info.channels;
            const qint64 samples = c.sourceDataSize / frame * info.channels;
            FUZZ_ORACLE(kTarget, c.samplesWritten == quint64(samples),
                        QStringLiteral("the copy wrote %1 samples of %2").arg(c.samplesWritten).arg(samples));
            const QByteArray out = fuzz::ReadWhole(c.outputPath);
            FUZZ_ORACLE(kTarget, out.size() == kCanonicalHeaderSize + 2 * samples,
                        QStringLiteral("the copy holds %1 bytes").arg(out.size()));
        }
    }
    return 0;
}
