/*
 * Names the integers by which the main window's controls, menus, toolbar and timers are told
 * apart, and the messages it exchanges with the batch and converter windows. The enums are
 * unscoped, so their values convert to plain integers without a cast, and their names share the
 * enclosing scope and must not repeat between groups. Messages are compile-time constants counted
 * from plenvo::WM_APP. Their offsets are all different, so one number never stands for two
 * messages, whichever window receives it. Order in a list says nothing about numeric order.
 */
#pragma once
// Numbers of the main window: control ids of dialog 1060, command ids of the menu
// bar and toolbar, timer ids and application messages. They keep the Windows
// program's values, which other windows and the language files rely on.
#include "ui/window_base.h"

// ---- controls of the main window ----
enum MainDialogControlId : int {
    IDC_SLIDER_LEVEL_LEFT = 1006,
    IDC_SLIDER_LEVEL_RIGHT = 1007,
    IDC_SLIDER_VOLUME = 1156,
    IDC_SEEK_BAR = 1151,
    IDC_SEEK_PLACEHOLDER = 1153,
    // For the sliders, meters, targets and spins the right side is the left number plus one,
    // whichever is listed first. Other pairs break this pattern, so name both ids instead of
    // computing one.
    IDC_METER_RIGHT = 1005,
    IDC_METER_LEFT = 1004,
    IDC_TARGET_LEFT = 1008,
    IDC_TARGET_RIGHT = 1009,
    IDC_FILE_COMBO = 1100,
    IDC_STATUS_BAR = 135,
    IDC_BUTTON_TEST = 1055,
    IDC_BUTTON_NORMALIZE = 17,
    IDC_RADIO_PEAK_LEVEL = 805,
    // The two level radios are far apart in number, and a span from 285 to 805 would also take in
    // the shuffle button (561) and both maximum-level labels (803, 804). Address them one by one.
    IDC_RADIO_AVERAGE_LEVEL = 285,
    IDC_BUTTON_PLAY = 1152,
    IDC_BUTTON_STOP = 1154,
    IDC_BUTTON_MUTE = 1155,
    IDC_BUTTON_PREVIOUS = 1157,
    IDC_BUTTON_NEXT = 235,
    IDC_BUTTON_REPEAT = 271,
    IDC_BUTTON_SHUFFLE = 561,
    IDC_SPIN_LEFT = 1010,
    IDC_SPIN_RIGHT = 1011,
    // Unlike the spins above, these two are not neighbours: 1023 and 1048.
    IDC_CAPTION_LEFT = 1023,
    IDC_CAPTION_RIGHT = 1048,

    // labels (m_labels), in declaration order
    IDC_LABEL_FILE_NAME = 1021,
    // Above 32767, so this id and the next do not fit a signed 16-bit value: 32794 would turn into
    // -32742.
    IDC_LABEL_LEFT_SCALE_MIN = 32794,
    IDC_LABEL_RIGHT_SCALE_MIN = 32795,
    IDC_LABEL_RIGHT_CHANNEL = 1032,
    IDC_LABEL_LEFT_CHANNEL = 1031,
    IDC_LABEL_RIGHT_SCALE_MAX = 1030,
    IDC_LABEL_LEFT_SCALE_MAX = 1259,
    IDC_LABEL_LEFT_SCALE_MID = 1037,
    IDC_LABEL_RIGHT_SCALE_MID = 154,
    IDC_LABEL_VOLUME_MIN = 155,
    IDC_LABEL_VOLUME_MAX = 1033,
    IDC_LABEL_TOTAL_MIN = 152,
    IDC_LABEL_TOTAL_SEC = 1161,
    IDC_LABEL_TOTAL_HUNDREDTHS = 1162,
    // The position fields count down from minutes to hundredths (1165, 1164, 1163), while the
    // total fields run 152, 1161, 1162. Neither group can be reached by a fixed step from the
    // other.
    IDC_LABEL_POS_MIN = 1165,
    IDC_LABEL_POS_SEC = 1164,
    IDC_LABEL_POS_HUNDREDTHS = 1163,
    IDC_LABEL_CHANNELS = 1025,
    IDC_LABEL_BITS = 1026,
    IDC_LABEL_FREQUENCY = 1034,
    IDC_LABEL_PEAK_LEVEL = 1258,
    IDC_LABEL_AVERAGE_LEVEL = 199,
    IDC_LABEL_VOLUME_LEVEL = 1027,
    // FormatFileSizeText writes this label after it has read the working file's size.
    IDC_LABEL_SIZE = 1261,
    IDC_LABEL_RECOMMENDED = 827,
    IDC_LABEL_PROPERTY = 1257,
    IDC_LABEL_AUDIO_FORMAT = 162,
    IDC_LABEL_SCALE_CAPTION = 812,
    IDC_LABEL_CLIPPING_LEFT = 263,
    IDC_LABEL_CLIPPING_RIGHT = 264,
    // Here the left side has the higher number, the opposite of the sliders and meters.
    IDC_LABEL_MAX_LEVEL_LEFT = 804,
    IDC_LABEL_MAX_LEVEL_RIGHT = 803,
};

