// Xing/Info and VBRI headers inside a hand-made first frame: where they are
// looked for, what is read, seeking by percent, and unusable tables.
#include "codecs/info/mpa_frame.h"
#include "codecs/info/mpa_tags.h"
#include "codecs/info/vbr_header.h"
#include "mpa_test_support.h"

using namespace mpatest;

namespace {

// Frame bytes with payload written at a given offset inside the frame.
QByteArray FrameWith(const FrameSpec& layout, int at, const QByteArray& payload, int frames = 3)
{
    QByteArray f = Frame(layout);
    if (at + payload.size() > f.size())
        f.append(QByteArray(at + payload.size() - f.size(), '\0'));
    f.replace(at, payload.size(), payload);
    return f + Frames(layout, frames - 1);
}

QByteArray Xing(const char* id, quint32 flags, quint32 frames, quint32 bytes,
                const QByteArray& toc = QByteArray(), quint32 quality = 0)
{
    QByteArray x(id, 4);
    x += BE32(flags);
    if (flags & 1)
        x += BE32(frames);
    if (flags & 2)
        x += BE32(bytes);
    if (flags & 4)
        x += toc;
    if (flags & 8)
        x += BE32(quality);
    return x;
}

std::unique_ptr<CVBRHeader> FindIn(const QByteArray& bytes, quint32 frameOffset = 0)
{
    MemoryStream* s = new MemoryStream(bytes);
    static std::vector<std::unique_ptr<MemoryStream>> keep; // headers point at the stream
    keep.emplace_back(s);
    CMPAAudioFrame frame(s, frameOffset, true, false, false, nullptr);
    return frame.FindVBRHeader();
}

TEST(VbrHeader, XingPlaceDependsOnVersionAndChannels)
{
    const struct {
        const char* what;
        FrameSpec layout;
        int at;
    } cases[] = {
        {"MPEG-1 stereo", FrameSpec{3, 1, 9, 0, 0, 1, 0}, 36},
        {"MPEG-1 mono", FrameSpec{3, 1, 9, 0, 0, 3, 0}, 21},
        {"MPEG-2 stereo", FrameSpec{2, 1, 8, 0, 0, 0, 0}, 21},
        {"MPEG-2 mono", FrameSpec{2, 1, 8, 0, 0, 3, 0}, 13},
        {"MPEG-2.5 mono", FrameSpec{0, 1, 8, 2, 0, 3, 0}, 13},
        {"MPEG-1 Layer II stereo", FrameSpec{3, 2, 9, 0, 0, 0, 0}, 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* id : {"Xing", "Info"}) {
            auto h = FindIn(FrameWith(c.layout, c.at, Xing(id, 1, 1234, 0)));
            ASSERT_NE(h, nullptr) << id;
            EXPECT_NE(dynamic_cast<CXINGHeader*>(h.get()), nullptr);
            EXPECT_EQ(h->m_dwOffset, quint32(c.at));
            EXPECT_EQ(h->m_dwFrames, 1234u);
        }
        // One byte off is no header.
        EXPECT_EQ(FindIn(FrameWith(c.layout, c.at + 1, Xing("Xing", 1, 1234, 0))), nullptr);
    }
}

TEST(VbrHeader, XingFields)
{
    const FrameSpec layout;
    // Frames only: no bytes, no table; seeking gives 0 rather than garbage.
    auto h = FindIn(FrameWith(layout, 36, Xing("Xing", 1, 500, 0)));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->m_dwFrames, 500u);
    EXPECT_EQ(h->m_dwBytes, 0u);
    EXPECT_TRUE(h->m_pnToc.empty());
    EXPECT_EQ(h->m_dwTableSize, 0u);
    EXPECT_EQ(h->PercentToOffset(50.0f), 0u);

