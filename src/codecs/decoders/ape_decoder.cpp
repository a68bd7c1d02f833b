#include "codecs/decoders/ape_decoder.h"

#include "engine/decode_progress.h"
#include "engine/wav_file.h"
#include "platform/ape/ape_library.h"
#include "platform/system/file_ops.h"
#include "base/string_ids.h"
#include "base/win_error.h"

#include <QByteArray>
#include <QtEndian>

#include <cstring>

namespace plenvo::codecs {

namespace {

constexpr int64_t kBlocksPerCall = 1024;

// Destroys the decompressor on every way out.
class Decompressor {
public:
    explicit Decompressor(const QString& path)
    {
        const QByteArray utf8 = path.toUtf8();
        int error = 0;
        m_handle = c_APEDecompress_CreateW(utf8.constData(), &error);
    }
    ~Decompressor() { c_APEDecompress_Destroy(m_handle); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    APE_DECOMPRESS_HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    APE_DECOMPRESS_HANDLE m_handle = nullptr;
};

ApeStreamInfo ReadInfo(APE_DECOMPRESS_HANDLE h)
{
    auto get = [h](int id) { return c_APEDecompress_GetInfo(h, id, 0, 0); };
    ApeStreamInfo info;
    info.bitsPerSample = int(get(APE_INFO_BITS_PER_SAMPLE));
    info.sampleRate = quint32(qMax<int64_t>(0, get(APE_INFO_SAMPLE_RATE)));
    info.channels = int(get(APE_INFO_CHANNELS));
    info.durationMs = qMax<int64_t>(0, get(APE_INFO_LENGTH_MS));
    info.compressionLevel = int(get(APE_INFO_COMPRESSION_LEVEL));
    info.blockAlign = int(get(APE_INFO_BLOCK_ALIGN));
    info.dataBytes = quint64(qMax<int64_t>(0, get(APE_INFO_WAV_DATA_BYTES)));
    return info;
}

// The system's reason why a file the library refused cannot be opened: the error
// of opening it, or none when it opens but is no APE file.
uint32_t OpenFailureCode(const QString& path)
{
    FileHandle fd = OpenRead(path);
    if (fd == kInvalidFile)
        return GetLastError();
    CloseFile(fd);
    return ERROR_SUCCESS;
}

// The APE steps leave the dialog's counts alone; a converter step has the dialog
// store its percent first.
constexpr StepPolicy kApeStep{.savePosition = true, .counted = false};

struct LoopOptions {
    JobHost* host = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    ProgressTarget progress = ProgressTarget::None;
    engine::DecodeProgressPacer pacer;
    CheckPolicy check{.honourPause = false};
};

// Opens the decoder on sourcePath and checks that its layout can be written.
// False with r.code 1 and the message when not.
bool OpenSource(const Decompressor& dec, const QString& sourcePath, ApeDecodeResult& r)
{
    if (!dec) {
        r.code = kApeDecodeFailed;
        r.message = FileTextMessage(sid::kCannotBeOpened, sourcePath);
        r.message.errorCode = OpenFailureCode(sourcePath);
        return false;
    }
    r.info = ReadInfo(dec.get());
    // More channels than any decoder of the format reads: the file is whole,
    // its layout is what no place takes (the window and the batch's Test and
    // Normalize say its count before they decode).
    if (r.info.channels > 2) {
        r.code = kApeDecodeFailed;
        r.message = FileTextMessage(sid::kUnsupportedFormat, sourcePath);
        r.message.tailId = sid::kMoreThanTwoChannels;
        return false;
    }
    if (!r.info.IsSupported() || r.info.blockAlign != r.info.channels * ((r.info.bitsPerSample + 7) / 8)) {
        // The library cannot deliver such a stream; say so before any output exists.
        r.code = kApeDecodeFailed;
        r.message = PlainMessage(sid::kDecodingStreamError);
        return false;
    }
    return true;
}

// Writes the header and every decoded block to fd (from offset 0) and completes
// the sizes. Returns the result code; fd stays open.
int DecodeInto(const Decompressor& dec, FileHandle fd, const QString& outputPath,
               LoopOptions& opt, ApeDecodeResult& r)
{
    const ApeStreamInfo& info = r.info;
    engine::CanonicalHeaderFields fields;
    fields.formatTag = 1;
    fields.channels = info.channels;
    fields.sampleRate = info.sampleRate;
    fields.bitsPerSample = info.bitsPerSample;
    fields.blockAlign = info.blockAlign;
    const QByteArray header = engine::MakeCanonicalWavHeader(fields, info.dataBytes);
    if (!WriteAll(fd, header.constData(), header.size(), 0)) {
        r.message = WriteErrorMessage(outputPath, GetLastError());
        return r.code = kApeDecodeFailed;
    }

    QByteArray buffer(info.blockAlign * kBlocksPerCall, Qt::Uninitialized);
    qint64 offset = header.size();
    quint64 total = 0;
    for (;;) {
        if (!Check(opt.host, opt.check))
            return r.code = kApeDecodeStopped;
        if (opt.cancel && opt.cancel->load())
            return r.code = kApeDecodeStopped;

        int64_t blocks = 0;
        const int rc = c_APEDecompress_GetData(dec.get(), buffer.data(), kBlocksPerCall, &blocks);
        if (rc != 0 || blocks < 0 || blocks > kBlocksPerCall) {
            // Corrupt or truncated data: the output is not the whole stream.
            r.bytesWritten = total;
            r.message = PlainMessage(sid::kDecodingStreamError);
            return r.code = kApeDecodeFailed;
        }
        if (blocks == 0)
            break;
        const qint64 bytes = blocks * info.blockAlign;
        if (!WriteAll(fd, buffer.constData(), bytes, offset)) {
            r.bytesWritten = total;
            r.message = WriteErrorMessage(outputPath, GetLastError());
            return r.code = kApeDecodeFailed;
        }
        offset += bytes;
        total += quint64(bytes);
        if (opt.progress != ProgressTarget::None && opt.pacer.add(quint64(bytes)))
            Step(opt.host, opt.progress, kApeStep);
    }
    r.bytesWritten = total;

    const engine::HeaderFinishResult fin = engine::FinishCanonicalWavHeader(fd, total);
    if (!fin.ok) {
        r.message = WriteErrorMessage(outputPath, fin.errorCode);
        return r.code = kApeDecodeFailed;
    }
    return r.code = kApeDecodeDone;
}

} // namespace

bool ApeStreamInfo::IsSupported() const
{
    return (channels == 1 || channels == 2)
        && (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24);
}

ApeOpenResult ReadApeStreamInfo(const QString& path)
{
    ApeOpenResult r;
    Decompressor dec(path);
    if (!dec) {
        r.status = ApeOpenStatus::CannotOpen;
        r.message = FileErrorMessage(sid::kCannotBeOpened, path, 0, OpenFailureCode(path), 1);
        return r;
    }
    r.info = ReadInfo(dec.get());
    r.status = r.info.IsSupported() ? ApeOpenStatus::Ok : ApeOpenStatus::Unsupported;
    return r;
}

ApeDecodeResult RunApeDecodeWorker(const QString& sourcePath, const QString& workingPath,
                                   const std::atomic<bool>* cancel)
{
    ApeDecodeResult r;
    Decompressor dec(sourcePath);
    if (!OpenSource(dec, sourcePath, r))
        return r;

    ScopedFile out(CreateAlways(workingPath, kOpenNoFollow));
    if (!out.isValid()) {
        r.message = FileTextMessage(sid::kCannotBeCreated, workingPath);
        r.message.errorCode = GetLastError();
        return r;
    }
    LoopOptions opt;
    opt.cancel = cancel;
    DecodeInto(dec, out.get(), workingPath, opt, r);
    out.reset();
    if (r.code != kApeDecodeDone)
        RemoveFile(workingPath);
    return r;
}

ApeConverterDecodeResult DecodeApeForConverter(const ApeConverterDecodeInput& input, JobHost* host)
{
    ApeConverterDecodeResult r;
    Decompressor dec(input.sourcePath);
    if (!OpenSource(dec, input.sourcePath, r))
        return r;

    ScopedFile out(CreateAlways(input.outputPath, kOpenNoFollow));
    if (!out.isValid()) {
        r.message = FileTextMessage(sid::kCannotBeCreated, input.outputPath);
        r.message.errorCode = GetLastError();
        return r;
    }
    LoopOptions opt;
    opt.host = host;
    opt.progress = ProgressTarget::Converter;
    opt.pacer = engine::DecodeProgressPacer::ForConverter(r.info.dataBytes, input.wavFormatChosen,
                                                          input.encoderFollows);
    if (DecodeInto(dec, out.get(), input.outputPath, opt, r) != kApeDecodeDone) {
        out.reset();
        if (r.code == kApeDecodeFailed)
            RemoveFile(input.outputPath);
        return r;
    }

    // Read the written format back so that the next step of the conversion finds
    // it, and make the byte rate agree with it.
    const qint64 size = GetFileSize64(out.get());
    uchar head[engine::kCanonicalHeaderSize];
    if (size < engine::kCanonicalHeaderSize || !ReadExact(out.get(), head, sizeof head, 0)) {
        r.code = kApeDecodeFailed;
        r.message = FileSystemErrorMessage(input.outputPath,
                                           size < 0 ? GetLastError() : ERROR_HANDLE_EOF);
        out.reset();
        RemoveFile(input.outputPath);
        return r;
    }
    ApeDecodedFormat& f = r.format;
    f.channels = qFromLittleEndian<quint16>(head + 22);
    f.sampleRate = qFromLittleEndian<quint32>(head + 24);
    f.bitsPerSample = qFromLittleEndian<quint16>(head + 34);
    uchar rate[4];
    qToLittleEndian<quint32>(quint32(quint64(f.sampleRate) * quint32(f.channels)
                                     * quint32((f.bitsPerSample + 7) / 8)),
                             rate);
    if (!WriteAll(out.get(), rate, 4, 28)) {
        r.code = kApeDecodeFailed;
        r.message = WriteErrorMessage(input.outputPath, GetLastError());
        out.reset();
        RemoveFile(input.outputPath);
        return r;
    }
    memcpy(head + 28, rate, 4);
    f.fmtBody = QByteArray(reinterpret_cast<const char*>(head + 20), 16);
    return r;
}

ApeDecodeResult DecodeApeToOpenFile(FileHandle& output, const ApeBatchDecodeInput& input,
                                    JobHost* host)
{
    ApeDecodeResult r;
    Decompressor dec(input.sourcePath);
    if (!OpenSource(dec, input.sourcePath, r)) {
        CloseFile(output);
        return r;
    }
    LoopOptions opt;
    opt.host = host;
    opt.progress = ProgressTarget::Batch;
    opt.check.honourPause = true;
    opt.pacer = engine::DecodeProgressPacer::ForBatch(r.info.dataBytes, input.stepsPerFile,
                                                      input.stepCarry);
    // The batch decoder knows only the source's name; its messages name it.
    if (DecodeInto(dec, output, input.sourcePath, opt, r) != kApeDecodeDone) {
        CloseFile(output);
        return r;
    }
    SeekFile(output, engine::kCanonicalHeaderSize + qint64(r.bytesWritten), SEEK_SET);
    return r;
}

} // namespace plenvo::codecs
