#include "platform/csv/csv_file.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cerrno>
#include <cstring>

namespace plenvo {

namespace {

// The white space dropped around fields; the writer quotes texts that begin or
// end with it, so both sides use the same set.
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\r' || u == u'\n' || u == u'\v' || u == u'\f';
}

bool needsQuotes(const QString& text)
{
    if (text.isEmpty())
        return false;
    if (isBlank(text.front()) || isBlank(text.back()))
        return true;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u',' || u == u'"' || u == u'\r' || u == u'\n')
            return true;
    }
    return false;
}

// Where a row's bytes stand with respect to quoted fields: a quote opens a
// quoted field only at the start of a field, "" inside one is a quote, and the
// closing quote is followed by blanks and then a comma or the line end.
struct QuoteScanner {
    bool inQuotes = false;
    bool fieldStart = true;
    bool closed = false;       // after a closing quote
    bool pendingQuote = false; // a quote inside a quoted field, not yet known to close it

    // False when the bytes break the rules (a quoted field that does not end well).
    bool scan(QByteArrayView part)
    {
        for (const char ch : part) {
            if (pendingQuote) {
                pendingQuote = false;
                if (ch == '"')
                    continue; // "" is one quote
                inQuotes = false;
                closed = true;
            }
            if (inQuotes) {
                if (ch == '"')
                    pendingQuote = true;
                continue;
            }
            if (closed) {
                if (ch == ',') {
                    closed = false;
                    fieldStart = true;
                } else if (ch == '\r' || ch == '\n') {
                    closed = false;
                } else if (ch != ' ' && ch != '\t') {
                    return false;
                }
                continue;
            }
            if (ch == ',') {
                fieldStart = true;
            } else if (fieldStart && ch == '"') {
                inQuotes = true;
                fieldStart = false;
            } else if (!(fieldStart && (ch == ' ' || ch == '\t'))) {
                fieldStart = false;
            }
        }
        return true;
    }
};

bool isBlankByte(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Splits one row's bytes into fields; with lastField >= 0 it stops after that
// field. The separators and blanks are ASCII, so each field's bytes are decoded
// on their own. spans (when given) gets where each field's bytes begin and end.
QStringList splitLine(const char* line, qsizetype n, int lastField = -1,
                      QList<std::pair<qsizetype, qsizetype>>* spans = nullptr)
{
    QStringList out;
    QByteArray field;
    bool inQuotes = false;
    bool started = false;  // a non-blank character or a quote was seen
    qsizetype kept = 0;    // field length protected from trimming (end of last quoted part)
    qsizetype begin = 0;   // where the field's bytes begin

    auto finish = [&](qsizetype end) {
        qsizetype len = field.size();
        while (len > kept && isBlankByte(field.at(len - 1)))
            --len;
        out.append(QString::fromUtf8(field.constData(), len));
        if (spans)
            spans->append({begin, end});
        begin = end + 1;
        field.clear();
        started = false;
        kept = 0;
        return lastField >= 0 && out.size() > lastField;
    };

    for (qsizetype i = 0; i < n; ++i) {
        const char c = line[i];
        if (inQuotes) {
            if (c == '"') {
                if (i + 1 < n && line[i + 1] == '"') {
                    field.append('"');
                    ++i;
                } else {
                    inQuotes = false;
                    kept = field.size();
                }
            } else {
                qsizetype j = i + 1; // the run up to the next quote, whole
                while (j < n && line[j] != '"')
                    ++j;
                field.append(line + i, j - i);
                i = j - 1;
            }
        } else if (c == ',') {
            if (finish(i))
                return out;
        } else if (c == '"') {
            inQuotes = true;
            started = true;
        } else if (!started && isBlankByte(c)) {
            // white space before a field is dropped
        } else {
            qsizetype j = i + 1; // the run up to the next comma or quote, whole
            while (j < n && line[j] != ',' && line[j] != '"')
                ++j;
            field.append(line + i, j - i);
            started = true;
            i = j - 1;
        }
    }
    if (inQuotes)
        kept = field.size();
    finish(n);
    return out;
}

} // namespace

