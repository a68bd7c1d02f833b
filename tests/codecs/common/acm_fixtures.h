#pragma once
// Fixtures of the ACM conversion tests: files made by sox and ffmpeg, decodes by
// the outside tools, and small WAV readers/writers.
#include "support/tools.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <gtest/gtest.h>

#include <optional>

namespace acmfix {

using plenvo::test::HaveTool;
using plenvo::test::MakeSoxSweepWav;
using plenvo::test::RunToolOutput;

// ffmpeg encodes `source` into a WAV with the given codec arguments.
inline bool ffmpegEncode(const QString& source, const QStringList& codec, const QString& out)
{
    QStringList args{"-v", "error", "-nostdin", "-y", "-i", source};
    args << codec << "-f" << "wav" << out;
    return RunToolOutput("ffmpeg", args).has_value() && QFile::exists(out);
}

// 16-bit PCM as ffmpeg's own decoder gives it, in the file's rate and channels.
inline std::optional<QByteArray> ffmpegPcm(const QString& path)
{
    return RunToolOutput("ffmpeg",
                         {"-v", "error", "-nostdin", "-i", path, "-f", "s16le", "-acodec", "pcm_s16le", "-"});
}

// 16-bit PCM as sox decodes the file: the reference for IMA ADPCM, whose step
// rounding ffmpeg does its own way.
inline std::optional<QByteArray> soxPcm(const QString& path)
{
    return RunToolOutput("sox", {"-V1", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
}

// Samples per channel as sox reads them.
inline std::optional<qint64> soxSamples(const QString& path)
{
    const auto out = RunToolOutput("soxi", {"-s", path});
    if (!out)
        return std::nullopt;
    bool ok = false;
    const qint64 n = out->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

struct Wav {
    QByteArray fmt;
    QByteArray data;
    quint32 riffSize = 0;
    quint32 dataSizeField = 0;
    qint64 dataOffset = 0;
    qint64 fileSize = 0;
};

// Walks the chunks of a WAV file (fmt and data only).
inline std::optional<Wav> readWav(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray all = f.readAll();
    if (all.size() < 12 || !all.startsWith("RIFF") || all.mid(8, 4) != "WAVE")
        return std::nullopt;
    Wav w;
    w.fileSize = all.size();
    w.riffSize = qFromLittleEndian<quint32>(all.constData() + 4);
    qint64 p = 12;
    while (p + 8 <= all.size()) {
        const QByteArray id = all.mid(int(p), 4);
        const quint32 size = qFromLittleEndian<quint32>(all.constData() + p + 4);
        if (id == "fmt ")
            w.fmt = all.mid(int(p + 8), int(size));
        if (id == "data") {
            w.dataSizeField = size;
            w.dataOffset = p + 8;
            w.data = all.mid(int(p + 8), int(size));
        }
        p += 8 + size + (size & 1);
    }
    return w;
}

inline QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

inline bool writeWav(const QString& path, const QByteArray& fmt, const QByteArray& data,
                     std::optional<quint32> dataSizeField = std::nullopt)
{
    QByteArray all = "RIFF" + le32(quint32(4 + 8 + fmt.size() + 8 + data.size())) + "WAVE";
    all += "fmt " + le32(quint32(fmt.size())) + fmt;
    all += "data" + le32(dataSizeField.value_or(quint32(data.size()))) + data;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(all) == all.size();
}

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace acmfix
