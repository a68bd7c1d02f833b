#include "codecs/decoders/aac_decoder.h"

#include "codecs/info/aac_config.h"
#include "codecs/info/aac_file.h"
#include "codecs/mp4/m4_decode_support.h"
#include "codecs/mp4/mp4_messages.h"
#include "codecs/mp4/wav_sink.h"
#include "platform/mp4/mp4_file.h"
#include "platform/system/file_ops.h"
#include "platform/system/mapped_file.h"
#include "tags/tag_blocks.h"
#include "base/win_error.h"

#include <neaacdec.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace plenvo::codecs {

namespace {

constexpr qint64 kRawChunk = 6144; // the most one frame of 8 channels can take

struct FaadCloser {
    void operator()(void* h) const { NeAACDecClose(static_cast<NeAACDecHandle>(h)); }
};
using FaadHandle = std::unique_ptr<void, FaadCloser>;

UserMessage DecoderBox(int id, UserMessage::Icon icon = UserMessage::Icon::Information)
{
    UserMessage m = m4::Plain(id, icon);
    return m;
}

// The output formats of the decoder's configuration.
bool FormatOf(unsigned char outputFormat, int* tag, int* bits)
{
    switch (outputFormat) {
    case FAAD_FMT_16BIT: *tag = 1; *bits = 16; return true;
    case FAAD_FMT_24BIT: *tag = 1; *bits = 24; return true;
    case FAAD_FMT_32BIT: *tag = 1; *bits = 32; return true;
    case FAAD_FMT_FLOAT: *tag = 3; *bits = 32; return true;
    default: return false;
    }
}

// One decode: its state shared by the two branches.
class AacRun {
public:
    AacRun(const QString& source, FileHandle out, const QString& outPath, JobHost* host,
           const AacDecodeOptions& options)
        : m_source(source), m_sink(out, outPath), m_host(host), m_options(options)
    {
    }

    AacDecodeResult run()
    {
        const bool ok = m_options.mp4 ? runMp4() : runRaw();
        if (!ok)
            return m_result;
        if (!m_sink.started()) {
            // Nothing decoded: there is no WAV to hand on.
            if (m_result.message.isNone()) {
                m_result.message = DecoderBox(sid::kMp4ReadFailed);
                m_result.decoderBox = true;
            }
            m_result.outcome = CodecOutcome::Failed;
            return m_result;
        }
        if (!m_sink.finish(&m_result.message)) {
            m_result.outcome = CodecOutcome::Failed;
            m_result.decoderBox = false;
            return m_result;
        }
        m_result.dataBytes = m_sink.dataBytes();
        m_result.outcome = CodecOutcome::Done;
        return m_result;
    }

private:
    // False: stop the decode (m_result says why).
    bool check()
    {
        if (!m_options.checkPoints)
            return true;
        CheckPolicy policy;
        policy.honourPause = m_options.honourPause;
        policy.swallowStop = !m_options.actOnStop;
        if (Check(m_host, policy))
            return true;
        m_result.outcome = CodecOutcome::Stopped;
        m_result.message = {};
        m_result.decoderBox = false;
        return false;
    }

    bool fail(const UserMessage& message, bool decoderBox = false)
    {
        m_result.outcome = CodecOutcome::Failed;
        m_result.message = message;
        m_result.decoderBox = decoderBox;
        return false;
    }

    // A frame the decoder refused: the file has errors, said as every place
    // says it (the library's own words mean nothing to the user).
    void noteFrameError()
    {
        m_result.framesLost = true;
        if (m_result.message.isNone()) {
            m_result.message = m4::FileText(sid::kHasErrors, m_source, UserMessage::Icon::Error);
            m_result.decoderBox = true;
        }
    }

    void noteCutShort()
    {
        m_result.framesLost = true;
        if (m_result.message.isNone()) {
            m_result.message = m4::FileText(sid::kCutShort, m_source, UserMessage::Icon::Error);
            m_result.decoderBox = false;
        }
    }

