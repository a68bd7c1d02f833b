// The tag editor of the main window's open document and of a batch list row:
// one editor, one way of filling it.
#include "app/main_dialog.h"
#include "app/jobs/dialog_job_host.h"
#include "app/save/save_tags.h"
#include "app/tags/tag_editor_dialog.h"
#include "base/string_ids.h"
#include "platform/system/file_ops.h"
#include "tags/id3/id3_writer.h"
#include "tags/mp4_item_edit.h"
#include "tags/riff_info.h"

#include <QDate>

using namespace plenvo;

namespace {

// The editor's kinds of tag (bit 1 << TagKind).
constexpr unsigned kId3Kinds = 1u << 0 | 1u << 1;
constexpr unsigned kVorbisKinds = 1u << 2 | 1u << 3;
constexpr unsigned kMp4Kind = 1u << 4;
constexpr unsigned kRiffKind = 1u << 5;

// The tags of the kinds `kinds` that `document` now holds, given to `version`,
// another file of the document's type; its audio stays as it is. False when a
// kind could not be written (the version keeps its former tags of that kind).
bool GiveTags(int fileType, unsigned kinds, const QString& document, const QString& version, JobHost* host)
{
    bool ok = true;
    if (kinds & kId3Kinds)
        ok = tags::id3::CopyId3Tags(document, version, fileType, host).replaced && ok;
    if (kinds & kVorbisKinds) {
        // As Save gives them to a file it encodes: the comments of the document.
        // The version keeps the tag blocks around its stream.
        SaveTagCarry carry;
        UserMessage message;
        const bool read = ReadDocumentTags(fileType, 0, document, carry, &message);
        carry.blocks = {};
        ok = read && WriteDocumentTags(fileType, version, document, carry, host).isNone() && ok;
    }
    if (kinds & kMp4Kind) {
        tags::Mp4ItemSet items;
        ok = tags::ReadMp4ItemSet(document, &items)
            && tags::RewriteMp4Items(version, items) == tags::Mp4EditResult::Replaced && ok;
    }
    if (kinds & kRiffKind)
        ok = tags::WriteWavWithAudioOf(document, version, version, host).ok && ok;
    return ok;
}

// What the editor wrote into the open document goes into the kept version that
// Undo or Redo brings back, which would otherwise put the former tags back.
// (Save takes the tags from the document itself.)
void GiveEditedTagsToKeptVersion(CPlenvov10Dlg& d, unsigned kinds)
{
    const QString& kept = d.g_pszTempCopyPath;
    if (kinds == 0 || kept.isEmpty() || !(d.m_bCanUndo || d.m_bCanRedo) || !FileExists(kept)
        || IsSameFile(kept, d.m_strOpenPath))
        return;
    // Written as the editor writes, without a pump: no command can come between.
    if (!GiveTags(d.m_nFileType, kinds, d.m_strOpenPath, kept, nullptr))
        ShowUserMessage(d, FileTextMessage(sid::kEditedTagsNotKept, d.m_strOpenPath));
}

} // namespace

void CPlenvov10Dlg::OnTagEditor()
{
    if (m_strOpenPath.isEmpty())
        return;
    RunTagEditorOn(m_strOpenPath, m_nFileType, m_bAacInMp4 != 0);
}

void CPlenvov10Dlg::RunTagEditorOn(const QString& path, int fileType, bool inMp4, QWidget* parent)
{
    const bool openDocument = !m_strOpenPath.isEmpty() && (path == m_strOpenPath || IsSameFile(path, m_strOpenPath));
    // The editor may rewrite the file that plays, and its working copy after it.
    if (openDocument && m_pFmodChannel)
        OnStop();
    TagEditorInputs in;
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
        && ReadFileIdentity(g_pszSourcePath) == m_files.m_sourceIdentity;
    CBarTagEditor editor(in, parent ? parent : this);
    editor.exec();
    if (unchangedBefore)
        m_files.m_sourceIdentity = ReadFileIdentity(g_pszSourcePath);
    SetTagEditorKind(editor.ClosedKind());
    if (openDocument)
        GiveEditedTagsToKeptVersion(*this, editor.WrittenKinds());
}
