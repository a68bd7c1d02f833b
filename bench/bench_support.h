#pragma once
// Shared by the benchmarks: the test signals (made with sox at bench time), the
// peer tools run as child processes, wall and CPU time of both sides, the
// medians of repetitions that alternate ours and the peer's, and the table of
// ratios printed with their targets.
#include <QDir>
#include <QFileInfo>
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
#include <initializer_list>
#include <string>
#include <vector>

#include <fcntl.h>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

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
        && Sox({bar, out, "repeat", QString::number(std::max(0, (seconds + 3) / 4 - 1)), "trim", "0",
                QString::number(seconds), "norm", "-1"});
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

// --- fair comparisons ------------------------------------------------------------

// One timed run of a side; false when it failed.
using Side = std::function<bool()>;

// Flushes a finished file to disk, for a peer whose output must be as durable as
// ours (our writers flush what they replace; the tools do not).
inline bool Durable(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// "<tool> is not installed" for the first of the tools missing; empty when all are there.
inline std::string MissingTool(std::initializer_list<const char*> tools)
{
    for (const char* tool : tools) {
        if (!HaveTool(tool))
            return std::string(tool) + " is not installed";
    }
    return {};
}

// A peer tool run that writes `output`, flushed as ours is.
inline bool RunDurable(const QString& program, const QStringList& args, const QString& output)
{
    return Run(program, args) && Durable(output);
}

// Copies a file through a 1 MiB buffer, flushed to disk when asked.
inline bool CopyThrough(const QString& from, const QString& to, bool flush)
{
    QFile in(from), out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const qint64 n = in.read(buffer.data(), qint64(buffer.size()));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (out.write(buffer.data(), n) != n)
            return false;
    }
    return out.flush() && (!flush || ::fsync(out.handle()) == 0);
}

// A fresh, flushed copy made before a timed run that changes its file in place,
// so that no write-back of it falls into the timing.
inline Side FreshCopy(QString from, QString to)
{
    return [from, to] { return CopyThrough(from, to, true); };
}

// Copies every master into the work folder under the same name, flushed.
inline Side FreshCopies(QStringList masters, QString work)
{
    return [masters, work] {
        for (const QString& m : masters)
            if (!CopyThrough(m, work + "/" + QFileInfo(m).fileName(), true))
                return false;
        return true;
    };
}

// The masters' names in another folder.
inline QStringList InFolder(const QStringList& masters, const QString& folder)
{
    QStringList out;
    for (const QString& m : masters)
        out << folder + "/" + QFileInfo(m).fileName();
    return out;
}

// The folder of this program's signals and outputs, removed at exit.
inline QTemporaryDir& Scratch()
{
    static QTemporaryDir dir;
    return dir;
}

inline const char* SignalName(bool music)
{
    return music ? "music" : "noise";
}

// The music-like signal or the pink noise as a 16-bit stereo WAV of `seconds`,
// made once per program in Scratch(). Empty when sox failed.
inline QString SignalWav(bool music, int seconds = 600)
{
    static std::map<std::pair<bool, int>, QString> made;
    const auto key = std::make_pair(music, seconds);
    if (const auto it = made.find(key); it != made.end())
        return it->second;
    const QString name = QStringLiteral("%1_%2").arg(SignalName(music)).arg(seconds);
    const QString master = Scratch().filePath(name + "_float.wav"), out = Scratch().filePath(name + ".wav");
    const bool ok = HaveTool("sox")
        && (music ? MakeMusic(Scratch().path(), master, seconds) : MakeNoise(master, seconds))
        && Sox({master, "-b", "16", out});
    QFile::remove(master);
    return made[key] = ok ? out : QString();
}

// The checked form of Alternate: sides return false on failure, and each run
// follows an untimed prepare() when one is given. False when anything failed.
inline bool AlternateChecked(int rounds, const std::vector<Side>& sides, std::vector<std::vector<Times>>& out,
                             const Side& prepare = {})
{
    out.assign(sides.size(), {});
    for (int r = 0; r < rounds; ++r) {
        for (size_t s = 0; s < sides.size(); ++s) {
            if (prepare && !prepare())
                return false;
            bool ok = false;
            out[s].push_back(Time([&] { ok = sides[s](); }));
            if (!ok)
                return false;
        }
    }
    return true;
}

// One line of the closing table: ours against the peer, judged on wall time.
struct ComparisonRow {
    std::string what;
    double oursWall = 0, peerWall = 0, oursCpu = 0, peerCpu = 0;
    double target = 0; // 0: none set
    bool strict = false; // the ratio must stay below the target rather than reach it
    double load = 0;   // one-minute load average when recorded
    int rounds = 0;
    double floorWall = 0; // the floor's wall time (0: not measured)
    bool judgeCpu = false; // the CPU ratio must meet the target too
};

inline std::vector<ComparisonRow>& ComparisonRows()
{
    static std::vector<ComparisonRow> rows;
    return rows;
}

inline void RecordComparison(const std::string& what, const std::vector<Times>& ours, const std::vector<Times>& peer,
                             double target, bool strict = false, const std::vector<Times>& floor = {})
{
    double load[1] = {0};
    getloadavg(load, 1);
    ComparisonRows().push_back({what, MedianWall(ours), MedianWall(peer), MedianCpu(ours), MedianCpu(peer), target,
                                strict, load[0], int(ours.size()), floor.empty() ? 0.0 : MedianWall(floor)});
}

