# What every end-to-end script shares; sourced right after `set -euo pipefail`.
# The script defines fail() (what to show when a check fails) and keeps the
# program's process id in `pid`.

# Runs the calling script again under a private X server: call as
# `e2e_under_xvfb "$@"` before anything else. The server picks its own free
# display (-displayfd), so scripts started together by other runs never meet on
# one display. It never resets (-noreset): by default an X server resets when its
# last client leaves, and a program started again right after a kill would have
# its connection dropped in the middle of that reset.
e2e_under_xvfb() {
  if [ -z "${PLENVO_E2E_DISPLAY_READY:-}" ]; then
    export PLENVO_E2E_DISPLAY_READY=1
    local dir display rc xvfb
    dir=$(mktemp -d)
    mkfifo "$dir/display"
    Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
    xvfb=$!
    if ! read -r -t 60 display <"$dir/display" || [ -z "$display" ]; then
      echo "FAIL: Xvfb did not start"; cat "$dir/xvfb.log"; kill "$xvfb" 2>/dev/null; rm -rf "$dir"; exit 1
    fi
    export PLENVO_E2E_XVFB_PID=$xvfb
    if ! DISPLAY=":$display" e2e_display_ready; then
      echo "FAIL: Xvfb on :$display accepts no connection"; cat "$dir/xvfb.log"
      kill "$xvfb" 2>/dev/null; rm -rf "$dir"; exit 1
    fi
    rc=0
    DISPLAY=":$display" bash "$0" "$@" || rc=$?
    if [ "$rc" -ne 0 ]; then echo "---- Xvfb on :$display"; cat "$dir/xvfb.log"; fi
    kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true
    rm -rf "$dir"
    exit "$rc"
  fi
}

# The server of $DISPLAY answers a client (xdpyinfo), tried a bounded number of
# times; false when its process ended or it never answered.
e2e_display_ready() {
  local tries
  for tries in $(seq 300); do
    if [ -n "${PLENVO_E2E_XVFB_PID:-}" ] && ! kill -0 "$PLENVO_E2E_XVFB_PID" 2>/dev/null; then
      echo "the X server of $DISPLAY has ended"; return 1
    fi
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the X server of $DISPLAY did not answer"; return 1
}

e2e_require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps)"; exit 1; }
  done
}

# A private user below $work: profile, data folder, single-instance lock and
# temporary folder, so nothing of the machine's user is read or left behind.
e2e_private_user() {
  export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
  export XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work/tmp
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy
}

# One case of a script with cases of its own: `case` (what fail names) is $1,
# its folder $2 with a private user, the boxes shown logged in it, and an
# empty $music below it.
e2e_begin_case() {
  case=$1 work=$2
  echo "==== $case"
  mkdir -p "$work"
  e2e_private_user
  export PLENVO_MESSAGE_LOG=$work/messages.log
  music=$work/music
  mkdir -p "$music"
}

# Polls `cmd` until it succeeds, at most `limit` seconds; the program must live on.
wait_for() {
  local what=$1 limit=$2; shift 2
  local start=$SECONDS
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting: $what"
    [ $((SECONDS - start)) -lt "$limit" ] || fail "no $what within $limit s"
    sleep 0.2
  done
  echo "ok: $what"
}

# For wait_for: succeeds once `check ARGS` does, run quietly with fail() ending
# only the check, or once `limit` seconds have passed since `since` (SECONDS),
# when the caller runs the check again out loud to say why it fails.
e2e_check_or_expired() {
  local since=$1 limit=$2; shift 2
  (fail() { exit 1; }; "$@") >/dev/null 2>&1 || [ $((SECONDS - since)) -ge "$limit" ]
}

# Waits, at most `limit` seconds, until `check ARGS` passes, then runs it out
# loud. A file a command still writes is judged once it is whole: Save names the
# ".bak" first, writes the sound, then carries the tags and blocks over, so
# neither the ".bak" nor a changed file says that Save has ended.
e2e_judge_when_whole() {
  local what=$1 limit=$2; shift 2
  wait_for "$what" $((limit + 30)) e2e_check_or_expired "$SECONDS" "$limit" "$@"
  "$@"
}

# Ends the program (politely, then for sure): a busy program, on a loaded
# machine, may take a while to end its clean-up.
e2e_end_program() {
  if [ -n "${pid:-}" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  pid=
}

# Ends the program and removes $work: the EXIT trap.
e2e_cleanup() {
  e2e_end_program
  rm -rf "$work"
}

# The first visible window of the program whose title matches the pattern.
e2e_window() { xdotool search --all --pid "$pid" --onlyvisible --name "$1" 2>/dev/null | head -n1; }

# A key pressed in a window, after giving it the focus.
e2e_press() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1" 2>/dev/null || true
  xdotool key --clearmodifiers "$2"
}

