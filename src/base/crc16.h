#pragma once
// CRC-16 with polynomial 0x8005, most significant bit first, continued from
// `crc`: MPEG audio's frame check starts it at 0xFFFF, FLAC's frame check at 0.
#include <QtGlobal>

namespace plenvo {

inline quint16 Crc16(quint16 crc, const uchar* p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i) {
        crc ^= quint16(p[i]) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x8005) : quint16(crc << 1);
    }
    return crc;
}

} // namespace plenvo
