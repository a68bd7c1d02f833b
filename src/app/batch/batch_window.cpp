/*
 * Runs the batch window, where the user fills a list of audio files from folders, files, playlists
 * or drops and then tests, normalizes, converts or previews them. Menu, toolbar and shortcut
 * actions meet in OnCommand, which asks IsCommandEnabled before acting. Adding goes through
 * RunAdder and RunScan, and since a BatchScanHost pumps events between entries, handlers can run
 * in the middle of a scan and steer it through shared flags. A job first leaves its folders, mode
 * and options on the main dialog, then RunProgressWindow blocks until the progress window ends.
 * OnClose puts off the closing while a scan or a preview decode runs, and is called again when
 * that ends.
 */
#include "app/batch/batch_window.h"

#include "app/batch/batch_position_bar.h"
#include "app/batch/batch_preview.h"
#include "app/panel/panel_state.h"

#include "app/batch/batch_progress.h"
#include "batch/jobs/batch_job_table.h"
#include "batch/jobs/batch_options.h"

#include "app/batch/batch_list_view.h"
#include "app/batch/batch_tab.h"
#include "app/settings/settings_sheet.h"
#include "app/jobs/dialog_job_host.h"
#include "app/main_dialog.h"
#include "app/open/file_filters.h"
#include "app/shell/add_folders_dialog.h"
#include "app/shell/wait_dialog.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/batch_adder.h"
#include "batch/batch_list_model.h"
#include "batch/batch_probe.h"
#include "batch/file_type_tests.h"
#include "batch/test/test_levels.h"
#include "batch/test_database.h"
#include "platform/events/pump.h"
#include "platform/system/profile.h"
#include "ui/file_dialogs.h"
#include "ui/message_box.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

using namespace plenvo;
using namespace batchwnd;

namespace {

const QString kSettings = QStringLiteral("Settings");
// The list's column widths, order and hidden columns, kept per layout.
const QString kColumnsSection = QStringLiteral("BatchList");

QString ColumnsEntry(int batchType)
{
    // Types 6 and 5 share one saved layout, so both give "Columns5", while type 2 gives
    // "Columns2". Reading in BuildChildren and writing in OnClose both take the name from here,
    // which keeps them on the same entry.
    return QStringLiteral("Columns%1").arg(batchType == 6 ? 5 : batchType);
}

// The probe groups whose messages the user silenced; kept until the program ends.
QSet<int>& SilencedProbeGroups()
{
    // The set is a function static, so a group silenced in one batch window stays silenced in the
    // next one opened in the same program run.
    static QSet<int> groups;
    return groups;
}

// One row of a menu table, read in order by addMenu in BuildCommandBars. With id 0 the text
// chooses the meaning: null draws a separator, a non-empty text opens a submenu that takes the
// rows after it, and an empty text goes back to the top menu.
struct MenuItem {
    unsigned id;          // 0: separator, or a submenu when text is set
    const char* text;
    const char* keys;     // shortcuts bound in the window, ';' separated
};

constexpr MenuItem kFileMenu[] = {
    {IDB_ADD_FILES, "&Add Files...\tCtrl+F", "Ctrl+F"},
    {IDB_ADD_FOLDER, "A&dd Folder...\tCtrl+D", "Ctrl+D"},
    {IDB_ADD_FOLDERS, "Add &Folders...\tCtrl+Q", "Ctrl+Q"},
    {IDB_ADD_PLAYLISTS, "Add &Playlists...\tCtrl+M", "Ctrl+M"},
    {0, nullptr, nullptr},
    {IDB_CLOSE, "&Close", nullptr},
};
// The arrows already move the list's selection; Move Down and Move Up show them.
constexpr MenuItem kEditMenu[] = {
    {IDB_MOVE_DOWN, "&Move Down\tDown Arrow", nullptr},
    {IDB_MOVE_UP, "M&ove Up\tUp Arrow", nullptr},
    {0, nullptr, nullptr},
    {IDB_CHECK_ALL, "&Check All\tCtrl+A", "Ctrl+A"},
    {IDB_UNCHECK_ALL, "&Uncheck All\tCtrl+B", "Ctrl+B"},
    {0, nullptr, nullptr},
    {IDB_REMOVE, "&Remove\tDel", "Del"},
    {IDB_REMOVE_ALL, "R&emove All\tCtrl+Del", "Ctrl+Del"},
    {0, nullptr, nullptr},
    {IDB_TAG_EDITOR, "&Tag Editor...\tCtrl+E", "Ctrl+E"},
};
constexpr MenuItem kActionsMenu[] = {
    {IDB_TEST, "&Test\tCtrl+H", "Ctrl+H"},
    {IDB_NORMALIZE, "&Normalize\tCtrl+J", "Ctrl+J"},
    {IDB_CONVERT, "&Convert\tCtrl+I", "Ctrl+I"},
};
// The Volume row opens a submenu, so Up and Down land inside it. The row with the empty text ends
// the submenu, and the separator, Previous and Next after it go to the Playback menu again.
constexpr MenuItem kPlaybackMenu[] = {
    {IDB_PLAY_PAUSE, "Play / Pa&use\tCtrl+U", "Ctrl+U"},
    {IDB_STOP, "&Stop\tCtrl+T", "Ctrl+T"},
    {0, nullptr, nullptr},
    {0, "Volume", nullptr},
    {IDB_VOLUME_UP, "Up\tF10", "F10"},
    {IDB_VOLUME_DOWN, "Down\tF9", "F9"},
    {0, "", nullptr},
    {0, nullptr, nullptr},
    {IDB_PREVIOUS_FILE, "P&revious\tP", "P"},
    {IDB_NEXT_FILE, "&Next\tN", "N"},
};
// Alt+A stays the Actions menu's access key.
constexpr MenuItem kWindowMenu[] = {
    {IDB_WINDOW_ALWAYS_ON_TOP, "&Always on Top\tAlt+A", nullptr},
};
constexpr MenuItem kOptionsMenu[] = {
    {IDB_USE_DATABASE, "&Use Database\tAlt+U", "Alt+U"},
    {IDB_CLEAR_DATABASE, "&Clear Database\tAlt+C", "Alt+C"},
    {IDB_DATABASE, "&Database...\tAlt+D", "Alt+D"},
};
constexpr MenuItem kHelpMenu[] = {
    {IDB_HELP_PLENVO, "Help &Plenvo\tF1", "F1"},
    {0, nullptr, nullptr},
    {IDB_HOMEPAGE, "&Open Homepage Plenvo", nullptr},
    {0, nullptr, nullptr},
    {IDB_ABOUT, "&About Plenvo...", nullptr},
};

// One toolbar button. The string behind tipId serves twice: whole as the tooltip, and cut by
// CaptionOf as the text under the icon.
struct ToolbarButton {
    unsigned id;
    int tipId;
    QStyle::StandardPixmap icon;
};
constexpr ToolbarButton kToolbar[] = {
    {IDB_ADD_FILES, sid::kTipAddFiles, QStyle::SP_FileIcon},
    {IDB_ADD_FOLDER, sid::kTipAddFolder, QStyle::SP_DirIcon},
    {IDB_ADD_FOLDERS, sid::kTipAddFolders, QStyle::SP_DirOpenIcon},
    {IDB_ADD_PLAYLISTS, sid::kTipAddPlaylists, QStyle::SP_FileDialogDetailedView},
    {IDB_REMOVE_ALL, sid::kTipRemoveAll, QStyle::SP_TrashIcon},
    {IDB_REMOVE, sid::kTipRemove, QStyle::SP_DialogDiscardButton},
    {IDB_CHECK_ALL, sid::kTipCheckAll, QStyle::SP_DialogApplyButton},
    {IDB_UNCHECK_ALL, sid::kTipUncheckAll, QStyle::SP_DialogCancelButton},
    {IDB_MOVE_DOWN, sid::kTipMoveDown, QStyle::SP_ArrowDown},
    {IDB_MOVE_UP, sid::kTipMoveUp, QStyle::SP_ArrowUp},
    {IDB_HELP, 318, QStyle::SP_DialogHelpButton},
    {IDB_CLOSE_TOOLBAR, sid::kTipClose, QStyle::SP_DialogCloseButton},
};

// The ending of Add Folder's warning for a folder without files of the type.
int NoFilesTailId(int batchType)
{
    switch (batchType) {
    case 1: return sid::kNoMp3Files;
    case 2: return sid::kNoFlacFiles;
    case 3: return sid::kNoOggFiles;
    case 4: return sid::kNoApeFiles;
    case 5: case 6: return sid::kNoMp4Files;
    default: return sid::kNoWavFiles;
    }
}

// The caption under a toolbar icon: the tip without its key.
QString CaptionOf(const QString& tip)
{
    // A tip such as "Add Files (Ctrl+F)" gives "Add Files". A tip without " (" yields -1 and one
    // that starts with it yields 0; both are kept whole, so the caption does not end up empty
    // through the cut.
    const int bracket = tip.indexOf(QLatin1String(" ("));
    return bracket > 0 ? tip.left(bracket) : tip;
}

// Default widths of the columns of a batch type, in column order.
QVector<int> DefaultWidths(int batchType)
{
    // One width is pushed for each column in the order of BatchColumnsFor, so an index into the
    // result is also the column's index in the list. A case that pushed nothing would shift the
    // widths of the columns after it.
    QVector<int> widths;
    for (BatchColumn c : BatchColumnsFor(batchType)) {
        switch (c) {
        case BatchColumn::Number: widths << 48; break;
        case BatchColumn::FileName: widths << 213; break;
        case BatchColumn::Size: widths << 70; break;
        case BatchColumn::Estimate: widths << 81; break;
        case BatchColumn::VolumeLevel: widths << 170; break;
        case BatchColumn::Gain: widths << 173; break;
        case BatchColumn::Clipping: widths << 78; break;
        case BatchColumn::SampleRate: widths << 90; break;
        case BatchColumn::Bits: widths << (batchType == 5 || batchType == 6 ? 90 : 36); break;
        case BatchColumn::BitRate: widths << (batchType == 5 || batchType == 6 ? 36 : 70); break;
        case BatchColumn::Mode:
        case BatchColumn::CodingMethod: widths << 60; break;
        case BatchColumn::AudioFormat:
        case BatchColumn::Status: widths << 90; break;
        case BatchColumn::OutputFileName: widths << 413; break;
        default: widths << 70; break;
        }
    }
    return widths;
}

} // namespace

