// Every route end to end on fixtures made by outside tools, judged by outside
// tools; the frame's safety (cancel, No, Yes with a failing encoder, the source
// as destination, foreign files under intermediate names, unwritable targets).
#include "base/string_ids.h"
#include "base/win_error.h"
#include "batch/batch_list_model.h"
#include "batch/convert/batch_convert.h"
#include "codecs/encoders/ape_encoder.h"
#include "codecs/encoders/flac_ogg_encoder_tag.h"
#include "converter/conversion_runner.h"
#include "support/batch_frame.h"
#include "support/destination_faults.h"
#include "support/file_override.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"
#include "tags/tag_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Two folders with different lives: s_dir holds the fixtures, shared by the tests of a suite,
// while m_out is new for every test, because gtest builds a fresh fixture object for each. Tests
// read sources from the first and write results to the second, so a test that has its source
// replaced works on a copy in m_out. A change to a file in s_dir would reach later tests of the
// suite.
class ConverterFixtures : public ::testing::Test {
protected:
    // Runs once per suite, and the suites derived from this class use the same static pointer in
    // turn. A fixture made for one suite is therefore made again when another asks for it.
    static void SetUpTestSuite() { s_dir = new QTemporaryDir; }

    // Each fixture is made on first use, so a case pays only for its own.
    static bool Make(const QString& name)
    {
        // Recipes that need more than one step are written out here; those that are a single
        // command stand in the table below. A step that fails gives false, and Ensure and Fixture
        // pass that on.
        const QString d = s_dir->path();
        if (name == "base.wav")
            return MakeSoxSweepWav(d + "/base.wav", 44100, 2, 2.0);
        // All other fixtures are derived from base.wav, so it is made first. The picture takes no
        // sound, and base.wav itself has returned above, so the recursion through Ensure ends.
        if (name != "cover.png" && !Ensure("base.wav"))
            return false;
        if (name == "song.ape") {
            // The APE comes from the project's own encoder; mutagen then puts an ID3 tag with
            // title and artist on it. Both texts go to the script as arguments, not inside its
            // source, so their accents and spaces need no quoting.
            codecs::ApeEncodeInput in;
            in.inputPath = d + "/base.wav";
            in.outputPath = d + "/song.ape";
            in.reportedPath = in.outputPath;
            in.refuseShortFile = false;
            return codecs::EncodeWavFileToApe(in, nullptr).ok()
                && Run(kPython, {"-c",
                                 "import sys\nfrom mutagen.id3 import ID3,TIT2,TPE1\n"
                                 "t=ID3();t.add(TIT2(encoding=3,text=sys.argv[2]));"
                                 "t.add(TPE1(encoding=3,text=sys.argv[3]));t.save(sys.argv[1])",
                                 d + "/song.ape", kTitle, kArtist});
        }
        // Two steps on one file: ffmpeg makes the AAC, then AtomicParsley edits it in place
        // because of --overWrite. The gnre item is the point of this fixture;
        // AacToAacKeepsAGnreGenre checks that it is there before converting.
        if (name == "gnre.m4a") {
            // AtomicParsley stores a genre of the ID3v1 list as a gnre number.
            return Run("ffmpeg", {"-v", "error", "-i", d + "/base.wav", "-c:a", "aac", "-b:a", "128k",
                                  d + "/gnre.m4a"})
                && Run("AtomicParsley", {d + "/gnre.m4a", "--genre", "Jazz", "--title", "Moon Song",
                                         "--overWrite"});
        }
        if (name == "chapters.m4a") {
            // An audio book's M4A: a chapter text track and a chpl list (ffmpeg's -map_chapters).
            return plenvo::test::WriteAll(d + "/chapters.txt",
                                          ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=800\n"
                                          "title=One\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=800\nEND=2000\ntitle=Two\n")
                && Run("ffmpeg", {"-v", "error", "-i", d + "/base.wav", "-i", d + "/chapters.txt", "-map", "0:a",
                                  "-map_chapters", "1", "-c:a", "aac", d + "/chapters.m4a"});
        }
        // These two commands embed the picture by path, so it must exist before they run.
        if (name == "song.flac" && !Ensure("cover.png"))
            return false;
        if (name == "song.mp3" && !Ensure("cover.png"))
            return false;
        // The table is built anew on each call because the paths in it contain the suite's folder.
        // The key is the file name that the command writes; Ensure looks for that very name, so
        // the two must agree. Where sox appears, -R keeps its dither repeatable, so a fixture
        // comes out alike from run to run.
        const std::map<QString, std::pair<QString, QStringList>> recipes = {
            {"cover.png", {"ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=red:s=8x8",
                                      "-frames:v", "1", d + "/cover.png"}}},
            // WAV with LIST/INFO (ASCII: ffmpeg writes its own bytes).
            {"tagged.wav", {"ffmpeg", {"-v", "error", "-i", d + "/base.wav", "-c", "copy", "-metadata",
                                       "title=Wav Title", "-metadata", "artist=Wav Artist",
                                       "-metadata", "date=2001", d + "/tagged.wav"}}},
            {"song.flac", {"flac", {"--silent", "-f", "-T", "TITLE=" + kTitle, "-T", "ARTIST=" + kArtist,
                                    "-T", "TRACKNUMBER=3", "-T", "TRACKTOTAL=12", "-T", "GENRE=Rock",
                                    "-T", "DATE=2004", "--picture=3|image/png|||" + d + "/cover.png",
                                    "-o", d + "/song.flac", d + "/base.wav"}}},
            {"bare.flac", {"flac", {"--silent", "-f", "-o", d + "/bare.flac", d + "/base.wav"}}},
            {"ima.wav", {"sox", {"-R", d + "/base.wav", "-e", "ima-adpcm", d + "/ima.wav"}}},
            {"u8.wav", {"sox", {"-R", d + "/base.wav", "-b", "8", "-e", "unsigned-integer", d + "/u8.wav"}}},
            // 8 kHz mono in GSM 6.10, as telephone recordings come.
            {"gsm.wav", {"sox", {"-R", d + "/base.wav", "-r", "8000", "-c", "1", "-e", "gsm-full-rate",
                                 d + "/gsm.wav"}}},
            {"song.ogg", {"oggenc", {"-Q", "-c", "TITLE=" + kTitle, "-c", "ARTIST=" + kArtist, "-o",
                                     d + "/song.ogg", d + "/base.wav"}}},
            {"song.mp3", {"lame", {"--quiet", "--tt", kTitle, "--ta", kArtist, "--tn", "3/12", "--ti",
                                   d + "/cover.png", d + "/base.wav", d + "/song.mp3"}}},
            {"song.m4a", {"ffmpeg", {"-v", "error", "-i", d + "/base.wav", "-c:a", "aac", "-b:a", "128k",
                                     "-metadata", "title=" + kTitle, "-metadata", "artist=" + kArtist,
                                     d + "/song.m4a"}}},
            {"alac.m4a", {"ffmpeg", {"-v", "error", "-i", d + "/base.wav", "-c:a", "alac", "-metadata",
                                     "title=" + kTitle, d + "/alac.m4a"}}},
        };
        // A name with no recipe gives false here, which Fixture turns into a test failure.
        const auto it = recipes.find(name);
        return it != recipes.end() && Run(it->second.first, it->second.second);
    }
    // Keeps the command line and error output of the latest failure in s_failure. Make answers
    // only true or false, so this is how Fixture can say which tool failed and why. A success
    // leaves the old text standing; it is read after a failure.
    static bool Run(const QString& program, const QStringList& args)
    {
        const ToolResult r = RunTool(program, args);
        if (!r.ok())
            s_failure = program + QStringLiteral(" ") + args.join(QLatin1Char(' ')) + QStringLiteral(": ")
                + QString::fromLocal8Bit(r.err);
        return r.ok();
    }
    // The file on disk is itself the record that a fixture was made. Make is called when the file
    // is missing, so asking again for the same name costs one look at the disk.
    static bool Ensure(const QString& name)
    {
        return QFileInfo::exists(s_dir->path() + "/" + name) || Make(name);
    }
    static void TearDownTestSuite()
    {
        // QTemporaryDir removes its folder and the fixtures in it when destroyed. The pointer is
        // cleared because the next suite's SetUpTestSuite sets it again.
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        // Names the tools that tests share. Those that few tests need, such as AtomicParsley and
        // mp3val, are asked for in the tests that use them.
        PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "flac", "oggenc", "lame",
                             "mpg123", "ogginfo", "vorbiscomment", "metaflac");
        ASSERT_TRUE(m_out.isValid());
    }

    // Reports a failure with ADD_FAILURE, since gtest's ASSERT macros return without a value and
    // so cannot stand in a function that returns a path. The path is returned either way, and the
    // test goes on to fail where it uses it.
    static QString Fixture(const char* name)
    {
        if (!Ensure(QString::fromLatin1(name)))
            ADD_FAILURE() << "fixture " << name << ": " << s_failure.toStdString();
        return s_dir->path() + "/" + name;
    }

    ConversionRequest Request(SourceType source, ConverterTarget target, const QString& sourcePath,
                              const QString& dest)
    {
        // The conversion type follows from the source and target, so a caller cannot pass one that
        // contradicts them. The tag store goes in by address: requests made in one test share
        // m_tags, and what one run leaves there is seen by the next, which TagsKeepTheirText puts
        // to use. Tests change single settings on the returned request.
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
        // When ffmpeg gives nothing, the result is the single byte "x". Real 16-bit PCM has an
        // even number of bytes, so this can't be equal to the sound of a file that did decode.
        return RunToolOutput("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-"}).value_or("x");
    }
    // Tags as mutagen sees them ("key=value" lines, lower-case keys).
    static QString Mutagen(const QString& path)
    {
        // Keys are lower-cased, values are printed as Python shows them. An ID3 frame prints as
        // plain text and a Vorbis or MP4 value as a list, which is why one title is expected as
        // "tit2=Wav Title" in an MP3 but as "title=['Wav Title']" in a FLAC. Pictures of a file
        // that has a pictures list add a "picture=" line with their MIME type.
        return QString::fromUtf8(RunToolOutput(kPython,
            {"-c", "import sys,mutagen\nf=mutagen.File(sys.argv[1])\n"
                   "for k,v in (f.tags or {}).items():\n"
                   " print(str(k).lower()+'='+str(v))\n"
                   "for p in getattr(f,'pictures',[]): print('picture='+p.mime)",
             path}).value_or(""));
    }
    // The nw=1 option drops ffprobe's section headings, so the result is bare "key=value" lines,
    // each with its line end. Tests that compare the whole text must include the last "\n".
    static QString Probe(const QString& path, const char* entries)
    {
        return QString::fromUtf8(RunToolOutput("ffprobe", {"-v", "error", "-show_entries", entries,
                                                           "-of", "default=nw=1", path})
                                     .value_or(""));
    }
    static bool DecodesCleanly(const QString& path)
    {
        // Exit status alone is not enough: ffmpeg can report damaged frames and still end with 0.
        // With "-v error" a good file leaves the error output empty, so both are asked for.
        const ToolResult r = RunTool("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
        return r.ok() && r.err.trimmed().isEmpty();
    }
    QStringList Leftovers() const
    {
        // Hidden files are listed too, so a temporary with a leading dot would not be missed.
        // Subfolders are not listed; tests that make one look into it themselves.
        QStringList names = QDir(m_out.path()).entryList(QDir::Files | QDir::Hidden);
        return names;
    }

    static QTemporaryDir* s_dir;
    static QString s_failure;
    QTemporaryDir m_out;
    tags::TagStore m_tags;
    ScriptedJobHost m_host;
};

QTemporaryDir* ConverterFixtures::s_dir = nullptr;
QString ConverterFixtures::s_failure;

// One row describes a conversion from fixture to result. The name becomes the gtest case name, so
// it must be unique and made of letters and digits, and DestinationFaults looks rows up by it. The
// extension of the output decides which checker EveryRoute runs. The tag must equal a whole line
// of what Mutagen prints, not a part of one.
struct RouteCase {
    const char* name;
    SourceType source;
    ConverterTarget target;
    const char* fixture;
    const char* output;
    bool lossless;    // PCM equal to the source's
    const char* tag;  // a line the result's tags must hold (mutagen), or ""
};

