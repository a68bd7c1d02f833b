#pragma once
// The state of the main window, held in a few objects that say what they are. The
// dialog owns one of each; the names the program gives its members are the fields
// (and stay reachable on the dialog through one-line forwarders).
#include "app/player_channel.h"
#include "platform/system/file_io.h"
#include "platform/system/file_versions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <climits>
#include <cstdint>

// The audio format of a file (open file, batch type, batch entries, batch output).
enum FileTypeCode : int {
    FILE_TYPE_WAV = 0,
    FILE_TYPE_MP3 = 1,
    FILE_TYPE_FLAC = 2,
    FILE_TYPE_OGG = 3,
    FILE_TYPE_APE = 4,
    FILE_TYPE_AAC = 5,
    FILE_TYPE_ALAC = 6,
};

// Stop, pause and exit requests and the flags of the running operation (read by the pump and the loops of every job).
struct JobControl {
    int m_bModified = 0;
    int m_bCanUndo = 0;
    int m_bCanRedo = 0;
    int m_bOperationBusy = 0;
    int m_bConvertBusy = 0;
    int m_bJobRunning = 0;
    int m_bStopRequested = 0;
    int m_bExitRequested = 0;
    int m_bPauseRequested = 0;
    int m_bPausedWaiting = 0;
    int m_bBatchNormalizing = 0;
    int m_bBatchTesting = 0;
    // A batch job of that operation runs (set by the job's frame).
    int m_bNormalizing = 0;
    int m_bTesting = 0;
    int m_bConverting = 0;
    int m_nModeCode = -1;
    int m_nConversionType = 0;
    int m_nBatchOutputType = -1;
    int m_nBatchConvType = 0;
    int m_bSaving = 0;
    // A box of this write said the file was left as it is, and why: the
    // write's own "not saved" box would only repeat it.
    bool m_bLeftAsItIsSaid = false;
    int m_bLoadingFile = 0;
    int m_bOpenFailed = 0;
};

// Progress of the converting dialog and of the batch progress window: pending steps, step shares, carries and the stop notices of a batch normalization.
struct BatchProgress {
    short m_nPendingSteps = 0;
    unsigned short m_nConvertPercent = 0;
    double m_dPass1StepFraction = 0.0;
    double m_dDecodeStepShare = 0.0;
    int m_nProgressStepCount = 0;
    int m_nConvertStepsSent = 0;
    double m_dPass1StepShare = 0.0;
    double m_dPass2StepShare = 0.0;
    int m_bPass1ShareOdd = 0;
    int m_bPass2ShareOdd = 0;
    double m_dPass2StepFraction = 0.0;
    int m_nPass1StepCarry = 0;
    int m_nPass2StepCarry = 0;
    int m_bPass1StepsOdd = 0;
    int m_bPass2StepsOdd = 0;
    int m_bBatchCancelSeen = 0;
    int m_bBatchCancelledOgg = 0;
    int m_bBatchCancelledAac = 0;
    int m_bBatchCancelledAlac = 0;
    double m_dBatchFileSteps = 0.0;
    double m_dBatchStepFraction = 0.0;
    int m_bBatchCancelledApe = 0;
    int m_bBatchStepActive = 0;
};

