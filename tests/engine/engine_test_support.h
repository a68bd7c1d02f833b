/*
 * Lets a test describe a layout in a WavSpec, turn samples into bytes with Encode, wrap them with
 * BuildWav, and after the engine ran compare the file's data with what ModelRescale computes from
 * the same bytes. Between the codecs samples travel as interleaved doubles on the scale of their
 * kind: integers at their stored value, 8-bit around 128, float around 0. GranularityScope changes
 * a setting outside itself, so its lifetime must enclose the engine call.
 */
#pragma once
// Helpers of the engine tests: WAV files built byte by byte, a scripted host, a
// plain whole-array model of the half-wave rescaling, sample codecs.
#include "engine/pcm_format.h"
#include "engine/targets.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "platform/system/mapped_file.h"
#include "support/scripted_job_host.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace enginetest {

using plenvo::engine::SampleKind;
using plenvo::test::ScriptedJobHost;

inline QByteArray ReadWholeFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline bool WriteWholeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

inline void PutU16(QByteArray& b, quint16 v)
{
    char x[2];
    qToLittleEndian(v, x);
    b.append(x, 2);
}

inline void PutU32(QByteArray& b, quint32 v)
{
    char x[4];
    qToLittleEndian(v, x);
    b.append(x, 4);
}

// The size field counts the body without its pad byte: a 3-byte body stores 3 and takes 4 + 4 + 3
// + 1 = 12 bytes. With pad false it takes 11, which puts whatever follows on an odd offset. The id
// must hold four characters.
inline QByteArray Chunk(const char* id, const QByteArray& body, bool pad = true)
{
    QByteArray c(id, 4);
    PutU32(c, quint32(body.size()));
    c += body;
    if (pad && (body.size() & 1))
        c.append('\0');
    return c;
}

struct WavSpec {
    int formatTag = 1;     // as stored
    int channels = 2;
    int bits = 16;
    quint32 rate = 44100;
    bool extensible = false;
    int subFormat = 1;     // extensible: 1 PCM, 3 float
    QByteArray before;     // chunks between "WAVE" and "fmt "
    QByteArray between;    // between "fmt " and "data"
    QByteArray after;      // after the data chunk
    qint64 declaredDataSize = -1; // -1 = the real size
};

inline QByteArray FmtBody(const WavSpec& s)
{
    QByteArray f;
    const int bytes = (s.bits + 7) / 8;
    PutU16(f, quint16(s.extensible ? 0xFFFE : s.formatTag));
    PutU16(f, quint16(s.channels));
    PutU32(f, s.rate);
    PutU32(f, s.rate * s.channels * bytes);
    PutU16(f, quint16(s.channels * bytes));
    PutU16(f, quint16(s.bits));
    if (s.extensible) {
        // The extension's length: 2 + 4 + 2 + 14 = 22 bytes follow, which makes the body 40 bytes
        // instead of 16.
        PutU16(f, 22);
        PutU16(f, quint16(s.bits));
        PutU32(f, s.channels == 1 ? 4 : 3);
        PutU16(f, quint16(s.subFormat));
        const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        f.append(reinterpret_cast<const char*>(tail), 14);
    }
    return f;
}

inline QByteArray BuildWav(const WavSpec& s, const QByteArray& data)
{
    // The RIFF size counts the form id too, so WAVE belongs to the body. A default spec with 4
    // data bytes gives 4 + 24 + 12 = 40 here and a file of 48 bytes, its samples starting at 44.
    QByteArray body("WAVE");
    body += s.before;
    body += Chunk("fmt ", FmtBody(s));
    body += s.between;
    // Built by hand instead of through Chunk, because the declared size may differ from the bytes
    // that follow. Padding and the RIFF size still go by the real bytes.
    QByteArray dataChunk("data");
    PutU32(dataChunk, quint32(s.declaredDataSize >= 0 ? s.declaredDataSize : data.size()));
    dataChunk += data;
    if (data.size() & 1)
        dataChunk.append('\0');
    body += dataChunk;
    body += s.after;
    QByteArray wav("RIFF");
    PutU32(wav, quint32(body.size()));
    return wav + body;
}

// Sample codecs.
inline int BytesOf(SampleKind k)
{
    return plenvo::engine::BytesPerSample(k);
}

// A plain PCM (float for F32) layout of the given sample kind.
inline WavSpec WavLayoutFor(SampleKind kind, int channels)
{
    WavSpec s;
    s.channels = channels;
    s.bits = BytesOf(kind) * 8;
    s.formatTag = kind == SampleKind::F32 ? 3 : 1;
    return s;
}

// A batch step in dB and peak mode without options takes its targets as given.
inline plenvo::engine::LevelSettings TargetsAsGiven(double left, double right)
{
    plenvo::engine::LevelSettings s;
    s.batchNormalizing = true;
    s.showDb = true;
    s.targetAmpL = left;
    s.targetAmpR = right;
    return s;
}

