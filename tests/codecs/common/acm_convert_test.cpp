// Whole-file conversions through the ACM: decoding compressed WAV files against
// ffmpeg's decoder, encoding to the codec set and reading the result back with
// ffmpeg and sox, and what damaged or unsupported input and stops leave behind.
#include "codecs/common/acm_fixtures.h"

#include "codecs/common/acm_convert.h"
#include "codecs/decoders/acm_working_copy.h"
#include "codecs/encoders/acm_wav_encoder.h"
#include "base/string_ids.h"
#include "platform/system/file_io.h"
#include "support/scripted_job_host.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

using namespace plenvo;
using namespace plenvo::codecs;
using namespace acmfix;
using plenvo::test::ScriptedJobHost;

namespace {

// Serves both directions. The decode suite uses ffmpegArgs to have ffmpeg produce the file. The
// encode suite leaves them empty, because there the tag, rate and channels alone pick the format
// through acmFormatSuggest.
struct CodecCase {
    const char* name;
    QStringList ffmpegArgs;
    uint16_t tag;
    int rate;
    int channels;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CodecCase. Without it a failing case would be reported as a raw dump of the struct's bytes.
void PrintTo(const CodecCase& c, std::ostream* os)
{
    *os << c.name;
}

// The order matters as well as the content: the garbage-data test takes entry 0 (MS ADPCM) and the
// truncation test takes entry 3 (IMA ADPCM) by index. Add new codecs at the end, or adjust those
// indexes. The function-local static is built on the first call, so it is ready when the suite
// below is instantiated during static initialisation.
const std::vector<CodecCase>& decodeCases()
{
    static const std::vector<CodecCase> cases{
        {"adpcm_ms", {"-c:a", "adpcm_ms"}, 2, 44100, 2},
        {"alaw", {"-c:a", "pcm_alaw"}, 6, 44100, 2},
        {"mulaw", {"-c:a", "pcm_mulaw"}, 7, 22050, 1},
        {"adpcm_ima", {"-c:a", "adpcm_ima_wav"}, 17, 44100, 2},
        {"gsm", {"-c:a", "libgsm_ms"}, 49, 8000, 1},
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 85, 44100, 2},
    };
    return cases;
}

class AcmConvertTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use path()
    // without checking the folder again.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A source of the case's layout and its ffmpeg-encoded compressed WAV.
    QString makeCompressed(const CodecCase& c, double seconds = 0.7)
    {
        // The case name becomes part of the file names, so source and result of different codecs
        // never collide in one folder. An empty string is returned when either tool fails, and the
        // callers assert on that before they go on.
        const QString source = path(QString("src_%1.wav").arg(c.name));
        const QString out = path(QString("%1.wav").arg(c.name));
        if (!MakeSoxSweepWav(source, c.rate, c.channels, seconds) || !ffmpegEncode(source, c.ffmpegArgs, out))
            return {};
        return out;
    }

    // Builds the request from what the header claims, not from what the file holds: dataSize is
    // the size field of the data chunk. The truncation test depends on this to hand the decoder a
    // size larger than the file. If the file cannot be read as WAV, only the path is filled in,
    // and the format and range keep their defaults.
    AcmDecodeToTempRequest tempRequest(const QString& file)
    {
        const auto w = readWav(file);
        AcmDecodeToTempRequest req;
        req.sourcePath = file;
        if (w) {
            req.sourceFormat = w->fmt;
            req.dataOffset = w->dataOffset;
            req.dataSize = w->dataSizeField;
        }
        req.batchProgress = false;
        return req;
    }

    // GoogleTest constructs a new fixture for each test, and QTemporaryDir deletes its folder on
    // destruction. Tests can therefore reuse names such as out.wav, and the checks that list the
    // whole folder see only their own files.
    QTemporaryDir m_dir;
};

class AcmDecodeTest : public AcmConvertTest, public ::testing::WithParamInterface<CodecCase> {};

