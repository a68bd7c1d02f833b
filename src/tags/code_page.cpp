/*
 * Converts tag text between Windows-1252 bytes and QString, and picks between UTF-8 and that code
 * page for bytes of unknown encoding. Bytes below 0x80 and from 0xA0 up equal their Unicode
 * values, so only the 32 codes between them need kHighControls, which decoding indexes and
 * encoding searches. U+FFFD marks the undefined slots there, and both searches have to exclude it.
 */
#include "tags/code_page.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

namespace plenvo::tags {

namespace {

// 0x80..0x9F; 0xFFFD where the code page defines nothing.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// The bytes as UTF-8; nothing when they are no valid UTF-8 (a sequence cut at
// the end included).
std::optional<QString> Utf8Text(const QByteArray& bytes)
{
    // Stateless makes a sequence cut at the end an error instead of keeping it for a next call.
    // The decoding runs when the result is converted to QString, so hasError() must be asked after
    // that.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString DecodeSystemCodePage(const char* data, qsizetype length)
{
    QString text;
    if (!data || length <= 0)
        return text;
    const void* zero = std::memchr(data, 0, static_cast<size_t>(length));
    if (zero)
        length = static_cast<const char*>(zero) - data;
    text.resize(length);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        // 0x80 becomes U+20AC through the table, while 0xE9 stays U+00E9.
        out[i] = (b >= 0x80 && b < 0xA0) ? kHighControls[b - 0x80] : char16_t(b);
    }
    return text;
}

QString DecodeSystemCodePage(const QByteArray& bytes)
{
    return DecodeSystemCodePage(bytes.constData(), bytes.size());
}

QByteArray EncodeSystemCodePage(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        // u keeps the high surrogate, which no table entry matches, so the pair ends as '?'. An
        // unpaired surrogate ends the same way.
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i; // one '?' for the whole character
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        char mapped = '?';
        for (int k = 0; k < 32; ++k) {
            // Without the U+FFFD test that character would match the first undefined slot and be
            // written as byte 0x81.
            if (kHighControls[k] == u && u != 0xFFFD) {
                mapped = char(0x80 + k);
                break;
            }
        }
        out.append(mapped);
    }
    return out;
}

bool FitsSystemCodePage(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
            continue;
        // Surrogates are not in the table either, so a text with a character beyond U+FFFF does
        // not fit. An empty text does.
        if (u == 0xFFFD || std::find(std::begin(kHighControls), std::end(kHighControls), u)
                               == std::end(kHighControls))
            return false;
    }
    return true;
}

bool IsValidUtf8(const QByteArray& bytes)
{
    return Utf8Text(bytes).has_value();
}

QString DecodeUtf8OrSystemCodePage(const QByteArray& bytes)
{
    // UTF-8 has to be tried first, because the code page accepts every byte: C3 A9 would read as
    // two characters instead of one. A lone E9 is invalid UTF-8 and goes to the code page.
    if (std::optional<QString> text = Utf8Text(bytes))
        return *text;
    return DecodeSystemCodePage(bytes);
}

} // namespace plenvo::tags
