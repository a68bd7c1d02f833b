#include "platform/system/leftover_record.h"
#include "platform/system/file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plenvo {

namespace {

constexpr char kHeader[] = "plenvo-leftovers 1";
constexpr char kSuffix[] = ".list";

constexpr qint64 kSecondNs = 1000000000;
// FAT keeps write times to two seconds, the coarsest clock of the file systems here.
constexpr qint64 kClockSlackNs = 2 * kSecondNs;
// Each writing of the record vouches for this long that the process writes
// nothing more to the files it names...
constexpr qint64 kVouchNs = 15 * kSecondNs;
// ... and while a file it names lies on a medium that numbers its files anew at
// each mount, the record is written again this often, well within the vouch.
constexpr auto kRenewEvery = std::chrono::seconds(1);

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
    // What it held when last seen, its owner and when that was noted: where
    // device and inode numbers are given anew at each mount, the only trace of
    // the file that was made. notedNs 0: a record written before these were kept.
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 uid = 0;
    qint64 notedNs = 0;

    bool matches(const Identity& o) const
    {
        return folder == o.folder && device == o.device && inode == o.inode
            && (bornNs == 0 || o.bornNs == 0 || bornNs == o.bornNs);
    }
};

// A file at a recorded name on a medium that numbers its files anew at each
// mount (where its numbers prove nothing, on the same mount or another) is the
// one the process made when it is
//  - as noted: the same size and write time, or
//  - written after the noting, by the process: the same owner, a write time no
//    older than the noting and no later than the record vouched for the process
//    (each writing of the record vouches for kVouchNs and is renewed every
//    kRenewEvery while such a file is named), both to FAT's two seconds.
// A file put there or written to after the process's vouch ran out is someone
// else's, and so is one with a write time from before the noting (a user's
// file copied there with its time).
bool HoldsWhatWasNoted(const Identity& noted, const Identity& now, qint64 liveUntilNs)
{
    if (noted.folder || now.folder)
        return false;
    const bool sameOwner = noted.notedNs == 0 || now.uid == noted.uid;
    if (noted.modifiedNs != 0 && now.size == noted.size && now.modifiedNs == noted.modifiedNs)
        return sameOwner;
    return noted.notedNs > 0 && liveUntilNs > 0 && sameOwner
        && now.modifiedNs >= noted.notedNs - kClockSlackNs
        && now.modifiedNs <= liveUntilNs + kClockSlackNs;
}

// Coarse, as the filesystems' own timestamps: a folder made after this reading
// is never born before it.
qint64 CoarseNowNs()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return qint64(ts.tv_sec) * kSecondNs + ts.tv_nsec;
}

qint64 NsOf(const struct statx_timestamp& t)
{
    return qint64(t.tv_sec) * kSecondNs + t.tv_nsec;
}

// Only regular files and folders are ever ours; anything else at a name is not.
// notedNs: a reading of the clock taken before the file was looked at.
std::optional<Identity> IdentityFrom(const struct statx& sx, qint64 notedNs)
{
    if (!S_ISREG(sx.stx_mode) && !S_ISDIR(sx.stx_mode))
        return std::nullopt;
    Identity id;
    id.folder = S_ISDIR(sx.stx_mode);
    id.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.inode = sx.stx_ino;
    if (sx.stx_mask & STATX_BTIME)
        id.bornNs = NsOf(sx.stx_btime);
    id.size = qint64(sx.stx_size);
    id.modifiedNs = NsOf(sx.stx_mtime);
    id.uid = sx.stx_uid;
    id.notedNs = notedNs;
    return id;
}

constexpr unsigned kStatMask = STATX_TYPE | STATX_INO | STATX_BTIME | STATX_UID | STATX_SIZE | STATX_MTIME;

bool StatNoFollow(const QString& path, struct statx* sx)
{
    return !path.isEmpty()
        && ::statx(AT_FDCWD, native(path).constData(), AT_SYMLINK_NOFOLLOW, kStatMask, sx) == 0;
}

