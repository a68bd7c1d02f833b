/*
 * Lets the user pick a target format, folder and name for converting the open file, then starts
 * the conversion. The constructor works out the target, conversion type and default name;
 * OnInitDialog builds the controls and must run before the window is shown. The members are the
 * working state, and UpdateData moves them to or from the controls, so handlers read the controls
 * before using typed text. Target and encoder changes arrive as messages through OnAppMessage.
 * OnConvert checks the input, stores the destination in the main window and runs the progress
 * window, which works from what was stored there.
 */
#include "app/converter/converter_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "app/app_icons.h"
#include "app/converter/converter_tab.h"
#include "app/converter/converter_targets.h"
#include "app/converter/progress_converting_dialog.h"
#include "app/converter/converter_requests.h"
#include "app/main_dialog.h"
#include "app/services/output_names.h"
#include "app/shell/themes.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "converter/conversion_routes.h"
#include "platform/system/profile.h"
#include "ui/file_dialogs.h"
#include "ui/message_box.h"

using namespace plenvo;

namespace {
// Positions and sizes in this window are given in dialog units; these two turn them into pixels.
int dx(int units) { return DialogUnitsX(units); }
int dy(int units) { return DialogUnitsY(units); }
} // namespace

// Prepares the members only, so UpdateData does nothing until OnInitDialog has made the controls.
// m_nTarget is replaced below by the target in use, while m_nTargetArg keeps the caller's value
// for the tab.
CConverterDlg::CConverterDlg(CPlenvov10Dlg& dlg, int target, QWidget* parent)
    : WindowBase(parent), m_nTarget(target), m_nTargetArg(target), m_dlg(dlg)
{
    setWindowTitle(QStringLiteral("Converter - Plenvo 8.8"));
    m_nSourceType = dlg.m_nFileType;
    m_bOpenFolderWhenDone = dlg.GetOpenFolderWhenDone();

    // The destination names start from the open file's own path.
    RebuildOutputPaths(dlg);

    Profile* profile = dlg.GetApp();
    // The stored number is a converter target code, not a FileTypeCode; OnTargetChanged writes the
    // same kind. Without a profile or a stored value it is the code for None.
    const int remembered = profile ? profile->GetProfileInt(QStringLiteral("Settings"),
                                                             QStringLiteral("SingleConvType"), TargetCode(converter::ConverterTarget::None))
                                   : TargetCode(converter::ConverterTarget::None);
    m_nTarget = InitialTargetFileType(m_nSourceType, m_nTargetArg, remembered);

    // The folder has to be set before ChooseType, which uses it to form the default name.
    m_strFolder = dlg.GetFolderOfPath();
    ChooseType(m_nTarget);

    m_bOpenResultWhenDone = profile && profile->GetProfileInt(QStringLiteral("Settings"),
                                                              QStringLiteral("OpenInPlenvo"), 0) != 0;
    dlg.SetOpenResultWhenDone(m_bOpenResultWhenDone);
}

// The registration is compared with this window first, so one made since by another window is left
// in place.
CConverterDlg::~CConverterDlg()
{
    // A closed converter no longer hears of settings changes.
    if (m_dlg.GetSettingsNotifyWnd() == this)
        m_dlg.SetSettingsNotifyWnd(nullptr);
}

// Sets the conversion type from the source and target and passes it to the main window at once.
// Where the pair has no route, m_strName keeps its former text, and CheckName later refuses to
// convert.
void CConverterDlg::ChooseType(int targetFileType)
{
    const auto source = static_cast<converter::SourceType>(m_nSourceType);
    m_nConversionType = converter::ConversionTypeOf(source, converter::TargetFromFileType(targetFileType));
    m_dlg.SetConversionType(m_nConversionType);
    if (const converter::ConversionRoute* route = converter::RouteOfType(m_nConversionType, source))
        m_strName = DefaultDestinationName(m_dlg, *route, m_strFolder);
}

