// Building the main window: command bars, status line, level panel, player line,
// fonts, tooltips and the timers that drive the rest of the program.
#include "base/string_ids.h"
#include "app/main_dialog.h"
#include "app/settings/acm_chooser_dialog.h"
#include "app/shell/animation_dialog.h"
#include "app/shell/themes.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QShortcutEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/app_icons.h"
#include "app/globals.h"
#include "platform/system/profile.h"
#include "base/string_table.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/controls/slider_color.h"
#include "ui/controls/spin_button_ctrl.h"
#include "ui/controls/xscrollbar.h"
#include "ui/tooltip_html.h"

using namespace plenvo;

namespace {

// The label of every text control of the window, in declaration order (index into
// m_labels); 0 marks the two spare entries.
struct LabelDef {
    // Key under which MakeLabel registers the label in m_controls. An entry with id 0 gets no
    // label, so BuildLevelPanel leaves its m_labels slot untouched.
    int id;
    // Starting text. InitialiseLevelPanel later replaces or clears many of these according to the
    // level unit and the language.
    const char* text;
};
// The position of an entry is its index in m_labels, so inserting or moving a line shifts the
// slots of the labels after it. The length 34 is repeated as the loop bound in BuildLevelPanel,
// and the two must change together.
constexpr LabelDef kLabels[34] = {
    {IDC_LABEL_FILE_NAME, "File Name:"},
    {IDC_LABEL_LEFT_SCALE_MIN, "-15.2"},
    {IDC_LABEL_RIGHT_SCALE_MIN, "-15.2"},
    {IDC_LABEL_RIGHT_CHANNEL, "Right Channel"},
    {IDC_LABEL_LEFT_CHANNEL, "Left Channel"},
    {IDC_LABEL_RIGHT_SCALE_MAX, "100"},
    {IDC_LABEL_LEFT_SCALE_MAX, "100"},
    {IDC_LABEL_LEFT_SCALE_MID, "50"},
    {IDC_LABEL_RIGHT_SCALE_MID, "50"},
    {IDC_LABEL_VOLUME_MIN, "0"},
    {IDC_LABEL_VOLUME_MAX, "100"},
    {0, ""},
    {0, ""},
    {IDC_LABEL_TOTAL_MIN, "00"},
    {IDC_LABEL_TOTAL_SEC, "00"},
    {IDC_LABEL_TOTAL_HUNDREDTHS, "00"},
    {IDC_LABEL_POS_MIN, "00"},
    {IDC_LABEL_POS_SEC, "00"},
    {IDC_LABEL_POS_HUNDREDTHS, "00"},
    {IDC_LABEL_CHANNELS, " Channels"},
    {IDC_LABEL_BITS, " Bits on Readout"},
    {IDC_LABEL_FREQUENCY, " Frequency"},
    {IDC_LABEL_PEAK_LEVEL, " (Peak Level)"},
    {IDC_LABEL_AVERAGE_LEVEL, "(Average Level)"},
    {IDC_LABEL_VOLUME_LEVEL, "Volume Level"},
    {IDC_LABEL_SIZE, " Size"},
    {IDC_LABEL_RECOMMENDED, "Recommended  Level "},
    {IDC_LABEL_PROPERTY, " Property"},
    {IDC_LABEL_AUDIO_FORMAT, " Audio Format"},
    {IDC_LABEL_SCALE_CAPTION, "100% = 89 dB"},
    {IDC_LABEL_CLIPPING_LEFT, "Clipping"},
    {IDC_LABEL_CLIPPING_RIGHT, "Clipping"},
    {IDC_LABEL_MAX_LEVEL_LEFT, "Max Level"},
    {IDC_LABEL_MAX_LEVEL_RIGHT, "Max Level"},
};

// One entry of the menu bar: a command, a separator (id 0, no label), the start
// of a submenu (id 0 with a label) or its end (id 0, label "<").
struct MenuEntry {
    unsigned id;
    // The part after the tab is shown in the menu's shortcut column but binds nothing. The working
    // keys come from the keys field, so both have to be edited together.
    const char* label;
    // Null for a command without a key. With several keys the first one matters most:
    // BuildCommandBars takes it as the key of the cancel shortcut for Test and Normalize.
    const char* keys; // accelerator keys bound in this window, ';' between two
    // At the top level of a menu this gives an independent switch. Inside a submenu it also puts
    // the item into that submenu's exclusive group, where one choice clears the other.
    bool checkable = false;
};

// Compared by content with qstrcmp, so a submenu cannot have "<" as its own title. Each opened
// submenu needs exactly one such end entry.
constexpr const char* kSubmenuEnd = "<";

const MenuEntry kFileMenu[] = {
    {ID_FILE_OPEN, "&Open...\tCtrl+O", "Ctrl+O"},
    {ID_FILE_CLOSE, "&Close\tCtrl+W", "Ctrl+W"},
    {0, nullptr, nullptr},
    {ID_FILE_SAVE, "&Save\tCtrl+S", "Ctrl+S"},
    {ID_FILE_SAVE_AS, "S&ave As...\tCtrl+Shift+S", "Ctrl+Shift+S"},
    {0, nullptr, nullptr},
    {ID_APP_EXIT, "&Exit\tCtrl+X", "Ctrl+X"},
};
const MenuEntry kEditMenu[] = {
    {ID_EDIT_UNDO, "&Undo\tAlt+Backspace, Ctrl+Z", "Alt+Backspace;Ctrl+Z"},
    {ID_EDIT_REDO, "&Redo\tCtrl+Y", "Ctrl+Y"},
    {0, nullptr, nullptr},
    {ID_TAG_EDITOR, "&Tag Editor...\tCtrl+E", "Ctrl+E"},
};
// The keys of Test and Normalize serve twice: BuildCommandBars also makes a disabled shortcut on
// each that sends the button's command in place of the menu's.
const MenuEntry kActionsMenu[] = {
    {ID_ACTION_TEST, "&Test\tCtrl+L", "Ctrl+L"},
    {ID_ACTION_NORMALIZE, "&Normalize\tCtrl+R", "Ctrl+R"},
    {0, nullptr, nullptr},
    {ID_BATCH_PROCESSOR, "&Batch Processor...\tCtrl+P", "Ctrl+P"},
};
// The single-letter keys work even while the file combo box has the focus, because eventFilter
// takes them before the text field does. Shuffle, Repeat and Repeat All stand outside the Volume
// submenu and so are not made exclusive by a group.
const MenuEntry kPlaybackMenu[] = {
    {ID_PLAY_PAUSE, "Play / Pa&use\tCtrl+U", "Ctrl+U"},
    {ID_PLAY_STOP, "&Stop\tCtrl+T", "Ctrl+T"},
    {0, nullptr, nullptr},
    {0, "&Volume", nullptr},
    {ID_VOLUME_UP, "Up\tF10", "F10"},
    {ID_VOLUME_DOWN, "Down\tF9", "F9"},
    {ID_VOLUME_MUTE, "Mute\tF8", "F8"},
    {0, kSubmenuEnd, nullptr},
    {0, nullptr, nullptr},
    {ID_PLAY_PREVIOUS, "&Previous\tP", "P"},
    {ID_PLAY_NEXT, "&Next\tN", "N"},
    {0, nullptr, nullptr},
    {ID_PLAY_SHUFFLE, "&Shuffle\tS", "S", true},
    {ID_PLAY_REPEAT, "R&epeat\tR", "R", true},
    {ID_PLAY_REPEAT_ALL, "Repe&at All\tL", "L", true},
};
const MenuEntry kConverterMenu[] = {
    {ID_CONVERT_WAV_MP3, "Convert &Wav -> Mp3...\tAlt+K", "Alt+K"},
    {ID_CONVERT_WAV_FLAC, "Convert W&av -> FLAC...\tAlt+F", "Alt+F"},
    {ID_CONVERT_WAV_OGG, "Convert Wa&v -> Ogg...\tAlt+O", "Alt+O"},
    {ID_CONVERT_WAV_APE, "&Convert Wav -> APE...\tAlt+J", "Alt+J"},
    {ID_CONVERT_WAV_WAV, "C&onvert Wav -> Wav...\tAlt+W", "Alt+W"},
    {ID_CONVERT_WAV_AAC, "Co&nvert Wav -> AAC/Mp4...\tAlt+Z", "Alt+Z"},
    {ID_CONVERT_WAV_ALAC, "Con&vert Wav -> ALAC/Mp4...\tShift+Z", "Shift+Z"},
    {0, nullptr, nullptr},
    {ID_CONVERT_MP3_WAV, "Conv&ert Mp3 -> Wav...\tAlt+V", "Alt+V"},
    {ID_CONVERT_MP3_MP3, "Conve&rt Mp3 -> Mp3...\tAlt+M", "Alt+M"},
    {0, nullptr, nullptr},
    {ID_CONVERT_FLAC_WAV, "Conver&t FLAC -> Wav...\tAlt+E", "Alt+E"},
    {ID_CONVERT_FLAC_MP3, "Convert &FLAC -> Mp3...\tAlt+T", "Alt+T"},
    {ID_CONVERT_FLAC_OGG, "Convert F&LAC -> Ogg...\tAlt+L", "Alt+L"},
    {ID_CONVERT_FLAC_AAC, "Convert FL&AC -> AAC/Mp4...\tShift+A", "Shift+A"},
    {0, nullptr, nullptr},
    {ID_CONVERT_OGG_WAV, "Convert &Ogg -> Wav...\tAlt+G", "Alt+G"},
    {ID_CONVERT_OGG_MP3, "Convert O&gg -> Mp3...\tAlt+H", "Alt+H"},
    {0, nullptr, nullptr},
    {ID_CONVERT_APE_WAV, "Convert A&PE -> Wav...\tAlt+S", "Alt+S"},
    {ID_CONVERT_APE_MP3, "Convert AP&E -> Mp3...\tAlt+N", "Alt+N"},
    {ID_CONVERT_APE_OGG, "Convert &APE -> Ogg...\tAlt+Q", "Alt+Q"},
    {ID_CONVERT_APE_AAC, "Convert A&PE -> AAC/Mp4...\tShift+C", "Shift+C"},
    {0, nullptr, nullptr},
    {ID_CONVERT_AAC_WAV, "Convert AAC/&Mp4 -> Wav...\tAlt+X", "Alt+X"},
    {ID_CONVERT_AAC_AAC, "Convert AAC/M&p4 -> AAC/Mp4...\tShift+B", "Shift+B"},
    {ID_CONVERT_ALAC_WAV, "Convert ALAC/Mp&4 -> Wav...\tShift+X", "Shift+X"},
    {0, nullptr, nullptr},
    {ID_ENCODER_PROPERTIES, "&Encoder Properties...\tCtrl+N", "Ctrl+N"},
};
// The languages, the themes and the Show units each sit in a submenu of their own and so form
// three separate exclusive groups. Always on Top, Beep and Use Database are at the top level and
// toggle independently.
const MenuEntry kOptionsMenu[] = {
    {ID_ALWAYS_ON_TOP, "&Always on Top\tAlt+A", "Alt+A", true},
    {ID_BEEP_WHEN_FINISHED, "&Beep when finished\tAlt+P", "Alt+P", true},
    {0, nullptr, nullptr},
    {0, "&Interface Language", nullptr},
    {ID_LANGUAGE_RUSSIAN, "Russian", nullptr, true},
    {ID_LANGUAGE_ENGLISH, "English", nullptr, true},
    {ID_LANGUAGE_GERMAN, "German", nullptr, true},
    {ID_LANGUAGE_SPANISH, "Spanish", nullptr, true},
    {ID_LANGUAGE_FRENCH, "French", nullptr, true},
    {ID_LANGUAGE_ITALIAN, "Italian", nullptr, true},
    {ID_LANGUAGE_DUTCH, "Dutch", nullptr, true},
    {ID_LANGUAGE_PORTUGUESE, "Portuguese", nullptr, true},
    {ID_LANGUAGE_NORWEGIAN, "Norwegian", nullptr, true},
    {ID_LANGUAGE_DANISH, "Danish", nullptr, true},
    {ID_LANGUAGE_TURKISH, "Turkish", nullptr, true},
    {ID_LANGUAGE_POLISH, "Polish", nullptr, true},
    {ID_LANGUAGE_CROATIAN, "Croatian", nullptr, true},
    {ID_LANGUAGE_CHINESE, "Chinese", nullptr, true},
    {ID_LANGUAGE_KOREAN, "Korean", nullptr, true},
    {ID_LANGUAGE_CZECH, "Czech", nullptr, true},
    {ID_LANGUAGE_SLOVENIAN, "Slovenian", nullptr, true},
    {0, kSubmenuEnd, nullptr},
    {0, "&Themes", nullptr},
    {ID_THEME_WINDOWS_XP, "&Windows XP", nullptr, true},
    {ID_THEME_OFFICE_XP, "&Office XP", nullptr, true},
    {ID_THEME_OFFICE_2000, "O&ffice 2000", nullptr, true},
    {ID_THEME_OFFICE_2003, "Off&ice 2003", nullptr, true},
    {ID_THEME_GREY, "&Grey", nullptr, true},
    {0, kSubmenuEnd, nullptr},
    {0, "&Show", nullptr},
    {ID_SHOW_PERCENT, "%", nullptr, true},
    {ID_SHOW_DB, "dB", nullptr, true},
    {0, kSubmenuEnd, nullptr},
    {0, nullptr, nullptr},
    {ID_USE_DATABASE, "&Use Database\tAlt+U", "Alt+U", true},
    {ID_CLEAR_DATABASE, "&Clear Database\tAlt+C", "Alt+C"},
    {ID_DATABASE, "&Database...\tAlt+D", "Alt+D"},
    {0, nullptr, nullptr},
    {ID_DEFAULT_FOR_WAV, "Set default &Plenvo for Wav files", nullptr},
    {ID_DEFAULT_FOR_MP3, "Set default P&lenvo for Mp3 files", nullptr},
    {ID_DEFAULT_FOR_FLAC, "Set default Pl&envo for FLAC files", nullptr},
    {ID_DEFAULT_FOR_OGG, "Set default Ple&nvo for Ogg files", nullptr},
    {ID_DEFAULT_FOR_APE, "Set default Plen&vo for APE files", nullptr},
    {ID_DEFAULT_FOR_AAC, "Set default Plen&vo for AAC/ALAC/Mp4 files", nullptr},
};
const MenuEntry kHelpMenu[] = {
    {ID_HELP_PLENVO, "Help &Plenvo\tF1", "F1"},
    {0, nullptr, nullptr},
    {ID_OPEN_HOMEPAGE, "&Open Homepage Plenvo", nullptr},
    {0, nullptr, nullptr},
    {ID_APP_ABOUT, "&About Plenvo...", nullptr},
};

struct ToolbarDef {
    unsigned id;
    // String table id of the tooltip. The same string, cut by captionOf, also supplies the
    // caption, so a translation changes both.
    unsigned tooltipString;
    bool separatorAfter;
};
constexpr ToolbarDef kToolbar[] = {
    {ID_TB_OPEN, 312, false},       {ID_TB_SAVE, 313, true},      {ID_TB_UNDO, 314, false},
    {ID_TB_REDO, 315, true},        {ID_TB_PROCESSOR, 316, false}, {ID_TB_CONVERTER, 317, false},
    {ID_TB_TAG_EDITOR, 20, false},  {ID_TB_HELP, 318, false},     {ID_TB_EXIT, 319, false},
};

// The caption under a toolbar icon: the tooltip without its keys ("Open (Ctrl+O)").
QString captionOf(const QString& tooltip)
{
    // For "Open (Ctrl+O)" the index is 4 and the caption is "Open". A string without " (" gives -1
    // and one that begins with it gives 0; both are returned whole rather than leaving an empty
    // caption.
    const int paren = tooltip.indexOf(QLatin1String(" ("));
    return paren > 0 ? tooltip.left(paren) : tooltip;
}

// A font of the window: face Arial, the cell height 16 x dpi / divisor.
QFont makeFont(int dpiY, int weight, int divisor, bool variablePitch)
{
    QFont f(QStringLiteral("Arial"));
    // Adding half the divisor rounds to the nearest pixel instead of down. At 96 dpi a divisor of
    // 100 gives (1536 + 50) / 100 = 15, and the font below becomes 15 * 85 / 100 = 12 pixels. A
    // larger divisor means a smaller font.
    const int cell = (16 * dpiY + divisor / 2) / divisor;
    // The cell height includes the internal leading; the em is about 0.85 of it.
    f.setPixelSize(std::max(6, cell * 85 / 100));
    // Qt 6 takes weights from 1 to 1000, so a value outside that range is pulled to the nearest
    // end before the cast.
    f.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    if (variablePitch)
        f.setFixedPitch(false);
    return f;
}

} // namespace

