#pragma once
// The main window and, at the same time, the owner of the state of the open file
// and of every running job. Almost every procedure of the program is a method of
// this class; each subsystem defines its methods in its own folder.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <QString>

#include <array>
#include <climits>
#include <cstdint>
#include <memory>

#include "app/main_dialog_ids.h"
#include "app/player_channel.h"
#include "app/state/dialog_state.h"
#include "batch/jobs/batch_options.h"
#include "batch/jobs/batch_run.h"
#include "batch/test/test_levels.h"
#include "ui/window_base.h"
#include "platform/mp3lib/be_config.h"
#include "settings/encoder_settings.h"
#include "platform/system/taskbar.h"
#include "platform/system/wave_format.h"

class QKeySequence;
class QUrl;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QShortcut;
class QStatusBar;
class QToolBar;
class CProgressCtrlX;
class CSliderColor;
class CSliderColorVolume;
class CSpinButtonCtrl;
class CXScrollBar;

namespace plenvo {
class Profile;
struct UserMessage;
}


// Per-channel results of the last measurement.
struct LevelResults {
    int m_nMinSampleL = 0;
    int m_nMinSampleR = 0;
    int m_nMaxSampleL = 0;
    int m_nMaxSampleR = 0;
    std::uint8_t m_byMinSample8L = 128;
    std::uint8_t m_byMaxSample8L = 128;
    std::uint8_t m_byMinSample8R = 128;
    std::uint8_t m_byMaxSample8R = 128;
    float m_fPeakLevelR = -1.0f;   // -1.0: none
    float m_fPeakLevelL = -1.0f;
    float m_fPeakNoClipR = 400.0f; // 400.0: not measured
    float m_fPeakNoClipL = 400.0f;
    float m_fNoClipGainL = 400.0f;
    float m_fNoClipGainR = 400.0f;
    float m_fAverageLevelL = 0.0f;
    float m_fAverageLevelR = 0.0f;
    double m_dTargetAmpL = 0.0;
    double m_dTargetAmpR = 0.0;
    int m_nLevelStepL = 0;
    int m_nLevelStepR = 0;
    short m_nTargetLevelR = 0;
    short m_nTargetLevelL = 0;
};

class CPlenvov10Dlg : public plenvo::WindowBase {
    Q_OBJECT
public:
    // profile: where the settings live (null: the program's own profile);
    // dataFolder: where the results database goes by default (empty: the user's
    // data folder).
    explicit CPlenvov10Dlg(plenvo::Profile* profile = nullptr,
                           const QString& dataFolder = QString(), QWidget* parent = nullptr);
    ~CPlenvov10Dlg() override;

    // Builds the window; false when it cannot be built (the program then ends).
    bool OnInitDialog();

    void reject() override; // Esc does nothing
    void accept() override; // Enter opens the file chosen in the combo box
    // A hide while a window flag changes does not end the modal loop.
    void setVisible(bool visible) override;

    // ---- exit ----
    void OnExit();
    void ExitApplication();
    // SIGTERM or SIGHUP: the exit procedure's clean-up without a question (a
    // running job is stopped first); unsaved changes are not saved.
    void OnTerminationSignal();
    // Close box, Alt+F4: runs the exit procedure unless a worker runs.
    void OnSysCommandClose();
    bool IsClosing() const { return m_bClosing; }

    // ---- commands ----
    // Runs the handler of a menu, toolbar or button command when its rule allows.
    void OnCommand(unsigned id);
    bool IsCommandEnabled(unsigned id) const;
    // Commands whose handlers come with later work: shown, never enabled.
    static bool IsCommandPending(unsigned id);
    void UpdateCommandUi();
    QAction* FindCommandAction(unsigned id) const;
    QAction* FindToolbarControl(unsigned id) const;
    void EnableToolbarButton(unsigned id, bool enable);
    bool IsToolbarButtonEnabled(unsigned id) const;
    // The state timer's rules applied now, for a change the window must not show
    // late (up to a tick after the end of a load).
    void ApplyUiStateNow();

    // ---- message pump, cancel and pause ----
    int PumpMessagesAndCheckCancel();
    int PumpWhilePaused();
    // The pause point of a long loop: when a pause was requested, waits (blocking
    // for events, never spinning) until Continue or Cancel asks to go on.
    void WaitWhilePauseRequested();
    // One check of a long loop: pump; false when a stop was reported or an exit is
    // pending. PumpAndPausePoint also runs the pause wait when it goes on.
    bool PumpAndContinue();
    bool PumpAndPausePoint();
    void RequestStop();
    void TogglePause(int toggle);
    // A top-level operation ended: a stop or pause asked for it must not act on
    // the next one.
    void ClearRequestsAtOperationEnd();
    // Called when a single-file operation starts: title kept for the percentage,
    // open failure cleared, modified state kept for a failed end.
    void BeginOperation();

    // ---- end of operation and progress ----
    void RestoreIdleUi(int bDecodedSource);
    void StopProgress();
    void FlushBatchProgress();
    void ShowPercentInTitle();
    plenvo::LRESULT OnProgressTitle(plenvo::WPARAM wParam, plenvo::LPARAM lParam);
    void SetTargetLevels(short left, short right);
    // One batch progress step: WM_BATCH_SAVE_PERCENT, then, while fewer than 99
    // steps were sent, WM_BATCH_STEP and one more pending step counted.
    void StepBatchProgress();

    // ---- the batch job protocol (read and called by the batch progress window) ----
    void SetBatchPercent(short steps) { m_nPendingSteps = steps; }
    int GetBatchDoneCount() const { return m_batchRun.filesDone; }
    double GetBatchEtaSeconds() const { return m_batchRun.etaSeconds; }
    int IsNormalizing() const { return m_bNormalizing; }
    void StartElapsedTime();
    void AddElapsedTime();
    // The running job's record (files done, estimate, the timed file's clock).
    plenvo::BatchRunState m_batchRun;
    // The batch window to open next (WM_RUN_BATCH_WINDOW): its type, and whether
    // one was asked for while the old window was still running.
    int m_nNextBatchType = 0;
    int m_bRunBatchWindowAgain = 0;
    // What the batch window handed over for the next normalization.
    plenvo::BatchNormalizeOptions m_batchNormalizeOptions;
    // The files of the last finished batch test as measured, from which the
    // batch window counts its recommended level on the row it shows.
    plenvo::batch::TestLevelSet m_batchTestLevels;
    // The converting tab's destination folder for the next conversion (empty:
    // outputs go beside their sources).
    QString m_strBatchConvertFolder;
    void EndOperation();

    // ---- file errors, names, types, text ----
    void ReportFileError(const QString& action, const QString& fileName, const QString& tail,
                         uint32_t errorCode, quint16 layout);
    static QString GetSystemErrorText(uint32_t errorCode);

    void MakeApeOutputName();
    void MakeAacOutputName();
    void MakeOggOutputName();
    void MakeFlacOutputName();
    void MakeMp3OutputName();
    void MakeMp3ToMp3OutputName();
    void MakeMp3OutputNameFromWav();
    void MakeAacOutputNameFromWav();
    void MakeAacToAacOutputName();
    void MakeWavOutputName();
    void MakeWavTempName1();
    void MakeOldBackupName();
    void MakeMp3OutputNameFromSource();
    void MakeTmpName();
    void MakeTmpName2();
    QString& StripFolderFlacName();
    QString& StripFolderOggName();
    QString& StripFolderApeName();
    QString& StripFolderAacName();
    QString& StripFolderWavName();
    QString& StripFolderMp3Name();
    QString& StripFolderFileName();
    QString& GetFolderOfPath();
    int CreateFolderTree(QString path);
    void SetTitleWithFileName();
    void SetTitleToProduct();

