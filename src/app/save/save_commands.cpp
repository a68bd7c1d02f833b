// Save, Save As, Undo and Redo of the open document, and the unsaved-changes
// question. The user's file is only ever replaced whole (a temporary beside it,
// flushed, renamed over it); the version it replaces is kept as a hard link (or a
// copy) under a free ".bak" name, and Undo and Redo exchange the two names in one
// step after the working copy has been rebuilt from the version coming back.
#include "app/main_dialog.h"
#include "app/open/document_copies.h"
#include "app/panel/panel_state.h"

#include "app/editing/format_openers.h"
#include "app/jobs/dialog_job_host.h"
#include "app/open/file_filters.h"
#include "app/open/open_messages.h"
#include "app/save/save_tags.h"
#include "app/services/file_errors.h"
#include "app/services/file_types.h"
#include "app/services/output_names.h"
#include "app/shell/wait_dialog.h"
#include "app/services/size_text.h"
#include "app/shell/x_file_dialog.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/win_error.h"
#include "codecs/decoders/ape_decoder.h"
#include "codecs/decoders/flac_decoder.h"
#include "codecs/decoders/flac_ogg_decode_support.h"
#include "codecs/decoders/ogg_decoder.h"
#include "engine/wav_file.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "platform/system/file_replacement.h"
#include "platform/system/file_versions.h"
#include "platform/system/leftover_record.h"
#include "ui/message_box.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include <memory>

using namespace plenvo;

