// The file object on hand-made streams: frame kinds, resynchronisation, the
// reference frame behind a leading tag, the byte rate, and damaged or hostile
// files that must end in the reader's error or a sane result, never a hang.
#include "codecs/info/mpa_audio_file.h"
#include "mpa_test_support.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace mpatest;

namespace {

struct WalkResult {
    std::vector<quint32> offsets;
    bool lastIsLast = false;
};

// First, then Next until null (capped so that a loop fails instead of hanging).
WalkResult WalkFrames(const CMPAAudioFile& file, size_t cap = 200000)
{
    WalkResult w;
    CMPAAudioFrame* frame = file.GetFrame(CMPAAudioFile::First);
    while (frame && w.offsets.size() < cap) {
        w.offsets.push_back(frame->m_dwOffset);
        w.lastIsLast = frame->m_bIsLast;
        frame = file.GetFrame(CMPAAudioFile::Next, frame, true);
    }
    EXPECT_LT(w.offsets.size(), cap) << "the walk does not end";
    delete frame;
    return w;
}

class MpaFileTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    int serial = 0;
    QString Write(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("f%1.mp3").arg(++serial));
        EXPECT_TRUE(WriteAll(path, bytes));
        return path;
    }
};

const FrameSpec k128;                                  // 417 bytes
const FrameSpec k128Pad{3, 1, 9, 0, 1, 1, 0};          // 418 bytes
const FrameSpec k32{3, 1, 1, 0, 0, 1, 0};              // 104 bytes
const FrameSpec k48kHz{3, 1, 9, 1, 0, 1, 0};           // other sample rate

TEST_F(MpaFileTest, FrameKindsOnAPlainStream)
{
    const QByteArray bytes = Frames(k128, 5) + Frame(k128Pad) + Frames(k128, 4);
    CMPAAudioFile file(Write(bytes));
    EXPECT_EQ(file.GetAudioBegin(), 0u);
    EXPECT_EQ(file.GetAudioEnd(), quint32(bytes.size()));
    EXPECT_EQ(file.GetAudioSize(), quint32(bytes.size()));
    EXPECT_EQ(file.m_pVBRHeader, nullptr);
    EXPECT_EQ(file.m_dwBytesPerSec, 16000u);
    EXPECT_EQ(file.m_pFirstFrame->m_dwOffset, 0u);
    EXPECT_EQ(file.m_pFirstFrame->m_dwFrameSize, 417u);
    EXPECT_FALSE(file.m_pFirstFrame->m_bIsLast);

    const WalkResult w = WalkFrames(file);
    ASSERT_EQ(w.offsets.size(), 10u);
    EXPECT_EQ(w.offsets[5], 5u * 417);
    EXPECT_EQ(w.offsets[6], 5u * 417 + 418);
    EXPECT_TRUE(w.lastIsLast);

    std::unique_ptr<CMPAAudioFrame> last(file.GetFrame(CMPAAudioFile::Last));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->m_dwOffset, w.offsets.back());
    EXPECT_TRUE(last->m_bIsLast);
    EXPECT_EQ(file.GetFrame(CMPAAudioFile::Next, last.get(), false), nullptr);

    CMPAAudioFrame* prev = file.GetFrame(CMPAAudioFile::Previous, last.get(), false);
    ASSERT_NE(prev, nullptr);
    EXPECT_EQ(prev->m_dwOffset, w.offsets[8]);
    prev = file.GetFrame(CMPAAudioFile::Previous, prev, true);
    ASSERT_NE(prev, nullptr);
    EXPECT_EQ(prev->m_dwOffset, w.offsets[7]);
    delete prev;

    std::unique_ptr<CMPAAudioFrame> resync(file.GetFrame(CMPAAudioFile::Resync, nullptr, true, 420));
    ASSERT_NE(resync, nullptr);
    EXPECT_EQ(resync->m_dwOffset, 834u);

    // Kinds that need a previous frame, or start past the audio, give null.
    EXPECT_EQ(file.GetFrame(CMPAAudioFile::Next), nullptr);
    EXPECT_EQ(file.GetFrame(CMPAAudioFile::Previous), nullptr);
    EXPECT_EQ(file.GetFrame(CMPAAudioFile::Resync, nullptr, true, quint32(bytes.size())), nullptr);
    EXPECT_EQ(file.GetFrame(CMPAAudioFile::FrameKind(7)), nullptr);
}

