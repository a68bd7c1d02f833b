// Opening a file in the single-file view: the Open command and LoadFile (command
// line, file list, Previous/Next, the converter's reopen). The user's file is only
// read; its working copy is a companion file this program creates exclusively.
#include "app/jobs/dialog_job_host.h"
#include "app/main_dialog.h"
#include "app/open/document_copies.h"
#include "app/open/file_filters.h"
#include "app/open/open_messages.h"

#include "app/services/file_name_check.h"
#include "app/services/file_types.h"
#include "app/services/output_names.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/win_error.h"
#include "codecs/info/file_judgement.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "platform/system/leftover_record.h"
#include "platform/system/paths.h"
#include "platform/system/profile.h"
#include "platform/system/storage.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/controls/slider_color.h"
#include "ui/controls/spin_button_ctrl.h"
#include "ui/file_dialogs.h"
#include "ui/message_box.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <new>

using namespace plenvo;

namespace {

const QColor kSliderDisabled(209, 209, 207);

// The two entry points differ in a few points of the load they share.
enum class Entry { Open, Load };

void SetShown(const CPlenvov10Dlg& d, int id, bool shown)
{
    if (QWidget* w = d.GetDlgItem(id))
        w->setVisible(shown);
}

void SetCaption(CPlenvov10Dlg& d, int id, int stringId)
{
    if (QLabel* l = d.GetLabel(id)) {
        l->setText(LoadString(stringId));
        if (id == IDC_LABEL_RECOMMENDED) {
            QPalette p = l->palette();
            p.setColor(QPalette::WindowText, d.m_crBlue);
            l->setPalette(p);
        }
    }
}

int ReferenceCaptionId(int bits)
{
    switch (bits) {
    case 8: return sid::kFullScale8;
    case 16: return sid::kFullScale16;
    case 32: return sid::kFullScale32;
    default: return sid::kFullScale24;
    }
}

// The recommendation (827) and full-scale reference (812) captions of the panel.
void SetLevelCaptions(CPlenvov10Dlg& d, Entry entry)
{
    const bool percentPeak = d.m_nTestLevelMode == 0 && !d.m_bShowDb;
    const bool dbUnit = d.m_bShowDb != 0;
    const auto lossy = [&d] {
        SetCaption(d, IDC_LABEL_RECOMMENDED, sid::kRecommendedNoClip);
        SetCaption(d, IDC_LABEL_SCALE_CAPTION, sid::kFullScale16);
    };
    // forcedBits: the reference shown in the average percent mode (0: by depth;
    // -1: FLAC, which knows only 8, 16 and 24 bits).
    const auto byDepth = [&](int forcedBits) {
        if (percentPeak || dbUnit) {
            SetShown(d, IDC_LABEL_SCALE_CAPTION, false);
            SetCaption(d, IDC_LABEL_RECOMMENDED, percentPeak ? sid::kRecommended100 : sid::kRecommendedNoClip);
            return;
        }
        const int bits = forcedBits > 0 ? forcedBits : d.m_nBitsPerSample;
        if (forcedBits >= 0 || bits == 8 || bits == 16 || bits == 24)
            SetCaption(d, IDC_LABEL_SCALE_CAPTION, ReferenceCaptionId(bits));
        SetShown(d, IDC_LABEL_SCALE_CAPTION, true);
        SetCaption(d, IDC_LABEL_RECOMMENDED, sid::kRecommendedNoClip);
    };
    switch (d.m_nFileType) {
    case FILE_TYPE_WAV:
        if (d.m_wFormatTag == 85) {
            lossy();
            SetShown(d, IDC_LABEL_SCALE_CAPTION, true);
        } else {
            byDepth(0);
        }
        break;
    case FILE_TYPE_MP3:
        lossy();
        if (entry == Entry::Load && d.m_bOpenResult)
            SetShown(d, IDC_LABEL_SCALE_CAPTION, true);
        break;
    case FILE_TYPE_OGG:
        if (entry == Entry::Open)
            lossy();
        else
            byDepth(16);
        break;
    case FILE_TYPE_FLAC:
        byDepth(-1);
        break;
    case FILE_TYPE_APE:
        byDepth(0);
        break;
    default:
        lossy();
        break;
    }
}

// Normalize and the target controls are usable only when the file's folder takes
// a working copy beside it.
void ApplyNormalizationGroup(CPlenvov10Dlg& d)
{
    const bool enable = d.m_nSourceDriveType != DRIVE_CDROM;
    if (d.m_btnNormalize)
        d.m_btnNormalize->setEnabled(enable);
    for (CSliderColor* s : {d.m_sliderLevelLeft, d.m_sliderLevelRight}) {
        if (s) {
            s->SetColor(enable ? d.m_crGreen : kSliderDisabled);
            s->setEnabled(enable);
        }
    }
    for (QWidget* w : std::initializer_list<QWidget*>{d.m_staticTargetLeft, d.m_staticTargetRight,
                                                      d.m_spinLeft, d.m_spinRight,
                                                      d.GetDlgItem(IDC_LABEL_LEFT_CHANNEL),
                                                      d.GetDlgItem(IDC_LABEL_RIGHT_CHANNEL)}) {
        if (w)
            w->setEnabled(enable);
    }
}

// Selects the first file-list entry that begins with the file's bare name (the
// list's own prefix search, letter case ignored), when there is one.
void SelectListEntryOf(CPlenvov10Dlg& d, const QString& path)
{
    if (!d.m_comboFile)
        return;
    const int found = d.m_comboFile->findText(StripFolder(path), Qt::MatchStartsWith);
    if (found >= 0)
        d.m_comboFile->setCurrentIndex(found);
}

void Focus(CPlenvov10Dlg& d)
{
    d.activateWindow();
}

// The working copy of `path`: "<path up to its last dot>.tmp" beside it, created
// here so that nothing foreign is ever overwritten (a unique variant when the name
// is taken). When nothing can be created beside it, the folder counts as a
// read-only medium and the copy goes to the private scratch folder: the user's
// file is never its own working copy, which later steps change and delete.
// Empty on failure.
QString ReserveWorkingCopy(const QString& path, unsigned short* driveType)
{
    if (*driveType != DRIVE_CDROM) {
        const QString beside = CreateUniqueSibling(ReplaceExtension(path, QStringLiteral(".tmp")));
        if (!beside.isEmpty()) {
            return beside;
        }
        *driveType = DRIVE_CDROM;
    }
    const QString scratch = ScratchFolder();
    if (scratch.isEmpty())
        return QString();
    const QString inScratch = CreateUniqueSibling(
        JoinFolderAndName(scratch, ReplaceExtension(StripFolder(path), QStringLiteral(".tmp"))));
    return inScratch;
}

// The working copy of the file open before, unless it is that file itself.
void DeleteWorkingCopy(CPlenvov10Dlg& d)
{
    d.CloseWorkingFile();
    RemoveDocumentCopy(d, d.g_pszWorkingPath);
    d.FreeWorkingPathBuffer();
}

int RunOpener(CPlenvov10Dlg& d)
{
    switch (d.m_nFileType) {
    case FILE_TYPE_WAV: return d.OpenWavFile();
    case FILE_TYPE_MP3: return d.OpenMp3File();
    case FILE_TYPE_OGG: return d.OpenOggFile();
    case FILE_TYPE_APE: return d.OpenApeFile();
    case FILE_TYPE_AAC: return d.OpenAacFile();
    default: return d.OpenFlacFile();
    }
}

} // namespace