const QByteArray& CsvFile::Utf8Bom()
{
    static const QByteArray bom("\xEF\xBB\xBF", 3);
    return bom;
}

CsvFile::CsvFile() = default;

CsvFile::CsvFile(QIODevice* device) : m_device(device) {}

CsvFile::~CsvFile()
{
    Close();
}

bool CsvFile::Open(const QString& path, OpenMode mode)
{
    Close();
    m_error.clear();
    if (mode != OpenMode::Create && QFileInfo::exists(path) && !QFileInfo(path).isFile()) {
        // The system's own words where it has them (a folder at the path).
        return fail(QFileInfo(path).isDir() ? QString::fromLocal8Bit(std::strerror(EISDIR))
                                            : QStringLiteral("Not a regular file"));
    }
    auto file = std::make_unique<QFile>(path);
    QIODevice::OpenMode flags;
    switch (mode) {
    case OpenMode::ReadOnly:
        flags = QIODevice::ReadOnly | QIODevice::ExistingOnly;
        break;
    case OpenMode::ReadWrite:
        flags = QIODevice::ReadWrite | QIODevice::ExistingOnly;
        break;
    case OpenMode::Create:
        flags = QIODevice::ReadWrite | QIODevice::Truncate;
        break;
    }
    flags |= QIODevice::Unbuffered;
    if (!file->open(flags)) {
        m_error = file->errorString();
        return false;
    }
    m_ownDevice = std::move(file);
    m_device = m_ownDevice.get();
    if (mode == OpenMode::Create && !WriteRaw(Utf8Bom())) {
        const QString message = m_error;
        Close();
        m_error = message;
        return false;
    }
    return true;
}

bool CsvFile::IsOpen() const
{
    return m_device && m_device->isOpen();
}

QString CsvFile::ErrorString() const
{
    return m_error;
}

bool CsvFile::fail(const QString& message)
{
    if (!message.isEmpty())
        m_error = message;
    else if (m_device)
        m_error = m_device->errorString();
    else
        m_error = QStringLiteral("File not open");
    return false;
}

void CsvFile::SetColumns(const QStringList& names)
{
    m_columns = names;
    m_outRow = QStringList();
    m_outRow.resize(m_columns.size());
}

int CsvFile::ColumnIndex(const QString& name) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool CsvFile::WriteHeader()
{
    QStringList quoted;
    quoted.reserve(m_columns.size());
    for (const QString& name : m_columns)
        quoted.append(QuoteField(name, true));
    return WriteRaw(quoted.join(u',').toUtf8() + "\r\n");
}

bool CsvFile::ReadHeader()
{
    if (!ReadRow(true))
        return false;
    SetColumns(m_fields);
    return true;
}

bool CsvFile::Seek(qint64 offset)
{
    m_readBufValid = false;
    m_readChunk = 0;
    if (!IsOpen())
        return fail();
    return m_device->seek(offset) || fail();
}

bool CsvFile::SeekToEnd()
{
    m_readBufValid = false;
    m_readChunk = 0;
    if (!IsOpen())
        return fail();
    return m_device->seek(m_device->size()) || fail();
}

qint64 CsvFile::Pos() const
{
    if (!IsOpen())
        return -1;
    return m_readBufValid ? m_readBufStart + m_readBufPos : m_device->pos();
}

bool CsvFile::syncPosition()
{
    if (!m_readBufValid)
        return true;
    m_readBufValid = false;
    return m_device->seek(m_readBufStart + m_readBufPos) || fail();
}

