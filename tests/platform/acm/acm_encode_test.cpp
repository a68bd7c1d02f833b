// PCM encoded through the ACM into each codec of the chooser gives WAV files
// that ffmpeg and sox read back with the right length and close to the source.
#include "acm_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace acmtest;

namespace {

// Takes the source fixture through the ACM into each target format, writes a WAV file, and has
// ffmpeg and sox decode it. The length and waveform they return are measured against the same
// source converted to PCM at the target's rate and channels. The fixture completes the target
// record before each test body, so the bodies only convert and compare. Two tests outside the
// fixture check the companding round trip and the exact fields that acmFormatSuggest fills in.
struct Target {
    const char* name;
    uint16_t tag;
    uint16_t channels;
    uint32_t rate;
    // Zero switches the waveform comparison off, which leaves the length check and, for GSM, the
    // level check.
    double minSnrDb;  // against the source converted to the target's rate and channels
};

// googletest finds this by argument-dependent lookup and prints the name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const Target& t, std::ostream* os)
{
    *os << t.name;
}

// The names also become test name suffixes through the generator below, so they must be unique and
// keep to letters, digits and underscores.
const Target kTargets[] = {
    {"adpcm_ms_44k_stereo", WAVE_FORMAT_ADPCM, 2, 44100, 20},
    {"adpcm_ms_22k_mono", WAVE_FORMAT_ADPCM, 1, 22050, 20},
    {"ima_44k_mono", WAVE_FORMAT_IMA_ADPCM, 1, 44100, 20},
    {"ima_11k_stereo", WAVE_FORMAT_IMA_ADPCM, 2, 11025, 15},
    {"alaw_8k_mono", WAVE_FORMAT_ALAW, 1, 8000, 30},
    {"mulaw_44k_stereo", WAVE_FORMAT_MULAW, 2, 44100, 30},
    {"gsm_8k_mono", WAVE_FORMAT_GSM610, 1, 8000, 0},
};

class AcmEncode : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(fixtureDir().isEmpty()) << "sox or ffmpeg could not make the fixtures";
        source_ = readWav(fixtureDir() + "/source.wav");
        ASSERT_TRUE(source_);
        const Target& t = GetParam();
        target_.wFormatTag = t.tag;
        target_.nChannels = t.channels;
        target_.nSamplesPerSec = t.rate;
        // The three flags mark the fields set above as fixed. The call fills in the rest, such as
        // block align and extra bytes, and writeWav later stores that record in the file.
        ASSERT_EQ(acmFormatSuggest(source_->format(), target_,
                                   ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                                       ACM_FORMATSUGGESTF_NSAMPLESPERSEC),
                  MMSYSERR_NOERROR);
    }

    // Holds a value in every test body, because googletest skips the body when an ASSERT in SetUp
    // fails.
    std::optional<Wav> source_;
    WAVEFORMATEX target_;
    QTemporaryDir scratch_;
};

