/*
 * Tests the INFO chunk that holds the texts of a WAV file: its bytes, how it is found and read,
 * which encoding its texts use, and how it is put into a file. Small builders make chunks and
 * whole WAV images in memory for the parser tests. The RiffFiles tests write into a WAV made by
 * sox, then read it back with ffprobe, exiftool, sox or the project's own reader. The sound bytes
 * must stay as they were, and the size in the RIFF header must match the file after each write.
 */
#include "id3_test_support.h"

#include "tags/riff_info.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace plenvo::tags {
namespace {

using plenvo::test::RunTool;
using test::ReadAll;
using test::WriteAll;

// RIFF numbers have their low byte first: 12345 is 0x3039 and becomes 39 30 00 00.
QByteArray Le32(std::uint32_t v)
{
    QByteArray b;
    b.append(char(v)).append(char(v >> 8)).append(char(v >> 16)).append(char(v >> 24));
    return b;
}

// The size field gives the payload alone; the pad byte that brings an odd payload to an even
// length is not counted. With pad set to false the chunk ends at an odd length, as some files have
// it.
QByteArray Chunk(const char* id, const QByteArray& payload, bool pad = true)
{
    QByteArray c(id, 4);
    c += Le32(std::uint32_t(payload.size())) + payload;
    if (pad && payload.size() % 2)
        c.append('\0');
    return c;
}

// The size counts the four letters WAVE and the chunks but not the first eight bytes, so it is the
// file size minus 8.
QByteArray Wav(const QByteArray& chunks)
{
    return QByteArray("RIFF", 4) + Le32(std::uint32_t(chunks.size() + 4)) + "WAVE" + chunks;
}

const QByteArray kFmt = Chunk("fmt ", QByteArray::fromHex("01000100401f0000401f000001000800"));

// Fields that are not named stay unset, which is different from a field given as "": that one is
// present and empty.
RiffTexts Texts(std::initializer_list<std::pair<RiffField, const char*>> values)
{
    RiffTexts t;
    for (const auto& [field, text] : values)
        t[size_t(field)] = QByteArray(text);
    return t;
}

TEST(RiffInfo, ChunkLayout)
{
    const QByteArray chunk = BuildRiffInfoChunk(
        Texts({{RiffField::Genre, "Rock"}, {RiffField::Artist, "Pop"}, {RiffField::Title, " "},
               {RiffField::Album, ""}}));
    // Artist first (table order); an even text gets two zero bytes; " " and "" none.
    const QByteArray expected = QByteArray("LIST", 4) + Le32(4 + 12 + 14) + "INFO"
        + "IART" + Le32(4) + QByteArray("Pop\0", 4) + "IGNR" + Le32(6) + QByteArray("Rock\0\0", 6);
    // The list size is 30: 4 for the letters INFO, 8 + 4 for the artist and 8 + 6 for the genre.
    // "Pop" and its zero byte make 4. "Rock" and its zero byte make 5, so a second zero follows,
    // and the entry size of 6 counts it.
    EXPECT_EQ(chunk.toHex(' '), expected.toHex(' '));
    // Without texts there is still a chunk: twelve bytes with a size of 4 and no entries.
    EXPECT_EQ(BuildRiffInfoChunk(RiffTexts{}), QByteArray("LIST\x04\0\0\0INFO", 12));
}

TEST(RiffInfo, ReadsTheInfoChunkWhereverItStands)
{
    const QByteArray info = BuildRiffInfoChunk(Texts({{RiffField::Title, "T"}, {RiffField::Comment, "C"}}));
    const QByteArray data = Chunk("data", QByteArray(101, '\x80'), false); // odd, unpadded
    struct Case {
        const char* name;
        QByteArray file;
    };
    // Behind unpadded odd data the INFO chunk starts one byte earlier than the padding rule says.
    // A reader that always skips the pad byte would miss the L of LIST there.
    const Case cases[] = {
        {"before the data", Wav(kFmt + info + Chunk("data", QByteArray(100, '\x80')))},
        {"after the data, no fact", Wav(kFmt + Chunk("data", QByteArray(100, '\x80')) + info)},
        {"after unpadded odd data", Wav(kFmt + data + info)},
        {"after padded odd data", Wav(kFmt + Chunk("data", QByteArray(101, '\x80')) + info)},
        {"lower-case ids", Wav(kFmt + QByteArray(info).replace("INFO", "info").replace("INAM", "inam")
                                   .replace("ICMT", "icmt") + Chunk("data", "xx"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RiffTexts t = ParseRiffInfo(c.file);
        // The "?" stands in for an unset field, so a missing text fails the comparison instead of
        // ending the test with an exception.
        EXPECT_EQ(t[size_t(RiffField::Title)].value_or("?"), QByteArray("T"));
        EXPECT_EQ(t[size_t(RiffField::Comment)].value_or("?"), QByteArray("C"));
        EXPECT_FALSE(t[size_t(RiffField::Artist)]);
    }
    // Not a WAV file, or damaged sizes: nothing, and no read outside the bytes.
    EXPECT_FALSE(ParseRiffInfo(QByteArray("RIFX....WAVE")).at(0));
    // The fixed seed gives the same 200 inputs on each run, so a failure can be repeated.
    QRandomGenerator rng(8102);
    for (int i = 0; i < 200; ++i) {
        QByteArray noise(int(rng.bounded(0, 300)), Qt::Uninitialized);
        for (char& ch : noise)
            ch = char(rng.bounded(256));
        // The LIST chunk claims a random 32-bit size while at most 299 bytes of noise follow, so
        // the claim is nearly always far too large.
        const QByteArray file = Wav(kFmt + QByteArray("LIST") + Le32(rng.generate()) + "INFO" + noise);
        for (const auto& text : ParseRiffInfo(file)) {
            if (text)
                EXPECT_LE(text->size(), file.size());
        }
    }
}

// The flags in the store decide where the texts come from. With Vorbis comments or an ID3v2 tag it
// is the raw values, and with only an ID3v1 tag it is the ID3v1 texts. The artist has a text but
// no raw value, so it must stay unset in the first two cases.
TEST(RiffInfo, WriterSourcesByPresenceFlags)
{
    TagStore s;
    s.m_strId3Title = QStringLiteral(u"Tïtle");
    s.m_pszTitle = RawText::FromText(QStringLiteral(u"Tïtle"), TextEncoding::Utf16Le);
    s.m_strId3Artist = QStringLiteral("no raw value");
    s.m_strV1Genre = QStringLiteral("17");
    s.m_strV1Album = QStringLiteral("V1");

    // Raw values (a UTF-16 value from an ID3 frame comes out as 8-bit text).
    s.g_bHasVorbisComments = 1;
    RiffTexts t = RiffTextsFromStore(s);
    // The letter ï is U+00EF and becomes the single byte EF.
    EXPECT_EQ(t[size_t(RiffField::Title)].value_or("?"), QByteArray("T\xEFtle"));
    EXPECT_FALSE(t[size_t(RiffField::Artist)]);

    s.g_bHasVorbisComments = 0;
    s.m_bId3v2 = 1;
    t = RiffTextsFromStore(s);
    EXPECT_EQ(t[size_t(RiffField::Title)].value_or("?"), QByteArray("T\xEFtle"));
    EXPECT_FALSE(t[size_t(RiffField::Artist)]); // only fields the ID3 reader took

    s.m_bId3v2 = 0;
    s.m_bId3v1 = 1;
    t = RiffTextsFromStore(s);
    // The ID3v1 genre number 17 is written out by its name.
    EXPECT_EQ(t[size_t(RiffField::Genre)].value_or("?"), QByteArray("Rock"));
    EXPECT_EQ(t[size_t(RiffField::Album)].value_or("?"), QByteArray("V1"));
    s.m_strV1Genre = QStringLiteral("148");
    // A number without a name gives a text that is present but empty. Were the field unset, "?"
    // would take its place and the check would fail.
    EXPECT_TRUE(RiffTextsFromStore(s)[size_t(RiffField::Genre)].value_or("?").isEmpty());
}

// INFO names no encoding: valid UTF-8 beyond ASCII is UTF-8 (Linux tools),
// anything else Windows-1252; what is written back keeps that encoding.
TEST(RiffInfo, TextIsUtf8WhereValidElseWindows1252AndKeepsItsEncoding)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
        bool utf8;
    };
    // The last four cases contain bytes that look like UTF-8 but are not valid: a sequence that is
    // cut off, one that goes on wrongly, one longer than needed and one that encodes a surrogate.
    // One such fault makes the whole text Windows-1252, so the cut C3 is read as Ã. Plain ASCII is
    // the same in both encodings and does not count as UTF-8.
    const Case cases[] = {
        {"ascii", "Plain", QStringLiteral("Plain"), false},
        {"utf8", "Ana M\xC3\xBCller", QStringLiteral(u"Ana Müller"), true},
        {"utf8 beyond 1252", "\xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x82\xAC", QStringLiteral(u"Łódź €"), true},
        {"1252", "Ana M\xFCller \x80", QStringLiteral(u"Ana Müller €"), false},
        {"cut sequence at the end", "Caf\xC3", QStringLiteral(u"CafÃ"), false},
        {"lead byte without follower", "\xC3\x28x", QStringLiteral(u"Ã(x"), false},
        {"overlong slash", "a\xC0\xAF", QStringLiteral(u"aÀ¯"), false},
        {"surrogate", "\xED\xA0\x80", QStringLiteral(u"í\u00A0€"), false},
    };
    for (const Case& c : cases) {
        RiffTexts read;
        read[size_t(RiffField::Title)] = c.bytes;
        const RiffFields fields = RiffFieldsOf(read);
        ASSERT_TRUE(fields[size_t(RiffField::Title)]) << c.name;
        EXPECT_EQ(fields[size_t(RiffField::Title)]->text(), c.text) << c.name;
        EXPECT_EQ(IsUtf8Info(read), c.utf8) << c.name;
        // Written back unchanged, bytes and encoding alike.
        EXPECT_EQ(EncodeRiffTexts(fields, IsUtf8Info(read)), read) << c.name;
    }

    // A new text in a Windows-1252 file: 1252 while it fits; a character 1252
    // lacks turns the whole chunk into UTF-8 rather than '?'.
    RiffFields fields;
    fields[size_t(RiffField::Artist)] = RawText::CodePage("Ana M\xFCller");
    fields[size_t(RiffField::Title)] = RawText::Utf8(QStringLiteral(u"Été").toUtf8());
    // The false says that the file was not UTF-8 before. Été fits Windows-1252, so the UTF-8 input
    // is converted to C9 74 E9.
    RiffTexts out = EncodeRiffTexts(fields, false);
    EXPECT_EQ(out[size_t(RiffField::Artist)].value_or("?"), QByteArray("Ana M\xFCller"));
    EXPECT_EQ(out[size_t(RiffField::Title)].value_or("?"), QByteArray("\xC9t\xE9"));
    fields[size_t(RiffField::Title)] = RawText::Utf8(QStringLiteral(u"Łódź").toUtf8());
    out = EncodeRiffTexts(fields, false);
    // The artist did not change, but its ü goes from FC to C3 BC: a chunk has one encoding for all
    // its texts, and the Ł in the title needs UTF-8.
    EXPECT_EQ(out[size_t(RiffField::Artist)].value_or("?"), QByteArray("Ana M\xC3\xBCller"));
    EXPECT_EQ(out[size_t(RiffField::Title)].value_or("?"), QByteArray("\xC5\x81\xC3\xB3" "d\xC5\xBA"));
    EXPECT_TRUE(IsUtf8Info(out));
}

class RiffFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox", "ffprobe", "exiftool");
        ASSERT_TRUE(m_dir.isValid());
        m_wav = m_dir.filePath(QStringLiteral("a.wav"));
        ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(m_wav, 44100, 1, 0.5)) << "sox could not make the fixture";
    }
    QTemporaryDir m_dir;
    QString m_wav;
};

