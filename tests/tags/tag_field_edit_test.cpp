// Field edits of tags kept otherwise as they stand, judged by mutagen: every
// frame or item but the edited one reads as before, in the tag shapes taggers
// write (ID3v2.3 and 2.4, unsynchronised, with an extended header, grown beyond
// its padding), and the shapes an edit cannot take are refused.
#include "tags/tag_field_edit.h"

#include "id3_test_support.h"
#include "support/tools.h"
#include "tags/id3/id3_format.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace plenvo::tags;
using plenvo::test::RunTool;

namespace {

const char* const kPython = "/usr/bin/python3";

// The tag a tagger writes: a repeated artist, two pictures, two comments and
// frames no editor shows.
const char* const kMakeTag = R"(import sys
from mutagen.id3 import ID3,TIT2,TPE1,TALB,APIC,TXXX,PRIV,USLT,COMM
t=ID3()
t.add(TIT2(encoding=3,text='Old T'))
t.add(TPE1(encoding=3,text=['Art','Second']))
t.add(TALB(encoding=1,text='Album'))
t.add(APIC(encoding=3,mime='image/png',type=4,desc='back',data=b'\x89PNG back \xff\xe0 bytes'))
t.add(APIC(encoding=3,mime='image/jpeg',type=3,desc='front',data=b'\xff\xd8\xff front \xff\x00 bytes'))
t.add(TXXX(encoding=3,desc='MYKEY',text=['my value']))
t.add(PRIV(owner='com.example.own',data=b'\x00\x01\xff'))
t.add(USLT(encoding=3,lang='eng',desc='',text='la la'))
t.add(COMM(encoding=0,lang='deu',desc='first',text='a comment'))
t.add(COMM(encoding=3,lang='eng',desc='second',text='another'))
t.save(sys.argv[1],v2_version=int(sys.argv[2]),v1=0)
)";

// Every frame, one a line: its key and what mutagen reads of it.
const char* const kDumpTag = R"(import sys
from mutagen.id3 import ID3
t=ID3(sys.argv[1])
print(t.version[1])
for k in sorted(t.keys()): print(k, repr(t[k]))
)";

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The bytes with a zero stuffed after every FF that a reader would misread.
QByteArray Unsynchronise(const QByteArray& in)
{
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        out.append(in[i]);
        if (uchar(in[i]) == 0xFF && (i + 1 == in.size() || uchar(in[i + 1]) >= 0xE0 || in[i + 1] == 0))
            out.append('\0');
    }
    return out;
}

// Bytes of a literal, zeros included.
template <size_t N>
QByteArray B(const char (&s)[N])
{
    return QByteArray(s, N - 1);
}

// Tag shapes made from mutagen's tag of the version.
enum class Shape { AsWritten, Unsynchronised, FramesUnsynchronised, ExtendedHeader, ExtendedHeaderCrc, Footer };

