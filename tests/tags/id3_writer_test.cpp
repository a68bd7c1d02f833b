/*
 * Tests how ID3v2 and ID3v1 tags are built, how the start of the audio is found, and how tags are
 * written to, read from and copied between real files. The first tests work in memory and compare
 * with bytes laid out by hand. The Id3Files tests make a fresh MP3 in a temporary folder, change
 * it through the code under test, then check the result with the project's own reader and with
 * outside programs. Throughout, the audio between the tags has to stay byte for byte the same, and
 * a failed write has to leave its target unchanged.
 */
#include "id3_test_support.h"

#include "tags/cover_preview.h"
#include "tags/id3/audio_start.h"
#include "tags/id3/id3_reader.h"
#include "tags/id3/id3_writer.h"

#include <QCryptographicHash>
#include <QFileDevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace plenvo::tags::id3 {
namespace {

using plenvo::test::RunTool;
using test::Bytes;
using test::Frame;
using test::ReadAll;
using test::WriteAll;

const QString kPython = QStringLiteral("/usr/bin/python3");

// Gives the UTF-16 units in the byte order of the machine, without mark or terminator. The
// expected frames put FF FE in front, so the comparison holds on a little-endian machine.
QByteArray Utf16(const QString& s)
{
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

// A store whose ID3v2 strings are all " " except those given.
TagStore BlankStore()
{
    TagStore s;
    s.m_bId3v2 = 1;
    return s;
}

// With no field set the tag still has 1024 bytes of padding. The header states that size in
// seven-bit groups: 1024 = 8 * 128, hence 00 00 08 00, after version 3, revision 0 and no flags.
TEST(Id3Writer, EmptyTagIsHeaderAndPadding)
{
    Id3v2Fields f = Id3v2FieldsFromStore(BlankStore());
    const std::optional<QByteArray> tag = BuildId3v2Tag(f)->bytes();
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->left(10), QByteArray("ID3\x03\x00\x00\x00\x00\x08\x00", 10));
    EXPECT_EQ(tag->mid(10), QByteArray(1024, '\0'));
}

// Sets the fields that have special layouts, cuts header and padding off the built tag and
// compares what is left with frames made by hand. The order of the expected frames matters as much
// as their content, since the whole run is compared at once.
TEST(Id3Writer, FrameLayouts)
{
    TagStore s = BlankStore();
    s.m_strId3Title = QString(); // empty: a frame with only the encoding and mark
    s.m_strId3Artist = QStringLiteral(u"Ä€");
    s.m_strId3Comment = QStringLiteral("c");
    s.m_strId3CommentDescription = QString();
    s.m_achCommLanguage = {{'d', 'e', 'u'}};
    s.m_strId3PopmEmail = QStringLiteral("e");
    s.m_nPopmRating = 200;
    // A counter of zero adds no bytes: the expected POPM body ends with the rating.
    s.m_nPopmCounter = 0;
    s.m_strId3UserUrl = QStringLiteral("http://x");
    s.m_strId3UserUrlDesc = QStringLiteral(" "); // a blank description is written as the space
    s.m_strId3UserText = QStringLiteral("V");
    s.m_strId3UserTextDesc = QStringLiteral("D");
    Id3v2Fields f = Id3v2FieldsFromStore(s);
    const QByteArray tag = BuildId3v2Tag(f)->bytes();
    // Takes off the ten header bytes in front and the 1024 bytes of padding behind, which leaves
    // the bare frames.
    const QByteArray frames = tag.mid(10, tag.size() - 10 - 1024);

    QByteArray expected;
    expected += Frame(3, "TIT2", Bytes({1, 0xFF, 0xFE}));
    expected += Frame(3, "TPE1", Bytes({1, 0xFF, 0xFE}) + Utf16(QStringLiteral(u"Ä€")));
    // Encoding 1, the language, then an empty description that still has its own mark and two-byte
    // terminator. The text follows with a second mark and no terminator.
    expected += Frame(3, "COMM", Bytes({1, 'd', 'e', 'u', 0xFF, 0xFE, 0, 0, 0xFF, 0xFE, 'c', 0}));
    expected += Frame(3, "POPM", Bytes({'e', 0, 200}));
    // Only the description is UTF-16 here; the address behind its two-byte terminator is plain
    // 8-bit text with no mark.
    expected += Frame(3, "WXXX", Bytes({1, 0xFF, 0xFE, ' ', 0, 0, 0}) + "http://x");
    expected += Frame(3, "TXXX", Bytes({1, 0xFF, 0xFE, 'D', 0, 0, 0, 0xFF, 0xFE, 'V', 0}));
    EXPECT_EQ(frames.toHex(' '), expected.toHex(' '));
    // The size in the header covers frames and padding together, but not the header itself.
    EXPECT_EQ(tag.mid(6, 4), test::Synchsafe(std::uint32_t(frames.size() + 1024)));

    // Our own reader takes every frame back.
    const Id3v2Tag back = ParseId3Tags(tag + Bytes({0xFF, 0xFB, 0x90, 0x64}) + QByteArray(200, 'a'),
                                       kSigAll, PicturePolicy::First).v2;
    // The reader was given the tag with an MPEG frame header and filler behind it, so that it had
    // audio to find after the padding.
    EXPECT_EQ(back.texts[size_t(TextField::Artist)]->text(), QStringLiteral(u"Ä€"));
    EXPECT_EQ(back.comment->text(), QStringLiteral("c"));
    EXPECT_EQ(back.userText->text(), QStringLiteral("V"));
    EXPECT_EQ(back.userUrl->text(), QStringLiteral("http://x"));
    EXPECT_EQ(back.popmRating, 200);
}

// The store holds only the path of the preview file, and the picture bytes are taken from that
// file. So the file must exist when the fields are made and the tag is built.
TEST(Id3Writer, PictureFrameFromThePreviewFile)
{
    TagStore s = BlankStore();
    const QByteArray image = Bytes({0xFF, 0xD8}) + QByteArray(5000, 'p');
    s.m_strCoverFile = WriteCoverPreviewFile(QStringLiteral("image.jpgc"), image);
    s.m_bHasCover = 1;
    s.m_strCoverMime = QStringLiteral("JPG");
    s.m_strCoverDescription = QStringLiteral("Cover");
    s.m_nPictureType = 3;
    Id3v2Fields f = Id3v2FieldsFromStore(s);
    const QByteArray tag = BuildId3v2Tag(f)->bytes();
    // The short form JPG in the store comes out as a full MIME type.
    EXPECT_EQ(f.pictureMime, QStringLiteral("image/jpg"));
    // Encoding 1, the MIME type as 8-bit text with one zero byte, picture type 3, then the marked
    // UTF-16 description with a two-byte terminator. The image follows to the end of the frame.
    // The explicit length 14 is needed because the literal contains a zero byte.
    const QByteArray apic = Frame(3, "APIC", QByteArray("\x01image/jpg\x00\x03\xFF\xFE", 14)
                                                  + Utf16(QStringLiteral("Cover")) + Bytes({0, 0}) + image);
    EXPECT_EQ(tag.mid(10, apic.size()), apic);

    // A preview that is gone: the tag is written without a picture.
    DeleteCoverPreviewFile(s.m_strCoverFile);
    Id3v2Fields g = Id3v2FieldsFromStore(s);
    EXPECT_EQ(BuildId3v2Tag(g)->size(), 10 + 1024);
}

// The fields are, in order, title, artist, album, year, comment, track and genre. Several are too
// long or blank on purpose, to show where the fixed 128-byte record cuts and what it puts in place
// of a blank.
TEST(Id3Writer, Id3v1Record)
{
    Id3v1Fields f{QString(40, 'x'), QStringLiteral("Artist"), QStringLiteral(" "), QStringLiteral("19999"),
                  QString(30, 'c'), QStringLiteral("300/12"), QStringLiteral(" ")};
    const QByteArray r = BuildId3v1Tag(f);
    ASSERT_EQ(r.size(), 128);
    EXPECT_EQ(r.left(3), QByteArray("TAG"));
    EXPECT_EQ(r.mid(3, 30), QByteArray(30, 'x'));
    EXPECT_EQ(r.mid(33, 7), QByteArray("Artist\0", 7));
    // A blank album becomes zero bytes, not a space.
    EXPECT_EQ(r.mid(63, 30), QByteArray(30, '\0'));
    EXPECT_EQ(r.mid(93, 4), QByteArray("1999"));
    // The comment gets 28 bytes instead of 30: byte 125 must be zero to mark that byte 126 is a
    // track number, as ID3v1.1 lays down.
    EXPECT_EQ(r.mid(97, 28), QByteArray(28, 'c'));
    EXPECT_EQ(r[125], '\0');
    // Of "300/12" the part before the slash counts, and one byte keeps only its low eight bits:
    // 300 - 256 = 44.
    EXPECT_EQ(static_cast<unsigned char>(r[126]), 300 & 0xFF);
    // A blank genre is stored as 255, because 0 is a genre of its own.
    EXPECT_EQ(static_cast<unsigned char>(r[127]), 255);
}

// Runs the search over small files made by hand. A start of -1 means that no audio was found;
// otherwise it is the offset of the first audio byte, counted from the start of the file.
TEST(AudioStart, Signatures)
{
    struct Case {
        const char* name;
        QByteArray file;
        std::int64_t start;
    };
    // This tag is 22 bytes long: ten for the tag header, ten for the frame header and two for the
    // body.
    const QByteArray tag = test::Tag(3, Frame(3, "TIT2", Bytes({0, 'T'})));
    // For the reserved rate the first four bytes look like a frame header but carry sample rate
    // index 3, so the answer is 22 + 4 = 26. With junk between two tags it is 22 + 4 + 22 = 48.
    // The tag that claims too much states 127 * 128 + 127 = 16383 bytes, far more than the file
    // has. The two container cases hold a valid audio signature further on, which must not be
    // taken. The MP4 literal is split because the f of ftyp would otherwise be read as part of the
    // hex escape.
    const Case cases[] = {
        {"mpeg behind a tag", tag + Bytes({0xFF, 0xFB, 0x90, 0x64}), tag.size()},
        {"padding bit set", tag + Bytes({0xFF, 0xFB, 0x92, 0x64}), tag.size()},
        {"reserved rate", tag + Bytes({0xFF, 0xFB, 0x9C, 0x64, 0xFF, 0xFB, 0x90, 0}), tag.size() + 4},
        {"bitrate 15 is none", Bytes({0xFF, 0xFB, 0xF0, 0}), -1},
        {"junk and a second tag", tag + "junk" + tag + Bytes({0xFF, 0xFA, 0x10, 0}), tag.size() * 2 + 4},
        {"flac", tag + "fLaC\0\0\0\x22", tag.size()},
        {"ogg", QByteArray("OggS\0\x02", 6), 0},
        {"ape", tag + "MAC ", tag.size()},
        {"adts", Bytes({0xFF, 0xF1, 0x50, 0x80}), 0},
        {"only a tag", tag, -1},
        {"cut signature", tag + "fL", -1},
        {"tag claims past the end", QByteArray("ID3\x03\x00\x00\x00\x00\x7F\x7F", 10) + Bytes({0xFF, 0xFB, 0x90, 0}), -1},
        {"RIFF container", QByteArray("RIFF\0\0\0\0WAVEdata", 16) + Bytes({0xFF, 0xFB, 0x90, 0}), -1},
        {"MP4 container", QByteArray("\0\0\0\x20" "ftypM4A ", 12) + Bytes({0xFF, 0xF1, 0x50, 0}), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindAudioStart(c.file, 0, kSigAll, true), c.start);
    }
}

// --- files ------------------------------------------------------------------------

class Id3Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox", "lame", "mpg123");
        ASSERT_TRUE(m_dir.isValid());
        // MakeMp3 reports a failing tool only by an empty array, hence the check that follows.
        m_mp3 = test::MakeMp3(m_dir);
        ASSERT_FALSE(m_mp3.isEmpty()) << "sox or lame could not make the fixture";
    }

    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // Decodes the file to raw samples on standard output and hashes them. Two equal hashes mean
    // the same sound, whatever tags surround it.
    QByteArray decodedPcmMd5(const QString& file)
    {
        const auto r = RunTool("mpg123", {"-q", "-s", file});
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile
        // in a function that returns one.
        EXPECT_TRUE(r.ok()) << r.err.constData();
        return QCryptographicHash::hash(r.out, QCryptographicHash::Md5).toHex();
    }

    QTemporaryDir m_dir;
    QByteArray m_mp3;
};

