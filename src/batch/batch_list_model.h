#pragma once
// The batch window's list: one row per listed file, in display order, each row
// owning its entry (BatchFileInfo, full path) and its texts, and below the file
// rows the two summary rows " Total:" and " Total Checked: " while there are
// files. The summary rows are not stored: they are always the last two rows,
// whatever the sort. The totals are summed from the rows, so they are right after
// every add, remove, tick and sort.
//
// Core code (Qt Core only): colours are given as BatchRowColour through
// BatchListModel::RowColourRole; the view turns them into brushes.
#include "batch/batch_file_info.h"
#include "batch/batch_texts.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QVector>
#include <array>
#include <optional>
#include <vector>

namespace plenvo {

// What a column shows; its position depends on the batch type.
enum class BatchColumn {
    Number,
    FileName,
    Size,
    Estimate,     // "Estimated Size", or "Change of Size" after a normalization
    VolumeLevel,
    Gain,
    Clipping,     // MP3 only
    Errors,
    Duration,
    SampleRate,
    BitRate,      // MP3, Ogg Vorbis, AAC/ALAC
    Mode,         // MP3 only
    Bits,
    Channels,
    CodingMethod, // MP3, Ogg Vorbis
    AudioFormat,
    Status,
    OutputFileName,
};
inline constexpr int kBatchColumnKinds = int(BatchColumn::OutputFileName) + 1;

// The columns of a batch type in display order (MP3 16, Ogg and AAC/ALAC 15,
// WAV, FLAC and APE 14).
const QVector<BatchColumn>& BatchColumnsFor(int batchType);
// The index of a column in the layout of a batch type; -1 when it has none.
int BatchColumnIndex(int batchType, BatchColumn column);
// The string id of a column's title.
int BatchColumnTitleId(BatchColumn column);

// Text colours of the rows.
enum class BatchRowColour {
    NotTested,  // 0,0,0
    Tested,     // 0,112,56
    Result,     // 55,57,203
    Clipping,   // 248,50,69
    Errors,     // 255,130,0
    Converted,  // 12,123,153
    Summary,    // 6,30,105 on white
};
// 0xRRGGBB of a colour.
quint32 BatchRowColourRgb(BatchRowColour colour);

// One file row: the entry, the texts by column kind, the tick and the tip of the
// File Name cell. texts[FileName] is not used: the name shown comes from the
// path; texts[Number] is kept by the model.
struct BatchRow {
    BatchFileInfo info;
    std::array<QString, kBatchColumnKinds> texts;
    bool checked = true;
    QString tip;

