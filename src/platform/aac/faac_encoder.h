#pragma once
// An AAC encoder with the calls the program makes of libfaac (open, get and set
// the configuration, encode float blocks, decoder-specific info, version,
// close), served by libavcodec's "aac" encoder. Differences a caller sees:
// encoding with no samples drains the encoder (call it until it returns 0), and
// outputFormat 1 frames every access unit with an ADTS header; allowMidside 0
// leaves mid/side to libavcodec (its forced-off mode clicks at the start); LTP
// is libavcodec's experimental LTP coder.
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace plenvo::aac {

inline constexpr int kFaacConfigVersion = 105;
inline constexpr unsigned kFaacInputFloat = 4;
inline constexpr unsigned kMpeg4 = 0;
inline constexpr unsigned kMpeg2 = 1;
inline constexpr unsigned kAacMain = 1;
inline constexpr unsigned kAacLow = 2;
inline constexpr unsigned kAacLtp = 4;

struct faacEncConfiguration {
    int version = kFaacConfigVersion;
    unsigned mpegVersion = kMpeg4;
    unsigned aacObjectType = kAacLow;
    unsigned allowMidside = 1;
    unsigned useLfe = 0;
    unsigned useTns = 0;
    unsigned long bitRate = 64000; // per channel
    unsigned bandWidth = 0;        // Hz; 0 or at least half the rate: the encoder's choice
    unsigned long quantqual = 0;
    unsigned outputFormat = 0;     // 0 raw access units, 1 ADTS
    unsigned inputFormat = kFaacInputFloat;
    int shortctl = 0;
};

struct FaacEncoder;
using faacEncHandle = FaacEncoder*;

// The fewest bits per second per channel the encoder takes: libfaac's floor,
// refused below by faacEncSetConfiguration as libfaac did.
inline constexpr unsigned long kFaacMinBitRate = 8000;

// The most bits per second per channel the encoder takes at a rate: 6144 bits
// for each channel's 1024-sample frame (libavcodec clamps above it; libfaac
// refused such a configuration, as faacEncSetConfiguration does here).
inline unsigned long faacEncMaxBitRate(unsigned long sampleRate)
{
    return 6144 * sampleRate / 1024;
}

// The rate at which a source of sourceRate is encoded: its own when AAC has it,
// else the next AAC rate above it, and 96 kHz for anything higher (the caller
// resamples). 0 stays 0.
unsigned long faacEncUsableSampleRate(unsigned long sourceRate);

// The bits per second per channel an encode of a source of sourceRate with
// channels channels writes for the per-channel rate asked, and so the rate the
// encoder is given: libavcodec takes the stream's total (this rate times the
// channels) and keeps to it only between two bounds, both set by the rate it
// encodes at:
// - its ceiling: its psychoacoustic model plans at most 2560 bits per channel
//   for each 1024-sample frame. A two-channel stream stays near that however
//   much more is asked (about 113 kbit/s per channel at 44.1 kHz for 250000 asked);
//   a one-channel stream drifts past it by how dense the sound is. Asked for
//   exactly that, both keep to it.
// - its floor: it always codes 3 kHz of band and the side information of every
//   frame, so below a rate that rises with the sample rate it writes more than
//   asked, the more the higher the rate (at 96 kHz a stereo stream asked 16000
//   bit/s per channel writes about 21000). The floor is where it keeps to what
//   it is given: 10000 bit/s, or 4000 bit/s plus 350 bits a frame where more,
//   for one channel; 3500 bit/s plus 250 bits a frame per channel for two, and
//   never below libfaac's 8000 (about 19000 and 14300 at 44.1 kHz, 36800 and
//   26900 at 96 kHz).
// The one rule for the encoder, the page's label and every size estimate; a
// sourceRate of 0 (not known) applies libfaac's floor alone.
unsigned long faacEncUsableBitRate(unsigned long requested, unsigned long sourceRate, unsigned channels);
// The same rate for the whole stream: the per-channel rate times the channels.
unsigned long faacEncStreamBitRate(unsigned long requested, unsigned long sourceRate, unsigned channels);

// inputSamples: samples per call over all channels (1024 per channel);
// maxOutputBytes: the most one call returns. Null when the rate or the channel
// count cannot be encoded (1 or 2 channels, 8 to 96 kHz).
faacEncHandle faacEncOpen(unsigned long sampleRate, unsigned numChannels,
                          unsigned long* inputSamples, unsigned long* maxOutputBytes);
faacEncConfiguration* faacEncGetCurrentConfiguration(faacEncHandle h);
// 1, or 0 when the configuration cannot be encoded (the encoder opens here).
int faacEncSetConfiguration(faacEncHandle h, const faacEncConfiguration* config);
// The AudioSpecificConfig of the stream; 0 or -1.
int faacEncGetDecoderSpecificInfo(faacEncHandle h, QByteArray* info);
// The configuration version (105) and the name of the real encoder.
int faacEncGetVersion(QString* id, QString* copyright);
// Float samples on the 16-bit scale, interleaved. Returns the bytes of one
// access unit written to output (0 while the encoder fills up, and at the end
// of a drain), or -1. samplesInput 0 drains.
int faacEncEncode(faacEncHandle h, const float* input, unsigned samplesInput, unsigned char* output,
                  unsigned bufferSize);
// The samples of encoder delay at the start of the stream.
int faacEncGetDelay(faacEncHandle h);
int faacEncClose(faacEncHandle h);

} // namespace plenvo::aac