// Fills both tag versions, with a small PNG written to a preview file that the store refers to by
// path. Some texts hold letters outside Latin-1, such as € and ʘ, so they survive only in a
// Unicode encoding.
TagStore RichStore()
{
    TagStore s = BlankStore();
    s.m_bId3v1 = 1;
    s.m_strId3Title = QStringLiteral(u"Tïtle € ʘ");
    s.m_strId3Artist = QStringLiteral(u"Ärtist");
    s.m_strId3Album = QStringLiteral("Album");
    s.m_strId3Year = QStringLiteral("2024");
    s.m_strId3Track = QStringLiteral("3/12");
    s.m_strId3Genre = QStringLiteral("Rock");
    s.m_strId3Composer = QStringLiteral("Composer");
    s.m_strId3Comment = QStringLiteral(u"Cömment");
    s.m_strId3CommentDescription = QString();
    s.m_strId3UserText = QStringLiteral("Value");
    s.m_strId3UserTextDesc = QStringLiteral("Desc");
    s.m_strId3PopmEmail = QStringLiteral("me@example.org");
    s.m_nPopmRating = 196;
    s.m_nPopmCounter = 7;
    // The ID3v1 texts differ from the ID3v2 ones, so a reader or writer that mixes up the two tags
    // is noticed.
    s.m_strV1Title = QStringLiteral("V1 Title");
    s.m_strV1Artist = QStringLiteral("V1 Artist");
    s.m_strV1Year = QStringLiteral("2024");
    s.m_strV1Track = QStringLiteral("3");
    // ID3v1 stores the genre as a number; 17 is Rock in its list.
    s.m_strV1Genre = QStringLiteral("17");
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    s.m_strCoverFile = WriteCoverPreviewFile(QStringLiteral("image.pngc"), png);
    s.m_bHasCover = 1;
    s.m_strCoverMime = QStringLiteral("image/png");
    s.m_strCoverDescription = QStringLiteral("Front");
    s.m_nPictureType = 3;
    return s;
}