// Every way a compressed WAV reaches PCM gives ffmpeg's samples (sox's for IMA
// ADPCM, which decodes it as the reference algorithm does).
TEST_P(AcmDecodeTest, EveryDecodePathGivesFfmpegsPcm)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    const CodecCase& c = GetParam();
    const QString file = makeCompressed(c);
    ASSERT_FALSE(file.isEmpty()) << "ffmpeg could not make " << c.name;
    // The reference is chosen by tag: 17 is IMA ADPCM and is compared with sox, the other tags
    // with ffmpeg. All three decode paths below are held to this one buffer byte for byte.
    const auto expected = c.tag == 17 ? soxPcm(file) : ffmpegPcm(file);
    ASSERT_TRUE(expected && !expected->isEmpty());
    const QByteArray before = fileBytes(file);

    ScriptedJobHost host;
    const AcmDecodeToTempResult t = AcmDecodeWavToTemp(tempRequest(file), &host);
    ASSERT_EQ(t.result, kAcmTempDone) << int(t.message.form) << " " << t.message.id;
    EXPECT_TRUE(t.message.isNone());
    EXPECT_EQ(t.tempPath, path(QString("%1.tmp").arg(c.name)));
    const auto temp = readWav(t.tempPath);
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp->data, *expected);
    EXPECT_EQ(temp->dataSizeField, quint32(expected->size()));
    // For a plain 16-bit PCM header the RIFF size counts 4 bytes of "WAVE", 24 of the fmt chunk
    // and 8 of the data chunk's head, which makes 36 plus the data. The 8 bytes of the RIFF head
    // itself are not counted, hence 44 for the whole file.
    EXPECT_EQ(temp->riffSize, quint32(expected->size() + 36));
    EXPECT_EQ(temp->fileSize, expected->size() + 44);
    // In a format record the channel count sits at byte 2 and the sample rate at byte 4, both
    // little-endian.
    EXPECT_EQ(qFromLittleEndian<quint16>(temp->fmt.constData() + 2), c.channels);
    EXPECT_EQ(qFromLittleEndian<quint32>(temp->fmt.constData() + 4), quint32(c.rate));
    // Integer arithmetic that rounds down to whole milliseconds: 176400 bytes at 44100 Hz stereo
    // give 176400 * 1000 / (2 * 2 * 44100) = 1000. The cast comes before the multiplication, so
    // the product is computed in 64 bits.
    EXPECT_EQ(t.durationMs, qint64(expected->size()) * 1000 / (2 * c.channels * c.rate));
    EXPECT_GE(host.pumps, 1);
    EXPECT_EQ(fileBytes(file), before) << "the source is left as it was";

    // The single-file view's working copy, written by the worker's loop.
    AcmWorkingCopyInput in;
    in.sourceFormat = readWav(file)->fmt;
    in.dataOffset = readWav(file)->dataOffset;
    in.dataSize = readWav(file)->dataSizeField;
    in.workingPath = path("working.tmp");
    AcmPrepareResult prep;
    // The job goes through a fixed order: Prepare checks the format and returns the job or null
    // with the reason in prep, MapSource attaches the open source file, and Run does the decoding
    // and writes the working copy.
    auto job = AcmWorkingCopyJob::Prepare(in, prep);
    ASSERT_TRUE(job);
    EXPECT_FALSE(prep.formatTagName.isEmpty());
    ScopedFile src(OpenRead(file));
    EXPECT_TRUE(job->MapSource(src.get(), file).isNone());
    src.reset(); // the mapping keeps its own handle
    const AcmWorkingCopyOutcome o = job->Run();
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(readWav(in.workingPath)->data, *expected);

    // File to file, to the WAVE settings' "as the source" (16-bit PCM).
    AcmConvertFileRequest conv;
    conv.sourcePath = file;
    conv.destinationPath = path("converted.wav");
    const AcmConvertFileResult r = AcmConvertWavFile(conv, &host);
    ASSERT_EQ(r.result, kAcmConvertDone);
    EXPECT_EQ(r.sourceTag, c.tag);
    EXPECT_EQ(readWav(conv.destinationPath)->data, *expected);
}

