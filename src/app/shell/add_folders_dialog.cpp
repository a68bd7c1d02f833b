/*
 * Shows the progress of a folder search in a modeless window and passes pause, cancel and minimise
 * on to the batch window as messages. It does no searching: a progress message makes it read the
 * current item from the main dialog. m_bMinimized records that the batch window was told to hide,
 * so that it is shown again on restoring, on cancelling or in EndScan. m_bClosing lets the cancel
 * steps run once, whichever way the window is closed.
 */
#include "app/shell/add_folders_dialog.h"

#include "app/main_dialog.h"
#include "app/shell/themes.h"
#include "base/string_ids.h"
#include "platform/system/profile.h"
#include "base/string_table.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

using namespace plenvo;

CAddFoldersDlg::CAddFoldersDlg(CPlenvov10Dlg* mainDlg, QWidget* owner)
    : WindowBase(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_pMainDlg(mainDlg)
    , m_nThemeCode(mainDlg ? mainDlg->GetThemeCode() : 0)
{
    setWindowTitle(QStringLiteral("Add Folders - Plenvo 8.8"));
    setModal(false);
    // The main dialog may be null; the window then has theme code 0 and no language, and it sends
    // no messages.
    if (m_pMainDlg && m_pMainDlg->m_pApp)
        m_strLanguage = m_pMainDlg->m_pApp->GetProfileString(QStringLiteral("Settings"), QStringLiteral("Language"));

    m_labelMessage = new QLabel(QStringLiteral("Please, wait for the search files are fulfilling"), this);
    m_labelMessage->setAlignment(Qt::AlignCenter);
    QPalette p = m_labelMessage->palette();
    p.setColor(QPalette::WindowText, QColor(55, 57, 203));
    m_labelMessage->setPalette(p);
    m_labelProgress = new QLabel(this);
    m_labelProgress->setWordWrap(true);
    QFont bold = m_labelProgress->font();
    bold.setBold(true);
    m_labelProgress->setFont(bold);
    m_btnPause = new QPushButton(QStringLiteral("Pause"), this);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Keeps Enter from pausing or cancelling the search by accident.
    m_btnPause->setAutoDefault(false);
    m_btnCancel->setAutoDefault(false);
    m_btnPause->setFont(shell::DialogButtonFont());
    m_btnCancel->setFont(shell::DialogButtonFont());
    connect(m_btnPause, &QPushButton::clicked, this, &CAddFoldersDlg::OnPauseButton);
    connect(m_btnCancel, &QPushButton::clicked, this, &CAddFoldersDlg::OnCancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_labelMessage);
    layout->addWidget(m_labelProgress, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnPause);
    buttons->addWidget(m_btnCancel);
    buttons->addStretch();
    layout->addLayout(buttons);
    setMinimumWidth(600);

    if (m_pMainDlg)
        m_pMainDlg->m_hAddFoldersWnd = this;
    shell::ApplyButtonTheme({m_btnPause, m_btnCancel}, m_nThemeCode);
}

void CAddFoldersDlg::SendToBatch(unsigned message)
{
    // Without a batch window the message is dropped, so callers need no check of their own.
    if (m_pMainDlg && m_pMainDlg->m_hBatchWnd)
        m_pMainDlg->m_hBatchWnd->SendAppMessage(message);
}

void CAddFoldersDlg::EndScan()
{
    // While this window is minimised the batch window is still hidden by changeEvent and has to be
    // brought back.
    if (m_bMinimized)
        SendToBatch(WM_SHOW_BATCH);
}

void CAddFoldersDlg::OnPauseButton()
{
    m_bPaused = m_bPaused ? 0 : 1;
    // The button names the next action, not the current state. The same message goes out for
    // pausing and continuing and carries no state with it.
    m_btnPause->setText(LoadString(m_bPaused ? sid::kContinue : sid::kPause));
    SendToBatch(WM_SEARCH_PAUSE);
}

void CAddFoldersDlg::OnCancelButton()
{
    // The close() below comes back here through closeEvent; the flag ends that second round before
    // any message is sent again.
    if (m_bClosing)
        return;
    m_bClosing = true;
    // The batch window is brought back before it is told of the cancel.
    if (m_bMinimized)
        SendToBatch(WM_SHOW_BATCH);
    SendToBatch(WM_SEARCH_CANCEL);
    // With the flag cleared, a later restore event does not send WM_SHOW_BATCH a second time.
    m_bMinimized = 0;
    hide();
    close();
}

void CAddFoldersDlg::reject()
{
    OnCancelButton();
}

void CAddFoldersDlg::closeEvent(QCloseEvent* e)
{
    // The close box is the Cancel action.
    OnCancelButton();
    WindowBase::closeEvent(e);
}

void CAddFoldersDlg::changeEvent(QEvent* e)
{
    WindowBase::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange)
        return;
    // State changes also arrive for other reasons, such as maximising. Comparing with the flag
    // sends a message only on the way into or out of the minimised state.
    if (isMinimized() && !m_bMinimized) {
        SendToBatch(WM_HIDE_BATCH);
        m_bMinimized = 1;
    } else if (!isMinimized() && m_bMinimized) {
        SendToBatch(WM_SHOW_BATCH);
        m_bMinimized = 0;
    }
}

LRESULT CAddFoldersDlg::OnAppMessage(unsigned message, WPARAM, LPARAM)
{
    if (message != WM_SCAN_PROGRESS)
        return 0;
    // The message is only a prompt: its parameters are ignored and the text comes from
    // m_strCurrentItem, which must be set before it is sent.
    const QString text = LoadString(sid::kProcessing) + (m_pMainDlg ? m_pMainDlg->m_strCurrentItem : QString());
    if (m_labelProgress->text() != text)
        m_labelProgress->setText(text);
    return 0;
}