namespace {

// Working copies above this size get the wait box in Save As.
constexpr qint64 kSaveAsWaitBoxSize = 10485760;

SaveTagCarry& TagCarry(CPlenvov10Dlg& d)
{
    if (!d.m_pSaveTags)
        d.m_pSaveTags = std::make_shared<SaveTagCarry>();
    return *d.m_pSaveTags;
}

// The window while Save, Save As, Undo or Redo works on the files: every command
// that could touch them greyed, the busy flag held (a plain store: no worker runs).
void LockForFileWork(CPlenvov10Dlg& d, int statusId)
{
    d.SetStatusText(1, LoadString(statusId));
    d.m_bSaving = 1;
    d.m_bModified = 0;
    d.m_bPlaybackStarted = 0;
    d.m_bCanRedo = 0;
    d.m_bCanUndo = 0;
    d.g_bWorkerBusy.store(1);
    d.ResetPositionDisplay();
    d.StopPlayback();
    for (unsigned id : {ID_TB_OPEN, ID_TB_UNDO, ID_TB_REDO, ID_TB_CONVERTER, ID_TB_TAG_EDITOR,
                        ID_TB_PROCESSOR, ID_TB_EXIT, ID_TB_SAVE})
        d.EnableToolbarButton(id, false);
    for (QPushButton* b : {d.m_btnPrevious, d.m_btnNext, d.m_btnRepeat, d.m_btnShuffle, d.m_btnTest,
                           d.m_btnNormalize}) {
        if (b)
            b->setEnabled(false);
    }
}

// The end of every way through Save, Save As, Undo and Redo.
void UnlockAfterFileWork(CPlenvov10Dlg& d, int canUndo, int canRedo, int modified)
{
    d.m_bCanUndo = canUndo;
    d.m_bCanRedo = canRedo;
    d.m_bModified = modified;
    d.EnableToolbarButton(ID_TB_UNDO, canUndo != 0);
    d.EnableToolbarButton(ID_TB_REDO, canRedo != 0);
    d.EnableToolbarButton(ID_TB_SAVE, modified != 0);
    for (unsigned id : {ID_TB_OPEN, ID_TB_CONVERTER, ID_TB_PROCESSOR, ID_TB_EXIT})
        d.EnableToolbarButton(id, true);
    d.EnableToolbarButton(ID_TB_TAG_EDITOR, d.m_nFileType == FILE_TYPE_MP3);
    d.m_bSaving = 0;
    d.g_bWorkerBusy.store(0);
    d.SetStatusText(1, QString());
    if (d.m_btnTest)
        d.m_btnTest->setEnabled(true);
    if (d.m_btnNormalize)
        d.m_btnNormalize->setEnabled(d.m_nSourceDriveType != 5);
}

class WaitBox {
public:
    WaitBox(CPlenvov10Dlg& d, const QString& path)
    {
        m_box = new CWaitDlg(&d, 0, &d);
        m_box->SetMessage(LoadString(sid::kWaitSaving) + path + LoadString(sid::kWaitSavingTail), false);
        m_box->show();
    }
    ~WaitBox() { close(); }
    void close()
    {
        if (m_box) {
            m_box->Close();
            m_box = nullptr;
        }
    }

private:
    CWaitDlg* m_box = nullptr;
};

// The previous kept version (a file this program made) goes.
void DropKeptVersion(CPlenvov10Dlg& d)
{
    RemoveDocumentCopy(d, d.g_pszTempCopyPath);
    d.FreeTempCopyPathBuffer();
}

// Save or Save As of file did not happen: the reason, naming the user's file.
void ReportNotSaved(const QString& file, uint32_t code)
{
    if (!ReportLeftAsItIs(file, code))
        AfxMessageBox(NotSavedText(file, code, false), MB_ICONERROR);
}

// The working copy holds the changes Save and Save As write. When it is gone
// (another program removed or moved it), nothing is left that could be saved:
// says so naming the document's file and gives the document up, as a Test that
// finds no working copy does. True when it is gone.
bool ChangesGone(CPlenvov10Dlg& d, const QString& document)
{
    if (d.g_pszWorkingPath.isEmpty() || PathExists(d.g_pszWorkingPath))
        return false;
    // While it plays, the working copy lies under the player's scratch name;
    // the player gives it back before the files are worked on.
    const PanelPlayer& player = d.Panel();
    if (player.HasPlayCopy() && player.m_playCopyWorkingPath == d.g_pszWorkingPath
        && PathExists(player.m_playCopy.playPath))
        return false;
    AfxMessageBox(NotSavedText(document, ERROR_FILE_NOT_FOUND, true), MB_ICONERROR);
    d.m_bModified = 0;
    d.m_bCanUndo = 0;
    d.m_bCanRedo = 0;
    for (unsigned id : {ID_TB_SAVE, ID_TB_UNDO, ID_TB_REDO})
        d.EnableToolbarButton(id, false);
    ReleaseDocumentFiles(d);
    d.ResetResultPanel();
    return true;
}

// The working copy written into m_strOpenPath in the document's format; false
// after the failure was reported (the file then is as it was). document: the
// file whose changes these are, as it is on disk now (after any Tag Editor
// write); tagsFromDocument false: it holds another program's version, which the
// user chose to replace with the changes as they are.
bool WriteDocument(CPlenvov10Dlg& d, const QString& document, bool tagsFromDocument = true)
{
    if (IsDirectCopySave(d.m_nFileType, d.m_wFormatTag)) {
        bool sized = true;
        if (d.m_nFileType == FILE_TYPE_WAV) {
            // A size field the opened file overstated (its reading was clamped)
            // must not be saved with it.
            ScopedFile working(OpenReadWrite(d.g_pszWorkingPath));
            sized = working.isValid() && engine::FitWavSizesToFile(working.get());
        }
        // The working copy's audio with the tags the file holds now: it was
        // copied at the open, and the Tag Editor writes into the file itself.
        // A file that cannot be taken apart gives the working copy whole.
        DialogJobHost host(d);
        UserMessage message;
        bool written = false;
        if (sized && tagsFromDocument)
            written = WriteDirectCopy(d.m_nFileType, d.g_pszWorkingPath, document, d.m_strOpenPath, &host, &message);
        if (!written && sized && message.isNone())
            written = ReplaceWithCopyOf(d.g_pszWorkingPath, d.m_strOpenPath);
        if (written)
            return true;
        // The working copy is ours: the user knows the file that was not saved.
        const uint32_t code = message.isNone() ? GetLastError() : message.errorCode;
        if (!PathExists(d.g_pszWorkingPath))
            AfxMessageBox(NotSavedText(document, code, true), MB_ICONERROR);
        else
            ReportNotSaved(d.m_strOpenPath, code);
        return false;
    }
    int saved = 0;
    d.m_bLeftAsItIsSaid = false;
    switch (d.m_nFileType) {
    case FILE_TYPE_WAV: saved = d.SaveWavViaAcm(); break;
    case FILE_TYPE_FLAC: saved = d.SaveFlacFile(); break;
    case FILE_TYPE_OGG: saved = d.SaveOggFile(); break;
    case FILE_TYPE_APE: saved = d.SaveApeFile(); break;
    case FILE_TYPE_AAC:
    case FILE_TYPE_ALAC: saved = d.g_nMp4AudioKind == 1 ? d.SaveAacMp4File() : d.SaveAlacM4aFile(); break;
    default: break;
    }
    if (saved == 0 && !d.IsClosing() && !d.m_bLeftAsItIsSaid)
        AfxMessageBox(LoadString(sid::kSorryButThe) + d.m_strOpenPath + LoadString(sid::kWasNotSaved),
                      MB_ICONERROR);
    return saved != 0;
}

// Undo or Redo did not happen: the reason, naming the user's file, never the
// kept version or the working copy.
void ReportOtherVersionNotBack(const CPlenvov10Dlg& d, uint32_t code)
{
    AfxMessageBox(OtherVersionNotBackText(d.m_strOpenPath, code, !PathExists(d.g_pszTempCopyPath)),
                  MB_ICONERROR);
}

// Makes the working copy of `version` (the kept version, or the file itself)
// into the new file `out`. False when it failed; *code then holds the reason
// where one is known (the decoder's own words would name the version).
bool RebuildWorkingCopy(CPlenvov10Dlg& d, const QString& version, const QString& out, uint32_t* code)
{
    *code = 0;
    // out is the one work file of the rebuild: the copy or decode fills it.
    const WorkFileScope into(out);
    if (IsDirectCopySave(d.m_nFileType, d.m_wFormatTag)) {
        if (ReplaceWithCopyOf(version, out))
            return true;
        *code = GetLastError();
        return false;
    }
    DialogJobHost host(d);
    codecs::CodecProgress progress;
    // The rebuild is not a job the user can stop or pause.
    progress.check.honourPause = false;
    progress.check.swallowStop = true;
    bool ok = false;
    switch (d.m_nFileType) {
    case FILE_TYPE_WAV: {
        const short r = d.AcmConvertFile(version, out, 0);
        ok = r == 1 || r == 2;
        break;
    }
    case FILE_TYPE_FLAC: {
        d.SetModeCode(-1);
        const auto r = codecs::DecodeIntoNewFile(&codecs::DecodeFlacStream, version, out, progress, &host);
        ok = r.outcome == codecs::CodecOutcome::Done;
        *code = r.message.errorCode;
        break;
    }
    case FILE_TYPE_OGG: {
        const auto r = codecs::DecodeIntoNewFile(&codecs::DecodeOggStream, version, out, progress, &host);
        ok = r.outcome == codecs::CodecOutcome::Done;
        *code = r.message.errorCode;
        break;
    }
    case FILE_TYPE_APE: {
        const codecs::ApeDecodeResult r = codecs::RunApeDecodeWorker(version, out);
        ok = r.code == codecs::kApeDecodeDone;
        *code = r.message.errorCode;
        break;
    }
    case FILE_TYPE_AAC:
    case FILE_TYPE_ALAC:
        SetLastError(ERROR_SUCCESS);
        ok = d.g_nMp4AudioKind == 1 ? d.RestoreAacWorkingWav(version, out) : d.RestoreAlacWorkingWav(version, out);
        *code = ok ? 0 : GetLastError();
        break;
    default: break;
    }
    return ok;
}

// The working copy of `version` built beside the present one, complete; its
// path, or empty when that failed (*code: why, where known; nothing is left).
QString RebuildBesideWorkingCopy(CPlenvov10Dlg& d, const QString& version, uint32_t* code)
{
    FileHandle fd = kInvalidFile;
    const QString rebuilt = CreateUniqueSibling(d.g_pszWorkingPath + QStringLiteral(".part"), &fd);
    CloseFile(fd);
    if (rebuilt.isEmpty()) {
        *code = GetLastError();
        return QString();
    }
    if (!RebuildWorkingCopy(d, version, rebuilt, code)) {
        RemoveFile(rebuilt);
        return QString();
    }
    return rebuilt;
}

// The file at the document's name is not the version this program opened or saved
// last: another program wrote it meanwhile.
bool ChangedByAnotherProgram(const CPlenvov10Dlg& d)
{
    if (!d.m_files.m_sourceIdentity)
        return false;
    const std::optional<FileIdentity> now = ReadFileIdentity(d.g_pszSourcePath);
    return now && *now != *d.m_files.m_sourceIdentity;
}

// Asks before another program's version is replaced; false leaves it alone.
bool ConfirmReplacingOtherVersion(CPlenvov10Dlg& d)
{
    const int answer = AfxMessageBox(LoadString(sid::kSorryBut) + LoadString(sid::kTheFile) + d.g_pszSourcePath
                                         + LoadString(sid::kChangedByAnotherProgram)
                                         + LoadString(sid::kReplaceChangedFile),
                                     MB_YESNO | MB_ICONWARNING)
        & 0xFFFF;
    return answer == IDYES;
}

// The kept version at path holds another program's version: it stays on disk.
void KeepForUser(CPlenvov10Dlg& d, const QString& path)
{
    d.m_files.m_keptForUser.append(path);
    ForgetLeftover(path);
}

int SaveAsFilterIndex(int fileType)
{
    switch (fileType) {
    case FILE_TYPE_WAV: return 2;
    case FILE_TYPE_MP3: return 3;
    case FILE_TYPE_FLAC: return 4;
    case FILE_TYPE_OGG: return 5;
    case FILE_TYPE_APE: return 6;
    default: return 7;
    }
}

// The kinds as the refusal of another kind's name calls them.
QString KindText(NamedKind kind, int fileType)
{
    switch (kind) {
    case NamedKind::Wav: return QStringLiteral("WAV");
    case NamedKind::Mp3: return QStringLiteral("MP3");
    case NamedKind::Flac: return QStringLiteral("FLAC");
    case NamedKind::Ogg: return QStringLiteral("Ogg Vorbis");
    case NamedKind::Ape: return QStringLiteral("APE");
    case NamedKind::RawAac: return QStringLiteral("raw AAC");
    case NamedKind::Mp4:
        if (fileType == FILE_TYPE_ALAC)
            return QStringLiteral("ALAC in MP4");
        return fileType == FILE_TYPE_AAC ? QStringLiteral("AAC in MP4") : QStringLiteral("MP4");
    case NamedKind::None: break;
    }
    return QString();
}

// Save As writes the document's own format: under a name whose extension the
// program opens as another kind the file would lie about what it holds, and
// would not open again. Says so and is true for such a name.
bool RefusedAsAnotherKind(const QString& path, NamedKind document, int fileType)
{
    const NamedKind named = KindOfName(path);
    if (named == NamedKind::None || named == document)
        return false;
    const QString extension = path.mid(path.lastIndexOf(u'.') + 1);
    AfxMessageBox(LoadString(sid::kSaveAsOtherKind)
                      .arg(path, extension, KindText(named, -1), KindText(document, fileType)),
                  MB_ICONWARNING);
    return true;
}

// The panel tells the file as it now is on disk: its size and, where each
// encode gives another, its bit rate.
void ShowFileAsItNowIs(CPlenvov10Dlg& d)
{
    if (QLabel* line = d.GetLabel(IDC_LABEL_SIZE))
        line->setText(SizeLineText(QFileInfo(d.m_strOpenPath).size()));
    ShowEncodedBitRateLine(d, d.m_strOpenPath);
}

} // namespace