INSTANTIATE_TEST_SUITE_P(Codecs, AcmDecodeTest, ::testing::ValuesIn(decodeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The three ways a compressed WAV reaches PCM: decoded for a batch step, into
// the single-file view's working copy, and file to file. The data of each.
std::vector<QByteArray> DecodeEveryWay(const QString& file, const QString& folder)
{
    // The result holds either nothing, when the file is not readable as WAV, or one entry for each
    // way in a fixed order. A way that fails adds the text "failed" instead of being left out, so
    // the caller's index still names the right way and the comparison with real samples fails
    // there.
    std::vector<QByteArray> out;
    const auto w = readWav(file);
    if (!w)
        return out;
    AcmDecodeToTempRequest req;
    req.sourcePath = file;
    req.sourceFormat = w->fmt;
    req.dataOffset = w->dataOffset;
    req.dataSize = w->dataSizeField;
    req.batchProgress = false;
    const AcmDecodeToTempResult t = AcmDecodeWavToTemp(req, nullptr);
    out.push_back(t.result == kAcmTempDone ? readWav(t.tempPath)->data : QByteArray("failed"));
    // Only the temp file is removed here. working.tmp and converted.wav stay in the folder, so on
    // the next call for the same folder those two ways write over files that already exist.
    QFile::remove(t.tempPath);

    AcmWorkingCopyInput in;
    in.sourceFormat = w->fmt;
    in.dataOffset = w->dataOffset;
    in.dataSize = w->dataSizeField;
    in.workingPath = folder + "/working.tmp";
    AcmPrepareResult prep;
    auto job = AcmWorkingCopyJob::Prepare(in, prep);
    ScopedFile src(OpenRead(file));
    // The order of the operands is the order of the steps, and short-circuiting keeps a null job
    // from being used and an unmapped one from being run.
    const bool ran = job && job->MapSource(src.get(), file).isNone() && job->Run().ok;
    out.push_back(ran ? readWav(in.workingPath)->data : QByteArray("failed"));

    AcmConvertFileRequest conv;
    conv.sourcePath = file;
    conv.destinationPath = folder + "/converted.wav";
    const AcmConvertFileResult r = AcmConvertWavFile(conv, nullptr);
    out.push_back(r.result == kAcmConvertDone ? readWav(conv.destinationPath)->data : QByteArray("failed"));
    return out;
}

struct FactCase {
    const char* name;
    QStringList encoding; // sox output options
    int rate;
    int channels;
    // Must not fill a whole number of codec blocks, since the test needs fill after the last real
    // frame. The test asserts this for each case before it compares anything.
    qint64 frames;
};

void PrintTo(const FactCase& c, std::ostream* os)
{
    *os << c.name;
}

class AcmFactTest : public AcmConvertTest, public ::testing::WithParamInterface<FactCase> {};

// The fact chunk of a file made by sox ends the sound inside the last codec
// block: what follows is the block's fill, and no decode gives it as sound. A
// count the data does not bear out (far below, beyond the data, or no fact chunk
// at all) never cuts sound off: the whole blocks are decoded.
TEST_P(AcmFactTest, TheFactCountEndsTheSoundInTheLastBlockOnly)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    const FactCase& c = GetParam();
    const QString pcm = path("pcm.wav");
    // The "s" after the number makes sox count samples instead of seconds, so the source has
    // exactly c.frames frames and the fact count can be checked against it.
    ASSERT_TRUE(RunToolOutput("sox", {"-r", QString::number(c.rate), "-c", QString::number(c.channels), "-n", "-b",
                                      "16", pcm, "synth", QString::number(c.frames) + "s", "sine", "300-3000",
                                      "vol", "0.5"}));
    const QString file = path("coded.wav");
    // sox applies format options to the file name that follows them, so the encoding has to stand
    // between the input and the output.
    ASSERT_TRUE(RunToolOutput("sox", QStringList{pcm} + c.encoding + QStringList{file}));
    const QByteArray coded = fileBytes(file);
    // The first match is taken as the chunk. Its id and size use 8 bytes, so the sample count
    // starts at fact + 8. The check of that count against c.frames also proves that the match is
    // the real chunk and not a chance run of bytes.
    const qsizetype fact = coded.indexOf("fact");
    ASSERT_GT(fact, 0);
    ASSERT_EQ(qFromLittleEndian<quint32>(coded.constData() + fact + 8), quint32(c.frames));
    // Every block decoded whole, the fill included (sox's reference decoder for
    // IMA ADPCM, ffmpeg's for the others).
    const bool ima = c.encoding.contains("ima-adpcm");
    const auto whole = ima ? soxPcm(file) : ffmpegPcm(file);
    ASSERT_TRUE(whole);
    const qsizetype frameBytes = 2 * c.channels;
    // If the whole decode were no longer than the real sound, cutting at the fact count would
    // change nothing and the first variant would pass even for a decoder that ignores the chunk.
    // With 30000 stereo frames the sound is 120000 bytes, and the full blocks must give more than
    // that.
    ASSERT_GT(whole->size(), c.frames * frameBytes) << "the last block of the case must be filled up";

    struct Variant {
        const char* name;
        std::optional<quint32> count; // none: the fact chunk renamed away
        QByteArray expected;
    };
    // Only the first count lies inside the last block, so only there is the expected data
    // shortened. The other rows expect every block in full, fill included.
    const Variant variants[] = {
        {"as sox wrote it", quint32(c.frames), whole->left(c.frames * frameBytes)},
        {"far below", 1u, *whole},
        {"beyond the data", quint32(c.frames * 10), *whole},
        {"no fact chunk", std::nullopt, *whole},
    };
    for (const Variant& v : variants) {
        // Each variant starts from sox's own bytes, so one patch never carries over into the next.
        // Both patches keep the length: the count is overwritten in place, and "junk" has four
        // letters like "fact", so the offsets of the later chunks stay valid.
        QByteArray bytes = coded;
        if (v.count)
            qToLittleEndian<quint32>(*v.count, bytes.data() + fact + 8);
        else
            bytes.replace(fact, 4, "junk");
        QFile::remove(file);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        f.close();
        const std::vector<QByteArray> got = DecodeEveryWay(file, m_dir.path());
        ASSERT_EQ(got.size(), 3u);
        const char* way[] = {"for a batch step", "into the working copy", "file to file"};
        for (int i = 0; i < 3; ++i) {
            // The frame counts are compared first because a wrong length shows at once whether the
            // fill was kept or sound was cut. The samples are then compared inside EXPECT_TRUE,
            // which reports the variant and the way without printing both buffers.
            EXPECT_EQ(got[i].size() / frameBytes, v.expected.size() / frameBytes) << v.name << ", " << way[i];
            EXPECT_TRUE(got[i] == v.expected) << v.name << ", " << way[i] << ": other samples";
        }
    }
}

// The name generator uses the case name as the test name suffix, so names must be unique within a
// suite and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codecs, AcmFactTest,
                         ::testing::Values(FactCase{"ms_adpcm_stereo", {"-e", "ms-adpcm"}, 44100, 2, 30000},
                                           FactCase{"ms_adpcm_mono", {"-e", "ms-adpcm"}, 22050, 1, 12345},
                                           FactCase{"ima_adpcm_stereo", {"-e", "ima-adpcm"}, 44100, 2, 30000},
                                           FactCase{"ima_adpcm_mono", {"-e", "ima-adpcm"}, 22050, 1, 12345},
                                           // sox counts the pad byte of the odd data chunk as data.
                                           FactCase{"gsm_odd_data", {"-t", "wav", "-e", "gsm-full-rate"}, 8000, 1,
                                                    8123}),
                         [](const auto& info) { return std::string(info.param.name); });

