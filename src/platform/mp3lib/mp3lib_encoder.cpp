// MP3 encoder streams over libmp3lame.

#include "platform/mp3lib/mp3lib.h"
#include "platform/system/file_io.h"

#include <QFile>

#include <lame/lame.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace plenvo {

namespace {

// Ties lame's state to its owner, so every early return in beInitStream() and every erase from the
// registry releases it.
struct LameDeleter {
    void operator()(lame_global_flags* gf) const { lame_close(gf); }
};

// One encode, which goes from open to flushed to closed. Only a stream still waiting for its tag
// to be written stays in the registry as closed; others are erased on closing.
struct EncoderStream {
    std::unique_ptr<lame_global_flags, LameDeleter> gf;
    int inChannels = 2;
    // Counts the samples of all channels together, not frames.
    std::uint32_t samplesPerChunk = 0;
    std::uint32_t bufferSize = 0;
    // Whether lame really kept a frame free for the tag, as read back after its parameters were
    // set.
    bool tagReserved = false;
    bool flushed = false;
    bool closed = false;
};

struct Registry {
    std::mutex mutex;
    std::map<HBE_STREAM, std::unique_ptr<EncoderStream>> streams;
    HBE_STREAM nextId = 1;
    // The one closed stream that is kept for its tag; 0 when there is none. It lets
    // beWriteVBRHeader() work without a handle.
    HBE_STREAM lastClosedWithTag = 0;
};

Registry& registry()
{
    static Registry r;
    return r;
}

// Settings of the named presets that lame itself does not know: bit rate, mono,
// output rate (0: as configured) and low-pass.
struct NamedPreset {
    int number;
    int kbps;
    bool mono;
    int outRate;
    int lowpass;
};

constexpr NamedPreset kNamedPresets[] = {
    {kBePresetPhone, 16, true, 8000, 3200},
    {kBePresetSw, 24, true, 11025, 4800},
    {kBePresetAm, 40, true, 16000, 7200},
    {kBePresetFm, 112, false, 32000, 15000},
    {kBePresetVoice, 56, true, 24000, 11000},
    {kBePresetRadio, 112, false, 0, 15000},
    {kBePresetTape, 112, false, 0, 15500},
    {kBePresetHifi, 160, false, 0, 16500},
    {kBePresetCd, 192, false, 0, 0},
    {kBePresetStudio, 256, false, 0, 0},
};

// The nine sampling rates of MPEG-1, MPEG-2 and MPEG-2.5; an MP3 cannot have another.
bool isMpegRate(std::uint32_t rate)
{
    for (std::uint32_t r : {8000u, 11025u, 12000u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u})
        if (r == rate)
            return true;
    return false;
}

void applyPreset(lame_global_flags* gf, int preset)
{
    switch (preset) {
    case kBePresetLowQuality: lame_set_quality(gf, 9); return;
    case kBePresetHighQuality: lame_set_quality(gf, 2); return;
    case kBePresetVeryHighQuality: lame_set_quality(gf, 0); return;
    case kBePresetVoiceQuality:
        lame_set_mode(gf, MONO);
        lame_set_brate(gf, 56);
        lame_set_lowpassfreq(gf, 11000);
        return;
    case kBePresetR3Mix: lame_set_preset(gf, R3MIX); return;
    case kBePresetStandard: lame_set_preset(gf, STANDARD); return;
    case kBePresetFastStandard: lame_set_preset(gf, STANDARD_FAST); return;
    case kBePresetExtreme: lame_set_preset(gf, EXTREME); return;
    case kBePresetFastExtreme: lame_set_preset(gf, EXTREME_FAST); return;
    case kBePresetInsane: lame_set_preset(gf, INSANE); return;
    case kBePresetMedium: lame_set_preset(gf, MEDIUM); return;
    case kBePresetFastMedium: lame_set_preset(gf, MEDIUM_FAST); return;
    default: break;
    }
    // Reached only for numbers the switch does not handle. A match sets a constant bit rate;
    // fields that are false or 0 leave the earlier setting in place.
    for (const NamedPreset& p : kNamedPresets) {
        if (p.number != preset)
            continue;
        lame_set_VBR(gf, vbr_off);
        lame_set_brate(gf, p.kbps);
        if (p.mono)
            lame_set_mode(gf, MONO);
        if (p.outRate)
            lame_set_out_samplerate(gf, p.outRate);
        if (p.lowpass)
            lame_set_lowpassfreq(gf, p.lowpass);
        return;
    }
    // 0 (normal), ABR, CBR and unknown numbers: the record's own settings.
}

// False for the presets that say nothing about bit rate or only choose a quality; for these
// beInitStream() applies the record's rate settings first and the preset on top.
bool presetReplacesRateSettings(int preset)
{
    return preset != kBePresetNone && preset != kBePresetNormalQuality && preset != kBePresetAbr
        && preset != kBePresetCbr && preset != kBePresetLowQuality
        && preset != kBePresetHighQuality && preset != kBePresetVeryHighQuality;
}

void applyRateSettings(lame_global_flags* gf, const BE_CONFIG& c)
{
    // Without VBR only the bit rate matters; 0 leaves the choice to lame.
    if (!c.enableVbr) {
        lame_set_VBR(gf, vbr_off);
        if (c.bitrate > 0)
            lame_set_brate(gf, static_cast<int>(c.bitrate));
        return;
    }
    if (c.vbrMethod == kBeVbrMethodAbr) {
        lame_set_VBR(gf, vbr_abr);
        // The mean is accepted in bit/s or kbit/s: values above 1000 are taken as bit/s and
        // rounded, so 127600 gives 128, while 192 stays 192.
        std::uint32_t mean = c.vbrAbrBps > 1000 ? (c.vbrAbrBps + 500) / 1000 : c.vbrAbrBps;
        // With no mean given, the plain bit rate serves, and failing that 128 kbit/s.
        if (mean == 0)
            mean = c.bitrate > 0 ? c.bitrate : 128;
        // The limits are passed on only when they enclose the mean; with a mean of 128, a minimum
        // of 160 is ignored.
        lame_set_VBR_mean_bitrate_kbps(gf, static_cast<int>(mean));
        if (c.bitrate > 0 && c.bitrate <= mean)
            lame_set_VBR_min_bitrate_kbps(gf, static_cast<int>(c.bitrate));
        if (c.maxBitrate >= mean)
            lame_set_VBR_max_bitrate_kbps(gf, static_cast<int>(c.maxBitrate));
    } else {
        // The old method is served by lame's current VBR code, like the others.
        lame_set_VBR(gf, c.vbrMethod == kBeVbrMethodOld ? vbr_rh
                     : (c.vbrMethod == kBeVbrMethodNew || c.vbrMethod == kBeVbrMethodMtrh) ? vbr_mtrh
                                                                                           : vbr_default);
        // lame's scale runs from 0 (best) to 9 (smallest files), so values outside it are pulled
        // to the nearest end.
        lame_set_VBR_quality(gf, static_cast<float>(std::clamp(c.vbrQuality, 0, 9)));
        if (c.bitrate > 0)
            lame_set_VBR_min_bitrate_kbps(gf, static_cast<int>(c.bitrate));
        // A maximum below the minimum is left out, as the two could not both be kept.
        if (c.maxBitrate > 0 && c.maxBitrate >= c.bitrate)
            lame_set_VBR_max_bitrate_kbps(gf, static_cast<int>(c.maxBitrate));
    }
    lame_set_VBR_hard_min(gf, c.vbrHardMin ? 1 : 0);
}

// Offset of the first MPEG frame: behind an ID3v2 tag when the file starts with one.
qint64 firstFrameOffset(QFile& f)
{
    // Reads from the file's current position, so it must be called right after opening. It leaves
    // the position moved, and the caller has to seek.
    const QByteArray head = f.read(10);
    if (head.size() == 10 && head.startsWith("ID3")) {
        const auto b = reinterpret_cast<const unsigned char*>(head.constData());
        // Each size byte of an ID3v2 tag carries 7 bits with the top bit clear. A set top bit
        // means the size cannot be trusted, and -1 makes the caller give up.
        if ((b[6] | b[7] | b[8] | b[9]) & 0x80)
            return -1;
        qint64 size = (qint64(b[6]) << 21) | (qint64(b[7]) << 14) | (qint64(b[8]) << 7) | b[9];
        // The stored size leaves out the 10-byte tag header: size bytes 0, 0, 2, 1 mean 2 * 128 +
        // 1 = 257, so the audio starts at 267.
        size += 10;
        if (b[5] & 0x10)
            size += 10;   // footer
        return size;
    }
    return 0;
}

// Overwrites the placeholder frame at the start of the audio with lame's finished tag frame. The
// MP3 must already be completely written to path, because the frame is checked and replaced in
// place.
BE_ERR writeTagFrame(EncoderStream& s, const QString& path)
{
    if (!s.tagReserved)
        return BE_ERR_SUCCESSFUL;
    // Before the flush the encoder has not seen the end of the stream, so its totals and padding
    // are not final.
    if (!s.flushed)
        return BE_ERR_INVALID_HANDLE;
    std::vector<unsigned char> frame(8192);
    const size_t n = lame_get_lametag_frame(s.gf.get(), frame.data(), frame.size());
    if (n == 0)
        return BE_ERR_SUCCESSFUL;   // lame found no room for the tag in a frame this small
    // When the buffer is too small, lame returns the size it needs and writes nothing, so frame
    // must not be used.
    if (n > frame.size())
        return BE_ERR_WRITE;

    QFile f;
    plenvo::FileHandle fd = plenvo::OpenReadWrite(path);
    if (fd == plenvo::kInvalidFile)
        return BE_ERR_WRITE;
    if (!f.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        // QFile takes over the handle only when open() succeeds; on failure it has to be closed
        // here. Afterwards every return closes it through f.
        plenvo::CloseFile(fd);
        return BE_ERR_WRITE;
    }
    const qint64 at = firstFrameOffset(f);
    // The whole tag frame must lie inside the existing file, so the write replaces bytes and does
    // not make the file longer.
    if (at < 0 || at + static_cast<qint64>(n) > f.size() || !f.seek(at))
        return BE_ERR_WRITE;
    // The reserved frame must be there: a frame sync of the same stream.
    const QByteArray old = f.read(4);
    const auto o = reinterpret_cast<const unsigned char*>(old.constData());
    // The second byte must match in full: MPEG version, layer and CRC flag. In the third the mask
    // 0xFC compares bit rate and sampling rate and leaves out the padding and private bits, which
    // may differ between frames.
    if (old.size() != 4 || o[0] != 0xFF || (o[1] & 0xE0) != 0xE0 || o[1] != frame[1]
        || (o[2] & 0xFC) != (frame[2] & 0xFC))
        return BE_ERR_WRITE;
    // Reading the four bytes moved the position, so it has to go back before writing.
    if (!f.seek(at) || f.write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(n))
                           != static_cast<qint64>(n))
        return BE_ERR_WRITE;
    // Flushing here brings out a buffered write error while it can still be returned; the
    // destructor could not report it.
    return f.flush() ? BE_ERR_SUCCESSFUL : BE_ERR_WRITE;
}

} // namespace

