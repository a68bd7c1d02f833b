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
// Our own: a file its owner marked read-only is not replaced.
inline constexpr int kReadOnlyLeftAsItIs = 62620;  // " is marked read-only: it was left as it is."
// Our own: a file whose folder takes no new file is not replaced (the system's
// reason follows).
inline constexpr int kFolderNotWritable = 64100;   // "Sorry, but the file %1 was left as it is: its folder %2 cannot be written."
inline constexpr int kUnchangeableLeftAsItIs = 64400; // "Sorry, but the file %1 was left as it is: it is marked as a file that cannot be changed (immutable or append-only)."
// Our own: a file to be made in a folder that takes no new file (the system's
// reason follows), and one whose folder has gone.
inline constexpr int kFolderTakesNoNewFile = 64110; // "Sorry, but the file %1 cannot be created: its folder %2 cannot be written."
inline constexpr int kFolderGone = 64111;           // "Sorry, but the file %1 cannot be written: its folder %2 no longer exists."
// Our own: the other names (hard links) of a file normalized in place.
inline constexpr int kOtherNamesKeepOldSound = 64101; // "The file %1 was normalized; its other names (hard links) ..."
// Our own: an output name longer than a folder takes.
inline constexpr int kNameTooLong = 62623;         // " cannot be created: the file name or its extension is too long."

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
inline constexpr int kFlacFramesDisagreeCause = 62220; // cause: frames differ from the stream information
inline constexpr int kOggOtherStreams = 62221;    // more than one logical stream: refused before any write
inline constexpr int kOggLinksDiffer = 62229;     // chained links of other layouts: no one sound to read

// --- application shell -----------------------------------------------------------
inline constexpr int kAlreadyRunning = 303; // second instance refused
inline constexpr int kRestoreFailed = 529; // "Sorry, but the program cannot continue operation with the file: "
inline constexpr int kCompleted = 321; // " Completed" (progress suffix)
inline constexpr int kNormalize = 366; // "Normalize"
inline constexpr int kDbSuffix = 728; // " dB"
inline constexpr int kProperty = 322; // " Property"
inline constexpr int kLeftChannel = 323; // "Left Channel"
inline constexpr int kRightChannel = 324; // "Right Channel"
inline constexpr int kRecommendedLevel = 215; // "Recommended  Level "
inline constexpr int kCopyingFile = 367; // "  Copying of the file is fulfilling" (status bar)
inline constexpr int kTipPlay = 326; // tooltip "Play"
inline constexpr int kTipMute = 328; // tooltip "Mute"
inline constexpr int kBytes = 437; // " bytes"
inline constexpr int kSizeLine = 526; // "  Size" + padding
inline constexpr int kBadFileName = 41; // bad file name
inline constexpr int kExtensionLead = 420; // 'Sorry, but file name with extension "'
inline constexpr int kExtensionNotSupported = 421; // extension not supported
inline constexpr int kTitleSuffix = 538; // title suffix

// --- tags: tag store, RIFF INFO, ID3 ---------------------------------------------
inline constexpr int kTagsTooLarge = 62400;           // " cannot hold tags of 256 MB or more; it was left as it was."
inline constexpr int kId3TagNotRewritable = 62401;    // " holds an ID3v2 tag that the program cannot rewrite without losing part of it; it was left as it was."
// A FLAC tag block that its own lengths do not fit: every writer refuses.
inline constexpr int kFlacPictureDamaged = 62402;     // " holds a damaged PICTURE block (a length in it runs past the block), ..."
inline constexpr int kFlacCommentDamaged = 62403;     // " holds a damaged VORBIS_COMMENT block (a length in it runs past the block), ..."
// An MP4 item list with an item that runs past it: the Tag Editor leaves it.
inline constexpr int kMp4ItemsDamaged = 62404;        // " holds a damaged MP4 tag (an item in it runs past the item list), ..."

