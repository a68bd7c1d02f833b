/*
 * Turns the numbers known about an audio file into the texts a batch row shows, and estimates the
 * size of a job's output. Estimates flow from ProbeEstimate, directly or through
 * RecomputedEstimate for an entry already listed, into EstimateCellText, which adds the unit and
 * the output's mark. Levels take a second path: LevelsFromDatabaseRow turns a stored test result
 * into RowLevels, and FormatLevelTexts words them, with -1 marking a channel that is not shown.
 * The remaining functions build the user messages about files that cannot be used or have errors.
 * No function keeps state between calls.
 */
#include "batch/batch_texts.h"
#include "codecs/common/size_estimates.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/batch_file_info.h"
#include "codecs/info/aac_file.h"
#include "codecs/info/file_judgement.h"
#include "platform/aac/faac_encoder.h"

#include <algorithm>
#include <cmath>

namespace plenvo {

QString BatchSizeText(double bytes, bool allowTerabytes)
{
    static const char* const kUnits[] = {nullptr, " kB", " MB", " GB", " TB"};
    const int maxUnit = allowTerabytes ? 4 : 3;
    double x = bytes;
    int unit = 0;
    // The comparison is strict, so a value of exactly 1024 stays in its unit: 1024 gives "1024
    // bytes", while 1536 becomes 1.5 and moves on to kB. fabs lets negative sizes scale the same
    // way, which BatchSizeChangeText relies on.
    while (unit < maxUnit && std::fabs(x / 1024.0) > 1.0) {
        x /= 1024.0;
        ++unit;
    }
    // Whole values print without decimals, others with three: 2048 gives "2 kB", 1536 gives "1.500
    // kB". The width of 3 pads short numbers with blanks, which trimmed() takes off again.
    double whole = 0;
    const bool plain = unit == 0 || std::modf(x, &whole) == 0.0;
    QString text = QString::asprintf(plain ? "%3.0f" : "%3.3f", x).trimmed();
    text += unit == 0 ? LoadString(sid::kBytes) : QString::fromLatin1(kUnits[unit]);
    return text;
}

QString BatchSizeChangeText(qint64 change)
{
    // A negative change already carries its minus from the number formatting, so only the plus has
    // to be added.
    const QString text = BatchSizeText(double(change));
    return change > 0 ? QStringLiteral("+") + text : text;
}

QString BatchDurationText(quint64 ms)
{
    auto part = [](quint64 v) {
        return v > 9 ? QString::number(v) : QStringLiteral("0") + QString::number(v);
    };
    // Each part is cut, not rounded: 7384500 ms is 123 whole minutes, 7384 s % 60 = 4 seconds and
    // 738450 % 100 = 50 hundredths.
    return part(ms / 60000) + QLatin1Char(':') + part(ms / 1000 % 60) + QLatin1Char(':')
        + part(ms / 10 % 100);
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
        // The order must match the numbering of aacExtensionCode in EstimateSettings. AAC and ALAC
        // share the table, and a code outside 0 to 5 gives no mark.
        static const char* const kExt[] = {" (m4a)", " (mp4)", " (aac)", " (m4b)", " (m4p)", " (m4r)"};
        if (aacExtensionCode >= 0 && aacExtensionCode < 6)
            return QString::fromLatin1(kExt[aacExtensionCode]);
        return QString();
    }
    default: return QString();
    }
}

namespace {

// The bytes an AAC encode of a source of this rate and channel count writes:
// its channels at the rate the encoder uses for them.
double AacEstimate(double seconds, const EstimateSettings& s, quint32 sampleRate, quint16 channels)
{
    // The clamp comes before the cast because a negative rate would wrap to a huge unsigned value.
    // The result is in bits per second, hence the division by 8.
    return double(aac::faacEncStreamBitRate((unsigned long)std::max(s.aacBitRate, 0), sampleRate, channels))
        * seconds / 8.0;
}

double OggEstimate(double seconds, const EstimateSettings& s)
{
    // Neither mode looks at the source's sample rate or channels, only at its duration. A mode
    // other than 0, 1 or 2 estimates 0.
    if (s.oggMode == 0)
        return seconds * codecs::OggQualityBitRate(s.oggQuality) / 8.0;
    if (s.oggMode == 1 || s.oggMode == 2)
        return seconds * s.oggBitRate / 8.0;
    return 0;
}

} // namespace