// Builds the controls, connects them, registers for messages and only then fills in the values.
// Callers run it once, between construction and exec().
void CConverterDlg::OnInitDialog()
{
    setFixedSize(dx(387), dy(241));
    QFont buttonFont = shell::DialogButtonFont();

    m_tab = new CTabCtrlEx(m_dlg, this);
    m_tab->setGeometry(dx(7), dy(7), dx(170), dy(71));
    const int page = m_tab->AddTabPage(LoadString(sid::kConverterOutputFormatTab));
    // Child places are relative to the page, scaled like the design values.
    m_tab->AddSettingsButton(LoadString(sid::kSettingsButton), IDC_CONV_SETTINGS, page, dx(117) - dx(7),
                             dy(49) - dy(30), dx(154) / 3, dy(37) / 2);
    m_tab->AddTargetCombo(IDC_CONV_TARGET, page, dx(13) - dx(7), dy(54) - dy(30), dx(95) / 2, dy(30) / 2);
    m_tab->m_pSettingsButton->setFont(buttonFont);

    auto* folderGroup = new QGroupBox(QStringLiteral("Destination Directory"), this);
    folderGroup->setGeometry(dx(7), dy(82), dx(373), dy(75));
    m_editFolder = new QLineEdit(this);
    m_editFolder->setObjectName(QStringLiteral("ctl%1").arg(IDC_CONV_FOLDER));
    m_editFolder->setGeometry(dx(14), dy(96), dx(359), dy(12));
    m_btnBrowse = new QPushButton(QStringLiteral("Browse..."), this);
    m_btnBrowse->setObjectName(QStringLiteral("ctl%1").arg(IDC_CONV_BROWSE));
    m_btnBrowse->setGeometry(dx(14), dy(113), dx(80), dy(18));
    m_btnOpen = new QPushButton(QStringLiteral("Open    "), this);
    m_btnOpen->setObjectName(QStringLiteral("ctl%1").arg(IDC_CONV_OPEN_FOLDER));
    m_btnOpen->setGeometry(dx(100), dy(113), dx(80), dy(18));
    m_checkExplore = new QCheckBox(LoadString(sid::kConverterExploreWhenDone), this);
    m_checkExplore->setObjectName(QStringLiteral("ctl%1").arg(IDC_CONV_EXPLORE_WHEN_DONE));
    m_checkExplore->setGeometry(dx(14), dy(139), dx(357), dy(12));

    auto* nameGroup = new QGroupBox(QStringLiteral("Destination File Name"), this);
    nameGroup->setGeometry(dx(7), dy(161), dx(373), dy(49));
    m_editName = new QLineEdit(this);
    m_editName->setObjectName(QStringLiteral("ctl%1").arg(IDC_CONV_NAME));
    m_editName->setGeometry(dx(14), dy(176), dx(359), dy(12));
    m_checkOpenResult = new QCheckBox(LoadString(sid::kConverterOpenWhenDone), this);
    m_checkOpenResult->setObjectName(QStringLiteral("ctl%1").arg(IDC_CONV_OPEN_WHEN_DONE));
    m_checkOpenResult->setGeometry(dx(14), dy(192), dx(357), dy(12));

    m_btnConvert = new QPushButton(LoadString(sid::kConvertButton), this);
    m_btnConvert->setObjectName(QStringLiteral("ctl%1").arg(IDC_CONV_CONVERT));
    m_btnConvert->setGeometry(dx(212), dy(216), dx(83), dy(18));
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("ctl%1").arg(IDC_CONV_CANCEL));
    m_btnCancel->setGeometry(dx(297), dy(216), dx(83), dy(18));

    const QList<QPushButton*> buttons{m_btnBrowse, m_btnOpen, m_btnConvert, m_btnCancel};
    for (QPushButton* b : buttons) {
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then
        // press one of them.
        b->setAutoDefault(false);
        b->setFont(buttonFont);
    }
    m_btnBrowse->setIcon(ToolbarIcon(ID_TB_OPEN));
    m_btnOpen->setIcon(ToolbarIcon(ID_TB_PROCESSOR));
    // The group boxes are siblings of the controls drawn inside their frames, not parents.
    // Lowering them keeps them behind those controls, so they neither cover them nor take their
    // clicks.
    folderGroup->lower();
    nameGroup->lower();
    shell::ApplyButtonTheme(buttons, m_dlg.GetThemeCode());

    connect(m_btnBrowse, &QPushButton::clicked, this, &CConverterDlg::OnBrowse);
    connect(m_btnOpen, &QPushButton::clicked, this, &CConverterDlg::OnOpenFolder);
    connect(m_btnConvert, &QPushButton::clicked, this, &CConverterDlg::OnConvert);
    connect(m_btnCancel, &QPushButton::clicked, this, &CConverterDlg::OnCancelButton);
    connect(m_checkExplore, &QCheckBox::clicked, this, &CConverterDlg::OnOpenFolderWhenDone);
    connect(m_checkOpenResult, &QCheckBox::clicked, this, &CConverterDlg::OnOpenInPlenvoWhenDone);

    m_tab->SetOwnerWnd(this);
    m_dlg.SetSettingsNotifyWnd(this);
    // The tab gets the caller's argument, not the worked-out m_nTarget, so -1 reaches it as -1.
    m_tab->InitTarget(0, m_nTargetArg);
    setWindowIcon(AppIcon());
    UpdateData(false);

    // Keyboard order as laid out: the tab's controls, the folder line, the name
    // line, then Convert and Cancel; the target box has the focus first.
    QWidget* order[] = {m_tab->m_pTargetCombo, m_tab->m_pSettingsButton, m_editFolder, m_btnBrowse, m_btnOpen,
                        m_checkExplore, m_editName, m_checkOpenResult, m_btnConvert, m_btnCancel};
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    m_tab->m_pTargetCombo->setFocus(Qt::OtherFocusReason);
}