// Encodes integer samples (8-bit as bytes 0..255) or floats.
inline QByteArray Encode(SampleKind k, const std::vector<double>& v)
{
    QByteArray b;
    b.resize(int(v.size()) * BytesOf(k));
    uchar* p = reinterpret_cast<uchar*>(b.data());
    for (size_t i = 0; i < v.size(); ++i) {
        uchar* q = p + i * BytesOf(k);
        switch (k) {
        // The integer casts cut off fractions and do not limit, so values must come rounded and in
        // range: 256 would be stored as 0 here.
        case SampleKind::U8: *q = uchar(int(v[i])); break;
        case SampleKind::S16: plenvo::engine::samples::WriteS16(q, int32_t(v[i])); break;
        case SampleKind::S24: plenvo::engine::samples::WriteS24(q, int32_t(v[i])); break;
        case SampleKind::S32: plenvo::engine::samples::WriteS32(q, int32_t(v[i])); break;
        case SampleKind::F32: plenvo::engine::samples::WriteF32(q, float(v[i])); break;
        default: break;
        }
    }
    return b;
}

inline std::vector<double> Decode(SampleKind k, const QByteArray& b)
{
    // A partial sample at the end is dropped: 7 bytes of 16-bit data give 3 values.
    std::vector<double> v(size_t(b.size() / BytesOf(k)));
    const uchar* p = reinterpret_cast<const uchar*>(b.constData());
    for (size_t i = 0; i < v.size(); ++i) {
        const uchar* q = p + i * BytesOf(k);
        switch (k) {
        case SampleKind::U8: v[i] = *q; break;
        case SampleKind::S16: v[i] = plenvo::engine::samples::ReadS16(q); break;
        case SampleKind::S24: v[i] = plenvo::engine::samples::ReadS24(q); break;
        case SampleKind::S32: v[i] = plenvo::engine::samples::ReadS32(q); break;
        case SampleKind::F32: v[i] = plenvo::engine::samples::ReadF32(q); break;
        default: break;
        }
    }
    return v;
}

inline double FullScale(SampleKind k)
{
    switch (k) {
    case SampleKind::U8: return 127;
    case SampleKind::S16: return 32767;
    case SampleKind::S24: return 8388607;
    case SampleKind::S32: return 2147483647;
    default: return 1.0;
    }
}

// Audio-like interleaved samples: tones and noise of different loudness per
// channel, with stretches of silence and of a constant offset (long half-waves),
// scaled to `level` of full scale. Integers are rounded, 8-bit offset by 128.
inline std::vector<double> MakeSignal(SampleKind k, int channels, qint64 frames, unsigned seed,
                                      double level = 0.7, qint64 longRun = 0)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.08);
    std::vector<double> v(size_t(frames * channels));
    const double fs = FullScale(k);
    for (qint64 i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            double x = 0.6 * std::sin(2 * M_PI * i * (0.013 + 0.007 * c))
                       + 0.3 * std::sin(2 * M_PI * i * 0.0011) + noise(rng);
            x *= level * (c == 0 ? 1.0 : 0.55);
            // Silence and a constant positive or negative offset in places.
            const qint64 block = (i / 700) % 11;
            // Frames 2100 to 2799 of every 7700 are silent; a signal of 2100 frames or fewer has
            // no such stretch.
            if (block == 3)
                x = 0;
            // The run replaces silence too, and its offset does not follow level: 0.05 becomes
            // byte 134 in 8-bit data.
            if (longRun > 0 && i >= frames / 3 && i < frames / 3 + longRun)
                x = c == 0 ? 0.05 : -0.03;
            if (c == 0 && i == frames / 2)
                x = -level; // the peaks
            if (c == 1 && i == frames / 4)
                x = level * 0.9;
            double s;
            if (k == SampleKind::F32)
                s = x;
            else if (k == SampleKind::U8)
                s = std::clamp(std::round(x * 127.0) + 128.0, 0.0, 255.0);
            else
                s = std::clamp(std::round(x * fs), -fs - 1, fs);
            v[size_t(i * channels + c)] = s;
        }
    }
    return v;
}

