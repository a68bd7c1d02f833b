#pragma once
// A small CSV reader/writer for UTF-8 files with comma-separated fields.
//
// Writing: a text field is quoted (inner quotes doubled) when it holds a comma,
// a double quote, CR or LF, or begins or ends with white space; header names are
// always quoted; a line ends with CR LF, written explicitly. Numbers are always
// formatted with '.' whatever the locale.
// Reading: a line is split at commas outside quotes, white space around a field
// is dropped, "" inside quotes is one quote, and a quoted field (a quote at the
// start of a field) may continue over a line end when it ends well: in a quote
// followed by a comma or the line end. A quote that never ends so is damage, and
// its row is its first line. A UTF-8 byte-order mark at the start of the file is skipped; lines
// may end with CR LF or LF.
#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <utility>

namespace plenvo {

class CsvFile {
public:
    enum class OpenMode {
        ReadOnly,  // an existing file, read only
        ReadWrite, // an existing file, read and write; never created
        Create,    // created or emptied, then the UTF-8 byte-order mark is written
    };

    static const QByteArray& Utf8Bom(); // EF BB BF

    CsvFile();
    // Works on a device the caller opened and keeps owning (e.g. a QSaveFile);
    // open it with QIODevice::Unbuffered so that a short write is seen as one.
    explicit CsvFile(QIODevice* device);
    ~CsvFile();
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    // Opens a file of its own (closing any earlier one); false with ErrorString() set.
    bool Open(const QString& path, OpenMode mode);
    bool IsOpen() const;
    // The device's message for the last failed call (may be empty).
    QString ErrorString() const;

    // --- columns and header
    void SetColumns(const QStringList& names);
    const QStringList& Columns() const { return m_columns; }
    // Index of a column by name, compared without regard to letter case; -1 if none.
    int ColumnIndex(const QString& name) const;
    // Writes the column names, every one quoted, as one line.
    bool WriteHeader();
    // Reads one line at the current position as the column names (the byte-order
    // mark skipped when the line starts at offset 0). False at end of file.
    bool ReadHeader();

    // --- positioning
    bool Seek(qint64 offset);
    bool SeekToEnd();
    qint64 Pos() const;
    qint64 Size() const;

    // What changes when anyone writes the open file: its size, last-write and
    // status-change times, read from the open descriptor.
    struct Stamp {
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    // Nothing when the device is no open file or its status cannot be read.
    std::optional<Stamp> FileStamp() const;

    // --- reading rows
    // Reads the next row (one line, or more when a quoted field holds a line end).
    // The fields of the previous row are emptied first. False at end of file or
    // on a read error (see AtError()). With trackPosition the byte offset and
    // length of the row are kept for LastRowOffset()/LastRowLength(); without it
    // both report -1. With a needle, rows whose bytes do not hold it are passed
    // over unsplit (a fast scan for one key). With lastField >= 0 the fields
    // after that one are not split (Fields() ends there).
    bool ReadRow(bool trackPosition = true, const QByteArray& needle = QByteArray(), int lastField = -1);
    bool AtError() const { return m_readError; }
    // Byte offset from the start of the file of the row read last.
    qint64 LastRowOffset() const { return m_lastRowOffset; }
    // Its length in bytes, line end included.
    qint64 LastRowLength() const { return m_lastRowLength; }
    // The fields of the row read last, in file order.
    const QStringList& Fields() const { return m_fields; }

    // A column of the row read last. An unknown column or a missing field gives
    // empty text or 0. Numbers: *ok is false (and the value 0) when the field is
    // empty, not a number, or outside the 32-bit int or float range.
    QString GetText(const QString& column) const;
    int GetInt(const QString& column, bool* ok = nullptr) const;
    float GetFloat(const QString& column, bool* ok = nullptr) const;

    // Number parsing and formatting used by the getters and setters, locale-independent.
    static int ParseInt(const QString& text, bool* ok = nullptr);
    static float ParseFloat(const QString& text, bool* ok = nullptr);
    static QString FormatFloat(double value); // like "%f": six decimals, '.'
    // The field as it is written: quoted when needed.
    static QString QuoteField(const QString& text, bool always = false);
    // Where each field of one row's bytes (without its line end) begins and
    // ends, split by the reader's rules: the field i of Fields() is made from
    // the bytes of span i.
    static QList<std::pair<qsizetype, qsizetype>> FieldSpans(QByteArrayView row);

    // --- writing rows
    // Sets a field of the row being built; an index outside the columns is ignored.
    void SetText(int index, const QString& text);
    void SetInt(int index, int value);
    void SetFloat(int index, float value);
    // The current row as one line (fields joined by commas, CR LF at the end),
    // as WriteRow() would write it.
    QByteArray CurrentRowLine() const;
    // Writes the current row as one line and empties its fields.
    bool WriteRow();
    // Writes bytes or UTF-8 text as they are; no line end is added.
    bool WriteRaw(const QByteArray& bytes);
    bool WriteRaw(const QString& text);
    // Reads up to maxSize bytes at the current position as they are; false on a
    // read error (an empty result at end of file is no error).
    bool ReadRaw(qint64 maxSize, QByteArray& out);

    bool Flush();
    // Closes a file of its own; a device given by the caller is only let go.
    void Close();

private:
    bool fail(const QString& message = QString());
    // Line reading over an unbuffered device, with a read-ahead buffer of our own:
    // the device's own buffering would hide short writes (a full disk) from us.
    // The line is a view into the read-ahead buffer, valid until the next read.
    bool readLine(QByteArrayView& out);
    bool syncPosition();

    QByteArray m_readBuf;
    qint64 m_readBufStart = 0;   // file offset of m_readBuf[0]
    qsizetype m_readBufPos = 0;  // next unread byte in m_readBuf
    bool m_readBufValid = false;
    qint64 m_readChunk = 0;      // bytes of the next read: small after a seek, growing

    std::unique_ptr<QIODevice> m_ownDevice;
    QIODevice* m_device = nullptr;
    QStringList m_columns;
    QStringList m_fields;   // row read last
    QStringList m_outRow;   // row being written, one entry per column
    qint64 m_lastRowOffset = -1;
    qint64 m_lastRowLength = -1;
    bool m_readError = false;
    QString m_error;
};

} // namespace plenvo