// Makes a widget reachable by its numeric id, both through m_controls and as the object name "ctl"
// plus the id. The widget still belongs to its Qt parent. Registering a second widget under the
// same id replaces the first in the map, and lookups then find the later one.
void CPlenvov10Dlg::RegisterControl(int id, QWidget* w)
{
    w->setObjectName(QStringLiteral("ctl%1").arg(id));
    m_controls.insert(id, w);
}

// The index is used unchecked, so it must lie within m_labels. The label starts as a child of the
// dialog and gets its final parent when BuildLevelPanel puts it into a layout.
QLabel* CPlenvov10Dlg::MakeLabel(int index, int id, const QString& text)
{
    auto* label = new QLabel(text, this);
    m_labels[static_cast<size_t>(index)] = label;
    RegisterControl(id, label);
    return label;
}

// Gives null both for an id that was not registered and for a control that is not a QLabel. The
// panel code dereferences the result directly, so the ids it uses must already have gone through
// MakeLabel.
QLabel* CPlenvov10Dlg::GetLabel(int id) const
{
    return qobject_cast<QLabel*>(m_controls.value(id));
}

// An id without a label is ignored silently. The method can be const because it changes the label
// behind the stored pointer and not the dialog's own members.
void CPlenvov10Dlg::SetDlgItemText(int id, const QString& text) const
{
    if (QLabel* label = GetLabel(id))
        label->setText(text);
}

