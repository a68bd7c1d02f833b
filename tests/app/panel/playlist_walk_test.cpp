// The file-list walk as plain functions: which entry Next and Previous choose,
// what they drop from the list on the way, the shuffle pool, and where the walk
// goes on after a failed load.
#include "app/panel/playlist_walk.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace plenvo;
using plenvo::panel::PlaylistState;

namespace {

// Stands in for the random source ChooseEntry takes, which is called with a count n and yields an
// index from 0 to n - 1. Ignoring the count makes each expected result in the tables exact.
int NoRandom(int)
{
    return 0;
}

// One ChooseEntry call in list order. A bare name such as b is a file of the folder, and an entry
// with a slash such as /f/b is the full path of the opened file, listed after the names.
struct ChooseCase {
    const char* what;
    QStringList list;
    int selection;
    bool forward;
    // Used when the opened file's path has no matching name in the list. For {a, b, /f/z}, 1 leads
    // to b, 3 equals the old list's length and wraps to a, and -2 ends the walk.
    int fallback;
    // temp.wav and TEMP.MP3 leave the list when the walk lands on them, while song.tmp stays.
    QStringList listAfter;
    QString chosen; // empty: nowhere to go
};

} // namespace

// Runs ChooseEntry with shuffle off. From /f/b in {a, b, c, /f/b}, the path entry is removed, its
// name is found at index 1, and Next gives index 2, c. The ends differ by starting point: Next
// wraps from the name c to a, but from the path entry /f/c it gives c itself.
TEST(PlaylistWalk, NextAndPreviousInListOrder)
{
    const ChooseCase cases[] = {
        {"Next from the opened file's entry drops it and goes past its name", {"a", "b", "c", "/f/b"}, 3, true, 0,
         {"a", "b", "c"}, "c"},
        {"Next on a name wraps to the first", {"a", "b", "c"}, 2, true, 0, {"a", "b", "c"}, "a"},
        {"Previous on the first name wraps to the last", {"a", "b", "c"}, 0, false, 0, {"a", "b", "c"}, "c"},
        {"Previous from the opened file's entry of the first name", {"a", "b", "c", "/f/a"}, 3, false, 0,
         {"a", "b", "c"}, "c"},
        {"Previous from the opened file's entry of a later name", {"a", "b", "c", "/f/c"}, 3, false, 0,
         {"a", "b", "c"}, "b"},
        {"Next from the opened file's entry of the last name stays on it", {"a", "b", "c", "/f/c"}, 3, true, 0,
         {"a", "b", "c"}, "c"},
        {"an opened file missing from the list: the last load's next index", {"a", "b", "/f/z"}, 2, true, 1,
         {"a", "b"}, "b"},
        {"a fallback one past the old list wraps to the first", {"a", "b", "/f/z"}, 2, true, 3, {"a", "b"}, "a"},
        {"a fallback out of the list ends the walk", {"a", "b", "/f/z"}, 2, false, -2, {"a", "b"}, ""},
        {"Next onto a play copy removes it and takes the entry after it", {"a", "temp.wav", "c"}, 0, true, 0,
         {"a", "c"}, "c"},
        {"Next onto a play copy at the end wraps", {"a", "b", "temp.wav"}, 1, true, 0, {"a", "b"}, "a"},
        {"Previous onto a play copy at the start wraps to the last", {"temp.wav", "a", "b", "c"}, 1, false, 0,
         {"a", "b", "c"}, "c"},
        {"Previous onto a play copy takes the entry before it", {"a", "TEMP.MP3", "b"}, 2, false, 0, {"a", "b"},
         "a"},
        {"a working copy's name stays: the loader refuses it", {"a", "song.tmp", "c"}, 0, true, 0,
         {"a", "song.tmp", "c"}, "song.tmp"},
        {"Next in a list of one goes back to it", {"a"}, 0, true, 0, {"a"}, "a"},
        {"Previous in a list of one has nowhere to go", {"a"}, 0, false, 0, {"a"}, ""},
        {"nothing selected", {"a", "b"}, -1, true, 0, {"a", "b"}, ""},
    };
    for (const ChooseCase& c : cases) {
        // ChooseEntry edits the list in place, so it works on a copy of the const row.
        QStringList list = c.list;
        PlaylistState st;
        const int sel = panel::ChooseEntry(list, c.selection, c.forward, false, c.fallback, st, NoRandom);
        EXPECT_EQ(list, c.listAfter) << c.what;
        // The index counts in the shortened list, so it is looked up after the call. A negative
        // result becomes a null QString, which compares equal to the empty text that marks a walk
        // with nowhere to go.
        EXPECT_EQ(sel >= 0 ? list.at(sel) : QString(), c.chosen) << c.what;
        // List order must leave the pool alone, or a later switch to shuffle would start from a
        // partly filled round.
        EXPECT_TRUE(st.shufflePool.empty()) << c.what;
    }
}

