// The main window's shell commands: interface language, themes, file
// associations, help, home page, About, and the version check of timer 78.
#include "app/globals.h"
#include "app/jobs/dialog_job_host.h"
#include "app/main_dialog.h"
#include "app/settings/settings_page.h"
#include "app/shell/about_dialog.h"
#include "app/shell/language.h"
#include "app/shell/themes.h"
#include "app/shell/update_dialogs.h"
#include "base/string_ids.h"
#include "platform/system/file_associations.h"
#include "platform/system/file_ops.h"
#include "platform/system/profile.h"
#include "platform/system/version_check.h"
#include "ui/message_box.h"
#include "base/string_table.h"
#include "ui/url_opener.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPushButton>

using namespace plenvo;

namespace {
const QString kSettings = QStringLiteral("Settings");
} // namespace

// ---- interface language ----

void CPlenvov10Dlg::OnLanguage(unsigned id)
{
    const shell::LanguageEntry* entry = shell::FindLanguageByCommand(id);
    if (!entry)
        return;
    // Only the code is stored; the texts change at the next start.
    m_pApp->WriteProfileString(kSettings, QStringLiteral("Language"), QString::fromLatin1(entry->code));
    // Written out before the box opens, so the choice does not depend on how long the message
    // stays up.
    m_pApp->Sync();
    AfxMessageBox(LoadString(sid::kRestartForLanguage), MB_ICONINFORMATION | MB_OK);
}

// ---- themes ----

void CPlenvov10Dlg::OnTheme(unsigned id)
{
    const shell::ThemeEntry* entry = shell::FindThemeByCommand(id);
    if (!entry)
        return;
    // The choice is stored just when both conditions hold; the look below is applied for this
    // session either way.
    if (m_bWinXPOrLater && g_bVisualStyles) {
        m_pApp->WriteProfileString(kSettings, QStringLiteral("Theme"), QString::fromLatin1(entry->storedName));
        m_pApp->Sync();
    }
    // A code of -1 keeps the current button look. Choosing Office 2003 and then Whidbey changes
    // the paint theme from 2 to 4, while m_nThemeCode stays 3.
    if (entry->themeCode >= 0) {
        m_nThemeCode = static_cast<unsigned short>(entry->themeCode);
        ApplyButtonTheme();
    }
    ApplyPaintTheme(entry->paintTheme);
}

void CPlenvov10Dlg::ApplyPaintTheme(int theme)
{
    // The shell:: prefix is needed: without it the call would find this member again and recurse
    // without end.
    shell::ApplyPaintTheme(theme);
    update();
}

void CPlenvov10Dlg::ApplyButtonTheme()
{
    // The file combo box goes along because its frame depends on the same code.
    shell::ApplyButtonTheme({m_btnTest, m_btnNormalize}, m_nThemeCode, m_comboFile);
}

// Brings the check marks of the language and theme menus up to date. Without a stored language,
// m_strLanguage keeps its present value and is compared instead. Commands that have no action are
// skipped.
void CPlenvov10Dlg::UpdateShellTicks()
{
    // The tick shows the stored code, which may differ from the running language.
    if (m_pApp->Contains(kSettings, QStringLiteral("Language")))
        m_strLanguage = m_pApp->GetProfileString(kSettings, QStringLiteral("Language"));
    for (const shell::LanguageEntry& e : shell::LanguageTable()) {
        if (QAction* a = FindCommandAction(e.commandId))
            a->setChecked(m_strLanguage == QLatin1String(e.code));
    }
    // Themes are ticked by the look now applied, not by the stored name, since OnTheme() may apply
    // a look without storing it. The paint numbers in the table differ, so at most one entry
    // matches.
    const int paint = shell::CurrentPaintTheme();
    for (const shell::ThemeEntry& e : shell::ThemeTable()) {
        if (QAction* a = FindCommandAction(e.commandId))
            a->setChecked(e.paintTheme == paint);
    }
}

// ---- file associations ----

void CPlenvov10Dlg::OnSetDefaultForType(unsigned id)
{
    const AssociationType* type = FindAssociationType(id);
    if (!type)
        return;
    // The path of the running executable is what gets registered. On failure the path that could
    // not be handled is appended to the message.
    const AssociationResult r = RegisterFileAssociation(*type, QCoreApplication::applicationFilePath());
    if (r.ok)
        AfxMessageBox(LoadString(unsigned(type->doneMessageId)), MB_ICONINFORMATION | MB_OK);
    else
        AfxMessageBox(LoadString(sid::kAssociationFailed) + r.failedPath, MB_ICONEXCLAMATION | MB_OK);
}

// ---- help, home page, download page ----

int CPlenvov10Dlg::ShowShellExecuteError(unsigned code)
{
    ShowUserMessage(*this, OpenFailedMessage(code));
    return 0;
}

