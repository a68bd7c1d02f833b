/*
 * Writes a Monkey's Audio file from PCM that arrives in pieces of any size. After start, data
 * collects in a buffer that is encoded and written each time it holds a full frame; finish encodes
 * the rest, adds the tail and then fills in the head, whose space was left free in front of the
 * frames. Everything goes to a replacement file that takes the target's name only at the end. The
 * first error is final: the output is dropped and later calls return the same code.
 */
#include "platform/ape/ape_compressor.h"

#include "platform/ape/ape_format.h"
#include "platform/ape/ape_frame_encoder.h"

#include "base/win_error.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "platform/system/file_replacement.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace plenvo::ape {

struct Compressor::Md5 {
    QCryptographicHash hash{QCryptographicHash::Md5};
    void add(const uint8_t* data, size_t bytes)
    {
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(bytes)));
    }
};

Compressor::Compressor() = default;
Compressor::~Compressor() = default;  // an uncommitted replacement removes its temporary

// Returns the error it stores, so callers can end with a single return. Discarding here means a
// failure at any step leaves no half-written output behind.
int Compressor::fail(int error)
{
    if (file_)
        file_->discard();
    file_.reset();
    state_ = State::Failed;
    error_ = error;
    return error;
}

// Writes at position_ and moves it on. position_ counts from the start of the APE stream, so the
// size of front_ is added to get the place in the file.
int Compressor::write(const uint8_t* data, size_t bytes)
{
    if (bytes == 0)
        return APE_ERROR_SUCCESS;
    // The last error keeps the system's reason (a full disk) for the caller's message.
    if (!WriteAll(file_->handle(), data, qint64(bytes), front_.size() + qint64(position_)))
        return fail(APE_ERROR_IO_WRITE);
    position_ += bytes;
    return APE_ERROR_SUCCESS;
}

// Call this before any frame is written: the size of front_ shifts every write, and changing it
// later would misplace the head. Neither part enters the MD5.
void Compressor::setAround(QByteArray front, QByteArray back)
{
    front_ = std::move(front);
    back_ = std::move(back);
}