struct ShuffleCase {
    const char* what;
    QStringList list;
    int selection;
    bool forward;
    // Indexes still to be drawn in this round; an empty pool makes ChooseEntry refill it. The
    // opened file's path entry leaves the list only with such a refill, so rows with a filled pool
    // keep /f/a in listAfter.
    std::vector<int> pool;
    QStringList listAfter;
    // Compared in order. A refill runs from the highest index down: three names give {2, 1, 0},
    // and drawing the first leaves {1, 0}. Indexes passed over are used up too: {7, 1, 0} loses 7
    // as stale and 1 as the draw, leaving {0}.
    std::vector<int> poolAfter;
    // Index into listAfter, or -1 when the walk ends.
    int chosen;
};

// The starting entry decides how strictly the pool is read. From the opened file's path entry an
// index beyond the list is skipped, as 7 is in {7, 1, 0}. From a plain name the draw is taken as
// it comes, so {5} for a list of two ends the walk.
TEST(PlaylistWalk, ShuffleDrawsFromThePool)
{
    // NoRandom draws the pool's first index.
    const ShuffleCase cases[] = {
        {"an empty pool is refilled after the opened file's entry left", {"a", "b", "c", "/f/b"}, 3, true, {},
         {"a", "b", "c"}, {1, 0}, 2},
        {"Previous refills without dropping a play copy it stands on", {"temp.wav", "b"}, 0, false, {},
         {"temp.wav", "b"}, {0}, 1},
        {"Next from a play copy drops it before refilling", {"temp.wav", "b"}, 0, true, {}, {"b"}, {}, 0},
        {"Next from the opened file passes over a stale index", {"a", "b", "/f/a"}, 2, true, {7, 1, 0},
         {"a", "b", "/f/a"}, {0}, 1},
        {"Next from the opened file passes over a temporary entry", {"a", "x.tmp", "/f/a"}, 2, true, {1, 0},
         {"a", "x.tmp", "/f/a"}, {}, 0},
        {"Previous from the opened file passes over its own name", {"a", "b", "/f/a"}, 2, false, {0, 1},
         {"a", "b", "/f/a"}, {}, 1},
        {"from a name the pool is drawn as it is", {"a", "b", "c"}, 0, true, {2, 1}, {"a", "b", "c"}, {1}, 2},
        {"an index from a longer list ends the walk", {"a", "b"}, 0, true, {5}, {"a", "b"}, {}, -1},
        {"a list left empty ends the walk", {"/f/a"}, 0, true, {}, {}, {}, -1},
    };
    for (const ShuffleCase& c : cases) {
        QStringList list = c.list;
        PlaylistState st;
        st.shufflePool = c.pool;
        EXPECT_EQ(panel::ChooseEntry(list, c.selection, c.forward, true, 0, st, NoRandom), c.chosen) << c.what;
        EXPECT_EQ(list, c.listAfter) << c.what;
        EXPECT_EQ(st.shufflePool, c.poolAfter) << c.what;
    }
}