// Translates the record into lame settings, lets lame check them, sizes the chunks and registers
// the stream. All settings must come before lame_init_params(), which works out the encoder's
// state from them. The handle stays 0 on failure once the pointers were accepted.
BE_ERR beInitStream(const BE_CONFIG* config, std::uint32_t* samplesPerChunk,
                    std::uint32_t* mp3BufferSize, HBE_STREAM* stream)
{
    if (!config || !samplesPerChunk || !mp3BufferSize || !stream)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    *stream = 0;
    const BE_CONFIG& c = *config;
    if (c.recordType != kBeConfigRecordType)
        return BE_ERR_INVALID_FORMAT;
    // Data at any rate is taken: the MP3 is written at an MPEG rate (the
    // configured one, else the one lame picks), resampled as needed.
    if (c.sampleRate == 0)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;

    auto s = std::make_unique<EncoderStream>();
    s->gf.reset(lame_init());
    if (!s->gf)
        return BE_ERR_NO_MORE_HANDLES;
    lame_global_flags* gf = s->gf.get();

    // This is the layout of the caller's PCM. A preset may still make the MP3 mono from
    // two-channel input, since that changes only lame's output mode.
    s->inChannels = c.mode == kBeModeMono ? 1 : 2;
    lame_set_num_channels(gf, s->inChannels);
    lame_set_in_samplerate(gf, static_cast<int>(c.sampleRate));
    // The configured rate is the MP3's rate (and so decides the MPEG version);
    // left alone, lame would pick a lower one for low bit rates or low-passes.
    const std::uint32_t outRate = c.reSampleRate > 0 ? c.reSampleRate : c.sampleRate;
    // Any other rate, such as 96000, is not passed on, and lame picks the output rate itself.
    if (isMpegRate(outRate))
        lame_set_out_samplerate(gf, static_cast<int>(outRate));
    switch (c.mode) {
    case kBeModeStereo:
    case kBeModeDualChannel: // lame writes no dual-channel streams
        lame_set_mode(gf, STEREO);
        break;
    case kBeModeJointStereo: lame_set_mode(gf, JOINT_STEREO); break;
    case kBeModeMono: lame_set_mode(gf, MONO); break;
    default: break; // automatic: lame decides
    }
    lame_set_write_id3tag_automatic(gf, 0);   // tags are written by the tag code

    // A preset that brings its own rate settings replaces the record's bit rate, VBR and quality;
    // otherwise those are applied first.
    if (presetReplacesRateSettings(c.preset)) {
        applyPreset(gf, c.preset);
    } else {
        applyRateSettings(gf, c);
        const int q = c.effectiveQuality();
        if (q >= 0 && q <= 9)
            lame_set_quality(gf, q);
        // Comes after the record's quality so that a quality preset has the last word.
        applyPreset(gf, c.preset);   // quality-only presets
    }

    lame_set_copyright(gf, c.copyright ? 1 : 0);
    lame_set_original(gf, c.original ? 1 : 0);
    lame_set_error_protection(gf, c.crc ? 1 : 0);
    lame_set_extension(gf, c.privateBit ? 1 : 0);
    lame_set_strict_ISO(gf, c.strictIso ? 1 : 0);
    lame_set_disable_reservoir(gf, c.noRes ? 1 : 0);
    // deEmphasis goes first: 1 stays 1 and 2 becomes 3, the header code for CCITT J.17. Otherwise
    // emphasis is used if it is 1 or 3; 2 is reserved in MPEG headers and ends up as 0.
    const int emphasis = c.deEmphasis == 1 ? 1 : c.deEmphasis == 2 ? 3
                       : (c.emphasis == 1 || c.emphasis == 3) ? static_cast<int>(c.emphasis) : 0;
    lame_set_emphasis(gf, emphasis);
    // Set after the presets, so an explicit low-pass in the record overrides the one a preset
    // chose.
    if (c.enableLowpass && c.lowpassFreq > 0) {
        lame_set_lowpassfreq(gf, c.lowpassFreq);
        if (c.lowpassWidth > 0)
            lame_set_lowpasswidth(gf, c.lowpassWidth);
    }
    if (c.enableHighpass && c.highpassFreq > 0) {
        lame_set_highpassfreq(gf, c.highpassFreq);
        if (c.highpassWidth > 0)
            lame_set_highpasswidth(gf, c.highpassWidth);
    }
    // Without short blocks, letting the channels differ in block type has no meaning, so
    // diffChannels is looked at only when they are on.
    if (!c.shortBlocks)
        lame_set_no_short_blocks(gf, 1);
    else if (c.diffChannels)
        lame_set_allow_diff_short(gf, 1);
    switch (c.athControl) {
    case 1: lame_set_ATHonly(gf, 1); break;
    case 2: lame_set_noATH(gf, 1); break;
    case 3: lame_set_ATHshort(gf, 1); break;
    default: break;
    }

    // Every stream reserves its tag frame: a constant-rate one gets the Info tag
    // with the encoder delay and padding, without which decoders play it longer
    // than its source.
    lame_set_bWriteVbrTag(gf, 1);

    if (lame_init_params(gf) < 0)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    // Read back because lame may switch the tag off while setting up its parameters;
    // writeTagFrame() must then leave the first audio frame alone.
    s->tagReserved = lame_get_bWriteVbrTag(gf) != 0;

    // One output frame's worth of input per chunk.
    const int mp3Rate = std::max(1, lame_get_out_samplerate(gf));
    const std::uint64_t frameOut = static_cast<std::uint64_t>(std::max(1, lame_get_framesize(gf)));
    // From 48000 to 44100 Hz: 1152 * 48000 / 44100 rounds down to 1253 input frames, which give
    // 1151 + 2 = 1153 output frames. In stereo samplesPerChunk is 2506, and bufferSize is 1253 * 5
    // / 4 + 16384 = 17950.
    const std::uint64_t frameIn = std::max<std::uint64_t>(
        1, frameOut * c.sampleRate / static_cast<std::uint64_t>(mp3Rate));
    const std::uint64_t outPerChunk = frameIn * static_cast<std::uint64_t>(mp3Rate) / c.sampleRate + 2;
    s->samplesPerChunk = static_cast<std::uint32_t>(frameIn * s->inChannels);
    // lame's worst case is 1.25 × samples + 7200 bytes; the flush needs 7200.
    s->bufferSize = static_cast<std::uint32_t>(std::max(frameIn, outPerChunk) * 5 / 4 + 16384);

    std::lock_guard lock(registry().mutex);
    Registry& r = registry();
    // A stream kept for its tag is given up when the next encode starts.
    if (r.lastClosedWithTag) {
        // Frees the lame state of an earlier stream, so a tag still to be written for it must be
        // written before the next beInitStream().
        r.streams.erase(r.lastClosedWithTag);
        r.lastClosedWithTag = 0;
    }
    HBE_STREAM id = r.nextId++;
    // 0 stands for no stream, both for callers and in lastClosedWithTag, so a wrapped counter
    // skips it.
    if (id == 0)
        id = r.nextId++;
    *samplesPerChunk = s->samplesPerChunk;
    *mp3BufferSize = s->bufferSize;
    r.streams.emplace(id, std::move(s));
    *stream = id;
    return BE_ERR_SUCCESSFUL;
}