// --- AAC, MP4 and ALAC ---------------------------------------------------------
inline constexpr int kOperationSavingCanceled = 385; // " Therefore, the operation saving will be canceled."
inline constexpr int kRenameTheFile = 395;           // " rename the file "
inline constexpr int kFaadInitError = 643;           // "Error initializing decoder library faad. "
inline constexpr int kNoAacTrack = 645;              // "correct AAC sound track is impossible to find in the Mp4 file."
inline constexpr int kMp4ReadFailed = 646;           // "Reading was failed from Mp4 file."
inline constexpr int kAacFormatUnsupported = 647;    // "This of type output format AAC is unsupported."
inline constexpr int kMp4OpeningStopped = 62300;     // the MP4 walk of the stream information found errors
inline constexpr int kMp4Damaged = 62301;            // " is damaged: its MP4 structure does not fit the file."
inline constexpr int kMp4TooLarge = 62302;           // " is too large: this format describes at most 4 GiB."
inline constexpr int kM4aLayoutNotRewritable = 62303;
inline constexpr int kAlacPacketError = 62304;       // a packet of ALAC sound cannot be decoded
inline constexpr int kAlacConfigUnsupported = 62305;
inline constexpr int kMp4OtherTracks = 62306;        // more than one track: refused before any write
inline constexpr int kMp4FragmentedAlac = 62307;     // ALAC in movie fragments: refused before any write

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
inline constexpr int kVolumeLevel = 35;
inline constexpr int kMonoChannel = 38;
inline constexpr int kPeakLevel = 40;              // "(Peak Level)"
inline constexpr int kAverageLevel = 382;          // "(Average Level)"
inline constexpr int kRecommended100 = 209;        // "Recommended  Level 100%"
inline constexpr int kRecommendedNoClip = 248;     // "Recommended Maximum Level without Clipping"
inline constexpr int kMaximumLevel = 631;          // "Maximum Level"
inline constexpr int kCannotContinueWithFile = 390; // " Sorry, but the program can not continue operation with the file: "

// ---- shell: language, associations, version check, help, small dialogs ----
inline constexpr int kRestartForLanguage = 88;
inline constexpr int kWaitSaving = 402;
inline constexpr int kWaitSavingTail = 403;
inline constexpr int kContinue = 407;
inline constexpr int kWaitListPreparation = 505;
inline constexpr int kPause = 600;
inline constexpr int kAddFolderCaption = 735;
inline constexpr int kProcessing = 738;
// The desktop could not open an address: 9357..9369 by the shell's code, this one
// (with %d) for any other code.
inline constexpr int kOpenFailedFirst = 9357;
inline constexpr int kOpenFailedOther = 9370;
inline constexpr int kAssociationFailed = 9401;
inline constexpr int kUpdateUnreachable = 9402;
inline constexpr int kUpdateTimedOut = 9403;
inline constexpr int kUpdateTooLarge = 9404;
inline constexpr int kUpdateMalformed = 9405;
inline constexpr int kHelpMissing = 9406;
inline constexpr int kHelpNoViewer = 9416;

// ---- editing: test and results ----
inline constexpr int kTestCaption = 345;            // "Test" (button 1055)
inline constexpr int kOpenTemporaryCopy = 348;      // " open a temporary copy of the file "
inline constexpr int kTestMaxLevelPrefix = 286;     // "Max Level "
inline constexpr int kDatabaseOpenError = 737;      // results database could not be read or written
inline constexpr int kTestCancelCaption = 9751;     // "Cancel" (button 1055 while a test runs)
inline constexpr int kTestRunning = 9752;           // "  Test of the volume level is fulfilling"
inline constexpr int kTestNoFileOpen = 9753;
inline constexpr int kTestCopyTimedOut = 9754;      // + path + "."
inline constexpr int kTestNoSoundData = 9755;       // + path + kTestNoSoundDataTail
inline constexpr int kTestNoSoundDataTail = 9756;
inline constexpr int kTestFileHasErrors = 9757;
inline constexpr int kBatchTestNoFiles = 534;
inline constexpr int kDatabaseCurrentSize = 580;   // "Current size of the Database: "
inline constexpr int kBatchTestNotPossible = 9760; // + path + kBatchTestNotPossibleTail
inline constexpr int kBatchTestNotPossibleTail = 9761;
inline constexpr int kDatabaseBusy = 9762;         // Clear refused while a job runs
// A results database that cannot be read was kept aside and started again:
// kDatabaseDamaged + path + kDatabaseDamagedKept + kept path + kDatabaseDamagedNew.
inline constexpr int kDatabaseDamaged = 9763;
inline constexpr int kDatabaseDamagedKept = 9764;
inline constexpr int kDatabaseDamagedNew = 9765;
// A results database a run cannot use as it should, said once per run:
// "%1" the database's full path, "%2" the reason (one of the texts below, or the system's).
inline constexpr int kDatabaseUnusable = 64150;
inline constexpr int kDatabaseNotWritable = 64151;
inline constexpr int kDatabaseMarkedReadOnly = 64152;
inline constexpr int kDatabaseNotADatabase = 64153;
inline constexpr int kDatabaseNotSetAside = 64154;  // + the system's reason
inline constexpr int kDatabaseUnknownReason = 64155;

