#include "batch/batch_texts.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/batch_file_info.h"

#include <cmath>

namespace plenvo {

QString BatchSizeText(double bytes, bool allowTerabytes)
{
    static const char* const kUnits[] = {nullptr, " kB", " MB", " GB", " TB"};
    const int maxUnit = allowTerabytes ? 4 : 3;
    double x = bytes;
    int unit = 0;
    while (unit < maxUnit && std::fabs(x / 1024.0) > 1.0) {
        x /= 1024.0;
        ++unit;
    }
    double whole = 0;
    const bool plain = unit == 0 || std::modf(x, &whole) == 0.0;
    QString text = QString::asprintf(plain ? "%3.0f" : "%3.3f", x).trimmed();
    text += unit == 0 ? LoadString(sid::kBytes) : QString::fromLatin1(kUnits[unit]);
    return text;
}

QString BatchSizeChangeText(qint64 change)
{
    const QString text = BatchSizeText(double(change));
    return change > 0 ? QStringLiteral("+") + text : text;
}

QString BatchDurationText(quint64 ms)
{
    auto part = [](quint64 v) {
        return v > 9 ? QString::number(v) : QStringLiteral("0") + QString::number(v);
    };
    return part(ms / 60000) + QLatin1Char(':') + part(ms / 1000 % 60) + QLatin1Char(':')
        + part(ms / 10 % 100);
}

int OggQualityBitRate(float quality)
{
    const double q = quality;
    if (q < 0)
        return 48000;
    if (q < 0.1)
        return 64000;
    if (q < 0.2)
        return 80000;
    if (q < 0.3)
        return 96000;
    if (q < 0.4)
        return 112000;
    if (q < 0.5)
        return 128000;
    if (q < 0.6)
        return 160000;
    if (q < 0.69)
        return 192000;
    if (q >= 0.699 && q < 0.8)
        return 224000;
    if (q >= 0.8 && q < 0.89)
        return 256000;
    if (q >= 0.899 && q < 1)
        return 320000;
    if (q == 1)
        return 500000;
    return 0;
}

QString OutputTypeMark(int outputType, int aacExtensionCode)
{
    switch (outputType) {
    case kBatchWav: return QStringLiteral(" (wav)");
    case kBatchMp3: return QStringLiteral(" (mp3)");
    case kBatchFlac: return QStringLiteral(" (flac)");
    case kBatchOgg: return QStringLiteral(" (ogg)");
    case kBatchApe: return QStringLiteral(" (ape)");
    case kBatchAac:
    case kBatchAlac: {
        static const char* const kExt[] = {" (m4a)", " (mp4)", " (aac)", " (m4b)", " (m4p)", " (m4r)"};
        if (aacExtensionCode >= 0 && aacExtensionCode < 6)
            return QString::fromLatin1(kExt[aacExtensionCode]);
        return QString();
    }
    default: return QString();
    }
}

namespace {

double FlacRatio(int level)
{
    switch (level) {
    case 0: return 0.71;
    case 1:
    case 2: return 0.68;
    case 3: return 0.67;
    case 4:
    case 5:
    case 6:
    case 7: return 0.63;
    case 8: return 0.62;
    default: return 1.0;
    }
}

double ApeRatio(int level)
{
    switch (level) {
    case 1000: return 0.6311;
    case 2000: return 0.5792;
    case 3000: return 0.5717;
    case 4000: return 0.5445;
    case 5000: return 0.547;
    default: return 1.0;
    }
}

// Tags whose average byte rate, not their bits, tells the output size: the
// Ogg Vorbis ACM codec's and Windows Media Audio.
bool IsRateOnlyTag(quint32 tag)
{
    switch (tag) {
    case 0x674F: case 0x676F: case 0x6750: case 0x6770: case 0x6751: case 0x6771:
    case 0x0161: case 0x0160:
        return true;
    default:
        return false;
    }
}

double OggEstimate(double seconds, const EstimateSettings& s)
{
    if (s.oggMode == 0)
        return seconds * OggQualityBitRate(s.oggQuality) / 8.0;
    if (s.oggMode == 1 || s.oggMode == 2)
        return seconds * s.oggBitRate / 8.0;
    return 0;
}

} // namespace

double ProbeEstimate(int outputType, const EstimateInput& in, const EstimateSettings& s)
{
    // The byte rate of the PCM: rate x channels x bits, then / 8, in whole numbers.
    const qint64 pcm = qint64(in.sampleRate) * in.channels * in.bits;
    switch (outputType) {
    case kBatchWav:
        if (in.bits != 0)
            return double(pcm / 8) * in.seconds;
        if (in.wavBits == 0 && in.wavAvgBytesPerSec == 0 && in.wavFormatTag == 0)
            return double(qint64(in.sampleRate) * in.channels * 16 / 8) * in.seconds;
        if (in.wavBits != 0 && !IsRateOnlyTag(in.wavFormatTag))
            return in.seconds * double(qint64(in.sampleRate) * in.channels * in.wavBits / 8);
        return in.seconds * in.wavAvgBytesPerSec;
    case kBatchMp3:
        return in.unsupported ? 0 : in.seconds * s.mp3BitRateKbps * 1000.0 / 8.0;
    case kBatchFlac:
        return in.unsupported ? 0 : double(pcm / 8) * in.seconds * FlacRatio(s.flacLevel);
    case kBatchOgg:
        return OggEstimate(in.seconds, s);
    case kBatchApe:
        return in.unsupported ? 0 : double(pcm / 8) * in.seconds * ApeRatio(s.apeLevel);
    case kBatchAac:
        return in.unsupported ? 0 : double(s.aacBitRate) * in.seconds / 4.0;
    case kBatchAlac:
        return in.unsupported ? 0 : double(in.fileSize) * 0.5;
    default:
        return 0;
    }
}

double RecomputedEstimate(int outputType, int convType, const BatchFileInfo& e,
                          const EstimateSettings& s)
{
    const double d = e.durationSeconds;
    if (d == 0)
        return 0;
    const qint64 bits = (convType == kBatchFlac || convType == kBatchApe) ? e.bitsPerSample : 16;
    double est = 0;
    switch (outputType) {
    case kBatchMp3: return d * s.mp3BitRateKbps * 1000.0 / 8.0;
    case kBatchAac: return double(s.aacBitRate) * d / 4.0;
    case kBatchAlac: return double(e.fileSize) * 0.5;
    case kBatchOgg: return OggEstimate(d, s);
    default:
        if (!s.wavFormat) {
            if (bits != 0)
                est = double(qint64(e.sampleRate) * e.channels * bits / 8) * d;
        } else if (s.wavFormat->bitsPerSample != 0 && !IsRateOnlyTag(s.wavFormat->formatTag)) {
            const WavOutputFormat& f = *s.wavFormat;
            est = double(qint64(f.channels) * f.sampleRate * f.bitsPerSample / 8) * d;
        } else {
            est = double(s.wavFormat->avgBytesPerSec) * d;
        }
        break;
    }
    if (convType == kBatchFlac)
        est *= FlacRatio(s.flacLevel);
    else if (convType == kBatchApe)
        est *= ApeRatio(s.apeLevel);
    return est;
}

std::optional<RowLevels> LevelsFromDatabaseRow(const TestDatabaseRecord& row, int batchType,
                                               bool showDb, int channels, bool mp3Mono)
{
    RowLevels v;
    if (batchType == kBatchMp3) {
        // A row without the MP3 test's values was written by another test.
        if (!row.HasAverage())
            return std::nullopt;
        auto level = [&](float g) { return showDb ? 89.0f - g : (89.0f - g) / 89.0f * 100.0f; };
        auto gain = [&](float n) { return n == 0 ? 0.0f : (showDb ? n : n / 89.0f * 100.0f); };
        v.levelLeft = level(row.GainLeft);
        v.levelRight = mp3Mono ? -1.0f : level(row.GainRight);
        v.clipLeft = row.NoClippingLeft > 0;
        v.clipRight = row.NoClippingRight > 0;
        v.gainLeft = gain(row.NoClippingLeft);
        v.gainRight = gain(row.NoClippingRight);
        return v;
    }
    float a, b, c, d;
    if (showDb) {
        if (!row.HasPeakDb())
            return std::nullopt;
        a = row.WavPikLeft;
        b = row.WavPikRight;
        c = row.WavPikNoClippingLeft;
        d = row.WavPikNoClippingRight;
    } else {
        a = row.WavLeft;
        b = row.WavRight;
        c = a - 100.0f;
        d = b - 100.0f;
    }
    if (a == -1.0f && b == -1.0f)
        return std::nullopt;
    if (channels == 2) {
        v.levelLeft = a;
        v.levelRight = b;
        v.gainLeft = c;
        v.gainRight = d;
    } else if (channels == 1) {
        v.levelLeft = a;
        v.gainLeft = c;
    }
    return v;
}

std::optional<LevelTexts> FormatLevelTexts(const RowLevels& in, bool showDb)
{
    float l = in.levelLeft > 300 ? 0.0f : in.levelLeft;
    float r = in.levelRight > 300 ? 0.0f : in.levelRight;
    if (l == -1.0f && r == -1.0f)
        return std::nullopt;
    const QString unit = showDb ? LoadString(sid::kDbSuffix) : QStringLiteral("%");
    auto level = [&](float v) { return QString::asprintf("%1.1f", v) + unit; };
    auto gain = [&](float lv, float g) {
        const float v = lv == 0 ? 0.0f : g;
        return (v > 0 ? QStringLiteral("+") : QString()) + QString::asprintf("%1.4f", v) + unit;
    };
    auto yesNo = [](bool b) { return LoadString(b ? sid::kYes : sid::kNo); };
    LevelTexts t;
    const QString left = LoadString(sid::kLevelLeft);
    const QString right = LoadString(sid::kLevelRight);
    const QString mono = LoadString(sid::kMonoChannelRow);
    if (l != -1.0f && r != -1.0f) {
        t.volume = left + level(l) + right + level(r);
        t.gain = left + gain(l, in.gainLeft) + right + gain(r, in.gainRight);
        t.clipping = left + yesNo(in.clipLeft) + right + yesNo(in.clipRight);
    } else if (l != -1.0f) {
        t.volume = mono + level(l);
        t.gain = mono + gain(l, in.gainLeft);
        t.clipping = mono + yesNo(in.clipLeft);
    } else {
        t.volume = mono + level(r);
        t.gain = mono + gain(r, in.gainRight);
        t.clipping = mono + yesNo(in.clipRight);
    }
    return t;
}

} // namespace plenvo
