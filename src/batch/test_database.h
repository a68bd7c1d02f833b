#pragma once
// The results database "TestLog.csv": one row per measured audio file, so that a
// file whose levels are known is not measured again. UTF-8 with a byte-order mark,
// a quoted header line of 226 bytes, CR LF line ends; every appended row is
// followed by a padding line of 100 spaces into which the row may grow when it is
// rewritten in place. Core code: errors are returned, never shown.
#include <QString>
#include <QHash>
#include <QStringList>
#include <QVarLengthArray>
#include <QtGlobal>
#include <functional>
#include <optional>

#include "base/user_message.h"
#include "platform/csv/csv_file.h"

namespace plenvo {

class Profile;

// A file's last-write time split in local time. DayOfWeek: 1 = Sunday .. 7 = Saturday.
struct FileTimeFields {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int DayOfWeek = 0;
    bool operator==(const FileTimeFields&) const = default;
};

// The last-write time of the file at path; nothing when it cannot be read.
std::optional<FileTimeFields> FileLastWriteTime(const QString& path);

struct TestDatabaseRecord {
    static constexpr float NotMeasured = 400.0f;         // gains, no-clipping, peaks in dB
    static constexpr float NotMeasuredPercent = -1.0f;   // WavLeft, WavRight

    QString FileName;
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int DayOfWeek = 0;
    float GainLeft = NotMeasured;
    float GainRight = NotMeasured;
    float NoClippingLeft = NotMeasured;
    float NoClippingRight = NotMeasured;
    float WavLeft = NotMeasuredPercent;
    float WavRight = NotMeasuredPercent;
    float WavPikLeft = NotMeasured;
    float WavPikRight = NotMeasured;
    float WavPikNoClippingLeft = NotMeasured;
    float WavPikNoClippingRight = NotMeasured;

    FileTimeFields Time() const;
    void SetTime(const FileTimeFields& t);

    // Whether a value group holds measured values.
    bool HasAverage() const;      // GainLeft..NoClippingRight, any not 400.0
    bool HasPeakDb() const;       // WavPikLeft..WavPikNoClippingRight, any not 400.0
    bool HasPeakPercent() const;  // WavLeft or WavRight not -1.0
};

enum class TestDatabaseState {
    Absent,  // no row has the file's path
    Current, // the first row with the path has the file's last-write time
    Stale,   // the first row with the path has another time
};

// What a lookup found; WriteRow() needs it to know where the row goes.
struct TestDatabaseLookup {
    TestDatabaseState State = TestDatabaseState::Absent;
    TestDatabaseRecord Record; // the row found (Current, Stale)
    qint64 RowOffset = -1;     // byte offset of that row
    qint64 RowLength = 0;      // its length in bytes, line end included
};

class TestDatabase {
public:
    static constexpr qint64 DatabaseHeaderSize = 226;
    static constexpr int RowPaddingLength = 100;  // spaces of the line after an appended row
    static constexpr int ColumnCount = 18;

    enum class Error {
        None,
        NoPath,       // "PatchLog" empty, or an empty audio path
        CannotOpen,   // the file cannot be opened (missing, no access, not a file)
        NotWritable,  // opened for writing, but the file is marked read-only: not opened
        NotOpen,      // no file open
        BadHeader,    // the first line does not name the columns: nothing can be written
        ReadFailed,
        WriteFailed,
    };

    // The column names in file order, and the header as written: BOM, the quoted
    // names, CR LF — exactly DatabaseHeaderSize bytes.
    static const QStringList& ColumnNames();
    static QByteArray HeaderBytes();
    // The "Settings" "PatchLog" value.
    static QString PathFromProfile(const Profile& profile);

    // Rewrites the file with the header only. The new file is written whole
    // beside the old one and then renamed over it, so a failed reset leaves the
    // old file as it was. why: the system's reason of a failure.
    static Error Reset(const QString& path, QString* why = nullptr);
    // Clear Database: Reset() of the file named by "PatchLog".
    static Error Clear(const Profile& profile);

    // The start-up check: sets "PatchLog" to dataFolder + "/TestLog.csv" when it
    // is empty, creates the file when it is missing (falling back to the default
    // path when "PatchLog" names a place where it cannot be created), makes
    // "DataBaseSize" at least 1, and resets a file larger than "DataBaseSize"
    // megabytes. Returns whether the database is ready for use.
    // Also, once per profile, the PCM rows' average values measured by a build
    // whose average was plain RMS are set back to not measured
    // (ForgetPcmAverages); while that fails the database is not ready.
    // SizeLimit::Keep: the check again before a run, when the database was not
    // ready; whyNot then says why it still is not (TestDatabase::Reason words).
    enum class SizeLimit { Apply, Keep };
    static bool StartupCheck(Profile& profile, const QString& dataFolder,
                             SizeLimit sizeLimit = SizeLimit::Apply, QString* whyNot = nullptr);
    // Sets GainLeft..NoClippingRight of every row not written by the MP3 step to
    // 400.0; peak columns, MP3 rows, padding and line ends are kept. The file is
    // replaced whole (temporary, flush, rename) when anything changes; a file
    // marked read-only is not (NotWritable). why: the reason of a failure.
    static Error ForgetPcmAverages(const QString& path, QString* why = nullptr);

    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // What Open() does with a file that is there but is no database (its first
    // line does not name every column, or it is empty). Refuse: leaves it as it
    // is (BadHeader, or opened for reading when FileName is named). SetAside:
    // moves it to a free name beside it ("TestLog (damaged).csv"), starts an
    // empty database at path and opens that; SetAsidePath() says where the old
    // bytes are.
    enum class Damaged { Refuse, SetAside };

