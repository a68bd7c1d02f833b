// The help page names menu items as "Menu > Item" and their keys: each one must
// be an item of the main window's menu bar, bound to the key the page gives.
#include "../shell_fixture.h"

#include <QAction>
#include <QFile>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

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
    // Every key the page shows belongs to a path, so none goes unchecked.
    EXPECT_EQ(page.count(QStringLiteral("<kbd>")), keyed);

    // The player's keys are all described.
    for (const char* item : {"Playback > Play / Pause", "Playback > Stop", "Playback > Previous", "Playback > Next",
                             "Playback > Shuffle", "Playback > Repeat", "Playback > Repeat All",
                             "Playback > Volume > Up", "Playback > Volume > Down", "Playback > Volume > Mute",
                             "Converter > Encoder Properties"})
        EXPECT_TRUE(named.contains(QString::fromLatin1(item))) << item;
    EXPECT_GE(paths, 15);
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