// Besides EveryRoute, two more tests walk this table: the one with the folder the user may not
// write, and DestinationFaults. A new row is thus also run against an unwritable folder. Rows are
// marked lossless when neither side is a lossy format and the sample layout stays the same; a row
// with an empty tag leaves the tags unchecked.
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
    // Stops here on failure, since all that follows reads the result. The message id and path are
    // printed because the outcome alone does not tell the cause.
    ASSERT_EQ(r.outcome, ConversionOutcome::Done) << r.message.id << " " << r.message.path.toStdString();
    EXPECT_EQ(r.output, dest);
    EXPECT_EQ(QFileInfo(dest).size(), qint64(r.outputBytes));
    EXPECT_TRUE(DecodesCleanly(dest));
    // Each family's own checker as well.
    const QString ext = QFileInfo(dest).suffix();
    // Both AAC and ALAC end in .m4a, but faad decodes AAC alone. The extension can't tell them
    // apart, so the target does, and ALAC goes to ffprobe.
    const bool alac = c.target == ConverterTarget::AlacMp4;
    const std::map<QString, std::pair<QString, QStringList>> checkers = {
        {"flac", {"flac", {"-s", "-t", dest}}},
        {"ogg", {"ogginfo", {"-q", dest}}},
        {"mp3", {"mpg123", {"-q", "-t", dest}}},
        {"wav", {"sox", {"--i", dest}}},
        {"m4a", alac ? std::make_pair(QString("ffprobe"), QStringList{"-v", "error", dest})
                     : std::make_pair(QString("faad"), QStringList{"-q", "-o", "/dev/null", dest})},
        {"ape", {"ffprobe", {"-v", "error", dest}}},
    };
    // An extension without a checker is a failure, not a pass, so a route to a new kind of file
    // can't be added without naming the tool that judges it.
    if (const auto it = checkers.find(ext); it != checkers.end())
        EXPECT_TRUE(RunTool(it->second.first, it->second.second).ok()) << it->second.first.toStdString();
    else
        ADD_FAILURE() << "no checker for " << ext.toStdString();
    // Lossy coding changes the samples and may add delay and padding, so there the amount of sound
    // is compared, within a tenth. Two seconds of 44100 Hz stereo are 352800 bytes, which allows
    // 35280 bytes or 0.2 s either way. Enough to catch a cut or doubled result, while the exact
    // lengths are checked in later tests.
    if (c.lossless)
        EXPECT_TRUE(Pcm(dest) == Pcm(src)) << "not bit-exact";
    else
        EXPECT_NEAR(double(Pcm(dest).size()), double(Pcm(src).size()), 0.1 * Pcm(src).size());
    if (*c.tag)
        EXPECT_TRUE(Mutagen(dest).split('\n').contains(QString::fromUtf8(c.tag))) << Mutagen(dest).toStdString();
    // Nothing but the result is left beside it.
    EXPECT_EQ(Leftovers(), QStringList{c.output});
    EXPECT_EQ(r.finishing.reopenPath, dest);
    // The converting window is brought to 100 % at the end.
    EXPECT_TRUE(r.finishing.topUp);
}

INSTANTIATE_TEST_SUITE_P(Converter, EveryRoute, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Adds an old file at the destination to the fixtures. Tests put it there with OldDestination and
// ask Untouched afterwards, which holds only if the content is still the same text.
class ConverterSafety : public ConverterFixtures {
protected:
    // A destination that already holds someone's file.
    QString OldDestination(const char* name)
    {
        const QString p = m_out.path() + "/" + name;
        WriteAll(p, "the user's old file");
        return p;
    }
    bool Untouched(const QString& path) { return ReadAll(path) == "the user's old file"; }

    // Counts the check points of a whole run, then stops at points spread over
    // it (the first, a third, two thirds, the last): each run ends cancelled,
    // the old destination stays and nothing else is left.
    void ExpectStopsAnywhereWriteNothing(SourceType source, ConverterTarget target, const char* fixture,
                                         const char* output)
    {
        // The whole run that is counted writes into a folder of its own, so the old file in m_out
        // is still there for the stopped runs. The answer is Yes throughout: with a file in the
        // way, any other answer would end the run before it came to the stop.
        const QString dest = OldDestination(output);
        const auto yes = [](const UserMessage&) { return kIdYes; };
        int pumps = 0;
        {
            ScriptedJobHost counting;
            counting.answer = yes;
            QTemporaryDir other;
            ASSERT_EQ(RunConversion(Request(source, target, Fixture(fixture), other.path() + "/" + output),
                                    &counting)
                          .outcome,
                      ConversionOutcome::Done) << output;
            pumps = counting.pumps;
        }
        // More than four pumps are needed for the points below to make sense. With 5 they are 1,
        // 1, 3 and 5, with 100 they are 1, 33, 66 and 100; a count under 3 would give a stop at 0,
        // before the first pump.
        ASSERT_GT(pumps, 4) << output;
        // Intermediates lie beside the source: none may stay there either.
        const QStringList sources = QDir(s_dir->path()).entryList(QDir::Files);
        // The last point matters most: a stop at the final pump must still end cancelled with the
        // old file in place, so the result may take over the destination only after that pump.
        for (int at : {1, pumps / 3, 2 * pumps / 3, pumps}) {
            ScriptedJobHost host;
            host.answer = yes;
            host.stopAt = {at};
            const ConversionResult r = RunConversion(Request(source, target, Fixture(fixture), dest), &host);
            EXPECT_EQ(r.outcome, ConversionOutcome::Cancelled) << output << ": stop at " << at << " of " << pumps;
            EXPECT_TRUE(Untouched(dest)) << output;
            EXPECT_EQ(Leftovers(), QStringList{output}) << output << ": stop at " << at;
            EXPECT_EQ(QDir(s_dir->path()).entryList(QDir::Files), sources) << output << ": stop at " << at;
        }
    }
};

TEST_F(ConverterSafety, NoLeavesTheOldFileAndWritesNothing)
{
    const QString dest = OldDestination("out.mp3");
    // A foreign file in the way is asked about with kExistsOverwrite. The source itself in the way
    // gets another question, checked in TheSourceItselfAsDestinationIsReplacedOnlyOnYes. Declined
    // is also kept apart from Cancelled, which is the outcome of a stop.
    m_host.answer = [](const UserMessage& m) {
        EXPECT_EQ(m.id, sid::kExistsOverwrite);
        EXPECT_TRUE(m.yesNo);
        return kIdNo;
    };
    const ConversionResult r =
        RunConversion(Request(SourceType::Flac, ConverterTarget::Mp3, Fixture("song.flac"), dest), &m_host);
    EXPECT_EQ(r.outcome, ConversionOutcome::Declined);
    EXPECT_TRUE(Untouched(dest));
    EXPECT_EQ(Leftovers(), QStringList{"out.mp3"});
}

TEST_F(ConverterSafety, YesThenAFailingEncoderKeepsTheOldFile)
{
    const QString dest = OldDestination("out.ogg");
    // The copy to compare with lies outside m_out, since Leftovers must find the destination alone
    // there.
    QTemporaryDir keep;
    ASSERT_TRUE(QFile::copy(dest, keep.path() + "/old"));
    m_host.answer = [](const UserMessage&) { return kIdYes; };
    ConversionRequest req = Request(SourceType::Flac, ConverterTarget::Ogg, Fixture("song.flac"), dest);
    // A bit rate the Vorbis encoder refuses.
    req.settings.encoder.m_ogg.m_nVbrMethod = 1;
    req.settings.encoder.m_ogg.m_nNominalBitrate = 1;
    // The user has agreed to lose the old file, yet it may go only when a finished result can take
    // its place. This run fails after the answer, so the old bytes must still be there, together
    // with a message that gives the reason.
    const ConversionResult r = RunConversion(req, &m_host);
    EXPECT_EQ(r.outcome, ConversionOutcome::Failed);
    EXPECT_FALSE(r.message.isNone());
    EXPECT_TRUE(RunTool("cmp", {"-s", dest, keep.path() + "/old"}).ok());
    EXPECT_EQ(Leftovers(), QStringList{"out.ogg"});
}

TEST_F(ConverterSafety, CancelAtEveryStageEndsCancelledWithNothingWritten)
{
    // The four routes differ in source and in target, so the stops fall into different decoders
    // and encoders.
    struct Case { SourceType source; ConverterTarget target; const char* fixture; const char* output; };
    for (const Case& c : {Case{SourceType::Flac, ConverterTarget::Mp3, "song.flac", "out.mp3"},
                          Case{SourceType::Ape, ConverterTarget::Ogg, "song.ape", "out.ogg"},
                          Case{SourceType::Wav, ConverterTarget::AacMp4, "tagged.wav", "out.m4a"},
                          Case{SourceType::Mp3, ConverterTarget::Wav, "song.mp3", "out.wav"}}) {
        ExpectStopsAnywhereWriteNothing(c.source, c.target, c.fixture, c.output);
        // The old file stays after a cancelled run, by design of the test. It is removed so that
        // the next case finds its own destination alone in the folder.
        QFile::remove(m_out.path() + "/" + c.output);
    }
}

// WAV to WAV lets a stop during its ACM step finish the file, and the result
// stands; a stop at any other point writes nothing.
TEST_F(ConverterSafety, WavToWavKeepsWhatItsAcmStepFinishedAfterAStop)
{
    // The fixture has 16 bits and 8 are asked for, so there is a real conversion to do, and a file
    // of 8 bits shows that it was carried through.
    const auto request = [&](const QString& dest) {
        ConversionRequest req = Request(SourceType::Wav, ConverterTarget::Wav, Fixture("tagged.wav"), dest);
        req.settings.encoder.m_nWaveBits = 8;
        return req;
    };
    const auto yes = [](const UserMessage&) { return kIdYes; };
    int pumps = 0;
    {
        ScriptedJobHost counting;
        counting.answer = yes;
        QTemporaryDir other;
        ASSERT_EQ(RunConversion(request(other.path() + "/clean.wav"), &counting).outcome, ConversionOutcome::Done);
        pumps = counting.pumps;
    }
    int kept = 0;
    // Tries every pump, not four points as the other routes do, because the pumps that fall within
    // the ACM step are not known beforehand. Each run writes to a name of its own (w1.wav, w2.wav
    // and so on), so a file kept from one run does not raise the overwrite question in the next.
    for (int at = 1; at <= pumps; ++at) {
        const QString dest = m_out.path() + "/w" + QString::number(at) + ".wav";
        ScriptedJobHost host;
        host.answer = yes;
        host.stopAt = {at};
        const ConversionResult r = RunConversion(request(dest), &host);
        // If the run ends as done although a stop was asked for, the request must have been
        // cleared exactly once, and the file must be whole and have the 8 bits asked for.
        // Otherwise the run is cancelled and there is no file.
        if (r.outcome == ConversionOutcome::Done) {
            ++kept;
            EXPECT_EQ(host.requestClears, 1) << "stop at " << at;
            EXPECT_EQ(QString::fromUtf8(RunToolOutput("sox", {"--i", "-b", dest}).value_or("")).trimmed(), "8");
        } else {
            EXPECT_EQ(r.outcome, ConversionOutcome::Cancelled) << "stop at " << at;
            EXPECT_FALSE(QFileInfo::exists(dest)) << "stop at " << at;
        }
    }
    // Both endings must have been met. With none kept the loop would not have tested the ACM step,
    // and with all kept a stop would have no effect anywhere.
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, pumps);
}