    // Opens an existing database for one job and reads its header. A job whose
    // Open() fails runs without the database. readOnly: for readers that never
    // write (normalization steps, the batch-list probe). A file marked read-only
    // is not opened for writing, whoever runs the program (NotWritable).
    Error Open(const QString& path, bool readOnly = false, Damaged damaged = Damaged::Refuse);
    // Where the last Open() kept a damaged file (empty when it kept none).
    const QString& SetAsidePath() const { return m_setAside; }
    bool IsOpen() const;
    void Close();
    // The system's message for the last error (may be empty).
    QString ErrorString() const { return m_error; }
    // Why the database cannot be used after error e, as sentences for a user:
    // the system's reason, or what is wrong with the file.
    QString Reason(Error e) const;

    // Looks the audio file up by its exact path (letter case counts); the first
    // row with that path decides. Without fileTime the file's last-write time is
    // read now; a file whose time cannot be read gives Stale for a row found.
    // Unreadable numbers read as not measured; a row without a field for every
    // column is no result (Stale, no values). On an error the result is Absent.
    Error Lookup(const QString& audioPath, TestDatabaseLookup& result);
    Error Lookup(const QString& audioPath, const FileTimeFields& fileTime, TestDatabaseLookup& result);
    // The same walk going on past rows of the file that do not fit: the first
    // row with the path and the file's time that fits is Current. A row with the
    // path and another time ends the walk (Stale); no fitting row leaves Absent.
    Error Lookup(const QString& audioPath, const FileTimeFields& fileTime,
                 const std::function<bool(const TestDatabaseRecord&)>& fits,
                 TestDatabaseLookup& result);

    // Lookups go through an index of the rows by path (offset and length), made
    // in one pass at the first lookup and kept in step with what WriteRow()
    // writes, so that each file costs the same however long the database is.
    // When the file changed otherwise (its size or times are not those we last
    // saw) or a row is not where the index says, the index is made again.
    //
    // The byte offset of the first row of every path, from that index.
    // ReadRowAt() then reads a row found there.
    Error ReadIndex(QHash<QString, qint64>& firstRowOffsets);
    // The row at offset (from ReadIndex()). timeOk: the row has a field for
    // every column and its time fields could be read; else it holds no values.
    Error ReadRowAt(qint64 offset, TestDatabaseRecord& record, bool& timeOk);

    // The row to fill after measuring audioPath: the row found when it is current
    // (the groups not measured now are kept), else not-measured values; FileName
    // and the time fields are those of the file now.
    static TestDatabaseRecord RowForWrite(const QString& audioPath, const TestDatabaseLookup& previous);

    enum class RowFormat {
        Pcm,
        Mp3, // the integer 0 in WavLeft..WavPikNoClippingRight: MP3 files have no peaks
    };
    // Writes the row of a measured file and flushes. Absent: appended, followed by
    // a padding line. Current or stale: written over the old row; when it does
    // not fit in the old row and the spaces after it, the old row is blanked and
    // the new one appended, so no other row is touched. previous is updated to
    // describe the row as now written.
    Error WriteRow(const TestDatabaseRecord& record, TestDatabaseLookup& previous,
                   RowFormat format = RowFormat::Pcm);

private:
    struct RowSpan {
        qint64 offset = 0;
        qint64 length = 0;
    };
    using RowSpans = QVarLengthArray<RowSpan, 1>; // a path's rows in file order

    Error fail(Error e);
    Error openExisting(const QString& path, bool readOnly);
    Error indexInStep();
    Error rebuildIndex();
    void noteOurWrite();
    void indexRowMoved(const QString& name, qint64 oldOffset, qint64 newOffset, qint64 length);
    Error append(const QByteArray& line, TestDatabaseLookup& previous);
    Error readRecord(TestDatabaseRecord& record, bool& timeOk) const;
    Error readAt(qint64 offset, qint64 maxLen, QByteArray& out);
    Error writeAt(qint64 offset, const QByteArray& bytes);

    CsvFile m_csv;
    QHash<QString, RowSpans> m_index;
    bool m_indexed = false;
    std::optional<CsvFile::Stamp> m_stamp; // the file as the index describes it
    qint64 m_firstRowOffset = DatabaseHeaderSize;
    bool m_headerOk = false;  // all the columns are named
    bool m_readOnly = false;
    QString m_error;
    QString m_setAside;
    bool m_setAsideFailed = false; // a damaged file that could not be moved aside
};

// The one message about a damaged database set aside: it names the database's
// full path and where its old bytes were kept.
UserMessage DamagedDatabaseMessage(const QString& path, const QString& keptAs);

// The one message of a run about a database it cannot use as it should: it
// names the database's full path and the reason (TestDatabase::Reason).
enum class DatabaseLoss {
    Unusable,  // neither read nor written: every file is measured, nothing kept
    NoWriting, // rows found in it are used, but no new row is kept
};
UserMessage DatabaseUnusableMessage(const QString& path, const QString& reason, DatabaseLoss loss);

} // namespace plenvo