    int IsMp3FileName() const;
    int IsWavFileName() const;
    int IsAacFileName() const;
    int IsOggFileName() const;
    int IsApeFileName() const;
    int IsFlacFileName() const;

    static QByteArray WideToUtf8(QStringView text);
    static QByteArray WideToUtf8WithLength(QStringView text, int* length);
    static QString Utf8ToWide(const char* utf8);

    // ---- working-file handles and path buffers ----
    void CloseWorkingFile();
    void CloseWorkingFileUnlessCd();
    void CloseMappedPcmFile();
    void FreeWorkingPathBuffer();
    void FreeTempCopyPathBuffer();
    // False for a kept version that holds what another program wrote: it stays.
    bool MayRemoveKeptVersion(const QString& path) const;
    void FreeSourcePathBuffer();
    int RestoreWorkingCopy();

    // ---- file list, name check, size line ----
    int ValidateFileName(int showMessages);
    void FillFileCombo(const QString& folder);
    void FormatFileSizeText();

    // ---- accessors ----
    plenvo::Profile* GetApp() const { return m_pApp; }
    unsigned short GetThemeCode() const { return m_nThemeCode; }
    plenvo::AacSettings* GetAacSettings() { return &m_encoder.m_aac; }
    // The encoder settings model, changed in place by the settings pages.
    plenvo::EncoderSettings* GetEncoderSettings() { return &m_encoder; }
    QPointer<plenvo::WindowBase> GetSettingsNotifyWnd() const { return m_hSettingsNotifyWnd; }
    QString* GetFileNamePtr() { return &m_strFileName; }
    int IsExitRequested() const { return m_bExitRequested; }
    int IsJobRunning() const { return m_bJobRunning; }
    int IsPauseRequested() const { return m_bPauseRequested; }
    double GetLevelDouble1() const { return m_dPass1StepFraction; }
    double GetLevelDouble2() const { return m_dDecodeStepShare; }
    void* GetMappedView() const { return m_pMappedView; }
    int GetDataOffset() const { return m_nDataOffset; }
    int GetDataSize() const { return m_nDataSize; }
    QStatusBar* GetStatusBar() const { return m_statusBar; }
    unsigned short GetConvertPercent() const { return m_nConvertPercent; }
    short GetPendingSteps() const { return m_nPendingSteps; }
    QPointer<plenvo::WindowBase> GetConvertProgressWnd() const { return m_hConvertProgressWnd; }
    QPointer<plenvo::WindowBase> GetBatchProgressWnd() const { return m_hBatchProgressWnd; }
    unsigned short GetChannels() const { return m_nChannels; }

    void SetAacBitrate(int bitrate) { m_nBitrate = bitrate; }
    void SetDurationMs(int ms) { m_nDurationMs = ms; }
    void SetPauseRequested(int flag) { m_bPauseRequested = flag; }
    void SetPausedWaiting(int flag) { m_bPausedWaiting = flag; }
    // Stores the channel count of a decoded stream (the name is historical).
    void SetConvertPercent(std::uint8_t channels) { m_nSourceChannels = channels; }
    void SetBitsPerSample(unsigned short bits) { m_nBitsPerSample = bits; }
    void SetBatchConvType(int type) { m_nBatchConvType = type; }
    void SetModeCode(int code) { m_nModeCode = code; }

    // Windows that register themselves with the main window.
    void SetBatchProgressWnd(plenvo::WindowBase* w) { m_hBatchProgressWnd = w; }
    void SetConvertProgressWnd(plenvo::WindowBase* w) { m_hConvertProgressWnd = w; }
    void SetBatchWnd(plenvo::WindowBase* w) { m_hBatchWnd = w; }
    void SetSettingsNotifyWnd(plenvo::WindowBase* w) { m_hSettingsNotifyWnd = w; }

    // The playing channel (null while nothing was played); owned by the player.
    void SetPlayerChannel(PlayerChannel* channel) { m_pFmodChannel = channel; }

    // A control of the window by its id (null when there is none).
    QWidget* GetDlgItem(int id) const { return m_controls.value(id); }
    QLabel* GetLabel(int id) const;
    // Sets the text of the label `id` (nothing when there is none).
    void SetDlgItemText(int id, const QString& text) const;
    QString GetStatusText(int part) const;
    void SetStatusText(int part, const QString& text);
    // The width pane 1 needs to show `text` whole.
    int StatusTextWidth(const QString& text) const;