// Encoding PCM to each encodable codec gives files that ffmpeg and sox read back
// with the source's length.
class AcmEncodeTest : public AcmConvertTest, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(AcmEncodeTest, EncodedFilesReadBackWithTheirLength)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    const CodecCase& c = GetParam();
    const QString pcmPath = path("pcm.wav");
    ASSERT_TRUE(MakeSoxSweepWav(pcmPath, c.rate, c.channels, 1.3));
    const auto pcm = readWav(pcmPath);
    const qint64 frames = pcm->data.size() / (2 * c.channels);

    acm::WAVEFORMATEX dst;
    // Only tag, channels and rate are set, and the three flags tell acmFormatSuggest to keep
    // exactly these. The call fills in the rest, such as block size and codec-specific bytes, so
    // toBytes may be taken only after it has returned 0.
    dst.wFormatTag = c.tag;
    dst.nChannels = uint16_t(c.channels);
    dst.nSamplesPerSec = uint32_t(c.rate);
    const auto src = acm::WAVEFORMATEX::fromBytes(reinterpret_cast<const uint8_t*>(pcm->fmt.constData()),
                                                  size_t(pcm->fmt.size()));
    ASSERT_EQ(acm::acmFormatSuggest(*src, dst,
                                    acm::ACM_FORMATSUGGESTF_WFORMATTAG | acm::ACM_FORMATSUGGESTF_NCHANNELS
                                        | acm::ACM_FORMATSUGGESTF_NSAMPLESPERSEC),
              0u);
    const std::vector<uint8_t> record = dst.toBytes();

    // Save / write-back: over an existing target.
    const QString target = path("target.wav");
    // The old target has a meaningless format and data, so the checks below can pass only if the
    // encoder really replaced the file.
    ASSERT_TRUE(writeWav(target, QByteArray(16, '\1'), QByteArray(10, '\2')));
    AcmWavEncodeRequest req;
    req.pcmPath = pcmPath;
    req.codecFormat = QByteArray(reinterpret_cast<const char*>(record.data()), int(record.size()));
    req.targetPath = target;
    ScriptedJobHost host;
    const AcmWavEncodeResult r = EncodeWavThroughAcm(req, &host);
    ASSERT_TRUE(r.ok) << r.message.id;
    const auto written = readWav(target);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->fmt, req.codecFormat) << "the format record byte for byte";
    EXPECT_EQ(quint64(written->dataSizeField), r.bytesWritten);
    // The RIFF size leaves out its own 8-byte head. Comparing it with the real file size also
    // covers a pad byte after an odd data chunk.
    EXPECT_EQ(qint64(written->riffSize) + 8, written->fileSize);
    EXPECT_FALSE(QFile::exists(path("target.wav_tmp")));

    // File to file with the chosen format.
    AcmConvertFileRequest conv;
    conv.sourcePath = pcmPath;
    conv.destinationPath = path("chosen.wav");
    conv.useChosenFormat = true;
    conv.chosenFormat = dst;
    const AcmConvertFileResult cr = AcmConvertWavFile(conv, &host);
    ASSERT_EQ(cr.result, kAcmConvertDone);

    // The most frames that a last block's fill may add. A-law and mu-law code each sample by
    // itself and get none. A GSM block in a WAV holds 320 samples: 1.3 s at 8000 Hz is 10400
    // frames or 32.5 blocks, so 33 blocks decode to 10560, which is 160 too many and within the
    // limit. 2048 is an upper bound for the two ADPCM formats.
    const int slack = c.tag == 49 ? 320 : (c.tag == 2 || c.tag == 17) ? 2048 : 0;
    for (const QString& file : {target, conv.destinationPath}) {
        const auto back = ffmpegPcm(file);
        ASSERT_TRUE(back) << file.toStdString();
        const qint64 got = back->size() / (2 * c.channels);
        EXPECT_GE(got, frames) << file.toStdString();
        EXPECT_LE(got, frames + slack) << file.toStdString();
        const auto n = soxSamples(file);
        ASSERT_TRUE(n) << "sox reads " << file.toStdString();
        // ffmpeg must return at least every source frame, while sox's count is allowed to fall
        // short by the same slack.
        EXPECT_GE(*n, frames - slack);
        EXPECT_LE(*n, frames + slack);
        // The fact chunk says the length without the last block's filling.
        const QString duration = QString::fromUtf8(
            RunToolOutput("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file})
                .value_or(""));
        // The tolerance is tighter than the fill. The 33 GSM blocks of the 1.3 s source would last
        // 1.32 s, so a duration taken from whole blocks is off by 0.02 s and fails against 0.0005.
        EXPECT_NEAR(duration.toDouble(), double(frames) / c.rate, 0.0005) << file.toStdString();
    }
}