int Compressor::start(const QString& path, const WAVEFORMATEX& format, int64_t maxAudioBytes, int level,
                      const void* headerData, int64_t headerBytes)
{
    // A compressor serves one file; a second start is refused, and after a failure the first error
    // is returned again.
    if (state_ != State::Idle)
        return state_ == State::Failed ? error_ : APE_ERROR_BAD_STATE;
    if (path.isEmpty() || !isValidLevel(level))
        return fail(APE_ERROR_BAD_PARAMETER);
    if (format.wFormatTag != 1 && format.wFormatTag != 0xFFFE)
        return fail(APE_ERROR_UNSUPPORTED_FORMAT);
    if (format.nChannels != 1 && format.nChannels != 2)
        return fail(APE_ERROR_UNSUPPORTED_CHANNEL_COUNT);
    if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16 && format.wBitsPerSample != 24)
        return fail(APE_ERROR_UNSUPPORTED_BIT_DEPTH);
    const uint32_t blockAlign = uint32_t(format.nChannels) * (format.wBitsPerSample / 8u);
    // A block align of 0 counts as not given; any other value must match the computed one, such as
    // 2 * 2 = 4 for 16-bit stereo.
    if (format.nSamplesPerSec == 0 || (format.nBlockAlign != 0 && format.nBlockAlign != blockAlign))
        return fail(APE_ERROR_UNSUPPORTED_FORMAT);

    // Without a header to store, the flag set below tells the decompressor to create one.
    const bool storeHeader = headerBytes > 0 && headerBytes != APE_CREATE_WAV_HEADER_ON_DECOMPRESSION;
    if (storeHeader && (headerData == nullptr || headerBytes > (int64_t(1) << 24)))
        return fail(APE_ERROR_BAD_PARAMETER);

    channels_ = format.nChannels;
    bits_ = format.wBitsPerSample;
    sampleRate_ = format.nSamplesPerSec;
    level_ = uint16_t(level);
    blockAlign_ = blockAlign;
    blocksPerFrame_ = blocksPerFrameForLevel(level);
    formatFlags_ = storeHeader ? 0 : kFlagCreateWavHeader;
    headerDataBytes_ = storeHeader ? uint32_t(headerBytes) : 0;

    // One seek-table entry per frame the announced data can fill.
    const int64_t maxBytes = maxAudioBytes < 0 ? int64_t(INT32_MAX) : maxAudioBytes;
    // Rounds up to whole frames: if a frame held 1000 blocks, 2500 blocks would need 3 entries.
    // The table cannot grow later, because the frames are written right behind its space.
    const uint64_t maxBlocks = uint64_t(maxBytes) / blockAlign_;
    uint64_t maxFrames = (maxBlocks + blocksPerFrame_ - 1) / blocksPerFrame_;
    // Even an empty announcement leaves room for one frame.
    maxFrames = std::max<uint64_t>(maxFrames, 1);
    // Keeps the table at 2^30 bytes at most, so its size fits the 32-bit header field.
    if (maxFrames > (uint64_t(1) << 28))
        return fail(APE_ERROR_TOO_MUCH_DATA);

    try {
        seekTable_.assign(size_t(maxFrames), 0);
        pending_.reserve(size_t(blocksPerFrame_) * blockAlign_);
        encoder_ = std::make_unique<FrameEncoder>(channels_, bits_, level);
        md5_ = std::make_unique<Md5>();
    } catch (const std::bad_alloc&) {
        return fail(APE_ERROR_INSUFFICIENT_MEMORY);
    }

    // A temporary beside the target (recorded for a later start before it
    // exists), renamed over it when complete. A folder at the name can never
    // be replaced by the file.
    if (FolderExists(path)) {
        // No system call has failed here, so the reason is set by hand for the caller's message.
        SetLastErrorFromErrno(EISDIR);
        return fail(APE_ERROR_IO_WRITE);
    }
    file_ = std::make_unique<FileReplacement>();
    if (!file_->begin(path))
        return fail(APE_ERROR_IO_WRITE);

    // Room for descriptor, header, seek table and the stored header: finish()
    // writes them there, so a write the disk refuses shows with the frames.
    position_ = kDescriptorBytes + kHeaderBytes + seekTable_.size() * 4;
    if (storeHeader) {
        const auto* bytes = static_cast<const uint8_t*>(headerData);
        // The hash must see the stored header before the first frame, though its bytes reach the
        // file only in finish().
        md5_->add(bytes, headerDataBytes_);
        storedHeader_.assign(bytes, bytes + headerDataBytes_);
        position_ += headerDataBytes_;
    }
    // finish() subtracts this to get the size of the frame data.
    firstFrameOffset_ = position_;
    state_ = State::Started;
    return APE_ERROR_SUCCESS;
}

// Encodes the first blocks of pending_, records where the frame starts and removes the used bytes.
// The offset must be taken before write() moves position_.
int Compressor::encodeFrame(uint32_t blocks)
{
    // More audio came than start() was told to expect, and the table has no entry left.
    if (frames_ >= seekTable_.size())
        return fail(APE_ERROR_TOO_MUCH_DATA);
    if (position_ > UINT32_MAX)
        return fail(APE_ERROR_TOO_MUCH_DATA);  // seek-table entries are 32-bit
    seekTable_[frames_] = uint32_t(position_);
    frameOut_.clear();
    try {
        encoder_->encode(pending_.data(), blocks, frameOut_);
    } catch (const std::bad_alloc&) {
        return fail(APE_ERROR_INSUFFICIENT_MEMORY);
    }
    md5_->add(frameOut_.data(), frameOut_.size());
    if (int rc = write(frameOut_.data(), frameOut_.size()))
        return rc;
    ++frames_;
    // Kept for the header, which names the length of the final frame.
    lastFrameBlocks_ = blocks;
    // In finish() this can leave the bytes of a partial block behind; they are never encoded.
    pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(size_t(blocks) * blockAlign_));
    return APE_ERROR_SUCCESS;
}

// Fills pending_ to a full frame, encodes it and goes on with the rest. If a frame took 100 bytes
// and 80 were waiting, 50 new ones would split into 20 that complete it and 30 that wait.
int Compressor::addData(const uint8_t* data, int64_t bytes)
{
    if (state_ != State::Started)
        return state_ == State::Failed ? error_ : APE_ERROR_BAD_STATE;
    if (bytes < 0 || (bytes > 0 && data == nullptr))
        return fail(APE_ERROR_BAD_PARAMETER);
    const size_t frameBytes = size_t(blocksPerFrame_) * blockAlign_;
    while (bytes > 0) {
        const size_t take = std::min<size_t>(size_t(bytes), frameBytes - pending_.size());
        pending_.insert(pending_.end(), data, data + take);
        data += take;
        bytes -= int64_t(take);
        if (pending_.size() == frameBytes) {
            if (int rc = encodeFrame(blocksPerFrame_))
                return rc;
        }
    }
    return APE_ERROR_SUCCESS;
}