    // ---- methods of the other subsystems, defined in their own folders ----
    // (each block is extended only by its own subsystem)
    // [engine: WAV level and gain engine]
    // Opener of a WAV document (g_hWorkingFile open on the chosen file): reads its
    // header, fills the property labels and the level panel, starts the copy (PCM,
    // float) or ACM (compressed) worker. 1 taken, 0 refused (message shown).
    int OpenWavFile();
    // The channels, bits and frequency lines of the property box of an opened file.
    void ShowStreamProperties(int channels, int bitsPerSample, quint32 sampleRate);
    // The level-and-gain pass over g_hWorkingFile (g_hTempPcmFile in a batch
    // normalization): 1 done, 0 failed or stopped, 2 an exception ended it,
    // kPassChangedNothing done without changing a sample (single file only).
    static constexpr short kPassChangedNothing = 3;
    short NormalizePcmData();
    // Peak scan of the PCM file the batch flags select: 0 done (levels in
    // m_levels), 1 stopped or failed (EndOperation has run), 2 exception.
    short ScanPcmPeaks();
    // Cuts what a read-write mapping appended and closes the file (a batch file).
    void TruncateAndCloseFile(int* file, int resetState);
    // The 16-bit copy (m_str16BitCopyPath) of the 24/32-bit WAV open in
    // g_hWorkingFile: 0 done, 1 stopped or a data window failed, 2 other failure.
    short ConvertWavTo16Bit();
    // [codecs: MP3 decoder and stream information]
    // m_strFileName (an MP3 while m_bMp3File is set) decoded to the 16-bit WAV
    // m_strOutWav, completed and put into the WAV output format. 0 done; 1 stopped in
    // a batch job or the final conversion stopped; 2 failure, or stopped otherwise.
    short DecodeMp3ToWav();
    // [codecs: FLAC and Ogg Vorbis]
    // Converter decoders: m_strOpenPath -> m_strOutWav (written beside, renamed into
    // place when complete). wavFormatChosen: a WAV output format for the ACM
    // follows; encoderFollows: an encoder follows (the Ogg decoder also takes it
    // from m_nConversionType 7). DecodeFlacToWav: 0 done, 1 failed or stopped;
    // DecodeOggToWavForConverter: 0 done, 1 failed, 2 stopped.
    int DecodeFlacToWav(bool wavFormatChosen = false, bool encoderFollows = false);
    short DecodeOggToWavForConverter(bool wavFormatChosen = false, bool encoderFollows = false);
    // The FLAC error box for the last decode's fault; 1 when there was one.
    int ReportFlacDecodeError(const QString& path);
    // Batch decoder into the caller's empty output (a plenvo::FileHandle): 0 done
    // (handle open), 1 failed, 2 stopped (handle closed and set invalid).
    short DecodeOggToWav(int* phOutput, const QString& sourcePath);
    // Encoders to m_strOutFlac / m_strOutOgg (forConverter: converter progress):
    // FLAC 0 done, 1 stopped in a batch, 2 failed or stopped otherwise; Ogg 0 done,
    // 1 failed, 2 stopped (or finished after a stop in a batch normalization).
    short EncodeWavToFlac(bool forConverter = false);
    short EncodeWavToOgg(bool forConverter = false);
    // Saves of an open document: the working WAV over m_strOpenPath; 1 saved, 0 not.
    int SaveFlacFile();
    int SaveOggFile();
    // [codecs: Monkey's Audio]
    // Open of an APE file: reads its info, fills the property labels, starts the
    // decode worker (m_pApeDecodeJob); 1 when the worker runs, 0 otherwise.
    int OpenApeFile();
    // Converter decoder: m_strOpenPath -> m_strOutWav; 0 done, 1 failed, 2 stopped.
    // wavFormatChosen: a WAV output format for the ACM follows; encoderFollows: an
    // encoder follows (the drivers' flags, passed rather than kept in globals).
    short DecodeApeToWavForConverter(bool wavFormatChosen = false, bool encoderFollows = false);
    // Batch decoder into the caller's empty output (a plenvo::FileHandle): 0 done
    // (handle open), 1 failed, 2 stopped (handle closed and set invalid).
    short DecodeApeToPcm(int* phOutput, const QString& apePath);
    // Converter and batch encoder to m_strOutApe; 0 done, 1 failed, 2 stopped (or
    // the stop notice of a batch normalization was given). forConverter: the
    // converter's WAV-to-APE driver runs (converter progress).
    short EncodeWavToApe(bool forConverter = false);
    // Save of an open APE document: the working WAV over m_strOpenPath; 1 saved, 0 not.
    int SaveApeFile();
    static int InitWaveFormat(plenvo::WAVEFORMATEX* format, int sampleRate, int bits, int channels);
    // [codecs: compressed WAV through the ACM]
    // Batch WAV steps: the compressed source (m_strSourcePath, its data chunk in
    // m_nDataOffset/m_nDataSize, its format in the ACM state) decoded to the PCM
    // WAV m_strTempWav; the row's duration goes to the batch window. 1 done, 2 not.
    short AcmDecodeToTemp(int row);
    // One WAV file converted into another (the chosen format while
    // m_bUseChosenAcmFormat is set, else the WAVE settings). 0 nothing written, 1
    // done, 2 done but a stop was requested meanwhile.
    short AcmConvertFile(QString sourcePath, QString destinationPath, int progress);
    // m_strOutWav into the WAV output format (flags: move to m_strOutMp3, keep the
    // ".wav_tmp" name, with progress and tags). 1 done or nothing to do, 2 stopped
    // (or the converted file could not be put in place).
    short ConvertToPcmWav(int moveToMp3, int keepTempName, int withTags);
    // Converter drivers: the 8-bit m_strOutWav rewritten as 16-bit PCM, reopened in
    // g_hWorkingFile and mapped (m_pMappedView, m_nDataOffset, m_nDataSize). 0 done, 1 failed.
    short DecodeAcmWavToPcm();
    // Batch WAV normalization: m_strTempWav encoded back into the source's codec
    // format at m_strSourcePath (m_strOutMp3 for a read-only source). 1 done, 0 failed.
    int AcmEncodeBatchWav();
    // Save of a compressed WAV document: the working copy m_strFileName encoded into
    // the document's own format at m_strOpenPath. 1 saved, 0 not.
    int SaveWavViaAcm();
    // OpenWavFile's compressed branch. Prepare: codec checks, stream, the working
    // copy at g_pszWorkingPath with its header (messages shown); returns a
    // plenvo::codecs::AcmPrepareStatus (0 = ready) and the format tag's name.
    // Start: maps g_hWorkingFile whole for the worker and starts it (1), or
    // reports, releases everything and returns 0.
    int PrepareAcmWorkingCopy(const QByteArray& fmtBody, QString* formatTagName);
    int StartAcmConvertThread();

    // Entry points every area calls, defined by the area named beside each.
    // [editing: format openers] 1 when the file was taken and its worker runs, 0 after
    // the failure was reported.
    int OpenMp3File();
    int OpenOggFile();
    int OpenFlacFile();
    int OpenAacFile();
    // [panel and player] Stops the channel, releases the stream and puts the play copy
    // back at the working path; the total-time labels from m_nDurationMs.
    void StopPlayback();
    void ShowDuration();

    // [editing: format openers: methods]
    // [end of editing: format openers: methods]

    // [editing: open: methods]
    // Save, Undo and Redo from the document flags (m_bModified is toggled).
    void UpdateEditButtons();
    // Deletes the ".bak" of the file open before and marks the levels unmeasured.
    void DeleteBackupCopy();
    // Copy of the working copy to its ".old" safety copy (m_strOldName, created
    // exclusively beside it, a unique name when a foreign file holds it) on a worker;
    // sets g_pszOldBackupPath and g_bWorkerBusy. 1 started; 0 refused, reported.
    int StartCopyWorkingToBackup();
    // The UI-thread wait for the running copy or decode worker: pumps, honours Stop,
    // Exit and a failed copy, steps the status bar 30 times at most, gives up after
    // 800 s. shrinkDelay: 500 ms falling to 50 (else 500 fixed); copySource and
    // copyTarget name the copy in the give-up message. 1: the worker ended well;
    // 0: the operation was ended here (idle UI restored, worker stopped and joined).
    int WaitForWorker(bool shrinkDelay, const QString& copySource, const QString& copyTarget);
    // The common end of an operation's display: status progress bar at 0 and
    // hidden, the saved title back, meters at 0, taskbar progress off, the two
    // "Clipping" labels hidden.
    void ResetOperationDisplay();
    // One update-percent message to the batch progress window per percent left in
    // m_nPendingSteps, which ends at -1.
    void SendPendingBatchUpdates();
    // [end of editing: open: methods]

    // [editing: test and results: methods]
    // Shows the results of the last test (levels in m_levels, gains in m_fGainL/R)
    // on the level panel; kind: a plenvo::LevelTestKind. Leaves the maximum and
    // recommended levels below.
    void ShowTestResults(int kind);
    // [end of editing: test and results: methods]

    // [editing: normalize: methods]
    // Normalize's road for an open MP3 file: a ".old" safety copy of the working
    // copy, then the frame-gain walk on the working copy in place.
    void NormalizeMp3File();
    // The frame-gain walk (m_nLevelStepL/R) over the working copy, or over the
    // batch's file (g_hTempPcmFile) while m_bBatchNormalizing; steps: the progress
    // steps of this file. A stopped walk (working copy restored from ".old" outside
    // a batch) and a refused one end the operation themselves. 0 done (or nothing
    // to do in a batch), kPassChangedNothing no step outside a batch, 1 stopped,
    // 2 refused (no frame) or the file could not be mapped.
    int ApplyMp3FrameGain(int steps);
    // [end of editing: normalize: methods]

