#pragma once
// The size of the open file as the information panel shows it.
#include <QString>
#include <QtGlobal>

#include <cstdint>

namespace plenvo {

// "0 bytes" .. "1024 bytes", then kB, MB, GB with two decimals when the value has a
// fractional part ("1.50 kB", "2 kB", "4.00 GB"). The whole 64-bit size counts;
// sizes of 1024 GB and more stay in GB. Independent of the user's locale.
QString FormatFileSizeText(qint64 size);

// The size line of the information panel: "  Size" + padding + FormatFileSizeText.
QString SizeLineText(qint64 size);

// The message when the size of the open file cannot be read:
// "Sorry, but the file " + name + " : " + the system text of `errorCode`.
QString FileSizeErrorText(const QString& fileName, uint32_t errorCode);

} // namespace plenvo
