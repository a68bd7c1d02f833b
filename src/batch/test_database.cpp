#include "batch/test_database.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/file_error_text.h"
#include "base/win_error.h"
#include "platform/system/file_ops.h"
#include "platform/system/file_versions.h"

#include "platform/system/profile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <functional>


namespace plenvo {

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kPatchLog = QStringLiteral("PatchLog");
const QString kDataBaseSize = QStringLiteral("DataBaseSize");
// Set once the PCM rows' average columns hold radio-gain levels (the scale of
// MP3 rows); rows from before hold plain RMS levels there.
const QString kDataBaseAverageScale = QStringLiteral("DataBaseAverageScale");
constexpr int kRadioGainScale = 1;
const QString kFileName = QStringLiteral("TestLog.csv");
constexpr qint64 kMegabyte = 1048576;

namespace col {
enum : int {
    FileName, Year, Month, Day, Hour, Minute, Second, DayOfWeek,
    GainLeft, GainRight, NoClippingLeft, NoClippingRight,
    WavLeft, WavRight, WavPikLeft, WavPikRight, WavPikNoClippingLeft, WavPikNoClippingRight,
};
} // namespace col

QByteArray spaces(qint64 n)
{
    return n > 0 ? QByteArray(static_cast<qsizetype>(n), ' ') : QByteArray();
}

// A system text as a sentence: capital first letter, full stop.
QString Sentence(QString text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return text;
    text[0] = text.at(0).toUpper();
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

} // namespace

// ---------------------------------------------------------------- time fields

std::optional<FileTimeFields> FileLastWriteTime(const QString& path)
{
    const QDateTime t = LastWriteTime(path).toLocalTime();
    if (!t.isValid())
        return std::nullopt;
    FileTimeFields f;
    f.Year = t.date().year();
    f.Month = t.date().month();
    f.Day = t.date().day();
    f.Hour = t.time().hour();
    f.Minute = t.time().minute();
    f.Second = t.time().second();
    f.DayOfWeek = t.date().dayOfWeek() % 7 + 1; // Qt: Monday 1 .. Sunday 7
    return f;
}

// ---------------------------------------------------------------- record

FileTimeFields TestDatabaseRecord::Time() const
{
    return {Year, Month, Day, Hour, Minute, Second, DayOfWeek};
}

void TestDatabaseRecord::SetTime(const FileTimeFields& t)
{
    Year = t.Year;
    Month = t.Month;
    Day = t.Day;
    Hour = t.Hour;
    Minute = t.Minute;
    Second = t.Second;
    DayOfWeek = t.DayOfWeek;
}

bool TestDatabaseRecord::HasAverage() const
{
    return GainLeft != NotMeasured || GainRight != NotMeasured || NoClippingLeft != NotMeasured
           || NoClippingRight != NotMeasured;
}

bool TestDatabaseRecord::HasPeakDb() const
{
    return WavPikLeft != NotMeasured || WavPikRight != NotMeasured
           || WavPikNoClippingLeft != NotMeasured || WavPikNoClippingRight != NotMeasured;
}

bool TestDatabaseRecord::HasPeakPercent() const
{
    return WavLeft != NotMeasuredPercent || WavRight != NotMeasuredPercent;
}

// ---------------------------------------------------------------- file-level operations

const QStringList& TestDatabase::ColumnNames()
{
    static const QStringList names = {
        QStringLiteral("FileName"), QStringLiteral("Year"), QStringLiteral("Month"),
        QStringLiteral("Day"), QStringLiteral("Hour"), QStringLiteral("Minute"),
        QStringLiteral("Second"), QStringLiteral("DayOfWeek"), QStringLiteral("GainLeft"),
        QStringLiteral("GainRight"), QStringLiteral("NoClippingLeft"),
        QStringLiteral("NoClippingRight"), QStringLiteral("WavLeft"), QStringLiteral("WavRight"),
        QStringLiteral("WavPikLeft"), QStringLiteral("WavPikRight"),
        QStringLiteral("WavPikNoClippingLeft"), QStringLiteral("WavPikNoClippingRight"),
    };
    return names;
}

QByteArray TestDatabase::HeaderBytes()
{
    QStringList quoted;
    for (const QString& name : ColumnNames())
        quoted.append(CsvFile::QuoteField(name, true));
    return CsvFile::Utf8Bom() + quoted.join(u',').toUtf8() + "\r\n";
}

QString TestDatabase::PathFromProfile(const Profile& profile)
{
    return profile.GetProfileString(kSettings, kPatchLog);
}

TestDatabase::Error TestDatabase::Reset(const QString& path, QString* why)
{
    if (path.isEmpty())
        return Error::NoPath;
    QSaveFile file(path);
    const auto failed = [&](Error e) {
        if (why) {
            // The system's own words for a folder at the path.
            *why = QFileInfo(path).isDir() ? SystemErrorMessage(Win32ErrorFromErrno(EISDIR))
                                           : Sentence(file.errorString());
        }
        return e;
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(Error::CannotOpen);
    CsvFile csv(&file);
    csv.SetColumns(ColumnNames());
    if (!csv.WriteRaw(CsvFile::Utf8Bom()) || !csv.WriteHeader()) {
        file.cancelWriting();
        return failed(Error::WriteFailed);
    }
    csv.Close();
    return file.commit() ? Error::None : failed(Error::WriteFailed);
}

TestDatabase::Error TestDatabase::Clear(const Profile& profile)
{
    return Reset(PathFromProfile(profile));
}

bool TestDatabase::StartupCheck(Profile& profile, const QString& dataFolder, SizeLimit sizeLimit,
                                QString* whyNot)
{
    QString why;
    const QString defaultPath = dataFolder + QLatin1Char('/') + kFileName;
    QString path = profile.GetProfileString(kSettings, kPatchLog);
    if (path.isEmpty()) {
        path = defaultPath;
        profile.WriteProfileString(kSettings, kPatchLog, path);
    }

    bool ready = false;
    const bool existed = QFileInfo(path).isFile();
    if (existed) {
        ready = true;
    } else {
        if (path == defaultPath)
            QDir().mkpath(dataFolder);
        if (Reset(path, &why) == Error::None) {
            ready = true;
        } else if (path != defaultPath) {
            // "PatchLog" names a place where no file can be made: use our own.
            QDir().mkpath(dataFolder);
            if (Reset(defaultPath, &why) == Error::None) {
                path = defaultPath;
                profile.WriteProfileString(kSettings, kPatchLog, path);
                ready = true;
            }
        }
    }

    int megabytes = profile.GetProfileInt(kSettings, kDataBaseSize, 0);
    if (megabytes <= 0) {
        megabytes = 1;
        profile.WriteProfileInt(kSettings, kDataBaseSize, megabytes);
    }
    if (sizeLimit == SizeLimit::Apply && existed
        && QFileInfo(path).size() > static_cast<qint64>(megabytes) * kMegabyte)
        Reset(path); // a failure leaves the old file; nothing to tell at start-up

    if (ready && profile.GetProfileInt(kSettings, kDataBaseAverageScale, 0) != kRadioGainScale) {
        // Old levels must never be read as new ones: without the rewrite the
        // database is not used until a later check manages it.
        if (ForgetPcmAverages(path, &why) == Error::None)
            profile.WriteProfileInt(kSettings, kDataBaseAverageScale, kRadioGainScale);
        else
            ready = false;
    }
    if (whyNot)
        *whyNot = ready ? QString() : why.isEmpty() ? LoadString(sid::kDatabaseUnknownReason) : why;
    return ready;
}

TestDatabase::Error TestDatabase::ForgetPcmAverages(const QString& path, QString* why)
{
    CsvFile csv;
    const auto failed = [&](Error e, const QString& reason) {
        if (why)
            *why = Sentence(reason);
        return e;
    };
    if (!csv.Open(path, CsvFile::OpenMode::ReadOnly))
        return failed(Error::CannotOpen, csv.ErrorString());
    if (!csv.ReadHeader())
        return csv.AtError() ? failed(Error::ReadFailed, csv.ErrorString()) : Error::None; // no rows: nothing to forget
    const QStringList& names = ColumnNames();
    const int nameColumn = csv.ColumnIndex(names.at(col::FileName));
    if (nameColumn < 0)
        return Error::None; // no row of it is ever read
    int average[4];
    for (int i = 0; i < 4; ++i)
        average[i] = csv.ColumnIndex(names.at(col::GainLeft + i));
    int peaks[6];
    for (int i = 0; i < 6; ++i)
        peaks[i] = csv.ColumnIndex(names.at(col::WavLeft + i));
    QByteArray bytes;
    if (!csv.Seek(0) || !csv.ReadRaw(csv.Size(), bytes) || !csv.Seek(0) || !csv.ReadHeader())
        return failed(Error::ReadFailed, csv.ErrorString());

    // Only the bytes of the four values change: every quote, comma and line end
    // stays where it was, so every row reads as before, damaged ones too.
    const QByteArray notMeasured = CsvFile::FormatFloat(TestDatabaseRecord::NotMeasured).toLatin1();
    int descending[4];
    std::copy(std::begin(average), std::end(average), std::begin(descending));
    std::sort(std::begin(descending), std::end(descending), std::greater<int>());
    QByteArray out;
    qint64 copied = 0;
    bool unsafe = false;
    while (!unsafe && csv.ReadRow(true)) {
        const QStringList& fields = csv.Fields();
        if (nameColumn >= fields.size() || fields.at(nameColumn).isEmpty())
            continue; // padding
        // The MP3 step writes the integer 0 in every peak column; its average
        // columns have always held radio gain.
        const bool mp3 = std::all_of(std::begin(peaks), std::end(peaks), [&](int c) {
            return c >= 0 && c < fields.size() && fields.at(c) == QLatin1String("0");
        });
        const bool measured = std::any_of(std::begin(average), std::end(average), [&](int c) {
            bool ok = false;
            return c >= 0 && c < fields.size()
                && CsvFile::ParseFloat(fields.at(c), &ok) != TestDatabaseRecord::NotMeasured && ok;
        });
        if (mp3 || !measured)
            continue;
        const qint64 offset = csv.LastRowOffset();
        QByteArray row = bytes.mid(offset, csv.LastRowLength());
        const qsizetype body = row.size() - (row.endsWith("\r\n") ? 2 : row.endsWith('\n') ? 1 : 0);
        const auto spans = CsvFile::FieldSpans(QByteArrayView(row).first(body));
        unsafe = spans.size() != fields.size();
        for (int c : descending) {
            if (unsafe || c < 0 || c >= spans.size())
                continue;
            auto [from, to] = spans.at(c);
            const QByteArrayView field = QByteArrayView(row).sliced(from, to - from);
            if (field.count('"') == 2) {
                // A quoted number (as a spreadsheet writes it): its quotes stay.
                const qsizetype open = field.indexOf('"'), close = field.lastIndexOf('"');
                const auto blank = [](QByteArrayView v) { return v.trimmed().isEmpty(); };
                unsafe = !blank(field.first(open)) || !blank(field.sliced(close + 1));
                to = from + close;
                from += open + 1;
            } else {
                unsafe = field.contains('"');
            }
            if (!unsafe)
                row.replace(from, to - from, notMeasured);
        }
        out += bytes.mid(copied, offset - copied) + row;
        copied = offset + csv.LastRowLength();
    }
    if (csv.AtError())
        return failed(Error::ReadFailed, csv.ErrorString());
    csv.Close();
    if (!unsafe && copied == 0)
        return Error::None; // nothing measured the old way
    // As with audio files, a read-only mark holds for root as well.
    if (IsReadOnlyFile(path))
        return failed(Error::NotWritable, LoadString(sid::kDatabaseMarkedReadOnly));
    // A value in quotes that do not close where they should: the cache starts again.
    if (unsafe)
        return Reset(path, why);
    out += bytes.mid(copied);
    if (!WriteFileAtomically(path, out))
        return failed(Error::WriteFailed, SystemErrorMessage(GetLastError()));
    return Error::None;
}

// ---------------------------------------------------------------- one job

TestDatabase::TestDatabase() = default;

TestDatabase::~TestDatabase()
{
    Close();
}

TestDatabase::Error TestDatabase::fail(Error e)
{
    m_error = m_csv.ErrorString();
    return e;
}

TestDatabase::Error TestDatabase::Open(const QString& path, bool readOnly, Damaged damaged)
{
    m_setAside.clear();
    m_setAsideFailed = false;
    const Error e = openExisting(path, readOnly);
    const bool isDamaged = e == Error::BadHeader || (e == Error::None && !m_headerOk);
    if (damaged == Damaged::Refuse || !isDamaged)
        return e;
    Close();
    // A cache that cannot be read is started again; the old bytes are kept for the user.
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString wanted = info.dir().filePath(
        (suffix.isEmpty() ? info.fileName() : info.completeBaseName()) + QStringLiteral(" (damaged)")
        + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
    const QString kept = MoveToFreeName(path, wanted);
    if (kept.isEmpty()) {
        m_error = GetSystemErrorText(GetLastError());
        m_setAsideFailed = true;
        return Error::BadHeader;
    }
    m_setAside = kept;
    if (const Error r = Reset(path); r != Error::None) {
        m_error = GetSystemErrorText(GetLastError());
        return r;
    }
    return openExisting(path, readOnly);
}

TestDatabase::Error TestDatabase::openExisting(const QString& path, bool readOnly)
{
    Close();
    m_error.clear();
    if (path.isEmpty())
        return Error::NoPath;
    // As with audio files, a read-only mark holds for root as well.
    if (!readOnly && IsReadOnlyFile(path))
        return Error::NotWritable;
    if (!m_csv.Open(path, readOnly ? CsvFile::OpenMode::ReadOnly : CsvFile::OpenMode::ReadWrite))
        return fail(Error::CannotOpen);
    m_readOnly = readOnly;
    if (!m_csv.ReadHeader()) {
        const Error e = m_csv.AtError() ? fail(Error::ReadFailed) : Error::BadHeader;
        m_csv.Close();
        return e;
    }
    if (m_csv.ColumnIndex(ColumnNames().at(col::FileName)) < 0) {
        // Not our file: no row could ever be found, and nothing is written into it.
        m_csv.Close();
        return Error::BadHeader;
    }
    m_headerOk = true;
    for (const QString& name : ColumnNames())
        m_headerOk = m_headerOk && m_csv.ColumnIndex(name) >= 0;
    m_firstRowOffset = m_csv.Pos();
    return Error::None;
}

UserMessage DamagedDatabaseMessage(const QString& path, const QString& keptAs)
{
    return TextMessage(LoadString(sid::kDatabaseDamaged) + path + LoadString(sid::kDatabaseDamagedKept)
                           + keptAs + LoadString(sid::kDatabaseDamagedNew),
                       UserMessage::Icon::Warning);
}

QString TestDatabase::Reason(Error e) const
{
    switch (e) {
    case Error::NotWritable:
        return LoadString(sid::kDatabaseMarkedReadOnly);
    case Error::BadHeader: {
        QString reason = LoadString(sid::kDatabaseNotADatabase);
        if (m_setAsideFailed)
            reason += LoadString(sid::kDatabaseNotSetAside) + Sentence(m_error);
        return reason.trimmed();
    }
    default:
        break;
    }
    const QString system = Sentence(m_error);
    return system.isEmpty() ? LoadString(sid::kDatabaseUnknownReason) : system;
}

UserMessage DatabaseUnusableMessage(const QString& path, const QString& reason, DatabaseLoss loss)
{
    const int id = loss == DatabaseLoss::NoWriting ? sid::kDatabaseNotWritable : sid::kDatabaseUnusable;
    return TextMessage(LoadString(id).arg(path, reason), UserMessage::Icon::Warning);
}

bool TestDatabase::IsOpen() const
{
    return m_csv.IsOpen();
}

void TestDatabase::Close()
{
    m_csv.Close();
    m_index.clear();
    m_indexed = false;
    m_stamp.reset();
    m_headerOk = false;
    m_readOnly = false;
    m_firstRowOffset = DatabaseHeaderSize;
}

TestDatabase::Error TestDatabase::readRecord(TestDatabaseRecord& r, bool& timeOk) const
{
    const QStringList& names = ColumnNames();
    r = TestDatabaseRecord();
    r.FileName = m_csv.GetText(names.at(col::FileName));

    // A row with more or fewer fields than the header names (cut short, or
    // edited by hand) has its values under the wrong columns: it is no result.
    timeOk = m_csv.Fields().size() == m_csv.Columns().size();
    if (!timeOk)
        return Error::None;
    int* const times[] = {&r.Year, &r.Month, &r.Day, &r.Hour, &r.Minute, &r.Second, &r.DayOfWeek};
    for (int i = 0; i < 7; ++i) {
        bool ok = false;
        *times[i] = m_csv.GetInt(names.at(col::Year + i), &ok);
        timeOk = timeOk && ok;
    }

    // A number that cannot be read counts as not measured.
    float* const values[] = {&r.GainLeft, &r.GainRight, &r.NoClippingLeft, &r.NoClippingRight,
                             &r.WavLeft, &r.WavRight, &r.WavPikLeft, &r.WavPikRight,
                             &r.WavPikNoClippingLeft, &r.WavPikNoClippingRight};
    for (int i = 0; i < 10; ++i) {
        bool ok = false;
        const float v = m_csv.GetFloat(names.at(col::GainLeft + i), &ok);
        if (ok)
            *values[i] = v;
    }
    return Error::None;
}

TestDatabase::Error TestDatabase::Lookup(const QString& audioPath, TestDatabaseLookup& result)
{
    const std::optional<FileTimeFields> now = FileLastWriteTime(audioPath);
    // A file whose time is unknown can never match a row: use an impossible time.
    return Lookup(audioPath, now.value_or(FileTimeFields{0, 0, 0, -1, -1, -1, 0}), result);
}

TestDatabase::Error TestDatabase::Lookup(const QString& audioPath, const FileTimeFields& fileTime,
                                         TestDatabaseLookup& result)
{
    return Lookup(audioPath, fileTime, {}, result);
}

TestDatabase::Error TestDatabase::Lookup(const QString& audioPath, const FileTimeFields& fileTime,
                                         const std::function<bool(const TestDatabaseRecord&)>& fits,
                                         TestDatabaseLookup& result)
{
    result = TestDatabaseLookup();
    if (!IsOpen())
        return Error::NotOpen;
    if (audioPath.isEmpty())
        return Error::NoPath; // padding lines have an empty name

    const QString& nameColumn = ColumnNames().at(col::FileName);
    // A second pass only when a row was not where the index put it: the file
    // changed without its size or times showing it, and the index is made anew.
    for (int pass = 0; pass < 2; ++pass) {
        if (const Error e = indexInStep(); e != Error::None)
            return e;
        const RowSpans rows = m_index.value(audioPath);
        bool misplaced = false;
        for (const RowSpan& span : rows) {
            if (!m_csv.Seek(span.offset))
                return fail(Error::ReadFailed);
            if (!m_csv.ReadRow(true)) {
                if (m_csv.AtError())
                    return fail(Error::ReadFailed);
                misplaced = true;
                break;
            }
            if (m_csv.LastRowLength() != span.length || m_csv.GetText(nameColumn) != audioPath) {
                misplaced = true;
                break;
            }
            bool timeOk = false;
            TestDatabaseRecord record;
            readRecord(record, timeOk);
            const bool current = timeOk && record.Time() == fileTime;
            if (current && fits && !fits(record))
                continue;
            result.Record = record;
            result.RowOffset = span.offset;
            result.RowLength = span.length;
            result.State = current ? TestDatabaseState::Current : TestDatabaseState::Stale;
            return Error::None;
        }
        if (!misplaced)
            return Error::None;
        m_indexed = false;
    }
    // Still moving under us: taken as not found (measured, and a row appended).
    return Error::None;
}

TestDatabase::Error TestDatabase::indexInStep()
{
    if (m_indexed) {
        const std::optional<CsvFile::Stamp> now = m_csv.FileStamp();
        if (now && m_stamp && *now == *m_stamp)
            return Error::None;
    }
    return rebuildIndex();
}

TestDatabase::Error TestDatabase::rebuildIndex()
{
    m_index.clear();
    m_indexed = false;
    // Taken before the pass: a write during it shows as a change at the next use.
    m_stamp = m_csv.FileStamp();
    if (!m_csv.Seek(m_firstRowOffset))
        return fail(Error::ReadFailed);
    const int nameColumn = m_csv.ColumnIndex(ColumnNames().at(col::FileName));
    // A row and its padding line take some 250 bytes.
    m_index.reserve(qsizetype(qMin<qint64>(m_csv.Size() / 250, 1 << 20)));
    while (m_csv.ReadRow(true, QByteArray(), nameColumn)) {
        const QStringList& fields = m_csv.Fields();
        if (nameColumn >= fields.size() || fields.at(nameColumn).isEmpty())
            continue; // padding lines
        m_index[fields.at(nameColumn)].append({m_csv.LastRowOffset(), m_csv.LastRowLength()});
    }
    if (m_csv.AtError()) {
        m_index.clear();
        return fail(Error::ReadFailed);
    }
    m_indexed = true;
    return Error::None;
}

void TestDatabase::noteOurWrite()
{
    // The index follows our own writes (it was in step when they began).
    if (m_indexed)
        m_stamp = m_csv.FileStamp();
}

void TestDatabase::indexRowMoved(const QString& name, qint64 oldOffset, qint64 newOffset, qint64 length)
{
    if (!m_indexed)
        return;
    RowSpans& rows = m_index[name];
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].offset == oldOffset) {
            if (newOffset == oldOffset) {
                rows[i].length = length;
                return;
            }
            rows.remove(i);
            break;
        }
    }
    rows.append({newOffset, length}); // appended rows come last in the file
}