// The half-wave rescaling written plainly over the whole data, as the rules read:
// per channel the peaks P+ (positive half-waves) and P- (negative ones), then each
// run of one sign scaled through its anchor.
inline QByteArray ModelRescale(SampleKind k, int channels, const QByteArray& data,
                               const double target[2])
{
    // Each channel is measured first, then every run of one sign is scaled so that its anchor, the
    // sample farthest from zero, lands on anchor / peak * target and the others keep their ratio
    // to it. 16-bit with peak 20000, target 32767 and anchor 10000: 16383.5 rounds to 16384, and a
    // sample of 5000 becomes 8192.
    std::vector<double> v = Decode(k, data);
    const qint64 frames = qint64(v.size()) / channels;
    const double zero = k == SampleKind::U8 ? 128 : 0;
    // A NaN compares false both ways and counts as 0, so it ends a run and is not scaled.
    auto sign = [&](double x) { return x > zero ? 1 : x < zero ? -1 : 0; };
    for (int c = 0; c < channels; ++c) {
        auto at = [&](qint64 i) -> double& { return v[size_t(i * channels + c)]; };
        double mn = zero, mx = zero;
        for (qint64 i = 0; i < frames; ++i) {
            if (at(i) < mn) mn = at(i);
            if (at(i) > mx) mx = at(i);
        }
        double pPlus, pMinus;
        if (k == SampleKind::U8) {
            const double a = 128 - mn, p = mx - 128;
            // Byte 0 is 128 below the middle but no byte is 128 above it, so the positive divisor
            // stops at 127. With target 127 both ends then land exactly 127 away.
            if (a > p) { pMinus = a; pPlus = a == 128 ? 127 : a; }
            else pPlus = pMinus = p;
        } else if (k == SampleKind::F32) {
            const double a = -mn;
            pPlus = pMinus = a >= mx ? a : mx;
        } else {
            double a = -mn;
            const double fs = FullScale(k);
            // In 32-bit the lowest value counts as full scale for both signs, while a 16 or 24-bit
            // channel holding its lowest value divides negative runs by fs + 1 and positive ones
            // by fs.
            if (k == SampleKind::S32 && a > fs) a = fs;
            if (a < mx) pPlus = pMinus = mx;
            else { pMinus = a; pPlus = a == fs + 1 ? fs : a; }
        }
        // A silent channel has peaks of 0 but no runs either, so the 1 just keeps the divisors
        // valid.
        if (pPlus == 0) pPlus = 1;
        if (pMinus == 0) pMinus = 1;
        const double t = target[c];
        qint64 i = 0;
        std::vector<double> out(static_cast<size_t>(frames));
        for (qint64 j = 0; j < frames; ++j) out[size_t(j)] = at(j);
        while (i < frames) {
            const int s = sign(at(i));
            if (s == 0) { ++i; continue; }
            qint64 e = i, anchor = i;
            while (e < frames && sign(at(e)) == s) {
                if (s > 0 ? at(e) > at(anchor) : at(e) < at(anchor)) anchor = e;
                ++e;
            }
            const double divisor = s > 0 ? pPlus : pMinus;
            if (k == SampleKind::U8) {
                const double ma = s * (at(anchor) - 128);
                // Not rounded yet, unlike the integer branch: with peak 120 and target 127 an
                // anchor 60 above the middle gives 63.5, which becomes 64 only on storing, as byte
                // 192.
                const double ya = ma / divisor * t;
                for (qint64 j = i; j < e; ++j) {
                    const double m = s * (at(j) - 128);
                    const double y = plenvo::engine::RoundHalfAway(j == anchor ? ya : m / ma * ya);
                    out[size_t(j)] = std::clamp(128 + s * y, 0.0, 255.0);
                }
            } else if (k == SampleKind::F32) {
                const double xa = at(anchor);
                const double ya = xa / divisor * t;
                for (qint64 j = i; j < e; ++j)
                    out[size_t(j)] = float(j == anchor ? ya : at(j) / xa * ya);
            } else {
                const double xa = at(anchor);
                // The anchor is rounded before the others are derived from it; rounding only at
                // the end would change results near halves. Targets beyond the width are cut by
                // the clamp below: 45000 ends as 32767 in 16-bit.
                const double ya = plenvo::engine::RoundHalfAway(xa / divisor * t);
                const double fs = FullScale(k);
                for (qint64 j = i; j < e; ++j) {
                    const double y = j == anchor ? ya : plenvo::engine::RoundHalfAway(at(j) / xa * ya);
                    out[size_t(j)] = std::clamp(y, -fs - 1, fs);
                }
            }
            i = e;
        }
        for (qint64 j = 0; j < frames; ++j) at(j) = out[size_t(j)];
    }
    return Encode(k, v);
}

// Sets a small allocation granularity for the lifetime of the object.
class GranularityScope {
public:
    // The destructor passes 0 rather than the earlier value, so scopes must not be nested: the end
    // of an inner one would also end the outer one's setting.
    explicit GranularityScope(qint64 g) { plenvo::SetAllocationGranularityForTests(g); }
    ~GranularityScope() { plenvo::SetAllocationGranularityForTests(0); }
};

inline bool HaveTool(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// Runs a program; returns its exit code (-1 when it did not run), stdout+stderr in *out.
inline int RunTool(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    // Sox prints its stats on stderr, so SoxStats finds them only in merged output.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Also taken when the program cannot start; *out is then left untouched. A crash gives -1 too,
    // but with the output filled in.
    if (!p.waitForFinished(60000))
        return -1;
    if (out)
        *out = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace enginetest