    // Bytes and quality without frames or table: the fields follow each other.
    h = FindIn(FrameWith(layout, 36, Xing("Xing", 0xA, 0, 77777, QByteArray(), 57)));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->m_dwFrames, 0u);
    EXPECT_EQ(h->m_dwBytes, 77777u);
    EXPECT_EQ(h->m_dwQuality, 57u);

    QByteArray toc(100, '\0');
    for (int i = 0; i < 100; ++i)
        toc[i] = char(i * 256 / 100);
    toc[50] = char(128);
    toc[51] = char(130);
    h = FindIn(FrameWith(layout, 36, Xing("Xing", 0xF, 1000, 256000, toc, 78)));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->m_dwFrames, 1000u);
    EXPECT_EQ(h->m_dwBytes, 256000u);
    EXPECT_EQ(h->m_dwQuality, 78u);
    ASSERT_EQ(h->m_dwTableSize, 100u);
    EXPECT_EQ(h->m_pnToc[51], 130u);
    EXPECT_EQ(h->PercentToOffset(50.5f), 129u * 1000);  // x = 129, 129/256 of the bytes
    EXPECT_EQ(h->PercentToOffset(0.0f), 0u);
    EXPECT_EQ(h->PercentToOffset(99.0f), quint32(toc[99] & 0xFF) * 1000);
    EXPECT_EQ(h->PercentToOffset(100.0f), 256000u);
    EXPECT_EQ(h->PercentToOffset(250.0f), 256000u);      // clamped
    EXPECT_EQ(h->PercentToOffset(-3.0f), 0u);
}

TEST(VbrHeader, LameTagBehindXing)
{
    const FrameSpec layout;
    QByteArray payload = Xing("Info", 0xF, 10, 4170, QByteArray(100, '\x10'), 0);
    payload = payload.leftJustified(120, '\0') + "LAME3.100";
    auto h = FindIn(FrameWith(layout, 36, payload));
    auto* xing = dynamic_cast<CXINGHeader*>(h.get());
    ASSERT_NE(xing, nullptr);
    ASSERT_NE(xing->m_pLAMETag, nullptr);
    EXPECT_EQ(xing->m_pLAMETag->GetOffset(), 36u + 120);

    // "LAME" anywhere else is not looked at; the flags do not matter.
    payload = Xing("Xing", 1, 10, 0).leftJustified(121, '\0') + "LAME3.100";
    xing = dynamic_cast<CXINGHeader*>((h = FindIn(FrameWith(layout, 36, payload))).get());
    ASSERT_NE(xing, nullptr);
    EXPECT_EQ(xing->m_pLAMETag, nullptr);
}

TEST(VbrHeader, TruncatedXingReadsZeros)
{
    // The file ends inside the seek table: unread entries are 0, no crash.
    const FrameSpec layout;
    QByteArray bytes = FrameWith(layout, 36, Xing("Xing", 0xF, 99, 12345, QByteArray(100, '\x7f')), 1);
    bytes.truncate(36 + 16 + 40); // identifier, flags, frames, bytes, 40 entries
    auto h = FindIn(bytes);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->m_dwFrames, 99u);
    ASSERT_EQ(h->m_pnToc.size(), 100u);
    EXPECT_EQ(h->m_pnToc[39], 0x7Fu);
    EXPECT_EQ(h->m_pnToc[40], 0u);
    EXPECT_EQ(h->m_pnToc[99], 0u);
    EXPECT_EQ(h->m_dwQuality, 0u);
}

QByteArray Vbri(quint32 frames, quint32 bytes, const std::vector<quint32>& table,
                quint32 bytesPerEntry, quint32 framesPerEntry, int storedEntries = -1)
{
    QByteArray v("VBRI");
    v += BE16(1) + BE16(576) + BE16(75) + BE32(bytes) + BE32(frames);
    v += BE16(storedEntries >= 0 ? quint32(storedEntries) : quint32(table.size() - 1));
    v += BE16(1) + BE16(bytesPerEntry) + BE16(framesPerEntry);
    for (quint32 value : table) {
        for (int i = int(bytesPerEntry) - 1; i >= 0; --i)
            v += char(quint64(value) >> (8 * i));
    }
    return v;
}

