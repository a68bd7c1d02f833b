#pragma once
// The tags of a document on their way through Save and Save As: read from the
// file as it is on disk before it is replaced (after any Tag Editor write), and
// written into the new file after, so that nothing a Save does not change is lost.
#include "base/user_message.h"
#include "tags/tag_blocks.h"
#include "tags/tag_store.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace plenvo {
class JobHost;
}

struct SaveTagCarry {
    plenvo::tags::TagStore store;
    // The ID3v2, APEv2 and ID3v1 tags around a re-encoded stream, byte for
    // byte: the tag store holds no APEv2 items, and the encoders write bare audio.
    plenvo::tags::TagBlocks blocks;
    // A WAV file encoded anew (through the ACM): its other chunks come back
    // from the kept version.
    bool wavChunks = false;
    // The sample numbers of the FLAC's seek points: the new frames get the same
    // points, filled in for them. None: the FLAC held no seek table.
    std::optional<std::vector<uint64_t>> flacSeekPoints;
};

// True when the document's audio is written by copying the working copy (MP3,
// PCM or float WAV, MPEG Layer-3 in WAV); its tags then come from the
// document's file by WriteDirectCopy.
bool IsDirectCopySave(int fileType, int formatTag);

// Reads the tags of the document at path into the carry (cleared first). False
// with the message to show when a FLAC, Ogg Vorbis, APE or AAC file cannot be read.
bool ReadDocumentTags(int fileType, int formatTag, const QString& path, SaveTagCarry& carry,
                      plenvo::UserMessage* message);

// The direct copy: the working copy's audio into target, with what else
// document (the user's file as it now is) holds in place of the working copy's
// own: an MP3's ID3 tags, a WAV's every chunk but those of the sound. False with
// the message to show (none: a file could not be taken apart, and the caller
// copies the working copy whole).
bool WriteDirectCopy(int fileType, const QString& working, const QString& document, const QString& target,
                     plenvo::JobHost* host, plenvo::UserMessage* message);

// Writes what the carry holds into target, the re-encoded document.
// keptVersion: the file as it was (its other Vorbis comments and blocks are
// kept), or empty. Returns the message to show (none when written or nothing to
// write). The carry is cleared afterwards.
plenvo::UserMessage WriteDocumentTags(int fileType, const QString& target, const QString& keptVersion,
                                      SaveTagCarry& carry, plenvo::JobHost* host);

// The tag blocks for a save encoder that writes them around its stream (APE,
// raw AAC), so that the file is written once: taken from the carry (which may
// be null), which then holds none for WriteDocumentTags.
plenvo::tags::TagBlocks TakeTagBlocks(SaveTagCarry* carry);

// Empties the carry.
void ClearTagCarry(SaveTagCarry& carry);
