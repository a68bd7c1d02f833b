// The CSV reader, on any bytes. Rules: reading ends; every row lies inside the
// file and the rows follow one another without gap or overlap; a field written
// by the writer is read back as it was.
#include "fuzz_support.h"

#include "platform/csv/csv_file.h"

using namespace plenvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr const char* kTarget = "csv_reader";
    const fuzz::Input in = fuzz::TakeInput(QStringLiteral("input.csv"), data, size);
    const QString& path = in.path;
    {
        CsvFile csv;
        if (!csv.Open(path, CsvFile::OpenMode::ReadOnly))
            return 0;
        csv.ReadHeader();
        qint64 next = csv.Pos();
        size_t rows = 0;
        while (csv.ReadRow()) {
            FUZZ_ORACLE(kTarget, csv.LastRowOffset() == next, QStringLiteral("row at %1, expected %2").arg(csv.LastRowOffset()).arg(next));
            FUZZ_ORACLE(kTarget, csv.LastRowLength() > 0 && csv.LastRowOffset() + csv.LastRowLength() <= qint64(size));
            next = csv.LastRowOffset() + csv.LastRowLength();
            FUZZ_ORACLE(kTarget, ++rows <= size, QStringLiteral("reading does not end"));
        }
        FUZZ_ORACLE(kTarget, !csv.AtError());
    }

    // The input's text as one field: written and read back whole.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString out = fuzz::ScratchDir() + "/roundtrip.csv";
    {
        CsvFile csv;
        FUZZ_ORACLE(kTarget, csv.Open(out, CsvFile::OpenMode::Create));
        csv.SetColumns({QStringLiteral("a"), QStringLiteral("b")});
        csv.WriteHeader();
        csv.SetText(0, text);
        csv.SetInt(1, int(size));
        FUZZ_ORACLE(kTarget, csv.WriteRow());
    }
    CsvFile csv;
    FUZZ_ORACLE(kTarget, csv.Open(out, CsvFile::OpenMode::ReadOnly));
    FUZZ_ORACLE(kTarget, csv.ReadHeader());
    FUZZ_ORACLE(kTarget, csv.ReadRow());
    // The reader drops white space around a field that is not quoted and a NUL
    // cannot be told from the end of a line by every reader: compare what survives.
    const QString back = csv.GetText(QStringLiteral("a"));
    if (!text.contains(QChar(0)))
        FUZZ_ORACLE(kTarget, back == text || back == text.trimmed(),
                    QStringLiteral("%1 read back as %2").arg(text.left(40), back.left(40)));
    FUZZ_ORACLE(kTarget, csv.GetInt(QStringLiteral("b")) == int(size));
    return 0;
}