// Alternates ours and the peer `rounds` times (ours first) and records the row.
inline bool Compare(const std::string& what, int rounds, const Side& ours, const Side& peer, double target,
                    const Side& prepare = {})
{
    std::vector<std::vector<Times>> t;
    if (!AlternateChecked(rounds, {ours, peer}, t, prepare))
        return false;
    RecordComparison(what, t[0], t[1], target);
    return true;
}

// Alternates ours, the peer and the floor (the least any tool must do for the
// same result) `rounds` times and records the row with the floor.
inline bool CompareWithFloor(const std::string& what, int rounds, const Side& ours, const Side& peer,
                             const Side& floor, double target, const Side& prepare = {})
{
    std::vector<std::vector<Times>> t;
    if (!AlternateChecked(rounds, {ours, peer, floor}, t, prepare))
        return false;
    RecordComparison(what, t[0], t[1], target, false, t[2]);
    ComparisonRows().back().judgeCpu = true;
    return true;
}

// The floor of replacing files safely: each read whole, written to a temporary
// beside it, flushed and renamed over it (the same bytes).
inline bool ReplaceThrough(const QStringList& files)
{
    std::vector<char> buffer(1 << 20);
    for (const QString& f : files) {
        const QByteArray from = QFile::encodeName(f), to = QFile::encodeName(f + ".floor");
        const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        bool ok = in >= 0 && out >= 0;
        for (ssize_t n = 1; ok && n > 0;) {
            n = ::read(in, buffer.data(), buffer.size());
            ok = n >= 0 && (n == 0 || ::write(out, buffer.data(), size_t(n)) == n);
        }
        ok = ok && ::fsync(out) == 0;
        if (in >= 0)
            ::close(in);
        if (out >= 0)
            ok = ::close(out) == 0 && ok;
        if (!ok || ::rename(to.constData(), from.constData()) != 0) {
            ::unlink(to.constData());
            return false;
        }
    }
    return true;
}

inline void PrintComparisons()
{
    if (ComparisonRows().empty())
        return;
    std::printf("\nMedians of alternating rounds (ours, peer[, floor]); ratio = ours / peer, judged on wall time;\n"
                "cores = CPU time / wall time of each side; floor = read + write temporary + fsync + rename\n");
    std::printf("  %-56s %9s %9s %8s  %-9s %-6s %9s %11s %9s %5s %6s\n", "", "ours s", "peer s", "ratio", "target", "",
                "cpu ratio", "cores o/p", "ours/flr", "load", "rounds");
    for (const ComparisonRow& r : ComparisonRows()) {
        const double ratio = r.peerWall > 0 ? r.oursWall / r.peerWall : 0;
        const double cpu = r.peerCpu > 0 ? r.oursCpu / r.peerCpu : 0;
        char cores[32], overFloor[32] = "-";
        std::snprintf(cores, sizeof cores, "%.1f/%.1f", r.oursWall > 0 ? r.oursCpu / r.oursWall : 0,
                      r.peerWall > 0 ? r.peerCpu / r.peerWall : 0);
        if (r.floorWall > 0)
            std::snprintf(overFloor, sizeof overFloor, "%.2fx", r.oursWall / r.floorWall);
        char target[32] = "none set";
        const char* verdict = "";
        if (r.target > 0) {
            std::snprintf(target, sizeof target, "%s %.2f", r.strict ? "<" : "<=", r.target);
            verdict = (r.strict ? ratio < r.target : ratio <= r.target) && (!r.judgeCpu || cpu <= r.target)
                ? "ok"
                : "MISSED";
        }
        std::printf("  %-56s %9.4f %9.4f %7.3fx  %-9s %-6s %8.2fx %11s %9s %5.1f %6d\n", r.what.c_str(), r.oursWall,
                    r.peerWall, ratio, target, verdict, cpu, cores, overFloor, r.load, r.rounds);
    }
}

// Registers f(state, flag) for flag true and false as one-iteration benchmarks
// whose time the body sets by hand.
template <class F>
inline void RegisterManualPair(const char* whenTrue, const char* whenFalse, F f)
{
    for (bool flag : {true, false})
        benchmark::RegisterBenchmark(flag ? whenTrue : whenFalse, f, flag)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
}

// Registers body(music) once for the music-like signal and once for the noise, as
// one-iteration benchmarks; body records its rows and returns an error text
// (empty when all went well).
inline void RegisterPerSignal(const std::string& name, const std::function<std::string(bool music)>& body)
{
    for (bool music : {true, false}) {
        benchmark::RegisterBenchmark((name + " " + SignalName(music)).c_str(),
                                     [body, music](benchmark::State& state) {
                                         for (auto _ : state) {
                                             const std::string why = body(music);
                                             if (!why.empty()) {
                                                 state.SkipWithError(why.c_str());
                                                 break;
                                             }
                                         }
                                     })
            ->Unit(benchmark::kSecond)
            ->Iterations(1)
            ->UseRealTime();
    }
}

// One run of body as a benchmark of one iteration; its error text skips it.
inline void RegisterRun(const char* name, std::string (*body)())
{
    benchmark::RegisterBenchmark(name, [body](benchmark::State& state) {
        for (auto _ : state) {
            const std::string why = body();
            if (!why.empty()) {
                state.SkipWithError(why.c_str());
                break;
            }
        }
    })->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
}

// Runs every registered benchmark, then prints the table of comparisons.
inline int RunAndReport(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintComparisons();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchsupport
