#pragma once
// The modeless box of the batch window's folder search: shows the file reached,
// offers Pause/Continue and Cancel. It only sends requests to the batch window,
// which runs the search and closes the box.
#include "ui/window_base.h"

class CPlenvov10Dlg;
class QLabel;
class QPushButton;

class CAddFoldersDlg : public plenvo::WindowBase {
    Q_OBJECT
public:
    CAddFoldersDlg(CPlenvov10Dlg* mainDlg, QWidget* owner = nullptr);

    // The search is over: a minimized box shows the batch window again.
    void EndScan();

    QPushButton* m_btnCancel = nullptr; // 32836
    QPushButton* m_btnPause = nullptr;  // 32774
    QLabel* m_labelMessage = nullptr;   // 807
    QLabel* m_labelProgress = nullptr;  // 800
    CPlenvov10Dlg* m_pMainDlg = nullptr;
    QString m_strLanguage;
    unsigned short m_nThemeCode = 0;
    int m_bPaused = 0;
    int m_bMinimized = 0;

    static constexpr unsigned WM_SEARCH_PAUSE = plenvo::WM_APP + 0x33;
    static constexpr unsigned WM_SEARCH_CANCEL = plenvo::WM_APP + 0x34;
    static constexpr unsigned WM_SCAN_PROGRESS = plenvo::WM_APP + 0x3A;
    static constexpr unsigned WM_HIDE_BATCH = plenvo::WM_APP + 0x3B;
    static constexpr unsigned WM_SHOW_BATCH = plenvo::WM_APP + 0x3C;

public slots:
    void OnPauseButton();
    void OnCancelButton();

protected:
    plenvo::LRESULT OnAppMessage(unsigned message, plenvo::WPARAM, plenvo::LPARAM) override;
    void accept() override {} // Enter does nothing
    void reject() override;   // Esc cancels
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void SendToBatch(unsigned message);
    bool m_bClosing = false;
};
