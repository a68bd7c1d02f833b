#pragma once
// Shared by the benchmarks: the test signals (made with sox at bench time), the
// peer tools run as child processes, wall and CPU time of both sides, and the
// medians of repetitions that alternate ours and the peer's.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace benchsupport {

// Runs every registered benchmark (the caller keeps its QCoreApplication alive).
inline void RunBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

inline bool HaveTool(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

inline bool Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForStarted(10000) && p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit
        && p.exitCode() == 0;
}

inline bool Sox(const QStringList& args)
{
    return Run(QStringLiteral("sox"), QStringList{QStringLiteral("-V1")} + args);
}

// Ten minutes (or `seconds`) of music-like stereo in 32-bit float at 44.1 kHz:
// four-second bars of plucked-string chords through reverb, with a noise-burst
// beat on every half second, repeated, peaking at -1 dB.
inline bool MakeMusic(const QString& dir, const QString& out, int seconds = 600)
{
    const QStringList f{"-r", "44100", "-e", "floating-point", "-b", "32"};
    const char* chords[4][4] = {{"C3", "E3", "G3", "C4"}, {"F3", "A3", "C4", "F4"},
                                {"G3", "B3", "D4", "G4"}, {"A3", "C4", "E4", "A4"}};
    QStringList bars;
    for (int i = 0; i < 4; ++i) {
        const QString chord = dir + QStringLiteral("/chord%1.wav").arg(i);
        QStringList args = QStringList{"-n"} + f + QStringList{"-c", "1", chord, "synth", "1"};
        for (const char* note : chords[i])
            args << "pluck" << note;
        args << "remix" << "-";
        if (!Sox(args))
            return false;
        bars << chord;
    }
    const QString prog = dir + "/prog.wav", beat = dir + "/beat.wav", bar = dir + "/bar.wav";
    return Sox(bars + QStringList{prog, "remix", "1", "1v0.8", "reverb", "50", "50", "100", "60", "20", "0"})
        && Sox(QStringList{"-n"} + f
               + QStringList{"-c", "2", beat, "synth", "0.08", "whitenoise", "fade", "0", "0.08", "0.07", "vol",
                             "0.6", "pad", "0", "0.42", "repeat", "7"})
        && Sox({"-m", prog, beat, bar})
        && Sox({bar, out, "repeat", QString::number(seconds / 4 - 1), "norm", "-1"});
}

// Pink noise of the same length and level, as a second, harder signal.
inline bool MakeNoise(const QString& out, int seconds = 600)
{
    return Sox({"-n", "-r", "44100", "-e", "floating-point", "-b", "32", "-c", "2", out, "synth",
                QString::number(seconds), "pinknoise", "norm", "-1"});
}

// The master in another layout: bits 8 (unsigned), 16, 24, 32 (signed) or
// floating point 32; mono takes the left channel.
inline bool Convert(const QString& master, const QString& out, int bits, bool isFloat, int channels)
{
    QStringList args{master, "-b", QString::number(bits), "-e",
                     isFloat ? "floating-point" : bits == 8 ? "unsigned-integer" : "signed-integer", out};
    if (channels == 1)
        args << "remix" << "1";
    return Sox(args);
}

// A temporary folder holding the two test signals, in whatever form a benchmark
// makes them.
struct Signals {
    QTemporaryDir dir;
    QString music, noise;
    bool ok = false;
};

struct Times {
    double wall = 0;
    double cpu = 0; // this process and its children, all threads
};

inline double CpuSeconds()
{
    double s = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u {};
        getrusage(who, &u);
        s += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    }
    return s;
}

inline Times Time(const std::function<void()>& f)
{
    const double c0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    f();
    Times t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t.cpu = CpuSeconds() - c0;
    return t;
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Runs the sides in turn, `rounds` times (ours, peer, ours, peer, ...), and
// returns each side's wall and CPU times.
inline std::vector<std::vector<Times>> Alternate(int rounds, const std::vector<std::function<void()>>& sides)
{
    std::vector<std::vector<Times>> out(sides.size());
    for (int r = 0; r < rounds; ++r)
        for (size_t s = 0; s < sides.size(); ++s)
            out[s].push_back(Time(sides[s]));
    return out;
}

inline double MedianWall(const std::vector<Times>& t)
{
    std::vector<double> v;
    for (const Times& x : t)
        v.push_back(x.wall);
    return Median(v);
}

inline double MedianCpu(const std::vector<Times>& t)
{
    std::vector<double> v;
    for (const Times& x : t)
        v.push_back(x.cpu);
    return Median(v);
}

// One line of a ratio table: the figure, the target and the verdict.
inline void PrintRatio(const std::string& what, double ratio, double target)
{
    std::printf("  %-44s %6.2fx  (target <= %.2fx) %s\n", what.c_str(), ratio, target,
                ratio <= target ? "ok" : "MISSED");
}

inline void PrintLoad()
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("  load average while measuring: %.1f %.1f %.1f\n", load[0], load[1], load[2]);
}

} // namespace benchsupport
