#pragma once
// The formats a batch normalization run knows, each a hook of the one run.
#include "batch/normalize/normalize_run.h"

#include <memory>

namespace plenvo::batch {

// PCM and float WAV (8 to 32 bits, extensible too) gained on a copy; other
// codecs through the ACM stand-in and back. Every chunk but the data stays as it was.
std::unique_ptr<FormatHook> MakeWavHook();
// MP3 by whole global-gain steps on a copy of the file; frames and tags as they were.
std::unique_ptr<FormatHook> MakeMp3Hook();
// APE decoded, gained and encoded again (at compressionLevel); the ID3 and APEv2
// tags of the file carried over byte for byte.
std::unique_ptr<FormatHook> MakeApeHook(int compressionLevel = 3000);

} // namespace plenvo::batch
