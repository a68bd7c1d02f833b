// The FLAC decoder, on any bytes. Rules: a decode that reports success wrote
// exactly the samples STREAMINFO declares, under a header that says so, and
// equals libavcodec's decode of the same stream; a failed one leaves nothing
// at the target.
#include "fuzz_support.h"
#include "reference_decode.h"

#include "codecs/decoders/flac_decoder.h"
#include "codecs/decoders/flac_ogg_decode_support.h"

#include <QFile>

using namespace plenvo;
using namespace plenvo::codecs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr const char* kTarget = "flac_decoder";
    const fuzz::Input in = fuzz::TakeInput(QStringLiteral("input.flac"), data, size);
    const QString& path = in.path;
    const QString target = fuzz::ScratchDir() + "/out.wav";
    fuzz::QuietCodecHost host;
    const FlacDecodeResult r = DecodeIntoNewFile(&DecodeFlacStream, path, target, CodecProgress{}, &host);
    if (r.outcome != CodecOutcome::Done) {
        FUZZ_ORACLE(kTarget, !QFile::exists(target), QStringLiteral("a failed decode left its output"));
        return 0;
    }
    const QByteArray out = fuzz::ReadWhole(target);
    const int bytes = (r.info.bitsPerSample + 7) / 8;
    const quint64 expected = r.info.totalSamples * quint64(r.info.channels) * quint64(bytes);
    FUZZ_ORACLE(kTarget, r.dataBytes == expected,
                QStringLiteral("%1 bytes written, %2 declared").arg(r.dataBytes).arg(expected));
    FUZZ_ORACLE(kTarget, quint64(out.size()) == 44 + expected, QStringLiteral("the WAV holds %1 bytes").arg(out.size()));
    FUZZ_ORACLE(kTarget, fuzz::Le32(reinterpret_cast<const uint8_t*>(out.constData()) + 40) == expected);
    if (const auto ref = fuzz::ReferenceDecode(path, "flac"))
        FUZZ_ORACLE(kTarget, ref->pcm == out.mid(44), QStringLiteral("differs from libavcodec's decode"));
    return 0;
}
