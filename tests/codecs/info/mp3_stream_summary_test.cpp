// The summary's test of a VBR header against the frames of a hand-made stream:
// how far its frame and byte counts may stray before the counted frames take
// over the length, the rate and the coding method.
#include "codecs/info/mp3_stream_summary.h"
#include "mpa_test_support.h"

#include <QTemporaryDir>

using namespace mpatest;
using plenvo::codecs::Mp3StreamSummary;
using plenvo::codecs::SummarizeMp3Stream;

namespace {

TEST(Mp3StreamSummaryTest, AVbrHeaderServesOnlyWhileItCountsTheStream)
{
    // A header frame and 20 frames of 128 kbit/s at 44.1 kHz (417 bytes each).
    const FrameSpec k128;
    constexpr int kFrames = 20;
    constexpr quint32 kAudio = 21 * 417;
    const int countedMs = int(kFrames * 1152 * 1000.0 / 44100);
    struct Case {
        const char* name;
        const char* id;
        quint32 flags;
        quint32 frames;
        quint32 bytes;
        bool kept;
    } cases[] = {
        {"the stream's frames", "Xing", 1, kFrames, 0, true},
        {"the header's frame counted too", "Xing", 1, kFrames + 1, 0, true},
        {"two more", "Xing", 1, kFrames + 2, 0, true},
        {"three more", "Xing", 1, kFrames + 3, 0, false},
        {"two fewer", "Xing", 1, kFrames - 2, 0, true},
        {"three fewer", "Xing", 1, kFrames - 3, 0, false},
        {"no frame count", "Xing", 2, 0, kAudio, false},
        {"the stream's bytes", "Xing", 3, kFrames, kAudio, true},
        {"two frames' bytes fewer", "Xing", 3, kFrames, kAudio - 2 * 417, true},
        {"more than two frames' bytes fewer", "Xing", 3, kFrames, kAudio - 2 * 417 - 1, false},
        {"half the bytes", "Xing", 3, kFrames, kAudio / 2, false},
        {"a constant-rate header that counts", "Info", 1, kFrames, 0, true},
        {"a constant-rate header that does not", "Info", 1, 1, 0, false},
    };
    QTemporaryDir dir;
    int serial = 0;
    for (const Case& c : cases) {
        QByteArray header = Frame(k128);
        header.replace(36, 16, QByteArray(c.id) + BE32(c.flags) + BE32(c.frames) + BE32(c.bytes));
        const QString path = dir.filePath(QStringLiteral("f%1.mp3").arg(++serial));
        ASSERT_TRUE(WriteAll(path, header + Frames(k128, kFrames))) << c.name;
        const Mp3StreamSummary s = SummarizeMp3Stream(path, nullptr);
        ASSERT_EQ(s.status, Mp3StreamSummary::Status::Ok) << c.name;
        const bool info = QByteArray(c.id) == "Info";
        if (c.kept) {
            EXPECT_EQ(s.durationMs, int(c.frames * 1152 * 1000.0 / 44100)) << c.name;
            EXPECT_EQ(s.vbr, !info) << c.name;
        } else {
            // The frames counted, one rate among them: CBR.
            EXPECT_EQ(s.durationMs, countedMs) << c.name;
            EXPECT_FALSE(s.vbr) << c.name;
        }
        EXPECT_EQ(s.bitRate, 128000) << c.name;
        EXPECT_EQ(s.sizeWithTags, kAudio) << c.name;
    }

    // Left out over frames of two rates: VBR, and the mean of the frames'
    // rates in kbit/s (the header's frame not among them).
    const FrameSpec k160{3, 1, 10, 0, 0, 1, 0};
    QByteArray header = Frame(k128);
    header.replace(36, 12, QByteArray("Xing") + BE32(1) + BE32(0));
    const QString path = dir.filePath(QStringLiteral("mixed.mp3"));
    ASSERT_TRUE(WriteAll(path, header + Frames(k160, 10) + Frames(k128, 30)));
    const Mp3StreamSummary s = SummarizeMp3Stream(path, nullptr);
    ASSERT_EQ(s.status, Mp3StreamSummary::Status::Ok);
    EXPECT_TRUE(s.vbr);
    EXPECT_EQ(s.bitRate, (10 * 160 + 30 * 128) / 40);
    EXPECT_EQ(s.durationMs, int(40 * 1152 * 1000.0 / 44100));

    // A header frame and nothing behind it: no frame to count.
    header = Frame(k128);
    header.replace(36, 12, QByteArray("Xing") + BE32(1) + BE32(5));
    ASSERT_TRUE(WriteAll(path, header));
    EXPECT_EQ(SummarizeMp3Stream(path, nullptr).status, Mp3StreamSummary::Status::NoUsableFrame);
}

} // namespace
