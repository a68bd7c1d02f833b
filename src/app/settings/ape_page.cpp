/*
 * Shows the compression level as a list and keeps the encoder settings in step with it. Picking an
 * entry writes the level there right away, OK passes it to StoreApeLevel, and Cancel writes
 * m_savedLevel back. OK renews that saved level, so Cancel returns to the last applied one.
 */
#include "app/settings/ape_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/main_dialog.h"
#include "app/settings/library_captions.h"
#include "settings/encoder_settings.h"
#include "settings/encoder_tables.h"

using namespace plenvo;

CAPEPageDlg::CAPEPageDlg(CPlenvov10Dlg& dlg, QWidget* parent)
    : CSettingsPage(dlg, settings_ui::ApePageCaption(), QStringLiteral("encoder-settings"), parent),
      m_savedLevel(dlg.m_encoder.m_nApeLevel)
{
    auto* group = new QGroupBox(QStringLiteral("General"), this);
    // The names must stay in the order of ApeLevels(), because a list index is used directly as an
    // index into that table.
    m_comboLevel = settings_ui::MakeList(
        {QStringLiteral("Fast"), QStringLiteral("Normal"), QStringLiteral("High"),
         QStringLiteral("Extra High"), QStringLiteral(" Insane")},
        group);
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("&Compression Level:  "), m_comboLevel);
    m_btnDefault = MakeDefaultButton();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch(1);
    layout->addWidget(m_btnDefault, 0, Qt::AlignRight);
    connect(m_comboLevel, &QComboBox::activated, this, &CAPEPageDlg::OnSelChangeLevel);
    connect(m_btnDefault, &QPushButton::clicked, this, &CAPEPageDlg::OnDefault);
}

void CAPEPageDlg::OnInitDialog()
{
    // A hand-edited level shows the nearest list entry, which OK then stores.
    m_comboLevel->setCurrentIndex(ApeLevelIndex(m_dlg.m_encoder.m_nApeLevel));
    ApplyTheme({m_btnDefault});
}

void CAPEPageDlg::OnSelChangeLevel(int index)
{
    SetModified();
    if (index >= 0 && index < int(ApeLevels().size()))
        m_dlg.m_encoder.m_nApeLevel = std::uint16_t(ApeLevels()[size_t(index)]);
}

void CAPEPageDlg::OnOK()
{
    // With nothing selected the index is -1; the level already in the settings is then stored
    // instead of reading outside the table.
    const int index = m_comboLevel->currentIndex();
    const int level = index >= 0 ? ApeLevels()[size_t(index)] : m_dlg.m_encoder.m_nApeLevel;
    StoreApeLevel(m_dlg.m_encoder, *m_pApp, level);
    // Applied values stay when the sheet is cancelled afterwards.
    m_savedLevel = m_dlg.m_encoder.m_nApeLevel;
}

void CAPEPageDlg::OnCancel()
{
    m_dlg.m_encoder.m_nApeLevel = m_savedLevel;
}

void CAPEPageDlg::OnDefault()
{
    // m_savedLevel is left alone, so a Cancel after Default still brings back the earlier level.
    RestoreApeDefault(m_dlg.m_encoder);
    m_comboLevel->setCurrentIndex(ApeLevelIndex(m_dlg.m_encoder.m_nApeLevel));
}
