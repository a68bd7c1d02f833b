// MP4 items on the tag store: read from files tagged by mutagen and
// AtomicParsley, written by us and checked by them; the mapping into the store's
// fields and back; and the items box kept byte for byte as it was written before
// the items moved onto the store.
#include "codecs/mp4/aac_tag_carry.h"
#include "codecs/encoders/aac_encoder.h"
#include "mp4_test_support.h"
#include "platform/mp4/mp4_writer.h"
#include "tags/mp4/mp4_items.h"
#include "tags/mp4_item_edit.h"

using namespace plenvo;
using namespace plenvo::codecs;
using namespace plenvo::tags;
using namespace mp4test;

namespace {

// An MP4 with one AAC track of silence and the given user data.
bool WriteTaggedMp4(const QString& path, const QByteArray& udta)
{
    // The track and the user data are set before the first sample is written, and Finish comes
    // last, its result being the result of the whole call.
    mp4::Mp4AacWriter w;
    if (!w.Create(path))
        return false;
    w.SetAudioTrack(44100, 2, QByteArray::fromHex("1210"), 128000);
    w.SetUserData(udta);
    const uchar silence[6] = {0x21, 0x10, 0x04, 0x60, 0x8C, 0x1C};
    // Ten frames of 1024 samples are 10240 samples, about 0.23 s at 44100 Hz; the tests look only
    // at the items, so the sound can be this short.
    for (int i = 0; i < 10; ++i) {
        if (!w.WriteSample(silence, 6, 1024))
            return false;
    }
    return w.Finish();
}

QString Mutagen(const QString& file, const QString& key)
{
    // get() makes Python print None for a key the file lacks, which is how a test sees that an
    // item was left out. Lists print in Python's own notation, such as ['Rock'], and trimmed()
    // removes the newline that print adds.
    QByteArray out;
    Exec("/usr/bin/python3",
         {"-c", "import sys,mutagen.mp4 as m\nprint(m.MP4(sys.argv[1]).get(sys.argv[2]))", file,
          key},
         &out);
    return QString::fromUtf8(out).trimmed();
}

} // namespace