// The host of an adding operation: pumps events between entries, waits (blocked
// for events) while the scan box is paused, stops on Cancel, Close or the wait
// box's Cancel, and shows messages through the main dialog.
class BatchScanHost : public JobHost {
public:
    explicit BatchScanHost(CBatch& w) : m_w(w) {}

    bool Pump() override
    {
        // Handling events here is what lets a cancel, a pause or a close reach the window during a
        // scan. The flags are read after the pump, so a stop that came with these events counts at
        // this entry already.
        MessagePump::Pump();
        return !StopAsked();
    }
    void PausePoint() override
    {
        // StopAsked belongs in the condition: a cancel or a close that arrives while the scan is
        // paused has to end the wait, or the scan would not get back to RunScan. Each round waits
        // on events with 100 as the limit, then looks at both flags again.
        while (m_w.m_bScanPaused && !StopAsked())
            MessagePump::WaitForEvents(100);
    }
    int ShowMessage(const UserMessage& message) override { return m_w.ShowUserMessageHere(message); }

private:
    // Two flags can stop a scan. RunScan sets m_bScanContinue back to true for the next scan,
    // while m_bListingCancelled stays set until OnInitDialog clears it after the opening listing.
    bool StopAsked() const { return !m_w.m_bScanContinue || m_w.m_bListingCancelled; }
    CBatch& m_w;
};

// Types 5 and 6 share one title, and a type outside 1 to 6 gets the WAV title, as type 0 does.
QString CBatch::TitleForType(int batchType)
{
    switch (batchType) {
    case 1: return LoadString(sid::kBatchTitleMp3);
    case 2: return LoadString(sid::kBatchTitleFlac);
    case 3: return LoadString(sid::kBatchTitleOgg);
    case 4: return LoadString(sid::kBatchTitleApe);
    case 5:
    case 6: return LoadString(sid::kBatchTitleMp4);
    default: return LoadString(sid::kBatchTitleWav);
    }
}

QStringList CBatch::ColumnCaptions(int batchType)
{
    // The captions follow the order of BatchColumnsFor. The Number column gets an empty caption
    // rather than being left out, so the positions still match the columns.
    QStringList captions;
    for (BatchColumn c : BatchColumnsFor(batchType))
        captions << (c == BatchColumn::Number ? QString() : LoadString(BatchColumnTitleId(c)));
    return captions;
}