    // [editing: save, undo, redo, exit: methods]
    // The unsaved-changes question of Open, LoadFile, Close and Exit (strings 332,
    // 333): when m_bModified is set, asks to save; Yes saves without a kept ".bak"
    // version and says so (334). Afterwards Save is off and m_bModified clear.
    // IDYES when it saved; IDCANCEL on Cancel or when the save failed (it said why;
    // nothing changed); IDNO on No or when nothing was modified.
    int AskToSaveChanges();
    // The changes are dropped and the file stays open: its working copy is made
    // again from the file as it is on disk, as opening it again would make it,
    // and its levels are forgotten. The caller then clears the modified state
    // and turns Save, Undo and Redo off. False after a failure it reported: the
    // changes are kept, still unsaved.
    bool DropChanges();
    // The kept version of the open file (".bak" beside it) made by Save or Save As;
    // the file and that version exchanged by Undo and Redo.
    void UndoRedoSwap(bool undo);
    // [end of editing: save, undo, redo, exit: methods]

    // [commands and options: methods]
    // The file-name combo box closed with a choice: the focus goes back to the window.
    void OnSelEndOkFileCombo();
    // The batch window's Add Folder: the open file is let go and the combo box lists
    // the audio files of folder; nothing is opened.
    void ResetFileComboForType(const QString& folder);
    // The batch window's target level: the unit text and one channel's level.
    void SetTargetLevel(const QString& text, short level, bool second);
    // The ticks of the Options menu by the rules of the window state.
    void UpdateOptionTicks();
    // [end of commands and options: methods]

    // [AAC and ALAC: methods]
    // Undo/Redo: the working WAV (workingWav, normally g_pszWorkingPath) decoded
    // anew from the kept version (normally g_pszTempCopyPath): AAC through its MP4
    // branch while m_bAacInMp4 is set, else as a raw ADTS/ADIF stream; ALAC from its
    // M4A. The kept file is only read (never renamed); the working WAV is replaced
    // only by a complete decode. A stop is swallowed. 1 rewritten (bits per sample
    // taken over; a raw AAC also gives m_nChannels when it is 0), 0 failed (the
    // working WAV then as it was; nothing said: the caller names the user's file).
    int RestoreAacWorkingWav(QString aacPath, const QString& workingWav);
    int RestoreAlacWorkingWav(QString m4aPath, const QString& workingWav);
    // Save and Save As of an AAC document: the working copy m_strFileName encoded
    // into m_strOpenPath at the kept copy's bit rate (g_pszTempCopyPath), as MP4
    // with the kept copy's MP4 items while m_bAacInMp4 is set, else as raw ADTS
    // (ID3 tags are the caller's). ALAC: m_strOpenPath rebuilt from the kept copy
    // around the new sound (tags and every other box kept). m_strOpenPath is
    // replaced only when the file is complete. 1 saved, 0 failed after the message.
    int SaveAacMp4File();
    int SaveAlacM4aFile();
    // An AAC decode's message; the decoder boxes (decoderBox) share one "Don't show
    // again" for the run (g_nAacDecoderMessageFlags).
    void ShowAacDecoderMessage(const plenvo::UserMessage& message, bool decoderBox);
    // [end of AAC and ALAC: methods]

    // [panel and player: methods]
    // "notify.wav", played without waiting when Beep when finished is on.
    void PlayNotifySound();
    // Level sliders (1006, 1007) and the volume slider (1156) moved by the user;
    // the spins (1010, 1011) stepped to `position`.
    void OnHScroll(int controlId);
    void OnVScroll(int controlId, int position);
    // The level panel for the channel count of a decoded stream (m_nSourceChannels).
    void BuildLevelDisplay();
    // After a batch run: the rows back to the start of the MP3 or the other scale.
    void ResetLevelScaleForMp3();
    void ResetLevelScale();
    int GetShowDb() const { return m_bShowDb; }
    PlayerChannel* GetFmodChannel() const { return m_pFmodChannel; }
    // Creates the sound output once; the result of the last call stays in m_nFmodResult.
    void InitFmod();
    // Shows "Sorry, but " + the sound output's error text when m_nFmodResult is not
    // 0; 1 when it showed one.
    int ReportFmodError(int result);
    // m_nDurationMs of the open MP3 file counted again from its frames.
    void ReadMp3Duration();
    // The playlist walks: 1 when a file was loaded.
    int PlayNextEntry();
    int PlayPrevious();
    // The channel's position in ms (the seek bar and the timers).
    void SetPlayPositionMs(unsigned positionMs);
    static std::shared_ptr<struct PanelPlayer> MakePanelPlayer();
    // Connects the level panel's and the player's controls to their handlers.
    void ConnectPanelControls();
    void ConnectPlayerControls();
    // The level panel's steps: a slider or spin of a channel (0 left, 1 right)
    // moved, the preview of its level on the meter, and the display-mode rebuilds.
    void LevelControlMoved(int channel, int position, bool fromSlider);
    void PreviewLevel(int channel, float offset);
    void ApplyChannelLayout(bool stereo, int levelKindText);
    void ShowLevelKindCaption();
    void CentreRows(bool bothRows);
    void SetMeterFonts(bool absoluteMode);
    void ForgetMeasurement();
    void ApplyLevelPanelMode(int peakPercentRecommendedText);
    void SwitchDisplay(bool showDb, int testLevel, int peakPercentRecommendedText);
    // The player's steps: the ten-step fade in, the seek range and position timer
    // of a start, a failed start undone, the first start of a working copy, a
    // volume step applied.
    void FadeIn();
    void StartPositionDisplay();
    void AbandonPlay();
    bool StartNewStream();
    void ApplyVolumeStep(int position);
    // One walk of the playlist (forward: Next); 1 when a file was loaded.
    int WalkPlaylist(bool forward);
    // [end of panel and player: methods]

    // [converter: methods]
    // The two "when the converting is completed" options of the converter window
    // (explore the destination's folder; open the result here) and its type.
    int GetOpenFolderWhenDone() const { return m_bExploreWhenDone; }
    void SetOpenFolderWhenDone(int flag) { m_bExploreWhenDone = flag; }
    void SetOpenResultWhenDone(int flag) { m_bOpenWhenDone = flag; }
    void SetConversionType(int type) { m_nConversionType = type; }
    // [end of converter: methods]

    // [tag editor: methods]
    // The kind the tag editor last closed with, so the next one starts there.
    int GetTagEditorKind() const { return m_nTagEditorKind; }
    void SetTagEditorKind(int kind) { m_nTagEditorKind = kind; }
    // [end of tag editor: methods]

    // ---- state (members of the main window, shared by the subsystems) ----
    // The owned state objects; the members below that refer into them are the
    // program's names for their fields.
    JobControl m_job;
    BatchProgress m_batch;
    OpenDocument m_doc;
    PlayerState m_player;
    WorkingFileSet m_files;
    plenvo::FileHandle& g_hWorkingFile = m_files.g_hWorkingFile;
    plenvo::FileHandle& g_hTestPcmFile = m_files.g_hTestPcmFile;
    plenvo::FileHandle& g_hTempPcmFile = m_files.g_hTempPcmFile;
    QString& g_pszWorkingPath = m_files.g_pszWorkingPath;
    QString& g_pszOldBackupPath = m_files.g_pszOldBackupPath;
    QString& g_pszSourcePath = m_files.g_pszSourcePath;
    QString& g_pszTempCopyPath = m_files.g_pszTempCopyPath;
    std::atomic<int>& g_bWorkerBusy = m_files.g_bWorkerBusy;
    std::atomic<int>& g_bCopyFailed = m_files.g_bCopyFailed;
    std::atomic<int>& g_bResetResultPanel = m_files.g_bResetResultPanel;