TEST_F(ConverterSafety, TheWaitForTheWorkingCopy)
{
    // The worker ends after five polls: five steps, then the body runs.
    int polls = 0;
    ConversionRequest req =
        Request(SourceType::Flac, ConverterTarget::Wav, Fixture("song.flac"), m_out.path() + "/a.wav");
    // The poll counts up before it compares: calls 1 to 5 answer busy, the sixth answers free.
    // That makes five waiting steps.
    req.workerBusy = [&] { return ++polls <= 5; };
    ConversionResult r = RunConversion(req, &m_host);
    EXPECT_EQ(r.outcome, ConversionOutcome::Done);
    EXPECT_EQ(r.waitSteps, 5);

    // A stop while waiting ends cancelled, never done, with nothing written.
    ScriptedJobHost stopping;
    // The worker is now busy for good, so the wait can end here only through the stop at the third
    // pump.
    stopping.stopAt = {3};
    req.destination = m_out.path() + "/b.wav";
    req.workerBusy = [] { return true; };
    r = RunConversion(req, &stopping);
    EXPECT_EQ(r.outcome, ConversionOutcome::Cancelled);
    EXPECT_FALSE(QFileInfo::exists(req.destination));

    // A worker that never ends: at most 30 steps, given up in the pass whose
    // slept time passes 800 s, with the message naming the open file.
    ScriptedJobHost patient;
    // The wait is called directly, so the pump count holds nothing but the wait, and req still has
    // the worker that is always busy. Ready and stopped are both false: giving up is a third
    // ending, told by its message. The pumps far outnumber the 30 steps, so a step is not the same
    // as a pass.
    const WorkingCopyWait w = WaitForWorkingCopy(req, &patient);
    EXPECT_FALSE(w.ready);
    EXPECT_FALSE(w.stopped);
    EXPECT_EQ(w.steps, 30);
    EXPECT_EQ(patient.pumps, 15321);
    EXPECT_EQ(w.message.id, sid::kTempCopyNotCreated);
    EXPECT_EQ(w.message.path, Fixture("song.flac"));
}

TEST_F(ConverterSafety, TheOpenFileAsDestination)
{
    // Refused where the row does not replace its source ...
    const ConversionResult refused = RunConversion(
        Request(SourceType::Flac, ConverterTarget::Wav, Fixture("song.flac"), Fixture("song.flac")),
        &m_host);
    EXPECT_EQ(refused.outcome, ConversionOutcome::Failed);
    EXPECT_EQ(refused.message.id, sid::kDestinationIsSource);
    // The refused run was pointed at the shared fixture itself. It must still decode, for this
    // test and for later ones that read it.
    EXPECT_TRUE(DecodesCleanly(Fixture("song.flac")));

    // ... replaced only after success where it does (WAV to WAV, mono asked).
    const QString own = m_out.path() + "/own.wav";
    // A copy is used because this run does replace its source. The fixture in the shared folder
    // must stay stereo for other tests.
    ASSERT_TRUE(QFile::copy(Fixture("tagged.wav"), own));
    m_host.answer = [](const UserMessage&) { return kIdYes; };
    ConversionRequest req = Request(SourceType::Wav, ConverterTarget::Wav, own, own);
    // Asking for one channel makes the replacement visible: the source is stereo, so a result with
    // one channel can't be the old file.
    req.settings.encoder.m_nWaveChannels = 1;
    const ConversionResult r = RunConversion(req, &m_host);
    ASSERT_EQ(r.outcome, ConversionOutcome::Done);
    EXPECT_TRUE(r.sourceReplaced);
    EXPECT_TRUE(r.finishing.closeSource);
    EXPECT_EQ(Probe(own, "stream=channels").trimmed(), "channels=1");
    EXPECT_EQ(Leftovers(), QStringList{"own.wav"});
}

TEST_F(ConverterSafety, AForeignFileUnderTheIntermediatesNameIsKept)
{
    // This file is put in the destination's folder under the ending that Ogg routes give their
    // intermediate. The run must neither write into it nor tidy it away as its own.
    const QString foreign = m_out.path() + "/song.wav_to_ogg";
    WriteAll(foreign, "not ours");
    const ConversionResult r = RunConversion(
        Request(SourceType::Flac, ConverterTarget::Ogg, Fixture("song.flac"), m_out.path() + "/song.ogg"),
        &m_host);
    ASSERT_EQ(r.outcome, ConversionOutcome::Done);
    EXPECT_EQ(ReadAll(foreign), "not ours");
    QStringList left = Leftovers();
    left.sort();
    // The exact list is compared, so an intermediate left under some other name would be found as
    // well.
    EXPECT_EQ(left, (QStringList{"song.ogg", "song.wav_to_ogg"}));
}

