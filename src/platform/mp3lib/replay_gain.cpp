/*
 * Measures how loud a stream is and turns that into a gain in dB. Samples pass through an optional
 * rate conversion and then two recursive filters, whose squared output is averaged over 50 ms
 * blocks and counted in one level histogram per channel. Filter memories and the unfinished block
 * carry over between calls, so a caller may cut the input into pieces of any size. Samples go in
 * through process(), then finish() releases what the rate converter still holds, and only after
 * that do gain() and silent() describe the whole stream.
 */
#include "platform/mp3lib/replay_gain.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
// Set only where the SSE control register exists; on other processors FlushDenormals compiles to a
// guard that does nothing.
#define PLENVO_HAVE_MXCSR 1
#endif

namespace plenvo::mp3lib_detail {

namespace {

// Equal-loudness filter coefficients published with the ReplayGain proposal, per
// sample rate: Yule-Walker denominator a[0..10] and numerator b[0..10], then the
// high-pass stage (a1, a2; b0, b1, b2 = b0). Below 32 kHz the published high-pass
// is not the textbook 150 Hz design; the published values are kept so that
// results agree with other ReplayGain tools.
struct YuleCoefficients {
    long rate;
    // a[0] is 1 in each row and the filter loop relies on it: it never multiplies or divides by
    // that entry.
    double a[11];
    double b[11];
    double ha1, ha2, hb0, hb1;
};

// The 48000 row has to stay first: analysisRate() falls back on row 0 for rates above the whole
// table. The order of the other rows is free, since lookups go through all of them.
constexpr YuleCoefficients kYule[] = {
    {48000,
     {1.0, -3.84664617118067, 7.81501653005538, -11.34170355132042, 13.05504219327545,
      -12.28759895145294, 9.48293806319790, -5.87257861775999, 2.75465861874613,
      -0.86984376593551, 0.13919314567432},
     {0.03857599435200, -0.02160367184185, -0.00123395316851, -0.00009291677959,
      -0.01655260341619, 0.02161526843274, -0.02074045215285, 0.00594298065125,
      0.00306428023191, 0.00012025322027, 0.00288463683916},
     -1.97223372919527, 0.97261396931306, 0.98621192462708, -1.97242384925416},
    {44100,
     {1.0, -3.47845948550071, 6.36317777566148, -8.54751527471874, 9.47693607801280,
      -8.81498681370155, 6.85401540936998, -4.39470996079559, 2.19611684890774,
      -0.75104302451432, 0.13149317958808},
     {0.05418656406430, -0.02911007808948, -0.00848709379851, -0.00851165645469,
      -0.00834990904936, 0.02245293253339, -0.02596338512915, 0.01624864962975,
      -0.00240879051584, 0.00674613682247, -0.00187763777362},
     -1.96977855582618, 0.97022847566350, 0.98500175787242, -1.97000351574484},
    {32000,
     {1.0, -2.37898834973084, 2.84868151156327, -2.64577170229825, 2.23697657451713,
      -1.67148153367602, 1.00595954808547, -0.45953458054983, 0.16378164858596,
      -0.05032077717131, 0.02347897407020},
     {0.15457299681924, -0.09331049056315, -0.06247880153653, 0.02163541888798,
      -0.05588393329856, 0.04781476674921, 0.00222312597743, 0.03174092540049,
      -0.01390589421898, 0.00651420667831, -0.00881362733839},
     -1.95835380975398, 0.95920349965459, 0.97938932735214, -1.95877865470428},
    {24000,
     {1.0, -1.61273165137247, 1.07977492259970, -0.25656257754070, -0.16276719120440,
      -0.22638893773906, 0.39120800788284, -0.22138138954925, 0.04500235387352,
      0.02005851806501, 0.00302439095741},
     {0.30296907319327, -0.22613988682123, -0.08587323730772, 0.03282930172664,
      -0.00915702933434, -0.02364141202522, -0.00584456039913, 0.06276101321749,
      -0.00000828086748, 0.00205861885564, -0.02950134983287},
     -1.95002759149878, 0.95124613669835, 0.97531843204928, -1.95063686409857},
    {22050,
     {1.0, -1.49858979367799, 0.87350271418188, 0.12205022308084, -0.80774944671438,
      0.47854794562326, -0.12453458140019, -0.04067510197014, 0.08333755284107,
      -0.04237348025746, 0.02977207319925},
     {0.33642304856132, -0.25572241425570, -0.11828570177555, 0.11921148675203,
      -0.07834489609479, -0.00469977914380, -0.00589500224440, 0.05724228140351,
      0.00832043980773, -0.01635381384540, -0.01760176568150},
     -1.94561023566527, 0.94705070426118, 0.97316523498161, -1.94633046996323},
    {16000,
     {1.0, -0.62820619233671, 0.29661783706366, -0.37256372942400, 0.00213767857124,
      -0.42029820170918, 0.22199650564824, 0.00613424350682, 0.06747620744683,
      0.05784820375801, 0.03222754072173},
     {0.44915256608450, -0.14351757464547, -0.22784394429749, -0.01419140100551,
      0.04078262797139, -0.12398163381748, 0.04097565135648, 0.10478503600251,
      -0.01863887810927, -0.03193428438915, 0.00541907748707},
     -1.92783286977036, 0.93034775234268, 0.96454515552826, -1.92909031105652},
    {12000,
     {1.0, -1.04800335126349, 0.29156311971249, -0.26806001042947, 0.00819999645858,
      0.45054734505008, -0.33032403314006, 0.06739368333110, -0.04784254229033,
      0.01639907836189, 0.01807364323573},
     {0.56619470757641, -0.75464456939302, 0.16242137742230, 0.16744243493672,
      -0.18901604199609, 0.30931782841830, -0.27562961986224, 0.00647310677246,
      0.08647503780351, -0.03788984554840, -0.00588215443421},
     -1.91858953033784, 0.92177618768381, 0.96009142950541, -1.92018285901082},
    {11025,
     {1.0, -0.51035327095184, -0.31863563325245, -0.20256413484477, 0.14728154134330,
      0.38952639978999, -0.23313271880868, -0.05246019024463, -0.02505961724053,
      0.02442357316099, 0.01818801111503},
     {0.58100494960553, -0.53174909058578, -0.14289799034253, 0.17520704835522,
      0.02377945217615, 0.15558449135573, -0.25344790059353, 0.01628462406333,
      0.06920467763959, -0.03721611395801, -0.00749618797172},
     -1.91542108074780, 0.91885558323625, 0.95856916599601, -1.91713833199203},
    {8000,
     {1.0, -0.25049871956020, -0.43193942311114, -0.03424681017675, -0.04678328784242,
      0.26408300200955, 0.15113130533216, -0.17556493366449, -0.18823009262115,
      0.05477720428674, 0.04704409688120},
     {0.53648789255105, -0.42163034350696, -0.00275953611929, 0.04267842219415,
      -0.10214864179676, 0.14590772289388, -0.02459864859345, -0.11202315195388,
      -0.04060034127000, 0.04788665548180, -0.02217936801134},
     -1.88903307939452, 0.89487434461664, 0.94597685600279, -1.89195371200558},
};

constexpr double kPinkReference = 64.82;     // dB of the calibration pink noise
constexpr double kBlockSeconds = 0.050;
// In doubles this difference lies a hair above 0.05, and loudestBin() rounds up: 100 blocks ask
// for 6, where a literal 0.05 would ask for 5. Simplifying the expression can therefore shift
// results.
constexpr double kLoudFraction = 1.0 - 0.95; // the loudest 5 % of blocks
constexpr int kStepsPerDb = 100;
constexpr int kHistogramDb = 120;   // above one quantisation step
// Upper bound on the frames of one filterRun() call, which sizes its stack arrays by it.
constexpr std::size_t kStretch = 4096;

const YuleCoefficients* findYule(long rate)
{
    for (const auto& y : kYule)
        if (y.rate == rate)
            return &y;
    return nullptr;
}

// Filter outputs die away to subnormal numbers in silence, which are slow.
class FlushDenormals {
public:
    FlushDenormals()
    {
#ifdef PLENVO_HAVE_MXCSR
        m_saved = _mm_getcsr();
        _mm_setcsr(m_saved | 0x8040);   // flush-to-zero, denormals-are-zero
#endif
    }
    ~FlushDenormals()
    {
#ifdef PLENVO_HAVE_MXCSR
        _mm_setcsr(m_saved);
#endif
    }

private:
    unsigned m_saved = 0;
};

} // namespace

// Float frames at a rate without filter tables, made into frames at one with them.
class ReplayGainChannels::Resampler {
public:
    Resampler(long from, long to, int channels)
        : m_channels(channels)
    {
        // Input and output share one layout and packed float format, so only the rate changes. On
        // failure swr_free() leaves m_swr null, which is what ok() tests.
        AVChannelLayout layout;
        av_channel_layout_default(&layout, channels);
        if (swr_alloc_set_opts2(&m_swr, &layout, AV_SAMPLE_FMT_FLT, static_cast<int>(to), &layout,
                                AV_SAMPLE_FMT_FLT, static_cast<int>(from), 0, nullptr) < 0
            || swr_init(m_swr) < 0)
            swr_free(&m_swr);
        av_channel_layout_uninit(&layout);
    }
    ~Resampler() { swr_free(&m_swr); }

