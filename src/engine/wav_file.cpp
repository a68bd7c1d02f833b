/*
 * Finds the format and data chunks of a WAV, judges whether the file can be used, and writes or
 * corrects its header sizes. LocateWavChunks walks the chunk list and turns to a byte search when
 * the list is damaged; AnalyzeWavFile turns its result into a WavOpenInfo, which the frame,
 * content and playback functions then interpret. For new files, MakeCanonicalWavHeader comes
 * before the samples and FinishCanonicalWavHeader after them. FitWavSizesToFile edits an existing
 * file in place. No state is kept between calls: reads and writes name their own offsets.
 */
#include "engine/wav_file.h"

#include "engine/level_tables.h"
#include "engine/pcm_format.h"
#include "base/string_ids.h"
#include "base/win_error.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace plenvo::engine {

namespace {

// Accepts four printable ASCII characters, including the space that ends "fmt ". The walk uses
// this to tell a real chunk header from sample data or a wrong position.
bool IsChunkId(const uchar* id)
{
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7E)
            return false;
    return true;
}

// Succeeds only when all 8 bytes, id and size, lie inside the file, so callers may probe positions
// near or past the end.
bool ReadChunkHeader(FileHandle fd, qint64 fileSize, qint64 pos, uchar (&header)[8])
{
    return pos >= 0 && pos + 8 <= fileSize && ReadExact(fd, header, 8, pos);
}

// Where the chunk after a body of `size` bytes ending at `next` starts: bodies
// are padded to even sizes, but some writers leave the pad out.
qint64 AfterBody(FileHandle fd, qint64 fileSize, qint64 next, quint32 size)
{
    if ((size & 1) == 0)
        return next;
    // The padded position is tried first and wins if both look like headers. A 5-byte body at 20
    // ends at 25, so 26 is tested, then 25. When neither fits, the padded position is returned.
    uchar padded[8], unpadded[8];
    const bool paddedOk = next + 1 + 8 <= fileSize && ReadChunkHeader(fd, fileSize, next + 1, padded)
                          && IsChunkId(padded);
    const bool unpaddedOk = !paddedOk && next + 8 <= fileSize
                            && ReadChunkHeader(fd, fileSize, next, unpadded) && IsChunkId(unpadded);
    return unpaddedOk ? next : next + 1;
}

// The walk; false when the chunk list is damaged before both chunks were found.
bool WalkChunks(FileHandle fd, qint64 fileSize, WavChunks& out)
{
    // The first chunk follows the 12 bytes of "RIFF", the size field and "WAVE".
    qint64 pos = 12;
    uchar header[8];
    while (!(out.fmt.found && out.data.found)) {
        // Fewer than 8 bytes left is a normal end, not damage. True therefore doesn't mean both
        // chunks exist; callers must look at the found flags.
        if (pos + 8 > fileSize)
            return true; // the list ended
        if (!ReadChunkHeader(fd, fileSize, pos, header) || !IsChunkId(header))
            return false;
        const quint32 size = qFromLittleEndian<quint32>(header + 4);
        const qint64 body = pos + 8;
        // The first chunk of each kind counts. A repeated one leaves slot null and is stepped over
        // like an unknown chunk.
        ChunkLocation* slot = nullptr;
        if (std::memcmp(header, "fmt ", 4) == 0 && !out.fmt.found)
            slot = &out.fmt;
        else if (std::memcmp(header, "data", 4) == 0 && !out.data.found)
            slot = &out.data;
        if (slot) {
            slot->found = true;
            slot->bodyOffset = body;
            slot->declaredSize = size;
        }
        uchar count[4];
        // The count is taken only from a fact chunk that comes before the data chunk, and only
        // while none is held yet.
        if (std::memcmp(header, "fact", 4) == 0 && !out.data.found && !out.factFrames && size >= 4
            && body + 4 <= fileSize && ReadExact(fd, count, 4, body))
            out.factFrames = qFromLittleEndian<quint32>(count);
        qint64 next = body + qint64(size);
        if (next > fileSize) {
            // A data chunk may run to (or claim more than) the end of the file;
            // any other chunk that does is damage, unless both were found.
            if (slot == &out.data)
                return out.fmt.found;
            // Set for a chunk that is neither the format nor the data chunk taken above. The
            // return below is true only when this is the format chunk and the data chunk came
            // before it.
            out.chunkPastEnd = !slot;
            return out.fmt.found && out.data.found;
        }
        pos = AfterBody(fd, fileSize, next, size);
    }
    return true;
}

