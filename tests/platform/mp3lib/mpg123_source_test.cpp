// The libmpg123 reader: jumps forward, back inside the bytes it holds and back
// past them land on the samples a straight decode gives.

#include "mp3lib_test_util.h"
#include "platform/mp3lib/mpg123_source.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

using namespace plenvo;
using namespace plenvo::test;
using plenvo::mp3lib_detail::Mpg123Source;

namespace {

std::vector<float> readFrames(Mpg123Source& s, std::size_t frames)
{
    std::vector<float> v(frames * static_cast<std::size_t>(s.channels()));
    const long got = s.read(v.data(), v.size() * sizeof(float));
    v.resize(got > 0 ? static_cast<std::size_t>(got) / sizeof(float) : 0);
    return v;
}

TEST(Mpg123Source, SeeksLandWhereAStraightDecodeIs)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    QTemporaryDir dir;
    const QString wav = dir.filePath("sweep.wav"), mp3 = dir.filePath("sweep.mp3");
    ASSERT_TRUE(MakeSoxSweepWav(wav, 44100, 2, 12.0));
    // 64 kbit/s: the reader's 64 KB hold about eight seconds of it.
    ASSERT_TRUE(lameEncode(wav, mp3, {"-b", "64"}));

    Mpg123Source straight;
    ASSERT_TRUE(straight.open(mp3, MPG123_ENC_FLOAT_32));
    const std::vector<float> all = readFrames(straight, 48000 * 13);
    const std::size_t total = all.size() / 2;
    // lame takes the rate down for the low bit rate.
    ASSERT_NEAR(double(total) / double(straight.rate()), 12.0, 0.05);

    Mpg123Source s;
    ASSERT_TRUE(s.open(mp3, MPG123_ENC_FLOAT_32));
    constexpr std::size_t kRun = 3000;
    // Forward within the first 64 KB, back inside them, forward past them,
    // back past them, back to the start, up to the end.
    const auto n = static_cast<std::int64_t>(total);
    for (const std::int64_t at : {n / 10, n / 40, n * 3 / 4, n / 4, std::int64_t(0), n - 1000}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(s.seekSample(at));
        const std::vector<float> got = readFrames(s, kRun);
        const std::size_t expected = std::min(kRun, total - static_cast<std::size_t>(at));
        ASSERT_EQ(got.size(), expected * 2);
        float worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::fabs(got[i] - all[static_cast<std::size_t>(at) * 2 + i]));
        // Decoding resumes a few frames early to rebuild its state: the same
        // samples up to rounding.
        EXPECT_LT(worst, 1e-4f);
    }
}

} // namespace
