#pragma once
// The Database dialog: the results database's size limit (1 to 12 MB, saved at
// every step of the spin), its current size, and Clear, which empties it to its
// header. The limit is applied at the next start, never here.
#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QSpinBox;

namespace plenvo {
class Profile;
}

class CDataBase : public QDialog {
    Q_OBJECT
public:
    // limit: the main window's m_nDatabaseSize, kept equal to "DataBaseSize".
    // jobRunning: whether a batch job holds the database now.
    CDataBase(plenvo::Profile* profile, int* limit, std::function<bool()> jobRunning,
              QWidget* parent = nullptr);

    // The label's text after "Current size of the Database: ".
    void RefreshSize();
    void OnClear();

    QPushButton* m_btnOk = nullptr;      // 32834
    QPushButton* m_btnCancel = nullptr;  // 32833
    QPushButton* m_btnClear = nullptr;   // 784
    QSpinBox* m_spinMaxSize = nullptr;   // 557 with its value display 797
    QLabel* m_lblCurrentSize = nullptr;  // 786

private:
    void OnSpin(int megabytes);

    plenvo::Profile* m_pApp;
    int* m_limit;
    std::function<bool()> m_jobRunning;
};
