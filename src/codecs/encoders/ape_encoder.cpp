/*
 * Feeds the sound data of a PCM WAV to the Monkey's Audio library and reports how that ended.
 * EncodeWavFileToApe checks the file and its format before it starts the library, then maps the
 * data window by window and passes it on in small chunks. Between chunks it looks for a stop,
 * which abandons a normal encode but only gives a notice in a batch normalization. EncodeProgress
 * turns the bytes fed into progress steps and is set up anew for each window, while its notice
 * flag lasts for the file. Compressor holds the library handle, so early returns release it.
 */
#include "codecs/encoders/ape_encoder.h"

#include "engine/wav_file.h"
#include "platform/system/file_io.h"
#include "platform/system/mapped_file.h"
#include "base/string_ids.h"
#include "base/win_error.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace plenvo::codecs {

namespace {

// A stop is looked for once per chunk, so this size also sets how soon one is noticed.
constexpr qint64 kChunkBytes = 1024;

// The APE steps leave the dialog's counts alone; a converter step has the dialog
// store its percent first.
constexpr StepPolicy kApeStep{.savePosition = true, .counted = false};

// Owns the library handle for one encode. Copying is barred because two owners would destroy the
// same handle.
class Compressor {
public:
    Compressor()
    {
        // The error code is not kept: a null handle is what EncodeWavFileToApe tests.
        int error = 0;
        m_handle = c_APECompress_Create(&error);
    }
    // An unfinished output is discarded by the library.
    ~Compressor() { c_APECompress_Destroy(m_handle); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    APE_COMPRESS_HANDLE get() const { return m_handle; }

private:
    APE_COMPRESS_HANDLE m_handle = nullptr;
};

// How many bytes of a window make one progress step, and the stop notice of a
// batch normalization.
class EncodeProgress {
public:
    EncodeProgress(const ApeEncodeInput& in, JobHost* host, int windows)
        : m_in(in), m_host(host), m_windows(std::max(1, windows))
    {
    }

    // Sets how many bytes make one step in the coming window. A step size of 0 means that the
    // window gives no steps.
    void StartWindow(qint64 windowBytes)
    {
        m_counter = 0;
        m_stepBytes = 0;
        if (m_in.progress == ProgressTarget::Converter) {
            // The inner division is on integers, as the bar's remaining steps are.
            const int perWindow = std::max(1, (100 - m_in.convertStepsSent) / m_windows);
            // With 40 steps sent and 3 windows, each window gets 60 / 3 = 20 steps, so a full one
            // of 104857600 bytes steps every 5242880. The lower bound of 1 keeps a tiny window
            // from giving 0, which Count reads as no progress.
            m_stepBytes = std::max<qint64>(1, windowBytes / perWindow);
        } else if (m_in.progress == ProgressTarget::Batch) {
            // A file's share of steps is seldom whole, so the fraction is carried to later windows
            // and, through stepCarry, to later files. With 2.5 steps, one window and a carry of
            // 0.6, this gives 2 steps, the carry becomes 1.1, and the result is 3 steps with 0.1
            // left.
            double carry = m_in.stepCarry ? *m_in.stepCarry : 0.0;
            const double share = m_in.stepsPerFile / m_windows;
            long long steps = 0;
            if (share >= 1) {
                steps = (long long)share;
                carry += share - std::floor(share);
            } else {
                carry += share;
            }
            if (carry >= 1) {
                steps += (long long)carry;
                carry -= std::floor(carry);
            }
            if (m_in.stepCarry)
                *m_in.stepCarry = carry;
            // A share below 1 gives no step until the carry fills up: at 0.25 per window, starting
            // from 0, the first three windows stay silent and the fourth gives one.
            if (share >= 1 || steps > 0)
                m_stepBytes = std::max<qint64>(1, windowBytes / std::max<long long>(1, steps));
        }
    }

