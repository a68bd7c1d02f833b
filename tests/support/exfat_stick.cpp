#include "support/exfat_stick.h"

#include "support/tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <optional>
#include <sys/types.h>
#include <unistd.h>

namespace plenvo::test {

namespace {

// The FUSE driver's process serving mountPoint (its command line names it).
std::optional<pid_t> DaemonOf(const QString& mountPoint)
{
    const QByteArray wanted = QFile::encodeName(mountPoint);
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile f("/proc/" + entry + "/cmdline");
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = f.readAll().split('\0');
        if (args.size() >= 3 && args.at(0).endsWith("mount.exfat-fuse") && args.contains(wanted))
            return pid;
    }
    return std::nullopt;
}

// Whether the process has ended (gone, or a zombie nobody has reaped yet).
bool Ended(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return true;
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) == "Z";
}

} // namespace

ExfatStick::~ExfatStick()
{
    unplug();
    for (const QString& loop : m_loops)
        RunTool("losetup", {"-d", loop});
}

QString ExfatStick::make(const QString& folder)
{
    return make(folder + "/stick.img", folder + "/stick");
}

QString ExfatStick::make(const QString& imagePath, const QString& mountPoint)
{
    if (!QFileInfo::exists("/dev/fuse"))
        return "no /dev/fuse";
    const QString missing = FirstMissingTool({"mkfs.exfat", "mount.exfat-fuse", "losetup", "umount"});
    if (!missing.isEmpty())
        return missing + " is not installed (scripts/install-deps installs exfatprogs, exfat-fuse, fuse3)";
    if (::geteuid() != 0)
        return "a loop device needs root";
    m_image = imagePath;
    m_mountPoint = mountPoint;
    if (!QDir().mkpath(m_mountPoint))
        return "cannot make the mount point";
    QFile image(m_image);
    if (!image.open(QIODevice::WriteOnly) || !image.resize(64 << 20))
        return "cannot make the image";
    image.close();
    if (RunTool("mkfs.exfat", {m_image}).exitCode != 0)
        return "mkfs.exfat failed";
    return plugIn() ? QString() : QStringLiteral("the stick cannot be mounted (loop device or FUSE)");
}

bool ExfatStick::plugIn()
{
    const std::optional<QByteArray> loop = RunToolOutput("losetup", {"--find", "--show", m_image});
    if (!loop || loop->trimmed().isEmpty())
        return false;
    m_loops << QString::fromUtf8(loop->trimmed());
    // The one used before is let go once the new one holds the image.
    while (m_loops.size() > 1)
        RunTool("losetup", {"-d", m_loops.takeFirst()});
    m_mounted = RunTool("mount.exfat-fuse", {m_loops.last(), m_mountPoint}).exitCode == 0;
    return m_mounted;
}

bool ExfatStick::unplug()
{
    if (!m_mounted)
        return true;
    const std::optional<pid_t> daemon = DaemonOf(m_mountPoint);
    const ToolResult done = RunTool("umount", {m_mountPoint});
    m_mounted = !done.ok();
    EXPECT_TRUE(done.ok()) << "umount: " << done.err.toStdString();
    if (m_mounted)
        return false;
    // The driver writes what it holds back to the image when the last mount of
    // the stick goes, which is later than umount where a mount namespace made
    // meanwhile by another process holds a copy of it: the stick is out only
    // then, or plugging it in again would read a half-written image.
    QElapsedTimer waited;
    waited.start();
    while (daemon && !Ended(*daemon) && waited.elapsed() < 120000)
        QThread::msleep(20);
    const bool out = !daemon || Ended(*daemon);
    EXPECT_TRUE(out) << "the stick's FUSE driver did not end";
    return out;
}

namespace {

// The bytes of from written over to in place: the loop device reads the file it
// was given, not whatever is later put at its name.
bool CopyInPlace(const QString& from, const QString& to)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::ReadWrite))
        return false;
    while (!in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty() || out.write(block) != block.size())
            return false;
    }
    return out.flush();
}

} // namespace

bool ExfatStick::plugInOtherAtItsSlot(const QString& image)
{
    if (m_mounted || m_loops.isEmpty() || !CopyInPlace(m_image, m_image + ".own") || !CopyInPlace(image, m_image))
        return false;
    m_otherInSlot = true;
    // What the slot read of this stick before is not read again.
    if (RunTool("blockdev", {"--flushbufs", m_loops.last()}).exitCode != 0)
        return false;
    m_mounted = RunTool("mount.exfat-fuse", {m_loops.last(), m_mountPoint}).exitCode == 0;
    return m_mounted;
}

bool ExfatStick::takeOtherOut()
{
    if (!m_otherInSlot || !unplug() || !CopyInPlace(m_image + ".own", m_image))
        return false;
    m_otherInSlot = false;
    QFile::remove(m_image + ".own");
    return RunTool("blockdev", {"--flushbufs", m_loops.last()}).exitCode == 0;
}

QStringList Listed(const QString& folder)
{
    const std::optional<QByteArray> out = RunToolOutput("ls", {"-A", folder});
    EXPECT_TRUE(out) << folder.toStdString();
    return out ? QString::fromUtf8(*out).split('\n', Qt::SkipEmptyParts) : QStringList{"<ls failed>"};
}

} // namespace plenvo::test
