/*
 * Reads 24- or 32-bit samples through mapped windows, reduces each to 16 bits and writes them
 * behind a fresh WAV header. The header goes out first with zero sizes, because the sample count
 * is taken from what was written; FinishCanonicalWavHeader fills the sizes in at the end. Samples
 * pass from the view through the SampleTo16 family into a small buffer that a flush appends at a
 * running offset. A failure once the output exists closes and removes it, so a path in the result
 * means a complete copy.
 */
#include "engine/wav16_copy.h"

#include "engine/pcm_windows.h"
#include "engine/wav_file.h"
#include "platform/system/leftover_record.h"
#include "platform/system/file_ops.h"
#include "platform/system/mapped_file.h"
#include "base/string_ids.h"
#include "base/win_error.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace plenvo::engine {

int16_t SampleTo16(double y)
{
    if (y < 0) {
        const double s = std::floor(y);
        return int16_t(s < -32768.0 ? -32768.0 : s);
    }
    if (y > 0) {
        const double f = std::floor(y);
        const double s = y - f < 0.5 ? f : f + 1.0;
        return int16_t(s > 32767.0 ? 32767.0 : s);
    }
    return 0; // 0 and NaN
}

// The largest input, 8388607, becomes 32767.996 and rounds to 32768, so the clamp in SampleTo16 is
// needed even for valid samples.
int16_t S24To16(int32_t x)
{
    return SampleTo16(double(x) / 256.0);
}

int16_t S32To16(int32_t x)
{
    return SampleTo16(double(x) / 65536.0);
}

// Each sign has its own scale, so -1.0 gives -32768 and 1.0 gives 32767. Values beyond full scale
// end at the clamp.
int16_t F32To16(float x)
{
    const double v = x;
    return SampleTo16(v < 0 ? v * 32768.0 : v * 32767.0);
}

namespace {

// Counted in samples, not frames. The odd number lets a flush split a stereo frame, which is
// harmless as the next flush continues at the following byte.
constexpr int kBufferSamples = 2001;

// Spreads the progress steps of one file over its windows. Call beginWindow before the blocks of a
// window, then advance after each block.
class CopyProgressPlan {
public:
    CopyProgressPlan(JobHost& host, const Wav16CopyInput& in, int windows)
        : m_host(host), m_in(in), m_windows(windows > 0 ? windows : 1)
    {
    }

    void beginWindow(qint64 frames)
    {
        m_interval = 0;
        m_count = 0;
        m_left = 0;
        long long steps = 0;
        if (m_in.progress == ProgressTarget::Status) {
            // Integer division: with 10 steps already sent and 4 windows, each window gets 90 / 4
            // = 22.
            steps = (100 - m_in.convertStepsSent) / m_windows;
        } else if (m_in.progress == ProgressTarget::Batch && m_in.stepCarry) {
            double& carry = *m_in.stepCarry;
            // Whole steps are sent and fractions wait in the caller's carry, which outlives this
            // call. A share of 2.5 with a carry of 0.6 gives 3 steps and leaves 0.1.
            const double share = m_in.stepsPerFile / m_windows;
            if (share >= 1) {
                steps = (long long)share;
                carry += share - std::floor(share);
                if (carry >= 1) {
                    steps += (long long)carry;
                    carry -= std::floor(carry);
                }
            } else {
                carry += share;
                if (carry >= 1) {
                    steps = (long long)carry;
                    carry -= std::floor(carry);
                }
            }
        }
        if (steps <= 0 || frames <= 0)
            return;
        m_left = steps;
        // At least 1, so the loop in advance moves on even when a window has fewer frames than
        // steps.
        m_interval = std::max<long long>(1, frames / steps);
    }

    void advance(qint64 frames)
    {
        if (m_interval <= 0)
            return;
        m_count += frames;
        // One block can cover several intervals, hence the loop; m_left keeps the rounded-down
        // interval from sending extra steps.
        while (m_count >= m_interval && m_left > 0) {
            m_count -= m_interval;
            --m_left;
            Step(&m_host, m_in.progress, StepCounter::ConvertStepsSent);
        }
    }

private:
    JobHost& m_host;
    const Wav16CopyInput& m_in;
    int m_windows;
    long long m_interval = 0;
    long long m_count = 0;
    long long m_left = 0;
};

} // namespace

