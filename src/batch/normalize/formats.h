#pragma once
// The formats a batch normalization run knows, each a hook of the one run.
#include "batch/normalize/normalize_run.h"

#include <memory>

namespace plenvo {
struct EncoderSettings;
}

namespace plenvo::batch {

// PCM and float WAV (8 to 32 bits, extensible too) gained on a copy; other
// codecs through the ACM stand-in and back. Every chunk but the data stays as it was.
std::unique_ptr<FormatHook> MakeWavHook();
// MP3 by whole global-gain steps on a copy of the file; frames and tags as they were.
std::unique_ptr<FormatHook> MakeMp3Hook();
// APE decoded, gained and encoded again (at compressionLevel); the ID3 and APEv2
// tags of the file carried over byte for byte.
std::unique_ptr<FormatHook> MakeApeHook(int compressionLevel = 3000);

// FLAC decoded (MD5 checked), gained and encoded again at level/verify; the
// comments with their vendor, the pictures and other blocks of the file carried
// over, and its ID3 tags.
std::unique_ptr<FormatHook> MakeFlacHook(int level = 5, bool verify = false);
// Ogg Vorbis decoded to 16 bits, gained and encoded again at the bit rates of
// its own identification header; its comment packet carried over whole.
std::unique_ptr<FormatHook> MakeOggHook();

// The AAC encoder's settings for a re-encode; the bit rate is each file's own.
struct AacEncoding {
    int objectType = 2;
};
// AAC (MP4 or raw) and ALAC rows: AAC is decoded, gained and encoded again, an
// MP4 with its items and cover, a raw stream with its ID3 tags; ALAC is rebuilt
// around the gained sound with every other box of the movie kept.
std::unique_ptr<FormatHook> MakeM4aHook(const AacEncoding& aac = {});

// The hook of a batch file type, encoding again with the settings the batch
// window runs with; APE files are encoded again at apeLevel.
std::unique_ptr<FormatHook> MakeHookForType(int batchType, const EncoderSettings& settings,
                                            int apeLevel = 3000);

} // namespace plenvo::batch