// The byte search of the first header view: the first "data" from offset 16 and
// the first "fmt " from offset 12, within the limit L.
void SearchChunks(FileHandle fd, qint64 fileSize, qint64 granularity, WavChunks& out)
{
    // Drops whatever the walk had found, so results of the two methods are never mixed.
    // LocateWavChunks saves the one flag that must survive.
    out = WavChunks();
    const qint64 viewSize = EffectiveGranularity(granularity) * kHeaderViewFactor;
    const qint64 mapped = std::min(fileSize, viewSize);
    std::vector<uchar> bytes(size_t(std::max<qint64>(mapped, 0)));
    if (mapped <= 0 || ReadAt(fd, bytes.data(), mapped, 0) != mapped)
        return;
    // A file larger than the view is searched through the whole view. A smaller one is searched up
    // to its RIFF size field, capped at the file size: with a field of 500 in a 1000-byte file,
    // the search stops at 500.
    qint64 limit = viewSize;
    if (fileSize <= viewSize) {
        limit = mapped >= 8 ? qint64(qFromLittleEndian<quint32>(bytes.data() + 4)) : 0;
        limit = std::min(limit, fileSize);
    }
    limit = std::min(limit, mapped);
    // An id in the last bytes of the range gives a body offset past the end of the file, with the
    // declared size left at its default. Callers have to compare the offset with the file size.
    for (qint64 p = 16; p < limit - 3; ++p) {
        if (std::memcmp(bytes.data() + p, "data", 4) == 0) {
            out.data.found = true;
            out.data.bodyOffset = p + 8;
            if (p + 8 <= mapped)
                out.data.declaredSize = qFromLittleEndian<quint32>(bytes.data() + p + 4);
            break;
        }
    }
    for (qint64 p = 12; p < limit - 4; ++p) {
        if (std::memcmp(bytes.data() + p, "fmt ", 4) == 0) {
            out.fmt.found = true;
            out.fmt.bodyOffset = p + 8;
            if (p + 8 <= mapped)
                out.fmt.declaredSize = qFromLittleEndian<quint32>(bytes.data() + p + 4);
            break;
        }
    }
}

// Takes the sub-format GUID from its third byte on; the first two bytes hold the format tag and
// are read separately by AnalyzeWavFile.
bool IsKnownPcmSubFormat(const uchar* guidTail)
{
    static const uchar kTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    return std::memcmp(guidTail, kTail, 14) == 0;
}

} // namespace

// The bytes of one frame of PCM or float data; 0 for other formats.
qint64 PcmFrameBytes(const WavOpenInfo& info)
{
    if (info.formatTag != kWaveFormatPcm && info.formatTag != kWaveFormatIeeeFloat)
        return 0;
    // Bits round up to whole bytes, so 24-bit stereo gives 2 * 3 = 6. A channel count of 0 gives 0
    // too, which callers handle like a format without a frame size.
    return qint64(info.channels) * ((info.bitsPerSample + 7) / 8);
}

// The walked flag tells the caller whether the positions come from the chunk list or from the byte
// search.
WavChunks LocateWavChunks(FileHandle fd, qint64 fileSize, qint64 granularity)
{
    WavChunks chunks;
    if (WalkChunks(fd, fileSize, chunks)) {
        chunks.walked = true;
        return chunks;
    }
    const bool pastEnd = chunks.chunkPastEnd;
    SearchChunks(fd, fileSize, granularity, chunks);
    chunks.chunkPastEnd = pastEnd;
    return chunks;
}

