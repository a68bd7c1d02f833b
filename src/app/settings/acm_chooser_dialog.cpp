#include "app/settings/acm_chooser_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <limits>

using namespace plenvo;
using namespace plenvo::acm;

int AcmPreselectIndex(const std::vector<AcmFormatChoice>& choices, const WAVEFORMATEX& suggested)
{
    int best = -1;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (size_t i = 0; i < choices.size(); ++i) {
        const WAVEFORMATEX& w = choices[i].wfx;
        if (w.wFormatTag != suggested.wFormatTag || w.nChannels != suggested.nChannels ||
            w.wBitsPerSample != suggested.wBitsPerSample)
            continue;
        const long long d = std::llabs(static_cast<long long>(w.nSamplesPerSec) - suggested.nSamplesPerSec);
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best >= 0 ? best : (choices.empty() ? -1 : 0);
}

CAcmChooserDlg::CAcmChooserDlg(const ACMFORMATCHOOSE& choose, std::vector<AcmFormatChoice> choices,
                               QWidget* parent)
    : CSettingsModalDialog(parent), m_choices(std::move(choices))
{
    setWindowTitle(choose.pszTitle);
    m_comboTag = new QComboBox(this);
    m_comboFormat = new QComboBox(this);
    m_labelDetails = new QLabel(this);
    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    for (QPushButton* b : {m_btnOK, m_btnCancel})
        b->setAutoDefault(false);

    for (const AcmFormatChoice& c : m_choices)
        if (!m_tags.contains(c.szFormatTag))
            m_tags.append(c.szFormatTag);
    m_comboTag->addItems(m_tags);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Format:"), m_comboTag);
    form->addRow(QStringLiteral("&Attributes:"), m_comboFormat);
    form->addRow(QString(), m_labelDetails);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(m_comboTag, &QComboBox::currentIndexChanged, this, &CAcmChooserDlg::OnSelChangeTag);
    connect(m_comboFormat, &QComboBox::currentIndexChanged, this, [this] { ShowDetails(); });
    connect(m_btnOK, &QPushButton::clicked, this, &CAcmChooserDlg::OnOkButton);
    connect(m_btnCancel, &QPushButton::clicked, this, &CAcmChooserDlg::OnCancelButton);

    const int pre = choose.pwfxEnum ? AcmPreselectIndex(m_choices, *choose.pwfxEnum) : (m_choices.empty() ? -1 : 0);
    if (pre >= 0) {
        const QSignalBlocker block(m_comboTag);
        m_comboTag->setCurrentIndex(int(m_tags.indexOf(m_choices[size_t(pre)].szFormatTag)));
    }
    OnSelChangeTag(m_comboTag->currentIndex());
    if (pre >= 0)
        m_comboFormat->setCurrentIndex(m_comboFormat->findData(pre));
    m_comboFormat->setFocus();
}

void CAcmChooserDlg::OnSelChangeTag(int tagIndex)
{
    const QSignalBlocker block(m_comboFormat);
    m_comboFormat->clear();
    if (tagIndex < 0 || tagIndex >= m_tags.size())
        return;
    for (size_t i = 0; i < m_choices.size(); ++i)
        if (m_choices[i].szFormatTag == m_tags[tagIndex])
            m_comboFormat->addItem(m_choices[i].szFormat, int(i));
    m_comboFormat->setCurrentIndex(0);
    ShowDetails();
}

int CAcmChooserDlg::CurrentIndex() const
{
    return m_comboFormat->currentIndex() >= 0 ? m_comboFormat->currentData().toInt() : -1;
}

void CAcmChooserDlg::ShowDetails()
{
    const int i = CurrentIndex();
    if (i < 0) {
        m_labelDetails->clear();
        return;
    }
    const WAVEFORMATEX& w = m_choices[size_t(i)].wfx;
    m_labelDetails->setText(QStringLiteral("%1 kB/s").arg(w.nAvgBytesPerSec / 1024.0, 0, 'f', 1));
}

void CAcmChooserDlg::OnOkButton()
{
    m_chosen = CurrentIndex();
    EndOk();
}

void CAcmChooserDlg::OnCancelButton()
{
    m_chosen = -1;
    EndCancel();
}

void InstallAcmChooserWindow()
{
    setAcmFormatChooserUi([](const ACMFORMATCHOOSE& choose, const std::vector<AcmFormatChoice>& choices) {
        auto* owner = qobject_cast<QWidget*>(choose.hwndOwner);
        CAcmChooserDlg chooser(choose, choices, owner ? owner->window() : QApplication::activeWindow());
        chooser.exec();
        return chooser.Chosen();
    });
}
