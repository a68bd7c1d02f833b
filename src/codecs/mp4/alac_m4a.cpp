/*
 * Decodes ALAC sound in M4A files to WAV and encodes PCM back, either into a new M4A or into a
 * rebuilt copy of an existing one that keeps its other movie data. Decoding reads the movie,
 * checks the track and passes the unpacked packets to a WAV sink. Both ways of encoding work out
 * from the packet count alone where the first packet will stand and write the packets there. The
 * header in front of them is written afterwards, since its tables need the real packet sizes, and
 * the output is committed last.
 */
#include "codecs/mp4/alac_m4a.h"
#include "platform/system/file_names.h"

#include "codecs/mp4/m4_decode_support.h"
#include "codecs/mp4/mp4_messages.h"
#include "codecs/mp4/pcm_input.h"
#include "codecs/mp4/wav_sink.h"
#include "platform/mp4/mp4_chapters.h"
#include "platform/mp4/mp4_headers.h"
#include "platform/system/mapped_file.h"
#include "tags/mp4_item_edit.h"
#include "base/win_error.h"

#include <QDateTime>
#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace plenvo::codecs {

using namespace plenvo::mp4;
using alac::AlacFormatDescription;

namespace {

constexpr uint32_t kPacketFrames = alac::kFramesPerPacket;
// The largest value the 32-bit size and offset fields written here can hold; the media data must
// end at or below it.
constexpr uint64_t kMax32 = 0xFFFFFFFFull;

void AppendZeros(QByteArray& out, int n) { out.append(n, '\0'); }

} // namespace

// --- layout ---------------------------------------------------------------------

uint32_t AlacChunkCount(uint32_t packets) { return (packets + 4) / 5; }
// One entry when every chunk holds five packets, or when there is one chunk.
uint32_t AlacStscSize(uint32_t packets) { return packets % 5 == 0 || packets < 5 ? 28 : 40; }
// The 514 bytes are the parts of fixed size; the rest grows with the packet count. With 12 packets
// there are 3 chunks and a 40-byte stsc, so 514 + 40 + 48 + 12 gives 614. BuildAlacM4aHead has to
// produce exactly this many bytes, so a box added or resized there needs this sum changed too.
uint32_t AlacMoovSize(uint32_t packets)
{
    return 514 + AlacStscSize(packets) + 4 * packets + 4 * AlacChunkCount(packets);
}
// The 32 is the ftyp box and the last 8 the mdat header. No packet size enters the sum, so the
// offset is known before anything is encoded.
uint64_t AlacFirstPacketOffset(uint32_t packets)
{
    return 32 + uint64_t(AlacMoovSize(packets)) + kAlacFreeSize + 8;
}

uint32_t AlacAverageBitRate(uint64_t totalBytes, uint32_t packets, uint32_t closing,
                            uint64_t frames, uint32_t rate)
{
    // The closing packets are left out of the divisor while their bytes stay in the total. For
    // example, 1,000,000 bytes in 101 packets, one of them closing, at 44100 Hz give 8,000,000 /
    // 100 x 10.7666, truncated to 861328.
    if (packets > closing)
        return uint32_t(uint64_t(double(totalBytes) * 8.0 / (packets - closing) * (rate / 4096.0)));
    // No full packet: the whole over the sound's length.
    return frames ? uint32_t(uint64_t(double(totalBytes) * 8.0 * rate / double(frames))) : 0;
}

uint32_t AlacTimeStamp() { return Mp4TimeNow(); }

// RebuildAlacM4a relies on equal packet counts giving tables of equal length: it calls this once
// with zero sizes to learn the length and again with the real ones, and compares the two.
QByteArray BuildAlacSampleTables(const std::vector<uint32_t>& sizes, uint32_t closing,
                                 uint32_t lastFrames, uint64_t firstPacket)
{
    const uint32_t p = uint32_t(sizes.size());
    const uint32_t k = AlacChunkCount(p);
    QByteArray out;
    out.reserve(int(32 + 40 + 20 + 4 * p + 16 + 4 * k));

    qsizetype box = BeginFullBox(out, FourCC("stts"), 0, 0);
    AppendBe32(out, 2);
    // Both entries are written even when the first covers nothing: a single packet gives the
    // counts 0 and 1. That keeps stts at 32 bytes. A sound of 10000 frames gives 2 packets of 4096
    // and one of 1808.
    AppendBe32(out, p - closing);
    AppendBe32(out, kPacketFrames);
    AppendBe32(out, closing);
    AppendBe32(out, lastFrames);
    EndBox(out, box);

    out.append(BuildChunkTables(sizes, 5, firstPacket, false));
    return out;
}