CBatch::CBatch(CPlenvov10Dlg* mainDlg, QWidget* parent)
    : WindowBase(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                             | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
    , m_pMainDlg(mainDlg)
{
    int batchType = 0;
    if (m_pMainDlg) {
        batchType = m_pMainDlg->m_nFileType;
        m_nBatchOutputType = m_pMainDlg->m_nBatchConvType;
        m_bUseDatabase = m_pMainDlg->m_bUseDatabase;
        m_bDatabaseAvailable = m_pMainDlg->m_bDatabaseReady;
        m_bShowDb = m_pMainDlg->m_bShowDb;
        m_nThemeCode = m_pMainDlg->GetThemeCode();
        m_strFolder = m_pMainDlg->m_strPatchFolder;
        if (Profile* p = m_pMainDlg->GetApp())
            m_strLanguage = p->GetProfileString(kSettings, QStringLiteral("Language"), QString());
    }
    // A folder kept with a trailing separator is the same folder.
    if (m_strFolder.size() > 1 && m_strFolder.endsWith(u'/'))
        m_strFolder.chop(1);
    // The model owns the batch type, and BatchType() reads it from there. It therefore has to
    // exist before ValidateOutputType, which picks the allowed outputs by type.
    m_pList = std::make_unique<BatchListModel>(batchType);
    ValidateOutputType();
    m_pList->setListFolder(m_strFolder);
    setAcceptDrops(true);
    setModal(true);
    // The window's accelerators come before its fields' own keys (eventFilter).
    qApp->installEventFilter(this);
}

CBatch::~CBatch()
{
    // The filter is installed on the application and reads m_actions, so it is taken off first,
    // before the members it uses are destroyed.
    qApp->removeEventFilter(this);
    if (m_pMainDlg && m_pMainDlg->m_hBatchWnd == this)
        m_pMainDlg->m_hBatchWnd = nullptr;
    // The view goes before the model it shows.
    delete m_list;
    // The view is a child widget, which Qt would delete in the base destructor, after the members
    // and with them the model are gone. Deleting it by hand turns that order round.
    m_list = nullptr;
}

int CBatch::BatchType() const
{
    return m_pList->batchType();
}

BatchListModel& CBatch::List()
{
    return *m_pList;
}

// Checks the stored output type against the ones this batch type keeps and passes the result to
// the main dialog. With type 1 a stored 3 is not in {0, 1}, so the dialog and the profile both get
// 0. With type 0 a stored 0 gives the dialog 1, while the profile still gets 0. A missing entry
// reads as 10, which is in none of the lists.
void CBatch::ValidateOutputType()
{
    if (!m_pMainDlg || !m_pMainDlg->GetApp())
        return;
    Profile& profile = *m_pMainDlg->GetApp();
    const int v = profile.GetProfileInt(kSettings, QStringLiteral("BatchConvType"), 10);
    QList<int> kept;
    switch (BatchType()) {
    case 1: case 3: kept = {0, 1}; break;
    case 2: case 4: kept = {0, 1, 3, 5}; break;
    case 5: case 6: kept = {3, 5, 6}; break;
    default: kept = {1, 2, 3, 4, 5, 6}; break;
    }
    if (kept.contains(v)) {
        m_pMainDlg->SetBatchConvType(v);
        return;
    }
    m_pMainDlg->SetBatchConvType(BatchType() == 0 && v == 0 ? 1 : 0);
    profile.WriteProfileInt(kSettings, QStringLiteral("BatchConvType"), 0);
}

bool CBatch::OnInitDialog()
{
    if (m_pMainDlg)
        m_pMainDlg->SetBatchWnd(this);
    setWindowTitle(TitleForType(BatchType()));
    // The command bars come first because BuildChildren puts the menu bar and the toolbar into its
    // layout.
    BuildCommandBars();
    BuildChildren();

    // The opening listing: the files of the window's folder, under the wait box.
    if (!m_strFolder.isEmpty()) {
        m_bShowDropHint = 0;
        HideDropHint();
        // ShowScanItem looks at this flag to choose the box that hears of progress. It is set for
        // the opening listing alone; later scans report to the scan box.
        m_bUsingWaitBox = true;
        m_waitBox = new CWaitDlg(m_pMainDlg, 1, this);
        m_waitBox->SetMessage(LoadString(sid::kWaitListPreparation), true);
        m_waitBox->show();
        RunScan([this] {
            BatchScanHost host(*this);
            BatchAdder adder(*m_pList, ProbeSettingsNow(), &host);
            PrepareAdder(adder);
            adder.AddFolder(m_strFolder);
            TakeAdderResults(adder);
        });
        if (m_waitBox)
            m_waitBox->Close();
        m_bUsingWaitBox = false;
        // A cancelled opening listing must not leave this flag set, because StopAsked reads it for
        // later scans too and they would end at their first pump.
        m_bListingCancelled = false;
    }
    if (m_pList->rowCount() > 0)
        m_list->SelectRow(0);
    RefreshTotals();
    if (m_pMainDlg)
        m_pMainDlg->m_strPatchFolder = m_strFolder;
    m_tab->SetDestinationFolder(m_strFolder);
    m_tab->m_hBatchWnd = this;
    m_tab->showMessage = [this](const UserMessage& m) { ShowUserMessageHere(m); };
    m_tab->onOutputType = [this](int code) {
        // A new output type: the converting run and the next window use it.
        m_nBatchOutputType = code;
        if (m_pMainDlg)
            m_pMainDlg->SetBatchConvType(code);
    };
    m_tab->runEncoderSettings = [this](int code) {
        if (!m_pMainDlg)
            return;
        static const SettingsPageKind kKinds[] = {SettingsPageKind::Wav, SettingsPageKind::Mp3,
                                                  SettingsPageKind::Flac, SettingsPageKind::Ogg,
                                                  SettingsPageKind::Ape, SettingsPageKind::Aac};
        // The code is used directly as an index into kKinds, so it has to lie between 0 and 5: 0
        // opens the WAV page and 5 the AAC page.
        RunSettingsPageSheet(*m_pMainDlg, kKinds[code]);
    };
    m_tab->onTargetLevel = [this](const QString& text, int level, int channel) {
        if (m_pMainDlg)
            m_pMainDlg->SetTargetLevel(text, short(level), channel != 0);
    };
    m_tab->onLevelRow = [this] { OnLevelRowChanged(); };
    m_tab->InitPages(m_pMainDlg ? m_pMainDlg->GetApp() : nullptr, m_pList->listedBitScale());
    // The opening listing estimated for the stored output type; the combo now
    // shows the output a run writes (a stored type this window does not offer
    // shows WAV), and the estimates and the run's type are that one.
    if (const int shown = m_tab->GetOutputType(); shown >= 0) {
        FollowShownOutput();
        if (m_pList->rowCount() > 0) {
            // The pages are filled by now but m_bInitDone is still false, so ProbeSettingsNow does
            // not ask the combo itself. The type is passed on as shown, and only the encoder
            // figures are taken from s.
            const ProbeSettings s = ProbeSettingsNow();
            m_pList->updateEstimates(shown, s.estimate, false);
            RefreshTotals();
        }
    }

    const bool maximize = m_pMainDlg && m_pMainDlg->GetApp()
        && m_pMainDlg->GetApp()->GetProfileInt(kSettings, QStringLiteral("Maximize"), 0) != 0;
    // The plain size is set before maximizing, so the window has a normal size to return to when
    // it is restored.
    resize(QSize(1100, 720));
    if (maximize)
        setWindowState(windowState() | Qt::WindowMaximized);
    // The enabled and ticked states are worked out afresh on each tick. Code that changes a state
    // need not report it, as the menus and the toolbar catch up within about 200 ms.
    SetTimer(TIMER_COMMAND_UI, 200);
    UpdateCommandUi();
    // From here on ProbeSettingsNow takes the output type from the combo. Setting this earlier
    // would let the opening listing ask a tab whose pages are not filled yet.
    m_bInitDone = true;
    return true;
}

// Gathers what a probe needs to estimate output sizes. Without a main dialog only the dB flag is
// filled in. During the opening listing the output type is the main dialog's; after OnInitDialog
// the combo's entry takes its place, unless GetOutputType returns a negative number.
ProbeSettings CBatch::ProbeSettingsNow() const
{
    ProbeSettings s;
    s.showDb = m_bShowDb != 0;
    if (!m_pMainDlg)
        return s;
    s.outputType = m_pMainDlg->m_nBatchConvType;
    // Once the pages stand, the output is the one the combo shows.
    if (const int shown = m_bInitDone && m_tab ? m_tab->GetOutputType() : -1; shown >= 0)
        s.outputType = shown;
    const EncoderSettings& e = m_pMainDlg->m_encoder;
    s.estimate.mp3BitRateKbps = int(e.m_beConfig.bitrate);
    s.estimate.aacBitRate = e.m_aac.m_nAacBitrate;
    s.estimate.aacExtensionCode = e.m_aac.m_nAacExtensionCode;
    s.estimate.oggMode = e.m_ogg.m_nVbrMethod;
    s.estimate.oggQuality = e.m_ogg.m_fQuality;
    s.estimate.oggBitRate = e.m_ogg.m_nNominalBitrate;
    s.estimate.flacLevel = e.m_flac.m_nLevel;
    s.estimate.apeLevel = e.m_nApeLevel;
    return s;
}

// Gives an adder its database, its progress callback and its message sink. The callbacks hold this
// window's pointer, so the adder must not outlive the window; the callers here keep it as a local
// inside the scan body.
void CBatch::PrepareAdder(BatchAdder& adder)
{
    QString databasePath;
    if (m_pMainDlg && m_pMainDlg->GetApp())
        databasePath = TestDatabase::PathFromProfile(*m_pMainDlg->GetApp());
    // The database takes part only when the user wants it and it is available. Either flag being 0
    // turns it off, though the path is passed all the same.
    adder.SetDatabase(databasePath, m_bUseDatabase && m_bDatabaseAvailable);
    adder.SetShowItem([this](const QString& item) { ShowScanItem(item); });
    adder.SetProbeMessageSink([this](const UserMessage& message, ProbeMessageGroup group) {
        // A silenced group is dropped before its text is built. Messages of the group None carry
        // no "do not show again" box and so cannot be silenced.
        if (group != ProbeMessageGroup::None && SilencedProbeGroups().contains(int(group)))
            return;
        const auto text = UserMessageText(message);
        if (!text)
            return;
        unsigned style = UserMessageStyle(message);
        if (group != ProbeMessageGroup::None)
            style |= MB_DONOTSHOWAGAIN;
        const int answer = ShowMessageBox(*text, QString(), style, this);
        // The same MB_DONOTSHOWAGAIN bit that asked for the tick box comes back in the answer when
        // the user ticked it, combined with the button, which is why it is tested with a mask.
        if (group != ProbeMessageGroup::None && (answer & MB_DONOTSHOWAGAIN))
            SilencedProbeGroups().insert(int(group));
    });
}

// Runs inside the scan body after the adder has finished. The adder may have ended with another
// output type than it was given; the main dialog is told only when the two differ.
void CBatch::TakeAdderResults(const BatchAdder& adder)
{
    // The probes set the list's type as they went; what reads it, and the bit
    // scale the files now listed choose, follow now.
    if (m_tab)
        m_tab->FollowListing(m_pList->listedBitScale());
    if (m_pMainDlg && adder.outputType() != m_pMainDlg->m_nBatchConvType)
        m_pMainDlg->SetBatchConvType(adder.outputType());
}

// ---- building ------------------------------------------------------------------

void CBatch::BuildCommandBars()
{
    m_menuBar = new QMenuBar(this);
    // Turns a table into one menu. The variable menu is where the next row goes and top is where
    // an empty text leads back to, so the tables can nest one level below the top menu and no
    // deeper.
    const auto addMenu = [this](const char* title, const MenuItem* items, size_t count) {
        QMenu* top = m_menuBar->addMenu(QString::fromUtf8(title));
        QMenu* menu = top;
        for (size_t i = 0; i < count; ++i) {
            const MenuItem& item = items[i];
            if (item.id == 0) {
                if (!item.text)
                    menu->addSeparator();
                else if (*item.text)
                    menu = menu->addMenu(QString::fromUtf8(item.text));
                else
                    menu = top;
                continue;
            }
            QAction* action = menu->addAction(QString::fromUtf8(item.text));
            if (item.keys) {
                QList<QKeySequence> keys;
                for (const QString& k : QString::fromLatin1(item.keys).split(u';'))
                    keys.append(QKeySequence::fromString(k, QKeySequence::PortableText));
                // A keys text with ';' gives one action several shortcuts. The key after the tab
                // in the menu text is display only, so binding a key takes the keys field as well.
                action->setShortcuts(keys);
                action->setShortcutContext(Qt::WindowShortcut);
            }
            const unsigned id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
            m_actions.insert(id, action);
            // The action is added to the window as well as to the menu, so its shortcut works in
            // the whole window and not just through the menu.
            addAction(action);
        }
        // The states are brought up to date just before a menu drops down, so it does not open
        // with states from the last timer tick.
        connect(top, &QMenu::aboutToShow, this, &CBatch::UpdateCommandUi);
    };
    addMenu("&File", kFileMenu, std::size(kFileMenu));
    addMenu("&Edit", kEditMenu, std::size(kEditMenu));
    addMenu("&Actions", kActionsMenu, std::size(kActionsMenu));
    addMenu("&Playback", kPlaybackMenu, std::size(kPlaybackMenu));
    addMenu("&Window", kWindowMenu, std::size(kWindowMenu));
    addMenu("&Options", kOptionsMenu, std::size(kOptionsMenu));
    addMenu("&Help", kHelpMenu, std::size(kHelpMenu));
    for (unsigned id : {IDB_WINDOW_ALWAYS_ON_TOP, IDB_USE_DATABASE})
        m_actions.value(id)->setCheckable(true);

    // Alt+B: the window's own top-most toggle, reached by the key alone.
    auto* onTop = new QAction(this);
    onTop->setShortcut(QKeySequence(Qt::ALT | Qt::Key_B));
    onTop->setShortcutContext(Qt::WindowShortcut);
    onTop->setCheckable(true);
    connect(onTop, &QAction::triggered, this, [this] { OnCommand(IDB_ALWAYS_ON_TOP); });
    // This toggle has no menu row but sits in the same map, so UpdateCommandUi ticks it and
    // eventFilter knows its key like those of the menu actions.
    m_actions.insert(IDB_ALWAYS_ON_TOP, onTop);
    addAction(onTop);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ctl59397"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(24, 24));
    m_toolBar->setMovable(false);
    for (const ToolbarButton& b : kToolbar) {
        const QString tip = LoadString(b.tipId);
        QAction* action = m_toolBar->addAction(style()->standardIcon(b.icon), CaptionOf(tip));
        action->setToolTip(tip);
        action->setObjectName(QStringLiteral("tb%1").arg(b.id));
        const unsigned id = b.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        // Toolbar actions have a map of their own because they share ids with the menu:
        // IDB_ADD_FILES is in both. In one map the second insert would replace the menu's action,
        // and its state and shortcut would no longer be looked after.
        m_toolbarActions.insert(id, action);
    }
}

void CBatch::BuildChildren()
{
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(m_menuBar);
    layout->addWidget(m_toolBar);

    auto* folderRow = new QHBoxLayout;
    m_labelFolder = new QLabel(QStringLiteral("Folder:"), this);
    m_labelFolder->setObjectName(QStringLiteral("ctl806"));
    m_editFolder = new QLineEdit(m_strFolder, this);
    m_editFolder->setObjectName(QStringLiteral("ctl832"));
    QFont bold(QStringLiteral("Arial"));
    bold.setBold(true);
    m_editFolder->setFont(bold);
    m_btnBrowse = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), LoadString(sid::kBrowseButton).trimmed(), this);
    m_btnBrowse->setObjectName(QStringLiteral("ctl158"));
    m_btnBrowse->setFont(bold);
    m_btnBrowse->setAutoDefault(false);
    connect(m_btnBrowse, &QPushButton::clicked, this, [this] { OnCommand(IDB_BROWSE_FOLDER); });
    folderRow->addWidget(m_labelFolder);
    folderRow->addWidget(m_editFolder, 1);
    folderRow->addWidget(m_btnBrowse);
    layout->addLayout(folderRow);

    m_list = new CXTListCtrlMenu(m_pList.get(), this);
    const QVector<int> widths = DefaultWidths(BatchType());
    // The default widths are set first, then the Estimate column is widened, then a stored layout
    // is restored. Each step may override the one before, so the user's own widths win in the end.
    for (int c = 0; c < widths.size(); ++c)
        m_list->setColumnWidth(c, widths[c]);
    // Either title of the size column reads whole at its first width.
    if (const int c = BatchColumnsFor(BatchType()).indexOf(BatchColumn::Estimate); c >= 0) {
        const QFontMetrics fm(m_list->horizontalHeader()->font());
        const int title = std::max(fm.horizontalAdvance(LoadString(sid::kChangeOfSizeTitle)),
                                   fm.horizontalAdvance(LoadString(sid::kColEstimatedSize)));
        // The room is the longer title, two average characters and 8 pixels. With a title of 100
        // pixels and characters of 6 the column gets 100 + 12 + 8 = 120 instead of the default 81;
        // a shorter title leaves 81.
        m_list->setColumnWidth(c, std::max(widths[c], title + 2 * fm.averageCharWidth() + 8));
    }
    // The widths, order and hidden columns the user left last time.
    if (m_pMainDlg && m_pMainDlg->GetApp()) {
        const QString state = m_pMainDlg->GetApp()->GetProfileString(kColumnsSection, ColumnsEntry(BatchType()), QString());
        if (!state.isEmpty())
            m_list->horizontalHeader()->restoreState(QByteArray::fromBase64(state.toLatin1()));
    }
    connect(m_list, &CXTListCtrlMenu::commandRequested, this, &CBatch::OnCommand);
    connect(m_pList.get(), &QAbstractItemModel::dataChanged, this, [this](const QModelIndex&, const QModelIndex&,
                                                                           const QList<int>& roles) {
        // A tick changed the checked totals. One refresh serves a burst of
        // changes, so adding thousands of rows does not sum them thousands of times.
        if ((roles.isEmpty() || roles.contains(Qt::CheckStateRole)) && !m_bTotalsPending) {
            // The flag stays up until the timer of 0 ms fires, once control is back in the event
            // loop. A thousand ticks set in one go therefore cost one RefreshTotals.
            m_bTotalsPending = true;
            QTimer::singleShot(0, this, [this] {
                m_bTotalsPending = false;
                RefreshTotals();
            });
        }
    });
    layout->addWidget(m_list, 1);

    // The drop hint over the empty list, drawn by the list across its viewport.
    QFont hintFont(QStringLiteral("Arial"));
    hintFont.setBold(true);
    hintFont.setPointSizeF(hintFont.pointSizeF() * 1.3);
    m_list->SetDropHint(LoadString(sid::kDropHint), hintFont, QColor(0x06, 0x1E, 0xE8));

    int testLevel = 0;
    if (m_pMainDlg && m_pMainDlg->GetApp())
        testLevel = m_pMainDlg->GetApp()->GetProfileInt(kSettings, QStringLiteral("Test Level"), 0);
    m_tab = new CBatchTabCtrlEx(BatchType(), m_bShowDb != 0, testLevel, m_strLanguage, this);
    // The tab asks for the type through this callback and so gets what the model holds now, not
    // what it held when the tab was built.
    m_tab->readBatchType = [this] { return BatchType(); };
    layout->addWidget(m_tab);
    // BuildPreview takes its buttons, slider and labels from the tab and hooks into the list, so
    // both have to exist before this call.
    BuildPreview();

    auto* statusRow = new QHBoxLayout;
    m_editStatusLeft = new QLineEdit(this);
    m_editStatusLeft->setObjectName(QStringLiteral("ctl813"));
    m_editStatusRight = new QLineEdit(this);
    m_editStatusRight->setObjectName(QStringLiteral("ctl205"));
    for (QLineEdit* e : {m_editStatusLeft, m_editStatusRight}) {
        e->setReadOnly(true);
        QFont f(QStringLiteral("Arial"));
        f.setWeight(QFont::Medium);
        e->setFont(f);
        statusRow->addWidget(e, 1);
    }
    layout->addLayout(statusRow);
}