// Saves the same store three times, then asks several independent programs and our own reader what
// the file holds. Byte equality covers the audio as it is stored, the hash of the decoded samples
// what a player makes of it.
TEST_F(Id3Files, WrittenTagsAreReadByOutsideToolsAndTheAudioIsUntouched)
{
    PLENVO_REQUIRE_TOOLS("eyeD3", "kid3-cli", "mp3val");
    const QString file = path("w.mp3");
    ASSERT_TRUE(WriteAll(file, m_mp3));
    // Taken before the first save, as the reference for the comparison further down.
    const QByteArray pcmBefore = decodedPcmMd5(file);
    TagStore store = RichStore();
    // Three saves in a row: one ID3v2 tag and one ID3v1 record remain.
    for (int i = 0; i < 3; ++i) {
        const WriteResult r = WriteId3Tags(file, store, nullptr);
        ASSERT_TRUE(r.replaced);
        EXPECT_TRUE(r.message.isNone());
    }
    const QByteArray written = ReadAll(file);
    EXPECT_EQ(written.count("ID3\x03"), 1);
    EXPECT_EQ(written.right(128).left(3), QByteArray("TAG"));
    // A second ID3v1 record left by an earlier save would start 256 bytes before the end.
    EXPECT_NE(written.right(256).left(3), QByteArray("TAG"));
    // The audio bytes between the tags are the original's.
    const std::int64_t start = FindAudioStart(written, 0, kSigAll, true);
    // From the audio start up to the last 128 bytes, which are the ID3v1 record, the file must
    // equal the untagged MP3.
    EXPECT_EQ(written.mid(start, written.size() - start - 128), m_mp3);
    EXPECT_EQ(decodedPcmMd5(file), pcmBefore);

    // With translate=False mutagen leaves the version 2.3 frames as they stand. Otherwise it would
    // turn TYER into the TDRC of version 2.4, and the lookup of TYER would fail.
    const auto mutagen = RunTool(kPython, {"-c",
        "import sys, json\n"
        "from mutagen.id3 import ID3\n"
        "t = ID3(sys.argv[1], translate=False)\n"
        "c = t.getall('COMM')[0]; x = t.getall('TXXX')[0]; p = t.getall('POPM')[0]; a = t.getall('APIC')[0]\n"
        "print(json.dumps({'v': t.version[1], 'title': str(t['TIT2']), 'artist': str(t['TPE1']),\n"
        "  'album': str(t['TALB']), 'year': str(t['TYER']), 'track': str(t['TRCK']), 'genre': str(t['TCON']),\n"
        "  'composer': str(t['TCOM']), 'comment': c.text[0], 'lang': c.lang, 'desc': c.desc,\n"
        "  'txxx': x.desc + '=' + x.text[0], 'popm': '%s %d %d' % (p.email, p.rating, p.count),\n"
        "  'apic': '%s %d %s %d' % (a.mime, a.type, a.desc, len(a.data))}))\n",
        file});
    ASSERT_TRUE(mutagen.ok()) << mutagen.err.constData();
    const QJsonObject j = QJsonDocument::fromJson(mutagen.out).object();
    EXPECT_EQ(j["v"].toInt(), 3);
    EXPECT_EQ(j["title"].toString(), store.m_strId3Title);
    EXPECT_EQ(j["artist"].toString(), store.m_strId3Artist);
    EXPECT_EQ(j["album"].toString(), QStringLiteral("Album"));
    EXPECT_EQ(j["year"].toString(), QStringLiteral("2024"));
    EXPECT_EQ(j["track"].toString(), QStringLiteral("3/12"));
    EXPECT_EQ(j["genre"].toString(), QStringLiteral("Rock"));
    EXPECT_EQ(j["composer"].toString(), QStringLiteral("Composer"));
    EXPECT_EQ(j["comment"].toString(), store.m_strId3Comment);
    // RichStore sets no language, so this is the value a store starts with.
    EXPECT_EQ(j["lang"].toString(), QStringLiteral("eng"));
    EXPECT_EQ(j["desc"].toString(), QString());
    EXPECT_EQ(j["txxx"].toString(), QStringLiteral("Desc=Value"));
    EXPECT_EQ(j["popm"].toString(), QStringLiteral("me@example.org 196 7"));
    // Compares the length of the embedded picture with the preview file it was taken from.
    EXPECT_EQ(j["apic"].toString(), QStringLiteral("image/png 3 Front %1").arg(ReadAll(store.m_strCoverFile).size()));

    const auto eyed3 = RunTool("eyeD3", {"--no-color", file});
    ASSERT_TRUE(eyed3.ok()) << eyed3.err.constData();
    const QString e = QString::fromUtf8(eyed3.out);
    EXPECT_TRUE(e.contains(QStringLiteral(u"title: Tïtle € ʘ"))) << e.toStdString();
    EXPECT_TRUE(e.contains(QStringLiteral(u"artist: Ärtist"))) << e.toStdString();
    EXPECT_TRUE(e.contains(QStringLiteral(u"Cömment"))) << e.toStdString();

    // The number behind each field name selects the tag: 2 is ID3v2 and 1 is ID3v1. The answers
    // come one to a line in the order asked, which is the order of the expected list.
    const auto kid3 = RunTool("kid3-cli", {"-c", "get title 2", "-c", "get artist 2", "-c", "get title 1",
                                           "-c", "get artist 1", file});
    ASSERT_TRUE(kid3.ok()) << kid3.err.constData();
    EXPECT_EQ(QString::fromUtf8(kid3.out).split('\n', Qt::SkipEmptyParts),
              QStringList({store.m_strId3Title, store.m_strId3Artist, "V1 Title", "V1 Artist"}));

    // What mp3val finds is judged by the words in its output, not by its exit code.
    const auto mp3val = RunTool("mp3val", {file});
    EXPECT_FALSE(mp3val.out.contains("WARNING")) << mp3val.out.constData();
    EXPECT_FALSE(mp3val.out.contains("ERROR")) << mp3val.out.constData();

    // And our own reader takes it all back into a fresh store.
    TagStore back;
    ASSERT_TRUE(ReadId3Tags(file, back).read);
    EXPECT_EQ(back.m_strId3Title, store.m_strId3Title);
    EXPECT_EQ(back.m_strId3Comment, store.m_strId3Comment);
    EXPECT_EQ(back.m_strV1Genre, QStringLiteral("17"));
    // Each flag is 0 or 1, so a sum of 3 says that both tags and the cover were found.
    EXPECT_EQ(back.m_bId3v1 + back.m_bId3v2 + back.m_bHasCover, 3);
    EXPECT_EQ(ReadAll(back.m_strCoverFile), ReadAll(store.m_strCoverFile));
}