// Moves all four values in one direction. Passing false overwrites whatever was typed since the
// last call with true, so a handler that must keep typed text calls it with true first.
void CConverterDlg::UpdateData(bool fromControls)
{
    // m_editFolder stands for all the controls: while it is null, OnInitDialog has not built them
    // yet.
    if (!m_editFolder)
        return;
    if (fromControls) {
        m_strFolder = m_editFolder->text();
        m_strName = m_editName->text();
        m_bOpenFolderWhenDone = m_checkExplore->isChecked() ? 1 : 0;
        m_bOpenResultWhenDone = m_checkOpenResult->isChecked() ? 1 : 0;
    } else {
        m_editFolder->setText(m_strFolder);
        m_editName->setText(m_strName);
        m_checkExplore->setChecked(m_bOpenFolderWhenDone != 0);
        m_checkOpenResult->setChecked(m_bOpenResultWhenDone != 0);
    }
}

LRESULT CConverterDlg::OnAppMessage(unsigned message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // wParam carries a converter target code, which OnTargetChanged turns into a FileTypeCode.
    case WM_CONV_TARGET_CHANGED: OnTargetChanged(static_cast<int>(wParam)); return 0;
    case WM_ENCODER_SETTINGS_CHANGED: OnEncoderSettingsChanged(); return 0;
    case WM_CONV_END_CONVERTER: OnEndConverter(); return 0;
    default: return WindowBase::OnAppMessage(message, wParam, lParam);
    }
}

// Takes a converter target code. The members and ChooseType need the matching FileTypeCode, while
// the profile stores the code as it came, the form the constructor reads back.
void CConverterDlg::OnTargetChanged(int converterTarget)
{
    m_nTarget = converter::FileTypeOfTarget(static_cast<converter::ConverterTarget>(converterTarget));
    ChooseType(m_nTarget);
    if (Profile* profile = m_dlg.GetApp())
        profile->WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("SingleConvType"), converterTarget);
    // The button is null until OnInitDialog has made it.
    if (m_btnConvert)
        m_btnConvert->setText(LoadString(sid::kConvertButton));
    // The members go to the controls: the folder shows what the window last held.
    UpdateData(false);
}