bool CsvFile::readLine(QByteArrayView& out)
{
    out = QByteArrayView();
    if (!m_readBufValid) {
        m_readBuf.clear();
        m_readBufStart = m_device->pos();
        m_readBufPos = 0;
        m_readBufValid = true;
    }
    // A row read after a seek takes a few kB; a walk over rows grows to 64 kB reads.
    constexpr qint64 kFirstChunk = 4 * 1024;
    constexpr qint64 kChunk = 64 * 1024;
    for (;;) {
        const qsizetype nl = m_readBuf.indexOf('\n', m_readBufPos);
        if (nl >= 0) {
            out = QByteArrayView(m_readBuf).sliced(m_readBufPos, nl + 1 - m_readBufPos);
            m_readBufPos = nl + 1;
            return true;
        }
        if (m_readBufPos > 0) {
            m_readBuf.remove(0, m_readBufPos);
            m_readBufStart += m_readBufPos;
            m_readBufPos = 0;
        }
        const qsizetype have = m_readBuf.size();
        const qint64 chunk = m_readChunk = std::clamp(m_readChunk * 2, kFirstChunk, kChunk);
        m_readBuf.resize(have + chunk);
        const qint64 got = m_device->read(m_readBuf.data() + have, chunk);
        m_readBuf.resize(have + std::max<qint64>(got, 0));
        if (got < 0) {
            m_readError = true;
            fail();
            return false;
        }
        if (got == 0) { // end of file: the last line has no line end
            out = QByteArrayView(m_readBuf).sliced(m_readBufPos);
            m_readBufPos = m_readBuf.size();
            return !out.isEmpty();
        }
    }
}

qint64 CsvFile::Size() const
{
    return IsOpen() ? m_device->size() : -1;
}