// The ffmpeg arguments stay empty because these files are encoded through the ACM. MP3 is among
// the decode cases but not here.
INSTANTIATE_TEST_SUITE_P(Codecs, AcmEncodeTest,
                         ::testing::Values(CodecCase{"adpcm_ms", {}, 2, 44100, 2},
                                           CodecCase{"alaw", {}, 6, 22050, 2},
                                           CodecCase{"mulaw", {}, 7, 44100, 1},
                                           CodecCase{"adpcm_ima", {}, 17, 44100, 2},
                                           CodecCase{"gsm", {}, 49, 8000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged data: a clear message, nothing left behind, the source untouched.
TEST_F(AcmConvertTest, GarbageDataFailsWithAMessageAndLeavesNothing)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    const CodecCase c = decodeCases()[0];
    const QString good = makeCompressed(c, 0.3);
    ASSERT_FALSE(good.isEmpty());
    const auto w = readWav(good);
    const QString bad = path("bad.wav");
    // Format record and data length are those of the good file, so opening the stream succeeds and
    // the failure comes from the blocks themselves. An MS ADPCM block begins with a predictor
    // index, and 0xFF lies far beyond the format's usual seven coefficient sets.
    ASSERT_TRUE(writeWav(bad, w->fmt, QByteArray(w->data.size(), char(0xFF))));
    const QByteArray before = fileBytes(bad);

    const AcmDecodeToTempResult t = AcmDecodeWavToTemp(tempRequest(bad), nullptr);
    EXPECT_EQ(t.result, kAcmTempFailed);
    EXPECT_EQ(t.message.form, UserMessage::Form::Plain);
    EXPECT_EQ(t.message.id, sid::kDecodingStreamError);
    EXPECT_FALSE(QFile::exists(path("bad.tmp")));

    AcmConvertFileRequest conv;
    conv.sourcePath = bad;
    conv.destinationPath = path("out.wav");
    const AcmConvertFileResult r = AcmConvertWavFile(conv, nullptr);
    EXPECT_EQ(r.result, kAcmConvertNothing);
    EXPECT_FALSE(r.message.isNone());
    EXPECT_FALSE(QFile::exists(conv.destinationPath));
    // With silent set, the conversion of the same file reports no message, so a batch is not held
    // up by one.
    conv.silent = true; // a batch converting step
    EXPECT_TRUE(AcmConvertWavFile(conv, nullptr).message.isNone());

    AcmWorkingCopyInput in;
    in.sourceFormat = w->fmt;
    in.dataOffset = readWav(bad)->dataOffset;
    in.dataSize = w->data.size();
    in.workingPath = path("bad_working.tmp");
    AcmPrepareResult prep;
    auto job = AcmWorkingCopyJob::Prepare(in, prep);
    ASSERT_TRUE(job);
    ScopedFile src(OpenRead(bad));
    ASSERT_TRUE(job->MapSource(src.get(), bad).isNone());
    const AcmWorkingCopyOutcome o = job->Run();
    EXPECT_FALSE(o.ok);
    // The worker reports a decode failure as a write error on its working copy, so the path in the
    // message is the output and not the damaged source.
    EXPECT_EQ(o.message.form, UserMessage::Form::WriteError);
    EXPECT_EQ(o.message.path, in.workingPath);
    EXPECT_FALSE(QFile::exists(in.workingPath)) << "the worker removes its working copy";
    EXPECT_EQ(fileBytes(bad), before);
}

// A data chunk that claims more than the file holds is read up to the file's end.
TEST_F(AcmConvertTest, TruncatedDataChunkIsBoundedByTheFile)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    const CodecCase c = decodeCases()[3]; // IMA ADPCM
    const QString good = makeCompressed(c, 0.5);
    ASSERT_FALSE(good.isEmpty());
    const auto w = readWav(good);
    const QString cut = path("cut.wav");
    // Half the data, cut inside a block, with the old size field.
    ASSERT_TRUE(writeWav(cut, w->fmt, w->data.left(w->data.size() / 2 + 77), quint32(w->data.size())));
    // tempRequest passes on the old, too large size field, so the decoder itself has to find where
    // the file ends. The result counts as done, and its header must state what was really written.
    const AcmDecodeToTempResult t = AcmDecodeWavToTemp(tempRequest(cut), nullptr);
    ASSERT_EQ(t.result, kAcmTempDone);
    const auto temp = readWav(t.tempPath);
    EXPECT_EQ(temp->dataSizeField, quint32(temp->data.size()));
    EXPECT_GT(temp->data.size(), 0);
    EXPECT_LT(temp->data.size(), ffmpegPcm(good)->size());
}

TEST_F(AcmConvertTest, UnsupportedTagIsRefusedWithoutAFileAndOnlyConvertFileSaysSo)
{
    // A 16-byte format record whose tag no codec here accepts. The rest of the file is well
    // formed, so the tag is what each of the three ways refuses.
    QByteArray fmt = QByteArray::fromHex("6101" "0200" "44ac0000" "10b10200" "0400" "1000");
    const QString file = path("wma.wav");
    ASSERT_TRUE(writeWav(file, fmt, QByteArray(4000, '\x11')));
    const AcmDecodeToTempResult t = AcmDecodeWavToTemp(tempRequest(file), nullptr);
    EXPECT_EQ(t.result, kAcmTempFailed);
    EXPECT_TRUE(t.message.isNone()) << "no codec for the tag: silently";
    EXPECT_FALSE(QFile::exists(path("wma.tmp")));

    AcmConvertFileRequest conv;
    conv.sourcePath = file;
    conv.destinationPath = path("out.wav");
    const AcmConvertFileResult r = AcmConvertWavFile(conv, nullptr);
    EXPECT_EQ(r.result, kAcmConvertNothing);
    EXPECT_EQ(r.message.id, sid::kStreamOpenFailed);
    EXPECT_EQ(r.message.icon, UserMessage::Icon::Warning);
    EXPECT_FALSE(QFile::exists(conv.destinationPath));

    // Data offset and size are left unset because Prepare turns the format down before any data is
    // needed. It returns no job, gives the reason in prep, and has not created the working file at
    // that point.
    AcmWorkingCopyInput in;
    in.sourceFormat = fmt;
    in.workingPath = path("w.tmp");
    in.openPath = file;
    AcmPrepareResult prep;
    EXPECT_FALSE(AcmWorkingCopyJob::Prepare(in, prep));
    EXPECT_EQ(prep.status, AcmPrepareStatus::NoCodec);
    EXPECT_EQ(prep.message.id, sid::kCannotBeOpened);
    EXPECT_EQ(prep.message.icon, UserMessage::Icon::Information);
    EXPECT_FALSE(QFile::exists(in.workingPath));
}

TEST_F(AcmConvertTest, EmptyDataChunkGivesTheBareHeader)
{
    // Built in a lambda so the record can be const. The fields agree with each other: one byte per
    // sample in one channel gives a block of 1 byte and 8000 bytes per second.
    const acm::WAVEFORMATEX alaw = [] {
        acm::WAVEFORMATEX f;
        f.wFormatTag = 6;
        f.nChannels = 1;
        f.nSamplesPerSec = 8000;
        f.nAvgBytesPerSec = 8000;
        f.nBlockAlign = 1;
        f.wBitsPerSample = 8;
        return f;
    }();
    const std::vector<uint8_t> rec = alaw.toBytes();
    const QString file = path("empty.wav");
    ASSERT_TRUE(writeWav(file, QByteArray(reinterpret_cast<const char*>(rec.data()), int(rec.size())), {}));
    const AcmDecodeToTempResult t = AcmDecodeWavToTemp(tempRequest(file), nullptr);
    ASSERT_EQ(t.result, kAcmTempDone);
    const auto temp = readWav(t.tempPath);
    EXPECT_EQ(temp->fileSize, 44);
    EXPECT_EQ(temp->riffSize, 36u);
    EXPECT_EQ(temp->dataSizeField, 0u);
}

// A stop during AcmConvertFile finishes the file and says so; a pause holds it.
TEST_F(AcmConvertTest, StopDuringConvertFileFinishesTheFileWithResultTwo)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString pcmPath = path("long.wav");
    ASSERT_TRUE(MakeSoxSweepWav(pcmPath, 44100, 2, 3.0)); // several 204800-byte blocks
    AcmConvertFileRequest conv;
    conv.sourcePath = pcmPath;
    conv.destinationPath = path("eight.wav");
    conv.waveBits = 8;
    ScriptedJobHost host;
    // The 3 s source holds 3 * 176400 = 529200 bytes, which is two full blocks of 204800 and a
    // rest, so the stop arrives while the conversion is still running. The output must
    // nevertheless be complete: going from 16 to 8 bits gives exactly half the bytes.
    host.stopAt = {2};
    const AcmConvertFileResult r = AcmConvertWavFile(conv, &host);
    EXPECT_EQ(r.result, kAcmConvertDoneAfterStop);
    const auto out = readWav(conv.destinationPath);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->data.size(), readWav(pcmPath)->data.size() / 2);
    EXPECT_EQ(host.pausePoints, host.pumps - 1) << "the pause point follows every pump but the stopped one";

    // The same format as the source: nothing to do, nothing written.
    conv.waveBits = 0;
    conv.destinationPath = path("same.wav");
    const AcmConvertFileResult same = AcmConvertWavFile(conv, nullptr);
    EXPECT_EQ(same.result, kAcmConvertNothing);
    EXPECT_TRUE(same.formatUnchanged);
    EXPECT_FALSE(QFile::exists(conv.destinationPath));
}

