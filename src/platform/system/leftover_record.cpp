#include "platform/system/leftover_record.h"
#include "platform/system/file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace plenvo {

namespace {

constexpr char kHeader[] = "plenvo-leftovers 1";
constexpr char kSuffix[] = ".list";

QByteArray native(const QString& path)
{
    return NativeFileName(path);
}

// The file or folder at a name, links not followed.
struct Identity {
    bool folder = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 bornNs = 0; // 0 where the filesystem does not keep it

    bool matches(const Identity& o) const
    {
        return folder == o.folder && device == o.device && inode == o.inode
            && (bornNs == 0 || o.bornNs == 0 || bornNs == o.bornNs);
    }
};

// Only regular files and folders are ever ours; anything else at a name is not.
std::optional<Identity> IdentityFrom(const struct statx& sx)
{
    if (!S_ISREG(sx.stx_mode) && !S_ISDIR(sx.stx_mode))
        return std::nullopt;
    Identity id;
    id.folder = S_ISDIR(sx.stx_mode);
    id.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.inode = sx.stx_ino;
    if (sx.stx_mask & STATX_BTIME)
        id.bornNs = qint64(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
    return id;
}

bool StatNoFollow(const QString& path, struct statx* sx)
{
    return !path.isEmpty()
        && ::statx(AT_FDCWD, native(path).constData(), AT_SYMLINK_NOFOLLOW,
                   STATX_TYPE | STATX_INO | STATX_BTIME | STATX_UID, sx)
        == 0;
}

std::optional<Identity> IdentityOf(const QString& path)
{
    struct statx sx {};
    return StatNoFollow(path, &sx) ? IdentityFrom(sx) : std::nullopt;
}

std::optional<Identity> IdentityOfOpen(int fd)
{
    struct statx sx {};
    if (fd < 0 || ::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    return IdentityFrom(sx);
}

// Coarse, as the filesystems' own timestamps: a folder made after this reading
// is never born before it.
qint64 CoarseNowNs()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Entry {
    QString path;
    Identity id;
    // A folder about to be made: no identity yet, only when and by whom.
    bool toMake = false;
    qint64 sinceNs = 0;
    quint64 uid = 0;
};

// What a folder announced by RecordLeftoverFolderToMake may be removed as: an
// empty folder of ours, born after the announcement (rmdir takes only empty ones).
bool IsFolderToMake(const Entry& e)
{
    struct statx sx {};
    if (!StatNoFollow(e.path, &sx) || !S_ISDIR(sx.stx_mode) || sx.stx_uid != e.uid)
        return false;
    if (sx.stx_mask & STATX_BTIME)
        return qint64(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec >= e.sinceNs;
    return true;
}

QByteArray ReadSmallFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.read(1 << 20);
}

QByteArray BootId()
{
    return ReadSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed();
}

// Field 22 of /proc/<pid>/stat: when the process started, in clock ticks after boot.
std::optional<quint64> StartTicksOf(qint64 pid)
{
    const QByteArray stat = ReadSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const quint64 ticks = fields.at(19).toULongLong(&ok);
    return ok ? std::optional<quint64>(ticks) : std::nullopt;
}

struct ParsedRecord {
    ProcessStamp stamp;
    std::vector<Entry> entries;
};

QByteArray Serialize(const ProcessStamp& stamp, const std::vector<Entry>& entries)
{
    QByteArray out = QByteArray(kHeader) + '\n';
    out += "pid " + QByteArray::number(stamp.pid) + '\n';
    out += "boot " + stamp.bootId + '\n';
    out += "start " + QByteArray::number(stamp.startTicks) + '\n';
    for (const Entry& e : entries) {
        if (e.toMake)
            out += "e " + QByteArray::number(e.sinceNs) + ' ' + QByteArray::number(e.uid) + " 0 ";
        else
            out += (e.id.folder ? "d " : "f ") + QByteArray::number(e.id.device) + ' '
                + QByteArray::number(e.id.inode) + ' ' + QByteArray::number(e.id.bornNs) + ' ';
        out += NativeFileName(e.path).toPercentEncoding() + '\n';
    }
    return out;
}

std::optional<ParsedRecord> Parse(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 4 || lines.at(0) != kHeader || !lines.at(1).startsWith("pid ")
        || !lines.at(2).startsWith("boot ") || !lines.at(3).startsWith("start "))
        return std::nullopt;
    ParsedRecord r;
    bool ok = false;
    r.stamp.pid = lines.at(1).mid(4).toLongLong(&ok);
    if (!ok || r.stamp.pid <= 0)
        return std::nullopt;
    r.stamp.bootId = lines.at(2).mid(5);
    r.stamp.startTicks = lines.at(3).mid(6).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    for (int i = 4; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).split(' ');
        if (f.size() != 5 || (f.at(0) != "f" && f.at(0) != "d" && f.at(0) != "e"))
            continue;
        Entry e;
        bool a = false, b = false, c = false;
        if (f.at(0) == "e") {
            e.toMake = true;
            e.sinceNs = f.at(1).toLongLong(&a);
            e.uid = f.at(2).toULongLong(&b);
            c = true;
        } else {
            e.id.folder = f.at(0) == "d";
            e.id.device = f.at(1).toULongLong(&a);
            e.id.inode = f.at(2).toULongLong(&b);
            e.id.bornNs = f.at(3).toLongLong(&c);
        }
        e.path = FileNameFromNative(QByteArray::fromPercentEncoding(f.at(4)));
        if (a && b && c && QFileInfo(e.path).isAbsolute())
            r.entries.push_back(e);
    }
    return r;
}

// Removes what entries name where the name still holds what was made; the latest
// first, so a folder goes after the files made in it.
QStringList RemoveEntries(const std::vector<Entry>& entries)
{
    QStringList removed;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->toMake) {
            if (IsFolderToMake(*it) && ::rmdir(native(it->path).constData()) == 0)
                removed << it->path;
            continue;
        }
        const std::optional<Identity> now = IdentityOf(it->path);
        if (!now || !now->matches(it->id))
            continue;
        // A private scratch folder holds only what this program put there.
        const bool gone = it->id.folder ? QDir(it->path).removeRecursively()
                                        : ::unlink(native(it->path).constData()) == 0;
        if (gone)
            removed << it->path;
    }
    return removed;
}

