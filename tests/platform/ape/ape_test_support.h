// Helpers for the APE library tests: generated music-like PCM, encoding and
// decoding through the C interface and through the ffmpeg command line.
#pragma once

#include "platform/ape/ape_library.h"
#include "support/tools.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace apetest {

using plenvo::test::HaveTool;

struct Layout {
    int channels;
    int bits;
    int rate = 44100;
};

// A few seconds of "music": notes with harmonics, attack/decay envelopes and
// vibrato, two voices panned apart, a little noise. Deterministic.
QByteArray makeMusic(const Layout& layout, double seconds, uint32_t seed = 1);

WAVEFORMATEX waveFormat(const Layout& layout);

// Encodes through the C interface in chunks of `chunk` bytes; returns the
// first non-zero result of start or finish (0 on success).
int encodeApe(const QString& path, const Layout& layout, const QByteArray& pcm, int level,
              int chunk = 1024);

struct Decoded {
    int error = 0;          // first non-zero result of GetData, or -1 if CreateW failed
    QByteArray pcm;
};
// Decodes through the C interface, 1024 blocks per call, until 0 blocks or an error.
Decoded decodeApe(const QString& path);

// Decodes with the ffmpeg program to raw PCM of the file's own depth; empty on failure.
QByteArray decodeWithFfmpeg(const QString& path, int bits);

// Writes a canonical 44-byte-header WAV.
bool writeWav(const QString& path, const Layout& layout, const QByteArray& pcm);

} // namespace apetest
