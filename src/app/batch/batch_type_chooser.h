#pragma once
// The small dialog that asks which kind of batch window to open when no file is
// chosen in the main window. Every choice goes into the main dialog's file type at
// once; "Processor" (the radio index) is stored only by OK, "Maximize" by every
// click of its check box.
#include <QDialog>

class CPlenvov10Dlg;
class QButtonGroup;
class QCheckBox;
class QPushButton;
class QRadioButton;

class CTypeBP : public QDialog {
    Q_OBJECT
public:
    explicit CTypeBP(CPlenvov10Dlg* mainDlg, QWidget* parent = nullptr);

    // The file type of radio index 0..5; -1 outside.
    static int TypeOfIndex(int index);

    int m_nTypeIndex = 0;
    int m_bMaximize = 0;
    unsigned short m_nThemeCode = 0;
    QRadioButton* m_radios[6] = {};
    QCheckBox* m_checkMaximize = nullptr; // 787
    QPushButton* m_btnOK = nullptr;       // 32834
    QPushButton* m_btnCancel = nullptr;   // 32833

public slots:
    void OnTypeChosen();
    void OnOkButton();
    void OnCancelButton();
    void OnMaximizeCheck();

protected:
    // The dialog manager's OK and Cancel do nothing; Esc and the close box cancel.
    void accept() override {}
    void reject() override;

private:
    CPlenvov10Dlg* m_pMainDlg = nullptr;
    QButtonGroup* m_group = nullptr;
};