TEST(Mp4Items, ReadsWhatMutagenWroteIntoTheStore)
{
    QTemporaryDir dir;
    const QString m4a = dir.filePath("a.m4a");
    ASSERT_TRUE(MakeSine(dir.filePath("s.wav"), 2, 0.5));
    ASSERT_TRUE(Ffmpeg({"-i", dir.filePath("s.wav"), "-c:a", "aac", m4a}));
    // The backslashes are doubled so that Python, not the C++ compiler, resolves the escapes: \xa9
    // becomes the © that starts the item names, and \x89 the first byte of the cover.
    const QString script = QStringLiteral(
        "import sys,mutagen.mp4 as m\n"
        "f=m.MP4(sys.argv[1])\n"
        "f['\\xa9nam']=['Ti\\u00e9tle']; f['\\xa9ART']=['Art']; f['\\xa9alb']=['Alb']\n"
        "f['\\xa9wrt']=['Wri']; f['\\xa9day']=['1999']; f['\\xa9cmt']=['Com']; f['\\xa9gen']=['Rock']\n"
        "f['trkn']=[(5,12)]; f['disk']=[(1,2)]; f['cpil']=True\n"
        "f['covr']=[m.MP4Cover(b'\\x89PNG....', imageformat=m.MP4Cover.FORMAT_PNG)]\n"
        "f.save()\n");
    ASSERT_TRUE(Exec("/usr/bin/python3", {"-c", script, m4a}));

    TagStore s;
    ASSERT_TRUE(ReadMp4Items(m4a, s, true));
    EXPECT_TRUE(s.g_bHasMp4Tags);
    EXPECT_EQ(s.m_strId3Title, QString::fromUtf8("Tiétle"));
    // The title is held twice, as decoded text and as raw UTF-8 bytes, where é is the pair C3 A9;
    // both have to be filled by the read.
    EXPECT_EQ(s.m_pszTitle, RawText::Utf8("Ti\xC3\xA9tle"));
    EXPECT_EQ(s.m_strId3Artist, "Art");
    EXPECT_EQ(s.m_strId3Album, "Alb");
    EXPECT_EQ(s.m_strId3Composer, "Wri");
    EXPECT_EQ(s.m_strId3Year, "1999");
    EXPECT_EQ(s.m_strId3Comment, "Com");
    EXPECT_EQ(s.m_strId3Genre, "Rock");
    // The track pair (5,12) is joined into one text, while the disk pair (1,2) below stays two
    // integers.
    EXPECT_EQ(s.m_strId3Track, "5/12");
    EXPECT_EQ(s.m_nMp4Disk, 1);
    EXPECT_EQ(s.m_nMp4TotalDisks, 2);
    EXPECT_EQ(s.m_nMp4Compilation, 1);
    EXPECT_EQ(s.m_pMp4Cover, QByteArray("\x89PNG...."));
    // The cover as a preview with the MIME type the program keeps.
    EXPECT_TRUE(s.m_bHasCover);
    EXPECT_EQ(s.m_strCoverMime, "image/png");
    EXPECT_EQ(ReadAll(s.m_strCoverFile), QByteArray("\x89PNG...."));
    // Copied now because the path is needed again after ClearTagStore, to check that the file
    // itself is gone.
    const QString preview = s.m_strCoverFile;

    // Written back from the store, mutagen reads the same items.
    const QString out = dir.filePath("out.m4a");
    ASSERT_TRUE(WriteTaggedMp4(out, BuildMp4ItemsUdta(s, "tool")));
    EXPECT_EQ(Mutagen(out, "\xc2\xa9nam"), QString::fromUtf8("['Tiétle']"));
    EXPECT_EQ(Mutagen(out, "\xc2\xa9gen"), "['Rock']");
    EXPECT_EQ(Mutagen(out, "trkn"), "[(5, 12)]");
    EXPECT_EQ(Mutagen(out, "disk"), "[(1, 2)]");
    EXPECT_EQ(Mutagen(out, "cpil"), "True");
    EXPECT_TRUE(Mutagen(out, "covr").contains("b'\\x89PNG....'"));
    // The bytes alone wouldn't show which image type was written; mutagen prints the type code
    // too, and 14 is the one for PNG.
    EXPECT_TRUE(Mutagen(out, "covr").contains("PNG: 14>"));

    // Emptying the store drops every item and the preview.
    ClearTagStore(s);
    // The flag is reset by hand as well, so the build below sees neither items nor a store marked
    // as holding MP4 tags. With an empty tool name there is nothing left to write, and the result
    // is empty rather than a box without items.
    s.g_bHasMp4Tags = 0;
    EXPECT_FALSE(QFile::exists(preview));
    EXPECT_TRUE(BuildMp4ItemsUdta(s, {}).isEmpty());
}

TEST(Mp4Items, TheItemsBoxIsWrittenAsBefore)
{
    // Items boxes written for the same items before they moved onto the store:
    // A every item (UTF-8 title, disk, cpil, JPEG cover), B a few with a PNG
    // cover and a " " comment, C the tool alone. Read into a store and written
    // back, each is byte for byte the same.
    const QByteArray expected[] = {
    // A
    QByteArray::fromHex(
        "0000019b75647461000001936d657461000000000000002168646c7200000000000000006d6469726170706c"
        "00000000000000000000000166696c73740000001ba941525400000013646174610000000100000000417274"
        "0000001ba9777274000000136461746100000001000000005772690000001fa96e616d000000176461746100"
        "000001000000005469c3a9746c650000001ba9616c6200000013646174610000000100000000416c62000000"
        "2074726b6e0000001864617461000000000000000000000005000c00000000001e6469736b00000016646174"
        "610000000000000000000000010002000000196370696c00000011646174610000001500000000010000001c"
        "a964617900000014646174610000000100000000313939390000001ca967656e000000146461746100000001"
        "00000000526f636b0000001ba9636d7400000013646174610000000100000000436f6d00000020a9746f6f00"
        "0000186461746100000001000000004c6176632d61616300000024636f76720000001c646174610000000d00"
        "000000ffd8ffe06a70656764617461"),
    // B
    QByteArray::fromHex(
        "000000d875647461000000d06d657461000000000000002168646c7200000000000000006d6469726170706c"
        "000000000000000000000000a3696c73740000001ea941525400000016646174610000000100000000417274"
        "6973740000001da96e616d000000156461746100000001000000005469746c650000002074726b6e00000018"
        "646174610000000000000000000000070000000000000020a9746f6f00000018646174610000000100000000"
        "4641414320312e3000000020636f767200000018646174610000000e0000000089504e470d0a1a0a"),
    // C
    QByteArray::fromHex(
        "00000066756474610000005e6d657461000000000000002168646c7200000000000000006d6469726170706c"
        "00000000000000000000000031696c737400000029a9746f6f000000216461746100000001000000004c6176"
        "6336312e31392e31303120616163"),
    };
    // The tool name is an argument of BuildMp4ItemsUdta and isn't taken from the store, so each
    // entry must be the name inside the expected box of the same index.
    const QByteArray tools[] = {"Lavc-aac", "FAAC 1.0", "Lavc61.19.101 aac"};
    QTemporaryDir dir;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QString file = dir.filePath(QStringLiteral("%1.m4a").arg(i));
        ASSERT_TRUE(WriteTaggedMp4(file, expected[i]));
        // A new store for each box, or items of the fuller box A would turn up in the output for B
        // and C.
        TagStore s;
        ASSERT_TRUE(ReadMp4Items(file, s, false));
        // Compared as hex so that a mismatch prints as readable digits.
        EXPECT_EQ(BuildMp4ItemsUdta(s, tools[i]).toHex(), expected[i].toHex());
    }
}