namespace {
// Closed streams are treated as unknown. The pointer is used after the lock is gone, so calls for
// one stream must not overlap with its closing.
EncoderStream* findOpen(HBE_STREAM id)
{
    std::lock_guard lock(registry().mutex);
    auto it = registry().streams.find(id);
    if (it == registry().streams.end() || it->second->closed)
        return nullptr;
    return it->second.get();
}
} // namespace

// Encodes up to one chunk; a shorter one is allowed. samples counts all channels, so 2304 in
// stereo are 1152 frames. mp3Buffer must have the size beInitStream() reported, because that size
// is what lame is told. A result of 0 bytes is normal while lame is still collecting input.
BE_ERR beEncodeChunk(HBE_STREAM stream, std::uint32_t samples, const std::int16_t* pcm,
                     std::uint8_t* mp3Buffer, std::uint32_t* bytesOut)
{
    if (bytesOut)
        *bytesOut = 0;
    EncoderStream* s = findOpen(stream);
    if (!s || s->flushed)
        return BE_ERR_INVALID_HANDLE;
    // The remainder test refuses half a stereo frame, which would shift left and right in the
    // samples that follow.
    if (!mp3Buffer || !bytesOut || (samples && !pcm) || samples > s->samplesPerChunk
        || samples % s->inChannels)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    const int frames = static_cast<int>(samples / s->inChannels);
    int n;
    if (s->inChannels == 1)
        n = lame_encode_buffer(s->gf.get(), pcm, pcm, frames, mp3Buffer, static_cast<int>(s->bufferSize));
    else
        n = lame_encode_buffer_interleaved(s->gf.get(), const_cast<short*>(pcm), frames, mp3Buffer,
                                           static_cast<int>(s->bufferSize));
    // lame returns -1 when the output buffer is too small; other negative values are reported as
    // bad parameters.
    if (n < 0)
        return n == -1 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_INVALID_FORMAT_PARAMETERS;
    *bytesOut = static_cast<std::uint32_t>(n);
    return BE_ERR_SUCCESSFUL;
}

