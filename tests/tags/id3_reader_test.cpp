/*
 * Builds ID3 tags byte by byte in memory and checks what ParseId3Tags reads from them. Frame and
 * Tag wrap the bodies for a given version, ReadV2 puts audio behind the result and returns the
 * ID3v2 half, and TextOf turns one field into a text to compare. Tests that need the ID3v1 half,
 * the other picture policy or a special file layout call ParseId3Tags themselves. Most rules
 * differ between versions 2.2, 2.3 and 2.4, so the version travels with the test data. Only
 * constants and helpers are shared.
 */
#include "id3_test_support.h"

#include "tags/id3/id3_format.h"
#include "tags/id3/id3_reader.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace plenvo::tags::id3 {
namespace {

using test::Bytes;
using test::Frame;
using test::Tag;

// Audio behind the tag so that the reader sees a real file layout.
const QByteArray kAudio = Bytes({0xFF, 0xFB, 0x90, 0x64}) + QByteArray(400, '\x55');

// Returns the ID3v2 half only, with the first picture kept. A result whose version is 0 means that
// no tag was found.
Id3v2Tag ReadV2(const QByteArray& tag)
{
    return ParseId3Tags(tag + kAudio, kSigAll, PicturePolicy::First).v2;
}

QString TextOf(const Id3v2Tag& t, TextField f)
{
    const RawField& raw = t.texts[size_t(f)];
    return raw ? raw->text() : QStringLiteral("<none>");
}

TEST(Id3Reader, TextFrameEncodingsByVersion)
{
    // The body starts with its encoding byte. The raw member is what must be kept once that byte
    // and a byte order mark are gone, with UTF-16 always in little-endian order: FE FF 00 41 00 42
    // becomes 41 00 42 00.
    struct Case {
        const char* name;
        int version;
        QByteArray body;
        QString text;
        QByteArray raw;
        TextEncoding encoding;
    };
    // Encoding bytes 2 and 3 exist only from version 2.4 on. In a 2.3 tag the same frames are read
    // as 8-bit text, so C3 A9 gives two characters, and a body that begins with a zero byte gives
    // an empty text although its four bytes are kept. Byte 0x81 has no character in Windows-1252
    // and shows as U+FFFD.
    const Case cases[] = {
        {"latin1 v2.3", 3, Bytes({0, 'C', 'a', 'f', 0xE9}), QStringLiteral(u"Café"),
         Bytes({'C', 'a', 'f', 0xE9}), TextEncoding::SystemCodePage},
        {"windows-1252 extras", 4, Bytes({0, 0x80, 0x81}), QStringLiteral(u"€\uFFFD"),
         Bytes({0x80, 0x81}), TextEncoding::SystemCodePage},
        {"utf16 FF FE", 3, Bytes({1, 0xFF, 0xFE, 'A', 0, 'B', 0}), QStringLiteral("AB"),
         Bytes({'A', 0, 'B', 0}), TextEncoding::Utf16Le},
        {"utf16 FE FF", 3, Bytes({1, 0xFE, 0xFF, 0, 'A', 0, 'B'}), QStringLiteral("AB"),
         Bytes({'A', 0, 'B', 0}), TextEncoding::Utf16Le},
        {"utf16 with terminator", 4, Bytes({1, 0xFF, 0xFE, 'A', 0, 0, 0}), QStringLiteral("A"),
         Bytes({'A', 0, 0, 0}), TextEncoding::Utf16Le},
        {"utf16 without mark", 3, Bytes({1, 'A', 'B'}), QString(), QByteArray(),
         TextEncoding::Utf16Le},
        {"utf16 odd length", 4, Bytes({1, 0xFF, 0xFE, 'A', 0, 'B'}), QStringLiteral("A"),
         Bytes({'A', 0, 'B'}), TextEncoding::Utf16Le},
        {"utf16be v2.4", 4, Bytes({2, 0, 'A', 0, 'B'}), QStringLiteral("AB"),
         Bytes({'A', 0, 'B', 0}), TextEncoding::Utf16Le},
        {"utf16be in v2.3 is 8-bit", 3, Bytes({2, 0, 'A', 0, 'B'}), QString(),
         Bytes({0, 'A', 0, 'B'}), TextEncoding::SystemCodePage},
        {"utf8 v2.4", 4, Bytes({3, 0xC3, 0xA9, 't', 0xC3, 0xA9}), QStringLiteral(u"été"),
         Bytes({0xC3, 0xA9, 't', 0xC3, 0xA9}), TextEncoding::Utf8},
        {"utf8 in v2.3 is 8-bit", 3, Bytes({3, 0xC3, 0xA9}), QStringLiteral(u"Ã©"),
         Bytes({0xC3, 0xA9}), TextEncoding::SystemCodePage},
        {"several values: the first", 4, Bytes({3, 'a', 0, 'b'}), QStringLiteral("a"),
         Bytes({'a', 0, 'b'}), TextEncoding::Utf8},
        {"empty frame body text", 3, Bytes({0}), QString(), QByteArray(),
         TextEncoding::SystemCodePage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Id3v2Tag t = ReadV2(Tag(c.version, Frame(c.version, "TIT2", c.body)));
        // Must be an ASSERT, as the lines below dereference the optional field.
        ASSERT_TRUE(t.texts[size_t(TextField::Title)]);
        EXPECT_EQ(TextOf(t, TextField::Title), c.text);
        // The bytes are checked apart from the text because they hold more: a terminator, an odd
        // last byte or a second value stays in them, while text() ends before it.
        EXPECT_EQ(t.texts[size_t(TextField::Title)]->bytes, c.raw);
        EXPECT_EQ(t.texts[size_t(TextField::Title)]->encoding, c.encoding);
    }
}

TEST(Id3Reader, FrameIdsPerVersion)
{
    // The year and original year have ids of their own in each version.
    const Id3v2Tag v3 = ReadV2(Tag(3, Frame(3, "TYER", Bytes({0, '1', '9', '9', '9'}))
                                          + Frame(3, "TORY", Bytes({0, '1', '9', '7', '0'}))
                                          + Frame(3, "TDRC", Bytes({0, 'x'}))));
    // TDRC belongs to version 2.4 and TYER to 2.3, so the "x" under the id of the other version
    // must not reach the year in either tag.
    EXPECT_EQ(TextOf(v3, TextField::Year), QStringLiteral("1999"));
    EXPECT_EQ(TextOf(v3, TextField::OrigYear), QStringLiteral("1970"));
    const Id3v2Tag v4 = ReadV2(Tag(4, Frame(4, "TDRC", Bytes({3, '2', '0', '0', '1', '-', '0', '2'}))
                                          + Frame(4, "TDOR", Bytes({3, '1', '9', '8', '0'}))
                                          + Frame(4, "TYER", Bytes({3, 'x'}))));
    // A 2.4 date may be more precise than a year and is kept whole, not cut to four digits.
    EXPECT_EQ(TextOf(v4, TextField::Year), QStringLiteral("2001-02"));
    EXPECT_EQ(TextOf(v4, TextField::OrigYear), QStringLiteral("1980"));
    // Version 2.2: three-character ids and six-byte headers.
    const Id3v2Tag v2 = ReadV2(Tag(2, Frame(2, "TT2", Bytes({0, 'T'})) + Frame(2, "TP1", Bytes({0, 'P'}))
                                          + Frame(2, "TAL", Bytes({0, 'L'})) + Frame(2, "TYE", Bytes({0, '1'}))
                                          + Frame(2, "TRK", Bytes({0, '2'})) + Frame(2, "TCO", Bytes({0, 'G'}))
                                          + Frame(2, "TCM", Bytes({1, 0xFF, 0xFE, 'C', 0}))));
    // The ids of all seven frames differ from the later versions, and TCM comes as marked UTF-16
    // to show that the encoding byte works the same way here.
    EXPECT_EQ(TextOf(v2, TextField::Title), QStringLiteral("T"));
    EXPECT_EQ(TextOf(v2, TextField::Artist), QStringLiteral("P"));
    EXPECT_EQ(TextOf(v2, TextField::Album), QStringLiteral("L"));
    EXPECT_EQ(TextOf(v2, TextField::Year), QStringLiteral("1"));
    EXPECT_EQ(TextOf(v2, TextField::Track), QStringLiteral("2"));
    EXPECT_EQ(TextOf(v2, TextField::Genre), QStringLiteral("G"));
    EXPECT_EQ(TextOf(v2, TextField::Composer), QStringLiteral("C"));
    EXPECT_EQ(v2.version, 2);
}

TEST(Id3Reader, FirstFrameWinsAndUnknownV24EncodingLetsTheNextThrough)
{
    // Encoding byte 5 is not defined, so the first TALB is passed over without claiming the field
    // and the second one fills it. Both TPE1 frames are readable, so there the first stays.
    const Id3v2Tag t = ReadV2(Tag(4, Frame(4, "TALB", Bytes({5, 'x'})) + Frame(4, "TALB", Bytes({0, 'A'}))
                                         + Frame(4, "TPE1", Bytes({0, '1'})) + Frame(4, "TPE1", Bytes({0, '2'}))));
    EXPECT_EQ(TextOf(t, TextField::Album), QStringLiteral("A"));
    EXPECT_EQ(TextOf(t, TextField::Artist), QStringLiteral("1"));
}

TEST(Id3Reader, FrameFlagsAndUnsynchronisation)
{
    // A data length indicator is stepped over.
    QByteArray dli = Frame(4, "TIT2", Bytes({0, 0, 0, 4, 0, 'a', 'b', 'c'}), 0x01);
    // The four bytes 00 00 00 04 count the encoding byte and three letters. If they were not
    // skipped, the first would pass for the encoding and the next for the end of the text, leaving
    // the title empty.
    EXPECT_EQ(TextOf(ReadV2(Tag(4, dli)), TextField::Title), QStringLiteral("abc"));

    // Version 2.4, frame-level unsynchronisation: FF 00 becomes FF.
    const QByteArray v24 = Frame(4, "TIT2", Bytes({1, 0xFF, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00}), 0x02);
    // Only a zero directly behind an FF is removed. The body 01 FF 00 FE FF 00 00 00 becomes 01 FF
    // FE FF 00 00; without the encoding byte and the mark, FF 00 00 remains, which is U+00FF and
    // one odd byte.
    const Id3v2Tag a = ReadV2(Tag(4, v24));
    ASSERT_TRUE(a.texts[0]);
    EXPECT_EQ(a.texts[0]->bytes, Bytes({0xFF, 0x00, 0x00}));
    EXPECT_EQ(TextOf(a, TextField::Title), QString(QChar(0x00FF)));

    // The same through the tag flag.
    const QByteArray plain24 = Frame(4, "TIT2", Bytes({1, 0xFF, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00}));
    EXPECT_EQ(TextOf(ReadV2(Tag(4, plain24, 0x80)), TextField::Title), QString(QChar(0x00FF)));

    // Version 2.3: the whole tag is unsynchronised and sizes count clean bytes.
    QByteArray clean = Frame(3, "TIT2", Bytes({1, 0xFF, 0xFE, 0xFF, 0x00})) + Frame(3, "TPE1", Bytes({0, 'Z'}));
    // The zeros are inserted after both frames are built, so the frame sizes still count clean
    // bytes. The title body has 5 bytes by its header but takes 7 in the file, and a walk that
    // stepped over stuffed bytes by that size would miss TPE1 behind it.
    QByteArray stuffed;
    // The cast to unsigned char below matters where char is signed: there the byte FF is -1 and
    // would never equal 0xFF.
    for (char ch : clean) {
        stuffed.append(ch);
        if (static_cast<unsigned char>(ch) == 0xFF)
            stuffed.append('\0');
    }
    const Id3v2Tag b = ReadV2(Tag(3, stuffed, 0x80));
    EXPECT_EQ(TextOf(b, TextField::Title), QString(QChar(0x00FF)));
    EXPECT_EQ(TextOf(b, TextField::Artist), QStringLiteral("Z"));

    // Compressed and encrypted frames are never read as text.
    EXPECT_EQ(TextOf(ReadV2(Tag(3, Frame(3, "TIT2", Bytes({0, 0, 0, 9, 'x', 'y'}), 0x80))),
                     TextField::Title),
              QStringLiteral("<none>"));
    // The flag bits depend on the version: 0x80 marks compression in 2.3, 0x04 marks encryption in
    // 2.4.
    EXPECT_EQ(TextOf(ReadV2(Tag(4, Frame(4, "TIT2", Bytes({0, 'x', 'y'}), 0x04))), TextField::Title),
              QStringLiteral("<none>"));
}

TEST(Id3Reader, ExtendedHeaderAndFooter)
{
    const QByteArray frames = Frame(3, "TIT2", Bytes({0, 'T'}));
    // Version 2.3: a 6-byte extended header, its size not counting itself.
    const QByteArray ext3 = test::Be32(6) + QByteArray(6, '\0');
    // The size of 6 leaves out its own four bytes, so the first frame starts 4 + 6 = 10 bytes into
    // the tag body.
    EXPECT_EQ(TextOf(ReadV2(Tag(3, ext3 + frames, 0x40)), TextField::Title), QStringLiteral("T"));
    // Version 2.4: synchsafe size counting itself; a footer behind the frames.
    const QByteArray frames4 = Frame(4, "TIT2", Bytes({0, 'T'}));
    // Here the 6 covers the four size bytes and the two behind them. Applying the rule of one
    // version to the other would start the frame walk four bytes off.
    const QByteArray ext4 = test::Synchsafe(6) + Bytes({1, 0});
    QByteArray tag = Tag(4, ext4 + frames4, 0x40 | 0x10);
    // A footer repeats the ten header bytes under the id 3DI. The size in the header does not
    // count it, so the end of the tag has to be moved on by 10.
    QByteArray footer = tag.left(10);
    footer.replace(0, 3, "3DI");
    const Id3v2Tag t = ReadV2(tag + footer);
    EXPECT_EQ(TextOf(t, TextField::Title), QStringLiteral("T"));
    EXPECT_EQ(t.end, tag.size() + 10);
}

TEST(Id3Reader, CommentFrames)
{
    struct Case {
        const char* name;
        int version;
        QByteArray body;
        QString description;
        QString text;
    };
    // Description and text carry a byte order mark each, and the two may disagree, as in the
    // second row. The description ends at two zero bytes in UTF-16 and at a single one in the
    // 8-bit encodings and UTF-8.
    const Case cases[] = {
        {"utf16 both marked", 4, Bytes({1, 'e', 'n', 'g', 0xFF, 0xFE, 0, 0, 0xFF, 0xFE, 'a', 0, 'b', 0, 'c', 0}),
         QString(), QStringLiteral("abc")},
        {"big-endian description", 3, Bytes({1, 'e', 'n', 'g', 0xFE, 0xFF, 0, 'A', 0, 0, 0xFF, 0xFE, 'a', 0}),
         QStringLiteral("A"), QStringLiteral("a")},
        {"latin1", 4, Bytes({0, 'd', 'e', 'u', 'd', 0, 'h', 'i'}), QStringLiteral("d"), QStringLiteral("hi")},
        {"utf8", 4, Bytes({3, 'f', 'r', 'a', 0xC3, 0xA9, 0, 0xC3, 0xA0}), QStringLiteral(u"é"),
         QStringLiteral(u"à")},
        {"utf16be", 4, Bytes({2, 'e', 'n', 'g', 0, 'D', 0, 0, 0, 'T'}), QStringLiteral("D"), QStringLiteral("T")},
        {"v2.2 COM", 2, Bytes({0, 'e', 'n', 'g', 'x', 0, 'y'}), QStringLiteral("x"), QStringLiteral("y")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Id3v2Tag t = ReadV2(Tag(c.version, Frame(c.version, c.version == 2 ? "COM" : "COMM", c.body)));
        ASSERT_TRUE(t.comment);
        EXPECT_EQ(t.comment->text(), c.text);
        // The description has to be present even when it is empty, as in the first row.
        ASSERT_TRUE(t.commentDescription);
        EXPECT_EQ(*t.commentDescription, c.description);
        ASSERT_TRUE(t.commentLanguage);
        // The language is three bytes without a terminator, so the length has to be given. It
        // follows the encoding byte directly, at bytes 1 to 3 of the body.
        EXPECT_EQ(QByteArray(t.commentLanguage->data(), 3), c.body.mid(1, 3));
    }
}

TEST(Id3Reader, PopularimeterPictureAndUserFrames)
{
    const QByteArray jpeg = Bytes({0xFF, 0xD8, 0xFF, 0xE0}) + QByteArray(1000, 'j');
    // The literals contain zero bytes, so their lengths are spelled out; without them QByteArray
    // would stop at the first zero. In WXXX the encoding byte covers the description only and the
    // address is plain 8-bit text, while the value in TXXX has a mark of its own.
    const QByteArray frames =
        Frame(3, "POPM", Bytes({'A', 'B', 'C', 'D', 'E', 0, 0xC8, 0, 0, 1, 0x2C}))
        + Frame(3, "APIC", QByteArray("\x00image/png\x00\x03", 12) + QByteArray("Cover\0", 6) + jpeg)
        + Frame(3, "APIC", QByteArray("\x00image/jpeg\x00\x04", 13) + QByteArray("Back\0", 5) + "xx")
        + Frame(3, "WXXX", Bytes({1, 0xFF, 0xFE, 'D', 0, 0, 0, 'h', 't', 't', 'p'}))
        + Frame(3, "TXXX", Bytes({1, 0xFF, 0xFE, 'D', 0, 0, 0, 0xFF, 0xFE, 'V', 0}));
    const QByteArray file = Tag(3, frames) + kAudio;

    const Id3v2Tag first = ParseId3Tags(file, kSigAll, PicturePolicy::First).v2;
    ASSERT_TRUE(first.popmEmail);
    EXPECT_EQ(first.popmEmail->text(), QStringLiteral("ABCDE"));
    EXPECT_EQ(first.popmRating, 200);
    // The counter is big-endian: 00 00 01 2C is 256 + 44 = 300.
    EXPECT_EQ(first.popmCounter, 300u);
    ASSERT_TRUE(first.picture);
    // The MIME type is returned as the frame states it, even though this data begins like a JPEG.
    EXPECT_EQ(first.picture->mime, QByteArray("image/png"));
    EXPECT_EQ(first.picture->description, QStringLiteral("Cover"));
    EXPECT_EQ(first.picture->type, 3);
    EXPECT_EQ(first.picture->data, jpeg);
    ASSERT_TRUE(first.userUrl && first.userUrlDesc && first.userText && first.userTextDesc);
    EXPECT_EQ(first.userUrlDesc->text(), QStringLiteral("D"));
    EXPECT_EQ(first.userUrl->text(), QStringLiteral("http"));
    EXPECT_EQ(first.userTextDesc->text(), QStringLiteral("D"));
    EXPECT_EQ(first.userText->text(), QStringLiteral("V"));

    // The same bytes under the other policy give the second APIC frame, type 4 instead of type 3.
    const Id3v2Tag last = ParseId3Tags(file, kSigAll, PicturePolicy::Last).v2;
    ASSERT_TRUE(last.picture);
    EXPECT_EQ(last.picture->type, 4);
    EXPECT_EQ(last.picture->data, QByteArray("xx"));

    // A counter of another length than four bytes counts as none.
    const Id3v2Tag five = ReadV2(Tag(3, Frame(3, "POPM", Bytes({'e', 0, 1, 0, 0, 0, 1, 0x2C}))));
    // The rating in front of the five-byte counter is still read; only the counter falls back to
    // 0.
    EXPECT_EQ(five.popmRating, 1);
    EXPECT_EQ(five.popmCounter, 0u);

    // Version 2.2 PIC: a three-letter image format, no MIME type.
    const Id3v2Tag pic = ReadV2(Tag(2, Frame(2, "PIC", QByteArray("\x00JPG\x03", 5) + QByteArray("d\0", 2) + "img")));
    ASSERT_TRUE(pic.picture);
    // The three letters take the place of the MIME type, so code that reads mime has to expect
    // both forms.
    EXPECT_EQ(pic.picture->mime, QByteArray("JPG"));
    EXPECT_EQ(pic.picture->data, QByteArray("img"));

    // A picture of an unknown type is not kept.
    EXPECT_FALSE(ReadV2(Tag(3, Frame(3, "APIC", QByteArray("\x00image/webp\x00\x03\x00RIFF", 17)))).picture);
}

TEST(Id3Reader, UnmodelledFramesAreKeptForTheRewrite)
{
    const QByteArray uslt = Frame(3, "USLT", Bytes({0, 'e', 'n', 'g', 0, 'l', 'a', 'l', 'a'}));
    const QByteArray priv = Frame(3, "PRIV", QByteArray("owner\0data", 10));
    const QByteArray comm1 = Frame(3, "COMM", Bytes({0, 'e', 'n', 'g', 0, 'c'}));
    const QByteArray comm2 = Frame(3, "COMM", Bytes({0, 'e', 'n', 'g', 'i', 'T', 0, 'x'}));
    const QByteArray comm3 = Frame(3, "COMM", Bytes({0, 'e', 'n', 'g', 0, 'd'})); // same key as the first
    const Id3v2Tag t = ReadV2(Tag(3, uslt + comm1 + priv + comm2 + comm3 + Frame(3, "TIT2", Bytes({0, 't'}))));
    // The kept frames stand whole and in file order. TIT2 and the first COMM are missing because
    // they became fields. The second COMM has a description of its own and is kept; the third
    // repeats the language and the empty description of the first and is dropped.
    EXPECT_EQ(t.extraFrames, uslt + priv + comm2);

    // Version 2.4 frames become version 2.3 frames: plain sizes, UTF-16 text.
    const Id3v2Tag v4 = ReadV2(Tag(4, Frame(4, "TSSE", Bytes({3, 'L', 'A', 'M', 'E'}))
                                          + Frame(4, "TDEN", Bytes({0, '2', '0'}))));
    // The UTF-8 text is rewritten with encoding byte 1 and a mark, since version 2.3 knows no
    // UTF-8. TDEN exists only in version 2.4 and is left out of the result.
    EXPECT_EQ(v4.extraFrames, Frame(3, "TSSE", Bytes({1, 0xFF, 0xFE, 'L', 0, 'A', 0, 'M', 0, 'E', 0})));
}

TEST(Id3Reader, TagSearch)
{
    const QByteArray tag = Tag(3, Frame(3, "TIT2", Bytes({0, 'T'})));
    struct Case {
        const char* name;
        QByteArray file;
        bool found;
    };
    // Junk in front of a tag is searched through, but the search ends where audio begins, be it an
    // MPEG sync, fLaC or a FLAC frame sync. The last three rows fail on the header itself: an
    // unknown version, a size byte above 7F, and a size of 127 * 128 + 127 = 16383 bytes that the
    // file does not hold.
    const Case cases[] = {
        {"at the start", tag + kAudio, true},
        {"behind junk", QByteArray("junk") + tag + kAudio, true},
        {"behind an MPEG start", Bytes({0xFF, 0xFB, 0x90, 0x00}) + tag, false},
        {"behind fLaC", QByteArray("fLaC") + tag, false},
        {"behind a FLAC frame sync", QByteArray("xx\xFF\xF8", 4) + tag, false},
        {"version 5", Tag(5, QByteArray(20, 'a')) + kAudio, false},
        {"size bytes with the top bit", QByteArray("ID3\x03\x00\x00\x80\x00\x00\x10", 10) + kAudio, false},
        {"size past the end", QByteArray("ID3\x03\x00\x00\x00\x00\x7F\x7F", 10) + "TIT2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Id3v2Tag t = ParseId3Tags(c.file, kSigAll, PicturePolicy::First).v2;
        EXPECT_EQ(t.version != 0, c.found);
    }
}

TEST(Id3Reader, WalkStepsOverFramesByTheirSize)
{
    // An id inside an unrecognised frame's data is no frame.
    const QByteArray lyrics = Frame(3, "USLT", QByteArray("\0engTALB\0\0\0\x02\0\0\0X", 17));
    // The lyrics hold a complete TALB frame: id, size 2, two flag bytes, then 00 and X. A plain
    // search for ids would report the album X.
    const Id3v2Tag t = ReadV2(Tag(3, lyrics + Frame(3, "TIT2", Bytes({0, 'T'})), 0, 32));
    EXPECT_FALSE(t.texts[size_t(TextField::Album)]);
    EXPECT_EQ(TextOf(t, TextField::Title), QStringLiteral("T"));
    // A frame that claims more than the tag holds is no frame either; the walk
    // finds the next real one.
    QByteArray broken("TPE1", 4);
    broken += test::Be32(5000) + QByteArray(2, '\0');
    const Id3v2Tag u = ReadV2(Tag(3, broken + Frame(3, "TIT2", Bytes({0, 'T'}))));
    // The field stays unset; it is not filled with whatever bytes are left in the tag.
    EXPECT_FALSE(u.texts[size_t(TextField::Artist)]);
    EXPECT_EQ(TextOf(u, TextField::Title), QStringLiteral("T"));
}

TEST(Id3Reader, Id3v1Records)
{
    // Lays out a 128-byte record: title at 3, artist at 33, year at 93, comment at 97, genre at
    // 127. The comment is written before bytes 125 and 126, so these two overwrite its end. A zero
    // at 125 makes 126 a track number (v1.1); a full 30-byte comment therefore has to be passed
    // with 'e' for both.
    auto record = [](const QByteArray& title, const QByteArray& comment, int trackByte125, int track,
                     int genre) {
        QByteArray r(128, '\0');
        r.replace(0, 3, "TAG");
        r.replace(3, title.size(), title);
        r.replace(33, 6, "Artist");
        r.replace(93, 4, "1999");
        r.replace(97, comment.size(), comment);
        r[125] = char(trackByte125);
        r[126] = char(track);
        r[127] = char(genre);
        return r;
    };
    const QByteArray audio(200, '\x55');
    struct Case {
        const char* name;
        QByteArray file;
        bool found;
        QString title, comment, track, genre;
    };
    // A missing track is a single space, not an empty text. A record is found with up to 13 bytes
    // behind it, and only in files of at least 140 bytes. The TAG inside a comment must not win
    // over the real start of the record, nor may the TAG inside APETAGEX count as one.
    const Case cases[] = {
        {"v1.1", audio + record("Title", "Comment", 0, 7, 17), true, "Title", "Comment", "7", "17"},
        {"track 0 is none", audio + record("T", "C", 0, 0, 255), true, "T", "C", " ", "255"},
        {"v1.0: no track", audio + record("T", QByteArray(30, 'e'), 'e', 'e', 0), true, "T",
         QString(30, 'e'), " ", "0"},
        {"30 characters", audio + record(QByteArray(30, 'x'), "", 0, 1, 1), true, QString(30, 'x'), "", "1", "1"},
        {"13 bytes of junk behind", audio + record("T", "", 0, 1, 1) + QByteArray(13, 'j'), true, "T", "", "1", "1"},
        {"14 bytes of junk behind", audio + record("T", "", 0, 1, 1) + QByteArray(14, 'j'), false, "", "", "", ""},
        {"TAG in the comment", audio + record("Real", "xxTAGyy", 0, 1, 1), true, "Real", "xxTAGyy", "1", "1"},
        {"APETAGEX is no record", audio + QByteArray("APETAGEX") + QByteArray(24, '\0'), false, "", "", "", ""},
        {"139 bytes", QByteArray(11, 'a') + record("T", "", 0, 1, 1), false, "", "", "", ""},
        {"140 bytes", QByteArray(12, 'a') + record("T", "", 0, 1, 1), true, "T", "", "1", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Id3v1Tag t = ParseId3Tags(c.file, kSigAll, PicturePolicy::First).v1;
        EXPECT_EQ(t.found, c.found);
        // Rows without a record have no fields to compare.
        if (!c.found)
            continue;
        // No row expects "?", so a field that was not set shows up as a mismatch, even where the
        // expected text is empty.
        EXPECT_EQ(t.title.value_or("?"), c.title);
        EXPECT_EQ(t.comment.value_or("?"), c.comment);
        EXPECT_EQ(t.track.value_or("?"), c.track);
        EXPECT_EQ(t.genre.value_or("?"), c.genre);
        EXPECT_EQ(t.artist.value_or("?"), QStringLiteral("Artist"));
    }
    // A record cut short by the end of the file gives the fields up to the cut.
    const QByteArray cut = audio + record("Tit", "", 0, 1, 1).left(10);
    const Id3v1Tag t = ParseId3Tags(cut, kSigAll, PicturePolicy::First).v1;
    ASSERT_TRUE(t.found);
    EXPECT_EQ(t.title.value_or("?"), QStringLiteral("Tit"));
    EXPECT_FALSE(t.genre);
}

TEST(Id3Reader, HostileBytesEndWithinBounds)
{
    // Frames with sizes past the end, zero sizes, nested headers and noise.
    std::vector<QByteArray> files = {
        QByteArray("ID3\x04\x00\x00\x00\x00\x00\x0A", 10) + QByteArray("TIT2\x7F\x7F\x7F\x7F\x00\x00", 10),
        QByteArray("ID3\x03\x00\x00\x00\x00\x00\x14", 10) + QByteArray("TIT2\x00\x00\x00\x00\x00\x00", 10)
            + QByteArray("APIC\x00\x00\x00\x00\x00\x00", 10),
        QByteArray("ID3\x03\x00\x40\x00\x00\x00\x08", 10) + QByteArray("\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 8),
        QByteArray("ID3\x02\x00\x00\x00\x00\x00\x06", 10) + QByteArray("PIC\x00\x00\x01", 6),
        Tag(3, Frame(3, "COMM", Bytes({1, 'e', 'n', 'g', 0xFF}))) + kAudio,
        Tag(4, Frame(4, "APIC", Bytes({1})) + Frame(4, "WXXX", Bytes({1, 0xFF})) + Frame(4, "TXXX", Bytes({2, 0}))),
        Tag(3, Tag(3, Tag(3, Frame(3, "TIT2", Bytes({0, 'n'}))))),
    };
    // The fixed seed produces the same bytes on each run, so a failure can be repeated.
    QRandomGenerator rng(20261216);
    // Even rounds get a header with a random flags byte and the true length of the noise as its
    // size. The version is 2 + i % 3, so rounds 0, 2 and 4 use versions 2, 4 and 3. Odd rounds
    // stay bare noise and exercise the search for a tag.
    for (int i = 0; i < 300; ++i) {
        // The upper bound is exclusive, so the lengths run from 1 to 599. The loop below writes
        // each byte, which is why the array may start uninitialised.
        QByteArray noise(int(rng.bounded(1, 600)), Qt::Uninitialized);
        for (char& ch : noise)
            ch = char(rng.bounded(256));
        // Half of them behind a plausible header, so the frame walk sees noise.
        if (i % 2 == 0)
            noise = QByteArray("ID3", 3) + char(2 + i % 3) + QByteArray("\0", 1) + char(rng.bounded(256))
                + test::Synchsafe(std::uint32_t(noise.size())) + noise;
        files.push_back(noise);
    }
    for (const QByteArray& f : files) {
        for (PicturePolicy p : {PicturePolicy::First, PicturePolicy::Last}) {
            const Id3ReadResult r = ParseId3Tags(f, kSigAll, p);
            // Start and end are compared only for a tag that was found. The end is one past the
            // last byte and may equal the file size.
            if (r.v2.version) {
                EXPECT_LE(r.v2.end, f.size());
                EXPECT_LT(r.v2.start, r.v2.end);
            }
            // A field is taken out of the file, so it can never be longer than the file, whatever
            // size its frame claims.
            for (const RawField& raw : r.v2.texts) {
                if (raw)
                    EXPECT_LE(raw->bytes.size(), f.size());
            }
            if (r.v2.picture)
                EXPECT_LE(r.v2.picture->data.size(), f.size());
        }
    }
}

// A header whose tag (and footer) runs past the end of the file is told from
// one that fits exactly.
TEST(Id3Reader, TagPastTheEndOfTheFile)
{
    struct Case {
        const char* header;
        qint64 fileSize;
        bool pastEnd;
    };
    // The size is synchsafe, seven bits to a byte, so four times 7F is 268435455 bytes. Flag 0x10
    // adds a footer: 10 + 100 + 10 = 120, which makes 119 too short. The RIFF row has the same
    // large size bytes but no ID3 mark and must not count as a tag.
    const Case cases[] = {
        {"ID3\x04\x00\x00\x7F\x7F\x7F\x7F", 1000, true},
        {"ID3\x03\x00\x00\x00\x00\x00\x64", 110, false}, // 10 + 100 bytes: fits exactly
        {"ID3\x03\x00\x00\x00\x00\x00\x64", 109, true},
        {"ID3\x04\x00\x10\x00\x00\x00\x64", 119, true},  // a footer of 10 bytes follows
        {"ID3\x04\x00\x10\x00\x00\x00\x64", 120, false},
        {"RIFF\x00\x00\x7F\x7F\x7F\x7F", 12, false},
    };
    // Only the ten header bytes and the file size go in, so the answer does not depend on the tag
    // body being loaded.
    for (const Case& c : cases)
        EXPECT_EQ(Id3v2TagPastEnd(reinterpret_cast<const unsigned char*>(c.header), c.fileSize), c.pastEnd)
            << c.fileSize;
}

} // namespace
} // namespace plenvo::tags::id3
