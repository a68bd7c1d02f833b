/*
 * Shows how a batch job is getting on and carries pause, cancel and close between the user and the
 * main window. The constructor copies the job's operation and types, builds the widgets and sets a
 * start timer, whose tick looks the job up and hands it to the main window by arming a timer
 * there. Reports come back through OnAppMessage as steps, counts, colours and the end of the job.
 * Cancelling only asks for a stop, and the window stays up until it is told to close. OnOkButton
 * and CloseDialog share m_bClosed, so the window ends once.
 */
#include "app/batch/batch_progress.h"

#include "app/batch/batch_ids.h"
#include "app/batch/batch_window.h"
#include "app/main_dialog.h"
#include "base/job_host.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/jobs/batch_job_table.h"
#include "platform/system/profile.h"
#include "ui/controls/operation_animation.h"
#include "ui/controls/progress_ctrl_x.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

using namespace plenvo;

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kCloseWindow = QStringLiteral("CloseWindow");

const QColor kWaitColour(0, 0, 115);
const QColor kSummaryBlue(30, 30, 203);
const QColor kSummaryRed(205, 10, 24);

void SetLabelColour(QLabel* label, const QColor& c)
{
    // The colour goes in as #rrggbb, kWaitColour as #000073, and replaces the whole style sheet
    // the label had.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(c.name()));
}

} // namespace

CBatchProgress::CBatchProgress(CPlenvov10Dlg* mainDlg, QWidget* parent)
    : WindowBase(parent), m_pMainDlg(mainDlg)
{
    setObjectName(QStringLiteral("BatchProgress"));
    setWindowTitle(QStringLiteral("Batch Processing..."));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    if (m_pMainDlg) {
        // These are read before BuildChildren, which picks the moving picture by m_nOperation; the
        // start tick uses all three values to find the job.
        m_nOperation = m_pMainDlg->m_nModeCode;
        m_nOutputType = m_pMainDlg->m_nBatchConvType;
        m_hBatchWnd = m_pMainDlg->m_hBatchWnd;
        // The batch window's type as its listing left it (an Mp4 window opened
        // as AAC may list ALAC); the main window's file type without one.
        const auto* batch = qobject_cast<const CBatch*>(m_hBatchWnd.data());
        m_nBatchType = batch ? batch->BatchType() : m_pMainDlg->m_nFileType;
        if (Profile* p = m_pMainDlg->GetApp())
            m_bCloseWindow = p->GetProfileInt(kSettings, kCloseWindow, 0) != 0 ? 1 : 0;
    }
    BuildChildren();

    m_btnOk->setEnabled(false);
    m_btnCancel->setFocus();
    if (m_pMainDlg)
        m_pMainDlg->SetBatchProgressWnd(this);
    ShowPercentCaption();
    m_picture->Play();
    // The job does not start from here: the tick comes once the event loop runs, when the
    // constructor has finished and the main window knows this window.
    SetTimer(kTimerStart, 150);
    m_checkClose->setChecked(m_bCloseWindow != 0);
    m_stopwatch.start();
}

CBatchProgress::~CBatchProgress() = default;

