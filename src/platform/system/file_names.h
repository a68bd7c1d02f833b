#pragma once
// File names on Linux are bytes, not text. Names that are valid UTF-8 become the
// text they spell; every byte that is not part of valid UTF-8 becomes one lone
// surrogate U+DC80..U+DCFF, which no decoded name holds otherwise, so the bytes
// come back exactly ("surrogateescape"). Every path the program opens, creates,
// renames or lists goes through this pair, never through Qt's own conversion,
// which loses such bytes.
#include <QByteArray>
#include <QString>

namespace plenvo {

// The bytes of a path for the system calls.
QByteArray NativeFileName(const QString& path);
// A path or name as the system gave it.
QString FileNameFromNative(const QByteArray& bytes);
inline QString FileNameFromNative(const char* bytes)
{
    return FileNameFromNative(QByteArray(bytes));
}

// The longest file name (one path component) a folder takes, in bytes.
inline constexpr int kMaxFileNameBytes = 255;

// name (one component) cut at its end so that its bytes plus reserveBytes fit
// kMaxFileNameBytes; never splits a character. name itself when it fits.
QString FitFileName(const QString& name, int reserveBytes);

// Names in the order a file manager lists them, the same in every locale: letter
// case aside, a run of ASCII digits by its value ("9" before "10"), other
// characters by code point (an escaped byte by its own code). Names this leaves
// level (they differ only in case or in leading zeros) still have a fixed order,
// so two different names never compare equal. Negative, 0 or positive.
int CompareFileNames(const QString& a, const QString& b);
inline bool FileNameLess(const QString& a, const QString& b)
{
    return CompareFileNames(a, b) < 0;
}

} // namespace plenvo
