#include "codecs/encoders/aac_encoder.h"

#include "tags/mp4_item_edit.h"

#include "codecs/common/flac_ogg_codec.h"
#include "codecs/info/aac_file.h"
#include "codecs/mp4/aac_tag_carry.h"
#include "codecs/mp4/mp4_messages.h"
#include "codecs/mp4/pcm_input.h"
#include "platform/aac/faac_encoder.h"
#include "platform/mp4/mp4_writer.h"
#include "tags/mp4/mp4_items.h"
#include "tags/mp4_item_edit.h"
#include "base/string_table.h"
#include "base/win_error.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace plenvo::codecs {

namespace {

// A file that names no bit rate is encoded again at 128 kbit/s a stereo pair.
constexpr unsigned long kUnknownRatePerChannel = 64000;

struct FaacCloser {
    void operator()(aac::FaacEncoder* h) const { aac::faacEncClose(h); }
};

// One sample on the encoder's 16-bit float scale: float data keeps its
// precision, integers go in as 16 bits (8-bit data widened).
float ToFloat16(const uchar* p, int bits, int tag)
{
    if (tag == 3)
        return qFromLittleEndian<float>(p) * 32768.0f;
    return float(SampleTo16At(p, tag, bits));
}

} // namespace

AacContainer ChooseAacContainer(bool sourceIsMp4, int modeCode, int extension)
{
    const bool aacExtension = extension == 2;
    if (sourceIsMp4) {
        const bool converting = modeCode == 2 || modeCode == 3 || modeCode == 4;
        return converting && aacExtension ? AacContainer::Raw : AacContainer::Mp4;
    }
    if (aacExtension || modeCode == 0)
        return AacContainer::Raw;
    return AacContainer::Mp4;
}