TestDatabase::Error TestDatabase::ReadIndex(QHash<QString, qint64>& firstRowOffsets)
{
    firstRowOffsets.clear();
    if (!IsOpen())
        return Error::NotOpen;
    if (const Error e = indexInStep(); e != Error::None)
        return e;
    firstRowOffsets.reserve(m_index.size());
    for (auto it = m_index.cbegin(); it != m_index.cend(); ++it) {
        if (!it->isEmpty())
            firstRowOffsets.insert(it.key(), it->front().offset);
    }
    return Error::None;
}

TestDatabase::Error TestDatabase::ReadRowAt(qint64 offset, TestDatabaseRecord& record, bool& timeOk)
{
    record = TestDatabaseRecord();
    timeOk = false;
    if (!IsOpen())
        return Error::NotOpen;
    if (offset < m_firstRowOffset || !m_csv.Seek(offset))
        return fail(Error::ReadFailed);
    if (!m_csv.ReadRow(false))
        return fail(Error::ReadFailed);
    return readRecord(record, timeOk);
}

TestDatabaseRecord TestDatabase::RowForWrite(const QString& audioPath, const TestDatabaseLookup& previous)
{
    TestDatabaseRecord r = previous.State == TestDatabaseState::Current ? previous.Record
                                                                        : TestDatabaseRecord();
    r.FileName = audioPath;
    if (const auto t = FileLastWriteTime(audioPath))
        r.SetTime(*t);
    return r;
}

