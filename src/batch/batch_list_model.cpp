/*
 * Holds the batch list as a Qt table: one row per file and, while there is at least one file, two
 * summary rows below for all files and for the checked ones. The batch type picks the column set,
 * and cells are looked up by column kind rather than by position. Row changes edit the stored
 * texts and figures, drop the cached totals and then emit signals, in that order, because a view
 * may read back at once. Totals are summed again on the next request. m_pathCount and m_notPending
 * mirror the rows, so code that adds or removes rows or flips pending must adjust them too.
 */
#include "batch/batch_list_model.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/batch_probe.h"
#include "batch/file_type_tests.h"
#include "batch/jobs/batch_options.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace plenvo {

using C = BatchColumn;

// Number, FileName, Size and Estimate hold positions 0 to 3 in each set. Other code relies on the
// first two: renumber emits column 0, setListFolder column 1, and setData and flags take column 0
// for the check box.
const QVector<BatchColumn>& BatchColumnsFor(int batchType)
{
    static const QVector<C> mp3 = {C::Number, C::FileName, C::Size, C::Estimate, C::VolumeLevel,
                                   C::Gain, C::Clipping, C::Errors, C::Duration, C::SampleRate,
                                   C::BitRate, C::Mode, C::CodingMethod, C::AudioFormat, C::Status,
                                   C::OutputFileName};
    static const QVector<C> ogg = {C::Number, C::FileName, C::Size, C::Estimate, C::VolumeLevel,
                                   C::Gain, C::Errors, C::Duration, C::SampleRate, C::BitRate,
                                   C::Channels, C::CodingMethod, C::AudioFormat, C::Status,
                                   C::OutputFileName};
    static const QVector<C> pcm = {C::Number, C::FileName, C::Size, C::Estimate, C::VolumeLevel,
                                   C::Gain, C::Errors, C::Duration, C::SampleRate, C::Bits,
                                   C::Channels, C::AudioFormat, C::Status, C::OutputFileName};
    static const QVector<C> aac = {C::Number, C::FileName, C::Size, C::Estimate, C::VolumeLevel,
                                   C::Gain, C::Errors, C::Duration, C::SampleRate, C::BitRate,
                                   C::Channels, C::Bits, C::AudioFormat, C::Status,
                                   C::OutputFileName};
    switch (batchType) {
    case kBatchMp3: return mp3;
    case kBatchOgg: return ogg;
    case kBatchAac:
    case kBatchAlac: return aac;
    default: return pcm;
    }
}

// Gives -1 for a column the type does not have, such as Clipping outside MP3.
int BatchColumnIndex(int batchType, BatchColumn column)
{
    return int(BatchColumnsFor(batchType).indexOf(column));
}

int BatchColumnTitleId(BatchColumn column)
{
    switch (column) {
    // Zero stands for no title; headerData turns it into an empty text instead of loading a
    // string.
    case C::Number: return 0;
    case C::FileName: return sid::kColFileName;
    case C::Size: return sid::kColSize;
    case C::Estimate: return sid::kColEstimatedSize;
    case C::VolumeLevel: return sid::kVolumeLevel;
    case C::Gain: return sid::kColGain;
    case C::Clipping: return sid::kColClipping;
    case C::Errors: return sid::kColErrors;
    case C::Duration: return sid::kColDuration;
    case C::SampleRate: return sid::kColSampleRate;
    case C::BitRate: return sid::kColBitRate;
    case C::Mode: return sid::kColMode;
    case C::Bits: return sid::kColBits;
    case C::Channels: return sid::kColChannels;
    case C::CodingMethod: return sid::kColCodingMethod;
    case C::AudioFormat: return sid::kColAudioFormat;
    case C::Status: return sid::kColStatus;
    case C::OutputFileName: return sid::kColOutputFileName;
    }
    return 0;
}

quint32 BatchRowColourRgb(BatchRowColour colour)
{
    switch (colour) {
    case BatchRowColour::NotTested: return 0x000000;
    case BatchRowColour::Tested: return 0x007038;
    case BatchRowColour::Result: return 0x3739CB;
    case BatchRowColour::Clipping: return 0xF83245;
    case BatchRowColour::Errors: return 0xFF8200;
    case BatchRowColour::Converted: return 0x0C7B99;
    case BatchRowColour::Summary: return 0x061E69;
    }
    return 0;
}