// Builds everything in front of the first packet, the mdat header included. The chunk offsets come
// from AlacFirstPacketOffset and not from the bytes produced, so the head is right only if its
// length equals that value; EncodeWavToAlacM4a compares the two.
QByteArray BuildAlacM4aHead(const AlacLayout& l)
{
    const uint32_t p = uint32_t(l.packetSizes.size());
    const uint32_t n = l.durationFrames;
    QByteArray out;
    out.reserve(int(AlacFirstPacketOffset(p)));

    qsizetype ftyp = BeginBox(out, FourCC("ftyp"));
    AppendType(out, FourCC("M4A "));
    AppendBe32(out, 0);
    AppendType(out, FourCC("M4A "));
    AppendType(out, FourCC("mp42"));
    AppendType(out, FourCC("isom"));
    AppendBe32(out, 0);
    EndBox(out, ftyp);

    const qsizetype moov = BeginBox(out, FourCC("moov"));
    AppendMovieHeaderBox(out, l.time, l.sampleRate, n);
    const qsizetype trak = BeginBox(out, FourCC("trak"));
    AppendTrackHeaderBox(out, l.time, 7, n, 0);
    const qsizetype mdia = BeginBox(out, FourCC("mdia"));
    AppendMediaHeaderBox(out, l.time, l.sampleRate, n);
    AppendSoundHandlerBox(out, QByteArray(2, '\0'));
    const qsizetype minf = BeginBox(out, FourCC("minf"));
    AppendSoundMediaInfoHeaders(out);

    const qsizetype stbl = BeginBox(out, FourCC("stbl"));
    const qsizetype stsd = BeginFullBox(out, FourCC("stsd"), 0, 0);
    AppendBe32(out, 1);
    const qsizetype entry = BeginBox(out, FourCC("alac"));
    AppendZeros(out, 6);
    AppendBe16(out, 1);
    AppendZeros(out, 8);
    AppendBe16(out, l.channels == 2 ? 2 : 1);
    AppendBe16(out, l.bits);
    AppendBe16(out, 0);
    // The rate as a plain 32-bit integer followed by two zero bytes.
    AppendBe32(out, l.sampleRate);
    AppendBe16(out, 0);
    // The largest packet and the bit rate in this configuration are known only after the last
    // packet is encoded, which is one more reason to build the head late.
    const qsizetype box = BeginFullBox(out, FourCC("alac"), 0, 0);
    alac::AlacConfig config;
    config.bitDepth = uint8_t(l.bits);
    config.numChannels = uint8_t(l.channels);
    config.maxFrameBytes = l.maxPacket;
    config.avgBitRate = l.avgBitRate;
    config.sampleRate = l.sampleRate;
    out.append(config.toBytes());
    EndBox(out, box);
    EndBox(out, entry);
    EndBox(out, stsd);
    out.append(BuildAlacSampleTables(l.packetSizes, l.closingPackets, l.lastFrames,
                                     AlacFirstPacketOffset(p)));
    EndBox(out, stbl);
    EndBox(out, minf);
    EndBox(out, mdia);
    EndBox(out, trak);
    EndBox(out, moov);

    const qsizetype free = BeginBox(out, FourCC("free"));
    AppendZeros(out, int(kAlacFreeSize - 8));
    EndBox(out, free);

    uint64_t payload = 0;
    for (uint32_t s : l.packetSizes)
        payload += s;
    // The sum is made in 64 bits and cut to a 32-bit box size here, so the caller has to see that
    // it fits; EncodeWavToAlacM4a does so before it writes the head.
    AppendBe32(out, uint32_t(payload + 8));
    AppendType(out, FourCC("mdat"));
    return out;
}

// --- box table ------------------------------------------------------------------

M4aBoxTable BoxTableOf(const Mp4Movie& movie, const Mp4Track& t)
{
    M4aBoxTable b;
    auto u = [](qint64 v) { return uint32_t(v); };
    b.ftypSize = u(movie.ftyp.size);
    b.moovOffset = u(movie.moov.offset);
    b.moovSize = u(movie.moov.size);
    b.trakOffset = u(t.trak.offset);
    b.trakSize = u(t.trak.size);
    b.mdiaOffset = u(t.mdia.offset);
    b.mdiaSize = u(t.mdia.size);
    b.minfOffset = u(t.minf.offset);
    b.minfSize = u(t.minf.size);
    b.stblOffset = u(t.stbl.offset);
    b.stblSize = u(t.stbl.size);
    b.sttsOffset = u(t.stts.offset);
    b.sttsSize = u(t.stts.size);
    b.stscOffset = u(t.stsc.offset);
    b.stscSize = u(t.stsc.size);
    b.stszSize = u(t.stsz.size);
    // The entries follow 20 bytes: the box header, version and flags, the common sample size and
    // the count. A missing box gives 0.
    b.stszEntriesOffset = t.stsz.size ? u(t.stsz.offset + 20) : 0;
    b.chunkOffsetBoxSize = u(t.chunkOffsets.size);
    b.chunkOffsetBoxEnd = t.chunkOffsets.size ? u(t.chunkOffsets.end()) : 0;
    if (movie.udta.size) {
        b.udtaOffset = u(movie.udta.offset);
        b.udtaSize = u(movie.udta.size);
    }
    // A file may hold several mdat boxes: the first one whose body holds the track's first sample
    // is taken. For a track without samples it is simply the first mdat.
    const uint64_t first = t.sampleOffsets.empty() ? 0 : t.sampleOffsets.front();
    for (const Box& top : movie.topLevel) {
        if (top.type == FourCC("free") && !b.freeSize)
            b.freeSize = u(top.size);
        if (top.type == FourCC("mdat") && !b.mdatDataOffset
            && (t.sampleOffsets.empty() || (first >= uint64_t(top.body()) && first <= uint64_t(top.end()))))
            b.mdatDataOffset = u(top.body());
    }
    return b;
}

// --- decoding -------------------------------------------------------------------

namespace {

// The ALAC track of an opened movie, checked for what the decoder needs.
struct AlacTrackPick {
    // Null when the track is refused, with the reason in message. It points into the movie that
    // was passed in, so that movie has to outlive the pick.
    const Mp4Track* track = nullptr;
    UserMessage message;
};

AlacTrackPick PickAlacTrack(const Mp4Movie& movie, const QString& path)
{
    AlacTrackPick pick;
    if (!IsAcceptedAlacBrand(movie.majorBrand)) {
        pick.message = m4::FileText(sid::kUnsupportedFormat, path);
        return pick;
    }
    const int index = FindTrack(movie, FourCC("alac"));
    if (index < 0) {
        // A track whose entry says alac but which FindTrack did not return is reported as damage,
        // to tell it apart from a file with no ALAC sound at all.
        bool damaged = false;
        for (const Mp4Track& t : movie.tracks)
            damaged |= t.hasEntry && t.entry.format == FourCC("alac");
        pick.message = m4::FileText(damaged ? sid::kMp4Damaged : sid::kUnsupportedFormat, path);
        return pick;
    }
    pick.track = &movie.tracks[size_t(index)];
    // Its sound cannot be written back (the rebuild keeps the movie around new
    // sample tables): no step takes it, reading alike.
    if (movie.fragmented()) {
        pick.message = m4::FileText(sid::kMp4FragmentedAlac, path);
        pick.track = nullptr;
        return pick;
    }
    // 24 bytes is the length handed to the decoder and the length RebuildAlacM4a overwrites in
    // place, so a configuration of any other size is turned away here.
    if (pick.track->entry.alacConfig.size() != 24) {
        pick.message = m4::FileText(sid::kAlacConfigUnsupported, path);
        pick.track = nullptr;
    }
    return pick;
}

UserMessage ReadFailure(const Mp4ReadResult& read, const QString& path)
{
    // The system error is picked up here, so this has to follow the failed read directly, before
    // another call can replace it.
    if (read.status == Mp4Status::ReadFailed)
        return m4::FileSystemError(path, GetLastError());
    return m4::FileText(sid::kMp4Damaged, path);
}

} // namespace

