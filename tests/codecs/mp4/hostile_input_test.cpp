// Damaged and hostile MP4 structures: missing tables and byte flips in the movie
// box end in an error or a sound the tables vouch for, never a crash.
#include "base/string_ids.h"
#include "codecs/decoders/aac_decoder.h"
#include "codecs/info/aac_file.h"
#include "codecs/mp4/alac_m4a.h"
#include "mp4_test_support.h"

#include <random>

using namespace plenvo;
using namespace plenvo::codecs;
using namespace mp4test;

// Makes a short WAV, encodes it to M4A, overwrites bytes inside moov and hands the damaged copy to
// AACFile and the decode procedures. The first test disables one sample table per pass and
// requires an error with a message from the ALAC decoder. The second scatters random bytes over
// the box for an ALAC and an AAC file and accepts either outcome, but checks a reported success
// against the size of the WAV written. Each pass starts again from the undamaged bytes, so damage
// doesn't add up.
TEST(HostileMp4, MissingSampleTables)
{
    QTemporaryDir dir;
    ASSERT_TRUE(MakeWav(dir.filePath("in.wav"), 16, 1, 0.5));
    ASSERT_EQ(EncodeWavToAlacM4a(dir.filePath("in.wav"), dir.filePath("a.m4a"), nullptr, {}).code, 0);
    const QByteArray good = ReadAll(dir.filePath("a.m4a"));
    for (const char* table : {"stsd", "stts", "stsc", "stsz", "stco"}) {
        SCOPED_TRACE(table);
        QByteArray bad = good;
        const qint64 at = FindBox(good, {"moov", "trak", "mdia", "minf", "stbl", table});
        ASSERT_GT(at, 0);
        // A box starts with its four-byte size, so at + 4 hits the type alone. The size stays
        // valid and no byte moves, which leaves the table skippable as an unknown box.
        bad.replace(at + 4, 4, "junk");
        ASSERT_TRUE(WriteAll(dir.filePath("bad.m4a"), bad));
        const AlacCodeResult r = AlacM4aDecodeThreadProc(dir.filePath("bad.m4a"), dir.filePath("o.wav"));
        EXPECT_EQ(r.code, 1);
        EXPECT_FALSE(r.message.isNone());
        EXPECT_EQ(AACFile(dir.filePath("bad.m4a"), false).GetCodecKind(), kAacKindMp4Incomplete);
    }
}

TEST(HostileMp4, ByteFlipsInTheMovieBox)
{
    QTemporaryDir dir;
    ASSERT_TRUE(MakeWav(dir.filePath("in.wav"), 16, 2, 0.5));
    ASSERT_EQ(EncodeWavToAlacM4a(dir.filePath("in.wav"), dir.filePath("a.m4a"), nullptr, {}).code, 0);
    ASSERT_TRUE(Ffmpeg({"-i", dir.filePath("in.wav"), "-c:a", "aac", dir.filePath("b.m4a")}));
    std::mt19937 rng(20261216);
    for (const char* name : {"a.m4a", "b.m4a"}) {
        const QByteArray good = ReadAll(dir.filePath(name));
        const qint64 moov = FindBox(good, {"moov"});
        const qint64 moovEnd = moov + Be32At(good, moov);
        for (int round = 0; round < 150; ++round) {
            QByteArray bad = good;
            for (int flips = 0; flips < 4; ++flips) {
                // The range starts at the size field of moov itself, so the header can be hit as
                // well as the tables inside. Two draws may pick the same byte.
                const qint64 at = moov + qint64(rng() % quint32(moovEnd - moov));
                bad[at] = char(rng());
            }
            const QString path = dir.filePath("bad.m4a");
            ASSERT_TRUE(WriteAll(path, bad));
            (void)AACFile(path, true);
            const AlacCodeResult a = AlacM4aDecodeThreadProc(path, dir.filePath("o.wav"));
            // The WAV header takes 44 bytes. An undamaged 0.5 s of 16-bit stereo at 44100 Hz would
            // give 22050 * 4 = 88200 data bytes, a file of 88244.
            if (a.code == 0)
                EXPECT_EQ(QFileInfo(dir.filePath("o.wav")).size(), qint64(44 + a.dataBytes));
            const AacOpenDecodeResult c = AacMp4DecodeThreadProc(path, dir.filePath("p.wav"));
            if (c.exitCode == 0)
                EXPECT_EQ(QFileInfo(dir.filePath("p.wav")).size(), qint64(44 + c.dataBytes));
        }
    }
}