// ---- editing: normalize ----
inline constexpr int kCancel = 344;                     // "Cancel" (Normalize while it runs)
inline constexpr int kCopyTheFile = 350;                // " copy the file "
inline constexpr int kIntoTheFile = 351;                // " into the file "
inline constexpr int kNormalizationStopped = 355;       // "  Normalization is stopped" (status bar)
inline constexpr int kNormalizeNoFile = 356;            // no file open: open one?
inline constexpr int kNormalizationRunning = 357;       // status bar while it runs
inline constexpr int kNormalizationWillBeStopped = 358; // "Therefore, the normalization will be stopped."
inline constexpr int kTemporaryCopyNotCreated = 359;    // "... because a temporary copy of the file "
inline constexpr int kWasNotCreated = 360;              // " was not created."
inline constexpr int kNormalizationStoppedFile = 429;   // "... was stopped because the file "

// ---- commands and options ----
inline constexpr int kUnsavedChanges = 332;     // "Sorry, but You did not save changes in the file "
inline constexpr int kSaveChangesQuestion = 333; // "\nDo You want to save changes?"
inline constexpr int kChangesSaved = 334;       // "Changes were saved successfully in the file "
inline constexpr int kDatabaseCleared = 554;    // "The database had been successfully cleared!"

// ---- editing: save, save as, undo, redo, exit ----
inline constexpr int kCopyInFile = 3;             // " copy in file "
inline constexpr int kUndoWillBeStopped = 49;     // "Therefore, cancellation of the last file changes will be stopped."
inline constexpr int kSorryButThe = 108;          // "Sorry, but the "
inline constexpr int kFilterApe = 118;            // "APE Files (*.ape)"
inline constexpr int kWasNotSaved = 275;          // " was not saved."
inline constexpr int kFilterAll = 336;            // "All Files (*.*)"
inline constexpr int kFilterWave = 337;           // "Wave Files (*.wav; *.wave)"
inline constexpr int kFilterMp3 = 338;            // "Mp3 Files (*.mp3; *.mpga)"
inline constexpr int kInTheFile = 362;            // " in the file "
inline constexpr int kFileIsSaving = 383;         // "  The file is saving"
inline constexpr int kSaveAsTitle = 389;          // "Save As"
inline constexpr int kDetermineFileSize = 401;    // "determine the file size "
inline constexpr int kChangesRedoing = 404;       // "  Changes the file are redoing"
inline constexpr int kChangesUndoing = 419;       // "  Changes the file are undoing"
inline constexpr int kRedoWillBeStopped = 540;    // "Therefore, operation of restoring ... will be canceled."
inline constexpr int kFilterFlac = 566;           // "FLAC Files (*.flac; *.fla)"
inline constexpr int kFilterOgg = 624;            // "Ogg Files (*.ogg)"
inline constexpr int kFilterAacAlac = 640;        // "AAC/ALAC Files (*.aac,*.mp4,*.m4a,*.m4b,*.m4p,*.m4r)"
// Our own: the program's copies of the open file failed Save, Save As, Undo or
// Redo; the messages name the user's file, never the copies.
inline constexpr int kChangedVersionGone = 64300;   // "Sorry, but the changed version of the file %1 is no longer there, ..."
inline constexpr int kOtherVersionGone = 64301;     // "Sorry, but the other version of the file %1 is no longer there, ..."
inline constexpr int kOtherVersionNotBack = 64302;  // "... cannot be put in its place, so nothing was changed." (+ the system's text)
inline constexpr int kWorkingCopyGoneForPlay = 64303; // "Sorry, but the file %1 cannot be played: its working copy is no longer there."
inline constexpr int kChangesNotDropped = 64306;  // "Sorry, but the file %1 cannot be read again as it is, so its changes ..." (+ the system's text)
// Our own: Save As keeps the document's format, so a name whose extension
// promises another kind is refused before anything is written.
inline constexpr int kSaveAsOtherKind = 64304; // "Sorry, but the changes were not saved as %1: .%2 is the extension of %3 files, ..."
// Our own: tags the tag editor saved in the open file that its kept versions
// (the changes to save, the version Undo and Redo bring back) could not take.
inline constexpr int kEditedTagsNotKept = 64310; // " has its new tags; the program could not give them to its changes ..."
// Our own: Save finds another program's version at the file's name.
inline constexpr int kChangedByAnotherProgram = 9431; // " was changed by another program after it was opened."
inline constexpr int kReplaceChangedFile = 9432;      // "\nDo You want to replace it with your changes? ..."


