#!/usr/bin/env bash
# Options > Always on Top (Alt+A) in the real program, after a Normalize: the window
# stays (now on top), the normalization is still unsaved, so Exit (Ctrl+X) asks to
# save it; No leaves the user's file as it was and nothing beside it.
#   always_on_top.sh <path of plenvo>
# Every wait polls the state it waits for, with an upper bound; no sleep decides.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

plenvo=$(readlink -f "$1")

e2e_under_xvfb "$@"

e2e_require xdotool xprop sox cmp

work=$(mktemp -d)
pid=
trap e2e_cleanup EXIT

e2e_private_user

fail() {
  echo "FAIL: $*"
  echo "---- program output"; cat "$work/plenvo.log" 2>/dev/null || true
  exit 1
}

music=$work/music
mkdir -p "$music"
song=$music/song.wav
sox -n -r 44100 -c 2 -b 16 "$song" synth 3 sine 440 gain -n -12
cp "$song" "$work/original.wav"

e2e_display_ready || fail "the X server does not answer before the program starts"
"$plenvo" "$song" >"$work/plenvo.log" 2>&1 &
pid=$!

# The program's visible top-level windows (the main window, and a message box over it).
windows() { xdotool search --pid "$pid" --onlyvisible --name 'Plenvo' 2>/dev/null || true; }
main_window() { wid=$(xdotool search --pid "$pid" --onlyvisible --name 'song.wav' 2>/dev/null | head -n1); [ -n "$wid" ]; }
wait_for "main window naming the file" 60 main_window

press() {
  xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid" 2>/dev/null || true
  xdotool key --clearmodifiers "$1"
}

# Normalize until the working copy beside the file holds the raised level (the key
# does nothing while the open's copy still runs, so it is pressed again).
working=$music/song.tmp
last_press=-10
raised() {
  if [ -f "$working" ]; then
    local peak
    peak=$(sox -t wav "$working" -n stats 2>&1 | awk '/^Pk lev dB/ {print $4}')
    if [ -n "$peak" ] && awk -v p="$peak" 'BEGIN { exit !(p > -1.0) }'; then return 0; fi
  fi
  if [ $((SECONDS - last_press)) -ge 3 ]; then press ctrl+r; last_press=$SECONDS; fi
  return 1
}
wait_for "normalized working copy" 120 raised

# Always on Top: the window comes back marked to stay above the others.
on_top() {
  main_window || return 1
  xprop -id "$wid" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_ABOVE
}
press alt+a
wait_for "main window kept on top after Alt+A" 30 on_top
cmp -s "$song" "$work/original.wav" || fail "Always on Top changed the user's file"

# Exit asks about the unsaved normalization: a second window (the question) appears.
asks() { [ "$(windows | wc -l)" -ge 2 ]; }
press ctrl+x
wait_for "save question after Ctrl+X" 30 asks
question=$(windows | grep -v "^$wid\$" | head -n1)
xdotool windowfocus --sync "$question" 2>/dev/null || true
xdotool key --clearmodifiers alt+n

ended() { ! kill -0 "$pid" 2>/dev/null; }
start=$SECONDS
until ended; do
  [ $((SECONDS - start)) -lt 30 ] || fail "the program did not end after No"
  sleep 0.2
done
wait "$pid" || fail "the program ended with an error"
pid=
echo "ok: the program ended after No"

cmp -s "$song" "$work/original.wav" || fail "No changed the user's file"
left=$(ls -A "$music")
[ "$left" = "song.wav" ] || fail "files left beside the user's file: $left"
echo "PASS"
