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

// What a name promises, and the extension a name typed without one gets: the
// AAC family parts by container, so raw AAC and MP4 are different kinds.
TEST(FileTypes, KindsOfNamesAndTheExtensionOfADocument)
{
    const struct {
        const char* name;
        NamedKind kind;
    } names[] = {
        {"/m/a.wav", NamedKind::Wav},   {"/m/a.WAVE", NamedKind::Wav},   {"/m/a.mp3", NamedKind::Mp3},
        {"/m/a.Mpga", NamedKind::Mp3},  {"/m/a.flac", NamedKind::Flac},  {"/m/a.FLA", NamedKind::Flac},
        {"/m/a.ogg", NamedKind::Ogg},   {"/m/a.APE", NamedKind::Ape},    {"/m/a.aac", NamedKind::RawAac},
        {"/m/a.AAC", NamedKind::RawAac}, {"/m/a.m4a", NamedKind::Mp4},   {"/m/a.MP4", NamedKind::Mp4},
        {"/m/a.m4b", NamedKind::Mp4},   {"/m/a.m4r", NamedKind::Mp4},    {"/m/a.m4p", NamedKind::Mp4},
        {"/m/a", NamedKind::None},      {"/m/a.txt", NamedKind::None},   {"/m/a.wav.bak", NamedKind::None},
        {"/m/x.flac/a", NamedKind::None},
    };
    for (const auto& n : names)
        EXPECT_EQ(KindOfName(n.name), n.kind) << n.name;

    const struct {
        int fileType;
        bool inMp4;
        const char* source;
        NamedKind kind;
        const char* extension;
    } documents[] = {
        {0, false, "/m/a.wav", NamedKind::Wav, "wav"},
        {0, false, "/m/a.WAVE", NamedKind::Wav, "WAVE"},
        // A WAV found in a file named as an MP3: the name of the kind.
        {0, false, "/m/a.mp3", NamedKind::Wav, "wav"},
        {1, false, "/m/a.mpga", NamedKind::Mp3, "mpga"},
        {2, false, "/m/a.Flac", NamedKind::Flac, "Flac"},
        {3, false, "/m/a.ogg", NamedKind::Ogg, "ogg"},
        {4, false, "/m/a.ape", NamedKind::Ape, "ape"},
        {5, true, "/m/a.m4a", NamedKind::Mp4, "m4a"},
        {5, true, "/m/a.MP4", NamedKind::Mp4, "MP4"},
        {5, true, "/m/a.aac", NamedKind::Mp4, "m4a"},
        {5, false, "/m/a.aac", NamedKind::RawAac, "aac"},
        {5, false, "/m/a.m4a", NamedKind::RawAac, "aac"},
        {6, true, "/m/a.m4b", NamedKind::Mp4, "m4b"},
        {6, false, "/m/My.Music/a", NamedKind::Mp4, "m4a"},
    };
    for (const auto& d : documents) {
        EXPECT_EQ(DocumentKind(d.fileType, d.inMp4), d.kind) << d.source;
        EXPECT_EQ(DocumentExtension(d.kind, d.source), d.extension) << d.source;
    }
}