    bool openDecoder()
    {
        m_decoder.reset(NeAACDecOpen());
        if (!m_decoder)
            return fail(DecoderBox(sid::kFaadInitError), true);
        const NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(handle());
        m_outputFormat = config ? config->outputFormat : 0;
        // A stream at 24 kHz or less is taken at its own rate: the library would
        // otherwise double it for an SBR extension that only may be there. One
        // the stream holds still doubles it, frame by frame.
        if (config) {
            config->dontUpSampleImplicitSBR = 1;
            if (!NeAACDecSetConfiguration(handle(), config))
                return fail(DecoderBox(sid::kFaadInitError), true);
        }
        return true;
    }

    NeAACDecHandle handle() const { return static_cast<NeAACDecHandle>(m_decoder.get()); }

    // The header on the first good frame. A mono stream that the decoder widens
    // to two equal channels (its provision for parametric stereo) is folded back.
    bool startOutput(const NeAACDecFrameInfo& info)
    {
        int tag = 0, bits = 0;
        if (!FormatOf(m_outputFormat, &tag, &bits))
            return fail({});
        m_monoFold = m_declaredChannels == 1 && info.channels == 2 && !info.ps;
        m_result.formatTag = tag;
        m_result.bitsPerSample = bits;
        m_result.channels = m_monoFold ? 1 : info.channels;
        m_result.sampleRate = quint32(info.samplerate);
        m_bytesPerSample = (bits + 7) / 8;
        engine::CanonicalHeaderFields fields;
        fields.formatTag = tag;
        fields.channels = m_result.channels;
        fields.sampleRate = quint32(info.samplerate);
        fields.bitsPerSample = bits;
        return m_sink.begin(fields, &m_result.message) || fail(m_result.message);
    }

    // Writes a decoded frame, trimming to the edit list in frames per channel.
    bool writeFrame(const NeAACDecFrameInfo& info, const void* samples)
    {
        if (!m_sink.started() && !startOutput(info))
            return false;
        if (!info.samples || !info.channels) {
            // The decoder's own delay: frames that give no sound yet stand for
            // the encoder delay the edit list names.
            if (!m_soundSeen)
                ++m_silentFrames;
            return true;
        }
        const quint64 channels = info.channels;
        quint64 frames = info.samples / channels;
        if (!m_soundSeen) {
            m_soundSeen = true;
            m_skip -= std::min(m_skip, m_silentFrames * frames);
        }
        quint64 first = 0;
        if (m_skip) {
            const quint64 skip = std::min(m_skip, frames);
            m_skip -= skip;
            first = skip;
            frames -= skip;
        }
        if (m_limited) {
            frames = std::min(frames, m_keep);
            m_keep -= frames;
        }
        if (!frames)
            return true;
        const int bps = m_bytesPerSample;
        const auto* p = static_cast<const char*>(samples) + first * channels * bps;
        if (m_monoFold) {
            m_fold.resize(qsizetype(frames) * bps);
            for (quint64 i = 0; i < frames; ++i)
                std::memcpy(m_fold.data() + i * bps, p + i * channels * bps, size_t(bps));
            return m_sink.write(m_fold.constData(), m_fold.size(), &m_result.message)
                || fail(m_result.message);
        }
        return m_sink.write(p, qint64(frames * channels) * bps, &m_result.message)
            || fail(m_result.message);
    }

    bool openSource(ScopedFile* file)
    {
        file->reset(OpenRead(m_source));
        if (file->isValid())
            return true;
        return fail(m_options.sourceMessages
                        ? m4::FileText(sid::kCannotBeOpened, m_source, UserMessage::Icon::Information)
                        : UserMessage{});
    }

    bool runRaw();
    bool runMp4();