// Mutagen writes the tag in versions 2.3 and 2.4 with each of the four text encodings, and our
// reader must give the same texts each time. Then our writer saves the file again and mutagen
// reads it back, which shows what survives the round trip.
TEST_F(Id3Files, TagsWrittenByMutagenInEveryEncodingAreReadTheSame)
{
    // Encoding 0 is Latin-1, so it gets a text that fits there. The others get one with a
    // character beyond U+FFFF, which takes two units in UTF-16. For version 2.3 the tag is
    // converted first, which turns the TDRC date into a TYER year. The doubled backslashes leave
    // the escapes for Python to resolve.
    const QString script = QStringLiteral(
        "import sys\n"
        "from mutagen.id3 import ID3, TIT2, TPE1, TALB, TDRC, TRCK, COMM, TXXX, WXXX, POPM, APIC, TSSE\n"
        "path, v, enc = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
        "s = 'Caf\\u00e9 d\\u00e9j\\u00e0' if enc == 0 else 'T\\u00efte \\u20ac \\u0298 \\U0001F3B5'\n"
        "t = ID3()\n"
        "t.add(TIT2(encoding=enc, text=[s])); t.add(TPE1(encoding=enc, text=['A ' + s]))\n"
        "t.add(TALB(encoding=enc, text=['Album'])); t.add(TDRC(encoding=enc, text=['2021']))\n"
        "t.add(TRCK(encoding=enc, text=['4/9'])); t.add(TSSE(encoding=enc, text=['enc']))\n"
        "t.add(COMM(encoding=enc, lang='fra', desc='d ' + s, text=['c ' + s]))\n"
        "t.add(TXXX(encoding=enc, desc='X', text=['x ' + s])); t.add(WXXX(encoding=enc, desc='W', url='http://u'))\n"
        "t.add(POPM(email='p@q', rating=5, count=9))\n"
        "t.add(APIC(encoding=enc, mime='image/jpeg', type=4, desc='P', data=b'\\xff\\xd8' + b'j' * 3000))\n"
        "if v == 3: t.update_to_v23()\n"
        "t.save(path, v2_version=v)\n");
    for (int version : {3, 4}) {
        for (int enc = 0; enc <= 3; ++enc) {
            // Shows version and encoding as one number: 32 is version 2.3 with encoding 2.
            SCOPED_TRACE(version * 10 + enc);
            const QString file = path("m.mp3");
            // Each round starts again from the untagged MP3, so nothing of the previous round's
            // tags remains.
            ASSERT_TRUE(WriteAll(file, m_mp3));
            const auto r = RunTool(kPython, {"-c", script, file, QString::number(version), QString::number(enc)});
            ASSERT_TRUE(r.ok()) << r.err.constData();
            const QString s = enc == 0 ? QStringLiteral(u"Café déjà") : QStringLiteral(u"Tïte € ʘ 🎵");
            TagStore store;
            ASSERT_TRUE(ReadId3Tags(file, store).read);
            EXPECT_EQ(store.m_strId3Title, s);
            EXPECT_EQ(store.m_strId3Artist, "A " + s);
            EXPECT_EQ(store.m_strId3Album, QStringLiteral("Album"));
            EXPECT_EQ(store.m_strId3Year, QStringLiteral("2021"));
            EXPECT_EQ(store.m_strId3Track, QStringLiteral("4/9"));
            EXPECT_EQ(store.m_strId3Comment, "c " + s);
            EXPECT_EQ(store.m_strId3CommentDescription, "d " + s);
            EXPECT_EQ(QByteArray(store.m_achCommLanguage.data(), 3), QByteArray("fra"));
            EXPECT_EQ(store.m_strId3UserTextDesc, QStringLiteral("X"));
            EXPECT_EQ(store.m_strId3UserText, "x " + s);
            EXPECT_EQ(store.m_strId3UserUrlDesc, QStringLiteral("W"));
            EXPECT_EQ(store.m_strId3UserUrl, QStringLiteral("http://u"));
            EXPECT_EQ(store.m_strId3PopmEmail, QStringLiteral("p@q"));
            EXPECT_EQ(store.m_nPopmRating, 5);
            EXPECT_EQ(store.m_nPopmCounter, 9u);
            EXPECT_EQ(store.m_strCoverDescription, QStringLiteral("P"));
            EXPECT_EQ(store.m_nPictureType, 4);
            // Two bytes of JPEG start and 3000 filler bytes, as the script made them.
            EXPECT_EQ(ReadAll(store.m_strCoverFile).size(), 3002);
            EXPECT_EQ(store.m_bId3v2, 1);
            // The raw value keeps its encoding: read as UTF-8 it is the same text.
            ASSERT_TRUE(store.m_pszTitle);
            EXPECT_EQ(QString::fromUtf8(store.m_pszTitle->toUtf8()), s);

            // Rewritten by us (as version 2.3), mutagen still reads the frame we
            // do not model, and the title.
            ASSERT_TRUE(WriteId3Tags(file, store, nullptr).replaced);
            const auto back = RunTool(kPython, {"-c",
                "import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
                "sys.stdout.buffer.write(('%s|%s|%d' % (t['TIT2'], t['TSSE'], t.version[1])).encode('utf-8'))\n",
                file});
            ASSERT_TRUE(back.ok()) << back.err.constData();
            // The TSSE text "enc" is still there although the store has no field for it, and the
            // version is 3 even where mutagen had written 2.4.
            EXPECT_EQ(QString::fromUtf8(back.out), s + QStringLiteral("|enc|3"));
            ClearTagStore(store);
        }
    }
}

