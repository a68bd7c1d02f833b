// The main window's Tag Editor command: the editor for the open document.
#include "app/main_dialog.h"
#include "app/tags/tag_editor_dialog.h"

#include <QDate>

void CPlenvov10Dlg::OnTagEditor()
{
    if (m_strOpenPath.isEmpty())
        return;
    // The editor may rewrite the file that plays.
    if (m_pFmodChannel)
        OnStop();
    plenvo::TagEditorInputs in;
    in.path = m_strOpenPath;
    in.fileType = m_nFileType;
    in.aacInMp4 = m_bAacInMp4 != 0;
    in.rememberedKind = GetTagEditorKind();
    in.addCoverFolder = m_strPatchFolder;
    in.tagYear = QString::number(QDate::currentDate().year());
    in.language = m_strLanguage;
    // What the editor writes into the open file is this program's own version:
    // Save must not take it for another program's.
    const bool unchangedBefore = m_files.m_sourceIdentity
        && plenvo::ReadFileIdentity(g_pszSourcePath) == m_files.m_sourceIdentity;
    plenvo::CBarTagEditor editor(in, this);
    editor.exec();
    if (unchangedBefore)
        m_files.m_sourceIdentity = plenvo::ReadFileIdentity(g_pszSourcePath);
    SetTagEditorKind(editor.ClosedKind());
}
