// Format queries, PCM conversions and the chooser's list.
#include "acm_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace acmtest;

namespace {

// Checks tag names, reading and writing of format records, suggestions, small PCM conversions with
// results worked out by hand, and the chooser's list and dialog call. Most records start from
// pcmFormat or acmFormatSuggest and are then changed in a copy. The largest record size from
// acmMetrics ties the parts together: it is checked against the MS ADPCM record, limits every
// listed format and sizes the chooser's buffer. The chooser callback outlives the call that sets
// it, so the test that uses it has to clear it. samples16 copies samples in the machine's byte
// order, which equals WAV order on little-endian machines.
QByteArray samples16(std::initializer_list<int16_t> v)
{
    return QByteArray(reinterpret_cast<const char*>(std::data(v)), qsizetype(v.size() * 2));
}

// Block align and byte rate come from pcmFormat, and only the tag and extra bytes change. The
// sub-format tag lands in extra[6], the byte that the unknown sub-format case overwrites. The
// extra bytes come to 10 + 12 = 22.
WAVEFORMATEX extensible(uint16_t subTag, uint16_t channels, uint16_t bits)
{
    WAVEFORMATEX w = pcmFormat(channels, 48000, bits);
    w.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    const uint8_t tail[] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    w.extra = {uint8_t(bits), 0, 3, 0, 0, 0, uint8_t(subTag), 0, 0, 0};
    w.extra.insert(w.extra.end(), std::begin(tail), std::end(tail));
    return w;
}

TEST(AcmTags, NamesOfTheCodecSet)
{
    const std::pair<uint32_t, const char*> names[] = {
        {1, "PCM"}, {2, "Microsoft ADPCM"}, {3, "IEEE Float"}, {6, "CCITT A-Law"}, {7, "CCITT u-Law"},
        {17, "IMA ADPCM"}, {49, "GSM 6.10"}, {85, "MPEG Layer-3"}, {0xFFFE, "Extensible"}};
    for (const auto& [tag, name] : names) {
        ACMFORMATTAGDETAILS d;
        d.dwFormatTag = tag;
        ASSERT_EQ(acmFormatTagDetails(d, ACM_FORMATTAGDETAILSF_FORMATTAG), MMSYSERR_NOERROR) << tag;
        EXPECT_EQ(d.szFormatTag, QString(name));
    }
    // Tags outside the set give an error and not an empty name.
    for (uint32_t tag : {0u, 0x161u, 0x2000u}) {
        ACMFORMATTAGDETAILS d;
        d.dwFormatTag = tag;
        EXPECT_EQ(acmFormatTagDetails(d, ACM_FORMATTAGDETAILSF_FORMATTAG), ACMERR_NOTPOSSIBLE) << tag;
    }
    uint32_t largest = 0;
    ASSERT_EQ(acmMetrics(ACM_METRIC_MAX_SIZE_FORMAT, largest), MMSYSERR_NOERROR);
    // The 18-byte base record plus 32 extra bytes: two 16-bit counts and seven pairs of 4 bytes.
    EXPECT_EQ(largest, 50u);  // MS ADPCM with its seven coefficient pairs
}

TEST(AcmFormatRecord, ReadsAndWritesFmtBodies)
{
    // A 16-byte PCM body has no cbSize.
    const uint8_t pcm16[] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
    const auto pcm = WAVEFORMATEX::fromBytes(pcm16, sizeof pcm16);
    ASSERT_TRUE(pcm);
    EXPECT_EQ(*pcm, pcmFormat(2, 44100, 16));
    // Writing adds the 2-byte cbSize that the 16-byte body lacked, even though it is zero for PCM.
    EXPECT_EQ(pcm->toBytes().size(), 18u);

    WAVEFORMATEX ms;
    ms.wFormatTag = WAVE_FORMAT_ADPCM;
    ms.nChannels = 1;
    ASSERT_EQ(acmFormatSuggest(pcmFormat(1, 8000, 16), ms, ACM_FORMATSUGGESTF_WFORMATTAG), MMSYSERR_NOERROR);
    const auto bytes = ms.toBytes();
    ASSERT_EQ(bytes.size(), 50u);
    // Comparing the optional with a record also fails when fromBytes returns nothing, so no
    // separate check is needed.
    EXPECT_EQ(WAVEFORMATEX::fromBytes(bytes.data(), bytes.size()), ms);
    // Extra bytes cut off: damaged, not read as a shorter record.
    EXPECT_FALSE(WAVEFORMATEX::fromBytes(bytes.data(), 40));
    // 15 bytes are one short of the smallest body, the 16-byte PCM form. In the case before,
    // cbSize promises 32 extra bytes but only 40 - 18 = 22 are there.
    EXPECT_FALSE(WAVEFORMATEX::fromBytes(bytes.data(), 15));
    EXPECT_FALSE(WAVEFORMATEX::fromBytes(nullptr, 18));
}

TEST(AcmFormatDetails, RefusesDamagedAndUnsupportedFormats)
{
    // Serves as the base of a damaged case and, untouched, as the valid record at the end of the
    // test.
    WAVEFORMATEX ms;
    ms.wFormatTag = WAVE_FORMAT_ADPCM;
    ASSERT_EQ(acmFormatSuggest(pcmFormat(2, 22050, 16), ms, ACM_FORMATSUGGESTF_WFORMATTAG), MMSYSERR_NOERROR);

    struct Case {
        const char* what;
        WAVEFORMATEX wfx;
    };
    std::vector<Case> bad;
    // Works on a copy, so ms itself is still undamaged for the final check.
    auto with = [](WAVEFORMATEX w, auto change) { change(w); return w; };
    bad.push_back({"no channels", with(pcmFormat(2, 44100, 16), [](auto& w) { w.nChannels = 0; })});
    bad.push_back({"rate 0", with(pcmFormat(2, 44100, 16), [](auto& w) { w.nSamplesPerSec = 0; })});
    bad.push_back({"rate 4 GHz", with(pcmFormat(2, 44100, 16), [](auto& w) { w.nSamplesPerSec = 0xFFFFFFFF; })});
    bad.push_back({"12-bit PCM", pcmFormat(1, 44100, 12)});
    // In stereo the block header alone takes 14 bytes, 7 for each channel, so 5 bytes cannot hold
    // a block.
    bad.push_back({"ADPCM block of 5", with(ms, [](auto& w) { w.nBlockAlign = 5; })});
    // One byte short of the 65-byte GSM block. The record also has no extra bytes.
    bad.push_back({"GSM block of 64", [] {
                       WAVEFORMATEX w;
                       w.wFormatTag = WAVE_FORMAT_GSM610;
                       w.nChannels = 1;
                       w.nSamplesPerSec = 8000;
                       w.nBlockAlign = 64;
                       return w;
                   }()});
    bad.push_back({"extensible, unknown sub-format", with(extensible(1, 2, 16), [](auto& w) { w.extra[6] = 0x55; })});
    // Keeps 8 of the 22 extra bytes, which cuts the sub-format identifier short.
    bad.push_back({"extensible without its extra bytes", with(extensible(1, 2, 16), [](auto& w) { w.extra.resize(8); })});
    bad.push_back({"MP3 at 44101 Hz", [] {
                       WAVEFORMATEX w;
                       w.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
                       w.nChannels = 2;
                       w.nSamplesPerSec = 44101;
                       w.nBlockAlign = 1;
                       return w;
                   }()});
    for (const Case& c : bad) {
        // Each record goes through the details, suggest and open calls, which have to agree on
        // refusing it. If one of them were more lenient, a caller could get past the query and
        // fail later.
        ACMFORMATDETAILS d;
        d.dwFormatTag = c.wfx.wFormatTag;
        d.pwfx = c.wfx;
        EXPECT_EQ(acmFormatDetails(d, ACM_FORMATDETAILSF_FORMAT), ACMERR_NOTPOSSIBLE) << c.what;
        WAVEFORMATEX out;
        out.wFormatTag = WAVE_FORMAT_PCM;
        EXPECT_EQ(acmFormatSuggest(c.wfx, out, ACM_FORMATSUGGESTF_WFORMATTAG), ACMERR_NOTPOSSIBLE) << c.what;
        // A non-null dummy that this test never follows. It shows that a failing open sets the
        // handle to null and does not merely leave it alone.
        HACMSTREAM has = reinterpret_cast<HACMSTREAM>(1);
        EXPECT_EQ(acmStreamOpen(&has, c.wfx, pcmFormat(2, 44100, 16), 0), ACMERR_NOTPOSSIBLE) << c.what;
        EXPECT_EQ(has, nullptr);
    }

    ACMFORMATDETAILS d;
    d.dwFormatTag = ms.wFormatTag;
    d.pwfx = ms;
    // The same query accepts the undamaged record, so it does not simply refuse everything.
    ASSERT_EQ(acmFormatDetails(d, ACM_FORMATDETAILSF_FORMAT), MMSYSERR_NOERROR);
    EXPECT_EQ(d.szFormat, "22.050 kHz, 4 Bit, Stereo");
}

TEST(AcmSuggest, PcmForEachKindOfSource)
{
    struct Case {
        const char* what;
        WAVEFORMATEX src;
        // The sample width expected in the suggestion. Channels and rate are expected to equal the
        // source's.
        uint16_t bits;
    };
    WAVEFORMATEX flt = pcmFormat(2, 48000, 32);
    // 32-bit float and 32-bit integer samples take the same space, so the block align and byte
    // rate from pcmFormat stay right and only the tag changes.
    flt.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    const Case cases[] = {
        {"8-bit PCM keeps 8 bits", pcmFormat(1, 11025, 8), 8},
        {"24-bit PCM keeps 24 bits", pcmFormat(2, 96000, 24), 24},
        {"float gives 24 bits", flt, 24},
        {"extensible PCM reads as PCM", extensible(1, 2, 24), 24},
        {"extensible float reads as float", extensible(3, 2, 32), 24},
        {"six channels stay six", pcmFormat(6, 48000, 16), 16},
    };
    for (const Case& c : cases) {
        WAVEFORMATEX out;
        out.wFormatTag = WAVE_FORMAT_PCM;
        // Flagged as fixed below, so a source with six channels must not be offered stereo.
        out.nChannels = c.src.nChannels;
        ASSERT_EQ(acmFormatSuggest(c.src, out, ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS),
                  MMSYSERR_NOERROR)
            << c.what;
        // Compares the whole record, so the rate, which was not set in out, has to come from the
        // source, and block align and byte rate have to fit the chosen width.
        EXPECT_EQ(out, pcmFormat(c.src.nChannels, c.src.nSamplesPerSec, c.bits)) << c.what;
    }
}

TEST(AcmPcmConversion, WidthsChannelsAndRates)
{
    // 8-bit unsigned to 16-bit.
    const QByteArray u8("\x00\x80\xFF\x40", 4);
    Converted c = convertBlocks(pcmFormat(1, 8000, 8), pcmFormat(1, 8000, 16), u8);
    ASSERT_EQ(c.result, MMSYSERR_NOERROR);
    // 8-bit samples are centred on 128 and scaled by 256: 0xFF gives (255 - 128) * 256 = 32512 and
    // 0x40 gives (64 - 128) * 256 = -16384.
    EXPECT_EQ(c.out, samples16({-32768, 0, 32512, -16384}));

    // Mono to stereo duplicates, stereo to mono averages: the level stays.
    c = convertBlocks(pcmFormat(1, 44100, 16), pcmFormat(2, 44100, 16), samples16({1000, -2000}));
    ASSERT_EQ(c.result, MMSYSERR_NOERROR);
    EXPECT_EQ(c.out, samples16({1000, 1000, -2000, -2000}));
    c = convertBlocks(pcmFormat(2, 44100, 16), pcmFormat(1, 44100, 16), samples16({1000, 3000, -2000, -4000}));
    ASSERT_EQ(c.result, MMSYSERR_NOERROR);
    // Each pair is averaged: (1000 + 3000) / 2 = 2000 and (-2000 - 4000) / 2 = -3000. A plain sum
    // would double the level and could overflow.
    EXPECT_EQ(c.out, samples16({2000, -3000}));

    // 16 to 24 bits and back is exact.
    const QByteArray pcm = samples16({0, 1, -1, 32767, -32768, 1234});
    c = convertBlocks(pcmFormat(2, 44100, 16), pcmFormat(2, 44100, 24), pcm);
    ASSERT_EQ(c.result, MMSYSERR_NOERROR);
    // Six samples of 3 bytes each.
    ASSERT_EQ(c.out.size(), 18);
    // Bytes 9 to 11 are the fourth sample. 32767 is 0x7FFF, widened to 0x7FFF00 and stored with
    // the low byte first.
    EXPECT_EQ(c.out.mid(9, 3), QByteArray("\x00\xFF\x7F", 3));
    c = convertBlocks(pcmFormat(2, 44100, 24), pcmFormat(2, 44100, 16), c.out);
    EXPECT_EQ(c.out, pcm);

    // Extensible 16-bit PCM is read as plain PCM.
    c = convertBlocks(extensible(1, 2, 16), pcmFormat(2, 48000, 16), pcm);
    ASSERT_EQ(c.result, MMSYSERR_NOERROR);
    EXPECT_EQ(c.out, pcm);

    // A rate change gives the length of the new rate.
    const QByteArray second(44100 * 4, '\0');
    c = convertBlocks(pcmFormat(2, 44100, 16), pcmFormat(2, 22050, 16), second);
    ASSERT_EQ(c.result, MMSYSERR_NOERROR);
    // Counts frames and allows two either way, since a resampler may round at the ends of the
    // data.
    EXPECT_NEAR(double(c.out.size()) / 4, 22050, 2);

    // A broken last sample frame is dropped, not read past.
    c = convertBlocks(pcmFormat(2, 44100, 16), pcmFormat(2, 44100, 16), pcm + QByteArray("\x01", 1));
    ASSERT_EQ(c.result, MMSYSERR_NOERROR);
    EXPECT_EQ(c.out, pcm);
}

TEST(AcmChooser, OffersTheWavPagesFormats)
{
    ACMFORMATCHOOSE choose;
    // Limits the list to formats that can be made from the one in pwfxEnum.
    choose.fdwEnum = ACM_FORMATENUMF_CONVERT;
    choose.pwfxEnum = pcmFormat(2, 44100, 16);
    const auto list = acmFormatChooseList(choose);
    // Matches tag, rate, channels and bits only, so block size and extra bytes do not matter here.
    auto has = [&](uint16_t tag, uint32_t rate, uint16_t channels, uint16_t bits) {
        return std::any_of(list.begin(), list.end(), [&](const AcmFormatChoice& c) {
            return c.wfx.wFormatTag == tag && c.wfx.nSamplesPerSec == rate && c.wfx.nChannels == channels &&
                   c.wfx.wBitsPerSample == bits;
        });
    };
    // The WAV page's own rates, modes and bits, in PCM.
    for (uint32_t rate : {8000u, 11025u, 22050u, 44100u})
        for (uint16_t ch : {1, 2})
            for (uint16_t bits : {8, 16})
                EXPECT_TRUE(has(WAVE_FORMAT_PCM, rate, ch, bits)) << rate << " " << ch << " " << bits;
    EXPECT_TRUE(has(WAVE_FORMAT_PCM, 48000, 2, 24));
    EXPECT_TRUE(has(WAVE_FORMAT_IEEE_FLOAT, 44100, 2, 32));
    EXPECT_TRUE(has(WAVE_FORMAT_ADPCM, 22050, 2, 4));
    EXPECT_TRUE(has(WAVE_FORMAT_IMA_ADPCM, 8000, 1, 4));
    EXPECT_TRUE(has(WAVE_FORMAT_ALAW, 8000, 1, 8));
    EXPECT_TRUE(has(WAVE_FORMAT_MULAW, 44100, 2, 8));
    EXPECT_TRUE(has(WAVE_FORMAT_GSM610, 8000, 1, 0));
    EXPECT_FALSE(has(WAVE_FORMAT_GSM610, 8000, 2, 0));

    uint32_t largest = 0;
    acmMetrics(ACM_METRIC_MAX_SIZE_FORMAT, largest);
    // Starts below every real tag. Comparing each entry with the one before it proves that the
    // tags never decrease, so all entries of one tag stand together.
    uint16_t lastTag = 0;
    for (const AcmFormatChoice& c : list) {
        EXPECT_NE(c.wfx.wFormatTag, WAVE_FORMAT_MPEGLAYER3);
        EXPECT_GE(c.wfx.wFormatTag, lastTag) << "grouped by tag";
        lastTag = c.wfx.wFormatTag;
        // 18 bytes plus the extra bytes is the full size of a record. A larger one would not fit a
        // buffer sized from this metric.
        EXPECT_LE(18u + c.wfx.cbSize(), largest);
        ACMFORMATTAGDETAILS tag;
        tag.dwFormatTag = c.wfx.wFormatTag;
        ASSERT_EQ(acmFormatTagDetails(tag, ACM_FORMATTAGDETAILSF_FORMATTAG), MMSYSERR_NOERROR);
        EXPECT_EQ(c.szFormatTag, tag.szFormatTag);
        EXPECT_FALSE(c.szFormat.isEmpty());
        // Every offered format can be written from the suggested one.
        EXPECT_EQ(acmStreamOpen(nullptr, *choose.pwfxEnum, c.wfx, ACM_STREAMOPENF_QUERY), MMSYSERR_NOERROR)
            << c.szFormatTag.toStdString() << " " << c.szFormat.toStdString();
    }

    // Nothing converts from a damaged format.
    choose.pwfxEnum->nChannels = 0;
    EXPECT_TRUE(acmFormatChooseList(choose).empty());
}

TEST(AcmChooser, ChooseCancelAndNoWindow)
{
    ACMFORMATCHOOSE choose;
    choose.fdwEnum = ACM_FORMATENUMF_CONVERT;
    choose.pwfxEnum = pcmFormat(2, 44100, 16);
    // Sets the room for the chosen record, which has to be enough for any entry the list can
    // offer.
    acmMetrics(ACM_METRIC_MAX_SIZE_FORMAT, choose.cbwfx);
    choose.pszTitle = "Audio Compression Manager";

    // An empty function means that no window is available, which is reported differently from a
    // user who cancels.
    setAcmFormatChooserUi({});
    EXPECT_EQ(acmFormatChoose(choose), MMSYSERR_NOTSUPPORTED);
    EXPECT_FALSE(choose.pwfx);

    QString title;
    // The callback returns an index into the list it is given, or a negative number to cancel. It
    // captures title by reference, so it must be replaced before this test returns.
    setAcmFormatChooserUi([&](const ACMFORMATCHOOSE& c, const std::vector<AcmFormatChoice>& list) {
        title = c.pszTitle;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].wfx.wFormatTag == WAVE_FORMAT_ADPCM)
                return int(i);
        return -1;
    });
    ASSERT_EQ(acmFormatChoose(choose), MMSYSERR_NOERROR);
    EXPECT_EQ(title, "Audio Compression Manager");
    ASSERT_TRUE(choose.pwfx);
    EXPECT_EQ(choose.pwfx->wFormatTag, WAVE_FORMAT_ADPCM);
    EXPECT_EQ(choose.szFormatTag, "Microsoft ADPCM");

    // The callback still picks the ADPCM entry, which needs 50 bytes. The failure must also clear
    // the record left from the successful call.
    choose.cbwfx = 18;  // too small for the ADPCM record
    EXPECT_EQ(acmFormatChoose(choose), ACMERR_NOTPOSSIBLE);
    EXPECT_FALSE(choose.pwfx);

    setAcmFormatChooserUi([](const ACMFORMATCHOOSE&, const std::vector<AcmFormatChoice>&) { return -1; });
    // Room for the largest record again, so the cancel is the only reason left for the call to
    // fail.
    choose.cbwfx = 50;
    EXPECT_EQ(acmFormatChoose(choose), ACMERR_CANCELED);
    EXPECT_FALSE(choose.pwfx);
    // Leaves no callback behind for tests that run later in the same process.
    setAcmFormatChooserUi({});
}

} // namespace
