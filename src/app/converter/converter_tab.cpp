/*
 * Fills the converter's tab from the open file's format and turns the user's choices into owner
 * messages and settings windows. A page is added first, the controls are then placed on it, and
 * InitTarget comes last, since it themes the button, selects a row and shows the page. The item
 * data of the box is the one record of the chosen target, which both the change handler and the
 * settings handler read through SelectedTarget. The source type is copied at construction, so a
 * later change of it in the main window does not alter what is offered.
 */
#include "app/converter/converter_tab.h"

#include <QComboBox>
#include <QPushButton>

#include <algorithm>

#include "app/converter/converter_targets.h"
#include "app/main_dialog.h"
#include "app/settings/settings_sheet.h"
#include "app/settings/wav_page.h"
#include "app/shell/themes.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "codecs/common/acm_state.h"
#include "platform/system/profile.h"
#include "platform/system/wave_format.h"

using namespace plenvo;

CTabCtrlEx::CTabCtrlEx(CPlenvov10Dlg& dlg, QWidget* parent)
    : PageTabWidget(parent), m_dlg(dlg), m_nSourceType(dlg.m_nFileType)
{
    setObjectName(QStringLiteral("ctl%1").arg(IDC_CONV_TAB));
    // The converter closes on Esc wherever the focus is.
    SetEscapeReachesWindow(true);
}

CTabCtrlEx::~CTabCtrlEx() = default;

int CTabCtrlEx::AddTabPage(const QString& caption)
{
    return addTab(new QWidget(this), caption);
}

// Registered under its page number, so that ShowTabChildren can show or hide the control when the
// page changes.
void CTabCtrlEx::AppendChild(QWidget* control, int tab)
{
    control->show();
    RegisterPageControl(control, tab);
}

QPushButton* CTabCtrlEx::AddSettingsButton(const QString& caption, int id, int tab, int x, int y, int w, int h)
{
    auto* button = new QPushButton(caption, widget(tab));
    button->setObjectName(QStringLiteral("ctl%1").arg(id));
    button->setAutoDefault(false);
    button->setGeometry(x, y, w, h);
    connect(button, &QPushButton::clicked, this, &CTabCtrlEx::OnSettings);
    m_pSettingsButton = button;
    AppendChild(button, tab);
    return button;
}

QComboBox* CTabCtrlEx::AddTargetCombo(int id, int tab, int x, int y, int w, int h)
{
    auto* combo = new QComboBox(widget(tab));
    combo->setObjectName(QStringLiteral("ctl%1").arg(id));
    // The code travels as item data because the row does not tell the target: OGG is row 3 for a
    // WAV source but row 2 for a FLAC one.
    for (int target : TargetsForSource(m_nSourceType))
        combo->addItem(TargetItemText(target), target);
    // The design width cuts "ALAC/MP4" off with our fonts: at least as wide as the
    // longest item needs.
    combo->setGeometry(x, y, std::max(w, combo->sizeHint().width()), std::max(h, combo->sizeHint().height()));
    // activated fires for the user's choices, not for setCurrentIndex, so the selection made in
    // InitTarget sends the owner no message.
    connect(combo, &QComboBox::activated, this, [this](int) { OnSelChangeTarget(); });
    m_pTargetCombo = combo;
    AppendChild(combo, tab);
    return combo;
}

void CTabCtrlEx::InitTarget(int tab, int targetArg)
{
    if (m_pSettingsButton)
        shell::ApplyButtonTheme({m_pSettingsButton}, m_dlg.GetThemeCode());
    Profile* profile = m_dlg.GetApp();
    const int remembered = profile ? profile->GetProfileInt(QStringLiteral("Settings"),
                                                             QStringLiteral("SingleConvType"), TargetCode(converter::ConverterTarget::None))
                                   : TargetCode(converter::ConverterTarget::None);
    // The choice is made in file type codes and then turned into the ConverterTarget code that the
    // rows and the profile hold.
    const int target = TargetCode(converter::TargetFromFileType(InitialTargetFileType(m_nSourceType, targetArg, remembered)));
    if (m_pTargetCombo) {
        const int index = m_pTargetCombo->findData(target);
        // A target the source does not offer gives index -1, which clears the selection; the
        // remembered choice is then left as it was.
        m_pTargetCombo->setCurrentIndex(index);
        if (index >= 0 && profile)
            profile->WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("SingleConvType"), target);
    }
    // Force the first showing even when the tab is already current.
    m_nCurTab = -1;
    ShowTabChildren(tab);
}