namespace {

// Step one of both entry points: the window busy with the load, the player
// stopped. Returns the bit depth to put back on an early end.
unsigned short BeginLoad(CPlenvov10Dlg& d)
{
    d.m_bLoadingFile = 1;
    for (unsigned id : {ID_TB_UNDO, ID_TB_REDO, ID_TB_CONVERTER})
        d.EnableToolbarButton(id, false);
    SetShown(d, IDC_LABEL_CLIPPING_LEFT, false);
    SetShown(d, IDC_LABEL_CLIPPING_RIGHT, false);
    d.m_bCanUndo = 0;
    d.m_bCanRedo = 0;
    const unsigned short bits = d.m_nBitsPerSample;
    d.m_nBitsPerSample = 0;
    d.StopPlayback();
    d.m_bFileLoaded = 1;
    d.m_bPlaybackStarted = 0;
    return bits;
}

// Every end of a load, refused, failed or done. The state timer's rules apply at
// once, not up to a tick after a box closed: Converter stays on only with a
// working copy, Open and Exit come back once nothing loads or copies.
void EndLoad(CPlenvov10Dlg& d)
{
    d.m_bLoadingFile = 0;
    d.EnableToolbarButton(ID_TB_CONVERTER, true);
    d.ApplyUiStateNow();
}

// An end before anything was loaded: the file open before stays open.
void EndLoadEarly(CPlenvov10Dlg& d, unsigned short bits)
{
    d.m_nBitsPerSample = bits;
    EndLoad(d);
}

// No file is open any more after a failed load.
void FailedLoadCleanUp(CPlenvov10Dlg& d, const QString& reservedCopy)
{
    d.ResetResultPanel();
    d.CloseWorkingFile();
    // The working copy made for this load goes unless a worker still writes it
    // (it then removes it itself when it fails).
    if (!reservedCopy.isEmpty() && d.g_bWorkerBusy.load() == 0)
        RemoveDocumentCopy(d, reservedCopy);
    ReleaseDocumentFiles(d);
    d.SetTitleToProduct();
    EndLoad(d);
}

} // namespace