# For wait_for: succeeds when `check` does; otherwise presses the key in the window,
# again every three seconds (a key the busy program has not taken yet is lost).
e2e_last_press=-10
e2e_press_until() {
  local window=$1 key=$2; shift 2
  "$@" && return 0
  if [ $((SECONDS - e2e_last_press)) -ge 3 ]; then e2e_press "$window" "$key"; e2e_last_press=$SECONDS; fi
  return 1
}

# Starts the program on the private profile with no file and waits for its main
# window. Sets pid and wid; the program's output goes to $work/plenvo.log.
e2e_start_program() {
  "$plenvo" >"$work/plenvo.log" 2>&1 &
  pid=$!
  e2e_main_window() { wid=$(e2e_window 'Plenvo'); [ -n "$wid" ]; }
  wait_for "the main window" 60 e2e_main_window
}

# In the main window $wid: Ctrl+O (again until the Open dialog shows), the path
# $1 typed into the dialog, Return.
e2e_open_with_dialog() {
  e2e_open_dialog() { od=$(e2e_window '^Open'); [ -n "$od" ]; }
  wait_for "the Open dialog" 30 e2e_press_until "$wid" ctrl+o e2e_open_dialog
  xdotool windowfocus --sync "$od" 2>/dev/null || true
  xdotool type --delay 30 "$1"
  xdotool key Return
}

# Opens $2 (a file in $music) the way $1 says, "from the command line" (the
# program started in the file's folder with its name, which opens and plays it)
# or "through File Open" (the program started alone, Ctrl+O, the name typed into
# the Open dialog), and waits for the main window naming it. Sets pid and wid.
e2e_open_song() {
  local way=$1 song=$2 name
  name=$(basename "$song")
  e2e_display_ready || fail "the X server does not answer"
  if [ "$way" = "from the command line" ]; then
    (cd "$(dirname "$song")" && exec "$plenvo" "$name") >"$work/plenvo.log" 2>&1 &
    pid=$!
  else
    e2e_start_program
    e2e_open_with_dialog "$song"
  fi
  e2e_named_window() { wid=$(e2e_window "^${name//./\\.} - Plenvo"); [ -n "$wid" ]; }
  wait_for "the main window naming the file" 60 e2e_named_window
}

# For wait_for in the main window $wid: succeeds when `check` does; otherwise
# presses Ctrl+R (Normalize) every ten seconds and `key` three seconds after
# each, neither while the title shows a running operation's percentage. A key
# the busy program has not taken yet is lost: Normalize is offered
# once the test has ended, the key once Normalize has; Ctrl+R pressed again
# after a Normalize that ended normalizes once more, and one pressed while it
# runs stops it for the next. Set e2e_normalize_round=-20 before the wait.
e2e_normalize_round=-20 e2e_key_pressed=1
e2e_normalize_then() {
  local check=$1 key=$2
  "$check" && return 0
  # Ctrl+R during a Normalize would stop it, however long a loaded machine makes it.
  if xdotool getwindowname "$wid" 2>/dev/null | grep -qE '^[0-9]+% - '; then return 1; fi
  if [ $((SECONDS - e2e_normalize_round)) -ge 10 ]; then
    e2e_press "$wid" ctrl+r; e2e_normalize_round=$SECONDS; e2e_key_pressed=0
  elif [ "$e2e_key_pressed" = 0 ] && [ $((SECONDS - e2e_normalize_round)) -ge 3 ]; then
    e2e_press "$wid" "$key"; e2e_key_pressed=1
  fi
  return 1
}

# Starts the program on the private profile and normalizes the folder of its
# batch window with the keys alone: Ctrl+P opens the batch type chooser, Return
# the batch window (its title matching $1), Ctrl+J normalizes, Return closes the
# finished progress window. Sets pid; the program's output goes to $work/plenvo.log.
e2e_batch_normalize_with_keys() {
  local title=$1
  e2e_start_program
  chooser_open() { chooser=$(e2e_window '^Batch Processor - Plenvo'); [ -n "$chooser" ]; }
  wait_for "the batch type chooser" 60 e2e_press_until "$wid" ctrl+p chooser_open
  e2e_press "$chooser" Return
  batch_open() { batch=$(e2e_window "$title"); [ -n "$batch" ]; }
  wait_for "the batch window" 60 batch_open
  normalizing() { prog=$(e2e_window 'Batch Normalizing'); [ -n "$prog" ]; }
  wait_for "the progress window" 60 e2e_press_until "$batch" ctrl+j normalizing
  e2e_close_finished_progress 'Batch Normalizing' 120
}

# Waits (at most $2 seconds, default 60) for the batch progress window titled
# $1 to reach 100 %, then closes it with Return: Return before 100 % would be
# Cancel.
e2e_close_finished_progress() {
  local progress_title=$1 limit=${2:-60}
  progress_finished() { done_prog=$(e2e_window "^100% $progress_title"); [ -n "$done_prog" ]; }
  wait_for "the progress window at 100%" "$limit" progress_finished
  e2e_press "$done_prog" Return
  progress_gone() { [ -z "$(e2e_window "$progress_title")" ]; }
  wait_for "the progress window closed" 60 progress_gone
}