// Blocks whose length is an exact multiple of the source block: the last full
// block ends the stream, nothing after the data chunk is read.
TEST_F(AcmConvertTest, ExactMultipleOfTheSourceBlockEndsWithTheLastFullBlock)
{
    const QByteArray data(int(2 * kAcmSourceBlock), '\x40');
    const acm::WAVEFORMATEX pcm = acm::pcmFormat(2, 44100, 16);
    const std::vector<uint8_t> rec = pcm.toBytes();
    const QString file = path("exact.wav");
    // Only the first 16 bytes of the record are kept, the size of a plain PCM fmt chunk.
    QByteArray fmt(reinterpret_cast<const char*>(rec.data()), 16);
    // The trailing LIST chunk stands directly after the sound, but the size field counts the sound
    // alone. The literal contains zero bytes, so its length of 12 must be given explicitly.
    // Reading past the data chunk would show up as a third pump or as extra output.
    ASSERT_TRUE(writeWav(file, fmt, data + QByteArray("LIST\4\0\0\0junk", 12), quint32(data.size())));
    AcmConvertFileRequest conv;
    conv.sourcePath = file;
    conv.destinationPath = path("exact8.wav");
    conv.waveBits = 8;
    ScriptedJobHost host;
    ASSERT_EQ(AcmConvertWavFile(conv, &host).result, kAcmConvertDone);
    EXPECT_EQ(host.pumps, 2);
    const auto out = readWav(conv.destinationPath);
    EXPECT_EQ(out->data.size(), data.size() / 2);
    // 16-bit samples are signed and 8-bit ones are unsigned with silence at 0x80, so the high byte
    // 0x40 becomes 0x40 + 0x80 = 0xC0.
    EXPECT_EQ(out->data, QByteArray(data.size() / 2, char(0xC0))) << "0x4040 becomes 8-bit 0xC0";
}

