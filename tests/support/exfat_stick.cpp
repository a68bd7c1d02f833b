#include "support/exfat_stick.h"

#include "support/tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace plenvo::test {

ExfatStick::~ExfatStick()
{
    unplug();
    for (const QString& loop : m_loops)
        RunTool("losetup", {"-d", loop});
}

QString ExfatStick::make(const QString& folder)
{
    if (!QFileInfo::exists("/dev/fuse"))
        return "no /dev/fuse";
    const QString missing = FirstMissingTool({"mkfs.exfat", "mount.exfat-fuse", "losetup", "umount"});
    if (!missing.isEmpty())
        return missing + " is not installed (scripts/install-deps installs exfatprogs, exfat-fuse, fuse3)";
    if (::geteuid() != 0)
        return "a loop device needs root";
    m_image = folder + "/stick.img";
    m_mountPoint = folder + "/stick";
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
    const ToolResult done = RunTool("umount", {m_mountPoint});
    m_mounted = !done.ok();
    EXPECT_TRUE(done.ok()) << "umount: " << done.err.toStdString();
    return !m_mounted;
}

QStringList Listed(const QString& folder)
{
    const std::optional<QByteArray> out = RunToolOutput("ls", {"-A", folder});
    EXPECT_TRUE(out) << folder.toStdString();
    return out ? QString::fromUtf8(*out).split('\n', Qt::SkipEmptyParts) : QStringList{"<ls failed>"};
}

} // namespace plenvo::test
