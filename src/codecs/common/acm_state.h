#pragma once
// The process-wide ACM conversion state of the program: the format record of the
// current compressed source, the PCM side of a conversion and the WAV output
// format chosen on the WAV settings page. One conversion runs at a time, on the
// UI thread or in the working-copy worker while g_bWorkerBusy is set; the core
// conversions take these values as arguments, only the dialog glue reads them.
#include "platform/acm/acm.h"

#include <QByteArray>

#include <optional>

namespace plenvo::codecs {

struct AcmConversionState {
    // The source's "fmt " body as stored (m_pSourceFormat / m_pWaveFormat) and its
    // details record (g_acmFormatDetails: tag, format, size of the body).
    QByteArray sourceFormat;
    acm::ACMFORMATDETAILS formatDetails;
    // The "fmt " body of the WAV document open in the single-file view (kept apart
    // from the conversions in between, which reuse the fields above); what a Save
    // encodes to.
    QByteArray documentFormat;
    // g_acmPcmFormat (g_wfxPcmOut): the PCM side of the last conversion.
    acm::WAVEFORMATEX pcmFormat;
    // g_pAcmChosenFormat (g_pChosenWavFormat): the chosen WAV output format;
    // empty when none was chosen (plain PCM).
    std::optional<acm::WAVEFORMATEX> chosenFormat;
};

// The one instance.
AcmConversionState& AcmState();

// Registers a "fmt " body as the current source format (the copy and the details
// record: structure size, tag, format, size). False when the body is not a
// format record (shorter than 16 bytes or a cbSize running past it); the copy is
// kept either way.
bool RegisterAcmSourceFormat(const QByteArray& fmtBody);

} // namespace plenvo::codecs