TEST_F(RiffFiles, WrittenInfoIsReadByFfprobeAndExiftoolAndKeepsOtherChunks)
{
    // An old INFO chunk before the data and a cue chunk after it.
    const QByteArray original = ReadAll(m_wav);
    const qsizetype dataAt = original.indexOf("data");
    ASSERT_GT(dataAt, 0);
    const QByteArray cue = Chunk("cue ", Le32(0));
    // Beside its title the old chunk holds entries the texts do not name, as
    // ffmpeg and other tools write them (an odd one with its pad byte).
    QByteArray oldInfo = BuildRiffInfoChunk(Texts({{RiffField::Title, "Old title that is long"}}));
    // Both payloads have an odd length, 13 and 9 bytes, so each is followed by a pad byte that the
    // size does not count.
    oldInfo += Chunk("ISFT", "Lavf59.27.100") + Chunk("ICOP", QByteArray("(c) 2001\0", 9));
    // Two entries were appended after the chunk was built, so its size field at offset 4 has to be
    // set again.
    oldInfo.replace(4, 4, Le32(std::uint32_t(oldInfo.size() - 8)));
    // Leaves out the first twelve bytes of the file, since Wav() puts a new header with the right
    // size in front.
    const QByteArray body = original.mid(12, dataAt - 12) + oldInfo + original.mid(dataAt) + cue;
    ASSERT_TRUE(WriteAll(m_wav, Wav(body)));

    const RiffTexts texts = Texts({{RiffField::Title, "Title \xE9"}, {RiffField::Artist, "Artist"},
                                   {RiffField::Album, "Album"}, {RiffField::Genre, "Rock"},
                                   {RiffField::Track, "7"}, {RiffField::Date, "2024"},
                                   {RiffField::Comment, "Comment"}});
    // The second round meets the chunk written by the first and must replace it, not add another.
    for (int i = 0; i < 2; ++i) {
        const RiffResult r = WriteRiffInfo(m_wav, texts, nullptr);
        ASSERT_TRUE(r.ok);
    }
    const QByteArray written = ReadAll(m_wav);
    EXPECT_EQ(written.count("LIST"), 1);
    EXPECT_EQ(written.count("cue "), 1);
    EXPECT_FALSE(written.contains("Old title"));
    EXPECT_EQ(written.mid(4, 4), Le32(std::uint32_t(written.size() - 8)));
    // The sound bytes are the same.
    const qsizetype newData = written.indexOf("data");
    // The eight bytes of the chunk header and 44100 bytes of samples: half a second of mono sound
    // is 22050 samples of two bytes. The offset is looked up anew because the chunks before the
    // data may have moved.
    EXPECT_EQ(written.mid(newData, 8 + 44100), original.mid(dataAt, 8 + 44100));

    const auto probe = RunTool("ffprobe", {"-v", "error", "-of", "json", "-show_entries", "format_tags", m_wav});
    ASSERT_TRUE(probe.ok()) << probe.err.constData();
    const QJsonObject tags = QJsonDocument::fromJson(probe.out).object()["format"].toObject()["tags"].toObject();
    // ffprobe takes INFO text for UTF-8; the 8-bit letter is Windows-1252 (exiftool below).
    EXPECT_TRUE(tags["title"].toString().startsWith(QStringLiteral("Title ")));
    EXPECT_EQ(tags["artist"].toString(), QStringLiteral("Artist"));
    EXPECT_EQ(tags["album"].toString(), QStringLiteral("Album"));
    EXPECT_EQ(tags["genre"].toString(), QStringLiteral("Rock"));
    EXPECT_EQ(tags["track"].toString(), QStringLiteral("7"));
    EXPECT_EQ(tags["date"].toString(), QStringLiteral("2024"));
    EXPECT_EQ(tags["comment"].toString(), QStringLiteral("Comment"));
    EXPECT_EQ(tags["encoder"].toString(), QStringLiteral("Lavf59.27.100"));
    EXPECT_EQ(tags["copyright"].toString(), QStringLiteral("(c) 2001"));

    // Tells exiftool to read the INFO texts as Windows-1252, in which the byte E9 of the title is
    // é.
    const auto exif = RunTool("exiftool", {"-j", "-charset", "riff=cp1252", "-Title", "-Artist", "-Product",
                                           "-Genre", "-TrackNumber", "-DateCreated", "-Comment", m_wav});
    ASSERT_TRUE(exif.ok()) << exif.err.constData();
    const QJsonObject e = QJsonDocument::fromJson(exif.out).array().at(0).toObject();
    EXPECT_EQ(e["Title"].toString(), QStringLiteral(u"Title é"));
    EXPECT_EQ(e["Artist"].toString(), QStringLiteral("Artist"));
    EXPECT_EQ(e["Product"].toString(), QStringLiteral("Album"));
    EXPECT_EQ(e["Genre"].toString(), QStringLiteral("Rock"));
    EXPECT_EQ(e["Comment"].toString(), QStringLiteral("Comment"));

    // sox still reads the sound.
    EXPECT_TRUE(RunTool("sox", {m_wav, "-n", "stat"}).ok());

    // And the reader takes the texts into the store.
    TagStore store;
    // Set beforehand to show that a comment found in the file replaces the one in the store.
    store.m_strComment = QStringLiteral("kept");
    const RiffResult read = ReadRiffInfoTags(m_wav, store);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(store.m_strTitle, QStringLiteral(u"Title é"));
    ASSERT_TRUE(store.m_pszTitle);
    EXPECT_EQ(store.m_pszTitle->encoding, TextEncoding::SystemCodePage);
    EXPECT_EQ(store.m_strComment, QStringLiteral("Comment"));
}

