// File-error messages, output names, type tests, text conversions, working-file
// handles and path buffers, the file list and the size line: thin adapters over
// the services, working on the main window's members.
#include "base/string_ids.h"
#include "app/main_dialog.h"

#include <QComboBox>
#include <QLabel>

#include "app/app_icons.h"
#include "app/globals.h"
#include "app/open/document_copies.h"
#include "app/services/file_errors.h"
#include "app/services/file_name_check.h"
#include "app/services/file_types.h"
#include "app/services/output_names.h"
#include "app/services/size_text.h"
#include "app/services/text_conversions.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "platform/system/leftover_record.h"
#include "base/win_error.h"
#include "ui/message_box.h"
#include "base/string_table.h"

using namespace plenvo;

// ---- file errors ----

void CPlenvov10Dlg::ReportFileError(const QString& action, const QString& fileName,
                                    const QString& tail, uint32_t errorCode, quint16 layout)
{
    // The plenvo:: prefix is needed: inside the class the bare name finds this member first, even
    // with the using-directive, and the call would recurse without end. The same goes for the
    // other wrappers that share a name with their service.
    plenvo::ReportFileError(action, fileName, tail, errorCode, layout);
}

QString CPlenvov10Dlg::GetSystemErrorText(uint32_t errorCode)
{
    return plenvo::GetSystemErrorText(errorCode);
}

// ---- output names ----

void CPlenvov10Dlg::MakeApeOutputName() { m_strOutApe = ReplaceExtension(m_strFileName, QStringLiteral(".ape")); }
void CPlenvov10Dlg::MakeAacOutputName()
{
    // Passes m_nFileType besides the extension code, so the ending can depend on both. The two
    // variants that start from m_strOutWav go by the code alone.
    m_strOutAac = ReplaceExtension(m_strFileName,
                                   AacOutputExtension(m_encoder.m_aac.m_nAacExtensionCode, m_nFileType));
}
void CPlenvov10Dlg::MakeOggOutputName() { m_strOutOgg = ReplaceExtension(m_strFileName, QStringLiteral(".ogg")); }
void CPlenvov10Dlg::MakeFlacOutputName() { m_strOutFlac = ReplaceExtension(m_strFileName, QStringLiteral(".flac")); }
void CPlenvov10Dlg::MakeMp3OutputName() { m_strOutMp3 = ReplaceExtension(m_strFileName, QStringLiteral(".mp3")); }
// Builds on m_strOutWav, so that name must be set first. The extra digit keeps the result apart
// from the plain MP3 name: song.wav gives song.mp31 here and song.mp3 in MakeMp3OutputNameFromWav.
void CPlenvov10Dlg::MakeMp3ToMp3OutputName() { m_strOutMp3 = ReplaceExtension(m_strOutWav, QStringLiteral(".mp31")); }
void CPlenvov10Dlg::MakeMp3OutputNameFromWav() { m_strOutMp3 = ReplaceExtension(m_strOutWav, QStringLiteral(".mp3")); }
void CPlenvov10Dlg::MakeAacOutputNameFromWav()
{
    m_strOutAac = ReplaceExtension(m_strOutWav, AacExtension(m_encoder.m_aac.m_nAacExtensionCode));
}
void CPlenvov10Dlg::MakeAacToAacOutputName()
{
    m_strOutAac = ReplaceExtension(m_strOutWav,
                                   AacExtension(m_encoder.m_aac.m_nAacExtensionCode) + QStringLiteral("1"));
}
void CPlenvov10Dlg::MakeWavOutputName() { m_strOutWav = ReplaceExtension(m_strFileName, QStringLiteral(".wav")); }
// Writes the same member as MakeWavOutputName, so the later call wins and the names built from
// m_strOutWav follow it.
void CPlenvov10Dlg::MakeWavTempName1() { m_strOutWav = ReplaceExtension(m_strFileName, QStringLiteral(".wav1")); }
void CPlenvov10Dlg::MakeOldBackupName() { m_strOldName = ReplaceExtension(m_strFileName, QStringLiteral(".old")); }
void CPlenvov10Dlg::MakeMp3OutputNameFromSource()
{
    m_strOutMp3 = ReplaceExtension(m_strSourcePath, QStringLiteral(".mp3"));
}
void CPlenvov10Dlg::MakeTmpName() { m_strPrevFileName = ReplaceExtension(m_strPrevFileName, QStringLiteral(".tmp")); }
// Changes the working name itself. The type tests further down read m_strFileName too, so after
// this call they see the .tmp name.
void CPlenvov10Dlg::MakeTmpName2() { m_strFileName = ReplaceExtension(m_strFileName, QStringLiteral(".tmp")); }

