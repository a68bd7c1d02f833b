#include "app/panel/playlist_walk.h"

#include <QFileInfo>

namespace plenvo::panel {

EntryKind KindOf(const QString& entry)
{
    if (entry.startsWith(QLatin1Char('/')))
        return EntryKind::FullPath;
    if (entry.startsWith(QLatin1String("temp."), Qt::CaseInsensitive)
        || entry.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive))
        return EntryKind::Temporary;
    return EntryKind::Name;
}

namespace {

int FindName(const QStringList& list, const QString& name)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).startsWith(name, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

void RemoveTemporaries(QStringList& list, int& selection)
{
    for (int i = list.size() - 1; i >= 0; --i) {
        if (KindOf(list.at(i)) == EntryKind::Temporary) {
            list.removeAt(i);
            if (i < selection)
                --selection;
        }
    }
}

int DrawFromPool(QStringList& list, int selection, PlaylistState& st, const std::function<int(int)>& random)
{
    // The opened file's own entry stands for a name already in the list.
    if (selection >= 0 && selection < list.size() && KindOf(list.at(selection)) == EntryKind::FullPath)
        list.removeAt(selection);
    RemoveTemporaries(list, selection);
    const int count = list.size();
    if (count == 0)
        return -1;
    // Indices that no longer fit the list are dropped as they are met.
    std::erase_if(st.shufflePool, [count](int i) { return i < 0 || i >= count; });
    if (st.shufflePool.empty()) {
        for (int i = count - 1; i >= 0; --i)
            st.shufflePool.push_back(i);
    }
    const int r = random(int(st.shufflePool.size()));
    const int chosen = st.shufflePool[size_t(r)];
    st.shufflePool.erase(st.shufflePool.begin() + r);
    return chosen;
}

} // namespace

int ChooseEntry(QStringList& list, int selection, bool forward, bool shuffle, PlaylistState& st,
                const std::function<int(int)>& random)
{
    if (selection < 0 || selection >= list.size())
        return -1;
    if (shuffle)
        return DrawFromPool(list, selection, st, random);

    const QString text = list.at(selection);
    int sel;
    if (KindOf(text) == EntryKind::FullPath) {
        list.removeAt(selection);
        int dummy = -1;
        RemoveTemporaries(list, dummy);
        if (list.isEmpty())
            return -1;
        const int idx = FindName(list, QFileInfo(text).fileName());
        if (idx < 0)
            sel = forward ? st.nextIndex : st.prevIndex;
        else
            sel = forward ? idx + 1 : idx - 1;
    } else {
        const bool onTemporary = KindOf(text) == EntryKind::Temporary;
        RemoveTemporaries(list, selection);
        if (list.isEmpty())
            return -1;
        // A removed temporary entry's place is taken by the entry after it.
        sel = forward ? (onTemporary ? selection : selection + 1) : selection - 1;
    }
    const int count = list.size();
    if (sel >= count)
        sel = 0;
    if (sel < 0)
        sel = count - 1;
    return sel;
}

} // namespace plenvo::panel