Wav16CopyResult ConvertWavTo16Bit(const Wav16CopyInput& in, JobHost* hostOrNull)
{
    JobHost none;
    JobHost& host = hostOrNull ? *hostOrNull : none;
    Wav16CopyResult r;
    const int bits = in.format.bitsPerSample;
    const int channels = in.format.channels;
    if ((bits != 24 && bits != 32) || channels < 1) {
        r.message = FileTextMessage(sid::kUnsupportedSelectOther, in.sourcePath);
        return r;
    }
    const qint64 size = GetFileSize64(in.source);
    if (size < 0) {
        r.message = FileSystemErrorMessage(in.sourcePath, GetLastError());
        return r;
    }
    if (size == 0)
        return r;

    const WavChunks chunks = LocateWavChunks(in.source, size, in.granularity);
    if (!chunks.data.found || chunks.data.bodyOffset >= size) {
        r.message = FileTextMessage(sid::kNoSoundData, in.sourcePath);
        return r;
    }
    r.sourceDataOffset = chunks.data.bodyOffset;
    // The declared size may exceed what the file holds, so it is cut to the bytes after the body
    // offset.
    r.sourceDataSize = std::min<qint64>(chunks.data.declaredSize, size - chunks.data.bodyOffset);

    FileMapping mapping;
    if (!mapping.Create(in.source, false, 0)) {
        r.message = MappingObjectMessage(GetLastError());
        return r;
    }

    FileHandle out = kInvalidFile;
    r.outputPath = CreateUniqueSibling(in.wantedPath, &out);
    if (r.outputPath.isEmpty()) {
        r.message = FileTextMessage(sid::kCannotBeCreated, in.wantedPath);
        r.message.errorCode = GetLastError();
        return r;
    }
    ScopedFile outFile(out);
    // The handle is closed before the removal. Callers build their message first, because these
    // calls could change the last error.
    auto discard = [&] {
        outFile.reset();
        RemoveFile(r.outputPath);
        r.outputPath.clear();
    };

    CanonicalHeaderFields fields;
    fields.formatTag = kWaveFormatPcm;
    fields.channels = channels;
    fields.sampleRate = in.sampleRate;
    fields.bitsPerSample = 16;
    const QByteArray header = MakeCanonicalWavHeader(fields, 0, true);
    if (!WriteAll(outFile.get(), header.constData(), header.size(), 0)) {
        r.message = WriteErrorMessage(in.wantedPath, GetLastError());
        discard();
        return r;
    }

    const int bytes = bits / 8;
    const qint64 frameBytes = qint64(bytes) * channels;
    const qint64 totalFrames = r.sourceDataSize / frameBytes;
    // At 32 bits a tag other than PCM is read as float; 24-bit data is read as integer whatever
    // its tag.
    const bool isFloat = bits == 32 && in.format.formatTag != kWaveFormatPcm;
    const WindowPlan plan(size, in.granularity);
    CopyProgressPlan progress(host, in, plan.windowed() ? plan.count() : 1);

    std::vector<int16_t> buffer;
    buffer.reserve(kBufferSamples);
    qint64 outOffset = kCanonicalHeaderSize;
    auto flush = [&] {
        const qint64 length = qint64(buffer.size()) * 2;
        if (length && !WriteAll(outFile.get(), buffer.data(), length, outOffset))
            return false;
        outOffset += length;
        r.samplesWritten += buffer.size();
        buffer.clear();
        return true;
    };

    MappedView view;
    qint64 next = 0;
    for (int k = 0; k < plan.count() && next < totalFrames; ++k) {
        // The frame reached so far is handed to the plan, so each window resumes where the
        // previous one ended.
        const WindowSpan span = plan.span(k, next, r.sourceDataOffset, frameBytes, totalFrames);
        if (span.empty)
            continue;
        view = mapping.MapView(span.viewOffset, span.viewLength);
        if (!view) {
            r.message = FileErrorMessage(sid::kCreateMappingImpossible, in.sourcePath, 0, GetLastError(), 5);
            r.code = 1;
            r.outcome = CopyOutcome::ViewFailed;
            discard();
            return r;
        }
        progress.beginWindow(span.endFrame - span.firstFrame);
        // Rebased to frame 0 of the data, so j stays a frame number of the whole file in every
        // window.
        const uchar* base = view.data() + (r.sourceDataOffset - span.viewOffset);
        for (qint64 j = span.firstFrame; j < span.endFrame; j += kFramesPerCheck) {
            if (!Check(&host)) {
                view.reset();
                r.code = 1;
                r.outcome = CopyOutcome::Stopped;
                discard();
                return r;
            }
            const qint64 n = std::min(kFramesPerCheck, span.endFrame - j);
            const uchar* p = base + j * frameBytes;
            const qint64 count = n * channels;
            for (qint64 i = 0; i < count; ++i, p += bytes) {
                int16_t s;
                if (bits == 24)
                    s = S24To16(samples::ReadS24(p));
                else if (isFloat)
                    s = F32To16(samples::ReadF32(p));
                else
                    s = S32To16(samples::ReadS32(p));
                buffer.push_back(s);
                if (buffer.size() == size_t(kBufferSamples) && !flush()) {
                    r.message = WriteErrorMessage(in.wantedPath, GetLastError());
                    discard();
                    return r;
                }
            }
            progress.advance(n);
        }
        next = span.endFrame;
        view.reset();
    }
    mapping.Close();
    // Writes the samples left in a part-filled buffer; an empty one succeeds without a write.
    if (!flush()) {
        r.message = WriteErrorMessage(in.wantedPath, GetLastError());
        discard();
        return r;
    }
    const HeaderFinishResult finished = FinishCanonicalWavHeader(outFile.get(), r.samplesWritten * 2);
    if (!finished.ok) {
        // Failures of the copy itself name the wanted path (the copy is gone).
        r.message = SeekErrorMessage(in.wantedPath, sid::kSavingWillBeStopped);
        r.message.errorCode = finished.errorCode;
        discard();
        return r;
    }
    outFile.reset();
    r.code = 0;
    r.outcome = CopyOutcome::Done;
    return r;
}

} // namespace plenvo::engine
