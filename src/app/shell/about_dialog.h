#pragma once
// The About box: product name and version, the maker's web site and support
// address (both settings, opened by the desktop), an OK button.
#include <QDialog>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    // open: shows a link's address (and says so when nothing could).
    CAboutDlg(const QUrl& webSite, const QString& supportAddress, unsigned short themeCode,
              std::function<void(const QUrl&)> open, QWidget* parent = nullptr);

    QPushButton* m_btnOK = nullptr;    // 1
    QLabel* m_staticProduct = nullptr; // 1022
    QLabel* m_linkWeb = nullptr;       // 1057
    QLabel* m_linkMail = nullptr;      // 1056
};