// The source is opened, parsed and checked before the sink begins its header, so a source refused
// by those checks puts nothing into out. This function does not close the handle itself; what
// becomes of a partly written WAV after a failure or a stop is decided by the wrappers below.
AlacDecodeResult DecodeAlacStream(const QString& source, FileHandle out, const QString& outPath,
                                  JobHost* host, const AlacDecodeOptions& options)
{
    AlacDecodeResult r;
    // Returns a copy of r as filled so far, so a failure after the movie was read still carries
    // the box table.
    auto fail = [&](const UserMessage& m) {
        r.outcome = CodecOutcome::Failed;
        r.message = m;
        return r;
    };
    ScopedFile file(OpenRead(source));
    if (!file.isValid())
        return fail(m4::FileText(sid::kCannotBeOpened, source, UserMessage::Icon::Information));
    const qint64 size = GetFileSize64(file.get());
    if (size < 0)
        return fail(m4::FileSystemError(source, GetLastError()));
    if (size == 0)
        return fail(m4::FileText(sid::kEmptyFile, source));
    Mp4Movie movie;
    const Mp4ReadResult read = ReadMp4Movie(file.get(), &movie);
    if (!read.ok())
        return fail(ReadFailure(read, source));
    const AlacTrackPick pick = PickAlacTrack(movie, source);
    if (!pick.track)
        return fail(pick.message);
    const Mp4Track& track = *pick.track;
    r.boxes = BoxTableOf(movie, track);

    alac::ALACDecoder decoder;
    if (decoder.Init(track.entry.alacConfig.constData(), 24) < 0)
        return fail(m4::FileText(sid::kAlacConfigUnsupported, source));
    const alac::AlacConfig& config = decoder.config();
    if (config.bitDepth != 16 && config.bitDepth != 24 && config.bitDepth != 32)
        return fail(m4::FileText(sid::kUnsupportedFormat, source)); // 20-bit sound
    const int bytesPerSample = config.bitDepth / 8;

    FileMapping mapping;
    if (!mapping.Create(file.get(), false))
        return fail(m4::FileError(sid::kCreateMappingObject, {}, 0, GetLastError(), 1));
    const MappedView view = mapping.MapView(0);
    // The sample positions were checked against the file's size; a view of another length would
    // void that check for the reads in the loop below.
    if (!view.isValid() || view.size() != size)
        return fail(m4::FileError(sid::kCreateMappingImpossible, {}, 0, GetLastError(), 5));

    WavSink sink(out, outPath);
    engine::CanonicalHeaderFields fields;
    fields.channels = config.numChannels;
    fields.sampleRate = config.sampleRate;
    fields.bitsPerSample = config.bitDepth;
    if (!sink.begin(fields, &r.message))
        return fail(r.message);
    r.channels = config.numChannels;
    r.sampleRate = config.sampleRate;
    r.bitsPerSample = config.bitDepth;

    // Room for one full packet: 4096 stereo frames of 24 bits need 4096 x 2 x 3 = 24576 bytes.
    std::vector<uchar> buffer(size_t(config.frameLength) * config.numChannels * bytesPerSample);
    const quint64 count = track.sampleCount();
    M4Pacer pacer(host, options.progress, count);
    CheckPolicy policy;
    policy.honourPause = options.honourPause;
    // When the caller does not act on stops, the check swallows them and the decode runs to its
    // end.
    policy.swallowStop = !options.actOnStop;
    for (quint64 i = 0; i < count; ++i) {
        if (options.checkPoints && !Check(host, policy)) {
            r.outcome = CodecOutcome::Stopped;
            r.message = {};
            return r;
        }
        uint32_t frames = 0;
        // Every sample lies inside the file (checked by the reader).
        if (decoder.Decode(view.data() + track.sampleOffsets[i], track.sampleSizes[i],
                           buffer.data(), &frames)
            < 0)
            return fail(m4::FileText(sid::kAlacPacketError, source));
        // The byte count comes from the frames the packet really held, so a short final packet
        // adds no padding to the WAV.
        if (!sink.write(buffer.data(), qint64(frames) * config.numChannels * bytesPerSample,
                        &r.message))
            return fail(r.message);
        pacer.add(1);
    }
    if (!sink.finish(&r.message))
        return fail(r.message);
    r.dataBytes = sink.dataBytes();
    r.outcome = CodecOutcome::Done;
    return r;
}

AlacCodeResult DecodeAlacToWavForConverter(const QString& source, const QString& outWav,
                                           JobHost* host, bool wavFormatChosen)
{
    const AlacDecodeOptions o = ConverterDecodeControls(wavFormatChosen, false);
    AlacCodeResult r = DecodeIntoNewFile<AlacCodeResult>(outWav, true, [&](FileHandle fd) {
        AlacCodeResult x;
        // Assigns the base part only; the code is worked out from the final outcome once the file
        // helper has returned.
        static_cast<AlacDecodeResult&>(x) = DecodeAlacStream(source, fd, outWav, host, o);
        return x;
    });
    r.code = DecoderCode(r.outcome);
    return r;
}