// The kind of file system path's folder is on; 0 where the folder is missing.
quint64 FileSystemOfFolder(const QString& path)
{
    struct statfs fs {};
    if (::statfs(native(QFileInfo(path).absolutePath()).constData(), &fs) != 0)
        return 0;
    return quint64(fs.f_type);
}

// File systems that number their files anew at each mount (FUSE, FAT, exFAT):
// a stick pulled out and plugged in again shows the same files under other
// device and inode numbers.
bool NumbersFilesPerMount(quint64 fsType)
{
    return fsType == 0x65735546 || fsType == 0x4d44 || fsType == 0x2011BAB0;
}

std::optional<Identity> IdentityOf(const QString& path)
{
    const qint64 noted = CoarseNowNs();
    struct statx sx {};
    return StatNoFollow(path, &sx) ? IdentityFrom(sx, noted) : std::nullopt;
}

std::optional<Identity> IdentityOfOpen(int fd)
{
    const qint64 noted = CoarseNowNs();
    struct statx sx {};
    if (fd < 0 || ::statx(fd, "", AT_EMPTY_PATH, kStatMask, &sx) != 0)
        return std::nullopt;
    return IdentityFrom(sx, noted);
}

struct Entry {
    QString path;
    Identity id;
    // A folder or file about to be made: no identity yet, only when and by whom.
    bool toMake = false;
    bool fileToCreate = false;
    qint64 sinceNs = 0;
    quint64 uid = 0;
    // The file system the name's folder was on; 0 where not known.
    quint64 fsType = 0;
    // A third name of an exchange holding swapHome's version: put back there
    // while swapHome is missing, else at swapOther when that version was the
    // user's (keepOther) and the name is free, else removed.
    QString swapHome;
    QString swapOther;
    bool keepOther = false;
    bool isSwap() const { return !swapHome.isEmpty(); }
};

Entry EntryOf(const QString& absolute, const Identity& id)
{
    Entry e;
    e.path = absolute;
    e.id = id;
    e.fsType = FileSystemOfFolder(absolute);
    return e;
}

// What a folder announced by RecordLeftoverFolderToMake may be removed as: an
// empty folder of ours, born after the announcement (rmdir takes only empty ones).
bool IsFolderToMake(const Entry& e)
{
    struct statx sx {};
    if (!StatNoFollow(e.path, &sx) || !S_ISDIR(sx.stx_mode) || sx.stx_uid != e.uid)
        return false;
    // Some file systems (FUSE) say they keep the birth time and give 0.
    if ((sx.stx_mask & STATX_BTIME) && NsOf(sx.stx_btime) != 0)
        return NsOf(sx.stx_btime) >= e.sinceNs;
    return true;
}

// What a file announced by RecordLeftoverFileToCreate may be removed as: still
// empty, of ours, last written no earlier than the announcement (to the two
// seconds of the coarsest file system's clock). A file the user has put there
// since holds something, or it loses nothing.
bool IsFileToCreate(const Entry& e)
{
    struct statx sx {};
    if (!StatNoFollow(e.path, &sx) || !S_ISREG(sx.stx_mode) || sx.stx_uid != e.uid || sx.stx_size != 0)
        return false;
    return NsOf(sx.stx_mtime) >= e.sinceNs - e.sinceNs % kClockSlackNs;
}

// The medium of the name's folder is not there (a stick not plugged in): its
// entry waits for a later start.
bool MediumAbsent(const Entry& e)
{
    const quint64 now = FileSystemOfFolder(e.path);
    return now == 0 || (e.fsType != 0 && now != e.fsType);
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
    // Until when the process vouched for writing nothing more to its files; 0
    // in a record written before it said so.
    qint64 liveUntilNs = 0;
    std::vector<Entry> entries;
};

