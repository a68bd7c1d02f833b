// Misused handles and headers, garbage and truncated data, impossible targets:
// error results, never a crash.
#include "acm_test_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace acmtest;

namespace {

// Exercises the stream calls with wrong handles, flags, headers, targets and data, and expects a
// particular result code for each. Codec records come from codecFormat, which lets
// acmFormatSuggest complete them, so they start out valid and a test can then damage a single
// field. One test walks a header through prepare, convert and close on two streams to pin down who
// owns it. The garbage tests mostly go through convertBlocks, while the last one drives a stream
// directly in order to restart it.
WAVEFORMATEX codecFormat(uint16_t tag, uint16_t channels, uint32_t rate)
{
    WAVEFORMATEX w;
    w.wFormatTag = tag;
    w.nChannels = channels;
    w.nSamplesPerSec = rate;
    EXPECT_EQ(acmFormatSuggest(pcmFormat(channels, rate, 16), w,
                               ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                                   ACM_FORMATSUGGESTF_NSAMPLESPERSEC),
              MMSYSERR_NOERROR);
    return w;
}

// Filled in by hand because acmFormatSuggest refuses MPEG Layer-3 as a target, so codecFormat
// cannot supply this record. The 16000 bytes a second equal 128 kbit/s.
WAVEFORMATEX mp3Format()
{
    WAVEFORMATEX w;
    w.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    w.nChannels = 2;
    w.nSamplesPerSec = 44100;
    w.nAvgBytesPerSec = 16000;
    w.nBlockAlign = 1;
    w.extra = {1, 0, 2, 0, 0, 0, 0x80, 1, 1, 0, 0x71, 5};
    return w;
}

// The C++ standard fixes the output of mt19937 for a given seed, so a seed gives the same bytes on
// every run. Each draw is cut to its low 8 bits.
QByteArray noise(qsizetype n, uint32_t seed)
{
    std::mt19937 gen(seed);
    QByteArray b(n, '\0');
    for (char& c : b)
        c = char(gen());
    return b;
}

TEST(AcmStreamCalls, HandlesAndHeadersAreChecked)
{
    const WAVEFORMATEX pcm = pcmFormat(2, 44100, 16);
    HACMSTREAM has = nullptr;
    ASSERT_EQ(acmStreamOpen(&has, pcm, pcm, ACM_STREAMOPENF_NONREALTIME), MMSYSERR_NOERROR);
    ASSERT_NE(has, nullptr);
    EXPECT_EQ(acmStreamOpen(nullptr, pcm, pcm, 0), MMSYSERR_INVALPARAM);
    // Starts as a copy of a live handle, so the null check below proves that the refused open
    // overwrote it. The stream itself stays open through has.
    HACMSTREAM refused = has;
    EXPECT_EQ(acmStreamOpen(&refused, pcm, pcm, 0x80), MMSYSERR_INVALFLAG);
    EXPECT_EQ(refused, nullptr) << "a refused open leaves no handle";

    uint32_t size = 0;
    ASSERT_EQ(acmStreamSize(has, 204800, size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
    EXPECT_GE(size, 204800u);
    uint32_t back = 0;
    // Asks the opposite question: how much source fits a destination of that size. Both formats
    // are the same PCM, so the answer cannot exceed the size passed in.
    ASSERT_EQ(acmStreamSize(has, size, back, ACM_STREAMSIZEF_DESTINATION), MMSYSERR_NOERROR);
    EXPECT_GT(back, 0u);
    EXPECT_LE(back, size);

    std::vector<uint8_t> src(4096), dst(size);
    ACMSTREAMHEADER h;
    h.pbSrc = src.data();
    h.cbSrcLength = uint32_t(src.size());
    h.pbDst = dst.data();
    h.cbDstLength = uint32_t(dst.size());
    // The buffers and lengths are already valid here, so the missing prepare call is the only
    // reason for the refusal.
    EXPECT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_END), ACMERR_UNPREPARED);
    ASSERT_EQ(acmStreamPrepareHeader(has, &h, 0), MMSYSERR_NOERROR);
    EXPECT_TRUE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);
    EXPECT_EQ(acmStreamConvert(has, &h, 0x1000), MMSYSERR_INVALFLAG);
    // The lengths given at prepare time are an upper limit for later calls. The next step restores
    // 4096 so that the real conversion can run.
    h.cbSrcLength = 4097;  // more than was prepared
    EXPECT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_END), MMSYSERR_INVALPARAM);
    h.cbSrcLength = 4096;
    ASSERT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END), MMSYSERR_NOERROR);
    // 4096 bytes are 1024 whole stereo 16-bit frames, and with equal formats as many bytes come
    // out as go in.
    EXPECT_EQ(h.cbSrcLengthUsed, 4096u);
    EXPECT_EQ(h.cbDstLengthUsed, 4096u);
    EXPECT_TRUE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);

    // A header prepared on one stream is refused by another.
    HACMSTREAM other = nullptr;
    ASSERT_EQ(acmStreamOpen(&other, pcm, pcm, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamConvert(other, &h, ACM_STREAMCONVERTF_END), ACMERR_UNPREPARED);
    // The header still belongs to the first stream. Preparing it again therefore reports it busy,
    // while converting or unpreparing it through the second stream reports it as not prepared
    // there.
    EXPECT_EQ(acmStreamPrepareHeader(other, &h, 0), ACMERR_BUSY);
    EXPECT_EQ(acmStreamUnprepareHeader(other, &h, 0), ACMERR_UNPREPARED);
    EXPECT_EQ(acmStreamClose(other, 0), MMSYSERR_NOERROR);

    // Closing unprepares; the handle is dead afterwards.
    EXPECT_EQ(acmStreamClose(has, 0), MMSYSERR_NOERROR);
    // Closing writes to a header that is still prepared, so the header has to stay alive until
    // then or be unprepared first.
    EXPECT_FALSE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);
    // The header is unprepared by now as well, but the dead handle decides the result:
    // INVALHANDLE, not UNPREPARED.
    EXPECT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_END), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamUnprepareHeader(has, &h, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamSize(has, 1, size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamClose(has, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamClose(nullptr, 0), MMSYSERR_INVALHANDLE);
}

TEST(AcmStreamCalls, ImpossibleTargetsAreRefused)
{
    const WAVEFORMATEX pcm = pcmFormat(2, 44100, 16);
    struct Case {
        const char* what;
        WAVEFORMATEX dst;
    };
    // Takes the record by value, so each case alters its own copy and ms and ima stay valid for
    // the cases after it.
    auto with = [](WAVEFORMATEX w, auto change) { change(w); return w; };
    const WAVEFORMATEX ms = codecFormat(WAVE_FORMAT_ADPCM, 2, 44100);
    const WAVEFORMATEX ima = codecFormat(WAVE_FORMAT_IMA_ADPCM, 1, 22050);
    // Apart from the MP3 record, which is refused for its direction, each case breaks one thing.
    // The first MS ADPCM coefficient, 256, is stored as the bytes 0 and 1, so setting extra[4] to
    // 1 makes it 257. Flipping bit 2 of extra[0] moves samples per block by 4 while the block size
    // stays. Three 16-bit channels need a block align of 6, not 4.
    const Case cases[] = {
        {"MPEG Layer-3 is read only", mp3Format()},
        {"MS ADPCM with other predictors", with(ms, [](auto& w) { w.extra[4] = 1; })},
        {"MS ADPCM samples per block that the blocks do not hold", with(ms, [](auto& w) { w.extra[0] ^= 4; })},
        {"MS ADPCM without its coefficients", with(ms, [](auto& w) { w.extra.resize(4); })},
        {"IMA ADPCM block of 1000", with(ima, [](auto& w) { w.nBlockAlign = 1000; })},
        {"GSM without samples per block", with(codecFormat(WAVE_FORMAT_GSM610, 1, 8000), [](auto& w) { w.extra.clear(); })},
        {"PCM whose block align is not channels x bytes", with(pcmFormat(3, 44100, 16), [](auto& w) { w.nBlockAlign = 4; })},
    };
    for (const Case& c : cases) {
        HACMSTREAM has = nullptr;
        EXPECT_EQ(acmStreamOpen(&has, pcm, c.dst, ACM_STREAMOPENF_NONREALTIME), ACMERR_NOTPOSSIBLE) << c.what;
        EXPECT_EQ(has, nullptr) << c.what;
    }
}

TEST(AcmGarbage, DecodesWithoutCrashingAndReportsUndecodableData)
{
    // The seed matters for MS ADPCM. There are seven predictors, so a noise block names a possible
    // one in both channels about 49 times in 65536. The data holds 292 blocks of 1024 bytes, so
    // another seed or length could produce a valid block and change the expected result.
    const QByteArray garbage = noise(300000, 7);
    // Blocks with impossible headers are skipped; what is left decodes. MS
    // ADPCM noise has no valid block at all.
    for (const WAVEFORMATEX& src : {codecFormat(WAVE_FORMAT_ADPCM, 2, 22050),
                                    codecFormat(WAVE_FORMAT_IMA_ADPCM, 1, 44100),
                                    codecFormat(WAVE_FORMAT_GSM610, 1, 8000)}) {
        // Channels and rate match the source, so the outcome rests on decoding and not on a later
        // conversion step.
        WAVEFORMATEX out = pcmFormat(src.nChannels, src.nSamplesPerSec, 16);
        const Converted c = convertBlocks(src, out, garbage);
        if (src.wFormatTag == WAVE_FORMAT_ADPCM)
            EXPECT_EQ(c.result, ACMERR_NOTPOSSIBLE);
        else if (c.result == MMSYSERR_NOERROR)
            EXPECT_GT(c.out.size(), 0) << src.wFormatTag;
        else
            EXPECT_EQ(c.result, ACMERR_NOTPOSSIBLE) << src.wFormatTag;
    }
    // Noise holds no MPEG frames: an error, not an empty file.
    const Converted mp3 = convertBlocks(mp3Format(), pcmFormat(2, 44100, 16), garbage);
    EXPECT_EQ(mp3.result, ACMERR_NOTPOSSIBLE);
    // Less than one GSM block: nothing decodable.
    const Converted gsm = convertBlocks(codecFormat(WAVE_FORMAT_GSM610, 1, 8000), pcmFormat(1, 8000, 16),
                                        garbage.left(40));
    // 40 bytes fall short of the 65-byte block, so no block is ever complete.
    EXPECT_EQ(gsm.result, ACMERR_NOTPOSSIBLE);
}

TEST(AcmGarbage, EmptyDataGivesEmptyOutput)
{
    // No input at all counts as success with no output, unlike input from which nothing can be
    // decoded, which is ACMERR_NOTPOSSIBLE.
    for (const WAVEFORMATEX& src : {pcmFormat(2, 44100, 16), codecFormat(WAVE_FORMAT_ADPCM, 2, 44100), mp3Format()}) {
        const Converted c = convertBlocks(src, pcmFormat(2, 44100, 16), QByteArray());
        EXPECT_EQ(c.result, MMSYSERR_NOERROR) << src.wFormatTag;
        EXPECT_TRUE(c.out.isEmpty());
    }
    // Encoding nothing writes no block either.
    const Converted c = convertBlocks(pcmFormat(2, 44100, 16), codecFormat(WAVE_FORMAT_ADPCM, 2, 44100), QByteArray());
    EXPECT_EQ(c.result, MMSYSERR_NOERROR);
    EXPECT_TRUE(c.out.isEmpty());
}

TEST(AcmGarbage, ANewConversionAfterEndStartsClean)
{
    // The same stream, used twice, gives the same output twice.
    const WAVEFORMATEX pcm = pcmFormat(1, 8000, 16);
    const WAVEFORMATEX ima = codecFormat(WAVE_FORMAT_IMA_ADPCM, 1, 8000);
    HACMSTREAM has = nullptr;
    ASSERT_EQ(acmStreamOpen(&has, pcm, ima, 0), MMSYSERR_NOERROR);
    // Owns the stream from here on, so it is closed even when an ASSERT leaves the test early.
    AcmStreamHandle owner(has);
    const QByteArray input = noise(10000, 3);
    std::vector<uint8_t> dst(65536);
    ACMSTREAMHEADER h;
    h.pbSrc = reinterpret_cast<const uint8_t*>(input.constData());
    h.cbSrcLength = uint32_t(input.size());
    h.pbDst = dst.data();
    h.cbDstLength = uint32_t(dst.size());
    ASSERT_EQ(acmStreamPrepareHeader(has, &h), MMSYSERR_NOERROR);
    QByteArray first, second;
    ASSERT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END), MMSYSERR_NOERROR);
    // Copied out at once, because the second conversion writes into the same buffer.
    first = QByteArray(reinterpret_cast<const char*>(dst.data()), h.cbDstLengthUsed);
    ASSERT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END), MMSYSERR_NOERROR);
    second = QByteArray(reinterpret_cast<const char*>(dst.data()), h.cbDstLengthUsed);
    // A 256-byte mono block holds (256 - 4) * 2 + 1 = 505 samples. 5000 samples fill nine blocks
    // and part of a tenth, which END flushes as a whole block.
    EXPECT_EQ(first.size(), 256 * 10);  // 5000 samples in 505-sample blocks
    // Holds only if START or END resets the predictor state and drops leftover samples, since the
    // header and input are unchanged between the two calls.
    EXPECT_EQ(first, second);
    EXPECT_EQ(acmStreamUnprepareHeader(has, &h), MMSYSERR_NOERROR);
}

} // namespace