# A failure of a script that works on the folder $music: what the reader needs
# (a screenshot where asked for, the windows, the folder, the program's output),
# then the end of the script.
e2e_fail_in_folder() {
  echo "FAIL: $*"
  if [ -n "${PLENVO_E2E_SHOT_DIR:-}" ]; then import -window root "$PLENVO_E2E_SHOT_DIR/failure.png" 2>/dev/null || true; fi
  echo "---- windows"; xdotool search --pid "$pid" --onlyvisible --name '.' getwindowname %@ 2>/dev/null || true
  echo "---- folder"; ls -la "$music" 2>&1 || true
  echo "---- program output"; cat "$work/plenvo.log" 2>/dev/null || true
  exit 1
}

# Exits 77 (skipped) where no stick can be made: no root, no /dev/fuse, or one
# of the tools (and those named) missing.
e2e_stick_possible_or_skip() {
  local tool
  if [ "$(id -u)" != 0 ] || [ ! -e /dev/fuse ]; then
    echo "SKIP: a loop device and FUSE need root and /dev/fuse"; exit 77
  fi
  for tool in mkfs.exfat mount.exfat-fuse losetup "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps)"; exit 77; }
  done
}

# A USB stick: an exFAT image ($work/stick.img) on a loop device ($loop), mounted
# through FUSE at $stick (its files get new numbers each time it is mounted).
# The script checks root, /dev/fuse and the tools first (exit 77 without them).
e2e_stick_make() {
  mkdir -p "$stick"
  truncate -s 128M "$work/stick.img"
  mkfs.exfat "$work/stick.img" >/dev/null
  e2e_stick_plug_in
}
# e2e_stick_plug_in [image]: another stick's image plugged in at the same folder.
e2e_stick_plug_in() {
  loop=$(losetup --find --show "${1:-$work/stick.img}")
  mount.exfat-fuse "$loop" "$stick"
}
# The driver writes the image back when the last mount of the stick goes, which
# may be after umount (a mount namespace another process made holds a copy): the
# stick is out once its driver has ended.
e2e_stick_driver_ended() {
  [ -z "$1" ] || [ ! -e "/proc/$1" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]
}
e2e_stick_unplug() {
  local driver
  driver=$(pgrep -f -x "mount.exfat-fuse $loop $stick" || true)
  if mountpoint -q "$stick"; then umount "$stick"; fi
  for _ in $(seq 1200); do e2e_stick_driver_ended "$driver" && break; sleep 0.1; done
  e2e_stick_driver_ended "$driver" || { echo "FAIL: the stick's FUSE driver did not end"; exit 1; }
  if [ -n "$loop" ]; then losetup -d "$loop"; loop=; fi
}

# In the main window $wid showing a file: Ctrl+E (again every three seconds
# until the Tag Editor shows), Tab from the checked kind to Title, `title` typed
# over it, `tabs` Tabs to Save, Space; the saved box taken (a screenshot `shot`
# first when PLENVO_E2E_SHOT_DIR is set), the editor closed with Escape.
e2e_editor_type_title_and_save() {
  local title=$1 tabs=$2 shot=${3:-} last=-10
  editor_open() {
    ed=$(e2e_window ' - Tag Editor$')
    [ -n "$ed" ] && return 0
    if [ $((SECONDS - last)) -ge 3 ]; then e2e_press "$wid" ctrl+e; last=$SECONDS; fi
    return 1
  }
  wait_for "the Tag Editor" 60 editor_open
  e2e_press "$ed" Tab
  xdotool type --delay 30 "$title"
  for _ in $(seq "$tabs"); do xdotool key Tab; done
  xdotool key space
  saved_box() { box=$(e2e_window '^Plenvo 8\.8$'); [ -n "$box" ]; }
  wait_for "the editor's saved box" 60 saved_box
  if [ -n "${PLENVO_E2E_SHOT_DIR:-}" ] && [ -n "$shot" ]; then import -window root "$PLENVO_E2E_SHOT_DIR/$shot"; fi
  e2e_press "$box" Return
  e2e_press "$ed" Escape
  editor_gone() { [ -z "$(e2e_window ' - Tag Editor$')" ]; }
  wait_for "the editor closed" 60 editor_gone
}

# No desktop session: xdg-open takes the browser named in BROWSER.
e2e_no_desktop_session() {
  unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
}

# Presses Ctrl+X (Exit) in the main window $wid until the program $pid has
# ended, at most 60 s; then reaps it.
e2e_exit_with_keys() {
  local start=$SECONDS
  e2e_program_ended() { ! kill -0 "$pid" 2>/dev/null; }
  e2e_last_press=-10
  until e2e_program_ended || e2e_press_until "$wid" ctrl+x e2e_program_ended; do
    [ $((SECONDS - start)) -lt 60 ] || fail "no end after Exit within 60 s"
    sleep 0.2
  done
  wait "$pid" 2>/dev/null || true
  pid=
}
