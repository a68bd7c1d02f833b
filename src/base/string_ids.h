#pragma once
// The program's string-table ids (res/strings/en.txt holds the English texts).
// Call sites name these constants, never raw numbers. One section per area; ids
// shared by several areas live in the first section.
namespace plenvo::sid {

// --- shared: file and operation messages ---------------------------------------
inline constexpr int kCreateMappingImpossible = 24; // " create a file mapping is impossible. "
inline constexpr int kTestWillBeStopped = 25;       // "Therefore, the test will be stopped."
inline constexpr int kSorryBut = 34;                // "Sorry, but "
inline constexpr int kHasErrors = 214;              // " has errors. "
inline constexpr int kTestIsStopped = 341;          // "  Test is stopped" (status bar)
inline constexpr int kCreateMappingObject = 349;    // "create object \"file-mapping object\" is impossible. "
inline constexpr int kEmptySelectOther = 365;
inline constexpr int kSavingWillBeStopped = 388;    // "Therefore, the saving operation will be stopped."
inline constexpr int kChangeSize = 393;             // "change a size of the file is"
inline constexpr int kNotWaveSelectOther = 400;
inline constexpr int kEmptyFile = 430;              // " is empty and does not contain any sound data."
inline constexpr int kSorryForFile = 431;           // "Sorry, but for file "
inline constexpr int kUnsupportedSelectOther = 435;
inline constexpr int kMovePointerImpossible = 521;
inline constexpr int kWriteErrorOnOutput = 522;
inline constexpr int kCannotBeCreated = 524;        // " cannot be created."
inline constexpr int kTheFile = 546;                // "the file "
inline constexpr int kNoSoundData = 628;
inline constexpr int kImpossible = 48;              // " impossible. "
inline constexpr int kAppTitle = 57344;            // the program's name and version (box titles)

// --- codecs ------------------------------------------------------------------------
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
inline constexpr int kFlacBadMetadata = 62210;    // cause: a damaged metadata block
inline constexpr int kFlacMd5Cause = 62211;       // cause: the audio differs from its MD5 signature
inline constexpr int kFlacTruncatedCause = 62212; // cause: the stream ends early
inline constexpr int kEncoderFailed = 62213;      // the encoder could not complete the file

// --- codecs: FLAC, Ogg Vorbis, APE --------------------------------------------------
inline constexpr int kAudioFormatApe = 119; // "  Audio Format       APE"

// --- WAV engine: the level panel and the file's properties ------------------------
inline constexpr int kFullScale8 = 289;            // "100% = 41 dB"
inline constexpr int kFullScale16 = 288;           // "100% = 89 dB"
inline constexpr int kFullScale24 = 290;           // "100% = 137 dB"
inline constexpr int kFullScale32 = 287;           // "100% = 185 dB"
inline constexpr int kBits8 = 39;                  // "  Bits on Readout   8"
inline constexpr int kBits16 = 374;
inline constexpr int kBits24 = 375;
inline constexpr int kBits32 = 37;
inline constexpr int kChannels1 = 378;             // "  Channels             1"
inline constexpr int kChannels2 = 36;
inline constexpr int kAudioFormatPcm = 380;        // "  Audio Format      PCM"
inline constexpr int kAudioFormatFloat = 7;        // "  Audio Format      PCM IEEE Float"
inline constexpr int kBitRate = 272;               // "  Bit Rate               "
inline constexpr int kKbps = 273;                  // " kbps"
inline constexpr int kFrequency = 572;             // "  Frequency          "
inline constexpr int kHz = 574;                    // " Hz"
inline constexpr int kLeftChannel = 323;
inline constexpr int kRightChannel = 324;
inline constexpr int kVolumeLevel = 35;
inline constexpr int kMonoChannel = 38;
inline constexpr int kPeakLevel = 40;              // "(Peak Level)"
inline constexpr int kAverageLevel = 382;          // "(Average Level)"
inline constexpr int kRecommended100 = 209;        // "Recommended  Level 100%"
inline constexpr int kRecommendedNoClip = 248;     // "Recommended Maximum Level without Clipping"
inline constexpr int kMaximumLevel = 631;          // "Maximum Level"
inline constexpr int kDb = 728;                    // " dB"
inline constexpr int kCannotContinueWithFile = 390; // " Sorry, but the program can not continue operation with the file: "

} // namespace plenvo::sid