QByteArray Serialize(const ProcessStamp& stamp, qint64 liveUntilNs, const std::vector<Entry>& entries)
{
    QByteArray out = QByteArray(kHeader) + '\n';
    out += "pid " + QByteArray::number(stamp.pid) + '\n';
    out += "boot " + stamp.bootId + '\n';
    out += "start " + QByteArray::number(stamp.startTicks) + '\n';
    out += "live " + QByteArray::number(liveUntilNs) + '\n';
    for (const Entry& e : entries) {
        if (e.toMake || e.fileToCreate)
            out += (e.toMake ? "e " : "n ") + QByteArray::number(e.sinceNs) + ' ' + QByteArray::number(e.uid)
                + ' ' + QByteArray::number(e.fsType) + ' ';
        else
            out += (e.isSwap() ? "s " : e.id.folder ? "d " : "f ") + QByteArray::number(e.id.device) + ' '
                + QByteArray::number(e.id.inode) + ' ' + QByteArray::number(e.id.bornNs) + ' '
                + QByteArray::number(e.id.size) + ' ' + QByteArray::number(e.id.modifiedNs) + ' '
                + QByteArray::number(e.fsType) + ' ' + QByteArray::number(e.id.uid) + ' '
                + QByteArray::number(e.id.notedNs) + ' ';
        if (e.isSwap())
            out += QByteArray(e.keepOther ? "1 " : "0 ") + NativeFileName(e.swapHome).toPercentEncoding() + ' '
                + NativeFileName(e.swapOther).toPercentEncoding() + ' ';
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
    int first = 4;
    if (lines.size() > 4 && lines.at(4).startsWith("live ")) {
        r.liveUntilNs = lines.at(4).mid(5).toLongLong(&ok);
        if (!ok)
            r.liveUntilNs = 0;
        first = 5;
    }
    for (int i = first; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).split(' ');
        if (f.isEmpty())
            continue;
        const QByteArray kind = f.at(0);
        const bool ahead = kind == "e" || kind == "n";
        // Identities written before they kept size, time and file system have 5
        // fields, before they kept the owner and the time of the noting 8.
        const bool swap = kind == "s" && f.size() == 13;
        if (!(ahead && f.size() == 5) && !swap
            && !((kind == "f" || kind == "d") && (f.size() == 5 || f.size() == 8 || f.size() == 10)))
            continue;
        Entry e;
        bool a = false, b = false, c = false, d = true;
        if (ahead) {
            e.toMake = kind == "e";
            e.fileToCreate = kind == "n";
            e.sinceNs = f.at(1).toLongLong(&a);
            e.uid = f.at(2).toULongLong(&b);
            e.fsType = f.at(3).toULongLong(&c);
        } else {
            e.id.folder = kind == "d";
            e.id.device = f.at(1).toULongLong(&a);
            e.id.inode = f.at(2).toULongLong(&b);
            e.id.bornNs = f.at(3).toLongLong(&c);
            if (f.size() >= 8) {
                bool x = false, y = false, z = false;
                e.id.size = f.at(4).toLongLong(&x);
                e.id.modifiedNs = f.at(5).toLongLong(&y);
                e.fsType = f.at(6).toULongLong(&z);
                d = x && y && z;
            }
            if (f.size() >= 10) {
                bool x = false, y = false;
                e.id.uid = f.at(7).toULongLong(&x);
                e.id.notedNs = f.at(8).toLongLong(&y);
                d = d && x && y;
            }
            if (swap) {
                e.keepOther = f.at(9) == "1";
                e.swapHome = FileNameFromNative(QByteArray::fromPercentEncoding(f.at(10)));
                e.swapOther = FileNameFromNative(QByteArray::fromPercentEncoding(f.at(11)));
                d = d && (f.at(9) == "0" || e.keepOther) && QFileInfo(e.swapHome).isAbsolute()
                    && QFileInfo(e.swapOther).isAbsolute();
            }
        }
        e.path = FileNameFromNative(QByteArray::fromPercentEncoding(f.last()));
        if (a && b && c && d && QFileInfo(e.path).isAbsolute())
            r.entries.push_back(e);
    }
    return r;
}

