// The tag editor of the main window's open document and of a batch list row:
// one editor, one way of filling it.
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
    RunTagEditorOn(m_strOpenPath, m_nFileType, m_bAacInMp4 != 0);
}

void CPlenvov10Dlg::RunTagEditorOn(const QString& path, int fileType, bool inMp4, QWidget* parent)
{
    plenvo::TagEditorInputs in;
    in.path = path;
    in.fileType = fileType;
    in.aacInMp4 = inMp4;
    in.rememberedKind = GetTagEditorKind();
    in.addCoverFolder = m_strPatchFolder;
    in.tagYear = QString::number(QDate::currentDate().year());
    in.language = m_strLanguage;
    // What the editor writes into the open file is this program's own version:
    // Save must not take it for another program's.
    const bool unchangedBefore = m_files.m_sourceIdentity
        && plenvo::ReadFileIdentity(g_pszSourcePath) == m_files.m_sourceIdentity;
    plenvo::CBarTagEditor editor(in, parent ? parent : this);
    editor.exec();
    if (unchangedBefore)
        m_files.m_sourceIdentity = plenvo::ReadFileIdentity(g_pszSourcePath);
    SetTagEditorKind(editor.ClosedKind());
}