    QString m_source;
    WavSink m_sink;
    JobHost* m_host;
    AacDecodeOptions m_options;
    AacDecodeResult m_result;
    FaadHandle m_decoder;
    unsigned char m_outputFormat = 0;
    int m_bytesPerSample = 2;
    quint64 m_skip = 0;
    quint64 m_keep = 0;
    bool m_limited = false;
    int m_declaredChannels = 0;
    bool m_monoFold = false;
    bool m_soundSeen = false;
    quint64 m_silentFrames = 0;
    QByteArray m_fold;
};

bool AacRun::runRaw()
{
    const bool messages = m_options.sourceMessages;
    ScopedFile file;
    if (!openSource(&file))
        return false;
    const qint64 fileSize = GetFileSize64(file.get());
    if (fileSize < 0)
        return fail(messages ? m4::FileSystemError(m_source, GetLastError()) : UserMessage{});
    if (fileSize == 0)
        return fail(messages ? m4::FileText(sid::kEmptyFile, m_source) : UserMessage{});
    // The stream ends where a tagger's APEv2 tag or ID3v1 record behind it begins.
    const tags::TagBlocks behind = tags::ReadTagBlocks(file.get());
    const qint64 size = fileSize - behind.apeV2.size() - behind.id3v1.size();
    FileMapping mapping;
    if (!mapping.Create(file.get(), false))
        return fail(messages ? m4::FileError(sid::kCreateMappingObject, {}, 0,
                                             GetLastError(), 1)
                             : UserMessage{});
    const MappedView view = mapping.MapView(0);
    if (!view.isValid() || view.size() != fileSize)
        return fail(messages ? m4::FileError(sid::kCreateMappingImpossible, {}, 0,
                                             GetLastError(), 5)
                             : UserMessage{});
    const uchar* data = view.data();

    qint64 tag = 0;
    if (size >= 10 && std::memcmp(data, "ID3", 3) == 0)
        tag = std::min<qint64>(size, ((data[9] & 0x7F) | (data[8] & 0x7F) << 7
                                      | (data[7] & 0x7F) << 14 | (data[6] & 0x7F) << 21)
                                         + 10);
    auto startsAac = [&](qint64 at) {
        return (size - at >= 2 && IsAdtsSync(data + at))
            || (size - at >= 4 && std::memcmp(data + at, "ADIF", 4) == 0);
    };
    // The first frame behind the tag (a footer or padding may come first), so
    // that a sync word inside the tag's picture is never taken for audio.
    qint64 pos = 0;
    if (startsAac(tag)) {
        pos = tag;
    } else {
        for (qint64 i = tag; i + 1 < size; ++i)
            if (startsAac(i)) {
                pos = i;
                break;
            }
    }
    const bool adts = size - pos >= 4 && IsAdtsSync(data + pos);
    if (adts)
        m_declaredChannels = AdtsFrameChannels(data + pos, size - pos);

    if (!openDecoder())
        return false;
    unsigned long rate = 0;
    unsigned char channels = 0;
    const long consumed = NeAACDecInit(handle(), const_cast<uchar*>(data + pos),
                                       (unsigned long)std::min(kRawChunk, size - pos), &rate,
                                       &channels);
    if (consumed < 0)
        return fail(DecoderBox(sid::kFaadInitError), true);
    pos += consumed;
    if (pos >= size)
        return fail(messages ? m4::FileText(sid::kEmptyFile, m_source) : UserMessage{});
    // The decoder holds back its first frame's samples; a stream of that frame
    // alone would give none, where outside decoders give its 1,024.
    if (adts && size - pos >= 7 && AdtsFrameLength(data + pos) >= size - pos)
        NeAACDecPostSeekReset(handle(), 1);

    M4Pacer pacer(m_host, m_options.progress, quint64(size - pos));
    const bool cutShort = adts && AACFile(m_source, false).IsCutShort();
    while (pos < size) {
        if (!check())
            return false;
        // A frame whose header says it runs past the end, in a stream the
        // reader found cut short: the sound of that frame is lost. (Elsewhere
        // such a header is a false sync, which the decoder judges.)
        if (cutShort && size - pos >= 2 && IsAdtsSync(data + pos)
            && (size - pos < 7 || AdtsFrameLength(data + pos) > size - pos)) {
            noteCutShort();
            break;
        }
        const qint64 length = std::min(kRawChunk, size - pos);
        NeAACDecFrameInfo info{};
        void* samples = NeAACDecDecode(handle(), &info, const_cast<uchar*>(data + pos),
                                       (unsigned long)length);
        if (info.error) {
            noteFrameError();
            if (!adts)
                break;
            // Go on at the next frame header.
            qint64 next = pos + 1;
            while (next + 1 < size && !IsAdtsSync(data + next))
                ++next;
            if (next + 1 >= size)
                break;
            pacer.add(quint64(next - pos));
            pos = next;
            continue;
        }
        if (!samples && !info.bytesconsumed)
            break;
        if (samples && !writeFrame(info, samples))
            return false;
        if (!info.bytesconsumed)
            break;
        pos += qint64(info.bytesconsumed);
        pacer.add(info.bytesconsumed);
    }
    return true;
}

bool AacRun::runMp4()
{
    ScopedFile file;
    if (!openSource(&file))
        return false;
    mp4::Mp4Movie movie;
    const mp4::Mp4ReadResult read = mp4::ReadMp4Movie(file.get(), &movie);
    if (read.status == mp4::Mp4Status::ReadFailed)
        return fail(m4::FileSystemError(m_source, GetLastError()));
    if (!read.ok())
        return fail(m4::FileText(sid::kMp4Damaged, m_source));

    const int index = FindFirstAacTrack(movie, &m_declaredChannels);
    if (index < 0)
        return fail(m4::Sorry(sid::kNoAacTrack), true);
    const mp4::Mp4Track& track = movie.tracks[size_t(index)];
    if (!track.tableError.isEmpty())
        return fail(m4::FileText(sid::kMp4Damaged, m_source));

    if (!openDecoder())
        return false;
    QByteArray config = track.entry.decoderConfig;
    unsigned long rate = 0;
    unsigned char channels = 0;
    if (NeAACDecInit2(handle(), reinterpret_cast<uchar*>(config.data()),
                      (unsigned long)config.size(), &rate, &channels)
        < 0)
        return fail(DecoderBox(sid::kFaadInitError), true);

    if (m_options.applyEditList) {
        const mp4::EditTrim trim = mp4::TrackEditTrim(movie, track);
        m_skip = trim.skip;
        m_keep = trim.keep;
        m_limited = trim.keep > 0;
    }

    const quint64 count = track.sampleCount();
    M4Pacer pacer(m_host, m_options.progress, count);
    QByteArray sample;
    for (quint64 i = 0; i < count; ++i) {
        if (!check())
            return false;
        const uint32_t size = track.sampleSizes[i];
        pacer.add(1);
        if (!size)
            continue; // an empty sample carries no frame
        sample.resize(size);
        if (!ReadExact(file.get(), sample.data(), size, qint64(track.sampleOffsets[i])))
            return fail(DecoderBox(sid::kMp4ReadFailed), true);
        NeAACDecFrameInfo info{};
        void* samples = NeAACDecDecode(handle(), &info, reinterpret_cast<uchar*>(sample.data()),
                                       size);
        if (info.error) {
            noteFrameError();
            continue;
        }
        if (samples && !writeFrame(info, samples))
            return false;
    }
    return true;
}

AacDecodeOptions OpenWorkerOptions(bool mp4)
{
    AacDecodeOptions o;
    o.mp4 = mp4;
    return o;
}

AacDecodeResult DecodeAacIntoNewFile(const QString& source, const QString& outPath, JobHost* host,
                                  const AacDecodeOptions& options, bool removeOnFailure)
{
    return codecs::DecodeIntoNewFile<AacDecodeResult>(outPath, removeOnFailure, [&](FileHandle fd) {
        return DecodeAacStream(source, fd, outPath, host, options);
    });
}

} // namespace