TEST(Mp4Items, GenreNumbersTrackTextsAndTexts)
{
    PLENVO_REQUIRE_TOOLS("AtomicParsley");
    QTemporaryDir dir;
    // AtomicParsley stores a standard genre as its number (gnre): the store gets its name.
    const QString m4a = dir.filePath("g.m4a");
    // The file starts without user data, so the genre read below can come only from AtomicParsley.
    ASSERT_TRUE(WriteTaggedMp4(m4a, {}));
    ASSERT_TRUE(Exec("AtomicParsley", {m4a, "--genre", "Rock", "--overWrite"}));
    QByteArray tree;
    ASSERT_TRUE(Exec("AtomicParsley", {m4a, "-T"}, &tree));
    // Confirms that the tool chose the numeric form; with a text genre the read below could pass
    // without the number ever being translated.
    ASSERT_TRUE(tree.contains("gnre")) << tree.constData();
    TagStore s;
    ASSERT_TRUE(ReadMp4Items(m4a, s, false));
    EXPECT_EQ(s.m_strId3Genre, "Rock");
    // Written back (the editor's rewrite) it stays gnre while it keeps that
    // name; another genre becomes ©gen text.
    for (const char* genre : {"Rock", "Jazz"}) {
        // Both rounds work on the same file, so the order counts: Rock comes first, while the file
        // still holds the number. Each round reads the whole set and changes just the genre before
        // writing it back.
        Mp4ItemSet items;
        ASSERT_TRUE(ReadMp4ItemSet(m4a, &items));
        items.genre = genre;
        ASSERT_EQ(RewriteMp4Items(m4a, items), Mp4EditResult::Replaced);
        QByteArray listed;
        ASSERT_TRUE(Exec("AtomicParsley", {m4a, "-t"}, &listed));
        const bool number = QByteArray(genre) == "Rock";
        // The two checks together require one form and rule out the other: Rock must be listed
        // under gnre and not under ©gen, Jazz the other way round.
        EXPECT_EQ(listed.contains(QByteArray("Atom \"gnre\" contains: ") + genre), number) << listed.constData();
        EXPECT_EQ(listed.contains(QByteArray("Atom \"\xc2\xa9gen\" contains: ") + genre), !number)
            << listed.constData();
    }

    struct Case {
        const char* text;
        uint16_t number;
        uint16_t total;
    };
    // Only a slash introduces a total: "7/12" gives 7 and 12, but " 3 of 9" gives 3 and 0, its
    // leading space being skipped. A missing or unreadable part becomes 0, so "/12" gives 0 and
    // 12.
    for (const Case& c : {Case{"7", 7, 0}, Case{"7/12", 7, 12}, Case{"/12", 0, 12},
                          Case{" 3 of 9", 3, 0}, Case{"x", 0, 0}}) {
        SCOPED_TRACE(c.text);
        // Starting at 99 shows that the parser sets both outputs, even for "x", where each must
        // come back as 0.
        uint16_t n = 99, t = 99;
        ParseTrackText(QString::fromLatin1(c.text), &n, &t);
        EXPECT_EQ(n, c.number);
        EXPECT_EQ(t, c.total);
    }
    // A total of 0 means none is known, so the slash is dropped too.
    EXPECT_EQ(TrackText(5, 0), "5");
    EXPECT_EQ(TrackText(5, 12), "5/12");
    // Not UTF-8: Windows-1252.
    EXPECT_EQ(Mp4Text(QByteArray("caf\xE9 \x80", 6)), QString::fromUtf8("café €"));
    // The three leading bytes are enough to recognize a JPEG, and the expected spelling is
    // image/jpg, not image/jpeg.
    EXPECT_EQ(CoverMimeOf(QByteArray("\xFF\xD8\xFF", 3)), "image/jpg");
}

