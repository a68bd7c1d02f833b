#pragma once
// The two boxes of the version check: "a new version has been released" (OK opens
// the download page) and "check again in ..." (moves the stored next-check date).
#include "platform/system/version_check.h"

#include <QDialog>

class QComboBox;
class QPushButton;

class CUpdate : public QDialog {
    Q_OBJECT
public:
    explicit CUpdate(unsigned short themeCode, QWidget* parent = nullptr);
    QPushButton* m_btnOK = nullptr;     // 32802
    QPushButton* m_btnCancel = nullptr; // 32781

protected:
    void reject() override; // Esc and the close box are Cancel
};

class CReminde : public QDialog {
    Q_OBJECT
public:
    explicit CReminde(unsigned short themeCode, QWidget* parent = nullptr);
    // The choice of the combo box (" 30", " 60", "180", "Never").
    plenvo::RemindChoice Choice() const;

    QComboBox* m_comboDays = nullptr;  // 259
    QPushButton* m_btnOK = nullptr;     // 32835
    QPushButton* m_btnCancel = nullptr; // 809
};
