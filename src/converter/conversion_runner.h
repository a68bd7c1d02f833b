#pragma once
// Runs one row of the route table under the one job host: the wait for the
// working copy, the overwrite question, the body (decode, preparations, encode,
// tags), and what the caller does afterwards (the finishing variant). Shows
// nothing itself: questions go through JobHost::ShowMessage, the failure comes
// back in the result.
//
// Data safety: the result is written to an exclusive temporary in the
// destination's folder and renamed over the destination only when complete, so
// a failure, a cancel or a "No" leaves an existing destination as it was and no
// partial file behind. Intermediates are exclusive too (a foreign file under the
// wanted name is left alone), lie beside the source unless the row puts them in
// the destination's folder, and are removed on every exit. FLAC to Ogg and to
// MP3 need none: the decoder feeds the encoder from a thread of its own.
#include "base/job_host.h"
#include "base/user_message.h"
#include "converter/conversion_routes.h"
#include "platform/acm/acm.h"
#include "settings/encoder_settings.h"

#include <QString>

#include <functional>
#include <optional>

namespace plenvo {
class FileFinisher;
}

namespace plenvo::tags {
struct TagStore;
}
namespace plenvo::codecs {
class PcmPipe;
}

namespace plenvo::converter {

// The open file as the main dialog knows it.
struct SourceInfo {
    QString path;                 // m_strFileName
    SourceType type = SourceType::Wav;
    // The PCM the working copy holds (WAV source), read from its fmt chunk when 0.
    QString workingCopyPath;      // g_pszWorkingPath (WAV sources)
    quint32 durationMs = 0;
    bool aacInMp4 = true;         // AAC: MP4 container, else raw ADTS
};

// The settings an encode uses, read by the caller when the conversion starts.
struct ConversionSettings {
    EncoderSettings encoder;
    std::optional<acm::WAVEFORMATEX> chosenWavFormat; // the WAV page's "Advanced..." format
    // "Lame" "SampleRate" of the profile (the MP3 page's rate); 0 reads as 44100.
    int lameProfileSampleRate = 0;
};

// How the run ends for the caller.
enum class ConversionOutcome {
    Done,      // the result is at the destination
    Cancelled, // a stop (during the wait or any later stage): nothing written
    Declined,  // "No" to the overwrite question: nothing changed
    Failed,    // see message; nothing written, an existing destination kept
};

// What the app does after a successful run, in the row's order.
struct Finishing {
    bool topUp = false;           // WM_CONV_SAVE_POS, then the steps missing to 100
    bool doneBeforeTopUp = false; // WM_CONV_DONE first, then top-up, notify, explore
    bool exploreBeforeDone = false;
    bool notify = false;          // play "notify.wav"
    QString exploreFolder;        // empty: no explore; else the destination's folder
    bool reopen = false;
    ReopenKind reopenKind = ReopenKind::Timer47;
    QString reopenPath;           // the result, to add to the file combo and open
    bool closeSource = false;     // close the open file (WAV to WAV, AAC to AAC)
};

struct ConversionRequest {
    int conversionType = 0;
    SourceInfo source;
    QString destination;          // the chosen destination path
    ConversionSettings settings;
    tags::TagStore* tags = nullptr; // the main dialog's tag store (emptied and refilled)
    // g_bWorkerBusy: the worker still makes the working copy; null = finished.
    std::function<bool()> workerBusy;
    // The worker can still be asked about (GetExitCodeThread); null = yes.
    std::function<bool()> workerQueryable;
    bool batchRunning = false;    // m_bJobRunning
    bool beep = false;            // "Beep"
    bool exploreWhenDone = false;
    bool openWhenDone = false;
    // The wait's pass limit in milliseconds (800 s); tests shorten it.
    qint64 waitCapMs = 800000;
    // A row of the caller's own (batch converting completes pairs the table does
    // not offer); null: the table's row of conversionType.
    const ConversionRoute* route = nullptr;
    // An existing destination is replaced without the question (batch converting).
    bool replaceWithoutAsking = false;
    // The caller flushes the destination's folder itself, once for many files.
    bool deferFolderFlush = false;
    // Non-null: the result is handed to it, flushed and renamed to the destination
    // while the caller goes on; the stages' own flushes of temporaries are skipped.
    FileFinisher* finisher = nullptr;
};

struct ConversionResult {
    ConversionOutcome outcome = ConversionOutcome::Failed;
    UserMessage message;          // Failed: what to show (may be None when told already)
    QString output;               // the result's path (Done)
    quint64 outputBytes = 0;
    int waitSteps = 0;            // steps sent while waiting for the working copy
    bool sourceReplaced = false;  // the destination was the open file itself
    bool failedInEncoder = false; // Failed: the encode stage failed
    qint64 decodedDurationMs = -1; // the length a compressed WAV's ACM decode found
    Finishing finishing;          // Done only
};

// Runs the row of request.conversionType for the source. Every stage checks the
// host between units of work.
ConversionResult RunConversion(const ConversionRequest& request, JobHost* host);

// The wait for the working copy alone: true when the worker is done; false on a
// stop (*stopped set) or when it never finished (message set).
struct WorkingCopyWait {
    bool ready = false;
    bool stopped = false;
    int steps = 0;
    UserMessage message;
};
WorkingCopyWait WaitForWorkingCopy(const ConversionRequest& request, JobHost* host);

// The question asked when the destination exists: "Sorry, but the file <path>
// exists. Do You want to overwrite it?" (Yes/No, warning).
UserMessage OverwriteQuestion(const QString& path);
// The question asked when the destination is the source itself: "Sorry, but the
// file <path> is the source file itself: the converted file will take its place.
// Do You want to replace the source file?" (Yes/No, warning).
UserMessage ReplaceSourceQuestion(const QString& path);

// The MP3 encode of a PCM WAV (any of 8/16/24/32-bit integer or 32-bit float,
// mono or stereo) with the MP3 page's record; stereo becomes mono when the record
// asks for it, and the library resamples when the record's rate differs from the
// data's. Writes targetPath (an exclusive temporary replaced on success).
struct Mp3EncodeRequest {
    QString wavPath;
    // Instead of wavPath: the samples of a decoder running beside the encoder;
    // the output is committed only when the decoder ended well.
    codecs::PcmPipe* pipe = nullptr;
    QString targetPath;
    BE_CONFIG config;
    int profileSampleRate = 0;    // 0 reads as 44100
    bool batch = false;
    // Written around the frames: the file's ID3v2 tag and ID3v1 record.
    QByteArray id3Front;
    QByteArray id3Back;
};
struct Mp3EncodeResult {
    bool ok = false;
    bool stopped = false;
    UserMessage message;
    quint64 bytes = 0;
    int channelsOut = 0;
    quint32 rateOut = 0;
};
Mp3EncodeResult EncodeWavFileToMp3(const Mp3EncodeRequest& request, JobHost* host);

} // namespace plenvo::converter