// ---- commands: menu items ----
enum MainDialogCommandId : unsigned {
    // The enum is unsigned because many of these values pass 32767; 57601 kept in a signed 16-bit
    // variable would read as -7935.
    ID_FILE_OPEN = 57601,
    ID_FILE_CLOSE = 57602,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_APP_EXIT = 32802,
    ID_EDIT_UNDO = 32804,
    ID_EDIT_REDO = 32805,
    ID_TAG_EDITOR = 32855,
    ID_ACTION_TEST = 32784,
    ID_ACTION_NORMALIZE = 32785,
    ID_BATCH_PROCESSOR = 32858,
    ID_PLAY_PAUSE = 32831,
    ID_PLAY_STOP = 32830,
    ID_VOLUME_UP = 32827,
    ID_VOLUME_DOWN = 32828,
    ID_VOLUME_MUTE = 32829,
    ID_PLAY_PREVIOUS = 32951,
    ID_PLAY_NEXT = 32952,
    ID_PLAY_SHUFFLE = 32783,
    ID_PLAY_REPEAT = 32947,
    ID_PLAY_REPEAT_ALL = 32955,
    ID_SHOW_PERCENT = 33031,
    ID_SHOW_DB = 33030,
    // The names give source first, then target. Each of these conversion commands has a message
    // further down for the same pair, for example ID_CONVERT_WAV_MP3 and WM_CONV_WAV_TO_MP3, so a
    // new pair needs an entry in both groups.
    ID_CONVERT_WAV_MP3 = 32843,
    ID_CONVERT_WAV_FLAC = 32999,
    ID_CONVERT_WAV_OGG = 33046,
    ID_CONVERT_WAV_APE = 32807,
    ID_CONVERT_WAV_WAV = 32996,
    ID_CONVERT_WAV_AAC = 32818,
    ID_CONVERT_WAV_ALAC = 33080,
    ID_CONVERT_MP3_WAV = 32844,
    ID_CONVERT_MP3_MP3 = 32782,
    ID_CONVERT_FLAC_WAV = 33004,
    ID_CONVERT_FLAC_MP3 = 33007,
    ID_CONVERT_FLAC_OGG = 32806,
    ID_CONVERT_FLAC_AAC = 33061,
    ID_CONVERT_OGG_WAV = 33048,
    ID_CONVERT_OGG_MP3 = 32810,
    ID_CONVERT_APE_WAV = 32808,
    ID_CONVERT_APE_MP3 = 32809,
    ID_CONVERT_APE_OGG = 32813,
    ID_CONVERT_APE_AAC = 33067,
    ID_CONVERT_AAC_WAV = 32816,
    ID_CONVERT_AAC_AAC = 33068,
    ID_CONVERT_ALAC_WAV = 32832,
    ID_ENCODER_PROPERTIES = 32847,
    ID_ALWAYS_ON_TOP = 32965,
    ID_BEEP_WHEN_FINISHED = 32916,
    ID_USE_DATABASE = 734,
    ID_CLEAR_DATABASE = 733,
    ID_DATABASE = 732,
    // The language ids are scattered among other commands. A range test from 32814 to 32825 would
    // also catch ID_OPEN_HOMEPAGE (32815), two AAC conversions (32816, 32818) and
    // ID_DEFAULT_FOR_AAC (32819), so match the ids singly.
    ID_LANGUAGE_RUSSIAN = 32933,
    ID_LANGUAGE_ENGLISH = 32934,
    ID_LANGUAGE_GERMAN = 32959,
    ID_LANGUAGE_SPANISH = 32962,
    ID_LANGUAGE_FRENCH = 32970,
    ID_LANGUAGE_ITALIAN = 32790,
    ID_LANGUAGE_DUTCH = 33009,
    ID_LANGUAGE_PORTUGUESE = 33012,
    ID_LANGUAGE_NORWEGIAN = 33015,
    ID_LANGUAGE_DANISH = 32797,
    ID_LANGUAGE_TURKISH = 32814,
    ID_LANGUAGE_POLISH = 32820,
    ID_LANGUAGE_CROATIAN = 32823,
    ID_LANGUAGE_CHINESE = 32822,
    ID_LANGUAGE_KOREAN = 32824,
    ID_LANGUAGE_CZECH = 32825,
    ID_LANGUAGE_SLOVENIAN = 33081,
    // Four theme ids are consecutive, but grey is 32788. A range up to it would include the test
    // and normalize commands, 32784 and 32785.
    ID_THEME_WINDOWS_XP = 32777,
    ID_THEME_OFFICE_XP = 32778,
    ID_THEME_OFFICE_2000 = 32779,
    ID_THEME_OFFICE_2003 = 32780,
    ID_THEME_GREY = 32788,
    ID_DEFAULT_FOR_WAV = 32995,
    ID_DEFAULT_FOR_MP3 = 32994,
    ID_DEFAULT_FOR_FLAC = 32799,
    ID_DEFAULT_FOR_OGG = 32798,
    ID_DEFAULT_FOR_APE = 32812,
    ID_DEFAULT_FOR_AAC = 32819,
    ID_HELP_PLENVO = 57670,
    ID_OPEN_HOMEPAGE = 32815,
    ID_APP_ABOUT = 32786,
};