// ---- editing: open, end of operation, copy workers ----
inline constexpr int kOpenDialogTitle = 335;     // "Open      "
inline constexpr int kCannotBeFound = 115;       // " cannot be found."
inline constexpr int kNotEnoughMemory = 104;
// Our own: a file of more channels than the level panel takes (any format),
// named with its count, asking for another file as 435 does.
inline constexpr int kChannelsSelectOther = 64220; // "Sorry, but the file %1 cannot be tested or normalized: it has %2 channels, ..."
// Our own: a ticked batch row a normalization passes over for its bit depth.
inline constexpr int kRowOffBitScale = 64221;      // "Sorry, but the file %1 has a bit depth of %2 bits."
// Our own: 64220 without its question, for a batch test or normalization that
// passes such a file over.
inline constexpr int kBatchChannelsUnsupported = 64222; // "Sorry, but the file %1 cannot be tested or normalized: it has %2 channels, ..."

// --- editing: format openers ---------------------------------------------------------
inline constexpr int kCodingMethod = 573;      // "Coding Method"
inline constexpr int kCbr = 541;               // "CBR"
inline constexpr int kVbr = 545;               // "VBR"
inline constexpr int kMp3BitRate = 690;        // "  Bit Rate              " (then the kbps)
inline constexpr int kMp3Mode = 476;           // 476..479: "  Mode ..." by MPEG channel mode
inline constexpr int kMp3SizeLine = 387;       // "  Size                    "
inline constexpr int kSampleRateLine = 626;    // "  Sample Rate       "
inline constexpr int kChannelsLine = 625;      // "  Channels            "
inline constexpr int kAudioFormatOgg = 627;    // "  Audio Format      Ogg Vorbis"
inline constexpr int kAacBitRate = 670;        // "  Bit Rate               "
inline constexpr int kAudioFormatMpeg2Aac = 641;
inline constexpr int kAudioFormatMpeg4Aac = 642;
inline constexpr int kAudioFormatAlac = 2;
inline constexpr int kMoreThanTwoChannels = 669; // " The file has an amount of channels, more than 2."
inline constexpr int kAudioFormatFlac = 62500;   // "  Audio Format      FLAC"
inline constexpr int kWavShorterThanHeader = 62501; // " has errors: it is shorter than its header says. ..."

// ---- panel and player: level panel, playback ----
inline constexpr int kTipPause = 384;              // tooltip "Pause"
inline constexpr int kTipStop = 327;               // tooltip "Stop"
inline constexpr int kRemoveTempCopy = 73;         // "remove a temporary copy of the file "