// The caller opens out and gets it back open on success; after a failure or a stop it is closed
// here through the reference. stepCarry comes by value, so whatever is changed through the pointer
// ends with this call.
AlacCodeResult DecodeAlacM4aToWav(FileHandle& out, const QString& source, const QString& outPath,
                                  JobHost* host, double stepsPerFile, double stepCarry)
{
    const AlacDecodeOptions o = BatchDecodeControls(stepsPerFile, &stepCarry);
    AlacCodeResult r;
    static_cast<AlacDecodeResult&>(r) = DecodeAlacStream(source, out, outPath, host, o);
    if (r.outcome != CodecOutcome::Done)
        CloseFile(out);
    r.code = DecoderCode(r.outcome);
    return r;
}

// Decodes with a null host and default options, so no pause or stop request reaches it.
AlacCodeResult AlacM4aDecodeThreadProc(const QString& source, const QString& workingPath)
{
    AlacCodeResult r = DecodeIntoNewFile<AlacCodeResult>(workingPath, false, [&](FileHandle fd) {
        AlacCodeResult x;
        static_cast<AlacDecodeResult&>(x) = DecodeAlacStream(source, fd, workingPath, nullptr, {});
        return x;
    });
    r.code = r.outcome == CodecOutcome::Done ? 0 : 1;
    return r;
}

AlacCodeResult RestoreAlacWorkingWav(const QString& m4aPath, const QString& workingWav,
                                     JobHost* host)
{
    AlacDecodeOptions o;
    o.checkPoints = true; // keeps the window alive; a stop is swallowed
    AlacCodeResult r = DecodeReplacingFile<AlacCodeResult>(workingWav, [&](FileHandle fd) {
        AlacCodeResult x;
        static_cast<AlacDecodeResult&>(x) = DecodeAlacStream(m4aPath, fd, workingWav, host, o);
        return x;
    });
    // 1 is success here, where AlacM4aDecodeThreadProc uses 0, so the two codes cannot be tested
    // alike.
    r.code = r.outcome == CodecOutcome::Done ? 1 : 0;
    return r;
}

// --- encoding -------------------------------------------------------------------