// Whether the name still holds what the entry says was made there, for a
// process that vouched for itself until liveUntilNs.
bool HoldsWhatWasMade(const Entry& e, qint64 liveUntilNs)
{
    if (e.toMake)
        return IsFolderToMake(e);
    if (e.fileToCreate)
        return IsFileToCreate(e);
    const std::optional<Identity> now = IdentityOf(e.path);
    if (!now)
        return false;
    if (e.id.folder || !NumbersFilesPerMount(e.fsType))
        return now->matches(e.id);
    return HoldsWhatWasNoted(e.id, *now, liveUntilNs);
}

bool NameFree(const QString& path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) != 0 && errno == ENOENT;
}

// Renames from to the free name to; a file put at to meanwhile stays.
bool RenameToFree(const QString& from, const QString& to)
{
    const QByteArray a = native(from);
    const QByteArray b = native(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Without RENAME_NOREPLACE (FUSE, FAT): looked at just before.
    return errno == EINVAL && NameFree(to) && ::rename(a.constData(), b.constData()) == 0;
}

// The third name of an exchange that was cut short goes back where its version
// belongs: to the user's name while that is empty, to the other name when that
// version was the user's to keep. True where it is to be removed instead: the
// user's name holds a version and the other one was the program's.
bool SwapToRemove(const Entry& e)
{
    if (NameFree(e.swapHome)) {
        RenameToFree(e.path, e.swapHome);
        return false;
    }
    if (!e.keepOther)
        return true;
    if (NameFree(e.swapOther))
        RenameToFree(e.path, e.swapOther);
    return false;
}

// Which entries of a record wait for a later start: those whose medium is out,
// and those of a folder on a medium that numbers its files anew at each mount
// where no name holds a file the run made, as its record noted it. Such a
// folder proves nothing of the run: another stick may be mounted there (a second
// stick of the same songs, with files of the same names), or this one be empty
// for now; what those names hold is left alone, and the entries wait for the
// stick that holds the run's files. Folders prove nothing there: their owner
// and birth time are the mount's.
class WaitingEntries {
public:
    WaitingEntries(const std::vector<Entry>& entries, qint64 liveUntilNs)
    {
        QSet<QString> shown;
        for (const Entry& e : entries) {
            if (!NumbersFilesPerMount(e.fsType))
                continue;
            const QString folder = QFileInfo(e.path).absolutePath();
            m_silent.insert(folder);
            if (!e.toMake && !e.id.folder && !shown.contains(folder) && !MediumAbsent(e)
                && HoldsWhatWasMade(e, liveUntilNs))
                shown.insert(folder);
        }
        m_silent.subtract(shown);
    }

    bool waits(const Entry& e) const
    {
        return MediumAbsent(e)
            || (NumbersFilesPerMount(e.fsType) && m_silent.contains(QFileInfo(e.path).absolutePath()));
    }

private:
    QSet<QString> m_silent;
};

// Removes what entries name where the name still holds what was made; the latest
// first, so a folder goes after the files made in it. Entries that wait for a
// later start (later, read before anything went) go to *waiting, in their order.
QStringList RemoveEntries(const std::vector<Entry>& entries, qint64 liveUntilNs, const WaitingEntries& later,
                          std::vector<Entry>* waiting = nullptr)
{
    QStringList removed;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (later.waits(*it)) {
            if (waiting)
                waiting->insert(waiting->begin(), *it);
            continue;
        }
        if (!HoldsWhatWasMade(*it, liveUntilNs))
            continue;
        if (it->isSwap() && !SwapToRemove(*it))
            continue;
        bool gone;
        if (it->toMake)
            gone = ::rmdir(native(it->path).constData()) == 0;
        else if (!it->fileToCreate && it->id.folder)
            // A private scratch folder holds only what this program put there.
            gone = QDir(it->path).removeRecursively();
        else
            gone = ::unlink(native(it->path).constData()) == 0;
        if (gone)
            removed << it->path;
    }
    return removed;
}