// ---- tag editor ----
inline constexpr int kAddFilesCaption = 68;       // "Add Files "
inline constexpr int kTagEditorCaption = 221;     // " - Tag Editor"
inline constexpr int kChangesNotSaved = 364;      // "Changes were not saved in the file "
inline constexpr int kPictureCaption = 674;       // "Picture: "
inline constexpr int kJpegFilter = 678;
inline constexpr int kBmpFilter = 679;
inline constexpr int kPngFilter = 680;
inline constexpr int kGifFilter = 681;
inline constexpr int kTrackTip = 682;
inline constexpr int kTotalTracksTip = 683;
inline constexpr int kNotAPicture = 9501;         // " cannot be read as a picture."
inline constexpr int kPictureFormatNotWritable = 9502;

// ---- encoder settings sheet ----
inline constexpr int kSettingsCaption = 50;        // "Settings"
inline constexpr int kSettingsLameCaption = 568;   // "Settings LAME 3.100"
inline constexpr int kMp3CurrentBitRate = 607;     // "Current Bit Rate:"
inline constexpr int kMp3MinimumBitRate = 608;     // "Minimum Bit Rate:"
inline constexpr int kOggCurrentBitRate = 494;     // "Current Bit Rate: "
inline constexpr int kOggAverageBitRate = 69;      // "Average Bit Rate: "
inline constexpr int kAcmChooserTitle = 698;       // "Audio Compression Manager"

// ---- converter windows ----
inline constexpr int kConverterOutputFormatTab = 65;  // "Output Format"
inline constexpr int kConverterOpenWhenDone = 75;
inline constexpr int kConverterExploreWhenDone = 739;
inline constexpr int kNameNotMp3 = 62;                // " has an extension differing from ... "mp3" ..."
inline constexpr int kNameNotWav = 63;
inline constexpr int kNameNotFlac = 571;
// Our own: the same cause for the targets that have none.
inline constexpr int kNameNotOgg = 62700;
inline constexpr int kNameNotApe = 62701;
inline constexpr int kNameNotMp4 = 62702;
inline constexpr int kFolderSorryBut = 134;           // "Sorry, but the folder \""
inline constexpr int kFolderDoesNotExist = 64402;     // "Sorry, but the folder %1 does not exist."
inline constexpr int kFolderOpensImpossible = 201;    // "\" opens impossible."
inline constexpr int kConvertingCaption = 742;        // "Converting..."
inline constexpr int kConvertingFrom = 731;           // "From"
inline constexpr int kConvertingTo = 730;             // "to"
inline constexpr int kEstimatedSizeOfFile = 560;      // "Estimated size of the file: "
inline constexpr int kSizeOfTheFile = 45;             // "Size of the file"

// ---- batch list: rows, totals, probe ----
inline constexpr int kNotTested = 503;
inline constexpr int kNotNormalized = 518;
inline constexpr int kTestedRow = 543;
inline constexpr int kNormalizedRow = 502;
inline constexpr int kConvertedRow = 584;
inline constexpr int kYes = 204;
inline constexpr int kNo = 250;
inline constexpr int kLevelLeft = 499;
inline constexpr int kLevelRight = 500;
inline constexpr int kMonoChannelRow = 501;
inline constexpr int kTotalRow = 575;
inline constexpr int kTotalCheckedRow = 579;
inline constexpr int kListContains = 77;
inline constexpr int kOneFile = 577;
inline constexpr int kFiles = 576;
inline constexpr int kTotalDuration = 578;
inline constexpr int kEstimatedSizeLabel = 558;
inline constexpr int kChangeOfSizeLabel = 9;
inline constexpr int kChangeOfSizeTitle = 4;
inline constexpr int kModeStereo = 495;
inline constexpr int kModeJointStereo = 496;
inline constexpr int kModeDualChannels = 497;
inline constexpr int kModeMono = 498;
inline constexpr int kTipSize = 512;
inline constexpr int kTipSampleRate = 513;
inline constexpr int kTipBits = 514;
inline constexpr int kTipChannels = 515;
inline constexpr int kTipDuration = 516;
inline constexpr int kTipBitRate = 517;
inline constexpr int kTipMode = 84;
inline constexpr int kFormatFlacLong = 582;
inline constexpr int kFormatOggVorbis = 93;
inline constexpr int kFormatApe = 292;
inline constexpr int kFormatPcmFloat = 13;
inline constexpr int kFormatPcm = 15;
inline constexpr int kFormatMpeg2Aac = 667;
inline constexpr int kFormatMpeg4Aac = 668;
inline constexpr int kFormatAlac = 712;
inline constexpr int kFormatUndefined = 710;
inline constexpr int kFileWasNotCreated = 257;
inline constexpr int kColCodingMethod = 573;