// ==== Save ====

void CPlenvov10Dlg::OnFileSave()
{
    if (m_bSaving || g_pszWorkingPath.isEmpty() || g_pszSourcePath.isEmpty())
        return;
    if (ChangesGone(*this, m_strOpenPath))
        return;
    // Written back, a chained or multiplexed file would keep one stream, and a
    // tag the writer cannot read would be lost.
    if (RefuseWriteBack(*this))
        return;
    // A file its owner marked read-only is left as it is, although its folder
    // would let a replacement in; the changes stay unsaved.
    if (IsReadOnlyFile(m_strOpenPath)) {
        ShowUserMessage(*this, FileTextMessage(sid::kReadOnlyLeftAsItIs, m_strOpenPath));
        return;
    }
    // No: the other version stays and the changes stay unsaved.
    const bool replacesOtherVersion = ChangedByAnotherProgram(*this);
    if (replacesOtherVersion && !ConfirmReplacingOtherVersion(*this))
        return;
    LockForFileWork(*this, sid::kFileIsSaving);
    TruncateWorkingFile();
    // A save that does not complete leaves the changes unsaved (Save offered,
    // Exit asking) and no version to undo to.
    auto abandon = [this] { UnlockAfterFileWork(*this, 0, 0, 1); };

    SaveTagCarry& carry = TagCarry(*this);
    UserMessage message;
    if (!ReadDocumentTags(m_nFileType, m_wFormatTag, m_strOpenPath, carry, &message)) {
        ShowUserMessage(*this, message);
        abandon();
        return;
    }

    // The file as it is stays reachable under a free ".bak" name until the new
    // content is in place: the previous kept version goes first.
    DropKeptVersion(*this);
    const QString wantedBak = ReplaceExtension(m_strOpenPath, QStringLiteral(".bak"));
    const QString kept = KeepPreviousVersion(m_strOpenPath, wantedBak);
    if (kept.isEmpty()) {
        ReportNotSaved(m_strOpenPath, GetLastError());
        ClearTagCarry(carry);
        abandon();
        return;
    }

    g_pszTempCopyPath = kept;
    bool saved;
    {
        std::unique_ptr<WaitBox> wait;
        if (!IsDirectCopySave(m_nFileType, m_wFormatTag))
            wait = std::make_unique<WaitBox>(*this, m_strOpenPath);
        saved = WriteDocument(*this, m_strOpenPath, !replacesOtherVersion);
    }
    if (!saved || IsClosing()) {
        // An exit during the encode has cleaned up everything but this.
        RemoveFile(kept);
        FreeTempCopyPathBuffer();
        if (IsClosing())
            return;
        ClearTagCarry(carry);
        abandon();
        return;
    }
    DialogJobHost host(*this);
    ShowUserMessage(*this, WriteDocumentTags(m_nFileType, m_strOpenPath, kept, carry, &host));
    TouchModificationTime(m_strOpenPath);
    m_files.m_sourceIdentity = ReadFileIdentity(m_strOpenPath);
    if (replacesOtherVersion)
        KeepForUser(*this, kept);

    int canUndo = 0;
    if (m_bBackupOnSave) {
        m_strUndoCopyPath = kept;
        g_pszTempCopyPath = kept;
        canUndo = 1;
    } else {
        if (!replacesOtherVersion)
            RemoveFile(kept);
        FreeTempCopyPathBuffer();
    }
    ShowFileAsItNowIs(*this);
    UnlockAfterFileWork(*this, canUndo, 0, 0);
    PlayNotifySound();
}