// Steps shared by both entry points once m_strOpenPath names the new file and it
// passed the name check. sel: the file-list entry LoadFile was given (-1: none).
static int LoadChosenFile(CPlenvov10Dlg& d, Entry entry, int sel)
{
    // By its name: another format's bytes under it are judged no file of it.
    d.m_nFileType = FileTypeForOpen(d.m_strOpenPath);
    d.m_bMp3File = d.m_nFileType == FILE_TYPE_MP3 ? 1 : 0;
    d.m_strFileName = d.m_strOpenPath;
    DeleteWorkingCopy(d);

    QString reserved;
    const auto fail = [&d, &reserved, entry, sel] {
        if (entry == Entry::Load && d.m_nFileType != FILE_TYPE_AAC && d.m_comboFile && sel >= 0
            && sel < d.m_comboFile->count())
            d.m_comboFile->removeItem(sel);
        if (d.m_nFileType != FILE_TYPE_FLAC)
            d.TruncateWorkingFile();
        FailedLoadCleanUp(d, reserved);
        return 0;
    };

    try {
        unsigned short drive = DriveType(d.m_strOpenPath);
        reserved = ReserveWorkingCopy(d.m_strOpenPath, &drive);
        d.m_nSourceDriveType = drive;
        if (reserved.isEmpty()) {
            d.ReportFileError(LoadString(sid::kCannotBeOpened), d.m_strOpenPath, QString(),
                              GetLastError(), 1);
            return fail();
        }
        d.m_strFileName = reserved;
        d.g_pszWorkingPath = reserved;
        d.g_pszSourcePath = d.m_strOpenPath;
        // Save later tells this version from one another program writes meanwhile.
        d.m_files.m_sourceIdentity = ReadFileIdentity(d.m_strOpenPath);

        // Checked for reading before the opener runs; only read access is asked
        // for, so the user's file is never opened for writing.
        if (d.m_nFileType != FILE_TYPE_MP3) {
            d.g_hWorkingFile = OpenRead(d.m_strOpenPath);
            if (d.g_hWorkingFile == kInvalidFile) {
                d.ReportFileError(LoadString(sid::kCannotBeOpened), d.m_strOpenPath, QString(),
                                  GetLastError(), 1);
                return fail();
            }
            d.FormatFileSizeText();
            if (d.m_nFileType != FILE_TYPE_WAV) {
                if (d.m_nFileSize64 == 0) {
                    ShowUserMessage(d, FileTextMessage(sid::kEmptyFile, d.m_strOpenPath));
                    return fail();
                }
                d.CloseWorkingFile();
            }
        }
    } catch (const std::bad_alloc&) {
        AfxMessageBox(LoadString(sid::kNotEnoughMemory), MB_OK);
        return fail();
    }

    // What the header alone tells, in the words every batch place uses too.
    if (const codecs::FileJudgement j =
            codecs::JudgeFileHeader(d.m_strOpenPath, d.m_nFileType, codecs::JudgedPlace::Open);
        !j.ok()) {
        ShowUserMessage(d, codecs::JudgementMessage(j, d.m_strOpenPath, codecs::JudgedPlace::Open));
        d.m_bOpenFailed = 1;
        return fail();
    }
    d.m_bOpenFailed = 0;
    if (RunOpener(d) != 1)
        return fail();

    try {
        SetLevelCaptions(d, entry);
        const bool rebuildList = entry == Entry::Open || (!d.m_bOpenResult && !d.m_bNavigating);
        d.m_strPatchFolder = d.GetFolderOfPath();
        if (rebuildList && d.m_comboFile) {
            d.m_comboFile->clear();
            d.FillFileCombo(d.m_strPatchFolder);
            d.m_comboFile->addItem(d.m_strOpenPath);
            d.m_comboFile->setCurrentIndex(d.m_comboFile->count() - 1);
        }
        Focus(d);
        d.SetTitleWithFileName();
        d.DeleteBackupCopy();
    } catch (const std::bad_alloc&) {
        AfxMessageBox(LoadString(sid::kNotEnoughMemory), MB_OK);
        return fail();
    }

    d.m_bOpenFailed = 0;
    if (d.m_nFileType == FILE_TYPE_MP3) {
        const unsigned ms = unsigned(std::max(0, d.m_nDurationMs));
        d.SetDlgItemText(IDC_LABEL_TOTAL_MIN, QString::asprintf("%02u", ms / 60000));
        d.SetDlgItemText(IDC_LABEL_TOTAL_SEC, QString::asprintf("%02u", ms / 1000 % 60));
        d.SetDlgItemText(IDC_LABEL_TOTAL_HUNDREDTHS, QString::asprintf("%02u", ms / 10 % 100));
    } else {
        d.ShowDuration();
    }
    for (int id : {IDC_LABEL_FREQUENCY, IDC_LABEL_AUDIO_FORMAT, IDC_LABEL_SIZE}) {
        if (QWidget* w = d.GetDlgItem(id))
            w->update();
    }
    EndLoad(d);
    ApplyNormalizationGroup(d);
    return 1;
}