// Completes the file and puts it in place. Frames and tail come first, since the head needs their
// sizes and their hash.
int Compressor::finish(const uint8_t* terminatingData, int64_t terminatingBytes)
{
    if (state_ != State::Started)
        return state_ == State::Failed ? error_ : APE_ERROR_BAD_STATE;
    if (terminatingBytes < 0 || terminatingBytes > (int64_t(1) << 24)
        || (terminatingBytes > 0 && terminatingData == nullptr))
        return fail(APE_ERROR_BAD_PARAMETER);

    // A trailing partial block (a data chunk of odd length) holds no sample.
    const uint32_t blocks = uint32_t(pending_.size() / blockAlign_);
    // Nothing is left when the audio ended exactly on a frame boundary; the last full frame then
    // counts as the final one.
    if (blocks > 0) {
        if (int rc = encodeFrame(blocks))
            return rc;
    }
    // Must be taken before the tail is written, which moves position_ further.
    const uint64_t frameDataBytes = position_ - firstFrameOffset_;
    if (terminatingBytes > 0) {
        md5_->add(terminatingData, size_t(terminatingBytes));
        if (int rc = write(terminatingData, size_t(terminatingBytes)))
            return rc;
    }
    if (int rc = write(reinterpret_cast<const uint8_t*>(back_.constData()), size_t(back_.size())))
        return rc;

    FileInfo info;
    info.version = kFileVersion;
    info.level = level_;
    info.formatFlags = formatFlags_;
    // Counts the whole reserved table, including entries that stay zero when less audio came than
    // announced.
    info.seekTableBytes = uint32_t(seekTable_.size() * 4);
    info.headerDataBytes = headerDataBytes_;
    info.frameDataBytes = frameDataBytes;
    info.terminatingBytes = uint32_t(terminatingBytes);
    info.blocksPerFrame = blocksPerFrame_;
    info.finalFrameBlocks = frames_ ? lastFrameBlocks_ : 0;
    info.totalFrames = frames_;
    info.bitsPerSample = bits_;
    info.channels = channels_;
    info.sampleRate = sampleRate_;

    std::vector<uint8_t> table;
    table.reserve(seekTable_.size() * 4);
    // Stores each entry lowest byte first, whatever the host's byte order.
    for (uint32_t entry : seekTable_)
        for (int i = 0; i < 4; ++i)
            table.push_back(uint8_t(entry >> (8 * i)));
    const std::vector<uint8_t> header = serializeHeader(info);
    // The stream MD5 covers stored header, frames and tail, then header and seek table.
    md5_->add(header.data(), header.size());
    md5_->add(table.data(), table.size());
    const QByteArray digest = md5_->hash.result();
    // The digest goes into the descriptor, so that is serialized last and is itself not part of
    // the hash.
    std::memcpy(info.md5, digest.constData(), 16);
    const std::vector<uint8_t> descriptor = serializeDescriptor(info);

    // The bytes in front of the stream go with its head, behind which the frames already are.
    if (!WriteAll(file_->handle(), front_.constData(), front_.size(), 0))
        return fail(APE_ERROR_IO_WRITE);
    // Back to the start of the stream. The four pieces below must together fill exactly the space
    // up to firstFrameOffset_, or they would leave a gap or run into the first frame.
    position_ = 0;
    if (int rc = write(descriptor.data(), descriptor.size()))
        return rc;
    if (int rc = write(header.data(), header.size()))
        return rc;
    if (int rc = write(table.data(), table.size()))
        return rc;
    if (int rc = write(storedHeader_.data(), storedHeader_.size()))
        return rc;
    // Until this succeeds the target's name has not been given to the new file. A failure is
    // recorded directly, without the discard that fail() would do.
    if (!file_->commit()) {
        file_.reset();
        state_ = State::Failed;
        error_ = APE_ERROR_IO_WRITE;
        return error_;
    }
    file_.reset();
    state_ = State::Finished;
    return APE_ERROR_SUCCESS;
}

} // namespace plenvo::ape
