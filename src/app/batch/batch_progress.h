#pragma once
// The modal window of one batch run. It starts the job through the main window's
// one-shot timer 150 ms after it opens, then only follows it: the step's messages
// move the bar and show the file, the counts and the state; Pause/Continue and
// Cancel reach the step through the main window's flags. Enter cancels a run that
// goes on and acts as OK once it is over.
#include "batch/jobs/batch_timing.h"
#include "ui/window_base.h"

#include <QElapsedTimer>
#include <QPointer>

class CPlenvov10Dlg;
class CProgressCtrlX;
namespace plenvo {
class OperationAnimation;
}
class QCheckBox;
class QLabel;
class QPushButton;

class CBatchProgress : public plenvo::WindowBase {
    Q_OBJECT
public:
    enum : unsigned {
        kTimerStart = 10,
        kTimerCountdown = 11,
        kTimerBlink = 12,
    };

    explicit CBatchProgress(CPlenvov10Dlg* mainDlg, QWidget* parent = nullptr);
    ~CBatchProgress() override;

    // Button handlers (also run by the keys and WM_BATCH_CANCEL).
    void OnCancelButton();
    void OnPauseButton();
    void OnOkButton();
    void OnCloseWindowCheck();
    void CloseDialog();

    // The file label's text for a path: the part after its last separator.
    static QString StripFolder(const QString& path);

    // State, read by tests and the timer hub.
    bool IsPaused() const { return m_bPaused; }
    bool IsCancelled() const { return m_bCancelled; }
    bool IsFinished() const { return m_bFinished; }
    bool IsCloseGreyed() const { return m_bCloseGreyed; }
    int FileCount() const { return m_nFileCount; }
    CProgressCtrlX* Bar() const { return m_bar; }
    plenvo::OperationAnimation* Picture() const { return m_picture; }

    // ---- state (names as the program knows them) ----
    CPlenvov10Dlg* m_pMainDlg = nullptr;
    int m_nOperation = 0;
    int m_nBatchType = 0;
    int m_nOutputType = 0;
    int m_bCloseWindow = 0;
    QPointer<plenvo::WindowBase> m_hBatchWnd;

protected:
    plenvo::LRESULT OnAppMessage(unsigned message, plenvo::WPARAM, plenvo::LPARAM) override;
    void OnTimer(unsigned id) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void accept() override {} // Enter and Esc go through keyPressEvent only
    void reject() override {}

private:
    void BuildChildren();
    void ShowPercentCaption();
    void ApplyState(unsigned stateMessage);
    void OnFinished();
    void OnCancelled(int textId);
    void ShowFile();
    void Send(unsigned message);

    QLabel* m_labelAction = nullptr;  // 829
    plenvo::OperationAnimation* m_picture = nullptr; // 610
    QLabel* m_labelFile = nullptr;    // 830
    CProgressCtrlX* m_bar = nullptr;  // 833
    QLabel* m_labelWait = nullptr;    // 828
    QLabel* m_labelTimeCaption = nullptr; // 638
    QLabel* m_labelTime = nullptr;    // 811
    QLabel* m_labelListCaption = nullptr; // 223
    QLabel* m_labelCount = nullptr;   // 816
    QCheckBox* m_checkClose = nullptr; // 802
    QPushButton* m_btnOk = nullptr;    // 32834
    QPushButton* m_btnPause = nullptr; // 32774
    QPushButton* m_btnCancel = nullptr; // 32833

    plenvo::BatchCountdown m_countdown;
    QElapsedTimer m_stopwatch;
    qint64 m_stopwatchMs = 0;
    QString m_strOutputName;
    int m_nFileCount = 0;
    bool m_bPaused = false;
    bool m_bMinimized = false;
    bool m_bCancelled = false;
    bool m_bFinished = false;
    bool m_bCloseGreyed = false;
    bool m_bSummaryShort = false;
    bool m_bBlinkLit = true; // the blinking count shows its red phase
    bool m_bClosed = false;
};
