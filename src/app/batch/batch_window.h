#pragma once
// The batch processor window: one window per file type that collects the files a
// batch job works on (Add Files, Add Folder, Add Folders, Add Playlists, drops),
// shows them in the batch list with totals in the status line, and offers the job
// pages. The jobs themselves are started by later work; their commands are here
// with their enable rules.
#include "app/batch/batch_ids.h"
#include "batch/test/test_levels.h"
#include "ui/window_base.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class CPlenvov10Dlg;
class CAddFoldersDlg;
class CBatchTabCtrlEx;
class CBatchPreview;
class CWaitDlg;
class CXTListCtrlMenu;
class QAction;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QToolBar;

namespace plenvo {
class BatchAdder;
class BatchListModel;
struct ProbeSettings;
struct UserMessage;
}

class CBatch : public plenvo::WindowBase {
    Q_OBJECT
public:
    explicit CBatch(CPlenvov10Dlg* mainDlg, QWidget* parent = nullptr);
    ~CBatch() override;

    // Builds the window and runs the opening listing of its folder.
    bool OnInitDialog();

    // ---- commands ----
    void OnCommand(unsigned id);
    bool IsCommandEnabled(unsigned id) const;
    bool IsCommandChecked(unsigned id) const;
    void UpdateCommandUi();
    QAction* CommandAction(unsigned id) const { return m_actions.value(id); }

    void OnAddFiles();
    void OnAddFolder();
    void OnAddFolders();
    void OnAddPlaylists();
    void OnClose();
    void OnRemove();
    void OnRemoveAll();
    void OnCheckAll();
    void OnUncheckAll();
    void OnMoveDown();
    void OnMoveUp();
    void OnAlwaysOnTop();
    void OnUseDatabase();
    void OnClearDatabase();
    // The end of a test: its recommended level to the Normalizing page.
    void OnRecommendedLevel();
    // A preset or a mode radio changed the page's row: the recommended level
    // moves to it, or goes where the test did not measure that mode.
    void OnLevelRowChanged();
    // WM_APP+44: the main program's tag editor on a row's file.
    void OnOpenTagEditor(int row);
    // WM_APP+54: a decode learned the length of a row's file.
    void OnRowDuration(int row, qint64 ms);
    // A row whose file changed since it was listed is probed again; a file that
    // is gone is reported (false). keepLevels: only the program rewrote the
    // file's tags, its level cells stand.
    bool RecheckRow(int row, bool keepLevels = false);

    // The job starters (the tab's run buttons and the menu's Test, Normalize and
    // Convert): the options go to the main window, the progress window runs the job.
    void StartNormalize();
    void StartTest();
    void StartConvert();
    // The converting output of the main window and of the run is the entry the
    // combo shows.
    void FollowShownOutput();
    // Runs the progress window modally (tests may replace it).
    std::function<void()> runProgress;

    // Adds the dropped paths: files of the batch type directly, anything else
    // searched as a folder tree.
    void AddDroppedPaths(const QStringList& paths);

    // The status texts from the list's totals.
    void RefreshTotals();

    // The window title for a batch type.
    static QString TitleForType(int batchType);
    // The column captions of a batch type's list, in column order.
    static QStringList ColumnCaptions(int batchType);

    // A message through the main window (its box and file-error forms).
    int ShowUserMessageHere(const plenvo::UserMessage& message);
    // Whether the run starting now uses the results database (said when it cannot).
    bool DatabaseForRun();
    // What a file is probed with now: the output chosen and its encoder settings.
    plenvo::ProbeSettings ProbeSettingsNow() const;

    // A folder scan (or the opening listing) runs.
    bool IsScanning() const { return m_nScanDepth > 0; }
    bool IsPaused() const { return m_bScanPaused; }

