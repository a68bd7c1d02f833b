// Compressed WAV files made by ffmpeg from a sox source decode through the ACM
// to the same PCM as ffmpeg's own decoders give, in blocks or in one piece.
#include "acm_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace acmtest;

namespace {

class AcmDecode : public ::testing::TestWithParam<CodecFixture> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(fixtureDir().isEmpty()) << "sox or ffmpeg could not make the fixtures";
        path_ = fixtureDir() + "/" + GetParam().name + ".wav";
        wav_ = readWav(path_);
        ASSERT_TRUE(wav_) << "ffmpeg did not write " << GetParam().name;
    }

    // The PCM format the program decodes to: tag 1 and the file's channels.
    WAVEFORMATEX pcmOut() const
    {
        WAVEFORMATEX out;
        out.wFormatTag = WAVE_FORMAT_PCM;
        out.nChannels = wav_->format().nChannels;
        EXPECT_EQ(acmFormatSuggest(wav_->format(), out,
                                   ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS),
                  MMSYSERR_NOERROR);
        return out;
    }

    // ffmpeg's decode; sox's for IMA ADPCM, which ffmpeg does not decode as the
    // reference algorithm does (it rounds the step difference its own way).
    std::optional<QByteArray> referenceDecode(const QString& path) const
    {
        return GetParam().tag == WAVE_FORMAT_IMA_ADPCM ? soxDecode(path) : ffmpegDecode(path);
    }

    QTemporaryDir scratch_;
    QString path_;
    std::optional<Wav> wav_;
};

TEST_P(AcmDecode, QueriesDescribeTheFile)
{
    const WAVEFORMATEX format = wav_->format();
    ASSERT_EQ(format.wFormatTag, GetParam().tag);

    ACMFORMATTAGDETAILS tag;
    tag.dwFormatTag = format.wFormatTag;
    ASSERT_EQ(acmFormatTagDetails(tag, ACM_FORMATTAGDETAILSF_FORMATTAG), MMSYSERR_NOERROR);
    EXPECT_FALSE(tag.szFormatTag.isEmpty());

    ACMFORMATDETAILS details;
    details.dwFormatTag = format.wFormatTag;
    details.pwfx = format;
    details.cbwfx = uint32_t(wav_->fmt.size());
    ASSERT_EQ(acmFormatDetails(details, ACM_FORMATDETAILSF_FORMAT), MMSYSERR_NOERROR);

    const WAVEFORMATEX out = pcmOut();
    EXPECT_EQ(out.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(out.nChannels, format.nChannels);
    EXPECT_EQ(out.nSamplesPerSec, format.nSamplesPerSec);
    EXPECT_EQ(out.wBitsPerSample, 16);
    EXPECT_EQ(out.nBlockAlign, format.nChannels * 2);
}

TEST_P(AcmDecode, GivesTheReferencePcm)
{
    const auto reference = referenceDecode(path_);
    ASSERT_TRUE(reference);
    const Converted c = convertBlocks(wav_->format(), pcmOut(), wav_->data);
    ASSERT_EQ(c.result, MMSYSERR_NOERROR);
    ASSERT_EQ(c.out.size(), reference->size());
    EXPECT_TRUE(c.out == *reference);
}

TEST_P(AcmDecode, BlocksGiveTheSameAsOnePiece)
{
    const WAVEFORMATEX out = pcmOut();
    const Converted whole = convertBlocks(wav_->format(), out, wav_->data, uint32_t(wav_->data.size()) + 1);
    ASSERT_EQ(whole.result, MMSYSERR_NOERROR);
    ASSERT_FALSE(whole.out.isEmpty());
    // Blocks of any length that holds a codec block (the loop needs one to progress).
    const uint32_t ba = wav_->format().nBlockAlign;
    for (uint32_t block : {ba * 3 / 2 + 1, 4099 + ba}) {
        const Converted blocks = convertBlocks(wav_->format(), out, wav_->data, block);
        ASSERT_EQ(blocks.result, MMSYSERR_NOERROR) << block;
        EXPECT_TRUE(blocks.out == whole.out) << "block " << block;
    }
    // A destination far smaller than acmStreamSize asks for: less is consumed
    // per call, the output is the same.
    const Converted narrow = convertBlocks(wav_->format(), out, wav_->data, 204800, 64 * 1024);
    ASSERT_EQ(narrow.result, MMSYSERR_NOERROR);
    EXPECT_TRUE(narrow.out == whole.out);
}

TEST_P(AcmDecode, TruncatedDataDecodesLikeTheReference)
{
    // The data chunk stops in the middle of a block.
    const WAVEFORMATEX format = wav_->format();
    const qsizetype keep = format.nBlockAlign > 1 ? format.nBlockAlign * 7 + format.nBlockAlign / 2 + 3
                                                  : wav_->data.size() / 2 + 3;
    ASSERT_LT(keep, wav_->data.size());
    const QString cut = scratch_.filePath(QString(GetParam().name) + "_cut.wav");
    ASSERT_TRUE(writeWav(cut, wav_->fmt, wav_->data.left(keep)));
    const auto reference = referenceDecode(cut);
    ASSERT_TRUE(reference);
    const Converted c = convertBlocks(format, pcmOut(), wav_->data.left(keep));
    if (reference->isEmpty()) {
        EXPECT_EQ(c.result, ACMERR_NOTPOSSIBLE);  // nothing decodable: an error, not an empty file
        return;
    }
    ASSERT_EQ(c.result, MMSYSERR_NOERROR);
    EXPECT_EQ(c.out.size(), reference->size());
    EXPECT_TRUE(c.out == *reference);
}

INSTANTIATE_TEST_SUITE_P(Codecs, AcmDecode, ::testing::ValuesIn(codecFixtures()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
