#include "batch/level_test_row.h"

#include "base/string_ids.h"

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
    m_looked = false;
    m_message = UserMessage();
    // Without the database the file is only opened and closed, whatever it holds.
    const TestDatabase::Error e = m_db.Open(
        databasePath, false, useDatabase ? TestDatabase::Damaged::SetAside : TestDatabase::Damaged::Refuse);
    if (!m_db.SetAsidePath().isEmpty())
        m_message = DamagedDatabaseMessage(databasePath, m_db.SetAsidePath());
    if (e == TestDatabase::Error::None) {
        m_use = useDatabase;
        return;
    }
    if (!useDatabase)
        return;
    // A missing or locked file is silently done without; a file that is there
    // but is no database (or cannot be read) is said once.
    if (e == TestDatabase::Error::BadHeader || e == TestDatabase::Error::ReadFailed)
        failed(e);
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
        failed(e);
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
    if (!m_use || !m_looked || !m_db.IsOpen() || kind != m_kind)
        return;
    const auto format = kind == LevelTestKind::Mp3RadioGain ? TestDatabase::RowFormat::Mp3
                                                            : TestDatabase::RowFormat::Pcm;
    const TestDatabase::Error e = m_db.WriteRow(row, m_found, format);
    if (e != TestDatabase::Error::None)
        failed(e);
    m_looked = false;
}

void LevelTestRow::failed(TestDatabase::Error)
{
    // One message per test; the database is not touched again in it.
    if (m_message.isNone()) {
        m_message = PlainMessage(sid::kDatabaseOpenError);
        m_message.icon = UserMessage::Icon::Warning;
    }
    m_use = false;
    m_looked = false;
}

UserMessage LevelTestRow::TakeMessage()
{
    UserMessage m = m_message;
    m_message = UserMessage();
    return m;
}

} // namespace plenvo