int CTabCtrlEx::SelectedTarget() const
{
    // Without a current row, currentData().toInt() would give 0, which could pass for a target
    // code.
    if (!m_pTargetCombo || m_pTargetCombo->currentIndex() < 0)
        return -1;
    return m_pTargetCombo->currentData().toInt();
}

void CTabCtrlEx::OnSelChangeTarget()
{
    const int target = SelectedTarget();
    if (target < 0)
        return;
    SendAppMessage(m_hOwnerWnd, WM_CONV_TARGET_CHANGED, static_cast<WPARAM>(target));
}

void CTabCtrlEx::OnSettings()
{
    const int target = SelectedTarget();
    if (target < 0)
        return;
    using T = converter::ConverterTarget;
    switch (static_cast<T>(target)) {
    case T::Mp3: RunSettingsPageSheet(m_dlg, SettingsPageKind::Mp3); break;
    case T::Wav:
        // WAV and MP3 sources get the format chooser, started from a format taken from the source;
        // the others get the WAV settings page.
        if (m_nSourceType == FILE_TYPE_WAV || m_nSourceType == FILE_TYPE_MP3)
            RunWavFormatChooser();
        else
            RunSettingsPageSheet(m_dlg, SettingsPageKind::Wav);
        break;
    case T::Flac: RunSettingsPageSheet(m_dlg, SettingsPageKind::Flac); break;
    case T::Ogg: RunSettingsPageSheet(m_dlg, SettingsPageKind::Ogg); break;
    case T::Ape: RunSettingsPageSheet(m_dlg, SettingsPageKind::Ape); break;
    case T::AacMp4: RunSettingsPageSheet(m_dlg, SettingsPageKind::Aac); break;
    case T::AlacMp4: RunSettingsPageSheet(m_dlg, SettingsPageKind::Alac); break;
    default: break;
    }
}

void CTabCtrlEx::RunWavFormatChooser()
{
    WAVEFORMATEX from;
    if (m_nSourceType == FILE_TYPE_MP3) {
        // Channel counts other than 1 become stereo and a missing rate becomes 44100: one channel
        // at 22050 gives mono 22050 Hz, 16 bit, while 0 and 0 give stereo 44100 Hz.
        const uint16_t channels = m_dlg.m_nChannels == 1 ? 1 : 2;
        from = pcmFormat(channels, static_cast<uint32_t>(m_dlg.m_nSourceSampleRate > 0 ? m_dlg.m_nSourceSampleRate : 44100),
                         16);
    } else {
        // The open WAV's own format when it is PCM, else the PCM it was decoded to.
        const QByteArray& body = m_dlg.m_pWaveFormat;
        const auto open = WAVEFORMATEX::fromBytes(reinterpret_cast<const uint8_t*>(body.constData()),
                                                  static_cast<size_t>(body.size()));
        // Bytes that do not parse, or a tag other than 1, lead to the PCM format kept in AcmState.
        if (open && open->wFormatTag == 1 /* PCM */)
            from = *open;
        else
            from = codecs::AcmState().pcmFormat;
    }
    ChooseWavOutputFormat(this, from);
}

void CTabCtrlEx::ShowTabChildren(int tab)
{
    // Reset even when the tab is already current, so the early return below still forgets the old
    // focus position.
    m_nFocusIndex = -1;
    if (tab == m_nCurTab)
        return;
    // Stored before setCurrentIndex, so a nested call for the same tab would end at the test
    // above.
    m_nCurTab = tab;
    if (currentIndex() != tab)
        setCurrentIndex(tab);
    for (const PageControl& c : PageControls())
        if (c.control)
            c.control->setVisible(c.page == tab);
    update();
}