void CPlenvov10Dlg::OnFileOpen()
{
    // A copy or decode of the file open now still runs: its paths are in use.
    if (g_bWorkerBusy.load() != 0)
        return;
    const unsigned short bits = BeginLoad(*this);
    if (AskToSaveChanges() == IDCANCEL) {
        EndLoadEarly(*this, bits);
        return;
    }

    const QStringList filters = AudioFileFilters();
    const int filterIndex =
        std::clamp(m_pApp ? m_pApp->GetProfileInt(QStringLiteral("Settings"),
                                                  QStringLiteral("NumberFilter"), 1)
                          : 1,
                   1, int(filters.size()));
    QString selectedFilter = filters.at(filterIndex - 1);
    const QString chosen = GetOpenFileName(this, LoadString(sid::kOpenDialogTitle), GetFolderOfPath(),
                                           filters.join(QStringLiteral(";;")), &selectedFilter);
    if (m_pApp && filters.indexOf(selectedFilter) >= 0 && filters.indexOf(selectedFilter) + 1 != filterIndex)
        m_pApp->WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("NumberFilter"),
                                int(filters.indexOf(selectedFilter)) + 1);
    if (chosen.isEmpty()) {
        EndLoadEarly(*this, bits);
        ApplyNormalizationGroup(*this);
        return;
    }
    // The file already open (after a failed load nothing is, and it may be tried again).
    if (!g_pszWorkingPath.isNull() && !m_strOpenPath.isEmpty()
        && (chosen == m_strOpenPath || IsSameFile(chosen, m_strOpenPath))) {
        Focus(*this);
        EndLoadEarly(*this, bits);
        return;
    }

    m_bAacInMp4 = 0;
    ResetDurationDisplay();
    ResetPositionDisplay();

    // The name check comes before anything of the open file is given up.
    QString extension;
    const FileNameCheck check = CheckFileName(chosen, &extension);
    if (check != FileNameCheck::Ok) {
        SelectListEntryOf(*this, chosen);
        EndLoadEarly(*this, bits);
        const int answer = AfxMessageBox(FileNameCheckMessage(check, extension), MB_YESNO, 16) & 0xFFFF;
        if (answer == IDYES)
            OnFileOpen();
        else if (check == FileNameCheck::Unsupported)
            m_bFileLoaded = 0;
        return;
    }

    m_strPrevOpenPath = m_strOpenPath;
    m_strPrevFileName = m_strFileName;
    m_strOpenPath = chosen;
    SelectListEntryOf(*this, chosen);
    LoadChosenFile(*this, Entry::Open, -1);
}