int FindFirstAacTrack(const mp4::Mp4Movie& movie, int* channels)
{
    for (size_t i = 0; i < movie.tracks.size(); ++i) {
        const mp4::Mp4Track& t = movie.tracks[i];
        if (!t.hasEntry || !AudioSpecificConfigAccepted(t.entry.decoderConfig))
            continue;
        if (channels)
            *channels = AudioSpecificConfigChannels(t.entry.decoderConfig);
        return int(i);
    }
    return -1;
}

AacDecodeResult DecodeAacStream(const QString& sourcePath, FileHandle out, const QString& outPath,
                                JobHost* host, const AacDecodeOptions& options)
{
    AacRun run(sourcePath, out, outPath, host, options);
    return run.run();
}

AacOpenDecodeResult AacFileDecodeThreadProc(const QString& sourcePath, const QString& workingPath,
                                            int knownDurationMs)
{
    AacOpenDecodeResult r;
    static_cast<AacDecodeResult&>(r) =
        DecodeAacIntoNewFile(sourcePath, workingPath, nullptr, OpenWorkerOptions(false), false);
    if (r.outcome == CodecOutcome::Done) {
        r.exitCode = 0;
        if (!knownDurationMs && r.sampleRate && r.channels && r.bitsPerSample) {
            const double perSecond =
                double(r.sampleRate) * r.channels * ((r.bitsPerSample + 7) / 8);
            r.durationMs = int(double(r.dataBytes) / perSecond * 1000.0);
        }
    }
    return r;
}

