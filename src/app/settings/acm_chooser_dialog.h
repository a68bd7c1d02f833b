#pragma once
// The window of the format chooser: a format tag list and the attributes of the
// formats of that tag, with the suggested format preselected. The ACM stand-in
// runs it through its chooser hook.
#include "app/settings/settings_page.h"
#include "platform/acm/acm.h"

#include <vector>

class CAcmChooserDlg : public CSettingsModalDialog {
    Q_OBJECT
public:
    CAcmChooserDlg(const plenvo::acm::ACMFORMATCHOOSE& choose,
                   std::vector<plenvo::acm::AcmFormatChoice> choices, QWidget* parent = nullptr);

    // The choice made (index into the list given), -1 before OK.
    int Chosen() const { return m_chosen; }
    // The index of the list entry the attributes list shows now.
    int CurrentIndex() const;

    void OnOkButton() override;
    void OnCancelButton() override;
    void OnSelChangeTag(int tagIndex);

    QComboBox* m_comboTag = nullptr;
    QComboBox* m_comboFormat = nullptr;
    QLabel* m_labelDetails = nullptr;
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;

private:
    void ShowDetails();

    std::vector<plenvo::acm::AcmFormatChoice> m_choices;
    QStringList m_tags;
    int m_chosen = -1;
};

// Index of the entry to preselect for a suggested format: the same format, else
// the same tag, channels and bits at the nearest rate, else the first entry.
int AcmPreselectIndex(const std::vector<plenvo::acm::AcmFormatChoice>& choices,
                      const plenvo::WAVEFORMATEX& suggested);

// Makes CAcmChooserDlg the chooser window of the ACM stand-in.
void InstallAcmChooserWindow();