TEST(Mp4Items, FromTheId3FieldsOfTheStore)
{
    QTemporaryDir dir;
    // ID3v2 texts as UTF-8 items, blank ones skipped.
    TagStore v2;
    // Only the ID3v2 flag is set here, and g_bHasMp4Tags isn't touched, so the items have to come
    // from the ID3 side of the store.
    v2.m_bId3v2 = 1;
    v2.m_strId3Title = QString::fromUtf8("Tïtle");
    v2.m_strId3Artist = " ";
    v2.m_strId3Track = "7/12";
    v2.m_strId3Year = "2001";
    const QString a = dir.filePath("v2.m4a");
    ASSERT_TRUE(WriteTaggedMp4(a, BuildMp4ItemsUdta(v2, {})));
    EXPECT_EQ(Mutagen(a, "\xc2\xa9nam"), QString::fromUtf8("['Tïtle']"));
    // The blank artist gives no item at all. The literal is split because A is a hex digit and
    // would otherwise be read as part of the \xa9 escape.
    EXPECT_EQ(Mutagen(a, "\xc2\xa9" "ART"), "None");
    EXPECT_EQ(Mutagen(a, "trkn"), "[(7, 12)]");

    // ID3v1 only: the track total is 0.
    TagStore v1;
    v1.m_bId3v1 = 1;
    v1.m_strV1Title = "T";
    // ID3v1 has fields of its own in the store, separate from the m_strId3 ones; the plain "4"
    // becomes the pair (4, 0).
    v1.m_strV1Track = "4";
    const QString b = dir.filePath("v1.m4a");
    ASSERT_TRUE(WriteTaggedMp4(b, BuildMp4ItemsUdta(v1, {})));
    EXPECT_EQ(Mutagen(b, "\xc2\xa9nam"), "['T']");
    EXPECT_EQ(Mutagen(b, "trkn"), "[(4, 0)]");
}

TEST(Mp4Items, CarryCases)
{
    // With an MP4 output, true gives Mp4ToMp4 even beside -1; with false the number decides, 3
    // giving Id3ToMp4 and 2 None. A raw output already takes IntoStoreThenId3 at 0, and ends at
    // None for false with -1.
    EXPECT_EQ(ChooseAacTagCase(AacContainer::Mp4, true, -1), AacTagCase::Mp4ToMp4);
    EXPECT_EQ(ChooseAacTagCase(AacContainer::Mp4, false, 3), AacTagCase::Id3ToMp4);
    EXPECT_EQ(ChooseAacTagCase(AacContainer::Mp4, false, 2), AacTagCase::None);
    EXPECT_EQ(ChooseAacTagCase(AacContainer::Raw, true, 4), AacTagCase::IntoStoreThenId3);
    EXPECT_EQ(ChooseAacTagCase(AacContainer::Raw, false, 0), AacTagCase::IntoStoreThenId3);
    EXPECT_EQ(ChooseAacTagCase(AacContainer::Raw, false, -1), AacTagCase::None);
}