// Gathers the chunks ahead of the data chunk as raw bytes, header and padding included, leaving
// out the format chunk and bodies over 16 MiB. Damage, a failed read or a missing data chunk gives
// an empty array, the same as when there was nothing to keep.
QByteArray WavChunksBeforeData(FileHandle fd, qint64 fileSize, quint64 frames)
{
    constexpr qint64 kLargestKept = 16 << 20;
    QByteArray kept;
    qint64 pos = 12;
    uchar header[8];
    while (true) {
        if (!ReadChunkHeader(fd, fileSize, pos, header) || !IsChunkId(header))
            return {};
        if (std::memcmp(header, "data", 4) == 0)
            return kept;
        const quint32 size = qFromLittleEndian<quint32>(header + 4);
        const qint64 body = pos + 8;
        if (body + qint64(size) > fileSize)
            return {};
        if (std::memcmp(header, "fmt ", 4) != 0 && size <= kLargestKept) {
            const qsizetype at = kept.size();
            kept.append(reinterpret_cast<const char*>(header), 8);
            // Space for the pad byte is added even if the source left it out, so the kept chunks
            // always have even lengths: a 5-byte body takes 8 + 5 + 1 = 14 bytes.
            kept.resize(at + 8 + qsizetype(size) + (size & 1), '\0');
            if (!ReadExact(fd, kept.data() + at + 8, size, body))
                return {};
            if (std::memcmp(header, "fact", 4) == 0 && size >= 4) {
                auto* count = reinterpret_cast<uchar*>(kept.data() + at + 8);
                const quint32 stored = qFromLittleEndian<quint32>(count);
                // The frame count is only ever lowered: a stored 1000 becomes 800 when frames is
                // 800, and stays 1000 when frames is 1200.
                qToLittleEndian<quint32>(quint32(std::min<quint64>(stored, frames)), count);
            }
        }
        qint64 next = body + qint64(size);
        if (size & 1) {
            // The pad byte, unless the writer left it out (as the walk above reads).
            uchar padded[8];
            if (ReadChunkHeader(fd, fileSize, next + 1, padded) && IsChunkId(padded))
                next += 1;
        }
        pos = next;
    }
}

