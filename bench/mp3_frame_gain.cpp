// MP3 frame-gain normalization (+3 steps of 1.5 dB) of 10-minute 128 kbit/s MP3s
// of a music-like signal and of pink noise (made with sox and lame at bench
// time), beside `mp3gain -s s -c -g 3`. Each run works on a fresh, flushed copy of
// the same MP3 (made untimed) and changes it in place, unflushed on both sides;
// ours opens, maps, walks and closes the file. The repetitions alternate ours and
// mp3gain's. Prints our time / mp3gain's (target: at most 1.5).
#include "bench_support.h"

#include "codecs/mp3gain/frame_gain.h"
#include "platform/system/file_io.h"

#include <QCoreApplication>
#include <QFile>

#include <string>

using namespace plenvo;
using namespace benchsupport;

namespace {

constexpr int kRounds = 5;

std::string FrameGain(bool music)
{
    if (const std::string why = MissingTool({"lame", "mp3gain"}); !why.empty())
        return why;
    const QString wav = SignalWav(music);
    const QString mp3 = Scratch().filePath("in.mp3"), work = Scratch().filePath("work.mp3");
    if (wav.isEmpty() || !Run("lame", {"--quiet", "-b", "128", "--add-id3v2", "--tt", "Bench", wav, mp3}))
        return "the input could not be made";
    const bool ok = Compare(
        std::string(SignalName(music)) + ": MP3 frame gain / mp3gain -s s -g 3", kRounds,
        [&] {
            FileHandle fd = OpenReadWrite(work);
            if (fd == kInvalidFile)
                return false;
            codecs::FrameGainInput in;
            in.levelStepL = 3;
            in.levelStepR = 3;
            const codecs::FrameGainResult r = codecs::ApplyMp3FrameGainToFile(fd, work, in, nullptr);
            CloseFile(fd);
            return r.outcome == codecs::FrameGainOutcome::Done;
        },
        [&] { return Run("mp3gain", {"-q", "-s", "s", "-c", "-g", "3", work}); }, 1.5, FreshCopy(mp3, work));
    QFile::remove(mp3);
    QFile::remove(work);
    return ok ? std::string() : "a run failed";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterPerSignal("BM_FrameGain", FrameGain);
    return RunAndReport(argc, argv);
}