void CBatchProgress::BuildChildren()
{
    auto* layout = new QVBoxLayout(this);
    auto keep = [](QWidget* w, int id) {
        w->setObjectName(QStringLiteral("ctl%1").arg(id));
        return w;
    };
    m_labelAction = new QLabel(LoadString(sid::kNormalizingAction), this);
    keep(m_labelAction, 829);
    // The operation's moving picture, played while the job runs.
    m_picture = new OperationAnimation(m_nOperation, this);
    keep(m_picture, 610);
    m_labelFile = new QLabel(this);
    keep(m_labelFile, 830);
    QFont bold = m_labelFile->font();
    bold.setBold(true);
    m_labelFile->setFont(bold);
    m_labelFile->setWordWrap(true);
    // Room for two lines from the start, so the layout does not jump when a long name wraps.
    m_labelFile->setMinimumHeight(2 * m_labelFile->fontMetrics().height());
    m_bar = new CProgressCtrlX(this);
    keep(m_bar, 833);
    m_bar->SetTextFormat(QStringLiteral("%d%%"));
    m_bar->SetRange(0, 100);
    m_bar->SetStep(1);
    m_bar->SetTextSuffix(LoadString(sid::kCompleted));
    m_bar->SetTextColor(QColor(255, 255, 255), QColor(55, 57, 231));
    m_bar->SetBkColor(QColor(255, 255, 255));
    m_bar->setMinimumHeight(26);
    m_labelWait = new QLabel(QStringLiteral("Please, wait for the cancellation of normalization is fullfiling"), this);
    keep(m_labelWait, 828);
    m_labelWait->setAlignment(Qt::AlignCenter);
    SetLabelColour(m_labelWait, kWaitColour);

    auto* grid = new QGridLayout;
    m_labelTimeCaption = new QLabel(QStringLiteral("Estimated time of completion:"), this);
    keep(m_labelTimeCaption, 638);
    m_labelTimeCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_labelTime = new QLabel(this);
    keep(m_labelTime, 811);
    m_labelListCaption = new QLabel(QStringLiteral("The list of converting contains:"), this);
    keep(m_labelListCaption, 223);
    m_labelListCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_labelCount = new QLabel(this);
    keep(m_labelCount, 816);
    grid->addWidget(m_labelTimeCaption, 0, 0);
    grid->addWidget(m_labelTime, 0, 1);
    grid->addWidget(m_labelListCaption, 1, 0);
    grid->addWidget(m_labelCount, 1, 1);
    grid->setColumnStretch(1, 1);

    m_checkClose = new QCheckBox(QStringLiteral("Close the window when the Batch Processing is finished"), this);
    keep(m_checkClose, 802);
    connect(m_checkClose, &QCheckBox::clicked, this, [this] { OnCloseWindowCheck(); });

    auto* buttons = new QHBoxLayout;
    m_btnOk = new QPushButton(QStringLiteral("OK"), this);
    keep(m_btnOk, 32834);
    m_btnPause = new QPushButton(LoadString(sid::kPause), this);
    keep(m_btnPause, 32774);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    keep(m_btnCancel, 32833);
    for (QPushButton* b : {m_btnOk, m_btnPause, m_btnCancel}) {
        // A focused button with autoDefault on would take Enter as its own click. With it off, the
        // key reaches keyPressEvent, which decides by the enabled buttons: Enter on a focused
        // Pause cancels.
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setMinimumWidth(110);
        buttons->addWidget(b);
    }
    connect(m_btnOk, &QPushButton::clicked, this, [this] { OnOkButton(); });
    connect(m_btnPause, &QPushButton::clicked, this, [this] { OnPauseButton(); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { OnCancelButton(); });

    auto* actionRow = new QHBoxLayout;
    actionRow->addWidget(m_picture);
    actionRow->addWidget(m_labelAction, 1);
    layout->addLayout(actionRow);
    layout->addWidget(m_labelFile);
    layout->addWidget(m_bar);
    layout->addWidget(m_labelWait);
    layout->addLayout(grid);
    layout->addWidget(m_checkClose);
    layout->addLayout(buttons);
    setMinimumWidth(440);
}

QString CBatchProgress::StripFolder(const QString& path)
{
    // Either separator counts, and the later one wins: "a\b/c.wav" gives "c.wav". With neither,
    // both searches return -1 and the path comes back whole; a path ending in a separator gives an
    // empty name.
    const int slash = int(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))));
    return slash < 0 ? path : path.mid(slash + 1);
}

void CBatchProgress::Send(unsigned message)
{
    plenvo::SendAppMessage(m_hBatchWnd, message);
}

void CBatchProgress::ShowPercentCaption()
{
    setWindowTitle(QString::number(int(m_bar->GetPos())) + QStringLiteral("% ")
                   + LoadString(unsigned(BatchTextsOf(m_nOperation).caption)));
}

void CBatchProgress::ApplyState(unsigned stateMessage)
{
    // Everything but pause and error gets the normal colours, so kBatchMsgStateNormal has no case
    // of its own.
    switch (stateMessage) {
    case kBatchMsgStatePaused:
        m_bar->SetBarColors(QColor(255, 234, 45), QColor(255, 234, 45));
        m_bar->SetTextColor(QColor(55, 57, 231), QColor(55, 57, 231));
        break;
    case kBatchMsgStateError:
        m_bar->SetBarColors(QColor(163, 0, 0), QColor(255, 0, 0));
        m_bar->SetTextColor(QColor(255, 255, 255), QColor(55, 57, 231));
        break;
    default:
        m_bar->SetBarColors(QColor(0, 0, 123), QColor(0, 0, 255));
        m_bar->SetTextColor(QColor(255, 255, 255), QColor(55, 57, 231));
        break;
    }
    m_bar->update();
}

