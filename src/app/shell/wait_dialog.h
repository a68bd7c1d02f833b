#pragma once
// The small modeless box shown while a long file operation runs on the UI thread:
// without Cancel and with an animation for Save, Save As, Undo and Redo; with
// Cancel for the batch window's list preparation (Cancel asks the batch window to
// stop; only the box's user closes it).
#include "ui/window_base.h"

class CPlenvov10Dlg;
class QLabel;
class QPushButton;

class CWaitDlg : public plenvo::WindowBase {
    Q_OBJECT
public:
    // `mainDlg` may be null (no main window: no theme, no batch window).
    CWaitDlg(CPlenvov10Dlg* mainDlg, int bCancelable, QWidget* owner = nullptr);

    void SetMessage(const QString& text, bool highlight);
    void Close();

    QLabel* m_labelMessage = nullptr;  // 156
    QLabel* m_labelProgress = nullptr; // 801
    QPushButton* m_btnCancel = nullptr; // 548
    QLabel* m_picture = nullptr;       // 629, the animation
    CPlenvov10Dlg* m_pMainDlg = nullptr;
    unsigned short m_nThemeCode = 0;
    int m_bCancelable = 0;

    static constexpr unsigned WM_SHOW_PROGRESS = plenvo::WM_APP + 0x37;
    static constexpr unsigned WM_BATCH_CANCEL_LIST = plenvo::WM_APP + 0x39;

public slots:
    void OnCancel();

protected:
    plenvo::LRESULT OnAppMessage(unsigned message, plenvo::WPARAM, plenvo::LPARAM) override;
    void reject() override; // Esc: the Cancel action, the box stays
    void changeEvent(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    int m_frame = 0;
    int m_animationTimer = 0;
};
