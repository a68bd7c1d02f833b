// The batch list model: summary rows pinned under sorts, totals after every
// change, status texts, row colours, the path kept whole.
#include "batch/batch_list_model.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

using namespace plenvo;
using C = BatchColumn;

namespace {

// Builds a row as a finished probe would leave it. An estimate of 0 stands for none, which also
// clears the pending mark; an unsupported file starts unticked with "Yes" under Errors. The
// leading blanks of the level and status texts belong to them, and the colour test uses the same
// spelling.
BatchRow Row(const QString& path, qint64 size, qint64 ms, double estimate = 0, bool unsupported = false)
{
    BatchRow r;
    r.info.path = path;
    r.info.fileSize = size;
    r.info.durationMs = ms;
    r.info.durationSeconds = ms / 1000.0;
    r.info.estimatedSize = estimate;
    r.info.pending = estimate != 0;
    r.info.unsupported = unsupported;
    r.checked = !unsupported;
    r.text(C::Size) = BatchSizeText(double(size));
    r.text(C::VolumeLevel) = " not tested";
    r.text(C::Errors) = unsupported ? "Yes" : "No";
    r.text(C::Status) = " not normalized";
    return r;
}

// Reads a cell the way a view does, through the index of the model's own type, since one column
// can stand at different places in different types.
QString Cell(const BatchListModel& m, int row, C column)
{
    return m.data(m.index(row, BatchColumnIndex(m.batchType(), column))).toString();
}

TEST(BatchListModel, ColumnLayouts)
{
    EXPECT_EQ(BatchColumnsFor(kBatchMp3).size(), 16);
    EXPECT_EQ(BatchColumnsFor(kBatchOgg).size(), 15);
    EXPECT_EQ(BatchColumnsFor(kBatchAlac).size(), 15);
    EXPECT_EQ(BatchColumnsFor(kBatchApe).size(), 14);
    // The clipping column exists for MP3 and pushes the later ones along: Duration is 8 there and
    // 7 for WAV, where asking for Clipping gives -1.
    EXPECT_EQ(BatchColumnIndex(kBatchMp3, C::Clipping), 6);
    EXPECT_EQ(BatchColumnIndex(kBatchMp3, C::Duration), 8);
    EXPECT_EQ(BatchColumnIndex(kBatchWav, C::Duration), 7);
    EXPECT_EQ(BatchColumnIndex(kBatchWav, C::OutputFileName), 13);
    EXPECT_EQ(BatchColumnIndex(kBatchAac, C::Bits), 11);
    EXPECT_EQ(BatchColumnIndex(kBatchWav, C::Clipping), -1);
}

TEST(BatchListModel, TotalsFollowAddRemoveTickAndSort)
{
    BatchListModel m(kBatchWav);
    // Watches the model's signals from here on and ends the program when a change is announced
    // wrongly. Declared after the model, so it is destroyed first.
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(m.rowCount(), 0); // no summary rows without files
    EXPECT_EQ(m.statusLeft(), " The list contains: 0 files, 0 bytes; Total Duration: 00:00:00; "
                              "Estimated Size: 0 bytes");

    m.appendFile(Row("/m/a.wav", 3500000, 180000));
    // One file and the two summary rows.
    EXPECT_EQ(m.rowCount(), 3);
    // 3500000 / 1048576 is 3.338 MB. 180000 ms are three minutes, so the first field of the
    // duration counts minutes, not hours.
    EXPECT_EQ(m.statusLeft(), " The list contains: 1 file, 3.338 MB; Total Duration: 03:00:00; "
                              "Estimated Size: 0 bytes");
    EXPECT_EQ(m.statusRight(), " Total Checked: 1 file, 3.338 MB; Total Duration: 03:00:00; "
                               "Estimated Size: 0 bytes");

    // Sizes past 4 GiB and durations past 49.7 days add up.
    m.appendFile(Row("/m/b.wav", 5'000'000'000LL, 4'300'000'000LL, 1024));
    m.appendFile(Row("/m/c.wav", 2048, 1000, 0, true));
    // The third file is unsupported and so unticked: it counts in the totals but not in the
    // checked ones.
    BatchTotals t = m.totals();
    EXPECT_EQ(t.files, 3);
    EXPECT_EQ(t.checkedFiles, 2);
    EXPECT_EQ(t.sizeBytes, 3500000 + 5'000'000'000LL + 2048);
    EXPECT_EQ(t.checkedSizeBytes, 3500000 + 5'000'000'000LL);
    EXPECT_EQ(t.durationMs, 180000 + 4'300'000'000ull + 1000);
    EXPECT_EQ(t.checkedDurationMs, 180000 + 4'300'000'000ull);
    // The other two rows have no estimate and add 0.
    EXPECT_DOUBLE_EQ(t.estimateBytes, 1024);

    // An unsupported row can still be ticked by a call.
    m.setChecked(2, true);
    m.setChecked(0, false);
    t = m.totals();
    // The count is 2 as before, but now for b and c; the size is what shows that the right rows
    // are counted.
    EXPECT_EQ(t.checkedFiles, 2);
    EXPECT_EQ(t.checkedSizeBytes, 5'000'000'000LL + 2048);
    // With three files the Total row is 3 and the Total Checked row is 4.
    EXPECT_EQ(Cell(m, 4, C::Size), BatchSizeText(double(t.checkedSizeBytes), true));
    EXPECT_EQ(Cell(m, 4, C::Number), " Total Checked: ");

    // A sort by size text puts "2 kB" first; the summary rows stay last.
    m.sort(BatchColumnIndex(kBatchWav, C::Size), Qt::AscendingOrder);
    EXPECT_EQ(m.rowPath(0), "/m/c.wav");
    EXPECT_EQ(Cell(m, 3, C::Number), " Total:");
    EXPECT_EQ(Cell(m, 4, C::Number), " Total Checked: ");
    EXPECT_TRUE(m.data(m.index(4, 0), BatchListModel::SummaryRowRole).toBool());
    m.sort(BatchColumnIndex(kBatchWav, C::Size), Qt::DescendingOrder);
    EXPECT_EQ(m.rowPath(0), "/m/b.wav"); // "4.657 GB" sorts above "3.338 MB" as text
    EXPECT_EQ(m.rowPath(1), "/m/a.wav");
    EXPECT_EQ(m.rowPath(2), "/m/c.wav");
    // The number is that of the row's place, so b, which was added second, shows 1 here.
    EXPECT_EQ(Cell(m, 0, C::Number), " 1");
    EXPECT_EQ(Cell(m, 3, C::Number), " Total:");
    // A sort moves rows and may not touch the sums.
    EXPECT_EQ(m.totals().sizeBytes, t.sizeBytes);

    // Removing keeps totals right and numbers follow the rows' places.
    m.removeFileRows({1, 3, 4}); // summary rows in the selection are ignored
    // The order before the removal was b, a, c, so row 1 was a.
    t = m.totals();
    EXPECT_EQ(t.files, 2);
    EXPECT_EQ(t.sizeBytes, 5'000'000'000LL + 2048);
    EXPECT_EQ(Cell(m, 0, C::Number), " 1");
    EXPECT_EQ(Cell(m, 1, C::Number), " 2");
    // The lookup by path must forget a removed file, or it could not be added again.
    EXPECT_FALSE(m.containsPath("/m/a.wav"));
    EXPECT_TRUE(m.containsPath("/m/c.wav"));

    m.setAllChecked(false);
    EXPECT_EQ(m.statusRight(), " Total Checked: 0 files, 0 bytes; Total Duration: 00:00:00; "
                               "Estimated Size: 0 bytes");
    m.removeFileRows({0, 1});
    // The summary rows go with the last file.
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.totals().sizeBytes, 0);
}

TEST(BatchListModel, ChangeOfSizeTotals)
{
    BatchListModel m(kBatchFlac);
    BatchRow a = Row("/m/a.flac", 1000, 1000);
    a.info.sizeChange = -4096;
    BatchRow b = Row("/m/b.flac", 1000, 1000);
    b.info.sizeChange = 2048;
    m.appendFile(a);
    m.appendFile(b);
    // Column 3 and the status texts now add up size changes in place of estimates.
    m.setChangeOfSizeTitle(true);
    EXPECT_EQ(m.headerData(3, Qt::Horizontal).toString(), "Change of Size");
    // -4096 + 2048 is -2048, shown in kB with its sign.
    EXPECT_TRUE(m.statusLeft().endsWith("Change of Size: -2 kB"));
    m.setChecked(0, false);
    // With a unticked, the right text holds the +2048 of b alone.
    EXPECT_TRUE(m.statusRight().endsWith("Change of Size: +2 kB"));
    m.setChecked(1, false);
    // A sum of zero has no sign, and no blank after the colon.
    EXPECT_TRUE(m.statusRight().endsWith("Change of Size:0 bytes"));
}

TEST(BatchListModel, RowReportFillsTheResultColumns)
{
    using K = BatchRowReport::Kind;
    struct Case {
        const char* name;
        int type;
        K kind;
        // Empty when the listed file kept its size, as when the result went to another folder.
        std::optional<qint64> newSize;
        QString output;
        QString size, change, level, status, out;
        double estimateTotal; // column 3 total: changes, or estimates still standing
    };
    // The first row starts at 5000 bytes, 4.883 kB. Grown by 2048 it is 7048, or 6.883 kB; shrunk
    // by 2048 it is 2952, or 2.883 kB. Where the estimates still stand, the total is 1000 + 1000.
    // A conversion without an output name shows the status text in the name column.
    const Case cases[] = {
        {"in place, grown", kBatchWav, K::Normalized, 5000 + 2048, "/m/a.wav",
         "6.883 kB", "+2 kB", " tested", " normalized", "/m/a.wav", 2048},
        {"in place, shrunk", kBatchApe, K::Normalized, 5000 - 2048, "/m/a.wav",
         "2.883 kB", "-2 kB", " tested", " normalized", "/m/a.wav", -2048},
        {"into another folder", kBatchWav, K::Normalized, std::nullopt, "/out/a.wav",
         "4.883 kB", "0 bytes", " tested", " normalized", "/out/a.wav", 0},
        // Frame gains: sizes and the estimate column stay, the clipping column empties.
        {"mp3", kBatchMp3, K::Normalized, std::nullopt, "/m/a.wav",
         "4.883 kB", "1000 bytes", " tested", " normalized", "/m/a.wav", 2000},
        {"converted", kBatchWav, K::Converted, std::nullopt, "/m/a.mp3",
         "4.883 kB", "1000 bytes", " not tested", " converted", "/m/a.mp3", 2000},
        {"converted, no name", kBatchWav, K::Converted, std::nullopt, QString(),
         "4.883 kB", "1000 bytes", " not tested", " converted", " converted", 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BatchListModel m(c.type);
        BatchRow row = Row("/m/a.wav", 5000, 1000, 1000);
        // Row sets the number but no text for the estimate, so the cell that has to survive is
        // filled by hand.
        row.text(C::Estimate) = "1000 bytes";
        row.text(C::Clipping) = "Left: No; Right: No";
        m.appendFile(row);
        // A second row without a report: its estimate of 1000 must stay out of a total of changes,
        // which is 2048 in the first case and not 3048.
        m.appendFile(Row("/m/b.wav", 7000, 1000, 1000));
        const bool normalized = c.kind == K::Normalized;
        // Chosen before the report is applied, as it decides what column 3 adds up. MP3 and
        // conversions keep the estimates.
        m.setChangeOfSizeTitle(normalized && c.type != kBatchMp3);
        BatchRowReport report;
        report.kind = c.kind;
        report.newSize = c.newSize;
        report.outputPath = c.output;
        m.applyRowReport(0, report);

        EXPECT_EQ(Cell(m, 0, C::Size), c.size);
        EXPECT_EQ(Cell(m, 0, C::Estimate), c.change);
        EXPECT_EQ(Cell(m, 0, C::VolumeLevel), c.level);
        EXPECT_EQ(Cell(m, 0, C::Status), c.status);
        EXPECT_EQ(Cell(m, 0, C::OutputFileName), c.out);
        // The other types here have no such column to read.
        if (c.type == kBatchMp3)
            EXPECT_EQ(Cell(m, 0, C::Clipping), "");
        EXPECT_EQ(m.totals().sizeBytes, c.newSize.value_or(5000) + 7000);
        EXPECT_EQ(m.totals().estimateBytes, c.estimateTotal);
        // Row 2 is the Total row under two files.
        EXPECT_EQ(Cell(m, 2, C::Size), BatchSizeText(double(c.newSize.value_or(5000) + 7000), true));
    }
}

TEST(BatchListModel, RowColours)
{
    // The cases fix the order of precedence: Errors wins over Clipping, Clipping over Result, and
    // Converted stands even when the clipping text says "Yes". One clipped channel is enough.
    struct Case {
        int type;
        const char* volume;
        const char* clipping;
        const char* errors;
        const char* status;
        BatchRowColour colour;
    } cases[] = {
        {kBatchMp3, " not tested", "", "No", " not normalized", BatchRowColour::NotTested},
        {kBatchMp3, " tested", "", "No", " normalized", BatchRowColour::Tested},
        {kBatchMp3, "Left: 85.0 dB; Right: 84.0 dB", "Left: No; Right: No", "No", "", BatchRowColour::Result},
        {kBatchMp3, "Left: 85.0 dB; Right: 84.0 dB", "Left: No; Right: Yes", "No", "", BatchRowColour::Clipping},
        {kBatchMp3, "Left: 85.0 dB; Right: 84.0 dB", "Left: No; Right: Yes", "Yes", "", BatchRowColour::Errors},
        {kBatchMp3, " not tested", "Left: Yes; Right: No", "No", " converted", BatchRowColour::Converted},
        {kBatchAac, " not tested", "", "No", " converted", BatchRowColour::Converted},
        {kBatchWav, " not tested", "", "Yes", " not normalized", BatchRowColour::Errors},
        {kBatchWav, "Mono Channel: -3.0 dB", "", "No", "", BatchRowColour::Result},
    };
    for (const Case& c : cases) {
        BatchListModel m(c.type);
        BatchRow r = Row("/a", 1, 1);
        // The entry behind the row is the same for each case apart from the model's type; the
        // colour has to follow from these four texts.
        r.text(C::VolumeLevel) = c.volume;
        r.text(C::Clipping) = c.clipping;
        r.text(C::Errors) = c.errors;
        r.text(C::Status) = c.status;
        m.appendFile(r);
        EXPECT_EQ(m.rowColour(0), c.colour) << c.type << c.volume << c.clipping << c.errors << c.status;
        EXPECT_EQ(m.data(m.index(0, 0), BatchListModel::RowColourRole).toInt(), int(c.colour));
    }
    EXPECT_EQ(BatchRowColourRgb(BatchRowColour::Clipping), 0xF83245u);
    EXPECT_EQ(BatchRowColourRgb(BatchRowColour::Summary), 0x061E69u);
}

TEST(BatchListModel, FullPathKeptNameShownInListFolder)
{
    BatchListModel m(kBatchWav);
    m.appendFile(Row("/music/a.wav", 1, 1));
    m.appendFile(Row("/music/sub/b.wav", 1, 1));
    m.appendFile(Row("/a.wav", 1, 1));
    m.setListFolder("/music/");
    EXPECT_EQ(Cell(m, 0, C::FileName), "a.wav");
    // The name stands alone for files directly in the list folder; one in a subfolder keeps its
    // full path.
    EXPECT_EQ(Cell(m, 1, C::FileName), "/music/sub/b.wav");
    EXPECT_EQ(m.rowPath(0), "/music/a.wav");
    // The role gives the full path even for the cell that shows the bare name.
    EXPECT_EQ(m.data(m.index(0, 1), BatchListModel::PathRole).toString(), "/music/a.wav");
    // Another folder: the row shows its full path again, the entry is the same.
    m.setListFolder("/music/sub");
    EXPECT_EQ(Cell(m, 0, C::FileName), "/music/a.wav");
    EXPECT_EQ(Cell(m, 1, C::FileName), "b.wav");
    m.setListFolder("/");
    EXPECT_EQ(Cell(m, 2, C::FileName), "a.wav");
    // Sorting by the File Name column sorts what is shown.
    m.sort(1, Qt::DescendingOrder); // "a.wav" > "/music/sub/b.wav" > "/music/a.wav"
    // The letter "a" sorts after "/", which puts the shortened name on top; sorted by full path,
    // /a.wav would come last.
    EXPECT_EQ(m.rowPath(0), "/a.wav");
    EXPECT_EQ(m.rowPath(1), "/music/sub/b.wav");
    EXPECT_EQ(m.rowPath(2), "/music/a.wav");
}

TEST(BatchListModel, EstimateGateAndUpdate)
{
    BatchListModel m(kBatchWav);
    // An empty list passes, since no row speaks against it.
    EXPECT_TRUE(m.allPending());
    m.appendFile(Row("/a.wav", 1000, 180000, 10));
    EXPECT_TRUE(m.allPending());
    m.appendFile(Row("/b.wav", 1000, 0, 0)); // no duration: no estimate
    EXPECT_FALSE(m.allPending());
    m.removeFileRows({1});
    // The answer is worked out from the rows that remain, so removing the one without an estimate
    // restores it.
    EXPECT_TRUE(m.allPending());

    EstimateSettings s;
    s.flacLevel = 5;
    // entry hands out the stored entry for writing; the estimate needs rate, channels and bits,
    // which Row does not set.
    m.entry(0).sampleRate = 44100;
    m.entry(0).channels = 2;
    m.entry(0).bitsPerSample = 16;
    m.updateEstimates(kBatchFlac, s, false);
    EXPECT_EQ(Cell(m, 0, C::Estimate), "19.077 MB (flac)");
    // 180 s x 44100 x 2 channels x 2 bytes are 31752000 bytes, and the result is 63 percent of
    // that. Divided by 1048576 it is the 19.077 MB above.
    EXPECT_DOUBLE_EQ(m.totals().estimateBytes, 20003760);
    // A value the calculation would not produce for this file, so seeing it again proves that the
    // flag kept it and just the text was built anew.
    m.entry(0).estimatedSize = 7;
    m.updateEstimates(kBatchFlac, s, true); // kept where it stands
    EXPECT_EQ(Cell(m, 0, C::Estimate), "7 bytes (flac)");
}

TEST(BatchListModel, ThousandsOfRows)
{
    BatchListModel m(kBatchMp3);
    for (int i = 0; i < 20000; ++i)
        m.appendFile(Row(QString("/m/%1.mp3").arg(i), 1000 + i, 1000));
    EXPECT_EQ(m.totals().files, 20000);
    QList<int> odd;
    for (int i = 1; i < 20000; i += 2)
        odd.append(i);
    // The numbers mean places before the removal. Dropping rows one by one from the top without
    // allowing for the shift would take the wrong files.
    m.removeFileRows(odd);
    EXPECT_EQ(m.fileRowCount(), 10000);
    // The former row 2 has moved up to row 1.
    EXPECT_EQ(m.rowPath(1), "/m/2.mp3");
    m.sort(2, Qt::AscendingOrder);
    // The first row behind the 10000 files, also after a sort of this size.
    EXPECT_TRUE(m.isSummaryRow(10000));
    EXPECT_EQ(m.totals().durationMs, 10000u * 1000u);
}

} // namespace