void CPlenvov10Dlg::OpenWithDesktop(const QUrl& url)
{
    // Without a program for the address the opener gives up after it started.
    OpenAddress(url, this, [this] { ShowShellExecuteError(kOpenNoProgram); });
}

void CPlenvov10Dlg::OpenFolder(const QString& folder)
{
    // A typed name that is a file could otherwise be opened or even run.
    const QFileInfo fi(folder);
    // A missing folder gets a message with its name; an empty name or an existing file falls
    // through to the general "not found" error below.
    if (!folder.isEmpty() && !PathExists(folder)) {
        QString shown = folder;
        // Drops a trailing slash for display, so "/music/" is shown as "/music". The length test
        // keeps a lone "/" from becoming empty.
        if (shown.size() > 1 && shown.endsWith(QLatin1Char('/')))
            shown.chop(1);
        ShowUserMessage(*this, TextMessage(LoadString(sid::kFolderDoesNotExist).arg(shown), UserMessage::Icon::Warning));
        return;
    }
    if (folder.isEmpty() || !fi.isDir()) {
        ShowShellExecuteError(kOpenNotFound);
        return;
    }
    // A relative name is made absolute first, because the file URL must not depend on a current
    // folder.
    OpenWithDesktop(QUrl::fromLocalFile(fi.absoluteFilePath()));
}

int CPlenvov10Dlg::OpenDownloadPage()
{
    OpenWithDesktop(DownloadPageUrl(*m_pApp));
    return 42;
}

void CPlenvov10Dlg::OnOpenHomepage()
{
    OpenWithDesktop(HomePageUrl(*m_pApp));
}

void CPlenvov10Dlg::OnHelp()
{
    settings_ui::OpenHelpTopic(*this, QString());
}

void CPlenvov10Dlg::OnAbout()
{
    // Links clicked in the box go through OpenWithDesktop(), so a failure to open them is reported
    // as for the menu commands. The box is modal and lives on the stack, so the captured window
    // outlasts it.
    CAboutDlg about(HomePageUrl(*m_pApp), SupportAddress(*m_pApp), m_nThemeCode,
                    [this](const QUrl& link) { OpenWithDesktop(link); }, this);
    about.exec();
}

// ---- version check (timer 78; nothing arms it) ----

void CPlenvov10Dlg::OnVersionCheckTimer()
{
    // Stopped first, because the boxes below run their own event loops, in which the timer could
    // fire again and start a second check.
    KillTimer(TIMER_VERSION_CHECK);
    // The date is taken in UTC, so the local time zone does not shift the day that is stored and
    // compared.
    const QDate today = QDateTime::currentDateTimeUtc().date();
    const std::optional<NextCheckDate> stored = ReadNextCheckDate(*m_pApp);
    if (!stored) {
        // The first run only records the date.
        WriteNextCheckDate(*m_pApp, NextCheckDate{quint32(today.day()), quint32(today.month()),
                                                  quint32(today.year())});
        return;
    }
    if (!IsVersionCheckDue(*stored, today))
        return;

    // Every failure below reports itself and returns without touching the stored date, so the
    // check stays due.
    const VersionFetchResult fetched = FetchLatestVersion(VersionFileUrl(*m_pApp));
    switch (fetched.status) {
    case VersionFetchStatus::Ok: break;
    case VersionFetchStatus::Unreachable:
        AfxMessageBox(LoadString(sid::kUpdateUnreachable) + fetched.detail, MB_ICONEXCLAMATION | MB_OK);
        return;
    case VersionFetchStatus::TimedOut:
        AfxMessageBox(LoadString(sid::kUpdateTimedOut), MB_ICONEXCLAMATION | MB_OK);
        return;
    case VersionFetchStatus::TooLarge:
        AfxMessageBox(LoadString(sid::kUpdateTooLarge), MB_ICONEXCLAMATION | MB_OK);
        return;
    case VersionFetchStatus::Malformed:
        AfxMessageBox(LoadString(sid::kUpdateMalformed), MB_ICONEXCLAMATION | MB_OK);
        return;
    }
    // An equal number counts as up to date; only a higher one brings up the update box.
    if (fetched.version <= kProgramVersionNumber)
        return;
    CUpdate update(m_nThemeCode, this);
    if (update.exec() == QDialog::Accepted) {
        OpenDownloadPage();
        return;
    }
    CReminde remind(m_nThemeCode, this);
    // The new date is worked out from the stored date and the choice. Cancelling this box leaves
    // the stored date as it was.
    if (remind.exec() == QDialog::Accepted)
        WriteNextCheckDate(*m_pApp, AdvanceNextCheck(*stored, remind.Choice()));
}
