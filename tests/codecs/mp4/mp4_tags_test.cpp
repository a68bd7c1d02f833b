// MP4 items: read from files tagged by mutagen, written by us and checked by
// mutagen and AtomicParsley; the mapping into the tag-store fields and back.
#include "codecs/mp4/aac_tag_carry.h"
#include "codecs/encoders/aac_encoder.h"
#include "mp4_test_support.h"
#include "platform/mp4/mp4_writer.h"

using namespace plenvo;
using namespace plenvo::codecs;
using namespace mp4test;

TEST(Mp4Items, ReadsWhatMutagenWrote)
{
    QTemporaryDir dir;
    const QString m4a = dir.filePath("a.m4a");
    ASSERT_TRUE(MakeSine(dir.filePath("s.wav"), 2, 0.5));
    ASSERT_TRUE(Ffmpeg({"-i", dir.filePath("s.wav"), "-c:a", "aac", m4a}));
    const QString script = QStringLiteral(
        "import sys,mutagen.mp4 as m\n"
        "f=m.MP4(sys.argv[1])\n"
        "f['\\xa9nam']=['Ti\\u00e9tle']; f['\\xa9ART']=['Art']; f['\\xa9alb']=['Alb']\n"
        "f['\\xa9wrt']=['Wri']; f['\\xa9day']=['1999']; f['\\xa9cmt']=['Com']; f['\\xa9gen']=['Rock']\n"
        "f['trkn']=[(5,12)]; f['disk']=[(1,2)]; f['cpil']=True\n"
        "f['covr']=[m.MP4Cover(b'\\x89PNG....', imageformat=m.MP4Cover.FORMAT_PNG)]\n"
        "f.save()\n");
    ASSERT_TRUE(Exec("/usr/bin/python3", {"-c", script, m4a}));
    mp4::Mp4Tags t;
    ASSERT_TRUE(mp4::ReadMp4TagsFromFile(m4a, &t));
    EXPECT_EQ(Mp4Text(t.name), QString::fromUtf8("Tiétle"));
    EXPECT_EQ(t.artist, "Art");
    EXPECT_EQ(t.album, "Alb");
    EXPECT_EQ(t.writer, "Wri");
    EXPECT_EQ(t.year, "1999");
    EXPECT_EQ(t.comment, "Com");
    EXPECT_EQ(t.genre, "Rock");
    EXPECT_EQ(t.track, 5);
    EXPECT_EQ(t.totalTracks, 12);
    EXPECT_EQ(t.disk, 1);
    EXPECT_EQ(t.totalDisks, 2);
    EXPECT_EQ(t.compilation, 1);
    EXPECT_EQ(t.cover, QByteArray("\x89PNG...."));
    EXPECT_EQ(t.coverType, 14);

    // Into the store: the track as "5/12", the cover as a preview with its MIME.
    const AacCarriedTags s = StoreFromMp4Items(t, dir.path());
    EXPECT_EQ(s.id3Track, "5/12");
    EXPECT_TRUE(s.hasCover);
    EXPECT_EQ(s.coverMime, "image/png");
    EXPECT_EQ(ReadAll(s.coverFile), t.cover);
    // And back: the items again (disk and compilation do not travel that way).
    const mp4::Mp4Tags back = Mp4ItemsFromStore(s);
    EXPECT_EQ(back.name, t.name);
    EXPECT_EQ(back.track, 5);
    EXPECT_EQ(back.totalTracks, 12);
    EXPECT_EQ(back.cover, t.cover);
    EXPECT_EQ(back.disk, 0);
}

TEST(Mp4Items, TrackTextsAndTexts)
{
    struct Case {
        const char* text;
        uint16_t number;
        uint16_t total;
    };
    for (const Case& c : {Case{"7", 7, 0}, Case{"7/12", 7, 12}, Case{"/12", 0, 12},
                          Case{" 3 of 9", 3, 0}, Case{"x", 0, 0}}) {
        SCOPED_TRACE(c.text);
        uint16_t n = 99, t = 99;
        ParseTrackText(QString::fromLatin1(c.text), &n, &t);
        EXPECT_EQ(n, c.number);
        EXPECT_EQ(t, c.total);
    }
    EXPECT_EQ(TrackText(5, 0), "5");
    EXPECT_EQ(TrackText(5, 12), "5/12");
    // Not UTF-8: Windows-1252.
    EXPECT_EQ(Mp4Text(QByteArray("caf\xE9 \x80", 6)), QString::fromUtf8("café €"));
    EXPECT_EQ(CoverMimeOf(QByteArray("\xFF\xD8\xFF", 3)), "image/jpg");

    // ID3v1 only: the track total is 0; blank values are not written.
    AacCarriedTags v1;
    v1.id3v1 = true;
    v1.v1Title = "T";
    v1.v1Artist = " ";
    v1.v1Track = "4";
    const mp4::Mp4Tags items = Mp4ItemsFromStore(v1);
    EXPECT_EQ(items.track, 4);
    EXPECT_EQ(items.totalTracks, 0);
    EXPECT_TRUE(items.artist.isEmpty());
}

TEST(Mp4Items, CarryCases)
{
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
    mp4::Mp4AacWriter w;
    const QString path = dir.filePath("t.m4a");
    ASSERT_TRUE(w.Create(path));
    w.SetAudioTrack(44100, 2, QByteArray::fromHex("1210"), 128000);
    mp4::Mp4Tags t;
    t.name = "Name";
    t.artist = "Artist";
    t.track = 3;
    t.totalTracks = 9;
    t.compilation = 1;
    t.cover = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(32, 'c');
    w.SetTags(t);
    const uchar silence[6] = {0x21, 0x10, 0x04, 0x60, 0x8C, 0x1C};
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(w.WriteSample(silence, 6, 1024));
    ASSERT_TRUE(w.Finish());
    QByteArray tree;
    ASSERT_TRUE(Exec("AtomicParsley", {path, "-T"}, &tree));
    for (const char* atom : {"moov", "trak", "stbl", "udta", "ilst", "trkn", "covr", "cpil"})
        EXPECT_TRUE(tree.contains(atom)) << atom;
    QByteArray listed;
    ASSERT_TRUE(Exec("AtomicParsley", {path, "-t"}, &listed));
    EXPECT_TRUE(listed.contains("Name")) << listed.constData();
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
    AacCarriedTags store;
    PrepareAacTags(ChooseAacTagCase(AacContainer::Mp4, true, 0), true, m4a, dir.path(), &store, &job);
    ASSERT_EQ(EncodeWavToAacMp4(job, nullptr).code, 0);
    mp4::Mp4Tags t;
    ASSERT_TRUE(mp4::ReadMp4TagsFromFile(m4a, &t));
    EXPECT_EQ(t.name, "Norm");
    EXPECT_EQ(t.track, 2);
    EXPECT_EQ(t.totalTracks, 5);

    // Raw output in a batch AAC-to-AAC job: the items go into the store.
    AacCarriedTags into;
    AacEncodeJob raw;
    PrepareAacTags(AacTagCase::IntoStoreThenId3, true, m4a, dir.path(), &into, &raw);
    EXPECT_TRUE(into.id3v2);
    EXPECT_EQ(into.id3Title, "Norm");
    EXPECT_EQ(into.id3Track, "2/5");
}
