#!/usr/bin/env bash
# The real program and what it leaves on disk, driven with key presses on a
# private X server:
#  1. another program renames its own file over the open file between Normalize
#     and Save: Save asks before replacing it, and that version is still on disk
#     after Exit;
#  2. a kill (SIGKILL) during Normalize, then a new start on the file and Exit:
#     only the user's file is left in its folder, no scratch folder in the
#     temporary folder;
#  3. SIGTERM during a normalized, unsaved session: the program ends by itself and
#     leaves only the user's file.
#   leftovers_and_other_versions.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool sox cmp

work=$(mktemp -d)
pid=
stop_program() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  pid=
}
trap 'stop_program; rm -rf "$work"' EXIT

e2e_private_user

fail() {
  echo "FAIL: $*"
  if [ -n "${PLENVO_E2E_SHOT_DIR:-}" ]; then import -window root "$PLENVO_E2E_SHOT_DIR/failure.png" 2>/dev/null || true; fi
  if [ -n "$pid" ]; then echo "windows: $(xdotool search --pid "$pid" --name '.' 2>/dev/null | while read -r w; do xdotool getwindowname "$w"; done | tr '\n' '|')"; fi
  echo "---- files"; ls -la "$music" "$TMPDIR" 2>/dev/null || true
  echo "---- program output"; cat "$work/plenvo.log" 2>/dev/null || true
  exit 1
}

wait_for() {
  local what=$1 limit=$2; shift 2
  local start=$SECONDS
  until "$@"; do
    [ $((SECONDS - start)) -lt "$limit" ] || fail "no $what within $limit s"
    sleep 0.1
  done
  echo "ok: $what"
}
alive() { kill -0 "$pid" 2>/dev/null; }
ended() { ! alive; }

music=$work/music
song=$music/song.wav

# The user's file: a tone at -12 dBFS, long enough that Normalize takes a while.
make_song() {
  rm -rf "$music"; mkdir -p "$music"
  sox -n -r 44100 -c 2 -b 16 "$song" synth "$1" sine 440 sine 660 gain -n -12
  cp "$song" "$work/original.wav"
}

start_program() {
  e2e_display_ready || fail "the X server does not answer before the program starts"
  "$plenvo" "$song" >>"$work/plenvo.log" 2>&1 &
  pid=$!
  wait_for "main window" 60 find_window
  wait_for "file named in the title" 60 title_names_file
  wait_for "playback started" 60 playing
}
find_window() {
  alive || fail "the program ended"
  wid=$(xdotool search --pid "$pid" --onlyvisible --name 'Plenvo' 2>/dev/null | head -n1)
  [ -n "$wid" ]
}
# A file named on the command line starts playing once its working copy is
# complete; the player moves that copy into the scratch folder meanwhile, and
# Normalize stops the playback.
playing() { alive || fail "the program ended"; [ ! -e "$music/song.tmp" ]; }
title_names_file() { xdotool getwindowname "$wid" 2>/dev/null | grep -qF "song.wav"; }
press() {
  xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid" 2>/dev/null || true
  xdotool key --clearmodifiers "$1"
}
# A key of a command that is still disabled does nothing: pressed again every few seconds.
last_press=-10
press_every() {
  if [ $((SECONDS - last_press)) -ge "$1" ]; then press "$2"; last_press=$SECONDS; fi
}

# The working copy differs from the file and no safety copy is left: Normalize ended.
normalized() {
  alive || fail "the program ended during Normalize"
  if [ -f "$music/song.tmp" ] && ! cmp -s "$music/song.tmp" "$work/original.wav" \
     && [ -z "$(find "$music" -name '*.old' -print -quit)" ]; then
    return 0
  fi
  press_every 3 ctrl+r
  return 1
}
# A second window of the program: a message box.
box=
box_shown() {
  alive || fail "the program ended"
  box=$(xdotool search --pid "$pid" --onlyvisible --name '.' 2>/dev/null | grep -vx "$wid" | head -n1 || true)
  [ -n "$box" ]
}
answer_box() {
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  xdotool key --clearmodifiers "$1"
}
only_the_song_left() {
  [ "$(ls -A "$music")" = "song.wav" ] || fail "left beside the file: $(ls -A "$music" | tr '\n' ' ')"
  [ -z "$(ls -A "$TMPDIR" | grep '^plenvo-' || true)" ] || fail "scratch folder left: $(ls -A "$TMPDIR")"
}

