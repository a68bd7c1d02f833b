/*
 * Encodes PCM from a WAV or a pipe into an Ogg Vorbis file, and picks the libvorbis rate settings
 * for it. ChooseOggEncoderSetup turns the requested or the stream's own rates into a setup, if
 * needed by bisecting over trial encodes of excerpts from the source. EncodeWavToOggFile then
 * writes the three header packets and feeds buffers of float samples, directly or through
 * Reshaper, into the analysis state; Drain carries the finished blocks through packets and pages
 * to PageWriter. VorbisState is shared by these steps, and the end of the stream must be marked
 * and drained before the output is committed.
 */
#include "codecs/encoders/ogg_encoder.h"

#include "codecs/encoders/flac_ogg_encoder_tag.h"
#include "codecs/encoders/flac_ogg_wav_source.h"
#include "base/string_ids.h"
#include "base/win_error.h"

#include <QRandomGenerator>

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

namespace plenvo::codecs {

namespace {

// The nominal bit rate libvorbis states for a quality; -1 when it refuses it.
long NominalOfQuality(int channels, long rate, float quality)
{
    // Only sets up an encoder description and reads the rate from it; no sound is encoded, so
    // calling this repeatedly in a search stays cheap.
    vorbis_info vi;
    vorbis_info_init(&vi);
    long nominal = -1;
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) == 0)
        nominal = vi.bitrate_nominal;
    vorbis_info_clear(&vi);
    return nominal;
}

} // namespace

