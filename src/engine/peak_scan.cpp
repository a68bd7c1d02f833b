#include "engine/peak_scan.h"

#include "base/string_ids.h"
#include "engine/level_tables.h"
#include "engine/pcm_extremes.h"
#include "engine/pcm_background_io.h"
#include "engine/pcm_windows.h"
#include "platform/system/mapped_file.h"
#include "base/win_error.h"

#include <algorithm>
#include <cmath>

namespace plenvo::engine {

ChannelLevel DeriveChannelLevel(int bits, int32_t minValue, int32_t maxValue, bool showDb)
{
    double peak;
    if (bits == 8) {
        peak = std::max(128.0 - minValue, maxValue - 128.0);
    } else {
        double negative = -double(minValue);
        if (bits == 32 && negative > 2147483647.0)
            negative = 2147483647.0;
        peak = std::max(negative, double(maxValue));
    }
    if (peak < 0)
        peak = 0;
    ChannelLevel out;
    if (showDb) {
        if (peak == 0)
            return out;
        const double reference = bits == 8 ? 128.0 : bits == 16 ? 32768.0 : bits == 24 ? 8388607.0
                                                                                  : 2147483647.0;
        out.peakNoClip = float(20.0 * std::log10(peak / reference));
        out.level = float(20.0 * std::log10(peak));
        return out;
    }
    const double divisor = bits == 8 ? (peak == 128.0 ? 128.0 : 127.0)
                         : bits == 16 ? 32767.0 : bits == 24 ? 8388607.0 : 2147483647.0;
    const double x = peak / divisor * 100.0;
    const double whole = std::floor(x);
    out.level = float(x - whole < 0.5 ? whole : whole + 1.0);
    return out;
}

namespace {

int32_t FloatToIntScale(float v, bool isMin)
{
    const double scaled = std::trunc(double(v) * kFloatToIntScale);
    if (isMin)
        return scaled <= -2147483648.0 ? -2147483647 : int32_t(scaled);
    return scaled >= 2147483648.0 ? 2147483647 : int32_t(scaled);
}

class ScanProgress {
public:
    ScanProgress(JobHost& host, const PeakScanInput& in, int windowCount)
        : m_host(host), m_in(in), m_windowCount(windowCount)
    {
    }

    void beginWindow(int window, qint64 frames)
    {
        m_count = 0;
        m_interval = 0;
        if (!m_in.batchTest) {
            const int left = m_windowCount - window;
            const int steps = (100 - m_host.ProgressPosition()) / (left > 0 ? left : 1);
            if (steps > 0 && frames >= steps)
                m_interval = frames / steps;
            return;
        }
        if (!m_in.batchStepFraction)
            return;
        double& fraction = *m_in.batchStepFraction;
        const double u = m_in.batchFileSteps / m_windowCount;
        long long whole = 0;
        if (u >= 1) {
            whole = (long long)u;
            fraction += u - std::floor(u);
            if (fraction >= 1) {
                whole += (long long)fraction;
                fraction -= std::floor(fraction);
            }
        } else {
            fraction += u;
            if (fraction < 1)
                return;
            whole = (long long)fraction;
            fraction -= std::floor(fraction);
        }
        if (whole > 0)
            m_interval = frames / whole;
    }

