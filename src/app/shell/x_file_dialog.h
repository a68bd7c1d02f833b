#pragma once
// The program's open and save dialog: the file dialog seam plus the history of the
// folders files were last chosen from (profile section "FolderHistory", at most
// 100 entries, newest first) and the Open command's filter index ("NumberFilter").
#include <QString>
#include <QStringList>

class QWidget;

namespace plenvo {
class Profile;
}

// The recent-folder history as the profile keeps it.
class FolderHistory {
public:
    static constexpr int kMaxEntries = 100;

    // Folder0 upward until a value is missing or empty; then "Folder" selects the
    // equal entry or becomes the edit text.
    void Load(const plenvo::Profile& profile);
    // The edit text first (when not empty), then Folder0.. and "Folder"; numbered
    // values left from a longer history are removed.
    void Save(plenvo::Profile& profile);
    // Trimmed, on top; an equal entry further down (case-insensitive) goes; the
    // list is cut at kMaxEntries; the new entry becomes the edit text.
    void Add(const QString& folder);

    const QStringList& Entries() const { return m_entries; }
    QString EditText() const { return m_editText; }
    void SetEditText(const QString& text) { m_editText = text; }

private:
    QStringList m_entries;
    QString m_editText;
};

class CXFileDlg {
public:
    // The flags the program passes (OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT).
    static constexpr unsigned kDefaultFlags = 6;

    // defaultExtension (without its dot) ends a save name typed without any dot.
    CXFileDlg(const QString& initialFolder, bool bOpenFileDialog, const QString& defaultExtension,
              const QString& initialFileName, unsigned flags, const QString& filter,
              plenvo::Profile* profile);

    void SetTitle(const QString& title) { m_strTitle = title; }
    // The 1-based filter index (the Open command reads it from "NumberFilter").
    void SetFilterIndex(int index) { m_nFilterIndex = index; }
    int FilterIndex() const { return m_nFilterIndex; }

    // Shows the dialog: IDOK with a chosen file, IDCANCEL otherwise. On OK the
    // file's folder goes to the top of the history, and the chosen filter index
    // to "NumberFilter" when it changed.
    int DoModal(QWidget* parent = nullptr);
    QString GetPathName() const { return m_strPathName; }

    // The folder the dialog opens in: the initial folder, else the initial file's
    // folder, else the newest history entry.
    QString StartFolder() const;

    QString m_strInitialFolder;
    QString m_strTitle;
    unsigned m_dwFlags = 0;

private:
    bool m_bOpen = true;
    QString m_strDefExt;
    QString m_strInitialFileName;
    QString m_strFilter;
    QString m_strPathName;
    int m_nFilterIndex = 1;
    plenvo::Profile* m_pProfile = nullptr;
    FolderHistory m_history;
};
