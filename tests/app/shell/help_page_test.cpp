// The help page names menu items as "Menu > Item" and their keys: each one must
// be an item of the main window's menu bar, bound to the key the page gives.
#include "../shell_fixture.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <functional>
#include <optional>

#include "app/batch/batch_list_view.h"
#include "app/batch/batch_tab.h"
#include "app/batch/batch_window.h"
#include "app/converter/converter_dialog.h"
#include "app/converter/converter_targets.h"
#include "converter/conversion_routes.h"
#include "support/tools.h"

using namespace plenvo;

namespace {

// A menu's or an item's text as the user reads it: no mnemonic, no key column,
// no trailing "...".
QString Shown(const QAction* a)
{
    QString text = a->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')).trimmed();
    if (text.endsWith(QLatin1String("...")))
        text.chop(3);
    return text;
}

// The item at the end of the path, null when a step is missing.
QAction* Find(QMenuBar* bar, const QStringList& path)
{
    QList<QAction*> level = bar->actions();
    QAction* found = nullptr;
    for (const QString& step : path) {
        found = nullptr;
        for (QAction* a : level) {
            if (!a->isSeparator() && Shown(a) == step) {
                found = a;
                break;
            }
        }
        if (!found)
            return nullptr;
        level = found->menu() ? found->menu()->actions() : QList<QAction*>();
    }
    return found;
}

QString ReadHelpPage()
{
    QFile f(QStringLiteral(PLENVO_RES_DIR) + "/help/index.html");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The toolbar button with that caption, null when there is none.
QAction* ToolbarButton(CPlenvov10Dlg& dlg, const QString& caption)
{
    for (QToolBar* bar : dlg.findChildren<QToolBar*>())
        for (QAction* a : bar->actions())
            if (!a->isSeparator() && a->text() == caption)
                return a;
    return nullptr;
}

// The inside of the element with that id (a <div>, <ul> or <p> holding no
// element of its own kind).
QString Element(const QString& page, const char* tag, const char* id)
{
    const QRegularExpression element(QStringLiteral("<%1 id=\"%2\">(.*?)</%1>").arg(QLatin1String(tag), QLatin1String(id)),
                                     QRegularExpression::DotMatchesEverythingOption);
    return element.match(page).captured(1);
}

// The part about the batch window names its menus, not the main window's.
QString BatchWindowPart(const QString& page)
{
    return Element(page, "div", "batch-window");
}

QString MainWindowPart(const QString& page)
{
    QString rest = page;
    rest.remove(BatchWindowPart(page));
    return rest;
}

// The texts of the <li> items of a list.
QStringList Items(const QString& list)
{
    static const QRegularExpression item(QStringLiteral("<li>(.*?)</li>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    QStringList items;
    for (auto it = item.globalMatch(list); it.hasNext();)
        items << it.next().captured(1).simplified();
    return items;
}

// Every "<b>Menu &gt; Item</b>" of the html is an item of the bar, bound to the
// key that follows it in <kbd>; returns the paths named (as "Menu > Item") and
// counts those with a key.
QStringList CheckMenuPaths(QMenuBar* bar, const QString& html, int& keyed)
{
    static const QRegularExpression path(QStringLiteral("<b>([^<]*&gt;[^<]*)</b>(?:\\s*<kbd>([^<]+)</kbd>)?"));
    QStringList named;
    for (auto it = path.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QStringList steps = m.captured(1).split(QStringLiteral("&gt;"));
        for (QString& s : steps)
            s = s.simplified();
        named << steps.join(" > ");
        QAction* item = Find(bar, steps);
        EXPECT_NE(item, nullptr) << steps.join(" > ").toStdString();
        if (!item || m.captured(2).isEmpty())
            continue;
        ++keyed;
        const QKeySequence key = QKeySequence::fromString(m.captured(2), QKeySequence::PortableText);
        EXPECT_TRUE(item->shortcuts().contains(key))
            << steps.join(" > ").toStdString() << " is not bound to " << m.captured(2).toStdString();
    }
    return named;
}

// The paragraph that says which keys are commands and not the menus' letters.
QString MenuLettersNote(const QString& page)
{
    static const QRegularExpression note(QStringLiteral("<p id=\"menu-letters\">(.*?)</p>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    return note.match(page).captured(1);
}

QStringList KeysIn(const QString& html)
{
    static const QRegularExpression kbd(QStringLiteral("<kbd>([^<]+)</kbd>"));
    QStringList keys;
    for (auto it = kbd.globalMatch(html); it.hasNext();)
        keys << it.next().captured(1);
    return keys;
}

// The keys of the menu items that are also the underlined letter of a menu of
// the menu bar, as the program binds them.
QSet<QString> KeysThatAreMenuLetters(CPlenvov10Dlg& dlg)
{
    QSet<QString> letters;
    for (QAction* menu : dlg.m_menuBar->actions())
        letters.insert(QKeySequence::mnemonic(menu->text()).toString(QKeySequence::PortableText));
    QSet<QString> keys;
    const std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& items) {
        for (const QAction* a : items) {
            if (a->menu()) {
                walk(a->menu()->actions());
                continue;
            }
            for (const QKeySequence& k : a->shortcuts())
                if (letters.contains(k.toString(QKeySequence::PortableText)))
                    keys.insert(k.toString(QKeySequence::PortableText));
        }
    };
    walk(dlg.m_menuBar->actions());
    return keys;
}

// The title of the menu of the menu bar that is open, without its mnemonic; empty
// when none is.
QString OpenMenuTitle()
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu ? menu->title().remove(QLatin1Char('&')) : QString();
}

void CloseOpenMenus()
{
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        QCoreApplication::processEvents();
    }
}

// A key pressed where the focus is in the window, as a user presses it.
void PressInWindow(CPlenvov10Dlg& dlg, const QKeySequence& key)
{
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : static_cast<QWidget*>(&dlg), Qt::Key(key[0].key()), key[0].keyboardModifiers());
    QCoreApplication::processEvents();
}

} // namespace

class HelpPage : public ShellTest {};

TEST_F(HelpPage, EveryMenuPathItNamesIsInTheMenusWithItsKey)
{
    CPlenvov10Dlg& dlg = makeDialog();
    ASSERT_NE(dlg.m_menuBar, nullptr);
    const QString page = MainWindowPart(ReadHelpPage());
    ASSERT_FALSE(page.isEmpty());

    int keyed = 0;
    const QStringList named = CheckMenuPaths(dlg.m_menuBar, page, keyed);
    const int paths = int(named.size());
    // Toolbar buttons, named "<b>Caption</b> button", with their keys.
    static const QRegularExpression button(QStringLiteral("<b>([^<&]+)</b> button(?:\\s*<kbd>([^<]+)</kbd>)?"));
    int buttons = 0;
    for (auto it = button.globalMatch(page); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        ++buttons;
        QAction* item = ToolbarButton(dlg, m.captured(1));
        ASSERT_NE(item, nullptr) << "no toolbar button " << m.captured(1).toStdString();
        if (!m.captured(2).isEmpty()) {
            ++keyed;
            const QKeySequence key = QKeySequence::fromString(m.captured(2), QKeySequence::PortableText);
            EXPECT_TRUE(item->shortcuts().contains(key))
                << "the " << m.captured(1).toStdString() << " button is not bound to " << m.captured(2).toStdString();
        }
    }
    EXPECT_GE(buttons, 2);
    // Every key the page shows belongs to a path or a button, or is one of the
    // keys the note on the menus' letters speaks of (checked below), so none
    // goes unchecked.
    EXPECT_EQ(page.count(QStringLiteral("<kbd>")), keyed + KeysIn(MenuLettersNote(page)).size());

    // The player's keys are all described.
    for (const char* item : {"Playback > Play / Pause", "Playback > Stop", "Playback > Previous", "Playback > Next",
                             "Playback > Shuffle", "Playback > Repeat", "Playback > Repeat All",
                             "Playback > Volume > Up", "Playback > Volume > Down", "Playback > Volume > Mute",
                             "Converter > Encoder Properties", "Edit > Tag Editor", "Options > Use Database",
                             "Options > Clear Database", "Options > Database", "Options > Always on Top",
                             "Options > Beep when finished", "Options > Show > %", "Options > Show > dB"})
        EXPECT_TRUE(named.contains(QString::fromLatin1(item))) << item;
    EXPECT_GE(paths, 23);
}

// The keys the page calls commands rather than the menus' letters: each is the
// letter of a menu of the menu bar and the key of an item the page names with
// it, and pressed in the window it runs that item and opens no menu.
TEST_F(HelpPage, KeysItCallsCommandsRunTheirItemAndOpenNoMenu)
{
    CPlenvov10Dlg& dlg = makeDialog();
    const QString page = ReadHelpPage();
    const QStringList keys = KeysIn(MenuLettersNote(page));
    EXPECT_EQ(keys, QStringList({"Alt+A", "Alt+P", "Alt+C", "Alt+F", "Alt+O", "Alt+E", "Alt+H"}));
    // The note names every key that is a menu's letter too, and no other.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), KeysThatAreMenuLetters(dlg));
    dlg.show();
    struct Effect {
        const char* key;
        const char* item; // as the page names it
        std::function<bool()> done;
    };
    const int onTop = dlg.m_bAlwaysOnTop;
    const int beep = dlg.m_bBeep;
    const Effect effects[] = {
        {"Alt+A", "Options &gt; Always on Top", [&] { return dlg.m_bAlwaysOnTop != onTop; }},
        {"Alt+P", "Options &gt; Beep when finished", [&] { return dlg.m_bBeep != beep; }},
        {"Alt+C", "Options &gt; Clear Database",
         [&] { return ShownBoxTexts().contains(QStringLiteral("The database had been successfully cleared!")); }},
    };
    for (const Effect& e : effects) {
        SCOPED_TRACE(e.key);
        const QKeySequence key = QKeySequence::fromString(QString::fromLatin1(e.key), QKeySequence::PortableText);
        EXPECT_TRUE(page.contains(QStringLiteral("<b>%1</b> <kbd>%2</kbd>").arg(QLatin1String(e.item), key.toString())));
        // The letter is a menu's too.
        bool menuLetter = false;
        for (QAction* menu : dlg.m_menuBar->actions())
            menuLetter = menuLetter || QKeySequence::mnemonic(menu->text()) == key;
        EXPECT_TRUE(menuLetter);
        dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        ClearShownMessageBoxes();
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget*>(&dlg), Qt::Key(key[0].key()), key[0].keyboardModifiers());
        QCoreApplication::processEvents();
        EXPECT_TRUE(e.done());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
}

// The converter keys the page calls menus' letters too: each opens the Converter
// with the output format of its item while a file of the item's source format is
// open, and the menu of its letter with another file or none, as the page says.
TEST_F(HelpPage, ConverterKeysOpenTheConverterForTheirSourceAndTheirMenuOtherwise)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "oggenc");
    const QString wav = m_dir.path() + "/song.wav";
    ASSERT_TRUE(test::MakeSoxSweepWav(wav, 44100, 2, 1.0));
    const QString flac = m_dir.path() + "/song.flac";
    const QString ogg = m_dir.path() + "/song.ogg";
    ASSERT_TRUE(test::RunTool("flac", {"-s", "-o", flac, wav}).ok());
    ASSERT_TRUE(test::RunTool("oggenc", {"-Q", "-o", ogg, wav}).ok());

    CPlenvov10Dlg& dlg = makeDialog();
    const QString page = ReadHelpPage();
    const QString note = MenuLettersNote(page);
    struct Row {
        const char* key;
        const char* item; // under Converter, as the page names it
        const char* menu; // the menu of the letter
        int source;
        int target;
    };
    const Row rows[] = {
        {"Alt+F", "Convert Wav -> FLAC", "File", FILE_TYPE_WAV, FILE_TYPE_FLAC},
        {"Alt+O", "Convert Wav -> Ogg", "Options", FILE_TYPE_WAV, FILE_TYPE_OGG},
        {"Alt+E", "Convert FLAC -> Wav", "Edit", FILE_TYPE_FLAC, FILE_TYPE_WAV},
        {"Alt+H", "Convert Ogg -> Mp3", "Help", FILE_TYPE_OGG, FILE_TYPE_MP3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_TRUE(note.contains(QStringLiteral("<b>Converter &gt; %1</b>").arg(QLatin1String(r.item))));
        EXPECT_TRUE(note.contains(QStringLiteral("<b>%1</b>").arg(QLatin1String(r.menu))));
        QAction* item = Find(dlg.m_menuBar, {"Converter", QString::fromLatin1(r.item)});
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->shortcuts().contains(QKeySequence::fromString(QString::fromLatin1(r.key))));
    }
    dlg.show();

    // The Converter in front: its output format noted, then Cancel.
    std::optional<int> converterTarget;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* conv = qobject_cast<CConverterDlg*>(QApplication::activeModalWidget());
            conv && !converterTarget) {
            converterTarget = conv->m_nTarget;
            QTimer::singleShot(0, conv->m_btnCancel, &QPushButton::click);
        }
    });
    watch.start();

    const struct {
        const char* open;
        QString file;
        int type;
    } states[] = {{"no file", QString(), -1},
                  {"a WAV file", wav, FILE_TYPE_WAV},
                  {"a FLAC file", flac, FILE_TYPE_FLAC},
                  {"an Ogg file", ogg, FILE_TYPE_OGG}};
    for (const auto& state : states) {
        if (!state.file.isEmpty()) {
            LoadAndWait(dlg, state.file);
            if (HasFatalFailure())
                return;
            ASSERT_EQ(dlg.m_nFileType, state.type);
        }
        dlg.UpdateCommandUi();
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.key) + " with " + state.open);
            converterTarget.reset();
            PressInWindow(dlg, QKeySequence::fromString(QString::fromLatin1(r.key)));
            if (HasFatalFailure())
                return;
            if (r.source == state.type) {
                ASSERT_TRUE(WaitUntil([&] { return converterTarget.has_value(); }));
                EXPECT_EQ(*converterTarget, r.target);
                EXPECT_EQ(OpenMenuTitle(), QString());
            } else {
                EXPECT_FALSE(converterTarget.has_value());
                EXPECT_EQ(OpenMenuTitle(), QString::fromLatin1(r.menu));
            }
            CloseOpenMenus();
        }
    }
    releaseOpenFile();
}