    // Handles and links
    plenvo::Profile* m_pApp = nullptr;
    QPointer<plenvo::WindowBase> m_hConvertProgressWnd;
    QPointer<plenvo::WindowBase> m_hBatchProgressWnd;
    QPointer<plenvo::WindowBase> m_hBatchWnd;
    void* m_pBatchDlg = nullptr;
    QPointer<QWidget> m_hWaitWnd;
    QPointer<QWidget> m_hAddFoldersWnd;
    QPointer<plenvo::WindowBase> m_hSettingsNotifyWnd;
    int m_bWinXPOrLater = 1;
    std::uint8_t m_bWin2K = 0;
    void* m_pBatchList = nullptr;
    std::unique_ptr<plenvo::ITaskbarList3> m_pTaskbarList;

    // The open file and its audio data
    int& m_nFileType = m_doc.m_nFileType;
    int& m_nFileTypeBeforeBatch = m_doc.m_nFileTypeBeforeBatch;
    int& m_bFileLoaded = m_doc.m_bFileLoaded;
    int& m_bLoadingFile = m_job.m_bLoadingFile;
    int& m_bOpenFailed = m_job.m_bOpenFailed;
    int& m_bAacInMp4 = m_doc.m_bAacInMp4;
    short& m_nMp3ChannelMode = m_doc.m_nMp3ChannelMode;
    int& m_nBitrate = m_doc.m_nBitrate;
    int& m_nSourceSampleRate = m_doc.m_nSourceSampleRate;
    short& m_nSourceChannels = m_doc.m_nSourceChannels;
    int& m_bBackupOnSave = m_doc.m_bBackupOnSave;
    int& m_bSaving = m_job.m_bSaving;
    bool& m_bLeftAsItIsSaid = m_job.m_bLeftAsItIsSaid;
    short& m_nPendingSteps = m_batch.m_nPendingSteps;
    unsigned short& m_nSourceDriveType = m_doc.m_nSourceDriveType;
    unsigned short& m_nChannels = m_doc.m_nChannels;
    unsigned short& m_nBitsPerSample = m_doc.m_nBitsPerSample;
    unsigned short& m_nBatchBits = m_doc.m_nBatchBits;
    unsigned short& m_wFormatTag = m_doc.m_wFormatTag;
    int& m_nDataSize = m_doc.m_nDataSize;
    int& m_nDataOffset = m_doc.m_nDataOffset;
    int& m_nFileSizeLow = m_doc.m_nFileSizeLow;
    int& m_nFileSizeHigh = m_doc.m_nFileSizeHigh;
    int& m_nScanDataSize = m_doc.m_nScanDataSize;
    int& m_nScanDataOffset = m_doc.m_nScanDataOffset;
    void*& m_pMappedView = m_doc.m_pMappedView;
    int& m_nDurationMs = m_doc.m_nDurationMs;
    int& m_nApeFileLevel = m_doc.m_nApeFileLevel;
    int m_nAllocGranularity = 65536;
    int m_nProcessors = 1;

    // Jobs and requests (read by worker callbacks too)
    int& m_bModified = m_job.m_bModified;
    int& m_bCanUndo = m_job.m_bCanUndo;
    int& m_bCanRedo = m_job.m_bCanRedo;
    int& m_bOperationBusy = m_job.m_bOperationBusy;
    int& m_bConvertBusy = m_job.m_bConvertBusy;
    int& m_bJobRunning = m_job.m_bJobRunning;
    int& m_bStopRequested = m_job.m_bStopRequested;
    int& m_bExitRequested = m_job.m_bExitRequested;
    int& m_bPauseRequested = m_job.m_bPauseRequested;
    int& m_bPausedWaiting = m_job.m_bPausedWaiting;
    int& m_bBatchNormalizing = m_job.m_bBatchNormalizing;
    int& m_bBatchTesting = m_job.m_bBatchTesting;
    int& m_bNormalizing = m_job.m_bNormalizing;
    int& m_bTesting = m_job.m_bTesting;
    int& m_bConverting = m_job.m_bConverting;
    unsigned short& m_nConvertPercent = m_batch.m_nConvertPercent;
    int& m_nModeCode = m_job.m_nModeCode;
    int& m_nConversionType = m_job.m_nConversionType;
    int& m_nBatchOutputType = m_job.m_nBatchOutputType;
    int& m_nBatchConvType = m_job.m_nBatchConvType;
    double& m_dPass1StepFraction = m_batch.m_dPass1StepFraction;
    double& m_dDecodeStepShare = m_batch.m_dDecodeStepShare;

    // Command and control state
    int m_bTestEnabled = 1;
    int m_bNormalizeEnabled = 1;
    int m_bCloseEnabled = 1;
    int m_bOpenEnabled = 1;
    int m_bComboEnabled = 1;
    int m_bIdleUiApplied = 1;
    // The file named on the command line plays once its copy is complete, unless
    // a command took it over meanwhile.
    int m_bCommandLinePlayDue = 0;
    int m_bStatusProgressShown = 0;
    // The window's Close (close box, Alt+F4) is allowed; jobs grey it.
    int m_bSysCloseEnabled = 1;

    // Options and display
    int m_bShowDb = 0;
    unsigned short m_nTestLevelMode = 0;
    unsigned short m_nThemeCode = 0;
    int m_bBeep = 0;
    int m_bAlwaysOnTop = 0;
    int m_bUseDatabase = 1;
    int m_bDatabaseReady = 0;
    QString m_strDataFolder; // where the start-up check makes the results database
    int m_nDatabaseSize = 1;
    int& m_bRepeat = m_player.m_bRepeat;
    int& m_bRepeatAll = m_player.m_bRepeatAll;
    int& m_bShuffle = m_player.m_bShuffle;
    int& m_bMuted = m_player.m_bMuted;
    short& m_nLevelVolume = m_player.m_nLevelVolume;
    int m_nTooltipShowTime = 800;
    unsigned short m_nSliderPosLeft = 100;
    unsigned short m_nSliderPosRight = 100;
    QColor m_crWhite = QColor(255, 255, 255);
    QColor m_crBlue = QColor(30, 30, 203);
    QColor m_crGreen = QColor(20, 179, 97);

    // Playback
    void*& m_pFmodSystem = m_player.m_pFmodSystem;
    PlayerChannel*& m_pFmodChannel = m_player.m_pFmodChannel;
    void*& m_pFmodSound = m_player.m_pFmodSound;
    int& m_nFmodResult = m_player.m_nFmodResult;
    int& m_bPlaybackStarted = m_player.m_bPlaybackStarted;
    std::uint8_t& m_bChannelPlaying = m_player.m_bChannelPlaying;
    std::uint8_t& m_bChannelPaused = m_player.m_bChannelPaused;
    int& m_bAutoNext = m_player.m_bAutoNext;
    int& m_bSeekFollowsPlayback = m_player.m_bSeekFollowsPlayback;
    int& m_bPositionDisplayOn = m_player.m_bPositionDisplayOn;
    float& m_fFadeVolume = m_player.m_fFadeVolume;
    float& m_fFadeStep = m_player.m_fFadeStep;
    unsigned short& m_nFadeCount = m_player.m_nFadeCount;
    unsigned& m_nTaskbarTicks = m_player.m_nTaskbarTicks;
    unsigned& m_nTaskbarPercent = m_player.m_nTaskbarPercent;
    unsigned& m_nTicksPerPercent = m_player.m_nTicksPerPercent;