void CBatch::HideDropHint()
{
    // Once the hint is hidden it stays away: nothing here sets m_bHintHidden back, so a list
    // emptied later does not show it again. A call before the list exists leaves the flag alone,
    // and a later call can still do the work.
    if (m_bHintHidden || !m_list)
        return;
    m_list->SetDropHint(QString(), QFont(), QColor());
    m_bHintHidden = 1;
}

// ---- commands ----------------------------------------------------------------

bool CBatch::IsCommandEnabled(unsigned id) const
{
    const bool rows = m_pList->rowCount() > 0;
    // List edits and runs also wait for a preview's decode.
    const bool scanning = IsScanning() || (m_preview && m_preview->IsDecoding());
    switch (id) {
    // Adding and every change of the list wait for a running scan.
    case IDB_BROWSE_FOLDER:
    case IDB_ADD_FOLDER:
    case IDB_ADD_FOLDERS:
    case IDB_ADD_FILES:
    case IDB_ADD_PLAYLISTS:
        return !scanning;
    case IDB_REMOVE:
    case IDB_REMOVE_ALL:
    case IDB_CHECK_ALL:
    case IDB_UNCHECK_ALL:
    case IDB_TEST:
    case IDB_NORMALIZE:
    case IDB_CONVERT:
        return rows && !scanning && !m_bJobRunning;
    case IDB_TAG_EDITOR:
        return rows && !scanning && BatchType() >= 0 && BatchType() <= 6;
    case IDB_MOVE_DOWN:
    case IDB_MOVE_UP:
        return rows;
    case IDB_NEXT_FILE:
    case IDB_PREVIOUS_FILE:
        // Stepping to another file waits for a decode but not for a scan, so previews can move on
        // while files are still being added.
        return rows && !(m_preview && m_preview->IsDecoding());
    case IDB_PLAY_PAUSE:
        return m_preview ? m_preview->IsPlayEnabled() : rows;
    case IDB_STOP:
        return m_preview && m_preview->IsStopEnabled();
    case IDB_USE_DATABASE:
    case IDB_DATABASE:
        return m_bDatabaseAvailable != 0;
    default:
        return true;
    }
}

bool CBatch::IsCommandChecked(unsigned id) const
{
    switch (id) {
    case IDB_ALWAYS_ON_TOP:
    case IDB_WINDOW_ALWAYS_ON_TOP:
        return m_bAlwaysOnTop != 0;
    case IDB_USE_DATABASE:
        // Use Database shows no tick while the database is not available, even if the user's flag
        // is on. The flag itself is kept and the tick returns with the database.
        return m_bDatabaseAvailable && m_bUseDatabase;
    default:
        return false;
    }
}

void CBatch::UpdateCommandUi()
{
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        it.value()->setEnabled(IsCommandEnabled(it.key()));
        // Clicking a checkable action flips its tick by itself; this sets it back to what the
        // window's flags say. setChecked does not emit triggered, so no command runs from here.
        if (it.value()->isCheckable())
            it.value()->setChecked(IsCommandChecked(it.key()));
    }
    for (auto it = m_toolbarActions.cbegin(); it != m_toolbarActions.cend(); ++it)
        it.value()->setEnabled(IsCommandEnabled(it.key()));
    if (m_btnBrowse)
        m_btnBrowse->setEnabled(IsCommandEnabled(IDB_BROWSE_FOLDER));
}

void CBatch::OnTimer(unsigned id)
{
    if (id == TIMER_COMMAND_UI)
        UpdateCommandUi();
}