TEST(PlaylistWalk, ShuffleDrawsEveryEntryOncePerRound)
{
    QStringList list = {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"};
    // Kept across all rounds, unlike the fresh state per row in the tables: the fifth draw empties
    // the pool and the first draw of the next round refills it.
    PlaylistState st;
    // The fixed seed gives the same draws on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    const auto random = [&rng](int n) { return int(rng() % unsigned(n)); };
    for (int round = 0; round < 3; ++round) {
        std::set<int> seen;
        for (int i = 0; i < 5; ++i)
            seen.insert(panel::ChooseEntry(list, 0, true, true, 0, st, random));
        // Five draws fill the set only if none repeats; a single repeat would leave four.
        EXPECT_EQ(seen.size(), 5u) << "round " << round;
    }
}

struct RecoveryCase {
    const char* what;
    QStringList list; // as the failed load left it
    int selection;
    bool forward;
    QString fileName, prevFileName;
    // Length of the list before the load. Comparing it with the present length tells whether the
    // loader dropped an entry (shorter), kept it (equal) or rebuilt a longer list.
    int countBefore;
    QStringList listAfter;
    // The place the walk steps on from, not the entry to load next. It may equal the list's
    // length, as with 2 for {a, b}.
    int selectionAfter; // -2: the walk ends
};

// With b dropped from {a, b, c, d} while /f/a is open, the selection goes back to 0, so that a
// step forward reaches c instead of skipping it. When {c, d} has lost its first entry, the
// selection wraps to 1, from where Next comes round to c.
TEST(PlaylistWalk, AFailedLoadMovesTheSelection)
{
    const RecoveryCase cases[] = {
        {"Next: kept entry after the open file's", {"a", "b", "c", "d"}, 2, true, "/f/b", "", 4,
         {"a", "b", "c", "d"}, 2},
        {"Next: the loader dropped the failed entry", {"a", "c", "d"}, 1, true, "/f/a", "", 4, {"a", "c", "d"}, 0},
        {"Next: the open file first and the failed entry kept", {"a", "b", "c"}, 1, true, "/f/a", "", 3,
         {"a", "b", "c"}, 0},
        {"Next: a failed play copy leaves the list", {"a", "b", "temp.wav", "c"}, 2, true, "/f/b", "", 4,
         {"a", "b", "c"}, 1},
        {"Next: a removed play copy before the open file's name", {"temp.wav", "a", "b"}, 0, true, "/f/b", "", 3,
         {"a", "b"}, 1},
        {"Next: a removed play copy in a list the loader grew", {"temp.wav", "a", "b", "c"}, 0, true, "/f/b", "", 3,
         {"a", "b", "c"}, 0},
        {"Next: the open file's name missing, the failed name found", {"a", "b", "c"}, 1, true, "/g/z", "", 3,
         {"a", "b", "c"}, 1},
        {"Next: no open file, the one before it counts", {"a", "b", "c"}, 0, true, "", "/f/b", 3, {"a", "b", "c"},
         2},
        {"Next: one entry left", {"a"}, 0, true, "/f/z", "", 2, {"a"}, 0},
        {"Next: the open file's own full-path entry failed", {"a", "b", "/f/z"}, 2, true, "/f/z", "", 3,
         {"a", "b"}, 1},
        {"Next: the list shrank and neither name is in it", {"a", "c", "d"}, 1, true, "/g/x", "", 4,
         {"a", "c", "d"}, 0},
        {"Next: the list shrank from its first entry", {"c", "d"}, 0, true, "/g/x", "", 3, {"c", "d"}, 1},
        {"Next: the list grew: the selection stays", {"a", "b", "c"}, 0, true, "/f/b", "", 2, {"a", "b", "c"}, 0},
        {"Previous: before the open file's name", {"a", "b", "c"}, 0, false, "/f/b", "", 3, {"a", "b", "c"}, 0},
        {"Previous: the loader dropped the failed entry", {"a", "b", "d"}, 2, false, "/f/d", "", 4,
         {"a", "b", "d"}, 2},
        {"Previous: the open file first", {"a", "b", "c"}, 2, false, "/f/a", "", 3, {"a", "b", "c"}, 0},
        {"Previous: the open file's name missing, the failed name found", {"a", "b", "c"}, 1, false, "/g/z", "", 3,
         {"a", "b", "c"}, 1},
        {"Previous: the file open before does not count", {"a", "b", "c"}, 2, false, "", "/f/b", 3,
         {"a", "b", "c"}, 2},
        {"Previous: the open file's entry failed", {"a", "b", "/f/z"}, 2, false, "/f/z", "", 3, {"a", "b"}, 2},
        {"an empty list ends the walk", {}, -1, true, "/f/a", "", 1, {}, -2},
        {"a list emptied by the removal ends the walk", {"temp.wav"}, 0, false, "/f/a", "", 1, {}, -2},
    };
    for (const RecoveryCase& c : cases) {
        QStringList list = c.list;
        int selection = c.selection;
        PlaylistState st;
        // Every row uses the folder /f, so an open file /f/b corresponds to the entry b, while
        // /g/z matches no entry.
        const panel::FailedLoad failed{"/f", c.fileName, c.prevFileName, c.countBefore};
        const bool goesOn = panel::RecoverAfterFailedLoad(list, selection, c.forward, false, failed, st);
        // On false only the end of the walk counts, whatever the selection holds. The marker is -2
        // because -1 already means no selection.
        EXPECT_EQ(goesOn ? selection : -2, c.selectionAfter) << c.what;
        EXPECT_EQ(list, c.listAfter) << c.what;
    }
}

// Recovery in shuffle mode only prepares the pool and draws nothing. While indexes remain, even
// the failed temp.wav stays listed, since removing it would shift the entries the pool points to.
// With an empty pool, Next removes it first and refills for the two names left, {1, 0}.
TEST(PlaylistWalk, AFailedLoadInShuffleModeKeepsTheRound)
{
    struct Case {
        const char* what;
        bool forward;
        std::vector<int> pool;
        QStringList listAfter;
        std::vector<int> poolAfter;
    } cases[] = {
        {"the pool is left for the next draw", true, {2, 0}, {"a", "temp.wav", "c"}, {2, 0}},
        {"Next refills an empty pool without the failed play copy", true, {}, {"a", "c"}, {1, 0}},
        {"Previous refills it with the play copy kept", false, {}, {"a", "temp.wav", "c"}, {2, 1, 0}},
    };
    for (const Case& c : cases) {
        QStringList list = {"a", "temp.wav", "c"};
        // Points at temp.wav, the entry whose load failed.
        int selection = 1;
        PlaylistState st;
        st.shufflePool = c.pool;
        EXPECT_TRUE(panel::RecoverAfterFailedLoad(list, selection, c.forward, true, {"/f", "/f/a", "", 3}, st))
            << c.what;
        EXPECT_EQ(list, c.listAfter) << c.what;
        EXPECT_EQ(st.shufflePool, c.poolAfter) << c.what;
    }
}