TEST_F(MpaFileTest, NextFindsLateFramesAndResyncsPastGarbage)
{
    QByteArray garbage = QByteArray::fromHex("55aa00ffe1ff0012fff0ffee") + QByteArray(40, 'g');
    const struct {
        const char* what;
        QByteArray gap;
        size_t frames;
    } cases[] = {
        {"2 bytes late", QByteArray(2, '\0'), 6},
        {"3 bytes late", QByteArray(3, '\0'), 6},
        {"4 bytes late (resync)", QByteArray(4, '\0'), 6},
        {"garbage with false syncs", garbage, 6},
        {"a free-format frame", Frame(FrameSpec{3, 1, 0, 0, 0, 1, 0}).left(200), 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = Frames(k128, 3) + c.gap + Frames(k128, 3);
        CMPAAudioFile file(Write(bytes));
        const WalkResult w = WalkFrames(file);
        ASSERT_EQ(w.offsets.size(), c.frames);
        EXPECT_EQ(w.offsets[3], quint32(3 * 417 + c.gap.size()));
        EXPECT_EQ(w.offsets[5], quint32(5 * 417 + c.gap.size()));
    }

    // A frame of another format where the next one should be: taken by the
    // resync scan (which compares with nothing).
    const QByteArray bytes = Frames(k128, 2) + Frame(k48kHz) + Frames(k128, 2);
    CMPAAudioFile file(Write(bytes));
    const WalkResult w = WalkFrames(file);
    ASSERT_EQ(w.offsets.size(), 5u);
    EXPECT_EQ(w.offsets[2], 834u);
}

TEST_F(MpaFileTest, ReferenceFrameIsSearchedBehindALeadingTag)
{
    // A tag body holding what looks like a frame header with a "Xing" behind it.
    QByteArray body(600, '\0');
    body.replace(100, 4, HeaderBytes(k48kHz));
    body.replace(100 + 36, 4, QByteArray("Xing"));
    QByteArray info = Frame(k128);
    info.replace(36, 16, QByteArray("Info") + BE32(3) + BE32(7) + BE32(2085));
    const QByteArray bytes = Id3v2Block("ID3", 3, 0, 600) + body + info + Frames(k128, 7);
    CMPAAudioFile file(Write(bytes));
    EXPECT_EQ(file.GetAudioBegin(), 610u);
    EXPECT_EQ(file.m_pFirstFrame->m_dwOffset, 610u);
    EXPECT_EQ(file.m_pFirstFrame->m_pHeader->m_dwSamplesPerSec, 44100u);
    ASSERT_NE(file.m_pVBRHeader, nullptr);
    EXPECT_EQ(file.m_pVBRHeader->m_dwFrames, 7u);
    EXPECT_EQ(file.m_pVBRHeader->m_dwBytes, 2085u);
    std::unique_ptr<CMPAAudioFrame> first(file.GetFrame(CMPAAudioFile::First));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_dwOffset, 610u);
    EXPECT_EQ(WalkFrames(file).offsets.size(), 8u);
}

TEST_F(MpaFileTest, ByteRate)
{
    // Xing with frames but no byte count: the audio size stands in.
    QByteArray info = Frame(k128);
    info.replace(36, 12, QByteArray("Xing") + BE32(1) + BE32(40));
    QByteArray bytes = info + Frames(k128, 9) + Id3v1Tag();
    {
        CMPAAudioFile file(Write(bytes));
        ASSERT_NE(file.m_pVBRHeader, nullptr);
        EXPECT_EQ(file.m_pVBRHeader->m_dwBytes, 4170u);
        // 40 frames (of at least 104 bytes: they fit in 4170) = 1.04 s -> 1 whole second.
        EXPECT_EQ(file.m_dwBytesPerSec, 4170u);
    }
    // Without a VBR header, low-rate frames at the start are passed over.
    bytes = Frames(k32, 5) + Frames(k128, 3);
    {
        CMPAAudioFile file(Write(bytes));
        EXPECT_EQ(file.m_dwBytesPerSec, 16000u);
    }
    // ... but no more than 27 of them, and never past the last frame.
    {
        CMPAAudioFile file(Write(Frames(k32, 40) + Frames(k128, 3)));
        EXPECT_EQ(file.m_dwBytesPerSec, 4000u);
    }
    {
        CMPAAudioFile file(Write(Frames(k32, 4)));
        EXPECT_EQ(file.m_dwBytesPerSec, 4000u);
    }
    // A Xing header with a frame count of 0 is kept but not used for the rate.
    info = Frame(k128);
    info.replace(36, 8, QByteArray("Xing") + BE32(0));
    {
        CMPAAudioFile file(Write(info + Frames(k128, 3)));
        ASSERT_NE(file.m_pVBRHeader, nullptr);
        EXPECT_EQ(file.m_dwBytesPerSec, 16000u);
    }
}

