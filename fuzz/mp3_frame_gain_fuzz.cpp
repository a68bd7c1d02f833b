// The MP3 frame-gain walk on any bytes, in memory and through the file mapping.
// Rules: nothing is written with both steps 0 or when no frame is found; the walk
// ends; the file keeps its length; both ways give the same bytes.
#include "fuzz_support.h"

#include "codecs/mp3gain/frame_gain.h"
#include "platform/system/file_io.h"

using namespace plenvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr const char* kTarget = "mp3_frame_gain";
    const fuzz::Input in = fuzz::TakeInput(QStringLiteral("input.mp3"), data, size);
    codecs::FrameGainInput gain;
    // The knob picks the steps: -9..+9 left, and the right one from its top bits.
    gain.levelStepL = int(in.knob % 19) - 9;
    gain.levelStepR = int((in.knob / 19) % 19) - 9;
    gain.steps = 100;
    gain.progress = ProgressTarget::Status;

    QByteArray bytes = in.bytes;
    JobHost host;
    const codecs::FrameGainResult r =
        codecs::ApplyMp3FrameGain(reinterpret_cast<uchar*>(bytes.data()), bytes.size(), gain, &host);
    FUZZ_ORACLE(kTarget, bytes.size() == in.bytes.size());
    if (r.outcome == codecs::FrameGainOutcome::NothingToDo || r.outcome == codecs::FrameGainOutcome::NoFrame)
        FUZZ_ORACLE(kTarget, bytes == in.bytes, QStringLiteral("written without a frame"));
    FUZZ_ORACLE(kTarget, r.framesChanged <= qint64(size) / 4);

    FileHandle fd = OpenReadWrite(in.path);
    if (fd == kInvalidFile)
        return 0;
    codecs::ApplyMp3FrameGainToFile(fd, in.path, gain, &host);
    CloseFile(fd);
    FUZZ_ORACLE(kTarget, fuzz::ReadWhole(in.path) == bytes, QStringLiteral("the mapped walk differs"));
    return 0;
}