TEST_P(AcmEncode, ToolsReadItBackCloseToTheSource)
{
    const Target& t = GetParam();
    const Converted encoded = convertBlocks(source_->format(), target_, source_->data);
    ASSERT_EQ(encoded.result, MMSYSERR_NOERROR);
    ASSERT_FALSE(encoded.out.isEmpty());
    const QString path = scratch_.filePath("out.wav");
    ASSERT_TRUE(writeWav(path, target_, encoded.out));

    // Reference: the source in the target's rate and channels, through the ACM's PCM path.
    const Converted reference = convertBlocks(source_->format(), pcmFormat(t.channels, t.rate, 16), source_->data);
    ASSERT_EQ(reference.result, MMSYSERR_NOERROR);
    // 16-bit samples take 2 bytes per channel, so a stereo frame is 4 bytes.
    const qsizetype frames = reference.out.size() / (2 * t.channels);

    for (const auto& decoded : {ffmpegDecode(path), soxDecode(path)}) {
        ASSERT_TRUE(decoded);
        const qsizetype got = decoded->size() / (2 * t.channels);
        // Whole codec blocks: the last one is padded with silence.
        const int spb = target_.extra.size() >= 2 ? target_.extra[0] | (target_.extra[1] << 8) : 1;
        // The result may be longer than the source, but by less than one codec block. With 505
        // samples per block, 1000 frames come back as 1010, inside the range 1000 to 1504. Formats
        // without extra bytes have spb 1, so for them both checks together demand exactly the
        // source's length.
        EXPECT_GE(got, frames);
        EXPECT_LT(got, frames + spb) << "frames " << frames;
        if (t.minSnrDb > 0)
            EXPECT_GT(snrDb(reference.out, *decoded), t.minSnrDb);
    }
    // GSM is a vocoder: compare levels, not waveforms.
    if (t.tag == WAVE_FORMAT_GSM610) {
        const auto decoded = ffmpegDecode(path);
        auto rms = [](const QByteArray& pcm) {
            const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
            // Summed in double because one full-scale 16-bit square is already 2^30, and a 32-bit
            // total would overflow after a few samples.
            double sum = 0;
            for (qsizetype i = 0; i < pcm.size() / 2; ++i)
                sum += double(s[i]) * s[i];
            return std::sqrt(sum / double(pcm.size() / 2));
        };
        const double ratio = rms(*decoded) / rms(reference.out);
        // Half to double the RMS level is a window of about 6 dB either way.
        EXPECT_GT(ratio, 0.5);
        EXPECT_LT(ratio, 2.0);
    }
}