    bool ok() const { return m_swr != nullptr; }

    // Converts the frames (none: runs out the rest) and hands the result on.
    template <class Sink>
    void convert(const float* in, std::size_t frames, Sink&& sink)
    {
        const int inFrames = static_cast<int>(frames);
        // An upper bound that includes samples held back from earlier calls, so the output buffer
        // cannot be too small. With no input it covers just the held samples, and zero means there
        // is nothing to hand on.
        const int room = swr_get_out_samples(m_swr, inFrames);
        if (room <= 0)
            return;
        m_out.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(m_channels));
        auto* out = reinterpret_cast<std::uint8_t*>(m_out.data());
        const auto* src = reinterpret_cast<const std::uint8_t*>(in);
        // A null input tells swr_convert() to flush its delayed samples. Packed audio has a single
        // plane, hence one pointer on each side.
        const int got = swr_convert(m_swr, &out, room, in ? &src : nullptr, inFrames);
        // The sink runs before this returns and must not keep the pointer: the next call resizes
        // and overwrites m_out.
        if (got > 0)
            sink(m_out.data(), static_cast<std::size_t>(got));
    }

private:
    SwrContext* m_swr = nullptr;
    int m_channels = 1;
    std::vector<float> m_out;
};

bool ReplayGainChannels::supportsRate(long rate)
{
    return findYule(rate) != nullptr;
}