// The open file: its type, stream information, data chunk and the paths of its copies and outputs.
struct OpenDocument {
    int m_nFileType = FILE_TYPE_WAV;
    int m_nFileTypeBeforeBatch = FILE_TYPE_WAV;
    int m_bFileLoaded = 1;
    int m_bAacInMp4 = 0;
    short m_nMp3ChannelMode = -1;
    int m_nBitrate = 0;
    int m_nSourceSampleRate = 0;
    short m_nSourceChannels = 0;
    int m_bBackupOnSave = 1;
    unsigned short m_nSourceDriveType = 3;
    unsigned short m_nChannels = 2;
    unsigned short m_nBitsPerSample = 16;
    unsigned short m_nBatchBits = 16;
    unsigned short m_wFormatTag = 0;
    int m_nDataSize = 0;
    int m_nDataOffset = 0;
    int m_nFileSizeLow = 0;
    int m_nFileSizeHigh = 0;
    int m_nScanDataSize = 0;
    int m_nScanDataOffset = 0;
    void* m_pMappedView = nullptr;
    int m_nDurationMs = 0;
    int m_nApeFileLevel = 3000;
    QString m_strOpenPath;
    QString m_strFileName;
    QString m_strPrevFileName;
    QString m_strUndoCopyPath;
    QString m_strOutMp3;
    QString m_strOutFlac;
    QString m_strOutOgg;
    QString m_strOutApe;
    QString m_strOutAac;
    QString m_strPrevOpenPath;
    QString m_strOldName;
    QString m_strOutWav;
    QString m_strSourcePath;
    QString m_strSourceName;
    QString m_strTempWorkPath;
    QString m_strTempWav;
    QByteArray m_pWaveFormat;
    qint64 m_nFileSizeBeforePass = 0;
    QString m_str16BitCopyPath;
    int m_nSourceDataOffset = 0;
    int m_nSourceDataSize = 0;
    int m_bMp3File = 0;
    int m_nDecodedSampleRate = 0;
    unsigned short m_nDecodedChannels = 0;
    int m_nOggSerial = -1;
    int m_nOggBitrateUpper = 0;
    int m_nOggBitrateNominal = 0;
    int m_nOggBitrateLower = 0;
    int m_nOggBitrateAverage = 0; // bit/s of the stream's audio bytes; <= 0 unknown
    int m_bUseChosenAcmFormat = 0;
    int m_bFormatUnchanged = 0;
    unsigned short m_nDriveType = 0;
    qint64 m_nFileSize64 = 0;
    float m_fPeakMinL = 0.0f;
    float m_fPeakMinR = 0.0f;
    float m_fPeakMaxL = 0.0f;
    float m_fPeakMaxR = 0.0f;
    int m_bMappedReadOnly = 0;
};

// The player: its channel, playback flags, fades and the taskbar ticks of playback.
struct PlayerState {
    void* m_pFmodSystem = nullptr;
    PlayerChannel* m_pFmodChannel = nullptr;
    void* m_pFmodSound = nullptr;
    int m_nFmodResult = 0;
    int m_bPlaybackStarted = 0;
    std::uint8_t m_bChannelPlaying = 0;
    std::uint8_t m_bChannelPaused = 0;
    int m_bAutoNext = 0;
    int m_bSeekFollowsPlayback = 1;
    int m_bPositionDisplayOn = 1;
    float m_fFadeVolume = 0.0f;
    float m_fFadeStep = 0.0f;
    unsigned short m_nFadeCount = 0;
    unsigned m_nTaskbarTicks = 0;
    unsigned m_nTaskbarPercent = 0;
    unsigned m_nTicksPerPercent = 0;
    int m_bRepeat = 0;
    int m_bRepeatAll = 1;
    int m_bShuffle = 0;
    int m_bMuted = 0;
    short m_nLevelVolume = -1;
};
// The working copies of the open file and the PCM files of the batch steps, with
// the flags of the worker that copies or decodes the open file. Handles are
// kInvalidFile when closed; a null path means "freed". A worker reads the paths
// only while it runs and closes nothing here: the UI thread does, once the worker
// has ended.
struct WorkingFileSet {
    plenvo::FileHandle g_hWorkingFile = plenvo::kInvalidFile;
    plenvo::FileHandle g_hTestPcmFile = plenvo::kInvalidFile;
    // The decoded or widened PCM file of a batch normalization step.
    plenvo::FileHandle g_hTempPcmFile = plenvo::kInvalidFile;
    QString g_pszWorkingPath;
    QString g_pszOldBackupPath;
    QString g_pszSourcePath;
    QString g_pszTempCopyPath;
    // Set while a worker copies or decodes the open file; the worker clears it.
    std::atomic<int> g_bWorkerBusy{0};
    // Set by a copy worker when the copy failed; tested after the wait.
    std::atomic<int> g_bCopyFailed{0};
    // Set by a copy worker when the result panel must be reset (the timer hub does it).
    std::atomic<int> g_bResetResultPanel{0};
    // The open file as this program last saw it (opened, saved, swapped by Undo):
    // anything else at that name was written by another program.
    std::optional<plenvo::FileIdentity> m_sourceIdentity;
    // Kept versions holding what another program wrote: never deleted here.
    QStringList m_keptForUser;
};