// ==== Save As ====

void CPlenvov10Dlg::OnFileSaveAs()
{
    if (m_bSaving || g_pszWorkingPath.isEmpty() || g_pszSourcePath.isEmpty())
        return;
    if (ChangesGone(*this, m_strOpenPath))
        return;
    const int undoBefore = m_bCanUndo;
    const int redoBefore = m_bCanRedo;
    const int modifiedBefore = m_bModified;
    const QString previousSource = g_pszSourcePath;
    LockForFileWork(*this, sid::kFileIsSaving);

    // A name typed without an extension gets the document's own.
    const NamedKind kind = DocumentKind(m_nFileType, m_bAacInMp4 != 0);
    CXFileDlg dialog(GetFolderOfPath(), false, DocumentExtension(kind, g_pszSourcePath), g_pszSourcePath,
                     CXFileDlg::kDefaultFlags, AudioFileFilters().join(QStringLiteral(";;")), m_pApp);
    dialog.SetTitle(LoadString(sid::kSaveAsTitle));
    dialog.SetFilterIndex(SaveAsFilterIndex(m_nFileType));
    // Saved over the file itself it is written back, which keeps one stream
    // of a chained or multiplexed file; under any name it carries the file's tags.
    if (dialog.DoModal(this) != IDOK || RefusedAsAnotherKind(dialog.GetPathName(), kind, m_nFileType)
        || (IsSameFile(dialog.GetPathName(), previousSource) ? RefuseWriteBack(*this)
                                                              : RefuseCarriedTagLoss(*this))) {
        // Nothing was written: the document stays as it was.
        UnlockAfterFileWork(*this, undoBefore, redoBefore, modifiedBefore);
        return;
    }

    const QString previousPath = m_strOpenPath;
    const QString previousTitle = windowTitle();
    m_strPrevOpenPath = previousPath;
    m_strOpenPath = dialog.GetPathName();
    SaveTagCarry& carry = TagCarry(*this);
    // Every failure leaves the document where it was, still unsaved; Undo only
    // when its kept version is still there.
    auto fail = [&] {
        m_strOpenPath = previousPath;
        g_pszSourcePath = previousPath;
        setWindowTitle(previousTitle);
        ClearTagCarry(carry);
        UnlockAfterFileWork(*this, g_pszTempCopyPath.isEmpty() ? 0 : undoBefore, 0, 1);
    };

    if (ValidateFileName(1) != 0) {
        fail();
        return;
    }
    TruncateWorkingFile();
    const qint64 workingSize = [&] {
        ScopedFile f(OpenRead(g_pszWorkingPath));
        return f.isValid() ? GetFileSize64(f.get()) : qint64(-1);
    }();
    if (workingSize < 0) {
        // The working copy is ours: the message names the user's file.
        const uint32_t code = GetLastError();
        const QString target = m_strOpenPath;
        fail();
        if (!ChangesGone(*this, previousPath))
            ReportNotSaved(target, code);
        return;
    }
    std::unique_ptr<WaitBox> wait;
    if (workingSize > kSaveAsWaitBoxSize)
        wait = std::make_unique<WaitBox>(*this, m_strOpenPath);

    UserMessage message;
    if (!ReadDocumentTags(m_nFileType, m_wFormatTag, previousPath, carry, &message)) {
        ShowUserMessage(*this, message);
        fail();
        return;
    }

    // The file as it was before this save becomes the kept version beside the
    // new name. The kept version of an earlier save stays until the new file is
    // whole: a failure leaves Undo as it was.
    const QString wantedBak = ReplaceExtension(m_strOpenPath, QStringLiteral(".bak"));
    const QString kept = KeepPreviousVersion(previousPath, wantedBak);
    if (kept.isEmpty()) {
        ReportNotSaved(m_strOpenPath, GetLastError());
        fail();
        return;
    }

    // Written from the working copy where it is: a failed write leaves nothing
    // new beside the chosen name.
    const bool saved = WriteDocument(*this, previousPath);
    if (!saved || IsClosing()) {
        RemoveFile(kept);
        if (!IsClosing())
            fail();
        return;
    }
    DropKeptVersion(*this);
    // The working copy follows the new name (a free ".tmp" name beside it); one
    // that cannot move stays where it is, still the document's.
    const QString wantedWorking = ReplaceExtension(m_strOpenPath, QStringLiteral(".tmp"));
    if (!IsSameFile(wantedWorking, g_pszWorkingPath) || !FileExists(wantedWorking)) {
        const QString moved = MoveToFreeName(g_pszWorkingPath, wantedWorking);
        if (!moved.isEmpty()) {
            m_strFileName = moved;
            g_pszWorkingPath = moved;
        }
    }
    g_pszSourcePath = m_strOpenPath;
    SetTitleWithFileName();
    DialogJobHost host(*this);
    ShowUserMessage(*this, WriteDocumentTags(m_nFileType, m_strOpenPath, kept, carry, &host));

    if (m_comboFile) {
        const QSignalBlocker block(m_comboFile);
        m_comboFile->addItem(m_strOpenPath);
        m_comboFile->setCurrentIndex(m_comboFile->count() - 1);
    }
    wait.reset();
    TouchModificationTime(m_strOpenPath);
    m_files.m_sourceIdentity = ReadFileIdentity(m_strOpenPath);
    m_strUndoCopyPath = kept;
    g_pszTempCopyPath = kept;
    ShowFileAsItNowIs(*this);
    UnlockAfterFileWork(*this, 1, 0, 0);
    PlayNotifySound();
}