// A FLAC file may carry an ID3v2 tag in front of its own signature. The old tag has to be
// replaced, not stacked, and the stream behind it has to stay as it was.
TEST_F(Id3Files, FlacWithATagInFrontStillPassesItsTest)
{
    PLENVO_REQUIRE_TOOLS("flac");
    const QString wav = path("f.wav");
    const QString flacFile = path("f.flac");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 1.0));
    ASSERT_TRUE(RunTool("flac", {"-s", "-f", "-o", flacFile, wav}).ok());
    // First a tag in front made by someone else, then ours over it.
    const QByteArray original = ReadAll(flacFile);
    ASSERT_TRUE(WriteAll(flacFile, test::Tag(3, Frame(3, "TIT2", Bytes({0, 'o', 'l', 'd'})), 0, 100) + original));
    TagStore store = BlankStore();
    store.m_strId3Title = QStringLiteral("new");
    ASSERT_TRUE(WriteId3Tags(flacFile, store, nullptr).replaced);
    const QByteArray written = ReadAll(flacFile);
    EXPECT_TRUE(written.startsWith("ID3\x03"));
    // Were the old tag still there or a byte of the stream lost, the rest from the audio start on
    // would differ from the original.
    EXPECT_EQ(written.mid(FindAudioStart(written, 0, kSigAll, true)), original);
    // With -t flac decodes the whole file and checks it without writing output.
    const auto test = RunTool("flac", {"-t", "-s", flacFile});
    EXPECT_TRUE(test.ok()) << test.err.constData();
}