TEST_F(MpaFileTest, AVbrHeaderThatCannotFitTheFileIsLeftOut)
{
    // Ten 417-byte frames: 4170 bytes hold at most 40 frames of the smallest
    // size of the format (104 bytes at 32 kbit/s).
    struct Case {
        const char* name;
        quint32 flags;
        quint32 frames;
        quint32 bytes;
        bool kept;
    } cases[] = {
        {"frames all ones", 1, 0xFFFFFFFFu, 0, false},
        {"one frame more than fits", 1, 41, 0, false},
        {"as many frames as fit", 1, 40, 0, true},
        {"more bytes than the file", 3, 10, 4171, false},
        {"the file's bytes", 3, 10, 4170, true},
    };
    for (const Case& c : cases) {
        QByteArray info = Frame(k128);
        info.replace(36, 16, QByteArray("Xing") + BE32(c.flags) + BE32(c.frames) + BE32(c.bytes));
        CMPAAudioFile file(Write(info + Frames(k128, 9)));
        EXPECT_EQ(file.m_pVBRHeader != nullptr, c.kept) << c.name;
        // Left out, the rate comes from the frames: 128 kbit/s.
        if (!c.kept)
            EXPECT_EQ(file.m_dwBytesPerSec, 16000u) << c.name;
    }
}

TEST_F(MpaFileTest, TaggedSyntheticFile)
{
    const QByteArray audio = Frames(k128, 6);
    const QByteArray bytes = Id3v2Block("ID3", 3, 0, 257) + QByteArray(257, '\0') + audio
        + ApeTag(QByteArray(64, 'a')) + Id3v1Tag();
    CMPAAudioFile file(Write(bytes));
    EXPECT_EQ(file.GetAudioBegin(), 267u);
    EXPECT_EQ(file.GetAudioSize(), quint32(audio.size()));
    EXPECT_EQ(file.m_dwEnd, 267u + audio.size());
    quint32 index = 0;
    quint32 tagBytes = 0;
    while (const CTag* tag = file.m_pTags->GetNextTag(index))
        tagBytes += tag->GetSize();
    EXPECT_EQ(tagBytes, quint32(bytes.size() - audio.size()));
    const WalkResult w = WalkFrames(file);
    EXPECT_EQ(w.offsets.size(), 6u);
    std::unique_ptr<CMPAAudioFrame> last(file.GetFrame(CMPAAudioFile::Last));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->m_dwOffset, 267u + 5 * 417);
}

// Each hostile file either raises the reader's error or gives an object whose
// walks end.
TEST_F(MpaFileTest, HostileFiles)
{
    const QByteArray frames = Frames(k128, 10);
    const struct {
        const char* what;
        QByteArray bytes;
        int code;     // expected error of the constructor, 0 = constructs
        size_t walk;  // frames of the walk when it constructs
    } cases[] = {
        {"zero-length file", QByteArray(), MPA_END_OF_FILE, 0},
        {"only an ID3v2 header", Id3v2Block("ID3", 3, 0, 0), MPA_END_OF_FILE, 0},
        {"ID3v2 header with a size past the end", Id3v2Block("ID3", 4, 0, 100000),
         MPA_END_OF_FILE, 0},
        {"not MPEG audio", QByteArray(5000, 'x'), MPA_END_OF_FILE, 0},
        {"free-format frames only", Frames(FrameSpec{3, 1, 0, 0, 0, 1, 0}, 1) + QByteArray(3000, '\0'),
         MPA_END_OF_FILE, 0},
        {"reserved-layer headers only", QByteArray::fromHex("fff99064").repeated(100),
         MPA_END_OF_FILE, 0},
        {"a lone sync at the very end", QByteArray(100, '\0') + HeaderBytes(k128), 0, 1},
        {"truncated mid-frame", frames + Frame(k128).left(200), 0, 11},
        {"truncated inside the header", frames + HeaderBytes(k128).left(3), 0, 10},
        {"tag size pointing past the end", Id3v2Block("ID3", 3, 0, 0x0FFFFFFF) + frames, 0, 10},
        {"APE footer pointing before the start", frames + ApeBlock(2000, 0x7FFFFFFF, 0, 0), 0, 10},
        {"APE footer with size 0", frames + ApeBlock(2000, 0, 0, 0), 0, 10},
        {"Lyrics3 v1 without its start", frames + "LYRICSEND", 0, 10},
        {"garbage between frames", Frames(k128, 4) + QByteArray(3000, '\xff') + Frames(k128, 4), 0, 8},
        {"frames only 24 bytes long", QByteArray::fromHex("fff31400").append(QByteArray(20, '\0')).repeated(40),
         0, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Write(c.bytes);
        try {
            CMPAAudioFile file(path);
            EXPECT_EQ(c.code, 0) << "constructed";
            EXPECT_LE(file.GetAudioBegin(), file.GetAudioEnd());
            EXPECT_EQ(WalkFrames(file).offsets.size(), c.walk);
            delete file.GetFrame(CMPAAudioFile::Last);
        } catch (const CMPAException& e) {
            EXPECT_EQ(int(e.m_ErrorCode), c.code);
        }
    }
    // A missing file behaves like one without frames.
    EXPECT_THROW(CMPAAudioFile(dir.filePath("missing.mp3")), CMPAEndOfFileException);
}

TEST_F(MpaFileTest, LastNeedsAtLeast24BytesOfAudio)
{
    // 1 frame + an ID3v1 tag; then the audio range cut to 20 bytes by a tag.
    const QByteArray bytes = Frame(k128) + Id3v1Tag();
    CMPAAudioFile file(Write(bytes));
    std::unique_ptr<CMPAAudioFrame> last(file.GetFrame(CMPAAudioFile::Last));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->m_dwOffset, 0u);

    QByteArray tagged = HeaderBytes(k128) + QByteArray(16, '\0');
    tagged = Id3v2Block("ID3", 3, 0, 0) + tagged + ApeTag(QByteArray());
    try {
        CMPAAudioFile small(Write(tagged));
        EXPECT_EQ(small.GetAudioSize(), 20u);
        EXPECT_EQ(small.GetFrame(CMPAAudioFile::Last), nullptr);
    } catch (const CMPAException& e) {
        ADD_FAILURE() << "code " << e.m_ErrorCode;
    }
}

