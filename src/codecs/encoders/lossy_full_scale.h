#pragma once
// A lossy encoder's output does not keep the peaks of what it was given: it
// overshoots them, by a tenth of a dB on a sine and by up to about 3 dB on square
// or dense material. Sound gained to full scale would decode above it and clip,
// and no fixed headroom small enough to keep the level covers every sound. So
// every lossy write of gained sound (the window's Save, batch Normalize) measures
// what it wrote and, where that decodes above full scale, encodes again from the
// sound lowered by the overshoot.
#include <QString>

#include <functional>
#include <optional>

namespace plenvo::codecs {

enum class LossyKind {
    Ogg, // Ogg Vorbis
    Aac, // AAC, in an MP4 or a raw stream
};

// The highest magnitude of the file decoded to float samples (1.0 = full scale),
// as a player decodes it; none when it cannot be decoded.
std::optional<double> DecodedPeak(const QString& path, LossyKind kind, bool mp4 = true);

// Encodes the PCM WAV `wav` by encode(wavPath), which writes `output` whole and
// says whether it did. Where the result decodes above full scale, encodes again
// from copies of wav (beside it, removed afterwards) lowered by the overshoot,
// until one decodes less than 0.48 dB below full scale (at most eight times,
// then the highest below full scale). Returns what the last encode returned.
bool EncodeWithinFullScale(const QString& wav, const QString& output, LossyKind kind, bool mp4,
                           const std::function<bool(const QString& wavPath)>& encode);

} // namespace plenvo::codecs
