// The results database, on any bytes as its file. Rules: a row written for a
// file is found again, current, with the values written, however damaged the
// rows around it; a database that cannot be written to is left as it was.
#include "fuzz_support.h"

#include "batch/test_database.h"

#include <QFile>

using namespace plenvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr const char* kTarget = "test_database";
    const fuzz::Input in = fuzz::TakeInput(QStringLiteral("TestLog.csv"), data, size);
    const QString& path = in.path;
    const QByteArray& before = in.bytes;
    const uint8_t knob = in.knob;
    // An audio file whose name needs quoting half of the time.
    const QString audio = fuzz::ScratchDir() + (knob & 1 ? "/a \"b\", c.wav" : "/song.wav");
    {
        QFile f(audio);
        FUZZ_ORACLE(kTarget, f.open(QIODevice::WriteOnly));
        f.write("RIFF");
    }

    TestDatabase db;
    if (db.Open(path) != TestDatabase::Error::None) {
        FUZZ_ORACLE(kTarget, fuzz::ReadWhole(path) == before, QStringLiteral("a failed open changed the file"));
        return 0;
    }
    TestDatabaseLookup found;
    if (db.Lookup(audio, found) != TestDatabase::Error::None)
        return 0;
    TestDatabaseRecord row = TestDatabase::RowForWrite(audio, found);
    row.GainLeft = float(knob) / 8.0f;
    row.WavLeft = 50.0f;
    const TestDatabase::Error w = db.WriteRow(row, found);
    if (w != TestDatabase::Error::None) {
        FUZZ_ORACLE(kTarget, w != TestDatabase::Error::WriteFailed || fuzz::ReadWhole(path) == before,
                    QStringLiteral("a failed write changed the file"));
        return 0;
    }
    db.Close();

    // Found again by a new reader, as the next job would.
    TestDatabase again;
    FUZZ_ORACLE(kTarget, again.Open(path, true) == TestDatabase::Error::None);
    TestDatabaseLookup second;
    FUZZ_ORACLE(kTarget, again.Lookup(audio, second) == TestDatabase::Error::None);
    FUZZ_ORACLE(kTarget, second.State == TestDatabaseState::Current, QStringLiteral("the row written is not found"));
    FUZZ_ORACLE(kTarget, second.Record.GainLeft == row.GainLeft && second.Record.WavLeft == row.WavLeft,
                QStringLiteral("the row found holds other values"));
    return 0;
}