TEST_F(ConverterSafety, AnUnwritableFolderFailsWithAMessage)
{
    // A "folder" that is a file: nothing can be created in it, even by root.
    const QString notAFolder = OldDestination("plain");
    const ConversionResult r = RunConversion(
        Request(SourceType::Wav, ConverterTarget::Flac, Fixture("tagged.wav"), notAFolder + "/x.flac"),
        &m_host);
    EXPECT_EQ(r.outcome, ConversionOutcome::Failed);
    EXPECT_EQ(r.message.id, sid::kCannotBeCreated);
    EXPECT_TRUE(Untouched(notAFolder));

    // Root may write in spite of the mode bits, so the locked folder proves something only for an
    // ordinary user. The next test covers root by giving up that right in a child.
    if (geteuid() != 0) {
        const QString locked = m_out.path() + "/locked";
        ASSERT_TRUE(QDir().mkdir(locked));
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        const ConversionResult ro = RunConversion(
            Request(SourceType::Wav, ConverterTarget::Flac, Fixture("tagged.wav"), locked + "/x.flac"),
            &m_host);
        EXPECT_EQ(ro.outcome, ConversionOutcome::Failed);
        EXPECT_TRUE(QDir(locked).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // Write permission comes back before m_out is removed; a file left in the locked folder
        // could not be deleted otherwise.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// A folder the user may not write: every route says so with the system's reason
// after the sentence, and leaves nothing there.
TEST_F(ConverterSafety, AFolderTheUserMayNotWriteIsSaidWithTheSystemsReason)
{
    // Fixtures are made before the fork and before anything is locked. If a tool fails, the
    // failure is recorded in the parent, where gtest reports it; in the child it would be lost.
    std::vector<QString> sources;
    for (const RouteCase& c : kRoutes)
        sources.push_back(Fixture(c.fixture));
    const QString locked = m_out.path() + "/locked";
    const QString report = m_out.path() + "/report.txt";
    ASSERT_TRUE(QDir().mkdir(locked));
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    // The conversions run in a child that, as root, first gives up its right to
    // write where the mode forbids it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Giving up the right can't be undone for the parent's sake, hence the child. It tells its
        // state by exit code: 3 if the right could not be dropped, 4 if the report could not be
        // written, 0 otherwise. It leaves by _exit and so does not return into gtest, whose
        // clean-up would delete the folders the parent still needs.
        if (::geteuid() == 0 && !DropFileOverride())
            ::_exit(3);
        QStringList lines;
        // One line for each route, in the order of kRoutes. The parent pairs line i with row i, so
        // a route that wrongly succeeds still has to give a line, and gives "not failed".
        for (size_t i = 0; i < std::size(kRoutes); ++i) {
            const RouteCase& c = kRoutes[i];
            const ConversionResult r = RunConversion(
                Request(c.source, c.target, sources[i], locked + "/" + c.output), &m_host);
            lines << (r.outcome == ConversionOutcome::Failed ? UserMessageText(r.message).value_or("")
                                                               : QStringLiteral("not failed"));
        }
        ::_exit(WriteAll(report, lines.join('\n').toUtf8()) ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Done before the checks, since a failing ASSERT returns at once and would leave the folder
    // locked.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const QStringList lines = QString::fromUtf8(ReadAll(report)).split('\n');
    // The count is checked first, because the loop below reads the lines by the index of their
    // route. A message with a line break inside would show up here.
    ASSERT_EQ(lines.size(), qsizetype(std::size(kRoutes)));
    for (size_t i = 0; i < std::size(kRoutes); ++i)
        EXPECT_EQ(lines[qsizetype(i)].toStdString(),
                  ("Sorry, but the file " + locked + "/" + kRoutes[i].output + " cannot be created: its folder "
                   + locked + " cannot be written. " + SystemErrorMessage(ERROR_ACCESS_DENIED))
                      .toStdString())
            << kRoutes[i].name;
    EXPECT_TRUE(QDir(locked).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A destination folder that takes no file, for each reason a user meets: the
// message names the file (and its folder where the folder is the cause) with
// the true reason; nothing is left there, and the source and its folder are as
// they were. Routes whose every write goes to the destination's folder, one
// for each encoder and each way of making PCM.
class DestinationFaults : public ConverterFixtures, public ::testing::WithParamInterface<DestinationFaultCase> {};

TEST_P(DestinationFaults, NameTheFileAndTheTrueReasonAndLeaveNothing)
{
    const DestinationFaultCase& c = GetParam();
    // The routes are named and not numbered, so the table can be reordered. Every name here must
    // belong to a row of kRoutes, as the row found is used at once.
    for (const char* name : {"WavToMp3", "WavToFlac", "WavToApe", "WavToAac", "WavToAlac", "FlacToOgg",
                             "ApeToWav", "OggToMp3"}) {
        SCOPED_TRACE(name);
        const RouteCase& r = *std::find_if(std::begin(kRoutes), std::end(kRoutes),
                                           [&](const RouteCase& k) { return qstrcmp(k.name, name) == 0; });
        // The source gets a folder of its own for each route, and the fault is set up in another.
        // The source's folder can then be listed at the end and must hold the source alone, with
        // its old bytes.
        QTemporaryDir sources, place;
        const QString src = sources.filePath(QString::fromLatin1(r.fixture));
        ASSERT_TRUE(QFile::copy(Fixture(r.fixture), src));
        const QByteArray original = ReadAll(src);
        const QString folder = place.filePath("d");
        const QString dest = folder + "/" + r.output;
        const QByteArray old = "the user's old file";
        // The conversion and the look at the folder happen inside the callback, while the fault is
        // in force. What was seen comes back as two lines of text: the message, then the state of
        // the folder. An empty result means that the fault could not be set up, which is a failure
        // of the test and not of the converter.
        const auto lines = WithDestinationFault(
            c.fault, place.path(), folder,
            [&] {
                ScriptedJobHost host;
                ReadyHostFor(c.fault, folder, host);
                const ConversionResult res = RunConversion(Request(r.source, r.target, src, dest), &host);
                // The names in the folder, with a mark added if the destination exists. A folder
                // that took nothing gives an empty line; an old out.mp3 that survived gives
                // "out.mp3 (old)", and one that was written to gives "out.mp3 (changed)".
                QString kept = QDir(folder).entryList(QDir::Files | QDir::Hidden).join(u' ');
                if (QFileInfo::exists(dest))
                    kept += ReadAll(dest) == old ? " (old)" : " (changed)";
                return QStringList{res.outcome == ConversionOutcome::Failed
                                       ? UserMessageText(res.message).value_or("(nothing)")
                                       : QStringLiteral("not failed"),
                                   kept};
            },
            dest, old);
        ASSERT_TRUE(lines.has_value()) << "the fault could not be made";
        ASSERT_EQ(lines->size(), 2);
        EXPECT_EQ(lines->at(0).toStdString(), DestinationFaultText(c, dest, folder).toStdString());
        // Only one of the faults has a file at the destination beforehand, and there the old file
        // must remain as it was. For the others the second line must be empty, so a temporary left
        // behind fails the test too.
        EXPECT_EQ(lines->at(1).toStdString(),
                  c.fault == DestinationFault::ReadOnlyMountOverAFile ? std::string(r.output) + " (old)" : "");
        EXPECT_EQ(ReadAll(src), original);
        EXPECT_EQ(QDir(sources.path()).entryList(QDir::Files | QDir::Hidden), QStringList{r.fixture});
    }
}

INSTANTIATE_TEST_SUITE_P(Converter, DestinationFaults, ::testing::ValuesIn(kDestinationFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

using ConverterSettingsReach = ConverterFixtures;

TEST_F(ConverterSettingsReach, Mp3PageValues)
{
    // 22050 Hz, mono, VBR from a 44100 Hz stereo FLAC.
    ConversionRequest req =
        Request(SourceType::Flac, ConverterTarget::Mp3, Fixture("song.flac"), m_out.path() + "/v.mp3");
    // These are the fields of the MP3 page. The source has 44100 Hz and two channels, so the rate
    // and mode asked for both differ from what would come out if the page were ignored.
    BE_CONFIG& be = req.settings.encoder.m_beConfig;
    be.sampleRate = 22050;
    be.mode = kBeModeMono;
    be.enableVbr = 1;
    be.vbrMethod = 4;
    be.vbrAbrBps = 64;
    ASSERT_EQ(RunConversion(req, &m_host).outcome, ConversionOutcome::Done);
    EXPECT_EQ(Probe(req.destination, "stream=sample_rate,channels"), "sample_rate=22050\nchannels=1\n");
    EXPECT_TRUE(RunTool("mpg123", {"-q", "-t", req.destination}).ok());
}

// An AAC source whose genre is a gnre item gives an AAC whose genre is the same
// gnre item (AtomicParsley tells gnre from a ©gen text).
TEST_F(ConverterSettingsReach, AacToAacKeepsAGnreGenre)
{
    PLENVO_REQUIRE_TOOLS("AtomicParsley");
    const QString source = Fixture("gnre.m4a");
    // Checks the fixture first. Without a gnre item in the source, the checks on the result would
    // blame the conversion for something the fixture lacks.
    ASSERT_TRUE(RunTool("AtomicParsley", {source, "-t"}).out.contains("Atom \"gnre\" contains: Jazz"));
    const QString out = m_out.path() + "/g.m4a";
    ASSERT_EQ(RunConversion(Request(SourceType::Aac, ConverterTarget::AacMp4, source, out), &m_host).outcome,
              ConversionOutcome::Done);
    // The genre must stay a number and not turn into text: the gnre item is there and no ©gen
    // beside it. The bytes c2 a9 are the © sign in UTF-8, as AtomicParsley prints it. The title
    // shows that the other items came along as well.
    const QByteArray items = RunTool("AtomicParsley", {out, "-t"}).out;
    EXPECT_TRUE(items.contains("Atom \"gnre\" contains: Jazz")) << items.constData();
    EXPECT_FALSE(items.contains("\xc2\xa9gen")) << items.constData();
    EXPECT_TRUE(items.contains("Moon Song")) << items.constData();
}

// An M4A's chapter track and chapters go along into the M4A made of it, beside
// it and over it alike.
TEST_F(ConverterSettingsReach, AacToAacKeepsTheChapters)
{
    // Asks for the kind of every stream along with the times and titles of the chapters. The
    // chapter track shows as a stream of type "data", so comparing this text covers both the track
    // and the chapter list.
    const char* entries = "stream=codec_type:chapter=start_time,end_time:chapter_tags=title";
    const QString source = Fixture("chapters.m4a");
    const QString chapters = Probe(source, entries);
    ASSERT_TRUE(chapters.contains("codec_type=data") && chapters.contains("TAG:title=Two")) << chapters.toStdString();
    const QString own = m_out.path() + "/own.m4a";
    ASSERT_TRUE(QFile::copy(source, own));
    m_host.answer = [](const UserMessage&) { return kIdYes; };
    // The order matters: the source is own.m4a in both runs, and the second run replaces it. Done
    // first, that run would hand the other one an already converted file.
    for (const QString& out : {m_out.path() + "/beside.m4a", own}) {
        SCOPED_TRACE(out.toStdString());
        const ConversionResult r = RunConversion(Request(SourceType::Aac, ConverterTarget::AacMp4, own, out), &m_host);
        ASSERT_EQ(r.outcome, ConversionOutcome::Done);
        EXPECT_EQ(Probe(out, entries).toStdString(), chapters.toStdString());
        EXPECT_TRUE(DecodesCleanly(out));
    }
}

TEST_F(ConverterSettingsReach, Id3DefaultsForAWavWithoutInfo)
{
    struct Case { int version; const char* expect; };
    // Version 1 gives an ID3v2 tag, which mutagen reads, and version 0 an ID3v1 tag. Both are
    // expected to say Other, which is number 12 in the ID3v1 genre list, although the page holds
    // 95.
    for (const Case c : {Case{1, "tcon=Other"}, Case{0, "genre=12"}}) {
        ConversionRequest req = Request(SourceType::Wav, ConverterTarget::Mp3, Fixture("base.wav"),
                                        m_out.path() + "/d" + QString::number(c.version) + ".mp3");
        req.settings.encoder.m_nId3TagVersion = c.version;
        BE_CONFIG& be = req.settings.encoder.m_beConfig;
        be.addId3Tag = 1;
        be.id3Title = QStringLiteral("Default Title");
        be.id3Genre = 95;
        ASSERT_EQ(RunConversion(req, &m_host).outcome, ConversionOutcome::Done);
        // For version 0 the script reads the last 128 bytes itself: an ID3v1 tag starts with "TAG"
        // there and has its genre in the last byte, b[127]. This leaves no doubt about which of
        // the two kinds of tag was found.
        const QString tags = c.version == 1
            ? Mutagen(req.destination)
            : QString::fromUtf8(RunToolOutput(kPython, {"-c",
                  "import sys\nfrom mutagen.id3 import ID3\nf=open(sys.argv[1],'rb');f.seek(-128,2);b=f.read()\n"
                  "print('genre='+str(b[127]) if b[:3]==b'TAG' else 'none')", req.destination}).value_or(""));
        EXPECT_TRUE(tags.split('\n').contains(QString::fromLatin1(c.expect))) << tags.toStdString();
    }
    // AddTag clear: no tag at all.
    ConversionRequest bare =
        Request(SourceType::Wav, ConverterTarget::Mp3, Fixture("base.wav"), m_out.path() + "/n.mp3");
    // Here the tag fields are left as Request makes them. The source has no INFO tags either, so
    // nothing may appear in the result.
    ASSERT_EQ(RunConversion(bare, &m_host).outcome, ConversionOutcome::Done);
    EXPECT_TRUE(Mutagen(bare.destination).trimmed().isEmpty()) << Mutagen(bare.destination).toStdString();
}

TEST_F(ConverterSettingsReach, AacExtensionChoosesTheContainer)
{
    for (const char* name : {"a.aac", "a.m4a"}) {
        ConversionRequest req =
            Request(SourceType::Flac, ConverterTarget::AacMp4, Fixture("song.flac"), m_out.path() + "/" + name);
        ASSERT_EQ(RunConversion(req, &m_host).outcome, ConversionOutcome::Done) << name;
        const QString format = Probe(req.destination, "format=format_name");
        // Both sides are yes or no and must agree. For a.aac ffprobe says "aac" and no "mp4", so
        // true equals true; for a.m4a its list of names includes "mp4", so false equals false.
        EXPECT_EQ(format.contains("aac") && !format.contains("mp4"), QString(name).endsWith(".aac")) << format.toStdString();
        EXPECT_TRUE(DecodesCleanly(req.destination));
    }
    EXPECT_TRUE(RunTool("faad", {"-q", "-o", "/dev/null", m_out.path() + "/a.aac"}).ok());
}

TEST_F(ConverterSettingsReach, WavOutputFormat)
{
    struct Case { int rate, channels, bits; const char* sox; };
    // A 0 keeps what the source has, which is 44100 Hz, two channels and 16 bits. Asking for
    // nothing but one channel and 8 bits therefore gives "44100 1 8".
    const Case cases[] = {
        {22050, 0, 0, "22050 2 16"},
        {0, 1, 8, "44100 1 8"},
        {0, 0, 24, "44100 2 24"},
    };
    for (const Case& c : cases) {
        ConversionRequest req =
            Request(SourceType::Flac, ConverterTarget::Wav, Fixture("song.flac"), m_out.path() + "/w.wav");
        req.settings.encoder.m_nWaveSampleRate = c.rate;
        req.settings.encoder.m_nWaveChannels = short(c.channels);
        req.settings.encoder.m_nWaveBits = short(c.bits);
        // All cases write to w.wav, so from the second one on there is a file in the way and the
        // question must be answered with Yes.
        m_host.answer = [](const UserMessage&) { return kIdYes; };
        ASSERT_EQ(RunConversion(req, &m_host).outcome, ConversionOutcome::Done) << c.sox;
        const QString got = QString::fromUtf8(RunToolOutput("sox", {"--i", "-r", req.destination}).value_or("")).trimmed()
            + " " + QString::fromUtf8(RunToolOutput("sox", {"--i", "-c", req.destination}).value_or("")).trimmed()
            + " " + QString::fromUtf8(RunToolOutput("sox", {"--i", "-b", req.destination}).value_or("")).trimmed();
        EXPECT_EQ(got, c.sox);
    }
    // A chosen ACM format wins over the page: IMA ADPCM.
    ConversionRequest req =
        Request(SourceType::Flac, ConverterTarget::Wav, Fixture("song.flac"), m_out.path() + "/ima.wav");
    // Tag 17 is IMA ADPCM. The two extra bytes hold the samples per block, low byte first: 0xF9 +
    // 0x07 * 256 = 2041. That fits a stereo block of 2048 bytes: 8 bytes of header, then 2040
    // bytes with one 4-bit sample per channel in each, and one more sample in the header.
    acm::WAVEFORMATEX ima;
    ima.wFormatTag = 17;
    ima.nChannels = 2;
    ima.nSamplesPerSec = 44100;
    ima.wBitsPerSample = 4;
    ima.nBlockAlign = 2048;
    ima.nAvgBytesPerSec = 44359;
    ima.extra = {0xF9, 0x07};
    req.settings.chosenWavFormat = ima;
    ASSERT_EQ(RunConversion(req, &m_host).outcome, ConversionOutcome::Done);
    EXPECT_TRUE(Probe(req.destination, "stream=codec_name").contains("adpcm_ima_wav"));
}

TEST_F(ConverterSettingsReach, TagsKeepTheirText)
{
    // FLAC picture into ID3 APIC and into Ogg; values as UTF-8 in Vorbis and MP4,
    // Windows-1252 in RIFF INFO.
    const QString mp3 = m_out.path() + "/p.mp3";
    ASSERT_EQ(RunConversion(Request(SourceType::Flac, ConverterTarget::Mp3, Fixture("song.flac"), mp3), &m_host)
                  .outcome, ConversionOutcome::Done);
    const QString mp3Tags = Mutagen(mp3);
    // Searches the text as a whole and not line by line, since the key of a picture frame goes on
    // after "apic:" and the picture's bytes follow it.
    EXPECT_TRUE(mp3Tags.contains("tit2=" + kTitle)) << mp3Tags.toStdString();
    EXPECT_TRUE(mp3Tags.contains("apic:")) << mp3Tags.toStdString();
    EXPECT_TRUE(mp3Tags.contains("tcon=Rock"));

    const QString ogg = m_out.path() + "/p.ogg";
    ASSERT_EQ(RunConversion(Request(SourceType::Flac, ConverterTarget::Ogg, Fixture("song.flac"), ogg), &m_host)
                  .outcome, ConversionOutcome::Done);
    const QString comments = QString::fromUtf8(RunToolOutput("vorbiscomment", {"-l", ogg}).value_or(""));
    EXPECT_TRUE(comments.contains("TITLE=" + kTitle)) << comments.toStdString();
    EXPECT_TRUE(comments.contains("TRACKTOTAL=12"));
    EXPECT_TRUE(comments.contains("METADATA_BLOCK_PICTURE=")) << comments.toStdString();
    EXPECT_TRUE(RunTool("ogginfo", {ogg}).ok());

    // Flags left by an earlier source of another kind are no guide for this one.
    m_tags.g_bHasMp4Tags = 1;
    m_tags.m_pszTitle = tags::RawText::Utf8("stale");
    const QString wav = m_out.path() + "/p.wav";
    ConversionRequest toWav = Request(SourceType::Ape, ConverterTarget::Wav, Fixture("song.ape"), wav);
    toWav.settings.encoder.m_bWaveRiffInfo = 1;
    ASSERT_EQ(RunConversion(toWav, &m_host).outcome, ConversionOutcome::Done);
    const QByteArray riff = ReadAll(wav);
    // An INFO item is its name, a length in four bytes, low byte first, and the text. The title
    // has 7 characters and a closing zero, so the length is 8. In UTF-8 its two accented letters
    // would take two bytes each and make it 10, so this tells the encodings apart. Latin-1 and
    // Windows-1252 agree on these letters.
    EXPECT_TRUE(riff.contains(QByteArray("INAM") + char(kTitle.size() + 1) + QByteArray(3, '\0')
                              + kTitle.toLatin1()))
        << "INAM not in Windows-1252";
    EXPECT_TRUE(QString::fromUtf8(RunToolOutput("exiftool", {"-RIFF:all", wav}).value_or("")).contains("Artist"));
}

TEST_F(ConverterSettingsReach, FlacWithOnlyId3GivesAnOggWithVorbisComments)
{
    const QString flac = m_out.path() + "/id3.flac";
    // Starts from the FLAC without tags of its own, so the title can come from nowhere but the ID3
    // tag that mutagen puts in front.
    ASSERT_TRUE(QFile::copy(Fixture("bare.flac"), flac));
    ASSERT_TRUE(RunTool(kPython, {"-c",
        "import sys\nfrom mutagen.id3 import ID3,TIT2\nt=ID3();t.add(TIT2(encoding=3,text=sys.argv[2]));t.save(sys.argv[1])",
        flac, kTitle}).ok());
    const QString ogg = m_out.path() + "/id3.ogg";
    ASSERT_EQ(RunConversion(Request(SourceType::Flac, ConverterTarget::Ogg, flac, ogg), &m_host).outcome,
              ConversionOutcome::Done);
    // An Ogg file begins with its first page. An ID3 tag carried over as it was would stand before
    // that page and fail this check.
    EXPECT_TRUE(ReadAll(ogg).startsWith("OggS"));
    EXPECT_TRUE(QString::fromUtf8(RunToolOutput("vorbiscomment", {"-l", ogg}).value_or("")).contains("TITLE=" + kTitle));
}

} // namespace

namespace {

TEST_F(ConverterSettingsReach, FlacPictureTypeIsKept)
{
    // A back cover (type 4) stays a back cover in ID3 and in Ogg.
    const QString flac = m_out.path() + "/back.flac";
    // The usual fixture has a front cover, type 3, and could not show whether the type is carried
    // over or simply set to 3. Type 4 can.
    ASSERT_TRUE(RunTool("flac", {"--silent", "-f", "-T", "TITLE=x", "--picture=4|image/png|||" + Fixture("cover.png"),
                                 "-o", flac, Fixture("base.wav")}).ok());
    const QString mp3 = m_out.path() + "/back.mp3", ogg = m_out.path() + "/back.ogg";
    ASSERT_EQ(RunConversion(Request(SourceType::Flac, ConverterTarget::Mp3, flac, mp3), &m_host).outcome,
              ConversionOutcome::Done);
    ASSERT_EQ(RunConversion(Request(SourceType::Flac, ConverterTarget::Ogg, flac, ogg), &m_host).outcome,
              ConversionOutcome::Done);
    // One script prints both types, the MP3's first and the Ogg's second. In the Ogg the picture
    // is a comment in base64 that holds a FLAC picture block, so it is decoded before its type is
    // read.
    const QString types = QString::fromUtf8(RunToolOutput(kPython, {"-c",
        "import sys,mutagen,base64\nfrom mutagen.flac import Picture\n"
        "print(int(mutagen.File(sys.argv[1]).tags.getall('APIC')[0].type))\n"
        "print(Picture(base64.b64decode(mutagen.File(sys.argv[2])['metadata_block_picture'][0])).type)",
        mp3, ogg}).value_or(""));
    EXPECT_EQ(types, "4\n4\n");
}

} // namespace

namespace {

TEST_F(ConverterSettingsReach, OggPageShapesTheStream)
{
    // "Channels" and "SampleRate" of the Ogg page, from a WAV and from a FLAC
    // (whose decoder feeds the encoder directly); 0 keeps the source's.
    struct Case { SourceType source; const char* fixture; int channels, rate; const char* probe; };
    // The sources have 44100 Hz and two channels. Each of the first three rows changes something,
    // and the last asks for nothing and must get the source's layout back.
    const Case cases[] = {
        {SourceType::Wav, "base.wav", 1, 0, "sample_rate=44100\nchannels=1\n"},
        {SourceType::Wav, "base.wav", 0, 22050, "sample_rate=22050\nchannels=2\n"},
        {SourceType::Flac, "song.flac", 1, 48000, "sample_rate=48000\nchannels=1\n"},
        {SourceType::Flac, "song.flac", 0, 0, "sample_rate=44100\nchannels=2\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString dest = m_out.path() + QStringLiteral("/shaped%1.ogg").arg(++n);
        ConversionRequest req = Request(c.source, ConverterTarget::Ogg, Fixture(c.fixture), dest);
        req.settings.encoder.m_ogg.m_fQuality = 0.4f;
        req.settings.encoder.m_ogg.m_nChannels = c.channels;
        req.settings.encoder.m_ogg.m_nSampleRate = c.rate;
        ASSERT_EQ(RunConversion(req, &m_host).outcome, ConversionOutcome::Done) << c.probe;
        EXPECT_EQ(Probe(dest, "stream=sample_rate,channels"), c.probe);
        EXPECT_TRUE(RunTool("ogginfo", {dest}).ok()) << c.probe;
        // Neither shortened nor stretched by the resampler.
        EXPECT_NEAR(Probe(dest, "format=duration").section('=', 1).toDouble(), 2.0, 0.01) << c.probe;
    }
}

TEST_F(ConverterSafety, TheStreamedDecoderStopsAndFailsLikeTheOthers)
{
    // FLAC to Ogg runs its decoder beside the encoder: a stop anywhere ends
    // cancelled with nothing written, and a damaged source gives the decoder's
    // own message, as on the routes that decode to a file first.
    ExpectStopsAnywhereWriteNothing(SourceType::Flac, ConverterTarget::Ogg, "song.flac", "out.ogg");
    m_host.answer = [](const UserMessage&) { return kIdYes; };

    // Damage: the second half cut off, and one flipped byte in the audio.
    QByteArray flac = ReadAll(Fixture("bare.flac"));
    // The cut file is written before the byte is changed, so each of the two has one kind of
    // damage. XOR with a value other than zero always changes the byte, whatever it was.
    const QString cut = m_out.path() + "/cut.flac", flipped = m_out.path() + "/flipped.flac";
    WriteAll(cut, flac.left(flac.size() / 2));
    flac[flac.size() * 2 / 3] = char(flac[flac.size() * 2 / 3] ^ 0x5A);
    WriteAll(flipped, flac);
    for (const QString& bad : {cut, flipped}) {
        // The route through a file serves as the measure: its message is compared with those of
        // the Ogg and MP3 routes for the same damaged source. The expected message need not be
        // spelled out here, but it must exist and must name the user's file.
        const ConversionResult viaFile =
            RunConversion(Request(SourceType::Flac, ConverterTarget::Wav, bad, m_out.path() + "/bad.wav"), &m_host);
        EXPECT_EQ(viaFile.outcome, ConversionOutcome::Failed);
        for (const auto& [target, name] : {std::pair{ConverterTarget::Ogg, "/bad.ogg"},
                                           std::pair{ConverterTarget::Mp3, "/bad.mp3"}}) {
            const ConversionResult streamed =
                RunConversion(Request(SourceType::Flac, target, bad, m_out.path() + name), &m_host);
            EXPECT_EQ(streamed.outcome, ConversionOutcome::Failed) << name;
            EXPECT_NE(streamed.message.id, 0);
            EXPECT_EQ(streamed.message.id, viaFile.message.id) << bad.toStdString() << name;
            EXPECT_EQ(streamed.message.path, bad);
            EXPECT_FALSE(QFileInfo::exists(m_out.path() + name));
        }
    }
    QStringList left = Leftovers();
    left.sort();
    EXPECT_EQ(left, (QStringList{"cut.flac", "flipped.flac", "out.ogg"}));
}

} // namespace

namespace {

// Sample rate, channels and bits as sox reads them, "44100 2 16".
QString SoxLayout(const QString& path)
{
    // Asks sox once per value, since each of these flags makes it print that value alone. A file
    // that can't be read gives empty parts, which match no expected layout.
    QStringList parts;
    for (const char* flag : {"-r", "-c", "-b"})
        parts << QString::fromUtf8(RunToolOutput("sox", {"--i", flag, path}).value_or("")).trimmed();
    return parts.join(' ');
}

TEST_F(ConverterSettingsReach, WavToWavConvertsWideSamplesFromASixteenBitCopy)
{
    // Wide data asked to change comes out of its 16-bit copy; asked to change
    // nothing it stays as it is, bit for bit.
    struct Case { const char* name; QStringList sox; int rate, channels, bits; const char* layout; bool kept; };
    const QStringList s24{"-b", "24"}, s32{"-b", "32", "-e", "signed-integer"}, f32{"-b", "32", "-e", "floating-point"};
    // Any real change to wide data gives 16 bits unless other bits are asked for: s32_mono asks
    // for one channel and gets "44100 1 16". Asking 24 bits of a 24-bit file is no change, so that
    // row is kept like the one that asks for nothing.
    const Case cases[] = {
        {"s24_22050", s24, 22050, 0, 0, "22050 2 16", false},
        {"s24_bits16", s24, 0, 0, 16, "44100 2 16", false},
        {"s32_mono", s32, 0, 1, 0, "44100 1 16", false},
        {"f32_48000", f32, 48000, 0, 0, "48000 2 16", false},
        {"s32_kept", s32, 0, 0, 0, "44100 2 32", true},
        {"s24_bits24", s24, 0, 0, 24, "44100 2 24", true},
    };
    for (const Case& c : cases) {
        const QString src = m_out.path() + "/" + c.name + ".wav", dest = m_out.path() + "/out.wav";
        // The gain of 0.9 gives the samples content below the 16th bit. Without it the wide file
        // would be the 16-bit one padded with zeros, and a trip through 16 bits would leave no
        // trace.
        ASSERT_TRUE(RunTool("sox", QStringList{Fixture("base.wav")} + c.sox + QStringList{src, "vol", "0.9"}).ok());
        ConversionRequest req = Request(SourceType::Wav, ConverterTarget::Wav, src, dest);
        req.settings.encoder.m_nWaveSampleRate = c.rate;
        req.settings.encoder.m_nWaveChannels = short(c.channels);
        req.settings.encoder.m_nWaveBits = short(c.bits);
        m_host.answer = [](const UserMessage&) { return kIdYes; };
        ASSERT_EQ(RunConversion(req, &m_host).outcome, ConversionOutcome::Done) << c.name;
        EXPECT_EQ(SoxLayout(dest), c.layout) << c.name;
        if (c.kept)
            EXPECT_TRUE(RunTool("cmp", {"-s", src, dest}).ok()) << c.name;
        // With the source gone, the result must be alone in the folder. It stays for the next
        // case, whose question about the existing file is answered with Yes.
        QFile::remove(src);
        EXPECT_EQ(Leftovers(), QStringList{"out.wav"}) << c.name;
    }
}

// Float data reaches APE and ALAC as its 16-bit copy, whether the encoder reads
// the open file's working copy or the file itself (batch); a refusal names the
// user's file, never the working copy.
TEST_F(ConverterSettingsReach, FloatWavBecomesApeAndAlacFromItsSixteenBitCopy)
{
    const QString src = m_out.path() + "/x float.wav";
    ASSERT_TRUE(RunTool("sox", {Fixture("base.wav"), "-b", "32", "-e", "floating-point", src, "vol", "0.9"}).ok());
    // The working copy lies in a folder apart from the source, under another ending, so a file
    // left beside either of them can be told.
    QTemporaryDir work;
    const QString copy = work.path() + "/x float.tmp";
    ASSERT_TRUE(QFile::copy(src, copy));
    const QString ref = work.path() + "/ref.wav";
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-i", src, "-c:a", "pcm_s16le", ref}).ok());
    // ffmpeg's own conversion of the float file to 16 bits is the measure for both targets.
    const QByteArray want = Pcm(ref);
    for (const ConverterTarget target : {ConverterTarget::Ape, ConverterTarget::AlacMp4}) {
        for (const bool viaCopy : {true, false}) {
            SCOPED_TRACE(std::string(target == ConverterTarget::Ape ? "ape" : "alac")
                         + (viaCopy ? " working copy" : " file"));
            const QString dest = m_out.path() + (target == ConverterTarget::Ape ? "/out.ape" : "/out.m4a");
            ConversionRequest req = Request(SourceType::Wav, target, src, dest);
            // With the path set, the run reads the working copy, as for an open file. Without it,
            // the run reads the source directly, as batch converting does.
            if (viaCopy)
                req.source.workingCopyPath = copy;
            const ConversionResult r = RunConversion(req, &m_host);
            ASSERT_EQ(r.outcome, ConversionOutcome::Done) << UserMessageText(r.message).value_or("").toStdString();
            const QByteArray got = Pcm(dest);
            // Must hold before the loop, which reads both buffers by the same index.
            ASSERT_EQ(got.size(), want.size());
            int worst = 0;
            // Walks the 16-bit samples two bytes at a time and keeps the largest difference. One
            // step is allowed, since two converters may round a float sample to different
            // neighbours.
            for (qsizetype i = 0; i + 1 < got.size(); i += 2)
                worst = std::max(worst, std::abs(qFromLittleEndian<qint16>(got.constData() + i)
                                                 - qFromLittleEndian<qint16>(want.constData() + i)));
            EXPECT_LE(worst, 1);
            QFile::remove(dest);
            EXPECT_EQ(Leftovers(), QStringList{"x float.wav"});
        }
    }
    // 8-bit sound goes in widened to 16 bits, bit for bit, and its 16-bit copy
    // does not stay.
    const QString narrow = m_out.path() + "/narrow.wav", narrowCopy = work.path() + "/narrow.tmp";
    ASSERT_TRUE(RunTool("sox", {Fixture("base.wav"), "-b", "8", narrow}).ok());
    ASSERT_TRUE(QFile::copy(narrow, narrowCopy));
    // No question is answered here on purpose of the case: the destination is a new name, so none
    // should come up.
    ConversionRequest req = Request(SourceType::Wav, ConverterTarget::AlacMp4, narrow, m_out.path() + "/n.m4a");
    req.source.workingCopyPath = narrowCopy;
    const ConversionResult r = RunConversion(req, &m_host);
    ASSERT_EQ(r.outcome, ConversionOutcome::Done);
    EXPECT_EQ(Probe(m_out.path() + "/n.m4a", "stream=bits_per_raw_sample").trimmed(), "bits_per_raw_sample=16");
    EXPECT_TRUE(Pcm(m_out.path() + "/n.m4a") == Pcm(narrow));
    // The working copies and the reference are still there and nothing was added, so the widened
    // copy is gone from this folder too. The list comes sorted by name, as QDir does by default.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), (QStringList{"narrow.tmp", "ref.wav", "x float.tmp"}));
    EXPECT_EQ(Leftovers(), (QStringList{"n.m4a", "narrow.wav", "x float.wav"}));
}

TEST_F(ConverterSettingsReach, WideFlacAndApeReachTheAacEncoderAsSixteenBits)
{
    // The 16-bit copy only lives during the run: it is caught at the pumps,
    // then judged by sox.
    const QString wide = m_out.path() + "/wide.wav";
    // As before, the gain fills the lower bits, so the encoders below are given true 24-bit sound.
    ASSERT_TRUE(RunTool("sox", {Fixture("base.wav"), "-b", "24", wide, "vol", "0.9"}).ok());
    QTemporaryDir sources;
    const QString flac = sources.path() + "/wide.flac", ape = sources.path() + "/wide.ape";
    ASSERT_TRUE(RunTool("flac", {"--silent", "-f", "-o", flac, wide}).ok());
    codecs::ApeEncodeInput in;
    in.inputPath = wide;
    in.outputPath = ape;
    in.reportedPath = ape;
    in.refuseShortFile = false;
    ASSERT_TRUE(codecs::EncodeWavFileToApe(in, nullptr).ok());
    // The WAV has served its purpose. Removing it leaves the FLAC and the APE as the only sources,
    // and m_out empty for the check on leftovers.
    QFile::remove(wide);

    struct Case { SourceType source; QString path; };
    for (const Case& c : {Case{SourceType::Flac, flac}, Case{SourceType::Ape, ape}}) {
        const QString seen = m_out.path() + "/seen.wav";
        QFile::remove(seen);
        // Size of the copy last caught. The intermediate grows while it is written, so it is
        // caught again whenever its size has changed, and the last catch is the fullest one.
        qint64 copied = -1;
        ScriptedJobHost host;
        host.onPump = [&](int) {
            // Looks in both folders, because this test does not fix where the copy lies. The file
            // under m_out/seen.wav does not match the pattern and is not taken for an
            // intermediate.
            for (const QString& dir : {sources.path(), m_out.path()}) {
                const QFileInfoList copies = QDir(dir).entryInfoList({"32_24*.wav"}, QDir::Files);
                if (!copies.isEmpty() && copies.first().size() != copied) {
                    copied = copies.first().size();
                    // QFile::copy does not write over an existing file, so the earlier catch must
                    // go first.
                    QFile::remove(seen);
                    QFile::copy(copies.first().filePath(), seen);
                }
            }
        };
        const QString dest = m_out.path() + "/wide.m4a";
        ASSERT_EQ(RunConversion(Request(c.source, ConverterTarget::AacMp4, c.path, dest), &host).outcome,
                  ConversionOutcome::Done) << c.path.toStdString();
        EXPECT_TRUE(DecodesCleanly(dest));
        // Also fails if no copy was ever caught, since sox then has no file to read. The length
        // after it shows that the last catch holds the whole sound, not a part written so far.
        EXPECT_EQ(SoxLayout(seen), "44100 2 16") << c.path.toStdString();
        EXPECT_NEAR(RunToolOutput("sox", {"--i", "-D", seen}).value_or("0").toDouble(), 2.0, 0.001);
        QFile::remove(seen);
        QFile::remove(dest);
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
        EXPECT_EQ(QDir(sources.path()).entryList(QDir::Files).size(), 2);
    }
}

} // namespace

namespace {

TEST_F(ConverterSafety, IntermediatesLieWhereTheirRowPutsThem)
{
    // Seen at the pumps while the run lasts: beside the source, or in the
    // destination's folder for the rows that decode there. A foreign file under
    // the intermediate's name is kept, and nothing of the run is left anywhere.
    struct Case { SourceType source; ConverterTarget target; const char* fixture; const char* intermediate;
                  bool inDestination; };
    // The last field tells in which folder the intermediate belongs. Two rows to MP3 decode into
    // the destination's folder, and the other five decode beside the source.
    const Case cases[] = {
        {SourceType::Flac, ConverterTarget::AacMp4, "song.flac", "song.wav_to_aac", false},
        {SourceType::Ape, ConverterTarget::AacMp4, "song.ape", "song.wav_to_aac", false},
        {SourceType::Aac, ConverterTarget::AacMp4, "song.m4a", "song.wav1", false},
        {SourceType::Ape, ConverterTarget::Ogg, "song.ape", "song.wav_to_ogg", false},
        {SourceType::Mp3, ConverterTarget::Mp3, "song.mp3", "song.wav_to_mp3", false},
        {SourceType::Ogg, ConverterTarget::Mp3, "song.ogg", "song.wav_to_mp3", true},
        {SourceType::Ape, ConverterTarget::Mp3, "song.ape", "song.wav_to_mp3", true},
    };
    for (const Case& c : cases) {
        QTemporaryDir sources, dests;
        const QString src = sources.path() + "/" + c.fixture;
        ASSERT_TRUE(QFile::copy(Fixture(c.fixture), src));
        // The foreign file goes where the intermediate is due, and the opposite folder is watched
        // for files that have no place there.
        const QString foreignDir = c.inDestination ? dests.path() : sources.path();
        const QString otherDir = c.inDestination ? sources.path() : dests.path();
        WriteAll(foreignDir + "/" + c.intermediate, "not ours");
        bool seenThere = false, seenElsewhere = false;
        ScriptedJobHost host;
        // The intermediate is "song (2).wav_to_aac" and so on, as the name is taken.
        const QString ending = QString(c.intermediate).mid(4);
        host.onPump = [&](int) {
            // More than one, because the foreign file counts as the first. Both marks only ever go
            // from false to true, so a file seen at a single pump is enough.
            seenThere = seenThere || QDir(foreignDir).entryList({"*" + ending}, QDir::Files).size() > 1;
            // Only the source and the result's temporary belong in the other folder.
            for (const QString& name : QDir(otherDir).entryList(QDir::Files))
                seenElsewhere = seenElsewhere || !(name == c.fixture || name.startsWith("out"));
        };
        // Takes the ending of the fixture, so song.ape gives out.ape for any target. The names and
        // places of files are judged here, not the content, and the start "out" is what the watch
        // above recognises as belonging to the result.
        const QString dest = dests.path() + "/out" + QString(c.fixture).mid(4);
        const ConversionResult r = RunConversion(Request(c.source, c.target, src, dest), &host);
        ASSERT_EQ(r.outcome, ConversionOutcome::Done) << c.intermediate << " " << r.message.id;
        EXPECT_TRUE(seenThere) << c.intermediate;
        EXPECT_FALSE(seenElsewhere) << c.intermediate;
        EXPECT_EQ(ReadAll(foreignDir + "/" + c.intermediate), "not ours");
        QStringList all = QDir(sources.path()).entryList(QDir::Files) + QDir(dests.path()).entryList(QDir::Files);
        all.sort();
        // Three files in all, over both folders: the source, the result and the foreign one. Both
        // lists are sorted, so the order of the folders does not matter.
        QStringList expected{QFileInfo(src).fileName(), QFileInfo(dest).fileName(), c.intermediate};
        expected.sort();
        EXPECT_EQ(all, expected) << c.intermediate;
    }
}

} // namespace

namespace {

TEST_F(ConverterSafety, AFullDiskFailsWithAMessageAndKeepsTheOldFile)
{
    // A file-size limit in a child stands in for a full disk, for root too:
    // every write past it fails, in the intermediate or in the result.
    struct Case { SourceType source; ConverterTarget target; const char* fixture; const char* output; };
    const Case cases[] = {
        {SourceType::Wav, ConverterTarget::Flac, "tagged.wav", "out.flac"},
        {SourceType::Flac, ConverterTarget::Ogg, "song.flac", "out.ogg"},
        {SourceType::Flac, ConverterTarget::Mp3, "song.flac", "out.mp3"},
        {SourceType::Mp3, ConverterTarget::Wav, "song.mp3", "out.wav"},
        {SourceType::Wav, ConverterTarget::AacMp4, "tagged.wav", "out.m4a"},
        {SourceType::Ape, ConverterTarget::Wav, "song.ape", "out.wav"},
    };
    for (const Case& c : cases) {
        const QString src = Fixture(c.fixture);
        const QString dest = OldDestination(c.output);
        // Lies next to m_out and not in it, or Leftovers would count it as something the run left
        // behind.
        const QString verdict = m_out.path() + "/../" + QFileInfo(m_out.path()).fileName() + ".verdict";
        // Early (in the first writes), and halfway through the result.
        QTemporaryDir free;
        // An unlimited run first, to learn the size of the result. It writes to another folder, so
        // the old file stays in place for the limited runs.
        const ConversionResult whole =
            RunConversion(Request(c.source, c.target, src, free.path() + "/" + c.output), &m_host);
        ASSERT_EQ(whole.outcome, ConversionOutcome::Done) << c.output;
        // A result of 300000 bytes gives limits of 4096 and 150000. The first stops the run near
        // its beginning, the second after much has been written.
        for (qint64 limit : {qint64(4096), qint64(whole.outputBytes / 2)}) {
            // The limit holds for the whole process and an ordinary user can't raise it again, so
            // it is set in a child that ends with the run.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::signal(SIGXFSZ, SIG_IGN);
                // The signal is ignored just before because by default it kills a process that
                // writes past the limit. Ignored, it leaves the write to fail with an error, as a
                // full disk would make it.
                const rlimit lim{rlim_t(limit), rlim_t(limit)};
                ::setrlimit(RLIMIT_FSIZE, &lim);
                ScriptedJobHost host;
                host.answer = [](const UserMessage&) { return kIdYes; };
                const ConversionResult r = RunConversion(Request(c.source, c.target, src, dest), &host);
                // The child can't report through gtest, so it writes its verdict to a file. The
                // text is a few bytes long and stays under the smaller limit of 4096.
                QFile out(verdict);
                const bool told = r.outcome == ConversionOutcome::Failed && !r.message.isNone();
                if (out.open(QIODevice::WriteOnly))
                    out.write(told ? "failed with a message" : "not told");
                out.close();
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status)) << c.output << " " << limit;
            // A child that ended without a verdict leaves no such text to read, so this also fails
            // when the run broke off.
            EXPECT_EQ(ReadAll(verdict), "failed with a message") << c.output << " " << limit;
            QFile::remove(verdict);
            EXPECT_TRUE(Untouched(dest)) << c.output << " " << limit;
            EXPECT_EQ(Leftovers(), QStringList{c.output}) << c.output << " " << limit;
        }
        QFile::remove(dest);
    }
}

} // namespace

namespace {

TEST_F(ConverterSafety, RowsThatMayReplaceTheirSourceDoSoOnlyWhenDone)
{
    struct Case { SourceType source; ConverterTarget target; const char* fixture; const char* name; const char* tag; };
    const Case cases[] = {
        {SourceType::Mp3, ConverterTarget::Mp3, "song.mp3", "own.mp3", "tit2=Tïtle é"},
        {SourceType::Aac, ConverterTarget::AacMp4, "song.m4a", "own.m4a", "©nam=['Tïtle é']"},
    };
    m_host.answer = [](const UserMessage&) { return kIdYes; };
    for (const Case& c : cases) {
        const QString own = m_out.path() + "/" + c.name;
        // A stop halfway leaves the source as it was.
        ASSERT_TRUE(QFile::copy(Fixture(c.fixture), own));
        ScriptedJobHost stopping;
        stopping.answer = m_host.answer;
        // The fourth pump is early enough for the run to be still at work. The source is read and
        // is also the destination at this moment, so any early write to it would show in the
        // comparison.
        stopping.stopAt = {4};
        EXPECT_EQ(RunConversion(Request(c.source, c.target, own, own), &stopping).outcome,
                  ConversionOutcome::Cancelled) << c.name;
        EXPECT_TRUE(RunTool("cmp", {"-s", own, Fixture(c.fixture)}).ok()) << c.name;
        EXPECT_EQ(Leftovers(), QStringList{c.name});

        const ConversionResult r = RunConversion(Request(c.source, c.target, own, own), &m_host);
        ASSERT_EQ(r.outcome, ConversionOutcome::Done) << c.name;
        EXPECT_TRUE(r.sourceReplaced);
        EXPECT_TRUE(r.finishing.closeSource);
        // The old and the new file have the same name and format, so a difference in bytes is the
        // proof that the file was really made anew. The tag check after it shows that the text
        // survived the loss of its source.
        EXPECT_FALSE(RunTool("cmp", {"-s", own, Fixture(c.fixture)}).ok()) << c.name << " not re-encoded";
        EXPECT_TRUE(DecodesCleanly(own));
        EXPECT_TRUE(Mutagen(own).split('\n').contains(QString::fromUtf8(c.tag))) << Mutagen(own).toStdString();
        EXPECT_EQ(Leftovers(), QStringList{c.name});
        QFile::remove(own);
    }
}

// The open file chosen as its own destination (WAV to WAV from a compressed
// WAV, MP3 to MP3, AAC to AAC): the question says the source itself goes, No
// leaves it byte for byte, Yes replaces it whole.
TEST_F(ConverterSafety, TheSourceItselfAsDestinationIsReplacedOnlyOnYes)
{
    struct Case { SourceType source; ConverterTarget target; const char* fixture; const char* name; const char* codec; };
    const Case cases[] = {
        {SourceType::Wav, ConverterTarget::Wav, "ima.wav", "own.wav", "pcm_s16le"},
        {SourceType::Mp3, ConverterTarget::Mp3, "song.mp3", "own.mp3", "mp3"},
        {SourceType::Aac, ConverterTarget::AacMp4, "song.m4a", "own.m4a", "aac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString own = m_out.path() + "/" + c.name;
        ASSERT_TRUE(QFile::copy(Fixture(c.fixture), own));
        std::vector<UserMessage> asked;
        // Keeps each question, to be checked after the run, and answers No. It refers to a
        // variable of this pass of the loop, and is replaced below before that variable goes.
        m_host.answer = [&](const UserMessage& m) {
            asked.push_back(m);
            return kIdNo;
        };
        EXPECT_EQ(RunConversion(Request(c.source, c.target, own, own), &m_host).outcome,
                  ConversionOutcome::Declined);
        EXPECT_TRUE(RunTool("cmp", {"-s", own, Fixture(c.fixture)}).ok());
        EXPECT_EQ(Leftovers(), QStringList{c.name});
        // One question, not two: the warning about the source stands in for the usual one about an
        // existing file. No is the preselected answer, as a careless Enter would otherwise cost
        // the user the source.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].id, sid::kReplaceSourceItself);
        EXPECT_TRUE(asked[0].yesNo);
        EXPECT_TRUE(asked[0].defaultNo);
        EXPECT_EQ(UserMessageText(asked[0]).value_or(""),
                  "Sorry, but the file " + own
                      + " is the source file itself: the converted file will take its place. "
                        "Do You want to replace the source file?");

        m_host.answer = [](const UserMessage&) { return kIdYes; };
        const ConversionResult r = RunConversion(Request(c.source, c.target, own, own), &m_host);
        ASSERT_EQ(r.outcome, ConversionOutcome::Done);
        EXPECT_TRUE(r.sourceReplaced);
        EXPECT_FALSE(RunTool("cmp", {"-s", own, Fixture(c.fixture)}).ok());
        // For the WAV the codec itself changes, from IMA ADPCM to 16-bit PCM. The other two keep
        // their codec, so for them the comparison just above is what shows the replacement.
        EXPECT_TRUE(Probe(own, "stream=codec_name").contains(QString::fromLatin1(c.codec)));
        EXPECT_TRUE(DecodesCleanly(own));
        EXPECT_EQ(Leftovers(), QStringList{c.name});
        QFile::remove(own);
    }
}

// The source itself as destination, marked read-only by its owner: left as it
// is, mark and all, without the question; in a folder that takes no new file
// the folder is named as the cause.
TEST_F(ConverterSafety, AReadOnlySourceOrFolderIsLeftAsItIs)
{
    struct Case { SourceType source; ConverterTarget target; const char* fixture; const char* name; };
    const Case cases[] = {
        {SourceType::Wav, ConverterTarget::Wav, "ima.wav", "own.wav"},
        {SourceType::Mp3, ConverterTarget::Mp3, "song.mp3", "own.mp3"},
        {SourceType::Aac, ConverterTarget::AacMp4, "song.m4a", "own.m4a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString own = m_out.path() + "/" + c.name;
        ASSERT_TRUE(QFile::copy(Fixture(c.fixture), own));
        ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0444), 0);
        int asked = 0;
        // Counts the question and would say Yes to it. The run must fail by itself before asking,
        // so the count stays at 0 and the answer has no part in the result.
        m_host.answer = [&](const UserMessage&) { return ++asked, kIdYes; };
        const ConversionResult r = RunConversion(Request(c.source, c.target, own, own), &m_host);
        EXPECT_EQ(r.outcome, ConversionOutcome::Failed);
        EXPECT_EQ(UserMessageText(r.message).value_or(""),
                  "Sorry, but the file " + own + " is marked read-only: it was left as it is.");
        EXPECT_EQ(asked, 0);
        EXPECT_TRUE(RunTool("cmp", {"-s", own, Fixture(c.fixture)}).ok());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &st), 0);
        // The mask keeps the permission bits and drops those for the kind of file. The mark must
        // survive exactly, so the run may not lift it and put back another mode.
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        EXPECT_EQ(Leftovers(), QStringList{c.name});

        // Writable, in a folder of mode 555: run in a child that, as root, gives
        // up its power over modes.
        ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0644), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(m_out.path()).constData(), 0555), 0);
        // m_out takes no new file now, so the report goes to the general temporary folder. The
        // name is built before the fork and holds the parent's process id, so both sides use the
        // same path and test runs side by side do not collide.
        const QString report = QDir::tempPath() + "/plenvo-converter-folder-" + QString::number(::getpid());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::geteuid() == 0 && !DropFileOverride())
                ::_exit(3);
            m_host.answer = [](const UserMessage&) { return kIdYes; };
            const ConversionResult f = RunConversion(Request(c.source, c.target, own, own), &m_host);
            const QString text = f.outcome == ConversionOutcome::Failed ? UserMessageText(f.message).value_or("")
                                                                        : QStringLiteral("not failed");
            ::_exit(WriteAll(report, text.toUtf8()) ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Comes before the other checks for the sake of an early return, and because the copy
        // could not be removed from a folder that is not writable.
        ASSERT_EQ(::chmod(QFile::encodeName(m_out.path()).constData(), 0755), 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(QString::fromUtf8(ReadAll(report)), "Sorry, but the file " + own + " was left as it is: its folder "
                                                          + m_out.path() + " cannot be written. Permission denied.");
        QFile::remove(report);
        EXPECT_TRUE(RunTool("cmp", {"-s", own, Fixture(c.fixture)}).ok());
        EXPECT_EQ(Leftovers(), QStringList{c.name});
        QFile::remove(own);
    }
}

} // namespace

namespace {

// Sample frames per channel ffmpeg decodes from a file, and its rate.
struct Decoded {
    // Starts at values no decoded file has, so a tool that gave nothing is told from an empty
    // sound: frames stays -1, and seconds gives -1 when no rate is known.
    qint64 frames = -1;
    int rate = 0;
    double seconds() const { return rate ? double(frames) / rate : -1; }
};
Decoded DecodeWithFfmpeg(const QString& path)
{
    Decoded d;
    const QString rate = QString::fromUtf8(RunToolOutput("ffprobe", {"-v", "error", "-select_streams", "a:0",
                                                                    "-show_entries", "stream=sample_rate",
                                                                    "-of", "csv=p=0", path})
                                               .value_or(""));
    d.rate = rate.trimmed().toInt();
    // Mixed down to one channel, each frame is one 16-bit sample, so the bytes divided by 2 are
    // the frames whatever the number of channels. The first audio stream is chosen by name, which
    // leaves out covers and text tracks.
    if (const auto pcm = RunToolOutput("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1",
                                                  "-f", "s16le", "-"}))
        d.frames = pcm->size() / 2;
    return d;
}

// Sample frames per channel of one ADPCM block (the record's samples per block).
int BlockSamples(const acm::WAVEFORMATEX& f)
{
    // The first two extra bytes of the format, low byte first: F9 07 gives 249 + 7 * 256 = 2041. A
    // format with fewer extra bytes gives 0.
    return f.extra.size() >= 2 ? f.extra[0] | (f.extra[1] << 8) : 0;
}

// AAC and ALAC share the name out.m4a, so a test that walks this list must remove each result
// before the next.
const std::pair<ConverterTarget, const char*> kWavTargets[] = {
    {ConverterTarget::Mp3, "out.mp3"},   {ConverterTarget::Wav, "out.wav"},
    {ConverterTarget::Flac, "out.flac"}, {ConverterTarget::Ogg, "out.ogg"},
    {ConverterTarget::Ape, "out.ape"},   {ConverterTarget::AacMp4, "out.m4a"},
    {ConverterTarget::AlacMp4, "out.m4a"},
};

// 8-bit data (widened to 16 bits where an encoder takes no 8 bits) and 8 kHz
// mono GSM reach every target; each output decodes cleanly to the source's
// length. The AAC page's 128 kbit/s per channel is more than the encoder takes
// at 8 kHz: the file is made at the most it takes.
TEST_F(ConverterSettingsReach, EightBitAndEightKilohertzMonoReachEveryTarget)
{
    for (const char* fixture : {"u8.wav", "gsm.wav"}) {
        const QString src = Fixture(fixture);
        const Decoded source = DecodeWithFfmpeg(src);
        // Guards the comparisons below: a source that did not decode has -1 frames, and results
        // would be measured against nonsense.
        ASSERT_GT(source.frames, 0) << fixture;
        for (const auto& [target, output] : kWavTargets) {
            SCOPED_TRACE(std::string(fixture) + " to " + output);
            const QString dest = m_out.path() + "/" + output;
            ConversionRequest req = Request(SourceType::Wav, target, src, dest);
            req.settings.encoder.m_aac.m_nAacBitrate = 128000;
            const ConversionResult r = RunConversion(req, &m_host);
            ASSERT_EQ(r.outcome, ConversionOutcome::Done) << r.message.id;
            EXPECT_TRUE(DecodesCleanly(dest));
            const Decoded out = DecodeWithFfmpeg(dest);
            if (target == ConverterTarget::AacMp4) {
                // ffmpeg honours the edit list's start, not its end: the last
                // access unit is decoded whole.
                EXPECT_GE(out.frames, source.frames);
                // AAC codes 1024 samples in an access unit, so decoding the last one whole adds
                // fewer than 1024 frames. More would mean a unit too many, fewer than the source
                // would mean lost sound.
                EXPECT_LT(out.frames, source.frames + 1024);
            } else if (target == ConverterTarget::Ogg) {
                // ffmpeg decodes a last short block at 8 kHz past the end the
                // last granule position gives (oggenc's files alike); vorbisfile
                // (sox) keeps to it.
                EXPECT_EQ(QString::fromUtf8(RunToolOutput("sox", {"--i", "-s", dest}).value_or("")).trimmed(),
                          QString::number(source.frames));
                EXPECT_LT(out.frames, source.frames + 1024);
            } else {
                // A resampled MP3 (8 kHz to the page's 44100 Hz) may end a sample apart.
                EXPECT_NEAR(out.seconds(), source.seconds(), 0.0001);
            }
            QFile::remove(dest);
        }
    }
}

// A compressed or float WAV output says its length: fact holds the frames of
// the source (not the silence filling the last block), the float fmt has its
// cbSize; ffprobe gives the source's duration and sox reads it without a word.
TEST_F(ConverterSettingsReach, AdpcmAndFloatOutputsSayTheirLength)
{
    const QString src = Fixture("base.wav");
    const Decoded source = DecodeWithFfmpeg(src);
    struct Case { const char* name; quint16 tag; quint16 bits; const char* codec; };
    const Case cases[] = {
        {"ms_adpcm", 2, 4, "adpcm_ms"},
        {"ima_adpcm", 17, 4, "adpcm_ima_wav"},
        {"float", 3, 32, "pcm_f32le"},
    };
    acm::ACMFORMATCHOOSE choose;
    // The formats are taken from the list the format dialog would offer, not written out by hand,
    // so the test uses the same records a user can choose.
    const std::vector<acm::AcmFormatChoice> offered = acm::acmFormatChooseList(choose);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto it = std::find_if(offered.begin(), offered.end(), [&](const acm::AcmFormatChoice& f) {
            return f.wfx.wFormatTag == c.tag && f.wfx.nSamplesPerSec == 44100 && f.wfx.nChannels == 2
                && f.wfx.wBitsPerSample == c.bits;
        });
        ASSERT_NE(it, offered.end());
        const QString dest = m_out.path() + "/" + c.name + ".wav";
        ConversionRequest req = Request(SourceType::Wav, ConverterTarget::Wav, src, dest);
        req.settings.chosenWavFormat = it->wfx;
        ASSERT_EQ(RunConversion(req, &m_host).outcome, ConversionOutcome::Done);
        EXPECT_EQ(Probe(dest, "stream=codec_name").trimmed(), QString("codec_name=") + c.codec);
        const QString duration = Probe(dest, "format=duration").trimmed();
        // ffprobe prints "duration=2.000000"; what follows the sign is read as a number. An
        // allowance of 0.0005 s is 22 samples, far less than an ADPCM block, so silence counted as
        // sound would be noticed.
        EXPECT_NEAR(duration.mid(duration.indexOf('=') + 1).toDouble(), source.seconds(), 0.0005)
            << duration.toStdString();
        const QByteArray bytes = ReadAll(dest);
        EXPECT_NE(bytes.indexOf("fact"), -1);
        // The length of the fmt chunk stands at byte 16, after "RIFF", the file size, "WAVE" and
        // "fmt ". It is 18 when the two bytes of cbSize follow the 16 of the plain format.
        if (c.tag == 3)
            EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 16), 18u);
        // Writing to -n makes sox read the file and throw the sound away. Its warnings go to the
        // error output, which must be empty.
        const ToolResult sox = RunTool("sox", {dest, "-n"});
        EXPECT_TRUE(sox.ok());
        EXPECT_EQ(sox.err.trimmed(), QByteArray());
        EXPECT_TRUE(DecodesCleanly(dest));
        // ffmpeg and sox decode ADPCM blocks whole: the silence filling the
        // last one is all that is added, and fact says where the sound ends.
        const qint64 extra = DecodeWithFfmpeg(dest).frames - source.frames;
        EXPECT_GE(extra, 0);
        // For float the bound of 1 leaves no extra frame at all. For ADPCM the filling must be
        // shorter than a block, or a whole block of silence has been added.
        EXPECT_LT(extra, c.tag == 3 ? 1 : qint64(BlockSamples(it->wfx)));
    }
}