QByteArray Reshape(const QByteArray& tag, Shape shape)
{
    const qsizetype size = qsizetype(plenvo::tags::id3::SynchsafeToInt(reinterpret_cast<const uchar*>(tag.constData()) + 6));
    QByteArray body = tag.mid(10, size);
    unsigned char flags = 0;
    if (shape == Shape::Unsynchronised && tag[3] < 4) {
        body = Unsynchronise(body);
        flags = 0x80;
    } else if (shape == Shape::Unsynchronised || shape == Shape::FramesUnsynchronised) {
        // Version 2.4: each frame on its own, its size that of the bytes stored,
        // flagged by the tag or by each frame.
        QByteArray frames;
        for (qsizetype pos = 0; pos + 10 <= body.size() && body[pos] != 0;) {
            const auto* u = reinterpret_cast<const uchar*>(body.constData() + pos + 4);
            const qsizetype n = qsizetype(plenvo::tags::id3::SynchsafeToInt(u));
            const QByteArray stored = Unsynchronise(body.mid(pos + 10, n));
            const QByteArray frameFlags = shape == Shape::Unsynchronised ? body.mid(pos + 8, 2) : B("\0\x02");
            frames += body.mid(pos, 4) + test::Synchsafe(std::uint32_t(stored.size())) + frameFlags + stored;
            pos += 10 + n;
        }
        body = frames;
        flags = shape == Shape::Unsynchronised ? 0x80 : 0;
    } else if (shape == Shape::ExtendedHeader) {
        // Six bytes after the size: no flags, no padding counted.
        body = test::Be32(6) + QByteArray(6, '\0') + body;
        flags = 0x40;
    } else if (shape == Shape::ExtendedHeaderCrc && tag[3] < 4) {
        // A checksum of the frames (any four bytes: readers do not check it).
        body = test::Be32(10) + B("\x80\0\0\0\0\0\x12\x34\x56\x78") + body;
        flags = 0x40;
    } else if (shape == Shape::ExtendedHeaderCrc) {
        // Version 2.4: the update and CRC flags, the CRC in five synchsafe bytes.
        body = test::Synchsafe(13) + B("\x01\x60\x00\x05\x01\x02\x03\x04\x05") + body;
        flags = 0x40;
    } else if (shape == Shape::Footer) {
        // A tag with a footer holds no padding.
        while (body.endsWith('\0'))
            body.chop(1);
        flags = 0x10;
    }
    QByteArray out("ID3", 3);
    out.append(tag[3]).append('\0').append(char(flags));
    out.append(test::Synchsafe(std::uint32_t(body.size())));
    out += body;
    if (shape == Shape::Footer)
        out += "3DI" + out.mid(3, 7);
    return out;
}

// A version-2.2 tag as older players wrote it (mutagen writes none): the same
// frames in their three-letter forms.
QByteArray V22Tag()
{
    using test::Frame;
    const QByteArray frames =
        Frame(2, "TT2", B("\0Old T")) + Frame(2, "TP1", B("\0Art/Second")) + Frame(2, "TAL", B("\0Album")) +
        Frame(2, "PIC", B("\0PNG\x04" "back\0\x89PNG back \xff\xe0 bytes")) +
        Frame(2, "PIC", B("\0JPG\x03" "front\0\xff\xd8\xff front \xff\x00 bytes")) +
        Frame(2, "TXX", B("\0MYKEY\0my value")) + Frame(2, "ULT", B("\0eng\0la la")) +
        Frame(2, "COM", B("\0deufirst\0a comment")) + Frame(2, "COM", B("\0engsecond\0another"));
    return test::Tag(2, frames, 0, 256);
}

struct Case {
    const char* name;
    int version;
    Shape shape;
    FieldEdits edits;
    // The dump's lines that change: key → new line ("" : the frame goes).
    std::vector<std::pair<QString, QString>> changed;
    bool grows = false;
    PictureEdit::Kind picture = PictureEdit::Kind::Keep;
};

QString Dump(const QString& path)
{
    const auto r = RunTool(kPython, {"-c", kDumpTag, path});
    return r.exitCode == 0 ? QString::fromUtf8(r.out).trimmed() : QString("<mutagen failed> ") + r.err;
}

} // namespace

