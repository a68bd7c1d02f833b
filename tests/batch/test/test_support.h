/*
 * Runs a TestRowJob over a hand-made file list and supplies outside readings to judge it by.
 * RunTest() turns Listed entries into model rows with AddRow(), lets the caller's script prepare
 * the host, runs the job in the batch frame and returns job, host and end code together in a
 * TestRun. StateOf() and Names() take snapshots to compare before and after a run, and
 * FfmpegPeakDb() measures a file with ffmpeg.
 */
#pragma once
// Fixtures, outside measurements and a runner of the batch level tests.
#include "support/batch_frame.h"
#include "batch/batch_list_model.h"
#include "batch/jobs/batch_job_table.h"
#include "batch/jobs/batch_run.h"
#include "batch/test/test_row_job.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <memory>
#include <vector>

namespace plenvo::batch::testjob {

using plenvo::test::ReadAll;
using plenvo::test::RunTool;
using plenvo::test::ScriptedJobHost;
using plenvo::test::WriteAll;

// What a test may not change of an audio file: its bytes, mode and times.
struct FileState {
    QByteArray sha;
    mode_t mode = 0;
    qint64 mtimeNs = 0;
    bool operator==(const FileState&) const = default;
};

// A path that stat() refuses keeps mode and mtimeNs at 0. Equality compares all three fields, so a
// touched file differs even when its bytes are the same.
inline FileState StateOf(const QString& path)
{
    FileState s;
    s.sha = QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256);
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        s.mode = st.st_mode;
        s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    return s;
}

// A list row as the probe would have made it.
struct Listed {
    QString path;
    int fileType = kBatchWav;
    int channels = 2;
    int bits = 16;
    int formatTag = 1;
    bool mp4 = false;
};

// Both bit-depth fields come from f.bits, while the size is read from disk, so a file not there
// yet is listed with size 0.
inline void AddRow(BatchListModel& list, const Listed& f)
{
    BatchRow row;
    row.info.path = f.path;
    row.info.fileType = f.fileType;
    row.info.channels = quint16(f.channels);
    row.info.bitsPerSample = quint16(f.bits);
    row.info.wavBitsPerSample = quint16(f.bits);
    row.info.wavFormatTag = quint16(f.formatTag);
    row.info.mp4Container = f.mp4;
    row.info.fileSize = QFileInfo(f.path).size();
    list.appendFile(row);
}

struct TestRun {
    std::unique_ptr<TestRowJob> job;
    ScriptedJobHost host;
    BatchJobEnd end = BatchJobEnd::Refused;
};

// The list is local to this call, while job and host live on in the returned TestRun. The script
// must run before the job, which may need its answers.
inline std::unique_ptr<TestRun> RunTest(int batchType, TestFormat format,
                                        const std::vector<Listed>& files, const TestOptions& o,
                                        std::function<void(ScriptedJobHost&)> script = {})
{
    auto run = std::make_unique<TestRun>();
    BatchListModel list(batchType);
    for (const Listed& f : files)
        AddRow(list, f);
    run->job = std::make_unique<TestRowJob>(format, o);
    if (script)
        script(run->host);
    run->end = plenvo::test::RunInBatchFrame(kBatchTest, *run->job, list, &run->host);
    return run;
}

// ffmpeg's per-channel "Peak level dB" of a file (its own decoder).
inline std::vector<double> FfmpegPeakDb(const QString& file)
{
    const auto r = RunTool("ffmpeg", {"-hide_banner", "-nostats", "-i", file, "-af",
                                      "astats=measure_overall=none:measure_perchannel=Peak_level",
                                      "-f", "null", "-"});
    std::vector<double> peaks;
    for (const QByteArray& line : r.err.split('\n')) {
        const int at = line.indexOf("Peak level dB:");
        // The searched text is 14 characters long, so mid(at + 14) leaves just the number.
        if (at >= 0)
            peaks.push_back(line.mid(at + 14).trimmed().toDouble());
    }
    return peaks;
}

// Every name in a folder, hidden ones too.
inline QStringList Names(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

} // namespace plenvo::batch::testjob
