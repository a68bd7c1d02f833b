#pragma once
// The five looks of the Options > Themes menu. Each paint theme is a Qt style with
// a palette of its own; the button theme code (0 native, 2 Office XP, 3 Office
// 2003; 1 handled) gives the dialogs' push buttons and the file combo box their look.
#include <QList>
#include <QPalette>
#include <QString>

class QComboBox;
class QFont;
class QPushButton;

namespace plenvo::shell {

// Paint themes by the numbers the program keeps.
inline constexpr int kPaintOffice2000 = 0;
inline constexpr int kPaintOfficeXP = 1;
inline constexpr int kPaintOffice2003 = 2;
inline constexpr int kPaintNativeXP = 3;
inline constexpr int kPaintWhidbey = 4;

struct ThemeEntry {
    unsigned commandId;
    const char* storedName; // the setting "Theme"
    int paintTheme;
    int themeCode;          // the button theme code it sets; -1 leaves it
};

const QList<ThemeEntry>& ThemeTable();
const ThemeEntry* FindThemeByCommand(unsigned commandId);
// Unknown or empty names give the native look, as at a first start.
const ThemeEntry& FindThemeByStoredName(const QString& name);

// The style name and palette of a paint theme.
QString PaintThemeStyleName(int paintTheme);
QPalette PaintThemePalette(int paintTheme);

// Sets the application's style and palette; every window follows at once.
void ApplyPaintTheme(int paintTheme);
// The paint theme last applied (the native look before any).
int CurrentPaintTheme();

// The font of the small boxes' push buttons (Arial, semi-bold).
QFont DialogButtonFont();

// The button theme of one window's push buttons (and file combo box, if any).
void ApplyButtonTheme(const QList<QPushButton*>& buttons, unsigned short themeCode,
                      QComboBox* combo = nullptr);

} // namespace plenvo::shell