int CPlenvov10Dlg::LoadFile(QString path)
{
    if (g_bWorkerBusy.load() != 0)
        return 0;
    const int sel = m_comboFile ? m_comboFile->currentIndex() : -1;
    const int count = m_comboFile ? m_comboFile->count() : 0;
    m_nNextIndex = sel + 1;
    m_nPrevIndex = sel - 1;

    if (path.isEmpty()) {
        if (sel < 0 || sel >= count)
            return 0;
        path = m_comboFile->itemText(sel);
        if (!path.contains(u'/'))
            path = JoinFolderAndName(m_strOutputFolder, path);
        if (path == m_strOpenPath && count > 1 && !m_bPcmConverting && !m_bShuffle) {
            Focus(*this);
            return 0;
        }
    }

    if (!FileExists(path)) {
        AfxMessageBox(LoadString(sid::kSorryBut) + LoadString(sid::kTheFile) + path
                          + LoadString(sid::kCannotBeFound),
                      MB_ICONINFORMATION);
        m_strOutputFolder = FolderOfPath(path);
        m_strPatchFolder = m_strOutputFolder;
        if (m_comboFile) {
            m_comboFile->clear();
            FillFileCombo(m_strOutputFolder);
            if (m_comboFile->count() > 0) {
                if (sel >= 0 && sel < m_comboFile->count()) {
                    m_comboFile->setCurrentIndex(sel);
                } else {
                    m_comboFile->setCurrentIndex(0);
                    m_nNextIndex = 1;
                }
            }
        }
        Focus(*this);
        return 0;
    }

    m_bAacInMp4 = 0;
    ResetDurationDisplay();
    ResetPositionDisplay();
    const unsigned short bits = BeginLoad(*this);
    if (AskToSaveChanges() == IDCANCEL) {
        EndLoadEarly(*this, bits);
        return 0;
    }

    if (CheckFileName(path) != FileNameCheck::Ok) {
        // The refused entry leaves the list; the file open before stays open.
        if (m_comboFile) {
            int found = m_comboFile->findText(path, Qt::MatchStartsWith);
            if (found < 0)
                found = m_comboFile->findText(StripFolder(path), Qt::MatchStartsWith);
            if (found >= 0)
                m_comboFile->removeItem(found);
            const int keep = m_strOpenPath.isEmpty()
                ? sel
                : m_comboFile->findText(StripFolder(m_strOpenPath), Qt::MatchStartsWith);
            m_comboFile->setCurrentIndex(keep >= 0 && keep < m_comboFile->count() ? keep : 0);
        }
        EndLoadEarly(*this, bits);
        return 0;
    }

    m_strPrevOpenPath = m_strOpenPath;
    m_strPrevFileName = m_strFileName;
    m_strOpenPath = path;
    SelectListEntryOf(*this, path);
    return LoadChosenFile(*this, Entry::Load, sel);
}