class Record {
public:
    void start(const QString& folder, const ProcessStamp& stamp)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QDir().mkpath(folder);
        m_file = QDir(folder).filePath(QString::number(stamp.pid) + QLatin1String(kSuffix));
        m_stamp = stamp;
        m_entries.clear();
        m_active = true;
        writeLocked();
    }

    void end(bool removeLeftovers)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_active)
            return;
        if (removeLeftovers) {
            RemoveEntries(m_entries);
            ::unlink(native(m_file).constData());
        }
        m_entries.clear();
        m_active = false;
    }

    QString ownFile()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_active ? m_file : QString();
    }

    void add(const QString& path)
    {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        const std::optional<Identity> id = IdentityOf(absolute);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_active || !id)
            return;
        eraseLocked(absolute);
        m_entries.push_back({absolute, *id});
        writeLocked();
    }

    // An entry for a name about to be made; id empty: a folder to make.
    void addAhead(const QString& path, const std::optional<Identity>& id, bool folderToMake)
    {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        Entry e{absolute, id.value_or(Identity{})};
        if (folderToMake) {
            e.toMake = true;
            e.sinceNs = CoarseNowNs();
            e.uid = ::geteuid();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_active || (!id && !folderToMake))
            return;
        if (!folderToMake && findLocked(absolute, *id) != m_entries.end())
            return;
        m_entries.push_back(e);
        writeLocked();
    }

    void forgetAhead(const QString& path, const std::optional<Identity>& id)
    {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_active || !id)
            return;
        const auto it = findLocked(absolute, *id);
        if (it == m_entries.end())
            return;
        m_entries.erase(it);
        writeLocked();
    }

    bool holds(const QString& path)
    {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_active
            && std::any_of(m_entries.begin(), m_entries.end(),
                           [&](const Entry& e) { return e.path == absolute; });
    }

    void forget(const QString& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_active && eraseLocked(QFileInfo(path).absoluteFilePath()))
            writeLocked();
    }

    void move(const QString& from, const QString& to)
    {
        const QString a = QFileInfo(from).absoluteFilePath();
        const QString b = QFileInfo(to).absoluteFilePath();
        const std::optional<Identity> id = IdentityOf(b);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_active || !eraseLocked(a))
            return;
        eraseLocked(b);
        if (id)
            m_entries.push_back({b, *id});
        writeLocked();
    }

    void refresh(const QString& path)
    {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        const std::optional<Identity> id = IdentityOf(absolute);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_active)
            return;
        // One entry, in the place of the first, for what the name holds now.
        const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                     [&](const Entry& e) { return e.path == absolute; });
        if (it == m_entries.end())
            return;
        if (id) {
            *it = Entry{absolute, *id};
            m_entries.erase(std::remove_if(it + 1, m_entries.end(),
                                           [&](const Entry& e) { return e.path == absolute; }),
                            m_entries.end());
        } else {
            eraseLocked(absolute);
        }
        writeLocked();
    }

