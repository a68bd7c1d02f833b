#pragma once
// The formats a batch level test reads. A test only measures: each format opens
// (or decodes) the file into PCM that the shared analyses read; decoded PCM
// lives in a scratch file of the private scratch folder, removed with the file
// object on every way out. WAV, MP3 and APE use the normalization's own readers.
#include "batch/normalize/normalize_run.h"

#include <memory>

namespace plenvo::batch {

std::unique_ptr<FormatHook> MakeFlacTestHook();
std::unique_ptr<FormatHook> MakeOggTestHook();
// AAC in an MP4 file (mp4 set) or raw ADTS/ADIF.
std::unique_ptr<FormatHook> MakeAacTestHook(bool mp4);
std::unique_ptr<FormatHook> MakeAlacTestHook();

} // namespace plenvo::batch
