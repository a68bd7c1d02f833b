/*
 * Runs the tabbed settings sheet and builds it in two forms: one with all the encoder pages, which
 * remembers its tab, and one with a single page. A page fills its controls the first time its tab
 * becomes current, and OK, Apply and Cancel reach only the pages initialised that way, so an
 * unopened tab is neither stored nor rolled back. Pages must be added before the sheet is shown,
 * because the first show picks the starting tab from them.
 */
#include "app/settings/settings_sheet.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/main_dialog.h"
#include "app/settings/aac_page.h"
#include "app/settings/alac_page.h"
#include "app/settings/ape_page.h"
#include "app/settings/flac_page.h"
#include "app/settings/mp3_page.h"
#include "app/settings/ogg_page.h"
#include "app/settings/settings_page.h"
#include "app/settings/wav_page.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "platform/system/profile.h"

using namespace plenvo;

namespace {
const QString kSettingsSection = QStringLiteral("Settings");
const QString kActivePage = QStringLiteral("ActivePage");
// Passed as the default of the profile read to tell a missing key from a stored index; it has to
// stay above every real tab index, here 0 to 6.
constexpr int kActivePageMissing = 100;
} // namespace

CDlgSheet::CDlgSheet(CPlenvov10Dlg& dlg, const QString& caption, bool remembersTab, QWidget* parent)
    : QDialog(parent), m_dlg(dlg), m_bRemembersTab(remembersTab)
{
    setWindowTitle(caption);
    m_tabs = new QTabWidget(this);
    // Every tab in sight: the sheet is as wide as its tabs.
    m_tabs->setUsesScrollButtons(false);
    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnApply = new QPushButton(QStringLiteral("&Apply"), this);
    m_btnHelp = new QPushButton(QStringLiteral("Help"), this);
    m_btnOK->setDefault(true);
    m_btnApply->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {m_btnOK, m_btnCancel, m_btnApply, m_btnHelp})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(buttons);

    connect(m_btnOK, &QPushButton::clicked, this, &CDlgSheet::OnOK);
    connect(m_btnCancel, &QPushButton::clicked, this, &CDlgSheet::OnCancel);
    connect(m_btnApply, &QPushButton::clicked, this, &CDlgSheet::OnApply);
    connect(m_btnHelp, &QPushButton::clicked, this, &CDlgSheet::OnHelp);
    connect(m_tabs, &QTabWidget::currentChanged, this, &CDlgSheet::OnTabChanged);
}

void CDlgSheet::AddPage(CSettingsPage* page)
{
    // The list is filled before addTab, because QTabWidget makes the first tab current and emits
    // currentChanged at once. OnTabChanged then finds page 0 here and initialises it while the
    // sheet is still being built.
    m_pages.append(page);
    m_tabs->addTab(page, page->Caption());
    // Only true is acted on: one page clearing its flag says nothing about the others, so OnApply
    // disables the button itself.
    connect(page, &CSettingsPage::modifiedChanged, this, [this](bool modified) {
        if (modified)
            m_btnApply->setEnabled(true);
    });
}

CSettingsPage* CDlgSheet::Page(int index) const
{
    // An index of -1, which QTabWidget reports when it has no tab, gives null like any other index
    // out of range, and callers test for that.
    return index >= 0 && index < m_pages.size() ? m_pages[index] : nullptr;
}

int CDlgSheet::PageCount() const
{
    return int(m_pages.size());
}

void CDlgSheet::showEvent(QShowEvent* e)
{
    // A window can be shown more than once, so OnInitDialog guards itself with m_bInitDone.
    OnInitDialog();
    QDialog::showEvent(e);
}

void CDlgSheet::OnInitDialog()
{
    if (m_bInitDone)
        return;
    int active = 0;
    if (m_bRemembersTab) {
        Profile* app = m_dlg.GetApp();
        // With seven pages a stored 4 opens the fifth tab and a stored 9 or -1 falls back to the
        // first. A missing key yields 100, is created as 0 and also opens the first.
        active = app->GetProfileInt(kSettingsSection, kActivePage, kActivePageMissing);
        if (active == kActivePageMissing) {
            app->WriteProfileInt(kSettingsSection, kActivePage, 0);
            app->Sync();
            active = 0;
        }
        // An index naming no page leaves the first shown; nothing is written back.
        if (active < 0 || active >= PageCount())
            active = 0;
    }
    {
        // Keeps this switch from running OnTabChanged. Only the tab widget's own signals are
        // blocked, so its inner tab bar still changes the visible page, which is initialised
        // explicitly below.
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(active);
    }
    if (CSettingsPage* page = Page(m_tabs->currentIndex()))
        page->InitOnce();
    // Set last: from here on OnTabChanged stores the tab, while changes raised during building and
    // setup leave the profile alone.
    m_bInitDone = true;
}