namespace {

// Encodes the PCM of input into packets written at firstPacket of out. Packets
// hold 4096 frames, only the final one fewer.
struct PacketRun {
    // One entry for each packet in file order; the sample tables and the read-back check are made
    // from it.
    std::vector<uint32_t> sizes;
    uint64_t totalBytes = 0;
    uint32_t maxPacket = 0;
    // Overwritten with every packet, so in the end it describes the final one. A sound of 8192
    // frames ends in a full packet and leaves 4096 here.
    uint32_t lastFrames = 0;
    // Set when a stop was seen but the encode went on to the end; StopCode turns it into 2.
    bool stopAcknowledged = false;
};

// Failed comes with a message, Stopped without one.
enum class RunEnd { Done, Failed, Stopped };

// Goes block by block: the PCM is read, its packets are encoded in parallel, and the calling
// thread then gathers them in order and writes them. The host, the pacer and the file are used by
// the calling thread alone, so they need no lock here. The space before firstPacket is left for
// the header, which the callers fill in afterwards.
RunEnd EncodePackets(PcmInput& input, FileHandle out, uint64_t firstPacket, JobHost* host,
                     const AlacEncodeOptions& options, const QString& outPath, PacketRun* run,
                     UserMessage* message)
{
    AlacFormatDescription pcm;
    pcm.mSampleRate = input.sampleRate;
    pcm.mFormatID = alac::kFormatLpcm;
    pcm.mFormatFlags = alac::kLpcmFlagsSignedPacked;
    pcm.mBytesPerFrame = pcm.mBytesPerPacket = uint32_t(input.frameBytes());
    pcm.mFramesPerPacket = 1;
    pcm.mChannelsPerFrame = uint32_t(input.channels);
    pcm.mBitsPerChannel = uint32_t(input.bits);
    AlacFormatDescription desc;
    alac::DescribeAlacFormat(pcm, &desc);
    // Packets do not depend on each other: a block's packets are encoded by
    // several encoders at once, each the same, so the bytes are as one makes them.
    const int workers = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    // One encoder for each worker, so that no two threads call the same one. The lower bound of
    // the clamp matters because hardware_concurrency may report 0.
    std::vector<std::unique_ptr<alac::ALACEncoder>> encoders;
    for (int k = 0; k < workers; ++k) {
        auto e = std::make_unique<alac::ALACEncoder>();
        e->SetFastMode(options.fastMode);
        e->SetFrameSize(desc.mFramesPerPacket);
        if (e->InitializeEncoder(desc) < 0) {
            *message = m4::Sorry(sid::kEncoderInitError, UserMessage::Icon::Error);
            return RunEnd::Failed;
        }
        encoders.push_back(std::move(e));
    }

    const qint64 frameBytes = input.frameBytes();
    const qint64 packetBytes = frameBytes * kPacketFrames;
    const qint64 frames = input.dataSize / frameBytes;
    // Rounded up, so a partly filled last packet counts: 10000 frames give (10000 + 4095) / 4096 =
    // 3.
    const qint64 packets = (frames + kPacketFrames - 1) / kPacketFrames;
    run->sizes.reserve(size_t(packets));
    // Reads go in blocks of whole packets; packets go out through one buffer.
    const qint64 blockPackets = std::max<qint64>(1, (4 << 20) / packetBytes);
    // About 4 MiB of PCM: 16-bit stereo takes 16384 bytes a packet, so a block holds 256 of them.
    // Since a block is a whole number of packets, only the last block can end in a short one.
    std::vector<uchar> block(size_t(blockPackets * packetBytes));
    const size_t maxPacket = encoders.front()->MaxPacketBytes();
    // Every packet of a block has its own slot of maxPacket bytes, so workers can write at the
    // same time without overlap.
    std::vector<uchar> encoded(static_cast<size_t>(blockPackets) * maxPacket);
    std::vector<int32_t> sizes(static_cast<size_t>(blockPackets));
    QByteArray pending;
    pending.reserve(4 << 20);
    uint64_t writePos = firstPacket;

    // Packets [0, count) of the block: worker k takes every workers-th one.
    auto encodeBlock = [&](qint64 want, qint64 count) {
        // With 4 workers and 10 packets, worker 0 takes packets 0, 4 and 8 and worker 1 takes 1, 5
        // and 9. No index belongs to two workers, so encoded and sizes need no lock.
        auto part = [&](int k) {
            for (qint64 j = k; j < count; j += workers) {
                const qint64 at = j * packetBytes;
                // Goes in as the byte count of the PCM and comes back as that of the packet. The
                // last packet of the sound gets just the bytes that are left.
                int32_t size = int32_t(std::min(packetBytes, want - at));
                if (encoders[size_t(k)]->Encode(pcm, pcm, block.data() + at, encoded.data() + size_t(j) * maxPacket,
                                                &size) < 0)
                    size = -1;
                // A worker cannot return an error, so a failed packet is stored as -1 and reported
                // by the gathering loop.
                sizes[size_t(j)] = size;
            }
        };
        // With fewer packets than workers, fewer threads are started, and worker k then has just
        // packet k.
        const int used = int(std::min<qint64>(workers, count));
        std::vector<std::thread> threads;
        for (int k = 1; k < used; ++k) {
            try {
                threads.emplace_back(part, k);
            } catch (const std::system_error&) {
                part(k); // no thread to be had: this one does that share too
            }
        }
        part(0);
        // The threads use locals of this call by reference and fill the buffers that are read
        // next, so they must all have ended before it returns.
        for (std::thread& t : threads)
            t.join();
    };

    M4Pacer pacer(host, options.progress, quint64(input.dataSize), true);
    qint64 done = 0;
    // With stopCarried the loop behaves as if a stop had been seen before the first packet.
    bool stopSeen = options.stopCarried;
    while (done < input.dataSize) {
        const qint64 want = std::min<qint64>(qint64(block.size()), input.dataSize - done);
        if (!ReadExact(input.file.get(), block.data(), want, input.dataOffset + done)) {
            *message = m4::FileSystemError(input.path, GetLastError());
            return RunEnd::Failed;
        }
        const qint64 count = (want + packetBytes - 1) / packetBytes;
        encodeBlock(want, count);
        for (qint64 j = 0; j < count; ++j) {
            const qint64 at = j * packetBytes;
            if (host) {
                // The block is encoded already, but the host is still served once for each packet
                // while they are gathered. When Pump reports a stop, the pause point is skipped.
                if (!host->Pump())
                    stopSeen = true;
                else if (options.honourPause)
                    host->PausePoint();
            }
            // The output may be partly written by now; the callers return without committing it.
            if (stopSeen && options.stopAbandons)
                return RunEnd::Stopped;
            if (stopSeen && !run->stopAcknowledged) {
                // The file is completed; the stop is reported with the result.
                run->stopAcknowledged = true;
                if (host && options.progress.target == ProgressTarget::Batch) {
                    host->BatchStopNotice();
                    // The bytes left are counted from the start of the current packet, because
                    // this packet is added to the pacer further down. They are spread anew over
                    // the steps the host still has pending.
                    pacer.respread(quint64(input.dataSize - done - at), host->PendingSteps());
                }
            }
            const qint64 bytes = std::min(packetBytes, want - at);
            const int32_t size = sizes[size_t(j)];
            // Catches the -1 of a failed encode and an empty packet as well.
            if (size <= 0) {
                *message = m4::Sorry(sid::kEncodingError, UserMessage::Icon::Error);
                return RunEnd::Failed;
            }
            run->sizes.push_back(uint32_t(size));
            run->lastFrames = uint32_t(bytes / frameBytes);
            run->totalBytes += uint64_t(size);
            run->maxPacket = std::max(run->maxPacket, uint32_t(size));
            // Closes the gaps between the slots: the chunk offsets are worked out from the first
            // offset and the sizes, so packets have to stand end to end in the file.
            pending.append(reinterpret_cast<const char*>(encoded.data() + size_t(j) * maxPacket), size);
            pacer.add(quint64(bytes));
        }
        if (!WriteAll(out, pending.constData(), pending.size(), qint64(writePos))) {
            *message = m4::WriteError(outPath, GetLastError());
            return RunEnd::Failed;
        }
        writePos += uint64_t(pending.size());
        pending.clear();
        done += want;
    }
    return RunEnd::Done;
}

// Refuses PCM the ALAC encoder cannot take, before any output exists.
bool CheckAlacInput(const PcmInput& input, UserMessage* message)
{
    // A sound without one whole frame is refused too. At least one packet therefore exists later
    // on, which the fixed closing count of 1 and the read-back check in RebuildAlacM4a depend on.
    if (input.formatTag != 1 || (input.bits != 16 && input.bits != 24 && input.bits != 32)
        || input.channels < 1 || input.channels > 2 || input.dataSize < input.frameBytes()) {
        *message = m4::FileText(sid::kUnsupportedFormat, input.path);
        return false;
    }
    return true;
}

int StopCode(const AlacEncodeOptions&, const PacketRun& run) { return run.stopAcknowledged ? 2 : 0; }

// What the writer and the rebuild share: the 32-bit size check, the output
// beside outPath and the packets from first on. False when r is final.
bool EncodeAt(PcmInput& input, uint64_t first, const QString& outPath, JobHost* host,
              const AlacEncodeOptions& options, PendingOutput* output, PacketRun* run,
              AlacEncodeResult* r)
{
    const uint64_t frames = uint64_t(input.dataSize / input.frameBytes());
    const uint64_t packets = (frames + kPacketFrames - 1) / kPacketFrames;
    // Tested ahead of the encode with a cautious estimate, the PCM size plus 64 bytes for each
    // packet, so that no output is begun for a sound that might outgrow 32-bit offsets. Both
    // callers test the real total again.
    if (frames > kMax32 || first + uint64_t(input.dataSize) + packets * 64 > kMax32) {
        r->message = m4::FileText(sid::kMp4TooLarge, outPath);
        return false;
    }
    if (!output->begin(outPath, PendingOutput::Naming::Part)) {
        r->message = m4::FileError(sid::kCannotBeOpened, outPath, 0, GetLastError(), 1);
        return false;
    }
    switch (EncodePackets(input, output->handle(), first, host, options, outPath, run, &r->message)) {
    case RunEnd::Failed: return false;
    // A completed file with an acknowledged stop also gives 2. The caller's own stopAbandons tells
    // them apart: when it is set, 2 means that no file was made.
    case RunEnd::Stopped: r->code = 2; return false;
    case RunEnd::Done: break;
    }
    return true;
}

} // namespace