TEST(Mp4Items, OurItemsAsOtherToolsSeeThem)
{
    PLENVO_REQUIRE_TOOLS("AtomicParsley");
    QTemporaryDir dir;
    TagStore s;
    s.g_bHasMp4Tags = 1;
    s.m_strId3Title = "Name";
    s.m_strId3Artist = "Artist";
    s.m_strId3Track = "3/9";
    s.m_nMp4Compilation = 1;
    // Four leading JPEG bytes and 32 filler bytes, with the length of the first part given
    // explicitly.
    s.m_pMp4Cover = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(32, 'c');
    const QString path = dir.filePath("t.m4a");
    ASSERT_TRUE(WriteTaggedMp4(path, BuildMp4ItemsUdta(s, "tool")));
    QByteArray tree;
    ASSERT_TRUE(Exec("AtomicParsley", {path, "-T"}, &tree));
    for (const char* atom : {"moov", "trak", "stbl", "udta", "ilst", "trkn", "covr", "cpil"})
        EXPECT_TRUE(tree.contains(atom)) << atom;
    QByteArray listed;
    ASSERT_TRUE(Exec("AtomicParsley", {path, "-t"}, &listed));
    EXPECT_TRUE(listed.contains("Name")) << listed.constData();
    // AtomicParsley prints the pair in its own wording, so the "3/9" of the store shows up as "3
    // of 9".
    EXPECT_TRUE(listed.contains("3 of 9"));
}

TEST(Mp4Items, Mp4ToMp4KeepsTheItemsWhenTheSourceIsTheOutput)
{
    // Batch normalization writes the new MP4 over its own source.
    QTemporaryDir dir;
    const QString m4a = dir.filePath("a.m4a");
    ASSERT_TRUE(MakeSine(dir.filePath("s.wav"), 1, 1.0));
    ASSERT_TRUE(Ffmpeg({"-i", dir.filePath("s.wav"), "-c:a", "aac", "-metadata", "title=Norm",
                        "-metadata", "track=2/5", m4a}));
    AacEncodeJob job;
    job.wavPath = dir.filePath("s.wav");
    job.outPath = m4a;
    TagStore store;
    const AacTagCase tagCase = ChooseAacTagCase(AacContainer::Mp4, true, 0);
    // Has to run before the encode: it reads the items from m4a, which the encode then replaces.
    // The job keeps a pointer to the store, not a copy, so the store must outlive
    // EncodeWavToAacMp4.
    PrepareAacTags(tagCase, true, m4a, &store, &job);
    ASSERT_EQ(job.tags, &store);
    ASSERT_EQ(EncodeWavToAacMp4(job, nullptr).code, 0);
    EXPECT_TRUE(FinishAacTags(tagCase, m4a, &store, nullptr).isNone());
    EXPECT_EQ(Mutagen(m4a, "\xc2\xa9nam"), "['Norm']");
    EXPECT_EQ(Mutagen(m4a, "trkn"), "[(2, 5)]");

    // Raw output in a batch AAC-to-AAC job: the items go into the store as ID3v2.
    TagStore into;
    AacEncodeJob raw;
    raw.container = AacContainer::Raw;
    // Reads the file the first half has just rewritten, so the title and track expected here also
    // depend on those items having survived.
    PrepareAacTags(AacTagCase::IntoStoreThenId3, true, m4a, &into, &raw);
    EXPECT_TRUE(into.m_bId3v2);
    EXPECT_EQ(into.m_strId3Title, "Norm");
    EXPECT_EQ(into.m_strId3Track, "2/5");
    // The raw encode is given no tags; FinishAacTags receives the store after the encode and puts
    // the ID3 tag on the finished file, so it can't be called earlier.
    EXPECT_EQ(raw.tags, nullptr);
    raw.wavPath = dir.filePath("s.wav");
    raw.outPath = dir.filePath("out.aac");
    ASSERT_EQ(EncodeWavToAacMp4(raw, nullptr).code, 0);
    EXPECT_TRUE(FinishAacTags(AacTagCase::IntoStoreThenId3, raw.outPath, &into, nullptr).isNone());
    QByteArray id3;
    // TIT2 and TRCK are the ID3v2 title and track frames; printing both in one line lets a single
    // comparison cover them.
    ASSERT_TRUE(Exec("/usr/bin/python3",
                     {"-c",
                      "import sys\nfrom mutagen.id3 import ID3\nt=ID3(sys.argv[1])\n"
                      "print(t['TIT2'].text[0],t['TRCK'].text[0])",
                      raw.outPath},
                     &id3));
    EXPECT_EQ(id3.trimmed(), "Norm 2/5");
}