TEST(TagFieldEdit, Id3v2FramesOtherThanTheEditedOnesReadAsBefore)
{
    PLENVO_REQUIRE_TOOLS(kPython);
    const QString longTitle(3000, QChar('x'));
    const Case cases[] = {
        {"2.4 title", 4, Shape::AsWritten, {{EditField::Title, "New title"}},
         {{"TIT2", "TIT2 TIT2(encoding=<Encoding.UTF16: 1>, text=['New title'])"}}},
        {"2.3 title", 3, Shape::AsWritten, {{EditField::Title, "New title"}},
         {{"TIT2", "TIT2 TIT2(encoding=<Encoding.UTF16: 1>, text=['New title'])"}}},
        {"2.3 unsynchronised", 3, Shape::Unsynchronised, {{EditField::Title, "New title"}},
         {{"TIT2", "TIT2 TIT2(encoding=<Encoding.UTF16: 1>, text=['New title'])"}}},
        // Rebuilt from its frames alone, the tag has no padding to take the new title.
        {"2.4 unsynchronised", 4, Shape::Unsynchronised, {{EditField::Title, "New title"}},
         {{"TIT2", "TIT2 TIT2(encoding=<Encoding.UTF16: 1>, text=['New title'])"}}, true},
        {"2.3 extended header", 3, Shape::ExtendedHeader, {{EditField::Title, "New title"}},
         {{"TIT2", "TIT2 TIT2(encoding=<Encoding.UTF16: 1>, text=['New title'])"}}},
        {"2.3 extended header with a checksum", 3, Shape::ExtendedHeaderCrc, {{EditField::Title, "New title"}},
         {{"TIT2", "TIT2 TIT2(encoding=<Encoding.UTF16: 1>, text=['New title'])"}}},
        {"2.4 extended header with a checksum", 4, Shape::ExtendedHeaderCrc, {{EditField::Title, "New title"}},
         {{"TIT2", "TIT2 TIT2(encoding=<Encoding.UTF16: 1>, text=['New title'])"}}},
        {"2.4 footer", 4, Shape::Footer, {{EditField::Title, "New title"}},
         {{"TIT2", "TIT2 TIT2(encoding=<Encoding.UTF16: 1>, text=['New title'])"}}, true},
        {"2.4 footer, album gone", 4, Shape::Footer, {{EditField::Album, ""}}, {{"TALB", ""}}},
        // The front cover is the one shown, so the one removed.
        {"2.4 unsynchronised, cover removed", 4, Shape::Unsynchronised, {}, {{"APIC:front", ""}}, false,
         PictureEdit::Kind::RemoveShown},
        {"2.4 frames unsynchronised, cover removed", 4, Shape::FramesUnsynchronised, {}, {{"APIC:front", ""}}, false,
         PictureEdit::Kind::RemoveShown},
        // The comment's language and description read through its stuffing.
        {"2.4 frames unsynchronised, comment", 4, Shape::FramesUnsynchronised, {{EditField::Comment, "changed"}},
         {{"COMM", "COMM"}}, true},
        {"2.4 unsynchronised, comment", 4, Shape::Unsynchronised, {{EditField::Comment, "changed"}}, {{"COMM", "COMM"}},
         true},
        {"2.3 unsynchronised, cover removed", 3, Shape::Unsynchronised, {}, {{"APIC:front", ""}}, false,
         PictureEdit::Kind::RemoveShown},
        {"2.2", 2, Shape::AsWritten, {{EditField::Title, "New title"}},
         {{"TIT2", "TIT2 TIT2(encoding=<Encoding.UTF16: 1>, text=['New title'])"}}},
        {"2.2 unsynchronised", 2, Shape::Unsynchronised, {{EditField::Title, "New title"}},
         {{"TIT2", "TIT2 TIT2(encoding=<Encoding.UTF16: 1>, text=['New title'])"}}},
        // The first comment in the tag keeps its language and description; the other stays.
        {"2.4 comment and album gone", 4, Shape::AsWritten,
         {{EditField::Comment, "changed"}, {EditField::Album, ""}},
         {{"COMM", "COMM"}, {"TALB", ""}}},
        {"2.3 grown past its padding", 3, Shape::AsWritten, {{EditField::Title, longTitle}},
         {{"TIT2", "TIT2 TIT2(encoding=<Encoding.UTF16: 1>, text=['" + longTitle + "'])"}}, true},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString made = dir.filePath("made.id3"), edited = dir.filePath("edited.id3");
        QFile::remove(made);
        QByteArray tag;
        if (c.version == 2) {
            tag = V22Tag();
        } else {
            ASSERT_EQ(RunTool(kPython, {"-c", kMakeTag, made, QString::number(c.version)}).exitCode, 0);
            tag = ReadAll(made);
        }
        tag = Reshape(tag, c.shape);
        // Bytes behind the tag, as the audio stands there (a reader may look past
        // an extended header).
        const QByteArray behind(64, '\0');
        ASSERT_TRUE(WriteAll(made, tag + behind));
        QStringList expected = Dump(made).split('\n');
        ASSERT_GE(expected.size(), 10) << expected.join('\n').toStdString();
        for (auto [key, line] : c.changed) {
            if (key == "COMM") {
                // The comment the editor shows: the first COMM frame of the tag.
                const qsizetype at = tag.indexOf("COMM");
                const QString lang = QString::fromLatin1(tag.mid(at + 11, 3));
                const QString desc = lang == "deu" ? "first" : "second";
                key = "COMM:" + desc + ":" + lang;
                line = key + " COMM(encoding=<Encoding.UTF16: 1>, lang='" + lang + "', desc='" + desc +
                       "', text=['changed'])";
            }
            for (qsizetype i = 0; i < expected.size(); ++i) {
                if (expected[i].startsWith(key + ' ')) {
                    if (line.isEmpty())
                        expected.removeAt(i);
                    else
                        expected[i] = line;
                    break;
                }
            }
        }
        PictureEdit picture;
        picture.kind = c.picture;
        const std::optional<QByteArray> out = EditId3v2Tag(tag, c.edits, picture, {{'e', 'n', 'g'}});
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->size() > tag.size(), c.grows) << out->size() << " against " << tag.size();
        // The extended header and the footer stay; a checksum that no longer
        // holds goes with its flag.
        const uchar flags = uchar((*out)[5]);
        const bool extended = c.shape == Shape::ExtendedHeader || c.shape == Shape::ExtendedHeaderCrc;
        EXPECT_EQ(bool(flags & 0x40), extended);
        if (extended && c.version == 3) {
            EXPECT_EQ(out->mid(10, 6), test::Be32(6) + B("\0\0"));
            const qsizetype body = qsizetype(plenvo::tags::id3::SynchsafeToInt(reinterpret_cast<const uchar*>(out->constData()) + 6));
            const qsizetype padding = qsizetype(plenvo::tags::id3::BigEndian32(reinterpret_cast<const uchar*>(out->constData()) + 16));
            EXPECT_TRUE(padding >= 0 && padding < body && out->mid(10 + body - padding, padding) == QByteArray(padding, '\0'));
        }
        if (extended && c.version == 4 && c.shape == Shape::ExtendedHeaderCrc)
            EXPECT_EQ(out->mid(10, 7), test::Synchsafe(7) + B("\x01\x40\x00"));
        EXPECT_EQ(bool(flags & 0x10), c.shape == Shape::Footer);
        if (c.shape == Shape::Footer) {
            const qsizetype end = 10 + qsizetype(plenvo::tags::id3::SynchsafeToInt(reinterpret_cast<const uchar*>(out->constData()) + 6));
            EXPECT_EQ(out->mid(end), "3DI" + out->mid(3, 7));
        }
        ASSERT_TRUE(WriteAll(edited, *out + behind));
        EXPECT_EQ(Dump(edited).toStdString(), expected.join('\n').toStdString());
    }
}

