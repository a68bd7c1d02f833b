#pragma once
// The MP3 library: encoder (libmp3lame), decoder (libmpg123), and the two level
// analyses (radio gain of an MP3 and of a WAV, one measure) with their pause/stop
// switches. Calls keep the argument order the program relies on; window handles
// are replaced by JobHost calls (null = none): a check point is
// LibraryCheckPoint(), a status-bar step ProgressStep(), a batch step BatchStep().
// Paths are QStrings.
//
// Every call runs on the thread that made the library call, nested inside it.

#include "base/job_host.h"
#include "platform/mp3lib/be_config.h"

#include <QString>
#include <cstdint>

namespace plenvo {

// --- results ------------------------------------------------------------------

using BE_ERR = std::uint32_t;
inline constexpr BE_ERR BE_ERR_SUCCESSFUL = 0;
inline constexpr BE_ERR BE_ERR_INVALID_FORMAT = 1;
inline constexpr BE_ERR BE_ERR_INVALID_FORMAT_PARAMETERS = 2;
inline constexpr BE_ERR BE_ERR_NO_MORE_HANDLES = 3;
inline constexpr BE_ERR BE_ERR_INVALID_HANDLE = 4;
inline constexpr BE_ERR BE_ERR_BUFFER_TOO_SMALL = 5;
inline constexpr BE_ERR BE_ERR_WRITE = 6;             // the MP3 file could not be completed

// Results of the decoder and the analyses.
inline constexpr int kMp3LibOk = 0;
inline constexpr int kMp3LibFailed = 2;               // cannot decode / cannot analyse
inline constexpr int kMp3LibStopped = 6;              // ended through beChangexitAnaliz
inline constexpr int kMp3LibWriteFailed = 7;          // the WAV could not be made or written (GetLastError says why)

using HBE_STREAM = std::uint32_t;                     // 0: no stream
using HBE_DECODE = std::uint32_t;                     // 0: no decoder

// --- encoder ----------------------------------------------------------------

// Opens an encoder stream. The PCM fed to it is 16-bit, interleaved, mono when
// config->mode is 3 (kBeModeMono), else stereo, at config->sampleRate. The MP3 is
// written at config->reSampleRate, or at config->sampleRate when that is 0 (a
// named preset may choose its own rate); the rate decides the MPEG version, so
// config->mpegVersion and config->psyModel are not consulted. The ID3 fields are
// not used here. A stream is used by one thread at a time.
// *samplesPerChunk: 16-bit values per full chunk (all channels);
// *mp3BufferSize: bytes the MP3 buffer of beEncodeChunk/beDeinitStream must hold.
BE_ERR beInitStream(const BE_CONFIG* config, std::uint32_t* samplesPerChunk,
                    std::uint32_t* mp3BufferSize, HBE_STREAM* stream);

// Encodes `samples` 16-bit values (at most *samplesPerChunk, a whole number of
// frames); *bytesOut bytes of MP3 data are left in mp3Buffer.
BE_ERR beEncodeChunk(HBE_STREAM stream, std::uint32_t samples, const std::int16_t* pcm,
                     std::uint8_t* mp3Buffer, std::uint32_t* bytesOut);

// Flushes the encoder; the last *bytesOut bytes are left in mp3Buffer.
BE_ERR beDeinitStream(HBE_STREAM stream, std::uint8_t* mp3Buffer, std::uint32_t* bytesOut);

// Ends the stream. When it reserved a tag frame (Info/VBR header), its state is
// kept for beWriteInfoTag / beWriteVBRHeader until the next beInitStream.
BE_ERR beCloseStream(HBE_STREAM stream);

// Complete the written MP3 (after beCloseStream and after its file was closed):
// the first frame, reserved by the encoder, becomes the Xing/Info tag with the
// frame count, seek table, encoder delay and padding, so players get the exact
// duration and start. A leading ID3v2 tag is skipped. Every stream reserves the
// tag frame (lame leaves it out only where a frame has no room for it).
// beWriteInfoTag names its stream; beWriteVBRHeader completes the stream closed
// last. Nothing is written (success) when the stream reserved no tag frame.
BE_ERR beWriteInfoTag(HBE_STREAM stream, const QString& mp3Path);
BE_ERR beWriteVBRHeader(const QString& mp3Path);

// --- decoder ----------------------------------------------------------------

// Opens mp3Path and creates wavPath (replacing it) holding a 44-byte PCM WAV
// header: 16-bit, the MP3's rate and channels, RIFF and data sizes for no data
// (the caller appends the samples and patches the sizes).
// *frameCount: MPEG frames of the stream; *sampleRate: its rate; *channels: 1 or 2.
// `notify` receives LibraryCheckPoint() at the check points of beDecodeChunk; driveType is
// accepted and not used. Result 0, or 2 (not an MP3, unreadable, WAV not
// created); beCloseDecode may be called on the handle either way.
int beInitDecoder(const QString& mp3Path, JobHost* notify, const QString& wavPath,
                  HBE_DECODE* decoder, std::uint32_t* frameCount, std::uint32_t* sampleRate,
                  std::uint32_t* channels, std::uint16_t driveType);

// Decodes the next chunk (one MPEG frame, at most 1152 samples per channel) as
// 16-bit planar data: channel 0 at buffer[0..], channel 1 at buffer[1152..];
// the buffer holds 2 × 1152 values. *samplesPerChannel 0 with result 0: the end.
// Result 6: stopped through beChangexitAnaliz during a check point (nothing
// delivered — not the end of the stream); 2: decoding failed.
int beDecodeChunk(HBE_DECODE decoder, std::int16_t* buffer, std::uint32_t* samplesPerChannel);

void beCloseDecode(HBE_DECODE decoder, JobHost* notify);

// --- level analyses ---------------------------------------------------------
//
// Gains are dB changes to the 89 dB reference: a channel's level is 89 − gain.
// The no-clipping value n is the channel's peak against full scale in dB
// (20·log10(peak / full scale), 0 for silence), so 89 − gain − n is the highest
// level the channel can take without clipping; n > 0 means it clips already.
// Mono sources give the same values for left and right.
//
// Progress (progressSteps may be null = none):
//   batch 1: *progressSteps BatchStep() calls to batchProgress, spread over the
//            work (all of them by a successful end); the count is not changed.
//   batch 0: ProgressStep() calls to notify until *progressSteps reaches 99,
//            adding 1 to *progressSteps for each.
// LibraryCheckPoint() is called at check points (about every 0.2–0.4 s of audio) and,
// while paused, about every 20 ms. Result 0 success (the four values set),
// 2 cannot analyse (values untouched), 6 stopped (values untouched).

// Average level of a PCM WAV, on the radio gain's scale: the ReplayGain 1.0
// analysis of beGetRadioGain per channel, on the file's own integer scale (the
// same audio at 24 bits reads 20·log10(256) dB above its 16-bit copy; float counts
// as 32 bits). The file's own fmt chunk decides the layout; the channels/bits/
// formatTag arguments stand in only when it has none (then 44100 Hz). PCM 8, 16,
// 24, 32-bit and float 32/64 (tags 1, 3, and extensible with those sub-formats),
// at any rate (rates without filter tables are resampled). gain = 89 − level;
// silence (nothing above one quantisation step) has level 0, gain 89. NaN and
// infinite samples count as silence. The no-clipping value is the peak in dBFS.
// windowedMapping is accepted; the file is always read in bounded blocks.
int RMS(const QString& wavPath, int windowedMapping, JobHost* notify,
        JobHost* batchProgress, std::uint16_t channels, std::uint16_t bitsPerSample,
        float* gainLeft, float* gainRight, float* noClipLeft, float* noClipRight,
        int* progressSteps, std::uint16_t formatTag, int batch);

// Radio gain of an MP3: ReplayGain 1.0 track gain per channel (equal-loudness
// filter at the file's rate, 50 ms RMS blocks, 95th percentile, 89 dB
// reference), over every frame as stored (encoder delay included, as other
// ReplayGain tools do). For two channels of the same loudness it equals the
// track gain of those tools. The no-clipping value comes from the peak of the
// decoded (not clipped) floating-point samples. driveType is accepted and not used.
int beGetRadioGain(const QString& mp3Path, JobHost* notify, JobHost* batchProgress,
                   float* gainLeft, float* gainRight, float* noClipLeft, float* noClipRight,
                   int* progressSteps, int batch, std::uint16_t driveType);

// Toggles the pause of the running decode or analysis (thread-safe).
void beChangePause();
// Ends the running decode or analysis; it returns 6 (thread-safe). The switches
// are reset when the next decoder or analysis starts.
void beChangexitAnaliz();

} // namespace plenvo
