/*
 * Encodes an image as a single-frame GIF held in memory. EncodeGif flattens the picture, reduces
 * it to a palette, writes the header, colour table and image descriptor, then runs LZW over the
 * pixels row by row. The codes go through CodeWriter, which appends to the same byte array, so
 * finish() has to run before the trailing semicolon is added.
 */
#include "app/tags/gif_writer.h"

#include <QImage>
#include <QPainter>

#include <unordered_map>

namespace plenvo {

namespace {

void PutLe16(QByteArray& out, int v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

// Packs variable-width codes least significant bit first into 255-byte sub-blocks.
class CodeWriter {
public:
    explicit CodeWriter(QByteArray& out) : m_out(out) {}
    void put(int code, int width)
    {
        // Fewer than 8 bits wait here between calls and a code has at most 12, so 19 of the 32
        // bits are the most in use. On an empty buffer, code 256 at width 9 sends byte 0 and
        // leaves one bit set.
        m_bits |= quint32(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            byte(char(m_bits & 0xFF));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    void finish()
    {
        if (m_count > 0)
            byte(char(m_bits & 0xFF));
        flush();
        m_out.append('\0'); // block terminator
    }

private:
    void byte(char b)
    {
        m_block.append(b);
        if (m_block.size() == 255)
            flush();
    }
    void flush()
    {
        // An empty block must not be written: a length byte of 0 would end the image data early.
        if (m_block.isEmpty())
            return;
        m_out.append(char(m_block.size()));
        m_out.append(m_block);
        m_block.clear();
    }
    QByteArray& m_out;
    QByteArray m_block;
    quint32 m_bits = 0;
    int m_count = 0;
};

} // namespace

QByteArray EncodeGif(const QImage& source)
{
    if (source.isNull() || source.width() > 0xFFFF || source.height() > 0xFFFF)
        return {};
    QImage flat(source.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        p.drawImage(0, 0, source);
    }
    const QImage indexed = flat.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
    QList<QRgb> colours = indexed.colorTable();
    // The table's size is stored as a bit count, so the palette is padded to a power of two: 200
    // colours give 8 bits and 56 black entries.
    int bits = 1;
    while ((1 << bits) < colours.size())
        ++bits;
    colours.resize(1 << bits, qRgb(0, 0, 0));

    QByteArray out("GIF89a");
    PutLe16(out, indexed.width());
    PutLe16(out, indexed.height());
    out.append(char(0x80 | ((bits - 1) << 4) | (bits - 1))); // global table of 2^bits colours
    out.append('\0');                                          // background colour
    out.append('\0');                                          // aspect
    for (QRgb c : colours) {
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    out.append(',');
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe16(out, indexed.width());
    PutLe16(out, indexed.height());
    out.append('\0');

    // GIF allows no code size below 2, even for two colours. With 8 bits, clear is 256, end 257,
    // the first free code 258 and the first width 9.
    const int minSize = qMax(2, bits);
    out.append(char(minSize));
    const int clear = 1 << minSize, end = clear + 1;
    CodeWriter w(out);
    std::unordered_map<quint32, int> table; // (prefix << 8 | byte) -> code
    int width = minSize + 1, next = end + 1;
    w.put(clear, width);
    int prefix = -1;
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* row = indexed.constScanLine(y);
        for (int x = 0; x < indexed.width(); ++x) {
            const int k = row[x];
            if (prefix < 0) {
                prefix = k;
                continue;
            }
            // Codes stay below 4096, so prefix and pixel fit in 20 bits without overlap.
            const quint32 key = (quint32(prefix) << 8) | quint32(k);
            const auto found = table.find(key);
            if (found != table.end()) {
                prefix = found->second;
                continue;
            }
            w.put(prefix, width);
            if (next < 4096) {
                table.emplace(key, next);
                // The width grows when the code just added no longer fits: 512 is the first to
                // need 10 bits.
                if (next == (1 << width) && width < 12)
                    ++width;
                ++next;
            } else {
                // The table is full: start a new one.
                w.put(clear, width);
                table.clear();
                width = minSize + 1;
                next = end + 1;
            }
            prefix = k;
        }
    }
    if (prefix >= 0)
        w.put(prefix, width);
    w.put(end, width);
    w.finish();
    out.append(';');
    return out;
}

} // namespace plenvo
