#pragma once
// Fixtures and outside measurements of the batch normalization tests.
#include "batch/batch_list_model.h"
#include "batch/normalize/formats.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <vector>

namespace plenvo::batch::test {

using plenvo::test::ReadAll;
using plenvo::test::RunTool;
using plenvo::test::SoxStats;
using plenvo::test::ToolResult;
using plenvo::test::WriteAll;

inline QByteArray Sha(const QString& path)
{
    return QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256);
}

// A chunk as it is stored (id, size, body, pad byte).
inline QByteArray Chunk(const char* id, const QByteArray& body)
{
    QByteArray c(id, 4);
    uchar size[4];
    qToLittleEndian<quint32>(quint32(body.size()), size);
    c.append(reinterpret_cast<const char*>(size), 4);
    c.append(body);
    if (body.size() & 1)
        c.append('\0');
    return c;
}

// Appends chunks after a WAV's data and fixes its RIFF size.
inline bool AppendChunks(const QString& wav, const QByteArray& chunks)
{
    QByteArray b = ReadAll(wav);
    b.append(chunks);
    qToLittleEndian<quint32>(quint32(b.size() - 8), reinterpret_cast<uchar*>(b.data()) + 4);
    return WriteAll(wav, b);
}

inline QByteArray InfoChunk(const QByteArray& title)
{
    QByteArray name = title;
    name.append('\0');
    return Chunk("LIST", QByteArray("INFO") + Chunk("INAM", name));
}

inline NormalizeRow RowFor(const QString& path, int bits, int channels = 2, int tag = 1)
{
    NormalizeRow r;
    r.text = path;
    r.bits = bits;
    r.channels = channels;
    r.formatTag = tag;
    return r;
}

// A list row for a stereo PCM file of the given depth.
inline void AddStereoRow(BatchListModel& list, const QString& path, int bits = 16)
{
    BatchRow row;
    row.info.path = path;
    row.info.channels = 2;
    row.info.bitsPerSample = quint16(bits);
    row.info.wavBitsPerSample = quint16(bits);
    row.info.wavFormatTag = 1;
    row.info.fileSize = QFileInfo(path).size();
    list.appendFile(row);
}

// Every name in a folder (hidden ones too).
inline QStringList Names(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

// A file of the format made from a WAV by the outside encoders: "flac", "ogg",
// "m4a" (AAC), "aac" (raw ADTS) or "alac" (ALAC in an .m4a).
inline bool EncodeFixture(const QString& wav, const QString& path, const QString& format)
{
    if (format == "flac")
        return RunTool("flac", {"-s", "-f", "-o", path, wav}).ok();
    if (format == "ogg")
        return RunTool("oggenc", {"-Q", "-q", "3", "-o", path, wav}).ok();
    const QStringList head = {"-v", "error", "-y", "-i", wav};
    if (format == "m4a")
        return RunTool("ffmpeg", head + QStringList{"-c:a", "aac", "-b:a", "96k", path}).ok();
    if (format == "aac")
        return RunTool("ffmpeg", head + QStringList{"-c:a", "aac", "-b:a", "96k", "-f", "adts", path}).ok();
    if (format == "alac")
        return RunTool("ffmpeg", head + QStringList{"-c:a", "alac", "-f", "ipod", path}).ok();
    return false;
}

// Peak and RMS level (dBFS) per channel of a file ffmpeg decodes, measured by sox
// on a scratch WAV.
struct ChannelLevels {
    std::vector<double> peak;
    std::vector<double> rms;
};
inline ChannelLevels DecodedLevels(const QString& file, const QString& scratchWav)
{
    ChannelLevels l;
    if (RunTool("ffmpeg", {"-v", "error", "-y", "-i", file, scratchWav}).ok()) {
        l.peak = SoxStats(scratchWav, "Pk lev dB");
        l.rms = SoxStats(scratchWav, "RMS lev dB");
    }
    QFile::remove(scratchWav);
    return l;
}

// A lossy file brought to a peak target: each channel's RMS level moved by the
// gain that brought its decoded peak to the target (peaks themselves overshoot
// after a lossy encode). Empty when it holds, else what went wrong.
inline std::string MovedToPeakTarget(const ChannelLevels& before, const ChannelLevels& after,
                                     double target, double tolerance = 0.5)
{
    if (before.peak.empty() || before.peak.size() != after.rms.size()
        || before.rms.size() != after.rms.size())
        return "levels not measured";
    std::string wrong;
    for (size_t ch = 0; ch < before.peak.size(); ++ch) {
        const double want = before.rms[ch] + (target - before.peak[ch]);
        if (std::abs(after.rms[ch] - want) > tolerance)
            wrong += "channel " + std::to_string(ch) + ": RMS " + std::to_string(after.rms[ch])
                + " instead of " + std::to_string(want) + "; ";
    }
    return wrong;
}

} // namespace plenvo::batch::test
