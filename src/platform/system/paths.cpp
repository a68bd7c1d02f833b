#include "platform/system/paths.h"
#include "platform/system/file_names.h"

#include "base/win_error.h"
#include "platform/system/leftover_record.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace plenvo {

namespace {

// Made on first use, removed by the static destructor at normal exit.
class Scratch {
public:
    ~Scratch()
    {
        if (!m_path.isEmpty() && m_owner == ::getpid()) {
            QDir(m_path).removeRecursively();
            ForgetLeftover(m_path);
        }
    }

    QString path()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_path.isEmpty()) {
            // Mode 0700 under an unpredictable name (as mkdtemp), announced in
            // the record before it exists.
            static const char kChars[] =
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
            for (int attempt = 0; attempt < 100; ++attempt) {
                QString name = QLatin1String("/plenvo-");
                for (int i = 0; i < 6; ++i)
                    name += QLatin1Char(kChars[QRandomGenerator::system()->bounded(62)]);
                const QString candidate = QDir::tempPath() + name;
                RecordLeftoverFolderToMake(candidate);
                if (::mkdir(NativeFileName(candidate).constData(), 0700) == 0) {
                    NameMade(candidate);
                    m_path = candidate;
                    m_owner = ::getpid();
                    RecordLeftover(m_path);
                    break;
                }
                const int err = errno;
                ForgetLeftover(candidate);
                if (err != EEXIST) {
                    SetLastErrorFromErrno(err);
                    break;
                }
            }
        }
        return m_path;
    }

private:
    std::mutex m_mutex;
    QString m_path;
    pid_t m_owner = 0;
};

Scratch& scratch()
{
    static Scratch instance;
    return instance;
}

QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

} // namespace

QString UserDataFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    return folder;
}

QString ScratchFolder()
{
    return scratch().path();
}

QString InstallFolder()
{
    const QString exeDir = executableFolder();
    if (!exeDir.isEmpty()) {
        const QString shared = QDir::cleanPath(exeDir + QLatin1String("/../share/plenvo"));
        if (QFileInfo(shared).isDir())
            return shared;
        const QString local = QDir::cleanPath(exeDir + QLatin1String("/res"));
        if (QFileInfo(local).isDir())
            return local;
    }
#ifdef PLENVO_SOURCE_RES_DIR
    return QDir::cleanPath(QStringLiteral(PLENVO_SOURCE_RES_DIR));
#else
    return QString();
#endif
}

bool CreateFolderTree(const QString& folderPath)
{
    if (!folderPath.startsWith(u'/'))
        return false;
    for (qsizetype slash = folderPath.indexOf(u'/', 1); slash > 0;
         slash = folderPath.indexOf(u'/', slash + 1)) {
        const QString level = folderPath.left(slash);
        if (QFileInfo(level).isDir())
            continue;
        // Someone else may create the level at the same moment: that is success too.
        if (!QDir().mkdir(level) && !QFileInfo(level).isDir())
            return false;
    }
    return true;
}

} // namespace plenvo