BatchListModel::BatchListModel(int batchType, QObject* parent)
    : QAbstractTableModel(parent), m_batchType(batchType)
{
}

void BatchListModel::setBatchType(int batchType)
{
    // Types that share a column set, such as AAC and ALAC or WAV and FLAC, need no reset, so the
    // view keeps its selection and scroll position. This matters while files are being added, when
    // a probe may switch the type.
    if (BatchColumnsFor(batchType) == BatchColumnsFor(m_batchType)) {
        m_batchType = batchType;
        return;
    }
    // A different set can change the number of columns, for example 16 for MP3 against 14 for WAV,
    // so views have to start afresh.
    beginResetModel();
    m_batchType = batchType;
    endResetModel();
}

void BatchListModel::setListFolder(const QString& folder)
{
    QString f = folder;
    // Trailing slashes go, so "/music/" becomes "/music" for the comparison in displayName; the
    // size test keeps the root "/" from becoming empty.
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    if (f == m_folder)
        return;
    m_folder = f;
    if (!m_rows.empty())
        emit dataChanged(index(0, 1), index(fileRowCount() - 1, 1), {Qt::DisplayRole});
}

void BatchListModel::setChangeOfSizeTitle(bool changeOfSize)
{
    if (m_changeOfSize == changeOfSize)
        return;
    m_changeOfSize = changeOfSize;
    const int col = BatchColumnIndex(m_batchType, C::Estimate);
    emit headerDataChanged(Qt::Horizontal, col, col);
    summaryChanged();
}

bool BatchListModel::isSummaryRow(int row) const
{
    return !m_rows.empty() && (row == fileRowCount() || row == fileRowCount() + 1);
}

QString BatchListModel::rowPath(int row) const
{
    return isFileRow(row) ? m_rows[row].info.path : QString();
}

// Shortens only files directly in the list folder. A file in a subfolder keeps its full path, so
// equal names from different folders can be told apart. The row must be a file row, as there is no
// range check.
QString BatchListModel::displayName(int row) const
{
    const QString& path = m_rows[row].info.path;
    if (!m_folder.isEmpty() && FolderPart(path) == m_folder)
        return NamePart(path);
    return path;
}

// Uses value() rather than operator[], so asking about an unknown path adds no entry to the map.
bool BatchListModel::containsPath(const QString& path) const
{
    return m_pathCount.value(path) > 0;
}

// Finds the one bit depth that the files share. Depths other than 8, 16, 24 and 32 are passed
// over; two different ones, or none at all, give 16. Files of 24, 0 and 24 bits thus give 24,
// while 24 and 32 give 16.
int BatchListModel::listedBitScale() const
{
    int shared = 0;
    for (const BatchRow& r : m_rows) {
        const int bits = FileBitScale(r.info);
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            continue;
        if (shared && bits != shared)
            return 16;
        shared = bits;
    }
    return shared ? shared : 16;
}

void BatchListModel::appendFile(BatchRow row)
{
    const int n = fileRowCount();
    row.text(C::Number) = QStringLiteral(" ") + QString::number(n + 1);
    // Counted before the row is moved into the list, since its path is gone from the local
    // afterwards. A count rather than a set lets the same path stand in several rows and stay
    // known until the last one goes.
    ++m_pathCount[row.info.path];
    if (!row.info.pending)
        ++m_notPending;
    // The row count jumps from 0 to 3 with the first file, and the announced range must cover all
    // three rows or views lose step with the model.
    if (n == 0) {
        beginInsertRows({}, 0, 2); // the file and the two summary rows
        m_rows.push_back(std::move(row));
        invalidateTotals();
        endInsertRows();
        return;
    }
    beginInsertRows({}, n, n);
    m_rows.push_back(std::move(row));
    invalidateTotals();
    endInsertRows();
    // The summary rows existed before and only moved down, so their changed sums need a signal of
    // their own.
    summaryChanged();
}