// ---- batch window: titles, columns, commands, tab pages ----
inline constexpr int kBatchTitleMp3 = 79;
inline constexpr int kBatchTitleWav = 81;
inline constexpr int kBatchTitleFlac = 581;
inline constexpr int kBatchTitleOgg = 87;
inline constexpr int kBatchTitleApe = 240;
inline constexpr int kBatchTitleMp4 = 665;
inline constexpr int kColFileName = 510;
inline constexpr int kColSize = 511;
inline constexpr int kColEstimatedSize = 559;
inline constexpr int kColGain = 544;
inline constexpr int kColClipping = 249;
inline constexpr int kColErrors = 699;
inline constexpr int kColDuration = 507;
inline constexpr int kColSampleRate = 492;
inline constexpr int kColBitRate = 493;
inline constexpr int kColBits = 509;
inline constexpr int kColChannels = 85;
inline constexpr int kColMode = 506;
inline constexpr int kColAudioFormat = 266;
inline constexpr int kColStatus = 508;
inline constexpr int kColOutputFileName = 550;
inline constexpr int kTipAddFiles = 339;
inline constexpr int kTipAddFolder = 66;
inline constexpr int kTipAddFolders = 218;
inline constexpr int kTipAddPlaylists = 113;
inline constexpr int kTipClose = 523;
inline constexpr int kTipRemoveAll = 745;
inline constexpr int kTipRemove = 71;
inline constexpr int kTipCheckAll = 67;
inline constexpr int kTipUncheckAll = 72;
inline constexpr int kTipMoveDown = 70;
inline constexpr int kTipMoveUp = 744;
inline constexpr int kTabBatchTest = 94;
inline constexpr int kTabBatchNormalizing = 89;
inline constexpr int kTabBatchConverting = 97;
inline constexpr int kTabPlayer = 588;
inline constexpr int kDropHint = 586;
inline constexpr int kSelectYourFolder = 386;
inline constexpr int kSelectYourFolders = 587;
inline constexpr int kOpenFolderSorry = 83;
inline constexpr int kNoWavFiles = 128;
inline constexpr int kNoMp3Files = 130;
inline constexpr int kNoFlacFiles = 583;
inline constexpr int kNoOggFiles = 90;
inline constexpr int kNoApeFiles = 291;
inline constexpr int kNoMp4Files = 666;
inline constexpr int kPlaylistFilter = 95;
inline constexpr int kAddPlaylists = 96;
// "Sorry, but %1 files named in the playlist %2 cannot be found:%3" (%3: the first names, a line each)
inline constexpr int kPlaylistMissingFiles = 63910;
inline constexpr int kPlaylistMissingMore = 63911;  // "..." (more names not shown)
inline constexpr int kPlaylistNotM3u = 64401;       // "Sorry, but the file %1 was not read: only M3U playlists (.m3u, .m3u8) are read."
inline constexpr int kNoFileSelected = 125;
inline constexpr int kSizeAllColumnsToFit = 127;
inline constexpr int kSizeColumnToFit = 129;
inline constexpr int kNormalizeToZeroDb = 212;
inline constexpr int kNormalizeDestination = 242;
inline constexpr int kBrowseButton = 117;
inline constexpr int kOpenNormalizedInBatch = 116;
inline constexpr int kSynchronize = 552;
inline constexpr int kNormalizationLevel = 92;
inline constexpr int kClippingProtection = 838;
inline constexpr int kSaveChannelRatio = 622;
inline constexpr int kBatchRecommendedLevel = 206;
inline constexpr int kTestPeakLevel = 452;
inline constexpr int kTestAverageLevel = 295;
inline constexpr int kSettingsNormalizationLevel = 709;
inline constexpr int kBitsWord = 723;
inline constexpr int kBitWord = 722;
inline constexpr int kSettingsButton = 491;
inline constexpr int kConvertButton = 52;
inline constexpr int kOutputFormat = 126;
inline constexpr int kConvertDestination = 114;
inline constexpr int kOpenConvertedInBatch = 260;
inline constexpr int kTipOnly8Bit = 702;   // tooltips of the bit-scale presets
inline constexpr int kTipOnly16Bit = 703;
inline constexpr int kTipOnly32Bit = 704;
inline constexpr int kTipOnly24Bit = 705;
inline constexpr int kTipSynchronize = 706;
// ---- converter: the frame's questions and failures ----
inline constexpr int kExistsOverwrite = 132;        // " exists. Do You want to overwrite it?"
inline constexpr int kRemoveAction = 504;           // " remove"
inline constexpr int kTempCopyNotCreated = 489;     // "Sorry, but the conversion is stopped, because a temporary copy of the file "
inline constexpr int kTempCopyNotCreatedTail = 490;        // " was not created."
inline constexpr int kEncodingStreamOpenError = 525; // "Sorry, but an error in opening encoding stream has occurred."
inline constexpr int kConversionOutOfMemory = 528;  // "Sorry, but an error out of memory has occurred."
inline constexpr int kDestinationIsSource = 62600;  // " is the file being converted. Please, choose another destination."
inline constexpr int kResultNotMoved = 62601;       // "Sorry, but the converted file could not take the place of the destination. It was kept as "
inline constexpr int kReplaceSourceItself = 62610; // " is the source file itself: the converted file will take its place. Do You want to replace the source file?"
// ---- batch runs: outputs in a destination ----
inline constexpr int kOutputAlreadyExists = 62611; // " already exists and was not written by this run. Do You want to replace it?"
inline constexpr int kReplaceSourcesHead = 62612;  // "Sorry, but the converted files will replace the source files themselves (files: "
inline constexpr int kReplaceSourcesFirst = 62613; // ", the first: "
inline constexpr int kReplaceSourcesTail = 62614;  // "). Do You want to replace the source files?"
// Our own: one file listed under several names (links) is normalized once.
inline constexpr int kAnotherNameOf = 62621;       // " is another name of the file "
inline constexpr int kNormalizedOnce = 62622;      // ", normalized already in this run: it is normalized only once."

