#pragma once
// Helpers of the MP3 library tests: outside tools, generated fixtures, hosts.

#include "platform/mp3lib/mp3lib.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace plenvo::test {

inline bool haveTool(const QString& name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

#define PLENVO_REQUIRE_TOOL(name)                                     \
    do {                                                              \
        if (!::plenvo::test::haveTool(name))                          \
            GTEST_SKIP() << (name) << " is not installed";            \
    } while (0)

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolResult runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    ToolResult r;
    if (!p.waitForStarted(10000))
        return r;
    p.closeWriteChannel();
    p.waitForFinished(120000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// sox: a signal made with the `synth` effect, e.g. {"sine", "440"}.
inline bool soxSynth(const QString& wav, int rate, int channels, int bits, double seconds,
                     const QStringList& synth, double volume = 0.5,
                     const QStringList& encoding = {})
{
    QStringList args{"-n", "-r", QString::number(rate), "-c", QString::number(channels),
                     "-b", QString::number(bits)};
    args += encoding;
    args << wav << "synth" << QString::number(seconds);
    args += synth;
    args << "vol" << QString::number(volume);
    return runTool("sox", args).exitCode == 0;
}

inline bool lameEncode(const QString& wav, const QString& mp3, const QStringList& options)
{
    QStringList args{"--quiet"};
    args += options;
    args << wav << mp3;
    return runTool("lame", args).exitCode == 0;
}

// 16-bit interleaved samples decoded by the mpg123 program.
inline std::vector<std::int16_t> mpg123Decode(const QString& mp3)
{
    const ToolResult r = runTool("mpg123", {"-q", "-s", mp3});
    std::vector<std::int16_t> v(static_cast<size_t>(r.out.size()) / 2);
    memcpy(v.data(), r.out.constData(), v.size() * 2);
    return v;
}

// A host whose answers a test scripts per Notify() call.
class ScriptedHost : public Mp3LibHost {
public:
    int notifies = 0;
    int progressSteps = 0;
    int batchSteps = 0;
    std::function<void(int)> onNotify;   // gets the 1-based Notify() count

    void Notify() override
    {
        ++notifies;
        if (onNotify)
            onNotify(notifies);
    }
    void ProgressStep() override { ++progressSteps; }
    void BatchStep() override { ++batchSteps; }
};

} // namespace plenvo::test