// The folder is cut from the member itself and the result refers to that member. A caller that
// still needs the full path must copy it before the call.
QString& CPlenvov10Dlg::StripFolderFlacName() { return m_strOutFlac = StripFolder(m_strOutFlac); }
QString& CPlenvov10Dlg::StripFolderOggName() { return m_strOutOgg = StripFolder(m_strOutOgg); }
QString& CPlenvov10Dlg::StripFolderApeName() { return m_strOutApe = StripFolder(m_strOutApe); }
QString& CPlenvov10Dlg::StripFolderAacName() { return m_strOutAac = StripFolder(m_strOutAac); }
QString& CPlenvov10Dlg::StripFolderWavName() { return m_strOutWav = StripFolder(m_strOutWav); }
QString& CPlenvov10Dlg::StripFolderMp3Name() { return m_strOutMp3 = StripFolder(m_strOutMp3); }
QString& CPlenvov10Dlg::StripFolderFileName() { return m_strFileName = StripFolder(m_strFileName); }

QString& CPlenvov10Dlg::GetFolderOfPath()
{
    // With no open path the output folder is cleared, so an earlier document's folder does not
    // linger.
    m_strOutputFolder = m_strOpenPath.isEmpty() ? QString() : FolderOfPath(m_strOpenPath);
    return m_strOutputFolder;
}

int CPlenvov10Dlg::CreateFolderTree(QString path)
{
    return plenvo::CreateFolderTree(path) ? 1 : 0;
}

void CPlenvov10Dlg::SetTitleWithFileName()
{
    setWindowTitle(TitleWithFileName(m_strOpenPath));
}

void CPlenvov10Dlg::SetTitleToProduct()
{
    setWindowTitle(LoadString(sid::kAppTitle));
    setWindowIcon(AppIcon());
}

// ---- audio file types (by the working name) ----

int CPlenvov10Dlg::IsMp3FileName() const { return plenvo::IsMp3FileName(m_strFileName) ? 1 : 0; }
int CPlenvov10Dlg::IsWavFileName() const { return plenvo::IsWavFileName(m_strFileName) ? 1 : 0; }
int CPlenvov10Dlg::IsAacFileName() const { return plenvo::IsAacFileName(m_strFileName) ? 1 : 0; }
int CPlenvov10Dlg::IsOggFileName() const { return plenvo::IsOggFileName(m_strFileName) ? 1 : 0; }
int CPlenvov10Dlg::IsApeFileName() const { return plenvo::IsApeFileName(m_strFileName) ? 1 : 0; }
int CPlenvov10Dlg::IsFlacFileName() const { return plenvo::IsFlacFileName(m_strFileName) ? 1 : 0; }

// ---- text conversions ----

QByteArray CPlenvov10Dlg::WideToUtf8(QStringView text) { return plenvo::WideToUtf8(text); }
QByteArray CPlenvov10Dlg::WideToUtf8WithLength(QStringView text, int* length)
{
    return plenvo::WideToUtf8WithLength(text, length);
}
QString CPlenvov10Dlg::Utf8ToWide(const char* utf8) { return plenvo::Utf8ToWide(utf8); }

// ---- working-file handles and path buffers ----

void CPlenvov10Dlg::CloseWorkingFile()
{
    if (g_hWorkingFile == kInvalidFile)
        return;
    // The size and data fields describe the file behind this handle, so they are cleared along
    // with it. If no file is open, the early return leaves them as they were.
    CloseFile(g_hWorkingFile);
    m_nFileSizeLow = 0;
    m_nFileSizeHigh = 0;
    m_nDataSize = 0;
    m_nDataOffset = 0;
}

void CPlenvov10Dlg::CloseWorkingFileUnlessCd()
{
    // A file read from a read-only medium keeps its handle.
    if (g_hWorkingFile == kInvalidFile || m_nSourceDriveType == 5)
        return;
    CloseFile(g_hWorkingFile);
    // Clears just the scan pair; the size and data fields that CloseWorkingFile resets keep their
    // values here.
    m_nScanDataSize = 0;
    m_nScanDataOffset = 0;
}

void CPlenvov10Dlg::CloseMappedPcmFile()
{
    if (g_hTestPcmFile == kInvalidFile)
        return;
    CloseFile(g_hTestPcmFile);
    // These four fields are shared with CloseWorkingFile although the handle differs, so closing
    // either file wipes the figures for both.
    m_nFileSizeLow = 0;
    m_nFileSizeHigh = 0;
    m_nDataSize = 0;
    m_nDataOffset = 0;
    m_nMp3ChannelMode = -1;
}

// Assigns a null string, not merely an empty one: RestoreWorkingCopy tests isNull() and refuses to
// copy once this path has been dropped.
void CPlenvov10Dlg::FreeWorkingPathBuffer() { g_pszWorkingPath = QString(); }
void CPlenvov10Dlg::FreeTempCopyPathBuffer() { g_pszTempCopyPath = QString(); }
void CPlenvov10Dlg::FreeSourcePathBuffer()
{
    g_pszSourcePath = QString();
    // The identity belongs to the source path, so the two are dropped together.
    m_files.m_sourceIdentity.reset();
}

