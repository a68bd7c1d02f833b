#pragma once
// The tags of a document on their way through Save and Save As: read from the
// file as it is on disk before it is replaced, written into the new file after.
#include "base/user_message.h"
#include "tags/tag_store.h"

#include <QByteArray>
#include <QString>

namespace plenvo {
class JobHost;
}

struct SaveTagCarry {
    plenvo::tags::TagStore store;
    // The APEv2 tag of an APE or raw AAC document, byte for byte: the tag store
    // holds no APEv2 items, and the encoders write bare audio.
    QByteArray apeV2;
};

// True when the document's audio is written by copying the working copy whole
// (MP3, PCM or float WAV, MPEG Layer-3 in WAV): its tags travel in the bytes.
bool IsDirectCopySave(int fileType, int formatTag);

// Reads the tags of the document at path into the carry (cleared first). False
// with the message to show when a FLAC, Ogg Vorbis, APE or AAC file cannot be read.
bool ReadDocumentTags(int fileType, int formatTag, const QString& path, SaveTagCarry& carry,
                      plenvo::UserMessage* message);

// Writes what the carry holds into target, the re-encoded document.
// keptVersion: the file as it was (its other Vorbis comments and blocks are
// kept), or empty. Returns the message to show (none when written or nothing to
// write). The carry is cleared afterwards.
plenvo::UserMessage WriteDocumentTags(int fileType, const QString& target, const QString& keptVersion,
                                      SaveTagCarry& carry, plenvo::JobHost* host);
