/*
 * Builds the ALAC page around a single check box. OnInitDialog fills the box from the encoder
 * settings, a click just marks the page as modified, and the value goes back through
 * StoreAlacFastMode on OK or Default. Clicking changes nothing in the settings, so the page keeps
 * no saved copy for Cancel.
 */
#include "app/settings/alac_page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/main_dialog.h"
#include "app/settings/library_captions.h"
#include "settings/encoder_settings.h"

using namespace plenvo;

CAlacPageDlg::CAlacPageDlg(CPlenvov10Dlg& dlg, QWidget* parent)
    : CSettingsPage(dlg, settings_ui::AlacPageCaption(), QStringLiteral("encoder-settings"), parent)
{
    auto* group = new QGroupBox(QStringLiteral("General"), this);
    m_checkFastMode = new QCheckBox(QStringLiteral("&Fast mode"), group);
    m_checkFastMode->setToolTip(QStringLiteral("Quicker encoding with a larger file; still lossless."));
    auto* g = new QVBoxLayout(group);
    g->addWidget(m_checkFastMode);
    m_btnDefault = MakeDefaultButton();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch(1);
    layout->addWidget(m_btnDefault, 0, Qt::AlignRight);
    connect(m_checkFastMode, &QCheckBox::clicked, this, &CAlacPageDlg::OnFastMode);
    connect(m_btnDefault, &QPushButton::clicked, this, &CAlacPageDlg::OnDefault);
}

void CAlacPageDlg::OnInitDialog()
{
    m_checkFastMode->setChecked(m_dlg.m_encoder.m_bAlacFastMode != 0);
    ApplyTheme({m_btnDefault});
}

void CAlacPageDlg::OnFastMode()
{
    SetModified();
}

void CAlacPageDlg::OnOK()
{
    StoreAlacFastMode(m_dlg.m_encoder, *m_pApp, m_checkFastMode->isChecked());
}

void CAlacPageDlg::OnDefault()
{
    // Stored at once, without waiting for OK. setChecked below does not emit clicked, so clearing
    // the box does not run OnFastMode.
    StoreAlacFastMode(m_dlg.m_encoder, *m_pApp, false);
    m_checkFastMode->setChecked(false);
}
