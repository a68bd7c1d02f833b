// The MPEG-audio reader (tags, reference frame, VBR header, frame walks), on any
// bytes. Rules: the reference frame lies inside the audio data and has a rate
// of the standard; a forward walk moves forward and ends; every frame handed
// out starts inside the file.
#include "fuzz_support.h"

#include "codecs/info/mpa_audio_file.h"

#include <algorithm>

using namespace plenvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr const char* kTarget = "mpa_reader";
    const fuzz::Input in = fuzz::TakeInput(QStringLiteral("input.mp3"), data, size);
    const QString& path = in.path;
    std::unique_ptr<CMPAAudioFile> file;
    try {
        file = std::make_unique<CMPAAudioFile>(path);
    } catch (const CMPAException&) {
        return 0;
    }
    const CMPAAudioFrame& first = *file->m_pFirstFrame;
    FUZZ_ORACLE(kTarget, first.m_dwOffset >= file->GetAudioBegin() && quint64(first.m_dwOffset) + 4 <= size,
                QStringLiteral("reference frame at %1").arg(first.m_dwOffset));
    static const quint32 kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    FUZZ_ORACLE(kTarget, std::find(std::begin(kRates), std::end(kRates), first.m_pHeader->m_dwSamplesPerSec)
                             != std::end(kRates));

    // A forward walk, as the duration and gain code do it.
    CMPAAudioFrame* frame = file->GetFrame(CMPAAudioFile::First);
    quint32 last = 0;
    bool any = false;
    size_t steps = 0;
    while (frame) {
        FUZZ_ORACLE(kTarget, quint64(frame->m_dwOffset) + 4 <= size, QStringLiteral("frame at %1").arg(frame->m_dwOffset));
        FUZZ_ORACLE(kTarget, !any || frame->m_dwOffset > last, QStringLiteral("the walk went back to %1").arg(frame->m_dwOffset));
        FUZZ_ORACLE(kTarget, ++steps <= size, QStringLiteral("the walk does not end"));
        any = true;
        last = frame->m_dwOffset;
        frame = file->GetFrame(CMPAAudioFile::Next, frame, true);
    }
    // And the backward search from the end.
    if (CMPAAudioFrame* tail = file->GetFrame(CMPAAudioFile::Last)) {
        FUZZ_ORACLE(kTarget, quint64(tail->m_dwOffset) + 4 <= size);
        delete file->GetFrame(CMPAAudioFile::Previous, tail, true);
    }
    return 0;
}
