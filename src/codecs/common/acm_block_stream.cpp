#include "codecs/common/acm_block_stream.h"

#include "base/string_ids.h"
#include "base/win_error.h"
#include "engine/wav_file.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace plenvo::codecs {

using namespace plenvo::acm;

UserMessage AcmStreamOpenMessage()
{
    UserMessage m = PlainMessage(sid::kStreamOpenFailed);
    m.icon = UserMessage::Icon::Warning;
    return m;
}

std::optional<WAVEFORMATEX> SuggestAcmPcmFormat(const WAVEFORMATEX& source, uint32_t recordSize)
{
    ACMFORMATDETAILS details;
    details.dwFormatTag = source.wFormatTag;
    details.pwfx = source;
    details.cbwfx = recordSize;
    if (acmFormatDetails(details, ACM_FORMATDETAILSF_FORMAT) != MMSYSERR_NOERROR)
        return std::nullopt;
    WAVEFORMATEX pcm;
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = source.nChannels;
    if (acmFormatSuggest(source, pcm, ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS)
        != MMSYSERR_NOERROR)
        return std::nullopt;
    return pcm;
}

AcmProgressPlan PlanAcmBatchProgress(double fileSteps, double& stepFraction, quint64 dataSize)
{
    AcmProgressPlan plan;
    long long steps = 0;
    if (fileSteps >= 1) {
        steps = (long long)fileSteps;
        stepFraction += fileSteps - std::floor(fileSteps);
        if (stepFraction >= 1) {
            const double whole = std::floor(stepFraction);
            steps += (long long)whole;
            stepFraction -= whole;
        }
        steps = std::max(steps, 1LL);
    } else {
        stepFraction += std::max(fileSteps, 0.0);
        if (stepFraction < 1)
            return plan;
        const double whole = std::floor(stepFraction);
        steps = std::max((long long)whole, 1LL);
        stepFraction -= whole;
    }
    plan.target = ProgressTarget::Batch;
    // A step of at least one byte: tiny files send at most one step per block.
    plan.stepBytes = std::max<quint64>(1, dataSize / quint64(steps));
    return plan;
}

AcmProgressPlan PlanAcmConverterProgress(int convertPercent, quint64 dataSize)
{
    AcmProgressPlan plan;
    if (convertPercent >= 100)
        return plan;
    plan.target = ProgressTarget::Converter;
    plan.stepBytes = std::max<quint64>(1, dataSize / quint64(100 - std::max(convertPercent, 0)));
    return plan;
}

// --- the block stream -------------------------------------------------------------