// Fills the shared font slots and has to run before the status line and the panel are set up,
// since those read m_fonts. The language must be known by then, because Korean gets a smaller font
// in slot 8.
void CPlenvov10Dlg::BuildFonts()
{
    // A screen that reports no usable resolution is treated as 96 dpi; with zero, makeFont would
    // fall to its 6 pixel minimum for every font.
    const int dpiY = logicalDpiY() > 0 ? logicalDpiY() : 96;
    const bool korean = m_strLanguage == QLatin1String("ko");
    const int heavy = 1000;
    // At 96 dpi the divisor 95 gives a cell of 16 and a 13 pixel font, while 110 for Korean gives
    // a cell of 14 and an 11 pixel font.
    m_fonts[8] = makeFont(dpiY, 550, korean ? 110 : 95, false);
    m_fonts[1] = makeFont(dpiY, heavy, 85, false);
    // Slot 0 is a copy of slot 1, so slot 1 has to be filled first. The pairs 4 and 5, and 6 and
    // 7, work the same way.
    m_fonts[0] = m_fonts[1];
    m_fonts[4] = makeFont(dpiY, heavy, 75, false);
    m_fonts[5] = m_fonts[4];
    m_fonts[6] = makeFont(dpiY, heavy, 93, false);
    m_fonts[7] = m_fonts[6];
    m_fonts[2] = makeFont(dpiY, 600, 116, true);
    m_fonts[3] = makeFont(dpiY, 550, 100, true);
}

// Builds the window once. Widgets are created first, then placed in the root layout, then given
// their texts, ranges and states, and the timers and stored settings follow. The order matters
// because later steps dereference what earlier ones created.
bool CPlenvov10Dlg::OnInitDialog()
{
    // A repeated call reports success without building a second set of widgets, layouts and
    // timers.
    if (m_bInitialised)
        return true;
    g_pMainDialog = this;

    // Taskbar progress object (one that does nothing where the desktop has none).
    m_pTaskbarList = CreateTaskbarList();
    // The global is a borrowed pointer. m_pTaskbarList remains the owner, so the global is valid
    // only as long as that member keeps the object.
    g_pTaskbarList = m_pTaskbarList.get();

    g_hMainWnd = this;
    // Set to a constant here, so in the theme test below g_bVisualStyles is what decides.
    m_bWinXPOrLater = 1;
    m_bWin2K = 0;

    // Button theme code from the stored paint theme; the themes apply it.
    if (m_bWinXPOrLater && g_bVisualStyles) {
        // The third argument is the theme used when the profile holds none. It matches neither
        // comparison below, so m_nThemeCode then keeps its value, yet the paint theme is still
        // applied.
        const QString theme = m_pApp->GetProfileString(QStringLiteral("Settings"), QStringLiteral("Theme"),
                                                       QStringLiteral("xtpThemeNativeWinXP"));
        if (theme == QLatin1String("xtpThemeOfficeXP"))
            m_nThemeCode = 2;
        else if (theme == QLatin1String("xtpThemeOffice2003"))
            m_nThemeCode = 3;
        shell::ApplyPaintTheme(shell::FindThemeByStoredName(theme).paintTheme);
    }

    // The fonts come first because BuildStatusLine already sets m_fonts[2] on the progress
    // control. The panel comes before the command bars, so the file combo box exists when the
    // application-wide event filter starts to compare against it.
    BuildFonts();
    BuildLevelPanel();
    BuildCommandBars();
    BuildStatusLine();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The menu bar is given to the layout as its menu bar and not as a row, so it stays above the
    // toolbar and takes no part in the stretching.
    root->setMenuBar(m_menuBar);
    root->addWidget(m_pToolBar);
    // The body is a local of BuildLevelPanel and is found again by its object name. The name must
    // be the same in both places, or the lookup gives null.
    auto* body = qobject_cast<QWidget*>(findChild<QFrame*>(QStringLiteral("levelBody")));
    // The stretch factor of 1 gives the panel the extra height when the window grows, while the
    // toolbar and the status line keep theirs.
    root->addWidget(body, 1);
    root->addWidget(m_statusBar);

    // From here on existing widgets are filled in, so these calls must stay behind the Build
    // methods.
    InitialiseLevelPanel();
    ShowLevelKindCaption();
    ConnectPanelControls();

    // The player buttons have just been left disabled, and this timer is what enables them later.
    SetTimer(TIMER_UI_STATE, 100);
    m_encoder.LoadFromProfile(*m_pApp);
    InstallAcmChooserWindow();
    ReadTestLevel();
    if (!g_cmdInfo.m_strFileName.isEmpty())
        SetTimer(TIMER_COMMAND_LINE_FILE, 500);
    ApplyButtonTheme();
    UpdateCommandUi();
    // Each dimension is taken separately: a size hint of 820 x 480 gives a window of 820 x 520. A
    // translation that needs more room than 700 x 520 thus still gets it.
    resize(sizeHint().expandedTo(QSize(700, 520)));
    update();
    // The start animation is closed just for the Russian interface, and only if it is still
    // running.
    if (m_strLanguage == QLatin1String("ru") && shell::StartAnimationAlive())
        shell::CloseStartAnimation();
    // Set last, once every part of the window exists.
    m_bInitialised = true;
    return true;
}