// A WAV the program is writing (its own work file) takes its INFO chunk in
// place: behind its chunks, or over an INFO chunk that stands last, the rest
// of the file not written again (same file, same bytes in front). With the INFO
// chunk elsewhere the file is written whole. Either way one INFO chunk, the
// sound bytes as they were, read by exiftool and sox.
TEST_F(RiffFiles, TheProgramsOwnWavTakesItsInfoInPlaceWhereTheChunkGoesLast)
{
    const QByteArray original = ReadAll(m_wav);
    const qsizetype dataAt = original.indexOf("data");
    ASSERT_GT(dataAt, 0);
    // Runs from the data chunk to the end of the file, so it includes the chunk header.
    const QByteArray sound = original.mid(dataAt);
    const QByteArray oldInfo = BuildRiffInfoChunk(Texts({{RiffField::Title, "Old title that is long"}}));
    struct Case {
        const char* name;
        QByteArray body;
        bool inPlace;
    };
    const Case cases[] = {
        {"no INFO", original.mid(12), true},
        {"INFO last", original.mid(12) + oldInfo, true},
        {"INFO before the data", original.mid(12, dataAt - 12) + oldInfo + sound, false},
    };
    const RiffTexts texts = Texts({{RiffField::Title, "New"}, {RiffField::Artist, "Artist"}});
    for (const Case& c : cases) {
        const QByteArray before = Wav(c.body);
        ASSERT_TRUE(WriteAll(m_wav, before));
        // Looks the file up again on each call. A file replaced by a new one under the same name
        // has another inode, while one changed in place keeps it.
        const auto inode = [&] {
            struct stat st {};
            ::stat(QFile::encodeName(m_wav).constData(), &st);
            return st.st_ino;
        };
        const ino_t first = inode();
        ASSERT_TRUE(WriteRiffInfoInPlace(m_wav, texts, nullptr).ok) << c.name;
        const QByteArray written = ReadAll(m_wav);
        EXPECT_EQ(written.count("LIST"), 1) << c.name;
        EXPECT_FALSE(written.contains("Old title")) << c.name;
        EXPECT_EQ(written.mid(4, 4), Le32(std::uint32_t(written.size() - 8))) << c.name;
        EXPECT_EQ(inode() == first, c.inPlace) << c.name;
        // Starts at offset 8 because the size field before it changes with the new chunk. From
        // there to the end of the sound nothing may differ.
        if (c.inPlace)
            EXPECT_EQ(written.mid(8, dataAt - 8 + sound.size()), before.mid(8, dataAt - 8 + sound.size())) << c.name;
        EXPECT_EQ(written.mid(written.indexOf("data"), sound.size()), sound) << c.name;
        const auto exif = RunTool("exiftool", {"-j", "-Title", "-Artist", m_wav});
        ASSERT_TRUE(exif.ok()) << exif.err.constData();
        const QJsonObject e = QJsonDocument::fromJson(exif.out).array().at(0).toObject();
        EXPECT_EQ(e["Title"].toString(), QStringLiteral("New")) << c.name;
        EXPECT_EQ(e["Artist"].toString(), QStringLiteral("Artist")) << c.name;
        EXPECT_TRUE(RunTool("sox", {m_wav, "-n", "stat"}).ok()) << c.name;
    }
}