    QString& text(BatchColumn c) { return texts[size_t(c)]; }
    const QString& text(BatchColumn c) const { return texts[size_t(c)]; }
};

// What a batch job leaves in the row of a file it processed.
struct BatchRowReport {
    enum class Kind { Normalized, Converted };
    Kind kind = Kind::Normalized;
    // The listed file was rewritten and has this size now.
    std::optional<qint64> newSize;
    // The size of the file the job wrote elsewhere (the listed file stays).
    std::optional<qint64> outputSize;
    QString outputPath;  // the file the job wrote
    // The length a decode of the file found (a compressed WAV), as WM_APP+54 brings it.
    std::optional<qint64> durationMs;
};

struct BatchTotals {
    int files = 0;
    int checkedFiles = 0;
    qint64 sizeBytes = 0;
    qint64 checkedSizeBytes = 0;
    double estimateBytes = 0;       // estimates, or size changes after a normalization
    double checkedEstimateBytes = 0;
    quint64 durationMs = 0;
    quint64 checkedDurationMs = 0;
};

class BatchListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        RowColourRole = Qt::UserRole + 1, // int(BatchRowColour)
        PathRole,                         // full path of a file row; empty for summary rows
        SummaryRowRole,                   // bool
    };

    explicit BatchListModel(int batchType, QObject* parent = nullptr);

    int batchType() const { return m_batchType; }
    // Another layout (the AAC and ALAC batches share one).
    void setBatchType(int batchType);

    // The window's folder: files in it are shown by bare name.
    void setListFolder(const QString& folder);
    QString listFolder() const { return m_folder; }

    // Column 3's title: "Estimated Size" or, after a normalization, "Change of Size".
    void setChangeOfSizeTitle(bool changeOfSize);
    bool changeOfSizeTitle() const { return m_changeOfSize; }

    // --- file rows (index = display row; summary rows follow them) ----------
    int fileRowCount() const { return int(m_rows.size()); }
    bool isFileRow(int row) const { return row >= 0 && row < fileRowCount(); }
    bool isSummaryRow(int row) const;
    const BatchRow& fileRow(int row) const { return m_rows[row]; }
    const BatchFileInfo& entry(int row) const { return m_rows[row].info; }
    BatchFileInfo& entry(int row) { return m_rows[row].info; }
    // The one resolution of a row's file: its full path; empty for a summary row.
    QString rowPath(int row) const;
    // The text the File Name column shows for a file row.
    QString displayName(int row) const;
    // Whether a file with exactly this path (letter case counts) is listed.
    bool containsPath(const QString& path) const;
    // Whether every listed entry has its estimate (an empty list passes).
    bool allPending() const { return m_notPending == 0; }
    // The bit scale the listed files choose for the level presets: the depth
    // they all share when it is 8, 24 or 32 bits (a compressed WAV counts as 16,
    // FileBitScale); 16 for mixed depths, 16-bit files or no file.
    int listedBitScale() const;

    void reserve(int rows) { m_rows.reserve(rows); }
    // Appends a probed file at the end of the file rows; its number is " n".
    void appendFile(BatchRow row);
    // Removes the given file rows (summary rows in the list are ignored).
    void removeFileRows(QList<int> rows);
    void removeAll();
    void setChecked(int row, bool checked);
    void setAllChecked(bool checked);
    // Writes texts of a file row (results of a job, levels from the database).
    void setRowText(int row, BatchColumn column, const QString& text);
    void setLevelTexts(int row, const LevelTexts& texts);
    // A row whose conversion failed: it no longer reads " converted" nor names an output.
    void clearConverted(int row);
    // A row whose file a normalization left as it is (the user kept the file at
    // its output): it reads " not normalized" again and names no output.
    void clearNormalized(int row);
    // A processed file: its entry (size, size change, estimate), its result
    // columns and the totals.
    void applyRowReport(int row, const BatchRowReport& report);
    // The file of a row was probed again: its stream columns and entry take what
    // the probe found now, and so do its level cells and its estimate or size
    // change (another file's figures do not stand) unless tagsOnly (the program
    // only rewrote the file's tags); status, tick and number stay.
    void refreshStream(int row, const BatchRow& probed, bool tagsOnly = false);
    // A run came to a row whose file is no longer there as the list's type
    // knows it: its figure and level cells (size, estimate, length, stream
    // columns, levels and gains) and tip are emptied and its entry holds none.
    // gone: the file no longer exists, and the row adds no figure to the totals
    // (it still counts as a file); otherwise it counts as a file of bytesNow
    // bytes, and shows them.
    void forgetFile(int row, bool gone, qint64 bytesNow = 0);
    // A decode learned the length of a row's file: the Duration column shows it,
    // and the entry takes it when it had none.
    void setRowDuration(int row, qint64 ms);
    // A processed row whose result was lost afterwards: back to what it was
    // before its report (its tick and number stay as they are).
    void restoreRow(int row, const BatchRow& before);
    // Recomputes every estimate for the output chosen and its settings, as
    // listing the files now would (keepPending: entries whose estimate stands
    // keep it).
    void updateEstimates(int outputType, const EstimateSettings& settings, bool keepPending);

    BatchRowColour rowColour(int row) const;
    BatchTotals totals() const;
    // The status-line texts: " The list contains: 3 files, 1.500 kB; Total
    // Duration: ...; Estimated Size: ..." and the same from " Total Checked: ".
    QString statusLeft() const;
    QString statusRight() const;
    // Texts of the summary rows by column kind (Number, Size, Estimate, Duration).
    QString summaryText(bool checkedRow, BatchColumn column) const;

    // --- QAbstractTableModel ------------------------------------------------
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Sorts the file rows by the column's text (stable; the File Name column by
    // the text shown); the summary rows stay last.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void invalidateTotals() { m_totalsValid = false; }
    void summaryChanged();
    void renumber();
    QString cellText(int row, BatchColumn column) const;

    int m_batchType;
    QString m_folder;
    bool m_changeOfSize = false;
    std::vector<BatchRow> m_rows;
    QHash<QString, int> m_pathCount;
    int m_notPending = 0;
    mutable bool m_totalsValid = false;
    mutable BatchTotals m_totals;
};

} // namespace plenvo