// Fields are filled as the checks advance, and a refusal keeps those already set. The order of the
// checks thus decides both which status is reported and which fields a caller can read with it.
WavOpenInfo AnalyzeWavFile(FileHandle fd, const QString& path, qint64 granularity)
{
    WavOpenInfo info;
    auto refuse = [&](WavOpenStatus status, UserMessage message) {
        info.status = status;
        info.message = message;
        return info;
    };
    const qint64 size = GetFileSize64(fd);
    if (size < 0) {
        return refuse(WavOpenStatus::SizeUnreadable, FileSystemErrorMessage(path, GetLastError()));
    }
    info.fileSize = size;
    if (size == 0)
        return refuse(WavOpenStatus::Empty, FileTextMessage(sid::kEmptyFile, path));

    uchar head[12] = {};
    const qint64 got = ReadAt(fd, head, std::min<qint64>(size, 12), 0);
    if (got <= 0)
        return refuse(WavOpenStatus::Damaged, FileTextMessage(sid::kHasErrors, path));
    // Tested before the length, so a file of a few bytes that starts with zero is reported as
    // FirstByteZero, not as damaged.
    if (head[0] == 0)
        return refuse(WavOpenStatus::FirstByteZero, AnotherFileMessage(sid::kEmptySelectOther, path));
    if (got < 12)
        return refuse(WavOpenStatus::Damaged, FileTextMessage(sid::kHasErrors, path));
    if (std::memcmp(head + 8, "WAVE", 4) != 0)
        return refuse(WavOpenStatus::NotWave, AnotherFileMessage(sid::kNotWaveSelectOther, path));
    // Sizes and offsets of the engine's callers are 32-bit, as are the RIFF fields.
    if (size > qint64(0xFFFFFFFFu))
        return refuse(WavOpenStatus::TooLarge, AnotherFileMessage(sid::kUnsupportedSelectOther, path));

    const WavChunks chunks = LocateWavChunks(fd, size, granularity);
    info.chunksWalked = chunks.walked;
    info.chunkPastEnd = chunks.chunkPastEnd;

    // Recorded before the format is looked at, so results without a format chunk or with MPEG data
    // still carry the data position. An offset past the end can come from the byte search.
    if (chunks.data.found) {
        if (chunks.data.bodyOffset > size)
            return refuse(WavOpenStatus::Damaged, FileTextMessage(sid::kHasErrors, path));
        info.dataFound = true;
        info.dataOffset = chunks.data.bodyOffset;
        info.declaredDataSize = chunks.data.declaredSize;
        // A size of 0 with bytes after it is a writer that never came back to fill
        // the field in: the data runs to the end of the file, as for an oversized
        // field (the RMS measure reads such a file the same way).
        const qint64 rest = size - chunks.data.bodyOffset;
        // With 1000 bytes after the body offset, a declared 5000 and a declared 0 both give 1000
        // and set the clamped flag; a declared 600 is kept.
        info.dataSize = chunks.data.declaredSize == 0 ? rest : std::min<qint64>(chunks.data.declaredSize, rest);
        info.dataSizeClamped = info.dataSize != qint64(chunks.data.declaredSize);
    }

    if (!chunks.fmt.found || chunks.fmt.declaredSize == 0) {
        // A missing or zero-length format chunk is a status of its own and carries no message,
        // unless its position lies outside the file.
        if (chunks.fmt.found && chunks.fmt.bodyOffset > size)
            return refuse(WavOpenStatus::Damaged, FileTextMessage(sid::kHasErrors, path));
        info.status = WavOpenStatus::NoFormatChunk;
        return info;
    }
    // Only the bytes the file holds are copied; fewer than the 16 of the format
    // fields is a damaged header.
    info.declaredFmtSize = chunks.fmt.declaredSize;
    const qint64 available = std::max<qint64>(0, size - chunks.fmt.bodyOffset);
    const qint64 fmtLength = std::min<qint64>(chunks.fmt.declaredSize, available);
    if (fmtLength < 16)
        return refuse(WavOpenStatus::Damaged, FileTextMessage(sid::kHasErrors, path));
    // The body may be shorter than declared; JudgeWavContent later compares the two lengths to
    // report a format chunk cut short.
    info.fmtBody.resize(int(fmtLength));
    if (!ReadExact(fd, info.fmtBody.data(), fmtLength, chunks.fmt.bodyOffset))
        return refuse(WavOpenStatus::Damaged, FileTextMessage(sid::kHasErrors, path));

    const uchar* f = reinterpret_cast<const uchar*>(info.fmtBody.constData());
    info.storedFormatTag = qFromLittleEndian<quint16>(f);
    info.formatTag = info.storedFormatTag;
    // Returns before the other format fields are read, so channels, rate and bits keep their
    // defaults for this status.
    if (info.storedFormatTag == kWaveFormatMpegLayer3) {
        info.status = WavOpenStatus::MpegLayer3;
        return info;
    }
    info.channels = qFromLittleEndian<quint16>(f + 2);
    info.sampleRate = qFromLittleEndian<quint32>(f + 4);
    info.bytesPerSecond = qFromLittleEndian<quint32>(f + 8);
    info.blockAlign = qFromLittleEndian<quint16>(f + 12);
    info.bitsPerSample = qFromLittleEndian<quint16>(f + 14);

    // WAVE_FORMAT_EXTENSIBLE with a PCM or IEEE-float sub-format is that format.
    if (info.storedFormatTag == kWaveFormatExtensible && fmtLength >= 40
        && qFromLittleEndian<quint16>(f + 16) >= 22 && IsKnownPcmSubFormat(f + 26)) {
        // The extensible body needs 40 bytes: 16 of basic fields, 2 for the extension length and
        // 22 of extension, where the sub-format starts at 24. The stored tag stays as read; only
        // formatTag changes.
        const int sub = qFromLittleEndian<quint16>(f + 24);
        if (sub == kWaveFormatPcm || sub == kWaveFormatIeeeFloat)
            info.formatTag = sub;
    }

    // Both are divisors in the duration below: the block align serves when PcmFrameBytes gives 0.
    if (info.blockAlign == 0 || info.sampleRate == 0)
        return refuse(WavOpenStatus::Damaged, FileTextMessage(sid::kHasErrors, path));

    switch (info.formatTag) {
    case 0: case 1: case 2: case 3: case 6: case 7: case 17: {
        info.formatFieldsSet = true;
        // PCM and float frames are the size their channels and bits give, as
        // every reader takes them, whatever the block align field says.
        const qint64 frame = PcmFrameBytes(info);
        // For 16-bit stereo at 44100 Hz, 176400 bytes / (4 * 44100) * 1000 gives 1000 ms.
        info.durationMs = qint64(double(WavSoundBytes(info))
                                 / (double(frame > 0 ? frame : info.blockAlign) * info.sampleRate) * 1000.0);
        break;
    }
    default:
        break;
    }

    if (info.formatTag == kWaveFormatPcm || info.formatTag == kWaveFormatIeeeFloat) {
        const bool channelsOk = info.channels == 1 || info.channels == 2;
        const int b = info.bitsPerSample;
        const bool bitsOk = info.formatTag == kWaveFormatIeeeFloat
                                ? b == 32
                                : (b == 8 || b == 16 || b == 24 || b == 32);
        // The channel and bit fields are already set at this point, and PlayableWavLayout relies
        // on them to sort out this status.
        if (!channelsOk || !bitsOk)
            return refuse(WavOpenStatus::UnsupportedPcm,
                          AnotherFileMessage(sid::kUnsupportedSelectOther, path));
        info.status = WavOpenStatus::Ok;
        return info;
    }
    // Tag 0 gets a duration in the switch above but is still refused; the remaining tags count as
    // compressed.
    if (info.formatTag == 0)
        return refuse(WavOpenStatus::UnsupportedTag, AnotherFileMessage(sid::kUnsupportedSelectOther, path));
    info.status = WavOpenStatus::Compressed;
    return info;
}

