/*
 * Implements two modal dialogs that change the MP3 record while they are open. The expert dialog
 * gathers its check boxes on OK, but its two lists store a pick at once. The preset dialog stores
 * a click at once, so its OK just closes it. Both take their starting values in the constructor,
 * and Cancel uses these to go back.
 */
#include "app/settings/mp3_expert_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/main_dialog.h"
#include "app/shell/themes.h"
#include "settings/encoder_tables.h"

using namespace plenvo;

namespace {

// Builds a right-aligned button row, the leading stretch taking the spare width. The returned
// layout has no parent yet, so the caller must add it to another layout, which then owns it.
// Auto-default is switched off so that Enter does not press one of these buttons unasked.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* b : buttons) {
        b->setAutoDefault(false);
        b->setFont(shell::DialogButtonFont());
        row->addWidget(b);
    }
    return row;
}

} // namespace

CExpertDlg::CExpertDlg(CPlenvov10Dlg& dlg, QWidget* parent)
    : CSettingsModalDialog(parent), m_dlg(dlg), m_remembered(Mp3ExpertFromConfig(dlg.m_encoder.m_beConfig))
{
    setWindowTitle(QStringLiteral("Expert"));
    m_checkCrc = new QCheckBox(QStringLiteral("Include &CRC-Checksums"), this);
    m_checkStrictIso = new QCheckBox(QStringLiteral("Comply as much as possible to &ISO MPEG spec   "), this);
    m_checkDiffChannels = new QCheckBox(QStringLiteral("Allow block types to &differ between channels"), this);
    m_checkShortBlocks = new QCheckBox(QStringLiteral("&Short blocks"), this);
    m_checkReservoir = new QCheckBox(QStringLiteral("&Bit reservoir"), this);
    m_checkOriginal = new QCheckBox(QStringLiteral("&Original"), this);
    m_checkPrivate = new QCheckBox(QStringLiteral("&Private"), this);
    m_checkCopyright = new QCheckBox(QStringLiteral("Cop&yright"), this);
    // The positions in this list are the stored values, 0 to 3, and those of the de-emphasis list
    // 0 to 2. Entries must not be reordered.
    m_comboAth = settings_ui::MakeList({QStringLiteral("Default"), QStringLiteral("Only ATH"),
                                        QStringLiteral("Disabled"), QStringLiteral("Only for short blocks")},
                                       this);
    m_comboDeEmphasis = settings_ui::MakeList(
        {QStringLiteral("Default"), QStringLiteral("0/15 microseconds"), QStringLiteral("citt j.17")}, this);
    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnDefault = new QPushButton(QStringLiteral("Default"), this);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);

    auto* checks = new QGridLayout;
    const QCheckBox* order[] = {m_checkCrc, m_checkStrictIso, m_checkDiffChannels, m_checkShortBlocks,
                                m_checkReservoir, m_checkOriginal, m_checkPrivate, m_checkCopyright};
    // Fills two columns of four from top to bottom: i = 2 lands in row 2 of column 0, i = 5 in row
    // 1 of column 1. The order of the array is therefore the order on screen.
    for (int i = 0; i < 8; ++i)
        checks->addWidget(const_cast<QCheckBox*>(order[i]), i < 4 ? i : i - 4, i < 4 ? 0 : 1);
    auto* lists = new QFormLayout;
    lists->addRow(QStringLiteral("&ATH control:"), m_comboAth);
    lists->addRow(QStringLiteral("D&e-emphasis:"), m_comboDeEmphasis);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(checks);
    layout->addLayout(lists);
    layout->addLayout(ButtonRow({m_btnOK, m_btnDefault, m_btnCancel}));

    const BE_CONFIG& be = dlg.m_encoder.m_beConfig;
    ShowValues(m_remembered);
    // A stored value the list does not know selects nothing (-1) instead of a wrong entry, and
    // showing it leaves the record as it is.
    m_comboAth->setCurrentIndex(be.athControl >= 0 && be.athControl <= 3 ? be.athControl : -1);
    m_comboDeEmphasis->setCurrentIndex(be.deEmphasis >= 0 && be.deEmphasis <= 2 ? be.deEmphasis : -1);
    shell::ApplyButtonTheme({m_btnDefault, m_btnCancel, m_btnOK}, dlg.GetThemeCode());

    // activated is emitted for a user's pick, not for setCurrentIndex, so filling the lists here
    // and in OnDefault stores nothing.
    connect(m_comboAth, &QComboBox::activated, this, &CExpertDlg::OnSelChangeAthControl);
    connect(m_comboDeEmphasis, &QComboBox::activated, this, &CExpertDlg::OnSelChangeDeEmphasis);
    connect(m_btnOK, &QPushButton::clicked, this, &CExpertDlg::OnOkButton);
    connect(m_btnDefault, &QPushButton::clicked, this, &CExpertDlg::OnDefault);
    connect(m_btnCancel, &QPushButton::clicked, this, &CExpertDlg::OnCancelButton);
}

void CExpertDlg::ShowValues(const Mp3ExpertValues& v)
{
    m_checkCrc->setChecked(v.crc);
    m_checkStrictIso->setChecked(v.strictIso);
    m_checkDiffChannels->setChecked(v.diffChannels);
    m_checkShortBlocks->setChecked(v.shortBlocks);
    m_checkReservoir->setChecked(v.bitReservoir);
    m_checkOriginal->setChecked(v.original);
    m_checkPrivate->setChecked(v.privateBit);
    m_checkCopyright->setChecked(v.copyright);
}

void CExpertDlg::OnSelChangeAthControl(int index)
{
    if (index >= 0)
        StoreAthControl(m_dlg.m_encoder, *m_dlg.GetApp(), index);
}

