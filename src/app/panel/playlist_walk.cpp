#include "app/panel/playlist_walk.h"

#include "app/services/output_names.h"

#include <algorithm>

namespace plenvo::panel {

namespace {

bool BeginsWithTemp(const QString& entry)
{
    return entry.startsWith(QLatin1String("temp."), Qt::CaseInsensitive);
}

// Whatever its kind: a full path may end in ".tmp" too.
bool IsTemporary(const QString& entry)
{
    return BeginsWithTemp(entry) || entry.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive);
}

// The list's own prefix search: the first entry that begins with `text`, letter
// case ignored.
int FindPrefix(const QStringList& list, const QString& text)
{
    if (text.isEmpty())
        return -1;
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).startsWith(text, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

bool InRange(int index, const QStringList& list)
{
    return index >= 0 && index < list.size();
}

int Draw(std::vector<int>& pool, const Random& random)
{
    const int r = random(int(pool.size()));
    const int chosen = pool[size_t(r)];
    pool.erase(pool.begin() + r);
    return chosen;
}

void Refill(std::vector<int>& pool, int count)
{
    pool.clear();
    for (int i = count - 1; i >= 0; --i)
        pool.push_back(i);
}

int ChooseInOrder(QStringList& list, int sel, bool forward, int fallback)
{
    const int count = list.size();
    const QString text = list.at(sel);
    int next;
    if (KindOf(text) == EntryKind::FullPath) {
        // The opened file's own entry stands for its name further up the list.
        list.removeAt(sel);
        const int idx = FindPrefix(list, StripFolder(text));
        if (idx < 0)
            next = fallback;
        else if (forward)
            next = idx == count - 1 ? 0 : idx + 1 < count - 1 ? idx + 1 : idx;
        else
            next = idx == 0 && count > 2 ? count - 2 : idx - 1 >= 0 ? idx - 1 : idx;
    } else if (forward) {
        next = sel + 1 < list.size() ? sel + 1 : 0;
    } else {
        next = sel - 1 >= 0 ? sel - 1 : count > 1 ? count - 1 : sel - 1;
    }
    if (!InRange(next, list))
        return next == count ? 0 : -1;
    if (BeginsWithTemp(list.at(next))) {
        // A play copy left in the folder is never played: it leaves the list.
        list.removeAt(FindPrefix(list, list.at(next)));
        if (forward)
            next = next == list.size() ? 0 : next;
        else
            next = next == 0 && list.size() > 2 ? count - 2 : next - 1 >= 0 ? next - 1 : next;
    }
    return next;
}

int ChooseShuffled(QStringList& list, int sel, bool forward, PlaylistState& st, const Random& random)
{
    std::vector<int>& pool = st.shufflePool;
    const QString text = list.at(sel);
    const bool fullPath = KindOf(text) == EntryKind::FullPath;
    // Next passes over a temporary entry, Previous over the opened file's name.
    const bool dropCurrent = forward ? fullPath || BeginsWithTemp(text) : fullPath;
    if (!pool.empty() && dropCurrent) {
        const QString name = StripFolder(text);
        for (auto it = pool.begin(); it != pool.end(); ++it) {
            const bool stale = !InRange(*it, list)
                || (forward ? IsTemporary(list.at(*it)) : list.at(*it) == name);
            if (stale) {
                pool.erase(it);
                break;
            }
        }
    }
    if (pool.empty()) {
        if (dropCurrent)
            list.removeAt(sel);
        if (list.isEmpty())
            return -1;
        Refill(pool, int(list.size()));
    }
    return Draw(pool, random);
}

} // namespace

EntryKind KindOf(const QString& entry)
{
    if (entry.startsWith(QLatin1Char('/')))
        return EntryKind::FullPath;
    if (IsTemporary(entry))
        return EntryKind::Temporary;
    return EntryKind::Name;
}

QString ResolveEntry(const QString& entry, const QString& folder)
{
    return KindOf(entry) == EntryKind::Name ? JoinFolderAndName(folder, entry) : entry;
}

int ChooseEntry(QStringList& list, int selection, bool forward, bool shuffle, int fallback, PlaylistState& st,
                const Random& random)
{
    if (!InRange(selection, list))
        return -1;
    const int sel = shuffle ? ChooseShuffled(list, selection, forward, st, random)
                            : ChooseInOrder(list, selection, forward, fallback);
    // A pool index kept from a longer list no longer fits.
    return InRange(sel, list) ? sel : -1;
}

bool RecoverAfterFailedLoad(QStringList& list, int& selection, bool forward, bool shuffle, const FailedLoad& failed,
                            PlaylistState& st)
{
    if (list.isEmpty())
        return false;
    const int at = InRange(selection, list) ? selection : 0;
    const QString p = list.at(at);
    const EntryKind kind = KindOf(p);

    if (shuffle) {
        // The next walk draws from the pool itself: drawing here as well would
        // pass over one entry of the round unplayed.
        if (st.shufflePool.empty()) {
            if (forward && IsTemporary(p))
                list.removeAt(at);
            if (list.isEmpty())
                return false;
            Refill(st.shufflePool, int(list.size()));
        }
        selection = std::min(at, int(list.size()) - 1);
        return true;
    }

    const bool resolved = kind == EntryKind::Name;
    const QString path = ResolveEntry(p, failed.folder);
    const QString cur = forward && failed.fileName.isEmpty() ? failed.prevFileName : failed.fileName;
    const bool removed = (path == cur && p.contains(QLatin1Char('/')) && !resolved) || IsTemporary(p);
    if (removed)
        list.removeAt(at);
    const int remaining = int(list.size());
    if (remaining == 0)
        return false;
    // A removed entry's place: the walk goes on from there.
    const int saved = removed ? at : selection;
    const int idx = FindPrefix(list, StripFolder(cur));
    const int before = failed.countBefore;
    const bool differs = path != cur;
    const int ofFailed = FindPrefix(list, StripFolder(p));

    if (forward) {
        if (idx >= 0 && before == remaining)
            selection = idx == 0 ? 0 : removed ? idx - 1 : idx + 1 < remaining ? idx + 1 : idx;
        else if (idx >= 0 && before > remaining)
            selection = idx;
        else if (remaining == 1)
            selection = 0;
        else if (differs && before == remaining)
            selection = ofFailed >= 0 ? ofFailed : saved;
        else if (removed || before > remaining)
            selection = saved > 0 ? saved - 1 : remaining - 1;
    } else {
        // With the failed entry gone, the one before the open file's has not been
        // tried yet: the walk goes on from the open file.
        if (idx >= 0 && before > remaining)
            selection = idx;
        else if (idx >= 0)
            selection = idx == 0 ? 0 : idx - 1;
        else if (remaining == 1)
            selection = 0;
        else if (differs)
            selection = ofFailed >= 0 ? ofFailed : saved;
        else
            selection = saved;
    }
    return true;
}

} // namespace plenvo::panel