AlacEncodeResult EncodeWavToAlacM4a(const QString& wavPath, const QString& outPath, JobHost* host,
                                    const AlacEncodeOptions& options)
{
    AlacEncodeResult r;
    PcmInput input;
    if (!OpenPcmInput(wavPath, &input, &r.message) || !CheckAlacInput(input, &r.message))
        return r;
    const uint64_t frames = uint64_t(input.dataSize / input.frameBytes());
    const uint32_t packets = uint32_t((frames + kPacketFrames - 1) / kPacketFrames);
    const uint64_t first = AlacFirstPacketOffset(packets);
    PendingOutput output;
    PacketRun run;
    if (!EncodeAt(input, first, outPath, host, options, &output, &run, &r))
        return r;

    AlacLayout& l = r.layout;
    l.sampleRate = input.sampleRate;
    l.channels = uint16_t(input.channels);
    l.bits = uint16_t(input.bits);
    // N = R x (D / (A x R)), truncated: the frames for exact values.
    l.durationFrames = uint32_t(double(input.sampleRate)
                                * (double(input.dataSize) / (double(input.blockAlign) * input.sampleRate)));
    l.time = AlacTimeStamp();
    l.packetSizes = run.sizes;
    // The final packet counts as the closing one even when it is full; the second stts entry then
    // reads one packet of 4096 frames.
    l.closingPackets = 1;
    l.lastFrames = run.lastFrames;
    l.maxPacket = run.maxPacket;
    l.avgBitRate = AlacAverageBitRate(run.totalBytes, packets, 1, frames, input.sampleRate);
    const QByteArray head = BuildAlacM4aHead(l);
    // The packets already stand at first and the chunk offsets point there; a head of another
    // length would run into them or leave a gap.
    if (uint64_t(head.size()) != first || first + run.totalBytes > kMax32) {
        r.message = m4::FileText(sid::kMp4TooLarge, outPath);
        return r;
    }
    // The commit is tried only after the head is written, so outPath never receives a file that
    // lacks its movie box.
    if (!WriteAll(output.handle(), head.constData(), head.size(), 0) || !output.commit()) {
        r.message = m4::WriteError(outPath, GetLastError());
        return r;
    }
    r.code = StopCode(options, run);
    return r;
}

// --- rebuilding an existing M4A ---------------------------------------------------

namespace {

// Copies the movie box, rebuilding the containers on the way to the audio
// track's sample table, whose four tables are replaced by the new ones.
struct MoovRewrite {
    // The bytes of the movie box. data begins at file offset base, so a box at file offset x is
    // found at data + (x - base).
    const uchar* data;
    qint64 base;
    const Mp4Track* track;
    // Tables made with zero sizes, which hold the place until the real ones of the same length are
    // known.
    QByteArray tables;
    const ChapterCarry* chapters;
    // This and the positions below count from the start of the new moov, and -1 means not met yet.
    // They stay valid only while each later replacement is exactly as long as what it replaces.
    qsizetype cookiePos = -1;
    qsizetype tablesPos = -1;
    std::vector<qsizetype> chapterPos = {}; // where each carried trak starts in the new moov
    QByteArray udta = {}; // the movie's user data as it is written (its item list's true size)
    // At -1 it matches no box, and the user data is then copied like any other box.
    qint64 udtaOffset = -1;
};

// Boxes on the way to the sample table are recognised by their file offset and not by their type,
// so the same box types in other tracks are copied unchanged. A container on that way is opened
// anew and its children pass through this function again, so its size comes to fit the new tables.
// Boxes off the way are copied whole.
bool RewriteBox(MoovRewrite& ctx, const Box& box, QByteArray& out)
{
    const Mp4Track& t = *ctx.track;
    const bool stbl = box.offset == t.stbl.offset;
    const bool onPath = box.offset == ctx.base || box.offset == t.trak.offset
        || box.offset == t.mdia.offset || box.offset == t.minf.offset;
    const auto& carried = ctx.chapters->tracks;
    for (size_t k = 0; k < carried.size(); ++k) {
        if (box.offset == carried[k].trakOffset) {
            // Placed for real once the sound's length is known; same size then.
            ctx.chapterPos[k] = out.size();
            out.append(PlaceChapterTrak(carried[k], 0, carried[k].trackId, carried[k].movieTimescale, false));
            return true;
        }
    }
    // The repaired user data goes in only when it is exactly as long as the old box.
    if (box.offset == ctx.udtaOffset && box.size == ctx.udta.size()) {
        out.append(ctx.udta);
        return true;
    }
    if (!stbl && !onPath) {
        out.append(reinterpret_cast<const char*>(ctx.data + (box.offset - ctx.base)), box.size);
        return true;
    }
    const qsizetype start = BeginBox(out, box.type);
    BoxWalker w = ChildrenOf(ctx.data, ctx.base, box);
    Box child;
    while (w.next(&child)) {
        if (stbl) {
            // The old tables are dropped wherever they stand among the children, and the new ones
            // follow behind those that are kept. Both stco and co64 are listed because a file may
            // use either for its chunk offsets.
            switch (child.type) {
            case FourCC("stts"):
            case FourCC("stsc"):
            case FourCC("stsz"):
            case FourCC("stco"):
            case FourCC("co64"):
                continue;
            default:
                break;
            }
            // The stsd box is copied whole by the call below, so distances inside it hold. With
            // stsd at file offset 500, its configuration at 560 and 420 bytes written so far, the
            // configuration will stand at 480.
            if (child.offset == t.stsd.offset)
                ctx.cookiePos = out.size() + (t.entry.alacConfigOffset - child.offset);
        }
        if (!RewriteBox(ctx, child, out))
            return false;
    }
    // Children behind a damaged one cannot be walked and would drop out of the copy, so the
    // rebuild is refused instead.
    if (w.error() != BoxError::None)
        return false;
    if (stbl) {
        ctx.tablesPos = out.size();
        out.append(ctx.tables);
    }
    return EndBox(out, start);
}

// The replaced file keeps its permission bits (the commit does that) plus the
// owner's write bit: a read-only file is rewritten as the program always did.
void AddOwnerWrite(const QString& path);

} // namespace