    void Count(qint64 bytes)
    {
        if (m_stepBytes <= 0)
            return;
        m_counter += bytes;
        if (m_counter < m_stepBytes)
            return;
        // Subtracting rather than clearing keeps the overshoot: with a step of 1500 bytes, two
        // chunks make 2048, one step is given and 548 count towards the next.
        m_counter -= m_stepBytes;
        // The notice is given only where there is a host, so m_host needs no test here.
        if (m_in.progress == ProgressTarget::Batch && m_noticeGiven)
            m_host->BatchStepAfterNotice();
        else
            Step(m_host, m_in.progress, kApeStep);
    }

    // The first stop of a batch normalization: tell the batch window and spread
    // the rest of this window over the pending steps.
    void GiveStopNotice(qint64 bytesLeftInWindow)
    {
        if (m_noticeGiven)
            return;
        m_host->BatchStopNotice();
        // At least 1, since the number is a divisor in the next line.
        const int pending = std::max(1, m_host->PendingSteps());
        m_stepBytes = std::max<qint64>(1, bytesLeftInWindow / pending);
        m_counter = 0;
        m_noticeGiven = true;
    }
    bool NoticeGiven() const { return m_noticeGiven; }

private:
    // Held by reference, so the input must outlive this object.
    const ApeEncodeInput& m_in;
    JobHost* m_host;
    int m_windows;
    qint64 m_stepBytes = 0;
    qint64 m_counter = 0;
    bool m_noticeGiven = false;
};

} // namespace

// 16-bit stereo at 44100 gives a block align of 4 and 176400 bytes per second. The division by 8
// expects whole-byte sample sizes, which the caller has checked.
int InitApeWaveFormat(WAVEFORMATEX* format, quint32 sampleRate, int bitsPerSample, int channels)
{
    format->wFormatTag = 1;
    format->nChannels = quint16(channels);
    format->nSamplesPerSec = sampleRate;
    format->wBitsPerSample = quint16(bitsPerSample);
    format->nBlockAlign = quint16((bitsPerSample / 8) * channels);
    format->nAvgBytesPerSec = quint32(format->nBlockAlign) * sampleRate;
    format->extra.clear();
    return 0;
}

namespace {

// A write the output's disk refused is said with the system's reason; any other
// failure of the library in its own words.
UserMessage EncodeFailure(int rc, const QString& output)
{
    // GetLastError() is read here, so this has to be called straight after the library call that
    // failed, before another system call can replace the code.
    return rc == APE_ERROR_IO_WRITE ? WriteErrorMessage(output, GetLastError()) : PlainMessage(sid::kEncodingError);
}

} // namespace

bool ApeEncodeResult::isLibraryFailure() const
{
    // A write the library could not make counts as its failure too.
    return (message.form == UserMessage::Form::Plain
            && (message.id == sid::kEncoderAllocError || message.id == sid::kEncoderInitError
                || message.id == sid::kEncodingError))
        || message.form == UserMessage::Form::WriteError;
}

// The outcome starts as Failed, so a refusal only sets its message and returns. The format fields
// are filled before the format is judged, so a caller can read them after a refusal too.
ApeEncodeResult EncodeWavFileToApe(const ApeEncodeInput& in, JobHost* host)
{
    ApeEncodeResult r;
    const QString named = in.reportedPath.isEmpty() ? in.inputPath : in.reportedPath;
    // Windows maps views only at file offsets that are multiples of this, so the window size and
    // each view's start are rounded to it below.
    const qint64 granularity = in.granularity > 0 ? in.granularity : AllocationGranularity();

    ScopedFile input(OpenRead(in.inputPath));
    if (!input.isValid()) {
        r.message = FileErrorMessage(sid::kCannotBeOpened, named, 0, GetLastError(), 1);
        return r;
    }
    const qint64 fileSize = GetFileSize64(input.get());
    // An empty file cannot be mapped. Its size was read without error, so there is no system code
    // to report and the end-of-file code is given instead.
    if (fileSize <= 0) {
        r.message = FileSystemErrorMessage(named, fileSize < 0 ? GetLastError() : ERROR_HANDLE_EOF);
        return r;
    }
    // The field is compared with the whole file size: a file of 1000 bytes passes with a field of
    // up to 1000 and is refused with 1001.
    if (in.refuseShortFile) {
        uchar riff[8];
        if (fileSize < 8 || !ReadExact(input.get(), riff, 8, 0)
            || quint64(fileSize) < qFromLittleEndian<quint32>(riff + 4)) {
            r.message = FileErrorMessage(sid::kCreateMappingImpossible, named, 0, ERROR_HANDLE_EOF, 5);
            return r;
        }
    }

    // The chunks and the format.
    const engine::WavChunks chunks = engine::LocateWavChunks(input.get(), fileSize, granularity);
    if (!chunks.fmt.found || chunks.fmt.declaredSize == 0)
        return r; // no sound format to speak of: nothing to tell the user
    const qint64 fmtBytes = std::min<qint64>(chunks.fmt.declaredSize,
                                             std::max<qint64>(0, fileSize - chunks.fmt.bodyOffset));
    r.fmtBody.resize(fmtBytes);
    // 16 bytes is the least that holds the last field read below, the bits per sample at offset
    // 14.
    if (fmtBytes < 16 || !ReadExact(input.get(), r.fmtBody.data(), fmtBytes, chunks.fmt.bodyOffset)) {
        r.message = FileTextMessage(sid::kUnsupportedFormat, in.inputPath);
        return r;
    }
    const auto* body = reinterpret_cast<const uchar*>(r.fmtBody.constData());
    r.formatTag = qFromLittleEndian<quint16>(body);
    r.channels = qFromLittleEndian<quint16>(body + 2);
    r.sampleRate = qFromLittleEndian<quint32>(body + 4);
    r.bitsPerSample = qFromLittleEndian<quint16>(body + 14);
    int tag = r.formatTag;
    // 0xFFFE marks the extensible format, whose sub-format starts at offset 24, hence the 26
    // bytes. Only the local tag is replaced; the result keeps 0xFFFE.
    if (tag == 0xFFFE && fmtBytes >= 26)
        tag = qFromLittleEndian<quint16>(body + 24); // the sub-format's first two bytes
    // Only what the library can take is fed; anything else fails before the
    // target is touched rather than giving an empty file.
    const bool fed = tag == 1 && (r.channels == 1 || r.channels == 2)
        && (r.bitsPerSample == 8 || r.bitsPerSample == 16 || r.bitsPerSample == 24)
        && r.sampleRate > 0;
    if (!fed) {
        r.message = FileTextMessage(sid::kUnsupportedFormat, in.inputPath);
        return r;
    }
    if (!chunks.data.found) {
        r.message = FileTextMessage(sid::kNoSoundData, in.inputPath);
        return r;
    }
    const int blockAlign = (r.bitsPerSample / 8) * r.channels;
    const qint64 dataStart = chunks.data.bodyOffset;
    qint64 dataBytes = std::min<qint64>(chunks.data.declaredSize, std::max<qint64>(0, fileSize - dataStart));
    // For 24-bit stereo a frame has 6 bytes, so 1000 bytes of data are cut to 996. The format
    // check above rules out a block align of 0.
    dataBytes -= dataBytes % blockAlign; // a torn last frame is no sample
    const qint64 dataEnd = dataStart + dataBytes;

    WAVEFORMATEX wfx;
    InitApeWaveFormat(&wfx, r.sampleRate, r.bitsPerSample, r.channels);

    Compressor compressor;
    if (!compressor.get()) {
        r.message = PlainMessage(sid::kEncoderAllocError);
        return r;
    }
    const QByteArray outputUtf8 = in.outputPath.toUtf8();
    // The tags are handed over before the start because one of them stands in front of the stream.
    // The file size serves as an upper bound for the sound bytes, and the last argument has the
    // decoder make a WAV header, so the source's own is not stored.
    if (c_APECompress_SetAroundData(compressor.get(), reinterpret_cast<const unsigned char*>(in.id3Front.constData()),
                                    in.id3Front.size(), reinterpret_cast<const unsigned char*>(in.id3Back.constData()),
                                    in.id3Back.size())
            != 0
        || c_APECompress_StartW(compressor.get(), outputUtf8.constData(), &wfx, fileSize,
                             in.compressionLevel, nullptr, APE_CREATE_WAV_HEADER_ON_DECOMPRESSION)
        != 0) {
        r.message = PlainMessage(sid::kEncoderInitError);
        return r;
    }

    FileMapping mapping;
    if (!mapping.Create(input.get(), false)) {
        r.message = FileErrorMessage(sid::kCreateMappingObject, QString(), 0, GetLastError(), 1);
        return r;
    }
    const bool windowed = fileSize >= granularity * 1600;
    // Rounded down to whole granules but never below one: 100000 bytes with a granularity of 65536
    // become 65536. A smaller file is mapped as one window.
    const qint64 window = windowed ? std::max<qint64>(granularity, in.windowBytes - in.windowBytes % granularity)
                                   : fileSize;
    // Rounded up, so a file of 250 MiB in windows of 100 MiB takes 3. The count covers the whole
    // file, headers included, not just the sound.
    const int windows = int((fileSize + window - 1) / window);
    r.windows = windows;
    EncodeProgress progress(in, host, windows);

    for (int k = 0; k < windows; ++k) {
        // Cuts the window to the sound data. Windows wholly outside it are skipped, and with no
        // sound at all the loop feeds nothing and only the finish call follows.
        const qint64 feedFrom = std::max(dataStart, qint64(k) * window);
        const qint64 feedTo = std::min(dataEnd, qint64(k + 1) * window);
        if (feedFrom >= feedTo)
            continue;
        // Data starting at 44 is reached through a view from 0, which is why the feed below adds
        // pos - viewStart to the view's address.
        const qint64 viewStart = feedFrom - feedFrom % granularity;
        MappedView view = mapping.MapView(viewStart, feedTo - viewStart);
        // The feed reads through a bare pointer, so a view shorter than asked for must be refused
        // before the first chunk.
        if (!view || view.size() < feedTo - viewStart) {
            r.message = FileErrorMessage(sid::kCreateMappingImpossible, named, 0, GetLastError(), 5);
            return r;
        }
        progress.StartWindow(feedTo - feedFrom);
        for (qint64 pos = feedFrom; pos < feedTo;) {
            if (!in.batchNormalization) {
                if (!Check(host)) {
                    // Returning before the finish call leaves the output to the Compressor's
                    // destructor, which drops it.
                    r.outcome = ApeEncodeOutcome::Stopped;
                    return r;
                }
            } else if (host) {
                // A stop never abandons here, and no pause follows it.
                const bool going = host->Pump();
                if (!going || host->TakeApeCancelPending())
                    progress.GiveStopNotice(feedTo - pos);
                if (going)
                    host->PausePoint();
            }
            const qint64 n = std::min(kChunkBytes, feedTo - pos);
            if (const int rc = c_APECompress_AddData(compressor.get(), view.data() + (pos - viewStart), n)) {
                r.message = EncodeFailure(rc, named);
                return r;
            }
            pos += n;
            r.bytesFed += quint64(n);
            progress.Count(n);
        }
    }

    if (const int rc = c_APECompress_Finish(compressor.get(), nullptr, 0, 0)) {
        // The library left nothing at the output path; what was there stays.
        r.message = EncodeFailure(rc, named);
        return r;
    }
    // A noticed stop does not make the file incomplete: ok() accepts both outcomes.
    r.outcome = progress.NoticeGiven() ? ApeEncodeOutcome::DoneAfterStopNotice : ApeEncodeOutcome::Done;
    return r;
}

} // namespace plenvo::codecs
