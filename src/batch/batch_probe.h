#pragma once
// Probing one file into the batch list: the reader of the batch type reads the
// stream properties (never more than it needs, never outside the file, nothing
// decoded), the estimate and the results database fill in the rest, and the
// result is one row for the list. Probing changes nothing on disk: the database
// is only read, no file's mode is touched.
#include "base/job_host.h"
#include "base/user_message.h"
#include "batch/batch_list_model.h"
#include "batch/test_database.h"
#include "codecs/info/file_judgement.h"

#include <QHash>
#include <QString>
#include <memory>
#include <optional>

namespace plenvo {

// What a reader found (the probe's working values).
struct StreamProbe {
    bool unsupported = false;
    qint64 fileSize = 0;
    qint64 durationMs = 0;
    quint16 channels = 0;
    quint16 bits = 0;              // working bits: 16 for MP3 and Ogg Vorbis
    quint32 sampleRate = 0;
    QString rateText;              // Sample Rate column
    QString firstText;             // Bit Rate (MP3, Ogg) or Bits (others)
    QString aacBitRateText;        // Bit Rate of AAC/ALAC rows
    QString secondText;            // Mode (MP3) or Channels (others)
    QString codingText;            // "VBR", "CBR", "ABR"
    QString formatText;            // Audio Format
    quint16 wavFormatTag = 0;
    quint16 wavBits = 0;
    quint32 wavAvgBytesPerSec = 0;
    bool mp4Container = false;
    bool mpeg2Aac = false;
    int fileType = -1;             // AAC reader: 5 AAC or 6 ALAC; else the batch type
    bool mp3Mono = false;
    // Nothing is to be listed: an MP3 frame walk or a FLAC frame count stopped
    // by the host, a WAV file holding MPEG Layer 3 (message: why, shown by the
    // adder unless stopped).
    bool abandon = false;
    bool stopped = false;          // abandoned because the host reported a stop
    UserMessage message;           // shown once per group unless silenced
    codecs::FileJudgement judgement; // what the reader found wrong (message words it)
};

// The readers; `host` is asked only by the MP3 frame walk and the count of a
// FLAC's frames where its STREAMINFO leaves the length unknown (stop = abandon).
StreamProbe ReadWavProbe(const QString& path);
StreamProbe ReadMp3Probe(const QString& path, JobHost* host);
StreamProbe ReadFlacProbe(const QString& path, JobHost* host = nullptr);
StreamProbe ReadOggProbe(const QString& path);
StreamProbe ReadApeProbe(const QString& path);
StreamProbe ReadAacProbe(const QString& path);
StreamProbe ReadStreamProbe(int batchType, const QString& path, JobHost* host);

// The groups whose messages the user may silence until the program ends (MP3
// and Ogg Vorbis files are named only when they cannot be used at all).
enum class ProbeMessageGroup { None, AacAlac, Wav, Flac, Ape, Mp3, Ogg };
ProbeMessageGroup ProbeMessageGroupOf(int batchType);

// The results database as the probe reads it: opened read-only once per adding
// operation; each path is looked up as the file's own path, exact.
class BatchDatabaseReader {
public:
    BatchDatabaseReader();
    ~BatchDatabaseReader();
    // useDatabase clear, or a file that cannot be opened: no lookups. A file
    // that is no database is set aside and a new one started, with
    // headerMessage(); one that cannot be read gives headerMessage() and no lookups.
    void Open(const QString& databasePath, bool useDatabase);
    bool IsOpen() const;
    const UserMessage& headerMessage() const { return m_headerMessage; }
    // The current row of the file (its time equals the file's last-write time).
    std::optional<TestDatabaseRecord> Find(const QString& audioPath);

private:
    std::unique_ptr<TestDatabase> m_db;
    UserMessage m_headerMessage;
};

// The inputs of a probe that do not change from file to file.
struct ProbeSettings {
    int outputType = 0;        // the batch output type (0 WAV .. 6 ALAC)
    EstimateSettings estimate;
    bool showDb = true;        // levels in dB (else percent)
    // Listing: an AAC or ALAC file estimated for AAC output moves the output
    // to WAV. A file probed again keeps the output chosen.
    bool aacOutputFallsBackToWav = true;
};

struct ProbeResult {
    bool add = false;          // false: abandoned, nothing to list
    bool stopped = false;      // abandoned on the host's stop: the caller ends its walk
    BatchRow row;
    bool hit = false;          // levels came from the results database
    int batchTypeAfter = -1;   // the batch type the AAC/ALAC reader found
    int outputTypeAfter = -1;  // 0 when an AAC batch's output type fell back to WAV
    UserMessage message;
    ProbeMessageGroup group = ProbeMessageGroup::None;
    // What the header alone tells of the file: a job that meets the row says
    // it with its own verb (message is the listing's wording of it).
    codecs::FileJudgement judgement;
};

// Whether the file of an entry is still the one that was probed (same size and
// last-write time); false when it changed or is gone.
bool StillAsListed(const BatchFileInfo& entry);
// Marks the entry with its file's present size and last-write time.
void StampListedFile(BatchFileInfo& entry);

// Probes one file. gateOpen: every listed entry has its estimate (the list's
// allPending()). db may be null.
ProbeResult ProbeFile(const QString& path, int batchType, const ProbeSettings& settings,
                      bool gateOpen, BatchDatabaseReader* db, JobHost* host);
// A listed file probed again for its row: its estimate for the output chosen,
// whatever the other rows hold.
ProbeResult ProbeFileAgain(const QString& path, int batchType, ProbeSettings settings);

} // namespace plenvo
