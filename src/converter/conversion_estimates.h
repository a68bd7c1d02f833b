#pragma once
// Expected output sizes shown while a conversion runs, and their texts. Pure
// functions of the values the caller reads from the settings and the open file;
// sizes are 64-bit (a long WAV at a high rate passes 4 GiB).
#include "converter/conversion_routes.h"
#include "platform/acm/acm.h"

#include <QString>

#include <optional>

namespace plenvo::converter {

struct EstimateInputs {
    quint32 durationMs = 0;        // of the open file
    quint64 sourceFileSize = 0;    // bytes of the open file
    // The WAV output: a chosen ACM format, else the WAV page (0 = as the source).
    std::optional<acm::WAVEFORMATEX> chosenWavFormat;
    int wavSampleRate = 0;
    int wavChannels = 0;
    int wavBits = 0;
    // The decoded or opened audio.
    quint32 sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    // Encoder settings.
    int mp3Kbps = 0;               // "Lame" "Bitrate"
    int oggMethod = 0;             // "OGG" "VbrMethod"
    float oggQuality = 0.4f;       // "Base Quality"
    int oggNominalBitrate = 0;     // bit/s
    int flacLevel = 5;
    int apeLevel = 3000;
    int aacBitrate = 0;            // bit/s per channel, as the AAC page stores it
};

double EstimatedWavBytes(const EstimateInputs& in);
// streamBitRate: the whole stream's, all channels (aac::faacEncStreamBitRate).
double EstimatedAacBytes(quint64 streamBitRate, quint32 durationMs);
double EstimatedMp3Bytes(int kbps, quint32 durationMs);
double EstimatedOggBytes(int method, float quality, int nominalBitrate, quint32 durationMs);
quint64 EstimatedFlacBytes(quint64 sourceSize, int level);
quint64 EstimatedApeBytes(quint64 sourceSize, int level);
quint64 EstimatedAlacBytes(quint64 sourceSize);
// The estimate of a row.
double EstimatedBytes(const ConversionRoute& route, const EstimateInputs& in);

// The main dialog's size text: below 1024 in bytes, otherwise at least kB; blanks
// trimmed. Empty optional above 1023 GB (the caller keeps its previous text).
std::optional<QString> FormatEstimatedSizeText(double bytes);
// The progress dialog's own form: bytes up to 1024 inclusive, the number keeps
// the blanks of its field width.
QString ShowEstimatedSizeText(quint64 bytes);
// The text of a row's estimate (the progress dialog's size line after its label).
std::optional<QString> EstimateText(const ConversionRoute& route, const EstimateInputs& in);

} // namespace plenvo::converter