void CDlgSheet::OnTabChanged(int index)
{
    if (CSettingsPage* page = Page(index))
        page->InitOnce();
    if (m_bRemembersTab && m_bInitDone && index >= 0) {
        m_dlg.GetApp()->WriteProfileInt(kSettingsSection, kActivePage, index);
        m_dlg.GetApp()->Sync();
    }
}

void CDlgSheet::RunOkOnShownPages()
{
    for (CSettingsPage* page : m_pages) {
        // A page that was not initialised has not filled its controls from the settings, so there
        // is nothing of the user's to store.
        if (page->IsInitialised()) {
            page->OnOK();
            page->SetModified(false);
        }
    }
    // Flushes once more after the last page, whether or not the pages synced their own writes.
    m_dlg.GetApp()->Sync();
}

void CDlgSheet::OnOK()
{
    RunOkOnShownPages();
    QDialog::accept();
}

void CDlgSheet::OnApply()
{
    RunOkOnShownPages();
    m_btnApply->setEnabled(false);
}

void CDlgSheet::OnCancel()
{
    for (CSettingsPage* page : m_pages) {
        if (page->IsInitialised())
            page->OnCancel();
    }
    // The base class is named on purpose: this class overrides reject() to call OnCancel, so an
    // unqualified call would recurse without end.
    QDialog::reject();
}

void CDlgSheet::OnHelp()
{
    if (CSettingsPage* page = Page(m_tabs->currentIndex()))
        page->OnHelp();
}

CSettingsPage* CreateSettingsPage(CPlenvov10Dlg& dlg, SettingsPageKind kind)
{
    // The pages get no parent here. AddPage moves them into the tab widget, which then owns and
    // deletes them, so a result that is not added stays with the caller.
    switch (kind) {
    case SettingsPageKind::Mp3: return new CMP3PageDlg(dlg);
    case SettingsPageKind::Flac: return new CFlacPageDlg(dlg);
    case SettingsPageKind::Ogg: return new COggPageDlg(dlg);
    case SettingsPageKind::Ape: return new CAPEPageDlg(dlg);
    case SettingsPageKind::Aac: return new CAACPageDlg(dlg);
    case SettingsPageKind::Alac: return new CAlacPageDlg(dlg);
    case SettingsPageKind::Wav: return new CWavPageDlg(dlg);
    }
    return nullptr;
}

std::unique_ptr<CDlgSheet> BuildEncoderPropertiesSheet(CPlenvov10Dlg& dlg)
{
    auto sheet = std::make_unique<CDlgSheet>(dlg, LoadString(sid::kSettingsCaption), true, &dlg);
    // This order gives a stored "ActivePage" its meaning, 0 for Mp3 up to 6 for Wav; reordering
    // would make saved indexes open other tabs.
    for (SettingsPageKind kind : {SettingsPageKind::Mp3, SettingsPageKind::Flac, SettingsPageKind::Ogg,
                                  SettingsPageKind::Ape, SettingsPageKind::Aac, SettingsPageKind::Alac,
                                  SettingsPageKind::Wav})
        sheet->AddPage(CreateSettingsPage(dlg, kind));
    return sheet;
}

std::unique_ptr<CDlgSheet> BuildSettingsPageSheet(CPlenvov10Dlg& dlg, SettingsPageKind kind)
{
    const QString caption = LoadString(kind == SettingsPageKind::Mp3 ? sid::kSettingsLameCaption
                                                                     : sid::kSettingsCaption);
    // The tab is not remembered here, since its index would always be 0 and would overwrite the
    // one saved by the full sheet.
    auto sheet = std::make_unique<CDlgSheet>(dlg, caption, false, &dlg);
    sheet->AddPage(CreateSettingsPage(dlg, kind));
    return sheet;
}

int RunSettingsPageSheet(CPlenvov10Dlg& dlg, SettingsPageKind kind)
{
    // The temporary sheet lives until the end of the full expression, so it is destroyed only
    // after exec has returned.
    return BuildSettingsPageSheet(dlg, kind)->exec();
}

void CPlenvov10Dlg::OnEncoderProperties()
{
    BuildEncoderPropertiesSheet(*this)->exec();
}
