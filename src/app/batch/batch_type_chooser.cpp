/*
 * Lets the user pick one of six batch file types and keeps three things in step: the radio index,
 * the main dialog's file type and the saved settings. The constructor restores the saved index,
 * passes its type to the main dialog and only then builds the controls. After that the slots carry
 * each click onward, with the choice table turning an index into a file type. The main dialog and
 * its profile may both be null, in which case the dialog still works but passes on or saves
 * nothing.
 */
#include "app/batch/batch_type_chooser.h"

#include "app/main_dialog.h"
#include "app/shell/themes.h"
#include "platform/system/profile.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
const QString kSettings = QStringLiteral("Settings");

// A row's position is both the button id and the number saved as "Processor", so reordering rows
// changes what saved settings mean. Index 1, for example, gives file type 5.
struct TypeChoice {
    const char* text;
    int fileType;
};
// Radio order 815, 664, 176, 177, 781, 766.
constexpr TypeChoice kChoices[6] = {
    {"Mp3, Wav (MPEG 1.0 Layer III)", 1},
    {"Mp4, M4a, M4b, M4p, M4r (AAC, ALAC)", 5},
    {"Wav (Microsoft Wave RIFF)", 0},
    {"FLAC", 2},
    {"Ogg Vorbis", 3},
    {"APE (Monkey\u2019s Audio)", 4},
};
} // namespace

int CTypeBP::TypeOfIndex(int index)
{
    return index >= 0 && index < 6 ? kChoices[index].fileType : -1;
}

CTypeBP::CTypeBP(CPlenvov10Dlg* mainDlg, QWidget* parent)
    : QDialog(parent)
    , m_pMainDlg(mainDlg)
{
    plenvo::Profile* profile = mainDlg ? mainDlg->GetApp() : nullptr;
    m_nThemeCode = mainDlg ? mainDlg->GetThemeCode() : 0;
    if (profile) {
        m_bMaximize = profile->GetProfileInt(kSettings, QStringLiteral("Maximize"), 0) != 0 ? 1 : 0;
        m_nTypeIndex = profile->GetProfileInt(kSettings, QStringLiteral("Processor"), 100);
    }
    // 100 is the read default for a missing setting, so a first run starts on the first radio.
    if (m_nTypeIndex == 100)
        m_nTypeIndex = 0;
    // Needed here because setChecked() below does not emit clicked, so preselecting a radio never
    // reaches OnTypeChosen(). A saved index outside 0..5 leaves the main dialog's type alone and
    // no radio checked.
    if (m_pMainDlg && TypeOfIndex(m_nTypeIndex) >= 0)
        m_pMainDlg->m_nFileType = TypeOfIndex(m_nTypeIndex);

    setWindowTitle(QStringLiteral("Batch Processor - Plenvo 8.8"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("What type of the Batch Processor do You wish to open?"), this));
    auto* box = new QGroupBox(QStringLiteral("Type of the Batch Processor"), this);
    auto* boxLayout = new QVBoxLayout(box);
    m_group = new QButtonGroup(this);
    for (int i = 0; i < 6; ++i) {
        m_radios[i] = new QRadioButton(QString::fromUtf8(kChoices[i].text), box);
        m_group->addButton(m_radios[i], i);
        boxLayout->addWidget(m_radios[i]);
        connect(m_radios[i], &QRadioButton::clicked, this, &CTypeBP::OnTypeChosen);
    }
    if (m_nTypeIndex >= 0 && m_nTypeIndex < 6)
        m_radios[m_nTypeIndex]->setChecked(true);
    layout->addWidget(box);
    m_checkMaximize = new QCheckBox(QStringLiteral("Maximize window of the Batch Processor"), this);
    m_checkMaximize->setChecked(m_bMaximize != 0);
    connect(m_checkMaximize, &QCheckBox::clicked, this, &CTypeBP::OnMaximizeCheck);
    layout->addWidget(m_checkMaximize);

    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnOK->setDefault(true);
    m_btnOK->setFont(plenvo::shell::DialogButtonFont());
    m_btnCancel->setFont(plenvo::shell::DialogButtonFont());
    connect(m_btnOK, &QPushButton::clicked, this, &CTypeBP::OnOkButton);
    connect(m_btnCancel, &QPushButton::clicked, this, &CTypeBP::OnCancelButton);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);
    layout->addLayout(buttons);
    plenvo::shell::ApplyButtonTheme({m_btnOK, m_btnCancel}, m_nThemeCode);
}

void CTypeBP::OnTypeChosen()
{
    // checkedId() is -1 when no radio is checked; TypeOfIndex() maps that to -1 too, and the test
    // below then skips the write.
    m_nTypeIndex = m_group->checkedId();
    const int type = TypeOfIndex(m_nTypeIndex);
    if (m_pMainDlg && type >= 0)
        m_pMainDlg->m_nFileType = type;
}

void CTypeBP::OnOkButton()
{
    if (m_pMainDlg && m_pMainDlg->GetApp())
        m_pMainDlg->GetApp()->WriteProfileInt(kSettings, QStringLiteral("Processor"), m_nTypeIndex);
    // Closes through done() because accept() is overridden to do nothing.
    done(QDialog::Accepted);
}

void CTypeBP::OnCancelButton()
{
    done(QDialog::Rejected);
}

// QDialog routes Esc and the close box here. OnCancelButton() ends in done(), which does not call
// reject() again, so there is no recursion.
void CTypeBP::reject()
{
    OnCancelButton();
}

void CTypeBP::OnMaximizeCheck()
{
    m_bMaximize = m_checkMaximize->isChecked() ? 1 : 0;
    if (m_pMainDlg && m_pMainDlg->GetApp())
        m_pMainDlg->GetApp()->WriteProfileInt(kSettings, QStringLiteral("Maximize"), m_bMaximize);
}
