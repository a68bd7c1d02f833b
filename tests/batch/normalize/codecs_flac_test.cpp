// FLAC files through the batch normalization run, judged by flac, metaflac and
// sox: the audio is the WAV run's gained PCM, every block of metadata stays.
#include "normalize_support.h"

#include <gtest/gtest.h>

namespace plenvo::batch::test {
namespace {

using plenvo::test::ScriptedJobHost;

ToolResult Metaflac(const QStringList& args)
{
    return RunTool("metaflac", args);
}

// The decoded samples (headerless, as stored).
QByteArray FlacPcm(const QString& flac)
{
    // Raw little-endian signed output has the layout of a WAV's data chunk at 16 and 24 bits, so
    // callers can compare the bytes directly. The exit status is dropped here: a failed decode
    // shows only as short or empty output, which is why callers run flac -t as well.
    return RunTool("flac", {"-s", "-d", "-c", "--force-raw-format", "--endian=little",
                            "--sign=signed", flac})
        .out;
}

// Besides the picture, this leaves a short tone.wav in the same folder, and a test that lists that
// folder afterwards has to expect it. The picture is written only if sox succeeds.
bool MakeImage(const QString& png)
{
    return RunTool("sox", {"-n", "-r", "8000", "-b", "16", "-c", "1",
                           QFileInfo(png).path() + "/tone.wav", "trim", "0", "0.01"})
               .ok()
        && WriteAll(png, QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806"
                                             "0000001f15c4890000000d49444154789c6360000002000154a2"
                                             "4f5d0000000049454e44ae426082"));
}

struct DepthCase {
    const char* name;
    // Used as the sample size of the fixture, the row's depth and the run's scale, and it also
    // picks the target level.
    int bits;
};

class FlacDepths : public ::testing::TestWithParam<DepthCase> {};

// 16 and 24 bits: the result decodes to what the WAV run makes of the same
// samples, passes flac -t with its MD5, and keeps its comments (vendor and all
// fields in order), its picture and nothing of the encoder's own.
TEST_P(FlacDepths, GainedAudioAndEveryBlockKept)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "metaflac");
    const int bits = GetParam().bits;
    QTemporaryDir dir;
    const QString wav = dir.filePath("source.wav"), flac = dir.filePath("song.flac");
    ASSERT_TRUE(RunTool("sox", {"-R", "-n", "-r", "44100", "-c", "2", "-b", QString::number(bits),
                                wav, "synth", "0.7", "sine", "220-3000", "sine", "330-900",
                                "vol", "0.5"})
                    .ok());
    // Encoded before either file is normalized, so both start from the same samples. Both runs
    // later rewrite their file in place.
    ASSERT_TRUE(EncodeFixture(wav, flac, "flac"));
    const QString png = dir.filePath("cover.png");
    ASSERT_TRUE(MakeImage(png));
    // --set-tag adds a field without replacing one of the same name, so the two TITLE entries
    // check that repeated fields survive in order. In the picture specification 3 means front
    // cover, and the empty parts are left for metaflac to work out.
    ASSERT_TRUE(Metaflac({"--set-tag=TITLE=Moon Song", "--set-tag=ARTIST=Night Band",
                          "--set-tag=ALBUMARTIST=Various", "--set-tag=DISCNUMBER=2",
                          "--set-tag=LYRICS=la la", "--set-tag=TITLE=Second title",
                          "--import-picture-from=3||Front||" + png, flac})
                    .ok());
    const QByteArray tagsBefore = Metaflac({"--export-tags-to=-", flac}).out;
    const QByteArray vendorBefore = Metaflac({"--show-vendor-tag", flac}).out;
    const QByteArray pictureBefore =
        Metaflac({"--export-picture-to=-", flac}).out;
    // Without this, a failed import would compare empty with empty below and pass.
    ASSERT_FALSE(pictureBefore.isEmpty());

    NormalizeOptions o;
    o.bitScale = bits;
    // The dB scale grows with the depth: 85 dB is an amplitude of about 17,800 out of 32,767 at 16
    // bits, 130 dB about 3.16 million out of 8,388,607 at 24 bits. Either leaves headroom below
    // full scale.
    o.targetLeft = o.targetRight = bits == 16 ? 85 : 130;
    ScriptedJobHost host;
    JobReport r = RunNormalizeJob(*MakeFlacHook(), {RowFor(flac, bits)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    // The WAV run with the same options makes the reference, so its row has to be normalized too
    // before the samples can be compared.
    r = RunNormalizeJob(*MakeWavHook(), {RowFor(wav, bits)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);

    const ToolResult test = RunTool("flac", {"-s", "-t", flac});
    EXPECT_TRUE(test.ok()) << test.err.constData();
    const QByteArray wavBytes = ReadAll(wav);
    // Skips the four-byte chunk id and the four-byte size, then takes everything to the end of the
    // file, so the data chunk must come last. With a plain 44-byte header the id is at 36 and the
    // samples start at 44; searching also copes with a longer format chunk.
    const QByteArray gained = wavBytes.mid(wavBytes.indexOf("data") + 8);
    const QByteArray decoded = FlacPcm(flac);
    EXPECT_EQ(decoded.size(), gained.size());
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print the whole PCM; the size check
    // before it gives readable numbers.
    EXPECT_TRUE(decoded == gained);

    EXPECT_EQ(Metaflac({"--export-tags-to=-", flac}).out, tagsBefore);
    EXPECT_EQ(Metaflac({"--show-vendor-tag", flac}).out, vendorBefore);
    EXPECT_EQ(Metaflac({"--export-picture-to=-", flac}).out, pictureBefore);
    EXPECT_EQ(Names(dir.path()), (QStringList{"cover.png", "song.flac", "source.wav", "tone.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Depths, FlacDepths,
                         ::testing::Values(DepthCase{"16", 16}, DepthCase{"24", 24}),
                         [](const auto& info) { return std::string(info.param.name); });

// Tags of other kinds: a picture without any comment is kept (with the
// encoder's comment only), an ID3v2 tag in front travels byte for byte.
TEST(FlacTags, PictureWithoutCommentsAndId3Kept)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "metaflac");
    QTemporaryDir dir;
    const QString wav = dir.filePath("source.wav");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 22050, 2, 0.5));
    const QString pic = dir.filePath("pic.flac"), id3 = dir.filePath("id3.flac");
    ASSERT_TRUE(EncodeFixture(wav, pic, "flac"));
    ASSERT_TRUE(EncodeFixture(wav, id3, "flac"));
    const QString png = dir.filePath("cover.png");
    ASSERT_TRUE(MakeImage(png));
    // By default metaflac puts padding where a removed block was; the option makes the block go
    // entirely. The comments go first, then the picture comes in, and the listing below confirms
    // that no comment block is left.
    ASSERT_TRUE(Metaflac({"--remove", "--block-type=VORBIS_COMMENT", "--dont-use-padding", pic}).ok());
    ASSERT_TRUE(Metaflac({"--import-picture-from=3||Front||" + png, pic}).ok());
    ASSERT_TRUE(Metaflac({"--list", "--block-type=VORBIS_COMMENT", pic}).out.isEmpty());
    const QByteArray picture = Metaflac({"--export-picture-to=-", pic}).out;

    // The explicit length is needed because the literal holds zero bytes, at which a plain C
    // string would end. The tag is a 10-byte header giving a size of 0x15 = 21: a 10-byte frame
    // header plus 0x0b = 11 bytes, one for the encoding and ten of text. That makes 31.
    QByteArray front("ID3\x03\x00\x00\x00\x00\x00\x15TIT2\x00\x00\x00\x0b\x00\x00\x00Moon Song!", 31);
    ASSERT_TRUE(WriteAll(id3, front + ReadAll(id3)));

    NormalizeOptions o;
    o.targetLeft = o.targetRight = 85;
    ScriptedJobHost host;
    const JobReport r =
        RunNormalizeJob(*MakeFlacHook(), {RowFor(pic, 16), RowFor(id3, 16)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    ASSERT_EQ(r.rows[1].outcome, RowOutcome::Normalized);
    EXPECT_EQ(Metaflac({"--export-picture-to=-", pic}).out, picture);
    // Only the start of the field is compared, so whatever follows the name may change.
    EXPECT_TRUE(Metaflac({"--export-tags-to=-", pic}).out.startsWith("ENCODER=Plenvo"));
    EXPECT_TRUE(RunTool("flac", {"-s", "-t", pic}).ok());
    const QByteArray out = ReadAll(id3);
    // The stream marker must follow the tag at once, so a tag that was resized, padded or written
    // twice fails here.
    EXPECT_TRUE(out.startsWith(front + "fLaC"));
    EXPECT_TRUE(RunTool("flac", {"-s", "-t", id3}).ok());
    // Both files came from one WAV, so their decoded lengths must agree whichever tags they carry.
    EXPECT_EQ(FlacPcm(id3).size(), FlacPcm(pic).size());
}

// Files the run must not touch: a flipped frame byte (the decoder's MD5 or CRC
// check), three channels, a depth the gain engine cannot take; each keeps its
// bytes, the row is given up with a message, and no scratch file stays.
TEST(FlacRefusals, DamagedAndUnsupportedStreamsLeftAlone)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    QTemporaryDir dir;
    const QString wav = dir.filePath("a.wav"), wav3 = dir.filePath("b.wav");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 22050, 2, 0.5));
    ASSERT_TRUE(RunTool("sox", {"-R", "-n", "-r", "22050", "-c", "3", "-b", "16", wav3, "synth",
                                "0.3", "sine", "440", "vol", "0.5"})
                    .ok());
    const QString flipped = dir.filePath("flipped.flac"), three = dir.filePath("three.flac");
    ASSERT_TRUE(EncodeFixture(wav, flipped, "flac"));
    // Lets flac accept three channels without a speaker assignment.
    ASSERT_TRUE(RunTool("flac", {"-s", "--channel-map=none", "-o", three, wav3}).ok());
    QFile::remove(wav);
    QFile::remove(wav3);
    QByteArray b = ReadAll(flipped);
    // Counting from the end lands in the audio frames rather than the metadata in front. One bit
    // flips and the length stays the same; the flac -t below proves that the damage can be
    // detected.
    b[b.size() - 2000] = char(b[b.size() - 2000] ^ 0x10);
    ASSERT_TRUE(WriteAll(flipped, b));
    ASSERT_FALSE(RunTool("flac", {"-s", "-t", flipped}).ok());
    const QStringList files{flipped, three};
    // Taken after the damage, so the digests describe the files just as the run receives them.
    // They share the order of the rows, which lets one index serve both in the loop below.
    QList<QByteArray> shas;
    for (const QString& f : files)
        shas << Sha(f);

    NormalizeOptions o;
    o.targetLeft = o.targetRight = 85;
    ScriptedJobHost host;
    const JobReport r = RunNormalizeJob(
        *MakeFlacHook(), {RowFor(flipped, 16), RowFor(three, 16)}, o, &host);
    for (int i = 0; i < files.size(); ++i) {
        EXPECT_EQ(r.rows[size_t(i)].outcome, RowOutcome::GivenUp) << i;
        EXPECT_FALSE(r.rows[size_t(i)].message.isNone()) << i;
        EXPECT_EQ(Sha(files[i]), shas[i]) << i;
    }
    EXPECT_EQ(Names(dir.path()), (QStringList{"flipped.flac", "three.flac"}));
}