    // Options of the level-and-gain pass
    int m_bNormalizeToMax = 0;
    int m_bBatchAverageLevel = 0;
    int m_bKeepChannelRatio = 0;
    int m_bMapInWindows = 0;
    int& m_bMappedReadOnly = m_doc.m_bMappedReadOnly;

    LevelResults m_levels;
    plenvo::EncoderSettings m_encoder;

    // Strings
    QString& m_strOpenPath = m_doc.m_strOpenPath;
    QString& m_strFileName = m_doc.m_strFileName;
    QString& m_strPrevFileName = m_doc.m_strPrevFileName;
    QString& m_strUndoCopyPath = m_doc.m_strUndoCopyPath;
    QString& m_strOutMp3 = m_doc.m_strOutMp3;
    QString& m_strOutFlac = m_doc.m_strOutFlac;
    QString& m_strOutOgg = m_doc.m_strOutOgg;
    QString& m_strOutApe = m_doc.m_strOutApe;
    QString& m_strOutAac = m_doc.m_strOutAac;
    QString& m_strPrevOpenPath = m_doc.m_strPrevOpenPath;
    QString& m_strOldName = m_doc.m_strOldName;
    QString m_strLevelUnitText = QStringLiteral("0 dB");
    QString& m_strOutWav = m_doc.m_strOutWav;
    QString m_strOutputFolder;
    QString m_strPatchFolder;
    QString m_strCurrentItem;
    QString& m_strSourcePath = m_doc.m_strSourcePath;
    QString& m_strSourceName = m_doc.m_strSourceName;
    QString& m_strTempWorkPath = m_doc.m_strTempWorkPath;
    QString m_strLanguage;
    QString m_strConvertFolder;
    QString& m_strTempWav = m_doc.m_strTempWav;
    QString m_strSavedTitle;
    QString m_strSizeText;

    // ---- members of the other subsystems (each block extended only by its own) ----
    // [engine members]
    // The "fmt " body of the WAV last opened, as stored.
    QByteArray& m_pWaveFormat = m_doc.m_pWaveFormat;
    // The worker copying the opened WAV to its working copy (destruction joins it).
    std::shared_ptr<class WavCopyWorker> m_pWavCopyWorker;
    // Length of the file before the last read-write pass: the truncation keeps
    // what belonged to it (0 = unknown; used once).
    qint64& m_nFileSizeBeforePass = m_doc.m_nFileSizeBeforePass;
    // Progress counters of the pass and of the 16-bit copy during a normalization.
    int& m_nProgressStepCount = m_batch.m_nProgressStepCount;
    int& m_nConvertStepsSent = m_batch.m_nConvertStepsSent;
    // Batch pass progress: step shares and parities (set by the batch step), the
    // pass-2 fraction (pass 1 uses m_dPass1StepFraction), carries and parities.
    double& m_dPass1StepShare = m_batch.m_dPass1StepShare;
    double& m_dPass2StepShare = m_batch.m_dPass2StepShare;
    int& m_bPass1ShareOdd = m_batch.m_bPass1ShareOdd;
    int& m_bPass2ShareOdd = m_batch.m_bPass2ShareOdd;
    double& m_dPass2StepFraction = m_batch.m_dPass2StepFraction;
    int& m_nPass1StepCarry = m_batch.m_nPass1StepCarry;
    int& m_nPass2StepCarry = m_batch.m_nPass2StepCarry;
    int& m_bPass1StepsOdd = m_batch.m_bPass1StepsOdd;
    int& m_bPass2StepsOdd = m_batch.m_bPass2StepsOdd;
    // A stop seen during a batch pass 2, and per decoded type the stop notice the
    // type's encoder gives (APE: m_bBatchCancelledApe).
    int& m_bBatchCancelSeen = m_batch.m_bBatchCancelSeen;
    int& m_bBatchCancelledOgg = m_batch.m_bBatchCancelledOgg;
    int& m_bBatchCancelledAac = m_batch.m_bBatchCancelledAac;
    int& m_bBatchCancelledAlac = m_batch.m_bBatchCancelledAlac;
    // Batch test progress of the peak scan: the file's budget and carried fraction.
    double& m_dBatchFileSteps = m_batch.m_dBatchFileSteps;
    double& m_dBatchStepFraction = m_batch.m_dBatchStepFraction;
    // Float extremes of the last scan of float data.
    float& m_fPeakMinL = m_doc.m_fPeakMinL;
    float& m_fPeakMinR = m_doc.m_fPeakMinR;
    float& m_fPeakMaxL = m_doc.m_fPeakMaxL;
    float& m_fPeakMaxR = m_doc.m_fPeakMaxR;
    // The 16-bit copy of a 24/32-bit WAV and its source's data chunk.
    QString& m_str16BitCopyPath = m_doc.m_str16BitCopyPath;
    int& m_nSourceDataOffset = m_doc.m_nSourceDataOffset;
    int& m_nSourceDataSize = m_doc.m_nSourceDataSize;
    // [codecs members: MP3]
    // The current source is an MP3 file (set by Open and the batch steps).
    int& m_bMp3File = m_doc.m_bMp3File;
    // Rate and channels of the last decoded stream's fmt chunk.
    int& m_nDecodedSampleRate = m_doc.m_nDecodedSampleRate;
    unsigned short& m_nDecodedChannels = m_doc.m_nDecodedChannels;
    // The batch normalization step of MP3 files runs (cleared by a stop notice).
    int& m_bBatchStepActive = m_batch.m_bBatchStepActive;
    // [codecs members: FLAC and Ogg Vorbis]
    // The open Ogg Vorbis stream's serial number (-1: none; encodes then pick a
    // random one) and the bit rates of its identification header.
    int& m_nOggSerial = m_doc.m_nOggSerial;
    int& m_nOggBitrateUpper = m_doc.m_nOggBitrateUpper;
    int& m_nOggBitrateNominal = m_doc.m_nOggBitrateNominal;
    int& m_nOggBitrateLower = m_doc.m_nOggBitrateLower;
    int& m_nOggBitrateAverage = m_doc.m_nOggBitrateAverage;
    // [codecs members: Monkey's Audio]
    // The decode worker of the last APE open (its destruction joins the thread).
    std::shared_ptr<class ApeDecodeJob> m_pApeDecodeJob;
    // A stop reached the gain engine during a batch normalization of an APE file:
    // the APE encoder gives the stop notice and clears it.
    int& m_bBatchCancelledApe = m_batch.m_bBatchCancelledApe;
    // [codecs members: ACM]
    // The decode worker of the compressed WAV last opened (its destruction joins it).
    std::shared_ptr<class AcmDecodeWorker> m_pAcmDecodeWorker;
    // The view DecodeAcmWavToPcm leaves mapped at m_pMappedView.
    std::shared_ptr<class AcmMappedView> m_pAcmMappedView;
    // Set by ConvertToPcmWav while its AcmConvertFile runs.
    int& m_bUseChosenAcmFormat = m_doc.m_bUseChosenAcmFormat;
    // The conversion found the destination format equal to the source's.
    int& m_bFormatUnchanged = m_doc.m_bFormatUnchanged;
    // Drive type of the batch source of AcmDecodeToTemp (5: read-only medium).
    unsigned short& m_nDriveType = m_doc.m_nDriveType;