AacEncodeResult EncodeWavToAac(const AacEncodeJob& job, JobHost* host)
{
    AacEncodeResult r;
    PcmInput input;
    // Only what the conversions cover; refused before any output exists, naming
    // the user's file and what of it AAC does not take.
    const QString reported = job.reportedPath.isEmpty() ? job.wavPath : job.reportedPath;
    auto refuse = [&](int id, qint64 value) {
        r.message = TextMessage(LoadString(unsigned(id)).arg(reported, QString::number(value)),
                                UserMessage::Icon::Error);
        return r;
    };
    const bool opened = OpenPcmInput(job.wavPath, &input, &r.message);
    if (input.channels > 2)
        return refuse(sid::kAacChannelsRefused, input.channels);
    const bool integer = input.formatTag != 3;
    if (input.bits > 0
        && (integer ? input.bits != 8 && input.bits != 16 && input.bits != 24 && input.bits != 32
                    : input.bits != 32))
        return refuse(sid::kAacBitsRefused, input.bits);
    if (!opened)
        return r;
    if (input.channels < 1 || input.dataSize < input.frameBytes()) {
        r.message = m4::FileText(sid::kUnsupportedFormat, job.wavPath);
        return r;
    }
    if (aac::faacEncUsableSampleRate(input.sampleRate) != input.sampleRate)
        return refuse(sid::kAacRateRefused, input.sampleRate);

    unsigned long inputSamples = 0, maxOutput = 0;
    std::unique_ptr<aac::FaacEncoder, FaacCloser> enc(
        aac::faacEncOpen(input.sampleRate, unsigned(input.channels), &inputSamples, &maxOutput));
    if (!enc) {
        r.message = m4::Plain(sid::kEncoderInitError, UserMessage::Icon::Error);
        return r;
    }
    aac::faacEncConfiguration config = *aac::faacEncGetCurrentConfiguration(enc.get());
    config.mpegVersion = aac::kMpeg4;
    config.aacObjectType = unsigned(job.objectType);
    config.allowMidside = 0;
    config.useTns = 0;
    // Every rate the page offers gives a file, at the rate it really writes: one
    // under the encoder's floor (the page's 4000) is raised to it, one above its
    // ceiling at this rate and channel count lowered to that.
    config.bitRate =
        aac::faacEncUsableBitRate(job.bitRatePerChannel, input.sampleRate, unsigned(input.channels));
    config.bandWidth = input.sampleRate;
    config.quantqual = 0;
    config.outputFormat = job.container == AacContainer::Raw ? 1 : 0;
    config.inputFormat = aac::kFaacInputFloat;
    config.shortctl = 0;
    if (!aac::faacEncSetConfiguration(enc.get(), &config)) {
        r.message = m4::Plain(sid::kAacFormatUnsupported, UserMessage::Icon::Error);
        return r;
    }

    const qint64 frameBytes = input.frameBytes();
    const quint64 frames = quint64(input.dataSize / frameBytes);
    mp4::Mp4AacWriter writer;
    PendingOutput raw;
    if (job.container == AacContainer::Mp4) {
        QByteArray asc;
        aac::faacEncGetDecoderSpecificInfo(enc.get(), &asc);
        if (!writer.Create(job.outPath)) {
            r.message = m4::FileError(sid::kCannotBeOpened, job.outPath, 0, GetLastError(), 1);
            return r;
        }
        writer.SetTimeScale(90000);
        writer.SetAudioTrack(input.sampleRate, input.channels, asc,
                             uint32_t(config.bitRate * unsigned(input.channels)));
        writer.SetEdit(uint64_t(aac::faacEncGetDelay(enc.get())), frames);
        QString id;
        aac::faacEncGetVersion(&id, nullptr);
        writer.SetChapters(job.chapters);
        QByteArray udta = job.itemsFrom.isEmpty() ? QByteArray() : tags::CarriedMp4Udta(job.itemsFrom, id.toUtf8());
        if (udta.isEmpty())
            udta = tags::BuildMp4ItemsUdta(job.tags ? *job.tags : tags::TagStore(), id.toUtf8());
        writer.SetUserData(udta);
    } else if (!raw.begin(job.outPath, PendingOutput::Naming::Part)) {
        r.message = m4::FileError(sid::kCannotBeOpened, job.outPath, 0, GetLastError(), 1);
        return r;
    }
    if (job.container == AacContainer::Raw && !WriteAll(raw.handle(), job.id3Front.constData(), job.id3Front.size(), 0)) {
        r.message = m4::WriteError(job.outPath, GetLastError());
        return r;
    }

    std::vector<uchar> out(maxOutput);
    qint64 rawPos = job.container == AacContainer::Raw ? job.id3Front.size() : 0;
    auto putUnit = [&](int bytes) {
        if (bytes <= 0)
            return true; // nothing yet: no empty sample is written
        ++r.units;
        if (job.container == AacContainer::Mp4)
            return writer.WriteSample(out.data(), uint32_t(bytes), 1024);
        const bool ok = WriteAll(raw.handle(), out.data(), bytes, rawPos);
        rawPos += bytes;
        return ok;
    };
    auto writeFailed = [&]() {
        r.message = m4::WriteError(job.outPath, GetLastError());
        return r;
    };

    // Blocks of 1024 frames; only the final one is short.
    const qint64 blockFrames = qint64(inputSamples) / input.channels;
    const qint64 readFrames = blockFrames * 256;
    std::vector<uchar> pcm(size_t(readFrames * frameBytes));
    std::vector<float> block(static_cast<size_t>(inputSamples));
    M4Pacer pacer(host, job.progress, frames, true);
    bool stopSeen = job.stopCarried;
    bool acknowledged = false;
    quint64 done = 0;
    while (done < frames) {
        const qint64 want = qint64(std::min<quint64>(quint64(readFrames), frames - done));
        if (!ReadExact(input.file.get(), pcm.data(), want * frameBytes,
                       input.dataOffset + qint64(done) * frameBytes)) {
            r.message = m4::FileSystemError(job.wavPath, GetLastError());
            return r;
        }
        for (qint64 at = 0; at < want; at += blockFrames) {
            if (host) {
                if (!host->Pump())
                    stopSeen = !job.ignoreStop;
                else if (job.honourPause)
                    host->PausePoint();
            }
            if (stopSeen && job.stopAbandons) {
                r.code = 2;
                return r; // the writer and the raw temporary are removed
            }
            if (stopSeen && !acknowledged) {
                acknowledged = true;
                if (host && job.progress.target == ProgressTarget::Batch) {
                    host->BatchStopNotice();
                    pacer.respread(frames - done - quint64(at), host->PendingSteps());
                }
            }
            const qint64 n = std::min(blockFrames, want - at);
            const uchar* p = pcm.data() + at * frameBytes;
            const int bytesPerSample = input.bits / 8;
            for (qint64 i = 0; i < n * input.channels; ++i)
                block[size_t(i)] = ToFloat16(p + i * bytesPerSample, input.bits, input.formatTag);
            const int bytes = aac::faacEncEncode(enc.get(), block.data(), unsigned(n * input.channels),
                                                 out.data(), unsigned(out.size()));
            if (bytes < 0) {
                r.message = m4::Sorry(sid::kEncodingError, UserMessage::Icon::Error);
                return r;
            }
            if (!putUnit(bytes))
                return writeFailed();
            pacer.add(quint64(n));
        }
        done += quint64(want);
    }
    // Drain: the last access units the encoder holds.
    for (int guard = 0; guard < 64; ++guard) {
        const int bytes = aac::faacEncEncode(enc.get(), nullptr, 0, out.data(), unsigned(out.size()));
        if (bytes < 0) {
            r.message = m4::Sorry(sid::kEncodingError, UserMessage::Icon::Error);
            return r;
        }
        if (bytes == 0)
            break;
        if (!putUnit(bytes))
            return writeFailed();
    }
    if (job.container == AacContainer::Mp4
            ? !writer.Finish()
            : !WriteAll(raw.handle(), job.id3Back.constData(), job.id3Back.size(), rawPos) || !raw.commit())
        return writeFailed();
    r.frames = frames;
    r.code = acknowledged ? 2 : 0;
    return r;
}