// Drops a partial frame at the end: 1003 bytes of 4-byte frames give 1000. Without a known frame
// size the data size is returned unchanged.
qint64 WavSoundBytes(const WavOpenInfo& info)
{
    const qint64 frame = PcmFrameBytes(info);
    return frame > 0 ? info.dataSize - info.dataSize % frame : info.dataSize;
}

WavContent JudgeWavContent(const WavOpenInfo& info)
{
    if (!info.dataFound)
        return WavContent::NoDataChunk;
    if (qint64(info.declaredFmtSize) > info.fmtBody.size())
        return WavContent::FormatCutShort;
    const quint32 declared = info.declaredDataSize;
    // A declared size of 0 or 0xFFFFFFFF counts as a field never filled in, so it isn't taken as a
    // sign of lost data.
    if (declared != 0 && declared != 0xFFFFFFFFu && qint64(declared) > info.dataSize)
        return WavContent::CutShort;
    return WavContent::Whole;
}

// For raw PCM or float data the layout gives position, size and sample format. For coded data only
// the kind is set, so the other fields must not be used.
std::optional<player::WavLayout> PlayableWavLayout(const QString& path)
{
    ScopedFile file(OpenRead(path));
    if (!file.isValid())
        return std::nullopt;
    const WavOpenInfo info = AnalyzeWavFile(file.get(), path);
    player::WavLayout layout;
    switch (info.status) {
    case WavOpenStatus::Ok:
        break;
    case WavOpenStatus::Compressed:
    case WavOpenStatus::MpegLayer3:
        layout.kind = player::WavLayout::Kind::Coded;
        return layout;
    case WavOpenStatus::UnsupportedPcm: {
        // More than two channels are folded into two; other depths are not read.
        const int b = info.bitsPerSample;
        const bool bitsOk = info.formatTag == kWaveFormatIeeeFloat ? b == 32 : (b == 8 || b == 16 || b == 24 || b == 32);
        // At a readable depth, UnsupportedPcm with two channels or fewer can only mean zero
        // channels, so it is refused along with the unread depths.
        if (info.channels <= 2 || !bitsOk)
            return std::nullopt;
        layout.kind = player::WavLayout::Kind::Coded;
        return layout;
    }
    default:
        return std::nullopt;
    }
    // An Ok status speaks for the format only; the data chunk can still be missing.
    if (JudgeWavContent(info) == WavContent::NoDataChunk)
        return std::nullopt;
    layout.dataOffset = info.dataOffset;
    layout.dataBytes = WavSoundBytes(info);
    layout.channels = info.channels;
    layout.bitsPerSample = info.bitsPerSample;
    layout.rate = int(info.sampleRate);
    layout.isFloat = info.formatTag == kWaveFormatIeeeFloat;
    return layout;
}