    // The size of the working file as the size line read it (all 64 bits).
    qint64& m_nFileSize64 = m_doc.m_nFileSize64;

    // [editing: format openers: members]
    // The decode worker of the last FLAC, Ogg Vorbis, AAC or ALAC open (its
    // destruction gives it up and joins it).
    std::shared_ptr<class OpenerDecodeJob> m_pOpenerDecodeJob;
    // The sound of the open MP4 file: 1 AAC, 0 ALAC (Save and Undo choose by it).
    int g_nMp4AudioKind = 1;
    // [end of editing: format openers: members]

    // [editing: open: members]
    // File-list indexes after and before the entry LoadFile was given (Next and
    // Previous read them); Previous/Next, the converter's reopen and a running PCM
    // conversion set the three flags that change how LoadFile treats the list.
    int m_nNextIndex = 0;
    int m_nPrevIndex = 0;
    int m_bNavigating = 0;
    int m_bOpenResult = 0;
    int m_bPcmConverting = 0;
    // The worker of StartCopyWorkingToBackup (its destruction joins it).
    std::shared_ptr<class BackupCopyWorker> m_pBackupCopyWorker;
    // [end of editing: open: members]

    // [editing: test and results: members]
    // Gains of the last average or radio-gain analysis (dB; 400.0 = not measured).
    float m_fGainL = 400.0f;
    float m_fGainR = 400.0f;
    // Maximum levels without clipping (display unit), the smaller of the two
    // (dB for the gain kinds) and the recommended level (display unit).
    float m_fMaxLevelNoClipL = 0.0f;
    float m_fMaxLevelNoClipR = 0.0f;
    float m_fMaxLevelNoClip = 0.0f;
    float m_fRecommendedLevel = 0.0f;
    // Status-bar steps of the running test.
    int m_nProgressSteps = 0;
    // Save, Undo and Redo as they were when the running test started.
    int m_bTestSavedModified = 0;
    int m_bTestSavedCanUndo = 0;
    int m_bTestSavedCanRedo = 0;
    // [end of editing: test and results: members]

    // [editing: normalize: members]
    // [end of editing: normalize: members]

    // [editing: save, undo, redo, exit: members]
    // The tags read before a save, waiting to be written into the saved file.
    std::shared_ptr<struct SaveTagCarry> m_pSaveTags;
    // [end of editing: save, undo, redo, exit: members]

    // [commands and options: members]
    // [end of commands and options: members]

    // [AAC and ALAC: members]
    // The last answer of the AAC decoder boxes (MB_DONOTSHOWAGAIN: silenced).
    int g_nAacDecoderMessageFlags = 0;
    // [end of AAC and ALAC: members]

    // [panel and player: members]
    // The program's names for the level panel's state (kept where the engine reads it).
    int& m_nLevelPosL = m_levels.m_nLevelStepL;
    int& m_nLevelPosR = m_levels.m_nLevelStepR;
    unsigned short& m_nSliderPosL = m_nSliderPosLeft;
    unsigned short& m_nSliderPosR = m_nSliderPosRight;
    float& m_fLevelL = m_levels.m_fPeakLevelL;
    float& m_fLevelR = m_levels.m_fPeakLevelR;
    unsigned short& m_nTestLevel = m_nTestLevelMode;
    QString& m_strLevelText = m_strLevelUnitText;
    int& m_bCanPlay = m_doc.m_bFileLoaded;
    int& m_bPlayStarted = m_player.m_bPlaybackStarted;
    int& m_bReplay = m_player.m_bRepeat;
    int& m_bLooping = m_player.m_bRepeatAll;
    int& m_bAutoAdvance = m_player.m_bAutoNext;
    int& m_bSeekFollowsPlay = m_player.m_bSeekFollowsPlayback;
    int& m_bShowPlayPosition = m_player.m_bPositionDisplayOn;
    unsigned short& m_nFadeSteps = m_player.m_nFadeCount;
    // The sound output, the play copy, the fades and the playlist's walk state.
    std::shared_ptr<struct PanelPlayer> m_pPanel = MakePanelPlayer();
    PanelPlayer& Panel() { return *m_pPanel; }
    // [end of panel and player: members]

    // [converter: members]
    int m_bExploreWhenDone = 0;
    int m_bOpenWhenDone = 0;
    // [end of converter: members]

    // [tag editor: members]
    int m_nTagEditorKind = -1;
    // [end of tag editor: members]

    // Fonts made by OnInitDialog (entry 9 is never made).
    std::array<QFont, 10> m_fonts;

    // ---- member controls (created by OnInitDialog) ----
    CSliderColor* m_sliderLevelLeft = nullptr;
    CSliderColor* m_sliderLevelRight = nullptr;
    CSliderColorVolume* m_sliderVolume = nullptr;
    CXScrollBar* m_seekBar = nullptr;
    CProgressCtrlX* m_meterRight = nullptr;
    CProgressCtrlX* m_meterLeft = nullptr;
    QLabel* m_staticTargetLeft = nullptr;
    QLabel* m_staticTargetRight = nullptr;
    QComboBox* m_comboFile = nullptr;
    QToolBar* m_pToolBar = nullptr;
    QMenuBar* m_menuBar = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_statusPart1 = nullptr;
    CProgressCtrlX* m_progressStatus = nullptr;
    QPushButton* m_btnTest = nullptr;
    QPushButton* m_btnNormalize = nullptr;
    QRadioButton* m_radioPeakLevel = nullptr;
    QRadioButton* m_radioAverageLevel = nullptr;
    QPushButton* m_btnPlay = nullptr;
    QPushButton* m_btnStop = nullptr;
    QPushButton* m_btnMute = nullptr;
    QPushButton* m_btnPrevious = nullptr;
    QPushButton* m_btnNext = nullptr;
    QPushButton* m_btnRepeat = nullptr;
    QPushButton* m_btnShuffle = nullptr;
    CSpinButtonCtrl* m_spinLeft = nullptr;
    CSpinButtonCtrl* m_spinRight = nullptr;
    std::array<QLabel*, 34> m_labels{};

    // ---- timer hub ----
    void OnTimer(unsigned id) override;

    // ---- application messages ----
    using AppMessageHandler = plenvo::LRESULT (CPlenvov10Dlg::*)(plenvo::WPARAM, plenvo::LPARAM);
    // The handler of a MainDialogAppMessage (null for a number the window does not handle).
    static AppMessageHandler FindAppMessageHandler(unsigned message);
    plenvo::LRESULT OnAppMessage(unsigned message, plenvo::WPARAM wParam,
                                 plenvo::LPARAM lParam) override;

    // The batch step of a BatchJobTimerId (null for other ids).
    using BatchStep = plenvo::LRESULT (CPlenvov10Dlg::*)(plenvo::WPARAM, plenvo::LPARAM);
    static BatchStep FindBatchStep(unsigned timerId);

