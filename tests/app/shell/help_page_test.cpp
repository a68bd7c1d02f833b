// The help page names menu items as "Menu > Item" and their keys: each one must
// be an item of the main window's menu bar, bound to the key the page gives.
#include "../shell_fixture.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>
#include <QToolBar>

#include <functional>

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

} // namespace

class HelpPage : public ShellTest {};

TEST_F(HelpPage, EveryMenuPathItNamesIsInTheMenusWithItsKey)
{
    CPlenvov10Dlg& dlg = makeDialog();
    ASSERT_NE(dlg.m_menuBar, nullptr);
    const QString page = ReadHelpPage();
    ASSERT_FALSE(page.isEmpty());

    static const QRegularExpression path(QStringLiteral("<b>([^<]*&gt;[^<]*)</b>(?:\\s*<kbd>([^<]+)</kbd>)?"));
    int paths = 0;
    int keyed = 0;
    QStringList named;
    for (auto it = path.globalMatch(page); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QStringList steps = m.captured(1).split(QStringLiteral("&gt;"));
        for (QString& s : steps)
            s = s.simplified();
        named << steps.join(" > ");
        ++paths;
        QAction* item = Find(dlg.m_menuBar, steps);
        ASSERT_NE(item, nullptr) << steps.join(" > ").toStdString();
        if (!m.captured(2).isEmpty()) {
            ++keyed;
            const QKeySequence key = QKeySequence::fromString(m.captured(2), QKeySequence::PortableText);
            EXPECT_TRUE(item->shortcuts().contains(key))
                << steps.join(" > ").toStdString() << " is not bound to " << m.captured(2).toStdString();
        }
    }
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
    EXPECT_EQ(keys, QStringList({"Alt+A", "Alt+P", "Alt+C"}));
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