// outPath may name the template itself, as in RewriteAlacM4a: the old file is read through its own
// handle and the new one stays apart until the commit. The moov is first built with placeholders
// to learn its length, then the packets are written, and the real tables, chapter offsets and
// configuration go over the placeholders at the end.
AlacEncodeResult RebuildAlacM4a(const QString& templatePath, const QString& wavPath,
                                const QString& outPath, JobHost* host,
                                const AlacEncodeOptions& options)
{
    AlacEncodeResult r;
    PcmInput input;
    if (!OpenPcmInput(wavPath, &input, &r.message) || !CheckAlacInput(input, &r.message))
        return r;

    ScopedFile file(OpenRead(templatePath));
    if (!file.isValid()) {
        r.message = m4::FileError(sid::kCannotBeOpened, templatePath, 0, GetLastError(), 1);
        return r;
    }
    Mp4Movie movie;
    const Mp4ReadResult read = ReadMp4Movie(file.get(), &movie);
    if (!read.ok()) {
        r.message = ReadFailure(read, templatePath);
        return r;
    }
    const AlacTrackPick pick = PickAlacTrack(movie, templatePath);
    if (!pick.track) {
        r.message = pick.message;
        return r;
    }
    const Mp4Track& track = *pick.track;
    alac::AlacConfig old;
    alac::AlacConfig::parse(track.entry.alacConfig, &old);
    // The sample entry and media header are kept from the template, so the new PCM must have the
    // same channels, depth and rate. The ftyp box has to stand at offset 0 because the new file
    // begins with a copy of it.
    bool rewritable = old.numChannels == input.channels && old.bitDepth == input.bits
        && old.sampleRate == input.sampleRate && movie.ftyp.offset == 0
        && movie.ftyp.size <= 65536;
    // The media data move: another track with samples would lose them, but for
    // the chapter tracks, whose samples move along behind the sound.
    for (const Mp4Track& other : movie.tracks)
        if (&other != &track && (!other.sampleSizes.empty() || other.chunkCount)
            && !IsCarriedChapterTrack(track, other))
            rewritable = false;
    if (!rewritable) {
        r.message = m4::FileText(sid::kM4aLayoutNotRewritable, templatePath);
        return r;
    }
    // The chapter samples are held in memory from here on and written behind the sound once its
    // length is known.
    ChapterCarry chapters;
    if (!ReadChapterCarry(file.get(), movie, track, &chapters)) {
        r.message = m4::FileSystemError(templatePath, GetLastError());
        return r;
    }

    const uint64_t frames = uint64_t(input.dataSize / input.frameBytes());
    const uint32_t packets = uint32_t(std::min<uint64_t>(kMax32, (frames + kPacketFrames - 1) / kPacketFrames));
    MoovRewrite ctx{movie.moovData(), movie.moov.offset, &track,
                    BuildAlacSampleTables(std::vector<uint32_t>(packets, 0), 1, 0, 0), &chapters};
    // RewriteBox has to fill each of these. A -1 left over means that a chapter track was not met
    // in the movie box, and the rebuild is refused.
    ctx.chapterPos.assign(chapters.tracks.size(), -1);
    // An item list that claims more than its parent holds is written with its
    // true size, as outside readers read it.
    if (movie.ilstSizeLies) {
        ctx.udta = tags::RepairedMp4Udta(movie.moovBytes, movie.moov.offset, movie.udta);
        ctx.udtaOffset = movie.udta.offset;
    }
    QByteArray moov;
    if (!RewriteBox(ctx, movie.moov, moov) || ctx.cookiePos < 0 || ctx.tablesPos < 0
        || std::count(ctx.chapterPos.begin(), ctx.chapterPos.end(), -1)) {
        r.message = m4::FileText(sid::kM4aLayoutNotRewritable, templatePath);
        return r;
    }

    QByteArray head(int(movie.ftyp.size), '\0');
    if (!ReadExact(file.get(), head.data(), head.size(), 0)) {
        r.message = m4::FileSystemError(templatePath, GetLastError());
        return r;
    }
    // The free box that stood behind the user data stays with it.
    QByteArray free;
    // Writing the bound as i + 1 keeps an empty list from wrapping below zero. Apart from ftyp and
    // this free box, the template's top-level boxes are not copied: moov and mdat are made anew
    // and others are left out.
    for (size_t i = 0; i + 1 < movie.topLevel.size(); ++i) {
        const Box& next = movie.topLevel[i + 1];
        if (movie.topLevel[i].offset == movie.moov.offset && movie.udta.size
            && next.type == FourCC("free") && next.size <= (16 << 20)) {
            free.resize(qsizetype(next.size));
            if (!ReadExact(file.get(), free.data(), free.size(), next.offset)) {
                r.message = m4::FileSystemError(templatePath, GetLastError());
                return r;
            }
        }
    }
    // The 8 is the mdat header. From here on head, moov and free must keep their lengths, or the
    // header would no longer end where the packets begin.
    const uint64_t first = uint64_t(head.size()) + uint64_t(moov.size()) + uint64_t(free.size()) + 8;
    PendingOutput output;
    PacketRun run;
    if (!EncodeAt(input, first, outPath, host, options, &output, &run, &r))
        return r;

    const QByteArray tables = BuildAlacSampleTables(run.sizes, 1, run.lastFrames, first);
    // The chapter samples share the mdat box with the sound, so they count towards its size and
    // the 32-bit limit.
    const uint64_t media = run.totalBytes + chapters.sampleBytes();
    if (tables.size() != ctx.tables.size() || first + media > kMax32) {
        r.message = m4::FileText(sid::kM4aLayoutNotRewritable, templatePath);
        return r;
    }
    // Equal length was checked just above, so the chapter and configuration positions used below
    // still hold.
    moov.replace(ctx.tablesPos, tables.size(), tables);
    // Chapter samples begin right behind the last packet: with first at 5000 and 1,000,000 bytes
    // of sound, they start at 1,005,000.
    uint64_t chapterAt = first + run.totalBytes;
    for (size_t k = 0; k < chapters.tracks.size(); ++k) {
        const CarriedTrack& c = chapters.tracks[k];
        const QByteArray placed = PlaceChapterTrak(c, chapterAt, c.trackId, c.movieTimescale, false);
        moov.replace(ctx.chapterPos[k], placed.size(), placed);
        if (!WriteAll(output.handle(), c.samples.constData(), c.samples.size(), qint64(chapterAt))) {
            r.message = m4::WriteError(outPath, GetLastError());
            return r;
        }
        chapterAt += uint64_t(c.samples.size());
    }
    // The cookie describes the new packets (frame length, limits, bit rate).
    alac::AlacConfig config = old;
    // Bit depth, channels and sample rate stay as they were, having been found equal to those of
    // the input.
    config.frameLength = kPacketFrames;
    config.compatibleVersion = 0;
    config.pb = 40;
    config.mb = 10;
    config.kb = 14;
    config.maxRun = 255;
    config.maxFrameBytes = run.maxPacket;
    config.avgBitRate = AlacAverageBitRate(run.totalBytes, packets, 1, frames, input.sampleRate);
    moov.replace(ctx.cookiePos, 24, config.toBytes());

    // Together with the 8 bytes appended below this is exactly first bytes long, so writing it at
    // 0 ends where the packets begin.
    QByteArray top = head + moov + free;
    AppendBe32(top, uint32_t(media + 8));
    AppendType(top, FourCC("mdat"));
    if (!WriteAll(output.handle(), top.constData(), top.size(), 0)
        || !SetEndOfFile(output.handle(), qint64(first + media))) {
        r.message = m4::WriteError(outPath, GetLastError());
        return r;
    }

    // Read the result back before it replaces anything.
    Mp4Movie check;
    // Read through the output's own handle, because outPath may still name the old file at this
    // point.
    const Mp4ReadResult reread = ReadMp4Movie(output.handle(), &check);
    const int index = reread.ok() ? FindTrack(check, FourCC("alac")) : -1;
    const auto carriedBack = [&](const CarriedTrack& c) {
        return std::any_of(check.tracks.begin(), check.tracks.end(), [&](const Mp4Track& t) {
            // The id alone is not enough: the track must also be usable and list the same sample
            // sizes as the one carried over.
            return t.trackId == c.trackId && t.usable() && t.sampleSizes == c.sizes;
        });
    };
    // front() is reached only when the size lists are equal, and run.sizes holds at least one
    // packet.
    if (index < 0 || check.tracks[size_t(index)].sampleSizes != run.sizes
        || check.tracks[size_t(index)].sampleOffsets.front() != first
        || !std::all_of(chapters.tracks.begin(), chapters.tracks.end(), carriedBack)) {
        r.message = m4::FileText(sid::kM4aLayoutNotRewritable, templatePath);
        return r;
    }
    if (!output.commit()) {
        r.message = m4::WriteError(outPath, GetLastError());
        return r;
    }
    // Has to follow the commit, since it works on the path, which names the new file only from
    // then on.
    AddOwnerWrite(outPath);
    // Only these four layout fields are filled in here, whereas EncodeWavToAlacM4a returns the
    // whole layout.
    r.layout.packetSizes = run.sizes;
    r.layout.lastFrames = run.lastFrames;
    r.layout.maxPacket = run.maxPacket;
    r.layout.avgBitRate = config.avgBitRate;
    r.code = StopCode(options, run);
    return r;
}