// Larger values saturate at the limit; a plain cast would wrap them to a small size.
quint32 ClampWavSizeField(quint64 value)
{
    return value > kMaxWavSizeField ? kMaxWavSizeField : quint32(value);
}

QByteArray MakeCanonicalWavHeader(const CanonicalHeaderFields& fields, quint64 dataSize,
                                  bool sizesUnknown)
{
    QByteArray h(kCanonicalHeaderSize, '\0');
    uchar* p = reinterpret_cast<uchar*>(h.data());
    const int bytesPerSample = (fields.bitsPerSample + 7) / 8;
    // A block align given by the caller takes precedence; otherwise it is the frame size, such as
    // 2 * 2 = 4 for 16-bit stereo.
    const int blockAlign = fields.blockAlign > 0 ? fields.blockAlign : fields.channels * bytesPerSample;
    std::memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so it is the data size plus the other 36
    // header bytes: 1036 for 1000 bytes of data. Unknown sizes are written as 0 for
    // FinishCanonicalWavHeader to replace.
    qToLittleEndian<quint32>(sizesUnknown ? 0 : ClampWavSizeField(dataSize + 36), p + 4);
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, "fmt ", 4);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(quint16(fields.formatTag), p + 20);
    qToLittleEndian<quint16>(quint16(fields.channels), p + 22);
    qToLittleEndian<quint32>(fields.sampleRate, p + 24);
    qToLittleEndian<quint32>(quint32(quint64(fields.sampleRate) * fields.channels * bytesPerSample), p + 28);
    qToLittleEndian<quint16>(quint16(blockAlign), p + 32);
    qToLittleEndian<quint16>(quint16(fields.bitsPerSample), p + 34);
    std::memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(sizesUnknown ? 0 : ClampWavSizeField(dataSize), p + 40);
    return h;
}

// Requires the layout of MakeCanonicalWavHeader at the start of the file, with the RIFF size at 4
// and the data size at 40. The handle must allow writing wherever a field differs.
HeaderFinishResult FinishCanonicalWavHeader(FileHandle fd, quint64 bytesWritten,
                                            const QString& path)
{
    HeaderFinishResult r;
    const quint32 riff = ClampWavSizeField(bytesWritten + 36);
    const quint32 data = ClampWavSizeField(bytesWritten);
    auto update = [&](qint64 offset, quint32 value) {
        uchar current[4];
        // A field that already holds the value isn't written again, so rewritten stays unset for a
        // correct header. If the read fails, the write is still tried.
        if (ReadExact(fd, current, 4, offset) && qFromLittleEndian<quint32>(current) == value)
            return true;
        uchar bytes[4];
        qToLittleEndian<quint32>(value, bytes);
        if (!WriteAll(fd, bytes, 4, offset))
            return false;
        r.rewritten = true;
        return true;
    };
    if (!update(4, riff) || !update(40, data)) {
        r.ok = false;
        r.errorCode = GetLastError();
        r.message = WriteErrorMessage(path, r.errorCode);
    }
    return r;
}