void CBatch::OnCommand(unsigned id)
{
    // Commands can still arrive while the closed window unwinds, for instance from a queued click;
    // they are dropped.
    if (m_bClosed)
        return;
    // The greyed state on screen may be older than the real one, and OnAppMessage and the list
    // send ids without looking at it. The rule is therefore asked again here, at the moment of
    // acting.
    if (id != IDB_CLOSE && id != IDB_CLOSE_TOOLBAR && !IsCommandEnabled(id))
        return;
    switch (id) {
    case IDB_BROWSE_FOLDER:
    case IDB_ADD_FOLDER: OnAddFolder(); break;
    case IDB_ADD_FOLDERS: OnAddFolders(); break;
    case IDB_ADD_FILES: OnAddFiles(); break;
    case IDB_ADD_PLAYLISTS: OnAddPlaylists(); break;
    case IDB_CLOSE:
    case IDB_CLOSE_TOOLBAR: OnClose(); break;
    case IDB_REMOVE: OnRemove(); break;
    case IDB_REMOVE_ALL: OnRemoveAll(); break;
    case IDB_CHECK_ALL: OnCheckAll(); break;
    case IDB_UNCHECK_ALL: OnUncheckAll(); break;
    case IDB_MOVE_DOWN: m_list->MoveDown(); break;
    case IDB_MOVE_UP: m_list->MoveUp(); break;
    case IDB_ALWAYS_ON_TOP:
    case IDB_WINDOW_ALWAYS_ON_TOP: OnAlwaysOnTop(); break;
    case IDB_USE_DATABASE: OnUseDatabase(); break;
    case IDB_CLEAR_DATABASE: OnClearDatabase(); break;
    case IDB_DATABASE:
        if (m_pMainDlg)
            m_pMainDlg->OnDatabase();
        break;
    case IDB_HELP:
    case IDB_HELP_PLENVO:
        if (m_pMainDlg)
            m_pMainDlg->OnHelp();
        break;
    case IDB_HOMEPAGE:
        if (m_pMainDlg)
            m_pMainDlg->OnOpenHomepage();
        break;
    case IDB_ABOUT:
        if (m_pMainDlg)
            m_pMainDlg->OnAbout();
        break;
    case IDB_TEST: StartTest(); break;
    case IDB_NORMALIZE: StartNormalize(); break;
    case IDB_CONVERT: StartConvert(); break;
    case IDB_PLAY_PAUSE: if (m_preview) m_preview->PlayCommand(); break;
    case IDB_STOP: if (m_preview) m_preview->StopCommand(); break;
    case IDB_VOLUME_UP: if (m_preview) m_preview->VolumeUp(); break;
    case IDB_VOLUME_DOWN: if (m_preview) m_preview->VolumeDown(); break;
    case IDB_NEXT_FILE: if (m_preview) m_preview->OnNext(); break;
    case IDB_PREVIOUS_FILE: if (m_preview) m_preview->OnPrevious(); break;
    case IDB_TAG_EDITOR: m_list->OnOpenTagEditorMessage(); break;
    default: break;
    }
    UpdateCommandUi();
}

void CBatch::OnRemove()
{
    const QList<int> selected = m_list->SelectedRows();
    if (selected.isEmpty()) {
        ShowMessageBox(LoadString(sid::kNoFileSelected), QString(), MB_OK | MB_ICONINFORMATION, this);
        return;
    }
    if (m_pMainDlg)
        m_pMainDlg->m_strOutputFolder = m_strFolder;
    const int r0 = selected.first();
    // The paths are collected before the rows go, because the row numbers no longer point at the
    // same files afterwards. The preview gets these paths while the rows still exist.
    QStringList removed;
    for (int row : selected)
        removed << m_pList->rowPath(row);
    if (m_preview)
        m_preview->BeforeRowsRemoved(removed, false);
    m_pList->removeFileRows(selected);
    if (m_preview)
        m_preview->OnRowsAdded();
    const int count = m_pList->rowCount();
    // Keeps the selection near the removed rows but no further down than count - 2. With the first
    // selected row 5 and a count of 5 afterwards, row 3 is selected; with r0 = 1 it is row 1. A
    // count of 1 or 0 selects nothing.
    if (count - 1 >= 1)
        m_list->SelectRow(std::min(r0, count - 2));
    RefreshTotals();
}

void CBatch::OnRemoveAll()
{
    if (m_pMainDlg)
        m_pMainDlg->m_strOutputFolder = m_strFolder;
    // The preview hears of the removal before the model is emptied; the true flag stands for the
    // whole list, so no paths are passed.
    if (m_preview)
        m_preview->BeforeRowsRemoved({}, true);
    m_pList->removeAll();
    if (m_preview)
        m_preview->OnRowsAdded();
    RefreshTotals();
}

void CBatch::OnCheckAll()
{
    m_pList->setAllChecked(true);
    RefreshTotals();
}

void CBatch::OnUncheckAll()
{
    m_pList->setAllChecked(false);
    RefreshTotals();
}

void CBatch::OnAlwaysOnTop()
{
    m_bAlwaysOnTop = m_bAlwaysOnTop ? 0 : 1;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, m_bAlwaysOnTop != 0);
    // Changing the flags hides the window; it shows again where it was.
    if (visible)
        show();
}

void CBatch::OnUseDatabase()
{
    m_bUseDatabase = m_bUseDatabase ? 0 : 1;
    // The main dialog gets the new choice at once, and the constructor of the next batch window
    // reads it from there. OnClose hands it over once more.
    if (m_pMainDlg)
        m_pMainDlg->m_bUseDatabase = m_bUseDatabase;
}

void CBatch::OnClearDatabase()
{
    if (m_pMainDlg)
        m_pMainDlg->OnClearDatabase();
}

// ---- status --------------------------------------------------------------------

void CBatch::RefreshTotals()
{
    m_strStatusLeft = m_pList->statusLeft();
    m_strStatusRight = m_pList->statusRight();
    // The text is set only when it differs, because setText clears a selection and moves the
    // cursor even when the text stays the same, and this runs often.
    if (m_editStatusLeft && m_editStatusLeft->text() != m_strStatusLeft)
        m_editStatusLeft->setText(m_strStatusLeft);
    if (m_editStatusRight && m_editStatusRight->text() != m_strStatusRight)
        m_editStatusRight->setText(m_strStatusRight);
}

// ---- adding --------------------------------------------------------------------

void CBatch::ShowScanItem(const QString& text)
{
    // The messages below carry no text, so the item is stored on the main dialog before one is
    // sent.
    if (m_pMainDlg)
        m_pMainDlg->m_strCurrentItem = text;
    if (m_bUsingWaitBox && m_waitBox)
        m_waitBox->SendAppMessage(CWaitDlg::WM_SHOW_PROGRESS);
    else if (m_scanBox)
        m_scanBox->SendAppMessage(CAddFoldersDlg::WM_SCAN_PROGRESS);
}

// Wraps the work of a scan: it re-arms the scan flags, counts the depth and greys the commands
// while body runs. The call returns when the scan is over, so callers may pass lambdas that hold
// references to their locals. Scans can nest because events are pumped inside body, hence a depth
// count rather than a flag.
void CBatch::RunScan(const std::function<void()>& body)
{
    // A Cancel left from an earlier scan (the box sends one when it closes) does
    // not stop this one.
    if (m_nScanDepth == 0 && !m_bCloseRequested) {
        m_bScanContinue = true;
        m_bScanPaused = false;
    }
    ++m_nScanDepth;
    UpdateCommandUi();
    body();
    --m_nScanDepth;
    // A cancel ends only the scan it met.
    m_bScanContinue = true;
    m_bScanPaused = false;
    UpdateCommandUi();
    // OnClose during a scan only leaves a request. It is honoured here, when the outermost scan
    // has ended and nothing further up the stack still uses the adder. The request is cleared
    // first so that this OnClose is a fresh one.
    if (m_nScanDepth == 0 && m_bCloseRequested && !m_bClosed) {
        m_bCloseRequested = false;
        OnClose();
    }
}

void CBatch::OpenScanBox(const QString& caption)
{
    m_scanBox = new CAddFoldersDlg(m_pMainDlg, this);
    // Qt deletes the box once it is closed, so CloseScanBox closes it and drops the pointer
    // without a delete of its own.
    m_scanBox->setAttribute(Qt::WA_DeleteOnClose);
    if (!caption.isEmpty())
        m_scanBox->setWindowTitle(caption);
    m_scanBox->show();
}

void CBatch::CloseScanBox()
{
    if (!m_scanBox)
        return;
    m_scanBox->EndScan();
    m_scanBox->close();
    m_scanBox = nullptr;
}

void CBatch::ReadFolderEdit()
{
    QString text = m_editFolder->text().trimmed();
    // "/music/" becomes "/music", while "/" alone has size 1 and stays, since without its slash
    // the root would turn into an empty folder. The constructor trims the stored folder by the
    // same rule.
    if (text.size() > 1 && text.endsWith(u'/'))
        text.chop(1);
    m_strFolder = text;
}

void CBatch::ShowFolder()
{
    m_pList->setListFolder(m_strFolder);
    if (m_editFolder->text() != m_strFolder)
        m_editFolder->setText(m_strFolder);
}

// Writes the folder to the settings and, when asked, to the main dialog. BeginFolderAdd passes
// false because the outcome is still open: OnAddFolder may go back to the earlier folder, and
// EndFolderAdd then gives the main dialog the one that stands.
void CBatch::StorePatchFolder(const QString& folder, bool mainDialogToo)
{
    if (m_pMainDlg && m_pMainDlg->GetApp())
        m_pMainDlg->GetApp()->WriteProfileString(kSettings, QStringLiteral("PatchFolder"), folder);
    if (mainDialogToo && m_pMainDlg)
        m_pMainDlg->m_strPatchFolder = folder;
}

void CBatch::FinishAdding()
{
    if (m_preview)
        m_preview->OnRowsAdded();
    // An existing selection is left alone; the first row is chosen only when nothing is selected,
    // as after the first files came into an empty list.
    if (m_pList->rowCount() > 0 && m_list->FirstSelectedRow() < 0)
        m_list->SelectRow(0);
    RefreshTotals();
}