// Picks the lowest table rate that is not below the given one, so that no bandwidth is lost: 37800
// goes to 44100. Above the table the highest rate has to do: 96000 goes to 48000.
long ReplayGainChannels::analysisRate(long rate)
{
    if (supportsRate(rate))
        return rate;
    long best = 0;
    for (const auto& y : kYule)
        if (y.rate >= rate && (best == 0 || y.rate < best))
            best = y.rate;
    return best ? best : kYule[0].rate;
}

// Any channel count above 1 is handled as 2, and process() steps through the input with that
// stride. A rate of zero or less is taken as 44100 without conversion.
ReplayGainChannels::ReplayGainChannels(long rate, int channels, double scaleDb)
    : m_channels(channels > 1 ? 2 : 1)
    , m_scaleDb(scaleDb)
{
    const long at = rate > 0 ? analysisRate(rate) : 44100;
    if (at != rate && rate > 0) {
        m_resampler = std::make_unique<Resampler>(rate, at, m_channels);
        if (!m_resampler->ok())
            m_resampler.reset();
        // Pieces that come out about kStretch frames long, however far apart the rates.
        const double chunk = static_cast<double>(kStretch) * static_cast<double>(rate) / static_cast<double>(at);
        // For 96000 to 48000 this is 8192 input frames, giving about 4096 out. The floor of 1
        // matters for tiny rates: at 1 Hz the quotient is 0.512, and a chunk of 0 would keep
        // process() looping forever.
        m_resampleChunk = std::max<std::size_t>(1, static_cast<std::size_t>(chunk));
    }
    // Cannot be null: `at` is either a rate taken from the table or 44100, which is in it.
    const YuleCoefficients* y = findYule(at);
    std::copy(std::begin(y->a), std::end(y->a), m_a);
    std::copy(std::begin(y->b), std::end(y->b), m_b);

    m_hb[0] = y->hb0;
    m_hb[1] = y->hb1;
    m_hb[2] = y->hb0;
    m_ha[0] = 1.0;
    m_ha[1] = y->ha1;
    m_ha[2] = y->ha2;

    // Rounded up to whole samples: 2205 at 44100, but 552 at 11025, where 50 ms is 551.25.
    m_blockLength = static_cast<std::size_t>(std::ceil(static_cast<double>(y->rate) * kBlockSeconds));
    // A positive scale shifts levels upward, so the range grows with it: 1.5 dB gives (120 + 2) *
    // 100 = 12200 bins. A negative scale leaves it at 12000.
    const int bins = (kHistogramDb + static_cast<int>(std::ceil(std::max(scaleDb, 0.0)))) * kStepsPerDb;
    for (auto& h : m_histogram)
        h.assign(static_cast<std::size_t>(bins), 0);
}

