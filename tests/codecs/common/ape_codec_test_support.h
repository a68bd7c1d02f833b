#pragma once
// Helpers of the APE decoder and encoder tests: WAV fixtures made by sox, a
// fixture encoder, reading back what was written.
#include "codecs/encoders/ape_encoder.h"
#include "engine/wav_file.h"
#include "platform/system/file_io.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtEndian>


namespace apecodectest {

using plenvo::test::ReadAll;
using plenvo::test::WriteAll;

struct SoxSpec {
    int channels = 2;
    int bits = 16;
    int rate = 44100;
    double seconds = 0.5;
};

// A WAV of two tones with some noise, made by sox; false when sox failed.
inline bool MakeSoxWav(const QString& path, const SoxSpec& s)
{
    QStringList args{"-q", "-n", "-r", QString::number(s.rate), "-c", QString::number(s.channels),
                     "-b", QString::number(s.bits), "-e",
                     s.bits == 8 ? "unsigned-integer" : "signed-integer", path,
                     "synth", QString::number(s.seconds), "sine", "440", "sine", "661",
                     "synth", "pinknoise", "mix", "vol", "0.7"};
    if (s.channels == 1)
        args = QStringList{"-q", "-n", "-r", QString::number(s.rate), "-c", "1",
                           "-b", QString::number(s.bits), "-e",
                           s.bits == 8 ? "unsigned-integer" : "signed-integer", path,
                           "synth", QString::number(s.seconds), "sine", "523",
                           "synth", "pinknoise", "mix", "vol", "0.7"};
    return plenvo::test::RunTool("sox", args).ok();
}

// The data chunk's bytes of a WAV file (empty when none).
inline QByteArray WavData(const QString& path)
{
    plenvo::ScopedFile fd(plenvo::OpenRead(path));
    if (!fd.isValid())
        return {};
    const qint64 size = plenvo::GetFileSize64(fd.get());
    const plenvo::engine::WavChunks c = plenvo::engine::LocateWavChunks(fd.get(), size);
    if (!c.data.found)
        return {};
    const qint64 n = qMin<qint64>(c.data.declaredSize, size - c.data.bodyOffset);
    QByteArray bytes(n, '\0');
    if (!plenvo::ReadExact(fd.get(), bytes.data(), n, c.data.bodyOffset))
        return {};
    return bytes;
}

inline quint32 U32(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData()) + at);
}
inline quint16 U16(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(b.constData()) + at);
}

// Encodes a WAV fixture into an APE file through a host that never stops.
inline bool EncodeApeFixture(const QString& wav, const QString& ape,
                             int compressionLevel = plenvo::codecs::ApeEncodeInput().compressionLevel)
{
    plenvo::test::ScriptedJobHost host;
    plenvo::codecs::ApeEncodeInput in;
    in.inputPath = wav;
    in.outputPath = ape;
    in.compressionLevel = compressionLevel;
    return plenvo::codecs::EncodeWavFileToApe(in, &host).ok();
}

} // namespace apecodectest
