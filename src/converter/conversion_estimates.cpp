/*
 * Computes the expected size of a conversion's result and turns it into a short text. EstimateText
 * lets EstimatedBytes pick the formula by the route's estimate kind, then hands the bytes to one
 * of two formatters with different limits and padding. MP3, Ogg, AAC and WAV results are estimated
 * from the duration, FLAC, APE and ALAC from the source's file size. Nothing is kept between
 * calls.
 */
#include "converter/conversion_estimates.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "codecs/common/size_estimates.h"
#include "platform/aac/faac_encoder.h"

#include <algorithm>
#include <cmath>

namespace plenvo::converter {

namespace {

double Seconds(quint32 durationMs)
{
    return durationMs / 1000.0;
}

// "%3.2f" with a fraction, "%3.0f" without.
QString Number(double value, bool keepWidth)
{
    // Whole values lose their decimals: 3.5 becomes "3.50", while 3 becomes "  3", or "3" once
    // trimmed.
    const bool whole = value == std::floor(value);
    QString text = QString::asprintf(whole ? "%3.0f" : "%3.2f", value);
    return keepWidth ? text : text.trimmed();
}

const char* const kUnits[] = {"", " kB", " MB", " GB"};

QString UnitText(double value, int unit, bool keepWidth)
{
    if (unit == 0)
        return Number(value, keepWidth) + LoadString(sid::kBytes);
    return Number(value, keepWidth) + QLatin1String(kUnits[unit]);
}

} // namespace

double EstimatedWavBytes(const EstimateInputs& in)
{
    const double t = Seconds(in.durationMs);
    if (in.chosenWavFormat) {
        const acm::WAVEFORMATEX& f = *in.chosenWavFormat;
        // Widening the first factor makes the whole product 64-bit. Stereo at 44100 Hz and 16 bits
        // gives 176400 bytes a second. Formats without a usable bit depth take their stated byte
        // rate below instead.
        if (f.wBitsPerSample != 0 && !codecs::IsRateOnlyFormatTag(f.wFormatTag))
            return double(quint64(f.nChannels) * f.nSamplesPerSec * f.wBitsPerSample / 8) * t;
        return double(f.nAvgBytesPerSec) * t;
    }
    // Each zero falls back to the source on its own: 22050 Hz with the other two at 0, from a
    // 16-bit stereo source, gives 88200 bytes a second.
    const quint64 channels = in.wavChannels ? in.wavChannels : in.channels;
    const quint64 bits = in.wavBits ? in.wavBits : in.bitsPerSample;
    const quint64 rate = in.wavSampleRate ? quint64(in.wavSampleRate) : in.sampleRate;
    return double(rate * channels * bits / 8) * t;
}

double EstimatedAacBytes(quint64 streamBitRate, quint32 durationMs)
{
    return double(streamBitRate) * Seconds(durationMs) / 8.0;
}

double EstimatedMp3Bytes(int kbps, quint32 durationMs)
{
    // A kilobit is 1000 bits here: 128 kbps over 60 s gives 960000 bytes.
    return double(kbps) * Seconds(durationMs) * 1000.0 / 8.0;
}

double EstimatedOggBytes(int method, float quality, int nominalBitrate, quint32 durationMs)
{
    const double t = Seconds(durationMs);
    // Method 0 is the quality mode, whose bit rate is derived from the quality; any other method
    // uses the nominal bit rate.
    if (method != 0)
        return double(nominalBitrate) * t / 8.0;
    return t * codecs::OggQualityBitRate(quality) / 8.0;
}

quint64 EstimatedFlacBytes(quint64 sourceSize, int level)
{
    return quint64(double(sourceSize) * codecs::FlacSizeRatio(level));
}

quint64 EstimatedApeBytes(quint64 sourceSize, int level)
{
    return quint64(double(sourceSize) * codecs::ApeSizeRatio(level));
}

quint64 EstimatedAlacBytes(quint64 sourceSize)
{
    return quint64(double(sourceSize) * 0.5);
}

double EstimatedBytes(const ConversionRoute& route, const EstimateInputs& in)
{
    switch (route.estimate) {
    case EstimateKind::Mp3Bitrate: return EstimatedMp3Bytes(in.mp3Kbps, in.durationMs);
    case EstimateKind::WavFormat: return EstimatedWavBytes(in);
    case EstimateKind::OggBitrate:
        return EstimatedOggBytes(in.oggMethod, in.oggQuality, in.oggNominalBitrate, in.durationMs);
    case EstimateKind::FlacFactor: return double(EstimatedFlacBytes(in.sourceFileSize, in.flacLevel));
    case EstimateKind::ApeFactor: return double(EstimatedApeBytes(in.sourceFileSize, in.apeLevel));
    // The max calls keep a negative setting from wrapping to a huge unsigned number.
    case EstimateKind::AacBitrate:
        // The source's channels at the rate the encoder uses for them, not the
        // one asked for where it differs.
        return EstimatedAacBytes(aac::faacEncStreamBitRate((unsigned long)std::max(in.aacBitrate, 0),
                                                           in.sampleRate, unsigned(std::max(in.channels, 0))),
                                 in.durationMs);
    case EstimateKind::AlacHalf: return double(EstimatedAlacBytes(in.sourceFileSize));
    }
    return 0;
}

std::optional<QString> FormatEstimatedSizeText(double bytes)
{
    if (bytes < 1024)
        return UnitText(bytes, 0, false);
    double s = bytes / 1024;
    int unit = 1;
    // The comparison is strict, so exactly 1048576 bytes reads "1024 kB", while 1572864 reads
    // "1.50 MB".
    while (s / 1024 > 1) {
        s /= 1024;
        ++unit;
    }
    // Unit 4 would index past the end of kUnits. Exactly 1024 GB still passes, because the loop
    // stops at a quotient of 1.
    if (unit > 3)
        return std::nullopt;
    return UnitText(s, unit, false);
}

QString ShowEstimatedSizeText(quint64 bytes)
{
    double s = double(bytes);
    int unit = 0;
    // The loop stops at GB, so larger sizes keep a growing number and this form has a text for
    // every size. 1024 bytes stay in bytes here, where FormatEstimatedSizeText says "1 kB".
    while (std::fabs(s / 1024) > 1 && unit < 3) {
        s /= 1024;
        ++unit;
    }
    return UnitText(s, unit, true);
}

std::optional<QString> EstimateText(const ConversionRoute& route, const EstimateInputs& in)
{
    switch (route.estimate) {
    // The estimates based on file size take the padded form and so return a text each time; the
    // others may return an empty optional.
    case EstimateKind::FlacFactor:
    case EstimateKind::ApeFactor:
    case EstimateKind::AlacHalf:
        return ShowEstimatedSizeText(quint64(EstimatedBytes(route, in)));
    default:
        return FormatEstimatedSizeText(EstimatedBytes(route, in));
    }
}

} // namespace plenvo::converter