// A version-2.3 picture frame sized as version 2.4 sizes frames (some taggers
// write them so): the edit reads it, and writes its size back as version 2.3
// says, so that a tag grown by the edit still walks to the frames behind it,
// and the same edit made again changes nothing.
TEST(TagFieldEdit, APictureSizedAsVersion24DoesNotSwallowTheFramesBehindIt)
{
    PLENVO_REQUIRE_TOOLS(kPython);
    using plenvo::tags::test::Frame;
    const QByteArray picture = B("\0image/png\0\x04back\0") + QByteArray(300, '\x55');
    QByteArray apic = Frame(3, "APIC", picture);
    apic.replace(4, 4, plenvo::tags::test::Synchsafe(std::uint32_t(picture.size())));
    const QByteArray frames = Frame(3, "TIT2", B("\0Old")) + apic;
    const QByteArray tag = B("ID3\x03\0\0") + plenvo::tags::test::Synchsafe(std::uint32_t(frames.size() + 4)) + frames +
                           QByteArray(4, '\0');
    const FieldEdits edits{{EditField::Title, QString(200, QChar('t'))}, {EditField::Track, "3/9"}};
    const std::optional<QByteArray> out = EditId3v2Tag(tag, edits, {}, {{'e', 'n', 'g'}});
    ASSERT_TRUE(out.has_value());
    ASSERT_GT(out->size(), tag.size());
    EXPECT_EQ(EditId3v2Tag(*out, edits, {}, {{'e', 'n', 'g'}}), out);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString edited = dir.filePath("edited.id3");
    ASSERT_TRUE(WriteAll(edited, *out + QByteArray(64, '\0')));
    const QStringList lines = Dump(edited).split('\n');
    EXPECT_EQ(lines.filter(QRegularExpression("^(APIC|TIT2|TRCK)")).size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter("TRCK").join("").contains("3/9")) << lines.join('\n').toStdString();
}

