#pragma once
// Ordinary files of every format the program opens, each made the way users'
// files are made: by the outside encoders (sox, ffmpeg, also writing to a pipe,
// lame, flac, oggenc, the project's APE fixture encoder) and then tagged by the
// outside taggers (mutagen, AtomicParsley, metaflac, vorbiscomment, eyeD3,
// kid3-cli). A check written against a damaged file must leave every one of
// them usable: the tests that open, list, test, normalize and convert files run
// over this set.
#include <QString>

#include <vector>

namespace plenvo::test {

struct OrdinaryFile {
    QString name;      // what made it, as the file's name ("lame VBR.mp3")
    QString path;
    int fileType = 0;  // the FileTypeCode the window opens it as (6: ALAC in M4A)
    int batchType = 0; // the batch list that takes it (an AAC list takes ALAC too)
    // Encoder delay and padding: outside readers and the program may count a
    // frame's worth of samples more or less.
    bool lossy = false;
};

// The tools every file needs (for PLENVO_REQUIRE_TOOLS).
#define PLENVO_ORDINARY_FILE_TOOLS                                                       \
    "sox", "ffmpeg", "lame", "flac", "metaflac", "oggenc", "vorbiscomment", "eyeD3",     \
        "kid3-cli", "AtomicParsley", "/usr/bin/python3"

// Makes the set in folder (which exists) from one two-second tone; a tool that
// fails fails the calling test. Each file is made once per folder.
std::vector<OrdinaryFile> MakeOrdinaryFiles(const QString& folder);

} // namespace plenvo::test