// Written whole and renamed into place: a kill never leaves half a record.
void WriteRecordFile(const QString& file, const ProcessStamp& stamp, qint64 liveUntilNs,
                     const std::vector<Entry>& entries)
{
    const QByteArray data = Serialize(stamp, liveUntilNs, entries);
    const QByteArray next = native(file + QLatin1String(".new"));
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
        ::rename(next.constData(), native(file).constData());
    else
        ::unlink(next.constData());
}

bool SameStamp(const ProcessStamp& a, const ProcessStamp& b)
{
    return a.pid == b.pid && a.bootId == b.bootId && a.startTicks == b.startTicks;
}

// Where the entries of an ended process that wait for their medium are kept: a
// name no running process's own record takes.
QString WaitingRecordFile(const QString& folder, const ProcessStamp& stamp)
{
    return QDir(folder).filePath(QStringLiteral("%1-%2-%3").arg(stamp.pid).arg(QString::fromLatin1(stamp.bootId)).arg(stamp.startTicks)
                                 + QLatin1String(kSuffix));
}

// An entry inside a folder the same run made goes with that folder: it does not
// wait on its own once the folder is gone while its medium is there.
bool InsideGoneFolderOfTheRun(const Entry& e, const std::vector<Entry>& entries, const WaitingEntries& later)
{
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& f) {
        return (f.toMake || (!f.fileToCreate && f.id.folder)) && e.path.startsWith(f.path + QLatin1Char('/'))
            && !later.waits(f);
    });
}

// Removes what the record file of the process of stamp names, by the rules above
// and the vouch liveUntilNs, and then the file; entries that wait for their
// medium are kept under a name of the process's own for a later start.
QStringList SettleRecord(const QString& file, const ProcessStamp& stamp, qint64 liveUntilNs,
                         const std::vector<Entry>& entries)
{
    std::vector<Entry> waiting;
    // Read before anything goes: a folder this start empties is not one that shows nothing.
    const WaitingEntries later(entries, liveUntilNs);
    const QStringList removed = RemoveEntries(entries, liveUntilNs, later, &waiting);
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [&](const Entry& e) { return InsideGoneFolderOfTheRun(e, entries, later); }),
                  waiting.end());
    ::unlink(native(file + QLatin1String(".new")).constData());
    if (waiting.empty()) {
        ::unlink(native(file).constData());
        return removed;
    }
    // Kept for a start that finds the medium plugged in again.
    const QString keep = WaitingRecordFile(QFileInfo(file).absolutePath(), stamp);
    WriteRecordFile(keep, stamp, liveUntilNs, waiting);
    if (keep != file)
        ::unlink(native(file).constData());
    return removed;
}