TEST(TagFieldEdit, TagsThatCannotBeEditedFrameByFrameAreRefused)
{
    using namespace plenvo::tags::test;
    const QByteArray title = Frame(3, "TIT2", QByteArray("\0Old", 4));
    const struct {
        const char* name;
        QByteArray tag;
    } cases[] = {
        {"a compressed version-2.2 tag", Tag(2, Frame(2, "TT2", QByteArray("\0Old", 4)), 0x40)},
        {"a frame running past the tag", Tag(3, title.left(title.size() - 2)).left(10 + title.size() - 2) + "x"},
        {"a frame id of no letters", Tag(3, QByteArray("t!t2") + title.mid(4))},
        {"a size past the bytes", Tag(3, title).left(12)},
        {"no tag", QByteArray("fLaC\0\0\0\0\0\0", 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(EditId3v2Tag(c.tag, {{EditField::Title, "New"}}, {}, {{'e', 'n', 'g'}}).has_value());
    }
}

TEST(TagFieldEdit, Id3v1RecordKeepsTheBytesOfFieldsNotEdited)
{
    // An ID3v1.0 record: a 30-byte comment, no track.
    QByteArray record(128, '\0');
    record.replace(0, 3, "TAG");
    record.replace(3, 5, "Old T");
    record.replace(33, 3, "Art");
    record.replace(97, 30, QByteArray(30, 'c'));
    record[127] = char(17);
    const QByteArray titled = EditId3v1Record(record, {{EditField::Title, "New title"}});
    EXPECT_EQ(titled.mid(3, 30), QByteArray("New title") + QByteArray(21, '\0'));
    EXPECT_EQ(titled.left(3) + titled.mid(33), record.left(3) + record.mid(33));

    // A track number needs ID3v1.1: the comment gives up its last two bytes.
    const QByteArray tracked = EditId3v1Record(record, {{EditField::Track, "7/9"}, {EditField::Genre, "Jazz"}});
    EXPECT_EQ(tracked.left(125), record.left(125));
    EXPECT_EQ(tracked.mid(125), QByteArray("\0\x07\x08", 3));
}

TEST(TagFieldEdit, ApeItemsOtherThanTheEditedOnesReadAsBefore)
{
    PLENVO_REQUIRE_TOOLS(kPython);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString made = dir.filePath("made.apetag"), edited = dir.filePath("edited.apetag");
    ASSERT_TRUE(WriteAll(made, QByteArray(64, '\x55')));
    ASSERT_EQ(RunTool(kPython, {"-c",
                                "import sys\nfrom mutagen.apev2 import APEv2,APEValue,BINARY,EXTERNAL\na=APEv2()\n"
                                "a['Title']='Old T';a['Artist']=['Art','Second'];a['MyItem']='own'\n"
                                "a['Composer']=APEValue('http://example.org/c',EXTERNAL)\n"
                                "a['Cover Art (Back)']=APEValue(b'back.png\\x00back bytes',BINARY)\n"
                                "a['Cover Art (Front)']=APEValue(b'front.jpg\\x00front bytes',BINARY)\n"
                                "a.save(sys.argv[1])",
                                made})
                  .exitCode,
              0);
    const QByteArray file = ReadAll(made);
    const QByteArray tag = file.mid(64);
    const ApeFields fields = ReadApeFields(tag);
    ASSERT_TRUE(fields.found);
    EXPECT_EQ(fields.texts[size_t(EditField::Title)], QString("Old T"));
    EXPECT_EQ(fields.texts[size_t(EditField::Artist)], QString("Art"));
    EXPECT_EQ(fields.cover, QByteArray("front bytes"));

    PictureEdit remove;
    remove.kind = PictureEdit::Kind::RemoveShown;
    const std::optional<QByteArray> out =
        EditApeTag(tag, {{EditField::Title, "New title"}, {EditField::Year, "2026"}, {EditField::Composer, "Comp"}},
                   remove);
    ASSERT_TRUE(out.has_value());
    ASSERT_TRUE(WriteAll(edited, file.left(64) + *out));
    const auto r = RunTool(kPython, {"-c",
                                     "import sys\nfrom mutagen.apev2 import APEv2\na=APEv2(sys.argv[1])\n"
                                     "for k in sorted(a.keys()): print(k, repr(a[k]))",
                                     edited});
    EXPECT_EQ(r.out.trimmed().toStdString(),
              "Artist APETextValue('Art\\x00Second', 0)\n"
              "Composer APETextValue('Comp', 0)\n"
              "Cover Art (Back) APEBinaryValue(b'back.png\\x00back bytes', 1)\n"
              "MyItem APETextValue('own', 0)\n"
              "Title APETextValue('New title', 0)\n"
              "Year APETextValue('2026', 0)");
    EXPECT_FALSE(EditApeTag("APETAGEX is not where it should be", {}, {}).has_value());
}

TEST(TagFieldEdit, ApeCoverShownAndRemovedIsTheFrontElseTheFirst)
{
    PLENVO_REQUIRE_TOOLS(kPython);
    const struct {
        const char* name;
        const char* items; // mutagen statements adding the cover items
        QByteArray shown;
        const char* left; // the cover items mutagen reads after Remove
    } cases[] = {
        {"back only", "a['Cover Art (Back)']=APEValue(b'back.png\\x00back bytes',BINARY)\n", "back bytes", ""},
        {"back, then front",
         "a['Cover Art (Back)']=APEValue(b'back.png\\x00back bytes',BINARY)\n"
         "a['Cover Art (Front)']=APEValue(b'front.jpg\\x00front bytes',BINARY)\n",
         "front bytes", "Cover Art (Back)"},
        // mutagen writes the shorter item first: the back cover.
        {"artist and back, no front", "a['Cover Art (Artist)']=APEValue(b'a.png\\x00artist bytes',BINARY)\n"
                                      "a['Cover Art (Back)']=APEValue(b'back.png\\x00back bytes',BINARY)\n",
         "back bytes", "Cover Art (Artist)"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString made = dir.filePath("made.apetag"), edited = dir.filePath("edited.apetag");
        ASSERT_TRUE(WriteAll(made, QByteArray(64, '\x55')));
        ASSERT_EQ(RunTool(kPython, {"-c",
                                    QString("import sys\nfrom mutagen.apev2 import APEv2,APEValue,BINARY\na=APEv2()\n"
                                            "a['Title']='T'\n") +
                                        c.items + "a.save(sys.argv[1])",
                                    made})
                      .exitCode,
                  0);
        const QByteArray file = ReadAll(made);
        const QByteArray tag = file.mid(64);
        EXPECT_EQ(ReadApeFields(tag).cover, c.shown);
        PictureEdit remove;
        remove.kind = PictureEdit::Kind::RemoveShown;
        const std::optional<QByteArray> out = EditApeTag(tag, {}, remove);
        ASSERT_TRUE(out.has_value());
        ASSERT_TRUE(WriteAll(edited, file.left(64) + *out));
        const auto r = RunTool(kPython, {"-c",
                                         "import sys\nfrom mutagen.apev2 import APEv2\na=APEv2(sys.argv[1])\n"
                                         "print(' '.join(k for k in sorted(a.keys()) if k.startswith('Cover')))",
                                         edited});
        EXPECT_EQ(r.out.trimmed().toStdString(), c.left);
    }
}
