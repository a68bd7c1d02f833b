#pragma once
// The program's icons, drawn by code: the window icon, the toolbar buttons and the
// player buttons.
#include <QIcon>

QIcon AppIcon();
// Icon of a toolbar button (MainToolbarId).
QIcon ToolbarIcon(unsigned id);

enum class PlayerGlyph { Play, Pause, Stop, Mute, Unmuted, Previous, Next, Repeat, Shuffle };
QIcon PlayerIcon(PlayerGlyph glyph);