    // ---- state (names as the program knows them) ----
    CPlenvov10Dlg* m_pMainDlg = nullptr;
    // The window's batch type: the list's, which a listing moves between AAC
    // and ALAC; the tab, the tests and the runs all read it from there.
    int BatchType() const;
    int m_nBatchOutputType = 0;
    int m_bUseDatabase = 1;
    int m_bDatabaseAvailable = 0;
    int m_bShowDb = 0;
    unsigned short m_nThemeCode = 0;
    QString m_strFolder;
    QString m_strLanguage;
    QString m_strStatusLeft;
    QString m_strStatusRight;
    int m_bAlwaysOnTop = 0;
    int m_bShowDropHint = 1;
    int m_bHintHidden = 0;
    bool m_bScanContinue = true;
    bool m_bScanPaused = false;
    bool m_bListingCancelled = false;
    bool m_bUsingWaitBox = false;
    bool m_bInitDone = false;
    bool m_bConvertNotCancelled = true;
    bool m_bJobRunning = false;

    // ---- children ----
    QMenuBar* m_menuBar = nullptr;
    QToolBar* m_toolBar = nullptr;
    QLabel* m_labelFolder = nullptr;    // 806
    QLineEdit* m_editFolder = nullptr;  // 832
    QPushButton* m_btnBrowse = nullptr; // 158
    CXTListCtrlMenu* m_list = nullptr;  // 1286
    CBatchTabCtrlEx* m_tab = nullptr;   // 188
    CBatchPreview* m_preview = nullptr; // the Player page's preview
    QLineEdit* m_editStatusLeft = nullptr;  // 813
    QLineEdit* m_editStatusRight = nullptr; // 205

    plenvo::BatchListModel& List();

protected:
    plenvo::LRESULT OnAppMessage(unsigned message, plenvo::WPARAM, plenvo::LPARAM) override;
    void OnTimer(unsigned id) override;
    void accept() override {} // Enter does nothing
    void reject() override;   // Esc closes like Close
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void BuildCommandBars();
    void BuildChildren();
    void ValidateOutputType();
    void RunProgressWindow();
    // After a run with open-when-done: this window ends and the main window opens
    // one on the folder once this one's loop has returned.
    void ReopenOn(const QString& folder, int batchType);
    void HideDropHint();
    // The folder edit's text, as the window's folder.
    void ReadFolderEdit();
    void ShowFolder();
    // Settings "PatchFolder" and the main dialog's copy.
    void StorePatchFolder(const QString& folder, bool mainDialogToo);
    // One file offered to the probe, unless the list has it already.
    void AddOneFile(const QString& path);
    // Runs a scan body with the scan guard set; a Close asked meanwhile closes the
    // window after it.
    void RunScan(const std::function<void()>& body);
    // Pump between entries; false when the scan is to stop. Blocks while paused.
    bool ScanCheckpoint();
    void ShowScanItem(const QString& text);
    // After an adding operation: select row 0, refresh totals, row count.
    void FinishAdding();
    bool BeginFolderAdd(int titleId);
    void EndFolderAdd();
    void PrepareAdder(plenvo::BatchAdder& adder);
    void TakeAdderResults(const plenvo::BatchAdder& adder);
    // One adding operation with its host, probe settings and database.
    void RunAdder(const std::function<void(plenvo::BatchAdder&)>& body);
    void OpenScanBox(const QString& caption);
    void CloseScanBox();
    void TakeFolderOf(const QStringList& paths);
    // The recommended level of these test values on the row the page shows now;
    // none where it is not known (values of another mode, or none at all).
    std::optional<plenvo::batch::NormalizationLevel> RecommendedOnPage(const plenvo::batch::TestLevelSet& levels) const;

    std::unique_ptr<plenvo::BatchListModel> m_pList;
    QHash<unsigned, QAction*> m_actions;
    QHash<unsigned, QAction*> m_toolbarActions;
    QPointer<CAddFoldersDlg> m_scanBox;
    QPointer<CWaitDlg> m_waitBox;
    int m_nScanDepth = 0;
    bool m_bCloseRequested = false;
    bool m_bClosed = false;
    bool m_bAdding = false;
    bool m_bTotalsPending = false;
    // The values of the test whose level the Test page shows (none before a test).
    std::optional<plenvo::batch::TestLevelSet> m_testLevels;
    bool m_bCloseAfterPreview = false;
    void BuildPreview();
};
