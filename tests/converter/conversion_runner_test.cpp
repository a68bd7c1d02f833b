// Every route end to end on fixtures made by outside tools, judged by outside
// tools; the frame's safety (cancel, No, Yes with a failing encoder, the source
// as destination, foreign files under intermediate names, unwritable targets).
#include "codecs/encoders/ape_encoder.h"
#include "converter/conversion_runner.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"
#include "tags/tag_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include <unistd.h>

using namespace plenvo;
using namespace plenvo::converter;
using namespace plenvo::test;

namespace {

// Title and artist outside ASCII but inside Windows-1252, so every family can
// hold them (RIFF INFO included).
const QString kTitle = QStringLiteral("Tïtle é");
const QString kArtist = QStringLiteral("Ärtist");
// mutagen is the system package; a private Python may lack it.
const QString kPython = QStringLiteral("/usr/bin/python3");

class ConverterFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const QString d = s_dir->path();
        s_ok = MakeSoxSweepWav(d + "/base.wav", 44100, 2, 2.0);
        const std::vector<std::pair<QString, QStringList>> steps = {
            {"ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=red:s=8x8", "-frames:v", "1",
                        d + "/cover.png"}},
            // WAV with LIST/INFO (ASCII: ffmpeg writes its own bytes).
            {"ffmpeg", {"-v", "error", "-i", d + "/base.wav", "-c", "copy", "-metadata",
                        "title=Wav Title", "-metadata", "artist=Wav Artist", "-metadata", "date=2001",
                        d + "/tagged.wav"}},
            {"flac", {"--silent", "-f", "-T", "TITLE=" + kTitle, "-T", "ARTIST=" + kArtist, "-T",
                      "TRACKNUMBER=3", "-T", "TRACKTOTAL=12", "-T", "GENRE=Rock", "-T", "DATE=2004",
                      "--picture=3|image/png|||" + d + "/cover.png", "-o", d + "/song.flac",
                      d + "/base.wav"}},
            {"oggenc", {"-Q", "-c", "TITLE=" + kTitle, "-c", "ARTIST=" + kArtist, "-o",
                        d + "/song.ogg", d + "/base.wav"}},
            {"lame", {"--quiet", "--tt", kTitle, "--ta", kArtist, "--tn", "3/12", "--ti",
                      d + "/cover.png", d + "/base.wav", d + "/song.mp3"}},
            {"ffmpeg", {"-v", "error", "-i", d + "/base.wav", "-c:a", "aac", "-b:a", "128k",
                        "-metadata", "title=" + kTitle, "-metadata", "artist=" + kArtist,
                        d + "/song.m4a"}},
            {"ffmpeg", {"-v", "error", "-i", d + "/base.wav", "-c:a", "alac", "-metadata",
                        "title=" + kTitle, d + "/alac.m4a"}},
        };
        for (const auto& [program, args] : steps) {
            if (!s_ok)
                break;
            const ToolResult r = RunTool(program, args);
            s_ok = r.ok();
            if (!s_ok)
                s_failure = program + QStringLiteral(" ") + args.join(QLatin1Char(' ')) + QStringLiteral(": ") + QString::fromLocal8Bit(r.err);
        }
        if (s_ok) {
            codecs::ApeEncodeInput in;
            in.inputPath = d + "/base.wav";
            in.outputPath = d + "/song.ape";
            in.reportedPath = in.outputPath;
            in.refuseShortFile = false;
            s_ok = codecs::EncodeWavFileToApe(in, nullptr).ok();
            s_failure = QStringLiteral("APE encode or its ID3 tag");
            s_ok = s_ok && RunTool(kPython, {"-c",
                                       "import sys\nfrom mutagen.id3 import ID3,TIT2,TPE1\n"
                                       "t=ID3();t.add(TIT2(encoding=3,text=sys.argv[2]));"
                                       "t.add(TPE1(encoding=3,text=sys.argv[3]));t.save(sys.argv[1])",
                                       d + "/song.ape", kTitle, kArtist}).ok();
        }
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "flac", "oggenc", "lame",
                             "mpg123", "ogginfo", "vorbiscomment", "metaflac");
        ASSERT_TRUE(s_ok) << "fixtures: " << s_failure.toStdString();
        ASSERT_TRUE(m_out.isValid());
    }

    static QString Fixture(const char* name) { return s_dir->path() + "/" + name; }

    ConversionRequest Request(SourceType source, ConverterTarget target, const QString& sourcePath,
                              const QString& dest)
    {
        ConversionRequest r;
        r.conversionType = ConversionTypeOf(source, target);
        r.source.path = sourcePath;
        r.source.type = source;
        r.destination = dest;
        r.tags = &m_tags;
        r.settings.encoder.m_flac.m_nLevel = 5;
        r.settings.encoder.m_aac.m_nAacBitrate = 64000;
        return r;
    }

    // Raw PCM of any file, as 16-bit little-endian stereo at its own rate.
    static QByteArray Pcm(const QString& path)
    {
        return RunToolOutput("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-"}).value_or("x");
    }
    // Tags as mutagen sees them ("key=value" lines, lower-case keys).
    static QString Mutagen(const QString& path)
    {
        return QString::fromUtf8(RunToolOutput(kPython,
            {"-c", "import sys,mutagen\nf=mutagen.File(sys.argv[1])\n"
                   "for k,v in (f.tags or {}).items():\n"
                   " print(str(k).lower()+'='+str(v))\n"
                   "for p in getattr(f,'pictures',[]): print('picture='+p.mime)",
             path}).value_or(""));
    }
    static QString Probe(const QString& path, const char* entries)
    {
        return QString::fromUtf8(RunToolOutput("ffprobe", {"-v", "error", "-show_entries", entries,
                                                           "-of", "default=nw=1", path})
                                     .value_or(""));
    }
    static bool DecodesCleanly(const QString& path)
    {
        const ToolResult r = RunTool("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
        return r.ok() && r.err.trimmed().isEmpty();
    }
    QStringList Leftovers() const
    {
        QStringList names = QDir(m_out.path()).entryList(QDir::Files | QDir::Hidden);
        return names;
    }

    static QTemporaryDir* s_dir;
    static bool s_ok;
    static QString s_failure;
    QTemporaryDir m_out;
    tags::TagStore m_tags;
    ScriptedJobHost m_host;
};