// Turns the menu tables into actions, adds the cancel shortcuts and the toolbar, and routes all of
// them through OnCommand with a numeric id. Menu actions and toolbar actions go into separate
// maps, and IsAcceleratorKey searches both.
void CPlenvov10Dlg::BuildCommandBars()
{
    m_menuBar = new QMenuBar(this);
    m_menuBar->installEventFilter(this);
    // The accelerators go first in every control of the window.
    qApp->installEventFilter(this);

    // Builds one top-level menu from its table in a single pass. The title and labels are read as
    // UTF-8, and count is the number of entries, since the table arrives as a bare pointer.
    const auto addMenu = [this](const char* title, const MenuEntry* entries, size_t count) {
        QMenu* top = m_menuBar->addMenu(QString::fromUtf8(title));
        // The open menus, innermost last. In the Playback table it grows from {Playback} to
        // {Playback, Volume} and shrinks again at "<". An end entry without a matching start would
        // remove the top menu and leave nothing for last() to return.
        QList<QMenu*> stack{top};
        QActionGroup* radioGroup = nullptr;
        for (size_t i = 0; i < count; ++i) {
            const MenuEntry& e = entries[i];
            QMenu* menu = stack.last();
            if (e.id == 0) {
                // Tested before the marker comparison because a null label means a separator;
                // further down it would be taken for the title of a new submenu.
                if (!e.label) {
                    menu->addSeparator();
                } else if (qstrcmp(e.label, kSubmenuEnd) == 0) {
                    stack.removeLast();
                    // Without this reset, the checkable items after a submenu would still have its
                    // group at hand. The stack size test below guards the top level as well.
                    radioGroup = nullptr;
                } else {
                    stack.append(menu->addMenu(QString::fromUtf8(e.label)));
                    // The group belongs to the submenu and is deleted with it. A QActionGroup is
                    // exclusive by default. For a submenu of plain commands such as Volume it
                    // simply stays empty.
                    radioGroup = new QActionGroup(stack.last());
                }
                continue;
            }
            QAction* action = menu->addAction(QString::fromUtf8(e.label));
            action->setCheckable(e.checkable);
            // A size above 1 means that a submenu is open. Choosing German therefore unchecks
            // English, whereas Shuffle and Repeat at the top level can both be on.
            if (e.checkable && radioGroup && stack.size() > 1)
                radioGroup->addAction(action);
            if (e.keys) {
                // "Alt+Backspace;Ctrl+Z" becomes two sequences in that order. They are parsed as
                // portable text, so the English key names in the tables are understood whatever
                // the system language is.
                QList<QKeySequence> keys;
                for (const QString& k : QString::fromLatin1(e.keys).split(u';'))
                    keys.append(QKeySequence::fromString(k, QKeySequence::PortableText));
                action->setShortcuts(keys);
                action->setShortcutContext(Qt::WindowShortcut);
                // Lets eventFilter see the Shortcut events sent to this action, which it needs for
                // keys that Qt reports as ambiguous.
                action->installEventFilter(this);
            }
            // The id is captured by value, so the connection holds its own copy and does not
            // depend on the loop's reference.
            const unsigned id = e.id;
            connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
            m_commandActions.insert(id, action);
            // The menu items live in the window so that their keys work while the
            // menus are closed.
            addAction(action);
        }
        // Check marks and greyed items are brought up to date whenever this top-level menu is
        // about to open. Its submenus have no connection of their own and rely on this one.
        connect(top, &QMenu::aboutToShow, this, &CPlenvov10Dlg::UpdateCommandUi);
    };
    addMenu("&File", kFileMenu, std::size(kFileMenu));
    addMenu("&Edit", kEditMenu, std::size(kEditMenu));
    addMenu("&Actions", kActionsMenu, std::size(kActionsMenu));
    addMenu("&Playback", kPlaybackMenu, std::size(kPlaybackMenu));
    addMenu("&Converter", kConverterMenu, std::size(kConverterMenu));
    addMenu("&Options", kOptionsMenu, std::size(kOptionsMenu));
    addMenu("&Help", kHelpMenu, std::size(kHelpMenu));

    // Gives Test and Normalize a second meaning for their menu key: Ctrl+L can send
    // IDC_BUTTON_TEST, the command of the push button, instead of ID_ACTION_TEST.
    for (const auto& [command, button] : {std::pair{ID_ACTION_TEST, IDC_BUTTON_TEST},
                                          std::pair{ID_ACTION_NORMALIZE, IDC_BUTTON_NORMALIZE}}) {
        const QAction* item = m_commandActions.value(command);
        // A command that is missing from the menu tables or has no key gets no cancel shortcut;
        // constFirst below needs a list that is not empty.
        if (!item || item->shortcuts().isEmpty())
            continue;
        auto* key = new QShortcut(item->shortcuts().constFirst(), this);
        key->setContext(Qt::WindowShortcut);
        // Starts disabled, because the menu action already holds the same key and two enabled
        // shortcuts on one key are ambiguous to Qt. Whoever enables it should do so while the menu
        // action is greyed.
        key->setEnabled(false);
        // A plain copy for the lambda, as a structured binding cannot be captured before C++20.
        const unsigned pressed = button;
        connect(key, &QShortcut::activated, this, [this, pressed] { OnCommand(pressed); });
        // Stored under the menu command and not under the button's id, so a lookup has to use
        // ID_ACTION_TEST or ID_ACTION_NORMALIZE.
        m_cancelKeys.insert(command, key);
    }

    m_pToolBar = new QToolBar(QStringLiteral("Standard"), this);
    m_pToolBar->setObjectName(QStringLiteral("bar0xE800"));
    m_pToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_pToolBar->setIconSize(QSize(24, 24));
    m_pToolBar->setMovable(false);
    for (const ToolbarDef& t : kToolbar) {
        const QString tip = LoadString(t.tooltipString);
        QAction* action = m_pToolBar->addAction(ToolbarIcon(t.id), captionOf(tip));
        action->setToolTip(tip);
        const unsigned id = t.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        // Toolbar ids are a set of their own, apart from the menu ids, so OnCommand receives
        // ID_TB_OPEN here and ID_FILE_OPEN from the menu.
        m_toolbarActions.insert(id, action);
        // The Converter's key, as its tooltip says.
        if (id == ID_TB_CONVERTER)
            action->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
        if (t.separatorAfter)
            m_pToolBar->addSeparator();
    }
    // Every button is enabled first, then Save, Undo and Redo are switched off, as there is
    // nothing to save or undo when the window opens.
    for (const ToolbarDef& t : kToolbar)
        EnableToolbarButton(t.id, true);
    EnableToolbarButton(ID_TB_SAVE, false);
    EnableToolbarButton(ID_TB_UNDO, false);
    EnableToolbarButton(ID_TB_REDO, false);
}

// Looks for an exact match among the keys of the menu and toolbar actions. It does not ask whether
// the action is enabled, and eventFilter relies on that to keep a greyed command's key from
// typing. The cancel shortcuts need no search because they share keys with menu actions.
bool CPlenvov10Dlg::IsAcceleratorKey(const QKeySequence& key) const
{
    for (const auto* actions : {&m_commandActions, &m_toolbarActions}) {
        for (const QAction* a : *actions) {
            if (a->shortcuts().contains(key))
                return true;
        }
    }
    return false;
}