TEST(AcmHeaderTest, SizeFieldsAreClampedAndAnOddDataChunkIsPadded)
{
    QTemporaryDir dir;
    const QString p = dir.filePath("h.wav");
    ScopedFile fd(CreateAlways(p));
    // With a 20-byte format record the header is 12 bytes of RIFF head, 28 of fmt chunk and 8 of
    // data head, 48 in all. The data size field therefore lies at 44, the offset passed below.
    // Five data bytes and one pad byte bring the file to 54, while the size field still says 5.
    ASSERT_TRUE(WriteAll(fd.get(), MakeAcmCodecHeader(QByteArray(20, '\0')) + QByteArray(5, '\1')));
    ASSERT_TRUE(CompleteAcmWavHeader(fd.get(), 44, 5, true));
    auto w = readWav(p);
    EXPECT_EQ(w->fileSize, 48 + 6);
    EXPECT_EQ(w->riffSize, quint32(48 + 6 - 8));
    EXPECT_EQ(w->dataSizeField, 5u);
    // Five billion does not fit a 32-bit field and would wrap to 705032704. Both fields stop at
    // 0xFFFFFF00 instead. Only the number is large here; the file keeps its few bytes.
    ASSERT_TRUE(CompleteAcmWavHeader(fd.get(), 44, 5'000'000'000ull, false));
    w = readWav(p);
    EXPECT_EQ(w->riffSize, 0xFFFFFF00u);
    EXPECT_EQ(w->dataSizeField, 0xFFFFFF00u);
}

// fraction is what earlier files left over and fractionAfter what this one leaves. stepBytes is
// the number of bytes per progress step, with 0 meaning that the file earns no step.
struct BatchPlanCase {
    double steps;
    double fraction;
    quint64 bytes;
    quint64 stepBytes;
    double fractionAfter;
};

TEST(AcmProgressTest, BatchPlanCarriesTheFraction)
{
    const BatchPlanCase cases[] = {
        {3.0, 0.0, 900, 300, 0.0},
        {2.5, 0.6, 1000, 333, 0.1},     // 2 + (0.6 + 0.5 = 1.1): 3 steps, 0.1 carried
        {0.4, 0.3, 1000, 0, 0.7},       // not a whole step yet: none
        {0.4, 0.7, 1000, 1000, 0.1},    // 1.1: one step
        {5.0, 0.0, 3, 1, 0.0},          // tiny file: at least one byte per step
    };
    for (const BatchPlanCase& c : cases) {
        double f = c.fraction;
        // The second argument is read and written: f goes in with the old remainder and comes out
        // with the new one. For 2.5 steps and 0.6 carried over, the sum 3.1 gives 3 steps of 1000
        // / 3 = 333 bytes and leaves 0.1.
        const AcmProgressPlan p = PlanAcmBatchProgress(c.steps, f, c.bytes);
        EXPECT_EQ(p.stepBytes, c.stepBytes) << c.steps << " " << c.fraction;
        EXPECT_NEAR(f, c.fractionAfter, 1e-9) << c.steps << " " << c.fraction;
    }
    // At 100 no progress is left to show, so the step size is 0. From 60 there are 40 points to
    // go, and 1000 / 40 makes 25 bytes for each.
    EXPECT_EQ(PlanAcmConverterProgress(100, 1000).stepBytes, 0u);
    EXPECT_EQ(PlanAcmConverterProgress(60, 1000).stepBytes, 25u);
}

// The output-format conversion replaces its WAV only once the new one is complete.
TEST_F(AcmConvertTest, ConvertToOutputFormatReplacesOnlyAfterSuccess)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString wav = path("out.wav");
    ASSERT_TRUE(MakeSoxSweepWav(wav, 44100, 2, 0.4));
    const auto stereo = readWav(wav);
    ASSERT_TRUE(stereo);
    // A foreign file holding the intermediate name is left alone.
    QFile foreign(path("out.wav_tmp"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("keep");
    foreign.close();

    ConvertToPcmWavRequest req;
    req.outWav = wav;
    req.waveChannels = 1;
    ScriptedJobHost host;
    ConvertToPcmWavResult r = ConvertWavToOutputFormat(req, &host);
    EXPECT_EQ(r.result, kConvertToPcmDone);
    EXPECT_EQ(r.outputPath, wav);
    EXPECT_EQ(qFromLittleEndian<quint16>(readWav(wav)->fmt.constData() + 2), 1);
    // The new file holds the mix of the original's two channels.
    const QByteArray mix = readWav(wav)->data;
    ASSERT_EQ(mix.size(), stereo->data.size() / 2);
    // The comparison is made on doubled values to avoid rounding in the test. With left 3 and
    // right 4 the sum is 7, and a mono sample of 3 or 4 is off by 1. A limit of 2 means that the
    // mono sample is within one unit of the true mean. Inside the loop r is the right sample and
    // hides the result of the same name.
    int worst = 0;
    for (qsizetype i = 0; i < mix.size() / 2; ++i) {
        const int l = qFromLittleEndian<qint16>(stereo->data.constData() + 4 * i);
        const int r = qFromLittleEndian<qint16>(stereo->data.constData() + 4 * i + 2);
        const int m = qFromLittleEndian<qint16>(mix.constData() + 2 * i);
        worst = std::max(worst, std::abs(2 * m - (l + r)));
    }
    EXPECT_LE(worst, 2) << "twice the mono sample against left + right";
    EXPECT_EQ(fileBytes(path("out.wav_tmp")), QByteArray("keep"));
    // Just the WAV and the foreign file remain, so the conversion used another intermediate name
    // and left nothing under it.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 2);

    // Nothing to do: the file stays as it is and the result is still 1.
    const QByteArray mono = fileBytes(wav);
    r = ConvertWavToOutputFormat(req, &host);
    EXPECT_EQ(r.result, kConvertToPcmDone);
    EXPECT_TRUE(r.conversion.formatUnchanged);
    EXPECT_EQ(fileBytes(wav), mono);

    // Moved to the MP3-path target: the old WAV goes.
    req.waveChannels = 2;
    req.moveToOutMp3 = true;
    req.outMp3 = path("final.wav");
    r = ConvertWavToOutputFormat(req, &host);
    EXPECT_EQ(r.result, kConvertToPcmDone);
    EXPECT_FALSE(QFile::exists(wav));
    EXPECT_EQ(qFromLittleEndian<quint16>(readWav(req.outMp3)->fmt.constData() + 2), 2);

    // Kept under the intermediate name.
    ConvertToPcmWavRequest keep;
    keep.outWav = req.outMp3;
    keep.keepTempName = true;
    keep.waveBits = 8;
    r = ConvertWavToOutputFormat(keep, &host);
    EXPECT_TRUE(r.outWav.endsWith(".wav_tmp"));
    EXPECT_TRUE(QFile::exists(r.outWav));
    EXPECT_TRUE(QFile::exists(keep.outWav));
}

// A failed encode leaves the target as it was and no intermediate behind.
TEST_F(AcmConvertTest, FailedEncodeLeavesTheTargetAlone)
{
    const QString target = path("doc.wav");
    ASSERT_TRUE(writeWav(target, QByteArray(16, '\1'), QByteArray(10, '\2')));
    const QByteArray before = fileBytes(target);
    // The codec record is made valid on purpose, so the missing PCM file is what makes the encode
    // fail.
    acm::WAVEFORMATEX gsm;
    gsm.wFormatTag = 49;
    gsm.nChannels = 1;
    gsm.nSamplesPerSec = 8000;
    std::vector<uint8_t> rec;
    {
        acm::WAVEFORMATEX pcm = acm::pcmFormat(1, 8000, 16);
        ASSERT_EQ(acm::acmFormatSuggest(pcm, gsm, acm::ACM_FORMATSUGGESTF_WFORMATTAG), 0u);
        rec = gsm.toBytes();
    }
    AcmWavEncodeRequest req;
    req.pcmPath = path("missing.wav");
    req.codecFormat = QByteArray(reinterpret_cast<const char*>(rec.data()), int(rec.size()));
    req.targetPath = target;
    req.batchWriteBack = true;
    const AcmWavEncodeResult r = EncodeWavThroughAcm(req, nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message.form, UserMessage::Form::FileError);
    EXPECT_EQ(fileBytes(target), before);
    // Comparing the complete listing catches an intermediate under whatever name it might have
    // been written.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"doc.wav"});
}

} // namespace

namespace {

// The QByteArray constructor copies the bytes, so the result outlives the local vector.
QByteArray FormatBytes(const acm::WAVEFORMATEX& f)
{
    const std::vector<uint8_t> rec = f.toBytes();
    return QByteArray(reinterpret_cast<const char*>(rec.data()), int(rec.size()));
}

} // namespace

// A few bytes at a very low rate, converted to 22050 Hz stereo 16-bit: the
// buffers follow what the 16 bytes can produce (not the steep rate change), and
// all of it is written, as long as sox says the file lasts.
TEST_F(AcmConvertTest, TinyFileAtAVeryLowRateConvertsWhole)
{
    PLENVO_REQUIRE_TOOLS("soxi");
    for (const uint32_t rate : {1u, 8u, 64u}) {
        SCOPED_TRACE(rate);
        const QString file = path(QString("low_%1.wav").arg(rate));
        QByteArray data;
        // Even steps start high and fall, odd ones start low and rise: 192, 72, 176, 88 and so on.
        // The values swing around 128, the silence of 8-bit PCM, so an output of nothing but zeros
        // cannot be right.
        for (int i = 0; i < 16; ++i)
            data.append(char(i % 2 ? 64 + 8 * i : 192 - 8 * i));
        ASSERT_TRUE(writeWav(file, FormatBytes(acm::pcmFormat(1, rate, 8)), data));
        const auto seconds = RunToolOutput("soxi", {"-D", file});
        ASSERT_TRUE(seconds);
        const double duration = seconds->trimmed().toDouble();
        ASSERT_NEAR(duration, 16.0 / rate, 1e-6);

        // The stream is opened directly to see its block size, which the file conversion does not
        // report. The third argument is the number of source bytes, and it is what keeps the
        // buffers small.
        AcmBlockStream stream;
        acm::WAVEFORMATEX target = acm::pcmFormat(2, 22050, 16);
        ASSERT_EQ(stream.Open(acm::pcmFormat(1, rate, 8), target, quint64(data.size())), AcmSetupStatus::Ok);
        EXPECT_LE(stream.DestinationBlockSize(), kAcmMaxDestinationBlock);

        AcmConvertFileRequest conv;
        conv.sourcePath = file;
        conv.destinationPath = path(QString("low_%1_out.wav").arg(rate));
        conv.waveChannels = 2;
        conv.waveBits = 16;
        conv.waveSampleRate = 22050;
        const AcmConvertFileResult r = AcmConvertWavFile(conv, nullptr);
        ASSERT_EQ(r.result, kAcmConvertDone);
        EXPECT_TRUE(r.message.isNone());
        const auto out = readWav(conv.destinationPath);
        ASSERT_TRUE(out);
        const double frames = double(out->data.size()) / 4;
        // An output frame is 4 bytes. At 1 Hz the 16 samples last 16 s and make 352800 frames,
        // with a tolerance of 3592. At 64 Hz they last 0.25 s, about 5512 frames, where the fixed
        // 64 makes up more than half of the tolerance.
        EXPECT_NEAR(frames, duration * 22050, duration * 22050 * 0.01 + 64);
        EXPECT_NE(out->data.count('\0'), out->data.size()) << "the sound is there";
    }
}

// A compressed record declaring huge blocks over a few bytes of data sizes its
// buffers by those bytes.
TEST_F(AcmConvertTest, HugeDeclaredBlockOverFewBytesKeepsBuffersSmall)
{
    // One block as declared holds about 65500 frames, which at 8 Hz last over 8000 s and would
    // become more than 700 MB of 22050 Hz stereo. The stream is told that only 187 bytes exist, so
    // a buffer sized by the declared block would break the limit.
    acm::WAVEFORMATEX ima;
    ima.wFormatTag = 17;
    ima.nChannels = 2;
    ima.nSamplesPerSec = 8;
    ima.nBlockAlign = 65532;
    ima.wBitsPerSample = 4;
    ima.extra = {0xF9, 0xFF};
    AcmBlockStream stream;
    ASSERT_EQ(stream.Open(ima, acm::pcmFormat(2, 22050, 16), 187), AcmSetupStatus::Ok);
    EXPECT_LE(stream.DestinationBlockSize(), kAcmMaxDestinationBlock);
}

// An empty file is not converted, and the user is told why, as for a missing one.
TEST_F(AcmConvertTest, EmptyFileSaysSo)
{
    const QString file = path("zero.wav");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    AcmConvertFileRequest conv;
    conv.sourcePath = file;
    conv.destinationPath = path("zero_out.wav");
    // Asking for a sample rate makes this a real conversion request, so the refusal comes from the
    // empty file and not from a format that needs no change.
    conv.waveSampleRate = 22050;
    const AcmConvertFileResult r = AcmConvertWavFile(conv, nullptr);
    EXPECT_EQ(r.result, kAcmConvertNothing);
    EXPECT_EQ(r.message.form, UserMessage::Form::FileText);
    EXPECT_EQ(r.message.id, sid::kEmptyFile);
    EXPECT_EQ(r.message.path, file);
    EXPECT_FALSE(QFile::exists(conv.destinationPath));
}