void CBatchProgress::OnTimer(unsigned id)
{
    switch (id) {
    case kTimerStart: {
        // Timers repeat, so this one is killed first; a second tick would arm the job again.
        KillTimer(kTimerStart);
        const BatchOperationTexts& t = BatchTextsOf(m_nOperation);
        m_labelAction->setText(LoadString(unsigned(t.action)));
        m_labelWait->setText(LoadString(unsigned(t.wait)));
        // From here until OnFinished the close box is ignored; closeEvent tests this flag.
        m_bCloseGreyed = true;
        const std::optional<BatchJob> job = FindBatchJob(m_nOperation, m_nBatchType, m_nOutputType);
        // Nothing to run for this pair: a window left waiting could never close.
        if (!job || !m_pMainDlg || m_bCancelled) {
            // A Cancel pressed during the first 150 ms ends here too, before there is a job to
            // answer it.
            CloseDialog();
            return;
        }
        m_pMainDlg->SetTimer(job->timerId, 100);
        break;
    }
    case kTimerCountdown:
        if (std::optional<QString> text = m_countdown.Tick())
            m_labelTime->setText(*text);
        break;
    case kTimerBlink:
        // The count blinks in colour and stays readable: hiding it would leave
        // the caption without the numbers it announces.
        m_bBlinkLit = !m_bBlinkLit;
        SetLabelColour(m_labelCount, m_bBlinkLit ? kSummaryRed : palette().color(QPalette::WindowText));
        break;
    default: break;
    }
}

void CBatchProgress::ShowFile()
{
    if (!m_pMainDlg)
        return;
    const QString source = StripFolder(m_pMainDlg->m_strCurrentItem);
    if (m_nOperation != kBatchConvert) {
        m_labelFile->setText(source);
        return;
    }
    CPlenvov10Dlg& d = *m_pMainDlg;
    const int type = m_nBatchType;
    const int out = m_nOutputType;
    // Picks the main window's output name by input type and output type; the first match wins.
    // Type 2 with output 3 gives m_strOutOgg, type 5 with output 0 gives m_strOutWav. Type 1 is
    // decided by the main window's m_nBatchOutputType instead of out.
    const QString* name = nullptr;
    if (type == 1)
        name = d.m_nBatchOutputType == 0 ? &d.m_strOutWav : &d.m_strOutMp3;
    else if (type == 0 && (out == 0 || out == 1))
        name = &d.m_strOutMp3;
    else if (type == 0 && out == 2)
        name = &d.m_strOutFlac;
    else if (type == 0 && out == 3)
        name = &d.m_strOutOgg;
    else if (type == 0 && out == 4)
        name = &d.m_strOutApe;
    else if ((type == 0 || type == 2 || type == 4) && (out == 5 || out == 6))
        name = &d.m_strOutAac;
    else if (type >= 2 && type <= 6 && out == 0)
        name = &d.m_strOutWav;
    else if (type >= 2 && type <= 4 && out == 1)
        name = &d.m_strOutMp3;
    else if ((type == 2 || type == 4) && out == 3)
        name = &d.m_strOutOgg;
    else if ((type == 5 || type == 6) && out == 5)
        name = &d.m_strOutAac;
    // A pair that the chain does not know leaves m_strOutputName as it was, so the label shows the
    // earlier name.
    if (name)
        m_strOutputName = StripFolder(*name);
    const QString quote = QStringLiteral("\"");
    m_labelFile->setText(LoadString(sid::kConvertingFrom) + QStringLiteral("  ") + quote + source + quote
                         + QStringLiteral("  ") + LoadString(sid::kConvertingTo) + QStringLiteral("  ") + quote
                         + m_strOutputName + quote);
}

void CBatchProgress::OnCancelled(int textId)
{
    // The window stays open after this: the bar turns into a plain text line, and closing comes
    // with a message of its own.
    KillTimer(kTimerCountdown);
    m_labelWait->hide();
    m_bar->SetTextSuffix(LoadString(unsigned(textId)));
    m_bar->SetShowTextOnly(true);
    m_bar->update();
}

