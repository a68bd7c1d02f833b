#pragma once
// Preview of listed files: the player streams MP3, FLAC, Ogg Vorbis and PCM or
// float WAV itself; everything else is first decoded whole into a PCM WAV in the
// process's private scratch folder and that file is played instead. The decoders
// are the program's own (one per format); nothing here touches the main
// window's open file.
#include "base/user_message.h"

#include <QString>
#include <QtGlobal>

namespace plenvo::batch {

enum class PreviewRoute {
    Direct, // the player opens the listed file itself
    Acm,    // a compressed WAV, converted to PCM
    Ape,
    Aac,
    Alac,
};

// The route of a row by its file type (BatchFileType) and, for WAV, its format tag.
PreviewRoute PreviewRouteFor(int fileType, int wavFormatTag);

struct PreviewDecodeResult {
    bool ok = false;
    // What to show: the failure, or on success a note (AAC frames left out).
    // None for the silent refusals (a format no codec converts, a PCM source
    // handed to the ACM route, an ALAC depth the player cannot take).
    UserMessage message;
    int channels = 0;
    quint32 sampleRate = 0;
    int bitsPerSample = 0;
    quint64 dataBytes = 0;
};

// Decodes source into tempPath, which must lie in a folder of our own (it is
// written anew). On failure nothing usable is left at tempPath. isMp4 selects the
// MP4 branch of the AAC route. Blocking; safe on a worker thread.
PreviewDecodeResult DecodePreviewToWav(const QString& source, PreviewRoute route, bool isMp4,
                                       const QString& tempPath);

// The temporary WAV of one decoded preview: a name of our own in the scratch
// folder, created exclusively, recorded as a leftover, and removed with the object.
class PreviewTempFile {
public:
    PreviewTempFile() = default;
    ~PreviewTempFile() { remove(); }
    PreviewTempFile(const PreviewTempFile&) = delete;
    PreviewTempFile& operator=(const PreviewTempFile&) = delete;

    // Makes a new empty file named after source's file name (folder: the
    // scratch folder when empty). False with the last error set.
    bool create(const QString& source, const QString& folder = QString());
    const QString& path() const { return m_path; }
    bool isEmpty() const { return m_path.isEmpty(); }
    void remove();

private:
    QString m_path;
};

} // namespace plenvo::batch
