#pragma once
// Fixtures and outside measurements of the batch normalization tests.
#include "batch/batch_list_model.h"
#include "batch/jobs/batch_job_table.h"
#include "batch/jobs/batch_run.h"
#include "batch/normalize/formats.h"
#include "batch/normalize/normalize_row_job.h"
#include "codecs/common/ape_codec_test_support.h"
#include "support/batch_frame.h"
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

using plenvo::test::FfmpegReplayGainLevels;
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

// A hook lent to a job that owns its hook: every question goes to the lender.
class LentHook final : public FormatHook {
public:
    explicit LentHook(FormatHook& hook) : m_hook(hook) {}
    bool FrameGain() const override { return m_hook.FrameGain(); }
    bool TakesPart(const NormalizeRow& row, const NormalizeOptions& o) const override
    {
        return m_hook.TakesPart(row, o);
    }
    bool DbScaleRule() const override { return m_hook.DbScaleRule(); }
    bool NamesScale(int bits) const override { return m_hook.NamesScale(bits); }
    bool PlainNothingMessage() const override { return m_hook.PlainNothingMessage(); }
    int TargetScale() const override { return m_hook.TargetScale(); }
    StepShares Shares(int n, const NormalizeOptions& o) const override { return m_hook.Shares(n, o); }
    std::unique_ptr<FormatFile> Open(const FileJob& job, JobHost* host, StepStatus& status,
                                     UserMessage& message) override
    {
        return m_hook.Open(job, host, status, message);
    }

private:
    FormatHook& m_hook;
};

// What became of a batch normalization run as the window runs it.
struct JobReport {
    BatchJobEnd end = BatchJobEnd::Finished;
    int filesDone = 0;
    std::vector<RowResult> rows; // by list row (NotProcessed: not run)
    QString nothingText;         // the nothing-to-normalize text when no row took part
};

// The rows as a batch list, normalized by NormalizeRowJob in the batch job frame.
inline JobReport RunNormalizeJob(FormatHook& hook, const std::vector<NormalizeRow>& rows,
                                 const NormalizeOptions& options, JobHost* host)
{
    BatchListModel list(kBatchWav);
    for (const NormalizeRow& r : rows) {
        BatchRow row;
        row.info.path = RowPath(r, options);
        row.info.fileSize = QFileInfo(row.info.path).size();
        // A row the list does not know has no channel count.
        row.info.channels = r.listed ? quint16(r.channels) : quint16(0);
        row.info.bitsPerSample = quint16(r.bits);
        row.info.wavBitsPerSample = quint16(r.bits);
        row.info.wavFormatTag = quint16(r.formatTag);
        row.info.unsupported = r.unsupported;
        row.checked = r.checked;
        list.appendFile(row);
    }
    NormalizeRowJob job(std::make_unique<LentHook>(hook), options);
    BatchRunState state;
    JobReport report;
    report.end = plenvo::test::RunInBatchFrame(kBatchNormalize, job, list, host, &state);
    report.filesDone = state.filesDone;
    report.rows.resize(rows.size());
    for (const auto& [row, result] : job.Results())
        report.rows[size_t(row)] = result;
    if (report.end == BatchJobEnd::NothingToDo)
        report.nothingText = job.NothingToDo().path;
    return report;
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

// Every format of the batch list: its extension and how its fixture is made
// ("wav", "mp3", "ape" by MakeListFixture itself, the others by EncodeFixture).
struct ListFormat {
    const char* name;
    const char* ext;
    const char* fixture;
};

inline const ListFormat kListFormats[] = {
    {"Wav", "wav", "wav"}, {"Mp3", "mp3", "mp3"},  {"Flac", "flac", "flac"}, {"Ogg", "ogg", "ogg"},
    {"Ape", "ape", "ape"}, {"Aac", "m4a", "m4a"},  {"Alac", "m4a", "alac"},
};

inline std::unique_ptr<FormatHook> HookForFixture(const QString& fixture)
{
    if (fixture == "wav")
        return MakeWavHook();
    if (fixture == "mp3")
        return MakeMp3Hook();
    if (fixture == "flac")
        return MakeFlacHook();
    if (fixture == "ogg")
        return MakeOggHook();
    if (fixture == "ape")
        return MakeApeHook();
    return MakeM4aHook();
}

inline bool MakeListFixture(const QString& wav, const QString& path, const QString& fixture)
{
    if (fixture == "wav")
        return QFile::copy(wav, path);
    if (fixture == "mp3")
        return RunTool("lame", {"--quiet", "-b", "128", wav, path}).ok();
    if (fixture == "ape")
        return apecodectest::EncodeApeFixture(wav, path);
    return EncodeFixture(wav, path, fixture);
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
