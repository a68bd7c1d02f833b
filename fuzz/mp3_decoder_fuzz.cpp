// The MP3 decoder and the radio gain, on any bytes. Rules: a decode that ends
// without an error gives no more samples than its frames can hold, in the
// layout it announced; the radio gain gives finite values or none.
#include "fuzz_support.h"

#include "platform/mp3lib/mp3lib.h"

#include <cmath>
#include <vector>

using namespace plenvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr const char* kTarget = "mp3_decoder";
    const fuzz::Input in = fuzz::TakeInput(QStringLiteral("input.mp3"), data, size);
    const QString& path = in.path;
    const QString wav = fuzz::ScratchDir() + "/out.wav";

    HBE_DECODE decoder = 0;
    uint32_t frames = 0, rate = 0, channels = 0;
    if (beInitDecoder(path, nullptr, wav, &decoder, &frames, &rate, &channels, 0) == kMp3LibOk) {
        FUZZ_ORACLE(kTarget, channels == 1 || channels == 2, QStringLiteral("%1 channels").arg(channels));
        FUZZ_ORACLE(kTarget, rate >= 8000 && rate <= 48000, QStringLiteral("rate %1").arg(rate));
        // Room for 1152 samples in each of two channels, the largest chunk the check below
        // accepts.
        std::vector<int16_t> buffer(2 * 1152);
        quint64 samples = 0;
        int r = kMp3LibOk;
        for (;;) {
            uint32_t got = 0;
            r = beDecodeChunk(decoder, buffer.data(), &got);
            if (r != kMp3LibOk || got == 0)
                break;
            FUZZ_ORACLE(kTarget, got <= 1152, QStringLiteral("a chunk of %1 samples").arg(got));
            samples += got;
            // A generous bound that counts every input byte as a whole frame: 100 bytes may give
            // at most 115200 samples. It turns an endless decode into a reported failure.
            FUZZ_ORACLE(kTarget, samples <= quint64(size) * 1152, QStringLiteral("the decode does not end"));
        }
        // An upper bound and not an equality, since some MPEG frames hold fewer than 1152 samples:
        // 10 announced frames allow up to 11520. A decode that ended in an error is not held to
        // it.
        if (r == kMp3LibOk)
            FUZZ_ORACLE(kTarget, samples <= quint64(frames) * 1152,
                        QStringLiteral("%1 samples from %2 frames").arg(samples).arg(frames));
    }
    // Reached after a failed init too, when decoder may still be 0.
    beCloseDecode(decoder, nullptr);

    constexpr float kUntouched = 12345.0f;
    // The marker shows whether a failed call wrote to any of the four outputs. 12345 is exact in a
    // float, so comparing with == is reliable. The gain is read from the same file whether or not
    // the decoder accepted it.
    float v[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    const int g = beGetRadioGain(path, nullptr, nullptr, &v[0], &v[1], &v[2], &v[3], nullptr, 0, 0);
    for (float x : v) {
        if (g == kMp3LibOk)
            FUZZ_ORACLE(kTarget, std::isfinite(x), QStringLiteral("radio gain value %1").arg(x));
        else
            FUZZ_ORACLE(kTarget, x == kUntouched, QStringLiteral("a failed radio gain set a value"));
    }
    return 0;
}