LRESULT CBatchProgress::OnAppMessage(unsigned message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case kBatchMsgStep:
        // A step with a non-zero wParam stops at 99: from 98 it goes to 99, and from 99 it stays.
        // The last step to 100 is left to a message with wParam 0.
        if (wParam == 0 || m_bar->GetPos() < 99)
            m_bar->StepIt();
        ShowPercentCaption();
        break;
    case kBatchMsgUpdatePercent:
        m_bar->SetPos(m_bar->GetPos() - m_bar->GetStep());
        ShowPercentCaption();
        break;
    case kBatchMsgTestCanceled: OnCancelled(sid::kTestCanceled); break;
    case kBatchMsgNormalizeCanceled: OnCancelled(sid::kNormalizingCanceled); break;
    case kBatchMsgConvertCanceled: OnCancelled(sid::kConvertingCanceled); break;
    case kBatchMsgCancel: OnCancelButton(); break;
    case kBatchMsgClose: CloseDialog(); break;
    case kBatchMsgFinished: OnFinished(); break;
    case kBatchMsgShowFile: ShowFile(); break;
    case kBatchMsgSavePercent:
        if (m_pMainDlg)
            m_pMainDlg->SetBatchPercent(short(m_bar->GetPos()));
        break;
    case kBatchMsgFileCount:
        // Kept for OnFinished, which compares the number of files done with it.
        m_nFileCount = int(wParam);
        m_labelCount->setText(BatchFileCountText(m_nFileCount));
        m_labelListCaption->setText(LoadString(unsigned(BatchTextsOf(m_nOperation).listCaption)));
        break;
    case kBatchMsgStartEta:
        m_countdown.Start(m_pMainDlg ? m_pMainDlg->GetBatchEtaSeconds() : 0.0);
        SetTimer(kTimerCountdown, 1000);
        break;
    case kBatchMsgStatePaused:
    case kBatchMsgStateNormal:
    case kBatchMsgStateError:
        ApplyState(message);
        break;
    default: break;
    }
    return 0;
}

void CBatchProgress::OnCancelButton()
{
    // Reached from the button, from the keys and from kBatchMsgCancel. The flag stays up, so a
    // start tick still to come will not launch the job. All three buttons go off, which also makes
    // the keys do nothing until the job has answered.
    m_bCancelled = true;
    m_btnOk->setEnabled(false);
    m_btnCancel->setEnabled(false);
    m_btnPause->setEnabled(false);
    if (m_pMainDlg) {
        m_pMainDlg->TogglePause(0);
        m_pMainDlg->RequestStop();
        if (m_pMainDlg->IsNormalizing())
            m_labelWait->setText(LoadString(sid::kNormalizingCancelWait));
    }
    // The batch window hears of the cancel now, while the main window may still be winding the job
    // down.
    Send(batchwnd::WM_BATCHWND_JOB_CANCELLED);
}

void CBatchProgress::OnPauseButton()
{
    const BatchOperationTexts& t = BatchTextsOf(m_nOperation);
    if (m_pMainDlg)
        m_pMainDlg->TogglePause(1);
    // m_bPaused still holds the state before this press. Pausing kills the countdown timer, and
    // going on sets it again without calling Start on the countdown, so the estimate carries on
    // from where it stood. The main window's elapsed time is added up at a pause and started anew
    // afterwards.
    if (m_bPaused) {
        if (m_pMainDlg)
            m_pMainDlg->StartElapsedTime();
        m_btnPause->setText(LoadString(sid::kPause));
        m_bPaused = false;
        m_labelWait->setText(LoadString(unsigned(t.wait)));
        SetTimer(kTimerCountdown, 1000);
        m_picture->Play();
        ApplyState(kBatchMsgStateNormal);
    } else {
        if (m_pMainDlg)
            m_pMainDlg->AddElapsedTime();
        KillTimer(kTimerCountdown);
        m_btnPause->setText(LoadString(sid::kContinue));
        m_bPaused = true;
        m_labelWait->setText(LoadString(unsigned(t.paused)));
        m_picture->Stop();
        ApplyState(kBatchMsgStatePaused);
    }
}

void CBatchProgress::OnOkButton()
{
    if (m_bClosed)
        return;
    // Raised before done(), so that a close request or message arriving during or after it finds
    // the window already ended. Whichever of OK and CloseDialog comes first fixes the dialog's
    // result.
    m_bClosed = true;
    KillAllTimers();
    done(QDialog::Accepted);
}

void CBatchProgress::CloseDialog()
{
    if (m_bClosed)
        return;
    m_bClosed = true;
    KillAllTimers();
    done(QDialog::Rejected);
}

