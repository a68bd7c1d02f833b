/*
 * Turns bytes into Base64 text and back. The pointer forms do the work in one pass and write into
 * buffers the caller has sized; the QByteArray forms allocate the largest result the input could
 * give, call the pointer forms and cut the array to the returned count. Both directions depend on
 * one alphabet order: Base64Value must give the index at which g_base64Alphabet holds the
 * character.
 */
#include "tags/base64.h"

namespace plenvo::tags {

const char g_base64Alphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

// Whatever is not a letter, digit or '+' gives 63, so a caller must first test the character with
// IsBase64Char.
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    return c == '+' ? 62 : 63;
}

} // namespace

bool IsBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
        || c == '/';
}

qsizetype Base64Encode(const std::uint8_t* in, qsizetype count, char* out, qsizetype* outCount,
                       bool pad)
{
    qsizetype n = 0;
    qsizetype i = 0;
    for (; i + 3 <= count; i += 3) {
        const unsigned b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
        out[n++] = g_base64Alphabet[b0 >> 2];
        out[n++] = g_base64Alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out[n++] = g_base64Alphabet[((b1 & 15) << 2) | (b2 >> 6)];
        out[n++] = g_base64Alphabet[b2 & 63];
    }
    // One or two bytes can remain; their missing low bits are written as zero. The single byte
    // 0x4D gives "TQ", or "TQ==" with pad.
    const qsizetype left = count - i;
    if (left > 0) {
        const unsigned b0 = in[i];
        const unsigned b1 = left > 1 ? in[i + 1] : 0;
        out[n++] = g_base64Alphabet[b0 >> 2];
        out[n++] = g_base64Alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        if (left > 1)
            out[n++] = g_base64Alphabet[(b1 & 15) << 2];
        if (pad) {
            for (qsizetype k = left; k < 3; ++k)
                out[n++] = '=';
        }
    }
    if (outCount)
        *outCount = n;
    return n;
}

qsizetype Base64Decode(const char* in, qsizetype length, std::uint8_t* out, qsizetype* outCount)
{
    qsizetype n = 0;
    int group[4] = {0, 0, 0, 0};
    int filled = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const char c = in[i];
        if (c == '=' || !IsBase64Char(c))
            break;
        group[filled++] = Base64Value(c);
        if (filled == 4) {
            // Four 6-bit values make three bytes; the masks drop bits that went into the byte
            // before. "TWFu" is 19, 22, 5, 46 and gives 77, 97, 110.
            out[n++] = std::uint8_t((group[0] << 2) | ((group[1] >> 4) & 3));
            out[n++] = std::uint8_t(((group[1] << 4) | ((group[2] >> 2) & 15)) & 255);
            out[n++] = std::uint8_t(((group[2] << 6) | group[3]) & 255);
            filled = 0;
        }
    }
    // A lone leftover character holds only 6 bits, too few for a byte, and is dropped.
    if (filled >= 2)
        out[n++] = std::uint8_t((group[0] << 2) | ((group[1] >> 4) & 3));
    if (filled == 3)
        out[n++] = std::uint8_t(((group[1] << 4) | ((group[2] >> 2) & 15)) & 255);
    if (outCount)
        *outCount = n;
    return n;
}

QByteArray Base64Encode(const QByteArray& bytes, bool pad)
{
    QByteArray out((bytes.size() + 2) / 3 * 4, Qt::Uninitialized);
    const qsizetype n = Base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                     bytes.size(), out.data(), nullptr, pad);
    out.truncate(n);
    return out;
}

QByteArray Base64Decode(const QByteArray& text)
{
    // Rounded up to whole groups: 6 characters reserve 6 bytes, of which 4 are kept.
    QByteArray out((text.size() + 3) / 4 * 3, Qt::Uninitialized);
    const qsizetype n = Base64Decode(text.constData(), text.size(),
                                     reinterpret_cast<std::uint8_t*>(out.data()), nullptr);
    out.truncate(n);
    return out;
}

} // namespace plenvo::tags
