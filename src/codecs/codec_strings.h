#pragma once
// String ids of the codecs' messages (FLAC, Ogg Vorbis, APE, ACM, MP3). The ids
// the WAV engine's messages name as well are the engine's own constants.
#include "engine/engine_messages.h"

namespace plenvo::codecs::csid {

using engine::sid::kCannotBeCreated;         // 524 " cannot be created."
using engine::sid::kCreateMappingImpossible; // 24 " create a file mapping is impossible. "
using engine::sid::kCreateMappingObject;     // 349 "create object \"file-mapping object\" is impossible. "
using engine::sid::kEmptyFile;               // 430 " is empty and does not contain any sound data."
using engine::sid::kHasErrors;               // 214 " has errors. "
using engine::sid::kMovePointerImpossible;   // 521 " move pointer of current position of the file impossible. "
using engine::sid::kNoSoundData;             // 628 " does not contain sound data. ..."
using engine::sid::kSavingWillBeStopped;     // 388 "Therefore, the saving operation will be stopped."
using engine::sid::kSorryBut;                // 34 "Sorry, but "
using engine::sid::kSorryForFile;            // 431 "Sorry, but for file "
using engine::sid::kTestIsStopped;           // 341 "  Test is stopped"
using engine::sid::kTestWillBeStopped;       // 25 "Therefore, the test will be stopped."
using engine::sid::kTheFile;                 // 546 "the file "
using engine::sid::kUnsupportedSelectOther;  // 435
using engine::sid::kWriteErrorOnOutput;      // 522 "Sorry, but an error of write has occurred on the output file: "

inline constexpr int kUnsupportedFormat = 54;        // " has unsupported by the program, format of sound data."
inline constexpr int kOggModeUnimplemented = 76;
inline constexpr int kOggInvalidSetup = 78;
inline constexpr int kOggInternalFault = 80;
inline constexpr int kConversionWillBeStopped = 82;  // "Therefore, the conversion will be stopped."
inline constexpr int kFlacSorryButTheFile = 210;     // "Sorry but the file "
inline constexpr int kFlacLostSync = 216;
inline constexpr int kFlacBadHeader = 220;
inline constexpr int kFlacCrcMismatch = 222;
inline constexpr int kFlacUnparseable = 226;
inline constexpr int kCannotBeOpened = 340;          // " cannot be opened. "
inline constexpr int kMapIntoAddressSpace = 352;     // "carry out data-file-mapping to the process's address space is"
inline constexpr int kWorkerCopyFailed = 361;        // "create a copy of the flow descriptor copying the file is"
inline constexpr int kEncodingError = 527;           // "Sorry, but an error in encoding has occurred."
inline constexpr int kDecodingStreamError = 530;     // "Sorry, but an error in opening has occurred decoding stream."
inline constexpr int kStreamOpenFailed = 547;        // "A stream of data conversion did not succeed in opening"
inline constexpr int kEncoderInitError = 569;        // "Sorry, but an error in initializing encoder has occurred."
inline constexpr int kEncoderAllocError = 570;       // "Sorry, but an error in allocating encoder has occurred."
// Cause texts and the encoder failure of the FLAC/Ogg code (ids from 62210 on).
inline constexpr int kFlacBadMetadata = 62210;    // cause: a damaged metadata block
inline constexpr int kFlacMd5Cause = 62211;       // cause: the audio differs from its MD5 signature
inline constexpr int kFlacTruncatedCause = 62212; // cause: the stream ends early
inline constexpr int kEncoderFailed = 62213;      // the encoder could not complete the file

} // namespace plenvo::codecs::csid
