#include "codecs/decoders/ogg_decoder.h"

#include "codecs/decoders/flac_ogg_decode_support.h"
#include "base/string_ids.h"
#include "base/win_error.h"

#include <QHash>

#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <vector>

namespace plenvo::codecs {

namespace {

// libvorbisfile reads through these over our own descriptor, so any path opens
// and the handle is close-on-exec.
size_t ReadFn(void* ptr, size_t size, size_t nmemb, void* source)
{
    const qint64 want = qint64(size) * qint64(nmemb);
    if (want <= 0)
        return 0;
    const qint64 got = Read(*static_cast<FileHandle*>(source), ptr, want);
    return got <= 0 ? 0 : size_t(got) / size;
}

int SeekFn(void* source, ogg_int64_t offset, int whence)
{
    return SeekFile(*static_cast<FileHandle*>(source), qint64(offset), whence) < 0 ? -1 : 0;
}

long TellFn(void* source)
{
    return long(SeekFile(*static_cast<FileHandle*>(source), 0, SEEK_CUR));
}

constexpr ov_callbacks kCallbacks = {ReadFn, SeekFn, nullptr, TellFn};

// An open OggVorbis_File, cleared on every path.
class OggFile {
public:
    ~OggFile()
    {
        if (m_open)
            ov_clear(&m_vf);
    }
    // Negative libvorbisfile code, or 0.
    int open(FileHandle fd)
    {
        m_fd = fd;
        const int rc = ov_open_callbacks(&m_fd, &m_vf, nullptr, 0, kCallbacks);
        m_open = rc == 0;
        return rc;
    }
    OggVorbis_File* get() { return &m_vf; }

private:
    OggVorbis_File m_vf{};
    FileHandle m_fd = kInvalidFile;
    bool m_open = false;
};

// What the pages of a whole Ogg file tell, read through the page sync (checksums
// checked): how many logical streams begin (each link of a chain, each stream
// multiplexed in a link), and whether the sound is whole. libvorbisfile skips a
// page whose checksum fails, decodes over a page that is missing, ends a cut
// stream early and takes a chain whose serial comes back for part of one link,
// all without a word: the file is not whole when bytes are skipped inside a
// stream, between its first page and the one that ends it, when a stream's page
// numbers skip one, when a serial begins again or goes on after its stream
// ended, or when the file ends before a stream's last page (what lies before
// the first page or after the end, such as a tag, is not ours to judge).
struct OggPageFacts {
    int streams = 0;
    bool intact = false; // false too when the file cannot be read
    bool soundPage = false; // a whole page ends inside the sound (granule position past 0)
};

OggPageFacts ReadOggPageFacts(FileHandle fd)
{
    OggPageFacts facts;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    constexpr long kRead = 1 << 16;
    qint64 at = 0;
    // Each serial met: the page number its next page must carry, and whether
    // its last page has come.
    struct Stream {
        quint32 nextPage = 0;
        bool ended = false;
    };
    QHash<int, Stream> seen;
    int open = 0; // streams begun and not ended
    bool damaged = false;
    for (bool end = false; !end;) {
        char* buffer = ogg_sync_buffer(&sync, kRead);
        const qint64 got = buffer ? ReadAt(fd, buffer, kRead, at) : -1;
        if (got < 0) {
            ogg_sync_clear(&sync);
            return facts;
        }
        end = got == 0;
        at += got;
        ogg_sync_wrote(&sync, long(got));
        ogg_page page;
        for (long n; (n = ogg_sync_pageseek(&sync, &page)) != 0;) {
            if (n < 0) {
                damaged = damaged || open > 0;
                continue;
            }
            const bool first = ogg_page_bos(&page) != 0;
            if (first)
                ++facts.streams;
            if (ogg_page_granulepos(&page) > 0)
                facts.soundPage = true;
            const quint32 number = quint32(ogg_page_pageno(&page));
            const auto known = seen.find(ogg_page_serialno(&page));
            if (known == seen.end()) {
                ++open;
            } else if (first || known->ended || number != known->nextPage) {
                damaged = true;
                open += known->ended ? 1 : 0;
            }
            Stream& stream = seen[ogg_page_serialno(&page)];
            stream.nextPage = number + 1;
            stream.ended = ogg_page_eos(&page) != 0;
            open -= stream.ended ? 1 : 0;
        }
    }
    ogg_sync_clear(&sync);
    facts.intact = !damaged && open == 0;
    return facts;
}

// The samples per channel that decoding fd's stream from its start gives.
// fd is left where it was.
qint64 DecodedSampleCount(FileHandle fd)
{
    const qint64 was = SeekFile(fd, 0, SEEK_CUR);
    qint64 samples = 0;
    if (was >= 0 && SeekFile(fd, 0, SEEK_SET) == 0) {
        OggFile again;
        if (again.open(fd) == 0) {
            float** pcm = nullptr;
            int section = 0;
            for (long n; (n = ov_read_float(again.get(), &pcm, 4096, &section)) != 0;) {
                if (n > 0)
                    samples += n;
                else if (n != OV_HOLE)
                    break;
            }
        }
    }
    SeekFile(fd, was, SEEK_SET);
    return samples;
}

// Fills facts from an open file (fd, its source); false when the stream has
// no samples.
bool ReadFacts(OggVorbis_File* vf, FileHandle fd, OggStreamFacts* facts)
{
    const vorbis_info* vi = ov_info(vf, -1);
    if (!vi)
        return false;
    facts->channels = vi->channels;
    facts->sampleRate = vi->rate;
    facts->bitrateUpper = vi->bitrate_upper;
    facts->bitrateNominal = vi->bitrate_nominal;
    facts->bitrateLower = vi->bitrate_lower;
    facts->serial = ov_serialnumber(vf, -1);
    facts->totalSamples = qint64(ov_pcm_total(vf, -1));
    facts->totalSeconds = ov_time_total(vf, -1);
    facts->averageBitrate = ov_bitrate(vf, 0);
    // A last page whose granule position says 0 (or less than the stream's
    // start) leaves the library no length, though every packet decodes: the
    // length is what decoding gives, as outside decoders read it.
    if (facts->totalSamples <= 0) {
        facts->totalSamples = DecodedSampleCount(fd);
        facts->totalSeconds = vi->rate > 0 ? double(facts->totalSamples) / double(vi->rate) : 0;
        // Nor an average rate: the sound pages' bytes over that length.
        qint64 bytes = 0;
        for (int link = 0; vf->seekable && vf->offsets && vf->dataoffsets && link < vf->links; ++link)
            bytes += qint64(vf->offsets[link + 1] - vf->dataoffsets[link]);
        if (facts->averageBitrate <= 0 && facts->totalSeconds > 0)
            facts->averageBitrate = long(double(bytes) * 8.0 / facts->totalSeconds);
    }
    for (long link = 1; link < ov_streams(vf); ++link) {
        const vorbis_info* other = ov_info(vf, int(link));
        facts->linksAgree = facts->linksAgree && other && other->channels == vi->channels && other->rate == vi->rate;
    }
    return facts->totalSamples > 0;
}

OggDecodeResult DecodeInto(const OggDecodeRequest& req, JobHost* host)
{
    OggDecodeResult r;

    ScopedFile source(OpenRead(req.sourcePath));
    if (!source.isValid())
        return Failed(r, FileTextMessage(sid::kCannotBeOpened, req.sourcePath, GetLastError()));
    OggFile file;
    if (file.open(source.get()) < 0)
        return Failed(r, FileTextMessage(sid::kCannotBeOpened, req.sourcePath));
    OggVorbis_File* vf = file.get();
    if (!ReadFacts(vf, source.get(), &r.facts))
        return Failed(r, FileTextMessage(sid::kNoSoundData, req.sourcePath));
    const OggStreamFacts& facts = r.facts;
    if (!ReadOggPageFacts(source.get()).intact)
        return Failed(r, FileTextMessage(sid::kHasErrors, req.sourcePath));
    if (facts.channels < 1 || facts.channels > 255 || facts.sampleRate <= 0)
        return Failed(r, FileTextMessage(sid::kUnsupportedFormat, req.sourcePath));
    if (req.onStreamInfo)
        req.onStreamInfo(facts);

    const quint64 expected = quint64(facts.totalSamples) * quint64(facts.channels) * 2;
    const UserMessage headerError = WriteDecodedWavHeader(
        req.output, req.outputPath, facts.channels, quint32(facts.sampleRate), 16, expected);
    if (!headerError.isNone())
        return Failed(r, headerError);

    engine::DecodeProgressPacer pacer = DecodePacerFor(req.progress, expected);

    // Decoded in blocks of 4096 bytes (a check point before each), written in
    // batches so that the output sees few large writes.
    constexpr int kBlock = 4096;
    constexpr int kBatch = 16 * kBlock;
    std::vector<char> pending(kBatch);
    int pendingBytes = 0;
    quint64 written = 0; // bytes handed to the output so far
    auto flush = [&]() {
        if (pendingBytes == 0)
            return true;
        if (!WriteAll(req.output, pending.data(), pendingBytes,
                      qint64(engine::kCanonicalHeaderSize) + qint64(written)))
            return false;
        written += quint64(pendingBytes);
        pendingBytes = 0;
        return true;
    };
    int section = 0;
    int lastSection = -1;
    for (;;) {
        if (!Check(host, req.progress.check)) {
            r.outcome = CodecOutcome::Stopped;
            r.dataBytes = written;
            return r;
        }
        if (pendingBytes > kBatch - kBlock && !flush())
            return Failed(r, WriteErrorMessage(req.outputPath, GetLastError()));
        const long n = ov_read(vf, pending.data() + pendingBytes, kBlock, 0, 2, 1, &section);
        if (n == 0)
            break;
        if (n < 0)
            return Failed(r, PlainMessage(sid::kDecodingStreamError));
        if (section != lastSection) {
            // A later link must have the layout the header states.
            const vorbis_info* vi = ov_info(vf, section);
            if (!vi || vi->channels != facts.channels || vi->rate != facts.sampleRate)
                return Failed(r, PlainMessage(sid::kDecodingStreamError));
            lastSection = section;
        }
        pendingBytes += int(n);
        if (pacer.add(quint64(n)))
            CodecStep(host, req.progress.target);
    }
    if (!flush())
        return Failed(r, WriteErrorMessage(req.outputPath, GetLastError()));
    r.dataBytes = written;
    if (written == 0)
        return Failed(r, FileTextMessage(sid::kNoSoundData, req.sourcePath));

    const UserMessage finishError = FinishDecodedWav(req.output, req.outputPath, written);
    if (!finishError.isNone())
        return Failed(r, finishError);
    r.outcome = CodecOutcome::Done;
    return r;
}

} // namespace

bool ReadOggStreamFacts(FileHandle fd, OggStreamFacts* facts)
{
    OggFile file;
    if (file.open(fd) < 0)
        return false;
    *facts = OggStreamFacts{};
    ReadFacts(file.get(), fd, facts);
    return true;
}

bool ReadOggStreamFacts(const QString& sourcePath, OggStreamFacts* facts, UserMessage* message)
{
    ScopedFile source(OpenRead(sourcePath));
    OggStreamFacts f;
    if (!source.isValid() || !ReadOggStreamFacts(source.get(), &f)) {
        if (message)
            *message = FileTextMessage(sid::kCannotBeOpened, sourcePath,
                                       source.isValid() ? 0 : GetLastError());
        return false;
    }
    if (f.totalSamples <= 0) {
        if (message)
            *message = FileTextMessage(sid::kNoSoundData, sourcePath);
        return false;
    }
    if (facts)
        *facts = f;
    return true;
}

int CountOggLogicalStreams(const QString& path)
{
    return ReadOggPageCounts(path).streams;
}

OggPageCounts ReadOggPageCounts(const QString& path)
{
    ScopedFile file(OpenRead(path));
    if (!file.isValid())
        return {};
    const OggPageFacts facts = ReadOggPageFacts(file.get());
    return {facts.streams, facts.soundPage, facts.intact};
}

OggDecodeResult DecodeOggStream(const OggDecodeRequest& req, JobHost* host)
{
    return DecodeIntoOutput(&DecodeInto, req, host);
}


} // namespace plenvo::codecs