TEST_P(AcmEncode, BlocksGiveTheSameAsOnePiece)
{
    // A block one byte longer than the data lets the whole input go in as a single piece.
    const Converted whole =
        convertBlocks(source_->format(), target_, source_->data, uint32_t(source_->data.size()) + 1);
    ASSERT_EQ(whole.result, MMSYSERR_NOERROR);
    // Both lengths are odd, so they do not line up with frames of an even byte count: 4101 is 1025
    // frames of 4 bytes and one byte over. Equal output then needs the codec state and any partly
    // filled block to carry over from call to call.
    for (uint32_t block : {4101u, 65537u}) {
        const Converted blocks = convertBlocks(source_->format(), target_, source_->data, block);
        ASSERT_EQ(blocks.result, MMSYSERR_NOERROR);
        EXPECT_TRUE(blocks.out == whole.out) << "block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, AcmEncode, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

// A-law and u-law data decoded to PCM and encoded again is the same data.
TEST(AcmCompanding, RoundTripIsExact)
{
    ASSERT_FALSE(fixtureDir().isEmpty()) << "sox or ffmpeg could not make the fixtures";
    for (const char* name : {"alaw", "mulaw"}) {
        const auto wav = readWav(fixtureDir() + "/" + name + ".wav");
        ASSERT_TRUE(wav) << name;
        const WAVEFORMATEX law = wav->format();
        WAVEFORMATEX pcm;
        pcm.wFormatTag = WAVE_FORMAT_PCM;
        pcm.nChannels = law.nChannels;
        ASSERT_EQ(acmFormatSuggest(law, pcm, ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS),
                  MMSYSERR_NOERROR);
        const Converted decoded = convertBlocks(law, pcm, wav->data);
        ASSERT_EQ(decoded.result, MMSYSERR_NOERROR);
        const Converted encoded = convertBlocks(pcm, law, decoded.out);
        ASSERT_EQ(encoded.result, MMSYSERR_NOERROR);
        // In G.711 u-law both 0xFF and 0x7F decode to 0, so byte equality also relies on the
        // fixture using the zero code that the encoder writes.
        EXPECT_TRUE(encoded.out == wav->data) << name;
    }
}

// The records the encoders write carry the extra bytes readers need.
TEST(AcmEncodeFormats, ExtraBytesOfTheStandardRecords)
{
    const WAVEFORMATEX pcm = pcmFormat(2, 44100, 16);
    auto suggest = [&](uint16_t tag, uint16_t channels, uint32_t rate) {
        WAVEFORMATEX w;
        w.wFormatTag = tag;
        w.nChannels = channels;
        w.nSamplesPerSec = rate;
        // EXPECT and not ASSERT, because a fatal assertion returns void and cannot stand in a
        // lambda that returns a record.
        EXPECT_EQ(acmFormatSuggest(pcm, w,
                                   ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                                       ACM_FORMATSUGGESTF_NSAMPLESPERSEC),
                  MMSYSERR_NOERROR);
        return w;
    };
    // Signed, since some predictor coefficients are negative. It does no range check, so the
    // ASSERT on cbSize() has to come before the reads.
    auto le16 = [](const WAVEFORMATEX& w, size_t at) { return int16_t(w.extra[at] | (w.extra[at + 1] << 8)); };

    const WAVEFORMATEX ms = suggest(WAVE_FORMAT_ADPCM, 2, 22050);
    EXPECT_EQ(ms.nBlockAlign, 1024);
    EXPECT_EQ(ms.wBitsPerSample, 4);
    ASSERT_EQ(ms.cbSize(), 32);
    // Each channel has a 7-byte header that holds two samples, and the rest is 4-bit codes: (1024
    // - 14) * 8 / (4 * 2) + 2 = 1012. The 32 extra bytes are two 16-bit counts and seven pairs of
    // 4 bytes.
    EXPECT_EQ(le16(ms, 0), 1012);  // samples per block
    EXPECT_EQ(le16(ms, 2), 7);     // coefficient pairs
    EXPECT_EQ(le16(ms, 4), 256);
    EXPECT_EQ(le16(ms, 10), -256);
    EXPECT_EQ(le16(ms, 30), -232);
    EXPECT_EQ(ms.nAvgBytesPerSec, 22050u * 1024 / 1012);

    const WAVEFORMATEX ima = suggest(WAVE_FORMAT_IMA_ADPCM, 1, 44100);
    EXPECT_EQ(ima.nBlockAlign, 1024);
    ASSERT_EQ(ima.cbSize(), 2);
    // A mono block has a 4-byte header that holds one sample: (1024 - 4) * 2 + 1 = 2041.
    EXPECT_EQ(le16(ima, 0), 2041);

    const WAVEFORMATEX gsm = suggest(WAVE_FORMAT_GSM610, 1, 8000);
    EXPECT_EQ(gsm.nBlockAlign, 65);
    EXPECT_EQ(gsm.wBitsPerSample, 0);
    ASSERT_EQ(gsm.cbSize(), 2);
    EXPECT_EQ(le16(gsm, 0), 320);
    // 320 samples in 65 bytes at 8000 Hz make 8000 * 65 / 320 = 1625 bytes a second.
    EXPECT_EQ(gsm.nAvgBytesPerSec, 1625u);

    const WAVEFORMATEX alaw = suggest(WAVE_FORMAT_ALAW, 2, 8000);
    EXPECT_EQ(alaw.nBlockAlign, 2);
    EXPECT_EQ(alaw.wBitsPerSample, 8);
    EXPECT_EQ(alaw.cbSize(), 0);

    // GSM is mono only; MPEG Layer-3 is read, never written.
    WAVEFORMATEX w;
    w.wFormatTag = WAVE_FORMAT_GSM610;
    w.nChannels = 2;
    EXPECT_EQ(acmFormatSuggest(pcm, w, ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS),
              ACMERR_NOTPOSSIBLE);
    w.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    // Only the tag is flagged here, so the two channels left over from the GSM case are not a
    // requirement.
    EXPECT_EQ(acmFormatSuggest(pcm, w, ACM_FORMATSUGGESTF_WFORMATTAG), ACMERR_NOTPOSSIBLE);
}

} // namespace
