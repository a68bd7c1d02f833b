// Audio Compression Manager: the format queries, the format chooser and the
// block conversion streams the program uses to read WAV files whose data is
// not plain PCM and to write WAV files in a compressed format.
//
// The codec set is fixed and runs through libavcodec/libswresample:
//   PCM (1), IEEE float (3), MS ADPCM (2), A-law (6), u-law (7),
//   IMA ADPCM (17), GSM 6.10 (49), MPEG Layer-3 (85, decoding only);
//   WAVE_FORMAT_EXTENSIBLE (0xFFFE) with a PCM or float sub-format is read as
//   PCM or float.
// A stream converts from any of these to any encodable one, changing the
// sample rate, the channel count (mono <-> stereo keeps the level) and the
// sample width on the way.
//
// Calls keep the shape of the Windows ones; handles and records use Linux
// types. Every call is safe with bad input: it returns an error, never crashes.
#pragma once

#include "platform/system/wave_format.h"
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace plenvo::acm {

using MMRESULT = uint32_t;

// The highest sample rate a conversion takes: 768 kHz, the highest rate PCM is
// recorded at. A WAV header that claims more describes no sound the program
// can read or play (the judgement of a file's bytes refuses it).
inline constexpr uint32_t kMaxSampleRate = 768000;

// Results.
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
inline constexpr MMRESULT ACMERR_BUSY = 513;
inline constexpr MMRESULT ACMERR_UNPREPARED = 514;
inline constexpr MMRESULT ACMERR_CANCELED = 515;

// Format tags of the codec set.
inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr uint16_t WAVE_FORMAT_ADPCM = 2;
inline constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr uint16_t WAVE_FORMAT_ALAW = 6;
inline constexpr uint16_t WAVE_FORMAT_MULAW = 7;
inline constexpr uint16_t WAVE_FORMAT_IMA_ADPCM = 17;
inline constexpr uint16_t WAVE_FORMAT_GSM610 = 49;
inline constexpr uint16_t WAVE_FORMAT_MPEGLAYER3 = 85;
inline constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// Flags.
inline constexpr uint32_t ACM_METRIC_MAX_SIZE_FORMAT = 50;
inline constexpr uint32_t ACM_FORMATTAGDETAILSF_FORMATTAG = 0x00000001;
inline constexpr uint32_t ACM_FORMATDETAILSF_FORMAT = 0x00000001;
inline constexpr uint32_t ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
inline constexpr uint32_t ACM_FORMATSUGGESTF_NCHANNELS = 0x00020000;
inline constexpr uint32_t ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x00040000;
inline constexpr uint32_t ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x00080000;
inline constexpr uint32_t ACM_FORMATENUMF_CONVERT = 0x00100000;
inline constexpr uint32_t ACM_STREAMOPENF_QUERY = 0x00000001;
inline constexpr uint32_t ACM_STREAMOPENF_NONREALTIME = 0x00000004;
inline constexpr uint32_t ACM_STREAMSIZEF_SOURCE = 0x00000000;
inline constexpr uint32_t ACM_STREAMSIZEF_DESTINATION = 0x00000001;
inline constexpr uint32_t ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
inline constexpr uint32_t ACM_STREAMCONVERTF_START = 0x00000010;
inline constexpr uint32_t ACM_STREAMCONVERTF_END = 0x00000020;
inline constexpr uint32_t ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
inline constexpr uint32_t ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;
inline constexpr uint32_t ACMDRIVERDETAILS_SUPPORTF_CODEC = 0x00000001;
inline constexpr uint32_t ACMDRIVERDETAILS_SUPPORTF_CONVERTER = 0x00000002;

// A "fmt " chunk body: the 18-byte WAVEFORMATEX fields and the cbSize extra
// bytes that follow them (MS ADPCM coefficients, samples per block, the
// extensible sub-format ...).
// The "fmt " record shared with the rest of the program.
using plenvo::WAVEFORMATEX;
using plenvo::pcmFormat;

struct ACMFORMATTAGDETAILS {
    uint32_t dwFormatTag = 0;        // in: the tag asked about
    uint32_t cbFormatSize = 0;       // out: size of its format record
    uint32_t fdwSupport = 0;         // out: ACMDRIVERDETAILS_SUPPORTF_*
    uint32_t cStandardFormats = 0;   // out: formats the chooser lists for it
    QString szFormatTag;             // out: standard name, e.g. "Microsoft ADPCM"
};

struct ACMFORMATDETAILS {
    uint32_t dwFormatTag = 0;        // in: the tag of pwfx
    WAVEFORMATEX pwfx;               // in: the format asked about
    uint32_t cbwfx = 0;              // in: length of the "fmt " body it came from (informative)
    uint32_t fdwSupport = 0;         // out
    QString szFormat;                // out: e.g. "22.050 kHz, 4 Bit, Stereo"
};

// Buffers of one conversion call. Prepare once, then convert repeatedly with
// cbSrcLength (and cbDstLength) at most the prepared lengths.
struct ACMSTREAMHEADER {
    uint32_t fdwStatus = 0;          // ACMSTREAMHEADER_STATUSF_*
    const uint8_t* pbSrc = nullptr;
    uint32_t cbSrcLength = 0;
    uint32_t cbSrcLengthUsed = 0;    // out: source bytes consumed
    uint8_t* pbDst = nullptr;
    uint32_t cbDstLength = 0;
    uint32_t cbDstLengthUsed = 0;    // out: destination bytes written
    // Set by acmStreamPrepareHeader.
    uint32_t cbPreparedSrcLength = 0;
    uint32_t cbPreparedDstLength = 0;
};

// Format chooser record. pwfxEnum is the format to convert from (with
// ACM_FORMATENUMF_CONVERT only formats it can be converted to are offered).
struct ACMFORMATCHOOSE {
    uint32_t fdwStyle = 0;
    QObject* hwndOwner = nullptr;
    std::optional<WAVEFORMATEX> pwfx;  // out: the chosen format; empty = none chosen
    uint32_t cbwfx = 0;                // in: largest format record the caller takes
    QString pszTitle;
    QString szFormatTag;               // out: name of the chosen tag
    QString szFormat;                  // out: description of the chosen format
    uint32_t fdwEnum = 0;
    std::optional<WAVEFORMATEX> pwfxEnum;
};

// One line of the chooser.
struct AcmFormatChoice {
    QString szFormatTag;
    QString szFormat;
    WAVEFORMATEX wfx;
};

// Largest format record of the set (ACM_METRIC_MAX_SIZE_FORMAT). The
// object handle of the Windows call is always null in this program.
MMRESULT acmMetrics(uint32_t uMetric, uint32_t& value);

// Name and size of a format tag (ACM_FORMATTAGDETAILSF_FORMATTAG).
// ACMERR_NOTPOSSIBLE when no codec of the set handles the tag.
MMRESULT acmFormatTagDetails(ACMFORMATTAGDETAILS& details, uint32_t fdwDetails);

// Whether pwfx is a format the set reads (ACM_FORMATDETAILSF_FORMAT); fills its
// description. ACMERR_NOTPOSSIBLE for a damaged or unsupported format.
MMRESULT acmFormatDetails(ACMFORMATDETAILS& details, uint32_t fdwDetails);

// Suggests a destination format for `src`. The ACM_FORMATSUGGESTF_* flags say
// which fields of `dst` are fixed by the caller; the others are filled in.
MMRESULT acmFormatSuggest(const WAVEFORMATEX& src, WAVEFORMATEX& dst, uint32_t fdwSuggest);

// Conversion stream; a handle stays valid until acmStreamClose.
using HACMSTREAM = struct AcmStream*;

// Opens a stream from src to dst. With ACM_STREAMOPENF_QUERY only answers
// whether the conversion is possible (phas may then be null).
MMRESULT acmStreamOpen(HACMSTREAM* phas, const WAVEFORMATEX& src, const WAVEFORMATEX& dst,
                       uint32_t fdwOpen);
// ACM_STREAMSIZEF_SOURCE: destination bytes to provide for cbInput source
// bytes; ACM_STREAMSIZEF_DESTINATION: source bytes that fit cbInput
// destination bytes.
MMRESULT acmStreamSize(HACMSTREAM has, uint32_t cbInput, uint32_t& outputBytes, uint32_t fdwSize);
// Sample frames per channel the stream has made since it was opened or started
// anew, without the silence that fills a codec's last block: what the "fact"
// chunk of a WAV holding its output gives. (Ours: the Windows ACM has no such
// call; its callers counted the PCM they fed.)
MMRESULT acmStreamFrames(HACMSTREAM has, uint64_t& frames);
// The source of the stream is `dataBytes` bytes of codec blocks that hold
// `frames` sample frames per channel (a WAV's "fact" count). When that count
// ends inside the last of those blocks (with a piece shorter than a block after
// it), the output ends there too: the rest is the silence that filled the
// block. A count outside the last block, and a source that is not made of codec
// blocks (PCM, A-law, u-law, MPEG audio), leave the output whole. Holds until
// the stream is closed or set again. (Ours, like acmStreamFrames.)
MMRESULT acmStreamSetSourceLength(HACMSTREAM has, uint64_t dataBytes, uint64_t frames);
MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwPrepare = 0);
// Converts pbSrc[0, cbSrcLength) into pbDst. Flags: START begins a new
// conversion, BLOCKALIGN converts whole source blocks only (the rest is left
// unconsumed, cbSrcLengthUsed < cbSrcLength), END also converts what is left
// and flushes the codec. Source bytes are consumed only as far as their output
// fits in cbDstLength; offer the unconsumed bytes again. A stream fed in
// blocks gives the same output as one fed in one piece.
MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwConvert);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwUnprepare = 0);
// Closes the stream; headers still prepared on it become unprepared.
MMRESULT acmStreamClose(HACMSTREAM has, uint32_t fdwClose = 0);

