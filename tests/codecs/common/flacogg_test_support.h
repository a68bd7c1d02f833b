#pragma once
// Fixtures made at test time by the outside tools (sox, flac, oggenc), the
// scripted host, and readers of the WAV files the codecs write.
#include "codecs/common/flac_ogg_codec.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace flacoggtest {

// Runs a tool; true when it exits with 0. Its standard output goes to *output
// when given.
inline bool RunTool(const QString& program, const QStringList& args, QByteArray* output = nullptr)
{
    const plenvo::test::ToolResult r = plenvo::test::RunTool(program, args);
    if (output)
        *output = r.out;
    return r.ok();
}

using plenvo::test::ReadAll;
using plenvo::test::WriteAll;

// A few seconds of two different tones with a little noise, so that every bit
// of the samples matters. bits 8/16/24/32, float for 32-bit float.
inline bool MakeWav(const QString& path, int bits, int channels, double seconds = 2.0,
                    int rate = 44100, bool isFloat = false)
{
    const char* encoding = isFloat ? "floating-point" : (bits == 8 ? "unsigned-integer" : "signed-integer");
    return RunTool("sox", {"-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b",
                       QString::number(bits), "-e", encoding, path, "synth",
                       QString::number(seconds), "sine", "440", "sine", "663", "gain", "-4",
                       "dither"});
}

struct WavData {
    bool ok = false;
    int formatTag = 0;
    int channels = 0;
    quint32 rate = 0;
    quint32 byteRate = 0;
    int blockAlign = 0;
    int bits = 0;
    quint32 riffSize = 0;
    quint32 dataSizeField = 0;
    qint64 dataOffset = 0;
    QByteArray data;
};

// Walks the chunks of a RIFF WAV (also the extensible headers the tools write).
inline WavData ParseWav(const QByteArray& b)
{
    WavData w;
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE")
        return w;
    auto u16 = [&](qint64 at) { return qFromLittleEndian<quint16>(b.constData() + at); };
    auto u32 = [&](qint64 at) { return qFromLittleEndian<quint32>(b.constData() + at); };
    w.riffSize = u32(4);
    qint64 at = 12;
    bool fmt = false;
    while (at + 8 <= b.size()) {
        const QByteArray id = b.mid(at, 4);
        const quint32 size = u32(at + 4);
        if (id == "fmt " && at + 8 + 16 <= b.size()) {
            w.formatTag = u16(at + 8);
            w.channels = u16(at + 10);
            w.rate = u32(at + 12);
            w.byteRate = u32(at + 16);
            w.blockAlign = u16(at + 20);
            w.bits = u16(at + 22);
            fmt = true;
        } else if (id == "data") {
            w.dataSizeField = size;
            w.dataOffset = at + 8;
            w.data = b.mid(at + 8, qMin<qint64>(size, b.size() - at - 8));
            w.ok = fmt;
            return w;
        }
        at += 8 + size + (size & 1);
    }
    return w;
}

inline WavData ParseWavFile(const QString& path)
{
    return ParseWav(ReadAll(path));
}

using plenvo::test::ScriptedJobHost;

// A test with a scratch folder of its own.
class ScratchDirTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }
    QTemporaryDir m_dir;
};

// The names in a folder (to see that no temporary is left behind).
inline QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace flacoggtest
