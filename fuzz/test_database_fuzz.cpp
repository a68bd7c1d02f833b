// The results database, on any bytes as its file. Rules: a row written for a
// file is found again, current, with the values written, however damaged the
// rows around it; a database that cannot be written to is left as it was.
// Forgetting the old PCM averages keeps every row of every path, its time and
// its peaks (or, for values in broken quotes, starts the file again); only MP3
// rows keep average values. A damaged file set aside is kept
// byte for byte and the new database is usable.
#include "fuzz_support.h"

#include "batch/test_database.h"

#include <QFile>
#include <QSet>

using namespace plenvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr const char* kTarget = "test_database";
    const fuzz::Input in = fuzz::TakeInput(QStringLiteral("TestLog.csv"), data, size);
    const QString& path = in.path;
    const uint8_t knob = in.knob;
    // An audio file whose name needs quoting half of the time.
    const QString audio = fuzz::ScratchDir() + (knob & 1 ? "/a \"b\", c.wav" : "/song.wav");
    {
        QFile f(audio);
        FUZZ_ORACLE(kTarget, f.open(QIODevice::WriteOnly));
        f.write("RIFF");
    }

    if (knob & 2) {
        auto rowsOf = [&](QHash<QString, TestDatabaseRecord>& rows) {
            TestDatabase reader;
            QHash<QString, qint64> index;
            if (reader.Open(path, true) != TestDatabase::Error::None
                || reader.ReadIndex(index) != TestDatabase::Error::None)
                return false;
            for (auto it = index.cbegin(); it != index.cend(); ++it) {
                bool timeOk = false;
                FUZZ_ORACLE(kTarget,
                            reader.ReadRowAt(it.value(), rows[it.key()], timeOk) == TestDatabase::Error::None);
            }
            return true;
        };
        QHash<QString, TestDatabaseRecord> old, now;
        if (rowsOf(old)) {
            FUZZ_ORACLE(kTarget, TestDatabase::ForgetPcmAverages(path) == TestDatabase::Error::None);
            FUZZ_ORACLE(kTarget, rowsOf(now), QStringLiteral("the rewritten file cannot be read"));
            // Values in broken quotes cannot be changed alone: then the file starts again.
            const bool started = fuzz::ReadWhole(path) == TestDatabase::HeaderBytes();
            const QSet<QString> before(old.keyBegin(), old.keyEnd()), after(now.keyBegin(), now.keyEnd());
            FUZZ_ORACLE(kTarget, started || before == after, QStringLiteral("rows were lost or made"));
            for (auto it = now.cbegin(); it != now.cend(); ++it) {
                const TestDatabaseRecord& a = old[it.key()];
                const TestDatabaseRecord& b = it.value();
                FUZZ_ORACLE(kTarget, a.Time() == b.Time() && a.WavLeft == b.WavLeft && a.WavPikLeft == b.WavPikLeft
                                         && a.WavPikNoClippingRight == b.WavPikNoClippingRight,
                            QStringLiteral("a row's time or peaks changed"));
                FUZZ_ORACLE(kTarget, !b.HasAverage() || (b.GainLeft == a.GainLeft && b.WavLeft == 0.0f),
                            QStringLiteral("a PCM row kept its average"));
            }
        }
    }

    const QByteArray atOpen = fuzz::ReadWhole(path);
    TestDatabase db;
    const auto damaged = knob & 4 ? TestDatabase::Damaged::SetAside : TestDatabase::Damaged::Refuse;
    const TestDatabase::Error opened = db.Open(path, false, damaged);
    if (!db.SetAsidePath().isEmpty()) {
        FUZZ_ORACLE(kTarget, fuzz::ReadWhole(db.SetAsidePath()) == atOpen,
                    QStringLiteral("the damaged bytes were not kept"));
        FUZZ_ORACLE(kTarget, opened == TestDatabase::Error::None, QStringLiteral("no new database after setting aside"));
        QFile::remove(db.SetAsidePath());
    }
    if (opened != TestDatabase::Error::None) {
        FUZZ_ORACLE(kTarget, fuzz::ReadWhole(path) == atOpen, QStringLiteral("a failed open changed the file"));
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
        FUZZ_ORACLE(kTarget, w != TestDatabase::Error::WriteFailed || fuzz::ReadWhole(path) == atOpen,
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