std::optional<CsvFile::Stamp> CsvFile::FileStamp() const
{
    const auto* file = IsOpen() ? qobject_cast<const QFileDevice*>(m_device) : nullptr;
    struct stat st;
    if (!file || file->handle() < 0 || ::fstat(file->handle(), &st) != 0)
        return std::nullopt;
    Stamp s;
    s.size = st.st_size;
    s.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

bool CsvFile::ReadRow(bool trackPosition, const QByteArray& needle, int lastField)
{
    m_fields.clear();
    m_lastRowOffset = -1;
    m_lastRowLength = -1;
    m_readError = false;
    if (!IsOpen())
        return fail();

    qint64 start = 0;
    QByteArray raw;
    QByteArrayView row; // the row's bytes: its one line in the read buffer, or raw
    for (;;) {
        start = Pos();
        raw.clear();
        row = QByteArrayView();
        QuoteScanner quotes;
        qsizetype firstLine = -1;
        for (;;) {
            QByteArrayView part;
            if (!readLine(part)) {
                // The file ends inside a quoted field begun on an earlier line:
                // that quote is damage, not a field holding line ends.
                if (firstLine >= 0 && raw.size() > firstLine && !m_readError) {
                    raw.truncate(firstLine);
                    if (!Seek(start + firstLine))
                        return false;
                }
                break;
            }
            if (firstLine < 0)
                firstLine = part.size();
            // A first line without a quote is a whole, well-formed row; it is
            // used where it lies, until the next line is read.
            if (raw.isEmpty() && !part.contains('"')) {
                row = part;
                break;
            }
            raw += part;
            const bool wellFormed = quotes.scan(part);
            if (!wellFormed && raw.size() > firstLine) {
                // A quoted field must end in a closing quote before a comma or
                // the line end; one that does not was never a field holding a
                // line end. Its row is its first line, so that one damaged row
                // cannot swallow the rows after it.
                raw.truncate(firstLine);
                if (!Seek(start + firstLine))
                    return false;
                break;
            }
            // A quoted field holding a line end continues on the next line.
            if (!wellFormed || !quotes.inQuotes || !part.endsWith('\n'))
                break;
        }
        if (row.isNull())
            row = raw;
        if (row.isEmpty() || m_readError)
            return false;
        if (needle.isEmpty() || row.contains(needle))
            break;
    }

    if (trackPosition) {
        m_lastRowOffset = start;
        m_lastRowLength = row.size();
    }
    qsizetype end = row.size();
    if (row.endsWith("\r\n"))
        end -= 2;
    else if (row.endsWith('\n'))
        end -= 1;
    qsizetype begin = 0;
    if (start == 0 && row.startsWith(Utf8Bom()))
        begin = Utf8Bom().size();
    m_fields = splitLine(row.data() + begin, std::max<qsizetype>(0, end - begin), lastField);
    return true;
}

QString CsvFile::GetText(const QString& column) const
{
    const int i = ColumnIndex(column);
    return (i >= 0 && i < m_fields.size()) ? m_fields.at(i) : QString();
}

int CsvFile::GetInt(const QString& column, bool* ok) const
{
    return ParseInt(GetText(column), ok);
}

float CsvFile::GetFloat(const QString& column, bool* ok) const
{
    return ParseFloat(GetText(column), ok);
}

int CsvFile::ParseInt(const QString& text, bool* ok)
{
    const QByteArray s = text.trimmed().toLatin1();
    long long v = 0;
    const char* first = s.constData();
    const char* last = first + s.size();
    const auto [ptr, ec] = std::from_chars(first, last, v);
    const bool good = !s.isEmpty() && ec == std::errc() && ptr == last && v >= INT_MIN && v <= INT_MAX;
    if (ok)
        *ok = good;
    return good ? static_cast<int>(v) : 0;
}

float CsvFile::ParseFloat(const QString& text, bool* ok)
{
    const QByteArray s = text.trimmed().toLatin1();
    double v = 0;
    const char* first = s.constData();
    const char* last = first + s.size();
    const auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
    const bool good = !s.isEmpty() && ec == std::errc() && ptr == last && std::isfinite(v)
                      && std::fabs(v) <= static_cast<double>(FLT_MAX);
    if (ok)
        *ok = good;
    return good ? static_cast<float>(v) : 0.0f;
}

QString CsvFile::FormatFloat(double value)
{
    char buf[400]; // the widest double in fixed notation with six decimals fits
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    if (ec != std::errc())
        return QString();
    return QString::fromLatin1(buf, ptr - buf);
}

QString CsvFile::QuoteField(const QString& text, bool always)
{
    if (!always && !needsQuotes(text))
        return text;
    QString out;
    out.reserve(text.size() + 2);
    out.append(u'"');
    for (QChar c : text) {
        if (c == u'"')
            out.append(u'"');
        out.append(c);
    }
    out.append(u'"');
    return out;
}

QList<std::pair<qsizetype, qsizetype>> CsvFile::FieldSpans(QByteArrayView row)
{
    QList<std::pair<qsizetype, qsizetype>> spans;
    splitLine(row.data(), row.size(), -1, &spans);
    return spans;
}

void CsvFile::SetText(int index, const QString& text)
{
    if (index >= 0 && index < m_outRow.size())
        m_outRow[index] = text;
}

void CsvFile::SetInt(int index, int value)
{
    SetText(index, QString::number(value));
}

void CsvFile::SetFloat(int index, float value)
{
    SetText(index, FormatFloat(value));
}

QByteArray CsvFile::CurrentRowLine() const
{
    QString line;
    for (int i = 0; i < m_outRow.size(); ++i) {
        if (i)
            line.append(u',');
        line.append(QuoteField(m_outRow.at(i)));
    }
    return line.toUtf8() + "\r\n";
}

bool CsvFile::WriteRow()
{
    const QByteArray line = CurrentRowLine();
    for (QString& f : m_outRow)
        f.clear();
    return WriteRaw(line);
}

bool CsvFile::WriteRaw(const QByteArray& bytes)
{
    if (!IsOpen() || !syncPosition())
        return fail();
    return m_device->write(bytes) == bytes.size() || fail();
}

bool CsvFile::WriteRaw(const QString& text)
{
    return WriteRaw(text.toUtf8());
}

bool CsvFile::ReadRaw(qint64 maxSize, QByteArray& out)
{
    out.clear();
    if (!IsOpen() || !syncPosition())
        return fail();
    out.resize(maxSize);
    const qint64 got = m_device->read(out.data(), maxSize);
    out.resize(std::max<qint64>(got, 0));
    return got >= 0 || fail();
}

bool CsvFile::Flush()
{
    if (!IsOpen())
        return fail();
    if (auto* file = qobject_cast<QFileDevice*>(m_device))
        return file->flush() || fail();
    return true;
}

void CsvFile::Close()
{
    if (m_ownDevice) {
        if (auto* file = qobject_cast<QFileDevice*>(m_ownDevice.get()))
            file->flush();
        m_ownDevice->close();
        m_ownDevice.reset();
    }
    m_device = nullptr;
    m_readBufValid = false;
    m_readBuf.clear();
    m_fields.clear();
    m_lastRowOffset = -1;
    m_lastRowLength = -1;
}

} // namespace plenvo