void CBatchProgress::OnCloseWindowCheck()
{
    // The box's own state is stored, so the setting always says what it shows.
    if (m_pMainDlg && m_pMainDlg->GetApp())
        m_pMainDlg->GetApp()->WriteProfileInt(kSettings, kCloseWindow, m_checkClose->isChecked() ? 1 : 0);
}

void CBatchProgress::OnFinished()
{
    // Time since the constructor, pauses included, as the stopwatch is not stopped by
    // OnPauseButton.
    m_stopwatchMs = m_stopwatch.elapsed();
    m_bFinished = true;
    m_bCloseGreyed = false;
    m_btnOk->setEnabled(true);
    m_btnOk->setFocus();
    m_btnCancel->setEnabled(false);
    m_btnPause->setEnabled(false);
    m_labelWait->hide();
    KillTimer(kTimerCountdown);
    m_labelTime->clear();
    m_bCloseWindow = m_checkClose->isChecked() ? 1 : 0;
    if (m_bCloseWindow) {
        // Minimizing this window hid the batch window, so that one is brought back before this one
        // goes.
        if (m_bMinimized)
            Send(batchwnd::WM_BATCHWND_SHOW_WINDOW);
        OnOkButton();
    }
    m_picture->Stop();
    m_picture->hide();
    m_labelFile->clear();
    m_labelAction->hide();
    const int done = m_pMainDlg ? m_pMainDlg->GetBatchDoneCount() : 0;
    m_labelCount->setText(BatchSummaryText(done, m_nFileCount));
    m_labelCount->show();
    // With 10 of 10 done the count is a steady blue. With 9 of 10 it is red and blinks every 500
    // ms; m_bBlinkLit starts true because the label is red already, so the first tick turns it to
    // the normal text colour.
    if (done == m_nFileCount) {
        SetLabelColour(m_labelCount, kSummaryBlue);
        KillTimer(kTimerBlink);
    } else {
        SetLabelColour(m_labelCount, kSummaryRed);
        m_bBlinkLit = true;
        // OnOkButton above may have ended the window and killed its timers, while this method runs
        // on to its end; a blink timer set now would tick in a closed window.
        if (!m_bClosed)
            SetTimer(kTimerBlink, 500);
    }
    m_bSummaryShort = done != m_nFileCount;
    m_labelListCaption->setText(LoadString(unsigned(BatchTextsOf(m_nOperation).doneCaption)));
    SetLabelColour(m_labelListCaption, kSummaryBlue);
    m_labelTimeCaption->setText(LoadString(sid::kProcessingTime));
    m_labelTime->setText(BatchTimeText(double(m_stopwatchMs) / 1000.0));
}

void CBatchProgress::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // The enabled buttons decide what a key means: while the job runs Enter and Esc cancel, after
    // OnFinished Enter is OK. Once Cancel has been pressed all buttons are off and the keys are
    // swallowed below.
    if (m_btnOk->isEnabled() && enter) {
        OnOkButton();
        return;
    }
    if (m_btnCancel->isEnabled() && (key == Qt::Key_Escape || enter)) {
        OnCancelButton();
        return;
    }
    if (m_btnPause->isEnabled() && key == Qt::Key_Pause) {
        OnPauseButton();
        return;
    }
    // Nothing else (Esc included) ends the window.
    e->accept();
}

void CBatchProgress::closeEvent(QCloseEvent* e)
{
    // The close box does nothing while a job runs.
    e->ignore();
    // The event stays ignored even when the window may close, because CloseDialog ends it through
    // done() instead.
    if (m_bCloseGreyed || m_bClosed)
        return;
    if (m_bMinimized)
        Send(batchwnd::WM_BATCHWND_SHOW_WINDOW);
    m_bMinimized = false;
    CloseDialog();
}

void CBatchProgress::changeEvent(QEvent* e)
{
    WindowBase::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange)
        return;
    const bool minimized = (windowState() & Qt::WindowMinimized) != 0;
    // State changes also come for reasons other than minimizing, so the new state is compared with
    // m_bMinimized. The batch window gets one message per real change: hidden when this window is
    // minimized, shown when it comes back.
    if (minimized && !m_bMinimized) {
        Send(batchwnd::WM_BATCHWND_HIDE_WINDOW);
        m_bMinimized = true;
    } else if (!minimized && m_bMinimized) {
        Send(batchwnd::WM_BATCHWND_SHOW_WINDOW);
        m_bMinimized = false;
    }
}
