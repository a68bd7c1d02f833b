/*
 * Decodes an MP3 into a 16-bit WAV in fixed-size chunks, reporting progress as it goes, then reads
 * the finished file's format record back for the caller. PlanMp3Progress turns the frame count
 * into a step rhythm before the loop starts, and the loop follows it chunk by chunk. The library
 * must be initialised first, because it creates the WAV that the loop then appends to. A source
 * that is not an MP3 skips the decode and goes straight to the completion, which works on the
 * source file itself. The fractional progress carry travels in with the request and back out in
 * the result.
 */
#include "codecs/decoders/mp3_decoder.h"

#include "engine/wav_file.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "platform/system/storage.h"
#include "base/string_ids.h"
#include "base/win_error.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

namespace plenvo::codecs {

namespace {

// Samples per channel in one chunk, and so also the offset at which the second channel starts in
// the planar buffer.
constexpr std::uint32_t kChunkSamples = 1152;

// Closes the library's decoder however the decode ends.
class DecoderGuard {
public:
    explicit DecoderGuard(JobHost* notify) : m_notify(notify) {}
    ~DecoderGuard() { Close(); }
    void Close()
    {
        if (m_open)
            beCloseDecode(m_handle, m_notify);
        // Cleared so that the destructor does nothing after an explicit Close; the decode closes
        // early wherever it removes the WAV.
        m_open = false;
    }
    HBE_DECODE* handle() { return &m_handle; }
    HBE_DECODE get() const { return m_handle; }
    void SetOpen() { m_open = true; }

private:
    JobHost* m_notify;
    HBE_DECODE m_handle = 0;
    bool m_open = false;
};

} // namespace

// Works out the number of steps this file is due, then spreads them over the expected chunks.
// stepCarry is updated even when the plan comes back disabled, so small shares add up from file to
// file.
Mp3ProgressPlan PlanMp3Progress(std::uint32_t frameCount, bool batch, int channels,
                                bool wavFormatChosen, double stepsPerFile, double& stepCarry)
{
    Mp3ProgressPlan plan;
    long long steps = 0;
    if (!batch) {
        steps = wavFormatChosen ? 90 : 100;
    } else if (stepsPerFile >= 1) {
        steps = (long long)stepsPerFile;
        // The fraction is saved until it makes a whole step: a share of 2.5 with 0.5 carried gives
        // 2 + 1 = 3 steps and leaves a carry of 0.
        stepCarry += stepsPerFile - std::floor(stepsPerFile);
        if (stepCarry >= 1) {
            const double whole = std::floor(stepCarry);
            steps += (long long)whole;
            stepCarry -= whole;
        }
    } else {
        stepCarry += std::max(stepsPerFile, 0.0);
        // Less than one step is due, so this file reports none. With 0.4 per file, the first two
        // files stay silent and the third reaches 1.2: one step, 0.2 carried on.
        if (stepCarry < 1)
            return plan;
        const double whole = std::floor(stepCarry);
        steps = (long long)whole;
        stepCarry -= whole;
    }
    if (steps <= 0)
        return plan;
    plan.enabled = true;
    // One- and two-frame files still count one chunk.
    const long long frames = std::max<long long>(1, (long long)frameCount - 2);
    double q = double(frames) / double(steps);
    if (q < 1) {
        // More steps than chunks: several follow each chunk, rounded down so that the planned
        // chunks do not exceed the share. 30 frames count as 28 chunks, and 100 steps give 3 after
        // each.
        plan.stepsPerChunk = int(steps / frames);
        if (plan.stepsPerChunk == 0) {
            plan.chunksPerStep = quint64(frames);
            plan.owed = true;
        }
        return plan;
    }
    if (batch && channels == 2 && q >= 200)
        q -= 200;
    // Round to the nearest whole number of chunks per step: 10.4 becomes 10, 10.6 becomes 11.
    // Rounding up yields fewer steps than planned, so one is marked as owed; rounding down owes
    // one outside a batch.
    const double whole = std::floor(q);
    const double fraction = q - whole;
    if (fraction == 0) {
        plan.chunksPerStep = quint64(whole);
    } else if (fraction < 0.5) {
        plan.chunksPerStep = quint64(whole);
        plan.owed = !batch;
    } else {
        plan.chunksPerStep = quint64(whole) + 1;
        plan.owed = true;
    }
    // The subtraction above can leave q below 1, and a chunksPerStep of 0 would make the loop send
    // no steps at all.
    plan.chunksPerStep = std::max<quint64>(plan.chunksPerStep, 1);
    return plan;
}

Mp3DecodeResult DecodeMp3FileToWav(const Mp3DecodeRequest& req, JobHost* host)
{
    // The outcome starts as Failed, so an early return needs to set nothing but its message.
    Mp3DecodeResult r;
    r.stepCarry = req.stepCarry;
    JobHost* notify = host;
    r.driveType = req.sourcePath.contains(QLatin1Char(':')) || req.sourcePath.startsWith(QLatin1Char('/'))
        ? DriveType(req.sourcePath)
        : DRIVE_UNKNOWN;

    DecoderGuard decoder(notify);
    ScopedFile out;
    QString completionPath = req.wavPath;
    // The file and the decoder are both closed before the WAV is removed. The message is built by
    // the caller as the argument, so GetLastError is read before this cleanup can change it.
    auto failRemoving = [&](UserMessage m) {
        out.reset();
        decoder.Close();
        RemoveFile(req.wavPath);
        r.outcome = Mp3DecodeOutcome::Failed;
        r.message = std::move(m);
        return r;
    };

    if (req.isMp3) {
        std::uint32_t frames = 0, rate = 0, channels = 0;
        const int init = beInitDecoder(req.sourcePath, notify, req.wavPath, decoder.handle(), &frames,
                                       &rate, &channels, r.driveType);
        // Marked open before the result is checked, so that a failed initialisation is closed too.
        decoder.SetOpen();
        if (init != kMp3LibOk) {
            // Saved first, since closing and removing may overwrite the last error.
            const uint32_t code = GetLastError();
            decoder.Close();
            // What the library may have created is of no use.
            RemoveFile(req.wavPath);
            r.message = init == kMp3LibWriteFailed ? WriteErrorMessage(req.wavPath, code)
                                                   : PlainMessage(sid::kDecodingStreamError);
            return r;
        }
        const int ch = channels == 1 ? 1 : 2;
        const Mp3ProgressPlan plan =
            PlanMp3Progress(frames, req.batch, ch, req.wavFormatChosen, req.stepsPerFile, r.stepCarry);
        r.owedStep = plan.owed;

        out.reset(OpenReadWrite(req.wavPath, kOpenNoFollow));
        if (!out.isValid())
            return failRemoving(FileTextMessage(sid::kCannotBeCreated, req.wavPath, GetLastError()));
        // Samples are appended behind the header the library has already written.
        if (SeekFile(out.get(), 0, SEEK_END) < 0)
            return failRemoving(SeekErrorMessage(req.wavPath));

        // The library delivers the channels one after the other, while WAV wants them alternating;
        // both buffers hold a full stereo chunk.
        std::vector<std::int16_t> planar(2 * kChunkSamples), interleaved(2 * kChunkSamples);
        quint64 chunks = 0;
        quint64 total = 0;
        for (;;) {
            if (!Check(host)) {
                out.reset();
                decoder.Close();
                RemoveFile(req.wavPath);
                r.outcome = Mp3DecodeOutcome::Stopped;
                return r;
            }
            std::uint32_t count = 0;
            const int got = beDecodeChunk(decoder.get(), planar.data(), &count);
            if (got == kMp3LibStopped) {
                // Stopped at the library's own check point (OnMp3DllNotify).
                out.reset();
                decoder.Close();
                RemoveFile(req.wavPath);
                r.outcome = Mp3DecodeOutcome::Stopped;
                return r;
            }
            if (got != kMp3LibOk)
                return failRemoving(PlainMessage(sid::kDecodingStreamError));
            // Keeps the copying below within each channel's half of the buffers.
            count = std::min(count, kChunkSamples);
            // An empty chunk is the regular end of the stream.
            if (count == 0)
                break;
            total += count;
            ++chunks;
            if (plan.enabled && host) {
                int due = 0;
                if (plan.stepsPerChunk > 0)
                    due = plan.stepsPerChunk;
                else if (plan.chunksPerStep && chunks % plan.chunksPerStep == 0)
                    due = 1;
                for (int i = 0; i < due; ++i)
                    Step(host, req.batch ? ProgressTarget::BatchUncounted : ProgressTarget::Converter);
            }
            qint64 bytes = 0;
            if (ch == 2) {
                for (std::uint32_t i = 0; i < count; ++i) {
                    interleaved[2 * i] = planar[i];
                    interleaved[2 * i + 1] = planar[kChunkSamples + i];
                }
                bytes = qint64(count) * 4;
            } else {
                std::copy_n(planar.begin(), count, interleaved.begin());
                bytes = qint64(count) * 2;
            }
            if (!WriteAll(out.get(), interleaved.data(), bytes))
                return failRemoving(WriteErrorMessage(req.wavPath, GetLastError()));
        }
        r.samplesPerChannel = total;
        // Two bytes per sample: one full stereo chunk is 1152 * 2 * 2 = 4608 bytes. The RIFF size
        // at offset 4 adds the 36 header bytes that follow it, giving 4644; the data size goes to
        // offset 40.
        r.dataBytes = total * quint64(ch) * 2;
        uchar field[4];
        qToLittleEndian<quint32>(engine::ClampWavSizeField(r.dataBytes + 36), field);
        if (WriteAt(out.get(), field, 4, 4) != 4)
            return failRemoving(SeekErrorMessage(req.wavPath));
        qToLittleEndian<quint32>(engine::ClampWavSizeField(r.dataBytes), field);
        if (WriteAt(out.get(), field, 4, 40) != 4)
            return failRemoving(SeekErrorMessage(req.wavPath));
    } else {
        // Not an MP3: only the completion, on the source itself.
        completionPath = req.sourcePath;
        // Failures on this path do not use failRemoving: the file at hand is the user's source and
        // must stay.
        out.reset(OpenReadWrite(req.sourcePath, kOpenNoFollow));
        if (!out.isValid()) {
            r.message = FileTextMessage(sid::kCannotBeCreated, req.sourcePath, GetLastError());
            return r;
        }
    }

    // Completion: the format record and the byte rate of the finished file.
    const qint64 size = GetFileSize64(out.get());
    if (size < 0) {
        r.message = FileSystemErrorMessage(completionPath, GetLastError());
        return r;
    }
    // Reached just for an empty source, as a decoded WAV has its size fields by now. The outcome
    // stays Failed with an empty message.
    if (size == 0)
        return r; // nothing decoded: the caller closes the converting dialog
    uchar head[20];
    const UserMessage damaged = PlainMessage(sid::kDecodingStreamError);
    if (!ReadExact(out.get(), head, 20, 0))
        return req.isMp3 ? failRemoving(damaged) : (r.message = damaged, r);
    const quint32 fmtLength = qFromLittleEndian<quint32>(head + 16);
    // The stated length is limited to what the file holds, so a false one cannot inflate the
    // buffer. Below 16 bytes the bits-per-sample field at offset 14 would be missing.
    const qint64 bodyLength = std::min<qint64>(fmtLength, size - 20);
    if (bodyLength < 16)
        return req.isMp3 ? failRemoving(damaged) : (r.message = damaged, r);
    r.fmtBody.resize(int(bodyLength));
    if (!ReadExact(out.get(), r.fmtBody.data(), bodyLength, 20))
        return req.isMp3 ? failRemoving(damaged) : (r.message = damaged, r);
    const auto* body = reinterpret_cast<const uchar*>(r.fmtBody.constData());
    r.channels = qFromLittleEndian<quint16>(body + 2);
    r.sampleRate = qFromLittleEndian<quint32>(body + 4);
    r.bitsPerSample = qFromLittleEndian<quint16>(body + 14);
    uchar field[4];
    // Bytes per second, with bits rounded up to whole bytes: 2 channels at 44100 Hz and 16 bits
    // give 176400. Offset 28 is byte 8 of the format record, which starts at 20.
    qToLittleEndian<quint32>(quint32(quint64(r.channels) * r.sampleRate * ((r.bitsPerSample + 7) / 8)), field);
    if (WriteAt(out.get(), field, 4, 28) != 4) {
        const uint32_t code = GetLastError();
        return req.isMp3 ? failRemoving(WriteErrorMessage(req.wavPath, code))
                         : (r.message = WriteErrorMessage(completionPath, code), r);
    }
    out.reset();
    decoder.Close();
    r.outcome = Mp3DecodeOutcome::Done;
    return r;
}

} // namespace plenvo::codecs