// Handles three cases in turn: accelerator keys headed for a child widget of this window, Enter in
// the file combo box, and ambiguous shortcuts. Whatever none of them claims goes on to the base
// class. It is installed on the application, so it runs for events of other windows too and must
// filter on the watched object.
bool CPlenvov10Dlg::eventFilter(QObject* watched, QEvent* e)
{
    // The accelerators are translated before the window's controls see the key,
    // wherever the focus is: N is Next and Ctrl+Z undoes the file's change, not
    // the typing in the File Name field. A key of the table types nothing either
    // while its command is greyed, so what a key does never depends on the file.
    // The menu bar keeps its own keys, and so do the other windows.
    if ((e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) && watched != this
        && watched != m_menuBar && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // Qt marks keys of the numeric pad with an extra modifier. The table sequences lack it, so
        // it is removed before the comparison.
        const Qt::KeyboardModifiers mods = ke->modifiers() & ~Qt::KeypadModifier;
        // The modifiers take part in the match: N alone is Next and is caught, while Shift+N is in
        // no table and still types a capital letter.
        if (IsAcceleratorKey(QKeySequence(QKeyCombination(mods, Qt::Key(ke->key()))))) {
            // Override refused: the window's shortcut runs the command.
            if (e->type() == QEvent::ShortcutOverride)
                e->ignore();
            // An ignored ShortcutOverride tells Qt that no widget wants the key, so the shortcut
            // may fire. When the command is greyed no shortcut fires and a KeyPress follows, which
            // is swallowed here as well.
            return true;
        }
    }
    // Enter in the file combo box loads the file chosen there; a typed name that is
    // in the list chooses its entry first. The box itself would swallow the key.
    if (e->type() == QEvent::KeyPress && m_comboFile && watched == m_comboFile) {
        auto* ke = static_cast<QKeyEvent*>(e);
        const Qt::KeyboardModifiers mods = ke->modifiers() & ~Qt::KeypadModifier;
        // Return and the numeric pad's Enter count alike, since the pad modifier is already gone.
        // Enter together with Ctrl, Alt or Shift is left to the normal handling.
        if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            const QString typed = m_comboFile->currentText();
            // Empty text counts as not found without a search. Otherwise the typed name must equal
            // an entry of the list exactly.
            const int index = typed.isEmpty() ? -1 : m_comboFile->findText(typed, Qt::MatchExactly);
            if (index >= 0) {
                if (index != m_comboFile->currentIndex())
                    m_comboFile->setCurrentIndex(index);
                // Changing the index from code does not emit activated, so the handlers connected
                // in BuildLevelPanel do not run for it, and this call is what acts on the choice.
                OnOK();
            }
            // The key is consumed even when the name is not in the list, so Enter on an unknown
            // name does nothing.
            return true;
        }
    }
    if (e->type() == QEvent::Shortcut) {
        auto* se = static_cast<QShortcutEvent*>(e);
        // Qt reports a key as ambiguous when several enabled shortcuts claim it, and a QAction
        // does not trigger itself on such an event. The first enabled menu command found with that
        // key is run instead; if there is none, the event continues to the base class.
        if (se->isAmbiguous()) {
            for (QAction* a : std::as_const(m_commandActions)) {
                if (a->isEnabled() && a->shortcuts().contains(se->key())) {
                    a->trigger();
                    return true;
                }
            }
        }
    }
    return WindowBase::eventFilter(watched, e);
}

// The left side holds the progress control and the temporary messages, the right side a
// fixed-width text pane. Needs the fonts from BuildFonts.
void CPlenvov10Dlg::BuildStatusLine()
{
    m_statusBar = new QStatusBar(this);
    m_statusBar->setSizeGripEnabled(false);
    RegisterControl(IDC_STATUS_BAR, m_statusBar);

    m_progressStatus = new CProgressCtrlX(m_statusBar);
    m_progressStatus->setFont(m_fonts[2]);
    m_progressStatus->SetTextFont(&m_fonts[2]);
    // A printf-like format in which "%%" stands for one percent sign; the translated suffix set
    // below is handed over separately.
    m_progressStatus->SetTextFormat(QStringLiteral("%d%%"));
    m_progressStatus->SetRange(0, 100);
    m_progressStatus->SetTextSuffix(LoadString(sid::kCompleted));
    m_progressStatus->SetBarColors(QColor(255, 255, 255), QColor(55, 57, 231));
    m_progressStatus->SetBkColor(m_crWhite);
    m_progressStatus->setFixedHeight(18);
    m_progressStatus->hide();
    m_statusBar->addWidget(m_progressStatus, 1);

    // Starting width of the right pane by language. The loop below can only raise it: a German
    // text of 380 pixels turns 360 into 380, while a shorter one leaves 360.
    int rightWidth = 265;
    if (m_strLanguage == QLatin1String("ru"))
        rightWidth = 315;
    else if (m_strLanguage == QLatin1String("de"))
        rightWidth = 360;
    else if (m_strLanguage == QLatin1String("nl"))
        rightWidth = 300;
    // Must exist before the loop, because StatusTextWidth measures with this label's font and
    // returns 0 without it.
    m_statusPart1 = new QLabel(QString(), m_statusBar);
    // Wide enough for the longest of the program's status texts in this font.
    for (int id : {sid::kCopyingFile, sid::kNormalizationRunning, sid::kNormalizationStopped,
                   sid::kTestRunning, sid::kTestIsStopped, sid::kFileIsSaving, sid::kChangesUndoing,
                   sid::kChangesRedoing})
        rightWidth = std::max(rightWidth, StatusTextWidth(LoadString(id)));
    m_statusPart1->setFixedWidth(rightWidth);
    // A permanent widget stays visible while showMessage displays a text. The progress control was
    // added as a normal widget, and QStatusBar hides those during a message.
    m_statusBar->addPermanentWidget(m_statusPart1);
}

int CPlenvov10Dlg::StatusTextWidth(const QString& text) const
{
    if (!m_statusPart1)
        return 0;
    const QMargins m = m_statusPart1->contentsMargins();
    // The 8 pixels are spare room beside the text. A text 200 pixels wide in a label without
    // margins needs 208.
    return m_statusPart1->fontMetrics().horizontalAdvance(text) + m.left() + m.right() + 8;
}

// Part 1 is the right pane; any other number means the message on the left. Before the status line
// is built the result is an empty string.
QString CPlenvov10Dlg::GetStatusText(int part) const
{
    if (part == 1)
        return m_statusPart1 ? m_statusPart1->text() : QString();
    return m_statusBar ? m_statusBar->currentMessage() : QString();
}

// Uses the same numbering as GetStatusText and does nothing while the addressed part does not
// exist yet.
void CPlenvov10Dlg::SetStatusText(int part, const QString& text)
{
    if (part == 1) {
        if (m_statusPart1) {
            // A text the pane was not sized for (another language's) widens it.
            if (StatusTextWidth(text) > m_statusPart1->minimumWidth())
                m_statusPart1->setFixedWidth(StatusTextWidth(text));
            m_statusPart1->setText(text);
        }
    } else if (m_statusBar) {
        // Shown without a timeout, so it remains until another message replaces it or it is
        // cleared.
        m_statusBar->showMessage(text);
    }
}

