#include "support/tools.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace plenvo::test {

bool HaveTool(const QString& name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

QString FirstMissingTool(std::initializer_list<QString> names)
{
    for (const QString& name : names) {
        if (!HaveTool(name))
            return name;
    }
    return QString();
}

ToolResult RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    ToolResult r;
    if (!p.waitForStarted(10000))
        return r;
    p.closeWriteChannel();
    const bool ended = p.waitForFinished(120000);
    r.exitCode = ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

std::optional<QByteArray> RunToolOutput(const QString& program, const QStringList& args)
{
    ToolResult r = RunTool(program, args);
    if (!r.ok())
        return std::nullopt;
    return std::move(r.out);
}

bool MakeSoxSweepWav(const QString& path, int rate, int channels, double seconds)
{
    return RunTool("sox", {"-R", "-n", "-r", QString::number(rate), "-c", QString::number(channels),
                           "-b", "16", path, "synth", QString::number(seconds), "sine", "220-3000",
                           "sine", "330-6000", "vol", "0.6"})
        .ok();
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace plenvo::test