// Works from the source's duration times a byte rate, except for ALAC, which goes by the file
// size. For example, 44100 Hz, 2 channels and 16 bits make 1411200 bits, or 176400 bytes, per
// second. WAV and Ogg Vorbis estimates ignore the unsupported flag; the other types give 0 for
// such a file.
double ProbeEstimate(int outputType, const EstimateInput& in, const EstimateSettings& s)
{
    // The byte rate of the PCM: rate x channels x bits, then / 8, in whole numbers.
    const qint64 pcm = qint64(in.sampleRate) * in.channels * in.bits;
    switch (outputType) {
    case kBatchWav:
        // A WAV output format chosen for the conversion is what gets written.
        if (s.wavFormat) {
            const WavOutputFormat& f = *s.wavFormat;
            // Bits per sample give the byte rate only where the format tag allows it; otherwise
            // the format's own average byte rate is the only usable figure.
            if (f.bitsPerSample != 0 && !codecs::IsRateOnlyFormatTag(f.formatTag))
                return double(qint64(f.channels) * f.sampleRate * f.bitsPerSample / 8) * in.seconds;
            return double(f.avgBytesPerSec) * in.seconds;
        }
        if (in.bits != 0)
            return double(pcm / 8) * in.seconds;
        // With no working bits and no WAV header values at all, 16 bits per sample are assumed.
        // This test has to precede the next two, which would otherwise end in an average byte rate
        // of 0.
        if (in.wavBits == 0 && in.wavAvgBytesPerSec == 0 && in.wavFormatTag == 0)
            return double(qint64(in.sampleRate) * in.channels * 16 / 8) * in.seconds;
        if (in.wavBits != 0 && !codecs::IsRateOnlyFormatTag(in.wavFormatTag))
            return in.seconds * double(qint64(in.sampleRate) * in.channels * in.wavBits / 8);
        return in.seconds * in.wavAvgBytesPerSec;
    case kBatchMp3:
        // The setting is in kbit/s: 60 s at 128 gives 60 * 128 * 1000 / 8 = 960000 bytes.
        return in.unsupported ? 0 : in.seconds * s.mp3BitRateKbps * 1000.0 / 8.0;
    case kBatchFlac:
        return in.unsupported ? 0 : double(pcm / 8) * in.seconds * codecs::FlacSizeRatio(s.flacLevel);
    case kBatchOgg:
        return OggEstimate(in.seconds, s);
    case kBatchApe:
        return in.unsupported ? 0 : double(pcm / 8) * in.seconds * codecs::ApeSizeRatio(s.apeLevel);
    case kBatchAac:
        return in.unsupported ? 0 : AacEstimate(in.seconds, s, in.sampleRate, in.channels);
    case kBatchAlac:
        // Half the size of the source file as it is on disk, whatever its format or duration.
        return in.unsupported ? 0 : double(in.fileSize) * 0.5;
    default:
        return 0;
    }
}

QString EstimateCellText(double estimate, int outputType, bool unsupported, int aacExtensionCode)
{
    QString text = BatchSizeText(estimate);
    // Ogg Vorbis keeps its mark because ProbeEstimate still computes a size for it when the file
    // is unsupported.
    if (!unsupported || outputType == kBatchOgg)
        text += OutputTypeMark(outputType, aacExtensionCode);
    return text;
}

double RecomputedEstimate(int outputType, const BatchFileInfo& e, const EstimateSettings& s)
{
    // The listing's own estimate of the file as the entry holds it, so that a
    // row reads the same whether it was listed now or estimated again.
    EstimateInput in;
    in.seconds = e.durationSeconds;
    in.sampleRate = e.sampleRate;
    in.channels = e.channels;
    // MPEG audio and Ogg Vorbis decode to 16 bits.
    in.bits = (e.fileType == kBatchMp3 || e.fileType == kBatchOgg) ? 16 : e.bitsPerSample;
    in.wavBits = e.wavBitsPerSample;
    in.wavAvgBytesPerSec = e.wavAvgBytesPerSec;
    in.wavFormatTag = e.wavFormatTag;
    in.fileSize = e.fileSize;
    in.unsupported = e.unsupported;
    // An entry of unknown duration estimates 0 for every type, including ALAC, whose formula would
    // not need the duration.
    return in.seconds == 0 ? 0 : ProbeEstimate(outputType, in, s);
}

