/*
 * Converts file names between the system's bytes and QString without loss, shortens them to a byte
 * limit and orders them for listing. Decoding turns each byte outside valid UTF-8 into a reserved
 * lone surrogate, and encoding turns that surrogate back into the byte. Shortening measures names
 * through the encoder, so its limit counts real bytes. Comparison works on the decoded text, where
 * an escaped byte is an ordinary code point.
 */
#include "platform/system/file_names.h"

namespace plenvo {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool IsAsciiDigit(const QString& s, qsizetype i)
{
    return i < s.size() && s.at(i) >= u'0' && s.at(i) <= u'9';
}

// The code point at i, a lone surrogate as itself; i moves past it.
char32_t TakeCodePoint(const QString& s, qsizetype& i)
{
    // Moves i by at least one unit even on an unpaired surrogate, which lets the comparison loop
    // always make progress.
    const char16_t c = s.at(i).unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
        const char32_t cp = QChar::surrogateToUcs4(c, s.at(i + 1).unicode());
        i += 2;
        return cp;
    }
    ++i;
    return c;
}

int Sign(qsizetype v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

bool IsEscape(char16_t c)
{
    return c >= 0xDC80 && c <= 0xDCFF;
}

// The length of the valid UTF-8 sequence at p (at most n bytes), 0 when there is none.
int ValidSequence(const uchar* p, qsizetype n, char32_t& cp)
{
    const uchar b = p[0];
    int len;
    // The smallest code point that needs this length. E0 80 AF decodes to 0x2F, below 0x800, and
    // is refused as overlong; accepting it would make it come back as the single byte 2F.
    char32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        // Continuation bytes 80..BF, the leads C0 and C1 (overlong only) and F5..FF (past
        // U+10FFFF) start no sequence.
        return 0;
    }
    if (n < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // No overlong forms, no encoded surrogates, nothing past U+10FFFF.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return 0;
    return len;
}

} // namespace

QByteArray NativeFileName(const QString& path)
{
    bool escaped = false;
    for (QChar c : path) {
        if (IsEscape(c.unicode())) {
            escaped = true;
            break;
        }
    }
    if (!escaped)
        return path.toUtf8();
    QByteArray out;
    // One UTF-16 unit takes at most three bytes of UTF-8; a pair takes four for its two units.
    out.reserve(path.size() * 3);
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = path.at(i).unicode();
        if (IsEscape(c)) {
            out.append(char(c - kEscapeBase));
            continue;
        }
        // The run up to the next escaped byte is plain text.
        qsizetype j = i + 1;
        while (j < n && !IsEscape(path.at(j).unicode()))
            ++j;
        out.append(QStringView(path).mid(i, j - i).toUtf8());
        // The loop's own ++i then lands on j, the next escaped byte or the end.
        i = j - 1;
    }
    return out;
}

QString FileNameFromNative(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n;) {
        char32_t cp = 0;
        const int len = ValidSequence(p + i, n - i, cp);
        if (len == 0) {
            // Only one byte is consumed, so decoding resumes at the very next one. In 61 E9 62 the
            // E9 announces three bytes but two are left: it becomes U+DCE9, and 62 is still read
            // as "b".
            out.append(QChar(char16_t(kEscapeBase + p[i])));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i += len;
    }
    return out;
}

QString FitFileName(const QString& name, int reserveBytes)
{
    const int room = kMaxFileNameBytes - reserveBytes;
    if (NativeFileName(name).size() <= room)
        return name;
    QString out;
    int used = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const bool pair = name.at(i).isHighSurrogate() && i + 1 < name.size()
            && name.at(i + 1).isLowSurrogate();
        const QString piece = name.mid(i, pair ? 2 : 1);
        const int bytes = int(NativeFileName(piece).size());
        // With 252 bytes reserved the room is 3: "aéé" keeps "aé" (1 + 2 bytes), as the second "é"
        // would make 5. When there is no room at all the result is empty.
        if (used + bytes > room)
            break;
        out += piece;
        used += bytes;
        if (pair)
            ++i;
    }
    return out;
}

int CompareFileNames(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    int zeros = 0; // the first run that differs only in leading zeros: fewer first
    while (i < a.size() && j < b.size()) {
        if (IsAsciiDigit(a, i) && IsAsciiDigit(b, j)) {
            // Runs are compared as digit strings, so a number of any length cannot overflow. For
            // "007" and "10" the zeros are skipped, leaving "7" and "10", and the shorter one
            // sorts first.
            qsizetype ai = i, bj = j;
            while (ai < a.size() && a.at(ai) == u'0')
                ++ai;
            while (bj < b.size() && b.at(bj) == u'0')
                ++bj;
            qsizetype ae = ai, be = bj;
            while (IsAsciiDigit(a, ae))
                ++ae;
            while (IsAsciiDigit(b, be))
                ++be;
            // Without leading zeros the longer run is the larger number.
            if (ae - ai != be - bj)
                return Sign((ae - ai) - (be - bj));
            for (qsizetype k = 0; k < ae - ai; ++k) {
                if (a.at(ai + k) != b.at(bj + k))
                    return a.at(ai + k) < b.at(bj + k) ? -1 : 1;
            }
            // Kept only as a tie-break, since later text counts more: "a01b" sorts after "a1a"
            // because of its "b".
            if (zeros == 0)
                zeros = Sign((ai - i) - (bj - j));
            i = ae;
            j = be;
            continue;
        }
        const char32_t ca = QChar::toCaseFolded(TakeCodePoint(a, i));
        const char32_t cb = QChar::toCaseFolded(TakeCodePoint(b, j));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    if (zeros != 0)
        return zeros;
    // Names level so far, such as "A" and "a", are settled by their code units, so 0 comes back
    // only for identical strings.
    return Sign(a.compare(b));
}

} // namespace plenvo