// Runs one adding operation from start to end. The preview is told before the rows come; the
// notice afterwards comes from FinishAdding, which the caller has to reach on its own.
void CBatch::RunAdder(const std::function<void(BatchAdder&)>& body)
{
    if (m_preview)
        m_preview->OnRowsAdding();
    RunScan([&] {
        // The host is declared before the adder, which keeps a pointer to it, so it is destroyed
        // after the adder.
        BatchScanHost host(*this);
        BatchAdder adder(*m_pList, ProbeSettingsNow(), &host);
        PrepareAdder(adder);
        body(adder);
        TakeAdderResults(adder);
    });
}

// The start of Add Folder and Add Folders: the folder browser; false when it
// was cancelled (or a folder scan runs already).
bool CBatch::BeginFolderAdd(int titleId)
{
    // The scan pumps events, so the command could come in again while one folder is being read.
    // The flag set further down stays up until EndFolderAdd, so each true result has to be
    // followed by that call.
    if (m_bAdding)
        return false;
    ReadFolderEdit();
    const QString chosen = GetExistingDirectory(this, LoadString(titleId), m_strFolder);
    if (chosen.isEmpty()) {
        RefreshTotals();
        return false;
    }
    m_bAdding = true;
    HideDropHint();
    // cleanPath drops a trailing separator and resolves the dots, so "/a/../b/" is kept as "/b".
    m_strFolder = QDir::cleanPath(chosen);
    StorePatchFolder(m_strFolder, false);
    return true;
}

void CBatch::EndFolderAdd()
{
    ShowFolder();
    FinishAdding();
    if (m_pMainDlg)
        m_pMainDlg->m_strPatchFolder = m_strFolder;
    CloseScanBox();
    m_bAdding = false;
}

void CBatch::OnAddFolder()
{
    // Taken before BeginFolderAdd, which overwrites m_strFolder first with the text of the Folder
    // field and then with the chosen folder. Going back thus also undoes text that was merely
    // typed.
    const QString previous = m_strFolder;
    if (!BeginFolderAdd(sid::kSelectYourFolder))
        return;
    OpenScanBox(LoadString(sid::kAddFolderCaption));
    int matching = 0;
    // The count of matching files comes back through the pointer. RunAdder has finished when it
    // returns, so the value can be read straight away.
    RunAdder([&](BatchAdder& adder) { adder.AddFolder(m_strFolder, &matching); });
    if (matching == 0) {
        UserMessage warning = TextPathTailMessage(sid::kOpenFolderSorry, m_strFolder, NoFilesTailId(BatchType()));
        warning.icon = UserMessage::Icon::Warning;
        ShowUserMessageHere(warning);
        // The main window keeps its folder; the settings keep the chosen one.
        m_strFolder = previous;
        if (!previous.isEmpty() && m_pMainDlg)
            m_pMainDlg->ResetFileComboForType(previous);
    }
    EndFolderAdd();
}

void CBatch::OnAddFolders()
{
    if (!BeginFolderAdd(sid::kSelectYourFolders))
        return;
    OpenScanBox(QString());
    // No count is asked for here: the chosen folder becomes the window's folder even when its tree
    // held no file of the type.
    RunAdder([&](BatchAdder& adder) { adder.AddFolderTree(m_strFolder); });
    EndFolderAdd();
}

// Add Files and dropped files: a window without a folder takes the first
// accepted file's folder.
void CBatch::TakeFolderOf(const QStringList& paths)
{
    // A window that already has a folder keeps it, whatever files come in from elsewhere.
    if (!m_strFolder.isEmpty())
        return;
    for (const QString& p : paths) {
        if (AcceptedByBatchType(BatchType(), p)) {
            m_strFolder = FolderPart(p);
            StorePatchFolder(m_strFolder, true);
            ShowFolder();
            return;
        }
    }
}

void CBatch::OnAddFiles()
{
    const QStringList filters = AudioFileFilters();
    int index = 2; // WAV
    switch (BatchType()) {
    case 1: index = 3; break;
    case 2: index = 4; break;
    case 3: index = 5; break;
    case 4: index = 6; break;
    case 5: case 6: index = 7; break;
    default: break;
    }
    // The index counts from 1, so type 0 with index 2 takes the second filter, and types 5 and 6
    // with index 7 the seventh. value() gives an empty string instead of failing if the list is
    // shorter.
    QString selected = filters.value(index - 1);
    const QStringList paths = GetOpenFileNames(this, LoadString(sid::kAddFilesCaption), m_strFolder,
                                               filters.join(QStringLiteral(";;")), &selected);
    HideDropHint();
    if (paths.isEmpty())
        return;
    TakeFolderOf(paths);
    RunAdder([&](BatchAdder& adder) { adder.AddFiles(paths); });
    FinishAdding();
}

void CBatch::OnAddPlaylists()
{
    HideDropHint();
    // Qt separates the patterns inside one filter by spaces, so a list such as "*.a;*.b" is turned
    // into "*.a *.b" before it goes to the dialog.
    const QStringList playlists = GetOpenFileNames(this, LoadString(sid::kAddPlaylists), m_strFolder,
                                                   LoadString(sid::kPlaylistFilter).replace(u';', u' '));
    if (playlists.isEmpty())
        return;
    RunAdder([&](BatchAdder& adder) { adder.AddPlaylists(playlists); });
    // The folder can be chosen only after the playlists were read, since the files they name are
    // not known earlier. The first row's folder is taken, and a list that gave no file leaves the
    // folder empty.
    if (m_strFolder.isEmpty() && m_pList->fileRowCount() > 0) {
        m_strFolder = FolderPart(m_pList->rowPath(0));
        StorePatchFolder(m_strFolder, true);
        ShowFolder();
    }
    FinishAdding();
}

// Handles the dropped paths one by one, each in a scan of its own: an accepted file is added
// directly and a folder is searched as a tree with the scan box open. A drop during a running scan
// is ignored as a whole.
void CBatch::AddDroppedPaths(const QStringList& paths)
{
    if (IsScanning())
        return;
    HideDropHint();
    for (const QString& raw : paths) {
        const QString path = QDir::cleanPath(raw);
        if (path.isEmpty())
            continue;
        if (AcceptedByBatchType(BatchType(), path)) {
            TakeFolderOf({path});
            RunAdder([&](BatchAdder& adder) { adder.AddFiles({path}); });
            continue;
        }
        if (!QFileInfo(path).isDir())
            continue; // another type's file: left out without a word
        // A dropped folder becomes the window's folder only when it gave files;
        // the settings keep theirs.
        const int before = m_pList->fileRowCount();
        OpenScanBox(QString());
        RunAdder([&](BatchAdder& adder) { adder.AddFolderTree(path); });
        CloseScanBox();
        // The row count before and after tells whether the folder gave anything. With 10 file rows
        // before and 10 after, the window keeps its folder.
        if (m_pList->fileRowCount() > before) {
            m_strFolder = path;
            ShowFolder();
        }
    }
    if (m_pList->rowCount() > 0 && m_list->FirstSelectedRow() < 0)
        m_list->SelectRow(0);
    RefreshTotals();
}

void CBatch::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls() && !IsScanning())
        e->acceptProposedAction();
}

void CBatch::dropEvent(QDropEvent* e)
{
    QStringList paths;
    for (const QUrl& url : e->mimeData()->urls()) {
        // Links to anything but local files are left out, because the adder works on paths.
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    e->acceptProposedAction();
    AddDroppedPaths(paths);
}

int CBatch::ShowUserMessageHere(const UserMessage& message)
{
    if (m_pMainDlg)
        return ShowUserMessage(*m_pMainDlg, message);
    const auto text = UserMessageText(message);
    // Without a main dialog the message is shown by this window. One that yields no text opens no
    // box and counts as answered with OK.
    return text ? ShowMessageBox(*text, QString(), UserMessageStyle(message), this) : kIdOk;
}

// ---- messages and closing ------------------------------------------------------

LRESULT CBatch::OnAppMessage(unsigned message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_BATCHWND_ADD_FILES: OnCommand(IDB_ADD_FILES); break;
    case WM_BATCHWND_ADD_FOLDER: OnCommand(IDB_ADD_FOLDER); break;
    case WM_BATCHWND_ADD_FOLDERS: OnCommand(IDB_ADD_FOLDERS); break;
    case WM_BATCHWND_ADD_PLAYLISTS: OnCommand(IDB_ADD_PLAYLISTS); break;
    case WM_BATCHWND_REFRESH_LIST:
    case WM_BATCHWND_UPDATE_TOTALS: RefreshTotals(); break;
    case WM_BATCHWND_COLOR_ROWS: m_list->viewport()->update(); break;
    // The message is a toggle: the first one pauses the scan and the second lets it go on.
    case WM_BATCHWND_SCAN_PAUSE: m_bScanPaused = !m_bScanPaused; break;
    case WM_BATCHWND_SCAN_CANCEL:
        // A cancel only ever stops the scan.
        m_bScanContinue = false;
        // The pause is lifted together with the cancel, so a later look at the flags does not find
        // a stopped scan that still counts as paused.
        m_bScanPaused = false;
        break;
    // StartConvert reads this after its run to decide whether to open the output folder, and sets
    // it back to true on its way out.
    case WM_BATCHWND_JOB_CANCELLED: m_bConvertNotCancelled = false; break;
    case WM_BATCHWND_START_NORMALIZE: StartNormalize(); break;
    case WM_BATCHWND_START_TEST: StartTest(); break;
    case WM_BATCHWND_START_CONVERT: StartConvert(); break;
    case WM_BATCHWND_ROW_PROCESSED: RefreshTotals(); break;
    case WM_BATCHWND_RECOMMENDED_LEVEL: OnRecommendedLevel(); break;
    case WM_BATCHWND_OPEN_TAG_EDITOR: OnOpenTagEditor(int(wParam)); break;
    case WM_BATCHWND_ROW_DURATION: OnRowDuration(int(wParam), qint64(lParam)); break;
    case WM_LIST_OPEN_TAG_EDITOR: m_list->OnOpenTagEditorMessage(); break;
    case WM_BATCHWND_UPDATE_ESTIMATED_SIZES: {
        // lParam 1 keeps the estimates that stand. Every estimate is for the
        // output chosen now, whatever type the sender named.
        const ProbeSettings s = ProbeSettingsNow();
        m_pList->updateEstimates(s.outputType, s.estimate, lParam == 1);
        RefreshTotals();
        break;
    }
    case WM_BATCHWND_CANCEL_LISTING: m_bListingCancelled = true; break;
    case WM_BATCHWND_HIDE_WINDOW:
        // Hiding a modal window would end it: it goes to the task bar instead.
        showMinimized();
        break;
    case WM_BATCHWND_SHOW_WINDOW:
        if (isMinimized())
            showNormal();
        break;
    default: (void)wParam; break;
    }
    return 0;
}