    // Conversion forwarders (WM_CONV_... messages)
    plenvo::LRESULT OnConversionType0(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType0FromMp3(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType2(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType3(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType4(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType5(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType6(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType7(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType8(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType9(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType10(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType11(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType12(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType13(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType14(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType15(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType16(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType17(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType18(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType19(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConversionType20(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnConvertMp3ToMp3(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnMp3DllNotify(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnRunBatchWindow(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT OnCloseFile(plenvo::WPARAM, plenvo::LPARAM);

    // ---- later work: conversion drivers (converter) ----
    void ConvertWavToMp3();
    void ConvertMp3ToWav();
    void ConvertWavToWav();
    void ConvertFlacToWav();
    void ConvertWavToFlac();
    void ConvertFlacToMp3();
    void ConvertOggToWav();
    void ConvertOggToMp3();
    void ConvertWavToOgg();
    void ConvertFlacToOgg();
    void ConvertApeToWav();
    void ConvertApeToMp3();
    void ConvertWavToApe();
    void ConvertApeToOgg();
    void ConvertAacToWav();
    void ConvertWavToAac();
    void ConvertFlacToAac();
    void ConvertApeToAac();
    void ConvertAacToAac();
    void ConvertAlacToWav();
    void ConvertWavToAlac();

    // ---- later work: batch job steps ----
    plenvo::LRESULT BatchNormalizeMp3Step(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchNormalizeWavStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchNormalizeApeStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchNormalizeFlacStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchNormalizeOggStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchNormalizeM4aStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchTestWavStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchTestMp3Step(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchTestFlacStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchTestApeStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchTestOggStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchTestM4aStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchConvertMp3Step(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchConvertWavStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchConvertWavToFlacStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchConvertWavToOggStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchConvertWavToApeStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchConvertWavToAacStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchConvertFlacToWavStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchConvertFlacToMp3Step(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchConvertFlacToOggStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchConvertFlacToAacStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchConvertOggToWavStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchConvertOggToMp3Step(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchConvertApeToWavStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchConvertApeToMp3Step(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchConvertApeToOggStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchConvertApeToAacStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchConvertM4aToWavStep(plenvo::WPARAM, plenvo::LPARAM);
    plenvo::LRESULT BatchConvertAacToAacStep(plenvo::WPARAM, plenvo::LPARAM);

    // ---- later work: single-file editing, player, panel ----
    int LoadFile(QString path);
    // A command that needs the file named on the command line loads it now when
    // its timer has not yet fired; true when it did.
    bool LoadPendingCommandLineFile();
    // The start of Test and Normalize: false when `command` is not to run now. Asked
    // for while a load runs further down this stack (an opener waiting for its
    // decoder), it runs once the load has ended; before the command-line file's
    // load began, that file is loaded first (false when that failed: the load has
    // said why). The command takes the file over from the start-up's play.
    bool ReadyForFileCommand(void (CPlenvov10Dlg::*command)());
    static constexpr int kCommandDuringLoadRetryMs = 50;
    // A working copy complete and whole: the open did not fail, no worker writes it.
    bool OpenFileIsPlayable() const;
    void OnFileOpen();
    void OnFileClose();
    void OnFileSave();
    void OnFileSaveAs();
    void OnUndo();
    void OnRedo();
    void OnTest();
    void OnNormalize();
    void OnPlayPause();
    void OnStop();
    void OnVolumeUp();
    void OnVolumeDown();
    void OnMute();
    void OnPrevious();
    void OnNext();
    void OnShuffle();
    void OnRepeat();
    void OnRepeatAll();
    void OnShowPercent();
    void OnShowDb();
    void OnTestPeakLevel();
    void OnTestAverageLevel();
    void PlayNext();
    void ResetPositionDisplay();
    void ResetDurationDisplay();
    void ResetResultPanel();
    void ApplyButtonTheme();
    void ApplyPaintTheme(int theme);
    // Language and theme ticks of the Options menu (the stored choices).
    void UpdateShellTicks();
    // 42 once the opener runs; a page no program showed is reported when it ends.
    int OpenDownloadPage();
    int ShowShellExecuteError(unsigned code);
    // An address (a web page, a mail address, a folder) shown by the desktop, or
    // the box that says no program showed it.
    void OpenWithDesktop(const QUrl& url);
    // A folder in the file manager; a name that is no folder is never handed over.
    void OpenFolder(const QString& folder);
    void TruncateWorkingFile();
    void OnVersionCheckTimer();

    // ---- later work: shell commands ----
    void OnTagEditor();
    // The tag editor on a file (the open document or a batch row), modal over parent.
    void RunTagEditorOn(const QString& path, int fileType, bool inMp4, QWidget* parent = nullptr);
    void OnBatchProcessor();
    void OnConverter();
    void OnConvertToWav();
    void OnConvertToMp3();
    void OnConvertToFlac();
    void OnConvertToOgg();
    void OnConvertToApe();
    void OnConvertToAlac();
    void OnConvertToAac();
    void OnEncoderProperties();
    void OnAlwaysOnTop();
    void OnBeepWhenFinished();
    void OnUseDatabase();
    void OnClearDatabase();
    void OnDatabase();
    // Whether a run (a Test, a batch test or normalization) uses the results
    // database: when wanted and ready. One the start-up check could not make
    // ready is checked again first; when it still is not, *whyNot names it
    // and the reason, for the run to say once.
    bool DatabaseForRun(bool wanted, plenvo::UserMessage* whyNot);
    // A batch test, normalization or conversion runs.
    bool BatchJobRunning() const;
    void OnLanguage(unsigned id);
    void OnTheme(unsigned id);
    void OnSetDefaultForType(unsigned id);
    void OnHelp();
    void OnOpenHomepage();
    void OnAbout();
    void OnSelChangeFileCombo();
    void OnOK();

protected:
    // Runs the step of one batch timer (after the timer was killed).
    virtual void RunBatchJobStep(unsigned timerId);

    void closeEvent(QCloseEvent* e) override;
    // Keys of the accelerator table win over the keys of the window's controls
    // and over the menu bar's access keys.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // A key some command of the window is bound to.
    bool IsAcceleratorKey(const QKeySequence& key) const;
    // Settings of the constructor and of OnInitDialog.
    void ReadLanguage();
    void ReadStartupSettings(const QString& dataFolder);
    void ReadTestLevel();

    // Window building.
    void BuildFonts();
    void BuildCommandBars();
    void BuildStatusLine();
    void BuildLevelPanel();
    void InitialiseLevelPanel();
    void RegisterControl(int id, QWidget* w);
    QLabel* MakeLabel(int index, int id, const QString& text);

    void OnUiStateTimer();
    void OnPlaybackTick(unsigned id);
    void SetTwoDigitText(unsigned value, QLabel* label);
    // Closes the dialog once the nested loops that called the exit procedure unwound.
    void FinishExit();
    void SetWindowTitleText(const QString& title);

    QHash<int, QWidget*> m_controls;
    QHash<unsigned, QAction*> m_commandActions;
    // Test's and Normalize's keys while their own operation runs and the menu item
    // is greyed: they then act as the button captioned "Cancel".
    QHash<unsigned, QShortcut*> m_cancelKeys;
    QHash<unsigned, QAction*> m_toolbarActions;
    bool m_bClosing = false;
    bool m_bChangingWindowFlags = false;
    bool m_bQuietExit = false;
    bool m_bInitialised = false;
    // m_bModified when the running operation began; -1 when none was recorded.
    int m_nModifiedBeforeOperation = -1;
};