// Goes through a successful save and then three ways to fail: a locked folder, a file without
// audio and a missing file. The two existing files must keep their bytes, and no temporary file
// may remain.
TEST_F(Id3Files, FailuresLeaveTheFileAsItWasAndModesAreKept)
{
    const QString file = path("keep.mp3");
    ASSERT_TRUE(WriteAll(file, m_mp3));
    // Mode 0640 is unlike the usual default for new files, so a save that makes a new file without
    // copying the mode would show.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    TagStore store = RichStore();
    ASSERT_TRUE(WriteId3Tags(file, store, nullptr).replaced);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A folder where nothing can be created: the temporary cannot be made. Root
    // ignores permission bits, so the folder is made immutable then.
    const QByteArray before = ReadAll(file);
    const QString folder = m_dir.path();
    const QByteArray folderName = QFile::encodeName(folder);
    // Mode 0500 lets the folder be listed and entered, but no file can be created in it.
    ASSERT_EQ(::chmod(folderName.constData(), 0500), 0);
    const bool root = ::geteuid() == 0;
    if (root)
        ASSERT_TRUE(RunTool("chattr", {"+i", folder}).ok()) << "the folder cannot be locked";
    const WriteResult locked = WriteId3Tags(file, store, nullptr);
    // The folder is unlocked before the checks below: an ASSERT that left the test early would
    // otherwise leave a folder that the temporary directory cannot remove.
    if (root)
        RunTool("chattr", {"-i", folder});
    ::chmod(folderName.constData(), 0700);
    EXPECT_FALSE(locked.replaced);
    EXPECT_EQ(locked.message.form, UserMessage::Form::WriteError);
    EXPECT_EQ(ReadAll(file), before);

    // No audio start: nothing is written.
    const QString tagOnly = path("tagonly.mp3");
    const QByteArray onlyTag = test::Tag(3, Frame(3, "TIT2", Bytes({0, 'T'})));
    ASSERT_TRUE(WriteAll(tagOnly, onlyTag));
    EXPECT_FALSE(WriteId3Tags(tagOnly, store, nullptr).replaced);
    EXPECT_EQ(ReadAll(tagOnly), onlyTag);

    // A file that cannot be opened: the file-error message.
    const WriteResult missing = WriteId3Tags(path("missing.mp3"), store, nullptr);
    EXPECT_FALSE(missing.replaced);
    EXPECT_EQ(missing.message.form, UserMessage::Form::FileError);
    // Nothing but the target is left in the folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(".tmp").size(), 0);
}