// A file without a RIFF header is refused and keeps its bytes, and one that cannot be opened is
// reported as a file error.
TEST_F(RiffFiles, FilesThatAreNoWavAreLeftAlone)
{
    const QString other = m_dir.filePath(QStringLiteral("x.wav"));
    const QByteArray bytes("not a RIFF file at all");
    ASSERT_TRUE(WriteAll(other, bytes));
    EXPECT_FALSE(WriteRiffInfo(other, Texts({{RiffField::Title, "T"}}), nullptr).ok);
    EXPECT_EQ(ReadAll(other), bytes);
    EXPECT_EQ(WriteRiffInfo(m_dir.filePath(QStringLiteral("missing.wav")), RiffTexts{}, nullptr).message.form,
              UserMessage::Form::FileError);
}

TEST_F(RiffFiles, SizeFix)
{
    QByteArray bytes = ReadAll(m_wav);
    // Puts a wrong size into the header; the fix has to work out the right one from the length of
    // the file, which is that length minus 8.
    bytes.replace(4, 4, Le32(12345));
    ASSERT_TRUE(WriteAll(m_wav, bytes));
    EXPECT_TRUE(FixRiffSize(m_wav).ok);
    EXPECT_EQ(ReadAll(m_wav).mid(4, 4), Le32(std::uint32_t(bytes.size() - 8)));
}

} // namespace
} // namespace plenvo::tags