// Takes rows in any order. Summary rows, rows out of range and duplicates are dropped first,
// because a row handled twice would be taken off the path and pending counts twice.
void BatchListModel::removeFileRows(QList<int> rows)
{
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](int r) { return !isFileRow(r); }),
               rows.end());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.isEmpty())
        return;
    // With the last file the summary rows disappear as well, which the removal by runs below does
    // not announce.
    if (rows.size() == fileRowCount()) {
        removeAll();
        return;
    }
    // Counts the groups of neighbouring rows: 2, 3, 4, 7, 9, 10 has a gap before 7 and before 9,
    // which makes three runs.
    int runs = 1;
    for (qsizetype i = 1; i < rows.size(); ++i)
        runs += rows[i] != rows[i - 1] + 1;
    // Takes a row out of both counters. It reads the row's path, so it has to run before the row
    // is moved or erased.
    auto forget = [&](const BatchFileInfo& e) {
        if (--m_pathCount[e.path] <= 0)
            m_pathCount.remove(e.path);
        if (!e.pending)
            --m_notPending;
    };
    if (runs > 64) {
        // A scattered selection of thousands: one pass instead of a move per run.
        beginResetModel();
        std::vector<BatchRow> kept;
        kept.reserve(m_rows.size() - size_t(rows.size()));
        // Both lists are in ascending order, so one cursor into the selection is enough to decide
        // for each row whether it goes or stays.
        qsizetype next = 0;
        for (int r = 0; r < fileRowCount(); ++r) {
            if (next < rows.size() && rows[next] == r) {
                forget(m_rows[r].info);
                ++next;
            } else {
                kept.push_back(std::move(m_rows[r]));
            }
        }
        m_rows = std::move(kept);
        invalidateTotals();
        endResetModel();
    } else {
        // From the bottom, one contiguous run at a time.
        int i = int(rows.size()) - 1;
        // Going upwards leaves the row numbers still to be handled valid. For 2, 3, 4, 7, 9, 10 it
        // removes 9 to 10, then 7, then 2 to 4.
        while (i >= 0) {
            int j = i;
            while (j > 0 && rows[j - 1] == rows[j] - 1)
                --j;
            beginRemoveRows({}, rows[j], rows[i]);
            for (int r = rows[j]; r <= rows[i]; ++r)
                forget(m_rows[r].info);
            m_rows.erase(m_rows.begin() + rows[j], m_rows.begin() + rows[i] + 1);
            invalidateTotals();
            endRemoveRows();
            i = j - 1;
        }
    }
    summaryChanged();
    // The number is stored text, not derived from the position, so rows below a removed one would
    // keep their old numbers without this.
    renumber();
}

void BatchListModel::renumber()
{
    for (int r = 0; r < fileRowCount(); ++r)
        m_rows[r].text(C::Number) = QStringLiteral(" ") + QString::number(r + 1);
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(fileRowCount() - 1, 0), {Qt::DisplayRole});
}

void BatchListModel::removeAll()
{
    beginResetModel();
    m_rows.clear();
    // Clearing alone keeps the vector's capacity; this asks for the memory of a long list to be
    // given back.
    m_rows.shrink_to_fit();
    m_pathCount.clear();
    m_notPending = 0;
    // Size changes went with their rows: rows added later bring estimates.
    m_changeOfSize = false;
    invalidateTotals();
    endResetModel();
}

void BatchListModel::setChecked(int row, bool checked)
{
    if (!isFileRow(row) || m_rows[row].checked == checked)
        return;
    m_rows[row].checked = checked;
    invalidateTotals();
    // The whole row is signalled, though only the first column shows the box.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    summaryChanged();
}

void BatchListModel::setAllChecked(bool checked)
{
    if (m_rows.empty())
        return;
    for (BatchRow& r : m_rows)
        r.checked = checked;
    invalidateTotals();
    emit dataChanged(index(0, 0), index(fileRowCount() - 1, columnCount() - 1));
    summaryChanged();
}

