// The Ogg Vorbis decoder, on any bytes. Rules: a decode that reports success
// wrote exactly the samples the stream declares, under a header that says so;
// a failed one leaves nothing at the target; a readable file has a logical stream.
#include "fuzz_support.h"

#include "codecs/decoders/ogg_decoder.h"
#include "codecs/decoders/flac_ogg_decode_support.h"

#include <QFile>

using namespace plenvo;
using namespace plenvo::codecs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr const char* kTarget = "ogg_decoder";
    const fuzz::Input in = fuzz::TakeInput(QStringLiteral("input.ogg"), data, size);
    const QString& path = in.path;
    OggStreamFacts facts;
    UserMessage message;
    const bool readable = ReadOggStreamFacts(path, &facts, &message);
    // A stream the decoder reads began on a page of its own.
    FUZZ_ORACLE(kTarget, !readable || CountOggLogicalStreams(path) >= 1,
                QStringLiteral("a readable file without a logical stream"));

    const QString target = fuzz::ScratchDir() + "/out.wav";
    fuzz::QuietCodecHost host;
    const OggDecodeResult r = DecodeIntoNewFile(&DecodeOggStream, path, target, CodecProgress{}, &host);
    if (r.outcome != CodecOutcome::Done) {
        FUZZ_ORACLE(kTarget, !QFile::exists(target), QStringLiteral("a failed decode left its output"));
        return 0;
    }
    FUZZ_ORACLE(kTarget, readable, QStringLiteral("decoded a file whose facts cannot be read"));
    const QByteArray out = fuzz::ReadWhole(target);
    const quint64 expected = quint64(r.facts.totalSamples) * quint64(r.facts.channels) * 2;
    FUZZ_ORACLE(kTarget, r.dataBytes == expected,
                QStringLiteral("%1 bytes written, %2 declared").arg(r.dataBytes).arg(expected));
    FUZZ_ORACLE(kTarget, quint64(out.size()) == 44 + expected, QStringLiteral("the WAV holds %1 bytes").arg(out.size()));
    return 0;
}