// Drains what lame still holds. It succeeds once per stream: afterwards both this call and
// beEncodeChunk() refuse the handle, and only closing is left.
BE_ERR beDeinitStream(HBE_STREAM stream, std::uint8_t* mp3Buffer, std::uint32_t* bytesOut)
{
    if (bytesOut)
        *bytesOut = 0;
    EncoderStream* s = findOpen(stream);
    if (!s || s->flushed)
        return BE_ERR_INVALID_HANDLE;
    if (!mp3Buffer || !bytesOut)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    const int n = lame_encode_flush(s->gf.get(), mp3Buffer, static_cast<int>(s->bufferSize));
    if (n < 0)
        return n == -1 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_INVALID_FORMAT_PARAMETERS;
    // Set only after a successful flush, so a stream whose flush failed is not kept for its tag on
    // closing.
    s->flushed = true;
    *bytesOut = static_cast<std::uint32_t>(n);
    return BE_ERR_SUCCESSFUL;
}

// Keeps a flushed stream with a reserved frame, since lame's state is still needed to build the
// tag; any other stream is destroyed at once. Either way a second close returns an invalid handle.
BE_ERR beCloseStream(HBE_STREAM stream)
{
    std::lock_guard lock(registry().mutex);
    Registry& r = registry();
    auto it = r.streams.find(stream);
    if (it == r.streams.end() || it->second->closed)
        return BE_ERR_INVALID_HANDLE;
    if (it->second->tagReserved && it->second->flushed) {
        // Only one closed stream is kept, so the previous one loses its chance of a tag here.
        if (r.lastClosedWithTag && r.lastClosedWithTag != stream)
            r.streams.erase(r.lastClosedWithTag);
        it->second->closed = true;
        r.lastClosedWithTag = stream;
    } else {
        r.streams.erase(it);
    }
    return BE_ERR_SUCCESSFUL;
}

