#pragma once
// Outside programs the tests make and check their fixtures with (sox, ffmpeg,
// flac, lame, ...): finding them, running them, skipping a test without them.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>

namespace plenvo::test {

// True when the program is on PATH.
bool HaveTool(const QString& name);
// The first of the programs that is not on PATH; empty when all are.
QString FirstMissingTool(std::initializer_list<QString> names);

struct ToolResult {
    int exitCode = -1; // -1: it did not start, crashed or did not end in time
    QByteArray out;
    QByteArray err;
    bool ok() const { return exitCode == 0; }
};

// Runs a program with no input and waits (at most two minutes) for its end.
ToolResult RunTool(const QString& program, const QStringList& args);
// Its standard output when it exited with 0; nothing otherwise.
std::optional<QByteArray> RunToolOutput(const QString& program, const QStringList& args);

// A 16-bit WAV made by sox, the same on every run: two sine sweeps (220-3000 Hz
// and 330-6000 Hz), `seconds` long. False when sox failed.
bool MakeSoxSweepWav(const QString& path, int rate, int channels, double seconds);

// A whole file's bytes (empty when it cannot be read), and a file replaced by
// bytes (false when that failed).
QByteArray ReadAll(const QString& path);
bool WriteAll(const QString& path, const QByteArray& bytes);

} // namespace plenvo::test

// Skips the test when one of the programs is not installed.
#define PLENVO_REQUIRE_TOOLS(...)                                                       \
    do {                                                                                \
        const QString missing_ = ::plenvo::test::FirstMissingTool({__VA_ARGS__});       \
        if (!missing_.isEmpty())                                                        \
            GTEST_SKIP() << missing_.toStdString() << " is not installed";              \
    } while (0)