ReplayGainChannels::~ReplayGainChannels() = default;

void ReplayGainChannels::process(const float* interleaved, std::size_t frames)
{
    if (!m_resampler) {
        filter(interleaved, frames);
        return;
    }
    while (frames > 0) {
        const std::size_t n = std::min(frames, m_resampleChunk);
        m_resampler->convert(interleaved, n, [this](const float* out, std::size_t got) { filter(out, got); });
        interleaved += n * static_cast<std::size_t>(m_channels);
        frames -= n;
    }
}

// Without a resampler nothing is held back and this does nothing. With one, the end of the stream
// would be missing from the measurement if this were skipped.
void ReplayGainChannels::finish()
{
    if (m_resampler)
        m_resampler->convert(nullptr, 0, [this](const float* out, std::size_t got) { filter(out, got); });
}

void ReplayGainChannels::filter(const float* interleaved, std::size_t frames)
{
    // Set once around all stretches instead of once per stretch, because writing the control
    // register has a cost.
    FlushDenormals ftz;
    while (frames > 0) {
        const std::size_t n = std::min(frames, kStretch);
        filterRun(interleaved, n);
        interleaved += n * static_cast<std::size_t>(m_channels);
        frames -= n;
    }
}

void ReplayGainChannels::filterRun(const float* in, std::size_t count)
{
    // Working rows with the filter memories in front (oldest first).
    Pair x[kOrder + kStretch];
    Pair y[kOrder + kStretch];
    // The members keep the newest sample at index 0, while the rows run forward in time, so the
    // order is reversed. Afterwards xp[-k] reaches back into the previous call without a special
    // case for the first samples.
    for (int k = 0; k < kOrder; ++k) {
        x[k] = m_x[kOrder - 1 - k];
        y[k] = m_y[kOrder - 1 - k];
    }
    Pair hx2 = m_hx[1];
    Pair hx1 = m_hx[0];
    Pair hy2 = m_hy[1];
    Pair hy1 = m_hy[0];

    // Full scale becomes ±32768 (in float, as the samples were always scaled).
    if (m_channels == 2) {
        for (std::size_t i = 0; i < count; ++i)
            x[kOrder + i] = Pair {double(in[2 * i] * 32768.0f), double(in[2 * i + 1] * 32768.0f)};
    } else {
        // Mono fills both lanes so that the same loop serves it; addBlock() then counts only the
        // first lane.
        for (std::size_t i = 0; i < count; ++i) {
            const double v = double(in[i] * 32768.0f);
            x[kOrder + i] = Pair {v, v};
        }
    }

    // Both stages and the block sum in one loop: each stage waits on its own
    // previous outputs, and together they keep the processor busy while one waits.
    Pair sum = m_blockSum;
    std::size_t inBlock = m_inBlock;
    for (std::size_t i = 0; i < count; ++i) {
        const Pair* xp = x + kOrder + i;
        const Pair* yp = y + kOrder + i;
        // Only the last term depends on the previous output: everything else is
        // summed first (in two chains) so that the loop is not held up by one long chain.
        Pair even = m_b[0] * xp[0];
        Pair odd = m_b[1] * xp[-1];
        // Even k goes to one chain and odd k to the other. The inner test drops the odd partner of
        // the last pass when it would lie beyond kOrder. Regrouping these sums can change the last
        // bits of the result.
        for (int k = 2; k <= kOrder; k += 2) {
            even += m_b[k] * xp[-k] - m_a[k] * yp[-k];
            if (k + 1 <= kOrder)
                odd += m_b[k + 1] * xp[-k - 1] - m_a[k + 1] * yp[-k - 1];
        }
        const Pair v = (even + odd) - m_a[1] * yp[-1];
        y[kOrder + i] = v;

        // The high-pass stage takes the first filter's output v as its input, so hx1 and hx2 hold
        // earlier values of v, not of the samples.
        const Pair out = (m_hb[0] * v + m_hb[1] * hx1 + m_hb[2] * hx2 - m_ha[2] * hy2) - m_ha[1] * hy1;
        hx2 = hx1;
        hx1 = v;
        hy2 = hy1;
        hy1 = out;
        sum += out * out;
        if (++inBlock == m_blockLength) {
            addBlock(sum / static_cast<double>(m_blockLength));
            sum = Pair {};
            inBlock = 0;
        }
    }
    m_blockSum = sum;
    m_inBlock = inBlock;

    // Also right for runs shorter than kOrder: with count 1, k = 0 takes the new sample and k = 1
    // lands on the old m_x[0] copied to the front of the row.
    for (int k = 0; k < kOrder; ++k) {
        m_x[k] = x[kOrder + count - 1 - k];
        m_y[k] = y[kOrder + count - 1 - k];
    }
    m_hx[0] = hx1;
    m_hx[1] = hx2;
    m_hy[0] = hy1;
    m_hy[1] = hy2;
}

