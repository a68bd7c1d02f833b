// A second opinion: libavformat/libavcodec's decode of a file, as WAV stores the
// samples (8-bit unsigned, 16/24-bit signed little-endian, interleaved).
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace plenvo::fuzz {

struct ReferencePcm {
    QByteArray pcm;
    int channels = 0;
    int bits = 0;
};

// Nothing when the demuxer or decoder reports any error.
std::optional<ReferencePcm> ReferenceDecode(const QString& path, const char* demuxer);

} // namespace plenvo::fuzz
