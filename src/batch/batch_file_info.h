#pragma once
// One listed audio file of the batch window: what the probe found, the estimated
// size of the job's output and what a batch step wrote back. Sizes and durations
// are 64-bit: files of 4 GiB and more and lists of more than 49 days of audio
// must still add up.
#include <QString>
#include <QtGlobal>

namespace plenvo {

// The batch's file types, in the program's numbering (FileTypeCode).
enum BatchFileType : int {
    kBatchWav = 0,
    kBatchMp3 = 1,
    kBatchFlac = 2,
    kBatchOgg = 3,
    kBatchApe = 4,
    kBatchAac = 5,
    kBatchAlac = 6,
};

struct BatchFileInfo {
    double durationSeconds = 0;   // durationMs / 1000.0; 0 when the probe found none
    qint64 durationMs = 0;
    QString path;                 // full path, '/' separated; the view may show less
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint16 bitsPerSample = 0;    // WAV, FLAC, APE, AAC, ALAC; 0 for MP3 and Ogg Vorbis
    qint64 fileSize = 0;          // MP3: audio bytes plus every tag
    qint64 sizeChange = 0;        // after processing minus before; 0 until processed
    double estimatedSize = 0;     // bytes of the job's output; 0 when none
    bool pending = false;         // estimatedSize stands and counts in the totals
    quint16 wavBitsPerSample = 0; // fmt chunk values, WAV files only
    quint32 wavAvgBytesPerSec = 0;
    quint16 wavFormatTag = 0;
    bool mp4Container = false;    // AAC/ALAC in an MP4 box structure
    bool mpeg2Aac = false;
    bool unsupported = false;     // every batch step passes the file over
    int fileType = kBatchWav;     // the batch type; 5 or 6 per file in an AAC batch
    // The file as the probe found it on disk: a file replaced or rewritten since
    // (another program, a conversion onto itself) no longer matches its row.
    qint64 listedBytes = -1;
    qint64 listedModifiedMs = 0;
    // The name was a symbolic link when listed: the user listed the link, and
    // the file it leads to is the one worked on. A name that becomes a link
    // after listing leads to a file nobody listed.
    bool listedAsLink = false;
    // A run found the file gone: the row shows nothing of it and the totals
    // leave it out, until a later run finds it back and probes it again.
    bool gone = false;
};

} // namespace plenvo