AacEncodeResult EncodeWavToAacMp4(const AacEncodeJob& job, JobHost* host)
{
    return EncodeWavToAac(job, host);
}

namespace {

// The rate per channel an AAC file's stream measures; none where it is no AAC
// or gives no rate.
std::optional<double> MeasuredRatePerChannel(const AACFile& file)
{
    if (file.GetCodecKind() != kAacKindAac || file.GetBitrate() == 0)
        return std::nullopt;
    return double(file.GetBitrate()) / std::max<unsigned>(file.GetChannels(), 1);
}

} // namespace

unsigned long AacReencodeBitRatePerChannel(const QString& sourcePath)
{
    const std::optional<double> rate = MeasuredRatePerChannel(AACFile(sourcePath, false));
    return rate ? (unsigned long)*rate : kUnknownRatePerChannel;
}

namespace {

// Within it the encoder is taken to have met the aim: less than half a step of
// AacRateStep, so that what it wrote reads back as the step it aimed at.
constexpr double kRateTolerance = 0.015;
constexpr int kRateRequests = 3;

} // namespace

unsigned long AacRateStep(unsigned long perChannel)
{
    if (perChannel == 0)
        return 0;
    const double steps = std::round(16.0 * std::log2(double(perChannel) / 64000.0));
    return (unsigned long)std::lround(64000.0 * std::exp2(steps / 16.0));
}

AacRateAim::AacRateAim(unsigned long sourcePerChannel)
    : m_target(AacRateStep(sourcePerChannel)), m_request(m_target)
{
}

bool AacRateAim::Encode(const QString& output, const std::function<bool(unsigned long request)>& encode)
{
    if (!encode(m_request))
        return false;
    if (m_settled || m_target == 0)
        return true;
    m_settled = true;
    unsigned long best = m_request, last = m_request;
    double bestMiss = -1;
    for (int k = 1;; ++k) {
        const AACFile made(output, false);
        const unsigned channels = std::max<unsigned>(made.GetChannels(), 1);
        const std::optional<double> rate = MeasuredRatePerChannel(made);
        if (!rate)
            return true;
        const double measured = *rate;
        const double miss = std::abs(measured / double(m_target) - 1.0);
        if (bestMiss < 0 || miss < bestMiss) {
            best = last;
            bestMiss = miss;
        }
        if (miss <= kRateTolerance || k == kRateRequests)
            break;
        // Corrected from what the encoder took of the request (its floor or
        // ceiling at this rate); where it would take the same, asking changes nothing.
        const auto usable = [&](unsigned long request) {
            return aac::faacEncUsableBitRate(request, made.GetSampleRate(), channels);
        };
        const unsigned long next = usable(
            (unsigned long)std::lround(double(usable(last)) * double(m_target) / measured));
        if (next == usable(last))
            break;
        last = next;
        m_request = next;
        if (!encode(m_request))
            return false;
    }
    m_request = best;
    // The nearest was an earlier request: the output is made from it again.
    return best == last || encode(m_request);
}

AacEncodeResult SaveAacMp4File(const QString& workingWav, const QString& documentPath,
                               const QString& previousVersion, unsigned long bitRatePerChannel,
                               bool sourceIsMp4, int objectType, JobHost* host,
                               const tags::TagBlocks& around)
{
    AacEncodeJob job;
    job.wavPath = workingWav;
    job.outPath = documentPath;
    job.container = sourceIsMp4 ? AacContainer::Mp4 : AacContainer::Raw;
    job.bitRatePerChannel = bitRatePerChannel;
    job.objectType = objectType;
    job.stopAbandons = false;
    job.ignoreStop = true;
    job.honourPause = false;
    // A previous version that is not an MP4 gives no items; the save goes on.
    // The items stay in memory: the cover needs no preview file here.
    tags::TagStore items;
    if (sourceIsMp4)
        tags::ReadMp4Items(previousVersion, items, false);
    CarryTagsIntoMp4(previousVersion, sourceIsMp4, &items, &job);
    // Its chapters are not given up to a read that failed.
    if (sourceIsMp4 && !mp4::ReadChapterCarry(previousVersion, &job.chapters)) {
        AacEncodeResult failed;
        failed.message = m4::FileSystemError(previousVersion, GetLastError());
        failed.code = 0;
        return failed;
    }
    job.id3Front = around.front;
    job.id3Back = around.apeV2 + around.id3v1;
    AacEncodeResult r = EncodeWavToAac(job, host);
    r.code = r.code == 1 ? 0 : 1;
    return r;
}

} // namespace plenvo::codecs
