/*
 * Appends version 0 MP4 header boxes for an audio track to a growing byte array, and builds the
 * tables that map samples to chunks and file offsets. Each box is opened by a Begin call whose
 * returned position goes back to EndBox after the body, so fields must be appended in exactly the
 * order the format lays them out. Values are written as given, and callers must pass ones that fit
 * the fields.
 */
#include "platform/mp4/mp4_headers.h"

#include "platform/mp4/mp4_box.h"

#include <QDateTime>

namespace plenvo::mp4 {

namespace {

void AppendMatrix(QByteArray& out)
{
    // Identity matrix: the first two columns are 16.16 fixed point, the third is 2.30, so 1.0
    // there is 0x40000000.
    for (uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        AppendBe32(out, v);
}

} // namespace

uint32_t Mp4TimeNow()
{
    // The constant is the number of seconds from 1904 to 1970; the sum is formed in 64 bits and
    // then cut to its low 32.
    return uint32_t(uint64_t(QDateTime::currentSecsSinceEpoch()) + 2082844800ull);
}

void AppendMovieHeaderBox(QByteArray& out, uint32_t time, uint32_t timeScale, uint32_t duration,
                          uint32_t nextTrackId)
{
    const qsizetype box = BeginFullBox(out, FourCC("mvhd"), 0, 0);
    AppendBe32(out, time);
    AppendBe32(out, time);
    AppendBe32(out, timeScale);
    AppendBe32(out, duration);
    AppendBe32(out, 0x00010000);
    AppendBe16(out, 0x0100);
    out.append(10, '\0');
    AppendMatrix(out);
    out.append(24, '\0');
    AppendBe32(out, nextTrackId);
    EndBox(out, box);
}

void AppendTrackHeaderBox(QByteArray& out, uint32_t time, uint32_t flags, uint32_t duration,
                          uint16_t alternateGroup)
{
    const qsizetype box = BeginFullBox(out, FourCC("tkhd"), 0, flags);
    AppendBe32(out, time);
    AppendBe32(out, time);
    AppendBe32(out, 1); // track id
    AppendBe32(out, 0);
    // Counted in the movie's time scale from mvhd, unlike the mdhd duration, which uses the
    // media's own.
    AppendBe32(out, duration);
    out.append(8, '\0');
    AppendBe16(out, 0); // layer
    AppendBe16(out, alternateGroup);
    AppendBe16(out, 0x0100);
    AppendBe16(out, 0);
    AppendMatrix(out);
    AppendBe32(out, 0);
    AppendBe32(out, 0);
    EndBox(out, box);
}

void AppendMediaHeaderBox(QByteArray& out, uint32_t time, uint32_t timeScale, uint32_t duration)
{
    const qsizetype box = BeginFullBox(out, FourCC("mdhd"), 0, 0);
    AppendBe32(out, time);
    AppendBe32(out, time);
    AppendBe32(out, timeScale);
    AppendBe32(out, duration);
    // Three 5-bit letters, each less 0x60: u=21, n=14, d=4 give 21<<10 | 14<<5 | 4 = 0x55C4.
    AppendBe16(out, 0x55C4); // "und"
    AppendBe16(out, 0);
    EndBox(out, box);
}

void AppendSoundHandlerBox(QByteArray& out, const QByteArray& name)
{
    const qsizetype box = BeginFullBox(out, FourCC("hdlr"), 0, 0);
    AppendBe32(out, 0);
    AppendType(out, FourCC("soun"));
    out.append(12, '\0');
    out.append(name);
    EndBox(out, box);
}

void AppendSoundMediaInfoHeaders(QByteArray& out)
{
    qsizetype box = BeginFullBox(out, FourCC("smhd"), 0, 0);
    AppendBe32(out, 0);
    EndBox(out, box);
    const qsizetype dinf = BeginBox(out, FourCC("dinf"));
    const qsizetype dref = BeginFullBox(out, FourCC("dref"), 0, 0);
    AppendBe32(out, 1);
    // Flag 1 says the media lies in this same file, so the entry has no location string.
    box = BeginFullBox(out, FourCC("url "), 0, 1);
    EndBox(out, box);
    EndBox(out, dref);
    EndBox(out, dinf);
}

QByteArray BuildChunkTables(const std::vector<uint32_t>& sizes, uint32_t perChunk,
                            uint64_t firstOffset, bool co64)
{
    const uint32_t samples = uint32_t(sizes.size());
    // Rounds up, so perChunk must not be 0. Ten samples at 4 per chunk give 3 chunks and a rest of
    // 2, hence the stsc entries (1, 4, 1) and (3, 2, 1).
    const uint32_t chunks = (samples + perChunk - 1) / perChunk;
    const uint32_t rest = samples % perChunk;
    QByteArray out;
    qsizetype box = BeginFullBox(out, FourCC("stsc"), 0, 0);
    if (samples == 0) {
        AppendBe32(out, 0);
    } else if (chunks == 1) {
        AppendBe32(out, 1);
        for (uint32_t v : {1u, samples, 1u})
            AppendBe32(out, v);
    } else {
        AppendBe32(out, rest ? 2 : 1);
        for (uint32_t v : {1u, perChunk, 1u})
            AppendBe32(out, v);
        if (rest)
            for (uint32_t v : {chunks, rest, 1u})
                AppendBe32(out, v);
    }
    EndBox(out, box);

    box = BeginFullBox(out, FourCC("stsz"), 0, 0);
    // A common size of 0 tells readers that a size per sample follows.
    AppendBe32(out, 0);
    AppendBe32(out, samples);
    for (uint32_t s : sizes)
        AppendBe32(out, s);
    EndBox(out, box);

    box = BeginFullBox(out, co64 ? FourCC("co64") : FourCC("stco"), 0, 0);
    AppendBe32(out, chunks);
    uint64_t offset = firstOffset;
    for (uint32_t i = 0; i < samples; ++i) {
        // Only a chunk's first sample records an offset: sizes 100, 200, 300 from 1000 at 2 per
        // chunk give 1000 and 1300. Without co64 each offset must fit 32 bits.
        if (i % perChunk == 0) {
            if (co64)
                AppendBe64(out, offset);
            else
                AppendBe32(out, uint32_t(offset));
        }
        offset += sizes[i];
    }
    EndBox(out, box);
    return out;
}

} // namespace plenvo::mp4