// The one path is both template and output, so the file is replaced by its own rebuild. A stop
// does not abandon the work: the file is completed and code 2 reports the stop. stepCarry goes on
// as a pointer, so changes to it reach the caller.
AlacEncodeResult RewriteAlacM4a(const QString& m4aPath, const QString& wavPath, JobHost* host,
                                double stepsPerFile, double* stepCarry, bool stopCarried)
{
    AlacEncodeOptions o;
    o.stopAbandons = false;
    o.stopCarried = stopCarried;
    o.progress.target = ProgressTarget::Batch;
    o.progress.stepsPerFile = stepsPerFile;
    o.progress.stepCarry = stepCarry;
    return RebuildAlacM4a(m4aPath, wavPath, m4aPath, host, o);
}

AlacEncodeResult SaveAlacM4aFile(const QString& previousVersion, const QString& workingWav,
                                 const QString& outPath, JobHost* host)
{
    AlacEncodeOptions o;
    o.stopAbandons = false; // the save cannot be stopped
    o.honourPause = false;
    AlacEncodeResult r = RebuildAlacM4a(previousVersion, workingWav, outPath, host, o);
    // The code is turned round for the save: 0 and the 2 of an acknowledged stop both become 1, as
    // the file is complete in either case, and 1 becomes 0.
    r.code = r.code == 1 ? 0 : 1;
    return r;
}

namespace {

void AddOwnerWrite(const QString& path)
{
    // The mask 07777 drops the file type and keeps the permission, set-id and sticky bits, so 0444
    // becomes 0644. If stat fails the bits are left alone, and a failing chmod is not reported, as
    // the file is already in place.
    struct stat st {};
    if (::stat(NativeFileName(path).constData(), &st) == 0)
        ::chmod(NativeFileName(path).constData(), (st.st_mode & 07777) | S_IWUSR);
}

} // namespace

} // namespace plenvo::codecs