// Only for MP4 output is the default name formed again, since its ending depends on the AAC
// extension setting. For other outputs m_strName stays as it is.
void CConverterDlg::OnEncoderSettingsChanged()
{
    const auto source = static_cast<converter::SourceType>(m_nSourceType);
    if (const converter::ConversionRoute* route = converter::RouteOfType(m_nConversionType, source);
        route && route->output == converter::OutputKind::Mp4)
        m_strName = DefaultDestinationName(m_dlg, *route, m_strFolder);
    UpdateData(false);
}

// Walks the path from the root down and makes the levels that are missing. For "/a/b/c/" it tries
// "/a", "/a/b" and "/a/b/c"; text after the last '/' is not tried, so the caller must end the path
// with one. The parameter is a copy, so setting m_strFolder on failure does not disturb the walk
// even when m_strFolder was passed in.
bool CConverterDlg::CreateDestinationFolder(QString folder)
{
    // Levels: the text before each '/' after the root's. A relative text has no
    // level to start from.
    if (!folder.startsWith(QLatin1Char('/')) || folder.indexOf(QLatin1Char('/'), 1) < 0) {
        // The whole text is reported as the level that failed, so that OnConvert's message can
        // show it.
        m_strFolder = folder;
        return false;
    }
    bool creating = false;
    for (int slash = folder.indexOf(QLatin1Char('/'), 1); slash >= 0;
         slash = folder.indexOf(QLatin1Char('/'), slash + 1)) {
        // In "/a//b/" the second slash gives "/a/", which is skipped, and the last gives "/a//b".
        const QString level = folder.left(slash);
        if (level.endsWith(QLatin1Char('/')))
            continue; // "//": the same level again
        if (!creating && QFileInfo(level).isDir())
            continue;
        // Below a level that was missing nothing can exist yet, so the deeper levels go straight
        // to mkdir.
        creating = true;
        // mkdir also fails when the folder is already there, for instance made by another program
        // in between; that counts as success.
        if (!QDir().mkdir(level) && !QFileInfo(level).isDir()) {
            m_strFolder = level;
            return false;
        }
    }
    return true;
}

bool CConverterDlg::CheckName() const
{
    const auto source = static_cast<converter::SourceType>(m_nSourceType);
    const converter::ConversionRoute* route = converter::RouteOfType(m_nConversionType, source);
    return route && converter::AcceptsEnding(route->output, m_strName);
}

QString CConverterDlg::NameCause() const
{
    const auto source = static_cast<converter::SourceType>(m_nSourceType);
    const converter::ConversionRoute* route = converter::RouteOfType(m_nConversionType, source);
    // Without a route the cause given is the WAV one, so the message still has an ending to name.
    switch (route ? route->output : converter::OutputKind::Wav) {
    case converter::OutputKind::Mp3: return LoadString(sid::kNameNotMp3);
    case converter::OutputKind::Wav: return LoadString(sid::kNameNotWav);
    case converter::OutputKind::Flac: return LoadString(sid::kNameNotFlac);
    case converter::OutputKind::Ogg: return LoadString(sid::kNameNotOgg);
    case converter::OutputKind::Ape: return LoadString(sid::kNameNotApe);
    case converter::OutputKind::Mp4: return LoadString(sid::kNameNotMp4);
    }
    return QString();
}