// ==== Undo and Redo ====

void CPlenvov10Dlg::OnUndo()
{
    UndoRedoSwap(true);
}

void CPlenvov10Dlg::OnRedo()
{
    UndoRedoSwap(false);
}

void CPlenvov10Dlg::UndoRedoSwap(bool undo)
{
    if (m_bSaving || g_pszTempCopyPath.isEmpty() || g_pszSourcePath.isEmpty() || g_pszWorkingPath.isEmpty())
        return;
    // The exchange would move another program's version under the kept name.
    const bool replacesOtherVersion = ChangedByAnotherProgram(*this);
    if (replacesOtherVersion && !ConfirmReplacingOtherVersion(*this))
        return;
    const int undoBefore = m_bCanUndo;
    const int redoBefore = m_bCanRedo;
    const int modifiedBefore = m_bModified;
    LockForFileWork(*this, undo ? sid::kChangesUndoing : sid::kChangesRedoing);
    WaitBox wait(*this, m_strOpenPath);
    TruncateWorkingFile();

    // The working copy of the version coming back is built beside the present
    // one; only when it is complete are the versions exchanged and it put in place.
    uint32_t rebuildCode = 0;
    const QString rebuilt = RebuildBesideWorkingCopy(*this, g_pszTempCopyPath, &rebuildCode);
    bool done = false;
    if (rebuilt.isEmpty()) {
        ReportOtherVersionNotBack(*this, rebuildCode);
    } else if (!ExchangeFiles(g_pszSourcePath, g_pszTempCopyPath)) {
        ReportOtherVersionNotBack(*this, GetLastError());
    } else if (!MoveFileReplace(rebuilt, g_pszWorkingPath)) {
        const uint32_t code = GetLastError();
        ExchangeFiles(g_pszSourcePath, g_pszTempCopyPath);
        ReportOtherVersionNotBack(*this, code);
    } else {
        done = true;
    }
    if (!done && !rebuilt.isEmpty())
        RemoveFile(rebuilt);
    wait.close();
    if (IsClosing())
        return;
    if (!done) {
        // Nothing was exchanged: the same command stays offered, unless the
        // other version is gone.
        if (!PathExists(g_pszTempCopyPath)) {
            FreeTempCopyPathBuffer();
            UnlockAfterFileWork(*this, 0, 0, modifiedBefore);
            return;
        }
        UnlockAfterFileWork(*this, undoBefore, redoBefore, modifiedBefore);
        return;
    }
    TouchModificationTime(m_strOpenPath);
    m_files.m_sourceIdentity = ReadFileIdentity(m_strOpenPath);
    if (replacesOtherVersion)
        KeepForUser(*this, g_pszTempCopyPath);
    // The other version is now the file: its size, and no level measured of it.
    ShowFileAsItNowIs(*this);
    ForgetMeasurement();
    UnlockAfterFileWork(*this, undo ? 0 : 1, undo ? 1 : 0, modifiedBefore);
    PlayNotifySound();
}