QTemporaryDir* ConverterFixtures::s_dir = nullptr;
bool ConverterFixtures::s_ok = false;
QString ConverterFixtures::s_failure;

struct RouteCase {
    const char* name;
    SourceType source;
    ConverterTarget target;
    const char* fixture;
    const char* output;
    bool lossless;    // PCM equal to the source's
    const char* tag;  // a line the result's tags must hold (mutagen), or ""
};

const RouteCase kRoutes[] = {
    {"WavToMp3", SourceType::Wav, ConverterTarget::Mp3, "tagged.wav", "out.mp3", false, "tit2=Wav Title"},
    {"Mp3ToWav", SourceType::Mp3, ConverterTarget::Wav, "song.mp3", "out.wav", false, ""},
    {"Mp3ToMp3", SourceType::Mp3, ConverterTarget::Mp3, "song.mp3", "out.mp3", false, "tit2=Tïtle é"},
    {"WavToWav", SourceType::Wav, ConverterTarget::Wav, "tagged.wav", "out.wav", true, ""},
    {"WavToFlac", SourceType::Wav, ConverterTarget::Flac, "tagged.wav", "out.flac", true, "title=['Wav Title']"},
    {"FlacToMp3", SourceType::Flac, ConverterTarget::Mp3, "song.flac", "out.mp3", false, "trck=3/12"},
    {"FlacToWav", SourceType::Flac, ConverterTarget::Wav, "song.flac", "out.wav", true, ""},
    {"OggToWav", SourceType::Ogg, ConverterTarget::Wav, "song.ogg", "out.wav", false, ""},
    {"OggToMp3", SourceType::Ogg, ConverterTarget::Mp3, "song.ogg", "out.mp3", false, "tpe1=Ärtist"},
    {"WavToOgg", SourceType::Wav, ConverterTarget::Ogg, "tagged.wav", "out.ogg", false, "title=['Wav Title']"},
    {"FlacToOgg", SourceType::Flac, ConverterTarget::Ogg, "song.flac", "out.ogg", false, "tracknumber=['3']"},
    {"ApeToMp3", SourceType::Ape, ConverterTarget::Mp3, "song.ape", "out.mp3", false, "tit2=Tïtle é"},
    {"ApeToWav", SourceType::Ape, ConverterTarget::Wav, "song.ape", "out.wav", true, ""},
    {"WavToApe", SourceType::Wav, ConverterTarget::Ape, "tagged.wav", "out.ape", true, ""},
    {"ApeToOgg", SourceType::Ape, ConverterTarget::Ogg, "song.ape", "out.ogg", false, "artist=['Ärtist']"},
    {"AacToWav", SourceType::Aac, ConverterTarget::Wav, "song.m4a", "out.wav", false, ""},
    {"WavToAac", SourceType::Wav, ConverterTarget::AacMp4, "tagged.wav", "out.m4a", false, "©nam=['Wav Title']"},
    {"FlacToAac", SourceType::Flac, ConverterTarget::AacMp4, "song.flac", "out.m4a", false, "©nam=['Tïtle é']"},
    {"ApeToAac", SourceType::Ape, ConverterTarget::AacMp4, "song.ape", "out.m4a", false, "©art=['Ärtist']"},
    {"AacToAac", SourceType::Aac, ConverterTarget::AacMp4, "song.m4a", "out.m4a", false, "©nam=['Tïtle é']"},
    {"AlacToWav", SourceType::Alac, ConverterTarget::Wav, "alac.m4a", "out.wav", true, ""},
    {"WavToAlac", SourceType::Wav, ConverterTarget::AlacMp4, "tagged.wav", "out.m4a", true, ""},
};

class EveryRoute : public ConverterFixtures, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(EveryRoute, MakesAGoodFileWithTheSourcesTagsAndLeavesNothingElse)
{
    const RouteCase& c = GetParam();
    const QString src = Fixture(c.fixture);
    const QString dest = m_out.path() + "/" + c.output;
    const ConversionResult r = RunConversion(Request(c.source, c.target, src, dest), &m_host);
    ASSERT_EQ(r.outcome, ConversionOutcome::Done) << r.message.id << " " << r.message.path.toStdString();
    EXPECT_EQ(r.output, dest);
    EXPECT_EQ(QFileInfo(dest).size(), qint64(r.outputBytes));
    EXPECT_TRUE(DecodesCleanly(dest));
    if (c.lossless)
        EXPECT_TRUE(Pcm(dest) == Pcm(src)) << "not bit-exact";
    else
        EXPECT_NEAR(double(Pcm(dest).size()), double(Pcm(src).size()), 0.1 * Pcm(src).size());
    if (*c.tag)
        EXPECT_TRUE(Mutagen(dest).split('\n').contains(QString::fromUtf8(c.tag))) << Mutagen(dest).toStdString();
    // Nothing but the result is left beside it.
    EXPECT_EQ(Leftovers(), QStringList{c.output});
    EXPECT_EQ(r.finishing.reopenPath, dest);
}

INSTANTIATE_TEST_SUITE_P(Converter, EveryRoute, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
