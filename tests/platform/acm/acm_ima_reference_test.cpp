// IMA ADPCM as the reference algorithm has it: sox's own IMA files decode to
// exactly what sox decodes them to, and what we encode sox decodes to exactly
// what we decode (the encoder tracks the reference decoder's state).
#include "acm_test_support.h"

#include "support/tools.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace acmtest;

namespace {

struct ImaCase {
    const char* name;
    int rate;
    int channels;
};

const ImaCase kImaCases[] = {
    {"mono_8000", 8000, 1},
    {"stereo_11025", 11025, 2},
    {"mono_22050", 22050, 1},
    {"stereo_44100", 44100, 2},
};

class ImaReference : public ::testing::TestWithParam<ImaCase> {
protected:
    QTemporaryDir dir;

    WAVEFORMATEX pcm16() const { return pcmFormat(uint16_t(GetParam().channels), uint32_t(GetParam().rate), 16); }
    // A loud sweep: large steps are where the rounding of the step difference shows.
    QString source()
    {
        const QString path = dir.filePath("source.wav");
        EXPECT_TRUE(plenvo::test::MakeSoxSweepWav(path, GetParam().rate, GetParam().channels, 0.8));
        return path;
    }
};

TEST_P(ImaReference, SoxFilesDecodeAsSoxDecodesThem)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString ima = dir.filePath("sox_ima.wav");
    ASSERT_TRUE(plenvo::test::RunTool("sox", {"-V1", "-D", source(), "-e", "ima-adpcm", ima}).ok());
    const auto wav = readWav(ima);
    ASSERT_TRUE(wav);
    ASSERT_EQ(wav->format().wFormatTag, WAVE_FORMAT_IMA_ADPCM);
    const Converted ours = convertBlocks(wav->format(), pcm16(), wav->data);
    ASSERT_EQ(ours.result, MMSYSERR_NOERROR);
    const auto sox = soxDecode(ima);
    ASSERT_TRUE(sox);
    ASSERT_EQ(ours.out.size(), sox->size());
    EXPECT_TRUE(ours.out == *sox) << "SNR against sox " << snrDb(*sox, ours.out) << " dB";
}

TEST_P(ImaReference, WhatWeWriteSoxDecodesAsWeDo)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const auto src = readWav(source());
    ASSERT_TRUE(src);
    WAVEFORMATEX ima;
    ima.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
    ima.nChannels = uint16_t(GetParam().channels);
    ima.nSamplesPerSec = uint32_t(GetParam().rate);
    ASSERT_EQ(acmFormatSuggest(pcm16(), ima,
                               ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS
                                   | ACM_FORMATSUGGESTF_NSAMPLESPERSEC),
              MMSYSERR_NOERROR);
    const Converted encoded = convertBlocks(pcm16(), ima, src->data);
    ASSERT_EQ(encoded.result, MMSYSERR_NOERROR);
    const QString path = dir.filePath("ours.wav");
    ASSERT_TRUE(writeWav(path, ima, encoded.out));

    const Converted ours = convertBlocks(ima, pcm16(), encoded.out);
    ASSERT_EQ(ours.result, MMSYSERR_NOERROR);
    const auto sox = soxDecode(path);
    ASSERT_TRUE(sox);
    ASSERT_EQ(ours.out.size(), sox->size());
    EXPECT_TRUE(ours.out == *sox);
    // And it is nearly as close to the sweep as sox's own encoder gets (which
    // searches ahead for its codes; ours quantizes each sample as the reference
    // encoder does).
    const QString soxIma = dir.filePath("sox_ima.wav");
    ASSERT_TRUE(plenvo::test::RunTool("sox", {"-V1", "-D", dir.filePath("source.wav"), "-e", "ima-adpcm", soxIma}).ok());
    const auto soxOwn = soxDecode(soxIma);
    ASSERT_TRUE(soxOwn);
    EXPECT_GT(snrDb(src->data, *sox), snrDb(src->data, *soxOwn) - 1.5);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ImaReference, ::testing::ValuesIn(kImaCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