// ==== the unsaved-changes question ====

int CPlenvov10Dlg::AskToSaveChanges()
{
    if (!m_bModified)
        return IDNO;
    // A failed operation gave the document up (its working copy went with its
    // folder): nothing is left that could be saved, and there is no file to name.
    if (g_pszWorkingPath.isEmpty() || (m_strOpenPath.isEmpty() && g_pszSourcePath.isEmpty())) {
        EnableToolbarButton(ID_TB_SAVE, false);
        m_bModified = 0;
        return IDNO;
    }
    const QString savedPath = m_strOpenPath.isEmpty() ? g_pszSourcePath : m_strOpenPath;
    const int answer = AfxMessageBox(LoadString(sid::kUnsavedChanges) + savedPath + QStringLiteral(".")
                                         + LoadString(sid::kSaveChangesQuestion),
                                     MB_YESNOCANCEL | MB_ICONWARNING)
        & 0xFFFF;
    if (answer == IDCANCEL)
        return IDCANCEL;
    if (answer == IDYES) {
        const int keepBackup = m_bBackupOnSave;
        m_bBackupOnSave = 0;
        OnFileSave();
        m_bBackupOnSave = keepBackup;
        // A save that failed (and said so) must not let the caller throw the changes away.
        if (m_bModified)
            return IDCANCEL;
        // The changes were gone (and it said so): nothing was saved or is left to lose.
        if (g_pszWorkingPath.isEmpty())
            return IDNO;
        EnableToolbarButton(ID_TB_REDO, false);
        EnableToolbarButton(ID_TB_UNDO, false);
        m_bCanUndo = 0;
        m_bCanRedo = 0;
    }
    EnableToolbarButton(ID_TB_SAVE, false);
    m_bModified = 0;
    if (answer == IDYES)
        AfxMessageBox(LoadString(sid::kChangesSaved) + savedPath + QStringLiteral("."), MB_ICONINFORMATION);
    return answer == IDYES ? IDYES : IDNO;
}