// Each failed check shows a message and returns with the window still open, so the user can
// correct the text and try again. Once the progress window has run, the converter closes.
void CConverterDlg::OnConvert()
{
    UpdateData(true);
    // CreateDestinationFolder makes only levels that are followed by '/', so without this the last
    // folder would be left out. An empty text stays empty and is refused below.
    if (!m_strFolder.isEmpty() && !m_strFolder.endsWith(QLatin1Char('/')))
        m_strFolder += QLatin1Char('/');
    if (!QFileInfo(m_strFolder).isDir() || m_strFolder.isEmpty()) {
        if (!CreateDestinationFolder(m_strFolder)) {
            // m_strFolder now holds the level that failed, while the folder line still shows the
            // full text; the next attempt reads that text again.
            ShowMessageBox(LoadString(sid::kFolderSorryBut) + m_strFolder + LoadString(sid::kFolderOpensImpossible),
                           QString(), MB_ICONERROR | MB_OK, this);
            return;
        }
    }
    if (!CheckName()) {
        ShowMessageBox(LoadString(sid::kSorryBut) + LoadString(sid::kTheFile) + m_strName + NameCause(), QString(),
                       MB_ICONERROR | MB_OK, this);
        return;
    }
    const auto source = static_cast<converter::SourceType>(m_nSourceType);
    // This has to happen before the progress window runs, because the conversion takes its
    // destination from the main window and not from this one.
    if (const converter::ConversionRoute* route = converter::RouteOfType(m_nConversionType, source))
        StoreDestination(m_dlg, *route, m_strFolder, m_strName);
    m_dlg.SetOpenFolderWhenDone(m_bOpenFolderWhenDone);
    m_dlg.SetOpenResultWhenDone(m_bOpenResultWhenDone);
    RunProgressDialog();
    UpdateData(true);
    done(QDialog::Accepted);
}

void CConverterDlg::RunProgressDialog()
{
    CProgressConvertingDlg progress(m_dlg);
    // The type is set before OnInitDialog and exec(), so the progress window knows its conversion
    // from the start.
    progress.SetConversionType(m_nConversionType);
    progress.OnInitDialog();
    progress.exec();
}

void CConverterDlg::OnBrowse()
{
    // Typed text is read first: the folder serves as the starting place, and the typed name
    // survives the UpdateData(false) below.
    UpdateData(true);
    const QString chosen = GetExistingDirectory(this, LoadString(sid::kSelectYourFolder), m_strFolder);
    // An empty result means the choice was cancelled, and the folder stays as typed.
    if (chosen.isEmpty())
        return;
    m_strFolder = chosen;
    UpdateData(false);
}

void CConverterDlg::OnOpenFolder()
{
    // The folder as the window shows it (typed or chosen), never through a shell.
    UpdateData(true);
    m_dlg.OpenFolder(m_strFolder);
}

// Flips the member instead of reading the box. That stays in step because clicked comes from a
// user's click and not from the setChecked calls in UpdateData.
void CConverterDlg::OnOpenFolderWhenDone()
{
    m_bOpenFolderWhenDone = m_bOpenFolderWhenDone ? 0 : 1;
    m_dlg.SetOpenFolderWhenDone(m_bOpenFolderWhenDone);
}

void CConverterDlg::OnOpenInPlenvoWhenDone()
{
    m_bOpenResultWhenDone = m_bOpenResultWhenDone ? 0 : 1;
    // This choice is stored in the profile for the next converter; the open-folder choice above
    // goes only to the main window.
    if (Profile* profile = m_dlg.GetApp())
        profile->WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("OpenInPlenvo"), m_bOpenResultWhenDone);
    m_dlg.SetOpenResultWhenDone(m_bOpenResultWhenDone);
}

void CConverterDlg::OnEndConverter()
{
    UpdateData(true);
    done(QDialog::Accepted);
}

void CConverterDlg::OnCancelButton()
{
    // done() is used because accept() and reject() are overridden to do nothing in this class.
    done(QDialog::Rejected);
}

void CConverterDlg::keyPressEvent(QKeyEvent* e)
{
    // Esc closes; Enter does nothing (the window has no default button).
    if (e->key() == Qt::Key_Escape) {
        OnCancelButton();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return;
    WindowBase::keyPressEvent(e);
}

void CConverterDlg::closeEvent(QCloseEvent* e)
{
    // The close event itself is refused and the window ends through done(), so closing it gives
    // Rejected just as Cancel does.
    e->ignore();
    OnCancelButton();
}