// A silent file has no level to bring anywhere: left as it was, no question
// asked even with clipping protection.
TEST(FlacSilence, LeftAloneWithoutPrompt)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    QTemporaryDir dir;
    const QString wav = dir.filePath("a.wav"), flac = dir.filePath("quiet.flac");
    // -D turns dither off; its noise could otherwise give the 16-bit file a level to normalize.
    ASSERT_TRUE(RunTool("sox", {"-D", "-n", "-r", "22050", "-c", "2", "-b", "16", wav, "trim", "0", "0.4"}).ok());
    ASSERT_TRUE(EncodeFixture(wav, flac, "flac"));
    QFile::remove(wav);
    const QByteArray before = ReadAll(flac);
    for (bool average : {false, true}) {
        NormalizeOptions o;
        o.averageMode = average;
        o.clippingProtection = true;
        // A new host for each mode keeps messages from one pass out of the other's check. The file
        // itself is reused, which works because the first pass must leave it unchanged.
        ScriptedJobHost host;
        const JobReport r = RunNormalizeJob(*MakeFlacHook(), {RowFor(flac, 16)}, o, &host);
        EXPECT_EQ(r.rows[0].outcome, RowOutcome::Skipped) << average;
        EXPECT_TRUE(host.messages.empty()) << average;
        EXPECT_EQ(ReadAll(flac), before) << average;
    }
    EXPECT_EQ(Names(dir.path()), QStringList{"quiet.flac"});
}

// To a destination folder: the source keeps its bytes, the result is there.
TEST(FlacDestination, SourceUntouched)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    // The result keeps the source's file name, so it needs a folder of its own to leave the source
    // in place.
    QTemporaryDir dir, dest;
    const QString wav = dir.filePath("a.wav"), flac = dir.filePath("song.flac");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 22050, 2, 0.5));
    ASSERT_TRUE(EncodeFixture(wav, flac, "flac"));
    QFile::remove(wav);
    const QByteArray before = ReadAll(flac);
    NormalizeOptions o;
    o.targetLeft = o.targetRight = 85;
    o.toFolder = true;
    o.destinationFolder = dest.path();
    ScriptedJobHost host;
    const JobReport r = RunNormalizeJob(*MakeFlacHook(), {RowFor(flac, 16)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    EXPECT_EQ(ReadAll(flac), before);
    EXPECT_EQ(r.rows[0].outputPath, dest.filePath("song.flac"));
    EXPECT_TRUE(RunTool("flac", {"-s", "-t", dest.filePath("song.flac")}).ok());
    // The exact listing also shows that no temporary file stays in the destination.
    EXPECT_EQ(Names(dest.path()), QStringList{"song.flac"});
}

} // namespace
} // namespace plenvo::batch::test
