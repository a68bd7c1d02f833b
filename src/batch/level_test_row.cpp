#include "batch/level_test_row.h"

#include "platform/system/file_ops.h"

namespace plenvo {

namespace {

void CopyAverage(const TestDatabaseRecord& from, TestDatabaseRecord& to)
{
    to.GainLeft = from.GainLeft;
    to.GainRight = from.GainRight;
    to.NoClippingLeft = from.NoClippingLeft;
    to.NoClippingRight = from.NoClippingRight;
}

void CopyPeakDb(const TestDatabaseRecord& from, TestDatabaseRecord& to)
{
    to.WavPikLeft = from.WavPikLeft;
    to.WavPikRight = from.WavPikRight;
    to.WavPikNoClippingLeft = from.WavPikNoClippingLeft;
    to.WavPikNoClippingRight = from.WavPikNoClippingRight;
}

void CopyPeakPercent(const TestDatabaseRecord& from, TestDatabaseRecord& to)
{
    to.WavLeft = from.WavLeft;
    to.WavRight = from.WavRight;
}

} // namespace

bool RowHasValuesFor(LevelTestKind kind, const TestDatabaseRecord& row)
{
    switch (kind) {
    case LevelTestKind::Mp3RadioGain: return true;
    case LevelTestKind::PcmAverage: return row.HasAverage();
    case LevelTestKind::PcmPeakDb: return row.HasPeakDb();
    case LevelTestKind::PcmPeakPercent: return row.HasPeakPercent();
    }
    return false;
}

LevelTestRowState JudgeRow(LevelTestKind kind, const TestDatabaseLookup& found)
{
    switch (found.State) {
    case TestDatabaseState::Absent: return LevelTestRowState::NotFound;
    case TestDatabaseState::Stale: return LevelTestRowState::Stale;
    case TestDatabaseState::Current: break;
    }
    return RowHasValuesFor(kind, found.Record) ? LevelTestRowState::Reusable
                                               : LevelTestRowState::Incomplete;
}

TestDatabaseRecord RowAfterMeasuring(LevelTestKind kind, LevelTestRowState state,
                                     const TestDatabaseRecord& found,
                                     const TestDatabaseRecord& measured,
                                     const QString& audioPath, const FileTimeFields& fileTime)
{
    // An incomplete row keeps what the other kinds measured; anything else starts
    // from "not measured" in every column.
    TestDatabaseRecord row = state == LevelTestRowState::Incomplete ? found : TestDatabaseRecord();
    row.FileName = audioPath;
    row.SetTime(fileTime);
    switch (kind) {
    case LevelTestKind::Mp3RadioGain:
        CopyAverage(measured, row);
        // An MP3 has no peak values; the row says 0 there.
        row.WavLeft = row.WavRight = 0.0f;
        row.WavPikLeft = row.WavPikRight = 0.0f;
        row.WavPikNoClippingLeft = row.WavPikNoClippingRight = 0.0f;
        break;
    case LevelTestKind::PcmAverage: CopyAverage(measured, row); break;
    case LevelTestKind::PcmPeakDb: CopyPeakDb(measured, row); break;
    case LevelTestKind::PcmPeakPercent: CopyPeakPercent(measured, row); break;
    }
    return row;
}

void LevelTestRow::Open(const QString& databasePath, bool useDatabase)
{
    m_use = false;
    m_write = false;
    m_looked = false;
    m_said = false;
    m_path = databasePath;
    m_message = m_pending = UserMessage();
    // Without the database the file is only opened and closed, whatever it holds.
    const TestDatabase::Error e = m_db.Open(
        databasePath, false, useDatabase ? TestDatabase::Damaged::SetAside : TestDatabase::Damaged::Refuse);
    if (!m_db.SetAsidePath().isEmpty())
        m_message = DamagedDatabaseMessage(databasePath, m_db.SetAsidePath());
    if (e == TestDatabase::Error::None) {
        m_use = m_write = useDatabase;
        return;
    }
    if (!useDatabase || e == TestDatabase::Error::NoPath)
        return;
    // A missing file is done without silently; one that is there but cannot
    // be used is said once, with its reason.
    if (e == TestDatabase::Error::CannotOpen && !PathExists(databasePath))
        return;
    const QString reason = m_db.Reason(e);
    if (e == TestDatabase::Error::CannotOpen || e == TestDatabase::Error::NotWritable) {
        // One that may not be written may still be read.
        if (m_db.Open(databasePath, true) == TestDatabase::Error::None) {
            m_use = true;
            say(DatabaseUnusableMessage(databasePath, reason, DatabaseLoss::NoWriting));
            return;
        }
    }
    say(DatabaseUnusableMessage(databasePath, reason, DatabaseLoss::Unusable));
}

LevelTestRowState LevelTestRow::Lookup(LevelTestKind kind, const QString& audioPath,
                                       const FileTimeFields& fileTime, TestDatabaseRecord* values)
{
    m_looked = false;
    m_state = LevelTestRowState::NotFound;
    m_found = TestDatabaseLookup();
    m_kind = kind;
    m_audioPath = audioPath;
    m_time = fileTime;
    if (!m_use || !m_db.IsOpen() || audioPath.isEmpty())
        return m_state;
    const TestDatabase::Error e = m_db.Lookup(audioPath, fileTime, m_found);
    if (e != TestDatabase::Error::None) {
        // Not read again in this test: every later file is measured.
        say(DatabaseUnusableMessage(m_path, m_db.Reason(e), DatabaseLoss::Unusable));
        m_use = m_write = false;
        m_found = TestDatabaseLookup();
        return m_state;
    }
    m_looked = true;
    m_state = JudgeRow(kind, m_found);
    if (values)
        *values = m_found.Record;
    return m_state;
}

void LevelTestRow::Write(LevelTestKind kind, const TestDatabaseRecord& measured,
                         TestDatabaseRecord* written)
{
    const TestDatabaseRecord row =
        RowAfterMeasuring(kind, m_state, m_found.Record, measured, m_audioPath, m_time);
    if (written)
        *written = row;
    if (!m_use || !m_write || !m_looked || !m_db.IsOpen() || kind != m_kind)
        return;
    m_looked = false;
    const auto format = kind == LevelTestKind::Mp3RadioGain ? TestDatabase::RowFormat::Mp3
                                                            : TestDatabase::RowFormat::Pcm;
    const TestDatabase::Error e = m_db.WriteRow(row, m_found, format);
    if (e == TestDatabase::Error::None)
        return;
    // A full disk, say: the rows there are still read, no more are written.
    say(DatabaseUnusableMessage(m_path, m_db.Reason(e), DatabaseLoss::NoWriting));
    m_write = false;
}

void LevelTestRow::say(const UserMessage& message)
{
    // Once per test: a second failure has nothing new to tell.
    if (m_said)
        return;
    m_said = true;
    if (m_message.isNone())
        m_message = message;
    else
        m_pending = message; // after the damaged file's message
}

UserMessage LevelTestRow::TakeMessage()
{
    UserMessage m = m_message;
    m_message = m_pending;
    m_pending = UserMessage();
    return m;
}

} // namespace plenvo