// The single way out of the window, for the Close commands, Escape and the frame's button alike.
// It may be called repeatedly: it either puts the closing off and returns with m_bClosed still
// false, or goes through once and makes later calls do nothing.
void CBatch::OnClose()
{
    if (m_bClosed)
        return;
    if (IsScanning()) {
        // The scan ends at its next entry; the window closes after it.
        m_bCloseRequested = true;
        m_bScanContinue = false;
        m_bScanPaused = false;
        m_bListingCancelled = true;
        return;
    }
    if (m_preview && m_preview->IsDecoding()) {
        // The decode ends first; its file is thrown away and the window closes then.
        m_bCloseAfterPreview = true;
        m_preview->AbandonDecode();
        return;
    }
    // Set before the teardown, so that a call of OnCommand or OnClose that the steps below bring
    // about returns at once.
    m_bClosed = true;
    if (m_preview)
        m_preview->OnWindowClosing();
    KillAllTimers();
    CloseScanBox();
    // The header state is binary and the profile stores text, hence the Base64. BuildChildren
    // decodes it with the matching call when the next window of this type opens.
    if (m_pMainDlg && m_pMainDlg->GetApp())
        m_pMainDlg->GetApp()->WriteProfileString(kColumnsSection, ColumnsEntry(BatchType()),
                                                 QString::fromLatin1(m_list->horizontalHeader()->saveState().toBase64()));
    m_pList->removeAll();
    if (m_pMainDlg) {
        // The pointer is cleared only if it still names this window, so that a newer window that
        // has taken its place is not lost. The destructor makes the same test for a window that
        // ends without OnClose.
        if (m_pMainDlg->m_hBatchWnd == this)
            m_pMainDlg->m_hBatchWnd = nullptr;
        m_pMainDlg->m_bUseDatabase = m_bUseDatabase;
    }
    done(QDialog::Rejected);
}

// Qt's dialogs turn Escape into reject, so without this override that key would skip the waiting
// for a scan and the saving of the columns.
void CBatch::reject()
{
    OnClose();
}

void CBatch::closeEvent(QCloseEvent* e)
{
    OnClose();
    // When the closing was put off the event is refused, and the window stays until RunScan or the
    // preview calls OnClose again. If the base class calls reject from its closeEvent, that ends
    // at the m_bClosed test.
    if (!m_bClosed)
        e->ignore();
    else
        WindowBase::closeEvent(e);
}

bool CBatch::event(QEvent* e)
{
    // A window run from this one has closed (the progress window has no parent):
    // the keys come back here, or the accelerators would wait for a click.
    if (e->type() == QEvent::WindowUnblocked && isVisible() && !isMinimized() && !m_bClosed)
        activateWindow();
    return WindowBase::event(e);
}

bool CBatch::eventFilter(QObject* watched, QEvent* e)
{
    // The accelerators with Ctrl or Alt win over the keys of the field that has
    // the focus, as in the main window: Ctrl+A is Check All, not the Folder
    // field's select-all, and Ctrl+Del is Remove All. Plain keys still type.
    if ((e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) && watched != this
        && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // The keypad flag is removed so that Ctrl with the keypad's Del equals the "Ctrl+Del" of
        // the menu. Shift stays in, so Ctrl+Shift+A does not count as Ctrl+A.
        const Qt::KeyboardModifiers mods = ke->modifiers() & ~Qt::KeypadModifier;
        if (mods & (Qt::ControlModifier | Qt::AltModifier)) {
            const QKeySequence key(QKeyCombination(mods, Qt::Key(ke->key())));
            for (QAction* a : std::as_const(m_actions)) {
                if (a->shortcuts().contains(key)) {
                    // Override refused: the window's shortcut runs the command. A
                    // key press comes only while the command is greyed, and then
                    // the field does not take it either.
                    if (e->type() == QEvent::ShortcutOverride)
                        e->ignore();
                    return true;
                }
            }
        }
    }
    return WindowBase::eventFilter(watched, e);
}

// ---- starting jobs -------------------------------------------------------------

void CBatch::RunProgressWindow()
{
    // A playing preview is stopped before the job starts, and m_bStarted is cleared ahead of that
    // stop.
    if (m_preview) {
        m_preview->m_bStarted = 0;
        m_preview->StopPreview();
    }
    // The keys go back where they were (the list, for a run started there),
    // whatever the progress window's closing and the window's activation leave.
    const QPointer<QWidget> focus = focusWidget();
    m_bJobRunning = true;
    UpdateCommandUi();
    // The hook runProgress, when set, takes the place of the real progress window. Both ways block
    // here until the job is over, and what follows relies on that.
    if (runProgress) {
        runProgress();
    } else {
        CBatchProgress progress(m_pMainDlg);
        progress.exec();
    }
    m_bJobRunning = false;
    // The window may have been closed while the job ran, and then there is nothing left to bring
    // up to date. The focus is held in a QPointer because its widget can be deleted meanwhile.
    if (!m_bClosed) {
        // Rows a conversion replaced hold the new files: the bit scale follows
        // them as it follows a listing, unless the user chose a preset.
        if (m_tab)
            m_tab->FollowListing(m_pList->listedBitScale());
        RefreshTotals();
        UpdateCommandUi();
        if (focus && focus->isVisible() && focus->isEnabled())
            focus->setFocus(Qt::OtherFocusReason);
    }
}

// Closes this window and asks the main dialog for a new one on another folder. The constructor of
// the new window reads its folder from m_strPatchFolder, so the folder and the type are stored
// before the message is sent.
void CBatch::ReopenOn(const QString& folder, int batchType)
{
    if (!m_pMainDlg)
        return;
    m_pMainDlg->m_nNextBatchType = batchType;
    m_pMainDlg->m_strPatchFolder = folder;
    StorePatchFolder(folder, true);
    OnClose();
    m_pMainDlg->SendAppMessage(WM_RUN_BATCH_WINDOW);
}

void CBatch::StartNormalize()
{
    if (!m_pMainDlg || m_bJobRunning || IsScanning())
        return;
    m_pMainDlg->m_strOutputFolder = m_strFolder;
    m_pMainDlg->SetModeCode(kBatchNormalize);
    // The answer has three outcomes: 2 gives up the run, 1 writes to the destination folder, and
    // anything else runs with an empty destination folder.
    const int check = m_tab->CheckNormalizeDestFolder();
    if (check == 2)
        return;
    BatchNormalizeOptions options = m_tab->Options();
    options.toFolder = check == 1;
    options.destFolder = check == 1 ? m_tab->GetNormalizeDestFolder() : QString();
    options.normalizeToMax = m_tab->IsNormalizeToMaxLevel() != 0;
    // Levels a test stored spare the first pass; the run opens the file read-only.
    options.useDatabase = DatabaseForRun();
    options.databasePath = TestDatabase::PathFromProfile(*m_pMainDlg->GetApp());
    options.listFolder = m_strFolder;
    options.beep = m_pMainDlg->m_bBeep != 0;
    m_pMainDlg->m_bNormalizeToMax = options.normalizeToMax ? 1 : 0;
    // The options go by way of the main dialog, since RunProgressWindow passes the progress window
    // nothing but that dialog. They have to be complete at this point.
    m_pMainDlg->m_batchNormalizeOptions = options;
    RunProgressWindow();
    if (m_tab && m_tab->IsOpenNormalizeDestWhenDone() && !m_bClosed)
        ReopenOn(m_tab->GetNormalizeDestFolder(), BatchType());
}

bool CBatch::DatabaseForRun()
{
    UserMessage whyNot;
    const bool use = m_pMainDlg->DatabaseForRun(m_bUseDatabase != 0, &whyNot);
    // Read after the call, so that a change it made to the database's readiness also reaches the
    // greyed commands of this window.
    m_bDatabaseAvailable = m_pMainDlg->m_bDatabaseReady;
    // A database that cannot be made ready is said once, as the run starts.
    if (!whyNot.isNone())
        ShowUserMessageHere(whyNot);
    return use;
}

