/*
 * Wraps the open and save file dialogs and remembers the folders used. The constructor loads the
 * folder history from the profile; DoModal() works out the start folder, runs the dialog and, on
 * success, stores the chosen filter and folder. With a null profile the dialog still works, but
 * nothing is loaded or saved. The history is a list with the newest folder first, stored under
 * numbered keys, plus the text last used.
 */
#include "app/shell/x_file_dialog.h"

#include "platform/system/profile.h"
#include "ui/file_dialogs.h"
#include "ui/message_box.h"

#include <QFileInfo>

using namespace plenvo;

namespace {
const QString kHistory = QStringLiteral("FolderHistory");
const QString kFolder = QStringLiteral("Folder");
const QString kSettings = QStringLiteral("Settings");

QString Numbered(int i)
{
    return kFolder + QString::number(i);
}
} // namespace

void FolderHistory::Load(const Profile& profile)
{
    m_entries.clear();
    for (int i = 0; i <= kMaxEntries; ++i) {
        const QString value = profile.GetProfileString(kHistory, Numbered(i));
        // The first empty or absent number ends the list, so entries after a gap are not read.
        if (value.isEmpty())
            break;
        if (m_entries.size() < kMaxEntries)
            m_entries.append(value);
    }
    m_editText = profile.GetProfileString(kHistory, kFolder);
    for (const QString& e : m_entries) {
        // Takes the list's spelling when just the case differs: a stored "/Music" becomes "/music"
        // if that is the entry.
        if (e.compare(m_editText, Qt::CaseInsensitive) == 0) {
            m_editText = e;
            break;
        }
    }
}

void FolderHistory::Save(Profile& profile)
{
    // Puts the current text at the front of the list before the numbers are written.
    if (!m_editText.trimmed().isEmpty())
        Add(m_editText);
    int i = 0;
    for (; i < m_entries.size(); ++i)
        profile.WriteProfileString(kHistory, Numbered(i), m_entries[i]);
    // Removes numbers left from a longer list. With 3 entries now and 5 before, Folder3 and
    // Folder4 go; otherwise Load() would read them back.
    for (; i < 1000 && profile.Contains(kHistory, Numbered(i)); ++i)
        profile.Remove(kHistory, Numbered(i));
    profile.WriteProfileString(kHistory, kFolder, m_editText);
    profile.Sync();
}

void FolderHistory::Add(const QString& folder)
{
    const QString entry = folder.trimmed();
    if (entry.isEmpty())
        return;
    // Runs backwards, because removing an entry shifts the ones after it. Taking out the old copy
    // makes a repeated folder move to the front.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (m_entries[i].compare(entry, Qt::CaseInsensitive) == 0)
            m_entries.removeAt(i);
    }
    m_entries.prepend(entry);
    while (m_entries.size() > kMaxEntries)
        m_entries.removeLast();
    m_editText = entry;
}

CXFileDlg::CXFileDlg(const QString& initialFolder, bool bOpenFileDialog, const QString& defaultExtension,
                     const QString& initialFileName, unsigned flags, const QString& filter, Profile* profile)
    : m_strInitialFolder(initialFolder)
    , m_dwFlags(flags)
    , m_bOpen(bOpenFileDialog)
    , m_strDefExt(defaultExtension)
    , m_strInitialFileName(initialFileName)
    , m_strFilter(filter)
    , m_pProfile(profile)
{
    if (m_pProfile)
        m_history.Load(*m_pProfile);
}

QString CXFileDlg::StartFolder() const
{
    if (!m_strInitialFolder.isEmpty())
        return m_strInitialFolder;
    // "/music/a.wav" gives "/music". A bare name or a file directly under "/" gives no folder
    // here, and the newest history entry is used.
    const qsizetype slash = m_strInitialFileName.lastIndexOf(QLatin1Char('/'));
    if (slash > 0)
        return m_strInitialFileName.left(slash);
    return m_history.Entries().isEmpty() ? QString() : m_history.Entries().front();
}

int CXFileDlg::DoModal(QWidget* parent)
{
    const QStringList filters = m_strFilter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    // m_nFilterIndex counts from 1, so 2 selects filters[1]; a number out of range preselects
    // nothing.
    QString selected = m_nFilterIndex >= 1 && m_nFilterIndex <= filters.size() ? filters[m_nFilterIndex - 1]
                                                                               : QString();
    const QString caption = m_strTitle.isEmpty() ? (m_bOpen ? QStringLiteral("Open") : QStringLiteral("Save As"))
                                                 : m_strTitle;
    QString dir = StartFolder();
    const QString name = QFileInfo(m_strInitialFileName).fileName();
    // Appending the name to the folder makes the dialog propose it.
    if (!name.isEmpty())
        dir = dir.isEmpty() ? name : dir + QLatin1Char('/') + name;
    const QString chosen = m_bOpen ? GetOpenFileName(parent, caption, dir, m_strFilter, &selected)
                                   : GetSaveFileName(parent, caption, dir, m_strFilter, &selected, m_strDefExt);
    // Cancelling returns before the path, filter number or history change.
    if (chosen.isEmpty())
        return IDCANCEL;
    m_strPathName = chosen;

    // An unknown filter gives -1 + 1 = 0 and is ignored by the test below.
    const int index = int(filters.indexOf(selected)) + 1;
    if (index >= 1 && index != m_nFilterIndex) {
        m_nFilterIndex = index;
        if (m_pProfile)
            m_pProfile->WriteProfileInt(kSettings, QStringLiteral("NumberFilter"), index);
    }
    if (m_pProfile) {
        const qsizetype slash = chosen.lastIndexOf(QLatin1Char('/'));
        // "/a.wav" has its slash at 0, so the root itself is recorded instead of an empty name.
        m_history.Add(slash > 0 ? chosen.left(slash) : QStringLiteral("/"));
        // Save() ends with a sync, which also covers the filter number written above.
        m_history.Save(*m_pProfile);
    }
    return IDOK;
}