AacOpenDecodeResult AacMp4DecodeThreadProc(const QString& sourcePath, const QString& workingPath)
{
    AacOpenDecodeResult r;
    static_cast<AacDecodeResult&>(r) =
        DecodeAacIntoNewFile(sourcePath, workingPath, nullptr, OpenWorkerOptions(true), false);
    r.exitCode = r.outcome == CodecOutcome::Done ? 0 : 1;
    return r;
}

AacConvertResult DecodeAacMp4ToWavForConverter(const QString& sourcePath, bool isMp4,
                                               const QString& outWav, JobHost* host,
                                               bool wavFormatChosen, bool halveProgress)
{
    AacDecodeOptions o;
    static_cast<M4DecodeControls&>(o) = ConverterDecodeControls(wavFormatChosen, halveProgress);
    o.mp4 = isMp4;
    AacConvertResult r;
    static_cast<AacDecodeResult&>(r) = DecodeAacIntoNewFile(sourcePath, outWav, host, o, true);
    if (r.outcome == CodecOutcome::Done && r.framesLost) {
        // A conversion of damaged sound is no conversion.
        r.outcome = CodecOutcome::Failed;
        RemoveFile(outWav);
    }
    r.code = DecoderCode(r.outcome);
    return r;
}

AacConvertResult DecodeAacMp4ToWav(FileHandle& out, const QString& outPath,
                                   const QString& sourcePath, bool isMp4, JobHost* host,
                                   double stepsPerFile, double stepCarry)
{
    AacDecodeOptions o;
    static_cast<M4DecodeControls&>(o) = BatchDecodeControls(stepsPerFile, &stepCarry);
    o.mp4 = isMp4;
    o.sourceMessages = false;
    AacConvertResult r;
    static_cast<AacDecodeResult&>(r) = DecodeAacStream(sourcePath, out, outPath, host, o);
    if (r.outcome == CodecOutcome::Done && r.framesLost)
        r.outcome = CodecOutcome::Failed; // never hand shortened sound to a batch step
    if (r.outcome != CodecOutcome::Done)
        CloseFile(out);
    r.code = DecoderCode(r.outcome);
    return r;
}

AacRestoreResult RestoreAacWorkingWav(const QString& aacPath, const QString& workingWav,
                                      bool isMp4, JobHost* host)
{
    AacDecodeOptions o;
    o.mp4 = isMp4;
    o.checkPoints = true; // keeps the window alive; a stop is swallowed
    AacRestoreResult r;
    static_cast<AacDecodeResult&>(r) =
        DecodeReplacingFile<AacDecodeResult>(workingWav, [&](FileHandle fd) {
            return DecodeAacStream(aacPath, fd, workingWav, host, o);
        });
    if (r.outcome == CodecOutcome::Done && r.framesLost)
        r.outcome = CodecOutcome::Failed;
    r.code = r.outcome == CodecOutcome::Done ? 1 : 0;
    return r;
}

} // namespace plenvo::codecs