bool CPlenvov10Dlg::DropChanges()
{
    if (m_bSaving)
        return false;
    // Nothing to make again: the document was given up, or the file is its own
    // working copy (a read-only medium, where nothing can be changed).
    if (g_pszWorkingPath.isEmpty() || g_pszSourcePath.isEmpty() || IsSameFile(g_pszWorkingPath, g_pszSourcePath))
        return true;
    const int undoBefore = m_bCanUndo;
    const int redoBefore = m_bCanRedo;
    LockForFileWork(*this, sid::kChangesUndoing);
    WaitBox wait(*this, m_strOpenPath);
    TruncateWorkingFile();
    CloseWorkingFile();

    uint32_t code = 0;
    const QString rebuilt = RebuildBesideWorkingCopy(*this, g_pszSourcePath, &code);
    const bool done = !rebuilt.isEmpty() && MoveFileReplace(rebuilt, g_pszWorkingPath);
    if (!done && !rebuilt.isEmpty()) {
        code = GetLastError();
        RemoveFile(rebuilt);
    }
    wait.close();
    if (IsClosing())
        return false;
    if (!done) {
        AfxMessageBox(ChangesNotDroppedText(m_strOpenPath.isEmpty() ? g_pszSourcePath : m_strOpenPath, code),
                      MB_ICONERROR);
        UnlockAfterFileWork(*this, undoBefore, redoBefore, 1);
        return false;
    }
    // As after opening the file: nothing measured of it yet.
    ForgetMeasurement();
    UnlockAfterFileWork(*this, 0, 0, 0);
    return true;
}