// Random bytes with sprinkled frame headers and tag markers: every outcome is
// either the reader's error or an object whose walks end.
TEST_F(MpaFileTest, RandomBytesNeverCrashOrHang)
{
    QRandomGenerator rng(20240611);
    const QByteArray pieces[] = {HeaderBytes(k128), HeaderBytes(k32), HeaderBytes(k48kHz),
                                 QByteArray::fromHex("fff31400"), QByteArray("Xing"),
                                 QByteArray("VBRI"), QByteArray("TAG"), QByteArray("APETAGEX"),
                                 QByteArray("ID3\x04\x00\x10", 6), QByteArray("3DI"),
                                 QByteArray("LYRICSEND"), QByteArray("LYRICS200"),
                                 QByteArray("LAME")};
    for (int round = 0; round < 60; ++round) {
        QByteArray bytes(int(rng.bounded(1, 6000)), '\0');
        for (char& b : bytes)
            b = char(rng.bounded(256));
        const int sprinkles = int(rng.bounded(40));
        for (int i = 0; i < sprinkles; ++i) {
            const QByteArray& p = pieces[rng.bounded(int(std::size(pieces)))];
            const int at = int(rng.bounded(bytes.size()));
            bytes.replace(at, std::min<int>(p.size(), bytes.size() - at), p.left(bytes.size() - at));
        }
        if (round % 3 == 0)
            bytes.prepend(Frames(k128, 3));
        SCOPED_TRACE(round);
        try {
            CMPAAudioFile file(Write(bytes));
            EXPECT_LE(file.GetAudioBegin(), file.GetAudioEnd());
            WalkFrames(file);
            // Backwards from the end to the start.
            CMPAAudioFrame* frame = file.GetFrame(CMPAAudioFile::Last);
            size_t steps = 0;
            while (frame && ++steps < 100000)
                frame = file.GetFrame(CMPAAudioFile::Previous, frame, true);
            EXPECT_LT(steps, 100000u);
            delete frame;
            // Whatever the bytes, a seek lands where the header's table says.
            if (const auto* xing = dynamic_cast<const CXINGHeader*>(file.m_pVBRHeader.get());
                xing && xing->m_pnToc.size() >= 100) {
                // Entry k: the position at k percent, in 256ths of the stream's bytes.
                const int k = int(rng.bounded(100));
                EXPECT_EQ(xing->PercentToOffset(float(k)),
                          quint32(quint64(xing->m_pnToc[size_t(k)]) * xing->m_dwBytes / 256));
            } else if (file.m_pVBRHeader) {
                // VBRI entries are byte counts: no seek goes past their sum.
                quint64 total = 0;
                for (quint32 entry : file.m_pVBRHeader->m_pnToc)
                    total += entry;
                EXPECT_LE(file.m_pVBRHeader->PercentToOffset(float(rng.bounded(100))), total);
            }
        } catch (const CMPAException&) {
        }
    }
}

} // namespace