float OggQualityForNominal(int channels, long sampleRate, long nominal)
{
    // Bisects for the quality whose stated rate reaches the nominal one. The answer is the upper
    // end of the final interval, so its rate is not below the request unless the request exceeds
    // what quality 1.0 states.
    float lo = -0.1f, hi = 1.0f;
    const long lowest = NominalOfQuality(channels, sampleRate, lo);
    // A refused channel and rate combination also ends here, with -0.1.
    if (lowest < 0 || nominal <= lowest)
        return lo;
    if (nominal >= NominalOfQuality(channels, sampleRate, hi))
        return hi;
    // The stated rate grows with the quality.
    for (int i = 0; i < 40 && hi - lo > 1e-6f; ++i) {
        // The interval of 1.1 shrinks below the tolerance after about 21 halvings; the limit of 40
        // only bounds the loop.
        const float mid = (lo + hi) / 2;
        if (NominalOfQuality(channels, sampleRate, mid) < nominal)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

namespace {

// How far a stream's average may lie from its nominal rate before the average
// is taken instead.
constexpr double kNominalMissed = 0.1;

// The linear rule of a nominal rate: -0.1 below 32,000 bit/s, at most 1.0.
float LinearOggQuality(long nominal)
{
    if (nominal < 32000)
        return -0.1f;
    // For example 128000 gives 0.5184 - 0.221 = 0.2974, while 320000 gives 1.075 and is held at
    // 1.0.
    return float(std::min(double(nominal) * 4.05e-6 - 0.221, 1.0));
}

// The lowest quality whose measured rate reaches `average` (1.0 when none
// does); the linear rule when the sound cannot be measured.
float OggQualityForAverage(long average, const OggRateOfQuality& measure)
{
    // The upper end is not measured: 1.0 is simply what remains when no trial reaches the average.
    // Since measuring may mean a whole trial encode, the search makes six at most.
    float lo = -0.1f, hi = 1.0f;
    const double lowest = measure(lo);
    // A negative rate is the sign that measuring failed.
    if (lowest < 0)
        return LinearOggQuality(average);
    if (lowest >= double(average))
        return lo;
    // About 0.04 of quality: well inside the rate's spread between files.
    for (int i = 0; i < 5; ++i) {
        const float mid = (lo + hi) / 2;
        if (measure(mid) < double(average))
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

} // namespace

// Maps the choice to either a quality (vbr set) or up to three managed rates. A rate that a branch
// does not assign keeps the default of the setup.
OggEncoderSetup ChooseOggEncoderSetup(const OggBitrateChoice& c, int channels, long sampleRate,
                                      const OggRateOfQuality& measure)
{
    OggEncoderSetup s;
    if (c.useOwnRates) {
        // A stream managed to its nominal rate without limits meets it; one
        // whose average lies far from it was written at a quality the nominal
        // rate only estimated, and its average is what it holds.
        const bool noLimits = c.ownUpper <= 0 && c.ownLower <= 0 && !(c.ownUpper == 0 && c.ownLower == 0);
        // A nominal rate of 128000 with an average of 100000 is off by 22 percent and counts as
        // missed; an average of 120000 is off by about 6 percent and does not.
        const bool nominalMissed = noLimits && c.ownNominal > 0 && c.ownAverage > 0
            && std::abs(double(c.ownAverage) / double(c.ownNominal) - 1.0) > kNominalMissed;
        // The average also steps in when the header names no nominal rate at all. Without a known
        // average the branches below work from the nominal rate as it is.
        if ((c.ownNominal <= 0 || nominalMissed) && c.ownAverage > 0) {
            s.vbr = true;
            // The measuring function may be empty, and then the linear rule decides.
            s.quality = measure ? OggQualityForAverage(c.ownAverage, measure) : LinearOggQuality(c.ownAverage);
        } else if (c.ownUpper == 0 && c.ownLower == 0) {
            // Both limits at exactly zero stand for a quality-based stream, which is why noLimits
            // above excludes that pair and asks for a negative one.
            s.vbr = true;
            if (channels > 0 && sampleRate > 0) {
                // Asks libvorbis itself for the quality behind the nominal rate, which depends on
                // the channels and the sample rate; the linear rule below knows neither.
                s.quality = OggQualityForNominal(channels, sampleRate, c.ownNominal);
                return s;
            }
            s.quality = LinearOggQuality(c.ownNominal);
        } else if (c.ownUpper == c.ownNominal && c.ownNominal == c.ownLower) {
            // Three equal rates describe a constant bit rate, and are passed on as such.
            s.maximum = s.nominal = s.minimum = c.ownNominal;
        } else {
            // Limits that differ from the nominal rate are not carried over: 160000, 128000 and
            // 96000 leave just the nominal 128000.
            s.nominal = c.ownNominal;
        }
        return s;
    }
    switch (c.vbrMethod) {
    case kOggQualityVbr:
        s.vbr = true;
        s.quality = c.quality;
        break;
    case kOggManaged:
        s.maximum = c.maximum;
        s.nominal = c.nominal;
        s.minimum = c.minimum;
        break;
    case kOggConstant:
        // Constant rate takes all three values from the nominal one and ignores the choice's own
        // limits.
        s.maximum = s.nominal = s.minimum = c.nominal;
        break;
    // Any other method aims at the nominal rate alone, without limits from the choice.
    default:
        s.nominal = c.nominal;
        break;
    }
    return s;
}

namespace {

constexpr int kFramesPerBuffer = 1024;

// The libvorbis and libogg state of one encode, cleared on every path.
struct VorbisState {
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_dsp_state vd;
    vorbis_block vb;
    ogg_stream_state os;
    // These flags record how far the setup got. The matching structs are uninitialized until then,
    // so clearing them without the flag would read garbage; whoever initializes one must set its
    // flag right after.
    bool dsp = false;
    bool block = false;
    bool stream = false;

    VorbisState()
    {
        vorbis_info_init(&vi);
        vorbis_comment_init(&vc);
    }
    ~VorbisState()
    {
        // Torn down in reverse of the setup: the block refers to the analysis state, which refers
        // to the stream information, so that information goes last.
        if (stream)
            ogg_stream_clear(&os);
        if (block)
            vorbis_block_clear(&vb);
        if (dsp)
            vorbis_dsp_clear(&vd);
        vorbis_comment_clear(&vc);
        vorbis_info_clear(&vi);
    }
};

struct PageWriter {
    // The handle stays the property of the PendingOutput; pos is the end of what has been written
    // so far.
    FileHandle fd = kInvalidFile;
    qint64 pos = 0;
    uint32_t error = 0;
    bool write(const ogg_page& page)
    {
        if (!WriteAll(fd, page.header, page.header_len, pos)) {
            error = GetLastError();
            return false;
        }
        // Advanced between the two writes, so the body lands directly behind its header.
        pos += page.header_len;
        if (!WriteAll(fd, page.body, page.body_len, pos)) {
            error = GetLastError();
            return false;
        }
        pos += page.body_len;
        return true;
    }
};

// Blocks to packets to pages, each page written as soon as libogg releases it.
bool Drain(VorbisState& st, PageWriter& w)
{
    // To be called after each vorbis_analysis_wrote. What does not yet fill a block or a page
    // stays inside libvorbis and libogg until the next call.
    ogg_packet op;
    ogg_page og;
    while (vorbis_analysis_blockout(&st.vd, &st.vb) == 1) {
        // No packet is asked for here, because the bitrate engine may hold packets back; they come
        // out of vorbis_bitrate_flushpacket instead.
        vorbis_analysis(&st.vb, nullptr);
        vorbis_bitrate_addblock(&st.vb);
        while (vorbis_bitrate_flushpacket(&st.vd, &op)) {
            ogg_stream_packetin(&st.os, &op);
            // Gives a page only once enough data has gathered, or when the packet that ends the
            // stream has gone in.
            while (ogg_stream_pageout(&st.os, &og) != 0) {
                if (!w.write(og))
                    return false;
                if (ogg_page_eos(&og))
                    break;
            }
        }
    }
    return true;
}

// The source's samples in the stream's layout: stereo averaged to mono or mono
// doubled, then brought to the stream's rate by libswresample.
class Reshaper {
public:
    ~Reshaper() { swr_free(&m_swr); }
    bool init(int inChannels, int outChannels, quint32 inRate, quint32 outRate)
    {
        // The two channel counts are kept for feed, which does the mixing itself.
        m_in = inChannels;
        m_out = outChannels;
        // Without a rate change there is no resampler, and feed takes the null context as the sign
        // to copy straight into the analysis buffer.
        if (inRate == outRate)
            return true;
        AVChannelLayout layout;
        av_channel_layout_default(&layout, outChannels);
        // Input and output share one layout because the channels are already converted when
        // samples get here; the resampler changes nothing but the rate.
        const int made = swr_alloc_set_opts2(&m_swr, &layout, AV_SAMPLE_FMT_FLTP, int(outRate), &layout,
                                             AV_SAMPLE_FMT_FLTP, int(inRate), 0, nullptr);
        av_channel_layout_uninit(&layout);
        return made >= 0 && m_swr && swr_init(m_swr) >= 0;
    }
    // Feeds n frames of the source's planes (null: the end) into the analysis
    // buffer; false when the resampler fails.
    bool feed(vorbis_dsp_state* vd, const std::vector<std::vector<float>>& planes, int n)
    {
        // Stays null at the end of the input, where the resampler is given no input and hands out
        // what it still holds.
        const float* in[2] = {};
        if (n > 0) {
            m_mixed.resize(size_t(m_out));
            for (int c = 0; c < m_out; ++c) {
                std::vector<float>& dst = m_mixed[size_t(c)];
                dst.resize(size_t(n));
                // Averaging to mono turns 0.5 and -0.1 into 0.2; a mono source is copied into both
                // output channels.
                for (int i = 0; i < n; ++i)
                    dst[size_t(i)] = m_in == m_out ? planes[size_t(c)][size_t(i)]
                                     : m_out == 1  ? 0.5f * (planes[0][size_t(i)] + planes[1][size_t(i)])
                                                   : planes[0][size_t(i)];
                in[c] = dst.data();
            }
        }
        if (!m_swr) {
            // Plain copying holds nothing back, so there is nothing to flush at the end.
            if (n <= 0)
                return true;
            float** buffer = vorbis_analysis_buffer(vd, n);
            for (int c = 0; c < m_out; ++c)
                std::copy(in[c], in[c] + n, buffer[c]);
            vorbis_analysis_wrote(vd, n);
            return true;
        }
        // With input, one pass is enough, as the resampler keeps the rest for later. At the end
        // the loop repeats until it yields nothing more.
        for (;;) {
            // An upper bound that includes samples still held inside, plus a margin that keeps the
            // room above zero. From 44100 to 48000 Hz, 1024 frames become about 1115.
            const int room = swr_get_out_samples(m_swr, std::max(n, 0)) + 32;
            float** buffer = vorbis_analysis_buffer(vd, room);
            const int made = swr_convert(m_swr, reinterpret_cast<uint8_t**>(buffer), room,
                                         n > 0 ? reinterpret_cast<const uint8_t**>(in) : nullptr,
                                         std::max(n, 0));
            if (made < 0)
                return false;
            // Zero frames would end the stream.
            if (made > 0)
                vorbis_analysis_wrote(vd, made);
            if (n > 0 || made == 0)
                return true;
        }
    }

private:
    SwrContext* m_swr = nullptr;
    int m_in = 0;
    int m_out = 0;
    std::vector<std::vector<float>> m_mixed;
};

// The float scale of source samples of this width.
float SampleScale(int bitsPerSample)
{
    // Brings the integers of PcmToInt32 into -1.0 up to just under 1.0: -32768 at 16 bits becomes
    // exactly -1.0. Widths other than 8 and 16 are scaled as 24 bits.
    return bitsPerSample == 8 ? 1.0f / 128.0f : bitsPerSample == 16 ? 1.0f / 32768.0f : 1.0f / 8388608.0f;
}

// What a trial encode measures: the whole of a short source, else pieces spread
// over it (the start alone may be a quiet intro), as planes.
struct TrialExcerpt {
    std::vector<std::vector<float>> planes;
    qint64 frames = 0;
};

// Fills the planes with interleaving and integer scale already removed. A failed read or a source
// without frames returns false, so a caller that got true may divide by the frame count.
bool ReadTrialExcerpt(const PcmWavSource& src, TrialExcerpt* e)
{
    constexpr int kPieces = 6;
    const qint64 total = src.frames();
    const qint64 piece = qint64(src.sampleRate); // a second
    std::vector<std::pair<qint64, qint64>> spans; // first frame, frames
    // Up to six seconds are taken whole. A 60-second source gives one-second pieces starting at 0,
    // 11.8, 23.6, 35.4, 47.2 and 59 seconds, so the last one ends with the sound and none overlap.
    if (total <= piece * kPieces)
        spans.emplace_back(0, total);
    else
        for (int k = 0; k < kPieces; ++k)
            spans.emplace_back((total - piece) * k / (kPieces - 1), piece);
    const int channels = src.channels;
    const float scale = SampleScale(src.bitsPerSample);
    e->planes.assign(size_t(channels), {});
    std::vector<uchar> raw(size_t(kFramesPerBuffer) * size_t(src.frameBytes));
    std::vector<int32_t> samples(size_t(kFramesPerBuffer) * size_t(channels));
    for (const auto& [first, count] : spans) {
        for (qint64 done = 0; done < count;) {
            const qint64 n = std::min<qint64>(kFramesPerBuffer, count - done);
            // Reads by absolute position, so the main encode can later start from the first frame
            // regardless of these reads.
            if (!ReadExact(src.file.get(), raw.data(), n * src.frameBytes,
                           src.dataOffset + (first + done) * src.frameBytes))
                return false;
            PcmToInt32(raw.data(), n * channels, src.bitsPerSample, samples.data());
            for (int c = 0; c < channels; ++c)
                for (qint64 i = 0; i < n; ++i)
                    e->planes[size_t(c)].push_back(float(samples[size_t(i * channels + c)]) * scale);
            done += n;
        }
    }
    e->frames = e->planes.empty() ? 0 : qint64(e->planes[0].size());
    return e->frames > 0;
}

// The average bit rate of the excerpt encoded at a quality (its audio packets
// over its length); -1 when libvorbis refuses the quality.
double TrialOggRate(const TrialExcerpt& e, long rate, float quality)
{
    const int channels = int(e.planes.size());
    VorbisState st;
    // An early return is fine for the state: with no flag set, its destructor clears just the
    // information and the comment.
    if (vorbis_encode_init_vbr(&st.vi, channels, rate, quality) != 0 || vorbis_analysis_init(&st.vd, &st.vi) != 0)
        return -1;
    st.dsp = true;
    vorbis_block_init(&st.vd, &st.vb);
    st.block = true;
    qint64 bytes = 0;
    // The same block and packet steps as Drain, but the packets are only counted. Header packets
    // and Ogg page overhead do not enter the rate.
    const auto drain = [&] {
        ogg_packet op;
        while (vorbis_analysis_blockout(&st.vd, &st.vb) == 1) {
            vorbis_analysis(&st.vb, nullptr);
            vorbis_bitrate_addblock(&st.vb);
            while (vorbis_bitrate_flushpacket(&st.vd, &op))
                bytes += op.bytes;
        }
    };
    for (qint64 done = 0; done < e.frames;) {
        const int n = int(std::min<qint64>(kFramesPerBuffer, e.frames - done));
        float** buffer = vorbis_analysis_buffer(&st.vd, n);
        for (int c = 0; c < channels; ++c)
            std::copy_n(e.planes[size_t(c)].data() + done, n, buffer[c]);
        vorbis_analysis_wrote(&st.vd, n);
        drain();
        done += n;
    }
    // Zero frames mark the end, so the blocks still being gathered are released to the last drain
    // and counted too.
    vorbis_analysis_wrote(&st.vd, 0);
    drain();
    // For example 96000 bytes over 264600 frames at 44100 Hz, which is six seconds, make 128000
    // bit/s.
    return double(bytes) * 8.0 * double(rate) / double(e.frames);
}

} // namespace

OggEncodeResult EncodeWavToOggFile(const OggEncodeRequest& req, JobHost* host)
{
    OggEncodeResult r;

    // The stream takes the source's channels and rate: samples are neither
    // remixed nor resampled.
    PcmWavSource src;
    // With a pipe there is no file to open: src serves as a description alone, and its fields are
    // filled so that frames() and the loop below work as for a WAV.
    if (req.pipe) {
        PcmLayout layout;
        if (!req.pipe->layout(&layout) || layout.channels < 1 || layout.channels > 2)
            return Failed(r, PlainMessage(sid::kDecodingStreamError));
        src.channels = layout.channels;
        src.bitsPerSample = layout.bitsPerSample;
        src.sampleRate = layout.sampleRate;
        // Bytes per sample are rounded up, so 24-bit stereo makes 2 × 3 = 6 bytes per frame.
        src.frameBytes = layout.channels * ((layout.bitsPerSample + 7) / 8);
        src.dataSize = qint64(layout.frames) * src.frameBytes;
        r.channels = src.channels;
        r.sampleRate = src.sampleRate;
        r.formatTag = 1;
    } else if (!OpenEncoderSource(req.sourcePath, req.sixteenBitCopyPath, host, &src, &r)) {
        return r;
    }
    // Any other channel count in the request, like a sample rate of zero, keeps the source's own.
    const int outChannels = req.channels == 1 || req.channels == 2 ? req.channels : src.channels;
    const quint32 outRate = req.sampleRate ? req.sampleRate : src.sampleRate;
    const bool reshape = outChannels != src.channels || outRate != src.sampleRate;
    // A stream re-encoded at its own rates whose header names no nominal rate:
    // trial encodes of this sound find the quality that meets its average.
    TrialExcerpt excerpt;
    bool excerptRead = false;
    OggRateOfQuality measure;
    // Measuring reads the source out of order, which a pipe has no means for here, and it encodes
    // the samples unreshaped. In the other cases the function stays empty and the linear rule
    // applies.
    if (req.bitrates.useOwnRates && !req.pipe && !reshape)
        measure = [&](float quality) {
            // Read on the first trial and kept for the later ones, so a setup that needs no
            // measuring costs no extra reading.
            if (!excerptRead)
                excerptRead = ReadTrialExcerpt(src, &excerpt);
            return excerptRead ? TrialOggRate(excerpt, long(outRate), quality) : -1.0;
        };
    // A setup given by the caller wins outright, and the bitrate choice is then not consulted.
    r.setup = req.setup ? *req.setup : ChooseOggEncoderSetup(req.bitrates, outChannels, long(outRate), measure);
    Reshaper reshaper;
    if (reshape && !reshaper.init(src.channels, outChannels, src.sampleRate, outRate))
        return Failed(r, SorryMessage(sid::kOggInvalidSetup));

    VorbisState st;
    const int rc = r.setup.vbr
                       ? vorbis_encode_init_vbr(&st.vi, outChannels, long(outRate), r.setup.quality)
                       : vorbis_encode_init(&st.vi, outChannels, long(outRate), r.setup.maximum,
                                            r.setup.nominal, r.setup.minimum);
    if (rc != 0) {
        // Two libvorbis codes have their own text; the remaining ones are reported as an invalid
        // setup.
        const int id = rc == OV_EIMPL    ? sid::kOggModeUnimplemented
                       : rc == OV_EFAULT ? sid::kOggInternalFault
                                         : sid::kOggInvalidSetup;
        return Failed(r, SorryMessage(id));
    }
    // A list that is present replaces the ENCODER comment, even when it is empty.
    if (req.comments) {
        for (const QByteArray& entry : *req.comments)
            vorbis_comment_add(&st.vc, entry.constData());
    } else {
        const QByteArray value = EncoderCommentValue();
        vorbis_comment_add_tag(&st.vc, kEncoderCommentName, value.constData());
    }
    if (vorbis_analysis_init(&st.vd, &st.vi) != 0)
        return Failed(r, SorryMessage(sid::kOggInternalFault));
    st.dsp = true;
    vorbis_block_init(&st.vd, &st.vb);
    st.block = true;
    // Masked to 31 bits so that it stays non-negative in an int. A negative request draws a random
    // serial, and the one used is returned in the result.
    r.serial = req.serial >= 0 ? long(req.serial & 0x7FFFFFFF)
                               : long(QRandomGenerator::global()->generate() & 0x7FFFFFFF);
    ogg_stream_init(&st.os, int(r.serial));
    st.stream = true;

    PendingOutput out;
    // Begun only after libvorbis has accepted the setup, so a refused setup leaves the target's
    // folder untouched.
    if (!out.begin(req.targetPath, PendingOutput::Naming::Part))
        return Failed(r, FileTextMessage(sid::kCannotBeCreated, req.targetPath, GetLastError()));
    PageWriter w;
    w.fd = out.handle();
    auto writeFailed = [&]() {
        return Failed(r, WriteErrorMessage(req.targetPath, w.error));
    };

    {
        ogg_packet header, comment, code;
        vorbis_analysis_headerout(&st.vd, &st.vc, &header, &comment, &code);
        ogg_stream_packetin(&st.os, &header);
        ogg_stream_packetin(&st.os, &comment);
        ogg_stream_packetin(&st.os, &code);
        ogg_page og;
        // Flushing forces the header packets out even though they do not fill a page, so the audio
        // starts on a fresh page, as Vorbis in Ogg requires.
        while (ogg_stream_flush(&st.os, &og) != 0)
            if (!w.write(og))
                return writeFailed();
    }

    const int channels = src.channels;
    const qint64 totalFrames = src.frames();
    const float scale = SampleScale(src.bitsPerSample);
    // Progress is counted in samples of the source, so remixing or resampling does not change the
    // total.
    const quint64 totalUnits = quint64(totalFrames) * quint64(channels);
    EncodeProgressPacer pacer(req.progress, totalUnits);
    std::vector<uchar> raw(size_t(kFramesPerBuffer) * size_t(src.frameBytes));
    std::vector<int32_t> samples(size_t(kFramesPerBuffer) * size_t(channels));
    // Needed just for reshaping; otherwise the samples go straight into the analysis buffer.
    std::vector<std::vector<float>> planes(reshape ? size_t(channels) : 0,
                                           std::vector<float>(size_t(kFramesPerBuffer)));

    qint64 done = 0;
    while (done < totalFrames) {
        // A stop seen before this file began counts like a fresh one. Once it has been accounted
        // for, the loop runs on to the end without coming back into this branch.
        const bool goOn = Check(host, req.progress.check) && !req.stopSeenBefore;
        if (!goOn && !r.stopAccounted) {
            if (!req.finishAfterStop) {
                r.outcome = CodecOutcome::Stopped;
                r.frames = quint64(done);
                return r;
            }
            // The file of a batch normalization is completed; the rest of the
            // batch's steps are spread over what remains of it.
            r.stopAccounted = true;
            if (host)
                host->BatchStopNotice();
            // Of 100000 stereo frames with 40000 done, 200000 - 80000 = 120000 samples remain to
            // carry the pending steps.
            pacer.respread(totalUnits - quint64(done) * quint64(channels),
                           host ? host->PendingSteps() : 0);
        }
        const qint64 n = std::min<qint64>(kFramesPerBuffer, totalFrames - done);
        if (req.pipe) {
            const size_t want = size_t(n * src.frameBytes);
            // The total was fixed from the pipe's layout, so a short read means the decoding broke
            // off and is a failure, not an early end.
            if (req.pipe->read(raw.data(), want) != want)
                return Failed(r, PlainMessage(sid::kDecodingStreamError));
        } else if (!ReadExact(src.file.get(), raw.data(), n * src.frameBytes,
                              src.dataOffset + done * src.frameBytes)) {
            return Failed(r, FileErrorMessage(sid::kCannotBeOpened, src.readPath, 0, GetLastError(), 1));
        }
        PcmToInt32(raw.data(), n * channels, src.bitsPerSample, samples.data());
        // Offers space for at least n frames per channel; the samples count as delivered only with
        // vorbis_analysis_wrote, which therefore follows the filling loop.
        float** buffer = reshape ? nullptr : vorbis_analysis_buffer(&st.vd, int(n));
        for (int c = 0; c < channels; ++c) {
            float* dst = reshape ? planes[size_t(c)].data() : buffer[c];
            // Starts at channel c and steps by the channel count, which separates the interleaved
            // samples.
            const int32_t* in = samples.data() + c;
            for (qint64 i = 0; i < n; ++i)
                dst[i] = float(in[i * channels]) * scale;
        }
        if (!reshape)
            vorbis_analysis_wrote(&st.vd, int(n));
        else if (!reshaper.feed(&st.vd, planes, int(n)))
            return Failed(r, SorryMessage(sid::kOggInternalFault));
        // Drained per buffer, so that encoded data goes to the file instead of piling up in
        // memory.
        if (!Drain(st, w))
            return writeFailed();
        done += n;
        for (int k = pacer.add(quint64(n * channels)); k > 0; --k) {
            // After an accounted stop the batch's steps go through a separate host call, matching
            // the respread above.
            if (req.progress.target == ProgressTarget::Batch && r.stopAccounted && host)
                host->BatchStepAfterNotice();
            else
                CodecStep(host, req.progress.target);
        }
    }
    r.frames = quint64(done);
    // Asked even when every frame arrived, so a pipe that reports trouble at its end still keeps
    // the file from being committed.
    if (req.pipe && !req.pipe->finished())
        return Failed(r, PlainMessage(sid::kDecodingStreamError));
    // Must come before the end mark below: the resampler still holds the last samples, and nothing
    // can be added once the stream has ended.
    if (reshape && !reshaper.feed(&st.vd, planes, 0))
        return Failed(r, SorryMessage(sid::kOggInternalFault));
    // Zero frames mark the end of the stream. The drain that follows brings out the last blocks
    // and the final, possibly short, page.
    vorbis_analysis_wrote(&st.vd, 0);
    if (!Drain(st, w))
        return writeFailed();
    // Reached only with the last page written, so the target is replaced by a complete stream or
    // not at all.
    if (!out.commit())
        return Failed(r, WriteErrorMessage(req.targetPath, GetLastError()));
    r.outcome = CodecOutcome::Done;
    return r;
}

} // namespace plenvo::codecs