# ---- 1. another program's version between Normalize and Save
make_song 4
start_program
wait_for "normalized working copy" 120 normalized
sox -n -r 44100 -c 2 -b 16 "$work/theirs.wav" synth 2 square 300 gain -n -6
cp "$work/theirs.wav" "$music/.theirs.part"
mv "$music/.theirs.part" "$song"
# Save stays greyed until Normalize has ended its run: pressed again until it asks.
save_asked() { box_shown && return 0; press_every 3 ctrl+s; return 1; }
last_press=-10
wait_for "question before the other version is replaced" 30 save_asked
if [ -n "${PLENVO_E2E_SHOT_DIR:-}" ]; then import -window root "$PLENVO_E2E_SHOT_DIR/other_version_question.png" 2>/dev/null || true; fi
cmp -s "$song" "$work/theirs.wav" || fail "Save replaced the other version before asking"
answer_box Return
saved() { alive || fail "the program ended"; ! cmp -s "$song" "$work/theirs.wav"; }
wait_for "saved after Yes" 60 saved
other_kept() { [ -n "$(find "$music" -name '*.bak' -exec cmp -s {} "$work/theirs.wav" \; -print -quit)" ]; }
other_kept || fail "the other version is not beside the file after Save"
# Exit stays greyed until Save has ended: pressed again until the program ends.
last_press=-10
exit_pressed() { ended && return 0; press_every 5 ctrl+x; return 1; }
wait_for "end after Exit" 60 exit_pressed
wait "$pid" 2>/dev/null || true
pid=
other_kept || fail "Exit removed the other program's version"
[ -f "$music/song.tmp" ] && fail "the working copy was left after Exit"
echo "ok: the other program's version survives Save and Exit"

# ---- 2. SIGKILL during Normalize, a new start, Exit
make_song 300
start_program
# The safety copy exists while Normalize runs; once the working copy changed it
# has at least begun. Polled closely: the kill must come while it works.
press ctrl+r
normalizing() {
  local start=$SECONDS
  while [ $((SECONDS - start)) -lt 120 ]; do
    alive || return 1
    [ -n "$(find "$music" -name '*.old' -print -quit)" ] && return 0
    [ -e "$music/song.tmp" ] && ! cmp -s "$music/song.tmp" "$work/original.wav" && return 0
    sleep 0.01
  done
  return 1
}
normalizing || fail "Normalize did not start"
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
pid=
ls "$music/song.tmp" >/dev/null 2>&1 || fail "no leftover to remove after the kill (precondition)"
echo "left by the kill: $(ls -A "$music" | tr '\n' ' ')/ in the temporary folder: $(ls -A "$TMPDIR" | tr '\n' ' ')"
cmp -s "$song" "$work/original.wav" || fail "the kill harmed the user's file"
start_program
# A key pressed while the new start is still busy may be lost: pressed again
# every few seconds until the program ends.
last_press=-10
wait_for "end after Exit" 60 exit_pressed
wait "$pid" 2>/dev/null || true
pid=
cmp -s "$song" "$work/original.wav" || fail "the user's file changed"
only_the_song_left
echo "ok: a new start removed what the killed run left"

# ---- 3. SIGTERM in a normalized, unsaved session
make_song 4
start_program
wait_for "normalized working copy" 120 normalized
kill -TERM "$pid"
wait_for "end after SIGTERM" 60 ended
wait "$pid" 2>/dev/null || true
pid=
cmp -s "$song" "$work/original.wav" || fail "SIGTERM changed the user's file"
only_the_song_left
echo "ok: SIGTERM ran the clean-up"

echo "PASS"
