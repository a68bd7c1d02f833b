#pragma once
// The converter window: the target (in its tab), the destination folder and name,
// the two "when the converting is completed" options. Convert checks the folder
// (creating missing levels) and the name's ending, hands the destination to the
// main window and runs the converting progress window; the converter closes when
// that window returns, whatever the outcome.
#include <QString>

#include "ui/window_base.h"

class CPlenvov10Dlg;
class CTabCtrlEx;
class QCheckBox;
class QLineEdit;
class QPushButton;

class CConverterDlg : public plenvo::WindowBase {
    Q_OBJECT
public:
    // target: -1 (start from the remembered target) or a FileTypeCode.
    CConverterDlg(CPlenvov10Dlg& dlg, int target, QWidget* parent = nullptr);
    ~CConverterDlg() override;

    void OnInitDialog();

    void OnTargetChanged(int converterTarget);
    void OnConvert();
    void OnBrowse();
    void OnOpenFolder();
    void OnOpenFolderWhenDone();
    void OnOpenInPlenvoWhenDone();
    void OnEncoderSettingsChanged();
    void OnEndConverter();
    void OnCancelButton();

    // Creates every missing level of `folder` (ending in '/'). False: m_strFolder
    // holds the level that could not be made.
    bool CreateDestinationFolder(QString folder);

    // Controls <-> members.
    void UpdateData(bool fromControls);

    int ConversionType() const { return m_nConversionType; }

    QString m_strFolder;
    QString m_strName;
    int m_bOpenResultWhenDone = 0;
    int m_bOpenFolderWhenDone = 0;
    int m_nSourceType = 0;
    int m_nTarget = 0;
    int m_nTargetArg = -1;

    CTabCtrlEx* m_tab = nullptr;
    QLineEdit* m_editFolder = nullptr;
    QLineEdit* m_editName = nullptr;
    QPushButton* m_btnBrowse = nullptr;
    QPushButton* m_btnOpen = nullptr;
    QPushButton* m_btnConvert = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QCheckBox* m_checkExplore = nullptr;
    QCheckBox* m_checkOpenResult = nullptr;

protected:
    // Runs the converting progress window for the chosen type (a test stands in).
    virtual void RunProgressDialog();

    plenvo::LRESULT OnAppMessage(unsigned message, plenvo::WPARAM wParam, plenvo::LPARAM lParam) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override {}
    void accept() override {}

    CPlenvov10Dlg& m_dlg;

private:
    // Type and default name for the source and a target (a FileTypeCode).
    void ChooseType(int targetFileType);
    bool CheckName() const;
    QString NameCause() const;

    int m_nConversionType = -1;
};
