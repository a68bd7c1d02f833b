/*
 * Turns a theme number into a Qt style plus palette for the whole application, and a button theme
 * code into style sheets for single windows. The table links menu commands, stored names and both
 * kinds of number; callers look up an entry, then pass its numbers to ApplyPaintTheme() and
 * ApplyButtonTheme(). The one piece of changing state is the current paint theme, which starts as
 * the native look.
 */
#include "app/shell/themes.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>

namespace plenvo::shell {

namespace {
int g_currentPaintTheme = kPaintNativeXP;

QPalette MakePalette(const QColor& window, const QColor& button, const QColor& base, const QColor& highlight,
                     const QColor& highlightText)
{
    // This constructor derives the remaining roles, such as the shades for bevels, from the two
    // colours; the calls below replace those that need fixed values.
    QPalette p(button, window);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window.lighter(104));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, highlightText);
    // Black text for the enabled states only.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::WindowText, Qt::black);
        p.setColor(g, QPalette::ButtonText, Qt::black);
        p.setColor(g, QPalette::Text, Qt::black);
    }
    p.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
    p.setColor(QPalette::ToolTipText, Qt::black);
    // Controls that cannot act are drawn grey, their edits on the window's colour.
    const QColor grey(109, 109, 109);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        p.setColor(QPalette::Disabled, role, grey);
    // Must follow the general Base call above, which sets the colour for all groups and would
    // overwrite this one.
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    return p;
}

// Indexed by theme code minus 2. Adjacent literals join into one string, so the comma after each
// "pressed" rule is what separates the two sheets.
const char* const kButtonSheets[] = {
    // 2: Office XP, flat buttons with a blue frame when hot.
    "QPushButton { background: #f4f3ee; border: 1px solid #8a867a; padding: 3px 12px; }"
    "QPushButton:hover { background: #c1d2ee; border-color: #316ac5; }"
    "QPushButton:pressed { background: #98b5e2; }",
    // 3: Office 2003, rounded blue gradient buttons.
    "QPushButton { border: 1px solid #002d96; border-radius: 3px; padding: 3px 12px;"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e3effe, stop:1 #9ebef5); }"
    "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fff4cc, stop:1 #ffd58d); }"
    "QPushButton:pressed { background: #fe914e; }",
};
} // namespace

const QList<ThemeEntry>& ThemeTable()
{
    // The native look has to stay first, because FindThemeByStoredName() falls back to the front
    // entry. The names are written to the settings: after a rename, a saved choice would no longer
    // match and would give the native look.
    static const QList<ThemeEntry> table{
        {32777, "xtpThemeNativeWinXP", kPaintNativeXP, 0},
        {32778, "xtpThemeOfficeXP", kPaintOfficeXP, 2},
        {32779, "xtpThemeOffice2000", kPaintOffice2000, -1},
        {32780, "xtpThemeOffice2003", kPaintOffice2003, 3},
        {32788, "xtpThemeWhidbey", kPaintWhidbey, -1},
    };
    return table;
}

const ThemeEntry* FindThemeByCommand(unsigned commandId)
{
    for (const ThemeEntry& e : ThemeTable()) {
        if (e.commandId == commandId)
            return &e;
    }
    return nullptr;
}

const ThemeEntry& FindThemeByStoredName(const QString& name)
{
    for (const ThemeEntry& e : ThemeTable()) {
        // The comparison is case-sensitive, so a name in other capitals counts as unknown.
        if (name == QLatin1String(e.storedName))
            return e;
    }
    return ThemeTable().front();
}

QString PaintThemeStyleName(int paintTheme)
{
    // The classic theme keeps the older, bevelled look.
    return paintTheme == kPaintOffice2000 ? QStringLiteral("Windows") : QStringLiteral("Fusion");
}

QPalette PaintThemePalette(int paintTheme)
{
    switch (paintTheme) {
    case kPaintOffice2000:
        return MakePalette(QColor(212, 208, 200), QColor(212, 208, 200), Qt::white, QColor(10, 36, 106), Qt::white);
    case kPaintOfficeXP:
        return MakePalette(QColor(236, 233, 216), QColor(246, 245, 241), Qt::white, QColor(182, 189, 210), Qt::black);
    case kPaintOffice2003:
        return MakePalette(QColor(195, 218, 249), QColor(221, 236, 254), Qt::white, QColor(255, 198, 105), Qt::black);
    case kPaintWhidbey:
        return MakePalette(QColor(214, 211, 206), QColor(229, 227, 222), QColor(250, 250, 248), QColor(122, 150, 223),
                           Qt::white);
    // Serves the native look and any number without a case of its own.
    default:
        return MakePalette(QColor(240, 240, 240), QColor(225, 225, 225), Qt::white, QColor(49, 106, 197), Qt::white);
    }
}

void ApplyPaintTheme(int paintTheme)
{
    // Numbers outside 0 to 4 become the native look before being recorded, so -1 or 7 is kept as 3
    // and CurrentPaintTheme() reports a theme from the table.
    if (paintTheme < kPaintOffice2000 || paintTheme > kPaintWhidbey)
        paintTheme = kPaintNativeXP;
    g_currentPaintTheme = paintTheme;
    // QApplication takes ownership of the new style. If the factory does not know the name, the
    // present style stays and just the palette changes.
    if (QStyle* style = QStyleFactory::create(PaintThemeStyleName(paintTheme)))
        QApplication::setStyle(style);
    QApplication::setPalette(PaintThemePalette(paintTheme));
}

int CurrentPaintTheme()
{
    return g_currentPaintTheme;
}

QFont DialogButtonFont()
{
    QFont f(QStringLiteral("Arial"));
    // 550 lies between Qt's named weights Medium (500) and DemiBold (600), hence the cast.
    f.setWeight(QFont::Weight(550));
    return f;
}

void ApplyButtonTheme(const QList<QPushButton*>& buttons, unsigned short themeCode, QComboBox* combo)
{
    // Code 2 picks sheet 0 and code 3 picks sheet 1. Other codes, 1 included, give an empty sheet,
    // which also removes the one set by an earlier theme.
    const QString sheet = themeCode == 2 || themeCode == 3 ? QString::fromLatin1(kButtonSheets[themeCode - 2])
                                                           : QString();
    for (QPushButton* b : buttons) {
        if (!b)
            continue;
        b->setProperty("plenvoButtonTheme", int(themeCode));
        b->setStyleSheet(sheet);
        b->update();
    }
    // The native look keeps the combo box's frame; the others draw it flat.
    if (combo)
        combo->setFrame(themeCode == 0);
}

} // namespace plenvo::shell