// Every route to MP3, in the converter and in batch converting, names the
// encoder's delay and padding in the Info tag of its constant-rate stream:
// ffmpeg decodes the source's length, no more, and mp3val finds nothing to say.
TEST_F(ConverterSettingsReach, EveryMp3RouteDecodesToTheSourcesLength)
{
    PLENVO_REQUIRE_TOOLS("mp3val");
    struct Case { SourceType source; const char* fixture; };
    const Case cases[] = {
        {SourceType::Wav, "tagged.wav"}, {SourceType::Flac, "song.flac"}, {SourceType::Ape, "song.ape"},
        {SourceType::Ogg, "song.ogg"},   {SourceType::Mp3, "song.mp3"},
    };
    // Compares frames exactly, with no tolerance. That is possible because ffmpeg uses the delay
    // and padding in the Info tag to cut off what the encoder added at both ends.
    auto judge = [](const QString& mp3, const QString& source) {
        EXPECT_EQ(DecodeWithFfmpeg(mp3).frames, DecodeWithFfmpeg(source).frames);
        const QString report = QString::fromUtf8(RunTool("mp3val", {mp3}).out);
        EXPECT_FALSE(report.contains("WARNING") || report.contains("PROBLEM")) << report.toStdString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QString src = Fixture(c.fixture);
        const QString dest = m_out.path() + "/out.mp3";
        ConversionRequest req = Request(c.source, ConverterTarget::Mp3, src, dest);
        // The test speaks of constant-rate streams, so it makes sure that the settings are for one
        // before relying on them.
        ASSERT_EQ(req.settings.encoder.m_beConfig.enableVbr, 0);
        ASSERT_EQ(RunConversion(req, &m_host).outcome, ConversionOutcome::Done);
        judge(dest, src);
        QFile::remove(dest);

        // The same source goes through batch converting with the same settings. The list is filled
        // by hand with one checked row, and the output name is left to the job, so it is read from
        // the job's results afterwards.
        BatchListModel list(int(c.source));
        BatchRow row;
        row.info.path = src;
        row.info.fileSize = QFileInfo(src).size();
        row.info.fileType = int(c.source);
        row.checked = true;
        list.appendFile(row);
        batch::BatchConvertOptions o;
        o.batchType = int(c.source);
        o.outputType = FileTypeOfTarget(ConverterTarget::Mp3);
        o.toFolder = true;
        o.destFolder = m_out.path();
        o.settings = req.settings;
        batch::ConvertRowJob job(o);
        ScriptedJobHost batchHost;
        RunInBatchFrame(kBatchConvert, job, list, &batchHost);
        ASSERT_EQ(job.Results().size(), 1u);
        judge(job.Results()[0].output, src);
        QFile::remove(job.Results()[0].output);
    }
}

} // namespace