// ---- batch jobs: a file given up, named in the job's own words ----
inline constexpr int kBatchCannotTestFile = 63912;      // "Sorry, but the file %1 cannot be tested: ..."
inline constexpr int kBatchCannotNormalizeFile = 63913;
inline constexpr int kBatchCannotConvertFile = 63914;
inline constexpr int kNotValidFile = 63915;             // "Sorry, but the file %1 cannot be read: it is not a valid %2 file."
// A listed file gone since it was listed, in each job's words.
inline constexpr int kBatchTestGoneFile = 64000;        // "Sorry, but the file %1 cannot be tested: it no longer exists."
inline constexpr int kBatchNormalizeGoneFile = 64001;
inline constexpr int kBatchConvertGoneFile = 64002;
// A listed file whose name now holds a folder, in each job's words.
inline constexpr int kBatchTestFolderInPlace = 64005;    // "Sorry, but the file %1 cannot be tested: it is now a folder."
inline constexpr int kBatchNormalizeFolderInPlace = 64006;
inline constexpr int kBatchConvertFolderInPlace = 64007;
// A listed file whose name now holds a symbolic link (it was none when listed).
inline constexpr int kBatchTestLinkInPlace = 64020;      // "Sorry, but the file %1 cannot be tested: it is now a link to another file."
inline constexpr int kBatchNormalizeLinkInPlace = 64021;
inline constexpr int kBatchConvertLinkInPlace = 64022;
// A listed file its user may no longer read, or whose folder may no longer be entered.
inline constexpr int kBatchTestDeniedFile = 64030;      // "Sorry, but the file %1 cannot be tested: access to the file is prohibited."
inline constexpr int kBatchNormalizeDeniedFile = 64031;
inline constexpr int kBatchConvertDeniedFile = 64032;
inline constexpr int kBatchTestDeniedFolder = 64033;    // "... cannot be tested: access to its folder %2 is prohibited."
inline constexpr int kBatchNormalizeDeniedFolder = 64034;
inline constexpr int kBatchConvertDeniedFolder = 64035;
// A file that ends before its header says (a WAV's data or format chunk, an
// MP4 box): no job reads it.
inline constexpr int kCutShort = 64003;                // " has errors: it is shorter than its header says."
// An MP3 whose ID3v2 header gives a size past the end of the file.
inline constexpr int kId3TagPastEnd = 64004;            // " has errors: its ID3 tag claims more bytes than the file holds."
// A WAV whose chunk before the sound data gives a size past the end of the file.
inline constexpr int kWavChunkPastEnd = 64008;          // " has errors: a chunk before its sound data claims more bytes than the file holds."
// Batch Convert: a row of MP3 data whose name is not an MP3 name.
inline constexpr int kMp3UnderOtherName = 64010;        // " cannot be converted: it holds MP3 data, but its name ..."
// Batch WAV list: a WAV file of MPEG Layer III sound, which the MP3 list takes.
inline constexpr int kWavHoldsMp3 = 64011;              // " holds MP3 sound: a batch of MP3 files takes it, ..."