// ---- commands: toolbar buttons (bar id 0xE800), in toolbar order ----
enum MainToolbarId : unsigned {
    // Buttons have numbers of their own, apart from the menu items: Open is 757 here and 57601 in
    // the menu. Code that handles or disables a command by number has to cover both.
    ID_TB_OPEN = 757,
    ID_TB_SAVE = 753,
    ID_TB_UNDO = 755,
    ID_TB_REDO = 754,
    ID_TB_PROCESSOR = 309,
    ID_TB_CONVERTER = 307,
    ID_TB_TAG_EDITOR = 32801,
    ID_TB_HELP = 756,
    ID_TB_EXIT = 304,
};

// ---- MainDialogTimerId ----
enum MainDialogTimerId : unsigned {
    TIMER_UI_STATE = 1,
    TIMER_HIDE_PROGRESS = 2,
    TIMER_PLAYBACK_POSITION = 3,
    TIMER_FADE_IN = 4,
    TIMER_FADE_OUT = 5,
    // 46 and 47 lie inside the run of batch timers from 31 to 59, which leaves exactly these two
    // out. A new batch timer must not reuse them.
    TIMER_PLAY_LOADED = 46,
    TIMER_REOPEN_AFTER_CONVERT = 47,
    TIMER_VERSION_CHECK = 78,
    TIMER_COMMAND_LINE_FILE = 120,
};

