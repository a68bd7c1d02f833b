/*
 * Accompanies one conversion from its delayed start to its end. OnInitDialog builds the controls,
 * finds the route of the conversion type, shows names and estimate and registers the window with
 * the main window; a timer then posts the route's start message there. The conversion answers with
 * messages that OnAppMessage hands to the methods that move the bar, save its position, finish or
 * close the window. SetConversionType has to come before OnInitDialog, which already looks up the
 * route. m_bCloseEnabled holds the window open while the conversion runs.
 */
#include "app/converter/progress_converting_dialog.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "app/app_icons.h"
#include "app/converter/converter_requests.h"
#include "app/converter/converter_targets.h"
#include "app/main_dialog.h"
#include "app/services/output_names.h"
#include "app/shell/themes.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "codecs/info/mpa_audio_file.h"
#include "converter/conversion_estimates.h"
#include "converter/conversion_routes.h"
#include "platform/system/taskbar.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/message_box.h"

using namespace plenvo;

namespace {
int dx(int units) { return DialogUnitsX(units); }
int dy(int units) { return DialogUnitsY(units); }
} // namespace

CProgressConvertingDlg::CProgressConvertingDlg(CPlenvov10Dlg& dlg, QWidget* parent)
    : WindowBase(parent), m_dlg(dlg), m_nSourceType(dlg.m_nFileType)
{
    setWindowTitle(LoadString(sid::kConvertingCaption));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
}

// Clears the taskbar state for an end that passed through none of the closing methods; after one
// of them the flag is already false and nothing happens.
CProgressConvertingDlg::~CProgressConvertingDlg()
{
    EndTaskbarProgress();
}

void CProgressConvertingDlg::OnInitDialog()
{
    setFixedSize(dx(259), dy(130));
    m_lblConverting = new QLabel(QStringLiteral("Converting:"), this);
    m_lblConverting->setObjectName(QStringLiteral("ctl%1").arg(IDC_CONVERTING_LABEL));
    m_lblConverting->setGeometry(dx(20), dy(10), dx(75), dy(8));

    m_lblFromTo = new QLabel(this);
    m_lblFromTo->setObjectName(QStringLiteral("ctl%1").arg(IDC_CONVERTING_FROM_TO));
    m_lblFromTo->setGeometry(dx(20), dy(21), dx(221), dy(29));
    m_lblFromTo->setWordWrap(true);
    m_lblFromTo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont bold = m_lblFromTo->font();
    bold.setBold(true);
    m_lblFromTo->setFont(bold);

    m_progress = new CProgressCtrlX(this);
    m_progress->setObjectName(QStringLiteral("ctl%1").arg(IDC_CONVERTING_BAR));
    m_progress->setGeometry(dx(18), dy(53), dx(223), dy(17));
    QFont barFont(QStringLiteral("Arial"));
    barFont.setWeight(QFont::DemiBold);
    // Integer division at each step, never below 8: at 96 dpi, 16 * 96 / 100 is 15, and 15 * 85 /
    // 100 is 12 pixels.
    barFont.setPixelSize(std::max(8, 16 * logicalDpiY() / 100 * 85 / 100));
    m_progress->SetTextFont(&barFont);
    m_progress->SetRange(0, 100);
    m_progress->SetStep(1);
    m_progress->SetTextFormat(QStringLiteral("%d%%"));
    m_progress->SetTextSuffix(LoadString(sid::kCompleted));
    m_progress->SetBarColors(QColor(255, 255, 255), QColor(55, 57, 231));
    m_progress->SetTextColor(QColor(255, 255, 255), QColor(55, 57, 231));
    m_progress->SetBkColor(QColor(255, 255, 255));
    m_progress->SetPos(0);

    m_lblSize = new QLabel(this);
    m_lblSize->setObjectName(QStringLiteral("ctl%1").arg(IDC_CONVERTING_SIZE));
    m_lblSize->setGeometry(dx(19), dy(76), dx(221), dy(24));
    m_lblSize->setFont(bold);
    QPalette sizePalette = m_lblSize->palette();
    sizePalette.setColor(QPalette::WindowText, QColor(0, 0, 115));
    m_lblSize->setPalette(sizePalette);

    m_btnOk = new QPushButton(QStringLiteral("OK"), this);
    m_btnOk->setObjectName(QStringLiteral("ctl%1").arg(IDC_CONVERTING_OK));
    m_btnOk->setGeometry(dx(94), dy(105), dx(73), dy(18));
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("ctl%1").arg(IDC_CONVERTING_CANCEL));
    m_btnCancel->setGeometry(dx(169), dy(105), dx(73), dy(18));
    // Enter is handled in keyPressEvent, so neither button may take it as the dialog's automatic
    // default.
    for (QPushButton* b : {m_btnOk, m_btnCancel})
        b->setAutoDefault(false);
    connect(m_btnOk, &QPushButton::clicked, this, &CProgressConvertingDlg::OnOkButton);
    connect(m_btnCancel, &QPushButton::clicked, this, &CProgressConvertingDlg::OnCancelButton);
    m_btnOk->setEnabled(false);
    m_btnCancel->setFocus(Qt::OtherFocusReason);

    // Destination and names.
    const auto source = static_cast<converter::SourceType>(m_nSourceType);
    const converter::ConversionRoute* route = converter::RouteOfType(m_nConversionType, source);
    // Without a route the destination stays empty, no estimate is shown and OnConversionDone has
    // nothing to measure.
    if (route) {
        m_strDest = DestinationOf(m_dlg, *route);
        m_bMp3Target = route->output == converter::OutputKind::Mp3;
    }
    m_strSourceName = StripFolder(m_dlg.m_strOpenPath);
    m_strDestName = m_strDest.isEmpty() ? QString() : StripFolder(m_strDest);
    const QString quote = QStringLiteral("\"");
    m_lblFromTo->setText(LoadString(sid::kConvertingFrom) + QStringLiteral("  ") + quote + m_strSourceName + quote
                         + QStringLiteral("  ") + LoadString(sid::kConvertingTo) + QStringLiteral("  ") + quote
                         + m_strDestName + quote);

    // The expected size.
    QString estimate;
    if (route) {
        const converter::EstimateInputs inputs = EstimateInputsOf(m_dlg);
        // The three factor kinds are kept as a byte count and shown with the same function as the
        // final size; the other kinds bring a finished text, or none.
        switch (route->estimate) {
        case converter::EstimateKind::FlacFactor:
        case converter::EstimateKind::ApeFactor:
        case converter::EstimateKind::AlacHalf:
            // The window's own form, measured in bytes of the open file.
            m_nSizeBytes = static_cast<quint64>(converter::EstimatedBytes(*route, inputs));
            m_strSizeText = converter::ShowEstimatedSizeText(m_nSizeBytes);
            estimate = m_strSizeText;
            break;
        default:
            estimate = converter::EstimateText(*route, inputs).value_or(QString());
            break;
        }
    }
    m_lblSize->setText(LoadString(sid::kEstimatedSizeOfFile) + estimate);

    // Registered before the timer is set, so the window is known to the main window by the time
    // the conversion can send its first step.
    m_dlg.SetConvertProgressWnd(this);
    m_dlg.m_nConvertPercent = 0;
    SetTimer(TIMER_CONVERT_START, kConvertStartDelayMs);
    shell::ApplyButtonTheme({m_btnOk, m_btnCancel}, m_dlg.GetThemeCode());
    if (m_dlg.m_pTaskbarList) {
        m_dlg.m_pTaskbarList->SetProgressState(TBPF_INDETERMINATE);
        // Remembers that this window set the taskbar state, so that EndTaskbarProgress clears it
        // once and only then.
        m_bTaskbarActive = true;
    }
    setWindowIcon(AppIcon());
}