// Starts a test run. It follows StartNormalize but has no destination to check and so cannot be
// given up halfway. The measured levels come back through OnRecommendedLevel, which reads them
// from the main dialog.
void CBatch::StartTest()
{
    if (!m_pMainDlg || m_bJobRunning || IsScanning())
        return;
    m_pMainDlg->m_strOutputFolder = m_strFolder;
    m_pMainDlg->SetModeCode(kBatchTest);
    // The test reads the level mode of the Normalizing page and the database.
    BatchNormalizeOptions options = m_tab->Options();
    options.useDatabase = DatabaseForRun();
    options.databasePath = TestDatabase::PathFromProfile(*m_pMainDlg->GetApp());
    options.listFolder = m_strFolder;
    options.beep = m_pMainDlg->m_bBeep != 0;
    m_pMainDlg->m_batchNormalizeOptions = options;
    RunProgressWindow();
}

// Turns measured levels into the recommendation for the scale the page shows now. It gives nothing
// when the levels were not measured in the page's average mode and dB setting, so callers have to
// handle an empty result.
std::optional<batch::NormalizationLevel> CBatch::RecommendedOnPage(const batch::TestLevelSet& levels) const
{
    const BatchNormalizeOptions o = m_tab->Options();
    if (!levels.MeasuredIn(o.averageMode, o.showDb))
        return std::nullopt;
    const int row = TestRowScale(o.batchType, o.showDb, o.bitScale, o.averageMode);
    return batch::NormalizationLevelFor(levels.RecommendedOn(row), o.showDb, o.batchType == kBatchMp3);
}

void CBatch::OnRecommendedLevel()
{
    if (!m_pMainDlg || !m_tab)
        return;
    const auto level = RecommendedOnPage(m_pMainDlg->m_batchTestLevels);
    if (!level)
        return;
    // The levels are kept so that OnLevelRowChanged can work out the recommendation for another
    // row without a new test. They are stored only once they have given a level for the current
    // page.
    m_testLevels = m_pMainDlg->m_batchTestLevels;
    m_tab->SetNormalizationLevel(level->text, level->value);
}

void CBatch::OnLevelRowChanged()
{
    if (!m_tab)
        return;
    // The same loudness on the new row; nothing where no test has measured it.
    const auto level = m_testLevels ? RecommendedOnPage(*m_testLevels) : std::nullopt;
    // Only the text is shown here, unlike OnRecommendedLevel, which also passes the value as the
    // level to normalize to. An empty text clears an old recommendation that does not fit the new
    // row.
    m_tab->ShowRecommendedLevel(level ? level->text : QString());
}

void CBatch::FollowShownOutput()
{
    // One output for the whole run: the job it arms and the files it writes are
    // the entry the combo shows, whatever was stored or a listing fell back to.
    const int shown = m_tab ? m_tab->GetOutputType() : -1;
    // A negative number means the combo has no usable entry; the types stored earlier then stay as
    // they are.
    if (!m_pMainDlg || shown < 0)
        return;
    m_nBatchOutputType = shown;
    m_pMainDlg->m_nBatchOutputType = shown;
    m_pMainDlg->SetBatchConvType(shown);
}

void CBatch::StartConvert()
{
    if (!m_pMainDlg || m_bJobRunning || IsScanning())
        return;
    m_pMainDlg->m_strOutputFolder = m_strFolder;
    m_pMainDlg->SetModeCode(kBatchConvert);
    const int check = m_tab->CheckConvertDestFolder();
    if (check == 2)
        return;
    m_pMainDlg->m_strBatchConvertFolder = check == 1 ? m_tab->GetConvertDestFolder() : QString();
    // Called before the run, so that the type the main dialog holds when the job starts is the one
    // on screen.
    FollowShownOutput();
    RunProgressWindow();
    const int conv = m_pMainDlg->m_nBatchConvType;
    if (m_tab && m_tab->IsOpenConvertDestWhenDone() && m_bConvertNotCancelled && !m_bClosed) {
        // The window of the output's type; ALAC output opens the AAC/ALAC window.
        const int next = conv >= 0 && conv <= 6 ? conv : BatchType();
        m_bConvertNotCancelled = true;
        ReopenOn(m_tab->GetConvertDestFolder(), next);
        return;
    }
    // Set again on this way out too, so a cancelled run does not keep the next one from opening
    // its folder.
    m_bConvertNotCancelled = true;
}

// ---- preview ---------------------------------------------------------------------

void CBatch::BuildPreview()
{
    CBatchPreview::Controls c;
    // The numbers are the ids under which the tab keeps its controls. The preview works on those
    // widgets directly, so a changed id in the tab has to be changed here as well.
    c.play = m_tab->ControlAs<QPushButton>(594);
    c.stop = m_tab->ControlAs<QPushButton>(595);
    c.previous = m_tab->ControlAs<QPushButton>(599);
    c.next = m_tab->ControlAs<QPushButton>(598);
    c.volume = m_tab->ControlAs<QSlider>(596);
    c.fileName = m_tab->ControlAs<QLineEdit>(597);
    c.bar = qobject_cast<CBatchXScrollBar*>(m_tab->Control(592));
    c.minutes = m_tab->ControlAs<QLabel>(604);
    c.colon = m_tab->ControlAs<QLabel>(606);
    c.seconds = m_tab->ControlAs<QLabel>(605);
    m_preview = new CBatchPreview(c, m_list, m_pList.get(), this);
    m_list->SetNotifyWnd(this);
    m_list->SetPreview(m_preview);
    m_preview->recheckRow = [this](int row) { return RecheckRow(row); };
    if (m_pMainDlg) {
        // The main window's sound system, made ready by whichever player comes first.
        m_preview->soundSystem = [this]() -> plenvo::player::SoundSystem* {
            if (!m_pMainDlg)
                return nullptr;
            // The sound system is set up on first use, so opening the window does not wait for it.
            // If the setup fails the result is null, and the next request looks again.
            if (!m_pMainDlg->Panel().initialised)
                m_pMainDlg->InitFmod();
            auto& system = m_pMainDlg->Panel().system;
            return system.IsInitialised() ? &system : nullptr;
        };
    }
    m_preview->showMessage = [this](const UserMessage& m) { ShowUserMessageHere(m); };
    m_preview->afterAbandonedDecode = [this] {
        // The second half of the OnClose that met a running decode. The flag separates this case
        // from a decode abandoned for another reason, after which the window stays open.
        if (m_bCloseAfterPreview) {
            m_bCloseAfterPreview = false;
            OnClose();
        }
    };
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, m_preview, [this] {
        const int row = m_list->FirstSelectedRow();
        if (!m_pList->isFileRow(row))
            return;
        // Selecting a row loads its file as a new preview, so the started mark of the file before
        // it is cleared first. Rows that hold no file have been turned away above.
        m_preview->m_bStarted = 0;
        m_preview->SetPreviewFile(m_pList->rowPath(row));
    });
    connect(m_list, &QAbstractItemView::doubleClicked, m_preview, [this](const QModelIndex& index) {
        // Also after a failed start, which leaves Play disabled.
        if (!m_pList->isFileRow(index.row()) || m_preview->IsDecoding() || m_bJobRunning)
            return;
        m_preview->m_strPreviewFile = m_pList->rowPath(index.row());
        m_preview->PlayCommand();
    });
}

// ---- rows and their files -----------------------------------------------------------

void CBatch::OnOpenTagEditor(int row)
{
    if (!m_pMainDlg || !m_pList->isFileRow(row))
        return;
    // The file may have changed on disk since it was listed. Checking first means the editor gets
    // the fresh entry, and a file that is gone ends the command after its message.
    if (!RecheckRow(row))
        return;
    // A copy rather than a reference, because the editor runs for a while and the row may be
    // refreshed or moved before it returns.
    const BatchFileInfo e = m_pList->entry(row);
    m_pMainDlg->RunTagEditorOn(e.path, e.fileType, e.mp4Container, this);
    // Saved tags change the file's size, not its sound.
    RecheckRow(row, true);
    RefreshTotals();
}

void CBatch::OnRowDuration(int row, qint64 ms)
{
    m_pList->setRowDuration(row, ms);
    RefreshTotals();
}

// Makes sure a row still describes its file. It returns true for an unchanged file and for one
// that was probed again and refreshed; it returns false for a row without a file, a missing file,
// or one the probe no longer accepts. In the false cases the row stays in the list as it was.
bool CBatch::RecheckRow(int row, bool keepLevels)
{
    if (!m_pList->isFileRow(row))
        return false;
    const BatchFileInfo& e = m_pList->entry(row);
    if (StillAsListed(e))
        return true;
    // The path is copied out because e refers into the model, and both the message box and the
    // refresh can change what lies behind it.
    const QString path = e.path;
    if (!QFileInfo::exists(path)) {
        UserMessage m = FileTextMessage(sid::kCannotBeOpened, path);
        m.icon = UserMessage::Icon::Information;
        ShowUserMessageHere(m);
        return false;
    }
    const ProbeResult probed = ProbeFileAgain(path, m_pList->batchType(), ProbeSettingsNow());
    if (!probed.add)
        return false;
    // With keepLevels the levels already in the row survive the refresh, as after a tag edit;
    // otherwise they go with the old data, because a file changed elsewhere may sound different.
    m_pList->refreshStream(row, probed.row, keepLevels);
    RefreshTotals();
    return true;
}
