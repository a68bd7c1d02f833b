// The RMS measure of a WAV, on any bytes. Rules: success gives four finite
// values; a failure leaves them untouched; the file is never changed.
#include "fuzz_support.h"

#include "platform/mp3lib/mp3lib.h"

#include <cmath>

using namespace plenvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr const char* kTarget = "rms";
    const fuzz::Input in = fuzz::TakeInput(QStringLiteral("input.wav"), data, size);
    const QString& path = in.path;
    const QByteArray& before = in.bytes;
    // The layout that stands in when the file has no fmt chunk.
    const uint8_t knob = in.knob;
    const uint16_t channels = 1 + (knob & 1);
    static const uint16_t kBits[] = {8, 16, 24, 32};
    const uint16_t bits = kBits[(knob >> 1) & 3];
    const uint16_t tag = (knob & 8) && bits == 32 ? 3 : 1;

    constexpr float kUntouched = 12345.0f;
    float values[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    const int r = RMS(path, 0, nullptr, nullptr, channels, bits, &values[0], &values[1], &values[2],
                      &values[3], nullptr, tag, 0);
    if (r == kMp3LibOk) {
        for (float v : values)
            FUZZ_ORACLE(kTarget, std::isfinite(v), QStringLiteral("a value is %1").arg(v));
    } else {
        for (float v : values)
            FUZZ_ORACLE(kTarget, v == kUntouched, QStringLiteral("a failed measure set a value"));
    }
    FUZZ_ORACLE(kTarget, fuzz::ReadWhole(path) == before, QStringLiteral("the measure changed the file"));
    return 0;
}
