// Raw AAC with an ID3v2 tag at its head (made by ffmpeg, tagged by mutagen): the
// stream is read behind the tag, and the tag travels into the AAC written from
// it, as MP4 items or as an ID3 tag again, as mutagen reads them.
#include "codecs/decoders/aac_decoder.h"
#include "codecs/encoders/aac_encoder.h"
#include "codecs/info/aac_file.h"
#include "codecs/mp4/aac_tag_carry.h"
#include "mp4_test_support.h"
#include "tags/tag_store.h"

using namespace plenvo;
using namespace plenvo::codecs;
using namespace mp4test;

namespace {

// A small JPEG whose data holds ADTS sync words, so that a reader that looked
// for audio inside the tag would find some.
const QByteArray kCover = QByteArray::fromHex("ffd8ffe000104a464946000101") + QByteArray::fromHex("fff15080")
    + QByteArray(200, 'p') + QByteArray::fromHex("ffd9");

class AacId3 : public ::testing::Test {
protected:
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(MakeSine(path("sine.wav"), 2, 1.0));
        ASSERT_TRUE(Ffmpeg({"-i", path("sine.wav"), "-c:a", "aac", "-b:a", "128k", "-f", "adts",
                            path("plain.aac")}));
        ASSERT_TRUE(QFile::copy(path("plain.aac"), path("tagged.aac")));
        WriteAll(path("cover.jpg"), kCover);
        ASSERT_TRUE(Exec("/usr/bin/python3",
                         {"-c",
                          "import sys\nfrom mutagen.id3 import ID3,TIT2,TPE1,TALB,TRCK,APIC\n"
                          "t=ID3()\nt.add(TIT2(encoding=1,text=['Ti\\u00e9tle']))\n"
                          "t.add(TPE1(encoding=3,text=['Artist']))\nt.add(TALB(encoding=0,text=['Album']))\n"
                          "t.add(TRCK(encoding=0,text=['4/11']))\n"
                          "t.add(APIC(encoding=0,mime='image/jpeg',type=3,desc='',"
                          "data=open(sys.argv[2],'rb').read()))\n"
                          "t.save(sys.argv[1],v2_version=3)\n",
                          path("tagged.aac"), path("cover.jpg")}));
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // The tagged raw AAC's sound encoded into out, with its tags carried by the
    // case the container and mode choose (expected: the case the test is about).
    bool Encode(AacContainer container, int mode, AacTagCase expected, const QString& out)
    {
        const AacTagCase tagCase = ChooseAacTagCase(container, false, mode);
        EXPECT_EQ(tagCase, expected);
        tags::TagStore store;
        AacEncodeJob job;
        job.wavPath = path("sine.wav");
        job.outPath = out;
        job.container = container;
        PrepareAacTags(tagCase, false, path("tagged.aac"), &store, &job);
        EXPECT_EQ(job.tags, container == AacContainer::Mp4 ? &store : nullptr);
        if (EncodeWavToAacMp4(job, nullptr).code != 0)
            return false;
        EXPECT_TRUE(FinishAacTags(tagCase, out, &store, nullptr).isNone());
        // The store is emptied for the next job.
        EXPECT_FALSE(store.m_bId3v2 || store.m_bId3v1 || store.m_bHasCover);
        return true;
    }

    QString Mutagen(const QString& code, const QString& file)
    {
        QByteArray out;
        Exec("/usr/bin/python3", {"-c", "import sys,mutagen.mp4\n" + code, file}, &out);
        return QString::fromUtf8(out).trimmed();
    }

    QTemporaryDir dir;
};

TEST_F(AacId3, TheStreamIsReadBehindTheTag)
{
    const AACFile info(path("tagged.aac"), true);
    EXPECT_EQ(info.GetCodecKind(), kAacKindAac);
    EXPECT_GT(info.GetTagSize(), quint32(kCover.size()));
    EXPECT_EQ(info.GetSampleRate(), 44100u);
    EXPECT_EQ(info.GetChannels(), 2);

    ASSERT_EQ(AacFileDecodeThreadProc(path("plain.aac"), path("plain.wav"), 0).exitCode, 0);
    const AacOpenDecodeResult r = AacFileDecodeThreadProc(path("tagged.aac"), path("tagged.wav"), 0);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.framesLost);
    EXPECT_EQ(ReadAll(path("tagged.wav")), ReadAll(path("plain.wav")));
}

TEST_F(AacId3, TheTagBecomesMp4Items)
{
    // The converter's AAC to AAC (mode 3) into an MP4.
    const QString out = path("out.m4a");
    ASSERT_TRUE(Encode(AacContainer::Mp4, 3, AacTagCase::Id3ToMp4, out));

    const QString items = Mutagen("f=mutagen.mp4.MP4(sys.argv[1])\n"
                                  "print(f['\\xa9nam'][0],f['\\xa9ART'][0],f['\\xa9alb'][0],f['trkn'][0])\n"
                                  "print(bytes(f['covr'][0]).hex())",
                                  out);
    EXPECT_EQ(items, QString::fromUtf8("Tiétle Artist Album (4, 11)\n") + kCover.toHex());
}

TEST_F(AacId3, RawOutputGetsTheTagAgain)
{
    // The batch AAC to AAC (mode 4) with raw output.
    const QString out = path("out.aac");
    ASSERT_TRUE(Encode(AacContainer::Raw, 4, AacTagCase::IntoStoreThenId3, out));

    const QString tag = Mutagen("from mutagen.id3 import ID3\nt=ID3(sys.argv[1])\n"
                                "print(t['TIT2'].text[0],t['TPE1'].text[0],t['TRCK'].text[0])\n"
                                "print(t.getall('APIC')[0].data.hex())",
                                out);
    EXPECT_EQ(tag, QString::fromUtf8("Tiétle Artist 4/11\n") + kCover.toHex());
    EXPECT_EQ(Probe(out, "codec_name"), "aac");
    const AACFile info(out, true);
    EXPECT_EQ(info.GetCodecKind(), kAacKindAac);
    EXPECT_GT(info.GetTagSize(), 0u);
    EXPECT_EQ(AacFileDecodeThreadProc(out, path("again.wav"), 0).exitCode, 0);
}

} // namespace