AcmSetupStatus AcmBlockStream::Open(const WAVEFORMATEX& source, const WAVEFORMATEX& destination,
                                    quint64 dataSize)
{
    Close();
    if (acmStreamOpen(&m_stream, source, destination, ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR) {
        m_stream = nullptr;
        return AcmSetupStatus::StreamOpenFailed;
    }
    // The buffers follow what the data can produce: a source block no larger than
    // the data, made smaller while a steep rate change would blow its output up.
    const uint32_t unit = std::max<uint32_t>(
        {1u, source.nBlockAlign, uint32_t(source.nChannels) * ((source.wBitsPerSample + 7u) / 8u)});
    uint32_t srcBlock = uint32_t(std::clamp<quint64>(dataSize, 1, kAcmSourceBlock));
    uint32_t dstSize = 0;
    for (;;) {
        if (acmStreamSize(m_stream, srcBlock, dstSize, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR
            || dstSize == 0) {
            Close();
            return AcmSetupStatus::StreamSizeFailed;
        }
        if (dstSize <= kAcmMaxDestinationBlock || srcBlock / 2 < unit)
            break;
        srcBlock /= 2;
    }
    try {
        m_buffer.assign(size_t(srcBlock) + dstSize, 0);
    } catch (const std::bad_alloc&) {
        Close();
        return AcmSetupStatus::AllocFailed;
    }
    m_srcSize = srcBlock;
    m_dstSize = dstSize;
    m_header = ACMSTREAMHEADER{};
    m_header.pbSrc = m_buffer.data();
    m_header.cbSrcLength = srcBlock;
    m_header.pbDst = m_buffer.data() + srcBlock;
    m_header.cbDstLength = dstSize;
    if (acmStreamPrepareHeader(m_stream, &m_header, 0) != MMSYSERR_NOERROR) {
        Close();
        return AcmSetupStatus::PrepareFailed;
    }
    return AcmSetupStatus::Ok;
}

void AcmBlockStream::Close()
{
    if (m_stream) {
        if (m_header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)
            acmStreamUnprepareHeader(m_stream, &m_header, 0);
        acmStreamClose(m_stream, 0);
        m_stream = nullptr;
    }
    m_header = ACMSTREAMHEADER{};
    std::vector<uint8_t>().swap(m_buffer);
    m_srcSize = 0;
    m_dstSize = 0;
}

AcmLoopResult AcmBlockStream::Run(const uint8_t* data, quint64 size, FileHandle out,
                                  const AcmLoopOptions& options, JobHost* host)
{
    AcmLoopResult r;
    if (!m_stream) {
        r.status = AcmLoopStatus::ConvertFailed;
        return r;
    }
    uint8_t* src = m_buffer.data();
    quint64 pos = 0;
    bool first = true;
    quint64 progressCounter = 0;
    if (options.sourceFrames)
        acmStreamSetSourceLength(m_stream, size, *options.sourceFrames);
    // A data chunk of 0 bytes still gets its END call: the codec starts and ends.
    do {
        if (host && options.check && !Check(host, *options.check))
            r.stopSeen = true;
        const quint64 left = size - pos;
        const uint32_t n = uint32_t(std::min<quint64>(m_srcSize, left));
        const bool last = pos + n >= size;
        if (n)
            std::memcpy(src, data + pos, n);
        uint32_t length = n;
        if (last && options.padLastBlock && n < m_srcSize) {
            std::memset(src + n, 0, m_srcSize - n);
            length = m_srcSize;
        }
        m_header.cbSrcLength = length;
        m_header.cbDstLength = m_dstSize;
        uint32_t flags = ACM_STREAMCONVERTF_BLOCKALIGN;
        if (first)
            flags |= ACM_STREAMCONVERTF_START;
        if (last)
            flags = ACM_STREAMCONVERTF_END; // alone, also on the first block
        first = false;
        if (acmStreamConvert(m_stream, &m_header, flags) != MMSYSERR_NOERROR) {
            r.status = AcmLoopStatus::ConvertFailed;
            return r;
        }
        const uint32_t produced = std::min(m_header.cbDstLengthUsed, m_dstSize);
        if (produced && !WriteAll(out, m_header.pbDst, produced)) {
            r.status = AcmLoopStatus::WriteFailed;
            r.writeError = GetLastError();
            return r;
        }
        r.bytesWritten += produced;

        const uint32_t used = std::min(m_header.cbSrcLengthUsed, length);
        if (options.progress.target != ProgressTarget::None && options.progress.stepBytes && host) {
            progressCounter += m_srcSize;
            if (progressCounter >= options.progress.stepBytes) {
                Step(host, options.progress.target);
                progressCounter -= options.progress.stepBytes;
            }
        }
        // Padding is never offered again: what the codec left of the real
        // bytes is.
        const uint32_t usedReal = std::min<uint32_t>(used, n);
        pos += usedReal;
        if (last && length > n)
            pos = size; // the padded last block was converted whole
        if (pos < size && used == 0 && produced == 0) {
            // The codec neither takes nor gives: what is left cannot be converted.
            r.status = AcmLoopStatus::Stalled;
            return r;
        }
    } while (pos < size);
    uint64_t frames = 0;
    if (acmStreamFrames(m_stream, frames) == MMSYSERR_NOERROR)
        r.frames = frames;
    return r;
}

// --- headers ------------------------------------------------------------------------

QByteArray MakeAcmPcmHeader(const WAVEFORMATEX& pcm)
{
    engine::CanonicalHeaderFields f;
    f.formatTag = pcm.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? 3 : 1;
    f.channels = pcm.nChannels;
    f.sampleRate = pcm.nSamplesPerSec;
    f.bitsPerSample = pcm.wBitsPerSample;
    f.blockAlign = pcm.nBlockAlign;
    return engine::MakeCanonicalWavHeader(f, 0, true);
}

QByteArray MakeAcmCodecHeader(const QByteArray& formatRecord)
{
    QByteArray h;
    h.reserve(28 + formatRecord.size());
    uchar size[4];
    h.append("RIFF", 4);
    qToLittleEndian<quint32>(0, size);
    h.append(reinterpret_cast<const char*>(size), 4);
    h.append("WAVEfmt ", 8);
    qToLittleEndian<quint32>(quint32(formatRecord.size()), size);
    h.append(reinterpret_cast<const char*>(size), 4);
    h.append(formatRecord);
    h.append("data", 4);
    qToLittleEndian<quint32>(0, size);
    h.append(reinterpret_cast<const char*>(size), 4);
    return h;
}

bool CompleteAcmWavHeader(FileHandle fd, qint64 dataSizeOffset, quint64 bytesWritten, bool padOddData)
{
    quint64 pad = 0;
    if (padOddData && (bytesWritten & 1)) {
        const char zero = 0;
        if (!WriteAt(fd, &zero, 1, dataSizeOffset + 4 + qint64(bytesWritten)))
            return false;
        pad = 1;
    }
    uchar field[4];
    const quint64 riff = quint64(dataSizeOffset) + 4 + bytesWritten + pad - 8;
    qToLittleEndian<quint32>(engine::ClampWavSizeField(riff), field);
    if (WriteAt(fd, field, 4, 4) != 4)
        return false;
    qToLittleEndian<quint32>(engine::ClampWavSizeField(bytesWritten), field);
    return WriteAt(fd, field, 4, dataSizeOffset) == 4;
}

AcmWavHeader MakeAcmWavHeader(const WAVEFORMATEX& format)
{
    AcmWavHeader h;
    if (format.wFormatTag == WAVE_FORMAT_PCM) {
        h.bytes = MakeAcmPcmHeader(format);
        return h;
    }
    WAVEFORMATEX record = format;
    if (record.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        record.extra.clear();
    const std::vector<uint8_t> body = record.toBytes();
    return MakeAcmWavHeader(QByteArray(reinterpret_cast<const char*>(body.data()), int(body.size())), {});
}

AcmWavHeader MakeAcmWavHeader(const QByteArray& formatRecord, const QByteArray& chunksBeforeData)
{
    AcmWavHeader h;
    h.bytes = MakeAcmCodecHeader(formatRecord);
    h.bytes.insert(h.bytes.size() - 8, chunksBeforeData);
    // The chunks start after "RIFF", size, "WAVE", "fmt ", size and the record.
    const qsizetype chunksAt = 20 + formatRecord.size();
    bool factKept = false;
    for (qsizetype at = 0; at + 8 <= chunksBeforeData.size();) {
        const quint32 size = qFromLittleEndian<quint32>(chunksBeforeData.constData() + at + 4);
        if (!factKept && chunksBeforeData.mid(at, 4) == "fact") {
            factKept = true;
            // A kept fact chunk counts what is written now, as ours would.
            if (size >= 4 && at + 12 <= chunksBeforeData.size())
                h.factOffset = chunksAt + at + 8;
        }
        at += 8 + qsizetype(size) + qsizetype(size & 1);
    }
    if (!factKept) {
        const uchar fact[12] = {'f', 'a', 'c', 't', 4, 0, 0, 0, 0, 0, 0, 0};
        h.bytes.insert(h.bytes.size() - 8, reinterpret_cast<const char*>(fact), 12);
        h.factOffset = qint64(h.bytes.size()) - 12;
    }
    h.dataSizeOffset = qint64(h.bytes.size()) - 4;
    h.padOddData = true;
    return h;
}

bool CompleteAcmWavHeader(FileHandle fd, const AcmWavHeader& header, const AcmLoopResult& loop)
{
    if (header.factOffset >= 0) {
        uchar field[4];
        qToLittleEndian<quint32>(engine::ClampWavSizeField(loop.frames), field);
        if (WriteAt(fd, field, 4, header.factOffset) != 4)
            return false;
    }
    return CompleteAcmWavHeader(fd, header.dataSizeOffset, loop.bytesWritten, header.padOddData);
}

qint64 AcmDurationMs(quint64 pcmBytes, const WAVEFORMATEX& pcm)
{
    const quint64 perSecond = quint64(pcm.nBlockAlign) * pcm.nSamplesPerSec;
    if (perSecond == 0)
        return 0;
    // 64-bit: bytes x 1000 / (align x rate), whole milliseconds.
    return qint64(pcmBytes / perSecond * 1000 + (pcmBytes % perSecond) * 1000 / perSecond);
}

} // namespace plenvo::codecs
