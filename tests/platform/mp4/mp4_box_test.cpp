// The bounded box walk and the movie reader on hand-made boxes.
#include "platform/mp4/mp4_box.h"
#include "platform/mp4/mp4_file.h"
#include "platform/system/file_io.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace plenvo;
using namespace plenvo::mp4;

namespace {

// sizeOverride changes only the size field, never the bytes that follow: Box32("free", "ab", 100)
// is 10 bytes long but claims 100. Zero is a size a test may want to write, so -1 stands for the
// true size, 8 header bytes plus the body.
QByteArray Box32(const char* type, const QByteArray& body, qint64 sizeOverride = -1)
{
    QByteArray b;
    AppendBe32(b, uint32_t(sizeOverride >= 0 ? sizeOverride : 8 + body.size()));
    b.append(type, 4);
    return b + body;
}

struct WalkCase {
    const char* name;
    QByteArray data;
    int boxes;       // boxes the walk returns
    BoxError error;  // how it ends
};

} // namespace

TEST(Mp4BoxWalk, SizesAndBoundsTable)
{
    // A 32-bit size of 1 says the real size is the 64-bit number after the type. The header is
    // then 16 bytes, and with 8 bytes of body the size is 24.
    QByteArray large;
    AppendBe32(large, 1);
    large.append("free", 4);
    AppendBe64(large, 24);
    large.append(8, 'x');
    QByteArray largeTooBig = large;
    // The 64-bit size starts at byte 8, after the 4-byte size and the 4-byte type. data() detaches
    // the copy, so large keeps its 24.
    PutBe64(reinterpret_cast<uchar*>(largeTooBig.data()) + 8, 1000);

    const WalkCase cases[] = {
        {"two boxes", Box32("free", "abcd") + Box32("skip", ""), 2, BoxError::None},
        {"size 0 runs to the end", Box32("free", "ab") + Box32("mdat", "0123456789", 0), 2,
         BoxError::None},
        {"64-bit size", large + Box32("free", ""), 2, BoxError::None},
        {"64-bit size past the end", largeTooBig, 0, BoxError::Truncated},
        {"size past the parent", Box32("free", "ab", 100), 0, BoxError::Truncated},
        {"size smaller than its header", Box32("free", "ab", 4), 0, BoxError::BadSize},
        {"size 1 without room for the large size", QByteArray::fromHex("00000001667265650000"), 0,
         BoxError::Truncated},
        {"stray header bytes", Box32("free", "") + QByteArray("\0\0\0", 3), 1,
         BoxError::Truncated},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        BoxWalker w(reinterpret_cast<const uchar*>(c.data.constData()), 0, 0, c.data.size());
        Box b;
        int n = 0;
        while (w.next(&b)) {
            ++n;
            EXPECT_LE(b.end(), c.data.size());
            // A size below the header's would give the body a negative length.
            EXPECT_GE(b.size, b.headerSize);
        }
        // Boxes before the bad one still count: the stray bytes case returns its free box, then
        // fails on the 3 bytes left.
        EXPECT_EQ(n, c.boxes);
        // next() returns false both at a proper end and on damage; only error() tells them apart.
        EXPECT_EQ(w.error(), c.error);
    }
}

TEST(Mp4BoxWalk, ChildrenStayInsideTheirParent)
{
    // A child claiming more than its parent holds is an error, not a read past it.
    const QByteArray inner = Box32("trak", "", 64);
    // The trak claims 64 bytes from offset 8, so it would end at 72, inside the 124-byte buffer
    // but past the moov's end at 16. Without the free box behind it, a check against the buffer
    // alone would also pass this test.
    const QByteArray data = Box32("moov", inner) + Box32("free", QByteArray(100, '\0'));
    const auto* d = reinterpret_cast<const uchar*>(data.constData());
    BoxWalker top(d, 0, 0, data.size());
    Box moov;
    ASSERT_TRUE(top.next(&moov));
    BoxWalker kids = ChildrenOf(d, 0, moov);
    Box child;
    EXPECT_FALSE(kids.next(&child));
    EXPECT_EQ(kids.error(), BoxError::Truncated);
}

TEST(Mp4Movie, RefusesFilesThatAreNotWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("x.m4a");
    struct Case {
        const char* name;
        QByteArray bytes;
        Mp4Status status;
    };
    const QByteArray ftyp = Box32("ftyp", "M4A \0\0\0\0" + QByteArray("M4A ", 4));
    // A missing moov or a file that doesn't start with ftyp is NotMp4; a moov with impossible
    // sizes, its own or a child's, is Damaged.
    const Case cases[] = {
        {"empty", QByteArray(), Mp4Status::NotMp4},
        {"no ftyp first", Box32("free", "") + ftyp, Mp4Status::NotMp4},
        {"no moov", ftyp + Box32("mdat", "abc"), Mp4Status::NotMp4},
        {"moov cut short", ftyp + Box32("moov", "abc", 400), Mp4Status::Damaged},
        {"box size 4", ftyp + Box32("moov", "", 4), Mp4Status::Damaged},
        {"moov with a damaged child", ftyp + Box32("moov", Box32("trak", "", 90)),
         Mp4Status::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block ends the writer's life before the same path is opened for reading.
            ScopedFile f(CreateAlways(path));
            ASSERT_TRUE(f.isValid());
            ASSERT_TRUE(WriteAll(f.get(), c.bytes.constData(), c.bytes.size(), 0));
        }
        ScopedFile f(OpenRead(path));
        Mp4Movie movie;
        EXPECT_EQ(ReadMp4Movie(f.get(), &movie).status, c.status);
    }
}

TEST(Mp4Movie, BrandFilters)
{
    struct Case {
        const char* brand;
        bool streamInfo;
        bool alac;
    };
    const Case cases[] = {
        {"M4A ", true, true}, {"M4B ", true, true}, {"mp42", true, true}, {"isom", true, true},
        {"mp41", true, false}, {"M4V ", false, false}, {"qt  ", false, false},
        {"3gp6", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brand);
        // The brand is compared as a big-endian number, so "M4A " is 0x4D344120 and the trailing
        // spaces count.
        const uint32_t b = Be32(reinterpret_cast<const uchar*>(c.brand));
        EXPECT_EQ(IsAcceptedStreamInfoBrand(b), c.streamInfo);
        EXPECT_EQ(IsAcceptedAlacBrand(b), c.alac);
    }
}
