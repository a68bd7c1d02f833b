#pragma once
// ALAC in M4A: the program's own file layout, the writer of new files, the
// decoder of ALAC tracks (any layout the box reader accepts) and the rebuild of
// an existing M4A around new sound (the in-place rewrite after a normalization
// and the save of a normalized document).
#include "base/job_host.h"
#include "base/user_message.h"
#include "codecs/common/flac_ogg_codec.h"
#include "codecs/mp4/m4_progress.h"
#include "platform/alac/alac_codec.h"
#include "platform/mp4/mp4_file.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace plenvo::codecs {

// --- the layout ------------------------------------------------------------------

// What the layout's boxes are built from.
struct AlacLayout {
    uint32_t sampleRate = 44100; // R
    uint16_t channels = 2;       // C
    uint16_t bits = 16;          // B
    uint32_t durationFrames = 0; // N
    uint32_t time = 0;           // t: seconds since 1904, low 32 bits
    std::vector<uint32_t> packetSizes;
    uint32_t closingPackets = 1; // S
    uint32_t lastFrames = 0;     // F
    uint32_t maxPacket = 0;      // M
    uint32_t avgBitRate = 0;     // V
};

inline constexpr uint32_t kAlacFreeSize = 2600;

uint32_t AlacChunkCount(uint32_t packets);       // K
uint32_t AlacStscSize(uint32_t packets);         // Z
uint32_t AlacMoovSize(uint32_t packets);         // 514 + Z + 4P + 4K
// Offset of the first packet: 2640 + the moov size.
uint64_t AlacFirstPacketOffset(uint32_t packets);
// V: bits of a full packet per second; for sources of one packet the whole.
uint32_t AlacAverageBitRate(uint64_t totalBytes, uint32_t packets, uint32_t closing,
                            uint64_t frames, uint32_t rate);
// The current time in the layout's form (seconds since 1904, low 32 bits).
uint32_t AlacTimeStamp();

// ftyp, moov, free and the mdat header: every byte before the first packet.
QByteArray BuildAlacM4aHead(const AlacLayout& layout);

// The sample tables for P packets of 4096 frames, the last of lastFrames:
// stts (two entries), stsc, stsz, stco with the first packet at firstPacket.
QByteArray BuildAlacSampleTables(const std::vector<uint32_t>& sizes, uint32_t closing,
                                 uint32_t lastFrames, uint64_t firstPacket);

// --- the box table of the last walk ----------------------------------------------

// Offsets (of a box's size field) and sizes of the boxes of an ALAC M4A.
struct M4aBoxTable {
    uint32_t mdatDataOffset = 0, mdatSize = 0, moovSize = 0, moovOffset = 0, stszSize = 0,
             stscSize = 0, chunkOffsetBoxSize = 0, trakSize = 0, mdiaSize = 0, minfSize = 0,
             stblSize = 0, trakOffset = 0, stblOffset = 0, stszEntriesOffset = 0,
             chunkOffsetBoxEnd = 0, stscOffset = 0, sttsOffset = 0, sttsSize = 0,
             mdiaOffset = 0, minfOffset = 0, udtaSize = 0, udtaOffset = 0, freeSize = 0,
             ftypSize = 0;
};
M4aBoxTable BoxTableOf(const mp4::Mp4Movie& movie, const mp4::Mp4Track& track);

// --- decoding -------------------------------------------------------------------

using AlacDecodeOptions = M4DecodeControls;

struct AlacDecodeResult {
    CodecOutcome outcome = CodecOutcome::Failed;
    UserMessage message;
    int channels = 0;
    quint32 sampleRate = 0;
    int bitsPerSample = 0;
    quint64 dataBytes = 0;
    M4aBoxTable boxes;
};

// Decodes the ALAC track of source into the open WAV handle out (from offset 0).
AlacDecodeResult DecodeAlacStream(const QString& source, FileHandle out, const QString& outPath,
                                  JobHost* host, const AlacDecodeOptions& options);

// The converter's decoder (0 done, 1 failed, 2 stopped; no partial output left).
struct AlacCodeResult : AlacDecodeResult {
    int code = 1;
};
AlacCodeResult DecodeAlacToWavForConverter(const QString& source, const QString& outWav,
                                           JobHost* host, bool wavFormatChosen);
// The batch decoder: writes the caller's open handle (closed on 1 and 2).
AlacCodeResult DecodeAlacM4aToWav(FileHandle& out, const QString& source, const QString& outPath,
                                  JobHost* host, double stepsPerFile, double stepCarry);
// The open file's worker: the working WAV is created anew; exit code 0 or 1.
AlacCodeResult AlacM4aDecodeThreadProc(const QString& source, const QString& workingPath);
// Undo/Redo: 1 the working WAV was rewritten, 0 failed (it is then as it was).
// A stop is swallowed.
AlacCodeResult RestoreAlacWorkingWav(const QString& m4aPath, const QString& workingWav,
                                     JobHost* host);

// --- encoding -------------------------------------------------------------------

struct AlacEncodeOptions {
    bool fastMode = false;
    M4Progress progress;
    // A stop acts (the file is abandoned) or is acknowledged once and the file
    // completed; stopCarried: a stop that came before the call (batch).
    bool stopAbandons = true;
    bool stopCarried = false;
    bool honourPause = true;
};

struct AlacEncodeResult {
    int code = 1; // 0 done, 1 failed, 2 stopped (or done with a stop acknowledged)
    UserMessage message;
    AlacLayout layout;
};

// A new M4A of the program's layout at outPath, from the PCM WAV at wavPath.
// The file appears only when complete.
AlacEncodeResult EncodeWavToAlacM4a(const QString& wavPath, const QString& outPath, JobHost* host,
                                    const AlacEncodeOptions& options);

// Rebuilds the M4A at templatePath around the sound of wavPath and puts the
// result at outPath (which may be templatePath): everything of the movie box is
// kept but the audio track's four sample tables, which are written anew, and the
// cookie's size fields; the new media data follow, then the samples of the
// chapter tracks, whose tables say so. Layouts this cannot describe are refused
// before anything is written.
AlacEncodeResult RebuildAlacM4a(const QString& templatePath, const QString& wavPath,
                                const QString& outPath, JobHost* host,
                                const AlacEncodeOptions& options);

// The in-place rewrite after a batch normalization: 0 rewritten, 1 failed (the
// file untouched), 2 rewritten with a stop acknowledged.
AlacEncodeResult RewriteAlacM4a(const QString& m4aPath, const QString& wavPath, JobHost* host,
                                double stepsPerFile, double* stepCarry, bool stopCarried);
// The save of a normalized ALAC document around the layout and tags of its
// previous version: 1 saved, 0 failed.
AlacEncodeResult SaveAlacM4aFile(const QString& previousVersion, const QString& workingWav,
                                 const QString& outPath, JobHost* host);

} // namespace plenvo::codecs