// ---- BatchJobTimerId: the one-shot timers that start one batch job ----
enum BatchJobTimerId : unsigned {
    // Numbers do not group by job or format: in this list APE normalization is 50 and APE testing
    // 49, while two of the AAC conversions use 13 and 14. Choose the job by name, never by range.
    TIMER_BATCH_NORMALIZE_MP3 = 31,
    TIMER_BATCH_NORMALIZE_WAV = 32,
    TIMER_BATCH_NORMALIZE_APE = 50,
    TIMER_BATCH_NORMALIZE_FLAC = 38,
    TIMER_BATCH_NORMALIZE_OGG = 43,
    TIMER_BATCH_NORMALIZE_M4A = 57,
    TIMER_BATCH_TEST_WAV = 34,
    TIMER_BATCH_TEST_MP3 = 33,
    TIMER_BATCH_TEST_FLAC = 37,
    TIMER_BATCH_TEST_APE = 49,
    TIMER_BATCH_TEST_OGG = 42,
    TIMER_BATCH_TEST_M4A = 56,
    TIMER_BATCH_CONVERT_MP3 = 35,
    TIMER_BATCH_CONVERT_WAV = 36,
    TIMER_BATCH_CONVERT_WAV_FLAC = 40,
    TIMER_BATCH_CONVERT_WAV_OGG = 45,
    TIMER_BATCH_CONVERT_WAV_APE = 52,
    TIMER_BATCH_CONVERT_WAV_AAC = 110,
    TIMER_BATCH_CONVERT_FLAC_WAV = 39,
    TIMER_BATCH_CONVERT_FLAC_MP3 = 41,
    TIMER_BATCH_CONVERT_FLAC_OGG = 48,
    TIMER_BATCH_CONVERT_FLAC_AAC = 59,
    TIMER_BATCH_CONVERT_OGG_WAV = 44,
    TIMER_BATCH_CONVERT_OGG_MP3 = 55,
    TIMER_BATCH_CONVERT_APE_WAV = 51,
    TIMER_BATCH_CONVERT_APE_MP3 = 53,
    TIMER_BATCH_CONVERT_APE_OGG = 54,
    TIMER_BATCH_CONVERT_APE_AAC = 13,
    TIMER_BATCH_CONVERT_M4A_WAV = 58,
    TIMER_BATCH_CONVERT_AAC_AAC = 14,
};

// ---- MainDialogAppMessage ----
inline constexpr unsigned WM_CONV_WAV_TO_MP3 = plenvo::WM_APP + 0x04;
// Offsets are written in hexadecimal except for WM_BATCH_REFRESH_LIST, whose decimal 36 equals
// 0x24. It is therefore distinct from WM_BATCH_ROW_DURATION at 0x36, which is decimal 54.
inline constexpr unsigned WM_MP3DLL_NOTIFY = plenvo::WM_APP + 0x06;
inline constexpr unsigned WM_PROGRESS_TITLE = plenvo::WM_APP + 0x07;
inline constexpr unsigned WM_CONV_MP3_TO_WAV = plenvo::WM_APP + 0x09;
inline constexpr unsigned WM_BATCH_NORMALIZE_WAV_STEP = plenvo::WM_APP + 0x0B;
inline constexpr unsigned WM_BATCH_NORMALIZE_MP3_STEP = plenvo::WM_APP + 0x1F;
inline constexpr unsigned WM_CONV_MP3_TO_MP3 = plenvo::WM_APP + 0x21;
inline constexpr unsigned WM_BATCH_CONVERT_WAV_STEP = plenvo::WM_APP + 0x27;
inline constexpr unsigned WM_BATCH_CONVERT_MP3_STEP = plenvo::WM_APP + 0x28;
inline constexpr unsigned WM_RUN_BATCH_WINDOW = plenvo::WM_APP + 0x2B;
inline constexpr unsigned WM_CONV_WAV_TO_WAV = plenvo::WM_APP + 0x3E;
inline constexpr unsigned WM_CONV_FLAC_TO_WAV = plenvo::WM_APP + 0x40;
inline constexpr unsigned WM_CONV_WAV_TO_FLAC = plenvo::WM_APP + 0x41;
inline constexpr unsigned WM_CONV_FLAC_TO_MP3 = plenvo::WM_APP + 0x42;
inline constexpr unsigned WM_CONV_OGG_TO_WAV = plenvo::WM_APP + 0x44;
inline constexpr unsigned WM_CONV_OGG_TO_MP3 = plenvo::WM_APP + 0x45;
inline constexpr unsigned WM_CONV_WAV_TO_OGG = plenvo::WM_APP + 0x46;
inline constexpr unsigned WM_CONV_FLAC_TO_OGG = plenvo::WM_APP + 0x47;
inline constexpr unsigned WM_CONV_APE_TO_WAV = plenvo::WM_APP + 0x4C;
inline constexpr unsigned WM_CONV_APE_TO_MP3 = plenvo::WM_APP + 0x4D;
inline constexpr unsigned WM_CONV_WAV_TO_APE = plenvo::WM_APP + 0x4E;
inline constexpr unsigned WM_CONV_APE_TO_OGG = plenvo::WM_APP + 0x4F;
inline constexpr unsigned WM_CONV_AAC_TO_WAV = plenvo::WM_APP + 0x50;
inline constexpr unsigned WM_CONV_WAV_TO_AAC = plenvo::WM_APP + 0x51;
// To the converter dialog: the AAC page stored a new output extension.
inline constexpr unsigned WM_ENCODER_SETTINGS_CHANGED = plenvo::WM_APP + 0x52;
inline constexpr unsigned WM_CONV_FLAC_TO_AAC = plenvo::WM_APP + 0x53;
inline constexpr unsigned WM_CONV_APE_TO_AAC = plenvo::WM_APP + 0x54;
inline constexpr unsigned WM_CONV_AAC_TO_AAC = plenvo::WM_APP + 0x55;
inline constexpr unsigned WM_CONV_ALAC_TO_WAV = plenvo::WM_APP + 0x56;
inline constexpr unsigned WM_CONV_WAV_TO_ALAC = plenvo::WM_APP + 0x57;
// The next offset, 0x59, is already taken by WM_BATCH_CANCEL in the batch group below, so check
// every group before adding a message.
inline constexpr unsigned WM_CLOSE_FILE = plenvo::WM_APP + 0x58;

