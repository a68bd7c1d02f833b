#pragma once
// Ogg Vorbis to canonical 16-bit PCM WAV through libvorbisfile. Serves the
// converter (a new file at a path), the batch steps (a file they opened) and the
// single-file open (stream facts first, then the working copy).
#include "codecs/common/flac_ogg_codec.h"
#include "codecs/decoders/flac_ogg_decode_support.h"

#include <QString>

#include <functional>

namespace plenvo::codecs {

struct OggStreamFacts {
    int channels = 0;
    long sampleRate = 0;
    long bitrateUpper = 0;
    long bitrateNominal = 0;
    long bitrateLower = 0;
    long serial = 0;           // of the first logical stream
    qint64 totalSamples = 0;   // per channel, all links
    double totalSeconds = 0;
    long averageBitrate = 0;   // ov_bitrate of the first link; <= 0 when unknown
    bool linksAgree = true;    // every link of a chain has the first link's channels and rate
};

// Opens sourcePath and reads its facts without decoding (the Ogg open). False
// with the message to show when it is not a readable Ogg Vorbis file.
bool ReadOggStreamFacts(const QString& sourcePath, OggStreamFacts* facts, UserMessage* message);
// The facts of the Ogg Vorbis stream in the open file fd (read through fd,
// nothing decoded); false when libvorbisfile does not take it. A stream without
// samples still gives what it has.
bool ReadOggStreamFacts(FileHandle fd, OggStreamFacts* facts);

// The logical streams of an Ogg file, Vorbis or not: each link of a chain and
// each stream multiplexed in a link begins with a page of its own. A write
// keeps one; the pages of the whole file are read (checksums checked). 0 when
// the file cannot be read or holds no page.
int CountOggLogicalStreams(const QString& path);

// The same walk: the streams that begin, and whether any whole page ends
// inside the sound (past the header pages, whose granule positions are 0).
struct OggPageCounts {
    int streams = 0;
    bool holdsSound = false;
    // No bytes skipped inside a stream (a page whose checksum fails, a hole),
    // no page missing from a stream's numbers, no serial begun again or going
    // on after its end, and every stream ended: what the decode asks before it
    // decodes.
    bool intact = false;
};
OggPageCounts ReadOggPageCounts(const QString& path);

struct OggDecodeRequest {
    QString sourcePath;
    // An empty file open for writing; the WAV is written from offset 0.
    FileHandle output = kInvalidFile;
    QString outputPath; // named in write errors
    CodecProgress progress;
    // Called with the stream facts before anything is written.
    std::function<void(const OggStreamFacts&)> onStreamInfo;
};

struct OggDecodeResult {
    CodecOutcome outcome = CodecOutcome::Failed;
    OggStreamFacts facts;
    quint64 dataBytes = 0;
    UserMessage message;
};

// Decodes into request.output: 16-bit signed little-endian samples in the
// stream's channel order. A chained file whose later links change the channel
// count or rate is refused (the header could not describe it). The header's
// sizes are finished from the bytes really written; a failed or stopped decode
// leaves the output empty.
OggDecodeResult DecodeOggStream(const OggDecodeRequest& request, JobHost* host);
// DecodeIntoNewFile(&DecodeOggStream, ...) decodes into a new file at a path.

} // namespace plenvo::codecs