// The finder itself: a path off the menus, or one that stops at a menu, is caught.
TEST_F(HelpPage, APathOffTheMenusIsNotFound)
{
    CPlenvov10Dlg& dlg = makeDialog();
    const struct {
        QStringList path;
        bool found;
    } cases[] = {
        {{"Converter", "Encoder Properties"}, true},
        {{"Options", "Encoder Properties"}, false},
        {{"Playback", "Volume", "Mute"}, true},
        {{"Playback", "Mute"}, false},
        {{"File", "Save"}, true},
        {{"File", "Backup"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Find(dlg.m_menuBar, c.path) != nullptr, c.found) << c.path.join(" > ").toStdString();
}

// The batch window's part: its menu paths are items of that window's menus with
// their keys, its columns are headers of the list of every batch type, and its
// tabs are the window's tabs in order.
TEST_F(HelpPage, BatchWindowPartNamesItsMenusColumnsAndTabs)
{
    CPlenvov10Dlg& dlg = makeDialog();
    const QString part = BatchWindowPart(ReadHelpPage());
    ASSERT_FALSE(part.isEmpty());
    QStringList columns;
    for (const QString& item : Items(Element(part, "ul", "batch-columns")))
        columns << item.section(QStringLiteral("</b>"), 0, 0).remove(QStringLiteral("<b>"));
    EXPECT_EQ(columns.join(", ").toStdString(), "Volume Level, Gain, Errors, Duration");
    static const QRegularExpression tab(QStringLiteral("<b>([^<&]+)</b>"));
    QStringList tabs;
    const QString tabsText = part.section(QStringLiteral("The tabs"), 1).section(QStringLiteral("</p>"), 0, 0);
    for (auto it = tab.globalMatch(tabsText); it.hasNext();)
        tabs << it.next().captured(1);

    for (int type = 0; type <= 6; ++type) {
        SCOPED_TRACE("batch type " + std::to_string(type));
        dlg.m_nFileType = type;
        CBatch batch(&dlg);
        ASSERT_TRUE(batch.OnInitDialog());
        int keyed = 0;
        const QStringList named = CheckMenuPaths(batch.m_menuBar, part, keyed);
        for (const char* item : {"Actions > Test", "Actions > Normalize", "Actions > Convert", "Edit > Check All"})
            EXPECT_TRUE(named.contains(QString::fromLatin1(item))) << item;
        EXPECT_EQ(part.count(QStringLiteral("<kbd>")), keyed);

        QStringList headers;
        QAbstractItemModel* model = batch.m_list->model();
        for (int c = 0; c < model->columnCount(); ++c)
            headers << model->headerData(c, Qt::Horizontal).toString();
        for (const QString& column : columns)
            EXPECT_TRUE(headers.contains(column)) << column.toStdString();

        QStringList shownTabs;
        for (int i = 0; i < batch.m_tab->count(); ++i)
            shownTabs << batch.m_tab->tabText(i);
        EXPECT_EQ(tabs.join(", ").toStdString(), shownTabs.join(", ").toStdString());
    }
}

// The Converter's output formats the page lists for each source are the route
// table's targets of that source, as the target box offers them.
TEST_F(HelpPage, ConverterTargetsPerSourceAreTheRouteTables)
{
    using converter::SourceType;
    const QStringList items = Items(Element(ReadHelpPage(), "ul", "converter-targets"));
    const struct {
        const char* name; // as the page names the source
        SourceType source;
    } sources[] = {{"WAV", SourceType::Wav},          {"MP3", SourceType::Mp3}, {"FLAC", SourceType::Flac},
                   {"Ogg Vorbis", SourceType::Ogg},   {"Monkey's Audio", SourceType::Ape},
                   {"AAC", SourceType::Aac},          {"ALAC", SourceType::Alac}};
    ASSERT_EQ(items.size(), qsizetype(std::size(sources)));
    for (size_t i = 0; i < std::size(sources); ++i) {
        SCOPED_TRACE(sources[i].name);
        EXPECT_EQ(items[i].section(QStringLiteral(": "), 0, 0).toStdString(), sources[i].name);
        QList<int> codes;
        for (const converter::ConversionRoute& r : converter::ConversionRoutes())
            if (r.source == sources[i].source)
                codes << TargetCode(r.target);
        std::sort(codes.begin(), codes.end());
        QStringList targets;
        for (int code : codes)
            targets << TargetItemText(code);
        EXPECT_EQ(items[i].section(QStringLiteral(": "), 1).toStdString(), targets.join(QStringLiteral(", ")).toStdString());
        EXPECT_EQ(codes, TargetsForSource(int(sources[i].source)));
    }
}