class Record {
public:
    void start(const QString& folder, const ProcessStamp& stamp)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QDir().mkpath(folder);
        m_file = QDir(folder).filePath(QString::number(stamp.pid) + QLatin1String(kSuffix));
        // The record of an ended process that had this pid too goes under a
        // name of its own, for the removal of ended processes' leftovers.
        const std::optional<ParsedRecord> earlier = Parse(ReadSmallFile(m_file));
        if (earlier && !SameStamp(earlier->stamp, stamp))
            ::rename(native(m_file).constData(), native(WaitingRecordFile(folder, earlier->stamp)).constData());
        m_stamp = stamp;
        m_entries.clear();
        m_active = true;
        writeLocked();
    }

    void end(bool removeLeftovers)
    {
        std::thread* renewal = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_active)
                return;
            if (removeLeftovers) {
                // Ours up to now: the process is still here. What is on a stick
                // that is out now waits for a later start, as a killed run's does.
                SettleRecord(m_file, m_stamp, CoarseNowNs(), m_entries);
            }
            m_entries.clear();
            m_active = false;
            renewal = std::exchange(m_renewal, nullptr);
        }
        if (renewal) {
            m_wake->notify_all();
            renewal->join();
            delete renewal;
        }
    }

    // A fork copies the record but none of its threads: the child starts its own.
    void lockForFork() { m_mutex.lock(); }
    void unlockAfterFork(bool child)
    {
        if (child) {
            // The thread and whoever waited are the parent's: let go of them unjoined.
            m_renewal = nullptr;
            m_wake = new std::condition_variable;
        }
        m_mutex.unlock();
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
        m_entries.push_back(EntryOf(absolute, *id));
        writeLocked();
    }

    enum class Ahead { Identity, FolderToMake, FileToCreate };

    // An entry for a name about to be made: with the identity it will hold, or
    // (id empty) a folder to make or an empty file to create.
    void addAhead(const QString& path, const std::optional<Identity>& id, Ahead kind)
    {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        Entry e = EntryOf(absolute, id.value_or(Identity{}));
        if (kind != Ahead::Identity) {
            e.toMake = kind == Ahead::FolderToMake;
            e.fileToCreate = kind == Ahead::FileToCreate;
            e.sinceNs = CoarseNowNs();
            e.uid = ::geteuid();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_active || (!id && kind == Ahead::Identity))
            return;
        if (kind == Ahead::Identity && findLocked(absolute, *id) != m_entries.end())
            return;
        m_entries.push_back(e);
        writeLocked();
    }

    // swap is about to hold home's version, for an exchange of home and other.
    void addSwap(const QString& home, const QString& swap, const QString& other)
    {
        const QString absoluteHome = QFileInfo(home).absoluteFilePath();
        const QString absoluteOther = QFileInfo(other).absoluteFilePath();
        const std::optional<Identity> id = IdentityOf(absoluteHome);
        Entry e = EntryOf(QFileInfo(swap).absoluteFilePath(), id.value_or(Identity{}));
        e.swapHome = absoluteHome;
        e.swapOther = absoluteOther;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_active || !id)
            return;
        // A version the record does not name as the program's is the user's.
        e.keepOther = std::none_of(m_entries.begin(), m_entries.end(),
                                   [&](const Entry& o) { return o.path == absoluteOther; });
        m_entries.push_back(e);
        writeLocked();
    }

    // Takes back the entry of a file to create that could not be created.
    void forgetFileToCreate(const QString& path)
    {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_active)
            return;
        const auto end = std::remove_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
            return e.fileToCreate && e.path == absolute;
        });
        if (end == m_entries.end())
            return;
        m_entries.erase(end, m_entries.end());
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

    std::optional<qint64> notedSize(const QString& path)
    {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Entry& e : m_entries)
            if (m_active && !e.toMake && !e.fileToCreate && !e.id.folder && e.path == absolute)
                return e.id.size;
        return std::nullopt;
    }

    MadeFileRemoval removeMade(const QString& path)
    {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_active) {
            lock.unlock();
            return ::unlink(native(absolute).constData()) == 0 ? MadeFileRemoval::Removed : MadeFileRemoval::Failed;
        }
        // The process is still here: it vouches for itself up to now.
        const qint64 liveUntil = CoarseNowNs();
        const bool made = std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
            return e.path == absolute && !e.isSwap() && !e.toMake && !e.id.folder && !MediumAbsent(e)
                && HoldsWhatWasMade(e, liveUntil);
        });
        if (!made)
            return MadeFileRemoval::LeftAlone;
        if (::unlink(native(absolute).constData()) != 0)
            return MadeFileRemoval::Failed;
        eraseLocked(absolute);
        writeLocked();
        return MadeFileRemoval::Removed;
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
            m_entries.push_back(EntryOf(b, *id));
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
            // A third name of an exchange stays one, now holding what it holds.
            const auto swap = std::find_if(it, m_entries.end(),
                                           [&](const Entry& e) { return e.path == absolute && e.isSwap(); });
            Entry fresh = EntryOf(absolute, *id);
            if (swap != m_entries.end()) {
                fresh.swapHome = swap->swapHome;
                fresh.swapOther = swap->swapOther;
                fresh.keepOther = swap->keepOther;
            }
            *it = fresh;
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
            return !e.toMake && !e.fileToCreate && !e.isSwap() && e.path == absolute && e.id.folder == id.folder
                && e.id.device == id.device && e.id.inode == id.inode && e.id.bornNs == id.bornNs;
        });
    }

    // Each file still at its name as made is written down as it is now: what a
    // later start knows it by where its numbers change with the mount. There the
    // numbers are no proof: another stick at the folder gives its own files the
    // numbers this one's had, and only a file that is still as noted or written
    // since by this process is this one's.
    void refreshSeenLocked()
    {
        for (Entry& e : m_entries) {
            if (e.toMake || e.fileToCreate || e.id.folder)
                continue;
            const std::optional<Identity> now = IdentityOf(e.path);
            if (now && now->matches(e.id)
                && (!NumbersFilesPerMount(e.fsType) || HoldsWhatWasNoted(e.id, *now, now->notedNs))) {
                e.id.size = now->size;
                e.id.modifiedNs = now->modifiedNs;
                e.id.uid = now->uid;
                e.id.notedNs = now->notedNs;
            }
        }
    }

    // Whether a file named lies where only what was noted of it tells it apart.
    bool namesRenumberedFileLocked() const
    {
        return std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& e) {
            return !e.toMake && !e.fileToCreate && !e.id.folder && NumbersFilesPerMount(e.fsType);
        });
    }

    void writeLocked()
    {
        refreshSeenLocked();
        WriteRecordFile(m_file, m_stamp, CoarseNowNs() + kVouchNs, m_entries);
        if (m_active && !m_renewal && namesRenumberedFileLocked()) {
            static std::once_flag forkHandlers;
            std::call_once(forkHandlers, [] { ::pthread_atfork(&PrepareFork, &ParentAfterFork, &ChildAfterFork); });
            m_renewal = new std::thread([this] { renewLoop(); });
        }
    }

    // Writes the record again while the process lives: its files on such a
    // medium are told by the vouch. Ends with the record.
    void renewLoop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const std::thread::id self = std::this_thread::get_id();
        while (m_active && m_renewal && m_renewal->get_id() == self) {
            m_wake->wait_for(lock, kRenewEvery);
            if (m_active && m_renewal && m_renewal->get_id() == self && namesRenumberedFileLocked())
                writeLocked();
        }
    }

    static void PrepareFork();
    static void ParentAfterFork();
    static void ChildAfterFork();

    std::mutex m_mutex;
    bool m_active = false;
    QString m_file;
    ProcessStamp m_stamp;
    std::vector<Entry> m_entries;
    std::thread* m_renewal = nullptr;
    std::condition_variable* m_wake = new std::condition_variable;
};

