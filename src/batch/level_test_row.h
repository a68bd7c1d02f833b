#pragma once
// The results database row of one level test: which columns a test kind reads
// and writes, whether a row found can stand in for a measurement, and the row
// written afterwards. Shared by the single-file Test and the batch tests.
#include "base/user_message.h"
#include "batch/test_database.h"

#include <QString>

namespace plenvo {

enum class LevelTestKind {
    Mp3RadioGain,   // GainLeft..NoClippingRight; the peak columns hold the integer 0
    PcmAverage,     // GainLeft..NoClippingRight
    PcmPeakDb,      // WavPikLeft..WavPikNoClippingRight
    PcmPeakPercent, // WavLeft, WavRight
};

enum class LevelTestRowState {
    NotFound,   // no row (or no database): measure, then append
    Reusable,   // the row's values stand in for a measurement: nothing written
    Stale,      // the file changed since: measure, rewrite with markers elsewhere
    Incomplete, // same time, no values of this kind: measure, keep the others
};

// Whether a row holds values of this kind (an MP3 row always does).
bool RowHasValuesFor(LevelTestKind kind, const TestDatabaseRecord& row);

// Judges what a lookup found for a test of this kind.
LevelTestRowState JudgeRow(LevelTestKind kind, const TestDatabaseLookup& found);

// The row to write after measuring `measured` (only this kind's columns are
// read from it): the row found when it was incomplete, else a row of markers,
// with this kind's columns replaced, under audioPath and fileTime.
TestDatabaseRecord RowAfterMeasuring(LevelTestKind kind, LevelTestRowState state,
                                     const TestDatabaseRecord& found,
                                     const TestDatabaseRecord& measured,
                                     const QString& audioPath, const FileTimeFields& fileTime);

// One test's use of the results database: opened at the start of the
// measurement, looked up, written after a measurement that succeeded, closed on
// every way out. A missing database is no error: the test runs without it. A
// file that is no database is set aside with one message and a new one is
// started. One that is there but cannot be used is said once per test, with
// its path and reason, and the test goes on: without it when it cannot be
// read, reading its rows but keeping none when it cannot be written.
class LevelTestRow {
public:
    // useDatabase clear: the file is opened and closed, nothing read or written.
    void Open(const QString& databasePath, bool useDatabase);
    bool IsOpen() const { return m_db.IsOpen(); }
    void Close() { m_db.Close(); }

    // Looks audioPath (its own path, exact) up; fileTime is the time of the data
    // the test measures. Reusable: *values holds the row.
    LevelTestRowState Lookup(LevelTestKind kind, const QString& audioPath,
                             const FileTimeFields& fileTime, TestDatabaseRecord* values);

    // Writes the row after a measurement (nothing without a database or a
    // lookup). *written: the row as written (the markers and kept values the
    // dialog shows too).
    void Write(LevelTestKind kind, const TestDatabaseRecord& measured, TestDatabaseRecord* written);

    // The message of the last failure (none when all went well); taken once.
    // A second one waits for the next call.
    UserMessage TakeMessage();

private:
    void say(const UserMessage& message);

    TestDatabase m_db;
    QString m_path;
    bool m_use = false;   // rows are looked up
    bool m_write = false; // rows are written
    bool m_said = false;  // the database's trouble was told in this test
    bool m_looked = false;
    LevelTestKind m_kind = LevelTestKind::PcmPeakDb;
    LevelTestRowState m_state = LevelTestRowState::NotFound;
    TestDatabaseLookup m_found;
    QString m_audioPath;
    FileTimeFields m_time;
    UserMessage m_message;
    UserMessage m_pending;
};

} // namespace plenvo