// Sent to the batch window after the WAV, FLAC, Ogg, APE and AAC/ALAC
// normalization steps: it rebuilds its list rows.
inline constexpr unsigned WM_BATCH_REFRESH_LIST = plenvo::WM_APP + 36;

// ---- BatchProgressMessage: what the main window sends the batch progress window ----
inline constexpr unsigned WM_BATCH_FINISHED = plenvo::WM_APP + 0x0F;
inline constexpr unsigned WM_BATCH_UPDATE_PERCENT = plenvo::WM_APP + 0x16;
inline constexpr unsigned WM_BATCH_NORMALIZE_CANCELED = plenvo::WM_APP + 0x18;
inline constexpr unsigned WM_BATCH_SAVE_PERCENT = plenvo::WM_APP + 0x1D;
inline constexpr unsigned WM_BATCH_CONVERT_CANCELED = plenvo::WM_APP + 0x2A;
inline constexpr unsigned WM_BATCH_STATE_ERROR = plenvo::WM_APP + 0x4B;
// Separate from WM_CONV_STEP: this one goes to the batch progress window, that one to the window
// for single-file conversions.
inline constexpr unsigned WM_BATCH_STEP = plenvo::WM_APP + 0x0D;
// A batch-normalization stop already accounted for by the running decoder.
inline constexpr unsigned WM_BATCH_CANCEL = plenvo::WM_APP + 0x59;
// To the batch window: the duration of the list row being processed.
inline constexpr unsigned WM_BATCH_ROW_DURATION = plenvo::WM_APP + 0x36;

// ---- what the single-file conversion drivers send the converting progress window ----
inline constexpr unsigned WM_CONV_STEP = plenvo::WM_APP + 0x01;
// The WM_CONV_ prefix is shared with the conversion messages above, so it does not tell who
// receives a message. Those with a source and target in the name denote a conversion; this group
// reports to the progress window.
inline constexpr unsigned WM_CONV_CLOSE = plenvo::WM_APP + 0x02;
inline constexpr unsigned WM_CONV_END_CONVERTER = plenvo::WM_APP + 0x08;
inline constexpr unsigned WM_CONV_SAVE_POS = plenvo::WM_APP + 0x3F;