TestDatabase::Error TestDatabase::readAt(qint64 offset, qint64 maxLen, QByteArray& out)
{
    if (!m_csv.Seek(offset) || !m_csv.ReadRaw(maxLen, out))
        return fail(Error::ReadFailed);
    return Error::None;
}

TestDatabase::Error TestDatabase::writeAt(qint64 offset, const QByteArray& bytes)
{
    if (!m_csv.Seek(offset) || !m_csv.WriteRaw(bytes) || !m_csv.Flush())
        return fail(Error::WriteFailed);
    return Error::None;
}

TestDatabase::Error TestDatabase::append(const QByteArray& line, TestDatabaseLookup& previous)
{
    // A last line without its line end (a file cut short) must not absorb the row.
    const qint64 size = m_csv.Size();
    QByteArray prefix;
    if (size > 0) {
        QByteArray last;
        if (Error e = readAt(size - 1, 1, last); e != Error::None)
            return e;
        if (last != "\n")
            prefix = "\r\n";
    }
    const Error e = writeAt(size, prefix + line + spaces(RowPaddingLength) + "\r\n");
    if (e != Error::None)
        return e;
    previous.RowOffset = size + prefix.size();
    previous.RowLength = line.size();
    return Error::None;
}

TestDatabase::Error TestDatabase::WriteRow(const TestDatabaseRecord& record, TestDatabaseLookup& previous,
                                           RowFormat format)
{
    if (!IsOpen())
        return Error::NotOpen;
    if (m_readOnly) {
        m_error = QStringLiteral("Opened for reading only");
        return Error::WriteFailed;
    }
    if (!m_headerOk)
        return Error::BadHeader;
    if (record.FileName.isEmpty())
        return Error::NoPath;

    // Fields go to the columns the header names, in whatever order it has them.
    const QStringList& names = ColumnNames();
    auto index = [&](int c) { return m_csv.ColumnIndex(names.at(c)); };
    m_csv.SetText(index(col::FileName), record.FileName);
    const int times[] = {record.Year, record.Month, record.Day, record.Hour,
                         record.Minute, record.Second, record.DayOfWeek};
    for (int i = 0; i < 7; ++i)
        m_csv.SetInt(index(col::Year + i), times[i]);
    const float values[] = {record.GainLeft, record.GainRight, record.NoClippingLeft,
                            record.NoClippingRight, record.WavLeft, record.WavRight,
                            record.WavPikLeft, record.WavPikRight, record.WavPikNoClippingLeft,
                            record.WavPikNoClippingRight};
    for (int i = 0; i < 10; ++i) {
        const int c = col::GainLeft + i;
        if (format == RowFormat::Mp3 && c >= col::WavLeft)
            m_csv.SetInt(index(c), 0);
        else
            m_csv.SetFloat(index(c), values[i]);
    }
    const QByteArray line = m_csv.CurrentRowLine();
    m_csv.SetColumns(QStringList(m_csv.Columns())); // empties the row being built

    TestDatabaseRecord written = record;
    if (format == RowFormat::Mp3) {
        written.WavLeft = written.WavRight = 0.0f;
        written.WavPikLeft = written.WavPikRight = 0.0f;
        written.WavPikNoClippingLeft = written.WavPikNoClippingRight = 0.0f;
    }

    // Another writer since the lookup may have moved or removed the row found
    // then: the file's first row is rewritten where it is now (appended when
    // there is none), so that no other file's row is overwritten.
    if (previous.State != TestDatabaseState::Absent) {
        const bool there = previous.RowOffset >= m_firstRowOffset && m_csv.Seek(previous.RowOffset)
            && m_csv.ReadRow(true) && m_csv.LastRowLength() == previous.RowLength
            && m_csv.GetText(names.at(col::FileName)) == record.FileName;
        if (m_csv.AtError())
            return fail(Error::ReadFailed);
        if (!there) {
            if (const Error e = rebuildIndex(); e != Error::None)
                return e;
            const RowSpans rows = m_index.value(record.FileName);
            if (rows.isEmpty()) {
                previous.State = TestDatabaseState::Absent;
                previous.RowOffset = -1;
                previous.RowLength = 0;
            } else {
                previous.RowOffset = rows.front().offset;
                previous.RowLength = rows.front().length;
            }
        }
    }
    if (m_indexed) {
        const std::optional<CsvFile::Stamp> now = m_csv.FileStamp();
        if (!now || !m_stamp || *now != *m_stamp) {
            if (const Error e = rebuildIndex(); e != Error::None)
                return e;
        }
    }

    Error e = Error::None;
    const qint64 oldOffset = previous.RowOffset;
    if (previous.State == TestDatabaseState::Absent || previous.RowOffset < m_firstRowOffset
        || previous.RowLength <= 0) {
        e = append(line, previous);
    } else {
        const qint64 off = previous.RowOffset;
        QByteArray old;
        if ((e = readAt(off, previous.RowLength, old)) != Error::None)
            return e;
        const qint64 oldLen = old.size();
        const qint64 oldTerm = old.endsWith("\r\n") ? 2 : old.endsWith('\n') ? 1 : 0;
        const qint64 n = line.size();

        // The room ends where the next line end is kept: the old row's own line end,
        // or, when the line after it holds only spaces (its padding), that line's end.
        qint64 roomEnd = -1;
        if (oldTerm > 0) {
            roomEnd = off + oldLen - oldTerm;
            qint64 pos = off + oldLen;
            for (;;) {
                QByteArray chunk;
                if ((e = readAt(pos, 4096, chunk)) != Error::None)
                    return e;
                qsizetype i = 0;
                while (i < chunk.size() && chunk.at(i) == ' ')
                    ++i;
                if (i < chunk.size()) {
                    const char c = chunk.at(i);
                    const bool lineEnd = c == '\n'
                        || (c == '\r' && (i + 1 >= chunk.size() || chunk.at(i + 1) == '\n'));
                    if (lineEnd)
                        roomEnd = pos + i;
                    break;
                }
                if (chunk.isEmpty()) { // spaces up to the end of the file
                    roomEnd = pos;
                    break;
                }
                pos += chunk.size();
            }
        }

        if (oldTerm == 2 && n == oldLen) {
            e = writeAt(off, line);
        } else if (oldTerm > 0 && n <= roomEnd - off) {
            e = writeAt(off, line + spaces(roomEnd - off - n));
        } else {
            // Too long for its place: blank the old row (its line end stays) and append.
            if ((e = writeAt(off, spaces(oldLen - oldTerm))) != Error::None)
                return e;
            e = append(line, previous);
        }
        if (e == Error::None && previous.RowOffset == off)
            previous.RowLength = n;
    }
    if (e != Error::None) {
        m_indexed = false; // what stands in the file now is not known
        return e;
    }
    indexRowMoved(record.FileName, oldOffset, previous.RowOffset, previous.RowLength);
    noteOurWrite();
    previous.State = TestDatabaseState::Current;
    previous.Record = written;
    return Error::None;
}

} // namespace plenvo
