#pragma once
// The window that goes with one conversion: source and destination names, the
// expected size, a bar. It starts the conversion 150 ms after it opened and then
// follows what the conversion sends it (steps, done, close). Cancel asks the
// conversion to stop; after a successful end it shows the written file's size.
#include <QString>

#include "ui/window_base.h"

class CPlenvov10Dlg;
class CProgressCtrlX;
class QLabel;
class QPushButton;

class CProgressConvertingDlg : public plenvo::WindowBase {
    Q_OBJECT
public:
    explicit CProgressConvertingDlg(CPlenvov10Dlg& dlg, QWidget* parent = nullptr);
    ~CProgressConvertingDlg() override;

    void SetConversionType(int type) { m_nConversionType = type; }
    void OnInitDialog();

    void OnProgressStep();
    void OnSaveProgressPos();
    // 0 when the written file was measured, 1 when it could not be.
    int OnConversionDone();
    void OnCloseProgress();
    void OnCancelButton();
    void OnOkButton();
    void CloseDialog();

    // Whether the system menu's Close acts (greyed while the start is pending).
    bool IsCloseEnabled() const { return m_bCloseEnabled; }
    // Timer 10: the start.
    void OnTimer(unsigned id) override;

    QString m_strDest;
    QString m_strSourceName;
    QString m_strDestName;
    QString m_strSizeText;
    quint64 m_nSizeBytes = 0;

    QLabel* m_lblConverting = nullptr;
    QLabel* m_lblFromTo = nullptr;
    CProgressCtrlX* m_progress = nullptr;
    QLabel* m_lblSize = nullptr;
    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;

protected:
    plenvo::LRESULT OnAppMessage(unsigned message, plenvo::WPARAM wParam, plenvo::LPARAM lParam) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override {}
    void accept() override {}

private:
    void EnterFinishedState();
    void EndTaskbarProgress();
    bool MeasureMp3Destination();

    CPlenvov10Dlg& m_dlg;
    int m_nConversionType = 0;
    int m_nSourceType = 0;
    bool m_bMp3Target = false;
    bool m_bCloseEnabled = true;
    bool m_bTaskbarActive = false;
};