// Never destroyed: files are forgotten from static destructors too.
Record& TheRecord()
{
    static Record* record = new Record;
    return *record;
}

void Record::PrepareFork()
{
    TheRecord().lockForFork();
}

void Record::ParentAfterFork()
{
    TheRecord().unlockAfterFork(false);
}

void Record::ChildAfterFork()
{
    TheRecord().unlockAfterFork(true);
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
    TheRecord().addAhead(path, IdentityOfOpen(fd), Record::Ahead::Identity);
}

void RecordLeftoverAs(const QString& path, const QString& holder)
{
    TheRecord().addAhead(path, IdentityOf(QFileInfo(holder).absoluteFilePath()), Record::Ahead::Identity);
}

void RecordLeftoverFileToCreate(const QString& path)
{
    TheRecord().addAhead(path, std::nullopt, Record::Ahead::FileToCreate);
}

void ForgetLeftoverFileToCreate(const QString& path)
{
    TheRecord().forgetFileToCreate(path);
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

void RecordSwapBeforeRename(const QString& home, const QString& swap, const QString& other)
{
    TheRecord().addSwap(home, swap, other);
}

void RecordLeftoverFolderToMake(const QString& path)
{
    TheRecord().addAhead(path, std::nullopt, Record::Ahead::FolderToMake);
}

MadeFileRemoval RemoveMadeFile(const QString& path)
{
    return TheRecord().removeMade(path);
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
        removed << SettleRecord(file, r->stamp, r->liveUntilNs, r->entries);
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

std::optional<qint64> LeftoverNotedSizeForTests(const QString& path)
{
    return TheRecord().notedSize(path);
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