namespace {

// A WAV converted to FLAC or Ogg Vorbis names us in one ENCODER comment, first,
// and a FLAC has the library's own vendor string and a 1234-byte padding block
// behind its comments, whether the WAV had RIFF INFO tags or none; the tags it
// had come along behind the ENCODER comment.
TEST_F(ConverterSettingsReach, WavToFlacAndOggNameUsWhateverTagsTheWavHad)
{
    const QString encoder = "ENCODER=" + QString::fromLatin1(codecs::EncoderCommentValue());
    // Pins the exact text, as the comparisons below take it from the same function as the encoder
    // and would agree with any change.
    EXPECT_EQ(encoder, "ENCODER=Plenvo (https://www.plenvo.example)");
    const auto lines = [](const QString& program, const QStringList& args) {
        return QString::fromUtf8(RunToolOutput(program, args).value_or("")).split('\n', Qt::SkipEmptyParts);
    };
    // Joins the lines into one text, so a failing comparison prints both lists in full.
    const auto text = [](const QStringList& l) { return l.join(" | ").toStdString(); };
    // What libFLAC writes as the vendor of a file flac makes.
    const QStringList libraryVendor = lines("metaflac", {"--show-vendor-tag", Fixture("bare.flac")});
    ASSERT_EQ(libraryVendor.size(), 1);
    struct Case { const char* fixture; QStringList tags; };
    const Case cases[] = {
        {"base.wav", {}},
        {"tagged.wav", {"TITLE=Wav Title", "ARTIST=Wav Artist", "DATE=2001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QString stem = m_out.path() + "/" + QFileInfo(c.fixture).completeBaseName();
        const QString flac = stem + ".flac", ogg = stem + ".ogg";
        ASSERT_EQ(RunConversion(Request(SourceType::Wav, ConverterTarget::Flac, Fixture(c.fixture), flac), &m_host)
                      .outcome, ConversionOutcome::Done);
        ASSERT_EQ(RunConversion(Request(SourceType::Wav, ConverterTarget::Ogg, Fixture(c.fixture), ogg), &m_host)
                      .outcome, ConversionOutcome::Done);
        // ENCODER comes first, then the tags in this order. The lists are compared as whole texts,
        // so a second ENCODER comment or another order fails.
        const QStringList expected = QStringList{encoder} + c.tags;
        EXPECT_EQ(text(lines("metaflac", {"--export-tags-to=-", flac})), text(expected));
        EXPECT_EQ(text(lines("metaflac", {"--show-vendor-tag", flac})), text(libraryVendor));
        QStringList blocks;
        for (const QString& line : lines("metaflac", {"--list", flac}))
            if (line.startsWith("  type: ") || line.startsWith("  length: "))
                blocks << line.trimmed();
        // The list holds two lines per metadata block, its type and its length. Skipping two
        // passes over the stream information that opens every FLAC. The comments' length varies
        // with the tags, so it is taken from the file itself, and the padding must come next and
        // be the last block.
        EXPECT_EQ(text(blocks.mid(2)), text({"type: 4 (VORBIS_COMMENT)", blocks.value(3), "type: 1 (PADDING)",
                                             "length: 1234"}));
        EXPECT_EQ(text(lines("vorbiscomment", {"-l", ogg})), text(expected));
    }
}

} // namespace
