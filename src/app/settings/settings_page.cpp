/*
 * Supplies the widgets and base behaviour that the settings pages and their modal dialogs share.
 * Free functions create and recolour labels, sliders and lists, read the number out of a list
 * entry and open the help. CSettingsPage adds initialisation that runs once, a modification flag
 * announced by signal, and profile writes that are flushed straight away. CSettingsModalDialog
 * leads Escape and the close box into one virtual cancel handler, and a derived dialog then ends
 * itself through EndOk or EndCancel.
 */
#include "app/settings/settings_page.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "app/main_dialog.h"
#include "app/shell/themes.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "platform/system/profile.h"
#include "ui/controls/slider_color.h"
#include "ui/message_box.h"
#include "ui/url_opener.h"

namespace plenvo::settings_ui {

QLabel* MakeValueLabel(QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("8"), parent);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    // Reserving room for a three-digit rate keeps the layout steady while shorter and longer
    // values take turns in the label.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral(" 000 Kbit ")));
    SetTextColor(label, kValueText);
    return label;
}

void SetTextColor(QWidget* w, const QColor& color)
{
    // Starts from the widget's own palette so that its other roles stay as they are; labels draw
    // with WindowText, input widgets with Text.
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    w->setPalette(p);
}

CSliderColorVolume* MakeSlider(int min, int max, const QString& accessibleName, QWidget* parent)
{
    auto* slider = new CSliderColorVolume(Qt::Horizontal, parent);
    slider->setRange(min, max);
    slider->setTickInterval(1);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setPageStep(1);
    slider->SetColor(kEnabledSlider);
    slider->setAccessibleName(accessibleName);
    return slider;
}

void SetSliderActive(CSliderColorBase* slider, bool active)
{
    slider->setEnabled(active);
    slider->SetColor(active ? kEnabledSlider : kDisabledSlider);
}

QComboBox* MakeList(const QStringList& items, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->addItems(items);
    // Adding items to an empty combo box selects the first one, so the selection is cleared and
    // the list stays blank until the page sets an index.
    combo->setCurrentIndex(-1);
    return combo;
}

int LeadingNumber(const QString& text)
{
    const QString t = text.trimmed();
    int i = 0;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
        ++i;
    // Marks the place after an optional sign: "-12 dB" moves i from 1 to 3 and gives -12, while
    // "Auto" or a lone "-" has no digits and gives 0.
    const int digitsFrom = i;
    while (i < t.size() && t[i].isDigit())
        ++i;
    if (i == digitsFrom)
        return 0;
    bool ok = false;
    const qlonglong v = t.left(i).toLongLong(&ok);
    // Digits too long for 64 bits give 0, but a number that fits there and not in an int is
    // clamped: "3000000000" gives 2147483647.
    if (!ok)
        return 0;
    return int(std::clamp<qlonglong>(v, INT_MIN, INT_MAX));
}

void OpenHelpTopic(CPlenvov10Dlg& dlg, const QString& anchor)
{
    const QString install =
        dlg.GetApp()->GetProfileString(QStringLiteral("Settings"), QStringLiteral("InstallPath"), QStringLiteral("Zero"));
    // "Zero" is the fallback for a missing key and ends the call silently; a stored path without
    // the help page gets a message instead.
    if (install == QLatin1String("Zero"))
        return;
    const QString page = install + QStringLiteral("/help/index.html");
    if (!QFileInfo(page).isFile()) {
        AfxMessageBox(LoadString(sid::kHelpMissing) + page, MB_ICONEXCLAMATION | MB_OK);
        return;
    }
    // Without a program that shows web pages the opener gives up after it started.
    OpenLocalPage(page, anchor, &dlg, [page] {
        AfxMessageBox(LoadString(sid::kHelpNoViewer) + page, MB_ICONWARNING | MB_OK);
    });
}

} // namespace plenvo::settings_ui

using namespace plenvo::settings_ui;

CSettingsPage::CSettingsPage(CPlenvov10Dlg& dlg, QString caption, QString helpAnchor, QWidget* parent)
    : QWidget(parent), m_dlg(dlg), m_pApp(dlg.GetApp()), m_nThemeCode(dlg.GetThemeCode()),
      m_caption(std::move(caption)), m_helpAnchor(std::move(helpAnchor))
{
}

void CSettingsPage::InitOnce()
{
    if (m_bInitialised)
        return;
    // Set before the virtual call, so a nested InitOnce during OnInitDialog returns at once.
    m_bInitialised = true;
    OnInitDialog();
}

void CSettingsPage::OnHelp()
{
    OpenHelpTopic(m_dlg, m_helpAnchor);
}

void CSettingsPage::SetModified(bool modified)
{
    m_bModified = modified;
    // Emitted on every call, even when the flag keeps its value.
    emit modifiedChanged(modified);
}

void CSettingsPage::WriteInt(const QString& section, const QString& key, int value)
{
    m_pApp->WriteProfileInt(section, key, value);
    m_pApp->Sync();
}

void CSettingsPage::WriteString(const QString& section, const QString& key, const QString& value)
{
    m_pApp->WriteProfileString(section, key, value);
    m_pApp->Sync();
}

QPushButton* CSettingsPage::MakeDefaultButton()
{
    auto* button = new QPushButton(QStringLiteral("Default"), this);
    // Buttons inside a dialog are auto-default, so without this Enter could press Default and
    // reset the page.
    button->setAutoDefault(false);
    return button;
}

void CSettingsPage::ApplyTheme(const QList<QPushButton*>& buttons)
{
    plenvo::shell::ApplyButtonTheme(buttons, m_nThemeCode);
}

CSettingsModalDialog::CSettingsModalDialog(QWidget* parent) : QDialog(parent)
{
    setModal(true);
}

void CSettingsModalDialog::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
        OnCancelButton();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter acts only on the focused button, never as the dialog's default.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        // The base handler is skipped, as it would click the dialog's default button when the
        // focus is elsewhere.
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

void CSettingsModalDialog::closeEvent(QCloseEvent* e)
{
    // The event itself closes nothing: the cancel handler decides, and a dialog that is already
    // hidden does not run it again.
    e->ignore();
    if (isVisible())
        OnCancelButton();
}