// Creates the controls of the main area, registers them by id and arranges them in rows. Texts,
// ranges and colours mostly wait for InitialiseLevelPanel.
void CPlenvov10Dlg::BuildLevelPanel()
{
    // The labels have to exist before anything else here, because the layout code below fetches
    // them through L and uses the result without a test.
    for (int i = 0; i < 34; ++i) {
        if (kLabels[i].id != 0)
            MakeLabel(i, kLabels[i].id, QString::fromUtf8(kLabels[i].text));
    }
    const auto L = [this](int id) { return GetLabel(id); };

    auto* body = new QFrame(this);
    // OnInitDialog finds the panel by this name.
    body->setObjectName(QStringLiteral("levelBody"));
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(10, 8, 10, 6);
    v->setSpacing(8);

    // File row.
    m_comboFile = new QComboBox(body);
    m_comboFile->setEditable(true);
    // Typed text is not added to the list. eventFilter accepts it on Enter if it matches an entry.
    m_comboFile->setInsertPolicy(QComboBox::NoInsert);
    RegisterControl(IDC_FILE_COMBO, m_comboFile);
    // activated comes from a choice by the user, not from setCurrentIndex, so code can fill or
    // change the box without running these two handlers.
    connect(m_comboFile, &QComboBox::activated, this, [this](int) {
        OnSelEndOkFileCombo();
        OnSelChangeFileCombo();
    });
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(L(IDC_LABEL_FILE_NAME));
    fileRow->addWidget(m_comboFile, 1);
    v->addLayout(fileRow);

    // Property box and level box side by side.
    auto* middle = new QHBoxLayout;
    auto* propertyBox = new QFrame(body);
    propertyBox->setFrameShape(QFrame::StyledPanel);
    auto* pv = new QVBoxLayout(propertyBox);
    pv->setContentsMargins(4, 4, 4, 4);
    pv->setSpacing(2);
    for (int id : {IDC_LABEL_PROPERTY, IDC_LABEL_CHANNELS, IDC_LABEL_BITS, IDC_LABEL_FREQUENCY,
                   IDC_LABEL_AUDIO_FORMAT, IDC_LABEL_SIZE}) {
        // A label normally leaves its background unpainted. Without this the Window colours set in
        // InitialiseLevelPanel would not show.
        L(id)->setAutoFillBackground(true);
        L(id)->setMinimumWidth(190);
        pv->addWidget(L(id));
    }
    pv->addStretch(1);
    middle->addWidget(propertyBox);

    auto* levelBox = new QFrame(body);
    levelBox->setFrameShape(QFrame::StyledPanel);
    // Six columns: captions in 0, the meters and sliders across 1 to 3, and the indicators, target
    // values and spins in 4 and 5. Rows 0 and 1 carry the meters, row 3 the recommended level,
    // rows 4 to 7 the sliders with their scales.
    auto* grid = new QGridLayout(levelBox);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);

    auto* captionLeft = new QLabel(this);
    RegisterControl(IDC_CAPTION_LEFT, captionLeft);
    auto* captionRight = new QLabel(this);
    RegisterControl(IDC_CAPTION_RIGHT, captionRight);
    m_meterLeft = new CProgressCtrlX(levelBox);
    RegisterControl(IDC_METER_LEFT, m_meterLeft);
    m_meterRight = new CProgressCtrlX(levelBox);
    RegisterControl(IDC_METER_RIGHT, m_meterRight);
    for (CProgressCtrlX* m : {m_meterLeft, m_meterRight})
        m->setMinimumHeight(26);
    grid->addWidget(captionLeft, 0, 0);
    grid->addWidget(m_meterLeft, 0, 1, 1, 3);
    grid->addWidget(L(IDC_LABEL_CLIPPING_LEFT), 0, 4);
    grid->addWidget(L(IDC_LABEL_MAX_LEVEL_LEFT), 0, 5);
    grid->addWidget(captionRight, 1, 0);
    grid->addWidget(m_meterRight, 1, 1, 1, 3);
    grid->addWidget(L(IDC_LABEL_CLIPPING_RIGHT), 1, 4);
    grid->addWidget(L(IDC_LABEL_MAX_LEVEL_RIGHT), 1, 5);
    grid->addWidget(L(IDC_LABEL_PEAK_LEVEL), 2, 1);
    grid->addWidget(L(IDC_LABEL_AVERAGE_LEVEL), 2, 2);
    grid->addWidget(L(IDC_LABEL_SCALE_CAPTION), 2, 3, 1, 3, Qt::AlignRight);

    grid->addWidget(L(IDC_LABEL_RECOMMENDED), 3, 0, 1, 6);

    m_sliderLevelLeft = new CSliderColor(Qt::Horizontal, levelBox);
    RegisterControl(IDC_SLIDER_LEVEL_LEFT, m_sliderLevelLeft);
    m_sliderLevelRight = new CSliderColor(Qt::Horizontal, levelBox);
    RegisterControl(IDC_SLIDER_LEVEL_RIGHT, m_sliderLevelRight);
    m_staticTargetLeft = new QLabel(levelBox);
    RegisterControl(IDC_TARGET_LEFT, m_staticTargetLeft);
    m_staticTargetRight = new QLabel(levelBox);
    RegisterControl(IDC_TARGET_RIGHT, m_staticTargetRight);
    m_spinLeft = new CSpinButtonCtrl(levelBox);
    RegisterControl(IDC_SPIN_LEFT, m_spinLeft);
    m_spinRight = new CSpinButtonCtrl(levelBox);
    RegisterControl(IDC_SPIN_RIGHT, m_spinRight);
    for (QLabel* t : {m_staticTargetLeft, m_staticTargetRight}) {
        t->setAutoFillBackground(true);
        t->setFrameShape(QFrame::StyledPanel);
        t->setAlignment(Qt::AlignCenter);
        t->setMinimumWidth(64);
    }

    // Equal stretches on both sides of the middle label push the outer two to the ends, so the
    // numbers line up with the slider above when placed in the same columns.
    const auto scaleRow = [](QLabel* min, QLabel* mid, QLabel* max) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(min);
        row->addStretch(1);
        row->addWidget(mid);
        row->addStretch(1);
        row->addWidget(max);
        return row;
    };
    grid->addWidget(L(IDC_LABEL_LEFT_CHANNEL), 4, 0);
    grid->addWidget(m_sliderLevelLeft, 4, 1, 1, 3);
    grid->addWidget(m_staticTargetLeft, 4, 4);
    grid->addWidget(m_spinLeft, 4, 5, Qt::AlignLeft);
    grid->addLayout(scaleRow(L(IDC_LABEL_LEFT_SCALE_MIN), L(IDC_LABEL_LEFT_SCALE_MID),
                             L(IDC_LABEL_LEFT_SCALE_MAX)),
                    5, 1, 1, 3);
    grid->addWidget(L(IDC_LABEL_RIGHT_CHANNEL), 6, 0);
    grid->addWidget(m_sliderLevelRight, 6, 1, 1, 3);
    grid->addWidget(m_staticTargetRight, 6, 4);
    grid->addWidget(m_spinRight, 6, 5, Qt::AlignLeft);
    grid->addLayout(scaleRow(L(IDC_LABEL_RIGHT_SCALE_MIN), L(IDC_LABEL_RIGHT_SCALE_MID),
                             L(IDC_LABEL_RIGHT_SCALE_MAX)),
                    7, 1, 1, 3);
    // Just the three middle columns share the extra width, so the meters and sliders grow while
    // the captions and values keep their size.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);
    middle->addWidget(levelBox, 1);
    v->addLayout(middle, 1);

    // Test mode and the two actions.
    m_radioPeakLevel = new QRadioButton(QStringLiteral("Test Peak Level"), body);
    RegisterControl(IDC_RADIO_PEAK_LEVEL, m_radioPeakLevel);
    m_radioAverageLevel = new QRadioButton(QStringLiteral("Test Average Level"), body);
    RegisterControl(IDC_RADIO_AVERAGE_LEVEL, m_radioAverageLevel);
    m_btnTest = new QPushButton(QStringLiteral("Test"), body);
    RegisterControl(IDC_BUTTON_TEST, m_btnTest);
    m_btnNormalize = new QPushButton(LoadString(sid::kNormalize), body);
    RegisterControl(IDC_BUTTON_NORMALIZE, m_btnNormalize);
    // clicked follows a user's click and not setChecked, so InitialiseLevelPanel can preset the
    // mode without running these handlers.
    connect(m_radioPeakLevel, &QRadioButton::clicked, this, [this] { OnTestPeakLevel(); });
    connect(m_radioAverageLevel, &QRadioButton::clicked, this, [this] { OnTestAverageLevel(); });
    // Sends the button's own id, which is also what the cancel shortcut sends, and not the id of
    // the menu command.
    connect(m_btnTest, &QPushButton::clicked, this, [this] { OnCommand(IDC_BUTTON_TEST); });
    connect(m_btnNormalize, &QPushButton::clicked, this, [this] { OnCommand(IDC_BUTTON_NORMALIZE); });
    for (QPushButton* b : {m_btnTest, m_btnNormalize}) {
        b->setMinimumWidth(110);
        // In a dialog an auto-default button can be pressed by Enter; this keeps Enter from
        // starting a test or a normalization.
        b->setAutoDefault(false);
    }
    auto* actionRow = new QHBoxLayout;
    actionRow->addWidget(m_radioPeakLevel);
    actionRow->addWidget(m_radioAverageLevel);
    actionRow->addStretch(1);
    actionRow->addWidget(m_btnTest);
    actionRow->addWidget(m_btnNormalize);
    v->addLayout(actionRow);

    // Player line.
    const auto playerButton = [this, body](int id, PlayerGlyph glyph, unsigned command) {
        auto* b = new QPushButton(body);
        b->setIcon(PlayerIcon(glyph));
        b->setIconSize(QSize(20, 20));
        b->setFixedSize(32, 28);
        b->setAutoDefault(false);
        RegisterControl(id, b);
        connect(b, &QPushButton::clicked, this, [this, command] { OnCommand(command); });
        return b;
    };
    m_btnPrevious = playerButton(IDC_BUTTON_PREVIOUS, PlayerGlyph::Previous, ID_PLAY_PREVIOUS);
    m_btnPlay = playerButton(IDC_BUTTON_PLAY, PlayerGlyph::Play, ID_PLAY_PAUSE);
    m_btnStop = playerButton(IDC_BUTTON_STOP, PlayerGlyph::Stop, ID_PLAY_STOP);
    m_btnNext = playerButton(IDC_BUTTON_NEXT, PlayerGlyph::Next, ID_PLAY_NEXT);
    m_btnRepeat = playerButton(IDC_BUTTON_REPEAT, PlayerGlyph::Repeat, ID_PLAY_REPEAT);
    m_btnShuffle = playerButton(IDC_BUTTON_SHUFFLE, PlayerGlyph::Shuffle, ID_PLAY_SHUFFLE);
    m_btnMute = playerButton(IDC_BUTTON_MUTE, PlayerGlyph::Unmuted, ID_VOLUME_MUTE);
    // The walks and their switches wait for a file (the state timer enables them).
    for (QPushButton* b : {m_btnPrevious, m_btnNext, m_btnRepeat, m_btnShuffle})
        b->setEnabled(false);
    m_sliderVolume = new CSliderColorVolume(Qt::Horizontal, body);
    m_sliderVolume->setFixedWidth(140);
    RegisterControl(IDC_SLIDER_VOLUME, m_sliderVolume);

    auto* playerRow = new QHBoxLayout;
    playerRow->setSpacing(4);
    for (QPushButton* b : {m_btnPrevious, m_btnPlay, m_btnStop, m_btnNext, m_btnRepeat, m_btnShuffle})
        playerRow->addWidget(b);
    playerRow->addStretch(1);
    playerRow->addWidget(L(IDC_LABEL_VOLUME_LEVEL));
    playerRow->addWidget(m_btnMute);
    playerRow->addWidget(L(IDC_LABEL_VOLUME_MIN));
    playerRow->addWidget(m_sliderVolume);
    playerRow->addWidget(L(IDC_LABEL_VOLUME_MAX));
    v->addLayout(playerRow);

    // Seek bar with position and total time.
    m_seekBar = new CXScrollBar(body);
    RegisterControl(IDC_SEEK_BAR, m_seekBar);
    auto* seekRow = new QHBoxLayout;
    seekRow->addWidget(m_seekBar, 1);
    // Makes a new label on each call, because a widget can hold only one place in a layout.
    const auto colon = [body] { return new QLabel(QStringLiteral(":"), body); };
    for (int id : {IDC_LABEL_POS_MIN, IDC_LABEL_POS_SEC, IDC_LABEL_POS_HUNDREDTHS}) {
        seekRow->addWidget(L(id));
        // No colon after the last field, so the row reads 00:00:00 / 00:00:00.
        if (id != IDC_LABEL_POS_HUNDREDTHS)
            seekRow->addWidget(colon());
    }
    seekRow->addWidget(new QLabel(QStringLiteral("/"), body));
    for (int id : {IDC_LABEL_TOTAL_MIN, IDC_LABEL_TOTAL_SEC, IDC_LABEL_TOTAL_HUNDREDTHS}) {
        seekRow->addWidget(L(id));
        if (id != IDC_LABEL_TOTAL_HUNDREDTHS)
            seekRow->addWidget(colon());
    }
    v->addLayout(seekRow);
}

