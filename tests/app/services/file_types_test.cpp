#include <gtest/gtest.h>

#include "app/services/file_types.h"

using namespace plenvo;

namespace {
// Which of the six tests answer yes, as a code: the open routines' file type, or -1.
int Family(const QString& name)
{
    int found = -1;
    int hits = 0;
    const struct {
        bool (*test)(const QString&);
        int type;
    } tests[] = {{IsMp3FileName, 1}, {IsWavFileName, 0}, {IsAacFileName, 5},
                 {IsOggFileName, 3}, {IsApeFileName, 4}, {IsFlacFileName, 2}};
    for (const auto& t : tests) {
        if (t.test(name)) {
            found = t.type;
            ++hits;
        }
    }
    return hits > 1 ? -2 : found;
}
} // namespace

TEST(FileTypes, ExtensionsIgnoreCaseAndNeedTheirDot)
{
    struct Case {
        const char* name;
        int family; // file type code, -1 for none
    } cases[] = {
        {"song.mp3", 1},  {"song.MPGA", 1},  {"song.Mp3", 1},
        {"song.wav", 0},  {"song.Wave", 0},
        {"song.aac", 5},  {"song.m4a", 5},   {"song.m4B", 5},  {"song.M4P", 5},
        {"song.m4r", 5},  {"song.mP4", 5},
        {"song.ogg", 3},  {"song.APE", 4},
        {"song.flac", 2}, {"song.FLA", 2},   {"song.fLa", 2},
        {"/m/My.Dir/song.ogg", 3},
        {".ogg", 3}, // a name made only of the extension
        {"song.mp3.bak", -1}, {"song.wv", -1}, {"song.wma", -1}, {"/m/Dir/song", -1},
        {"songmp3", -1}, {"mp3", -1}, {"", -1}, {"/m/x.flac/song", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Family(c.name), c.family) << c.name;
        EXPECT_EQ(IsListedAudioFile(c.name), c.family >= 0) << c.name;
        if (c.family >= 0)
            EXPECT_EQ(FileTypeForOpen(c.name), c.family) << c.name;
    }
}
