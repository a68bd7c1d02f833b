#pragma once
// Command ids and application messages of the batch window, with the program's
// numbers.
#include "ui/window_base.h"

namespace batchwnd {

// Commands of the menu bar, the toolbar and the keys.
enum Command : unsigned {
    IDB_BROWSE_FOLDER = 158,
    IDB_ADD_FOLDER = 32773,
    IDB_ADD_FOLDERS = 32775,
    IDB_ADD_PLAYLISTS = 33049,
    IDB_ADD_FILES = 32887,
    IDB_CLOSE_TOOLBAR = 32864,
    IDB_CLOSE = 32888,
    IDB_NORMALIZE = 32870,
    IDB_TEST = 32869,
    IDB_CONVERT = 32937,
    IDB_HELP = 756,
    IDB_REMOVE = 32891,
    IDB_REMOVE_ALL = 32892,
    IDB_CHECK_ALL = 32889,
    IDB_UNCHECK_ALL = 32890,
    IDB_MOVE_DOWN = 32910,
    IDB_MOVE_UP = 32911,
    IDB_TAG_EDITOR = 32940,
    IDB_LIST_TAG_EDITOR = 32793, // the list's own tag-editor command
    IDB_ALWAYS_ON_TOP = 32968,
    IDB_WINDOW_ALWAYS_ON_TOP = 32965,
    IDB_USE_DATABASE = 734,
    IDB_CLEAR_DATABASE = 733,
    IDB_DATABASE = 732,
    IDB_PLAY_PAUSE = 32791,
    IDB_STOP = 32830,
    IDB_VOLUME_UP = 32827,
    IDB_VOLUME_DOWN = 32828,
    IDB_NEXT_FILE = 32952,
    IDB_PREVIOUS_FILE = 32951,
    IDB_SHOW_PERCENT = 33031,
    IDB_SHOW_DB = 33030,
    IDB_HELP_PLENVO = 57670,
    IDB_HOMEPAGE = 32815,
    IDB_ABOUT = 32786,
};

// Messages the batch window handles (WM_APP + n).
enum Message : unsigned {
    WM_BATCHWND_CURRENT_ROW = plenvo::WM_APP + 12,
    WM_BATCHWND_ROW_PROCESSED = plenvo::WM_APP + 16,
    WM_BATCHWND_ROW_GAIN = plenvo::WM_APP + 18,
    WM_BATCHWND_ADD_FILES = plenvo::WM_APP + 20,
    WM_BATCHWND_ADD_FOLDER = plenvo::WM_APP + 21,
    WM_BATCHWND_REFRESH_LIST = plenvo::WM_APP + 36,
    WM_BATCHWND_START_NORMALIZE = plenvo::WM_APP + 37,
    WM_BATCHWND_START_TEST = plenvo::WM_APP + 38,
    WM_BATCHWND_START_CONVERT = plenvo::WM_APP + 41,
    WM_BATCHWND_OPEN_TAG_EDITOR = plenvo::WM_APP + 44,
    WM_LIST_OPEN_TAG_EDITOR = plenvo::WM_APP + 45, // to the list: its tag-editor command
    WM_BATCHWND_RECOMMENDED_LEVEL = plenvo::WM_APP + 47,
    WM_BATCHWND_ADD_FOLDERS = plenvo::WM_APP + 48,
    WM_BATCHWND_COLOR_ROWS = plenvo::WM_APP + 50,
    WM_BATCHWND_SCAN_PAUSE = plenvo::WM_APP + 51,
    WM_BATCHWND_SCAN_CANCEL = plenvo::WM_APP + 52,
    WM_BATCHWND_HEADER_CLICKED = plenvo::WM_APP + 53,
    WM_BATCHWND_ROW_DURATION = plenvo::WM_APP + 54,
    WM_BATCHWND_JOB_CANCELLED = plenvo::WM_APP + 56,
    WM_BATCHWND_CANCEL_LISTING = plenvo::WM_APP + 57,
    WM_BATCHWND_HIDE_WINDOW = plenvo::WM_APP + 59,
    WM_BATCHWND_SHOW_WINDOW = plenvo::WM_APP + 60,
    WM_BATCHWND_UPDATE_ESTIMATED_SIZES = plenvo::WM_APP + 61,
    WM_BATCHWND_UPDATE_TOTALS = plenvo::WM_APP + 67,
    WM_BATCHWND_ADD_PLAYLISTS = plenvo::WM_APP + 72,
};

// Timers of the window.
enum Timer : unsigned {
    TIMER_COMMAND_UI = 1,
    TIMER_OPEN_MAXIMIZED_FIRST = 101,
    TIMER_OPEN_MAXIMIZED = 102,
    TIMER_OPEN_NORMAL = 103,
};

} // namespace batchwnd
