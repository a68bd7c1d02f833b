#pragma once
// PCM WAV data encoded into a compressed WAV through an ACM codec: the Save of a
// compressed WAV document (SaveWavViaAcm) and the batch write-back of a
// normalized compressed WAV (AcmEncodeBatchWav). The new file is written whole
// beside the target and renamed over it, so a failure leaves the target as it was.
#include "codecs/common/acm_block_stream.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace plenvo::codecs {

struct AcmWavEncodeRequest {
    QString pcmPath;        // the PCM WAV to encode (its own fmt chunk describes it)
    QByteArray codecFormat; // the destination "fmt " body, written byte for byte
    QString targetPath;     // the file to (re)place
    // The write-back's messages (creation, header and block failures named by the
    // target) rather than the save's.
    bool batchWriteBack = false;
    // Chunks written between the fmt and the data chunk as they are (the
    // source's fact, LIST, ... chunks); empty: none.
    QByteArray chunksBeforeData;
    // Appends the document's RIFF INFO chunk and fixes the RIFF size (run on the
    // new file before it replaces the target); empty: none.
    std::function<bool(const QString& wavPath)> appendRiffInfo;
};

struct AcmWavEncodeResult {
    bool ok = false;
    quint64 bytesWritten = 0; // compressed data bytes
    bool stopSeen = false;    // the pump reported a stop (not acted on)
    UserMessage message;
};

AcmWavEncodeResult EncodeWavThroughAcm(const AcmWavEncodeRequest& request, JobHost* host);

} // namespace plenvo::codecs
