#pragma once
// The choice of the next entry of the file list (Previous, Next, Shuffle) and the
// move after a failed load, apart from the combo box and the loading: entries are
// the list's texts, the state is the shuffle pool.
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace plenvo::panel {

enum class EntryKind {
    FullPath,  // the opened file's own entry (an absolute path)
    Temporary, // "temp.*" or "*.tmp"
    Name,      // a file name in the open file's folder
};
EntryKind KindOf(const QString& entry);

struct PlaylistState {
    // List indices not yet played this round; kept when the list is rebuilt
    // (indices that no longer fit are dropped when met).
    std::vector<int> shufflePool;
};

// random(n) gives a number below n (n > 0).
using Random = std::function<int(int)>;

// The index of the entry to load after `selection`, or -1 when the walk has
// nowhere to go. The list may lose the opened file's full-path entry and
// temporary entries on the way. `fallback` is the index after (Next) or before
// (Previous) the entry of the last load, used when the opened file's name is not
// in the list.
int ChooseEntry(QStringList& list, int selection, bool forward, bool shuffle, int fallback, PlaylistState& state,
                const Random& random);

// What the dialog knew when a load failed.
struct FailedLoad {
    QString folder;       // the open file's folder: names in the list stand for files there
    QString fileName;     // the file that stays open
    QString prevFileName; // the one open before it
    int countBefore = 0;  // entries just before the load
};

// Moves `selection` after a failed load so that the next ChooseEntry goes on past
// the failed entry; may remove it from the list. False when the list is empty.
bool RecoverAfterFailedLoad(QStringList& list, int& selection, bool forward, bool shuffle, const FailedLoad& failed,
                            PlaylistState& state);

// The file an entry stands for: a name is joined to the folder.
QString ResolveEntry(const QString& entry, const QString& folder);

} // namespace plenvo::panel