std::optional<RowLevels> LevelsFromDatabaseRow(const TestDatabaseRecord& row, int batchType,
                                               bool showDb, int channels, bool mp3Mono)
{
    RowLevels v;
    if (batchType == kBatchMp3) {
        // A row without the MP3 test's values was written by another test.
        if (!row.HasAverage())
            return std::nullopt;
        // Stored gains are relative to 89 dB, so the level is 89 minus the gain: a gain of 3 gives
        // 86 dB, or about 96.6 in percent of 89.
        auto level = [&](float g) { return showDb ? 89.0f - g : (89.0f - g) / 89.0f * 100.0f; };
        auto gain = [&](float n) { return n == 0 ? 0.0f : (showDb ? n : n / 89.0f * 100.0f); };
        v.levelLeft = level(row.GainLeft);
        // A mono file gets the -1 marker on the right, so FormatLevelTexts words the left channel
        // alone and the right gain and clipping set below go unused.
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
        // In percent the gains are derived from the levels: a level of 80 gives 80 - 100 = -20.
        a = row.WavLeft;
        b = row.WavRight;
        c = a - 100.0f;
        d = b - 100.0f;
    }
    // Both levels at the marker mean the row holds no result, which counts as no hit. The check
    // uses the levels only, since the derived gains would be -101 here.
    if (a == -1.0f && b == -1.0f)
        return std::nullopt;
    // Other channel counts leave both levels at -1, for which FormatLevelTexts returns nothing.
    // The clipping flags stay false on this path, as only MP3 rows set them.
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
    // A level above 300 is shown as 0, and the gain lambda below then shows a gain of 0 as well,
    // whatever the row holds.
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
    // The tests compare with exactly -1, so other negative levels, which are normal in dB, still
    // count as present. A single present channel gets the mono label, whichever side it is on.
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

UserMessage NotValidFileMessage(const QString& path, int fileType)
{
    return codecs::JudgementMessage(codecs::NotValidFile(fileType), path, codecs::JudgedPlace::Listing);
}

codecs::FileJudgement NotValidAacFamily(const QString& path, const codecs::AACFile& aac)
{
    codecs::FileJudgement j =
        codecs::NotValidFile(aac.NamedCodecKind() == codecs::kAacKindAlac ? kBatchAlac : kBatchAac);
    // The container is named only when the codec is neither AAC nor ALAC and an MP4 structure was
    // found. The file name then decides between MP4 and M4A, ignoring case.
    if (aac.NamedCodecKind() != codecs::kAacKindAlac && aac.NamedCodecKind() != codecs::kAacKindAac && aac.IsMp4())
        j.formatName = path.endsWith(QStringLiteral(".mp4"), Qt::CaseInsensitive) ? QStringLiteral("MP4")
                                                                                  : QStringLiteral("M4A");
    return j;
}

UserMessage NotValidAacFamilyMessage(const QString& path, const codecs::AACFile& aac)
{
    return codecs::JudgementMessage(NotValidAacFamily(path, aac), path, codecs::JudgedPlace::Listing);
}

UserMessage CutShortMessage(const QString& path)
{
    UserMessage m = FileTextMessage(sid::kCutShort, path);
    m.icon = UserMessage::Icon::Warning;
    return m;
}

UserMessage ChannelsUnsupportedMessage(const QString& path, int channels)
{
    // Both values go into one arg() call, so a "%2" within the path is not taken for the place of
    // the channel count.
    return TextMessage(LoadString(sid::kBatchChannelsUnsupported).arg(path, QString::number(channels)),
                       UserMessage::Icon::Warning);
}

UserMessage Id3TagPastEndMessage(const QString& path)
{
    UserMessage m = FileTextMessage(sid::kId3TagPastEnd, path);
    m.icon = UserMessage::Icon::Warning;
    return m;
}

UserMessage EncoderFailedMessage(const QString& path, const UserMessage& encoderMessage,
                                 bool normalizing)
{
    QString text =
        LoadString(normalizing ? sid::kEncoderFailedNormalizing : sid::kEncoderFailedOnFile).arg(path);
    // The encoder's words are optional: without them the message stays a single line. They are
    // appended after arg() has run, so percent signs in them are left as they are.
    const QString detail = UserMessageText(encoderMessage).value_or(QString());
    if (!detail.isEmpty())
        text += QLatin1Char('\n') + detail;
    return TextMessage(text, UserMessage::Icon::Error);
}

UserMessage Mp3UnderOtherNameMessage(const QString& path)
{
    UserMessage m = FileTextMessage(sid::kMp3UnderOtherName, path);
    m.icon = UserMessage::Icon::Warning;
    return m;
}

} // namespace plenvo