    void advance(qint64 frames)
    {
        if (m_interval <= 0)
            return;
        m_count += frames;
        while (m_count >= m_interval) {
            m_count -= m_interval;
            Step(&m_host, m_in.batchTest ? ProgressTarget::Batch : ProgressTarget::Status);
        }
    }

private:
    JobHost& m_host;
    const PeakScanInput& m_in;
    int m_windowCount;
    long long m_interval = 0;
    long long m_count = 0;
};

void Scan(const PeakScanInput& in, JobHost& host, PeakScanResult& r, FileMapping& mapping,
          MappedView& view)
{
    const SampleKind kind = SampleKindFor(in.format);
    const int channels = in.format.channels;
    r.channels = channels;
    if (kind == SampleKind::None) {
        r.outcome = ScanOutcome::Unsupported;
        r.message = AnotherFileMessage(sid::kUnsupportedSelectOther, in.path);
        r.endOperation = true;
        return;
    }
    const qint64 fileSize = GetFileSize64(in.file);
    const qint64 frameBytes = qint64(BytesPerSample(kind)) * channels;
    if (fileSize < 0 || in.dataOffset < 0 || in.dataSize < 0 || in.dataOffset >= fileSize) {
        r.outcome = ScanOutcome::NoSoundData;
        r.message = FileTextMessage(sid::kNoSoundData, in.path);
        r.endOperation = true;
        return;
    }
    // A data size past the end of the file means "to the end".
    const qint64 totalFrames = std::min(in.dataSize, fileSize - in.dataOffset) / frameBytes;

    if (!mapping.Create(in.file, false, 0)) {
        r.outcome = ScanOutcome::MappingFailed;
        r.message = MappingObjectMessage(GetLastError());
        r.endOperation = true;
        return;
    }
    const WindowPlan plan(fileSize, in.granularity);
    ScanProgress progress(host, in, plan.count());
    PcmExtremes acc;
    acc.reset(kind);
    PcmBufferPool pool;
    IoThread io(in.file, totalFrames * frameBytes);
    PrefetchReader reader(io, in.file, in.dataOffset, in.dataOffset + totalFrames * frameBytes, pool);
    auto stopped = [&] {
        view.reset();
        mapping.Close();
        r.outcome = ScanOutcome::Stopped;
        r.endOperation = true;
    };
    qint64 next = 0;
    for (int k = 0; k < plan.count() && next < totalFrames; ++k) {
        const WindowSpan span = plan.span(k, next, in.dataOffset, frameBytes, totalFrames);
        if (span.empty)
            continue;
        view = mapping.MapView(span.viewOffset, span.viewLength);
        if (!view) {
            mapping.Close();
            r.outcome = ScanOutcome::ViewFailed;
            r.endOperation = true;
            return;
        }
        progress.beginWindow(k, span.endFrame - span.firstFrame);
        for (qint64 j = span.firstFrame; j < span.endFrame; j += kFramesPerCheck) {
            if (!Check(&host))
                return stopped();
            const qint64 n = std::min(kFramesPerCheck, span.endFrame - j);
            const uchar* frames = reader.get(in.dataOffset + j * frameBytes, n * frameBytes);
            if (!frames) {
                view.reset();
                mapping.Close();
                r.outcome = ScanOutcome::ViewFailed;
                r.endOperation = true;
                return;
            }
            ScanFrames(kind, channels, frames, n, acc);
            progress.advance(n);
        }
        next = span.endFrame;
        view.reset();
        if (!Check(&host))
            return stopped();
    }
    mapping.Close();

    const int bits = WidthBits(kind);
    for (int c = 0; c < 2; ++c) {
        if (kind == SampleKind::U8) {
            r.byteMin[c] = uint8_t(acc.minValue[c]);
            r.byteMax[c] = uint8_t(acc.maxValue[c]);
        } else if (kind == SampleKind::F32) {
            r.floatMin[c] = acc.minFloat[c];
            r.floatMax[c] = acc.maxFloat[c];
            r.peakMin[c] = FloatToIntScale(acc.minFloat[c], true);
            r.peakMax[c] = FloatToIntScale(acc.maxFloat[c], false);
        } else {
            r.peakMin[c] = acc.minValue[c];
            r.peakMax[c] = acc.maxValue[c];
        }
    }
    for (int c = 0; c < channels; ++c) {
        const int32_t mn = kind == SampleKind::U8 ? r.byteMin[c] : r.peakMin[c];
        const int32_t mx = kind == SampleKind::U8 ? r.byteMax[c] : r.peakMax[c];
        const ChannelLevel level = DeriveChannelLevel(bits, mn, mx, in.showDb);
        r.level[c] = level.level;
        r.peakNoClip[c] = level.peakNoClip;
    }
    r.peakNoClipSet = in.showDb;
    r.levelsDerived = true;
    r.outcome = ScanOutcome::Done;
    r.code = 0;
}

} // namespace

PeakScanResult ScanPcmPeaks(const PeakScanInput& input, JobHost* host)
{
    JobHost none;
    PeakScanResult result;
    FileMapping mapping;
    MappedView view;
    try {
        Scan(input, host ? *host : none, result, mapping, view);
        if (result.outcome != ScanOutcome::Done)
            result.code = 1;
    } catch (...) {
        view.reset();
        mapping.Close();
        result = PeakScanResult();
        result.code = 2;
        result.outcome = ScanOutcome::Exception;
    }
    return result;
}

} // namespace plenvo::engine
