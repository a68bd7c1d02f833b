/*
 * Decides which WAV format records the conversion streams can read and write, builds complete
 * records, and answers the format queries and the chooser from the same rules. Reading goes
 * through resolveSource, which reduces a record to a plain tag, a libavcodec codec and block
 * sizes; resolveDestination starts from that result and adds stricter checks, since the record
 * goes into a file. makeFormat works the other way, from tag, channels, rate and bits to a full
 * record, and both the standard list and acmFormatSuggest are built with it. The tag table and the
 * standard list do not change once built; the installed chooser callback is the one piece of
 * shared state that does, and a mutex guards it.
 */
#include "platform/acm/acm_internal.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <mutex>

namespace plenvo::acm {

namespace {

// Assembles the value byte by byte, so it works at any alignment and on any host byte order. The
// caller checks that the bytes exist.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Appends the low byte first. A negative coefficient arrives as its two's complement: -256 becomes
// 0xFF00 and is stored as 00 FF, which le16 and a cast to int16_t turn back into -256.
void put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

// The MS ADPCM predictor pairs every encoder and decoder of the format uses.
constexpr std::array<std::array<int16_t, 2>, 7> kMsAdpcmCoefficients{{
    {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}}};

// Tail of the KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT GUIDs after their first 4 bytes.
constexpr std::array<uint8_t, 12> kSubFormatTail{
    0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// A power of two has a single bit set, so clearing its lowest bit leaves 0: 256 & 255 is 0, while
// 384 & 383 is 256. The test for x > 0 keeps out 0, which would pass the bit test.
bool isPowerOfTwo(int x) { return x > 0 && (x & (x - 1)) == 0; }

// Extensible formats read as the PCM or float format of their sub-format.
std::optional<uint16_t> extensibleSubTag(const WAVEFORMATEX& wfx)
{
    // The extensible tail is 22 bytes: valid bits (2), channel mask (4) and the sub-format GUID
    // (16). The GUID therefore starts at offset 6 and its fixed part at offset 10, and this check
    // covers both reads below.
    if (wfx.extra.size() < 22)
        return std::nullopt;
    const uint32_t data1 = le32(wfx.extra.data() + 6);
    if (!std::equal(kSubFormatTail.begin(), kSubFormatTail.end(), wfx.extra.begin() + 10))
        return std::nullopt;
    // The first four GUID bytes hold the plain format tag. Compressed sub-formats are turned down
    // here, even those whose plain tag the set can read.
    if (data1 == WAVE_FORMAT_PCM || data1 == WAVE_FORMAT_IEEE_FLOAT)
        return uint16_t(data1);
    return std::nullopt;
}

// Any tag other than PCM is taken as float, so callers pass one of those two. 8-bit PCM is
// unsigned in WAV files and the wider widths are signed; a width without a codec gives
// AV_CODEC_ID_NONE, which resolveSource turns into a refusal.
AVCodecID pcmCodec(uint16_t tag, int bits)
{
    if (tag == WAVE_FORMAT_PCM) {
        switch (bits) {
        case 8: return AV_CODEC_ID_PCM_U8;
        case 16: return AV_CODEC_ID_PCM_S16LE;
        case 24: return AV_CODEC_ID_PCM_S24LE;
        case 32: return AV_CODEC_ID_PCM_S32LE;
        default: return AV_CODEC_ID_NONE;
        }
    }
    if (bits == 32)
        return AV_CODEC_ID_PCM_F32LE;
    if (bits == 64)
        return AV_CODEC_ID_PCM_F64LE;
    return AV_CODEC_ID_NONE;
}

// The sample rates of MPEG-1, MPEG-2 and MPEG-2.5 audio; a header with another rate cannot
// describe a Layer-3 stream.
bool isMpegRate(uint32_t rate)
{
    static constexpr uint32_t rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    return std::find(std::begin(rates), std::end(rates), rate) != std::end(rates);
}

// Block of the standard ADPCM formats: 256 bytes per channel up to 11025 Hz,
// doubling with the rate.
int adpcmBlockAlign(int channels, uint32_t rate)
{
    int factor = 1;
    // Stops at a factor of 8. 22050 Hz gives 2, 44100 Hz gives 4 and 96000 Hz gives 8, so stereo
    // at 44100 Hz has blocks of 256 * 2 * 4 = 2048 bytes. The largest result, 4096, and the
    // power-of-two shape both stay within what resolveDestination demands.
    while (factor < 8 && uint32_t(factor) * 2 * 11025 <= rate)
        factor *= 2;
    return 256 * channels * factor;
}

// What the queries report about a tag. formatSize is the size of its whole format record in bytes,
// extra bytes included, and support holds ACMDRIVERDETAILS_SUPPORTF_* flags.
struct TagInfo {
    uint16_t tag;
    const char* name;
    uint32_t formatSize;
    uint32_t support;
};

// Each tag resolveSource accepts must have an entry, because acmFormatDetails uses the lookup
// without a null check. The sizes follow from the records: MS ADPCM is 18 bytes plus 4 for two
// counts plus 7 pairs of 4 bytes, 50 in all; IMA ADPCM is 18 plus 2.
constexpr TagInfo kTags[] = {
    {WAVE_FORMAT_PCM, "PCM", 16, ACMDRIVERDETAILS_SUPPORTF_CONVERTER},
    {WAVE_FORMAT_ADPCM, "Microsoft ADPCM", 50, ACMDRIVERDETAILS_SUPPORTF_CODEC},
    {WAVE_FORMAT_IEEE_FLOAT, "IEEE Float", 18, ACMDRIVERDETAILS_SUPPORTF_CONVERTER},
    {WAVE_FORMAT_ALAW, "CCITT A-Law", 18, ACMDRIVERDETAILS_SUPPORTF_CODEC},
    {WAVE_FORMAT_MULAW, "CCITT u-Law", 18, ACMDRIVERDETAILS_SUPPORTF_CODEC},
    {WAVE_FORMAT_IMA_ADPCM, "IMA ADPCM", 20, ACMDRIVERDETAILS_SUPPORTF_CODEC},
    {WAVE_FORMAT_GSM610, "GSM 6.10", 20, ACMDRIVERDETAILS_SUPPORTF_CODEC},
    {WAVE_FORMAT_MPEGLAYER3, "MPEG Layer-3", 30, ACMDRIVERDETAILS_SUPPORTF_CODEC},
    {WAVE_FORMAT_EXTENSIBLE, "Extensible", 40, ACMDRIVERDETAILS_SUPPORTF_CONVERTER},
};

// Takes the full 32 bits, so a caller's value above 0xFFFF matches nothing instead of being cut
// down to a valid tag. Null means the tag is not in the set.
const TagInfo* findTag(uint32_t tag)
{
    for (const TagInfo& t : kTags)
        if (t.tag == tag)
            return &t;
    return nullptr;
}

// The chooser's standard formats, in display order.
const std::vector<WAVEFORMATEX>& standardFormats()
{
    // Built on the first call and then shared; C++ makes the initialization of a local static
    // thread-safe. The returned reference stays valid until the program ends.
    static const std::vector<WAVEFORMATEX> list = [] {
        std::vector<WAVEFORMATEX> v;
        const uint32_t pcmRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};
        const uint32_t codecRates[] = {8000, 11025, 22050, 44100};
        auto add = [&v](uint16_t tag, uint32_t rate, int bits, int channels) {
            // A combination makeFormat refuses is left out of the list without an error.
            if (auto f = detail::makeFormat(tag, channels, rate, bits))
                v.push_back(*f);
        };
        for (uint32_t rate : pcmRates)
            for (int bits : {8, 16, 24})
                for (int ch : {1, 2})
                    add(WAVE_FORMAT_PCM, rate, bits, ch);
        for (uint32_t rate : codecRates)
            for (int ch : {1, 2})
                add(WAVE_FORMAT_ADPCM, rate, 4, ch);
        for (uint32_t rate : pcmRates)
            for (int ch : {1, 2})
                add(WAVE_FORMAT_IEEE_FLOAT, rate, 32, ch);
        for (uint16_t tag : {WAVE_FORMAT_ALAW, WAVE_FORMAT_MULAW})
            for (uint32_t rate : codecRates)
                for (int ch : {1, 2})
                    add(tag, rate, 8, ch);
        for (uint32_t rate : codecRates)
            for (int ch : {1, 2})
                add(WAVE_FORMAT_IMA_ADPCM, rate, 4, ch);
        // GSM 6.10 records carry 0 bits per sample, and makeFormat refuses any other value for
        // them.
        for (uint32_t rate : codecRates)
            add(WAVE_FORMAT_GSM610, rate, 0, 1);
        return v;
    }();
    return list;
}

// Guards g_chooserUi, which one thread may replace while another runs the chooser. It is held just
// long enough to set or copy the function.
std::mutex g_chooserMutex;
AcmFormatChooserUi g_chooserUi;

} // namespace

// --- format rules ---------------------------------------------------------

namespace detail {

// Tags whose samples stand alone rather than in codec blocks. Pass the resolved tag:
// WAVE_FORMAT_EXTENSIBLE itself answers false even when its sub-format is PCM.
bool isPcmLike(uint16_t tag)
{
    return tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT || tag == WAVE_FORMAT_ALAW ||
           tag == WAVE_FORMAT_MULAW;
}

// Each channel has a 7-byte block header that already holds two samples, and every byte after the
// headers holds two 4-bit samples. A mono block of 256 bytes gives (256 - 7) * 2 + 2 = 500
// samples, and a stereo block of 512 gives 500 per channel. Channels must not be 0.
int msAdpcmSamplesPerBlock(int blockAlign, int channels)
{
    return (blockAlign - 7 * channels) * 2 / channels + 2;
}

// The 4-byte header of each channel holds one sample, and the remaining bits are shared out among
// the channels. Mono, 256 bytes and 4 bits give 252 * 8 / 4 + 1 = 505. Bits and channels must not
// be 0, which the callers check first.
int imaAdpcmSamplesPerBlock(int blockAlign, int channels, int bits)
{
    return (blockAlign - 4 * channels) * 8 / (bits * channels) + 1;
}

// Returns nothing for a record that cannot be read. The result describes the data as it will be
// decoded, so its tag, bits and block size can differ from the fields of the record.
std::optional<Resolved> resolveSource(const WAVEFORMATEX& wfx)
{
    Resolved r;
    r.tag = wfx.wFormatTag;
    r.channels = wfx.nChannels;
    r.rate = int(wfx.nSamplesPerSec);
    r.bits = wfx.wBitsPerSample;
    // The range checks come before any use of the values; the divisions by the channel count
    // further down rely on them.
    if (r.channels < 1 || r.channels > kMaxChannels || wfx.nSamplesPerSec < 1 ||
        wfx.nSamplesPerSec > kMaxSampleRate)
        return std::nullopt;
    if (r.tag == WAVE_FORMAT_EXTENSIBLE) {
        const auto sub = extensibleSubTag(wfx);
        if (!sub)
            return std::nullopt;
        // From here on an extensible record is treated as its sub-format, so the rest of the
        // program sees PCM or float in r.tag and the same width rules apply.
        r.tag = *sub;
    }
    const int ba = wfx.nBlockAlign;
    switch (r.tag) {
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_IEEE_FLOAT:
        r.codec = pcmCodec(r.tag, r.bits);
        if (r.codec == AV_CODEC_ID_NONE)
            return std::nullopt;
        r.blockAlign = r.channels * r.bits / 8;  // the file's own field is often wrong
        break;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        r.codec = r.tag == WAVE_FORMAT_ALAW ? AV_CODEC_ID_PCM_ALAW : AV_CODEC_ID_PCM_MULAW;
        // A-law and u-law have one byte per sample whatever the record says, so its width field is
        // replaced rather than checked.
        r.bits = 8;
        r.blockAlign = r.channels;
        break;
    case WAVE_FORMAT_ADPCM:
        // A block must be longer than its headers, or no coded samples would be left in it: stereo
        // needs at least 15 bytes.
        if (r.channels > 2 || ba <= 7 * r.channels)
            return std::nullopt;
        r.codec = AV_CODEC_ID_ADPCM_MS;
        r.blockAlign = ba;
        r.samplesPerBlock = msAdpcmSamplesPerBlock(ba, r.channels);
        break;
    case WAVE_FORMAT_IMA_ADPCM:
        // The lower limit on bits also keeps imaAdpcmSamplesPerBlock from dividing by 0.
        if (r.channels > 2 || r.bits < 2 || r.bits > 5 || ba <= 4 * r.channels)
            return std::nullopt;
        r.codec = AV_CODEC_ID_ADPCM_IMA_WAV;
        r.blockAlign = ba;
        r.samplesPerBlock = imaAdpcmSamplesPerBlock(ba, r.channels, r.bits);
        break;
    case WAVE_FORMAT_GSM610:
        if (r.channels != 1 || ba != kGsmBlockAlign)
            return std::nullopt;
        r.codec = AV_CODEC_ID_GSM_MS;
        r.blockAlign = ba;
        r.samplesPerBlock = kGsmSamplesPerBlock;
        break;
    case WAVE_FORMAT_MPEGLAYER3:
        if (r.channels > 2 || !isMpegRate(wfx.nSamplesPerSec))
            return std::nullopt;
        r.codec = AV_CODEC_ID_MP3;
        r.blockAlign = 1;  // the parser finds the frames
        r.samplesPerBlock = 1152;
        break;
    default:
        return std::nullopt;
    }
    return r;
}

// Accepts a subset of what resolveSource accepts. Fields that reading overlooks or corrects must
// be exact here, because other programs will rely on them in the written file.
std::optional<Resolved> resolveDestination(const WAVEFORMATEX& wfx)
{
    auto r = resolveSource(wfx);
    if (!r)
        return std::nullopt;
    const int ba = wfx.nBlockAlign;
    switch (r->tag) {
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_IEEE_FLOAT:
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        // resolveSource has computed the true block size and may have replaced the width, so the
        // record's own fields are compared again. Of the four tags in this case, just A-law (6)
        // and u-law (7) are at or above WAVE_FORMAT_ALAW, so the 8-bit rule leaves PCM and float
        // alone.
        if (ba != r->blockAlign || (r->tag >= WAVE_FORMAT_ALAW && wfx.wBitsPerSample != 8))
            return std::nullopt;
        return r;
    case WAVE_FORMAT_ADPCM: {
        // The encoder writes the standard predictors and whole power-of-two blocks;
        // the record must say so, it goes into the file as it is.
        if (wfx.wBitsPerSample != 4 || !isPowerOfTwo(ba) || ba < 32 || ba > 8192 ||
            wfx.extra.size() < 4 + 4 * kMsAdpcmCoefficients.size())
            return std::nullopt;
        const uint8_t* x = wfx.extra.data();
        // The extra bytes start with the samples per block and the number of coefficient pairs;
        // the pairs follow from offset 4, four bytes each. The size check above covers all of
        // these reads.
        if (le16(x) != r->samplesPerBlock || le16(x + 2) != kMsAdpcmCoefficients.size())
            return std::nullopt;
        for (size_t i = 0; i < kMsAdpcmCoefficients.size(); ++i)
            if (int16_t(le16(x + 4 + 4 * i)) != kMsAdpcmCoefficients[i][0] ||
                int16_t(le16(x + 6 + 4 * i)) != kMsAdpcmCoefficients[i][1])
                return std::nullopt;
        return r;
    }
    case WAVE_FORMAT_IMA_ADPCM:
        if (wfx.wBitsPerSample != 4 || !isPowerOfTwo(ba) || ba < 32 || ba > 8192 ||
            wfx.extra.size() < 2 || le16(wfx.extra.data()) != r->samplesPerBlock)
            return std::nullopt;
        return r;
    case WAVE_FORMAT_GSM610:
        if (wfx.extra.size() < 2 || le16(wfx.extra.data()) != kGsmSamplesPerBlock)
            return std::nullopt;
        return r;
    default:
        return std::nullopt;  // MPEG Layer-3 is read only
    }
}

// Returns a record with its block size, byte rate and extra bytes filled in, or nothing when the
// combination does not exist. MPEG Layer-3 and extensible records are not made here.
std::optional<WAVEFORMATEX> makeFormat(uint16_t tag, int channels, uint32_t rate, int bits)
{
    if (channels < 1 || channels > kMaxChannels || rate < 1 || rate > kMaxSampleRate)
        return std::nullopt;
    WAVEFORMATEX w;
    w.wFormatTag = tag;
    w.nChannels = uint16_t(channels);
    w.nSamplesPerSec = rate;
    w.wBitsPerSample = uint16_t(bits);
    switch (tag) {
    case WAVE_FORMAT_PCM:
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return std::nullopt;
        return pcmFormat(uint16_t(channels), rate, uint16_t(bits));
    case WAVE_FORMAT_IEEE_FLOAT:
        if (bits != 32 && bits != 64)
            return std::nullopt;
        w.nBlockAlign = uint16_t(channels * bits / 8);
        break;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        if (bits != 8)
            return std::nullopt;
        w.nBlockAlign = uint16_t(channels);
        break;
    case WAVE_FORMAT_ADPCM: {
        if (bits != 4 || channels > 2)
            return std::nullopt;
        w.nBlockAlign = uint16_t(adpcmBlockAlign(channels, rate));
        const int spb = msAdpcmSamplesPerBlock(w.nBlockAlign, channels);
        put16(w.extra, uint16_t(spb));
        put16(w.extra, uint16_t(kMsAdpcmCoefficients.size()));
        for (const auto& c : kMsAdpcmCoefficients) {
            put16(w.extra, uint16_t(c[0]));
            put16(w.extra, uint16_t(c[1]));
        }
        // Blocks carry headers, so the byte rate comes from whole blocks, rounded down: 8000 Hz
        // mono gives 8000 * 256 / 500 = 4096 bytes per second.
        w.nAvgBytesPerSec = uint32_t(uint64_t(rate) * w.nBlockAlign / spb);
        return w;
    }
    case WAVE_FORMAT_IMA_ADPCM: {
        if (bits != 4 || channels > 2)
            return std::nullopt;
        w.nBlockAlign = uint16_t(adpcmBlockAlign(channels, rate));
        const int spb = imaAdpcmSamplesPerBlock(w.nBlockAlign, channels, 4);
        put16(w.extra, uint16_t(spb));
        w.nAvgBytesPerSec = uint32_t(uint64_t(rate) * w.nBlockAlign / spb);
        return w;
    }
    case WAVE_FORMAT_GSM610:
        if (bits != 0 || channels != 1)
            return std::nullopt;
        w.nBlockAlign = kGsmBlockAlign;
        put16(w.extra, kGsmSamplesPerBlock);
        w.nAvgBytesPerSec = uint32_t(uint64_t(rate) * kGsmBlockAlign / kGsmSamplesPerBlock);
        return w;
    default:
        return std::nullopt;
    }
    // Reached by float, A-law and u-law, where one block is one sample frame: stereo 32-bit float
    // at 48000 Hz gives 8 * 48000 = 384000. The other formats have returned with their own rate.
    w.nAvgBytesPerSec = uint32_t(uint64_t(w.nBlockAlign) * rate);
    return w;
}

QString formatTagName(uint16_t tag)
{
    const TagInfo* t = findTag(tag);
    return t ? QString::fromLatin1(t->name) : QString();
}

QString formatDescription(const WAVEFORMATEX& wfx)
{
    QStringList parts;
    // The remainder is padded to three digits, so 11025 Hz reads "11.025 kHz" and not "11.25 kHz".
    parts << QStringLiteral("%1.%2 kHz")
                 .arg(wfx.nSamplesPerSec / 1000)
                 .arg(wfx.nSamplesPerSec % 1000, 3, 10, QLatin1Char('0'));
    // Formats with no fixed sample width, such as GSM 6.10, have 0 here and leave the part out:
    // "8.000 kHz, Mono".
    if (wfx.wBitsPerSample > 0)
        parts << QStringLiteral("%1 Bit").arg(wfx.wBitsPerSample);
    if (wfx.nChannels == 1)
        parts << QStringLiteral("Mono");
    else if (wfx.nChannels == 2)
        parts << QStringLiteral("Stereo");
    else
        parts << QStringLiteral("%1 Channels").arg(wfx.nChannels);
    return parts.join(QStringLiteral(", "));
}

} // namespace detail

// --- queries ----------------------------------------------------------------

MMRESULT acmMetrics(uint32_t uMetric, uint32_t& value)
{
    if (uMetric != ACM_METRIC_MAX_SIZE_FORMAT)
        return MMSYSERR_NOTSUPPORTED;
    // Starts from the plain WAVEFORMATEX size; with the present table the answer is 50, the MS
    // ADPCM record.
    uint32_t largest = 18;
    for (const TagInfo& t : kTags)
        largest = std::max(largest, t.formatSize);
    value = largest;
    return MMSYSERR_NOERROR;
}

MMRESULT acmFormatTagDetails(ACMFORMATTAGDETAILS& details, uint32_t fdwDetails)
{
    if (fdwDetails != ACM_FORMATTAGDETAILSF_FORMATTAG)
        return MMSYSERR_NOTSUPPORTED;
    const TagInfo* t = findTag(details.dwFormatTag);
    if (!t)
        return ACMERR_NOTPOSSIBLE;
    details.cbFormatSize = t->formatSize;
    details.fdwSupport = t->support;
    details.szFormatTag = QString::fromLatin1(t->name);
    const auto& list = standardFormats();
    // Counts the standard list itself, so the number agrees with what the chooser shows. Tags that
    // can be read but are not listed, such as MPEG Layer-3, report 0.
    details.cStandardFormats = uint32_t(std::count_if(list.begin(), list.end(), [&](const WAVEFORMATEX& w) {
        return w.wFormatTag == details.dwFormatTag;
    }));
    return MMSYSERR_NOERROR;
}

MMRESULT acmFormatDetails(ACMFORMATDETAILS& details, uint32_t fdwDetails)
{
    if (fdwDetails != ACM_FORMATDETAILSF_FORMAT)
        return MMSYSERR_NOTSUPPORTED;
    if (details.dwFormatTag != details.pwfx.wFormatTag)
        return MMSYSERR_INVALPARAM;
    if (!detail::resolveSource(details.pwfx))
        return ACMERR_NOTPOSSIBLE;
    // The lookup cannot fail: resolveSource has accepted the record, and the tags it accepts are
    // all in kTags.
    details.fdwSupport = findTag(details.dwFormatTag)->support;
    details.szFormat = detail::formatDescription(details.pwfx);
    return MMSYSERR_NOERROR;
}

// Fields that are not fixed come from the source or from the chosen tag, and makeFormat then
// judges the whole. dst is written on success alone, so a failed call leaves the caller's record
// as it was.
MMRESULT acmFormatSuggest(const WAVEFORMATEX& src, WAVEFORMATEX& dst, uint32_t fdwSuggest)
{
    constexpr uint32_t known = ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                               ACM_FORMATSUGGESTF_NSAMPLESPERSEC | ACM_FORMATSUGGESTF_WBITSPERSAMPLE;
    if (fdwSuggest & ~known)
        return MMSYSERR_INVALFLAG;
    const auto s = detail::resolveSource(src);
    if (!s)
        return ACMERR_NOTPOSSIBLE;
    const uint16_t tag = (fdwSuggest & ACM_FORMATSUGGESTF_WFORMATTAG) ? dst.wFormatTag : WAVE_FORMAT_PCM;
    int channels = s->channels;
    // A fixed channel count is taken as given, so stereo GSM 6.10 ends in ACMERR_NOTPOSSIBLE. When
    // it is free, it is lowered to what the codec can hold: a 6-channel source gets 2 channels in
    // ADPCM.
    if (fdwSuggest & ACM_FORMATSUGGESTF_NCHANNELS)
        channels = dst.nChannels;
    else if (tag == WAVE_FORMAT_GSM610)
        channels = 1;
    else if (tag == WAVE_FORMAT_ADPCM || tag == WAVE_FORMAT_IMA_ADPCM)
        channels = std::min(channels, 2);
    const uint32_t rate =
        (fdwSuggest & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) ? dst.nSamplesPerSec : uint32_t(s->rate);
    int bits = 0;
    if (fdwSuggest & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) {
        bits = dst.wBitsPerSample;
    } else {
        switch (tag) {
        case WAVE_FORMAT_PCM:
            // PCM keeps its width; float keeps its 24-bit precision; codecs give 16 bits.
            bits = s->tag == WAVE_FORMAT_PCM ? s->bits : s->tag == WAVE_FORMAT_IEEE_FLOAT ? 24 : 16;
            break;
        case WAVE_FORMAT_IEEE_FLOAT: bits = 32; break;
        case WAVE_FORMAT_ALAW:
        case WAVE_FORMAT_MULAW: bits = 8; break;
        case WAVE_FORMAT_ADPCM:
        case WAVE_FORMAT_IMA_ADPCM: bits = 4; break;
        default: bits = 0; break;
        }
    }
    auto f = detail::makeFormat(tag, channels, rate, bits);
    if (!f)
        return ACMERR_NOTPOSSIBLE;
    dst = std::move(*f);
    return MMSYSERR_NOERROR;
}

// --- chooser ----------------------------------------------------------------

std::vector<AcmFormatChoice> acmFormatChooseList(const ACMFORMATCHOOSE& choose)
{
    std::vector<AcmFormatChoice> out;
    // Without the CONVERT flag pwfxEnum is ignored. With it, a readable source gets the whole
    // standard list, as the source format does not narrow the choice.
    if ((choose.fdwEnum & ACM_FORMATENUMF_CONVERT) &&
        (!choose.pwfxEnum || !detail::resolveSource(*choose.pwfxEnum)))
        return out;  // nothing converts from an unreadable format
    for (const WAVEFORMATEX& w : standardFormats())
        out.push_back({detail::formatTagName(w.wFormatTag), detail::formatDescription(w), w});
    return out;
}

void setAcmFormatChooserUi(AcmFormatChooserUi ui)
{
    std::lock_guard lock(g_chooserMutex);
    g_chooserUi = std::move(ui);
}

MMRESULT acmFormatChoose(ACMFORMATCHOOSE& choose)
{
    // Cleared before anything can fail, so no early return leaves the result of a previous call
    // behind.
    choose.pwfx.reset();
    choose.szFormatTag.clear();
    choose.szFormat.clear();
    AcmFormatChooserUi ui;
    {
        std::lock_guard lock(g_chooserMutex);
        // The function is copied under the lock and called after its release. A chooser window can
        // stay open for long, and holding the mutex meanwhile would block setAcmFormatChooserUi,
        // or deadlock if the callback called it.
        ui = g_chooserUi;
    }
    if (!ui)
        return MMSYSERR_NOTSUPPORTED;
    const auto choices = acmFormatChooseList(choose);
    const int index = ui(choose, choices);
    // An index past the end counts as cancelled too, and so does any answer to an empty list.
    if (index < 0 || size_t(index) >= choices.size())
        return ACMERR_CANCELED;
    const AcmFormatChoice& c = choices[size_t(index)];
    // Compares the full record, fixed fields plus extra bytes, with the room the caller states: MS
    // ADPCM needs 18 + 32 = 50. cbwfx starts at 0, which refuses every choice, so the caller must
    // set it, for example from acmMetrics.
    if (18u + c.wfx.cbSize() > choose.cbwfx)
        return ACMERR_NOTPOSSIBLE;
    choose.pwfx = c.wfx;
    choose.szFormatTag = c.szFormatTag;
    choose.szFormat = c.szFormat;
    return MMSYSERR_NOERROR;
}

} // namespace plenvo::acm
