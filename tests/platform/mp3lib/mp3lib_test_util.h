#pragma once
// Helpers of the MP3 library tests: outside tools, generated fixtures, hosts.

#include "platform/mp3lib/mp3lib.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace plenvo::test {

// sox: a signal made with the `synth` effect, e.g. {"sine", "440"}.
inline bool soxSynth(const QString& wav, int rate, int channels, int bits, double seconds,
                     const QStringList& synth, double volume = 0.5,
                     const QStringList& encoding = {})
{
    QStringList args{"-R", "-n", "-r", QString::number(rate), "-c", QString::number(channels),
                     "-b", QString::number(bits)};
    args += encoding;
    args << wav << "synth" << QString::number(seconds);
    args += synth;
    args << "vol" << QString::number(volume);
    return RunTool("sox", args).exitCode == 0;
}

inline bool lameEncode(const QString& wav, const QString& mp3, const QStringList& options)
{
    QStringList args{"--quiet"};
    args += options;
    args << wav << mp3;
    return RunTool("lame", args).exitCode == 0;
}

// 16-bit interleaved samples decoded by the mpg123 program.
inline std::vector<std::int16_t> mpg123Decode(const QString& mp3)
{
    const ToolResult r = RunTool("mpg123", {"-q", "-s", mp3});
    std::vector<std::int16_t> v(static_cast<size_t>(r.out.size()) / 2);
    memcpy(v.data(), r.out.constData(), v.size() * 2);
    return v;
}

} // namespace plenvo::test
