/*
 * Builds an MP4 file in two stages: the coded sound is first collected in a temporary file while
 * the size and duration of each sample are kept in memory, then the final file is put together
 * from those records. BuildMoov turns the records and settings into the movie box, and Finish lays
 * out file type, movie box and media data in that order. Create must come before the first sample,
 * since WriteSample and Finish refuse to work without the temporary, and the track, edit, chapter
 * and user data settings must be in place before Finish reads them. The sample rate is needed
 * earlier still, as WriteSample uses it for the peak bit rate. Abandon is the common clean-up for
 * every way out.
 */
#include "platform/mp4/mp4_writer.h"

#include "platform/mp4/mp4_box.h"
#include "platform/mp4/mp4_headers.h"
#include "platform/system/leftover_record.h"
#include "platform/system/file_ops.h"
#include "platform/system/file_replacement.h"
#include "base/win_error.h"

#include <QDateTime>

#include <algorithm>

namespace plenvo::mp4 {

namespace {

constexpr uint32_t kSamplesPerChunk = 20;

// An MPEG-4 descriptor with a one-byte or four-byte length.
void AppendDescriptor(QByteArray& out, uint8_t tag, const QByteArray& body)
{
    // The length is written seven bits to a byte, with the high bit set on all but the last. Below
    // 128 one byte is enough; a body of 200 bytes gets the length 80 80 81 48 (1 * 128 + 72). Four
    // such bytes hold 28 bits.
    out.append(char(tag));
    const uint32_t n = uint32_t(body.size());
    if (n < 128) {
        out.append(char(n));
    } else {
        out.append(char(0x80 | ((n >> 21) & 0x7F)));
        out.append(char(0x80 | ((n >> 14) & 0x7F)));
        out.append(char(0x80 | ((n >> 7) & 0x7F)));
        out.append(char(n & 0x7F));
    }
    out.append(body);
}

} // namespace

// A writer dropped before Finish thus leaves no sample file beside the target.
Mp4AacWriter::~Mp4AacWriter() { Abandon(); }

bool Mp4AacWriter::Create(const QString& target)
{
    Abandon();
    m_target = target;
    // The sample file takes a unique name next to the target, so a file already there is not
    // reused. An empty path is the sign of failure.
    m_samplesPath = CreateUniqueSibling(target + QStringLiteral(".samples"), &m_samples);
    return !m_samplesPath.isEmpty();
}

void Mp4AacWriter::SetAudioTrack(uint32_t sampleRate, int channels, const QByteArray& config,
                                 uint32_t avgBitrate)
{
    m_rate = sampleRate;
    m_channels = channels;
    m_config = config;
    m_avgBitrate = avgBitrate;
}

void Mp4AacWriter::SetEdit(uint64_t delay, uint64_t frames)
{
    // Both values count in the track's time scale, that is in samples at m_rate. Once set, frames
    // replaces the sum of the sample durations as the length shown for the movie.
    m_edit = true;
    m_delay = delay;
    m_frames = frames;
}

bool Mp4AacWriter::WriteSample(const uchar* data, uint32_t size, uint32_t duration)
{
    if (m_samples == kInvalidFile)
        return false;
    // Samples lie back to back, so the payload so far is also the offset of the next one. The
    // totals and tables grow only after a full write; after a failed one they still describe just
    // the samples that were stored.
    if (!WriteAll(m_samples, data, size, qint64(m_payload)))
        return false;
    m_payload += size;
    m_sizes.push_back(size);
    m_durations.push_back(duration);
    // The peak bit rate over one second's worth of samples is not tracked; the
    // largest sample stands for it.
    m_maxBitrate = std::max<uint32_t>(m_maxBitrate, uint32_t(uint64_t(size) * 8 * m_rate / std::max<uint32_t>(duration, 1)));
    return true;
}

// Pure function of the collected state: firstSample is the file offset of the first sound byte and
// co64 picks the width of the chunk offsets. Finish calls it twice and relies on both results
// having the same size, so nothing here may vary in length with firstSample.
QByteArray Mp4AacWriter::BuildMoov(uint64_t firstSample, bool co64) const
{
    const uint32_t now = Mp4TimeNow();
    uint64_t mediaDuration = 0;
    for (uint32_t d : m_durations)
        mediaDuration += d;
    const uint64_t shown = m_edit ? m_frames : mediaDuration;
    // Converts from the sample rate to the movie's time scale: 441000 frames at 44100 Hz with a
    // scale of 90000 become 900000, ten seconds.
    const uint32_t movieDuration = uint32_t(shown * m_movieScale / std::max<uint32_t>(m_rate, 1));

    QByteArray out;
    const qsizetype moov = BeginBox(out, FourCC("moov"));
    const size_t chapters = m_chapters.tracks.size();
    // The sound is track 1 and the chapter tracks count up from 2, so 2 + chapters is the first
    // free track number.
    AppendMovieHeaderBox(out, now, m_movieScale, movieDuration, uint32_t(2 + chapters));
    const qsizetype trak = BeginBox(out, FourCC("trak"));
    AppendTrackHeaderBox(out, now, 3, movieDuration, 1);
    if (m_edit) {
        const qsizetype edts = BeginBox(out, FourCC("edts"));
        const qsizetype elst = BeginFullBox(out, FourCC("elst"), 0, 0);
        // One edit: its length in movie units, the media time at which it starts (the delay to
        // skip, in track units), and a rate of 1.0 in 16.16 fixed point.
        AppendBe32(out, 1);
        AppendBe32(out, movieDuration);
        AppendBe32(out, uint32_t(m_delay));
        AppendBe32(out, 0x00010000);
        EndBox(out, elst);
        EndBox(out, edts);
    }
    out.append(ChapterReferenceBox(2, chapters));
    const qsizetype mdia = BeginBox(out, FourCC("mdia"));
    AppendMediaHeaderBox(out, now, m_rate, uint32_t(mediaDuration));
    // 13 bytes take in the terminating zero of the name.
    AppendSoundHandlerBox(out, QByteArray("SoundHandler", 13));
    const qsizetype minf = BeginBox(out, FourCC("minf"));
    AppendSoundMediaInfoHeaders(out);

    const qsizetype stbl = BeginBox(out, FourCC("stbl"));
    const qsizetype stsd = BeginFullBox(out, FourCC("stsd"), 0, 0);
    AppendBe32(out, 1);
    const qsizetype entry = BeginBox(out, FourCC("mp4a"));
    out.append(6, '\0');
    AppendBe16(out, 1);
    out.append(8, '\0');
    AppendBe16(out, uint16_t(m_channels));
    AppendBe16(out, 16);
    AppendBe32(out, 0);
    // The rate is a 16.16 fixed point number, so 65536 Hz and above do not fit its upper half and
    // are written as 0. The media header still carries the full rate.
    AppendBe32(out, m_rate < 65536 ? m_rate << 16 : 0);
    const qsizetype esds = BeginFullBox(out, FourCC("esds"), 0, 0);
    QByteArray decoder;
    decoder.append(char(0x40));       // MPEG-4 audio
    decoder.append(char(0x15));       // audio stream
    decoder.append(3, '\0');          // buffer size
    AppendBe32(decoder, m_maxBitrate);
    // The real average over the whole track: 160000 bytes in 441000 samples at 44100 Hz give
    // 128000 bit/s. Without any duration the rate asked for stands in, which also avoids dividing
    // by zero.
    const uint64_t average = mediaDuration ? m_payload * 8 * m_rate / mediaDuration : m_avgBitrate;
    AppendBe32(decoder, uint32_t(std::min<uint64_t>(average, UINT32_MAX)));
    AppendDescriptor(decoder, 5, m_config);
    QByteArray es;
    AppendBe16(es, 1); // ES_ID
    es.append('\0');
    // Descriptors nest, so each inner one is finished first and its length is known when the outer
    // one is written: the decoder's setup (5) inside the decoder configuration (4), and that
    // inside the elementary stream (3).
    AppendDescriptor(es, 4, decoder);
    AppendDescriptor(es, 6, QByteArray(1, '\x02'));
    AppendDescriptor(out, 3, es);
    EndBox(out, esds);
    EndBox(out, entry);
    EndBox(out, stsd);

    // Time to sample, run-length coded.
    qsizetype box = BeginFullBox(out, FourCC("stts"), 0, 0);
    // The number of runs is known only after the loop, so a zero holds its place. An offset is
    // kept rather than a pointer, because appending may move the array's memory.
    const qsizetype countAt = out.size();
    AppendBe32(out, 0);
    uint32_t runs = 0;
    // Equal neighbours share one entry: durations 1024, 1024, 1024, 512 become (3, 1024) and (1,
    // 512), two runs.
    for (size_t i = 0; i < m_durations.size();) {
        size_t j = i;
        while (j < m_durations.size() && m_durations[j] == m_durations[i])
            ++j;
        AppendBe32(out, uint32_t(j - i));
        AppendBe32(out, m_durations[i]);
        ++runs;
        i = j;
    }
    PutBe32(reinterpret_cast<uchar*>(out.data()) + countAt, runs);
    EndBox(out, box);

    out.append(BuildChunkTables(m_sizes, kSamplesPerChunk, firstSample, co64));
    EndBox(out, stbl);
    EndBox(out, minf);
    EndBox(out, mdia);
    EndBox(out, trak);
    // The chapter tracks' samples follow the sound's in the media data.
    uint64_t at = firstSample + m_payload;
    // Each chapter track's offset starts where the one before it ends, so Finish has to write
    // their samples in this same order.
    for (size_t i = 0; i < chapters; ++i) {
        const CarriedTrack& t = m_chapters.tracks[i];
        out.append(PlaceChapterTrak(t, at, uint32_t(2 + i), m_movieScale, co64));
        at += uint64_t(t.samples.size());
    }
    out.append(WithChapterList(m_udta, m_chapters.chpl));
    EndBox(out, moov);
    return out;
}

bool Mp4AacWriter::Finish()
{
    if (m_samples == kInvalidFile)
        return false;
    QByteArray ftyp;
    const qsizetype f = BeginBox(ftyp, FourCC("ftyp"));
    AppendType(ftyp, FourCC("M4A "));
    AppendBe32(ftyp, 0);
    for (const char* brand : {"M4A ", "mp42", "isom"})
        AppendType(ftyp, Be32(reinterpret_cast<const uchar*>(brand)));
    EndBox(ftyp, f);

    const uint64_t media = m_payload + m_chapters.sampleBytes();
    const bool large = media + 16 > 0xFFFFFFFFull;
    const int mdatHeader = large ? 16 : 8;
    // The offsets depend on the size of the movie box that holds them. The first pass with offset
    // 0 only measures it; the second has the real offset and the same size, as the offset width is
    // fixed by large beforehand.
    QByteArray moov = BuildMoov(0, large);
    const uint64_t first = uint64_t(ftyp.size()) + uint64_t(moov.size()) + mdatHeader;
    moov = BuildMoov(first, large);
    QByteArray head = ftyp + moov;
    if (large) {
        // A 32-bit size of 1 announces that the real size follows the type as a 64-bit number,
        // which makes this header 16 bytes instead of 8.
        AppendBe32(head, 1);
        AppendType(head, FourCC("mdat"));
        AppendBe64(head, media + 16);
    } else {
        AppendBe32(head, uint32_t(media + 8));
        AppendType(head, FourCC("mdat"));
    }

    // One work file beside the target (or the caller's own, see WorkFileScope).
    FileReplacement out;
    // The chain stops at the first failure, so commit is reached only when the header, the sound
    // and every chapter track have been written, in the order the offsets assume.
    const bool ok = out.begin(m_target, FileReplacement::Naming::Part)
        && out.write(head.constData(), head.size()) && out.append(m_samples, 0, qint64(m_payload), {})
        && std::all_of(m_chapters.tracks.begin(), m_chapters.tracks.end(), [&](const CarriedTrack& t) {
               return out.write(t.samples.constData(), t.samples.size());
           })
        && out.commit();
    // The error is taken before the clean-up, whose own system calls could overwrite it, and is
    // put back afterwards for the caller.
    const uint32_t code = GetLastError();
    out.discard();
    Abandon();
    if (!ok)
        SetLastError(code);
    return ok;
}

void Mp4AacWriter::Abandon()
{
    // The handle is closed first, as Windows normally refuses to delete an open file. Clearing the
    // path makes a second call harmless to files created since under that name.
    CloseFile(m_samples);
    if (!m_samplesPath.isEmpty()) {
        RemoveFile(m_samplesPath);
        m_samplesPath.clear();
    }
}

} // namespace plenvo::mp4
