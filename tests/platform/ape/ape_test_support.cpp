#include "ape_test_support.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <vector>

namespace apetest {

namespace {

struct Rng {
    uint32_t state;
    double next()  // uniform in [-1, 1)
    {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 23) - 1.0;
    }
};

void putLe(QByteArray& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char(uint8_t(value >> (8 * i))));
}

} // namespace

QByteArray makeMusic(const Layout& layout, double seconds, uint32_t seed)
{
    const int frames = int(seconds * layout.rate);
    Rng rng{seed * 2654435761u + 7};
    struct Note {
        double start, length, freq, amp, pan;
    };
    std::vector<Note> notes;
    const double scale[] = {220.0, 246.9, 261.6, 293.7, 329.6, 349.2, 392.0, 440.0, 493.9, 523.3};
    for (double t = 0; t < seconds; t += 0.25) {
        const int voices = 1 + int((rng.next() + 1) * 1.5);
        for (int v = 0; v < voices; ++v) {
            const int degree = int((rng.next() + 1) * 4.99);
            const double octave = v == 0 ? 0.5 : 1.0;
            notes.push_back({t + 0.01 * rng.next(), 0.3 + 0.4 * (rng.next() + 1), scale[degree] * octave,
                             0.18 + 0.08 * rng.next(), 0.5 + 0.35 * rng.next()});
        }
    }
    std::vector<double> left(size_t(frames), 0.0), right(size_t(frames), 0.0);
    for (const Note& n : notes) {
        const int begin = std::max(0, int(n.start * layout.rate));
        const int end = std::min(frames, int((n.start + n.length + 0.5) * layout.rate));
        for (int i = begin; i < end; ++i) {
            const double t = double(i) / layout.rate - n.start;
            if (t < 0)
                continue;
            const double env = (t < 0.01 ? t / 0.01 : std::exp(-(t - 0.01) * 3.0)) * (t < n.length ? 1.0 : std::exp(-(t - n.length) * 20.0));
            const double vib = 1.0 + 0.003 * std::sin(2 * M_PI * 5.0 * t);
            const double phase = 2 * M_PI * n.freq * vib * t;
            const double s = env * n.amp * (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase) + 0.12 * std::sin(5 * phase));
            left[size_t(i)] += s * (1.0 - n.pan);
            right[size_t(i)] += s * n.pan;
        }
    }

    const double full = double((1 << (layout.bits - 1)) - 1);
    QByteArray out;
    out.reserve(frames * layout.channels * (layout.bits / 8));
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < layout.channels; ++c) {
            double s = layout.channels == 1 ? 0.5 * (left[size_t(i)] + right[size_t(i)]) : (c ? right[size_t(i)] : left[size_t(i)]);
            s += 0.0005 * rng.next();
            long v = std::lround(std::clamp(s, -1.0, 1.0) * full);
            switch (layout.bits) {
            case 8: out.append(char(uint8_t(v + 128))); break;
            case 16: putLe(out, uint32_t(v), 2); break;
            default: putLe(out, uint32_t(v), 3); break;
            }
        }
    }
    return out;
}

WAVEFORMATEX waveFormat(const Layout& layout)
{
    WAVEFORMATEX f{};
    f.wFormatTag = 1;
    f.nChannels = uint16_t(layout.channels);
    f.nSamplesPerSec = uint32_t(layout.rate);
    f.wBitsPerSample = uint16_t(layout.bits);
    f.nBlockAlign = uint16_t(layout.channels * layout.bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    return f;
}

int encodeApe(const QString& path, const Layout& layout, const QByteArray& pcm, int level, int chunk)
{
    APE_COMPRESS_HANDLE h = c_APECompress_Create(nullptr);
    if (!h)
        return -1;
    const WAVEFORMATEX format = waveFormat(layout);
    int rc = c_APECompress_StartW(h, path.toUtf8().constData(), &format, pcm.size() + 44, level, nullptr,
                                  APE_CREATE_WAV_HEADER_ON_DECOMPRESSION);
    if (rc == 0) {
        for (qsizetype at = 0; at < pcm.size(); at += chunk) {
            const qsizetype n = std::min<qsizetype>(chunk, pcm.size() - at);
            c_APECompress_AddData(h, reinterpret_cast<const unsigned char*>(pcm.constData() + at), n);
        }
        rc = c_APECompress_Finish(h, nullptr, 0, 0);
    }
    c_APECompress_Destroy(h);
    return rc;
}

Decoded decodeApe(const QString& path)
{
    Decoded result;
    APE_DECOMPRESS_HANDLE h = c_APEDecompress_CreateW(path.toUtf8().constData(), nullptr);
    if (!h) {
        result.error = -1;
        return result;
    }
    const int64_t align = c_APEDecompress_GetInfo(h, APE_INFO_BLOCK_ALIGN, 0, 0);
    QByteArray buffer(int(align * 1024), '\0');
    while (true) {
        int64_t got = 0;
        const int rc = c_APEDecompress_GetData(h, buffer.data(), 1024, &got);
        if (rc != 0) {
            result.error = rc;
            break;
        }
        if (got == 0)
            break;
        result.pcm.append(buffer.constData(), qsizetype(got * align));
    }
    c_APEDecompress_Destroy(h);
    return result;
}

QByteArray decodeWithFfmpeg(const QString& path, int bits)
{
    const QString format = bits == 8 ? "u8" : bits == 16 ? "s16le" : "s24le";
    return plenvo::test::RunToolOutput("ffmpeg", {"-nostdin", "-v", "error", "-xerror", "-i", path, "-f",
                                                  format, "-"})
        .value_or(QByteArray());
}

bool writeWav(const QString& path, const Layout& layout, const QByteArray& pcm)
{
    QByteArray out;
    const int align = layout.channels * layout.bits / 8;
    out.append("RIFF");
    putLe(out, uint32_t(pcm.size() + 36), 4);
    out.append("WAVEfmt ");
    putLe(out, 16, 4);
    putLe(out, 1, 2);
    putLe(out, uint32_t(layout.channels), 2);
    putLe(out, uint32_t(layout.rate), 4);
    putLe(out, uint32_t(layout.rate * align), 4);
    putLe(out, uint32_t(align), 2);
    putLe(out, uint32_t(layout.bits), 2);
    out.append("data");
    putLe(out, uint32_t(pcm.size()), 4);
    out.append(pcm);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
}

} // namespace apetest