// Deletes one copy, but only after ruling out the user's own files: the opened file, the source
// file and the versions in m_keptForUser. An empty path or a missing file is quietly accepted.
void RemoveDocumentCopy(CPlenvov10Dlg& d, const QString& path)
{
    if (path.isEmpty() || !FileExists(path))
        return;
    // Asks IsSameFile instead of comparing text, since two differently written paths can lead to
    // one file.
    for (const QString& file : {d.m_strOpenPath, d.g_pszSourcePath}) {
        if (!file.isEmpty() && IsSameFile(path, file))
            return;
    }
    if (!d.MayRemoveKeptVersion(path))
        return;
    // A read-only copy goes all the same (removing it asks only its folder);
    // failures are ignored.
    RemoveMadeFile(path);
}

void RemoveDocumentCopies(CPlenvov10Dlg& d)
{
    // The handle is closed before the copies are removed, which also resets the size and data
    // fields.
    d.CloseWorkingFile();
    // A worker still writing it (a wait that gave up) writes on into the removed
    // file; no new file can take the name before it ends (Open waits for it).
    RemoveDocumentCopy(d, d.g_pszWorkingPath);
    // Each path is dropped only after its removal attempt has read it, and it is dropped even if
    // the file was spared or could not be removed.
    d.FreeWorkingPathBuffer();
    RemoveDocumentCopy(d, d.g_pszTempCopyPath);
    d.FreeTempCopyPathBuffer();
}

void ReleaseDocumentFiles(CPlenvov10Dlg& d)
{
    // Must come before the source path is freed: RemoveDocumentCopy compares against
    // g_pszSourcePath, and with that empty the source file would lose its protection.
    RemoveDocumentCopies(d);
    d.FreeSourcePathBuffer();
}

bool CPlenvov10Dlg::MayRemoveKeptVersion(const QString& path) const
{
    // The plain text comparison comes first and spares a file query when the paths are identical.
    // An empty list permits removal.
    for (const QString& kept : m_files.m_keptForUser) {
        if (kept == path || IsSameFile(kept, path))
            return false;
    }
    return true;
}

int CPlenvov10Dlg::RestoreWorkingCopy()
{
    // Runs before the paths are checked, so the working file is truncated even when the copy below
    // cannot start.
    TruncateWorkingFile();
    bool ok = false;
    // Reported when either path is null and no copy was tried, so the message still carries an
    // error text.
    uint32_t code = ERROR_INVALID_PARAMETER;
    if (!g_pszOldBackupPath.isNull() && !g_pszWorkingPath.isNull()) {
        ok = CopyFileReplace(g_pszOldBackupPath, g_pszWorkingPath, false);
        // Read straight after the copy, before the message code makes further calls that could
        // overwrite it.
        code = plenvo::GetLastError();
    }
    if (!ok) {
        // The copies are ours: the user knows the file.
        AfxMessageBox(LoadString(sid::kRestoreFailed) + m_strOpenPath + QStringLiteral(" ") + GetSystemErrorText(code),
                      MB_ICONERROR);
    }
    return ok ? 1 : 0;
}

// ---- file list, name check, size line ----

int CPlenvov10Dlg::ValidateFileName(int showMessages)
{
    // Returns 0 for an acceptable name and 1 for a rejected one, the reverse of the 1-for-success
    // wrappers above.
    QString extension;
    const FileNameCheck check = CheckFileName(m_strOpenPath, &extension);
    if (check == FileNameCheck::Ok)
        return 0;
    if (showMessages) {
        const int answer = AfxMessageBox(FileNameCheckMessage(check, extension), MB_YESNO, 16);
        // Compares the low 16 bits of the answer. Yes opens the file dialog, yet the function
        // still returns 1, because the name it was asked about was rejected. Otherwise an
        // unsupported type also clears m_bFileLoaded.
        if ((answer & 0xFFFF) == IDYES)
            OnFileOpen();
        else if (check == FileNameCheck::Unsupported)
            m_bFileLoaded = 0;
    }
    return 1;
}

void CPlenvov10Dlg::FillFileCombo(const QString& folder)
{
    if (!m_comboFile)
        return;
    // Names are appended after any entries already in the box; nothing is cleared here.
    for (const QString& name : ListAudioFiles(folder))
        m_comboFile->addItem(name);
}

void CPlenvov10Dlg::FormatFileSizeText()
{
    const qint64 size = GetFileSize64(g_hWorkingFile);
    // A negative size means failure: the user is told, and the stored sizes and the label keep
    // their former contents.
    if (size < 0) {
        AfxMessageBox(FileSizeErrorText(m_strOpenPath, plenvo::GetLastError()), MB_ICONERROR);
        return;
    }
    m_nFileSize64 = size;
    // Splits the size into two 32-bit halves: 5,000,000,000 bytes give low 705,032,704 and high 1.
    // The fields are signed, so 3,000,000,000 is stored as low -1,294,967,296 and must be cast to
    // unsigned before the halves are joined again.
    m_nFileSizeLow = static_cast<int>(static_cast<quint32>(size & 0xFFFFFFFF));
    m_nFileSizeHigh = static_cast<int>(static_cast<quint32>(static_cast<quint64>(size) >> 32));
    if (QLabel* line = GetLabel(IDC_LABEL_SIZE))
        line->setText(SizeLineText(size));
}