void CProgressConvertingDlg::OnTimer(unsigned id)
{
    if (id != TIMER_CONVERT_START)
        return;
    // The timer would repeat otherwise and post the start message again.
    KillTimer(TIMER_CONVERT_START);
    const auto source = static_cast<converter::SourceType>(m_nSourceType);
    if (const converter::ConversionRoute* route = converter::RouteOfType(m_nConversionType, source))
        m_dlg.PostAppMessage(WM_APP + static_cast<unsigned>(route->startMessage));
    // From here CloseDialog does nothing until the conversion reports its end or Cancel is
    // pressed. The start message is posted, not sent, so this is set before the main window
    // handles it.
    m_bCloseEnabled = false;
}

LRESULT CProgressConvertingDlg::OnAppMessage(unsigned message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CONV_STEP: OnProgressStep(); return 0;
    case WM_CONV_SAVE_POS: OnSaveProgressPos(); return 0;
    case WM_CONV_DONE: return OnConversionDone();
    case WM_CONV_CLOSE: OnCloseProgress(); return 0;
    default: return WindowBase::OnAppMessage(message, wParam, lParam);
    }
}

// One message is one percent, as the bar runs from 0 to 100 in steps of 1: the step after 36 puts
// 37 on the taskbar and "37% " before the caption.
void CProgressConvertingDlg::OnProgressStep()
{
    if (!m_progress)
        return;
    m_progress->StepIt();
    const int pos = static_cast<int>(m_progress->GetPos());
    if (m_bTaskbarActive && m_dlg.m_pTaskbarList)
        m_dlg.m_pTaskbarList->SetProgressValue(static_cast<quint64>(pos), 100);
    setWindowTitle(QString::number(pos) + QStringLiteral("% ") + LoadString(sid::kConvertingCaption));
}