namespace {
// Takes the stream kept for its tag out of the registry.
std::unique_ptr<EncoderStream> takeClosed(HBE_STREAM id)
{
    std::lock_guard lock(registry().mutex);
    Registry& r = registry();
    auto it = r.streams.find(id);
    if (it == r.streams.end() || !it->second->closed)
        return nullptr;
    // Ownership passes to the caller, who frees lame's state when done. A tag can thus be tried
    // once per stream, even if the write fails.
    std::unique_ptr<EncoderStream> s = std::move(it->second);
    r.streams.erase(it);
    if (r.lastClosedWithTag == id)
        r.lastClosedWithTag = 0;
    return s;
}
} // namespace

// Last step of an encode: beDeinitStream(), beCloseStream(), then this call once the MP3 file
// holds all its data. The file work runs outside the registry lock.
BE_ERR beWriteInfoTag(HBE_STREAM stream, const QString& mp3Path)
{
    std::unique_ptr<EncoderStream> s = takeClosed(stream);
    if (!s)
        return BE_ERR_INVALID_HANDLE;
    return writeTagFrame(*s, mp3Path);
}

// As beWriteInfoTag(), but for the stream closed last. Having nothing to write counts as success.
BE_ERR beWriteVBRHeader(const QString& mp3Path)
{
    HBE_STREAM id;
    {
        // The lock must end with this block: takeClosed() locks the same mutex, which is not
        // recursive.
        std::lock_guard lock(registry().mutex);
        id = registry().lastClosedWithTag;
    }
    if (!id)
        return BE_ERR_SUCCESSFUL;   // the last stream reserved no tag frame
    // Between the two locks another thread may have taken the stream or started a new encode; the
    // result is then null and there is nothing left to write.
    std::unique_ptr<EncoderStream> s = takeClosed(id);
    if (!s)
        return BE_ERR_SUCCESSFUL;
    return writeTagFrame(*s, mp3Path);
}

} // namespace plenvo