struct AcmStreamCloser {
    void operator()(AcmStream* has) const { acmStreamClose(has, 0); }
};
// Owns a stream handle: closed however the owner's scope is left.
using AcmStreamHandle = std::unique_ptr<AcmStream, AcmStreamCloser>;

// The formats the chooser offers for `choose` (its fdwEnum and pwfxEnum):
// PCM 8/16/24-bit, IEEE float, MS ADPCM, IMA ADPCM, A-law, u-law (8000,
// 11025, 22050, 44100 Hz ...), mono and stereo, GSM 6.10 mono; in tag order.
std::vector<AcmFormatChoice> acmFormatChooseList(const ACMFORMATCHOOSE& choose);

// The chooser window is the UI layer's: it shows `choices` with the record's
// title and returns the index chosen, or -1 when cancelled.
using AcmFormatChooserUi =
    std::function<int(const ACMFORMATCHOOSE& choose, const std::vector<AcmFormatChoice>& choices)>;
// Installs (or, with an empty function, removes) the chooser window.
void setAcmFormatChooserUi(AcmFormatChooserUi ui);

// Runs the chooser. 0 with choose.pwfx, szFormatTag and szFormat set;
// ACMERR_CANCELED when cancelled; MMSYSERR_NOTSUPPORTED without a chooser
// window; ACMERR_NOTPOSSIBLE when the chosen record is larger than cbwfx.
// choose.pwfx is empty after every failure.
MMRESULT acmFormatChoose(ACMFORMATCHOOSE& choose);

} // namespace plenvo::acm
