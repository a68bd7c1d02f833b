#pragma once
// The choice of the next entry of the file list (Previous, Next, Shuffle), apart
// from the combo box and the loading: entries are the list's texts, the state is
// the shuffle pool and the fallbacks the last load recorded.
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
    std::vector<int> shufflePool; // indices not yet played this round
    int nextIndex = 0;            // the selection +1 and -1 at the last load
    int prevIndex = 0;
};

// The index of the entry to load after `selection`, or -1 when there is none.
// The list loses the opened file's full-path entry and temporary entries on the
// way. random(n) gives a number below n (n > 0).
int ChooseEntry(QStringList& list, int selection, bool forward, bool shuffle, PlaylistState& state,
                const std::function<int(int)>& random);

} // namespace plenvo::panel