// Gives the finished controls their fonts, texts, colours, ranges and first states. The flag
// m_bShowDb selects between decibels and percent, and sliders, spins, target texts and scales must
// all follow the same choice to agree with each other.
void CPlenvov10Dlg::InitialiseLevelPanel()
{
    const auto L = [this](int id) { return GetLabel(id); };
    // Changes one colour role on a copy of the widget's palette and sets it back, so its other
    // colours are kept. Window colours need a widget that fills its background.
    const auto colour = [](QWidget* w, QPalette::ColorRole role, const QColor& c) {
        QPalette pal = w->palette();
        pal.setColor(role, c);
        w->setPalette(pal);
    };

    m_comboFile->setFont(m_fonts[8]);

    // Tooltips of the level sliders and the volume slider.
    for (QWidget* w : {static_cast<QWidget*>(m_sliderLevelLeft), static_cast<QWidget*>(m_sliderLevelRight)})
        w->setToolTip(TooltipHtml(310));
    m_sliderVolume->setToolTip(TooltipHtml(19));

    // "Clipping": bold, hidden until a measurement clips.
    for (int id : {IDC_LABEL_CLIPPING_LEFT, IDC_LABEL_CLIPPING_RIGHT}) {
        QFont f = L(id)->font();
        f.setBold(true);
        L(id)->setFont(f);
        colour(L(id), QPalette::WindowText, QColor(220, 30, 30));
        L(id)->hide();
    }
    for (int id : {IDC_LABEL_MAX_LEVEL_LEFT, IDC_LABEL_MAX_LEVEL_RIGHT})
        L(id)->setVisible(m_nTestLevelMode != 0);

    // Level meters.
    for (CProgressCtrlX* m : {m_meterLeft, m_meterRight}) {
        m->SetBkColor(QColor(209, 209, 224));
        m->SetTextFont(&m_fonts[0]);
        m->SetTextFormat(QStringLiteral("%d%%"));
        m->SetRange(0, 100);
        if (m_bShowDb)
            m->SetTextSuffix(LoadString(sid::kDbSuffix));
    }

    // Target texts.
    for (QLabel* t : {m_staticTargetLeft, m_staticTargetRight}) {
        colour(t, QPalette::Window, m_crWhite);
        // The text matches the slider's starting value below: position 15 on the decibel scale is
        // 0, and position 100 is 100%.
        t->setText(m_bShowDb ? QStringLiteral("0") + LoadString(sid::kDbSuffix) : QStringLiteral("100%"));
    }

    // Target sliders and spins by the level unit.
    for (CSliderColor* s : {m_sliderLevelLeft, m_sliderLevelRight}) {
        s->SetColor(m_crGreen);
        if (m_bShowDb) {
            // The slider counts from 0, so decibels are stored with an offset of 15: position 0 is
            // -15, 15 is 0 and 30 is +15, as the scale labels say. Position 21 therefore means +6
            // dB.
            s->setRange(0, 30);
            s->setTickInterval(1);
            s->setValue(15);
        } else {
            s->setRange(0, 100);
            s->setTickInterval(10);
            s->setValue(100);
        }
        s->SetTooltipText(QString());
    }
    for (CSpinButtonCtrl* sp : {m_spinLeft, m_spinRight}) {
        // Same range and start as the sliders, so that both controls of a channel describe the
        // same target.
        sp->SetRange(0, m_bShowDb ? 30 : 100);
        sp->SetPos(m_bShowDb ? 15 : 100);
    }

    m_sliderVolume->SetColor(m_crGreen);
    m_sliderVolume->setRange(0, 100);
    m_sliderVolume->setTickInterval(10);
    // -1 marks a volume that has not been set and starts the slider at 10; another value is used
    // as it is.
    m_sliderVolume->setValue(m_nLevelVolume == -1 ? 10 : m_nLevelVolume);

    // Property box.
    const int dpiY = logicalDpiY() > 0 ? logicalDpiY() : 96;
    QLabel* header = L(IDC_LABEL_PROPERTY);
    QFont headerFont = makeFont(dpiY, 600, 110, true);
    headerFont.setBold(true);
    header->setFont(headerFont);
    header->setText(LoadString(sid::kProperty));
    colour(header, QPalette::Window, QColor(240, 240, 240));
    colour(header, QPalette::WindowText, m_crBlue);
    const QFont valueFont = makeFont(dpiY, 400, m_strLanguage == QLatin1String("ko") ? 130 : 110, true);
    for (int id : {IDC_LABEL_CHANNELS, IDC_LABEL_BITS, IDC_LABEL_FREQUENCY, IDC_LABEL_AUDIO_FORMAT,
                   IDC_LABEL_SIZE}) {
        colour(L(id), QPalette::Window, QColor(250, 250, 250));
        // Clears the placeholder texts from kLabels, so the box shows only its header until there
        // are values.
        L(id)->setText(QString());
        L(id)->setFont(valueFont);
    }

    // The result is used without a test, so both captions must have been registered by
    // BuildLevelPanel.
    qobject_cast<QLabel*>(GetDlgItem(IDC_CAPTION_LEFT))->setText(LoadString(sid::kLeftChannel));
    qobject_cast<QLabel*>(GetDlgItem(IDC_CAPTION_RIGHT))->setText(LoadString(sid::kRightChannel));

    // Scales.
    const QFont scaleFont = makeFont(dpiY, 500, dpiY == 96 ? 100 : 110, true);
    for (int id : {IDC_LABEL_LEFT_SCALE_MIN, IDC_LABEL_RIGHT_SCALE_MIN, IDC_LABEL_LEFT_SCALE_MAX,
                   IDC_LABEL_RIGHT_SCALE_MAX})
        L(id)->setFont(scaleFont);
    if (m_bShowDb) {
        for (int id : {IDC_LABEL_LEFT_SCALE_MIN, IDC_LABEL_RIGHT_SCALE_MIN})
            L(id)->setText(QStringLiteral("-15"));
        for (int id : {IDC_LABEL_LEFT_SCALE_MID, IDC_LABEL_RIGHT_SCALE_MID})
            L(id)->setText(QStringLiteral("0"));
        for (int id : {IDC_LABEL_LEFT_SCALE_MAX, IDC_LABEL_RIGHT_SCALE_MAX})
            L(id)->setText(QStringLiteral("+15"));
    } else {
        // Just the lower end needs replacing in percent mode, since kLabels holds "-15.2" there.
        // The middle and upper labels already read 50 and 100.
        for (int id : {IDC_LABEL_LEFT_SCALE_MIN, IDC_LABEL_RIGHT_SCALE_MIN})
            L(id)->setText(QStringLiteral("0"));
    }
    // This caption explains the percent scale and has no meaning when levels are shown in
    // decibels.
    L(IDC_LABEL_SCALE_CAPTION)->setVisible(!m_bShowDb);

    colour(L(IDC_LABEL_RECOMMENDED), QPalette::WindowText, m_crBlue);
    if (m_bShowDb)
        L(IDC_LABEL_RECOMMENDED)->setText(LoadString(sid::kRecommendedLevel));

    // Seek bar.
    m_seekBar->SetScrollRange(0, 100, true);
    m_seekBar->SetThumbColor(QColor(126, 172, 125));
    m_seekBar->setToolTip(TooltipHtml(325));

    // Player buttons: tooltips; all wait for an open file.
    m_btnPlay->setToolTip(TooltipHtml(326));
    m_btnStop->setToolTip(TooltipHtml(327));
    m_btnMute->setToolTip(TooltipHtml(328));
    m_btnPrevious->setToolTip(TooltipHtml(224));
    m_btnNext->setToolTip(TooltipHtml(225));
    m_btnRepeat->setToolTip(TooltipHtml(270));
    m_btnShuffle->setToolTip(TooltipHtml(562));
    // Qt shows a tooltip for this many milliseconds; with -1 it works out the time from the length
    // of the text.
    for (QWidget* w : {m_sliderLevelLeft, m_sliderLevelRight})
        w->setToolTipDuration(m_nTooltipShowTime);
    for (QPushButton* b : {m_btnPlay, m_btnStop, m_btnMute, m_btnRepeat, m_btnShuffle, m_btnPrevious,
                           m_btnNext}) {
        b->setToolTipDuration(m_nTooltipShowTime);
        b->setEnabled(false);
    }
    for (QWidget* w : {static_cast<QWidget*>(m_sliderVolume), static_cast<QWidget*>(m_seekBar)})
        w->setToolTipDuration(m_nTooltipShowTime);

    // Time labels.
    for (int id : {IDC_LABEL_TOTAL_MIN, IDC_LABEL_TOTAL_SEC, IDC_LABEL_TOTAL_HUNDREDTHS,
                   IDC_LABEL_POS_MIN, IDC_LABEL_POS_SEC, IDC_LABEL_POS_HUNDREDTHS}) {
        QFont f = L(id)->font();
        f.setBold(true);
        L(id)->setFont(f);
    }
    for (int id : {IDC_LABEL_POS_MIN, IDC_LABEL_POS_SEC, IDC_LABEL_POS_HUNDREDTHS})
        colour(L(id), QPalette::WindowText, m_crBlue);
    L(IDC_LABEL_SIZE)->setText(QString());

    m_btnTest->setFont(m_fonts[3]);
    m_btnNormalize->setFont(m_fonts[3]);
    // The button stays greyed if its command is already pending, so it cannot be started a second
    // time from here.
    m_btnTest->setEnabled(!IsCommandPending(ID_ACTION_TEST));
    m_btnNormalize->setEnabled(!IsCommandPending(ID_ACTION_NORMALIZE));
    // Mode 0 is peak and any other value is average. The two tests are opposites, so exactly one
    // button is asked to be checked.
    m_radioPeakLevel->setChecked(m_nTestLevelMode == 0);
    m_radioAverageLevel->setChecked(m_nTestLevelMode != 0);
}