// ---- AAC output: what of a source the encoder does not take ----
inline constexpr int kAacChannelsRefused = 64200; // "Sorry, but the file %1 cannot be converted to AAC: it has %2 channels, ..."
inline constexpr int kAacBitsRefused = 64201;     // "... it has %2 bits per sample, ..."
inline constexpr int kAacRateRefused = 64202;     // "... its sample rate is %2 Hz, ..."
// Every other target: a source of more channels than it takes; an encoder that
// failed on a file already read.
inline constexpr int kChannelsRefused = 64210; // "Sorry, but the file %1 cannot be converted to %2: it has %3 channels, ..."
inline constexpr int kEncoderFailedOnFile = 64211; // "Sorry, but the file %1 cannot be converted: the encoder failed."
inline constexpr int kEncoderFailedNormalizing = 64212; // "... cannot be normalized: the encoder failed."

// ---- batch converting run ----
inline constexpr int kNoFilesToConvert = 99;

// ---- batch normalization run ----
inline constexpr int kNoFilesToNormalize = 531;
inline constexpr int kBitDepthOnly = 6;
inline constexpr int kSeeBatchTest = 8;
inline constexpr int kBatchWillStop = 532;
inline constexpr int kOutputFolderName = 551;
inline constexpr int kClipFilePrefix = 840;
inline constexpr int kClipPaused = 841;
inline constexpr int kClipLevelSet = 842;
inline constexpr int kClipWillClip = 843;
inline constexpr int kClipCancelQuestion = 844;
inline constexpr int kClipMaximum = 846;
// ---- batch jobs: the progress window and the destination folders ----
inline constexpr int kConvertingCanceled = 100;
inline constexpr int kConvertingAction = 103;
inline constexpr int kConvertingWait = 109;
inline constexpr int kConvertingListCaption = 110;
inline constexpr int kConvertingSuspended = 111;
inline constexpr int kBatchConvertingCaption = 112;
inline constexpr int kDestinationNotCorrect = 120;
inline constexpr int kDestinationEmpty = 121;
inline constexpr int kBatchTestCaption = 122;
inline constexpr int kBatchNormalizingCaption = 123;
inline constexpr int kTimeMinutes = 237;
inline constexpr int kTimeHours = 238;
inline constexpr int kTimeSeconds = 239;
inline constexpr int kNormalizingSuspended = 405;
inline constexpr int kTestSuspended = 406;
inline constexpr int kTestWait = 408;
inline constexpr int kTestAction = 409;
inline constexpr int kProcessingListCaption = 411;
inline constexpr int kNormalizingCancelWait = 414;
inline constexpr int kNormalizingAction = 415;
inline constexpr int kNormalizingWait = 416;
inline constexpr int kTestCanceled = 417;
inline constexpr int kNormalizingCanceled = 418;
inline constexpr int kNormalizedCaption = 635;
inline constexpr int kConvertedCaption = 636;
inline constexpr int kFromWord = 637;
inline constexpr int kTestedCaption = 639;
inline constexpr int kPercentUnit = 845;
inline constexpr int kProcessingTime = 847;

} // namespace plenvo::sid
