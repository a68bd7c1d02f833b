#pragma once
// What the converter's windows share: their messages and control ids, the target
// codes of the target box, and which targets each source offers.
#include <QString>
#include <QStringList>

#include "converter/conversion_routes.h"
#include "ui/window_base.h"

namespace plenvo {

// To the converting progress window: the conversion ended well.
inline constexpr unsigned WM_CONV_DONE = WM_APP + 0x03;
// From the tab to the converter window: wParam = the ConverterTarget chosen.
inline constexpr unsigned WM_CONV_TARGET_CHANGED = WM_APP + 0x20;
// The tab to itself: wParam 0 next, 1 previous.
inline constexpr unsigned WM_TAB_MOVE_FOCUS = WM_APP + 0x22;

// The converting window's only timer: the start, 150 ms after it opened.
inline constexpr unsigned TIMER_CONVERT_START = 10;
inline constexpr unsigned kConvertStartDelayMs = 150;

// Controls of the converter windows.
enum ConverterControlId : int {
    IDC_CONV_TAB = 822,
    IDC_CONV_FOLDER = 1174,
    IDC_CONV_BROWSE = 145,
    IDC_CONV_OPEN_FOLDER = 1170,
    IDC_CONV_EXPLORE_WHEN_DONE = 1171,
    IDC_CONV_NAME = 1255,
    IDC_CONV_OPEN_WHEN_DONE = 1243,
    IDC_CONV_CONVERT = 32834,
    IDC_CONV_CANCEL = 32833,
    IDC_CONV_SETTINGS = 1169,
    IDC_CONV_TARGET = 1168,
    // The converting window.
    IDC_CONVERTING_LABEL = 819,
    IDC_CONVERTING_FROM_TO = 1256,
    IDC_CONVERTING_BAR = 1015,
    IDC_CONVERTING_SIZE = 1262,
    IDC_CONVERTING_OK = 32834,
    IDC_CONVERTING_CANCEL = 32833,
};

// The windows' design units in pixels: about 1.75 px across and 1.6 px down at
// 96 dpi with their font.
inline int DialogUnitsX(int units) { return units * 7 / 4; }
inline int DialogUnitsY(int units) { return units * 8 / 5; }

// Target codes are the route table's ConverterTarget, held as int where they
// travel through the profile, the box's item data and WM_CONV_TARGET_CHANGED.
inline int TargetCode(converter::ConverterTarget target) { return static_cast<int>(target); }

// The item text of a target in the target box ("MP3", "WAV", "FLAC", "OGG",
// "APE", "AAC/MP4", "ALAC/MP4"); empty for another code.
QString TargetItemText(int target);

// The targets offered for a source FileTypeCode, in the box's order (empty for
// an unknown source).
QList<int> TargetsForSource(int sourceFileType);

// The target (a FileTypeCode) a converter window starts with: the one asked for
// (targetArg, a FileTypeCode, not -1); else the remembered ConverterTarget when
// the source offers it; else WAV.
int InitialTargetFileType(int sourceFileType, int targetArg, int rememberedTarget);

} // namespace plenvo
