#include "codecs/encoders/lossy_full_scale.h"

#include "engine/pcm_format.h"
#include "engine/wav_file.h"
#include "platform/player/audio_source.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <vector>

namespace plenvo::codecs {

namespace {

// How far an encode's overshoot goes depends on the exact level it is given, by
// up to a dB from one tenth of a dB to the next: each lowered encode aims at
// kAim and is taken when it lands between kLowest and full scale.
constexpr int kLoweredEncodes = 8;
const double kAim = std::pow(10.0, -0.2 / 20.0);
const double kLowest = std::pow(10.0, -0.48 / 20.0);

std::unique_ptr<player::AudioSource> OpenDecoded(const QString& path, LossyKind kind, bool mp4)
{
    if (kind == LossyKind::Ogg)
        return player::OpenVorbisSource(path);
    return player::OpenCodedSource(path, mp4 ? "mov" : "aac");
}

template <class Read, class Write>
void LowerSamples(uchar* p, qint64 count, int bytes, double gain, double lo, double hi, Read read, Write write)
{
    for (qint64 i = 0; i < count; ++i, p += bytes) {
        const double v = std::clamp(double(read(p)) * gain, lo, hi);
        write(p, int32_t(engine::RoundHalfAwayToInt(v)));
    }
}

// Every sample of `block` (whole samples of `format`) times gain, rounded and held
// within the width.
void LowerBlock(QByteArray& block, const engine::PcmFormat& format, double gain)
{
    using namespace engine::samples;
    auto* p = reinterpret_cast<uchar*>(block.data());
    switch (engine::SampleKindFor(format)) {
    case engine::SampleKind::U8:
        for (qsizetype i = 0; i < block.size(); ++i) {
            const double v = std::clamp((double(p[i]) - 128.0) * gain, -128.0, 127.0);
            p[i] = uchar(128 + engine::RoundHalfAwayToInt(v));
        }
        break;
    case engine::SampleKind::S16:
        LowerSamples(p, block.size() / 2, 2, gain, -32768.0, 32767.0, ReadS16, WriteS16);
        break;
    case engine::SampleKind::S24:
        LowerSamples(p, block.size() / 3, 3, gain, -8388608.0, 8388607.0, ReadS24, WriteS24);
        break;
    case engine::SampleKind::S32:
        LowerSamples(p, block.size() / 4, 4, gain, -2147483648.0, 2147483647.0, ReadS32, WriteS32);
        break;
    case engine::SampleKind::F32:
        for (qsizetype i = 0; i + 4 <= block.size(); i += 4)
            WriteF32(p + i, float(double(ReadF32(p + i)) * gain));
        break;
    default: break;
    }
}

// A copy of wav beside it whose sound is lowered by gain; every other byte as it
// was. Empty when it cannot be made (nothing is left behind).
QString LoweredCopy(const QString& wav, double gain)
{
    FileHandle in = OpenRead(wav);
    if (in == kInvalidFile)
        return {};
    const engine::WavOpenInfo info = engine::AnalyzeWavFile(in, wav);
    const engine::PcmFormat format{info.channels, info.bitsPerSample, info.formatTag};
    const int sampleBytes = (info.bitsPerSample + 7) / 8;
    if (info.status != engine::WavOpenStatus::Ok || !info.dataFound
        || engine::SampleKindFor(format) == engine::SampleKind::None || sampleBytes <= 0) {
        CloseFile(in);
        return {};
    }
    FileHandle out = kInvalidFile;
    const QString copy = CreateUniqueSibling(wav + QStringLiteral(".lowered"), &out);
    if (copy.isEmpty()) {
        CloseFile(in);
        return {};
    }
    const qint64 dataEnd = info.dataOffset + engine::WavSoundBytes(info);
    const qint64 size = GetFileSize64(in);
    // Whole samples per block, so that none is split between two.
    const qint64 blockBytes = qint64(sampleBytes) * 262144;
    bool ok = size >= dataEnd;
    QByteArray block;
    for (qint64 at = 0; ok && at < size;) {
        const qint64 end = at < info.dataOffset ? info.dataOffset : at < dataEnd ? std::min(dataEnd, at + blockBytes)
                                                                                  : size;
        block.resize(end - at);
        ok = ReadExact(in, block.data(), block.size(), at);
        if (ok && at >= info.dataOffset && at < dataEnd)
            LowerBlock(block, format, gain);
        ok = ok && WriteAll(out, block.constData(), block.size(), at);
        at = end;
    }
    CloseFile(in);
    CloseFile(out);
    if (!ok) {
        RemoveFile(copy);
        return {};
    }
    return copy;
}

} // namespace

std::optional<double> DecodedPeak(const QString& path, LossyKind kind, bool mp4)
{
    const std::unique_ptr<player::AudioSource> source = OpenDecoded(path, kind, mp4);
    if (!source)
        return std::nullopt;
    const int channels = source->channels();
    constexpr long kFrames = 4096;
    std::vector<float> frames(size_t(kFrames) * size_t(channels));
    double peak = 0;
    for (long n; (n = source->read(frames.data(), kFrames)) > 0;) {
        for (long i = 0; i < n * channels; ++i)
            peak = std::max(peak, double(std::fabs(frames[size_t(i)])));
    }
    return peak;
}

bool EncodeWithinFullScale(const QString& wav, const QString& output, LossyKind kind, bool mp4,
                           const std::function<bool(const QString& wavPath)>& encode)
{
    if (!encode(wav))
        return false;
    std::optional<double> peak = DecodedPeak(output, kind, mp4);
    if (!peak || *peak <= 1.0)
        return true;
    // Encodes from the sound lowered by gain; without room for the lowered copy
    // the output stays as the last encode made it.
    auto encodeLowered = [&](double gain) {
        const QString lowered = LoweredCopy(wav, gain);
        if (lowered.isEmpty())
            return true;
        const bool ok = encode(lowered);
        RemoveFile(lowered);
        return ok;
    };
    double gain = 1.0, bestGain = 0, bestPeak = 0;
    bool lastIsBest = false;
    for (int k = 0; k < kLoweredEncodes; ++k) {
        gain *= kAim / *peak;
        if (!encodeLowered(gain))
            return false;
        peak = DecodedPeak(output, kind, mp4);
        if (!peak)
            return true;
        lastIsBest = *peak <= 1.0 && *peak > bestPeak;
        if (lastIsBest) {
            bestGain = gain;
            bestPeak = *peak;
        }
        if (*peak <= 1.0 && *peak >= kLowest)
            return true;
    }
    if (lastIsBest)
        return true;
    // The highest level that stayed below full scale (the encoders give the
    // same sound the same bytes), else a dB lower than the last.
    return encodeLowered(bestPeak > 0 ? bestGain : gain * std::pow(10.0, -1.0 / 20.0) / *peak);
}

} // namespace plenvo::codecs