TEST(VbrHeader, VbriHeader)
{
    const FrameSpec layout; // MPEG-1 Layer III 44.1 kHz
    const std::vector<quint32> table(10, 4180);
    auto h = FindIn(FrameWith(layout, 36, Vbri(1000, 41800, table, 2, 100)));
    auto* vbri = dynamic_cast<CVBRIHeader*>(h.get());
    ASSERT_NE(vbri, nullptr);
    EXPECT_EQ(vbri->m_dwOffset, 36u);
    EXPECT_EQ(vbri->m_dwVersion, 1u);
    EXPECT_FLOAT_EQ(vbri->m_fDelay, 576.0f);
    EXPECT_EQ(vbri->m_dwQuality, 75u);
    EXPECT_EQ(vbri->m_dwBytes, 41800u);
    EXPECT_EQ(vbri->m_dwFrames, 1000u);
    EXPECT_EQ(vbri->m_dwTableSize, 10u);
    EXPECT_EQ(vbri->m_dwScaleFactor, 1u);
    EXPECT_EQ(vbri->m_dwBytesPerEntry, 2u);
    EXPECT_EQ(vbri->m_dwFramesPerEntry, 100u);
    EXPECT_EQ(vbri->m_dwLengthSec, 26u); // 1000 * 1152 / 44100 = 26.1
    EXPECT_EQ(vbri->m_pnToc, table);

    const struct {
        float percent;
        quint32 offset;
    } seeks[] = {{0, 0}, {25, 10450}, {50, 20900}, {100, 41800}, {120, 41800}, {-1, 0}};
    for (const auto& s : seeks)
        EXPECT_EQ(vbri->PercentToOffset(s.percent), s.offset) << s.percent;

    // 4-byte table entries.
    h = FindIn(FrameWith(layout, 36, Vbri(1000, 41800, table, 4, 100)));
    ASSERT_NE(dynamic_cast<CVBRIHeader*>(h.get()), nullptr);
    EXPECT_EQ(h->m_pnToc, table);
}

TEST(VbrHeader, UnusableVbriTablesAreNoHeader)
{
    const FrameSpec layout;
    const std::vector<quint32> table(4, 1000);
    EXPECT_EQ(FindIn(FrameWith(layout, 36, Vbri(100, 4000, table, 5, 25))), nullptr);
    EXPECT_EQ(FindIn(FrameWith(layout, 36, Vbri(100, 4000, table, 0, 25))), nullptr);
    EXPECT_EQ(FindIn(FrameWith(layout, 36, Vbri(100, 4000, table, 2, 0))), nullptr);

    // A table claiming 65536 entries in a short file: read as zeros past the end.
    QByteArray bytes = FrameWith(layout, 36, Vbri(100, 4000, table, 2, 25, 0xFFFF), 1);
    auto h = FindIn(bytes);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->m_dwTableSize, 65536u);
    EXPECT_EQ(h->m_pnToc[0], 1000u);
    EXPECT_EQ(h->m_pnToc[65535], 0u);
    (void)h->PercentToOffset(37.0f);

    // No frames: no length, seeking gives 0.
    h = FindIn(FrameWith(layout, 36, Vbri(0, 4000, table, 2, 25)));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->PercentToOffset(50.0f), 0u);
}

TEST(VbrHeader, XingComesBeforeVbri)
{
    const FrameSpec layout;
    QByteArray bytes = FrameWith(layout, 36, Xing("Xing", 1, 5, 0));
    auto h = FindIn(bytes);
    EXPECT_NE(dynamic_cast<CXINGHeader*>(h.get()), nullptr);
    EXPECT_TRUE(CVBRHeader::CheckID(h->m_pStream, 36, "Xing"));
    EXPECT_FALSE(CVBRHeader::CheckID(h->m_pStream, 37, "Xing"));
    EXPECT_FALSE(CVBRHeader::CheckID(h->m_pStream, quint32(bytes.size()) - 2, "Xing"));
    EXPECT_EQ(FindIn(Frames(layout, 3)), nullptr);
}

} // namespace