namespace {

// Moves the bytes [from, end) of fd down to `to` (to < from).
bool MoveDown(FileHandle fd, qint64 from, qint64 end, qint64 to)
{
    // Copying forward is right for overlapping ranges because the target lies lower: a block is
    // read in full before it is written, and the write doesn't reach bytes still to be read.
    std::vector<char> block(size_t(1) << 16);
    while (from < end) {
        const qint64 n = std::min<qint64>(qint64(block.size()), end - from);
        if (!ReadExact(fd, block.data(), n, from) || !WriteAll(fd, block.data(), n, to))
            return false;
        from += n;
        to += n;
    }
    return true;
}

// The partial last frame of a true data chunk dropped (see FitWavSizesToFile).
bool DropPartialFrame(FileHandle fd, qint64 size, qint64* removed)
{
    // Analyzed afresh because the caller may just have rewritten the size field. A file that isn't
    // plain PCM or float, isn't whole or has no partial frame is left alone and counts as success.
    const WavOpenInfo info = AnalyzeWavFile(fd);
    const qint64 sound = WavSoundBytes(info);
    if (info.status != WavOpenStatus::Ok || JudgeWavContent(info) != WavContent::Whole
        || sound == info.dataSize)
        return true;
    // Start of the chunks after the data, capped because the assumed pad byte may lie past the end
    // of the file.
    const qint64 follow = std::min(size, AfterBody(fd, size, info.dataOffset + info.dataSize,
                                                   quint32(info.dataSize)));
    const qint64 end = info.dataOffset + sound;
    const qint64 pad = sound & 1;
    // With 16-bit stereo data of 1003 bytes at 44, 1000 are kept. The next chunk moves from 1048
    // to 1044 and the file shrinks by 4.
    const qint64 newSize = end + pad + (size - follow);
    uchar riff[4];
    if (!ReadExact(fd, riff, 4, 4))
        return false;
    const quint32 riffSize = qFromLittleEndian<quint32>(riff);
    const auto writeField = [fd](qint64 offset, quint32 value) {
        uchar le[4];
        qToLittleEndian(value, le);
        return WriteAll(fd, le, 4, offset);
    };
    const char zero = 0;
    // The order matters: the following chunks are moved down before the end is cut, or their tail
    // would be lost. The size fields come last, and the first failure skips the remaining steps.
    if (!MoveDown(fd, follow, size, end + pad) || (pad && !WriteAll(fd, &zero, 1, end))
        || !SetEndOfFile(fd, newSize) || !writeField(info.dataOffset - 4, quint32(sound))
        || !writeField(4, riffSize > quint32(size - newSize) ? riffSize - quint32(size - newSize) : 0))
        return false;
    if (removed)
        *removed = size - newSize;
    return true;
}

} // namespace

// False means a read, write or resize failed. Files outside its scope, such as those without RIFF
// and WAVE ids or over 32-bit size, are left unchanged and return true.
bool FitWavSizesToFile(FileHandle fd, qint64* removed)
{
    if (removed)
        *removed = 0;
    const qint64 size = GetFileSize64(fd);
    uchar head[12] = {};
    if (size < 12 || size > qint64(0xFFFFFFFFu) || ReadAt(fd, head, 12, 0) != 12
        || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return true;
    const auto writeField = [fd](qint64 offset, quint32 value) {
        uchar le[4];
        qToLittleEndian(value, le);
        return WriteAll(fd, le, 4, offset);
    };
    const quint32 riffSize = qFromLittleEndian<quint32>(head + 4);
    // The RIFF size is only lowered, never raised: a 1044-byte file claiming 5000 gets 1036, while
    // a field that is too small stays.
    if (qint64(riffSize) > size - 8 && !writeField(4, quint32(size - 8)))
        return false;
    const WavChunks chunks = LocateWavChunks(fd, size);
    if (!chunks.data.found || chunks.data.bodyOffset > size)
        return true;
    // The same reading as the opener's: an oversized or zero field means "to the end".
    const qint64 rest = size - chunks.data.bodyOffset;
    const quint32 declared = chunks.data.declaredSize;
    const qint64 held = declared == 0 ? rest : std::min<qint64>(declared, rest);
    if (held != qint64(declared)) {
        // The size field sits in the 4 bytes before the body. The value fits 32 bits because
        // larger files were turned away above.
        if (!writeField(chunks.data.bodyOffset - 4, quint32(held)))
            return false;
        // A file cut short keeps every byte it holds.
        if (declared != 0 && declared != 0xFFFFFFFFu)
            return true;
    }
    // A whole one loses only what no reader plays.
    return DropPartialFrame(fd, size, removed);
}

} // namespace plenvo::engine
