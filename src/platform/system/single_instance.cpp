#include "platform/system/single_instance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace plenvo {

namespace {

QString defaultLockFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return folder;
}

} // namespace

SingleInstanceLock::SingleInstanceLock(const QString& folder)
{
    const QString dir = folder.isEmpty() ? defaultLockFolder() : folder;
    QDir().mkpath(dir);
    m_path = dir + QLatin1Char('/') + QLatin1String(kSingleInstanceName) + QLatin1String(".lock");
    m_lock = std::make_unique<QLockFile>(m_path);
    // Held for the whole run: age alone must never make the lock count as stale;
    // only a lock whose process is gone does.
    m_lock->setStaleLockTime(0);
}

SingleInstanceLock::~SingleInstanceLock()
{
    Release();
}

bool SingleInstanceLock::TryAcquire()
{
    if (m_lock->isLocked())
        return true;
    return m_lock->tryLock(0);
}

void SingleInstanceLock::Release()
{
    if (m_lock && m_lock->isLocked())
        m_lock->unlock();
}

bool SingleInstanceLock::IsHeld() const
{
    return m_lock && m_lock->isLocked();
}

} // namespace plenvo