// Covers pictures that are large, that begin far into the frame, or that are stored with extra
// zero bytes. In each case the preview file must hold exactly the original image.
TEST_F(Id3Files, LargeAndUnsynchronisedPicturesReachThePreviewWhole)
{
    // The loop runs through all 256 byte values every 2048 steps, so 0xFF turns up again and again
    // and the unsynchronised case has work to do. For i = 1 the byte is 7919 >> 3 = 989, of which
    // the low eight bits are DD.
    QByteArray image = Bytes({0xFF, 0xD8});
    for (unsigned i = 0; i < 300000; ++i)
        image.append(char((i * 7919u) >> 3));
    const QByteArray longDescription(70000, 'd'); // longer than the head the walk reads
    struct Case {
        const char* name;
        QByteArray tag;
    };
    // Puts a zero behind each 0xFF, as unsynchronisation does: FF D8 becomes FF 00 D8. The reader
    // has to take these zeros out again.
    QByteArray stuffed;
    for (char ch : image) {
        stuffed.append(ch);
        if (static_cast<unsigned char>(ch) == 0xFF)
            stuffed.append('\0');
    }
    // The text encoding is 0, so one zero byte ends the description. In the third case frame flag
    // 0x02 of version 2.4 marks only this frame as unsynchronised, while the tag header has no
    // flag, and the frame size counts the stuffed bytes. The literals are split before the d,
    // which would otherwise belong to the hex escape.
    const Case cases[] = {
        {"large", test::Tag(3, Frame(3, "APIC", QByteArray("\0image/jpeg\0\x03" "d\0", 15) + image))},
        {"long description", test::Tag(3, Frame(3, "APIC", QByteArray("\0image/jpeg\0\x03", 13) + longDescription
                                                            + QByteArray(1, '\0') + image))},
        {"unsynchronised frame", test::Tag(4, Frame(4, "APIC", QByteArray("\0image/jpeg\0\x03" "d\0", 15) + stuffed, 0x02))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("p.mp3");
        ASSERT_TRUE(WriteAll(file, c.tag + m_mp3));
        TagStore store;
        ASSERT_TRUE(ReadId3Tags(file, store).read);
        ASSERT_EQ(store.m_bHasCover, 1);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both pictures, about 300000
        // bytes each, on a mismatch.
        EXPECT_TRUE(ReadAll(store.m_strCoverFile) == image);
        ClearTagStore(store);
    }
}

// Writes the tags separately on one file: first only the ID3v1 record, then both. A null tag
// pointer means that this tag is not written, and the plan decides what of the old file is kept.
TEST_F(Id3Files, EditorPlanKeepsWhatItDoesNotRewrite)
{
    // An ID3v2 tag the editor did not read a frame of, and an old ID3v1 record.
    const QString file = path("e.mp3");
    // 10 + 12 + 50 = 72 bytes: tag header, one frame and padding. The padding has to survive the
    // first rewrite too, since the file is compared whole.
    const QByteArray oldTag = test::Tag(3, Frame(3, "TSSE", Bytes({0, 'x'})), 0, 50);
    QByteArray oldV1(128, '\0');
    oldV1.replace(0, 6, "TAGold");
    ASSERT_TRUE(WriteAll(file, oldTag + m_mp3 + oldV1));
    Id3v1Fields v1Fields{QStringLiteral("new"), " ", " ", " ", " ", " ", " "};
    const QByteArray v1 = BuildId3v1Tag(v1Fields);
    // Only the ID3v1 record is written: the ID3v2 tag in front stays.
    WriteResult r = RewriteWithTags(file, nullptr, &v1, EditorRewritePlan(1, oldTag.size(), false), nullptr);
    ASSERT_TRUE(r.replaced);
    // The old record was replaced and not followed by a second one: the new 128 bytes stand
    // directly behind the audio.
    EXPECT_EQ(ReadAll(file), oldTag + m_mp3 + v1);
    // A WAV file has no signature the editor looks for: nothing is written.
    EXPECT_FALSE(RewriteWithTags(file, nullptr, &v1, EditorRewritePlan(0, 0, true), nullptr).replaced);
    // With an ID3v2 tag written, the search starts at the old tag's end.
    Id3v2Fields fields = Id3v2FieldsFromStore(BlankStore());
    const std::optional<Id3v2TagBlock> tag = BuildId3v2Tag(fields);
    r = RewriteWithTags(file, &*tag, &v1, EditorRewritePlan(1, oldTag.size(), true), nullptr);
    ASSERT_TRUE(r.replaced);
    // Now the old tag is gone with its TSSE frame and its padding, and the new tag stands directly
    // before the audio.
    EXPECT_EQ(ReadAll(file), tag->bytes() + m_mp3 + v1);
}

// Copies tags between two files with different audio, for each combination of tags present and
// absent. The target must end up with the tags of the source and no others, around its own audio.
TEST_F(Id3Files, CopiedTagsReplaceThoseOfAnotherVersion)
{
    // The other version: other audio (a changed frame gain has the same effect).
    const QByteArray otherAudio = test::MakeMp3(m_dir, 0.5);
    // This second MakeMp3 call overwrote the intermediate files of the first in the same folder.
    // The audio in m_mp3 is not affected, since it was read into memory.
    ASSERT_FALSE(otherAudio.isEmpty());
    ASSERT_NE(otherAudio, m_mp3);
    const QString audioOnly = path("audio.mp3");
    ASSERT_TRUE(WriteAll(audioOnly, otherAudio));
    const QByteArray otherPcm = decodedPcmMd5(audioOnly);
    const QByteArray newTag = test::Tag(3, Frame(3, "TIT2", Bytes({0}) + "New"), 0, 20);
    // Differs from the new tag in version, length and number of frames, so that any remains of it
    // would show in the comparison.
    const QByteArray oldTag = test::Tag(4, Frame(4, "TIT2", Bytes({3}) + "Old") + Frame(4, "TPE1", Bytes({3}) + "A"), 0, 300);
    const QByteArray newV1 = BuildId3v1Tag({QStringLiteral("new"), " ", " ", " ", " ", " ", " "});
    const QByteArray oldV1 = BuildId3v1Tag({QStringLiteral("old"), " ", " ", " ", " ", " ", " "});
    // The four bits of row say which tags exist: 1 and 2 for front tag and ID3v1 record of the
    // source, 4 and 8 for those of the target. Row 6, for example, has a source with only an ID3v1
    // record and a target with only a front tag.
    for (int row = 0; row < 16; ++row) {
        const QByteArray fromFront = row & 1 ? newTag : QByteArray();
        const QByteArray fromV1 = row & 2 ? newV1 : QByteArray();
        const QByteArray toFront = row & 4 ? oldTag : QByteArray();
        const QByteArray toV1 = row & 8 ? oldV1 : QByteArray();
        SCOPED_TRACE(row);
        const QString from = path("from.mp3");
        const QString to = path("to.mp3");
        ASSERT_TRUE(WriteAll(from, fromFront + m_mp3 + fromV1));
        ASSERT_TRUE(WriteAll(to, toFront + otherAudio + toV1));
        const WriteResult r = CopyId3Tags(from, to, 1, nullptr);
        EXPECT_TRUE(r.replaced);
        EXPECT_TRUE(r.message.isNone());
        // A tag the source lacks is also removed from the target: in row 6 the old front tag
        // disappears and the new ID3v1 record is added.
        EXPECT_EQ(ReadAll(to), fromFront + otherAudio + fromV1);
        EXPECT_EQ(ReadAll(from), fromFront + m_mp3 + fromV1);
        // In both rows the source has both tags; the target has none in row 3 and both in row 15.
        // The outside programs run only for these two, as the bytes are already compared in each
        // row.
        if (row == 3 || row == 15) {
            EXPECT_EQ(decodedPcmMd5(to), otherPcm);
            const auto title = RunTool(kPython, {"-c",
                "import sys\nfrom mutagen.id3 import ID3\nprint(ID3(sys.argv[1])['TIT2'].text[0])", to});
            EXPECT_EQ(title.out.trimmed(), "New") << title.err.constData();
        }
    }
    // No audio found in the other file, or no file to copy from: nothing is written.
    const QString notMp3 = path("not.mp3");
    ASSERT_TRUE(WriteAll(notMp3, QByteArray(4096, 'x')));
    // The source from.mp3 is left over from the last row and has both tags, so it is the target
    // without audio that stops the copy.
    EXPECT_FALSE(CopyId3Tags(path("from.mp3"), notMp3, 1, nullptr).replaced);
    EXPECT_EQ(ReadAll(notMp3), QByteArray(4096, 'x'));
    const QString to = path("to.mp3");
    const QByteArray before = ReadAll(to);
    const WriteResult gone = CopyId3Tags(path("gone.mp3"), to, 1, nullptr);
    EXPECT_FALSE(gone.replaced);
    EXPECT_EQ(ReadAll(to), before);
}

} // namespace
} // namespace plenvo::tags::id3
