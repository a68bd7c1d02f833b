#pragma once
// Process-wide state of the FLAC decodes, read after a decode by the error report.
#include "codecs/decoders/flac_decoder.h"

// The last FLAC decoder fault (plenvo::codecs::kFlacNoError when none): libFLAC's
// status 0..4, kFlacMd5Mismatch or kFlacTruncated. Kept until the next decode.
extern int g_nFlacDecoderError;
// The answer of the last FLAC error box; its MB_DONOTSHOWAGAIN bit silences the
// later boxes of the run.
extern int g_nFlacDecoderMessageFlags;