void CProgressConvertingDlg::OnSaveProgressPos()
{
    // Kept in the main window, where the value outlives this one; a fraction is cut off.
    if (m_progress)
        m_dlg.m_nConvertPercent = static_cast<unsigned short>(m_progress->GetPos());
}

// Adds up the audio and the tags instead of asking for the file's size: tags of 2,048 and 128
// bytes with 4,000,000 bytes of audio give 4,002,176. A file without a first frame is reported to
// the user; an exception from the reader gives false without a message.
bool CProgressConvertingDlg::MeasureMp3Destination()
{
    try {
        CMPAAudioFile file(m_strDest);
        quint64 tags = 0;
        quint32 index = 0;
        while (const CTag* tag = file.m_pTags->GetNextTag(index))
            tags += tag->GetSize();
        std::unique_ptr<CMPAAudioFrame> first(file.GetFrame(CMPAAudioFile::First));
        if (!first) {
            ShowMessageBox(LoadString(sid::kSorryBut) + LoadString(sid::kTheFile) + m_strDest
                               + LoadString(sid::kUnsupportedFormat),
                           QString(), MB_OK, this);
            return false;
        }
        m_nSizeBytes = quint64(file.GetAudioSize()) + tags;
        return true;
    } catch (const CMPAException&) {
        return false;
    }
}

int CProgressConvertingDlg::OnConversionDone()
{
    bool measured = false;
    if (!m_strDest.isEmpty()) {
        if (m_bMp3Target) {
            measured = MeasureMp3Destination();
        } else {
            const QFileInfo info(m_strDest);
            if (info.isFile()) {
                m_nSizeBytes = static_cast<quint64>(info.size());
                measured = true;
            }
        }
    }
    // When nothing was measured the label keeps the estimate, yet the window still goes to its
    // finished state.
    if (measured) {
        m_strSizeText = converter::ShowEstimatedSizeText(m_nSizeBytes);
        m_lblSize->setText(LoadString(sid::kSizeOfTheFile) + QStringLiteral(": ") + m_strSizeText);
    }
    EnterFinishedState();
    return measured ? 0 : 1;
}

void CProgressConvertingDlg::EnterFinishedState()
{
    m_bCloseEnabled = true;
    m_btnOk->setEnabled(true);
    // OK takes the focus before Cancel is disabled, because Qt moves the focus on by itself when
    // the widget holding it is disabled.
    m_btnOk->setFocus(Qt::OtherFocusReason);
    m_btnCancel->setEnabled(false);
}

// Asks for the stop and returns without closing the window. OK and closing are released at once,
// and Cancel stays enabled, so it can be pressed again.
void CProgressConvertingDlg::OnCancelButton()
{
    m_dlg.RequestStop();
    m_bCloseEnabled = true;
    m_btnOk->setEnabled(true);
    m_btnOk->setFocus(Qt::OtherFocusReason);
}

void CProgressConvertingDlg::EndTaskbarProgress()
{
    if (m_bTaskbarActive && m_dlg.m_pTaskbarList)
        m_dlg.m_pTaskbarList->SetProgressState(TBPF_NOPROGRESS);
    m_bTaskbarActive = false;
}

void CProgressConvertingDlg::OnOkButton()
{
    EndTaskbarProgress();
    // done is called directly because accept and reject are overridden to do nothing. Accepted
    // means that OK was pressed, which is also possible after Cancel.
    done(QDialog::Accepted);
}

// Closes at the conversion's request, whatever m_bCloseEnabled says.
void CProgressConvertingDlg::OnCloseProgress()
{
    EndTaskbarProgress();
    done(QDialog::Rejected);
}

void CProgressConvertingDlg::CloseDialog()
{
    if (!m_bCloseEnabled)
        return;
    // Closing is allowed before the start; ending the timer here keeps a conversion from starting
    // for a closed window.
    KillTimer(TIMER_CONVERT_START);
    EndTaskbarProgress();
    done(QDialog::Rejected);
}

void CProgressConvertingDlg::keyPressEvent(QKeyEvent* e)
{
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    const bool escape = e->key() == Qt::Key_Escape;
    if (!enter && !escape) {
        WindowBase::keyPressEvent(e);
        return;
    }
    // Both states are read before acting: Enter with OK and Cancel enabled is both.
    const bool okEnabled = m_btnOk && m_btnOk->isEnabled();
    const bool cancelEnabled = m_btnCancel && m_btnCancel->isEnabled();
    if (enter && okEnabled)
        OnOkButton();
    // Not an else branch: Escape gets here too and acts as Cancel. While the conversion runs OK is
    // disabled, so Enter also cancels; once finished, Cancel is disabled and Escape does nothing.
    if (cancelEnabled)
        OnCancelButton();
}

void CProgressConvertingDlg::closeEvent(QCloseEvent* e)
{
    // Ignored in either case, so that CloseDialog alone decides whether the window goes.
    e->ignore();
    CloseDialog();
}