void CExpertDlg::OnSelChangeDeEmphasis(int index)
{
    if (index >= 0)
        StoreDeEmphasis(m_dlg.m_encoder, *m_dlg.GetApp(), index);
}

void CExpertDlg::OnOkButton()
{
    Mp3ExpertValues v;
    v.crc = m_checkCrc->isChecked();
    v.strictIso = m_checkStrictIso->isChecked();
    v.diffChannels = m_checkDiffChannels->isChecked();
    v.shortBlocks = m_checkShortBlocks->isChecked();
    v.bitReservoir = m_checkReservoir->isChecked();
    v.original = m_checkOriginal->isChecked();
    v.privateBit = m_checkPrivate->isChecked();
    v.copyright = m_checkCopyright->isChecked();
    // The values passed cover just the eight check boxes; a pick in the two lists was stored by
    // its own handler.
    StoreMp3Expert(m_dlg.m_encoder, *m_dlg.GetApp(), v);
    EndOk();
}

void CExpertDlg::OnCancelButton()
{
    // ATH control and de-emphasis keep what their lists stored.
    StoreMp3Expert(m_dlg.m_encoder, *m_dlg.GetApp(), m_remembered);
    EndCancel();
}

void CExpertDlg::OnDefault()
{
    RestoreMp3ExpertDefaults(m_dlg.m_encoder, *m_dlg.GetApp());
    // Shown from the restored record, not from constants, so the boxes match what was really set.
    // m_remembered stays as it was, and a Cancel after Default therefore stores the earlier
    // switches again.
    ShowValues(Mp3ExpertFromConfig(m_dlg.m_encoder.m_beConfig));
    m_comboAth->setCurrentIndex(m_dlg.m_encoder.m_beConfig.athControl);
    m_comboDeEmphasis->setCurrentIndex(m_dlg.m_encoder.m_beConfig.deEmphasis);
}

namespace {
// Names by row, parallel to Mp3Presets(). Row 0 is "No Presets", rows 1 to 10 go into the Preset
// box and rows 11 to 22 into Alt-Preset. A row added to the presets needs a name at the same place
// here, because the constructor indexes both with one counter.
const char* const kPresetNames[] = {"No Presets",    "Phone",        "SW",
                                    "AM",            "FM",           "Voice",
                                    "Radio",         "Tape",         "HiFi",
                                    "CD",            "Studio",       "Low Quality",
                                    "High Quality",  "Voice Quality", "R3Mix",
                                    "Very High Quality", "Standard", "Fast Standard",
                                    "Extreme",       "Fast Extreme", "Insane",
                                    "Medium",        "Fast Medium"};
} // namespace

CPresetsDlg::CPresetsDlg(CPlenvov10Dlg& dlg, QWidget* parent)
    : CSettingsModalDialog(parent), m_dlg(dlg), m_rememberedPreset(dlg.m_encoder.m_beConfig.preset)
{
    setWindowTitle(QStringLiteral("Presets"));
    // The group makes the buttons exclusive across the dialog and both boxes; without it, radio
    // buttons exclude just those with the same parent.
    m_group = new QButtonGroup(this);
    const auto presets = Mp3Presets();
    auto* preset = new QGroupBox(QStringLiteral("Preset"), this);
    auto* alt = new QGroupBox(QStringLiteral("Alt-Preset"), this);
    auto* presetGrid = new QGridLayout(preset);
    auto* altGrid = new QGridLayout(alt);
    auto* none = new QRadioButton(QString::fromLatin1(kPresetNames[0]), this);
    // The button id is the row in Mp3Presets(), so a click or checkedId() leads straight to the
    // preset.
    m_group->addButton(none, 0);
    for (int row = 1; row < int(presets.size()); ++row) {
        const bool inPreset = row <= 10;
        auto* radio = new QRadioButton(QString::fromLatin1(kPresetNames[row]), inPreset ? preset : alt);
        m_group->addButton(radio, row);
        const int i = inPreset ? row - 1 : row - 11;
        (inPreset ? presetGrid : altGrid)->addWidget(radio, i / 2, i % 2);
    }
    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(none);
    auto* groups = new QHBoxLayout;
    groups->addWidget(preset);
    groups->addWidget(alt);
    layout->addLayout(groups);
    layout->addLayout(ButtonRow({m_btnOK, m_btnCancel}));

    // A preset in no row leaves every button clear until one is picked.
    for (int row = 0; row < int(presets.size()); ++row)
        if (presets[size_t(row)] == m_rememberedPreset)
            m_group->button(row)->setChecked(true);
    shell::ApplyButtonTheme({m_btnOK, m_btnCancel}, dlg.GetThemeCode());

    // idClicked follows a click and not setChecked, so checking the remembered row above does not
    // store it again.
    connect(m_group, &QButtonGroup::idClicked, this, &CPresetsDlg::OnPresetSelected);
    connect(m_btnOK, &QPushButton::clicked, this, &CPresetsDlg::OnOkButton);
    connect(m_btnCancel, &QPushButton::clicked, this, &CPresetsDlg::OnCancelButton);
}

int CPresetsDlg::SelectedRow() const
{
    return m_group->checkedId();
}

void CPresetsDlg::OnPresetSelected(int row)
{
    // The row is a button id given in the constructor, which keeps it inside the table; the -1 of
    // an empty selection does not come this way.
    StorePreset(m_dlg.m_encoder, *m_dlg.GetApp(), Mp3Presets()[size_t(row)]);
}

void CPresetsDlg::OnOkButton()
{
    // Nothing is left to store, because OnPresetSelected did so at the click.
    EndOk();
}

void CPresetsDlg::OnCancelButton()
{
    // The profile keeps the last preset clicked.
    m_dlg.m_encoder.m_beConfig.preset = m_rememberedPreset;
    EndCancel();
}
