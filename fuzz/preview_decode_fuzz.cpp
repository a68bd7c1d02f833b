// The preview decoders (compressed WAV, APE, AAC raw and in MP4, ALAC), on any
// bytes, each input through every route. Rules: a failed decode leaves nothing
// at the temporary path; a successful one leaves a PCM WAV whose format and data
// chunks say what the result says, with the whole data present.
#include "fuzz_support.h"

#include "batch/preview/preview_decode.h"

#include <QDir>
#include <QFileInfo>

using namespace plenvo;

namespace {

constexpr const char* kTarget = "preview_decode";

// ok turns true only at a data chunk that follows a usable fmt chunk; until then the other fields
// may be unset or half filled.
struct WavHeader {
    bool ok = false;
    int formatTag = 0;
    int channels = 0;
    quint32 rate = 0;
    int bits = 0;
    quint64 dataOffset = 0;
    quint64 dataBytes = 0;
};

// A plain chunk walk, written apart from the decoders' own writers.
WavHeader ReadHeader(const QByteArray& b)
{
    WavHeader h;
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData());
    const quint64 size = quint64(b.size());
    if (size < 12 || b.left(4) != "RIFF" || b.mid(8, 4) != "WAVE")
        return h;
    bool haveFormat = false;
    // The loop needs 8 bytes left for a chunk's id and length. The 64-bit position cannot wrap on
    // a 32-bit length, and each pass adds at least 8, so the walk ends.
    for (quint64 at = 12; at + 8 <= size;) {
        const QByteArray id = b.mid(qsizetype(at), 4);
        const quint64 length = fuzz::Le32(p + at + 4);
        // The size bound covers the last field read here, the two bytes at offset 22; a fmt chunk
        // cut short is passed over.
        if (id == "fmt " && length >= 16 && at + 8 + 16 <= size) {
            h.formatTag = fuzz::Le16(p + at + 8);
            h.channels = fuzz::Le16(p + at + 10);
            h.rate = fuzz::Le32(p + at + 12);
            h.bits = fuzz::Le16(p + at + 22);
            haveFormat = true;
        } else if (id == "data") {
            h.dataOffset = at + 8;
            // Taken as declared, with no look at the real size; Check compares the two.
            h.dataBytes = length;
            h.ok = haveFormat;
            return h;
        }
        // Chunks are padded to an even size: one of 5 bytes at 36 puts the next at 36 + 8 + 5 + 1
        // = 50.
        at += 8 + length + (length & 1);
    }
    return h;
}

void Check(const QString& source, batch::PreviewRoute route, bool isMp4, const char* name)
{
    const QString temp = QDir(fuzz::ScratchDir()).filePath(QStringLiteral("preview.wav"));
    // A file left from an earlier decode would make a failed one look as if it had written it.
    QFile::remove(temp);
    const batch::PreviewDecodeResult r = batch::DecodePreviewToWav(source, route, isMp4, temp);
    const QString where = QString::fromLatin1(name);
    if (!r.ok) {
        FUZZ_ORACLE(kTarget, !QFileInfo::exists(temp), where + QStringLiteral(": failed, file left"));
        return;
    }
    const QByteArray out = fuzz::ReadWhole(temp);
    const WavHeader h = ReadHeader(out);
    FUZZ_ORACLE(kTarget, h.ok && h.formatTag == 1, where + QStringLiteral(": not a PCM WAV"));
    FUZZ_ORACLE(kTarget, h.channels == r.channels && h.rate == r.sampleRate && h.bits == r.bitsPerSample,
                where + QStringLiteral(": header %1/%2/%3, result %4/%5/%6")
                            .arg(h.channels).arg(h.rate).arg(h.bits)
                            .arg(r.channels).arg(r.sampleRate).arg(r.bitsPerSample));
    FUZZ_ORACLE(kTarget, h.dataBytes == r.dataBytes,
                where + QStringLiteral(": data chunk %1, result %2").arg(h.dataBytes).arg(r.dataBytes));
    FUZZ_ORACLE(kTarget, h.dataOffset + h.dataBytes <= quint64(out.size()),
                where + QStringLiteral(": data runs past the file"));
    // The sample size is rounded up to whole bytes, so 16-bit stereo gives 2 * 2 = 4 bytes a
    // frame. The test for zero comes first to keep it out of the division.
    const quint64 frame = quint64(h.channels) * quint64((h.bits + 7) / 8);
    FUZZ_ORACLE(kTarget, frame > 0 && h.dataBytes % frame == 0,
                where + QStringLiteral(": %1 bytes are not whole frames").arg(h.dataBytes));
    QFile::remove(temp);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Input in = fuzz::TakeInput(QStringLiteral("input.bin"), data, size);
    // The routes run in turn on one source file and share one temporary path, so they cannot run
    // side by side.
    Check(in.path, batch::PreviewRoute::Acm, false, "acm");
    Check(in.path, batch::PreviewRoute::Ape, false, "ape");
    Check(in.path, batch::PreviewRoute::Aac, true, "aac in mp4");
    Check(in.path, batch::PreviewRoute::Aac, false, "raw aac");
    Check(in.path, batch::PreviewRoute::Alac, true, "alac");
    return 0;
}