int ReplayGainChannels::histogramBin(double meanSquare) const
{
    const double level = kStepsPerDb * (10.0 * std::log10(meanSquare + 1e-37) + m_scaleDb);
    // Written as a negation so that a NaN level also ends in bin 0 and is never cast to an index.
    if (!(level > 0.0))
        return 0;
    return std::min(static_cast<int>(level), static_cast<int>(m_histogram[0].size()) - 1);
}

void ReplayGainChannels::addBlock(Pair meanSquare)
{
    for (int c = 0; c < m_channels; ++c)
        ++m_histogram[c][static_cast<std::size_t>(histogramBin(meanSquare[c]))];
    ++m_blocks;
}

// Finds the level that the loudest twentieth of the blocks reach, by counting down from the top
// bin. An unknown channel is clamped, so channel 1 of a mono stream reads channel 0.
int ReplayGainChannels::loudestBin(int channel) const
{
    const int c = std::min(std::max(channel, 0), m_channels - 1);
    // A copy, because the partial block below may be added to it; the query leaves the measurement
    // unchanged and more samples can follow.
    std::vector<std::uint32_t> histogram = m_histogram[c];
    std::uint64_t blocks = m_blocks;
    // A stream shorter than one block is measured on what there is.
    if (blocks == 0 && m_inBlock > 0) {
        ++histogram[static_cast<std::size_t>(histogramBin(m_blockSum[c] / static_cast<double>(m_inBlock)))];
        blocks = 1;
    }
    if (blocks == 0)
        return 0;
    // Rounding up asks for at least one block. With 110 blocks need is 6: if the top bins in use
    // hold 2, 3 and 4 blocks, it falls to 4, 1 and then -3, and the third of them is the answer.
    auto need = static_cast<std::int64_t>(std::ceil(static_cast<double>(blocks) * kLoudFraction));
    int bin = static_cast<int>(histogram.size());
    while (bin-- > 0) {
        need -= histogram[static_cast<std::size_t>(bin)];
        if (need <= 0)
            break;
    }
    return std::max(bin, 0);
}

// Louder streams get a smaller gain: bin 7000 is 70 dB and gives 64.82 - 70 = -5.18 dB. Without
// any audio the bin is 0 and the result 64.82, so silent() is needed to tell that case apart.
double ReplayGainChannels::gain(int channel) const
{
    return kPinkReference - static_cast<double>(loudestBin(channel)) / kStepsPerDb;
}

bool ReplayGainChannels::silent(int channel) const
{
    // Bin 0 stands for no input as well as for blocks at or below the bottom of the scale. Up to a
    // twentieth of the blocks may be louder without changing the answer.
    return loudestBin(channel) == 0;
}

} // namespace plenvo::mp3lib_detail