private:
    // Every entry of the name.
    bool eraseLocked(const QString& absolute)
    {
        const auto end = std::remove_if(m_entries.begin(), m_entries.end(),
                                        [&](const Entry& e) { return e.path == absolute; });
        if (end == m_entries.end())
            return false;
        m_entries.erase(end, m_entries.end());
        return true;
    }

    std::vector<Entry>::iterator findLocked(const QString& absolute, const Identity& id)
    {
        return std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
            return !e.toMake && e.path == absolute && e.id.folder == id.folder
                && e.id.device == id.device && e.id.inode == id.inode && e.id.bornNs == id.bornNs;
        });
    }

    // Written whole and renamed into place: a kill never leaves half a record.
    void writeLocked()
    {
        const QByteArray data = Serialize(m_stamp, m_entries);
        const QByteArray next = native(m_file + QLatin1String(".new"));
        const int fd = ::open(next.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return;
        qint64 done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fd);
        if (done == data.size())
            ::rename(next.constData(), native(m_file).constData());
        else
            ::unlink(next.constData());
    }

    std::mutex m_mutex;
    bool m_active = false;
    QString m_file;
    ProcessStamp m_stamp;
    std::vector<Entry> m_entries;
};

// Never destroyed: files are forgotten from static destructors too.
Record& TheRecord()
{
    static Record* record = new Record;
    return *record;
}

} // namespace

ProcessStamp StampOfProcess(qint64 pid)
{
    ProcessStamp s;
    s.pid = pid;
    s.bootId = BootId();
    s.startTicks = StartTicksOf(pid).value_or(0);
    return s;
}

ProcessStamp CurrentProcessStamp()
{
    return StampOfProcess(::getpid());
}

bool IsProcessRunning(const ProcessStamp& stamp)
{
    if (stamp.bootId != BootId())
        return false;
    const std::optional<quint64> ticks = StartTicksOf(stamp.pid);
    return ticks && *ticks == stamp.startTicks;
}

void StartLeftoverRecord(const QString& folder)
{
    TheRecord().start(folder, CurrentProcessStamp());
}

void EndLeftoverRecord()
{
    TheRecord().end(true);
}

void RecordLeftover(const QString& path)
{
    TheRecord().add(path);
}

void RecordLeftoverAs(const QString& path, int fd)
{
    TheRecord().addAhead(path, IdentityOfOpen(fd), false);
}

void RecordLeftoverAs(const QString& path, const QString& holder)
{
    TheRecord().addAhead(path, IdentityOf(QFileInfo(holder).absoluteFilePath()), false);
}

void ForgetLeftoverAs(const QString& path, int fd)
{
    TheRecord().forgetAhead(path, IdentityOfOpen(fd));
}

void ForgetLeftoverAs(const QString& path, const QString& holder)
{
    TheRecord().forgetAhead(path, IdentityOf(QFileInfo(holder).absoluteFilePath()));
}

void RecordLeftoverBeforeRename(const QString& from, const QString& to)
{
    if (TheRecord().holds(to))
        RecordLeftoverAs(to, from);
}

void RecordLeftoverFolderToMake(const QString& path)
{
    TheRecord().addAhead(path, std::nullopt, true);
}

bool IsLeftoverRecorded(const QString& path)
{
    return TheRecord().holds(path);
}

void ForgetLeftover(const QString& path)
{
    TheRecord().forget(path);
}

void MoveLeftover(const QString& oldPath, const QString& newPath)
{
    TheRecord().move(oldPath, newPath);
}

void RefreshLeftover(const QString& path)
{
    TheRecord().refresh(path);
}

QStringList RemoveLeftoversOfEndedProcesses(const QString& folder)
{
    QStringList removed;
    const QString own = TheRecord().ownFile();
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QLatin1String("*") + QLatin1String(kSuffix)}, QDir::Files)) {
        const QString file = dir.filePath(name);
        if (file == own)
            continue;
        const std::optional<ParsedRecord> r = Parse(ReadSmallFile(file));
        // A record this program cannot read names nothing it may remove.
        if (!r || IsProcessRunning(r->stamp))
            continue;
        removed << RemoveEntries(r->entries);
        ::unlink(native(file).constData());
        ::unlink(native(file + QLatin1String(".new")).constData());
    }
    return removed;
}

void StartLeftoverRecordForTests(const QString& folder, const ProcessStamp& stamp)
{
    TheRecord().start(folder, stamp);
}

void StopLeftoverRecordForTests()
{
    TheRecord().end(false);
}

namespace {
std::atomic<bool> g_nameMadeHookSet{false};
std::mutex g_nameMadeHookMutex;
std::function<void(const QString&)>& NameMadeHook()
{
    static auto* hook = new std::function<void(const QString&)>;
    return *hook;
}
} // namespace

void SetNameMadeHookForTests(std::function<void(const QString&)> hook)
{
    std::lock_guard<std::mutex> lock(g_nameMadeHookMutex);
    NameMadeHook() = std::move(hook);
    g_nameMadeHookSet.store(bool(NameMadeHook()));
}

void NameMade(const QString& path)
{
    if (!g_nameMadeHookSet.load(std::memory_order_relaxed))
        return;
    std::function<void(const QString&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_nameMadeHookMutex);
        hook = NameMadeHook();
    }
    if (hook)
        hook(path);
}

} // namespace plenvo
