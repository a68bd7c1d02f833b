/*
 * Edits the FLAC settings through a level slider, a verify box and four hidden controls.
 * ShowValues copies a settings record into the controls, and OnOK collects them into a
 * FlacPageValues for StoreFlacPage. The hidden controls take part in both directions, so OK hands
 * on their values too.
 */
#include "app/settings/flac_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/main_dialog.h"
#include "app/settings/library_captions.h"
#include "settings/encoder_tables.h"
#include "ui/controls/slider_color.h"

using namespace plenvo;

CFlacPageDlg::CFlacPageDlg(CPlenvov10Dlg& dlg, QWidget* parent)
    : CSettingsPage(dlg, settings_ui::FlacPageCaption(), QStringLiteral("flac-settings"), parent),
      m_saved(dlg.m_encoder.m_flac)
{
    auto* general = new QGroupBox(QStringLiteral("General"), this);
    auto* levelGroup = new QGroupBox(QStringLiteral("Compression Level:   "), general);
    m_sliderLevel = settings_ui::MakeSlider(0, 8, QStringLiteral("Compression level"), levelGroup);
    m_labelLevel = settings_ui::MakeValueLabel(levelGroup);
    auto* lg = new QGridLayout(levelGroup);
    lg->addWidget(m_labelLevel, 0, 0, 1, 2, Qt::AlignHCenter);
    lg->addWidget(m_sliderLevel, 1, 0, 1, 2);
    lg->addWidget(new QLabel(QStringLiteral("fastest compression"), levelGroup), 2, 0, Qt::AlignLeft);
    lg->addWidget(new QLabel(QStringLiteral("highest compression"), levelGroup), 2, 1, Qt::AlignRight);
    m_checkVerify = new QCheckBox(QStringLiteral("&Verify an encoding process"), general);
    auto* g = new QVBoxLayout(general);
    g->addWidget(levelGroup);
    g->addWidget(m_checkVerify);

    // The expert switches are kept but not shown.
    m_checkMidSide = new QCheckBox(QStringLiteral("Mid-side coding"), this);
    m_checkAdaptive = new QCheckBox(QStringLiteral("Adaptive mid-side coding"), this);
    m_checkExhaustive = new QCheckBox(QStringLiteral("Exhaustive model search"), this);
    // A size of 0 in the table is listed as "by default", other sizes as plain numbers. The list
    // must keep the table's order, because OnOK looks the size up again by list index.
    QStringList sizes;
    for (int size : FlacBlockSizes())
        sizes << (size == 0 ? QStringLiteral("by default") : QString::number(size));
    m_comboBlockSize = settings_ui::MakeList(sizes, this);
    for (QWidget* w : std::initializer_list<QWidget*>{m_checkMidSide, m_checkAdaptive, m_checkExhaustive, m_comboBlockSize})
        w->hide();

    m_btnDefault = MakeDefaultButton();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(general);
    layout->addStretch(1);
    layout->addWidget(m_btnDefault, 0, Qt::AlignRight);

    // valueChanged is also emitted when code moves the slider, whereas setChecked does not emit
    // clicked. That is why ShowValues blocks the slider but not the check boxes.
    connect(m_sliderLevel, &QSlider::valueChanged, this, &CFlacPageDlg::OnHScroll);
    connect(m_checkVerify, &QCheckBox::clicked, this, [this] { SetModified(); });
    connect(m_checkExhaustive, &QCheckBox::clicked, this, [this] { SetModified(); });
    connect(m_checkMidSide, &QCheckBox::clicked, this, &CFlacPageDlg::OnMidSide);
    connect(m_checkAdaptive, &QCheckBox::clicked, this, &CFlacPageDlg::OnAdaptiveMidSide);
    connect(m_btnDefault, &QPushButton::clicked, this, &CFlacPageDlg::OnDefault);
}

void CFlacPageDlg::ShowValues(const FlacSettings& f)
{
    // Without the block, setValue would reach OnHScroll and mark the page as modified merely for
    // showing a record. The label is therefore written here, from the position the slider really
    // took.
    const QSignalBlocker block(m_sliderLevel);
    m_checkVerify->setChecked(f.m_bVerify != 0);
    m_checkMidSide->setChecked(f.m_bMidSide != 0);
    m_checkAdaptive->setChecked(f.m_bAdaptiveMidSide != 0);
    m_checkExhaustive->setChecked(f.m_bExhaustiveSearch != 0);
    m_comboBlockSize->setCurrentIndex(FlacBlockSizeIndex(f.m_nBlockSize));
    // A hand-edited level shows the nearest one, which OK then stores.
    m_sliderLevel->setValue(FlacLevelPosition(f.m_nLevel));
    m_labelLevel->setText(QString::number(m_sliderLevel->value()));
}

void CFlacPageDlg::OnInitDialog()
{
    ShowValues(m_dlg.m_encoder.m_flac);
    ApplyTheme({m_btnDefault});
}

void CFlacPageDlg::OnHScroll()
{
    SetModified();
    m_labelLevel->setText(QString::number(m_sliderLevel->value()));
}

void CFlacPageDlg::OnMidSide()
{
    SetModified();
    // The two mid-side modes exclude each other: switching one on clears the other, though both
    // may be off. Clearing with setChecked emits no clicked, so the two handlers do not call each
    // other.
    if (m_checkMidSide->isChecked())
        m_checkAdaptive->setChecked(false);
}

void CFlacPageDlg::OnAdaptiveMidSide()
{
    SetModified();
    if (m_checkAdaptive->isChecked())
        m_checkMidSide->setChecked(false);
}

void CFlacPageDlg::OnOK()
{
    FlacPageValues v;
    v.level = m_sliderLevel->value();
    v.verify = m_checkVerify->isChecked();
    v.midSide = m_checkMidSide->isChecked();
    v.adaptiveMidSide = m_checkAdaptive->isChecked();
    v.exhaustiveSearch = m_checkExhaustive->isChecked();
    // An empty selection gives -1, and v.blockSize then keeps the value FlacPageValues starts
    // with.
    const int block = m_comboBlockSize->currentIndex();
    if (block >= 0)
        v.blockSize = FlacBlockSizes()[size_t(block)];
    StoreFlacPage(m_dlg.m_encoder, *m_pApp, v);
    // Applied values stay when the sheet is cancelled afterwards.
    m_saved = m_dlg.m_encoder.m_flac;
}

void CFlacPageDlg::OnCancel()
{
    // The record goes back whole, hidden values included, to its state at construction or at the
    // last OK.
    m_dlg.m_encoder.m_flac = m_saved;
}

void CFlacPageDlg::OnDefault()
{
    // The live record changes here but m_saved does not, so a Cancel after Default brings back the
    // earlier values.
    RestoreFlacDefaults(m_dlg.m_encoder);
    ShowValues(m_dlg.m_encoder.m_flac);
}