void BatchListModel::setRowText(int row, BatchColumn column, const QString& text)
{
    if (!isFileRow(row))
        return;
    m_rows[row].text(column) = text;
    // The colour of a row is worked out from several of its texts, so one changed cell can
    // recolour the whole row.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// Enters the outcome of a job in a file row. A conversion touches only the status and the output
// name; any other kind marks the row tested and normalized and, outside MP3, replaces the estimate
// with the size change.
void BatchListModel::applyRowReport(int row, const BatchRowReport& report)
{
    if (!isFileRow(row))
        return;
    BatchRow& r = m_rows[row];
    if (report.kind == BatchRowReport::Kind::Converted) {
        r.text(C::Status) = LoadString(sid::kConvertedRow);
        // Without an output path the cell repeats the status text rather than staying empty.
        r.text(C::OutputFileName) =
            report.outputPath.isEmpty() ? r.text(C::Status) : report.outputPath;
    } else {
        BatchFileInfo& e = r.info;
        r.text(C::VolumeLevel) = LoadString(sid::kTestedRow);
        r.text(C::Status) = LoadString(sid::kNormalizedRow);
        r.text(C::OutputFileName) = report.outputPath;
        if (m_batchType == kBatchMp3) {
            // Frame gains change no size.
            r.text(C::Clipping).clear();
        } else {
            // The estimate gives way to what the job changed.
            // Written elsewhere, the change is the output's against the listed file.
            const std::optional<qint64> written = report.newSize ? report.newSize : report.outputSize;
            // Has to come before fileSize is overwritten. A listed file of 1000 bytes rewritten to
            // 900 gives -100 and a new size of 900; an output of 900 bytes elsewhere also gives
            // -100, but the listed size stays 1000. With neither size reported the change is 0.
            e.sizeChange = written ? *written - e.fileSize : 0;
            if (report.newSize)
                e.fileSize = *report.newSize;
            e.estimatedSize = 0;
            // The row leaves the pending state only once, so a second report for the same row does
            // not count it twice in m_notPending.
            if (e.pending) {
                e.pending = false;
                ++m_notPending;
            }
            r.text(C::Size) = BatchSizeText(double(e.fileSize));
            r.text(C::Estimate) = BatchSizeChangeText(e.sizeChange);
        }
        // The job rewrote the listed file itself: the row lists it as it is now,
        // so that its results are not taken for another file's.
        if (report.newSize)
            StampListedFile(e);
    }
    if (report.durationMs)
        setRowDuration(row, *report.durationMs);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    invalidateTotals();
    summaryChanged();
}

// Takes over what a new probe found while the row keeps its path, check mark, number, status and
// output name. With tagsOnly the level, gain, clipping and estimate stay too, since they are not
// copied from the probe.
void BatchListModel::refreshStream(int row, const BatchRow& probed, bool tagsOnly)
{
    if (!isFileRow(row))
        return;
    BatchRow& r = m_rows[row];
    BatchFileInfo& e = r.info;
    const BatchFileInfo& p = probed.info;
    e.durationSeconds = p.durationSeconds;
    e.durationMs = p.durationMs;
    e.channels = p.channels;
    e.sampleRate = p.sampleRate;
    e.bitsPerSample = p.bitsPerSample;
    e.fileSize = p.fileSize;
    e.wavBitsPerSample = p.wavBitsPerSample;
    e.wavAvgBytesPerSec = p.wavAvgBytesPerSec;
    e.wavFormatTag = p.wavFormatTag;
    e.mp4Container = p.mp4Container;
    e.mpeg2Aac = p.mpeg2Aac;
    e.unsupported = p.unsupported;
    e.fileType = p.fileType;
    e.listedBytes = p.listedBytes;
    e.listedModifiedMs = p.listedModifiedMs;
    e.listedAsLink = p.listedAsLink;
    // The file has been probed again, so its row counts in the totals once more.
    e.gone = false;
    for (C c : {C::Size, C::Errors, C::Duration, C::SampleRate, C::BitRate, C::Mode, C::Bits, C::Channels,
                C::CodingMethod, C::AudioFormat})
        r.text(c) = probed.text(c);
    if (!tagsOnly) {
        for (C c : {C::VolumeLevel, C::Gain, C::Clipping, C::Estimate})
            r.text(c) = probed.text(c);
        e.estimatedSize = p.estimatedSize;
        e.sizeChange = p.sizeChange;
        if (e.pending != p.pending) {
            // m_notPending counts rows that are not pending, so a row that becomes pending lowers
            // it by one and one that stops being pending raises it.
            m_notPending += p.pending ? -1 : 1;
            e.pending = p.pending;
        }
    }
    r.tip = probed.tip;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    invalidateTotals();
    summaryChanged();
}

// Empties a row whose stored findings no longer hold, because the file is gone or holds something
// else. Path, check mark, status, errors and output name stay. A later refreshStream fills the row
// again and takes back the unsupported and gone marks.
void BatchListModel::forgetFile(int row, bool gone, qint64 bytesNow)
{
    if (!isFileRow(row))
        return;
    BatchRow& r = m_rows[row];
    BatchFileInfo& e = r.info;
    e.durationSeconds = 0;
    e.durationMs = 0;
    e.channels = 0;
    e.sampleRate = 0;
    e.bitsPerSample = 0;
    // A negative byte count is taken as 0, so it cannot lower the total size.
    e.fileSize = gone ? 0 : qMax<qint64>(0, bytesNow);
    e.sizeChange = 0;
    e.estimatedSize = 0;
    e.wavBitsPerSample = 0;
    e.wavAvgBytesPerSec = 0;
    e.wavFormatTag = 0;
    e.unsupported = true;
    e.gone = gone;
    for (C c : {C::Size, C::Estimate, C::Duration, C::SampleRate, C::BitRate, C::Mode, C::Bits, C::Channels,
                C::CodingMethod, C::AudioFormat, C::VolumeLevel, C::Gain, C::Clipping})
        r.text(c).clear();
    // A file still there shows what it holds now: its bytes, and no level yet.
    if (!gone) {
        r.text(C::Size) = BatchSizeText(double(e.fileSize));
        r.text(C::VolumeLevel) = LoadString(sid::kNotTested);
    }
    r.tip.clear();
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    invalidateTotals();
    summaryChanged();
}

// Shows a length in the row and also stores it if the row had none. A negative length is ignored;
// 1500 ms is stored as 1.5 seconds.
void BatchListModel::setRowDuration(int row, qint64 ms)
{
    if (!isFileRow(row) || ms < 0)
        return;
    BatchRow& r = m_rows[row];
    r.text(C::Duration) = BatchDurationText(quint64(ms));
    // The totals count each file once: an entry that has its length keeps it.
    if (r.info.durationSeconds == 0) {
        r.info.durationSeconds = ms / 1000.0;
        r.info.durationMs = ms;
    }
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    invalidateTotals();
    summaryChanged();
}

// Puts back a copy of the row taken earlier. The check mark and the number are kept as they are
// now, since the user may have changed the one and a removal or sort the other. The path count is
// not adjusted, so the copy must be of the same file.
void BatchListModel::restoreRow(int row, const BatchRow& before)
{
    if (!isFileRow(row))
        return;
    BatchRow& r = m_rows[row];
    // Compared before the row is overwritten, while the old pending state can still be read.
    if (r.info.pending != before.info.pending)
        m_notPending += before.info.pending ? -1 : 1;
    BatchRow restored = before;
    restored.checked = r.checked;
    restored.text(C::Number) = r.text(C::Number);
    r = std::move(restored);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    invalidateTotals();
    summaryChanged();
}

// The status text itself is the marker: a row with any other status is left alone, so this can be
// called for every row.
void BatchListModel::clearConverted(int row)
{
    if (!isFileRow(row) || m_rows[row].text(C::Status) != LoadString(sid::kConvertedRow))
        return;
    m_rows[row].text(C::Status).clear();
    m_rows[row].text(C::OutputFileName).clear();
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// Works like clearConverted, but the status goes back to the not normalized text instead of an
// empty one. Level and gain stay.
void BatchListModel::clearNormalized(int row)
{
    if (!isFileRow(row) || m_rows[row].text(C::Status) != LoadString(sid::kNormalizedRow))
        return;
    m_rows[row].text(C::Status) = LoadString(sid::kNotNormalized);
    m_rows[row].text(C::OutputFileName).clear();
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// Leaves the cached totals alone, because they are summed from sizes and durations and not from
// these texts.
void BatchListModel::setLevelTexts(int row, const LevelTexts& texts)
{
    if (!isFileRow(row))
        return;
    BatchRow& r = m_rows[row];
    r.text(C::VolumeLevel) = texts.volume;
    r.text(C::Gain) = texts.gain;
    if (m_batchType == kBatchMp3)
        r.text(C::Clipping) = texts.clipping;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// Recomputes the estimates for an output type and returns the column from size changes to
// estimates. With keepPending, rows that still have an estimate keep its value and only their text
// is rebuilt; rows a job has processed get a fresh one either way.
void BatchListModel::updateEstimates(int outputType, const EstimateSettings& settings, bool keepPending)
{
    m_changeOfSize = false;
    for (BatchRow& r : m_rows) {
        BatchFileInfo& e = r.info;
        if (e.gone) {
            // Nothing is known of a file that is gone: no estimate, none counted.
            e.estimatedSize = 0;
            e.pending = true;
            continue;
        }
        if (!(keepPending && e.pending)) {
            e.estimatedSize = RecomputedEstimate(outputType, e, settings);
            e.pending = true;
        }
        // A file of no known length has no estimate, as listing it shows.
        r.text(C::Estimate) = e.durationSeconds == 0 ? QString()
            : EstimateCellText(e.estimatedSize, outputType, e.unsupported, settings.aacExtensionCode);
    }
    // Each row leaves the loop pending, whichever branch it took, so the counter can simply be set
    // to zero.
    m_notPending = 0;
    invalidateTotals();
    const int col = BatchColumnIndex(m_batchType, C::Estimate);
    emit headerDataChanged(Qt::Horizontal, col, col);
    // Runs to the last row of the table, so the two summary cells of this column are refreshed
    // along with the files.
    if (!m_rows.empty())
        emit dataChanged(index(0, col), index(rowCount() - 1, col));
}

// Derives the colour from the row's texts. Converted is tested first, then MP3 clipping, then the
// level; an error overrides them all, so a converted file with errors gets the Errors colour.
BatchRowColour BatchListModel::rowColour(int row) const
{
    if (!isFileRow(row))
        return BatchRowColour::Summary;
    const BatchRow& r = m_rows[row];
    BatchRowColour c;
    if (r.text(C::Status) == LoadString(sid::kConvertedRow)) {
        c = BatchRowColour::Converted;
    } else if (m_batchType == kBatchMp3
               && r.text(C::Clipping).indexOf(LoadString(sid::kYes), 5) >= 0) {
        c = BatchRowColour::Clipping;
    } else {
        const QString& level = r.text(C::VolumeLevel);
        // The tested text must match exactly, while the not tested text may be part of a longer
        // one. Anything else is taken as a measured level.
        if (level == LoadString(sid::kTestedRow))
            c = BatchRowColour::Tested;
        else if (level.contains(LoadString(sid::kNotTested)))
            c = BatchRowColour::NotTested;
        else
            c = BatchRowColour::Result;
    }
    if (r.text(C::Errors) == LoadString(sid::kYes))
        c = BatchRowColour::Errors;
    return c;
}

// Sums the list once and keeps the result until invalidateTotals, as each summary cell and both
// status texts ask for it.
BatchTotals BatchListModel::totals() const
{
    if (m_totalsValid)
        return m_totals;
    BatchTotals t;
    for (const BatchRow& r : m_rows) {
        const BatchFileInfo& e = r.info;
        // Every row shown counts as a file; one whose file is gone adds no figure.
        ++t.files;
        if (r.checked)
            ++t.checkedFiles;
        if (e.gone)
            continue;
        // Under "Change of Size" the totals hold what the job changed.
        const double amount = m_changeOfSize ? (e.pending ? 0.0 : double(e.sizeChange))
                                             : (e.pending ? e.estimatedSize : 0.0);
        t.sizeBytes += e.fileSize;
        t.estimateBytes += amount;
        // The lower bound comes before the conversion, since -1 as an unsigned 64-bit number would
        // be an enormous duration.
        t.durationMs += quint64(qMax<qint64>(0, e.durationMs));
        if (r.checked) {
            t.checkedSizeBytes += e.fileSize;
            t.checkedEstimateBytes += amount;
            t.checkedDurationMs += quint64(qMax<qint64>(0, e.durationMs));
        }
    }
    m_totals = t;
    m_totalsValid = true;
    return t;
}

namespace {

// Writes the sign by hand and passes on the magnitude: -2048 gives " -" and the text for 2048.
// Estimates and a change of zero carry no sign.
QString EstimateTotalText(double v, bool changeOfSize)
{
    if (!changeOfSize)
        return BatchSizeText(v, true);
    const qint64 whole = qint64(v);
    if (whole > 0)
        return QStringLiteral(" +") + BatchSizeText(v, true);
    if (whole < 0)
        return QStringLiteral(" -") + BatchSizeText(-v, true);
    return BatchSizeText(v, true);
}

QString CountText(int n)
{
    return QString::number(n) + LoadString(n == 1 ? sid::kOneFile : sid::kFiles);
}

} // namespace

// Fills the four columns that have a sum or a label; the others stay empty in the summary rows.
QString BatchListModel::summaryText(bool checkedRow, BatchColumn column) const
{
    const BatchTotals t = totals();
    switch (column) {
    case C::Number: return LoadString(checkedRow ? sid::kTotalCheckedRow : sid::kTotalRow);
    case C::Size: return BatchSizeText(double(checkedRow ? t.checkedSizeBytes : t.sizeBytes), true);
    case C::Duration: return BatchDurationText(checkedRow ? t.checkedDurationMs : t.durationMs);
    case C::Estimate:
        return EstimateTotalText(checkedRow ? t.checkedEstimateBytes : t.estimateBytes, m_changeOfSize);
    default: return QString();
    }
}

QString BatchListModel::statusLeft() const
{
    const BatchTotals t = totals();
    const QString label = LoadString(m_changeOfSize ? sid::kChangeOfSizeLabel : sid::kEstimatedSizeLabel);
    return LoadString(sid::kListContains) + CountText(t.files) + QStringLiteral(", ")
        + BatchSizeText(double(t.sizeBytes), true) + QStringLiteral("; ")
        + LoadString(sid::kTotalDuration) + BatchDurationText(t.durationMs) + QStringLiteral("; ")
        + label + EstimateTotalText(t.estimateBytes, m_changeOfSize);
}

QString BatchListModel::statusRight() const
{
    const BatchTotals t = totals();
    const QString label = LoadString(m_changeOfSize ? sid::kChangeOfSizeLabel : sid::kEstimatedSizeLabel);
    return LoadString(sid::kTotalCheckedRow) + CountText(t.checkedFiles) + QStringLiteral(", ")
        + BatchSizeText(double(t.checkedSizeBytes), true) + QStringLiteral("; ")
        + LoadString(sid::kTotalDuration) + BatchDurationText(t.checkedDurationMs)
        + QStringLiteral("; ") + label + EstimateTotalText(t.checkedEstimateBytes, m_changeOfSize);
}

// Signals the two rows below the last file. An empty list has no such rows, hence the early
// return.
void BatchListModel::summaryChanged()
{
    if (m_rows.empty())
        return;
    emit dataChanged(index(fileRowCount(), 0), index(fileRowCount() + 1, columnCount() - 1));
}

QString BatchListModel::cellText(int row, BatchColumn column) const
{
    // Summary rows are handled first because they have no entry in m_rows; reading one there would
    // run past the end. The second of them is the row for checked files.
    if (isSummaryRow(row))
        return summaryText(row == fileRowCount() + 1, column);
    switch (column) {
    case C::FileName: return displayName(row);
    case C::Estimate:
        // Under "Change of Size" a row shows what a job changed, or nothing:
        // an estimate is no change.
        if (m_changeOfSize && m_rows[row].info.pending)
            return QString();
        return m_rows[row].text(column);
    default: return m_rows[row].text(column);
    }
}

int BatchListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent gives 0 because a table's cells have no children. Three files make five rows,
    // with the summaries at rows 3 and 4.
    if (parent.isValid() || m_rows.empty())
        return 0;
    return fileRowCount() + 2;
}

int BatchListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(BatchColumnsFor(m_batchType).size());
}

QVariant BatchListModel::data(const QModelIndex& idx, int role) const
{
    if (!idx.isValid() || idx.row() >= rowCount() || idx.column() >= columnCount())
        return {};
    const int row = idx.row();
    const BatchColumn column = BatchColumnsFor(m_batchType)[idx.column()];
    const bool file = isFileRow(row);
    switch (role) {
    case Qt::DisplayRole:
        return cellText(row, column);
    case Qt::CheckStateRole:
        if (file && column == C::Number)
            return m_rows[row].checked ? Qt::Checked : Qt::Unchecked;
        // An invalid value means no check box, so the box appears only in the number column of
        // file rows.
        return {};
    case Qt::ToolTipRole:
        if (file && column == C::FileName)
            return m_rows[row].tip;
        return {};
    case Qt::TextAlignmentRole: {
        bool left = column == C::Number || column == C::FileName || column == C::OutputFileName;
        // In summary rows only the label is left-aligned; the sums are centred whatever their
        // column.
        if (!file)
            left = column == C::Number;
        else if (column == C::AudioFormat)
            left = m_batchType != kBatchMp3;
        else if (column == C::CodingMethod)
            left = m_batchType == kBatchOgg;
        else if (column == C::Bits)
            left = m_batchType == kBatchAac || m_batchType == kBatchAlac;
        return QVariant::fromValue(Qt::Alignment((left ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter));
    }
    case RowColourRole:
        return int(rowColour(row));
    case PathRole:
        return rowPath(row);
    case SummaryRowRole:
        return !file;
    default:
        return {};
    }
}

bool BatchListModel::setData(const QModelIndex& idx, const QVariant& value, int role)
{
    // The check mark is the only thing a view can edit; a partly checked value counts as unchecked
    // in the line below.
    if (role != Qt::CheckStateRole || !idx.isValid() || !isFileRow(idx.row()) || idx.column() != 0)
        return false;
    setChecked(idx.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags BatchListModel::flags(const QModelIndex& idx) const
{
    if (!idx.isValid())
        return Qt::NoItemFlags;
    // Summary rows cannot be selected or checked, so a selection made in the view holds files
    // only.
    if (!isFileRow(idx.row()))
        return Qt::ItemIsEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (idx.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant BatchListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= columnCount())
        return {};
    const BatchColumn column = BatchColumnsFor(m_batchType)[section];
    if (column == C::Estimate && m_changeOfSize)
        return LoadString(sid::kChangeOfSizeTitle);
    const int id = BatchColumnTitleId(column);
    return id ? LoadString(id) : QString();
}

// Sorts the file rows by the text each cell shows, so file names sort in their shortened form.
// Only files are permuted; the summary rows stay at the bottom.
void BatchListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columnCount() || m_rows.size() < 2)
        return;
    const BatchColumn kind = BatchColumnsFor(m_batchType)[column];
    const int n = fileRowCount();
    // The texts are collected once up front, because cellText would otherwise build them again for
    // each comparison.
    QVector<QString> keys(n);
    for (int r = 0; r < n; ++r)
        keys[r] = cellText(r, kind);
    QVector<int> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    // A stable sort leaves rows with equal texts in their present order in both directions, so
    // sorting by one column and then another keeps the first order within ties.
    std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) {
        const int c = keys[a].compare(keys[b]);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    // Must be sent before the rows move: views use this signal to store their selection as
    // persistent indexes, which are remapped below.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The inverse of perm, from old row to new. With perm 2, 0, 1 old row 2 comes first, so newPos
    // is 1, 2, 0.
    QVector<int> newPos(n);
    for (int i = 0; i < n; ++i)
        newPos[perm[i]] = i;
    std::vector<BatchRow> sorted;
    sorted.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        sorted.push_back(std::move(m_rows[perm[i]]));
    m_rows = std::move(sorted);
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList to;
    to.reserve(persistent.size());
    // Selection and current cell follow their files to the new rows. Indexes on summary rows stay
    // as they are, and newPos has no entry for them.
    for (const QModelIndex& p : persistent)
        to.append(isFileRow(p.row()) ? index(newPos[p.row()], p.column()) : p);
    changePersistentIndexList(persistent, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    // The numbers move with their rows, then count from the top again.
    renumber();
}

} // namespace plenvo
