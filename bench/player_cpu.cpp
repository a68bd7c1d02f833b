// Playing 10 s of a 44.1 kHz stereo MP3 and of the same music as a 16-bit WAV
// into SDL's dummy driver, beside decoding that MP3 with `mpg123 -s >/dev/null`.
// Target: the player's CPU time (all threads) at most 1.5x mpg123's.
#include "bench_support.h"
#include "engine/wav_file.h"
#include "platform/player/sound_output.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <map>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace benchsupport;
using namespace plenvo::player;

namespace {

constexpr int kRounds = 5;

struct Files {
    QTemporaryDir dir;
    QString wav, mp3;
    bool ok = false;
};

Files& Music()
{
    static Files f;
    static bool made = false;
    if (made)
        return f;
    made = true;
    if (!HaveTool("sox") || !HaveTool("lame"))
        return f;
    const QString master = f.dir.filePath("master.wav");
    f.wav = f.dir.filePath("music.wav");
    f.mp3 = f.dir.filePath("music.mp3");
    // The music comes in four-second bars: twelve seconds cut to ten.
    f.ok = MakeMusic(f.dir.path(), master, 12) && Sox({master, "-b", "16", f.wav, "trim", "0", "10"})
        && Run("lame", {"--quiet", "-b", "192", f.wav, f.mp3});
    return f;
}

// Plays the file to its end. The wait is the bench's, not the player's: it sleeps
// through the sound's length at once and only then asks for the end, since every
// wake-up of a polling loop would be counted as the player's CPU.
void PlayToEnd(const QString& path)
{
    std::unique_ptr<Sound> sound;
    std::unique_ptr<Channel> ch;
    if (Sound::Create(path, &plenvo::engine::PlayableWavLayout, &sound) != kOk || Channel::Play(*sound, &ch) != kOk) {
        std::fprintf(stderr, "cannot play %s\n", qPrintable(path));
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(sound->LengthMs()));
    bool playing = true;
    while (ch->IsPlaying(playing) == kOk && playing)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ch->FramesOut() < std::int64_t(sound->LengthMs()) * sound->Rate() / 1000)
        std::fprintf(stderr, "%s ended early\n", qPrintable(path));
}

std::map<std::string, std::pair<double, double>> g_cpu; // ours, mpg123

// CPU of the reaped child processes: mpg123's side counts its own process only,
// not the fork and pipes of the bench around it.
double ChildCpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

void BM_Play(benchmark::State& state, bool mp3)
{
    Files& f = Music();
    if (!f.ok || !HaveTool("mpg123")) {
        state.SkipWithError("sox, lame or mpg123 missing");
        return;
    }
    static SoundSystem system;
    if (system.Init() != kOk) {
        state.SkipWithError("no sound output");
        return;
    }
    for (auto _ : state) {
        std::vector<double> peer;
        const auto t = Alternate(kRounds, {[&] { PlayToEnd(mp3 ? f.mp3 : f.wav); },
                                           [&] {
                                               const double c0 = ChildCpuSeconds();
                                               Run("mpg123", {"-q", "-s", f.mp3});
                                               peer.push_back(ChildCpuSeconds() - c0);
                                           }});
        state.SetIterationTime(MedianWall(t[0]));
        g_cpu[mp3 ? "MP3" : "WAV"] = {MedianCpu(t[0]), Median(peer)};
        state.counters["cpu_vs_mpg123"] = MedianCpu(t[0]) / Median(peer);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("SDL_AUDIODRIVER", "dummy");
    QCoreApplication app(argc, argv);
    RegisterManualPair("BM_Play mp3", "BM_Play wav", BM_Play);
    benchsupport::RunBenchmarks(argc, argv);
    std::printf("\nPlaying 10 s into the dummy driver beside mpg123 -s, medians of %d rounds\n", kRounds);
    PrintLoad();
    for (const auto& [name, cpu] : g_cpu) {
        std::printf("  %s: CPU %.3f s vs mpg123 %.3f s\n", name.c_str(), cpu.first, cpu.second);
        PrintRatio(name + " playback CPU vs mpg123 decode", cpu.first / cpu.second, 1.5);
    }
    return 0;
}
